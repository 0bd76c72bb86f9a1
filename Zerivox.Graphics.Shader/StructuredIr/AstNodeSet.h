#pragma once
// Insertion-ordered set of node pointers with constant-time add, remove and
// lookup. The AST's use/definition sets and a function's locals shrink one
// element at a time while the optimiser rewrites the tree, so removal must not
// be linear in the set's size. Removed entries leave a hole that iteration
// skips; holes are compacted away once they outnumber live entries.
// Up to ScanLimit entries a scan replaces the hash index. The index is built
// when a lookup first needs it: a set filled by AddNew alone (a function's
// locals while the structurer runs) never pays for one until something is
// looked up or removed.
//
// Storage: the set itself is one word, zero until the first node arrives:
// every AST operand carries two sets and most operands (constants) never use
// them. A set of one node keeps it in that word (tagged in its low bit),
// without a block: most locals are written once and read once, so most use
// and definition sets never hold more. The entries and the index of a larger
// set live in one block taken from the AST arena of the nodes added (a set of
// locals and the sets that AstHelper keeps take their owner's arena), so the
// sets of a program need no destructor and go with its arena. A set that
// meets no arena (nodes made outside one, or pointers of another type) keeps
// its blocks on the heap and frees them itself.
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <vector>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstArena.h"

namespace Zerivox::Graphics::Shader::StructuredIr {

template <typename T>
class AstNodeSet {
public:
    class const_iterator {
    public:
        using value_type = T*;
        using difference_type = std::ptrdiff_t;

        const_iterator() = default;
        const_iterator(const AstNodeSet* set, std::size_t pos) : _set(set), _pos(pos) { Skip(); }
        T* operator*() const { return _set->At(_pos); }
        const_iterator& operator++() {
            ++_pos;
            Skip();
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const const_iterator& other) const { return _pos == other._pos; }

    private:
        void Skip() {
            if (_set == nullptr) return;
            const std::size_t extent = _set->Extent();
            while (_pos < extent && _set->At(_pos) == nullptr) ++_pos;
        }
        const AstNodeSet* _set = nullptr;
        std::size_t _pos = 0;
    };

    AstNodeSet() = default;
    AstNodeSet(const AstNodeSet&) = delete;
    AstNodeSet& operator=(const AstNodeSet&) = delete;
    ~AstNodeSet() {
        Block* block = BlockOf();
        if (block != nullptr && block->Arena == nullptr) {
            ::operator delete(block->Index);
            ::operator delete(block);
        }
    }

    // Adds the node; adding it twice keeps one entry (at its first place).
    bool Add(T* node) { return Add(node, ArenaOf(node)); }
    // The same; a set without storage yet takes it from arena (the heap when
    // null).
    bool Add(T* node, AstArena* arena) {
        if (Find(node) != NotFound) return false;
        Append(node, arena);
        return true;
    }

    // Appends a node the caller knows is not in the set (a node just made),
    // without the lookup Add does first.
    void AddNew(T* node, AstArena* arena) { Append(node, arena); }

    bool Remove(T* node) {
        std::size_t pos = Find(node);
        if (pos == NotFound) return false;
        if (IsSingle()) {
            _word = 0;
            return true;
        }
        Block* const block = TheBlock();
        // The index finds a node through its entry: out of the index first.
        if (block->Index != nullptr) Erase(node);
        block->Items()[pos] = nullptr;
        block->Live--;
        if (block->Size > 16 && std::size_t{block->Live} * 2 < block->Size) Compact();
        return true;
    }

    bool Contains(T* node) const { return Find(node) != NotFound; }
    std::size_t Count() const {
        if (IsSingle()) return 1;
        return _word != 0 ? TheBlock()->Live : 0;
    }
    bool empty() const { return Count() == 0; }

    // The live entries in insertion order, as a copy that stays valid while the
    // set is edited.
    std::vector<T*> Snapshot() const {
        std::vector<T*> result;
        result.reserve(Count());
        for (T* node : *this) result.push_back(node);
        return result;
    }

    // Calls visit with each live entry in insertion order; visit must not
    // edit the set. A walk over the entries as they lie, without the
    // iterator's look at the set's state at every step: declaring a
    // function's locals walks every one of them.
    template <typename F>
    void ForEach(F&& visit) const {
        if (_word == 0) return;
        // One loop for both forms, so that visit is expanded once.
        T* single = nullptr;
        T* const* items = &single;
        uint32_t size = 1;
        if (IsSingle()) {
            single = Single();
        } else {
            items = TheBlock()->Items();
            size = TheBlock()->Size;
        }
        for (uint32_t i = 0; i < size; i++) {
            if (items[i] != nullptr) visit(items[i]);
        }
    }

