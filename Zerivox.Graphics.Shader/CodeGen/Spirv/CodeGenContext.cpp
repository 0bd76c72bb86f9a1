/*
 * Holds the state of one SPIR-V module being generated from the structured program and turns AST
 * nodes into SPIR-V ids of a requested type. Get and GetWithType are the entry points for
 * expressions. Operations go through Instructions::Generate, while operands are read as constants,
 * loaded arguments or locals, and results are cast or converted to the caller's type. Labels are
 * handed out per block and per entry, and each placed label bumps a block number that locals
 * carried as values are checked against. Types are cached in tables indexed by component count and
 * element type, and capabilities and extensions are added once each.
 */
#include "Zerivox.Graphics.Shader/CodeGen/Spirv/CodeGenContext.h"

#include <algorithm>
#include <bit>
#include <string>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/CodeGen/CodeGenParameters.h"
#include "Zerivox.Graphics.Shader/CodeGen/Spirv/Instructions.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstBlock.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstOperand.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstOperation.h"
#include "Zerivox.Graphics.Shader/StructuredIr/StructuredFunction.h"
#include "Zerivox.Graphics.Shader/StructuredIr/StructuredProgramInfo.h"

namespace Zerivox::Graphics::Shader::CodeGen::Spirv {

using IntermediateRepresentation::OperandType;
using Spv::Generator::LiteralInteger;
using StructuredIr::AstNodeKind;
using StructuredIr::AstOperand;
using StructuredIr::AstOperation;
using StructuredIr::IAstNode;
using Translation::AggregateType;

namespace {

// SPIR-V version word: major version in bits 16-23, minor in bits 8-15, so this is 1.3.
constexpr uint32_t SpirvVersion13 = 0x00010300;

std::string AggregateTypeText(AggregateType type) {
    switch (type) {
    case AggregateType::Invalid:
        return "Invalid";
    case AggregateType::Void:
        return "Void";
    case AggregateType::Bool:
        return "Bool";
    case AggregateType::FP32:
        return "FP32";
    case AggregateType::FP64:
        return "FP64";
    case AggregateType::S32:
        return "S32";
    case AggregateType::U32:
        return "U32";
    default:
        // A combined value such as a vector or array type has no name here and is shown as its
        // number.
        return std::to_string(static_cast<uint32_t>(type));
    }
}

const char* NodeKindName(AstNodeKind kind) {
    switch (kind) {
    case AstNodeKind::Block:
        return "AstBlock";
    case AstNodeKind::Operand:
        return "AstOperand";
    case AstNodeKind::Operation:
        return "AstOperation";
    case AstNodeKind::TextureOperation:
        return "AstTextureOperation";
    case AstNodeKind::Assignment:
        return "AstAssignment";
    case AstNodeKind::Comment:
        return "AstComment";
    }
    return "IAstNode";
}

[[noreturn]] void ThrowInvalidOperandType(OperandType type) {
    std::string name(IntermediateRepresentation::OperandTypeName(type));
    // A type with no name is reported by its number, so the message never shows empty quotes.
    if (name.empty())
        name = std::to_string(static_cast<int32_t>(type));
    throw Common::ArgumentException("Invalid operand type \"" + name + "\".");
}

bool IsScalar(AggregateType type) {
    // Scalar when no bit outside the element-type field is set: no component count and no array
    // flag.
    return (static_cast<uint32_t>(type) & ~static_cast<uint32_t>(AggregateType::ElementTypeMask)) == 0;
}

} // namespace

CodeGenContext::CodeGenContext(const StructuredIr::StructuredProgramInfo& info, const CodeGenParameters& parameters,
                               Spv::Generator::GeneratorPool<Instruction>* instructionPool,
                               Spv::Generator::GeneratorPool<LiteralInteger>* literalPool)
    : Module(SpirvVersion13, instructionPool, literalPool), Info(info), IoDefinitions(info.IoDefinitions),
      AttributeUsage(parameters.AttributeUsage), Definitions(parameters.Definitions), Properties(parameters.Properties),
      HostCapabilities(parameters.HostCapabilities), GpuAccessor(parameters.GpuAccessor),
      GraphicsApi(parameters.GraphicsApi) {
    // A module declares a dozen capabilities or so; growing from empty
    // reallocated the list four times per translation.
    _capabilities.reserve(16);
    // Every block the program has is met at most once as a new key: the
    // states never move, and the table never reallocates.
    BlockStates.reserve(info.Arena.Blocks().size());
}

Instruction* CodeGenContext::BlockState::GetLabel(CodeGenContext& context, int32_t index) {
    if (index < 0)
        throw Common::ArgumentOutOfRangeException("Label index must not be negative.");
    const std::size_t wanted = static_cast<std::size_t>(index);
    // Labels are created in index order up to the one asked for: asking for index 2 with none made
    // yet creates labels 0, 1 and 2 and returns the third, and a later request for 1 returns that
    // same label.
    while (LabelCount <= wanted) {
        Instruction* label = context.Label();
        // The first InlineLabels labels live in the fixed array and the rest in the vector,
        // matching the split in the return below.
        if (LabelCount < InlineLabels)
            FirstLabels[LabelCount] = label;
        else
            MoreLabels.push_back(label);
        LabelCount++;
    }
    return wanted < InlineLabels ? FirstLabels[wanted] : MoreLabels[wanted - InlineLabels];
}

void CodeGenContext::StartFunction(bool isMainFunction) {
    IsMainFunction = isMainFunction;
    MayHaveReturned = false;
    // Locals and arguments belong to one function; clearing them makes a lookup of a previous
    // function's local or argument fail instead of reusing its ids.
    Locals.clear();
    Arguments.clear();
}

void CodeGenContext::EnterBlock(StructuredIr::AstBlock* block) {
    CurrentBlock = block;
    BlockState& state = GetBlockStateLazy(block);
    // Each entry into the same block takes the next label index, so a block entered twice gets two
    // labels; a branch may already have asked for that index through GetLabel, and placing the
    // label here gives it its position.
    int32_t entry = state.EntryCount++;
    Instruction* label = state.GetLabel(*this, entry);
    PlaceLabel(label);
}

CodeGenContext::BlockState& CodeGenContext::GetBlockStateLazy(const StructuredIr::AstBlock* block) {
    // The map's operator[] creates a default state the first time a block is asked for.
    return BlockStates[block];
}

Instruction* CodeGenContext::NewBlock() {
    Instruction* label = Label();
    // The branch ends the current block before the label opens the next one; a SPIR-V block must
    // end in a terminator, which placing the label alone would not provide.
    Branch(label);
    PlaceLabel(label);
    return label;
}

std::vector<Instruction*> CodeGenContext::GetMainInterface() const {
    std::vector<Instruction*> interface;
    interface.reserve(Inputs.size() + Outputs.size() + InputsPerPatch.size() + OutputsPerPatch.size());
    // The entry point's interface lists inputs, outputs, per-patch inputs and per-patch outputs,
    // in that order.
    for (const IoMapType* map : {&Inputs, &Outputs, &InputsPerPatch, &OutputsPerPatch}) {
        for (const auto& entry : *map)
            interface.push_back(entry.second);
    }
    return interface;
}

void CodeGenContext::PlaceLabel(Instruction* label) {
    AddLabel(label);
    // Each placed label gets a new block number, which GetLocal compares with the block in which a
    // carried value was computed.
    _blockTerminated = false;
    _blockNumber++;
}

Instruction* CodeGenContext::Get(AggregateType type, IAstNode* node) {
    if (const AstOperation* operation = StructuredIr::As<AstOperation>(node)) {
        OperationResult result = Instructions::Generate(*this, *operation);
        // The generated value has the type the operation produced it in; BitcastIfNeeded is given
        // both that type and the one the caller wants.
        return BitcastIfNeeded(type, result.Type, result.Value);
    }
    if (const AstOperand* operand = StructuredIr::As<AstOperand>(node)) {
        switch (operand->Type) {
        case OperandType::Argument:
            return GetArgument(type, *operand);
        case OperandType::Constant:
            return GetConstant(type, *operand);
        case OperandType::LocalVariable:
            return GetLocal(type, *operand);
        case OperandType::Undefined:
            return GetUndefined(type);
        default:
            ThrowInvalidOperandType(operand->Type);
        }
    }
    // Null and unsupported node kinds are told apart, so the error names either the missing source
    // or the node's kind.
    if (node == nullptr)
        throw Common::ArgumentNullException("A source of the operation is missing.");
    throw Common::NotImplementedException(NodeKindName(node->Kind()));
}

Instruction* CodeGenContext::GetWithType(IAstNode* node, AggregateType& type) {
    if (const AstOperation* operation = StructuredIr::As<AstOperation>(node)) {
        OperationResult result = Instructions::Generate(*this, *operation);
        // No conversion here: the caller learns the operation's own type through the out
        // parameter.
        type = result.Type;
        return result.Value;
    }
    if (const AstOperand* operand = StructuredIr::As<AstOperand>(node)) {
        // Only operations and locals have a natural type to report; constants, arguments and
        // undefined values are rejected.
        if (operand->Type != OperandType::LocalVariable)
            ThrowInvalidOperandType(operand->Type);
        type = operand->VarType;
        return GetLocal(type, *operand);
    }
    if (node == nullptr)
        throw Common::ArgumentNullException("A source of the operation is missing.");
    throw Common::NotImplementedException(NodeKindName(node->Kind()));
}

Instruction* CodeGenContext::Undef(Instruction* type) {
    // Kept with the constants: deduplicated per type and valid at module scope.
    Instruction* undef = NewInstruction(spv::Op::OpUndef, Instruction::InvalidId, type);
    AddConstant(undef);
    return undef;
}

Instruction* CodeGenContext::GetUndefined(AggregateType type) {
    // An undefined scalar reads as a zero of its type (false, 0.0 or integer 0), so it is a plain
    // constant and not an OpUndef.
    switch (type) {
    case AggregateType::Bool: {
        Instruction* boolType = TypeBool();
        return ConstantFalse(boolType);
    }
    case AggregateType::FP32:
        return ConstantFP32(0.0f);
    case AggregateType::FP64:
        return ConstantFP64(0.0);
    default:
        break;
    }
    Instruction* spirvType = GetType(type);
    // A vector or array has no scalar zero literal: it is an undefined value.
    if (!IsScalar(type))
        return Undef(spirvType);
    return Constant(spirvType, LiteralInteger::FromInt32(0));
}

Instruction* CodeGenContext::GetConstant(AggregateType type, const AstOperand& operand) {
    int32_t value = operand.Value;
    // The operand holds one 32-bit word read in the requested type: Bool is any non-zero word,
    // FP32 the same bits, and FP64 the float those bits encode, widened, so 0x3F800000 gives 1.0
    // for both float types; S32 and U32 keep the word as it is.
    switch (type) {
    case AggregateType::Bool: {
        Instruction* boolType = TypeBool();
        return value != 0 ? ConstantTrue(boolType) : ConstantFalse(boolType);
    }
    case AggregateType::FP32:
        return ConstantFP32(std::bit_cast<float>(value));
    case AggregateType::FP64:
        return ConstantFP64(static_cast<double>(std::bit_cast<float>(value)));
    case AggregateType::S32:
        return ConstantS32(value);
    case AggregateType::U32:
        return ConstantU32(static_cast<uint32_t>(value));
    default:
        break;
    }
    throw Common::ArgumentException("Invalid type \"" + AggregateTypeText(type) + "\".");
}

Instruction* CodeGenContext::GetLocal(AggregateType type, const AstOperand& operand) {
    auto* it = Locals.find(&operand);
    if (it == Locals.end())
        throw Common::KeyNotFoundException("The local variable was never declared.");
    // A null variable marks a local carried as a value (see FindBlockValues): its id is used
    // directly, with no load.
    if (it->second == nullptr) {
        // Found to be written earlier in this block; anything else is a
        // fault of that finding, which must not become an invalid module.
        if (it->Value == nullptr || it->Block != _blockNumber)
            throw Common::InvalidOperationException("A local carried as a value is read outside the block that computes it.");
        return BitcastIfNeeded(type, operand.VarType, it->Value);
    }
    // A local backed by a variable is loaded in its declared type and only then cast to the
    // requested one.
    Instruction* valueType = GetType(operand.VarType);
    Instruction* value = Load(valueType, it->second);
    return BitcastIfNeeded(type, operand.VarType, value);
}

Instruction* CodeGenContext::GetArgument(AggregateType type, const AstOperand& operand) {
    // The check also needs a current function, whose declared argument types the load uses.
    if (operand.Value < 0 || static_cast<std::size_t>(operand.Value) >= Arguments.size() ||
        CurrentFunction == nullptr) {
        throw Common::IndexOutOfRangeException("Argument " + std::to_string(operand.Value) +
                                               " does not exist in this function.");
    }
    Instruction* pointer = Arguments[static_cast<std::size_t>(operand.Value)];
    // The pointer's own type: loading anything else would not validate.
    AggregateType declared = CurrentFunction->GetArgumentType(operand.Value);
    Instruction* valueType = GetType(declared);
    Instruction* value = Load(valueType, pointer);
    return BitcastIfNeeded(type, declared, value);
}

Instruction* CodeGenContext::BuildType(AggregateType type, int32_t length) {
    uint32_t bits = static_cast<uint32_t>(type);
    // An array type is its element type with the array flag cleared; a positive length gives a
    // sized array with a U32 length constant, and zero or less gives a runtime array.
    if ((bits & static_cast<uint32_t>(AggregateType::Array)) != 0) {
        Instruction* element = GetType(static_cast<AggregateType>(bits & ~static_cast<uint32_t>(AggregateType::Array)));
        if (length > 0) {
            Instruction* lengthType = TypeU32();
            Instruction* lengthConstant = Constant(lengthType, LiteralInteger::FromInt32(length));
            return TypeArray(element, lengthConstant);
        }
        return TypeRuntimeArray(element);
    }
    // The element-count field, shifted right by 8, holds the component count minus one, so count
    // >> 8 is also the cache row: a value of 2 there is a 3-component vector.
    uint32_t count = bits & static_cast<uint32_t>(AggregateType::ElementCountMask);
    uint32_t elementBits = bits & ~count;
    // Element types below CachedElementTypes are cached by row and element, and a hit returns
    // here; other element types build a new vector on every request.
    if (elementBits < CachedElementTypes) {
        Instruction*& cached = _types[count >> 8][elementBits];
        if (cached != nullptr) return cached;
        if (count != 0) {
            Instruction* element = GetType(static_cast<AggregateType>(elementBits));
            cached = TypeVectorOf(element, static_cast<int32_t>(count >> 8) + 1);
            return cached;
        }
    } else if (count != 0) {
        Instruction* element = GetType(static_cast<AggregateType>(elementBits));
        return TypeVectorOf(element, static_cast<int32_t>(count >> 8) + 1);
    }
    switch (type) {
    case AggregateType::Void:
        // Only Void and Bool are stored in the cache here; the other scalar types are taken from
        // their own Type functions.
        return _types[0][bits] = TypeVoid();
    case AggregateType::Bool:
        return _types[0][bits] = Module::TypeBool();
    case AggregateType::FP32:
        return TypeFP32();
    case AggregateType::FP64:
        return TypeFP64();
    case AggregateType::S32:
        return TypeS32();
    case AggregateType::U32:
        return TypeU32();
    default:
        break;
    }
    throw Common::ArgumentException("Invalid attribute type \"" + AggregateTypeText(type) + "\".");
}

Instruction* CodeGenContext::BuildFunctionPointerType(AggregateType type) {
    // Function storage class is the pointer type of a function-local variable; the table records
    // it only for element types below CachedElementTypes.
    Instruction* pointerType = TypePointer(spv::StorageClass::Function, GetType(type));
    const uint32_t bits = static_cast<uint32_t>(type);
    const uint32_t count = bits & static_cast<uint32_t>(AggregateType::ElementCountMask);
    const uint32_t elementBits = bits & ~count;
    if (elementBits < CachedElementTypes) _functionPointerTypes[count >> 8][elementBits] = pointerType;
    return pointerType;
}

Instruction* CodeGenContext::Convert(AggregateType to, AggregateType from, Instruction* value) {
    // Bool meets other types through S32 compared with zero: any non-zero word converts to true.
    if (to == AggregateType::Bool) {
        Instruction* integer = BitcastIfNeeded(AggregateType::S32, from, value);
        Instruction* boolType = TypeBool();
        Instruction* zero = ConstantS32(0);
        return INotEqual(boolType, integer, zero);
    }
    // True becomes all ones (-1) and false becomes 0 as S32, then the value is cast to the target
    // type.
    if (from == AggregateType::Bool) {
        Instruction* intType = TypeS32();
        Instruction* allOnes = ConstantS32(-1);
        Instruction* zero = ConstantS32(0);
        Instruction* selected = Select(intType, value, allOnes, zero);
        return BitcastIfNeeded(to, AggregateType::S32, selected);
    }
    // A bit cast must keep the width: a double meets 32-bit values through a
    // value conversion to or from single precision instead.
    if (from == AggregateType::FP64) {
        Instruction* floatType = TypeFP32();
        Instruction* single = FConvert(floatType, value);
        return BitcastIfNeeded(to, AggregateType::FP32, single);
    }
    if (to == AggregateType::FP64) {
        Instruction* single = BitcastIfNeeded(AggregateType::FP32, from, value);
        Instruction* doubleType = TypeFP64();
        return FConvert(doubleType, single);
    }
    // Two 32-bit types of different kinds are reinterpreted bit for bit.
    Instruction* targetType = GetType(to);
    return Bitcast(targetType, value);
}

Instruction* CodeGenContext::BuildScalarType(AggregateType type) {
    // The reference fills the scalar row of the cache, so a later BuildType finds the type without
    // building it again.
    Instruction*& cached = _types[0][static_cast<uint32_t>(type)];
    switch (type) {
    case AggregateType::S32:
        // OpTypeInt takes a width and a signedness, where 1 is signed and 0 unsigned.
        cached = TypeInt(LiteralInteger::FromInt32(32), LiteralInteger::FromInt32(1));
        break;
    case AggregateType::U32:
        cached = TypeInt(LiteralInteger::FromInt32(32), LiteralInteger::FromInt32(0));
        break;
    case AggregateType::FP32:
        cached = TypeFloat(LiteralInteger::FromInt32(32));
        break;
    default:
        throw Common::ArgumentException("Invalid scalar type \"" + AggregateTypeText(type) + "\".");
    }
    return cached;
}

Instruction* CodeGenContext::TypeFP64() {
    Instruction*& cached = _types[0][static_cast<uint32_t>(AggregateType::FP64)];
    if (cached == nullptr) {
        // Doubles reach the module only where the program computes with them; a
        // module that declares them must also declare the capability.
        AddCapabilityOnce(spv::Capability::Float64);
        cached = TypeFloat(LiteralInteger::FromInt32(64));
    }
    return cached;
}

Instruction* CodeGenContext::TypeVectorOf(Instruction* componentType, int32_t count) {
    // A vector of a cached scalar type is cached with it (the same table
    // GetType fills), found by the component's instruction.
    if (count >= 2 && count <= 4 && componentType != nullptr) {
        // The component's element index is found by searching the scalar row for its instruction;
        // a component not in that row, or a count outside 2 to 4, gets a new uncached vector type.
        for (uint32_t element = 0; element < CachedElementTypes; ++element) {
            if (_types[0][element] != componentType)
                continue;
            // Row count - 1 is the same row that BuildType reaches as count >> 8 for this vector.
            Instruction*& cached = _types[count - 1][element];
            if (cached == nullptr)
                cached = TypeVector(componentType, LiteralInteger::FromInt32(count));
            return cached;
        }
    }
    return TypeVector(componentType, LiteralInteger::FromInt32(count));
}

Instruction* CodeGenContext::ConstantFP64(double value) {
    Instruction* type = TypeFP64();
    return Constant(type, LiteralInteger::FromFloat64(value));
}

void CodeGenContext::AddCapabilityOnce(spv::Capability capability) {
    // A linear search, over a list the constructor reserves for 16 entries.
    if (std::find(_capabilities.begin(), _capabilities.end(), capability) != _capabilities.end())
        return;
    _capabilities.push_back(capability);
    AddCapability(capability);
}

void CodeGenContext::AddExtensionOnce(const char* name) {
    for (const char* existing : _extensions) {
        // Names are compared by text, so the same extension passed through two different pointers
        // is still added once.
        if (std::string_view(existing) == name)
            return;
    }
    _extensions.push_back(name);
    AddExtension(name);
}

} // namespace Zerivox::Graphics::Shader::CodeGen::Spirv
