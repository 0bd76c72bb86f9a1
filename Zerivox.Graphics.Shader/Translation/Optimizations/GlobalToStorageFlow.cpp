#include "Zerivox.Graphics.Shader/Translation/Optimizations/GlobalToStorageFlow.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <optional>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/InstructionExtensions.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/NodeList.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/PhiNode.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/StorageKind.h"
#include "Zerivox.Graphics.Shader/Translation/Dominance.h"
#include "Zerivox.Graphics.Shader/Translation/FunctionMemoryWrites.h"
#include "Zerivox.Graphics.Shader/Translation/Optimizations/GlobalToStorage.h"

namespace Zerivox::Graphics::Shader::Translation::Optimizations {

using namespace IntermediateRepresentation;

namespace {

bool IsMemoryWord(StorageKind kind) { return kind == StorageKind::LocalMemory || kind == StorageKind::SharedMemory; }

// An operation that may read or write a local or shared memory word: an
// access of either, a small shared store, or a call.
bool IsMemoryOperation(const Operation* operation) {
    const StorageKind kind = operation->StorageKind;
    return IsMemoryWord(kind) || kind == StorageKind::SharedMemory8 || kind == StorageKind::SharedMemory16 ||
           operation->Inst == Instruction::Call;
}

// What a value of an operation the flow does not follow may hold.
enum class OtherHolds : uint8_t {
    Nothing, // no address: a comparison, a vote, a query of a texture's size, an input
    Unknown, // an address not known: loaded from memory, an atomic's or a call's result
    Sources, // an address not known where what it is made from holds an address
};

OtherHolds WhatOtherHolds(const Operation* operation) {
    const Instruction inst = InstCode(operation->Inst);
    if (operation->Kind() == IntermediateRepresentation::NodeKind::TextureOperation) {
        // A texel or an image word may hold anything; a size or a level not.
        return InstructionExtensions::IsTextureQuery(inst) ? OtherHolds::Nothing : OtherHolds::Unknown;
    }
    if (inst == Instruction::Call || InstructionExtensions::IsAtomic(inst))
        return OtherHolds::Unknown;
    if (inst == Instruction::Load) {
        // The shader's inputs (attributes, the invocation's ids) are plain
        // numbers; every other load reads memory.
        const StorageKind kind = operation->StorageKind;
        return kind == StorageKind::Input || kind == StorageKind::InputPerPatch ? OtherHolds::Nothing
                                                                                : OtherHolds::Unknown;
    }
    if (InstructionExtensions::IsComparison(inst) || InstructionExtensions::IsTextureQuery(inst) ||
        InstructionExtensions::IsAcrossLanes(inst)) {
        // Truth values and lane masks; the shuffles move values between lanes.
        const bool shuffle = inst == Instruction::Shuffle || inst == Instruction::ShuffleDown ||
                             inst == Instruction::ShuffleUp || inst == Instruction::ShuffleXor;
        return shuffle ? OtherHolds::Sources : OtherHolds::Nothing;
    }
    switch (inst) {
    case Instruction::IsNan:
    case Instruction::LogicalAnd:
    case Instruction::LogicalExclusiveOr:
    case Instruction::LogicalNot:
    case Instruction::LogicalOr:
        return OtherHolds::Nothing;
    default:
        return OtherHolds::Sources;
    }
}

constexpr int32_t LocalType = static_cast<int32_t>(GlobalToStorage::LsMemoryType::Local);
constexpr int32_t SharedType = static_cast<int32_t>(GlobalToStorage::LsMemoryType::Shared);

// Sorts (unless sorted) and removes repeats.
template <class T>
void Normalize(std::vector<T>& items, bool sorted) {
    if (!sorted)
        std::sort(items.begin(), items.end());
    items.erase(std::unique(items.begin(), items.end()), items.end());
}

// Appends a sorted list to a sorted list, keeping it sorted.
template <class T>
void MergeSorted(std::vector<T>& to, const std::vector<T>& from) {
    const auto middle = static_cast<std::ptrdiff_t>(to.size());
    to.insert(to.end(), from.begin(), from.end());
    std::inplace_merge(to.begin(), to.begin() + middle, to.end());
}

} // namespace

AddressFlow::Node AddressFlow::MakeNode(NodeKind kind, INode* ir, const Operand* value) {
    Node node;
    node.Kind = kind;
    node.Ir = ir;
    node.Value = value;
    return node;
}

std::size_t AddressFlow::LocationHash::operator()(const Location& location) const noexcept {
    std::size_t h = std::hash<const void*>()(location.Base);
    h = h * 31 + std::hash<int32_t>()(location.Constant);
    h = h * 31 + std::hash<int32_t>()(location.Memory);
    return h * 31 + static_cast<std::size_t>(location.Type);
}

AddressFlow::AddressFlow(std::span<BasicBlock* const> blocks, std::span<Operand* const> roots, bool highWords,
                         FunctionMemoryWrites* calls, int32_t guestLocalMemory, bool called)
    : _highWords(highWords), _calls(calls), _guestLocalMemory(guestLocalMemory), _called(called), _blocks(blocks) {
    _sets.emplace_back(); // nothing yet
    _sets.emplace_back(); // no address
    _sets.back().None = true;
    Set unknown;
    unknown.Unknown = true;
    Intern(std::move(unknown));
    if (blocks.empty())
        return;

    Collect(roots);
    if (_anyFollowed)
        PlaceMemory(blocks);
    Link();
    Solve();
}

const std::vector<AddressFlow::BasicBlock*>& AddressFlow::RunOrder() const {
    if (_ordered || _blocks.empty())
        return _order;
    _ordered = true;
    // Reverse postorder from the entry, without recursion.
    const std::span<BasicBlock* const> blocks = _blocks;
    std::vector<uint8_t> seen(blocks.size(), 0);
    std::vector<std::pair<BasicBlock*, int>> stack;
    std::vector<BasicBlock*> post;
    auto index = [&blocks](const BasicBlock* block) {
        const auto i = static_cast<std::size_t>(block->Index);
        return i < blocks.size() && blocks[i] == block ? i : blocks.size();
    };
    auto enter = [&](BasicBlock* block) {
        const std::size_t i = index(block);
        if (i == blocks.size() || seen[i] != 0)
            return;
        seen[i] = 1;
        stack.emplace_back(block, 0);
    };
    enter(blocks[0]);
    while (!stack.empty()) {
        auto& [block, next] = stack.back();
        BasicBlock* successor = nullptr;
        if (next == 0) {
            successor = block->Next();
        } else if (next == 1) {
            successor = block->Branch();
        } else {
            post.push_back(block);
            stack.pop_back();
            continue;
        }
        next++;
        if (successor != nullptr)
            enter(successor);
    }
    _order.assign(post.rbegin(), post.rend());
    _reached = _order.size();
    for (std::size_t i = 0; i < blocks.size(); i++) {
        if (seen[i] == 0)
            _order.push_back(blocks[i]);
    }
    return _order;
}

const AddressFlow::Set& AddressFlow::Of(const Operand* value) const {
    const int32_t id = SetOfOperand(value);
    return _sets[static_cast<std::size_t>(id == 0 ? 1 : id)];
}

const AddressFlow::Node* AddressFlow::LoadWithOnlyStore(const Operation* load) const {
    const int32_t found = load->Dest() != nullptr ? NodeOf(load->Dest()) : -1;
    if (found < 0)
        return nullptr;
    const Node& node = _nodes[static_cast<std::size_t>(found)];
    return node.Kind == NodeKind::Load && node.OnlyStore >= 0 ? &node : nullptr;
}

const Operation* AddressFlow::OnlyStore(const Operation* load) const {
    const Node* node = LoadWithOnlyStore(load);
    return node != nullptr ? _nodes[static_cast<std::size_t>(node->OnlyStore)].Ir->AsOperation() : nullptr;
}

bool AddressFlow::ReadsStoreBefore(const Operation* load) const {
    const Node* node = LoadWithOnlyStore(load);
    return node != nullptr && node->ReadsAlong && node->Reads == node->OnlyStore;
}

// ---- Sets ----

int32_t AddressFlow::Intern(Set set) {
    if (!set.HasAddress() && !set.Unknown)
        return set.None ? 1 : 0;
    std::size_t h = (set.None ? 1u : 0u) | (set.Several ? 2u : 0u) | (set.Merged ? 4u : 0u) |
                    (set.Overflow ? 8u : 0u) | (set.Unknown ? 16u : 0u);
    for (uint32_t key : set.Bases)
        h = h * 1000003u + key;
    for (const auto& [first, second] : set.Pairs)
        h = (h * 1000003u + first) * 1000003u + second;
    const int32_t first = _setIndex.Find(h);
    for (int32_t id = first; id >= 0; id = _sameHash[static_cast<std::size_t>(id)]) {
        if (_sets[static_cast<std::size_t>(id)] == set)
            return id;
    }
    const auto id = static_cast<int32_t>(_sets.size());
    _sets.push_back(std::move(set));
    _sameHash.resize(_sets.size(), -1);
    _sameHash[static_cast<std::size_t>(id)] = first;
    _setIndex.Set(h, id);
    return id;
}

int32_t AddressFlow::Leaf(const Operand* value) const {
    // A function's parameter is what its caller passes.
    if (value->Type == OperandType::Argument)
        return Unknown;
    // A base address sits at an even word, its high word after it.
    if (value->Type != OperandType::ConstantBuffer)
        return 1;
    const int32_t word = value->GetCbufOffset();
    // (Past the 16 bits of a target key no constant buffer reaches.)
    if ((word & 1) != (_highWords ? 1 : 0) || word > 0xFFFF)
        return 1;
    const uint32_t key = GlobalToStorage::GetTargetKey(value->GetCbufSlot(), word & ~1);
    // Interned on first sight; the table never changes a set it holds.
    int32_t leaf = _leaves.Find(key);
    if (leaf < 0) {
        Set base;
        base.Bases.push_back(key);
        leaf = const_cast<AddressFlow*>(this)->Intern(std::move(base));
        _leaves.Set(key, leaf);
    }
    return leaf;
}

int32_t AddressFlow::SetOfOperand(const Operand* value) const {
    if (value->Type == OperandType::LocalVariable) {
        if (const int32_t found = NodeOf(value); found >= 0)
            return _nodes[static_cast<std::size_t>(found)].SetId;
        // A value of no node: loaded from memory or the like, or a number
        // (or what no root is made of, or an offset to a base).
        const Operation* operation = value->Definition != nullptr ? value->Definition->AsOperation() : nullptr;
        return operation != nullptr && WhatOtherHolds(operation) == OtherHolds::Unknown ? Unknown : 1;
    }
    return Leaf(value);
}

int32_t AddressFlow::Sum(int32_t x, int32_t y) {
    if (x == 0 || y == 0)
        return 0;
    // Adding what holds no address changes nothing.
    if (x == 1)
        return y;
    if (y == 1)
        return x;
    const Set& a = _sets[static_cast<std::size_t>(x)];
    const Set& b = _sets[static_cast<std::size_t>(y)];
    Set r;
    r.None = a.None && b.None;
    r.Merged = a.Merged || b.Merged;
    r.Overflow = a.Overflow || b.Overflow;
    r.Several = a.Several || b.Several;
    // An address not known stays one with no address added, and is an
    // offset to an address known.
    r.Unknown = (a.Unknown && (b.None || b.Unknown)) || (b.Unknown && a.None);
    // A road without an address known on one side keeps what the other
    // brings.
    if (a.None || a.Unknown) {
        r.Bases.insert(r.Bases.end(), b.Bases.begin(), b.Bases.end());
        r.Pairs.insert(r.Pairs.end(), b.Pairs.begin(), b.Pairs.end());
    }
    if (b.None || b.Unknown) {
        r.Bases.insert(r.Bases.end(), a.Bases.begin(), a.Bases.end());
        r.Pairs.insert(r.Pairs.end(), a.Pairs.begin(), a.Pairs.end());
    }
    // An address on both sides: two bases are kept for the high word to
    // tell the base from the offset; one base twice, or more than two, is
    // no base plus an offset.
    for (uint32_t first : a.Bases) {
        for (uint32_t second : b.Bases) {
            if (first == second) {
                r.Several = true;
            } else if (r.Pairs.size() < 2 * MaxPairs) {
                r.Pairs.emplace_back(std::min(first, second), std::max(first, second));
            } else {
                r.Several = true;
            }
        }
    }
    if ((!a.Pairs.empty() && (!b.Bases.empty() || !b.Pairs.empty())) || (!b.Pairs.empty() && !a.Bases.empty()))
        r.Several = true;
    return Finish(std::move(r));
}

int32_t AddressFlow::OtherSet(const Operation* operation) const {
    bool pending = false;
    for (int i = 0; i < operation->SourcesCount(); i++) {
        const int32_t id = SetOfOperand(operation->GetSource(i));
        if (id > 1)
            return Unknown;
        pending |= id == 0;
    }
    return pending ? 0 : 1;
}

bool AddressFlow::OffsetToBase(const INode* node, int index) const {
    const Operation* add = node->AsOperation();
    if (_highWords || add == nullptr || add->Inst != Instruction::Add || add->SourcesCount() != 2)
        return false;
    const Operand* offset = add->GetSource(index);
    if (offset->Type != OperandType::LocalVariable || offset->Definition == nullptr)
        return false;
    const Operand* base = add->GetSource(1 - index);
    if (base->Type != OperandType::ConstantBuffer || Leaf(base) == 1)
        return false;
    const Operation* definition = offset->Definition->AsOperation();
    return definition != nullptr && definition->Inst != Instruction::Add &&
           !(IsMemoryWord(definition->StorageKind) && definition->Inst == Instruction::Load);
}

void AddressFlow::AddOther(const Operand* value, Operation* operation, std::vector<const Operand*>& stack) {
    // What holds a number or an address not known whatever its sources is
    // read off its operation when asked (SetOfOperand), without a node.
    if (WhatOtherHolds(operation) != OtherHolds::Sources)
        return;
    const auto index = static_cast<int32_t>(_nodes.size());
    _nodes.push_back(MakeNode(NodeKind::Other, operation, value));
    _valueNodes.Set(Key(value), index);
    for (int i = 0; i < operation->SourcesCount(); i++)
        stack.push_back(operation->GetSource(i));
}

int32_t AddressFlow::Join(std::span<const int32_t> sets, bool merge) {
    // Sets never change once interned, so a join of two is worked out once.
    if (sets.size() == 2) {
        const uint64_t key = static_cast<uint64_t>(static_cast<uint32_t>(sets[0])) |
                             static_cast<uint64_t>(static_cast<uint32_t>(sets[1])) << 31 |
                             (merge ? uint64_t{1} << 62 : 0);
        int32_t joined = _joins.Find(key);
        if (joined < 0) {
            joined = JoinSets(sets, merge);
            _joins.Set(key, joined);
        }
        return joined;
    }
    return JoinSets(sets, merge);
}

int32_t AddressFlow::JoinSets(std::span<const int32_t> sets, bool merge) {
    // One set on every road (the common case) is that set, once marked merged.
    int32_t same = 0;
    for (int32_t id : sets) {
        if (id == 0)
            continue;
        if (same == 0) {
            same = id;
        } else if (id != same) {
            same = -1;
            break;
        }
    }
    if (same == 0)
        return 0;
    if (same > 0) {
        const Set& s = _sets[static_cast<std::size_t>(same)];
        if (!merge || s.Merged || (s.Bases.empty() && s.Pairs.empty()))
            return same;
    }
    Set r;
    std::size_t bases = 0;
    std::size_t pairs = 0;
    for (int32_t id : sets) {
        bases += _sets[static_cast<std::size_t>(id)].Bases.size();
        pairs += _sets[static_cast<std::size_t>(id)].Pairs.size();
    }
    r.Bases.reserve(bases);
    r.Pairs.reserve(pairs);
    bool any = false;
    for (int32_t id : sets) {
        if (id == 0)
            continue;
        any = true;
        const Set& s = _sets[static_cast<std::size_t>(id)];
        r.None |= s.None;
        r.Unknown |= s.Unknown;
        r.Several |= s.Several;
        r.Merged |= s.Merged;
        r.Overflow |= s.Overflow;
        // Each set's lists are sorted: merged in as they come, not sorted again.
        MergeSorted(r.Bases, s.Bases);
        MergeSorted(r.Pairs, s.Pairs);
    }
    if (!any)
        return 0;
    if (merge && (!r.Bases.empty() || !r.Pairs.empty()))
        r.Merged = true;
    return Finish(std::move(r), true);
}

int32_t AddressFlow::Finish(Set set, bool sorted) {
    Normalize(set.Bases, sorted);
    Normalize(set.Pairs, sorted);
    // The smallest keys are kept, whatever order the roads come in.
    if (set.Bases.size() > MaxBases) {
        set.Bases.resize(MaxBases);
        set.Overflow = true;
    }
    if (set.Pairs.size() > MaxPairs) {
        set.Pairs.resize(MaxPairs);
        set.Several = true;
    }
    return Intern(std::move(set));
}

// ---- The graph ----

int32_t AddressFlow::LocationOf(Operation* operation) {
    GlobalToStorage::LsMemoryType type;
    int32_t memory;
    Operand* base;
    int32_t constant;
    if ((operation->Inst != Instruction::Load && operation->Inst != Instruction::Store) ||
        !GlobalToStorage::TryGetMemoryOffsets(operation, type, memory, base, constant)) {
        return -1;
    }
    auto [place, added] = _locations.emplace(Location{base, constant, static_cast<int32_t>(type), memory},
                                             static_cast<int32_t>(_locations.size()));
    if (added) {
        _locationKeys.push_back(place->first);
        _locationMemory.push_back(MemoryIndex(static_cast<int32_t>(type), memory, true));
        _stores.emplace_back();
        _followed.push_back(false);
    }
    return place->second;
}

int32_t AddressFlow::FindLocation(const Location& location) const {
    auto found = _locations.find(location);
    return found != _locations.end() ? found->second : -1;
}

int32_t AddressFlow::Followed(const Location& location) const {
    const int32_t found = FindLocation(location);
    return found >= 0 && _followed[static_cast<std::size_t>(found)] ? found : -1;
}

int32_t AddressFlow::MemoryIndex(int32_t type, int32_t id, bool add) {
    // A shader has a few memories: a look along the list is enough.
    for (std::size_t i = 0; i < _memories.size(); i++) {
        if (_memories[i] == std::make_pair(type, id))
            return static_cast<int32_t>(i);
    }
    if (!add)
        return -1;
    _memories.emplace_back(type, id);
    return static_cast<int32_t>(_memories.size() - 1);
}

void AddressFlow::Overwrites(Operation* operation, int32_t location, std::vector<int32_t>& locations,
                             std::vector<int32_t>& memories) {
    locations.clear();
    memories.clear();
    if (!_anyFollowed)
        return;
    auto whole = [&](int32_t type, bool anyId, int32_t id) {
        for (std::size_t m = 0; m < _memories.size(); m++) {
            if (_memories[m].first == type && (anyId || _memories[m].second == id))
                memories.push_back(static_cast<int32_t>(m));
        }
    };
    auto addWord = [&](const Location& location) {
        if (const int32_t followed = Followed(location); followed >= 0)
            locations.push_back(followed);
    };

    if (operation->Inst == Instruction::Call) {
        const Operand* callee = operation->SourcesCount() > 0 ? operation->GetSource(0) : nullptr;
        const bool known = _calls != nullptr && callee != nullptr && callee->Type == OperandType::Constant;
        const FunctionMemoryWrites::Writes* writes = known ? &_calls->Of(callee->Value) : nullptr;
        for (std::size_t m = 0; m < _memories.size(); m++) {
            const auto [type, id] = _memories[m];
            // The translator's own arrays: passes after this one may write
            // them in the callee.
            if (writes == nullptr || writes->Everything || id < 0 || (type == LocalType && id != _guestLocalMemory) ||
                std::binary_search(writes->Memories.begin(), writes->Memories.end(),
                                   FunctionMemoryWrites::MemoryKey(type == SharedType, id))) {
                memories.push_back(static_cast<int32_t>(m));
            }
        }
        if (writes == nullptr || writes->Everything)
            return;
        for (const uint64_t key : writes->Words) {
            const uint32_t memory = FunctionMemoryWrites::MemoryOfWord(key);
            const int32_t type = FunctionMemoryWrites::IsSharedMemory(memory) ? SharedType : LocalType;
            addWord(Location{nullptr, FunctionMemoryWrites::IndexOfWord(key), type,
                             FunctionMemoryWrites::IdOfMemory(memory)});
        }
        return;
    }

    const bool atomic = InstructionExtensions::IsAtomic(operation->Inst);
    if (operation->Inst != Instruction::Store && !atomic)
        return;
    const Operand* memory = operation->SourcesCount() > 0 ? operation->GetSource(0) : nullptr;
    const bool knownMemory = memory != nullptr && memory->Type == OperandType::Constant;
    const int32_t id = knownMemory ? memory->Value : 0;
    Operand* index = GlobalToStorage::IndexSource(operation);
    switch (operation->StorageKind) {
    case StorageKind::LocalMemory: {
        // A store at a known word writes that word alone; an atomic at a
        // constant word, that word; any other write, any word of the memory.
        if (location >= 0)
            break;
        if (knownMemory && (index == nullptr || index->Type == OperandType::Constant)) {
            addWord(Location{nullptr, index != nullptr ? index->Value : 0, LocalType, id});
        } else if (knownMemory) {
            EveryWord(MemoryIndex(LocalType, id, false), locations, memories);
        } else {
            whole(LocalType, true, 0);
        }
        break;
    }
    case StorageKind::SharedMemory:
    case StorageKind::SharedMemory8:
    case StorageKind::SharedMemory16: {
        if (!knownMemory) {
            whole(SharedType, true, 0);
            break;
        }
        // The word written, as a store's word is keyed: an atomic's word
        // index, a small store's byte address (fixed: its word), a store's
        // word, or a word alone in its memory.
        Operand* base = nullptr;
        int32_t constant = 0;
        bool found;
        if (atomic) {
            found = GlobalToStorage::TryGetSharedAtomicWord(index, base, constant);
        } else if (operation->StorageKind != StorageKind::SharedMemory) {
            found = index == nullptr || index->Type == OperandType::Constant ||
                    GlobalToStorage::TryGetSharedByteAddress(index, base, constant);
            if (base == nullptr && index != nullptr && index->Type == OperandType::Constant)
                constant = static_cast<int32_t>(static_cast<uint32_t>(index->Value) >> 2);
        } else {
            found = GlobalToStorage::TryGetSharedMemoryOffsets(operation, base, constant);
        }
        if (found) {
            SharedAliases(base, constant, id, location, locations, memories);
        } else {
            whole(SharedType, false, id);
        }
        break;
    }
    default:
        break;
    }
}

void AddressFlow::KnowFollowedWords() {
    if (_followedWordsKnown)
        return;
    _followedWordsKnown = true;
    _followedWords.resize(_memories.size());
    _wordGroups.resize(_memories.size());
    for (std::size_t word = 0; word < _followed.size(); word++) {
        if (!_followed[word])
            continue;
        const auto memory = static_cast<std::size_t>(_locationMemory[word]);
        _followedWords[memory].push_back(static_cast<int32_t>(word));
        WordGroups& groups = _wordGroups[memory];
        const Operand* base = _locationKeys[word].Base;
        const auto [place, added] = groups.Index.emplace(base, groups.Lists.size());
        if (added)
            groups.Lists.emplace_back(base, std::vector<int32_t>());
        groups.Lists[place->second].second.push_back(static_cast<int32_t>(word));
    }
}

const std::vector<int32_t>* AddressFlow::FollowedWords(int32_t memory, std::vector<int32_t>& memories) {
    if (memory < 0)
        return nullptr;
    KnowFollowedWords();
    const std::vector<int32_t>& words = _followedWords[static_cast<std::size_t>(memory)];
    if (words.size() > MaxAliasWords) {
        memories.push_back(memory);
        return nullptr;
    }
    return &words;
}

void AddressFlow::EveryWord(int32_t memory, std::vector<int32_t>& locations, std::vector<int32_t>& memories) {
    if (const std::vector<int32_t>* words = FollowedWords(memory, memories); words != nullptr)
        locations.insert(locations.end(), words->begin(), words->end());
}

void AddressFlow::SharedAliases(const Operand* base, int32_t constant, int32_t id, int32_t location,
                                std::vector<int32_t>& locations, std::vector<int32_t>& memories) {
    const int32_t memory = MemoryIndex(SharedType, id, false);
    if (memory < 0)
        return;
    KnowFollowedWords();
    const auto m = static_cast<std::size_t>(memory);
    const WordGroups& groups = _wordGroups[m];
    const auto own = groups.Index.find(base);
    const std::size_t ownWords = own != groups.Index.end() ? groups.Lists[own->second].second.size() : 0;
    // Every word through another register, or a register against a fixed
    // word, may be the word written; so many that the memory is written
    // whole, unless the write is told apart from all but a few.
    const std::size_t others = _followedWords[m].size() - ownWords;
    if (others > MaxAliasWords) {
        memories.push_back(memory);
        return;
    }
    const std::size_t start = locations.size();
    auto near = [&](int32_t nearConstant) {
        const int32_t word = Followed(Location{base, nearConstant, SharedType, id});
        if (word >= 0 && word != location)
            locations.push_back(word);
    };
    if (base == nullptr) {
        // Two fixed words: the same exactly when their indices are.
        near(constant);
    } else {
        // One register, byte constants: 4 or more bytes apart are other
        // words, whatever the register holds.
        for (int32_t distance = -3; distance <= 3; distance++)
            near(static_cast<int32_t>(static_cast<uint32_t>(constant) + static_cast<uint32_t>(distance)));
    }
    if (others + (locations.size() - start) > MaxAliasWords) {
        locations.resize(start);
        memories.push_back(memory);
        return;
    }
    for (const auto& [groupBase, words] : groups.Lists) {
        if (groupBase != base)
            locations.insert(locations.end(), words.begin(), words.end());
    }
    std::sort(locations.begin() + static_cast<std::ptrdiff_t>(start), locations.end());
}

void AddressFlow::Collect(std::span<Operand* const> roots) {
    // The memory operations, block by block in run order, and the stores of
    // each word: gathered when the first word loaded back is met.
    bool scanned = false;
    auto scan = [&]() {
        if (scanned)
            return;
        scanned = true;
        for (BasicBlock* block : RunOrder()) {
            std::vector<Operation*> operations;
            for (INode* node = block->Operations.First(); node != nullptr; node = node->ListNext()) {
                _operationCount++;
                Operation* operation = node->AsOperation();
                if (operation == nullptr || !IsMemoryOperation(operation))
                    continue;
                operations.push_back(operation);
                const int32_t location = LocationOf(operation);
                if (location >= 0 && operation->Inst == Instruction::Store)
                    _stores[static_cast<std::size_t>(location)].push_back(operation);
                // A store that may write other words than its own known one.
                if (operation->Inst == Instruction::Store && IsMemoryWord(operation->StorageKind) &&
                    (location < 0 || operation->StorageKind == StorageKind::SharedMemory)) {
                    const bool shared = operation->StorageKind == StorageKind::SharedMemory;
                    _storesElsewhere[shared ? SharedType : LocalType].push_back(operation);
                }
            }
            if (!operations.empty())
                _memoryBlocks.emplace_back(block, std::move(operations));
        }
    };

    // The values the roots are made of: the terms of adds, the sources of
    // phis, and what the stores of a word loaded back stored.
    std::vector<const Operand*> stack(roots.begin(), roots.end());
    // Room for an add or two per access before the list grows.
    _nodes.reserve(2 * roots.size());
    while (!stack.empty()) {
        const Operand* value = stack.back();
        stack.pop_back();
        if (value == nullptr || value->Type != OperandType::LocalVariable || value->Definition == nullptr ||
            NodeOf(value) >= 0) {
            continue;
        }
        INode* definition = value->Definition;
        const auto index = static_cast<int32_t>(_nodes.size());
        if (definition->AsPhi() != nullptr) {
            _nodes.push_back(MakeNode(NodeKind::Phi, definition, value));
        } else if (Operation* operation = definition->AsOperation(); operation == nullptr) {
            continue;
        } else if (operation->Inst == Instruction::Add && operation->SourcesCount() == 2) {
            _nodes.push_back(MakeNode(NodeKind::Add, operation, value));
        } else if (!_highWords && IsMemoryWord(operation->StorageKind) && operation->Inst == Instruction::Load) {
            scan();
            const int32_t location = LocationOf(operation);
            if (location < 0) {
                AddOther(value, operation, stack);
                continue;
            }
            _nodes.push_back(MakeNode(NodeKind::Load, operation, value));
            _memoryNodes.Set(Key(operation), index);
            if (!_followed[static_cast<std::size_t>(location)]) {
                _followed[static_cast<std::size_t>(location)] = true;
                _anyFollowed = true;
                for (Operation* store : _stores[static_cast<std::size_t>(location)])
                    stack.push_back(store->GetSource(store->SourcesCount() - 1));
                // And what the stores that may write it as another word
                // stored, once per kind of memory.
                std::vector<Operation*>& elsewhere = _storesElsewhere[static_cast<std::size_t>(
                    _memories[static_cast<std::size_t>(_locationMemory[static_cast<std::size_t>(location)])].first)];
                for (Operation* store : elsewhere)
                    stack.push_back(store->GetSource(store->SourcesCount() - 1));
                elsewhere.clear();
            }
            _valueNodes.Set(Key(value), index);
            continue;
        } else if (!_highWords) {
            AddOther(value, operation, stack);
            continue;
        } else {
            continue;
        }
        _valueNodes.Set(Key(value), index);
        for (int i = 0; i < definition->SourcesCount(); i++) {
            if (!OffsetToBase(definition, i))
                stack.push_back(definition->GetSource(i));
        }
    }
}

// ---- Memory words ----

struct AddressFlow::MemoryGraph {
    // The nodes: the blocks by position, then the start.
    int32_t Start = 0;
    std::vector<int32_t> Dominators;
    // Per block: 0, or entered from the start as the head of a chain of
    // blocks (1: the entry, a block of no way in or of several), or on a
    // cycle of blocks of one way in each, none of which the entry reaches
    // (2), where what a word holds comes round the cycle as through no
    // merge.
    std::vector<uint8_t> FromStart;
    // Per block: its ways in, the start's counted, and its two successors
    // (-1: none).
    std::vector<int32_t> Ways;
    std::vector<int32_t> Successors;
    std::optional<Dominance::IteratedFrontier> Frontier;
};

void AddressFlow::PlaceMemory(std::span<BasicBlock* const> blocks) {
    std::vector<std::pair<int32_t, int32_t>> eventRuns;
    std::vector<std::pair<int32_t, int32_t>> wordWrites;
    std::vector<std::pair<int32_t, int32_t>> memoryWrites;
    MemoryGraph graph;
    BuildGraph(blocks, std::span<BasicBlock* const>(_order).subspan(_reached), graph);
    GatherEvents(blocks, graph, eventRuns, wordWrites, memoryWrites);
    std::vector<int32_t> mergeStart;
    std::vector<int32_t> merges;
    PlaceMerges(graph, wordWrites, memoryWrites, mergeStart, merges);
    Rename(graph, eventRuns, mergeStart, merges);
}

namespace {

int32_t PositionOf(std::span<BasicBlock* const> blocks, const BasicBlock* block) {
    const auto index = static_cast<std::size_t>(block->Index);
    if (block->Index < 0 || index >= blocks.size() || blocks[index] != block)
        throw Common::InvalidOperationException("An edge leaves the function's blocks.");
    return block->Index;
}

// The items of pairs (key, item) grouped by key, in their order within a
// key: key k's items are items[start[k] .. start[k + 1]).
void GroupByKey(std::span<const std::pair<int32_t, int32_t>> pairs, std::size_t keys, std::vector<int32_t>& start,
                std::vector<int32_t>& items) {
    start.assign(keys + 1, 0);
    for (const auto& [key, item] : pairs)
        start[static_cast<std::size_t>(key) + 1]++;
    for (std::size_t k = 0; k < keys; k++)
        start[k + 1] += start[k];
    items.resize(pairs.size());
    std::vector<int32_t> fill(start.begin(), start.end() - 1);
    for (const auto& [key, item] : pairs)
        items[static_cast<std::size_t>(fill[static_cast<std::size_t>(key)]++)] = item;
}

} // namespace

bool AddressFlow::StartsWithCaller(const MemoryGraph& graph, int32_t block) const {
    // A block of no way in but the start's (the entry, or one nothing
    // jumps to), or the block a cycle no other block leads to is entered at.
    const auto b = static_cast<std::size_t>(block);
    return _called && graph.FromStart[b] != 0 && (graph.FromStart[b] == 2 || graph.Ways[b] == 1);
}

void AddressFlow::GatherEvents(std::span<BasicBlock* const> blocks, const MemoryGraph& graph,
                               std::vector<std::pair<int32_t, int32_t>>& eventRuns,
                               std::vector<std::pair<int32_t, int32_t>>& wordWrites,
                               std::vector<std::pair<int32_t, int32_t>>& memoryWrites) {
    eventRuns.assign(blocks.size(), {0, 0});
    std::vector<int32_t> locations;
    std::vector<int32_t> memories;
    std::size_t next = 0;
    for (BasicBlock* block : _order) {
        const int32_t position = PositionOf(blocks, block);
        // What a caller left there, every word of every memory.
        if (StartsWithCaller(graph, position)) {
            for (std::size_t memory = 0; memory < _memories.size(); memory++)
                memoryWrites.emplace_back(static_cast<int32_t>(memory), position);
        }
        if (next == _memoryBlocks.size() || _memoryBlocks[next].first != block)
            continue;
        const std::vector<Operation*>& operations = _memoryBlocks[next++].second;
        const auto first = static_cast<int32_t>(_events.size());
        for (Operation* operation : operations) {
            const int32_t location = LocationOf(operation);
            // What it may have written besides the word it stores at: a word
            // that a store or an atomic may be holds what it held or what was
            // written; one a call may write, or one of a memory written
            // whole, holds an address not known from here on (or what a
            // store wrote).
            Overwrites(operation, location, locations, memories);
            const bool call = operation->Inst == Instruction::Call;
            const bool store = operation->Inst == Instruction::Store && IsMemoryWord(operation->StorageKind);
            const Operand* written = store ? operation->GetSource(operation->SourcesCount() - 1) : nullptr;
            if (call ? !locations.empty() || !memories.empty() : !memories.empty()) {
                const auto node = static_cast<int32_t>(_nodes.size());
                _memoryNodes.Set(Key(operation), node);
                _nodes.push_back(MakeNode(NodeKind::Clobber, operation, written));
                // A call forgets the single words it may write as well.
                const std::size_t words = call ? locations.size() : 0;
                _events.push_back(Event{
                    node, -1, static_cast<int32_t>(_overwrittenWords.size()), static_cast<int32_t>(words),
                    static_cast<int32_t>(_overwrittenMemories.size()), static_cast<int32_t>(memories.size())});
                for (std::size_t w = 0; w < words; w++) {
                    _overwrittenWords.push_back(locations[w]);
                    wordWrites.emplace_back(locations[w], position);
                }
                for (int32_t memory : memories) {
                    _overwrittenMemories.push_back(memory);
                    memoryWrites.emplace_back(memory, position);
                }
            }
            if (!call) {
                for (int32_t overwritten : locations) {
                    const auto node = static_cast<int32_t>(_nodes.size());
                    _nodes.push_back(MakeNode(NodeKind::Overwrite, operation, written));
                    _events.push_back(Event{node, overwritten});
                    wordWrites.emplace_back(overwritten, position);
                }
            }
            if (location < 0 || !_followed[static_cast<std::size_t>(location)])
                continue;
            if (operation->Inst == Instruction::Store) {
                const auto node = static_cast<int32_t>(_nodes.size());
                _memoryNodes.Set(Key(operation), node);
                _nodes.push_back(
                    MakeNode(NodeKind::Store, operation, operation->GetSource(operation->SourcesCount() - 1)));
                _events.push_back(Event{node, location});
                wordWrites.emplace_back(location, position);
                continue;
            }
            const int32_t load = _memoryNodes.Find(Key(operation));
            if (load < 0)
                continue; // a load whose value makes no address
            _events.push_back(Event{load, location});
        }
        eventRuns[static_cast<std::size_t>(position)] = {first, static_cast<int32_t>(_events.size()) - first};
    }
}

void AddressFlow::BuildGraph(std::span<BasicBlock* const> blocks, std::span<BasicBlock* const> unreached,
                             MemoryGraph& graph) {
    const std::size_t count = blocks.size();
    const auto start = static_cast<int32_t>(count);
    graph.Start = start;
    graph.FromStart.assign(count, 0);
    auto successors = [&](std::size_t i, auto&& visit) {
        if (const BasicBlock* next = blocks[i]->Next())
            visit(PositionOf(blocks, next));
        if (const BasicBlock* branch = blocks[i]->Branch())
            visit(PositionOf(blocks, branch));
    };

    // The start enters the entry, then what the entry does not reach: each
    // block of no way in, each join not reached from those, and one block
    // of each cycle left (whose blocks have one way in each).
    std::vector<uint8_t> entered(count, 1);
    for (const BasicBlock* block : unreached)
        entered[static_cast<std::size_t>(PositionOf(blocks, block))] = 0;
    std::vector<int32_t> stack;
    auto enter = [&](const BasicBlock* block, uint8_t how) {
        const auto b = static_cast<std::size_t>(PositionOf(blocks, block));
        if (entered[b] != 0)
            return;
        graph.FromStart[b] = how;
        entered[b] = 1;
        stack.push_back(static_cast<int32_t>(b));
        while (!stack.empty()) {
            const auto at = static_cast<std::size_t>(stack.back());
            stack.pop_back();
            successors(at, [&](int32_t successor) {
                if (entered[static_cast<std::size_t>(successor)] == 0) {
                    entered[static_cast<std::size_t>(successor)] = 1;
                    stack.push_back(successor);
                }
            });
        }
    };
    if (count != 0)
        graph.FromStart[0] = 1;
    for (const BasicBlock* block : unreached) {
        if (block->Predecessors.empty())
            enter(block, 1);
    }
    for (const BasicBlock* block : unreached) {
        if (block->Predecessors.size() >= 2)
            enter(block, 1);
    }
    // What is left has one way in per block, each chain of them coming from
    // a cycle: up the chain to a block met twice, which is on the cycle.
    std::vector<uint8_t> climbed(count, 0);
    for (const BasicBlock* block : unreached) {
        const BasicBlock* at = block;
        while (entered[static_cast<std::size_t>(PositionOf(blocks, at))] == 0 &&
               climbed[static_cast<std::size_t>(at->Index)] == 0) {
            climbed[static_cast<std::size_t>(at->Index)] = 1;
            at = at->Predecessors.at(0);
        }
        enter(at, 2);
    }

    // The graph as lists, the start last, and each block's two successors.
    std::vector<int32_t> successorStart(count + 2, 0);
    std::vector<int32_t> successorList;
    std::vector<int32_t> predecessorStart(count + 2, 0);
    std::vector<int32_t> predecessorList;
    std::vector<int32_t> two(2 * (count + 1), -1);
    std::vector<uint8_t> joins(count + 1, 0);
    graph.Ways.assign(count, 0);
    for (std::size_t i = 0; i < count; i++) {
        std::size_t k = 0;
        successors(i, [&](int32_t successor) {
            successorList.push_back(successor);
            two[2 * i + k++] = successor;
        });
        successorStart[i + 1] = static_cast<int32_t>(successorList.size());
        for (const BasicBlock* predecessor : blocks[i]->Predecessors)
            predecessorList.push_back(PositionOf(blocks, predecessor));
        if (graph.FromStart[i] != 0)
            predecessorList.push_back(start);
        predecessorStart[i + 1] = static_cast<int32_t>(predecessorList.size());
        graph.Ways[i] = predecessorStart[i + 1] - predecessorStart[i];
        joins[i] = graph.Ways[i] >= 2 ? 1 : 0;
    }
    for (std::size_t i = 0; i < count; i++) {
        if (graph.FromStart[i] != 0)
            successorList.push_back(static_cast<int32_t>(i));
    }
    successorStart[count + 1] = static_cast<int32_t>(successorList.size());
    predecessorStart[count + 1] = static_cast<int32_t>(predecessorList.size());
    const Dominance::Graph lists{successorStart, successorList, predecessorStart, predecessorList};
    graph.Dominators = Dominance::ImmediateDominators(lists, start);
    // The start is never walked from (it writes nothing and nothing enters
    // it), so its successors are not listed for the frontier.
    graph.Frontier.emplace(two, graph.Dominators, joins);
    two.resize(2 * count);
    graph.Successors = std::move(two);
}

void AddressFlow::PlaceMerges(MemoryGraph& graph, std::span<const std::pair<int32_t, int32_t>> wordWrites,
                              std::span<const std::pair<int32_t, int32_t>> memoryWrites,
                              std::vector<int32_t>& mergeStart, std::vector<int32_t>& merges) {
    const std::size_t count = graph.Ways.size();
    const std::size_t locations = _locations.size();
    _forgotten.assign(locations, false);
    std::vector<int32_t> wordStart;
    std::vector<int32_t> wordBlocks;
    GroupByKey(wordWrites, locations, wordStart, wordBlocks);
    std::vector<int32_t> memoryStart;
    std::vector<int32_t> memoryBlocks;
    GroupByKey(memoryWrites, _memories.size(), memoryStart, memoryBlocks);
    // A key's blocks, each once (a block's writes are next to each other).
    auto writers = [](std::span<const int32_t> start, std::span<const int32_t> items, std::size_t key) {
        std::vector<int32_t> blocks;
        for (int32_t k = start[key]; k < start[key + 1]; k++) {
            const int32_t block = items[static_cast<std::size_t>(k)];
            if (blocks.empty() || blocks.back() != block)
                blocks.push_back(block);
        }
        return blocks;
    };

    int64_t left = MergeBudgetPerOperation * (_operationCount + static_cast<int64_t>(count));
    Dominance::IteratedFrontier& frontier = *graph.Frontier;
    // The frontier of a set of writing blocks (in run order), worked out
    // once, with its number (Id) among them; null where the budget ran out.
    struct Merges {
        std::vector<int32_t> Blocks;
        int32_t Id = 0;
    };
    std::map<std::vector<int32_t>, Merges> frontiers;
    auto frontierOf = [&](std::vector<int32_t> writing) -> const Merges* {
        auto found = frontiers.find(writing);
        if (found != frontiers.end())
            return &found->second;
        if (!frontier.Compute(writing, left)) {
            left = 0;
            return nullptr;
        }
        const std::span<const int32_t> result = frontier.Result();
        Merges merges{std::vector<int32_t>(result.begin(), result.end()), static_cast<int32_t>(frontiers.size())};
        return &frontiers.emplace(std::move(writing), std::move(merges)).first->second;
    };
    // Per memory, once asked for: the frontier of its writes of every word
    // and the ways into its blocks. A word's merges take those blocks and
    // the blocks of its own frontier outside them, whose ways are summed
    // once per frontier and memory: what a word would cost is known before
    // any of its blocks is looked at, so that a word that does not fit
    // costs nothing (a memory written whole in many places would else cost
    // each of its words all those places).
    struct WholeMemory {
        bool Asked = false;
        const Merges* Frontier = nullptr;
        int64_t Ways = 0;
    };
    std::vector<WholeMemory> wholes(_memories.size());
    // The blocks of the memories' frontiers (memory << 32 | block), and the
    // ways into each frontier's blocks outside a memory's (Id << 32 |
    // memory), plus one.
    Common::KeyedTable<int64_t, 0> inWhole;
    Common::KeyedTable<int64_t, 0> waysBeyond;
    auto pair = [](std::size_t high, int32_t low) {
        return static_cast<uint64_t>(high) << 32 | static_cast<uint32_t>(low);
    };

    // The words that fit, with their frontiers; the merges they take in
    // all, and the ways into them.
    struct Fit {
        std::size_t Location;
        const Merges* Own;
        const Merges* Whole;
    };
    std::vector<Fit> fits;
    Common::KeyedTable<int64_t, 0> blocksBeyond;
    std::size_t total = 0;
    const int64_t budget = left;
    for (std::size_t location = 0; location < locations; location++) {
        if (!_followed[location])
            continue;
        const auto memory = static_cast<std::size_t>(_locationMemory[location]);
        WholeMemory& whole = wholes[memory];
        if (!whole.Asked) {
            whole.Asked = true;
            whole.Frontier = frontierOf(writers(memoryStart, memoryBlocks, memory));
            if (whole.Frontier != nullptr) {
                for (int32_t block : whole.Frontier->Blocks) {
                    whole.Ways += graph.Ways[static_cast<std::size_t>(block)];
                    inWhole.Set(pair(memory, block), 1);
                }
            }
        }
        const Merges* own = frontierOf(writers(wordStart, wordBlocks, location));
        if (own == nullptr || whole.Frontier == nullptr) {
            _forgotten[location] = true;
            continue;
        }
        // Its merges: where its own writes meet, and where writes of any
        // word of its memory do, each block once.
        const uint64_t beyondKey = pair(static_cast<std::size_t>(own->Id), static_cast<int32_t>(memory));
        int64_t beyond = waysBeyond.Find(beyondKey) - 1;
        if (beyond < 0) {
            beyond = 0;
            int64_t blocks = 0;
            for (int32_t block : own->Blocks) {
                if (inWhole.Find(pair(memory, block)) == 0) {
                    beyond += graph.Ways[static_cast<std::size_t>(block)];
                    blocks++;
                }
            }
            waysBeyond.Set(beyondKey, beyond + 1);
            blocksBeyond.Set(beyondKey, blocks + 1);
        }
        const int64_t cost = whole.Ways + beyond;
        if (cost > left) {
            _forgotten[location] = true;
            continue;
        }
        left -= cost;
        fits.push_back(Fit{location, own, whole.Frontier});
        total += whole.Frontier->Blocks.size() + static_cast<std::size_t>(blocksBeyond.Find(beyondKey) - 1);
    }

    // Every block has two ways in or more: placing them takes at most what
    // was charged.
    std::vector<std::pair<int32_t, int32_t>> placed; // (block, merge)
    placed.reserve(total);
    _nodes.reserve(_nodes.size() + total);
    _mergeInputs.reserve(static_cast<std::size_t>(std::max<int64_t>(0, budget - left)));
    std::vector<uint32_t> seen(count, 0);
    uint32_t word = 0;
    for (const Fit& fit : fits) {
        word++;
        for (const Merges* part : {fit.Own, fit.Whole}) {
            for (int32_t block : part->Blocks) {
                if (seen[static_cast<std::size_t>(block)] == word)
                    continue;
                seen[static_cast<std::size_t>(block)] = word;
                const auto node = static_cast<int32_t>(_nodes.size());
                _nodes.push_back(MakeNode(NodeKind::Merge, nullptr, nullptr));
                _nodes.back().Location = static_cast<int32_t>(fit.Location);
                placed.emplace_back(block, node);
            }
        }
    }
    GroupByKey(placed, count, mergeStart, merges);
}

void AddressFlow::Rename(const MemoryGraph& graph, std::span<const std::pair<int32_t, int32_t>> eventRuns,
                         std::span<const int32_t> mergeStart, std::span<const int32_t> merges) {
    // The last write of each word and of each memory (every word of it) on
    // the way down the dominator tree, with when it was met: the later of a
    // word's and its memory's is the word's.
    struct Last {
        int32_t Node = -1;
        int32_t Time = -1;
    };
    struct Undo {
        bool Memory;
        int32_t Index;
        Last Before;
    };
    std::vector<Last> words(_locations.size());
    std::vector<Last> memories(_memories.size());
    std::vector<Undo> undo;
    int32_t clock = 0;
    // The ways into merges on cycles of blocks of one way in each.
    std::vector<std::pair<int32_t, int32_t>> cycleInputs;
    auto write = [&](bool memory, int32_t index, int32_t node) {
        Last& last = memory ? memories[static_cast<std::size_t>(index)] : words[static_cast<std::size_t>(index)];
        undo.push_back(Undo{memory, index, last});
        last = Last{node, ++clock};
    };
    auto reaching = [&](int32_t location) {
        const Last& word = words[static_cast<std::size_t>(location)];
        const Last& memory = memories[static_cast<std::size_t>(_locationMemory[static_cast<std::size_t>(location)])];
        return memory.Time > word.Time ? memory : word;
    };

    // Per block: the first time met on the chain of blocks of one way in
    // that leads to it, from the block that heads the chain (a load reads
    // a write from there on along the chain, through no merge), and
    // whether that head is a merge of ways.
    const std::size_t count = graph.Ways.size();
    std::vector<int32_t> chainStart(count, 0);
    std::vector<uint8_t> chainMerged(count, 0);
    const Dominance::IteratedFrontier& frontier = *graph.Frontier;
    std::vector<std::pair<int32_t, int64_t>> stack; // (node, undo mark; -1 when entered)
    stack.emplace_back(graph.Start, -1);
    while (!stack.empty()) {
        const auto [at, mark] = stack.back();
        stack.pop_back();
        if (mark >= 0) {
            for (; undo.size() > static_cast<std::size_t>(mark); undo.pop_back()) {
                const Undo& u = undo.back();
                (u.Memory ? memories : words)[static_cast<std::size_t>(u.Index)] = u.Before;
            }
            continue;
        }
        stack.emplace_back(at, static_cast<int64_t>(undo.size()));
        const std::span<const int32_t> children = frontier.Children(at);
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            stack.emplace_back(*child, -1);
        if (at == graph.Start)
            continue;

        const auto b = static_cast<std::size_t>(at);
        const int32_t ways = graph.Ways[b] - (graph.FromStart[b] != 0 ? 1 : 0);
        if (graph.FromStart[b] == 2) {
            chainStart[b] = std::numeric_limits<int32_t>::min();
            chainMerged[b] = 0;
        } else if (at == 0 || ways != 1) {
            chainStart[b] = clock + 1;
            chainMerged[b] = ways != 0 ? 1 : 0;
        } else {
            // One way in: its dominator is the block before it.
            const auto before = static_cast<std::size_t>(graph.Dominators[b]);
            chainStart[b] = chainStart[before];
            chainMerged[b] = chainMerged[before];
        }

        // What the caller left, before the merges of the ways round a cycle.
        if (StartsWithCaller(graph, at)) {
            if (_callerWrite < 0) {
                _callerWrite = static_cast<int32_t>(_nodes.size());
                _nodes.push_back(MakeNode(NodeKind::Clobber, nullptr, nullptr));
            }
            for (std::size_t memory = 0; memory < memories.size(); memory++)
                write(true, static_cast<int32_t>(memory), _callerWrite);
        }
        for (int32_t m = mergeStart[b]; m < mergeStart[b + 1]; m++) {
            const int32_t merge = merges[static_cast<std::size_t>(m)];
            write(false, _nodes[static_cast<std::size_t>(merge)].Location, merge);
        }
        const auto [first, length] = eventRuns[b];
        for (int32_t e = first; e < first + length; e++) {
            const Event& event = _events[static_cast<std::size_t>(e)];
            Node& node = _nodes[static_cast<std::size_t>(event.Node)];
            if (event.Location < 0) {
                for (int32_t w = event.FirstWord; w < event.FirstWord + event.WordCount; w++)
                    write(false, _overwrittenWords[static_cast<std::size_t>(w)], event.Node);
                for (int32_t w = event.FirstMemory; w < event.FirstMemory + event.MemoryCount; w++)
                    write(true, _overwrittenMemories[static_cast<std::size_t>(w)], event.Node);
                continue;
            }
            if (_forgotten[static_cast<std::size_t>(event.Location)]) {
                if (node.Kind == NodeKind::Load)
                    node.Reads = ReadsForgotten;
                continue;
            }
            // A load, or an overwrite, which reads what the word held.
            if (node.Kind != NodeKind::Store) {
                const Last last = reaching(event.Location);
                if (last.Node >= 0) {
                    node.Reads = last.Node;
                    node.ReadsAlong = last.Time >= chainStart[b];
                } else {
                    node.Reads = chainMerged[b] != 0 ? ReadsNothingMerged : ReadsNothing;
                }
            }
            if (node.Kind != NodeKind::Load)
                write(false, event.Location, event.Node);
        }
        // What each way out brings to the merges it enters.
        for (std::size_t k = 0; k < 2; k++) {
            const int32_t successor = graph.Successors[2 * b + k];
            if (successor < 0)
                continue;
            const auto s = static_cast<std::size_t>(successor);
            for (int32_t m = mergeStart[s]; m < mergeStart[s + 1]; m++) {
                const int32_t merge = merges[static_cast<std::size_t>(m)];
                const Last last = reaching(_nodes[static_cast<std::size_t>(merge)].Location);
                if (last.Node < 0)
                    continue;
                _mergeInputs.emplace_back(merge, last.Node);
                if (graph.FromStart[s] == 2)
                    cycleInputs.emplace_back(merge, last.Node);
            }
        }
    }

    // On a cycle of blocks of one way in each, what a word holds comes
    // round the cycle from its last write, through no merge: a load reads
    // that write, the one way into the merge where the start enters the
    // cycle.
    if (cycleInputs.empty())
        return;
    std::sort(cycleInputs.begin(), cycleInputs.end());
    for (const Event& event : _events) {
        Node& node = _nodes[static_cast<std::size_t>(event.Node)];
        if (node.Kind != NodeKind::Load || node.Reads < 0)
            continue;
        auto found = std::lower_bound(cycleInputs.begin(), cycleInputs.end(), std::make_pair(node.Reads, INT32_MIN));
        if (found == cycleInputs.end() || found->first != node.Reads)
            continue;
        node.Reads = found->second;
        node.ReadsAlong = true;
    }
}

// ---- Working out the sets ----

void AddressFlow::Link() {
    // What each node reads, as (read, reader) pairs, then grouped both ways.
    std::vector<std::pair<int32_t, int32_t>> edges;
    edges.reserve(2 * _nodes.size() + _mergeInputs.size());
    auto reads = [&](const Operand* value, int32_t reader) {
        if (value == nullptr || value->Type != OperandType::LocalVariable)
            return;
        if (const int32_t found = NodeOf(value); found >= 0)
            edges.emplace_back(found, reader);
    };
    for (std::size_t i = 0; i < _nodes.size(); i++) {
        const Node& node = _nodes[i];
        const auto reader = static_cast<int32_t>(i);
        switch (node.Kind) {
        case NodeKind::Add:
        case NodeKind::Phi:
        case NodeKind::Other:
            for (int s = 0; s < node.Ir->SourcesCount(); s++)
                reads(node.Ir->GetSource(s), reader);
            break;
        case NodeKind::Store:
        case NodeKind::Clobber:
            reads(node.Value, reader);
            break;
        case NodeKind::Load:
            if (node.Reads >= 0)
                edges.emplace_back(node.Reads, reader);
            break;
        case NodeKind::Overwrite:
            if (node.Reads >= 0)
                edges.emplace_back(node.Reads, reader);
            reads(node.Value, reader);
            break;
        case NodeKind::Merge:
            break;
        }
    }
    for (const auto& [merge, input] : _mergeInputs)
        edges.emplace_back(input, merge);
    GroupByKey(edges, _nodes.size(), _readerStart, _readers);
    for (auto& [read, reader] : edges)
        std::swap(read, reader);
    GroupByKey(edges, _nodes.size(), _inputStart, _inputs);
}

std::vector<int32_t> AddressFlow::EvaluationOrder() const {
    // Depth first through what each node reads, each node placed once all
    // it reads is placed: a node read round a loop (one on the walk's own
    // way down) is placed after its reader. Every node is a root in turn.
    std::vector<int32_t> order;
    order.reserve(_nodes.size());
    std::vector<uint8_t> visited(_nodes.size(), 0);
    std::vector<std::pair<int32_t, int32_t>> stack; // (node, next input)
    for (std::size_t root = 0; root < _nodes.size(); root++) {
        if (visited[root] != 0)
            continue;
        visited[root] = 1;
        stack.emplace_back(static_cast<int32_t>(root), _inputStart[root]);
        while (!stack.empty()) {
            auto& [node, next] = stack.back();
            if (next < _inputStart[static_cast<std::size_t>(node) + 1]) {
                const int32_t input = _inputs[static_cast<std::size_t>(next++)];
                if (visited[static_cast<std::size_t>(input)] == 0) {
                    visited[static_cast<std::size_t>(input)] = 1;
                    stack.emplace_back(input, _inputStart[static_cast<std::size_t>(input)]);
                }
                continue;
            }
            order.push_back(node);
            stack.pop_back();
        }
    }
    return order;
}

void AddressFlow::Solve() {
    // Every node once in order, then again, least position first, whenever
    // what it reads has grown since: one round for code without loops.
    const std::vector<int32_t> order = EvaluationOrder();
    std::vector<int32_t> position(_nodes.size());
    for (std::size_t p = 0; p < order.size(); p++) {
        position[static_cast<std::size_t>(order[p])] = static_cast<int32_t>(p);
        _nodes[static_cast<std::size_t>(order[p])].Queued = true;
    }
    std::vector<int32_t> heap; // positions, least on top
    auto visit = [&](int32_t index) {
        _nodes[static_cast<std::size_t>(index)].Queued = false;
        if (!Evaluate(index))
            return;
        const auto from = static_cast<std::size_t>(_readerStart[static_cast<std::size_t>(index)]);
        const auto to = static_cast<std::size_t>(_readerStart[static_cast<std::size_t>(index) + 1]);
        for (std::size_t r = from; r < to; r++) {
            Node& reader = _nodes[static_cast<std::size_t>(_readers[r])];
            if (!reader.Queued) {
                reader.Queued = true;
                heap.push_back(position[static_cast<std::size_t>(_readers[r])]);
                std::push_heap(heap.begin(), heap.end(), std::greater<>());
            }
        }
    };
    for (const int32_t index : order)
        visit(index);
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), std::greater<>());
        const int32_t at = heap.back();
        heap.pop_back();
        visit(order[static_cast<std::size_t>(at)]);
    }
}

