#include "Zerivox.Graphics.Shader/Translation/Dominance.h"

#include <algorithm>
#include <limits>
#include <span>
#include <vector>
#include <string>

#include "Zerivox.Common/Exceptions.h"

namespace Zerivox::Graphics::Shader::Translation::Dominance {

using IntermediateRepresentation::BasicBlock;

// Lengauer and Tarjan's semidominator method with path compression: the
// rounds-until-stable method costs a walk up the dominator tree per edge per
// round, and both the rounds and the walks grow with the depth of nested
// loops, so a deep nest cost the square of its size. Here every block is
// numbered once by a depth-first walk and settled in one sweep back over the
// numbers; dominators are unique, so the answer is the same.
void FindDominators(ControlFlowGraph& cfg) {
    const std::size_t count = cfg.Blocks.size();
    if (count == 0) return;
    auto indexOf = [&](const BasicBlock* block) -> std::size_t {
        auto index = static_cast<std::size_t>(block->Index);
        if (block->Index < 0 || index >= count || cfg.Blocks[index] != block) {
            throw Common::InvalidOperationException("An edge leaves the function's blocks.");
        }
        return index;
    };

    // Everything below but number is by depth-first number (entry 0); -1 is
    // none. One buffer holds all the arrays and the two work stacks.
    constexpr int32_t None = -1;
    std::vector<int32_t> buffer(count * 15, None);
    int32_t* cursor = buffer.data();
    auto take = [&](std::size_t n) {
        std::span<int32_t> part(cursor, n);
        cursor += n;
        return part;
    };
    std::span<int32_t> number = take(count);      // by block Index; None when the entry does not reach it
    std::span<int32_t> vertex = take(count);      // the block Index
    std::span<int32_t> parent = take(count);      // in the depth-first tree
    std::span<int32_t> semi = take(count);        // semidominator
    std::span<int32_t> ancestor = take(count);    // in the forest of settled blocks (compressed)
    std::span<int32_t> best = take(count);        // least semidominator on the way up to ancestor
    std::span<int32_t> idom = take(count);
    std::span<int32_t> sameDom = take(count);     // a block whose dominator is this one's too
    std::span<int32_t> bucketHead = take(count);  // blocks whose semidominator this is
    std::span<int32_t> bucketNext = take(count);
    // (block Index, parent number) pairs: every block goes on once per edge
    // into it plus the entry, at most two edges leave a block.
    std::span<int32_t> stack = take(count * 4);
    std::span<int32_t> path = take(count);

    // Depth-first walk trying Next before Branch; a block is numbered when
    // it is taken off the stack, its parent being the block that pushed it.
    int32_t numbered = 0;
    std::size_t top = 0;
    auto push = [&](const BasicBlock* block, int32_t from) {
        stack[top++] = static_cast<int32_t>(indexOf(block));
        stack[top++] = from;
    };
    push(cfg.Blocks[0], None);
    while (top != 0) {
        const int32_t from = stack[--top];
        const auto i = static_cast<std::size_t>(stack[--top]);
        if (number[i] != None) continue;
        const int32_t n = numbered++;
        const auto w = static_cast<std::size_t>(n);
        number[i] = n;
        vertex[w] = static_cast<int32_t>(i);
        parent[w] = from;
        semi[w] = n;
        best[w] = n;
        const BasicBlock* block = cfg.Blocks[i];
        if (const BasicBlock* branch = block->Branch()) push(branch, n);
        if (const BasicBlock* next = block->Next()) push(next, n);
    }

    // The block of least semidominator on the forest path from v (which has
    // an ancestor) up to, not including, its root; compresses the path.
    auto lowestSemiAbove = [&](int32_t v) {
        std::size_t length = 0;
        int32_t x = v;
        while (ancestor[static_cast<std::size_t>(ancestor[static_cast<std::size_t>(x)])] != None) {
            path[length++] = x;
            x = ancestor[static_cast<std::size_t>(x)];
        }
        // From the top down, so that each block's ancestor is done first.
        while (length != 0) {
            const auto y = static_cast<std::size_t>(path[--length]);
            const auto a = static_cast<std::size_t>(ancestor[y]);
            const int32_t b = best[a];
            ancestor[y] = ancestor[a];
            if (semi[static_cast<std::size_t>(b)] < semi[static_cast<std::size_t>(best[y])]) best[y] = b;
        }
        return best[static_cast<std::size_t>(v)];
    };

    for (int32_t n = numbered - 1; n >= 1; n--) {
        const auto w = static_cast<std::size_t>(n);
        const int32_t p = parent[w];
        int32_t s = p;
        for (const BasicBlock* pred : cfg.Blocks[static_cast<std::size_t>(vertex[w])]->Predecessors) {
            const int32_t v = number[indexOf(pred)];
            if (v == None) continue;  // the entry does not reach it
            const int32_t candidate = v <= n ? v : semi[static_cast<std::size_t>(lowestSemiAbove(v))];
            if (candidate < s) s = candidate;
        }
        semi[w] = s;
        bucketNext[w] = bucketHead[static_cast<std::size_t>(s)];
        bucketHead[static_cast<std::size_t>(s)] = n;
        ancestor[w] = p;
        for (int32_t v = bucketHead[static_cast<std::size_t>(p)]; v != None; v = bucketNext[static_cast<std::size_t>(v)]) {
            const int32_t y = lowestSemiAbove(v);
            if (semi[static_cast<std::size_t>(y)] == semi[static_cast<std::size_t>(v)]) {
                idom[static_cast<std::size_t>(v)] = p;
            } else {
                sameDom[static_cast<std::size_t>(v)] = y;
            }
        }
        bucketHead[static_cast<std::size_t>(p)] = None;
    }
    for (int32_t n = 1; n < numbered; n++) {
        const auto w = static_cast<std::size_t>(n);
        if (sameDom[w] != None) idom[w] = idom[static_cast<std::size_t>(sameDom[w])];
    }

    BasicBlock* entry = cfg.Blocks[0];
    entry->ImmediateDominator = entry;
    for (int32_t n = 1; n < numbered; n++) {
        const auto w = static_cast<std::size_t>(n);
        cfg.Blocks[static_cast<std::size_t>(vertex[w])]->ImmediateDominator =
            cfg.Blocks[static_cast<std::size_t>(vertex[static_cast<std::size_t>(idom[w])])];
    }
}

void FindDominanceFrontiers(std::span<BasicBlock* const> blocks) {
    for (BasicBlock* block : blocks) {
        if (block->Predecessors.size() < 2) continue;
        for (BasicBlock* pred : block->Predecessors) {
            // A predecessor the entry does not reach has no dominator chain,
            // and a merge the entry does not reach has no dominator to stop
            // at: the walk also stops at a block without a dominator and
            // after the entry, so it always ends.
            BasicBlock* current = pred;
            while (current != nullptr && current != block->ImmediateDominator) {
                current->DominanceFrontiers.Add(block);
                BasicBlock* up = current->ImmediateDominator;
                current = up == current ? nullptr : up;
            }
        }
    }
}

} // namespace Zerivox::Graphics::Shader::Translation::Dominance

