#include "Zerivox.Graphics.Shader/Translation/Dominance.h"

#include <algorithm>
#include <limits>
#include <span>
#include <vector>
#include <string>

#include "Zerivox.Common/Exceptions.h"

namespace Zerivox::Graphics::Shader::Translation::Dominance {

using IntermediateRepresentation::BasicBlock;

namespace {

// Lengauer and Tarjan's semidominator method with path compression: the
// rounds-until-stable method costs a walk up the dominator tree per edge per
// round, and both the rounds and the walks grow with the depth of nested
// loops, so a deep nest cost the square of its size. Here every node is
// numbered once by a depth-first walk and settled in one sweep back over the
// numbers; dominators are unique, so the answer is the same. The graph gives
// Count(), Edges() (at least its number of edges), Successors(node, push)
// (the depth-first walk takes the one pushed last first) and
// Predecessors(node, visit), both by node index, which they check. Calls
// found(node, dominator) for every node the root reaches (the root names
// itself), in no fixed order.
template <class Graph, class Found>
void ImmediateDominatorsOf(const Graph& graph, int32_t root, Found&& found) {
    const std::size_t count = graph.Count();
    if (count == 0) return;

    // Everything below but number is by depth-first number (root 0); -1 is
    // none. One buffer holds all the arrays and the two work stacks.
    constexpr int32_t None = -1;
    std::vector<int32_t> buffer(count * 11 + 2 * (graph.Edges() + 1), None);
    int32_t* cursor = buffer.data();
    auto take = [&](std::size_t n) {
        std::span<int32_t> part(cursor, n);
        cursor += n;
        return part;
    };
    std::span<int32_t> number = take(count);      // by node index; None when the root does not reach it
    std::span<int32_t> vertex = take(count);      // the node index
    std::span<int32_t> parent = take(count);      // in the depth-first tree
    std::span<int32_t> semi = take(count);        // semidominator
    std::span<int32_t> ancestor = take(count);    // in the forest of settled nodes (compressed)
    std::span<int32_t> best = take(count);        // least semidominator on the way up to ancestor
    std::span<int32_t> idom = take(count);
    std::span<int32_t> sameDom = take(count);     // a node whose dominator is this one's too
    std::span<int32_t> bucketHead = take(count);  // nodes whose semidominator this is
    std::span<int32_t> bucketNext = take(count);
    std::span<int32_t> path = take(count);
    // (node index, parent number) pairs: every node goes on once per edge
    // into it plus the root.
    std::span<int32_t> stack = take(2 * (graph.Edges() + 1));

    // Depth-first walk; a node is numbered when it is taken off the stack,
    // its parent being the node that pushed it.
    int32_t numbered = 0;
    std::size_t top = 0;
    stack[top++] = root;
    stack[top++] = None;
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
        graph.Successors(i, [&](int32_t successor) {
            stack[top++] = successor;
            stack[top++] = n;
        });
    }

    // The node of least semidominator on the forest path from v (which has
    // an ancestor) up to, not including, its root; compresses the path.
    auto lowestSemiAbove = [&](int32_t v) {
        std::size_t length = 0;
        int32_t x = v;
        while (ancestor[static_cast<std::size_t>(ancestor[static_cast<std::size_t>(x)])] != None) {
            path[length++] = x;
            x = ancestor[static_cast<std::size_t>(x)];
        }
        // From the top down, so that each node's ancestor is done first.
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
        graph.Predecessors(static_cast<std::size_t>(vertex[w]), [&](std::size_t pred) {
            const int32_t v = number[pred];
            if (v == None) return;  // the root does not reach it
            const int32_t candidate = v <= n ? v : semi[static_cast<std::size_t>(lowestSemiAbove(v))];
            if (candidate < s) s = candidate;
        });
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

    found(root, root);
    for (int32_t n = 1; n < numbered; n++) {
        const auto w = static_cast<std::size_t>(n);
        found(vertex[w], vertex[static_cast<std::size_t>(idom[w])]);
    }
}

// A function's blocks as the graph above: successors Next then Branch (the
// walk tries Next first), predecessors as the blocks list them.
class BlockGraph {
public:
    explicit BlockGraph(std::span<BasicBlock* const> blocks) : _blocks(blocks) {}
    std::size_t Count() const { return _blocks.size(); }
    std::size_t Edges() const { return 2 * _blocks.size(); }
    template <class Push> void Successors(std::size_t i, Push&& push) const {
        const BasicBlock* block = _blocks[i];
        if (const BasicBlock* branch = block->Branch()) push(static_cast<int32_t>(IndexOf(branch)));
        if (const BasicBlock* next = block->Next()) push(static_cast<int32_t>(IndexOf(next)));
    }
    template <class Visit> void Predecessors(std::size_t i, Visit&& visit) const {
        for (const BasicBlock* pred : _blocks[i]->Predecessors) visit(IndexOf(pred));
    }

private:
    std::size_t IndexOf(const BasicBlock* block) const {
        auto index = static_cast<std::size_t>(block->Index);
        if (block->Index < 0 || index >= _blocks.size() || _blocks[index] != block) {
            throw Common::InvalidOperationException("An edge leaves the function's blocks.");
        }
        return index;
    }

