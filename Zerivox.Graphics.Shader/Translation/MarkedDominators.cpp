#include "Zerivox.Graphics.Shader/Translation/MarkedDominators.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <string>
#include <utility>

#include "Zerivox.Common/Exceptions.h"

namespace Zerivox::Graphics::Shader::Translation {

using IntermediateRepresentation::BasicBlock;

namespace {

constexpr int32_t None = -1;

// Calls visit(key) for every key in both masks, in ascending order.
template <typename Visit>
void ForEachKey(const MarkedDominators::KeyMask& marks, const MarkedDominators::KeyMask& asked, Visit visit) {
    for (std::size_t w = 0; w < marks.size(); w++) {
        for (uint64_t bits = marks[w] & asked[w]; bits != 0; bits &= bits - 1)
            visit(static_cast<int>(w * 64) + std::countr_zero(bits));
    }
}

} // namespace

MarkedDominators::MarkedDominators(std::span<BasicBlock* const> blocks, std::span<const KeyMask> marks,
                                   const KeyMask& asked)
    : _position(blocks.size(), None), _asked(asked) {
    const std::size_t count = blocks.size();
    if (marks.size() != count)
        throw Common::ArgumentException("Every block needs its set of marks.");

    // The dominator trees as lists of children, in block order: the children
    // of block i are children[childStart[i] .. childStart[i + 1]).
    std::vector<int32_t> parent(count, None);
    std::vector<uint32_t> childStart(count + 1, 0);
    for (std::size_t i = 0; i < count; i++) {
        const BasicBlock* idom = blocks[i]->ImmediateDominator;
        if (idom == nullptr || idom == blocks[i])
            continue;
        const auto index = static_cast<std::size_t>(idom->Index);
        if (idom->Index < 0 || index >= count || blocks[index] != idom)
            throw Common::InvalidOperationException("An edge or dominator leaves the function's blocks.");
        parent[i] = idom->Index;
        childStart[index + 1]++;
    }
    for (std::size_t i = 0; i < count; i++)
        childStart[i + 1] += childStart[i];
    std::vector<int32_t> children(childStart[count]);
    {
        std::vector<uint32_t> fill(childStart.begin(), childStart.end() - 1);
        for (std::size_t i = 0; i < count; i++) {
            if (parent[i] != None)
                children[fill[static_cast<std::size_t>(parent[i])]++] = static_cast<int32_t>(i);
        }
    }

    // Depth-first walk from every root: a block's subtree takes the positions
    // from its own to subtreeEnd. The walk keeps its own stack, as the trees
    // are as deep as the function is long.
    std::vector<int32_t> order;
    order.reserve(count);
    std::vector<int32_t> subtreeEnd(count, None);
    std::vector<std::pair<int32_t, uint32_t>> stack; // (block, its next child's slot)
    auto enter = [&](int32_t block) {
        _position[static_cast<std::size_t>(block)] = static_cast<int32_t>(order.size());
        order.push_back(block);
        stack.emplace_back(block, childStart[static_cast<std::size_t>(block)]);
    };
    for (std::size_t root = 0; root < count; root++) {
        if (parent[root] != None)
            continue;
        enter(static_cast<int32_t>(root));
        while (!stack.empty()) {
            const auto [block, next] = stack.back();
            const auto b = static_cast<std::size_t>(block);
            if (next < childStart[b + 1]) {
                stack.back().second++;
                enter(children[next]);
            } else {
                subtreeEnd[b] = static_cast<int32_t>(order.size()) - 1;
                stack.pop_back();
            }
        }
    }
    // A block on a cycle of dominators hangs below no root.
    if (order.size() != count)
        throw Common::InvalidOperationException("The immediate dominators form a cycle.");

    // Each mark opens one step and closes at most one, where its subtree
    // ends; the marks still open for a key are its marked blocks around the
    // current position, innermost last.
    std::array<uint32_t, KeyCount> markCount{};
    for (const KeyMask& blockMarks : marks)
        ForEachKey(blockMarks, asked, [&](int key) { markCount[static_cast<std::size_t>(key)]++; });
    std::array<uint32_t, KeyCount> openStart{};
    std::array<uint32_t, KeyCount> openCount{};
    uint32_t steps = 0;
    uint32_t opens = 0;
    ForEachKey(asked, asked, [&](int key) {
        const auto k = static_cast<std::size_t>(key);
        _stepStart[k] = steps;
        openStart[k] = opens;
        steps += 2 * markCount[k];
        opens += markCount[k];
    });
    _steps.resize(steps);
    std::vector<int32_t> open(opens);

    // Closes the key's marked subtrees that end before position.
    auto closeBefore = [&](std::size_t key, int64_t position) {
        while (openCount[key] > 0) {
            const int32_t inner = open[openStart[key] + openCount[key] - 1];
            const int32_t end = subtreeEnd[static_cast<std::size_t>(inner)];
            if (end >= position)
                break;
            openCount[key]--;
            const int32_t outer = openCount[key] > 0 ? open[openStart[key] + openCount[key] - 1] : None;
            _steps[_stepStart[key] + _stepCount[key]++] = Step{end + 1, outer};
        }
    };
    for (std::size_t position = 0; position < count; position++) {
        const int32_t block = order[position];
        ForEachKey(marks[static_cast<std::size_t>(block)], asked, [&](int key) {
            const auto k = static_cast<std::size_t>(key);
            closeBefore(k, static_cast<int64_t>(position));
            open[openStart[k] + openCount[k]++] = block;
            _steps[_stepStart[k] + _stepCount[k]++] = Step{static_cast<int32_t>(position), block};
        });
    }
    ForEachKey(asked, asked,
               [&](int key) { closeBefore(static_cast<std::size_t>(key), std::numeric_limits<int64_t>::max()); });
}

int32_t MarkedDominators::Find(int32_t block, int key) const {
    if (key < 0 || key >= KeyCount || ((_asked[static_cast<std::size_t>(key >> 6)] >> (key & 63)) & 1) == 0)
        throw Common::InvalidOperationException("A key outside the marked ones was looked up.");
    if (block < 0 || static_cast<std::size_t>(block) >= _position.size())
        throw Common::ArgumentOutOfRangeException("Block " + std::to_string(block) + " is not one of the function's.");
    const int32_t position = _position[static_cast<std::size_t>(block)];
    const Step* first = _steps.data() + _stepStart[static_cast<std::size_t>(key)];
    const Step* last = first + _stepCount[static_cast<std::size_t>(key)];
    // The last step that starts at or before the position holds its answer.
    const Step* after = std::upper_bound(first, last, position, [](int32_t p, const Step& s) { return p < s.From; });
    return after == first ? None : (after - 1)->Block;
}

} // namespace Zerivox::Graphics::Shader::Translation
