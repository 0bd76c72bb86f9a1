#include "Zerivox.Graphics.Shader/Translation/Optimizations/GlobalToStorage.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "Zerivox.Graphics.Shader/IGpuAccessor.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/InstructionExtensions.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrArena.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/NodeList.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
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

// The node a value is walked through for its origin: the 32-bit Add of two
// terms or the phi that defines it; null for a leaf.
INode* OriginNode(const Operand* value) {
    if (value->Type != OperandType::LocalVariable || value->Definition == nullptr)
        return nullptr;
    INode* definition = value->Definition;
    if (definition->AsPhi() != nullptr)
        return definition;
    Operation* add = definition->AsOperation();
    return add != nullptr && add->Inst == Instruction::Add && add->SourcesCount() == 2 ? definition : nullptr;
}

// Whether the access in block may read the search's offset as it stands.
bool IsOffsetReadable(DefinitionScope& scope, const GlobalToStorage::SearchResult& result, const BasicBlock* block) {
    if (result.Offset == nullptr) return true;
    if (!result.Traced && (result.StoredIn == nullptr || result.StoredIn == block)) return true;
    return scope.DefinedBefore(result.Offset, *block);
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

std::size_t GlobalToStorage::GtsContext::LsKeyHash::operator()(const LsKey& key) const noexcept {
    std::size_t h = std::hash<const void*>()(key.BaseOffset);
    h = h * 31 + std::hash<int32_t>()(key.ConstOffset);
    h = h * 31 + static_cast<std::size_t>(key.Type);
    return h;
}

void GlobalToStorage::GtsContext::AddMemoryTargetCb(LsMemoryType type, Operand* baseOffset, int32_t constOffset,
                                                    uint32_t targetCb, const SearchResult& result) {
    LsKey key{baseOffset, constOffset, type};
    Common::OrderedMap<uint32_t, SearchResult>& targets = MemoryTargets[key];
    SearchResult* existing = targets.Find(targetCb);
    if (existing == nullptr) {
        targets.Set(targetCb, result);
    } else if (existing->Offset != nullptr &&
               (existing->Offset != result.Offset || existing->ConstOffset != result.ConstOffset)) {
        // The same buffer stored twice with different offsets: only the buffer is known.
        *existing = SearchResult{nullptr, result.SbCbSlot, result.SbCbOffset, 0};
    } else if (_memoryOrigins.contains(key)) {
        return;
    }

    // What a word loaded from the location is made of, kept up to date
    // here so that each load costs one look-up.
    Origin& held = _memoryOrigins[key];
    if (targets.Count() == 1) {
        const SearchResult& only = targets.ItemAt(0).second;
        Origin one{Origin::Kind::One, only.SbCbSlot, only.SbCbOffset};
        // Every store met held an address made from this buffer's base;
        // at an offset not known, or on one road only, the word is that
        // buffer's address or none.
        held = !only.Traced && (only.Offset != nullptr || only.OffsetFromAddress)
                   ? one
                   : Merge(std::span<const Origin>(&one, 1));
    } else if (existing == nullptr) {
        const Origin both[] = {held, Origin{Origin::Kind::One, result.SbCbSlot, result.SbCbOffset}};
        held = Merge(both);
    }
}

void GlobalToStorage::GtsContext::ForgetMemoryTargets(LsMemoryType type, Operand* baseOffset, int32_t constOffset) {
    LsKey key{baseOffset, constOffset, type};
    if (Common::OrderedMap<uint32_t, SearchResult>* targets = MemoryTargets.Find(key); targets != nullptr) {
        targets->Clear();
    }
    _memoryOrigins.erase(key);
}

bool GlobalToStorage::GtsContext::TryGetMemoryTargetCb(LsMemoryType type, Operand* baseOffset, int32_t constOffset,
                                                       SearchResult& result) const {
    LsKey key{baseOffset, constOffset, type};
    const Common::OrderedMap<uint32_t, SearchResult>* targets = MemoryTargets.Find(key);
    if (targets == nullptr || targets->Count() != 1)
        return false;
    const SearchResult& candidate = targets->ItemAt(0).second;
    if (!candidate.Found())
        return false;
    result = candidate;
    return true;
}

void GlobalToStorage::GtsContext::RecordMemoryWord(Operand* loaded, LsMemoryType type, Operand* baseOffset,
                                                   int32_t constOffset) {
    if (auto held = _memoryOrigins.find(LsKey{baseOffset, constOffset, type}); held != _memoryOrigins.end())
        _memoryWords[loaded] = held->second;
}

GlobalToStorage::GtsContext::Origin GlobalToStorage::GtsContext::Combine(const Origin& x, const Origin& y) const {
    if (x.What == Origin::Kind::None)
        return y;
    if (y.What == Origin::Kind::None)
        return x;
    // An address on both sides is two buffers' addresses, or one counted
    // twice: neither is a base plus an offset. Two single bases are kept,
    // for the high word to tell which one is the base.
    Origin several;
    several.What = Origin::Kind::Several;
    if (x.What == Origin::Kind::One && y.What == Origin::Kind::One && (x.Slot != y.Slot || x.Word != y.Word)) {
        several.Slot = x.Slot;
        several.Word = x.Word;
        several.OtherSlot = y.Slot;
        several.OtherWord = y.Word;
    }
    return several;
}

GlobalToStorage::GtsContext::Origin GlobalToStorage::GtsContext::Merge(std::span<const Origin> origins) {
    // A value merged from addresses is tested against each of their buffers
    // when the shader runs, even when they are all one buffer: on a road
    // that brings no address the value lies in none.
    std::vector<uint32_t> keys;
    bool overflow = false;
    const TargetSet* largest = nullptr;
    for (const Origin& origin : origins) {
        switch (origin.What) {
        case Origin::Kind::None:
            break;
        case Origin::Kind::Several:
            return Origin{Origin::Kind::Several};
        case Origin::Kind::One:
            keys.push_back(GetTargetKey(origin.Slot, origin.Word));
            break;
        case Origin::Kind::Merged: {
            const TargetSet& set = Targets(origin);
            keys.insert(keys.end(), set.Keys.begin(), set.Keys.end());
            overflow |= set.Overflow;
            if (largest == nullptr || set.Keys.size() > largest->Keys.size())
                largest = &set;
            break;
        }
        }
    }
    if (keys.empty() && !overflow)
        return Origin{};
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    // The smallest keys are kept, whatever order the merges come in.
    const bool truncated = keys.size() > MaxMergedTargets;
    if (truncated) {
        keys.resize(MaxMergedTargets);
        overflow = true;
    }
    Origin merged;
    merged.What = Origin::Kind::Merged;
    // The whole union is one of the merged sets when it is no larger: a
    // loop's phis share their set.
    if (!truncated && largest != nullptr && largest->Keys.size() == keys.size() && largest->Overflow == overflow) {
        merged.Targets = static_cast<int32_t>(largest - _targetSets.data());
        return merged;
    }
    merged.Targets = static_cast<int32_t>(_targetSets.size());
    _targetSets.push_back(TargetSet{std::move(keys), overflow});
    return merged;
}

GlobalToStorage::GtsContext::Origin GlobalToStorage::GtsContext::OriginWalk::Leaf(const Operand* value) const {
    if (value->Type == OperandType::ConstantBuffer) {
        // A base address sits at an even word, its high word after it.
        int32_t word = value->GetCbufOffset();
        if ((word & 1) != (_highWords ? 1 : 0))
            return Origin{};
        Origin base;
        base.What = Origin::Kind::One;
        base.Slot = value->GetCbufSlot();
        base.Word = word & ~1;
        return base;
    }
    if (!_highWords) {
        // Addresses are stored and loaded back as their low words.
        if (auto loaded = _context._memoryWords.find(value); loaded != _context._memoryWords.end())
            return loaded->second;
    }
    return Origin{};
}

GlobalToStorage::GtsContext::Origin GlobalToStorage::GtsContext::OriginWalk::Known(Operand* value) const {
    if (OriginNode(value) == nullptr)
        return Leaf(value);
    return _done.at(value);
}

void GlobalToStorage::GtsContext::OriginWalk::Enter(Operand* value, INode* node) {
    _visits.emplace(value, Visit{_nextIndex, _nextIndex, false});
    _nextIndex++;
    _component.push_back(value);
    _frames.push_back(Frame{value, node, 0});
}

GlobalToStorage::GtsContext::Origin GlobalToStorage::GtsContext::OriginWalk::Of(Operand* value) {
    INode* root = OriginNode(value);
    if (root == nullptr)
        return Leaf(value);
    if (auto known = _done.find(value); known != _done.end())
        return known->second;

    // Depth first without recursion (a sum may be as long as the code),
    // gathering the strongly connected components as they close: a value
    // carried round a loop depends on itself through its phi.
    Enter(value, root);
    while (!_frames.empty()) {
        Frame& top = _frames.back();
        if (top.Next < top.Node->SourcesCount()) {
            Operand* term = top.Node->GetSource(top.Next++);
            INode* node = OriginNode(term);
            if (node == nullptr || _done.contains(term))
                continue;
            if (auto visit = _visits.find(term); visit != _visits.end()) {
                // On the walk's stack: the same component.
                Visit& self = _visits.at(top.Value);
                self.Lowlink = std::min(self.Lowlink, visit->second.Index);
                continue;
            }
            Enter(term, node);
            continue;
        }
        Operand* finished = top.Value;
        _frames.pop_back();
        const Visit& visit = _visits.at(finished);
        if (!_frames.empty()) {
            Visit& parent = _visits.at(_frames.back().Value);
            parent.Lowlink = std::min(parent.Lowlink, visit.Lowlink);
        }
        if (visit.Lowlink == visit.Index)
            FinishComponent(finished);
    }
    return _done.at(value);
}

void GlobalToStorage::GtsContext::OriginWalk::FinishComponent(Operand* root) {
    // The component is the top of the stack down to its root.
    auto first = std::find(_component.rbegin(), _component.rend(), root).base() - 1;
    std::span<Operand* const> members(first, _component.end());
    for (Operand* member : members)
        _visits.at(member).InComponent = true;
    auto inside = [this](const Operand* term) {
        auto visit = _visits.find(term);
        return visit != _visits.end() && visit->second.InComponent;
    };

    // A lone member is in a cycle only when it reads itself.
    bool cyclic = members.size() > 1;
    INode* lone = members[0]->Definition;
    for (int i = 0; !cyclic && i < lone->SourcesCount(); i++)
        cyclic = inside(lone->GetSource(i));

    std::vector<Origin> merged;
    Origin result;
    if (!cyclic && lone->AsPhi() == nullptr) {
        // A sum whose terms are known.
        result = _context.Combine(Known(lone->GetSource(0)), Known(lone->GetSource(1)));
    } else {
        // The phis merge what they bring in from outside the component; in
        // a cycle (through at least one phi) every member holds that, round
        // and round. An address added to on the way in, or a member added
        // to another, is no longer one buffer's address plus an offset.
        bool addsAddress = false;
        bool addsItself = false;
        for (Operand* member : members) {
            INode* node = member->Definition;
            if (node->AsPhi() != nullptr) {
                for (int i = 0; i < node->SourcesCount(); i++) {
                    Operand* term = node->GetSource(i);
                    if (!inside(term) && term->Type != OperandType::Undefined)
                        merged.push_back(Known(term));
                }
                continue;
            }
            int within = 0;
            for (int i = 0; i < 2; i++) {
                Operand* term = node->GetSource(i);
                if (inside(term)) {
                    within++;
                } else if (Known(term).What != Origin::Kind::None) {
                    addsAddress = true;
                }
            }
            addsItself |= within == 2;
        }
        result = _context.Merge(merged);
        if (addsAddress || (addsItself && result.What != Origin::Kind::None))
            result = Origin{Origin::Kind::Several};
    }
    for (Operand* member : members) {
        _visits.erase(member);
        _done.emplace(member, result);
    }
    _component.erase(first, _component.end());
}

// ---- The pass ----

bool GlobalToStorage::RunPass(HelperFunctionManager& hfm, std::span<BasicBlock* const> blocks,
                              ResourceManager& resourceManager, IGpuAccessor& gpuAccessor,
                              TargetLanguage targetLanguage) {
    DefinitionScope scope(blocks);
    GtsContext gtsContext(hfm, scope);
    bool changed = false;

    for (BasicBlock* block : blocks) {
        INode* node = block->Operations.First();
        while (node != nullptr) {
            Operation* operation = node->AsOperation();
            if (operation == nullptr) {
                node = node->ListNext();
                continue;
            }

            if (IsGlobalMemory(operation->StorageKind)) {
                // Replaced by a storage access, a call or a constant, or deleted.
                // Every node this creates is marked too, for the second
                // clean-up, which visits only marked nodes.
                changed = true;
                Utils::MarkForCleanUp(operation);
                INode* replaced = ReplaceGlobalMemoryWithStorage(gtsContext, resourceManager, gpuAccessor,
                                                                 targetLanguage, block, operation);
                if (replaced != nullptr) {
                    node = replaced->ListNext();
                    continue;
                }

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
                node = following;
                continue;
            }

            if (operation->Inst == Instruction::Load && (operation->StorageKind == StorageKind::LocalMemory ||
                                                         operation->StorageKind == StorageKind::SharedMemory)) {
                // What the location holds here: an address stored before
                // (in walk order) is followed through the loaded word.
                LsMemoryType type;
                Operand* baseOffset;
                int32_t constOffset;
                if (operation->Dest() != nullptr && TryGetMemoryOffsets(operation, type, baseOffset, constOffset))
                    gtsContext.RecordMemoryWord(operation->Dest(), type, baseOffset, constOffset);
            } else if (operation->Inst == Instruction::Store && (operation->StorageKind == StorageKind::LocalMemory ||
                                                                 operation->StorageKind == StorageKind::SharedMemory)) {
                LsMemoryType type;
                Operand* baseOffset;
                int32_t constOffset;
                if (TryGetMemoryOffsets(operation, type, baseOffset, constOffset)) {
                    Operand* value = operation->GetSource(operation->SourcesCount() - 1);
                    SearchResult result = FindUniqueBaseAddressCb(gtsContext, block, value, false);
                    if (result.Found()) {
                        // Its offset holds after this store; one already
                        // traced or recorded elsewhere holds on its own road.
                        if (!result.Traced && result.StoredIn == nullptr) {
                            result.StoredIn = block;
                        } else {
                            result.Traced = true;
                        }
                        uint32_t targetCb = GetTargetKey(result.SbCbSlot, result.SbCbOffset);
                        gtsContext.AddMemoryTargetCb(type, baseOffset, constOffset, targetCb, result);
                    } else {
                        // The location now holds something else: a later load must
                        // not be bound to the buffer recorded before.
                        gtsContext.ForgetMemoryTargets(type, baseOffset, constOffset);
                    }
                }
            }

            node = node->ListNext();
        }
    }
    return changed;
}

INode* GlobalToStorage::ReplaceGlobalMemoryWithStorage(GtsContext& gtsContext, ResourceManager& resourceManager,
                                                       IGpuAccessor& gpuAccessor, TargetLanguage targetLanguage,
                                                       BasicBlock* block, Operation* operation) {
    IrArena& arena = operation->Arena();
    NodeList* list = operation->List();
    Operand* address = operation->GetSource(0);

    SearchResult result = FindUniqueBaseAddressCb(gtsContext, block, address, true, SourceOrNull(operation, 1));

    if (!result.Found() || (result.Offset == nullptr && !result.OffsetFromAddress)) {
        // The address may lie in any of several buffers.
        int32_t functionId;
        if (!TryGenerateMultiTargetStorageOp(gtsContext, resourceManager, gpuAccessor, targetLanguage, block, operation,
                                             functionId)) {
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
    SearchResult result = FindBaseAddressCbNearAddress(gtsContext, block, address, needsOffset);
    if (result.Found())
        return result;
    return FindBaseAddressCbInSum(gtsContext, block, address, high);
}

GlobalToStorage::SearchResult GlobalToStorage::FindBaseAddressCbInSum(GtsContext& gtsContext, BasicBlock* block,
                                                                      Operand* address, Operand* high) {
    using Origin = GtsContext::Origin;
    // Through a phi as the search near the address goes: what is found holds
    // on one road, the one the access takes.
    Operand* value = Utils::FindLastOperation(address, block);
    Origin origin = gtsContext.LowOrigin(value);
    SearchResult result;
    if (origin.What == Origin::Kind::One) {
        result = SearchResult{nullptr, origin.Slot, origin.Word, 0};
    } else if (origin.What == Origin::Kind::Several && origin.OtherSlot != -1 && high != nullptr) {
        // Two buffers' addresses added: a 64-bit address carries its base's
        // high word in its own high word, which tells the base from the
        // other, an offset that happens to be a buffer's address too.
        Origin highOrigin = gtsContext.HighOrigin(Utils::FindLastOperation(high, block));
        if (highOrigin.What != Origin::Kind::One)
            return SearchResult::NotFound();
        if (highOrigin.Slot == origin.Slot && highOrigin.Word == origin.Word) {
            result = SearchResult{nullptr, origin.Slot, origin.Word, 0};
        } else if (highOrigin.Slot == origin.OtherSlot && highOrigin.Word == origin.OtherWord) {
            result = SearchResult{nullptr, origin.OtherSlot, origin.OtherWord, 0};
        } else {
            return SearchResult::NotFound();
        }
    } else {
        return SearchResult::NotFound();
    }
    result.Traced = value != address;
    result.OffsetFromAddress = true;
    return result;
}

GlobalToStorage::SearchResult GlobalToStorage::FindBaseAddressCbNearAddress(GtsContext& gtsContext, BasicBlock* block,
                                                                            Operand* address, bool needsOffset) {
    Operand* baseAddress = Utils::FindLastOperation(address, block);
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
        base = Utils::FindLastOperation(src1, block);
        traced |= base != src1;
        constant = src2;
    } else if (src2->Type == OperandType::LocalVariable && src1->Type == OperandType::Constant) {
        base = Utils::FindLastOperation(src2, block);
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
    // The constant-buffer word is the base only when the other operand holds
    // no address: else which of them is the base is for the whole sum (and
    // its high word) to tell.
    if (baseWord->Type == OperandType::ConstantBuffer &&
        gtsContext.LowOrigin(offset).What != GtsContext::Origin::Kind::None) {
        return SearchResult::NotFound();
    }
    return found(GetBaseAddressCbWithOffset(baseWord, offset, constOffset));
}

GlobalToStorage::SearchResult GlobalToStorage::FindBaseAddressCbFromMemory(GtsContext& gtsContext, Operation* operation,
                                                                           int32_t constOffset, bool needsOffset) {
    if (operation == nullptr)
        return SearchResult::NotFound();

    LsMemoryType type;
    Operand* baseOffset;
    int32_t memoryConstOffset;
    SearchResult result;
    if (!TryGetMemoryOffsets(operation, type, baseOffset, memoryConstOffset) ||
        !gtsContext.TryGetMemoryTargetCb(type, baseOffset, memoryConstOffset, result)) {
        return SearchResult::NotFound();
    }

    if (result.Offset == nullptr && !result.OffsetFromAddress && needsOffset)
        return SearchResult::NotFound();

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

bool GlobalToStorage::TryGetMemoryOffsets(Operation* operation, LsMemoryType& type, Operand*& baseOffset,
                                          int32_t& constOffset) {
    baseOffset = nullptr;
    constOffset = 0;
    if (operation->Inst != Instruction::Load && operation->Inst != Instruction::Store)
        return false;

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

bool GlobalToStorage::TryGetSharedMemoryOffsets(Operation* operation, Operand*& baseOffset, int32_t& constOffset) {
    baseOffset = nullptr;
    constOffset = 0;

    // Shared memory is indexed by word: the word index is the byte address >> 2.
    Operand* wordIndex = SourceOrNull(operation, 1);
    if (wordIndex != nullptr && wordIndex->Type == OperandType::Constant) {
        // A fixed word (its byte address folded): no base, the word index.
        constOffset = wordIndex->Value;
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

bool GlobalToStorage::TryGetLocalMemoryOffset(Operation* operation, int32_t& constOffset) {
    Operand* offset = SourceOrNull(operation, 1);
    if (offset == nullptr || offset->Type != OperandType::Constant)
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
