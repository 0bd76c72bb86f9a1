// Loads, stores and atomics on inputs, outputs, buffers and memories: an
// access chain into the declared variable, then the access itself.
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/CodeGen/ConstantIndex.h"
#include "Zerivox.Graphics.Shader/CodeGen/Spirv/Instructions.h"
#include "Zerivox.Graphics.Shader/CodeGen/Spirv/IoMap.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/InstructionExtensions.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstOperand.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstOperation.h"
#include "Zerivox.Graphics.Shader/StructuredIr/ShaderProperties.h"
#include "Zerivox.Graphics.Shader/Translation/ShaderDefinitions.h"

namespace Zerivox::Graphics::Shader::CodeGen::Spirv {

using IrInst = IntermediateRepresentation::Instruction;
using IntermediateRepresentation::IoVariable;
using IntermediateRepresentation::OperandType;
using IntermediateRepresentation::StorageKind;
using Spv::Generator::Module;
using StructuredIr::AstOperand;
using StructuredIr::AstOperation;
using StructuredIr::IoDefinition;
using Translation::AggregateType;
using SpvInst = Spv::Generator::Instruction;

namespace {

using AtomicFn = SpvInst* (Module::*)(SpvInst*, SpvInst*, SpvInst*, SpvInst*, SpvInst*);

// Builds the instruction's label for error messages, falling back to its numeric index when no
// name is known.
std::string InstText(IrInst inst) {
    std::string name(IntermediateRepresentation::InstructionName(inst));
    return name.empty() ? std::to_string(IntermediateRepresentation::InstIndex(inst)) : name;
}

// Builds the storage kind's label for error messages, falling back to the enum's integer value
// when no name is known.
std::string KindText(StorageKind kind) {
    std::string name(IntermediateRepresentation::StorageKindName(kind));
    return name.empty() ? std::to_string(static_cast<int32_t>(kind)) : name;
}

// The value of a source that must be a constant operand, or the error naming
// which input was wrong.
const AstOperand* ConstantSource(const AstOperation& operation, int32_t index) {
    // The cast gives null for a source that is not an AstOperand, so a non-operand source and a
    // non-constant operand both reach the throw. The message says "First" for index 0 and "Second"
    // for any other index; the callers here pass 0 or 1.
    const AstOperand* operand = StructuredIr::As<AstOperand>(operation.GetSource(index));
    if (operand == nullptr || operand->Type != OperandType::Constant) {
        throw Common::InvalidOperationException(std::string(index == 0 ? "First" : "Second") + " input of " +
                                                InstText(operation.Inst) + " with " + KindText(operation.StorageKind) +
                                                " storage must be a constant operand.");
    }
    // The pointer refers to the operation's own source node and is valid only while the operation
    // lives.
    return operand;
}

// The indexes of one access chain. Their number is known before the first is
// added; an access has a few (every load and store of the guest's memories
// asks for one list), so they stay on the stack unless there are many.
class IndexList {
public:
    // A capacity up to InlineCapacity (8) uses the inline array. A larger one sizes the vector
    // once and points _data at it, so Push never reallocates and the span stays valid. For
    // example, capacity 3 uses _inline, and capacity 12 uses a 12-entry _spill.
    explicit IndexList(std::size_t capacity) {
        if (capacity > InlineCapacity) {
            _spill.resize(capacity);
            _data = _spill.data();
        }
        _capacity = capacity;
    }
    // Copying is deleted because _data may point into this object's own _inline array, so a copy
    // would keep pointing at the original's storage.
    IndexList(const IndexList&) = delete;
    IndexList& operator=(const IndexList&) = delete;

