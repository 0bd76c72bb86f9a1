#pragma once
// The whole state of one SPIR-V code generation: the module being built plus
// the tables that map the structured program's resources, inputs, outputs,
// locals, arguments, functions and blocks to the instructions standing for
// them, and the operations that turn AST operands into SPIR-V values.
#include <bit>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Spv.Generator/Module.h"
#include "Zerivox.Common/OrderedMap.h"
#include "Zerivox.Graphics.Shader/SamplerType.h"
#include "Zerivox.Graphics.Shader/SetBindingPair.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstBlock.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstOperand.h"
#include "Zerivox.Graphics.Shader/StructuredIr/IoDefinition.h"
#include "Zerivox.Graphics.Shader/Translation/AggregateType.h"
#include "Zerivox.Graphics.Shader/Translation/HostCapabilities.h"
#include "Zerivox.Graphics.Shader/Translation/TranslationOptions.h"

namespace Zerivox::Graphics::Shader {
class IGpuAccessor;
}
namespace Zerivox::Graphics::Shader::Translation {
class AttributeUsage;
class ShaderDefinitions;
} // namespace Zerivox::Graphics::Shader::Translation
namespace Zerivox::Graphics::Shader::StructuredIr {
class AstBlock;
class AstOperand;
class IAstNode;
class ShaderProperties;
class StructuredFunction;
class StructuredProgramInfo;
} // namespace Zerivox::Graphics::Shader::StructuredIr
namespace Zerivox::Graphics::Shader::CodeGen {
class CodeGenParameters;
}

namespace Zerivox::Graphics::Shader::CodeGen::Spirv {

using Spv::Generator::Instruction;

// A declared texture or separate sampler.
struct SamplerDeclaration {
    // OpTypeImage, or OpTypeSampler for a separate sampler.
    Instruction* ImageType = nullptr;
    // OpTypeSampledImage of ImageType (ImageType itself for a sampler).
    Instruction* SampledImageType = nullptr;
    // UniformConstant pointer to one element of the variable.
    Instruction* ImagePointerType = nullptr;
    Instruction* Image = nullptr;
    // An array of textures: every access carries an array index.
    bool IsIndexed = false;
};

// A declared storage image.
struct ImageDeclaration {
    Instruction* ImageType = nullptr;
    Instruction* ImagePointerType = nullptr;
    Instruction* Image = nullptr;
    bool IsIndexed = false;
    // Element type of the texels as declared (the image's sampled type).
    Translation::AggregateType ComponentType = Translation::AggregateType::FP32;
    // Declared without a format: reads and writes need the formatless
    // storage capabilities.
    bool Formatless = false;
};

// Map from a function's locals to their variables, or to their values for
// the locals carried as values (BlockValues.h): lookup only, never
// enumerated. Each local carries its position in the table (BackEndSlot,
// written when it is added), so a lookup reads one entry and checks it names
// the local, where hashing the operand's address probed a table per read of
// every local.
class LocalVariableMap {
  public:
    struct value_type {
        const StructuredIr::AstOperand* first;
        // The Function variable; nullptr for a local carried as a value.
        Instruction* second;
        // A value local once written: its value and the block that computed it.
        Instruction* Value = nullptr;
        uint64_t Block = 0;
    };

    value_type* find(const StructuredIr::AstOperand* key) {
        if (key == nullptr) return end();
        const std::size_t slot = key->BackEndSlot;
        if (slot < _entries.size() && _entries[slot].first == key) return &_entries[slot];
        return end();
    }
    value_type* end() const { return nullptr; }

    // Adds the entry unless the key is present; the bool says whether it was
    // added. A null variable makes the local one carried as a value.
    std::pair<const value_type*, bool> emplace(const StructuredIr::AstOperand* key, Instruction* variable) {
        if (key == nullptr) throw Common::ArgumentException("A local variable is missing.");
        if (const value_type* found = find(key)) return {found, false};
        if (_entries.size() >= UINT32_MAX) throw Common::OverflowException("Too many local variables.");
        key->BackEndSlot = static_cast<uint32_t>(_entries.size());
        _entries.push_back(value_type{key, variable});
        return {&_entries.back(), true};
    }