    std::span<BasicBlock* const> _blocks;
};

// A graph given as successor and predecessor lists.
class ListGraph {
public:
    explicit ListGraph(const Graph& graph) : _graph(graph) {}
    std::size_t Count() const { return _graph.SuccessorStart.size() - 1; }
    std::size_t Edges() const { return _graph.Successors.size(); }
    template <class Push> void Successors(std::size_t i, Push&& push) const {
        // Pushed last to first: the walk takes the first listed first.
        for (int32_t k = _graph.SuccessorStart[i + 1]; k-- > _graph.SuccessorStart[i];)
            push(Checked(_graph.Successors[static_cast<std::size_t>(k)]));
    }
    template <class Visit> void Predecessors(std::size_t i, Visit&& visit) const {
        for (int32_t k = _graph.PredecessorStart[i]; k < _graph.PredecessorStart[i + 1]; k++)
            visit(static_cast<std::size_t>(Checked(_graph.Predecessors[static_cast<std::size_t>(k)])));
    }

private:
    int32_t Checked(int32_t node) const {
        if (node < 0 || static_cast<std::size_t>(node) >= Count()) {
            throw Common::InvalidOperationException("An edge leaves the graph.");
        }
        return node;
    }

    const Graph& _graph;
};

} // namespace

void FindDominators(ControlFlowGraph& cfg) {
    const std::size_t count = cfg.Blocks.size();
    if (count == 0) return;
    if (cfg.Blocks[0]->Index != 0) throw Common::InvalidOperationException("An edge leaves the function's blocks.");
    ImmediateDominatorsOf(BlockGraph(cfg.Blocks), 0, [&](int32_t block, int32_t dominator) {
        cfg.Blocks[static_cast<std::size_t>(block)]->ImmediateDominator = cfg.Blocks[static_cast<std::size_t>(dominator)];
    });
}

std::vector<int32_t> ImmediateDominators(const Graph& graph, int32_t root) {
    const ListGraph lists(graph);
    std::vector<int32_t> idom(lists.Count(), -1);
    if (root < 0 || static_cast<std::size_t>(root) >= idom.size()) {
        throw Common::ArgumentOutOfRangeException("The root is outside the graph.");
    }
    ImmediateDominatorsOf(lists, root, [&](int32_t node, int32_t dominator) {
        idom[static_cast<std::size_t>(node)] = dominator;
    });
    return idom;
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

std::pair<std::span<int32_t>, std::span<int32_t>> IteratedFrontier::Allocate(std::size_t count) {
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
    return {idom, fill};
}

IteratedFrontier::IteratedFrontier(std::span<BasicBlock* const> blocks) {
    const std::size_t count = blocks.size();
    auto indexOf = [&](const BasicBlock* block) -> int32_t {
        auto index = static_cast<std::size_t>(block->Index);
        if (block->Index < 0 || index >= count || blocks[index] != block) {
            throw Common::InvalidOperationException("An edge or dominator leaves the function's blocks.");
        }
        return block->Index;
    };
    const auto [idom, fill] = Allocate(count);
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
    Build(idom, fill, [&](std::size_t i) { return blocks[i]->Predecessors.size() >= 2; });
}

IteratedFrontier::IteratedFrontier(std::span<const int32_t> successors, std::span<const int32_t> dominators,
                                   std::span<const uint8_t> joins) {
    const std::size_t count = dominators.size();
    if (successors.size() != 2 * count || joins.size() != count) {
        throw Common::ArgumentException("A graph's lists disagree on its size.");
    }
    auto checked = [&](int32_t node) {
        if (node < -1 || node >= static_cast<int32_t>(count)) {
            throw Common::InvalidOperationException("An edge or dominator leaves the graph.");
        }
        return node;
    };
    const auto [idom, fill] = Allocate(count);
    for (std::size_t i = 0; i < count; i++) {
        _successors[2 * i] = checked(successors[2 * i]);
        _successors[2 * i + 1] = checked(successors[2 * i + 1]);
        const int32_t dominator = checked(dominators[i]);
        if (dominator < 0) {
            _level[i] = 0;
        } else if (dominator == static_cast<int32_t>(i)) {
            _level[i] = 1;
        } else {
            idom[i] = dominator;
        }
    }
    Build(idom, fill, [&](std::size_t i) { return joins[i] != 0; });
}

template <class IsJoin>
void IteratedFrontier::Build(std::span<int32_t> idom, std::span<int32_t> fill, IsJoin&& isJoin) {
    const std::size_t count = idom.size();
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
        if (!isJoin(i)) continue;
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
    int64_t unlimited = 0;
    Run<false>(defs, unlimited);
    return _result;
}

bool IteratedFrontier::Compute(std::span<const int32_t> defs, int64_t& steps) { return Run<true>(defs, steps); }

template <bool Counted>
bool IteratedFrontier::Run(std::span<const int32_t> defs, int64_t& steps) {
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
        if (!Walk<Counted>(root, steps)) return false;
    }
    return true;
}

int32_t IteratedFrontier::RootLevel(int32_t block) const {
    const int32_t level = _level[static_cast<std::size_t>(block)];
    return level == 0 ? UnreachableRootLevel : level;
}

template <bool Counted>
bool IteratedFrontier::Walk(int32_t root, int64_t& steps) {
    const int32_t level = RootLevel(root);
    _stack.clear();
    _stack.push_back(root);
    while (!_stack.empty()) {
        if (Counted && --steps < 0) return false;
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
    return true;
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
