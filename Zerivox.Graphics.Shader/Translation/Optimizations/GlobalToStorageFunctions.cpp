// The storage-buffer access functions that GlobalToStorage generates for
// accesses one inline storage operation cannot express.
#include <algorithm>
#include <string>
#include <vector>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/IGpuAccessor.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/InstructionExtensions.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrArena.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Zerivox.Graphics.Shader/Translation/ControlFlowGraph.h"
#include "Zerivox.Graphics.Shader/Translation/EmitterContext.h"
#include "Zerivox.Graphics.Shader/Translation/EmitterContextInsts.h"
#include "Zerivox.Graphics.Shader/Translation/HelperFunctionManager.h"
#include "Zerivox.Graphics.Shader/Translation/Optimizations/GlobalToStorage.h"
#include "Zerivox.Graphics.Shader/Translation/ResourceManager.h"

namespace Zerivox::Graphics::Shader::Translation::Optimizations {

using namespace IntermediateRepresentation;
namespace Insts = EmitterContextInsts;

namespace {

// True for the 8- and 16-bit global kinds, which occupy only part of a 32-bit storage-buffer word,
// so loads must extract bits, stores must merge bits, and atomics are refused.
bool IsSmallKind(StorageKind kind) {
    return kind == StorageKind::GlobalMemoryS8 || kind == StorageKind::GlobalMemoryS16 ||
           kind == StorageKind::GlobalMemoryU8 || kind == StorageKind::GlobalMemoryU16;
}

// Only loads and memory-writing instructions can become storage-buffer accesses;
// TryGenerateStorageOp returns false for anything else before looking up a binding.
bool IsMemoryInstruction(Instruction inst) {
    return inst == Instruction::Load || GlobalToStorage::WritesMemory(inst);
}

// A target key packs the constant-buffer slot in its low 16 bits and the offset in its high 16
// bits, e.g. 0x00050003 gives slot 3, offset 5.
int32_t SlotOf(uint32_t targetCb) { return static_cast<int32_t>(targetCb & 0xFFFFu); }
int32_t OffsetOf(uint32_t targetCb) { return static_cast<int32_t>(targetCb >> 16); }

// The access's operands inside a generated function, after the leading
// address arguments: compare and value for a compare-and-swap, the value
// for a store or another atomic.
void GetValueArguments(IrArena& arena, Instruction inst, int firstArgument, Operand*& compare, Operand*& value,
                       int& inArgumentCount) {
    // Argument layout: single-target functions take the byte offset as argument 0 and pass
    // firstArgument 1; multi-target ones take address low and high as 0 and 1 and pass 2. A
    // compare-and-swap then adds compare and value (count 4 for multi), other writes add one
    // value, and a load adds nothing.
    compare = nullptr;
    value = nullptr;
    inArgumentCount = firstArgument;
    if (inst == Instruction::AtomicCompareAndSwap) {
        compare = OperandHelper::MakeArgument(arena, firstArgument);
        value = OperandHelper::MakeArgument(arena, firstArgument + 1);
        inArgumentCount += 2;
    } else if (GlobalToStorage::WritesMemory(inst)) {
        value = OperandHelper::MakeArgument(arena, firstArgument);
        inArgumentCount += 1;
    }
}

// A null value means the access has no result, such as a store, so a bare Return is emitted
// instead of returning an operand.
void EmitReturn(EmitterContext& context, Operand* value) {
    if (value != nullptr) {
        Insts::Return(context, value);
    } else {
        context.Add(Instruction::Return);
    }
}

IntermediateRepresentation::Function* MakeFunction(EmitterContext& context, std::string name, bool returnsValue,
                                                   int inArgumentCount) {
    // Builds the graph from every operation emitted into the context so far, so all code,
    // including the final return, must be emitted before this call.
    ControlFlowGraph cfg = ControlFlowGraph::Create(context.Arena(), context.Operations);
    return context.Arena().NewFunction(std::move(cfg.Blocks), std::move(name), returnsValue, inArgumentCount, 0);
}

} // namespace

int32_t GlobalToStorage::GtsContext::AddFunction(const Operation* baseOp, bool isMultiTarget,
                                                 std::span<const uint32_t> targetCbs,
                                                 IntermediateRepresentation::Function* function, bool leftOut) {
    // The new function's id is its index in the helper manager's function list, and the entry
    // records the key that FindFunction later matches against.
    std::vector<IntermediateRepresentation::Function*>& functions = Hfm.Functions();
    int32_t functionId = static_cast<int32_t>(functions.size());
    functions.push_back(function);
    Entries.push_back(Entry{std::vector<uint32_t>(targetCbs.begin(), targetCbs.end()), functionId, baseOp->Inst,
                            baseOp->StorageKind, isMultiTarget, leftOut});
    return functionId;
}

const GlobalToStorage::GtsContext::Entry*
GlobalToStorage::GtsContext::FindFunction(const Operation* baseOp, bool isMultiTarget,
                                          std::span<const uint32_t> targetCbs) const {
    // Linear search; a hit needs the same instruction, storage kind, multi-target flag and an
    // identical target list in the same order, so the same buffers listed in another order produce
    // a separate function.
    for (const Entry& entry : Entries) {
        if (entry.Inst == baseOp->Inst && entry.StorageKind == baseOp->StorageKind &&
            entry.IsMultiTarget == isMultiTarget &&
            std::equal(entry.TargetCbs.begin(), entry.TargetCbs.end(), targetCbs.begin(), targetCbs.end())) {
            return &entry;
        }
    }
    return nullptr;
}

bool GlobalToStorage::GtsContext::TryGetFunctionId(const Operation* baseOp, bool isMultiTarget,
                                                   std::span<const uint32_t> targetCbs, int32_t& functionId) const {
    const Entry* entry = FindFunction(baseOp, isMultiTarget, targetCbs);
    // functionId is -1 when no function matches, and the return value tells the caller whether to
    // generate one.
    functionId = entry != nullptr ? entry->FunctionId : -1;
    return entry != nullptr;
}

bool GlobalToStorage::TryGenerateSingleTargetStorageOp(GtsContext& gtsContext, ResourceManager& resourceManager,
                                                       TargetLanguage targetLanguage, Operation* operation,
                                                       const SearchResult& result, int32_t& functionId) {
    // A one-key list lets single-target functions share the cache used by multi-target ones, kept
    // apart by the false multi-target flag.
    const uint32_t targetCbs[] = {GetTargetKey(result.SbCbSlot, result.SbCbOffset)};
    if (gtsContext.TryGetFunctionId(operation, false, targetCbs, functionId))
        return true;

    IrArena& arena = gtsContext.Hfm.Arena();
    EmitterContext context(arena);

    // Argument 0 is the byte offset of the access within the buffer, which TryGenerateStorageOp
    // turns into a word offset.
    Operand* offset = OperandHelper::MakeArgument(arena, 0);
    Operand* compare;
    Operand* value;
    int inArgumentCount;
    GetValueArguments(arena, operation->Inst, 1, compare, value, inArgumentCount);

    Operand* resultValue;
    if (!TryGenerateStorageOp(resourceManager, targetLanguage, context, operation->Inst, operation->StorageKind, offset,
                              compare, value, result, resultValue)) {
        functionId = 0;
        return false;
    }
    // Emitted only after the access succeeded, so the function body ends with the access result,
    // or no value for stores.
    EmitReturn(context, resultValue);

    std::string name = GetFunctionName(operation, false, targetCbs);
    IntermediateRepresentation::Function* function =
        MakeFunction(context, std::move(name), resultValue != nullptr, inArgumentCount);
    // Registered only on success, so a failed attempt leaves no cache entry and a later access
    // with the same key tries again.
    functionId = gtsContext.AddFunction(operation, false, targetCbs, function);
    return true;
}

bool GlobalToStorage::TryGenerateMultiTargetStorageOp(GtsContext& gtsContext, ResourceManager& resourceManager,
                                                      IGpuAccessor& gpuAccessor, TargetLanguage targetLanguage,
                                                      const Targets& targets, Operation* operation,
                                                      int32_t& functionId) {
    const std::vector<uint32_t>& targetCbs = targets.Keys;
    const bool overflow = targets.Overflow;
    // Logged when no buffer was found at all or when some roads to the address are unknown, before
    // deciding whether the access is dropped entirely.
    if (targetCbs.empty() || targets.Unknown)
        gpuAccessor.Log(FailureMessage("Failed to find", operation->Inst));
    if (targetCbs.empty()) {
        // No road gives a buffer: the access is left out. An address made
        // from several buffers' addresses at once is none of them for sure:
        // it is left out, not given to one of them.
        resourceManager.ReportGlobalMemoryOmitted(operation, targets.Ambiguous
                                                                 ? GlobalMemoryOmission::AmbiguousStorageBuffer
                                                                 : GlobalMemoryOmission::NoStorageBuffer);
    }
    // Why an access that roads give buffers may still be left out: buffers
    // past the limit first (with none of its buffers bound, the caller
    // reports it so), then roads of an address not known, which may lie in
    // a buffer no road names: there it reaches only the others' buffers.
    auto reportPartial = [&](bool leftOut) {
        // Limit overflow takes precedence: an access with both overflowed targets and unknown
        // roads gets only the limit report.
        if (leftOut) {
            ReportStorageBufferLimit(resourceManager, gpuAccessor, operation);
        } else if (targets.Unknown && !targetCbs.empty()) {
            resourceManager.ReportGlobalMemoryOmitted(operation, GlobalMemoryOmission::NoStorageBufferOnUnknownRoads);
        }
    };

    // A cached function is reused, but reportPartial still runs so every access sharing it gets
    // its own omission report; the stored LeftOut flag reproduces the first generation's outcome.
    if (const GtsContext::Entry* entry = gtsContext.FindFunction(operation, true, targetCbs); entry != nullptr) {
        functionId = entry->FunctionId;
        reportPartial(entry->LeftOut || overflow);
        return true;
    }

    IrArena& arena = gtsContext.Hfm.Arena();
    EmitterContext context(arena);

    Operand* low = OperandHelper::MakeArgument(arena, 0);
    Operand* high = OperandHelper::MakeArgument(arena, 1);
    Operand* compare;
    Operand* value;
    int inArgumentCount;
    GetValueArguments(arena, operation->Inst, 2, compare, value, inArgumentCount);

    const bool writes = WritesMemory(operation->Inst);
    // Starts true when the target search overflowed, since buffers beyond the collected keys are
    // not tested either.
    bool leftOut = overflow;
    int tested = 0;
    // Each key becomes a test block: on a hit its access runs and returns, otherwise control jumps
    // to the next block, so the first matching buffer in key order handles the address.
    for (uint32_t targetCb : targetCbs) {
        int32_t slot = SlotOf(targetCb);
        int32_t offset = OffsetOf(targetCb);
        // A buffer past the shader's limit is not tested: an address in it
        // reads 0 and changes nothing, the others are still reached.
        int32_t binding;
        // No binding means the buffer is past the limit; it is skipped rather than failing the
        // whole function.
        if (!resourceManager.TryGetStorageBufferBinding(slot, offset, writes, binding)) {
            leftOut = true;
            continue;
        }
        tested++;

        // The constant-buffer words at offset, offset+1 and offset+2 are read as the buffer's base
        // low, base high and size.
        Operand* baseLow = OperandHelper::MakeConstantBufferOperand(arena, slot, offset);
        Operand* baseHigh = OperandHelper::MakeConstantBufferOperand(arena, slot, offset + 1);
        Operand* size = OperandHelper::MakeConstantBufferOperand(arena, slot, offset + 2);

        // The address lies in [base, base + size) of this buffer exactly when
        // the 64-bit difference is below size.
        Operand* byteOffsetFromBase = Insts::ISubtract(context, low, baseLow);
        Operand* borrow = Insts::ICompareLessUnsigned(context, low, baseLow);
        // Compares the low-word difference with the size; a wrapped difference when low is below
        // baseLow is large and fails this test.
        Operand* inRange = Insts::ICompareLessUnsigned(context, byteOffsetFromBase, size);
        Operand* highSum = Insts::IAdd(context, high, borrow);
        Operand* sameHigh = Insts::ICompareEqual(context, highSum, baseHigh);
        Operand* hit = Insts::BitwiseAnd(context, inRange, sameHigh);

        Operand* skip = OperandHelper::MakeLabel(arena);
        // Falls through into the access only for a hit; otherwise jumps to skip, which is marked
        // after this block's return.
        Insts::BranchIfFalse(context, skip, hit);

        int32_t alignment = gpuAccessor.QueryHostStorageBufferOffsetAlignment();
        // Two's-complement negation of a power-of-two alignment gives a mask that rounds down,
        // e.g. 256 gives 0xFFFFFF00, so base 0x1234 becomes 0x1200 and address 0x1250 gives
        // byteOffset 0x50.
        Operand* alignMask =
            OperandHelper::MakeConstant(arena, static_cast<int32_t>(0u - static_cast<uint32_t>(alignment)));
        Operand* alignedBase = Insts::BitwiseAnd(context, baseLow, alignMask);
        Operand* byteOffset = Insts::ISubtract(context, low, alignedBase);

        Operand* resultValue;
        // Only slot and offset matter here: TryGenerateStorageOp uses them to find the binding,
        // and the remaining fields are left empty.
        SearchResult target{nullptr, slot, offset, 0};
        if (!TryGenerateStorageOp(resourceManager, targetLanguage, context, operation->Inst, operation->StorageKind,
                                  byteOffset, compare, value, target, resultValue)) {
            functionId = 0;
            return false;
        }
        EmitReturn(context, resultValue);
        context.MarkLabel(skip);
    }

    // Every key failed its binding lookup, so no function is built; an empty key list still
    // produces a function that only returns the default.
    if (tested == 0 && !targetCbs.empty()) {
        // Not one of its buffers can be had.
        functionId = 0;
        return false;
    }
    reportPartial(leftOut);

    // An address outside every listed buffer reads 0 and writes nothing.
    bool returnsValue = operation->Dest() != nullptr;
    EmitReturn(context, returnsValue ? OperandHelper::MakeConstant(arena, 0) : nullptr);

    std::string name = GetFunctionName(operation, true, targetCbs);
    IntermediateRepresentation::Function* function =
        MakeFunction(context, std::move(name), returnsValue, inArgumentCount);
    // leftOut is stored so that later cache hits at FindFunction report the same partial omission.
    functionId = gtsContext.AddFunction(operation, true, targetCbs, function, leftOut);
    return true;
}

bool GlobalToStorage::TryGenerateStorageOp(ResourceManager& resourceManager, TargetLanguage targetLanguage,
                                           EmitterContext& context, Instruction inst, StorageKind storageKind,
                                           Operand* offset, Operand* compare, Operand* value,
                                           const SearchResult& result, Operand*& resultValue) {
    // Stays null for stores, which makes callers emit a valueless return.
    resultValue = nullptr;
    if (!IsMemoryInstruction(inst))
        return false;

    int32_t binding;
    // Looks up the binding again for the write flag, so the same slot and offset can fail here for
    // a write and succeed for a read.
    if (!resourceManager.TryGetStorageBufferBinding(result.SbCbSlot, result.SbCbOffset, WritesMemory(inst), binding)) {
        return false;
    }

    IrArena& arena = context.Arena();
    Operand* two = OperandHelper::MakeConstant(arena, 2);
    // Storage buffers are indexed by 32-bit word: byte offset 0x50 becomes word 20.
    Operand* wordOffset = Insts::ShiftRightU32(context, offset, two);
    Operand* field = OperandHelper::MakeConstant(arena, 0);
    constexpr StorageKind Sb = StorageKind::StorageBuffer;

    // Each atomic case returns the value the word held before the operation, as the native atomics
    // and the CAS loop both provide.
    if (InstructionExtensions::IsAtomic(inst)) {
        if (IsSmallKind(storageKind)) {
            throw Common::NotImplementedException("The method or operation is not implemented.");
        }

        switch (inst) {
        case Instruction::AtomicAdd:
            resultValue = Insts::AtomicAdd(context, Sb, binding, field, wordOffset, value);
            break;
        case Instruction::AtomicAnd:
            resultValue = Insts::AtomicAnd(context, Sb, binding, field, wordOffset, value);
            break;
        case Instruction::AtomicCompareAndSwap:
            resultValue = Insts::AtomicCompareAndSwap(context, Sb, binding, field, wordOffset, compare, value);
            break;
        case Instruction::AtomicMinU32:
            resultValue = Insts::AtomicMinU32(context, Sb, binding, field, wordOffset, value);
            break;
        case Instruction::AtomicMaxU32:
            resultValue = Insts::AtomicMaxU32(context, Sb, binding, field, wordOffset, value);
            break;
        case Instruction::AtomicOr:
            resultValue = Insts::AtomicOr(context, Sb, binding, field, wordOffset, value);
            break;
        case Instruction::AtomicSwap:
            resultValue = Insts::AtomicSwap(context, Sb, binding, field, wordOffset, value);
            break;
        case Instruction::AtomicXor:
            resultValue = Insts::AtomicXor(context, Sb, binding, field, wordOffset, value);
            break;
        case Instruction::AtomicMinS32:
            // SPIR-V has native signed min and max on storage buffers; other targets emulate them
            // with a compare-and-swap loop over a signed min or max.
            if (targetLanguage == TargetLanguage::Spirv) {
                resultValue = Insts::AtomicMinS32(context, Sb, binding, field, wordOffset, value);
            } else {
                resultValue = GenerateAtomicCasLoop(context, wordOffset, binding, [&](Operand* memValue) {
                    return Insts::IMinimumS32(context, memValue, value);
                });
            }
            break;
        case Instruction::AtomicMaxS32:
            if (targetLanguage == TargetLanguage::Spirv) {
                resultValue = Insts::AtomicMaxS32(context, Sb, binding, field, wordOffset, value);
            } else {
                resultValue = GenerateAtomicCasLoop(context, wordOffset, binding, [&](Operand* memValue) {
                    return Insts::IMaximumS32(context, memValue, value);
                });
            }
            break;
        default:
            return false;
        }
        return true;
    }

    if (inst == Instruction::Store) {
        int bitSize;
        // Maps the storage kind to the width written; signedness does not matter for a store, so
        // S8 and U8 share 8 bits.
        switch (storageKind) {
        case StorageKind::GlobalMemoryS8:
        case StorageKind::GlobalMemoryU8:
            bitSize = 8;
            break;
        case StorageKind::GlobalMemoryS16:
        case StorageKind::GlobalMemoryU16:
            bitSize = 16;
            break;
        default:
            bitSize = 32;
            break;
        }

        if (bitSize == 32) {
            Insts::Store(context, Sb, binding, field, wordOffset, value);
        } else {
            // Storage buffers are arrays of words: merge the bits into their
            // word without losing a concurrent write to its other bytes.
            Operand* bitOffset = HelperFunctionManager::GetBitOffset(context, offset);
            Operand* width = HelperFunctionManager::GetFieldWidth(context, bitOffset, bitSize);
            // The loop's returned old word is discarded, so a narrow store still produces no
            // result value.
            GenerateAtomicCasLoop(context, wordOffset, binding, [&](Operand* memValue) {
                return Insts::BitfieldInsert(context, memValue, value, bitOffset, width);
            });
        }
        return true;
    }

    // Load.
    Operand* word = Insts::Load(context, Sb, binding, field, wordOffset);
    // A full-width load returns the word as loaded; only the narrow kinds need extraction.
    if (!IsSmallKind(storageKind)) {
        resultValue = word;
        return true;
    }

    Operand* bitOffset = HelperFunctionManager::GetBitOffset(context, offset);
    switch (storageKind) {
    case StorageKind::GlobalMemoryS8:
    case StorageKind::GlobalMemoryS16: {
        // Arithmetic shift then a signed extract of the low 8 or 16 bits sign-extends: word
        // 0xAABBCCDD with bit offset 8 gives 0xFFFFFFCC for S8.
        Operand* shifted = Insts::ShiftRightS32(context, word, bitOffset);
        Operand* zero = OperandHelper::MakeConstant(arena, 0);
        Operand* bits = OperandHelper::MakeConstant(arena, storageKind == StorageKind::GlobalMemoryS8 ? 8 : 16);
        resultValue = Insts::BitfieldExtractS32(context, shifted, zero, bits);
        break;
    }
    default: {
        // Logical shift then a mask zero-extends: the same word and bit offset give 0xCC for U8.
        Operand* shifted = Insts::ShiftRightU32(context, word, bitOffset);
        Operand* mask = OperandHelper::MakeConstant(arena, storageKind == StorageKind::GlobalMemoryU8 ? 0xFF : 0xFFFF);
        resultValue = Insts::BitwiseAnd(context, shifted, mask);
        break;
    }
    }
    return true;
}

Operand* GlobalToStorage::GenerateAtomicCasLoop(EmitterContext& context, Operand* wordOffset, int32_t binding,
                                                const std::function<Operand*(Operand*)>& getValue) {
    IrArena& arena = context.Arena();
    constexpr StorageKind Sb = StorageKind::StorageBuffer;

    // The label is marked before the load so that a retry reloads the current word.
    Operand* retry = OperandHelper::MakeLabel(arena);
    context.MarkLabel(retry);

    Operand* field = OperandHelper::MakeConstant(arena, 0);
    Operand* oldValue = Insts::Load(context, Sb, binding, field, wordOffset);
    // getValue is called once while emitting, but the operations it emits sit inside the loop, so
    // they are recomputed from each new load at run time.
    Operand* newValue = getValue(oldValue);

    Operand* casField = OperandHelper::MakeConstant(arena, 0);
    // The swap writes newValue only if the word still equals oldValue, and it returns what it
    // found, which is compared with oldValue to decide whether to retry.
    Operand* seen = Insts::AtomicCompareAndSwap(context, Sb, binding, casField, wordOffset, oldValue, newValue);
    // Another invocation wrote the word between the load and the swap: retry.
    Operand* changed = Insts::ICompareNotEqual(context, seen, oldValue);
    Insts::BranchIfTrue(context, retry, changed);
    // Returns the loaded value from the successful iteration, the word as it was before the
    // update, matching what the native atomics return.
    return oldValue;
}

std::string GlobalToStorage::GetFunctionName(const Operation* baseOp, bool isMultiTarget,
                                             std::span<const uint32_t> targetCbs) {
    // The name encodes the same fields as the cache key (instruction, narrow kind, multi flag and
    // ordered targets), e.g. a multi-target U8 load of slot 1 offset 4 and slot 2 offset 8 gets
    // the instruction name followed by U8Multi_c1o4_c2o8.
    std::string name(InstructionName(baseOp->Inst));
    switch (baseOp->StorageKind) {
    case StorageKind::GlobalMemoryS8:
        name += "S8";
        break;
    case StorageKind::GlobalMemoryS16:
        name += "S16";
        break;
    case StorageKind::GlobalMemoryU8:
        name += "U8";
        break;
    case StorageKind::GlobalMemoryU16:
        name += "U16";
        break;
    // Full-width kinds add no suffix, so they are named by instruction alone.
    default:
        break;
    }
    if (isMultiTarget)
        name += "Multi";
    for (uint32_t targetCb : targetCbs) {
        name += "_c";
        name += std::to_string(SlotOf(targetCb));
        name += "o";
        name += std::to_string(OffsetOf(targetCb));
    }
    return name;
}

} // namespace Zerivox::Graphics::Shader::Translation::Optimizations