    // Forgets the entries, keeping the storage for the next function.
    void clear() { _entries.clear(); }

    // Room for count entries in all, so declaring a function's locals does
    // not reallocate on the way.
    void reserve(std::size_t count) { _entries.reserve(count); }

  private:
    std::vector<value_type> _entries;
};

class CodeGenContext final : public Spv::Generator::Module {
  public:
    using IoMapType = Common::OrderedMap<StructuredIr::IoDefinition, Instruction*>;
    using LoopTargetMap = std::unordered_map<const StructuredIr::AstBlock*, std::pair<Instruction*, Instruction*>>;

    // Labels of one AST block: the block's SPIR-V code is split wherever a
    // nested block interrupts it, and entry n starts at label n. Most blocks
    // are entered once or twice, so the first labels live in the state
    // itself and only a block split more often takes a separate list.
    struct BlockState {
        static constexpr std::size_t InlineLabels = 4;
        Instruction* FirstLabels[InlineLabels] = {};
        std::vector<Instruction*> MoreLabels;
        std::size_t LabelCount = 0;
        int32_t EntryCount = 0;

        // The label at index, creating unplaced labels up to it.
        Instruction* GetLabel(CodeGenContext& context, int32_t index);
    };

    // Map from AST blocks to their states: lookup only, never enumerated.
    // Each block carries its position in the table (BackEndSlot, written
    // when it is added), so a lookup reads one entry and checks it names the
    // block instead of hashing its address. A reference it hands out lasts
    // until the next lookup of a new block.
    class BlockStateMap {
      public:
        BlockState& operator[](const StructuredIr::AstBlock* key) {
            if (key == nullptr) throw Common::ArgumentException("A block is missing.");
            const std::size_t slot = key->BackEndSlot;
            if (slot < _entries.size() && _entries[slot].first == key) return _entries[slot].second;
            if (_entries.size() >= UINT32_MAX) throw Common::OverflowException("Too many blocks.");
            key->BackEndSlot = static_cast<uint32_t>(_entries.size());
            return _entries.emplace_back(key, BlockState{}).second;
        }
        // Room for count blocks, so that the states are not moved as they come.
        void reserve(std::size_t count) { _entries.reserve(count); }

      private:
        std::vector<std::pair<const StructuredIr::AstBlock*, BlockState>> _entries;
    };

    CodeGenContext(const StructuredIr::StructuredProgramInfo& info, const CodeGenParameters& parameters,
                   Spv::Generator::GeneratorPool<Instruction>* instructionPool,
                   Spv::Generator::GeneratorPool<Spv::Generator::LiteralInteger>* literalPool);

    const StructuredIr::StructuredProgramInfo& Info;
    // The program's inputs and outputs; a copy, because the generator adds
    // the inputs it needs itself (the lane index of SwizzleAdd).
    Common::OrderedSet<StructuredIr::IoDefinition> IoDefinitions;
    const Translation::AttributeUsage& AttributeUsage;
    const Translation::ShaderDefinitions& Definitions;
    const StructuredIr::ShaderProperties& Properties;
    Translation::HostCapabilities HostCapabilities;
    IGpuAccessor& GpuAccessor;
    Translation::TargetGraphicsApi GraphicsApi;

    Common::OrderedMap<int32_t, Instruction*> ConstantBuffers;
    Common::OrderedMap<int32_t, Instruction*> StorageBuffers;
    Common::OrderedMap<int32_t, Instruction*> LocalMemories;
    Common::OrderedMap<int32_t, Instruction*> SharedMemories;
    Common::OrderedMap<SetBindingPair, SamplerType> SamplerTypes;
    Common::OrderedMap<SetBindingPair, SamplerDeclaration> Samplers;
    Common::OrderedMap<SetBindingPair, ImageDeclaration> Images;
    IoMapType Inputs;
    IoMapType Outputs;
    IoMapType InputsPerPatch;
    IoMapType OutputsPerPatch;

