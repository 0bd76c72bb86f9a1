/*
 * Splits a constant-buffer load whose last index is a run-time value into one load per component
 * of the field's vector, each with a constant component index. It then folds those loads with
 * compares and selects on the original index, so the result holds the chosen component. The new
 * operations go before the load, and the load itself becomes a Copy of the last select. RunPass
 * therefore returns the same node, and the walk continues after it without revisiting the inserted
 * code.
 */
#include "Zerivox.Graphics.Shader/Translation/Transforms/VectorComponentSelect.h"

#include <vector>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/IGpuAccessor.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrArena.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/NodeList.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Zerivox.Graphics.Shader/Translation/ResourceManager.h"

namespace Zerivox::Graphics::Shader::Translation::Transforms {

using namespace IntermediateRepresentation;

bool VectorComponentSelect::IsEnabled(IGpuAccessor& gpuAccessor, ShaderStage, Translation::TargetLanguage,
                                      FeatureFlags) {
    return gpuAccessor.QueryHostNeedsVectorComponentSelect();
}

INode* VectorComponentSelect::RunPass(const TransformContext& context, INode* node) {
    Operation* operation = node->AsOperation();
    // Sources are the binding, the field, then further indices. Only the last one is replaced, so
    // any indices between them are kept unchanged in every new load.
    if (operation->Inst != Instruction::Load || operation->StorageKind != StorageKind::ConstantBuffer ||
        operation->SourcesCount() < 3) {
        return node;
    }

    int last = operation->SourcesCount() - 1;
    Operand* bindingIndex = operation->GetSource(0);
    Operand* fieldIndex = operation->GetSource(1);
    Operand* elemIndex = operation->GetSource(last);
    // Only a buffer and field known at translation time can be looked up. A constant last index
    // already needs no dynamic vector indexing, so it is left alone.
    if (bindingIndex->Type != OperandType::Constant || fieldIndex->Type != OperandType::Constant ||
        elemIndex->Type == OperandType::Constant) {
        return node;
    }

    const StructuredIr::BufferDefinition& buffer =
        context.ResourceManager.Properties().ConstantBuffers().At(bindingIndex->Value);
    const std::vector<StructureField>& fields = buffer.Type.Fields;
    // A field index outside the buffer's structure throws instead of reading past the field
    // vector.
    if (fieldIndex->Value < 0 || static_cast<std::size_t>(fieldIndex->Value) >= fields.size()) {
        throw Common::IndexOutOfRangeException("Constant buffer field index is out of range.");
    }
    AggregateType fieldType = fields[static_cast<std::size_t>(fieldIndex->Value)].Type;

    // Only the field's element count matters: a scalar, or anything other than Vector2, Vector3 or
    // Vector4, keeps a count of 1 and the load is left untouched.
    int count = 1;
    switch (fieldType & AggregateType::ElementCountMask) {
    case AggregateType::Vector2:
        count = 2;
        break;
    case AggregateType::Vector3:
        count = 3;
        break;
    case AggregateType::Vector4:
        count = 4;
        break;
    default:
        break;
    }
    if (count == 1)
        return node;

    IrArena& arena = operation->Arena();
    NodeList* list = operation->List();
    // These sources are copied once, and only the last slot is overwritten for each new load, so
    // all loads share the binding, field and any middle operands.
    std::vector<Operand*> sources(operation->Sources().begin(), operation->Sources().end());

    Operand* result = nullptr;
    // For a Vector3 with run-time index k: result = c0, then result = (k == 1 ? c1 : result), then
    // result = (k == 2 ? c2 : result). An index of 0, or one matching no component, yields
    // component 0.
    for (int i = 0; i < count; i++) {
        Operand* value = OperandHelper::MakeLocal(arena);
        sources[static_cast<std::size_t>(last)] = OperandHelper::MakeConstant(arena, i);
        Operation* load = arena.NewOperation(Instruction::Load, StorageKind::ConstantBuffer, value, sources);
        list->AddBefore(operation, load);

        if (i == 0) {
            result = value;
            continue;
        }

        Operand* isCurrent = OperandHelper::MakeLocal(arena);
        Operand* index = OperandHelper::MakeConstant(arena, i);
        Operation* compare = arena.NewOperation(Instruction::CompareEqual, isCurrent, {elemIndex, index});
        list->AddBefore(operation, compare);

        Operand* selected = OperandHelper::MakeLocal(arena);
        Operation* select = arena.NewOperation(Instruction::ConditionalSelect, selected, {isCurrent, value, result});
        list->AddBefore(operation, select);
        result = selected;
    }

    // The original load keeps its destination and becomes a copy of the last select, so readers of
    // that destination need no change.
    operation->TurnInto(Instruction::Copy, result);
    return node;
}

} // namespace Zerivox::Graphics::Shader::Translation::Transforms
