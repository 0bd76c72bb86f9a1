#pragma once
// Insertion-ordered map and set. Iteration follows first insertion; replacing
// the value of an existing key keeps its place. Used wherever iteration order
// reaches output, so that the same job always gives the same bytes.
//
// Entries live in one vector; lookups go through an open-addressing table of
// positions into it (none at all while the container is small: a scan is
// faster then). Neither allocates per entry, which matters because these
// containers are built afresh for every translation.
//
// The map removes in constant amortised time: a removed entry stays in the
// vector as a tombstone that iteration skips (and the table forgets), and
// the vector is compacted, order kept, once tombstones are half of it or the
// table grows. A small map, which has no table, erases at once.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

#include "Zerivox.Common/Exceptions.h"

namespace Zerivox::Common {

namespace Detail {

// Table of positions into an ordered entry vector. KeyAt(i) gives the key of
// entry i; the table holds position + 1 per used slot (0 = free).
template <typename K, typename Hash, typename Eq>
class PositionIndex {
public:
    static constexpr std::size_t NotFound = static_cast<std::size_t>(-1);
    // Up to this many entries a linear scan replaces the table.
    static constexpr std::size_t ScanLimit = 8;

    template <typename KeyAt>
    std::size_t Find(const K& key, std::size_t count, KeyAt keyAt) const {
        if (_slots.empty()) {
            for (std::size_t i = 0; i < count; i++) {
                if (Eq{}(keyAt(i), key)) return i;
            }
            return NotFound;
        }
        std::size_t mask = _slots.size() - 1;
        for (std::size_t slot = Home(key); ; slot = (slot + 1) & mask) {
            uint32_t entry = _slots[slot];
            if (entry == 0) return NotFound;
            if (Eq{}(keyAt(entry - 1), key)) return entry - 1;
        }
    }

    // Whether appending entry count - 1 rebuilds the table from every entry.
    bool RebuildsOnAppend(std::size_t count) const noexcept {
        return !(_slots.empty() && count <= ScanLimit) && count * 2 > _slots.size();
    }

    // Entry count - 1 was just appended.
    template <typename KeyAt>
    void Appended(std::size_t count, KeyAt keyAt) {
        if (_slots.empty() && count <= ScanLimit) return;
        if (count * 2 > _slots.size()) {
            Rebuild(count, keyAt);
        } else {
            Place(keyAt(count - 1), count - 1);
        }
    }

    // Positions or keys changed wholesale (removal, renamed key).
    template <typename KeyAt>
    void Rebuild(std::size_t count, KeyAt keyAt) {
        _slots.clear();
        if (count <= ScanLimit) return;
        if (count > UINT32_MAX / 4) throw OverflowException("Too many entries in an ordered map.");
        _slots.assign(std::bit_ceil(count * 4), 0u);
        for (std::size_t i = 0; i < count; i++) Place(keyAt(i), i);
    }

    void Clear() noexcept { _slots.clear(); }

    // Whether lookups go through the table (false: a scan of `count` entries).
    bool HasTable() const noexcept { return !_slots.empty(); }

    // Forgets the entry at position, whose key is key (table mode only):
    // linear probing's backward shift, so no probe chain is broken and no
    // tombstone is left in the table.
    template <typename KeyAt>
    void Erase(const K& key, std::size_t position, KeyAt keyAt) {
        std::size_t mask = _slots.size() - 1;
        std::size_t slot = Home(key);
        while (_slots[slot] != position + 1) slot = (slot + 1) & mask;
        for (std::size_t next = (slot + 1) & mask; _slots[next] != 0; next = (next + 1) & mask) {
            // The entry at next may fill the hole when its home does not
            // lie cyclically in (slot, next].
            std::size_t home = Home(keyAt(_slots[next] - 1));
            bool homeBetween = slot < next ? (home > slot && home <= next) : (home > slot || home <= next);
            if (!homeBetween) {
                _slots[slot] = _slots[next];
                slot = next;
            }
        }
        _slots[slot] = 0;
    }

    // Enters the entry at position (table mode only).
    void Insert(const K& key, std::size_t position) { Place(key, position); }

    // Room for `expected` entries (count are there now) without rebuilding.
    template <typename KeyAt>
    void Reserve(std::size_t count, std::size_t expected, KeyAt keyAt) {
        if (expected <= ScanLimit || expected * 2 <= _slots.size()) return;
        if (expected > UINT32_MAX / 4) throw OverflowException("Too many entries in an ordered map.");
        _slots.assign(std::bit_ceil(expected * 4), 0u);
        for (std::size_t i = 0; i < count; i++) Place(keyAt(i), i);
    }

private:
    std::size_t Home(const K& key) const {
        // Spread identity-like hashes (small integers, aligned pointers)
        // over the table.
        uint64_t h = static_cast<uint64_t>(Hash{}(key)) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(h >> 32) & (_slots.size() - 1);
    }