    const StructuredIr::StructuredFunction* CurrentFunction = nullptr;
    LocalVariableMap Locals;
    std::vector<Instruction*> Arguments;
    std::vector<std::pair<const StructuredIr::StructuredFunction*, Instruction*>> Functions;
    BlockStateMap BlockStates;
    // Installed by the control-flow walk of each function body.
    LoopTargetMap* LoopTargets = nullptr;
    StructuredIr::AstBlock* CurrentBlock = nullptr;

    // Layout decorations already given to deduplicated types (by id): a type
    // shared by two buffers is decorated once, and a buffer that needs a
    // different layout for an equal type gets a type of its own.
    std::unordered_map<uint32_t, int32_t> ArrayStrides;
    std::unordered_map<uint32_t, std::pair<bool, std::vector<int32_t>>> BlockLayouts;

    bool IsMainFunction = false;
    bool MayHaveReturned = false;
    bool NonUniformDeclared = false;

    // Throws ArgumentException when the key is already present.
    template <typename Map, typename Key, typename Value> static void AddUnique(Map& map, const Key& key, Value value);

    void StartFunction(bool isMainFunction);
    void EnterBlock(StructuredIr::AstBlock* block);
    BlockState& GetBlockStateLazy(const StructuredIr::AstBlock* block);
    // Ends the current SPIR-V block with a branch to a new one and returns its label.
    Instruction* NewBlock();
    // Inputs, outputs, per-patch inputs, per-patch outputs, each in declaration order.
    std::vector<Instruction*> GetMainInterface() const;

    // Places a label: the SPIR-V block it starts is open for instructions.
    void PlaceLabel(Instruction* label);
    // Records that the current SPIR-V block has its terminator.
    void MarkTerminated() { _blockTerminated = true; }
    // Counts the blocks placed: equal numbers mean the same SPIR-V block.
    uint64_t CurrentBlockNumber() const { return _blockNumber; }
    bool IsBlockTerminated() const { return _blockTerminated; }
    // Code that follows a terminator goes into a new block instead of after
    // the terminator (a guard: the body walk already leaves out whatever
    // follows a jump in the same block).
    // Inline: every statement of a function body asks.
    void EnsureBlockOpen() {
        if (_blockTerminated) PlaceLabel(Label());
    }

    Instruction* Get(Translation::AggregateType type, StructuredIr::IAstNode* node);
    Instruction* GetWithType(StructuredIr::IAstNode* node, Translation::AggregateType& type);
    Instruction* GetUndefined(Translation::AggregateType type);
    Instruction* GetConstant(Translation::AggregateType type, const StructuredIr::AstOperand& operand);
    Instruction* GetLocal(Translation::AggregateType type, const StructuredIr::AstOperand& operand);
    Instruction* GetArgument(Translation::AggregateType type, const StructuredIr::AstOperand& operand);
    // Inline for the scalar and vector types already built, which are
    // nearly every type an operation asks for.
    Instruction* GetType(Translation::AggregateType type, int32_t length = 1) {
        const uint32_t bits = static_cast<uint32_t>(type);
        const uint32_t count = bits & static_cast<uint32_t>(Translation::AggregateType::ElementCountMask);
        const uint32_t elementBits = bits & ~count;
        if (elementBits < CachedElementTypes) {
            if (Instruction* cached = _types[count >> 8][elementBits]) return cached;
        }
        return BuildType(type, length);
    }
    // The Function-class pointer to GetType(type): the type of every local
    // variable and parameter. Inline for the scalar and vector types already
    // asked for; the module never forces a pointer type of its own, so the
    // first one found stays the one its table gives.
    Instruction* FunctionPointerType(Translation::AggregateType type) {
        const uint32_t bits = static_cast<uint32_t>(type);
        const uint32_t count = bits & static_cast<uint32_t>(Translation::AggregateType::ElementCountMask);
        const uint32_t elementBits = bits & ~count;
        if (elementBits < CachedElementTypes) {
            if (Instruction* cached = _functionPointerTypes[count >> 8][elementBits]) return cached;
        }
        return BuildFunctionPointerType(type);
    }
    Instruction* BitcastIfNeeded(Translation::AggregateType to, Translation::AggregateType from, Instruction* value) {
        if (to == from) return value;
        return Convert(to, from, value);
    }