    // Refuses to write past the capacity given to the constructor, so a caller that pushes more
    // indexes than it counted gets an exception.
    void Push(SpvInst* index) {
        if (_count == _capacity)
            throw Common::IndexOutOfRangeException("An access chain has more indexes than it counted.");
        _data[_count++] = index;
    }
    // Covers only the pushed entries, so the unset tail of the inline array is never read.
    std::span<SpvInst* const> Span() const { return {_data, _count}; }

private:
    static constexpr std::size_t InlineCapacity = 8;
    // Left unset: only the first _count entries are ever read, and clearing
    // them all was a visible share of every memory access.
    std::array<SpvInst*, InlineCapacity> _inline;
    std::vector<SpvInst*> _spill;
    SpvInst** _data = _inline.data();
    std::size_t _capacity = 0;
    std::size_t _count = 0;
};

// Reports instead of throwing, for optional sources that are only used when constant.
bool IsConstantOperand(const StructuredIr::IAstNode* node) {
    const AstOperand* operand = StructuredIr::As<AstOperand>(node);
    return operand != nullptr && operand->Type == OperandType::Constant;
}

// Keeps only the bits under ElementTypeMask; the result serves as the pointee type of access
// chains and as the type of loaded and stored values.
AggregateType ElementOf(AggregateType type) { return type & AggregateType::ElementTypeMask; }

// Finds the SPIR-V variable declared for an id; `what` only labels the error.
SpvInst* LookUp(const Common::OrderedMap<int32_t, SpvInst*>& map, int32_t key, const char* what) {
    SpvInst* const* value = map.Find(key);
    if (value == nullptr) {
        throw Common::KeyNotFoundException(std::string(what) + " " + std::to_string(key) + " was never declared.");
    }
    return *value;
}

} // namespace

// Picks the declared variable and its storage class from the storage kind. It records in
// firstIndex how many leading sources were used as constant keys, and treats the rest, minus any
// trailing value operands, as S32 access-chain indexes. elementType is set on every path that
// returns.
SpvInst* Instructions::GetStoragePointer(CodeGenContext& context, const AstOperation& operation,
                                         AggregateType& elementType) {
    SpvInst* baseObject = nullptr;
    spv::StorageClass storageClass = spv::StorageClass::Private;
    // Index of the first source that becomes an access-chain index; per-location I/O moves it to 2
    // or 3.
    int32_t firstIndex = 1;
    bool isPerVertexBlock = false;
    IoVariable perVertexVariable = IoVariable::Invalid;
    StorageKind kind = operation.StorageKind;

    switch (kind) {
    case StorageKind::Input:
    case StorageKind::InputPerPatch:
    case StorageKind::Output:
    case StorageKind::OutputPerPatch: {
        // For inputs and outputs, source 0 holds the IoVariable as a constant.
        auto ioVariable = static_cast<IoVariable>(ConstantSource(operation, 0)->Value);
        bool isOutput = kind == StorageKind::Output || kind == StorageKind::OutputPerPatch;
        bool isPerPatch = kind == StorageKind::InputPerPatch || kind == StorageKind::OutputPerPatch;
        int32_t location = 0;
        int32_t component = 0;
        // Per-location variables take their location from source 1, so indexes start at source 2.
        // Otherwise the location stays 0 and source 1 is already an index.
        if (context.Definitions.HasPerLocationInputOrOutput(ioVariable, isOutput, isPerPatch)) {
            location = ConstantSource(operation, 1)->Value;
            firstIndex = 2;
            // A constant third source becomes the key's component only for user-defined variables
            // with transform feedback, and only when that location and component pair has exactly
            // one component. For example, location 2 and component 1 with one component gives the
            // key (kind, UserDefined, 2, 1), and indexes start at source 3. Otherwise source 2
            // stays an ordinary index and the component stays 0.
            if (operation.SourcesCount() > 2 && IsConstantOperand(operation.GetSource(2)) &&
                ioVariable == IoVariable::UserDefined && context.Definitions.HasTransformFeedbackOutputs(isOutput)) {
                int32_t candidate = StructuredIr::As<AstOperand>(operation.GetSource(2))->Value;
                if (context.Definitions.GetTransformFeedbackOutputComponents(location, candidate) == 1) {
                    component = candidate;
                    firstIndex = 3;
                }
            }
        }

        AggregateType type;
        if (ioVariable == IoVariable::UserDefined) {
            type = context.Definitions.GetUserDefinedType(location, isOutput, isPerPatch);
        } else if (ioVariable == IoVariable::FragmentOutputColor) {
            type = context.Definitions.GetFragmentOutputColorType(location);
        } else {
            // Built-ins take their type from the second member of IoMap's built-in mapping.
            type = IoMap::GetSpirvBuiltIn(ioVariable).second;
        }
        elementType = ElementOf(type);

        // Vertex-pipeline stages keep these in the gl_PerVertex block; a
        // fragment shader reads clip distances as a plain built-in array.
        if ((ioVariable == IoVariable::ClipDistance || ioVariable == IoVariable::PointSize ||
             ioVariable == IoVariable::Position) &&
            context.Definitions.Stage != ShaderStage::Fragment) {
            // The lookup below uses the Position key for all three, since that key holds the
            // block; perVertexVariable keeps which block member the access wants.
            isPerVertexBlock = true;
            perVertexVariable = ioVariable;
            ioVariable = IoVariable::Position;
        }

        IoDefinition key(kind, ioVariable, location, component);
        // The map is chosen by direction and per-patch-ness; the key also carries the kind,
        // location and component.
        const CodeGenContext::IoMapType& map = isPerPatch
                                                   ? (isOutput ? context.OutputsPerPatch : context.InputsPerPatch)
                                                   : (isOutput ? context.Outputs : context.Inputs);
        SpvInst* const* variable = map.Find(key);
        if (variable == nullptr) {
            throw Common::KeyNotFoundException("Input or output " + key.ToString() + " was never declared.");
        }
        baseObject = *variable;
        storageClass = isOutput ? spv::StorageClass::Output : spv::StorageClass::Input;
        break;
    }
    case StorageKind::ConstantBuffer:
    case StorageKind::StorageBuffer: {
        // Source 0 is the binding and source 1 the field. Because firstIndex stays 1, the field
        // constant is also the first access-chain index, which selects the struct member.
        int32_t binding = ConstantSource(operation, 0)->Value;
        int32_t fieldIndex = ConstantSource(operation, 1)->Value;
        bool isStorage = kind == StorageKind::StorageBuffer;
        const auto& definitions =
            isStorage ? context.Properties.StorageBuffers() : context.Properties.ConstantBuffers();
        const StructuredIr::BufferDefinition* buffer = definitions.Find(binding);
        if (buffer == nullptr) {
            throw Common::KeyNotFoundException("Buffer " + std::to_string(binding) + " was never declared.");
        }
        const auto& fields = buffer->Type.Fields;
        // A negative or too large field index throws before fields is indexed.
        if (fieldIndex < 0 || static_cast<std::size_t>(fieldIndex) >= fields.size()) {
            throw Common::IndexOutOfRangeException("Field " + std::to_string(fieldIndex) + " of buffer " +
                                                   std::to_string(binding) + " does not exist.");
        }
        elementType = ElementOf(fields[static_cast<std::size_t>(fieldIndex)].Type);
        baseObject = LookUp(isStorage ? context.StorageBuffers : context.ConstantBuffers, binding, "Buffer");
        // Constant and storage buffers both use the Uniform storage class here.
        storageClass = spv::StorageClass::Uniform;
        firstIndex = 1;
        break;
    }
    case StorageKind::LocalMemory:
    case StorageKind::SharedMemory: {
        // Source 0 is the memory id, and sources from 1 on are indexes. Shared memory lives in
        // Workgroup storage and local memory in Private.
        int32_t id = ConstantSource(operation, 0)->Value;
        bool isShared = kind == StorageKind::SharedMemory;
        const auto& definitions = isShared ? context.Properties.SharedMemories() : context.Properties.LocalMemories();
        const StructuredIr::MemoryDefinition* memory = definitions.Find(id);
        if (memory == nullptr) {
            throw Common::KeyNotFoundException("Memory " + std::to_string(id) + " was never declared.");
        }
        elementType = ElementOf(memory->Type);
        baseObject = LookUp(isShared ? context.SharedMemories : context.LocalMemories, id, "Memory");
        storageClass = isShared ? spv::StorageClass::Workgroup : spv::StorageClass::Private;
        firstIndex = 1;
        break;
    }
    default:
        throw Common::InvalidOperationException("Invalid storage kind " + KindText(kind) + ".");
    }

    // Counts the index sources. A store or atomic has a trailing data source that is not an index.
    // For example, a storage-buffer store with sources (binding, field, offset, value) gives 4 - 1
    // - 1 = 2 indexes: field and offset.
    int32_t count = operation.SourcesCount() - firstIndex;
    if (operation.Inst == IrInst::Store ||
        IntermediateRepresentation::InstructionExtensions::IsAtomic(operation.Inst)) {
        count--;
    }

    // Access chains into the per-vertex block need the block member index, so the list holds one
    // more entry than count. For stages with per-vertex arrays, the vertex index comes first, then
    // the member, then the remaining sources. Otherwise the member comes first. For example, an
    // arrayed access with firstIndex 1 and two index sources gives the chain (vertex, member,
    // second index).
    if (isPerVertexBlock) {
        if (count < 0)
            throw Common::IndexOutOfRangeException("The access has fewer sources than it needs.");
        int32_t member = IoMap::GetPerVertexStructFieldIndex(perVertexVariable);
        IndexList indexes(static_cast<std::size_t>(count) + 1);
        int32_t next = firstIndex;
        if (IoMap::IsPerVertexArrayBuiltIn(kind, context.Definitions.Stage)) {
            if (count < 1)
                throw Common::IndexOutOfRangeException("A per-vertex access needs a vertex index.");
            indexes.Push(context.Get(AggregateType::S32, operation.GetSource(next++)));
            indexes.Push(context.ConstantS32(member));
            for (int32_t i = 1; i < count; i++)
                indexes.Push(context.Get(AggregateType::S32, operation.GetSource(next++)));
        } else {
            indexes.Push(context.ConstantS32(member));
            for (int32_t i = 0; i < count; i++)
                indexes.Push(context.Get(AggregateType::S32, operation.GetSource(next++)));
        }
        SpvInst* pointeeType = context.GetType(elementType);
        SpvInst* pointerType = context.TypePointer(storageClass, pointeeType);
        return context.AccessChain(pointerType, baseObject, indexes.Span());
    }

    // A compare-and-swap carries both a comparator and a value, so one more trailing source is not
    // an index.
    if (operation.Inst == IrInst::AtomicCompareAndSwap)
        count--;
    if (count < 0)
        throw Common::IndexOutOfRangeException("The access has fewer sources than it needs.");
    // With no indexes, the variable itself is the pointer and no access chain is emitted.
    if (count == 0)
        return baseObject;

    IndexList indexes(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; i++) {
        // Every index is converted to S32 by context.Get, whatever the source's own type.
        indexes.Push(context.Get(AggregateType::S32, operation.GetSource(firstIndex + i)));
    }
    // The pointer type combines the scalar element type with the storage class chosen above.
    SpvInst* pointeeType = context.GetType(elementType);
    SpvInst* pointerType = context.TypePointer(storageClass, pointeeType);
    return context.AccessChain(pointerType, baseObject, indexes.Span());
}

namespace {

// A local or shared memory word named by a constant beyond the memory: the
// access reads 0 and writes nothing (IsConstantIndexBeyond). Gives the
// memory's element type.
bool IsBeyondMemory(CodeGenContext& context, const AstOperation& operation, AggregateType& elementType) {
    // Applies only to local and shared memory. It counts address sources the same way as
    // GetStoragePointer and needs at least the memory id and one index. Only source 1, the first
    // index, is tested against ArrayLength. An undeclared memory id returns false, which leaves
    // the error to GetStoragePointer.
    const StorageKind kind = operation.StorageKind;
    if (kind != StorageKind::LocalMemory && kind != StorageKind::SharedMemory)
        return false;
    int32_t addressSources = operation.SourcesCount();
    if (operation.Inst == IrInst::Store || IntermediateRepresentation::InstructionExtensions::IsAtomic(operation.Inst))
        addressSources--;
    if (operation.Inst == IrInst::AtomicCompareAndSwap)
        addressSources--;
    if (addressSources < 2)
        return false;
    const auto& definitions =
        kind == StorageKind::SharedMemory ? context.Properties.SharedMemories() : context.Properties.LocalMemories();
    const StructuredIr::MemoryDefinition* memory = definitions.Find(ConstantSource(operation, 0)->Value);
    if (memory == nullptr || !IsConstantIndexBeyond(operation.GetSource(1), memory->ArrayLength))
        return false;
    elementType = ElementOf(memory->Type);
    return true;
}

// The value an access beyond a memory reads.
OperationResult Zero(CodeGenContext& context, AggregateType type) {
    // FP32 and S32 get zeros of their own type; any other element type, U32 included, yields a U32
    // zero typed U32.
    switch (type) {
    case AggregateType::FP32:
        return OperationResult(type, context.ConstantFP32(0.0f));
    case AggregateType::S32:
        return OperationResult(type, context.ConstantS32(0));
    default:
        return OperationResult(AggregateType::U32, context.ConstantU32(0));
    }
}

// The beyond-memory check runs first, so an out-of-range constant index emits no pointer or access
// chain: a load reads Zero and a store emits nothing. A stored value is the last source, converted
// to the element type.
OperationResult GenerateLoadOrStore(CodeGenContext& context, const AstOperation& operation, bool isStore) {
    AggregateType elementType = AggregateType::Invalid;
    if (IsBeyondMemory(context, operation, elementType))
        return isStore ? OperationResult::Invalid() : Zero(context, elementType);
    SpvInst* pointer = Instructions::GetStoragePointer(context, operation, elementType);
    if (isStore) {
        SpvInst* value = context.Get(elementType, operation.GetSource(operation.SourcesCount() - 1));
        context.Store(pointer, value);
        return OperationResult::Invalid();
    }
    SpvInst* resultType = context.GetType(elementType);
    return OperationResult(elementType, context.Load(resultType, pointer));
}

// Shared by every two-operand memory atomic. The value is the last source, converted to the
// element type, and the SPIR-V atomic's result is the memory's previous value. An access beyond a
// memory performs nothing and yields zero.
OperationResult GenerateAtomicMemoryBinary(CodeGenContext& context, const AstOperation& operation, AtomicFn fn) {
    AggregateType elementType = AggregateType::Invalid;
    if (IsBeyondMemory(context, operation, elementType))
        return Zero(context, elementType);
    SpvInst* pointer = Instructions::GetStoragePointer(context, operation, elementType);
    SpvInst* value = context.Get(elementType, operation.GetSource(operation.SourcesCount() - 1));
    // Every memory atomic here uses Device scope and memory semantics 0, which requests no
    // ordering.
    SpvInst* scope = context.ConstantU32(static_cast<uint32_t>(spv::Scope::Device));
    SpvInst* semantics = context.ConstantU32(0);
    SpvInst* resultType = context.GetType(elementType);
    // Calls the chosen Module method through the member pointer, so each wrapper below only names
    // that method.
    return OperationResult(elementType, (context.*fn)(resultType, pointer, scope, semantics, value));
}

} // namespace

OperationResult Instructions::GenerateLoad(CodeGenContext& context, const AstOperation& operation) {
    return GenerateLoadOrStore(context, operation, false);
}

OperationResult Instructions::GenerateStore(CodeGenContext& context, const AstOperation& operation) {
    return GenerateLoadOrStore(context, operation, true);
}

OperationResult Instructions::GenerateAtomicAdd(CodeGenContext& context, const AstOperation& operation) {
    return GenerateAtomicMemoryBinary(context, operation, &Module::AtomicIAdd);
}

OperationResult Instructions::GenerateAtomicAnd(CodeGenContext& context, const AstOperation& operation) {
    return GenerateAtomicMemoryBinary(context, operation, &Module::AtomicAnd);
}

// Signed and unsigned minimum and maximum use separate SPIR-V operations; the value is still
// converted to the memory's element type.
OperationResult Instructions::GenerateAtomicMinS32(CodeGenContext& context, const AstOperation& operation) {
    return GenerateAtomicMemoryBinary(context, operation, &Module::AtomicSMin);
}

OperationResult Instructions::GenerateAtomicMinU32(CodeGenContext& context, const AstOperation& operation) {
    return GenerateAtomicMemoryBinary(context, operation, &Module::AtomicUMin);
}

OperationResult Instructions::GenerateAtomicMaxS32(CodeGenContext& context, const AstOperation& operation) {
    return GenerateAtomicMemoryBinary(context, operation, &Module::AtomicSMax);
}

OperationResult Instructions::GenerateAtomicMaxU32(CodeGenContext& context, const AstOperation& operation) {
    return GenerateAtomicMemoryBinary(context, operation, &Module::AtomicUMax);
}

OperationResult Instructions::GenerateAtomicOr(CodeGenContext& context, const AstOperation& operation) {
    return GenerateAtomicMemoryBinary(context, operation, &Module::AtomicOr);
}

OperationResult Instructions::GenerateAtomicSwap(CodeGenContext& context, const AstOperation& operation) {
    return GenerateAtomicMemoryBinary(context, operation, &Module::AtomicExchange);
}

OperationResult Instructions::GenerateAtomicXor(CodeGenContext& context, const AstOperation& operation) {
    return GenerateAtomicMemoryBinary(context, operation, &Module::AtomicXor);
}

// The last two sources are the comparator and then the new value. OpAtomicCompareExchange takes
// the semantics for the equal and unequal cases (both 0 here), then the value, then the
// comparator, and returns the previous contents.
OperationResult Instructions::GenerateAtomicCompareAndSwap(CodeGenContext& context, const AstOperation& operation) {
    AggregateType elementType = AggregateType::Invalid;
    if (IsBeyondMemory(context, operation, elementType))
        return Zero(context, elementType);
    SpvInst* pointer = GetStoragePointer(context, operation, elementType);
    int32_t last = operation.SourcesCount() - 1;
    SpvInst* comparator = context.Get(elementType, operation.GetSource(last - 1));
    SpvInst* value = context.Get(elementType, operation.GetSource(last));
    SpvInst* scope = context.ConstantU32(static_cast<uint32_t>(spv::Scope::Device));
    SpvInst* semantics = context.ConstantU32(0);
    SpvInst* resultType = context.GetType(elementType);
    SpvInst* result =
        context.AtomicCompareExchange(resultType, pointer, scope, semantics, semantics, value, comparator);
    return OperationResult(elementType, result);
}

} // namespace Zerivox::Graphics::Shader::CodeGen::Spirv
