#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "Zerivox.Graphics.Shader/TestSupport/IrTestBuilder.h"
#include "Zerivox.Graphics.Shader/Translation/ControlFlowGraph.h"
#include "Zerivox.Graphics.Shader/Translation/Dominance.h"

using namespace Zerivox::Graphics::Shader::IntermediateRepresentation;
using namespace Zerivox::Graphics::Shader::Translation;
using Zerivox::Graphics::Shader::Testing::IrTestBuilder;

namespace {

// One line per block: "B<i> idom B<j> df B.. B..", "idom -" when none.
std::string Describe(IrArena& arena, const std::vector<Operation*>& ops) {
    ControlFlowGraph cfg = ControlFlowGraph::Create(arena, ops);
    Dominance::FindDominators(cfg);
    Dominance::FindDominanceFrontiers(cfg.Blocks);
    std::string text;
    for (BasicBlock* block : cfg.Blocks) {
        text += "B" + std::to_string(block->Index) + " idom ";
        text += block->ImmediateDominator ? "B" + std::to_string(block->ImmediateDominator->Index) : "-";
        if (!block->DominanceFrontiers.empty()) {
            text += " df";
            for (BasicBlock* f : block->DominanceFrontiers) text += " B" + std::to_string(f->Index);
        }
        text += "\n";
    }
    return text;
}

// The same for guest code as the emitter leaves it.
std::string Describe(std::string_view code) {
    IrTestBuilder b;
    return Describe(b.Arena, b.ParseOperations(code));
}

TEST(DominanceTest, NestedLoops) {
    EXPECT_EQ(Describe(R"(
                  R0 = Copy 0
                  MarkLabel L0
                  R1 = Copy 0
                  MarkLabel L1
                  BranchIfTrue L1, P0
                  BranchIfTrue L0, P1
                  Return
              )"),
              "B0 idom B0\n"
              "B1 idom B0 df B1\n"
              "B2 idom B1 df B1 B2\n"
              "B3 idom B2 df B1\n"
              "B4 idom B3\n");
}

TEST(DominanceTest, IrreducibleLoop) {
    // B0 enters the cycle at B1 or B2.
    EXPECT_EQ(Describe(R"(
                  BranchIfTrue L2, P0
                  MarkLabel L1
                  BranchIfTrue L3, P1
                  MarkLabel L2
                  BranchIfTrue L1, P2
                  MarkLabel L3
                  Return
              )"),
              "B0 idom B0\n"
              "B1 idom B0 df B2 B3\n"
              "B2 idom B0 df B1 B3\n"
              "B3 idom B0\n");
}

TEST(DominanceTest, MergeWithAnUnreachablePredecessor) {
    // B2 is a cycle the entry does not reach; B3 merges B0 and B2.
    EXPECT_EQ(Describe(R"(
                  BranchIfTrue L0, P0
                  Return
                  MarkLabel L1
                  BranchIfTrue L1, P1
                  MarkLabel L0
                  Return
              )"),
              "B0 idom B0\n"
              "B1 idom B0\n"
              "B2 idom - df B3\n"
              "B3 idom B0\n");
}

// A nest of loops as deep as the translator takes, each closing from the
// innermost out: every block is dominated by the one before it, and
// finding that must not cost a walk up the nest per loop.
TEST(DominanceTest, DeepNestedLoopsFormOneChain) {
    constexpr int Depth = 3000;
    std::string code = "R0 = Copy 0\n";
    for (int i = 0; i < Depth; i++) code += "MarkLabel L" + std::to_string(i) + "\nR1 = Copy 1\n";
    for (int i = Depth - 1; i >= 0; i--) code += "BranchIfTrue L" + std::to_string(i) + ", P0\n";
    code += "Return\n";
    IrTestBuilder b;
    ControlFlowGraph cfg = ControlFlowGraph::Create(b.Arena, b.ParseOperations(code));
    Dominance::FindDominators(cfg);
    ASSERT_EQ(cfg.Blocks.size(), static_cast<std::size_t>(2 * Depth + 1));
    EXPECT_EQ(cfg.Blocks[0]->ImmediateDominator, cfg.Blocks[0]);
    for (std::size_t i = 1; i < cfg.Blocks.size(); i++) {
        ASSERT_EQ(cfg.Blocks[i]->ImmediateDominator, cfg.Blocks[i - 1]) << "block " << i;
    }
}

// Random graphs (loops, irreducible cycles, blocks the entry does not reach,
// branches to the entry, both edges to one block) as the text of a function.
std::string RandomGraph(std::mt19937& rng) {
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
    const int count = pick(1, 12);
    std::string code;
    for (int i = 0; i < count; i++) {
        code += "MarkLabel L" + std::to_string(i) + "\nR0 = Copy " + std::to_string(i) + "\n";
        const std::string target = "L" + std::to_string(pick(0, count - 1));
        const int kind = pick(0, 9);
        if (kind < 3 && i + 1 < count) continue;  // falls through
        if (kind < 5) {
            code += "Branch " + target + "\n";
        } else if (kind < 9) {
            code += "BranchIfTrue " + target + ", P0\n";
            if (i + 1 == count) code += "Return\n";
        } else {
            code += "Return\n";
        }
    }
    return code;
}

// The immediate dominators of a graph of lists from the definition of the
// dominator sets: a node's dominators are itself and those of all its
// predecessors the root reaches; the immediate one is the closest (the
// strict dominator with the most dominators of its own). -1 for a node the
// root does not reach.
std::vector<int32_t> DominatorsFromSets(const Dominance::Graph& g, std::size_t root) {
    const std::size_t n = g.SuccessorStart.size() - 1;
    std::vector<bool> reached(n, false);
    std::vector<std::size_t> work{root};
    reached[root] = true;
    while (!work.empty()) {
        const std::size_t at = work.back();
        work.pop_back();
        for (int32_t k = g.SuccessorStart[at]; k < g.SuccessorStart[at + 1]; k++) {
            const auto s = static_cast<std::size_t>(g.Successors[static_cast<std::size_t>(k)]);
            if (!reached[s]) {
                reached[s] = true;
                work.push_back(s);
            }
        }
    }
    std::vector<std::vector<bool>> dom(n, std::vector<bool>(n, true));
    dom[root].assign(n, false);
    dom[root][root] = true;
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = 0; i < n; i++) {
            if (i == root || !reached[i]) continue;
            std::vector<bool> next(n, true);
            for (int32_t k = g.PredecessorStart[i]; k < g.PredecessorStart[i + 1]; k++) {
                const auto p = static_cast<std::size_t>(g.Predecessors[static_cast<std::size_t>(k)]);
                if (!reached[p]) continue;
                for (std::size_t d = 0; d < n; d++) next[d] = next[d] && dom[p][d];
            }
            next[i] = true;
            if (next != dom[i]) {
                dom[i] = next;
                changed = true;
            }
        }
    }
    std::vector<int32_t> idom(n, -1);
    for (std::size_t i = 0; i < n; i++) {
        if (!reached[i]) continue;
        if (i == root) {
            idom[i] = static_cast<int32_t>(root);
            continue;
        }
        std::size_t most = 0;
        for (std::size_t d = 0; d < n; d++) {
            if (d == i || !dom[i][d]) continue;
            const auto size = static_cast<std::size_t>(std::count(dom[d].begin(), dom[d].end(), true));
            if (size > most) {
                most = size;
                idom[i] = static_cast<int32_t>(d);
            }
        }
    }
    return idom;
}