bool AddressFlow::Evaluate(int32_t index) {
    Node& node = _nodes[static_cast<std::size_t>(index)];
    int32_t set = 0;
    const Operand* only = node.OnlyValue;
    bool many = node.ManyValues;
    int32_t store = node.OnlyStore;
    switch (node.Kind) {
    case NodeKind::Add:
        set = Sum(SetOfOperand(node.Ir->GetSource(0)), SetOfOperand(node.Ir->GetSource(1)));
        break;
    case NodeKind::Phi: {
        std::vector<int32_t>& sources = _scratch;
        sources.clear();
        for (int s = 0; s < node.Ir->SourcesCount(); s++) {
            const Operand* source = node.Ir->GetSource(s);
            if (source->Type != OperandType::Undefined)
                sources.push_back(SetOfOperand(source));
        }
        set = Join(sources, true);
        break;
    }
    case NodeKind::Load:
        if (node.Reads == ReadsForgotten || (node.Reads == ReadsNothing && _called)) {
            // A word not followed, or a caller's: an address not known.
            set = Unknown;
            many = true;
            store = ManyStores;
        } else if (node.Reads < 0) {
            // Nothing through a merge of roads holds nothing yet, as the
            // merge would; otherwise no address.
            set = node.Reads == ReadsNothingMerged ? 0 : 1;
        } else {
            const Node& word = _nodes[static_cast<std::size_t>(node.Reads)];
            set = word.SetId;
            only = word.OnlyValue;
            many = word.ManyValues;
            store = word.OnlyStore;
        }
        break;
    case NodeKind::Store:
        set = SetOfOperand(node.Value);
        only = node.Value;
        store = index;
        break;
    case NodeKind::Clobber:
        // Forgotten, or what the write may have stored there.
        set = Unknown;
        if (node.Value != nullptr) {
            const int32_t both[] = {Unknown, SetOfOperand(node.Value)};
            set = Join(both, true);
        }
        many = true;
        store = ManyStores;
        break;
    case NodeKind::Other:
        set = OtherSet(node.Ir->AsOperation());
        break;
    case NodeKind::Overwrite: {
        // What the word held, or what was written there (not known but a
        // store's value).
        std::vector<int32_t>& sets = _scratch;
        sets.clear();
        if (node.Reads >= 0) {
            sets.push_back(_nodes[static_cast<std::size_t>(node.Reads)].SetId);
        } else if (node.Reads == ReadsNothing && _called) {
            sets.push_back(Unknown);
        }
        sets.push_back(node.Value != nullptr ? SetOfOperand(node.Value) : Unknown);
        set = Join(sets, true);
        many = true;
        store = ManyStores;
        break;
    }
    case NodeKind::Merge: {
        std::vector<int32_t>& sets = _scratch;
        sets.clear();
        const auto from = static_cast<std::size_t>(_inputStart[static_cast<std::size_t>(index)]);
        const auto to = static_cast<std::size_t>(_inputStart[static_cast<std::size_t>(index) + 1]);
        for (std::size_t k = from; k < to; k++) {
            const Node& word = _nodes[static_cast<std::size_t>(_inputs[k])];
            if (word.SetId == 0 && word.OnlyValue == nullptr && !word.ManyValues)
                continue;
            sets.push_back(word.SetId);
            if (word.ManyValues || (only != nullptr && word.OnlyValue != nullptr && word.OnlyValue != only)) {
                many = true;
            } else if (only == nullptr) {
                only = word.OnlyValue;
            }
            if (word.OnlyStore == ManyStores || (store >= 0 && word.OnlyStore >= 0 && word.OnlyStore != store)) {
                store = ManyStores;
            } else if (store == NoStore) {
                store = word.OnlyStore;
            }
        }
        // One value stored on every road is that value; several are merged.
        set = Join(sets, many);
        break;
    }
    }
    // The sets only grow: what was known stays known.
    if (node.SetId != 0 && set != node.SetId) {
        const int32_t both[] = {node.SetId, set};
        set = Join(both, false);
    }
    const bool changed =
        set != node.SetId || only != node.OnlyValue || many != node.ManyValues || store != node.OnlyStore;
    node.SetId = set;
    node.OnlyValue = only;
    node.ManyValues = many;
    node.OnlyStore = store;
    return changed;
}

} // namespace Zerivox::Graphics::Shader::Translation::Optimizations