    void Place(const K& key, std::size_t position) {
        std::size_t mask = _slots.size() - 1;
        std::size_t slot = Home(key);
        while (_slots[slot] != 0) slot = (slot + 1) & mask;
        _slots[slot] = static_cast<uint32_t>(position + 1);
    }

    std::vector<uint32_t> _slots;
};

} // namespace Detail

template <typename K, typename V, typename Hash = std::hash<K>, typename Eq = std::equal_to<K>>
class OrderedMap {
public:
    using value_type = std::pair<K, V>;

    // Forward iterator over the live entries in first-insertion order.
    template <bool Const>
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::pair<K, V>;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const value_type*, value_type*>;
        using reference = std::conditional_t<Const, const value_type&, value_type&>;

        Iterator() = default;
        // dead: the tombstone flags beside at, or null when there are none.
        Iterator(pointer at, pointer end, const uint8_t* dead) : _at(at), _end(end), _dead(dead) { SkipDead(); }
        // A mutable iterator converts to a constant one.
        template <bool C = Const, typename = std::enable_if_t<C>>
        Iterator(const Iterator<false>& other) : _at(other._at), _end(other._end), _dead(other._dead) {}

        reference operator*() const { return *_at; }
        pointer operator->() const { return _at; }
        Iterator& operator++() {
            Advance();
            SkipDead();
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a._at == b._at; }
        friend bool operator!=(const Iterator& a, const Iterator& b) { return a._at != b._at; }

    private:
        friend class Iterator<!Const>;
        void Advance() {
            ++_at;
            if (_dead != nullptr) ++_dead;
        }
        void SkipDead() {
            if (_dead == nullptr) return;
            while (_at != _end && *_dead != 0) Advance();
        }

        pointer _at = nullptr;
        pointer _end = nullptr;
        const uint8_t* _dead = nullptr;
    };
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    // Inserts or replaces; returns true if the key was new.
    bool Set(const K& key, V value) {
        std::size_t pos = IndexOf(key);
        if (pos != NotFound) {
            _items[pos].second = std::move(value);
            return false;
        }
        Append(key, std::move(value));
        return true;
    }

    // Inserts only when absent; returns true if inserted.
    bool TryAdd(const K& key, V value) {
        if (IndexOf(key) != NotFound) return false;
        Append(key, std::move(value));
        return true;
    }

    V& operator[](const K& key) {
        std::size_t pos = IndexOf(key);
        if (pos != NotFound) return _items[pos].second;
        Append(key, V{});
        return _items.back().second;
    }

    V* Find(const K& key) {
        std::size_t pos = IndexOf(key);
        return pos == NotFound ? nullptr : &_items[pos].second;
    }
    const V* Find(const K& key) const {
        std::size_t pos = IndexOf(key);
        return pos == NotFound ? nullptr : &_items[pos].second;
    }
    bool TryGetValue(const K& key, V& out) const {
        const V* v = Find(key);
        if (v == nullptr) return false;
        out = *v;
        return true;
    }
    const V& At(const K& key) const {
        const V* v = Find(key);
        if (v == nullptr) throw KeyNotFoundException("The given key was not present in the dictionary.");
        return *v;
    }
    V& At(const K& key) {
        V* v = Find(key);
        if (v == nullptr) throw KeyNotFoundException("The given key was not present in the dictionary.");
        return *v;
    }
    bool Contains(const K& key) const { return IndexOf(key) != NotFound; }

    // Renames a key in place: the entry keeps its position and value. False when
    // oldKey is absent; ArgumentException when newKey is already another entry.
    bool ReplaceKey(const K& oldKey, const K& newKey) {
        std::size_t pos = IndexOf(oldKey);
        if (pos == NotFound) return false;
        if (Eq{}(oldKey, newKey)) return true;
        if (IndexOf(newKey) != NotFound) {
            throw ArgumentException("An item with the same key has already been added.");
        }
        if (_index.HasTable()) _index.Erase(oldKey, pos, KeyAt());
        _items[pos].first = newKey;
        if (_index.HasTable()) _index.Insert(newKey, pos);
        return true;
    }

    // Removes in constant amortised time; the other entries keep their order.
    // Pointers and references into the map may dangle afterwards.
    bool Remove(const K& key) {
        std::size_t pos = IndexOf(key);
        if (pos == NotFound) return false;
        if (!_index.HasTable()) {
            // A handful of entries, none of them a tombstone: erase at once.
            _items.erase(_items.begin() + static_cast<std::ptrdiff_t>(pos));
            return true;
        }
        _index.Erase(key, pos, KeyAt());
        if (_dead.empty()) _dead.assign(_items.size(), 0);
        _dead[pos] = 1;
        _deadCount++;
        // Keys and values of tombstones are kept until the compaction; the
        // value's resources go with it then.
        if (_deadCount * 2 > _items.size()) Compact();
        return true;
    }