// A function's blocks as a graph of lists (successors Next then Branch,
// predecessors as the blocks list them), with a start node after them that
// enters the entry and every block the entry does not reach when withStart;
// also each node's two successors and whether it is a join, for
// IteratedFrontier.
struct Lists {
    std::vector<int32_t> SuccessorStart{0}, Successors, PredecessorStart{0}, Predecessors, Two;
    std::vector<uint8_t> Joins;
    Dominance::Graph View() const { return {SuccessorStart, Successors, PredecessorStart, Predecessors}; }
};

Lists ListsOf(const ControlFlowGraph& cfg, bool withStart) {
    const std::size_t n = cfg.Blocks.size();
    const std::size_t nodes = n + (withStart ? 1 : 0);
    auto entered = [&](std::size_t i) { return withStart && (i == 0 || cfg.Blocks[i]->ImmediateDominator == nullptr); };
    Lists l;
    l.Two.assign(2 * nodes, -1);
    l.Joins.assign(nodes, 0);
    for (std::size_t i = 0; i < n; i++) {
        const BasicBlock* block = cfg.Blocks[i];
        std::size_t k = 0;
        for (const BasicBlock* s : {block->Next(), block->Branch()}) {
            if (s == nullptr) continue;
            l.Successors.push_back(s->Index);
            l.Two[2 * i + k++] = s->Index;
        }
        l.SuccessorStart.push_back(static_cast<int32_t>(l.Successors.size()));
        for (const BasicBlock* p : block->Predecessors) l.Predecessors.push_back(p->Index);
        if (entered(i)) l.Predecessors.push_back(static_cast<int32_t>(n));
        l.Joins[i] = l.Predecessors.size() - static_cast<std::size_t>(l.PredecessorStart.back()) >= 2 ? 1 : 0;
        l.PredecessorStart.push_back(static_cast<int32_t>(l.Predecessors.size()));
    }
    if (withStart) {
        for (std::size_t i = 0; i < n; i++) {
            if (entered(i)) l.Successors.push_back(static_cast<int32_t>(i));
        }
        l.SuccessorStart.push_back(static_cast<int32_t>(l.Successors.size()));
        l.PredecessorStart.push_back(static_cast<int32_t>(l.Predecessors.size()));
    }
    return l;
}