    // First live entry, or nullptr.
    T* First() const {
        const_iterator it = begin();
        return it == end() ? nullptr : *it;
    }

    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, Extent()); }

private:
    static constexpr std::size_t ScanLimit = 8;
    static constexpr std::size_t NotFound = static_cast<std::size_t>(-1);
    // Blocks are made for a second entry.
    static constexpr uint32_t FirstCapacity = 4;
    static constexpr uint32_t FirstHeapCapacity = 32;
    // Marks a word that holds the set's one node rather than a block.
    static constexpr std::uintptr_t SingleTag = 1;

    // Node -> position in the entry list. Linear probing, twice the entry
    // list's capacity so at most half full, with backward-shift removal.
    // Only looked up, never iterated: hashing pointers cannot reach the output.
    // A slot holds only the position (the entry there has the node): a
    // quarter of the room of a node and position, and a set that grows keeps
    // an index of each size it passed through.
    static constexpr uint32_t EmptySlot = UINT32_MAX;
    // Header of the entries, which follow it in the same block.
    struct Block {
        AstArena* Arena;     // null: the block and index are heap memory of the set
        uint32_t Size;       // entries used, holes included
        uint32_t Capacity;   // entries the block holds
        uint32_t Live;       // entries that are not holes
        uint32_t IndexMask;  // slots - 1 while there is an index
        uint32_t* Index;
        T** Items() { return reinterpret_cast<T**>(this + 1); }
        T* const* Items() const { return reinterpret_cast<T* const*>(this + 1); }
    };

    static AstArena* ArenaOf(T* node) {
        if constexpr (std::is_base_of_v<IAstNode, T>) {
            return node != nullptr ? node->Arena() : nullptr;
        } else {
            return nullptr;
        }
    }

    static void* Allocate(AstArena* arena, std::size_t bytes) {
        return arena != nullptr ? arena->Allocate(bytes, alignof(Block)) : ::operator new(bytes);
    }

    // Moves the entries to a block of the given capacity; the index is rebuilt
    // for it. An arena block left behind is never touched again. Out of line
    // (as BuildIndex): the rare paths kept apart leave Append small enough to
    // inline into every node constructor that records a use.
    [[gnu::noinline]] void Grow(uint32_t capacity, AstArena* arena) {
        void* memory = Allocate(arena, sizeof(Block) + std::size_t{capacity} * sizeof(T*));
        auto* grown = ::new (memory) Block{arena, 0, capacity, 0, 0, nullptr};
        Block* old = TheBlock();
        grown->Size = old->Size;
        grown->Live = old->Live;
        T* const* from = old->Items();
        T** to = grown->Items();
        for (uint32_t i = 0; i < old->Size; i++) to[i] = from[i];
        SetBlock(grown);
        const bool indexed = old->Index != nullptr;
        if (old->Arena == nullptr) {
            ::operator delete(old->Index);
            ::operator delete(old);
        }
        if (indexed) BuildIndex();
    }

    // The second entry arrives: the one node moves into a fresh block, with
    // nothing else to copy or index. A heap set is a function's locals,
    // which grow to the size of the shader, so it starts larger and
    // reallocates less often.
    [[gnu::noinline]] void MakeBlock(AstArena* arena) {
        const uint32_t capacity = arena != nullptr ? FirstCapacity : FirstHeapCapacity;
        void* memory = Allocate(arena, sizeof(Block) + std::size_t{capacity} * sizeof(T*));
        auto* block = ::new (memory) Block{arena, 1, capacity, 1, 0, nullptr};
        block->Items()[0] = Single();
        SetBlock(block);
    }

    // Appends without looking for the node; keeps an existing index current.
    void Append(T* node, AstArena* arena) {
        static_assert(alignof(T) > SingleTag, "the tag needs a free low bit in every node address");
        if (_word == 0) {
            _word = reinterpret_cast<std::uintptr_t>(node) | SingleTag;
            return;
        }
        if (IsSingle()) MakeBlock(arena);
        Block* block = TheBlock();
        if (block->Size == block->Capacity) {
            if (block->Capacity > UINT32_MAX / 4) throw Common::OverflowException("An AST node set is too large.");
            Grow(block->Capacity * 2, block->Arena);
            block = TheBlock();
        }
        const uint32_t pos = block->Size++;
        block->Items()[pos] = node;
        block->Live++;
        if (block->Index != nullptr) block->Index[Probe(node)] = pos;
    }

    bool IsSingle() const { return (_word & SingleTag) != 0; }
    // The one node of a set in that state.
    T* Single() const { return reinterpret_cast<T*>(_word & ~SingleTag); }
    // The block of a set that has one (neither empty nor single).
    Block* TheBlock() const { return reinterpret_cast<Block*>(_word); }
    // The block, or null while the set has none.
    Block* BlockOf() const { return IsSingle() ? nullptr : TheBlock(); }
    void SetBlock(Block* block) { _word = reinterpret_cast<std::uintptr_t>(block); }

    // Positions that iteration walks (holes included), and the entry at one.
    std::size_t Extent() const {
        if (IsSingle()) return 1;
        return _word != 0 ? TheBlock()->Size : 0;
    }
    T* At(std::size_t pos) const { return IsSingle() ? Single() : TheBlock()->Items()[pos]; }

    std::size_t Home(const T* key) const {
        // Fibonacci hashing: the high bits of the product mix every bit of
        // the address, including those above its alignment.
        const uint64_t mixed = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(mixed >> 32) & TheBlock()->IndexMask;
    }

    // The key's slot, or the empty slot where it would go.
    std::size_t Probe(const T* key) const {
        Block* const block = TheBlock();
        const uint32_t mask = block->IndexMask;
        const uint32_t* index = block->Index;
        T* const* items = block->Items();
        std::size_t slot = Home(key);
        while (index[slot] != EmptySlot && items[index[slot]] != key) slot = (slot + 1) & mask;
        return slot;
    }

    [[gnu::noinline]] void BuildIndex() {
        Block* const block = TheBlock();
        const std::size_t slots = std::size_t{block->Capacity} * 2;
        void* memory = Allocate(block->Arena, slots * sizeof(uint32_t));
        if (block->Arena == nullptr) ::operator delete(block->Index);
        block->Index = static_cast<uint32_t*>(memory);
        block->IndexMask = static_cast<uint32_t>(slots - 1);
        for (std::size_t i = 0; i < slots; i++) block->Index[i] = EmptySlot;
        T* const* items = block->Items();
        for (uint32_t i = 0; i < block->Size; i++) {
            if (items[i] != nullptr) block->Index[Probe(items[i])] = i;
        }
    }

    void Erase(const T* key) {
        Block* const block = TheBlock();
        uint32_t* index = block->Index;
        T* const* items = block->Items();
        const uint32_t mask = block->IndexMask;
        std::size_t hole = Probe(key);
        if (index[hole] == EmptySlot) return;
        // Pull later entries of the probe run back into the hole unless
        // their home slot lies cyclically in (hole, next].
        for (std::size_t next = (hole + 1) & mask; index[next] != EmptySlot; next = (next + 1) & mask) {
            const std::size_t home = Home(items[index[next]]);
            const bool stays = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
            if (stays) continue;
            index[hole] = index[next];
            hole = next;
        }
        index[hole] = EmptySlot;
    }

    // Position of a live node (null is never a member).
    std::size_t Find(const T* node) const {
        if (node == nullptr || _word == 0) return NotFound;
        if (IsSingle()) return Single() == node ? 0 : NotFound;
        Block* const block = TheBlock();
        // The block is the set's own storage, not its observable state:
        // indexing it here changes no answer.
        if (block->Index == nullptr && block->Size > ScanLimit) const_cast<AstNodeSet*>(this)->BuildIndex();
        if (block->Index != nullptr) {
            const uint32_t pos = block->Index[Probe(node)];
            return pos == EmptySlot ? NotFound : pos;
        }
        T* const* items = block->Items();
        for (uint32_t i = 0; i < block->Size; i++) {
            if (items[i] == node) return i;
        }
        return NotFound;
    }

    void Compact() {
        Block* const block = TheBlock();
        T** items = block->Items();
        uint32_t out = 0;
        for (uint32_t i = 0; i < block->Size; i++) {
            T* node = items[i];
            if (node == nullptr) continue;
            if (block->Index != nullptr) block->Index[Probe(node)] = out;
            items[out++] = node;
        }
        block->Size = out;
    }

    // Zero, the one node tagged with SingleTag, or the Block.
    std::uintptr_t _word = 0;
};

} // namespace Zerivox::Graphics::Shader::StructuredIr
