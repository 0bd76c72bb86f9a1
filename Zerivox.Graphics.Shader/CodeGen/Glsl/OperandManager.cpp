#include "Zerivox.Graphics.Shader/CodeGen/Glsl/OperandManager.h"

#include <bit>
#include <cmath>
#include <vector>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/CodeGen/Glsl/CodeGenContext.h"
#include "Zerivox.Graphics.Shader/CodeGen/Glsl/Instructions/InstGenHelper.h"
#include "Zerivox.Graphics.Shader/CodeGen/Glsl/Instructions/IoMap.h"
#include "Zerivox.Graphics.Shader/CodeGen/Glsl/NumberFormatter.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/InstructionExtensions.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstAssignment.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstOperand.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstTextureOperation.h"
#include "Zerivox.Graphics.Shader/StructuredIr/InstructionInfo.h"
#include "Zerivox.Graphics.Shader/StructuredIr/OperandInfo.h"
#include "Zerivox.Graphics.Shader/StructuredIr/ShaderProperties.h"
#include "Zerivox.Graphics.Shader/StructuredIr/StructuredFunction.h"
#include "Zerivox.Graphics.Shader/StructuredIr/StructuredProgramInfo.h"
#include "Zerivox.Graphics.Shader/Translation/ShaderDefinitions.h"