// The immediate dominators must agree with the dominator sets worked out
// from their definition.
TEST(DominanceTest, ImmediateDominatorsFollowTheDominatorSets) {
    std::mt19937 rng(11);
    for (int graph = 0; graph < 1500; graph++) {
        const std::string code = RandomGraph(rng);
        IrTestBuilder b;
        ControlFlowGraph cfg = ControlFlowGraph::Create(b.Arena, b.ParseOperations(code));
        Dominance::FindDominators(cfg);
        const std::vector<int32_t> expected = DominatorsFromSets(ListsOf(cfg, false).View(), 0);
        for (std::size_t i = 0; i < cfg.Blocks.size(); i++) {
            const BasicBlock* got = cfg.Blocks[i]->ImmediateDominator;
            ASSERT_EQ(got != nullptr ? got->Index : -1, expected[i]) << "graph " << graph << " block " << i << "\n"
                                                                     << code;
        }
    }
}

// The iterated frontier must be the closure of the frontier sets on any
// graph: random graphs with loops, irreducible cycles, blocks the entry does
// not reach, branches to the entry and both edges to one block, each asked
// for random sets of defining blocks.
TEST(DominanceTest, IteratedFrontierIsTheClosureOfTheFrontiers) {
    std::mt19937 rng(7);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
    for (int graph = 0; graph < 1500; graph++) {
        const std::string code = RandomGraph(rng);
        IrTestBuilder b;
        IrArena& arena = b.Arena;
        const std::vector<Operation*> ops = b.ParseOperations(code);
        ControlFlowGraph cfg = ControlFlowGraph::Create(arena, ops);
        Dominance::FindDominators(cfg);
        Dominance::FindDominanceFrontiers(cfg.Blocks);
        Dominance::IteratedFrontier frontier(cfg.Blocks);
        const int blocks = static_cast<int>(cfg.Blocks.size());
        for (int query = 0; query < 4; query++) {
            std::vector<int32_t> defs;
            for (int i = 0; i < blocks; i++)
                if (pick(0, 3) == 0) defs.push_back(i);
            std::vector<bool> in(static_cast<std::size_t>(blocks), false);
            std::vector<int32_t> work = defs;
            while (!work.empty()) {
                BasicBlock* block = cfg.Blocks[static_cast<std::size_t>(work.back())];
                work.pop_back();
                for (BasicBlock* f : block->DominanceFrontiers) {
                    if (!in[static_cast<std::size_t>(f->Index)]) {
                        in[static_cast<std::size_t>(f->Index)] = true;
                        work.push_back(f->Index);
                    }
                }
            }
            std::vector<int32_t> expected;
            for (int i = 0; i < blocks; i++)
                if (in[static_cast<std::size_t>(i)]) expected.push_back(i);
            std::span<const int32_t> got = frontier.Compute(defs);
            std::vector<int32_t> actual(got.begin(), got.end());
            std::sort(actual.begin(), actual.end());
            ASSERT_EQ(actual, expected) << "graph " << graph << " query " << query << "\n"
                                        << code;
        }
    }
}

