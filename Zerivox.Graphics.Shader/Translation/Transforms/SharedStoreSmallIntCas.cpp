/*
 * Rewrites compute-shader stores of 8- or 16-bit values to shared memory into calls of a helper
 * function, obtained from the helper function manager per store size and memory id. A store whose
 * constant byte offset falls past the memory's words is deleted outright. Every other matching
 * store is replaced in place by a call taking the helper id, the byte offset and the value.
 * RunPass returns the node that now stands where the store was.
 */
#include "Zerivox.Graphics.Shader/Translation/Transforms/SharedStoreSmallIntCas.h"

#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrArena.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/NodeList.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Zerivox.Graphics.Shader/Translation/HelperFunctionManager.h"
#include "Zerivox.Graphics.Shader/Translation/Optimizations/Utils.h"
#include "Zerivox.Graphics.Shader/Translation/ResourceManager.h"

namespace Zerivox::Graphics::Shader::Translation::Transforms {

using namespace IntermediateRepresentation;

bool SharedStoreSmallIntCas::IsEnabled(IGpuAccessor&, ShaderStage stage, Translation::TargetLanguage,
                                       FeatureFlags usedFeatures) {
    return stage == ShaderStage::Compute && HasFlag(usedFeatures, FeatureFlags::SharedMemory);
}

INode* SharedStoreSmallIntCas::RunPass(const TransformContext& context, INode* node) {
    Operation* operation = node->AsOperation();
    HelperFunctionName name;
    if (operation->StorageKind == StorageKind::SharedMemory8) {
        name = HelperFunctionName::SharedStore8;
    } else if (operation->StorageKind == StorageKind::SharedMemory16) {
        name = HelperFunctionName::SharedStore16;
    } else {
        return node;
    }
    // Only a store with exactly three sources (memory id, byte offset, value) is rewritten; any
    // other operation with a small-int storage kind passes through unchanged.
    if (operation->Inst != Instruction::Store || operation->SourcesCount() != 3)
        return node;

    Operand* memoryId = operation->GetSource(0);
    if (memoryId->Type != OperandType::Constant)
        return node;

    Operand* byteOffset = operation->GetSource(1);
    // The word index is the byte offset shifted right by two, taken as unsigned: offset 10 names
    // word 2, and a negative constant becomes a very large index.
    if (byteOffset->IsConstant() && context.ResourceManager.IsSharedMemoryWordBeyond(
                                        memoryId->Value, static_cast<uint32_t>(byteOffset->Value) >> 2)) {
        // The word does not exist: the store changes nothing.
        INode* previous = operation->ListPrevious();
        Optimizations::Utils::DeleteNode(operation);
        // The node before the deleted store is returned, since the store itself no longer exists.
        return previous;
    }

    // Stores of the same size to the same memory id share one helper.
    int32_t functionId = context.Hfm.GetOrCreateFunctionId(name, memoryId->Value);

    IrArena& arena = operation->Arena();
    Operand* id = OperandHelper::MakeConstant(arena, functionId);
    Operand* value = operation->GetSource(2);
    Operation* call = arena.NewOperation(Instruction::Call, nullptr, {id, byteOffset, value});
    // The call is inserted before the store is deleted, so it keeps the store's place in the list.
    operation->List()->AddBefore(operation, call);
    Optimizations::Utils::DeleteNode(operation);
    return call;
}

} // namespace Zerivox::Graphics::Shader::Translation::Transforms
