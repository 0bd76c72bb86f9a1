#pragma once
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "Zerivox.Graphics.Shader/Translation/ControlFlowGraph.h"

namespace Zerivox::Graphics::Shader::Translation::Dominance {

// A graph of nodes 0..n-1 as lists: node i's successors are
// Successors[SuccessorStart[i] .. SuccessorStart[i + 1]), its predecessors
// Predecessors[PredecessorStart[i] .. PredecessorStart[i + 1]) (both starts
// have n + 1 entries).
struct Graph {
    std::span<const int32_t> SuccessorStart;
    std::span<const int32_t> Successors;
    std::span<const int32_t> PredecessorStart;
    std::span<const int32_t> Predecessors;
};

// The immediate dominator of every node the root reaches, by node (the root
// names itself), -1 for the others; linear in the graph, as FindDominators.
std::vector<int32_t> ImmediateDominators(const Graph& graph, int32_t root);

// Sets ImmediateDominator of every block reachable from the entry (the entry
// dominates itself); blocks the entry does not reach keep null. The blocks'
// ImmediateDominator must be null on entry.
void FindDominators(ControlFlowGraph& cfg);

// Fills DominanceFrontiers of every block; needs the immediate dominators.
// Walks from a predecessor without immediate dominator (one the entry does
// not reach) add nothing.
void FindDominanceFrontiers(std::span<IntermediateRepresentation::BasicBlock* const> blocks);

// The iterated dominance frontier of sets of blocks of one function: the
// closure of the frontiers FindDominanceFrontiers fills, with the same
// answers for blocks the entry does not reach, but without the frontier sets
// themselves. Those sets grow with the square of the depth of nested loops
// (every block of an inner loop has the heads of all loops around it in its
// frontier), and walking them for every defining block costs as much again.
// Here one query walks each block's dominator subtree and its edges at most
// once (the levels of the dominator tree tell which edges leave a subtree),
// so it costs time linear in the function. Needs the immediate dominators;
// each block's Index is its position in blocks.
class IteratedFrontier {
public:
    explicit IteratedFrontier(std::span<IntermediateRepresentation::BasicBlock* const> blocks);
    // The same for a graph of nodes given by their (at most two) successors,
    // two per node (-1: none), their immediate dominators (a root names
    // itself, a node no root reaches has -1) and whether each is a join (has
    // two or more ways in; a node may also have ways in that are not listed
    // as successors of a node).
    IteratedFrontier(std::span<const int32_t> successors, std::span<const int32_t> dominators,
                     std::span<const uint8_t> joins);

    // Positions of the blocks in the iterated frontier of the blocks at the
    // positions in defs, in no fixed order. The span is valid until the next
    // call.
    std::span<const int32_t> Compute(std::span<const int32_t> defs);
    // The same within a number of steps (a block looked at), which it takes
    // from steps: false, with steps below 0 and Result() incomplete, when
    // they run out first.
    bool Compute(std::span<const int32_t> defs, int64_t& steps);
    std::span<const int32_t> Result() const { return _result; }
    // The children of a block in the dominator tree.
    std::span<const int32_t> Children(int32_t block) const {
        const auto b = static_cast<std::size_t>(block);
        return _children.subspan(static_cast<std::size_t>(_childStart[b]),
                                 static_cast<std::size_t>(_childStart[b + 1] - _childStart[b]));
    }

private:
    // The per-block arrays, and the immediate dominators and a work list for
    // Build.
    std::pair<std::span<int32_t>, std::span<int32_t>> Allocate(std::size_t count);
    // Levels, thresholds, children and least thresholds below, from the
    // successors and the immediate dominators (-1: a root, its level set).
    template <class IsJoin> void Build(std::span<int32_t> idom, std::span<int32_t> fill, IsJoin&& isJoin);
    // Compute, counting the steps (Counted) or not.
    template <bool Counted> bool Run(std::span<const int32_t> defs, int64_t& steps);
    template <bool Counted> bool Walk(int32_t root, int64_t& steps);
    void Reach(int32_t block);
    // The level a walk from the block runs at.
    int32_t RootLevel(int32_t block) const;

    // The per-block arrays below are views into two buffers allocated once
    // per function instead of a container each.
    std::vector<int32_t> _ints;
    std::vector<uint32_t> _queries;
    std::span<int32_t> _level;      // depth in the dominator tree, entry 1; 0 when unreachable
    std::span<int32_t> _threshold;  // least root level whose walk takes the block in; 0: never
    std::span<int32_t> _successors; // two per block, -1 for none
    std::span<int32_t> _childStart; // dominator-tree children of block i: _children[_childStart[i].._childStart[i+1])
    std::span<int32_t> _children;
    // Least threshold of the successors of the blocks in each block's
    // dominator subtree: a walk whose level is below it reaches nothing there.
    std::span<int32_t> _leastBelow;
    // Per query: the query number when a block is in the result, and the
    // highest root level a walk has passed the block with in this query.
    std::span<uint32_t> _inResult;
    std::span<uint32_t> _walkedQuery;
    std::span<int32_t> _walkedLevel;
    uint32_t _query = 0;
    std::vector<std::pair<int32_t, int32_t>> _heap; // (root level, block), deepest first
    std::vector<int32_t> _stack;
    std::vector<int32_t> _result;
};

} // namespace Zerivox::Graphics::Shader::Translation::Dominance