namespace Zerivox::Graphics::Shader::CodeGen::Glsl {

using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::IoVariable;
using IntermediateRepresentation::OperandType;
using IntermediateRepresentation::StorageKind;
using StructuredIr::AstOperand;
using StructuredIr::AstOperation;
using StructuredIr::IAstNode;
using Translation::AggregateType;

namespace {

using Instructions::InstGenHelper;

AggregateType ElementOf(AggregateType type) { return type & AggregateType::ElementTypeMask; }

AggregateType StorageDestType(const CodeGenContext& context, const AstOperation& operation, bool& handled) {
    handled = true;
    switch (operation.StorageKind) {
    case StorageKind::Input:
    case StorageKind::InputPerPatch:
    case StorageKind::Output:
    case StorageKind::OutputPerPatch: {
        Instructions::IoAccess access = Instructions::IoAccess::Resolve(context, operation);
        auto variable =
            Instructions::IoMap::GetGlslVariable(context.Definitions, context.HostCapabilities, access.Variable,
                                                 access.Location, access.Component, access.IsOutput, access.IsPerPatch);
        return ElementOf(variable.second);
    }
    case StorageKind::ConstantBuffer:
    case StorageKind::StorageBuffer: {
        int32_t binding = InstGenHelper::ConstantSource(operation, 0, "First");
        int32_t field = InstGenHelper::ConstantSource(operation, 1, "Second");
        const auto& buffers = operation.StorageKind == StorageKind::ConstantBuffer
                                  ? context.Properties.ConstantBuffers()
                                  : context.Properties.StorageBuffers();
        const StructuredIr::BufferDefinition& buffer = buffers.At(binding);
        if (field < 0 || static_cast<std::size_t>(field) >= buffer.Type.Fields.size())
            throw Common::IndexOutOfRangeException("Index was outside the bounds of the array.");
        AggregateType element = ElementOf(buffer.Type.Fields[static_cast<std::size_t>(field)].Type);
        // Signed atomics read the signed view of the buffer's words.
        Instruction code = IntermediateRepresentation::InstCode(operation.Inst);
        if (operation.StorageKind == StorageKind::StorageBuffer && element == AggregateType::U32 &&
            (code == Instruction::AtomicMinS32 || code == Instruction::AtomicMaxS32)) {
            return AggregateType::S32;
        }
        return element;
    }
    case StorageKind::LocalMemory:
    case StorageKind::SharedMemory: {
        int32_t id = InstGenHelper::ConstantSource(operation, 0, "First");
        const auto& memories = operation.StorageKind == StorageKind::LocalMemory ? context.Properties.LocalMemories()
                                                                                 : context.Properties.SharedMemories();
        return ElementOf(memories.At(id).Type);
    }
    default:
        handled = false;
        return AggregateType::Invalid;
    }
}

// A constant whose bits read as a finite float is written as a literal of
// whatever type takes it, its bits kept either way, so it decides no type;
// nor does the undefined value. A NaN or infinite pattern has no float
// literal: a float could take it only through intBitsToFloat, whose result
// GLSL leaves unspecified for a NaN pattern, so it is the integer word it
// came as (an immediate move's -1 or 0x7FC00001), like a loaded word.
bool IsLiteral(const IAstNode* node) {
    const auto* operand = StructuredIr::As<AstOperand>(node);
    if (operand == nullptr)
        return false;
    if (operand->Type == OperandType::Undefined)
        return true;
    return operand->Type == OperandType::Constant && std::isfinite(std::bit_cast<float>(operand->Value));
}

// The integer type a value of the given type is kept in, or Invalid for a
// float (or anything else, which stays as it is).
AggregateType IntegerOf(AggregateType type) {
    if (type == AggregateType::S32 || type == AggregateType::U32)
        return type;
    return type == AggregateType::Bool ? AggregateType::S32 : AggregateType::Invalid;
}

} // namespace

std::string OperandManager::DeclareLocal(const AstOperand* operand) {
    std::string name = "temp_" + std::to_string(_locals.size());
    if (!_locals.emplace(operand, name).second)
        throw Common::ArgumentException("An item with the same key has already been added.");
    return name;
}

std::string OperandManager::GetExpression(const CodeGenContext&, const AstOperand& operand) const {
    switch (operand.Type) {
    case OperandType::Argument:
        return GetArgumentName(operand.Value);
    case OperandType::Constant:
        return NumberFormatter::FormatInt(operand.Value);
    case OperandType::LocalVariable: {
        auto it = _locals.find(&operand);
        if (it == _locals.end())
            throw Common::KeyNotFoundException("The local variable was never declared.");
        return it->second;
    }
    case OperandType::Undefined:
        return "undef";
    default: {
        std::string_view name = IntermediateRepresentation::OperandTypeName(operand.Type);
        throw Common::ArgumentException("Invalid operand type \"" + std::string(name) + "\".");
    }
    }
}

std::string OperandManager::GetArgumentName(int32_t index) { return "a" + std::to_string(index); }

AggregateType OperandManager::GetNodeDestType(const CodeGenContext& context, const IAstNode* node) {
    if (const AstOperation* operation = StructuredIr::As<AstOperation>(node)) {
        Instruction inst = operation->Inst;
        Instruction code = IntermediateRepresentation::InstCode(inst);
        if (inst == Instruction::Load || IntermediateRepresentation::InstructionExtensions::IsAtomic(inst)) {
            bool handled = false;
            AggregateType type = StorageDestType(context, *operation, handled);
            if (handled)
                return type;
        } else if (inst == Instruction::Call) {
            const AstOperand* callee = StructuredIr::As<AstOperand>(operation->GetSource(0));
            if (callee == nullptr)
                throw Common::InvalidOperationException("The callee of a call must be an operand.");
            return context.GetFunction(callee->Value).ReturnType;
        } else if (inst == Instruction::VectorExtract) {
            AggregateType vector = GetNodeDestType(context, operation->GetSource(0));
            return vector & ~AggregateType::ElementCountMask;
        } else if (const auto* texture = StructuredIr::As<StructuredIr::AstTextureOperation>(node)) {
            // An image atomic is written as an int whatever the format (its
            // text wraps the call in int()); loads keep the format's type.
            if (code == Instruction::ImageLoad || code == Instruction::ImageStore) {
                AggregateType component =
                    context.ImageComponentType(texture->GetTextureSetAndBinding(), texture->Format);
                return texture->GetVectorType(component);
            }
            if (inst == Instruction::TextureSample) {
                // A depth comparison written to several components gives
                // each the one value, so it has the mask's type too.
                AggregateType type = StructuredIr::InstructionInfo::GetDestVarType(inst);
                return texture->GetVectorType(type);
            }
        }
        AggregateType move = context.OperandManager.MoveType(context, *operation);
        if (move != AggregateType::Invalid)
            return move;
        return StructuredIr::InstructionInfo::GetDestVarType(inst);
    }
    if (const AstOperand* operand = StructuredIr::As<AstOperand>(node)) {
        if (operand->Type == OperandType::Argument) {
            if (context.CurrentFunction == nullptr)
                throw Common::InvalidOperationException("An argument is used outside of any function.");
            return context.CurrentFunction->GetArgumentType(operand->Value);
        }
        if (operand->Type == OperandType::LocalVariable)
            return context.OperandManager.LocalType(*operand);
        return StructuredIr::OperandInfo::GetVarType(*operand);
    }
    throw Common::ArgumentException("Invalid node type \"" + InstGenHelper::NodeClassName(node) + "\".");
}

bool OperandManager::IsMovedSource(Instruction inst, int32_t index) {
    if (inst == Instruction::Shuffle || inst == Instruction::ShuffleDown || inst == Instruction::ShuffleUp ||
        inst == Instruction::ShuffleXor)
        return index == 0;
    if (inst == (Instruction::ConditionalSelect | Instruction::FP32))
        return index == 1 || index == 2;
    return false;
}

AggregateType OperandManager::MoveType(const CodeGenContext& context, const AstOperation& operation) const {
    if (!IsMovedSource(operation.Inst, 0) && !IsMovedSource(operation.Inst, 1))
        return AggregateType::Invalid;
    if (_rememberMoves) {
        auto known = _moveTypes.find(&operation);
        if (known != _moveTypes.end())
            return known->second;
    }
    AggregateType type = AggregateType::Invalid;
    for (int32_t i = 0; i < operation.SourcesCount() && type == AggregateType::Invalid; i++) {
        if (!IsMovedSource(operation.Inst, i))
            continue;
        const IAstNode* source = operation.GetSource(i);
        if (!IsLiteral(source))
            type = IntegerOf(GetNodeDestType(context, source));
    }
    if (_rememberMoves)
        _moveTypes.emplace(&operation, type);
    return type;
}

AggregateType OperandManager::LocalType(const AstOperand& local) const {
    auto it = _localTypes.find(&local);
    return it != _localTypes.end() ? it->second : local.VarType;
}

void OperandManager::TypeLocals(CodeGenContext& context) {
    const StructuredIr::StructuredFunction* current = context.CurrentFunction;
    // The type of a move follows the locals it carries, which change here:
    // no move's type is remembered until every local has its own.
    _rememberMoves = false;
    _moveTypes.clear();
    for (const auto& function : context.Info.Functions) {
        context.CurrentFunction = function.get();
        // The float locals every write of which is an assignment; and for
        // each local, the candidates whose assigned values follow its type:
        // those assigned the local itself or a move that carries it.
        std::vector<const AstOperand*> candidates;
        std::unordered_map<const AstOperand*, std::vector<const AstOperand*>> followers;
        std::vector<const IAstNode*> carried;
        for (const AstOperand* local : function->Locals) {
            if (local->VarType != AggregateType::FP32)
                continue;
            bool onlyAssigned = true;
            for (const IAstNode* def : local->Defs) {
                const auto* assignment = StructuredIr::As<StructuredIr::AstAssignment>(def);
                if (assignment == nullptr || assignment->Destination() != local) {
                    onlyAssigned = false;
                    break;
                }
            }
            if (!onlyAssigned)
                continue;
            candidates.push_back(local);
            for (const IAstNode* def : local->Defs) {
                carried.push_back(static_cast<const StructuredIr::AstAssignment*>(def)->Source());
                while (!carried.empty()) {
                    const IAstNode* node = carried.back();
                    carried.pop_back();
                    if (const auto* source = StructuredIr::As<AstOperand>(node)) {
                        if (source->Type == OperandType::LocalVariable && source != local)
                            followers[source].push_back(local);
                    } else if (const auto* move = StructuredIr::As<AstOperation>(node)) {
                        for (int32_t i = 0; i < move->SourcesCount(); i++) {
                            if (IsMovedSource(move->Inst, i))
                                carried.push_back(move->GetSource(i));
                        }
                    }
                }
            }
        }

        // A value whose type cannot be told is a fault of the program handed
        // to the generator: it fails the job here, as the printer would.
        auto valueType = [&](const IAstNode* source) {
            return IsLiteral(source) ? AggregateType::Invalid : GetNodeDestType(context, source);
        };
        // Each local turns integer at most once; it is looked at once, and
        // again when a local that it follows turned (after which it turns
        // too), so the walk stays linear.
        std::vector<const AstOperand*> work(candidates.rbegin(), candidates.rend());
        while (!work.empty()) {
            const AstOperand* local = work.back();
            work.pop_back();
            if (LocalType(*local) != AggregateType::FP32)
                continue;
            for (const IAstNode* def : local->Defs) {
                const IAstNode* source = static_cast<const StructuredIr::AstAssignment*>(def)->Source();
                AggregateType integer = IntegerOf(valueType(source));
                if (integer == AggregateType::Invalid)
                    continue;
                _localTypes[local] = integer;
                auto following = followers.find(local);
                if (following != followers.end())
                    work.insert(work.end(), following->second.rbegin(), following->second.rend());
                break;
            }
        }
    }
    context.CurrentFunction = current;
    _rememberMoves = true;
}

} // namespace Zerivox::Graphics::Shader::CodeGen::Glsl