// A graph given as lists (as passes build one of their own) must get the
// answers the blocks get: the same immediate dominators, and the same
// iterated frontiers from the frontier built on those lists. A frontier
// asked within a number of steps answers the same with the steps it took and
// gives up with one fewer. With a root of many successors (one that enters
// the entry and every block the entry does not reach), the dominators are
// still those of the definition.
TEST(DominanceTest, GraphsAsListsGetTheBlocksAnswers) {
    std::mt19937 rng(13);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
    for (int graph = 0; graph < 1500; graph++) {
        const std::string code = RandomGraph(rng);
        IrTestBuilder b;
        ControlFlowGraph cfg = ControlFlowGraph::Create(b.Arena, b.ParseOperations(code));
        Dominance::FindDominators(cfg);
        Dominance::IteratedFrontier blockFrontier(cfg.Blocks);
        const std::size_t n = cfg.Blocks.size();
        for (const bool withStart : {false, true}) {
            const Lists made = ListsOf(cfg, withStart);
            const Dominance::Graph lists = made.View();
            const std::size_t root = withStart ? n : 0;
            const std::vector<int32_t> idom = Dominance::ImmediateDominators(lists, static_cast<int32_t>(root));
            ASSERT_EQ(idom, DominatorsFromSets(lists, root)) << "graph " << graph << "\n" << code;
            for (std::size_t i = 0; i < n && !withStart; i++) {
                const BasicBlock* expected = cfg.Blocks[i]->ImmediateDominator;
                ASSERT_EQ(idom[i], expected != nullptr ? expected->Index : -1) << code;
            }
            if (withStart) continue;

            Dominance::IteratedFrontier listFrontier(made.Two, idom, made.Joins);
            for (int query = 0; query < 4; query++) {
                std::vector<int32_t> defs;
                for (std::size_t i = 0; i < n; i++)
                    if (pick(0, 3) == 0) defs.push_back(static_cast<int32_t>(i));
                std::span<const int32_t> fromBlocks = blockFrontier.Compute(defs);
                std::vector<int32_t> expected(fromBlocks.begin(), fromBlocks.end());
                std::sort(expected.begin(), expected.end());
                int64_t steps = 1000000;
                ASSERT_TRUE(listFrontier.Compute(defs, steps));
                const int64_t taken = 1000000 - steps;
                std::vector<int32_t> actual(listFrontier.Result().begin(), listFrontier.Result().end());
                std::sort(actual.begin(), actual.end());
                ASSERT_EQ(actual, expected) << "graph " << graph << " query " << query << "\n" << code;
                steps = taken;
                ASSERT_TRUE(listFrontier.Compute(defs, steps));
                EXPECT_EQ(steps, 0);
                if (taken > 0) {
                    steps = taken - 1;
                    EXPECT_FALSE(listFrontier.Compute(defs, steps)) << code;
                }
            }
        }
    }
}

}  // namespace
