#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Common/OrderedMap.h"

using namespace Zerivox::Common;

TEST(OrderedMap, IteratesInFirstInsertionOrderAndReplacementKeepsPlace) {
    OrderedMap<std::string, int> m;
    m.Set("c", 1);
    m.Set("a", 2);
    m.Set("b", 3);
    EXPECT_FALSE(m.Set("c", 9)); // replaced, not moved
    m.Remove("a");
    m.Set("a", 4); // re-inserted at the end
    std::string order;
    for (auto& [k, v] : m) order += k + std::to_string(v);
    EXPECT_EQ(order, "c9b3a4");
    EXPECT_THROW(m.At("zz"), KeyNotFoundException);
}

TEST(OrderedSet, KeepsFirstInsertionOrder) {
    OrderedSet<int> s;
    for (int v : {5, 1, 5, 3, 1}) s.Add(v);
    s.Remove(1);
    s.Add(1);
    std::vector<int> got(s.begin(), s.end());
    EXPECT_EQ(got, (std::vector<int>{5, 3, 1}));
}

TEST(ErrorText, KindThenFirstLineKeepingCarriageReturn) {
    EXPECT_EQ(ErrorText(InvalidOperationException("a\r\nb")), "InvalidOperationException: a\r");
    EXPECT_EQ(ErrorText(NotImplementedException("")), "NotImplementedException: ");
    EXPECT_EQ(ErrorText(ArgumentOutOfRangeException("x")), "ArgumentOutOfRangeException: x");
}

// Past a handful of entries lookups go through a hash table of positions;
// a hash that sends every key to one slot makes each lookup probe past the
// others. Order, lookups, removal and renaming must agree with a plain list
// on both sides of that switch.
namespace {
struct OneSlot {
    std::size_t operator()(int) const { return 7; }
};
} // namespace

TEST(OrderedMap, LookupsStayRightWhenTheIndexTakesOver) {
    for (int n : {3, 8, 9, 40}) {
        OrderedMap<int, int, OneSlot> m;
        std::vector<int> order;
        for (int k = 0; k < n; k++) {
            int key = (k * 37) % 101;
            EXPECT_TRUE(m.TryAdd(key, k));
            order.push_back(key);
        }
        EXPECT_FALSE(m.TryAdd(order[0], -1));
        ASSERT_TRUE(m.Remove(order[n / 2]));
        order.erase(order.begin() + n / 2);
        ASSERT_TRUE(m.ReplaceKey(order[0], 500));
        order[0] = 500;
        EXPECT_THROW(m.ReplaceKey(500, order.back()), ArgumentException);

        std::vector<int> got;
        for (auto& [k, v] : m) got.push_back(k);
        EXPECT_EQ(got, order) << n;
        for (std::size_t i = 0; i < order.size(); i++) {
            ASSERT_NE(m.Find(order[i]), nullptr) << n << " key " << order[i];
        }
        EXPECT_EQ(m.Find(1000), nullptr);
        EXPECT_FALSE(m.Contains((37 * (n / 2)) % 101));

        OrderedMap<int, int, OneSlot> copy = m; // the copy's index must see its own entries
        m.Clear();
        EXPECT_TRUE(copy.Contains(500));
        EXPECT_FALSE(m.Contains(500));
    }
}

// Removal leaves tombstones that lookups, iteration and ItemAt skip, and
// compacts once they are half the entries. Random adds, replacements,
// removals and renamings (keys from a small universe, so removed keys come
// back) must agree with a plain list after every step, with a hash that
// spreads the keys and with one that puts them all in one probe chain.
template <typename Hash> void CheckAgainstAList(uint32_t seed) {
    OrderedMap<int, int, Hash> m;
    std::vector<std::pair<int, int>> list;
    auto at = [&](int key) {
        return std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.first == key; });
    };
    uint32_t x = seed;
    auto next = [&](uint32_t bound) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return static_cast<int>(x % bound);
    };
    for (int step = 0; step < 3000; step++) {
        const int key = next(60);
        // Every other 500 steps mostly remove, so the map also shrinks back
        // to a handful of entries, where it scans instead of hashing.
        const bool draining = (step / 500) % 2 == 1;
        const int roll = next(10);
        const int op = draining ? (roll < 8 ? 2 : roll == 8 ? 0 : 3) : roll < 5 ? 0 : roll < 7 ? 2 : 3;
        switch (op) {
        case 0:
        case 1: { // add or replace
            const bool isNew = at(key) == list.end();
            EXPECT_EQ(m.Set(key, step), isNew);
            if (isNew)
                list.emplace_back(key, step);
            else
                at(key)->second = step;
            break;
        }
        case 2: // remove
            EXPECT_EQ(m.Remove(key), at(key) != list.end());
            if (at(key) != list.end())
                list.erase(at(key));
            break;
        default: { // rename to a key that may be taken
            const int to = next(60);
            if (at(key) == list.end()) {
                EXPECT_FALSE(m.ReplaceKey(key, to));
            } else if (to != key && at(to) != list.end()) {
                EXPECT_THROW(m.ReplaceKey(key, to), ArgumentException);
            } else {
                EXPECT_TRUE(m.ReplaceKey(key, to));
                at(key)->first = to;
            }
            break;
        }
        }
        ASSERT_EQ(m.Count(), list.size()) << "step " << step;
        const OrderedMap<int, int, Hash>& constant = m;
        std::vector<std::pair<int, int>> got(constant.begin(), constant.end());
        ASSERT_EQ(got, list) << "step " << step;
        for (int k = 0; k < 60; k++) {
            const int* value = m.Find(k);
            ASSERT_EQ(value != nullptr, at(k) != list.end()) << "step " << step << " key " << k;
            if (value != nullptr) {
                EXPECT_EQ(*value, at(k)->second);
            }
        }
        if (!list.empty()) {
            const std::size_t i = static_cast<std::size_t>(next(static_cast<uint32_t>(list.size())));
            EXPECT_EQ(m.ItemAt(i), list[i]) << "step " << step;
        }
    }
}

TEST(OrderedMap, RemovalAgreesWithAListAcrossTombstonesAndCompaction) {
    for (uint32_t seed : {1u, 7u, 12345u}) {
        CheckAgainstAList<std::hash<int>>(seed);
        CheckAgainstAList<OneSlot>(seed);
    }
}
