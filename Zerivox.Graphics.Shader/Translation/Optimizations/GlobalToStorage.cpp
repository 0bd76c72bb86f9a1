#include "Zerivox.Graphics.Shader/Translation/Optimizations/GlobalToStorage.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "Zerivox.Graphics.Shader/BufferDescriptor.h"
#include "Zerivox.Graphics.Shader/IGpuAccessor.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/InstructionExtensions.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrArena.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/NodeList.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Zerivox.Graphics.Shader/Translation/FunctionMemoryWrites.h"
#include "Zerivox.Graphics.Shader/Translation/HelperFunctionManager.h"
#include "Zerivox.Graphics.Shader/Translation/Optimizations/Utils.h"
#include "Zerivox.Graphics.Shader/Translation/ResourceManager.h"

namespace Zerivox::Graphics::Shader::Translation::Optimizations {

using namespace IntermediateRepresentation;

namespace {

bool IsGlobalMemory(StorageKind kind) {
    return kind == StorageKind::GlobalMemory || kind == StorageKind::GlobalMemoryS8 ||
           kind == StorageKind::GlobalMemoryS16 || kind == StorageKind::GlobalMemoryU8 ||
           kind == StorageKind::GlobalMemoryU16;
}

Operation* DefiningOperation(const Operand* operand) {
    return operand != nullptr && operand->Definition != nullptr ? operand->Definition->AsOperation() : nullptr;
}

// Operation's source at index, or null when it has no such source.
Operand* SourceOrNull(const Operation* operation, int index) {
    return index < operation->SourcesCount() ? operation->GetSource(index) : nullptr;
}

// x = Add(Constant, LocalVariable) in either order: the local and the constant.
bool TrySplitAddOfConstant(Operand* x, Operand*& local, Operand*& constant) {
    Operation* add = DefiningOperation(x);
    if (add == nullptr || add->Inst != Instruction::Add || add->SourcesCount() != 2)
        return false;
    Operand* src1 = add->GetSource(0);
    Operand* src2 = add->GetSource(1);
    if (src1->Type == OperandType::Constant && src2->Type == OperandType::LocalVariable) {
        local = src2;
        constant = src1;
        return true;
    }
    if (src2->Type == OperandType::Constant && src1->Type == OperandType::LocalVariable) {
        local = src1;
        constant = src2;
        return true;
    }
    return false;
}

// Whether the access in block may read the search's offset as it stands.
bool IsOffsetReadable(DefinitionScope& scope, const GlobalToStorage::SearchResult& result, const BasicBlock* block) {
    if (result.Offset == nullptr) return true;
    if (!result.Traced && (result.StoredIn == nullptr || result.StoredIn == block)) return true;
    return scope.DefinedBefore(result.Offset, *block);
}

// Whether blocks are those of a function other than the shader's entry
// (function 0), which runs with what its caller left in memory.
bool IsCalledFunction(const HelperFunctionManager& hfm, std::span<BasicBlock* const> blocks) {
    std::span<BasicBlock* const> entry;
    return hfm.TryGetBlocks(0, entry) && !entry.empty() && entry.data() != blocks.data();
}

// The buffers an address of more buffers than a set keeps is tested
// against: every buffer the shader binds so far, in the order it bound them,
// then those kept. The buffers cut are then only ones past the shader's
// limit.
std::vector<uint32_t> BoundFirst(const ResourceManager& resourceManager, std::span<const uint32_t> kept) {
    std::vector<BufferDescriptor> bound = resourceManager.GetStorageBufferDescriptors();
    std::sort(bound.begin(), bound.end(),
              [](const BufferDescriptor& x, const BufferDescriptor& y) { return x.Slot < y.Slot; });
    std::vector<uint32_t> keys;
    keys.reserve(bound.size() + kept.size());
    for (const BufferDescriptor& descriptor : bound)
        keys.push_back(GlobalToStorage::GetTargetKey(descriptor.CbSlot, descriptor.CbOffset));
    const std::size_t boundCount = keys.size();
    for (const uint32_t key : kept) {
        if (std::find(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(boundCount), key) ==
            keys.begin() + static_cast<std::ptrdiff_t>(boundCount))
            keys.push_back(key);
    }
    return keys;
}

} // namespace

bool GlobalToStorage::WritesMemory(Instruction inst) {
    return inst == Instruction::Store || InstructionExtensions::IsAtomic(inst);
}

std::string GlobalToStorage::FailureMessage(const char* what, Instruction inst) {
    std::string message = what;
    message += " storage buffer for global memory operation \"";
    message += InstructionName(inst);
    message += "\".";
    return message;
}

void GlobalToStorage::ReportStorageBufferLimit(ResourceManager& resourceManager, IGpuAccessor& gpuAccessor,
                                               const Operation* operation) {
    gpuAccessor.Log(FailureMessage("Failed to reserve", operation->Inst));
    resourceManager.ReportGlobalMemoryOmitted(operation, GlobalMemoryOmission::StorageBufferLimit);
}

// ---- GtsContext ----

GlobalToStorage::GtsContext::GtsContext(HelperFunctionManager& hfm, DefinitionScope& scope,
                                        std::span<BasicBlock* const> blocks, std::span<Operation* const> accesses,
                                        int32_t guestLocalMemory)
    : Hfm(hfm), Scope(scope),
      Low(blocks, Sources(accesses, 0), false, &hfm.MemoryWrites(), guestLocalMemory, IsCalledFunction(hfm, blocks)),
      _blocks(blocks), _accesses(accesses) {}

std::vector<Operand*> GlobalToStorage::GtsContext::Sources(std::span<Operation* const> accesses, int index) {
    std::vector<Operand*> sources;
    sources.reserve(accesses.size());
    for (const Operation* access : accesses)
        sources.push_back(SourceOrNull(access, index));
    return sources;
}

const AddressFlow& GlobalToStorage::GtsContext::High() {
    if (_high == nullptr)
        _high = std::make_unique<AddressFlow>(_blocks, Sources(_accesses, 1), true);
    return *_high;
}

GlobalToStorage::Targets GlobalToStorage::FindTargets(GtsContext& gtsContext, Operand* address, Operand* high) {
    const AddressFlow::Set& low = gtsContext.Low.Of(address);
    Targets targets;
    targets.Keys = low.Bases;
    targets.Overflow = low.Overflow;
    bool unresolved = false;
    if (!low.Pairs.empty()) {
        // Two bases added: the base is the one whose high word the access's
        // high word is made from, the other an offset. Where it tells
        // neither or both, that road decides nothing.
        const AddressFlow::Set* highSet = high != nullptr ? &gtsContext.High().Of(high) : nullptr;
        auto madeFrom = [highSet](uint32_t key) {
            return highSet != nullptr && std::binary_search(highSet->Bases.begin(), highSet->Bases.end(), key);
        };
        for (const auto& [first, second] : low.Pairs) {
            const bool firstHigh = madeFrom(first);
            const bool secondHigh = madeFrom(second);
            if (firstHigh != secondHigh) {
                targets.Keys.push_back(firstHigh ? first : second);
            } else {
                unresolved = true;
            }
        }
        std::sort(targets.Keys.begin(), targets.Keys.end());
        targets.Keys.erase(std::unique(targets.Keys.begin(), targets.Keys.end()), targets.Keys.end());
        if (targets.Keys.size() > AddressFlow::MaxBases) {
            targets.Keys.resize(AddressFlow::MaxBases);
            targets.Overflow = true;
        }
    }
    targets.Ambiguous = targets.Keys.empty() && !targets.Overflow && (low.Several || unresolved);
    targets.Unknown = low.Unknown;
    return targets;
}

// ---- The pass ----

bool GlobalToStorage::RunPass(HelperFunctionManager& hfm, std::span<BasicBlock* const> blocks,
                              ResourceManager& resourceManager, IGpuAccessor& gpuAccessor,
                              TargetLanguage targetLanguage) {
    // Every global memory access is rewritten: a function without one is
    // left as it is.
    std::vector<Operation*> accesses;
    for (const BasicBlock* block : blocks) {
        for (INode* node = block->Operations.First(); node != nullptr; node = node->ListNext()) {
            Operation* operation = node->AsOperation();
            if (operation != nullptr && IsGlobalMemory(operation->StorageKind))
                accesses.push_back(operation);
        }
    }
    if (accesses.empty())
        return false;

    DefinitionScope scope(blocks);
    GtsContext gtsContext(hfm, scope, blocks, accesses, resourceManager.LocalMemoryId);

    // What each store to a local or shared memory word stored, in the order
    // the code runs, so that a stored word loaded back and stored again is
    // found through the first store (one met later, round a loop, is not
    // looked through: what its word holds is then known from the sets).
    // Without a word loaded back into an address there is none to record.
    const std::span<BasicBlock* const> storing =
        gtsContext.Low.FollowsWords() ? gtsContext.Low.RunOrder() : std::span<BasicBlock* const>();
    for (BasicBlock* block : storing) {
        for (INode* node = block->Operations.First(); node != nullptr; node = node->ListNext()) {
            Operation* operation = node->AsOperation();
            LsMemoryType type;
            int32_t memory;
            Operand* baseOffset;
            int32_t constOffset;
            if (operation == nullptr || operation->Inst != Instruction::Store ||
                (operation->StorageKind != StorageKind::LocalMemory &&
                 operation->StorageKind != StorageKind::SharedMemory) ||
                !gtsContext.Low.Follows(operation) ||
                !TryGetMemoryOffsets(operation, type, memory, baseOffset, constOffset)) {
                continue;
            }
            Operand* value = operation->GetSource(operation->SourcesCount() - 1);
            SearchResult result = FindUniqueBaseAddressCb(gtsContext, block, value, false);
            if (!result.Found())
                continue;
            // Its offset holds after this store; one already traced or
            // recorded elsewhere holds on its own road.
            if (!result.Traced && result.StoredIn == nullptr) {
                result.StoredIn = block;
            } else {
                result.Traced = true;
            }
            gtsContext.StoredResults.emplace(operation, result);
        }
    }

    // Replaces an access by a storage access, a call or a constant, or
    // deletes it; returns the node after which the walk goes on. Every node
    // this creates is marked too, for the second clean-up, which visits only
    // marked nodes.
    auto rewrite = [&](BasicBlock* block, Operation* operation) -> INode* {
        Utils::MarkForCleanUp(operation);
        INode* replaced =
            ReplaceGlobalMemoryWithStorage(gtsContext, resourceManager, gpuAccessor, targetLanguage, block, operation);
        if (replaced != nullptr)
            return replaced->ListNext();

        // Only a storage buffer past the shader's limit is refused.
        ReportStorageBufferLimit(resourceManager, gpuAccessor, operation);

        // Without a buffer the access reads 0 and writes nothing.
        INode* following = operation->ListNext();
        if (operation->Dest() != nullptr) {
            Operand* zero = OperandHelper::MakeConstant(operation->Arena(), 0);
            operation->TurnInto(Instruction::Copy, zero);
        } else {
            Utils::DeleteNode(operation);
        }
        return following;
    };
    // An address of more buffers than a set keeps is tested against every
    // buffer the shader binds: such accesses come last, once the function's
    // other accesses have bound theirs.
    std::vector<std::pair<BasicBlock*, Operation*>> last;
    for (BasicBlock* block : blocks) {
        INode* node = block->Operations.First();
        while (node != nullptr) {
            Operation* operation = node->AsOperation();
            if (operation == nullptr || !IsGlobalMemory(operation->StorageKind)) {
                node = node->ListNext();
            } else if (gtsContext.Low.Of(operation->GetSource(0)).Overflow) {
                last.emplace_back(block, operation);
                node = node->ListNext();
            } else {
                node = rewrite(block, operation);
            }
        }
    }
    for (const auto& [block, operation] : last)
        rewrite(block, operation);
    return true;
}

INode* GlobalToStorage::ReplaceGlobalMemoryWithStorage(GtsContext& gtsContext, ResourceManager& resourceManager,
                                                       IGpuAccessor& gpuAccessor, TargetLanguage targetLanguage,
                                                       BasicBlock* block, Operation* operation) {
    IrArena& arena = operation->Arena();
    NodeList* list = operation->List();
    Operand* address = operation->GetSource(0);

    SearchResult result = FindUniqueBaseAddressCb(gtsContext, block, address, true, SourceOrNull(operation, 1));

    if (!result.Found() || (result.Offset == nullptr && !result.OffsetFromAddress)) {
        // The address may lie in any of several buffers: those of the roads
        // that reach the access (a merge it is guarded apart from stands for
        // the road of its guard).
        Operand* high = SourceOrNull(operation, 1);
        Targets targets =
            FindTargets(gtsContext, Utils::FindLastOperation(address, block, gtsContext.Scope),
                        high != nullptr ? Utils::FindLastOperation(high, block, gtsContext.Scope) : nullptr);
        if (targets.Overflow)
            targets.Keys = BoundFirst(resourceManager, targets.Keys);
        int32_t functionId;
        if (!TryGenerateMultiTargetStorageOp(gtsContext, resourceManager, gpuAccessor, targetLanguage, targets,
                                             operation, functionId)) {
            return nullptr;
        }
        return GenerateCallStorageOp(operation, nullptr, functionId);
    }

    if (result.OffsetFromAddress || !IsOffsetReadable(gtsContext.Scope, result, block)) {
        // No operand is the offset, or the traced one is defined on another
        // road only. On the road the search followed the address is the base
        // plus the offset (and the constant), so the offset is taken from
        // the address instead.
        Operand* base = OperandHelper::MakeConstantBufferOperand(arena, result.SbCbSlot, result.SbCbOffset);
        Operand* fromAddress = OperandHelper::MakeLocal(arena);
        Operation* subOp = arena.NewOperation(Instruction::Subtract, fromAddress, {address, base});
        subOp->set_Revisit(true);
        list->AddBefore(operation, subOp);
        result.Offset = fromAddress;
        result.ConstOffset = 0;
        result.Traced = false;
        result.StoredIn = nullptr;
    }

    Operand* offset;
    if (gpuAccessor.QueryHasUnalignedStorageBuffer()) {
        // The host binds the buffer from its base rounded down to the
        // alignment, so the offset counts from there.
        int32_t alignment = gpuAccessor.QueryHostStorageBufferOffsetAlignment();
        Operand* baseLow = OperandHelper::MakeConstantBufferOperand(arena, result.SbCbSlot, result.SbCbOffset);
        Operand* alignMask =
            OperandHelper::MakeConstant(arena, static_cast<int32_t>(0u - static_cast<uint32_t>(alignment)));
        Operand* alignedBase = OperandHelper::MakeLocal(arena);
        Operation* andOp = arena.NewOperation(Instruction::BitwiseAnd, alignedBase, {baseLow, alignMask});
        andOp->set_Revisit(true);
        list->AddBefore(operation, andOp);

        offset = OperandHelper::MakeLocal(arena);
        Operation* subOp = arena.NewOperation(Instruction::Subtract, offset, {address, alignedBase});
        subOp->set_Revisit(true);
        list->AddBefore(operation, subOp);
    } else if (result.ConstOffset != 0) {
        Operand* constOffset = OperandHelper::MakeConstant(arena, result.ConstOffset);
        offset = OperandHelper::MakeLocal(arena);
        Operation* addOp = arena.NewOperation(Instruction::Add, offset, {result.Offset, constOffset});
        addOp->set_Revisit(true);
        list->AddBefore(operation, addOp);
    } else {
        offset = result.Offset;
    }

    if (CanUseInlineStorageOp(operation, targetLanguage)) {
        return GenerateInlineStorageOp(resourceManager, operation, offset, result);
    }

    int32_t functionId;
    if (!TryGenerateSingleTargetStorageOp(gtsContext, resourceManager, targetLanguage, operation, result, functionId)) {
        return nullptr;
    }
    return GenerateCallStorageOp(operation, offset, functionId);
}

GlobalToStorage::SearchResult GlobalToStorage::FindUniqueBaseAddressCb(GtsContext& gtsContext, BasicBlock* block,
                                                                       Operand* address, bool needsOffset,
                                                                       Operand* high) {
    SearchResult result = FindBaseAddressCbNearAddress(gtsContext, block, address, needsOffset, high);
    if (result.Found())
        return result;
    return FindBaseAddressCbInSum(gtsContext, block, address, high);
}

GlobalToStorage::SearchResult GlobalToStorage::FindBaseAddressCbInSum(GtsContext& gtsContext, BasicBlock* block,
                                                                      Operand* address, Operand* high) {
    // Through a phi as the search near the address goes: what is found holds
    // on one road, the one the access takes.
    Operand* value = Utils::FindLastOperation(address, block, gtsContext.Scope);
    const AddressFlow::Set& low = gtsContext.Low.Of(value);
    // Found here only on the one road the value has (a merged value is
    // tested against its buffers when the shader runs).
    if (low.None || low.Several || low.Merged || low.Overflow || low.Unknown)
        return SearchResult::NotFound();
    uint32_t key;
    if (low.Bases.size() == 1 && low.Pairs.empty()) {
        key = low.Bases[0];
    } else if (low.Bases.empty() && low.Pairs.size() == 1 && high != nullptr) {
        // Two buffers' addresses added: a 64-bit address carries its base's
        // high word in its own high word, which tells the base from the
        // other, an offset that happens to be a buffer's address too.
        const AddressFlow::Set& highSet = gtsContext.High().Of(Utils::FindLastOperation(high, block, gtsContext.Scope));
        if (!highSet.IsOne())
            return SearchResult::NotFound();
        key = highSet.Bases[0];
        if (key != low.Pairs[0].first && key != low.Pairs[0].second)
            return SearchResult::NotFound();
    } else {
        return SearchResult::NotFound();
    }
    SearchResult result{nullptr, static_cast<int32_t>(key & 0xFFFFu), static_cast<int32_t>(key >> 16), 0};
    result.Traced = value != address;
    result.OffsetFromAddress = true;
    return result;
}

GlobalToStorage::SearchResult GlobalToStorage::FindBaseAddressCbNearAddress(GtsContext& gtsContext, BasicBlock* block,
                                                                            Operand* address, bool needsOffset,
                                                                            Operand* high) {
    Operand* baseAddress = Utils::FindLastOperation(address, block, gtsContext.Scope);
    if (baseAddress->Type == OperandType::ConstantBuffer) {
        Operand* zero = OperandHelper::MakeConstant(block->Arena(), 0);
        return GetBaseAddressCbWithOffset(baseAddress, zero, 0);
    }
    // A phi looked through: what is found holds on one road only.
    bool traced = baseAddress != address;
    auto found = [&traced](SearchResult result) {
        result.Traced |= traced;
        return result;
    };

    Operation* addOp = DefiningOperation(baseAddress);
    if (addOp == nullptr || addOp->Inst != Instruction::Add) {
        return found(FindBaseAddressCbFromMemory(gtsContext, addOp, 0, needsOffset));
    }
    if (addOp->SourcesCount() != 2)
        return SearchResult::NotFound();

    int32_t constOffset = 0;
    Operand* src1 = addOp->GetSource(0);
    Operand* src2 = addOp->GetSource(1);

    Operand* base = nullptr;
    Operand* constant = nullptr;
    if (src1->Type == OperandType::LocalVariable && src2->Type == OperandType::Constant) {
        base = Utils::FindLastOperation(src1, block, gtsContext.Scope);
        traced |= base != src1;
        constant = src2;
    } else if (src2->Type == OperandType::LocalVariable && src1->Type == OperandType::Constant) {
        base = Utils::FindLastOperation(src2, block, gtsContext.Scope);
        traced |= base != src2;
        constant = src1;
    }

    if (base != nullptr) {
        SearchResult result = GetBaseAddressCbWithOffset(base, constant, 0);
        if (result.Found())
            return found(result);

        constOffset = constant->Value;
        Operation* baseAddOp = DefiningOperation(base);
        if (baseAddOp == nullptr || baseAddOp->Inst != Instruction::Add) {
            return found(FindBaseAddressCbFromMemory(gtsContext, baseAddOp, constOffset, needsOffset));
        }
        if (baseAddOp->SourcesCount() != 2)
            return SearchResult::NotFound();
        src1 = baseAddOp->GetSource(0);
        src2 = baseAddOp->GetSource(1);
    }

    Operand* baseWord = src2;
    Operand* offset = src1;
    if (src1->Type == OperandType::ConstantBuffer && src2->Type != OperandType::ConstantBuffer) {
        baseWord = src1;
        offset = src2;
    }
    if (baseWord->Type == OperandType::ConstantBuffer) {
        // The constant-buffer word is the base on the roads on which the
        // other operand holds no address known. On those on which it holds
        // one, two addresses are added: they decide nothing, unless the high
        // word makes the other buffer the base there. With no road of the
        // first kind, which of them is the base is for the whole sum to
        // tell. The sum asked about is the one the search stands at (the
        // address, or what it adds a constant to): on the roads that reach
        // the access the address is that sum plus the constant.
        const AddressFlow::Set& offsetSet = gtsContext.Low.Of(offset);
        if (offsetSet.HasAddress()) {
            const int32_t word = baseWord->GetCbufOffset();
            if ((!offsetSet.None && !offsetSet.Unknown) || (word & 1) != 0)
                return SearchResult::NotFound();
            const Targets targets =
                FindTargets(gtsContext, base != nullptr ? base : baseAddress,
                            high != nullptr ? Utils::FindLastOperation(high, block, gtsContext.Scope) : nullptr);
            if (targets.Overflow || targets.Unknown || targets.Keys.size() != 1 ||
                targets.Keys[0] != GetTargetKey(baseWord->GetCbufSlot(), word)) {
                return SearchResult::NotFound();
            }
        }
    }
    return found(GetBaseAddressCbWithOffset(baseWord, offset, constOffset));
}

GlobalToStorage::SearchResult GlobalToStorage::FindBaseAddressCbFromMemory(GtsContext& gtsContext, Operation* operation,
                                                                           int32_t constOffset, bool needsOffset) {
    // A word loaded from local or shared memory: the one store that can
    // reach the load, on every road on which one does, and what it stored.
    if (operation == nullptr || operation->Inst != Instruction::Load)
        return SearchResult::NotFound();
    const Operation* store = gtsContext.Low.OnlyStore(operation);
    if (store == nullptr)
        return SearchResult::NotFound();
    auto stored = gtsContext.StoredResults.find(store);
    if (stored == gtsContext.StoredResults.end())
        return SearchResult::NotFound();

    SearchResult result = stored->second;
    if (result.Offset == nullptr && !result.OffsetFromAddress && needsOffset)
        return SearchResult::NotFound();
    // A store that reaches the load from elsewhere (from round a loop, say,
    // lower in the block of the access) holds where its block dominates.
    if (result.StoredIn != nullptr && !gtsContext.Low.ReadsStoreBefore(operation)) {
        result.StoredIn = nullptr;
        result.Traced = true;
    }

    result.ConstOffset =
        static_cast<int32_t>(static_cast<uint32_t>(result.ConstOffset) + static_cast<uint32_t>(constOffset));
    return result;
}

GlobalToStorage::SearchResult GlobalToStorage::GetBaseAddressCbWithOffset(Operand* baseAddress, Operand* offset,
                                                                          int32_t constOffset) {
    if (baseAddress->Type != OperandType::ConstantBuffer)
        return SearchResult::NotFound();

    int32_t wordOffset = baseAddress->GetCbufOffset();
    // Descriptors are 64-bit aligned: an odd word cannot hold a base address.
    if ((wordOffset & 1) != 0)
        return SearchResult::NotFound();

    return SearchResult{offset, baseAddress->GetCbufSlot(), wordOffset, constOffset};
}

bool GlobalToStorage::TryGetMemoryOffsets(Operation* operation, LsMemoryType& type, int32_t& memory,
                                          Operand*& baseOffset, int32_t& constOffset) {
    baseOffset = nullptr;
    constOffset = 0;
    memory = 0;
    if (operation->Inst != Instruction::Load && operation->Inst != Instruction::Store)
        return false;
    const Operand* id = SourceOrNull(operation, 0);
    if (id == nullptr || id->Type != OperandType::Constant)
        return false;
    memory = id->Value;

    if (operation->StorageKind == StorageKind::LocalMemory) {
        type = LsMemoryType::Local;
        return TryGetLocalMemoryOffset(operation, constOffset);
    }
    if (operation->StorageKind == StorageKind::SharedMemory) {
        type = LsMemoryType::Shared;
        return TryGetSharedMemoryOffsets(operation, baseOffset, constOffset);
    }
    return false;
}

Operand* GlobalToStorage::IndexSource(const Operation* operation) {
    // Memory, index, then the values written.
    const int values = InstructionExtensions::WrittenValueCount(operation->Inst);
    return operation->SourcesCount() - values >= 2 ? operation->GetSource(1) : nullptr;
}

bool GlobalToStorage::TryGetSharedMemoryOffsets(Operation* operation, Operand*& baseOffset, int32_t& constOffset) {
    baseOffset = nullptr;
    constOffset = 0;

    // Shared memory is indexed by word: the word index is the byte address >> 2.
    Operand* wordIndex = IndexSource(operation);
    if (wordIndex == nullptr || wordIndex->Type == OperandType::Constant) {
        // A fixed word (its byte address folded): no base, the word index.
        constOffset = wordIndex != nullptr ? wordIndex->Value : 0;
        return true;
    }
    Operation* shiftOp = DefiningOperation(wordIndex);
    if (shiftOp == nullptr || shiftOp->Inst != Instruction::ShiftRightU32 || shiftOp->SourcesCount() != 2) {
        return false;
    }
    Operand* shift = shiftOp->GetSource(1);
    if (shift->Type != OperandType::Constant || shift->Value != 2)
        return false;

    Operand* byteOffset = shiftOp->GetSource(0);
    Operand* local;
    Operand* constant;
    if (TrySplitAddOfConstant(byteOffset, local, constant)) {
        baseOffset = local;
        constOffset = constant->Value;
    } else {
        baseOffset = byteOffset;
    }
    return baseOffset->Type == OperandType::LocalVariable;
}

bool GlobalToStorage::TryGetSharedAtomicWord(Operand* wordIndex, Operand*& baseOffset, int32_t& constOffset) {
    baseOffset = nullptr;
    constOffset = 0;
    if (wordIndex == nullptr)
        return false;
    // The atomics add their immediate to the word: ((base + c) >> 2) + w is
    // word (base + c + 4w) >> 2.
    uint32_t words = 0;
    Operand* local;
    Operand* constant;
    if (TrySplitAddOfConstant(wordIndex, local, constant)) {
        words = static_cast<uint32_t>(constant->Value);
        wordIndex = local;
    }
    if (wordIndex->Type == OperandType::Constant) {
        constOffset = static_cast<int32_t>(static_cast<uint32_t>(wordIndex->Value) + words);
        return true;
    }
    Operation* shiftOp = DefiningOperation(wordIndex);
    if (shiftOp == nullptr || shiftOp->Inst != Instruction::ShiftRightU32 || shiftOp->SourcesCount() != 2 ||
        shiftOp->GetSource(1)->Type != OperandType::Constant || shiftOp->GetSource(1)->Value != 2) {
        return false;
    }
    Operand* byteOffset = shiftOp->GetSource(0);
    uint32_t bytes = 0;
    if (TrySplitAddOfConstant(byteOffset, local, constant)) {
        byteOffset = local;
        bytes = static_cast<uint32_t>(constant->Value);
    }
    if (byteOffset->Type != OperandType::LocalVariable)
        return false;
    baseOffset = byteOffset;
    constOffset = static_cast<int32_t>(bytes + 4 * words);
    return true;
}

bool GlobalToStorage::TryGetSharedByteAddress(Operand* address, Operand*& baseOffset, int32_t& constOffset) {
    baseOffset = address;
    constOffset = 0;
    Operand* local;
    Operand* constant;
    if (address != nullptr && TrySplitAddOfConstant(address, local, constant)) {
        baseOffset = local;
        constOffset = constant->Value;
    }
    return baseOffset != nullptr && baseOffset->Type == OperandType::LocalVariable;
}

bool GlobalToStorage::TryGetLocalMemoryOffset(Operation* operation, int32_t& constOffset) {
    constOffset = 0;
    Operand* offset = IndexSource(operation);
    if (offset == nullptr)
        return true;
    if (offset->Type != OperandType::Constant)
        return false;
    constOffset = offset->Value;
    return true;
}

bool GlobalToStorage::CanUseInlineStorageOp(const Operation* operation, TargetLanguage targetLanguage) {
    if (operation->StorageKind != StorageKind::GlobalMemory)
        return false;
    return (operation->Inst != Instruction::AtomicMinS32 && operation->Inst != Instruction::AtomicMaxS32) ||
           targetLanguage == TargetLanguage::Spirv;
}

INode* GlobalToStorage::GenerateInlineStorageOp(ResourceManager& resourceManager, Operation* operation, Operand* offset,
                                                const SearchResult& result) {
    const bool isStore = WritesMemory(operation->Inst);
    int32_t binding;
    if (!resourceManager.TryGetStorageBufferBinding(result.SbCbSlot, result.SbCbOffset, isStore, binding)) {
        return nullptr;
    }

    IrArena& arena = operation->Arena();
    NodeList* list = operation->List();

    Operand* two = OperandHelper::MakeConstant(arena, 2);
    Operand* wordOffset = OperandHelper::MakeLocal(arena);
    Operation* shiftOp = arena.NewOperation(Instruction::ShiftRightU32, wordOffset, {offset, two});
    shiftOp->set_Revisit(true);
    list->AddBefore(operation, shiftOp);

    Operand* bindingOperand = OperandHelper::MakeConstant(arena, binding);
    Operand* fieldIndex = OperandHelper::MakeConstant(arena, 0);
    // At most five sources: binding, field, word, then the compared and new
    // values of a swap or the stored value. Built on the stack: this runs for
    // every global memory access of the shader.
    std::array<Operand*, 5> sources{bindingOperand, fieldIndex, wordOffset};
    std::size_t used = 3;
    int count = operation->SourcesCount();
    if (operation->Inst == Instruction::AtomicCompareAndSwap) {
        sources[used++] = operation->GetSource(count - 2);
        sources[used++] = operation->GetSource(count - 1);
    } else if (isStore) {
        sources[used++] = operation->GetSource(count - 1);
    }

    Operation* storageOp = arena.NewOperation(operation->Inst, StorageKind::StorageBuffer, operation->Dest(),
                                              Operation::Operands(sources.data(), used));
    storageOp->set_Revisit(true);
    list->AddBefore(operation, storageOp);
    Utils::DeleteNode(operation);
    return storageOp;
}

INode* GlobalToStorage::GenerateCallStorageOp(Operation* operation, Operand* offset, int32_t functionId) {
    IrArena& arena = operation->Arena();
    NodeList* list = operation->List();

    std::vector<Operand*> sources;
    sources.push_back(OperandHelper::MakeConstant(arena, functionId));
    if (offset != nullptr) {
        sources.push_back(offset);
        for (int i = 2; i < operation->SourcesCount(); i++)
            sources.push_back(operation->GetSource(i));
    } else {
        for (int i = 0; i < operation->SourcesCount(); i++)
            sources.push_back(operation->GetSource(i));
    }

    if (operation->Dest() != nullptr) {
        Operand* result = OperandHelper::MakeLocal(arena);
        Operation* call = arena.NewOperation(Instruction::Call, result, sources);
        call->set_Revisit(true);
        list->AddBefore(operation, call);
        operation->TurnInto(Instruction::Copy, result);
        return operation;
    }

    Operation* call = arena.NewOperation(Instruction::Call, nullptr, sources);
    call->set_Revisit(true);
    list->AddBefore(operation, call);
    Utils::DeleteNode(operation);
    return call;
}

} // namespace Zerivox::Graphics::Shader::Translation::Optimizations