    void Clear() {
        _items.clear();
        _index.Clear();
        _dead.clear();
        _deadCount = 0;
    }
    // Room for count entries in all, so that adding them allocates nothing more.
    void Reserve(std::size_t count) {
        if (_deadCount > 0) Compact(); // the table is built from every entry
        _items.reserve(count);
        _index.Reserve(_items.size(), count, KeyAt());
    }
    std::size_t Count() const { return _items.size() - _deadCount; }
    std::size_t size() const { return Count(); }
    bool empty() const { return Count() == 0; }
    iterator begin() { return iterator(_items.data(), _items.data() + _items.size(), DeadFlags()); }
    iterator end() { return iterator(_items.data() + _items.size(), _items.data() + _items.size(), nullptr); }
    const_iterator begin() const {
        return const_iterator(_items.data(), _items.data() + _items.size(), DeadFlags());
    }
    const_iterator end() const {
        return const_iterator(_items.data() + _items.size(), _items.data() + _items.size(), nullptr);
    }
    // The i-th entry in order: constant time unless entries were removed
    // since the last compaction (then a walk).
    const value_type& ItemAt(std::size_t i) const {
        if (_deadCount == 0) return _items[i];
        auto it = begin();
        for (; i > 0; i--) ++it;
        return *it;
    }

private:
    using Index = Detail::PositionIndex<K, Hash, Eq>;
    static constexpr std::size_t NotFound = Index::NotFound;

    auto KeyAt() const {
        return [this](std::size_t i) -> const K& { return _items[i].first; };
    }
    const uint8_t* DeadFlags() const { return _dead.empty() ? nullptr : _dead.data(); }
    std::size_t IndexOf(const K& key) const { return _index.Find(key, _items.size(), KeyAt()); }
    void Append(const K& key, V value) {
        // A table that grows is built from every entry: tombstones go first.
        if (_deadCount > 0 && _index.RebuildsOnAppend(_items.size() + 1)) Compact();
        _items.emplace_back(key, std::move(value));
        if (!_dead.empty()) _dead.push_back(0);
        _index.Appended(_items.size(), KeyAt());
    }
    // Drops the tombstones, keeping the order, and indexes the rest anew.
    void Compact() {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < _items.size(); i++) {
            if (_dead[i] != 0) continue;
            if (kept != i) _items[kept] = std::move(_items[i]);
            kept++;
        }
        _items.erase(_items.begin() + static_cast<std::ptrdiff_t>(kept), _items.end());
        _dead.clear();
        _deadCount = 0;
        _index.Rebuild(_items.size(), KeyAt());
    }

    std::vector<value_type> _items;
    Index _index;
    // Tombstone flags beside _items (empty while there is none).
    std::vector<uint8_t> _dead;
    std::size_t _deadCount = 0;
};

template <typename K, typename Hash = std::hash<K>, typename Eq = std::equal_to<K>>
class OrderedSet {
public:
    using const_iterator = typename std::vector<K>::const_iterator;

    bool Add(const K& key) {
        if (IndexOf(key) != NotFound) return false;
        _items.push_back(key);
        _index.Appended(_items.size(), KeyAt());
        return true;
    }
    bool Contains(const K& key) const { return IndexOf(key) != NotFound; }
    bool Remove(const K& key) {
        std::size_t pos = IndexOf(key);
        if (pos == NotFound) return false;
        _items.erase(_items.begin() + static_cast<std::ptrdiff_t>(pos));
        _index.Rebuild(_items.size(), KeyAt());
        return true;
    }
    void Clear() {
        _items.clear();
        _index.Clear();
    }
    std::size_t Count() const { return _items.size(); }
    std::size_t size() const { return _items.size(); }
    bool empty() const { return _items.empty(); }
    const_iterator begin() const { return _items.begin(); }
    const_iterator end() const { return _items.end(); }
    const K& ItemAt(std::size_t i) const { return _items[i]; }

private:
    using Index = Detail::PositionIndex<K, Hash, Eq>;
    static constexpr std::size_t NotFound = Index::NotFound;

    auto KeyAt() const {
        return [this](std::size_t i) -> const K& { return _items[i]; };
    }
    std::size_t IndexOf(const K& key) const { return _index.Find(key, _items.size(), KeyAt()); }

    std::vector<K> _items;
    Index _index;
};

} // namespace Zerivox::Common
