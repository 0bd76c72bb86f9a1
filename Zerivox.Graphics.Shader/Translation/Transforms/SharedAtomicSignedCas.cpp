/*
 * Replaces signed 32-bit atomic max and min on shared memory, for compute shaders not translated
 * to SPIR-V, with calls of helper functions. When the addressed word lies beyond the memory, the
 * atomic becomes a plain zero instead. RunPass takes one node and checks its instruction, its
 * storage kind and its three sources (memory id, word offset, value). It returns the node from
 * which the pass goes on.
 */
#include "Zerivox.Graphics.Shader/Translation/Transforms/SharedAtomicSignedCas.h"

#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrArena.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/NodeList.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Zerivox.Graphics.Shader/Translation/HelperFunctionManager.h"
#include "Zerivox.Graphics.Shader/Translation/Optimizations/Utils.h"
#include "Zerivox.Graphics.Shader/Translation/ResourceManager.h"

namespace Zerivox::Graphics::Shader::Translation::Transforms {

using namespace IntermediateRepresentation;

bool SharedAtomicSignedCas::IsEnabled(IGpuAccessor&, ShaderStage stage, Translation::TargetLanguage targetLanguage,
                                      FeatureFlags usedFeatures) {
    return targetLanguage != Translation::TargetLanguage::Spirv && stage == ShaderStage::Compute &&
           HasFlag(usedFeatures, FeatureFlags::SharedMemory);
}

INode* SharedAtomicSignedCas::RunPass(const TransformContext& context, INode* node) {
    Operation* operation = node->AsOperation();
    HelperFunctionName name;
    if (operation->Inst == Instruction::AtomicMaxS32) {
        name = HelperFunctionName::SharedAtomicMaxS32;
    } else if (operation->Inst == Instruction::AtomicMinS32) {
        name = HelperFunctionName::SharedAtomicMinS32;
    } else {
        return node;
    }
    if (operation->StorageKind != StorageKind::SharedMemory || operation->SourcesCount() != 3)
        return node;

    Operand* memoryId = operation->GetSource(0);
    // The helper is chosen per memory id, so the atomic stays when its memory is not a constant.
    if (memoryId->Type != OperandType::Constant)
        return node;

    IrArena& arena = operation->Arena();
    Operand* wordOffset = operation->GetSource(1);
    if (wordOffset->IsConstant() &&
        context.ResourceManager.IsSharedMemoryWordBeyond(memoryId->Value, wordOffset->Value)) {
        // The word does not exist: the atomic changes nothing and reads 0.
        if (operation->Dest() == nullptr) {
            // Without a destination nothing reads the result, so the node is dropped and its
            // predecessor returned.
            INode* previous = operation->ListPrevious();
            Optimizations::Utils::DeleteNode(operation);
            return previous;
        }
        operation->TurnInto(Instruction::Copy, OperandHelper::MakeConstant(arena, 0));
        operation->StorageKind = StorageKind::None;
        return node;
    }

    // One helper exists per name and memory id, so later atomics of the same kind on the same
    // memory reuse its id.
    int32_t functionId = context.Hfm.GetOrCreateFunctionId(name, memoryId->Value);
    Operand* id = OperandHelper::MakeConstant(arena, functionId);
    Operand* value = operation->GetSource(2);
    // The call takes over the atomic's destination and passes the offset and the value; it is
    // placed before the atomic, which is then deleted.
    Operation* call = arena.NewOperation(Instruction::Call, operation->Dest(), {id, wordOffset, value});
    operation->List()->AddBefore(operation, call);
    Optimizations::Utils::DeleteNode(operation);
    return call;
}

} // namespace Zerivox::Graphics::Shader::Translation::Transforms
