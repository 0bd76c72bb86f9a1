#include "Zerivox.Graphics.Shader/Translation/Optimizations/GlobalToStorageFlow.h"

#include <algorithm>
#include <functional>

#include "Zerivox.Graphics.Shader/IntermediateRepresentation/InstructionExtensions.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/NodeList.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/PhiNode.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/StorageKind.h"
#include "Zerivox.Graphics.Shader/Translation/FunctionMemoryWrites.h"
#include "Zerivox.Graphics.Shader/Translation/Optimizations/GlobalToStorage.h"

namespace Zerivox::Graphics::Shader::Translation::Optimizations {

using namespace IntermediateRepresentation;

namespace {

uint64_t PlaceKey(int32_t location, const BasicBlock* block) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(location)) << 32) | static_cast<uint32_t>(block->Index);
}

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

// Sorts and removes repeats.
template <class T>
void Normalize(std::vector<T>& items) {
    std::sort(items.begin(), items.end());
    items.erase(std::unique(items.begin(), items.end()), items.end());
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
    : _highWords(highWords), _calls(calls), _guestLocalMemory(guestLocalMemory), _called(called) {
    _sets.emplace_back(); // nothing yet
    _sets.emplace_back(); // no address
    _sets.back().None = true;
    Set unknown;
    unknown.Unknown = true;
    Intern(std::move(unknown));
    if (blocks.empty())
        return;
    _entry = blocks[0];

    // Reverse postorder from the entry, without recursion.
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
    enter(_entry);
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
    for (std::size_t i = 0; i < blocks.size(); i++) {
        if (seen[i] == 0)
            _order.push_back(blocks[i]);
    }

    Collect(roots);
    Link();
    Solve();
}

const AddressFlow::Set& AddressFlow::Of(const Operand* value) const {
    const int32_t id = SetOfOperand(value);
    return _sets[static_cast<std::size_t>(id == 0 ? 1 : id)];
}

const AddressFlow::Node* AddressFlow::LoadWithOnlyStore(const Operation* load) const {
    auto found = load->Dest() != nullptr ? _valueNodes.find(load->Dest()) : _valueNodes.end();
    if (found == _valueNodes.end())
        return nullptr;
    const Node& node = _nodes[static_cast<std::size_t>(found->second)];
    return node.Kind == NodeKind::Load && node.OnlyStore >= 0 ? &node : nullptr;
}

const Operation* AddressFlow::OnlyStore(const Operation* load) const {
    const Node* node = LoadWithOnlyStore(load);
    return node != nullptr ? _nodes[static_cast<std::size_t>(node->OnlyStore)].Ir->AsOperation() : nullptr;
}

bool AddressFlow::ReadsStoreBefore(const Operation* load) const {
    const Node* node = LoadWithOnlyStore(load);
    return node != nullptr && node->Reads == node->OnlyStore;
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
    std::vector<int32_t>& same = _setIndex[h];
    for (int32_t id : same) {
        if (_sets[static_cast<std::size_t>(id)] == set)
            return id;
    }
    const auto id = static_cast<int32_t>(_sets.size());
    _sets.push_back(std::move(set));
    same.push_back(id);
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
    auto [found, added] = _leaves.try_emplace(key, 0);
    if (added) {
        Set base;
        base.Bases.push_back(key);
        found->second = const_cast<AddressFlow*>(this)->Intern(std::move(base));
    }
    return found->second;
}

int32_t AddressFlow::SetOfOperand(const Operand* value) const {
    if (value->Type == OperandType::LocalVariable) {
        if (auto found = _valueNodes.find(value); found != _valueNodes.end())
            return _nodes[static_cast<std::size_t>(found->second)].SetId;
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
    _valueNodes.emplace(value, index);
    for (int i = 0; i < operation->SourcesCount(); i++)
        stack.push_back(operation->GetSource(i));
}

int32_t AddressFlow::Join(std::span<const int32_t> sets, bool merge) {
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
        r.Bases.insert(r.Bases.end(), s.Bases.begin(), s.Bases.end());
        r.Pairs.insert(r.Pairs.end(), s.Pairs.begin(), s.Pairs.end());
    }
    if (!any)
        return 0;
    if (merge && (!r.Bases.empty() || !r.Pairs.empty()))
        r.Merged = true;
    return Finish(std::move(r));
}

int32_t AddressFlow::Finish(Set set) {
    Normalize(set.Bases);
    Normalize(set.Pairs);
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

const std::vector<int32_t>* AddressFlow::FollowedWords(int32_t memory, std::vector<int32_t>& memories) {
    if (memory < 0)
        return nullptr;
    if (!_followedWordsKnown) {
        _followedWordsKnown = true;
        _followedWords.resize(_memories.size());
        for (std::size_t word = 0; word < _followed.size(); word++) {
            if (_followed[word])
                _followedWords[static_cast<std::size_t>(_locationMemory[word])].push_back(static_cast<int32_t>(word));
        }
    }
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
    const std::vector<int32_t>* words = FollowedWords(MemoryIndex(SharedType, id, false), memories);
    if (words == nullptr)
        return;
    for (const int32_t word : *words) {
        if (word == location)
            continue;
        const Location& other = _locationKeys[static_cast<std::size_t>(word)];
        bool alias;
        if (base == nullptr && other.Base == nullptr) {
            // Two fixed words: the same exactly when their indices are.
            alias = constant == other.Constant;
        } else if (base != other.Base) {
            // Another register, or a register against a fixed word: they
            // may name the same word.
            alias = true;
        } else {
            // One register, byte constants: 4 or more bytes apart are other
            // words, whatever the register holds.
            const uint32_t distance = static_cast<uint32_t>(other.Constant) - static_cast<uint32_t>(constant);
            alias = distance < 4u || distance > 0xFFFFFFFCu;
        }
        if (alias)
            locations.push_back(word);
    }
}

void AddressFlow::Collect(std::span<Operand* const> roots) {
    // The memory operations, block by block in run order, and the stores of
    // each word: gathered when the first word loaded back is met.
    bool scanned = false;
    auto scan = [&]() {
        if (scanned)
            return;
        scanned = true;
        for (BasicBlock* block : _order) {
            std::vector<Operation*> operations;
            for (INode* node = block->Operations.First(); node != nullptr; node = node->ListNext()) {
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
    while (!stack.empty()) {
        const Operand* value = stack.back();
        stack.pop_back();
        if (value == nullptr || value->Type != OperandType::LocalVariable || value->Definition == nullptr ||
            _valueNodes.contains(value)) {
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
            _memoryNodes.emplace(operation, index);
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
            _valueNodes.emplace(value, index);
            continue;
        } else if (!_highWords) {
            AddOther(value, operation, stack);
            continue;
        } else {
            continue;
        }
        _valueNodes.emplace(value, index);
        for (int i = 0; i < definition->SourcesCount(); i++) {
            if (!OffsetToBase(definition, i))
                stack.push_back(definition->GetSource(i));
        }
    }

    // What each word loaded back holds where it is loaded.
    std::vector<std::pair<int32_t, std::pair<int32_t, BasicBlock*>>> pending;
    for (const auto& [block, operations] : _memoryBlocks)
        CollectMemory(block, operations, pending);
    std::vector<int32_t> merges;
    for (const auto& [load, place] : pending)
        _nodes[static_cast<std::size_t>(load)].Reads = ReadAtEntry(place.first, place.second, merges);
    // Each merge takes what every way into its block brings; reading that
    // may make more merges.
    while (!merges.empty()) {
        const int32_t merge = merges.back();
        merges.pop_back();
        const int32_t location = _nodes[static_cast<std::size_t>(merge)].Location;
        BasicBlock* block = _nodes[static_cast<std::size_t>(merge)].Block;
        std::vector<int32_t> inputs;
        inputs.reserve(block->Predecessors.size());
        for (BasicBlock* predecessor : block->Predecessors) {
            int32_t input = EndOf(location, predecessor);
            if (input < 0)
                input = ReadAtEntry(location, predecessor, merges);
            inputs.push_back(input);
        }
        _nodes[static_cast<std::size_t>(merge)].Inputs = std::move(inputs);
    }
}

void AddressFlow::CollectMemory(BasicBlock* block, std::span<Operation* const> operations,
                                std::vector<std::pair<int32_t, std::pair<int32_t, BasicBlock*>>>& pending) {
    std::unordered_map<int32_t, Def> current;
    // Per memory: the last write that may have changed any of its words.
    std::vector<Def> clobbers(_memories.size(), Def{-1, -1});
    int32_t sequence = 0;
    std::vector<int32_t> locations;
    std::vector<int32_t> memories;
    // What a load or a write that may keep a word reads of it: its last
    // write in the block so far, or what it holds where the block starts.
    auto read = [&](int32_t node, int32_t location) {
        Def def{-1, -1};
        if (auto found = current.find(location); found != current.end())
            def = found->second;
        const Def& clobber = clobbers[static_cast<std::size_t>(_locationMemory[static_cast<std::size_t>(location)])];
        if (clobber.Node >= 0 && clobber.Sequence > def.Sequence)
            def = clobber;
        if (def.Node >= 0) {
            _nodes[static_cast<std::size_t>(node)].Reads = def.Node;
        } else {
            pending.emplace_back(node, std::make_pair(location, block));
        }
    };
    for (Operation* operation : operations) {
        const int32_t location = LocationOf(operation);
        // What it may have written besides the word it stores at: a word
        // that a store or an atomic may be holds what it held or what was
        // written; one a call may write, or one of a memory written whole,
        // holds an address not known from here on (or what a store wrote).
        Overwrites(operation, location, locations, memories);
        const bool call = operation->Inst == Instruction::Call;
        const bool store = operation->Inst == Instruction::Store && IsMemoryWord(operation->StorageKind);
        const Operand* written = store ? operation->GetSource(operation->SourcesCount() - 1) : nullptr;
        if (call ? !locations.empty() || !memories.empty() : !memories.empty()) {
            const Def def{static_cast<int32_t>(_nodes.size()), sequence++};
            _memoryNodes.emplace(operation, def.Node);
            _nodes.push_back(MakeNode(NodeKind::Clobber, operation, written));
            for (int32_t memory : memories)
                clobbers[static_cast<std::size_t>(memory)] = def;
            if (call) {
                for (int32_t overwritten : locations)
                    current[overwritten] = def;
            }
        }
        if (!call) {
            for (int32_t overwritten : locations) {
                const auto node = static_cast<int32_t>(_nodes.size());
                _nodes.push_back(MakeNode(NodeKind::Overwrite, operation, written));
                read(node, overwritten);
                current[overwritten] = Def{node, sequence++};
            }
        }
        if (location < 0 || !_followed[static_cast<std::size_t>(location)])
            continue;
        if (operation->Inst == Instruction::Store) {
            const auto index = static_cast<int32_t>(_nodes.size());
            _memoryNodes.insert_or_assign(operation, index);
            _nodes.push_back(
                MakeNode(NodeKind::Store, operation, operation->GetSource(operation->SourcesCount() - 1)));
            current[location] = Def{index, sequence++};
            continue;
        }
        auto load = _memoryNodes.find(operation);
        if (load == _memoryNodes.end())
            continue; // a load whose value makes no address
        read(load->second, location);
    }
    for (const auto& [location, def] : current)
        _ends.emplace(PlaceKey(location, block), def);
    for (std::size_t memory = 0; memory < clobbers.size(); memory++) {
        if (clobbers[memory].Node >= 0)
            _clobbers.emplace(PlaceKey(static_cast<int32_t>(memory), block), clobbers[memory]);
    }
}

int32_t AddressFlow::EndOf(int32_t location, const BasicBlock* block) const {
    Def def{-1, -1};
    if (auto found = _ends.find(PlaceKey(location, block)); found != _ends.end())
        def = found->second;
    const int32_t memory = _locationMemory[static_cast<std::size_t>(location)];
    auto clobber = _clobbers.find(PlaceKey(memory, block));
    if (clobber != _clobbers.end() && clobber->second.Sequence > def.Sequence)
        def = clobber->second;
    return def.Node;
}

int32_t AddressFlow::ReadAtEntry(int32_t location, BasicBlock* block, std::vector<int32_t>& merges) {
    // Up a chain of blocks with one way in each, to a store, a block of
    // several ways in (a merge) or the entry; every block of the chain
    // starts with the same word.
    std::vector<BasicBlock*> chain;
    int32_t result = -1;
    for (BasicBlock* at = block;;) {
        const uint64_t key = PlaceKey(location, at);
        if (auto found = _entries.find(key); found != _entries.end()) {
            result = found->second;
            break;
        }
        if (at->Predecessors.empty()) {
            // Nothing stored before the function starts.
            _entries.emplace(key, -1);
            break;
        }
        if (at == _entry || at->Predecessors.size() != 1) {
            // The entry is entered from the function's start as well, where
            // nothing is stored yet.
            result = static_cast<int32_t>(_nodes.size());
            _nodes.push_back(MakeNode(NodeKind::Merge, nullptr, nullptr));
            _nodes.back().Location = location;
            _nodes.back().Block = at;
            _entries.emplace(key, result);
            merges.push_back(result);
            break;
        }
        // A cycle of such blocks (code the entry does not reach) ends here.
        _entries.emplace(key, -1);
        chain.push_back(at);
        at = at->Predecessors[0];
        if (const int32_t end = EndOf(location, at); end >= 0) {
            result = end;
            break;
        }
    }
    for (BasicBlock* at : chain)
        _entries[PlaceKey(location, at)] = result;
    return result;
}

void AddressFlow::Link() {
    // What each node reads, as (read, reader) pairs, then grouped by read.
    std::vector<std::pair<int32_t, int32_t>> edges;
    auto reads = [&](const Operand* value, int32_t reader) {
        if (value == nullptr || value->Type != OperandType::LocalVariable)
            return;
        if (auto found = _valueNodes.find(value); found != _valueNodes.end())
            edges.emplace_back(found->second, reader);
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
            for (int32_t input : node.Inputs) {
                if (input >= 0)
                    edges.emplace_back(input, reader);
            }
            break;
        }
    }
    _readerStart.assign(_nodes.size() + 1, 0);
    for (const auto& [read, reader] : edges)
        _readerStart[static_cast<std::size_t>(read) + 1]++;
    for (std::size_t i = 1; i < _readerStart.size(); i++)
        _readerStart[i] += _readerStart[i - 1];
    _readers.resize(edges.size());
    std::vector<int32_t> fill(_readerStart.begin(), _readerStart.end() - 1);
    for (const auto& [read, reader] : edges)
        _readers[static_cast<std::size_t>(fill[static_cast<std::size_t>(read)]++)] = reader;
}

void AddressFlow::Solve() {
    // Every node once in the order the code runs, then again whenever what
    // it reads has grown.
    std::deque<int32_t> queue;
    for (std::size_t i = 0; i < _nodes.size(); i++) {
        queue.push_back(static_cast<int32_t>(i));
        _nodes[i].Queued = true;
    }
    while (!queue.empty()) {
        const int32_t index = queue.front();
        queue.pop_front();
        Node& node = _nodes[static_cast<std::size_t>(index)];
        node.Queued = false;
        if (!Evaluate(index))
            continue;
        const auto from = static_cast<std::size_t>(_readerStart[static_cast<std::size_t>(index)]);
        const auto to = static_cast<std::size_t>(_readerStart[static_cast<std::size_t>(index) + 1]);
        for (std::size_t r = from; r < to; r++) {
            Node& reader = _nodes[static_cast<std::size_t>(_readers[r])];
            if (!reader.Queued) {
                reader.Queued = true;
                queue.push_back(_readers[r]);
            }
        }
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
        if (node.Reads < 0) {
            // Nothing stored in the function before: a caller's word, or none.
            set = _called ? Unknown : 1;
            many = _called;
            store = _called ? ManyStores : store;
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
        } else if (_called) {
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
        for (int32_t input : node.Inputs) {
            if (input < 0) {
                // Nothing stored on that road since the function started:
                // in a called function, what its caller left there.
                if (_called) {
                    sets.push_back(Unknown);
                    many = true;
                    store = ManyStores;
                }
                continue;
            }
            const Node& word = _nodes[static_cast<std::size_t>(input)];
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