    // The cached bool type; hides the module's, which builds and looks up
    // a new instruction at every call.
    Instruction* TypeBool() { return GetType(Translation::AggregateType::Bool); }
    // Inline once built: constants and conversions ask for these all the time.
    Instruction* TypeS32() { return CachedScalarType(Translation::AggregateType::S32); }
    Instruction* TypeU32() { return CachedScalarType(Translation::AggregateType::U32); }
    Instruction* TypeFP32() { return CachedScalarType(Translation::AggregateType::FP32); }
    Instruction* TypeFP64();
    Instruction* TypeVectorOf(Instruction* componentType, int32_t count);

    // Inline: every constant operand of the program comes here, and nearly
    // all of them were made before.
    // Small values (offsets, shifts, lane and component indexes) are most of
    // them and are found by index; the module's table gives the same
    // instruction for every ask, so remembering it changes nothing.
    Instruction* ConstantS32(int32_t value) {
        const uint32_t slot = static_cast<uint32_t>(value) + SmallConstantBias;
        if (slot < SmallConstantCount) {
            Instruction*& cached = _smallS32Constants[slot];
            if (cached == nullptr) cached = NewConstantS32(value);
            return cached;
        }
        return NewConstantS32(value);
    }
    Instruction* ConstantU32(uint32_t value) {
        return ConstantWord(TypeU32(), Spv::Generator::LiteralInteger::IntegerType::UInt32, value);
    }
    Instruction* ConstantFP32(float value) {
        return ConstantWord(TypeFP32(), Spv::Generator::LiteralInteger::IntegerType::Float32,
                            std::bit_cast<uint32_t>(value));
    }
    Instruction* ConstantFP64(double value);

    // Adds a capability or extension unless this module already has it.
    void AddCapabilityOnce(spv::Capability capability);
    void AddExtensionOnce(const char* name);

  private:
    // The 32-bit scalar type, built on first use.
    Instruction* CachedScalarType(Translation::AggregateType type) {
        Instruction* cached = _types[0][static_cast<uint32_t>(type)];
        return cached != nullptr ? cached : BuildScalarType(type);
    }
    Instruction* BuildScalarType(Translation::AggregateType type);
    Instruction* BuildFunctionPointerType(Translation::AggregateType type);
    Instruction* NewConstantS32(int32_t value) {
        return ConstantWord(TypeS32(), Spv::Generator::LiteralInteger::IntegerType::Int32,
                            static_cast<uint32_t>(value));
    }
    Instruction* Undef(Instruction* type);
    // GetType for a type not in the cache below (and the cache's filling).
    Instruction* BuildType(Translation::AggregateType type, int32_t length);
    // BitcastIfNeeded between different types.
    Instruction* Convert(Translation::AggregateType to, Translation::AggregateType from, Instruction* value);

    // Scalar and vector types already built, by element type and component
    // count. Every operation asks for its types, and building one only to
    // find its twin in the module's type table is the costlier path. These
    // types are never declared with a forced id, so the first instruction
    // stays the one the module resolves them to.
    static constexpr uint32_t CachedElementTypes = 8;
    Instruction* _types[4][CachedElementTypes] = {};
    // FunctionPointerType's cache, indexed as _types.
    Instruction* _functionPointerTypes[4][CachedElementTypes] = {};
    // ConstantS32 of -SmallConstantBias up to SmallConstantCount - SmallConstantBias - 1.
    static constexpr uint32_t SmallConstantBias = 64;
    static constexpr uint32_t SmallConstantCount = 256;
    Instruction* _smallS32Constants[SmallConstantCount] = {};

    bool _blockTerminated = false;
    uint64_t _blockNumber = 0;
    std::vector<spv::Capability> _capabilities;
    std::vector<const char*> _extensions;
};

template <typename Map, typename Key, typename Value>
void CodeGenContext::AddUnique(Map& map, const Key& key, Value value) {
    if (!map.TryAdd(key, std::move(value))) {
        throw Common::ArgumentException("An item with the same key has already been added.");
    }
}

} // namespace Zerivox::Graphics::Shader::CodeGen::Spirv