namespace Zerivox::Graphics::Shader::Translation::Dominance {

namespace {

// Root level of a walk from a block the entry does not reach: its frontier
// is every join it branches to, since no block dominates it.
constexpr int32_t UnreachableRootLevel = std::numeric_limits<int32_t>::max() - 1;
constexpr int32_t Never = std::numeric_limits<int32_t>::max();

} // namespace

IteratedFrontier::IteratedFrontier(std::span<BasicBlock* const> blocks) {
    const std::size_t count = blocks.size();
    auto indexOf = [&](const BasicBlock* block) -> int32_t {
        auto index = static_cast<std::size_t>(block->Index);
        if (block->Index < 0 || index >= count || blocks[index] != block) {
            throw Common::InvalidOperationException("An edge or dominator leaves the function's blocks.");
        }
        return block->Index;
    };

    // Per block: level, threshold, two successors, children start (one
    // more), children, walked level, least threshold below, and the
    // immediate dominator and a fill cursor while building.
    _ints.assign(count * 10 + 1, -1);
    int32_t* cursor = _ints.data();
    auto take = [&](std::size_t n) {
        std::span<int32_t> part(cursor, n);
        cursor += n;
        return part;
    };
    _level = take(count);
    _threshold = take(count);
    _successors = take(count * 2);
    _childStart = take(count + 1);
    _children = take(count);
    _walkedLevel = take(count);
    _leastBelow = take(count);
    std::span<int32_t> idom = take(count);
    std::span<int32_t> fill = take(count);
    _queries.assign(count * 2, 0u);
    _inResult = std::span<uint32_t>(_queries.data(), count);
    _walkedQuery = std::span<uint32_t>(_queries.data() + count, count);
    // A walk's stack holds each block at most once (every block has one
    // dominator), so this is all the room it ever takes.
    _stack.reserve(count);
    for (std::size_t i = 0; i < count; i++) {
        const BasicBlock* block = blocks[i];
        if (block->Index != static_cast<int32_t>(i)) {
            throw Common::InvalidOperationException("Block at position " + std::to_string(i) + " has index " +
                                                    std::to_string(block->Index) + ".");
        }
        if (block->Next() != nullptr) _successors[2 * i] = indexOf(block->Next());
        if (block->Branch() != nullptr) _successors[2 * i + 1] = indexOf(block->Branch());
        if (block->ImmediateDominator == nullptr) {
            _level[i] = 0;
        } else if (block->ImmediateDominator == block) {
            _level[i] = 1;
        } else {
            idom[i] = indexOf(block->ImmediateDominator);
        }
    }

    // Levels down the dominator tree; each block's chain is climbed once.
    for (std::size_t i = 0; i < count; i++) {
        int32_t b = static_cast<int32_t>(i);
        while (_level[static_cast<std::size_t>(b)] < 0) {
            _stack.push_back(b);
            b = idom[static_cast<std::size_t>(b)];
            if (_stack.size() > count) {
                throw Common::InvalidOperationException("The immediate dominators form a cycle.");
            }
        }
        int32_t level = _level[static_cast<std::size_t>(b)];
        if (level == 0 && !_stack.empty()) {
            throw Common::InvalidOperationException("A block's immediate dominator is unreachable.");
        }
        while (!_stack.empty()) {
            _level[static_cast<std::size_t>(_stack.back())] = ++level;
            _stack.pop_back();
        }
    }

    // A walk from a root of level L reaches a join Y exactly when Y is in the
    // frontier of some block of the root's subtree: when Y's immediate
    // dominator lies above the root, which is when Y's level is at most L. A
    // join the entry does not reach is in the frontier of every block with
    // an edge to it and of all their dominators; the entry (and any block
    // that dominates itself) is in no frontier of its own.
    std::fill(_threshold.begin(), _threshold.end(), Never);
    for (std::size_t i = 0; i < count; i++) {
        if (blocks[i]->Predecessors.size() < 2) continue;
        _threshold[i] = _level[i] == 0 ? 1 : (idom[i] < 0 ? 2 : _level[i]);
    }

    std::fill(_childStart.begin(), _childStart.end(), 0);
    for (std::size_t i = 0; i < count; i++) {
        if (idom[i] >= 0) _childStart[static_cast<std::size_t>(idom[i]) + 1]++;
    }
    for (std::size_t i = 0; i < count; i++) _childStart[i + 1] += _childStart[i];
    // Each block but the roots is one child.
    _children = _children.first(static_cast<std::size_t>(_childStart[count]));
    std::copy(_childStart.begin(), _childStart.end() - 1, fill.begin());
    for (std::size_t i = 0; i < count; i++) {
        if (idom[i] >= 0) _children[static_cast<std::size_t>(fill[static_cast<std::size_t>(idom[i])]++)] = static_cast<int32_t>(i);
    }
    std::fill(_walkedLevel.begin(), _walkedLevel.end(), 0);

    // The least threshold of an edge out of each block's subtree: a walk of
    // a lower level reaches nothing there and passes it by. fill becomes the
    // blocks in an order with every block before its children (a walk down
    // from each root), so that going through it backwards each block hands
    // its value to its dominator after its whole subtree did.
    std::size_t ordered = 0;
    _stack.clear();
    for (std::size_t i = 0; i < count; i++) {
        if (idom[i] < 0) _stack.push_back(static_cast<int32_t>(i));
    }
    while (!_stack.empty()) {
        const auto n = static_cast<std::size_t>(_stack.back());
        _stack.pop_back();
        fill[ordered++] = static_cast<int32_t>(n);
        for (int32_t c = _childStart[n]; c < _childStart[n + 1]; c++) _stack.push_back(_children[static_cast<std::size_t>(c)]);
    }
    for (std::size_t i = 0; i < count; i++) {
        int32_t least = Never;
        for (std::size_t k = 0; k < 2; k++) {
            const int32_t s = _successors[2 * i + k];
            if (s >= 0) least = std::min(least, _threshold[static_cast<std::size_t>(s)]);
        }
        _leastBelow[i] = least;
    }
    for (std::size_t k = ordered; k-- > 0;) {
        const auto b = static_cast<std::size_t>(fill[k]);
        if (idom[b] >= 0) {
            int32_t& up = _leastBelow[static_cast<std::size_t>(idom[b])];
            up = std::min(up, _leastBelow[b]);
        }
    }
}

std::span<const int32_t> IteratedFrontier::Compute(std::span<const int32_t> defs) {
    if (++_query == 0) {
        std::fill(_inResult.begin(), _inResult.end(), 0u);
        std::fill(_walkedQuery.begin(), _walkedQuery.end(), 0u);
        _query = 1;
    }
    _result.clear();
    _heap.clear();
    for (int32_t d : defs) {
        if (d < 0 || static_cast<std::size_t>(d) >= _level.size()) {
            throw Common::ArgumentOutOfRangeException("Block position " + std::to_string(d) +
                                                      " is outside the function.");
        }
        const int32_t level = RootLevel(d);
        if (_leastBelow[static_cast<std::size_t>(d)] <= level) _heap.emplace_back(level, d);
    }
    std::make_heap(_heap.begin(), _heap.end());
    // Deepest roots first: a shallower root's walk then stops at blocks a
    // deeper one has passed, whose joins it would take in only if the deeper
    // walk did. Roots found on the way are never deeper than the walk that
    // found them, except after a walk from a block the entry does not reach;
    // the level kept per block makes the walk correct in any order.
    while (!_heap.empty()) {
        std::pop_heap(_heap.begin(), _heap.end());
        const auto [level, root] = _heap.back();
        _heap.pop_back();
        Walk(root);
    }
    return _result;
}

int32_t IteratedFrontier::RootLevel(int32_t block) const {
    const int32_t level = _level[static_cast<std::size_t>(block)];
    return level == 0 ? UnreachableRootLevel : level;
}

void IteratedFrontier::Walk(int32_t root) {
    const int32_t level = RootLevel(root);
    _stack.clear();
    _stack.push_back(root);
    while (!_stack.empty()) {
        const auto n = static_cast<std::size_t>(_stack.back());
        _stack.pop_back();
        if (_leastBelow[n] > level) continue;
        if (_walkedQuery[n] == _query && _walkedLevel[n] >= level) continue;
        _walkedQuery[n] = _query;
        _walkedLevel[n] = level;
        for (std::size_t k = 0; k < 2; k++) {
            const int32_t s = _successors[2 * n + k];
            if (s >= 0 && _threshold[static_cast<std::size_t>(s)] <= level) Reach(s);
        }
        for (int32_t c = _childStart[n]; c < _childStart[n + 1]; c++) {
            _stack.push_back(_children[static_cast<std::size_t>(c)]);
        }
    }
}

void IteratedFrontier::Reach(int32_t block) {
    const auto b = static_cast<std::size_t>(block);
    if (_inResult[b] == _query) return;
    _inResult[b] = _query;
    _result.push_back(block);
    const int32_t level = RootLevel(block);
    if (_leastBelow[b] > level) return;
    _heap.emplace_back(level, block);
    std::push_heap(_heap.begin(), _heap.end());
}

} // namespace Zerivox::Graphics::Shader::Translation::Dominance
