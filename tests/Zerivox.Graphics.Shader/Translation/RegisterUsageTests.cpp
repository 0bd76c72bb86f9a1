/*
 * Tests for register usage analysis. RunPass works on one control flow graph or on several; for
 * each function it finds the registers that must come in as arguments and those that must go out
 * as results. It puts copies from argument slots (a0, a1, …) at the entry and copies into slots
 * before each Return. FixupCalls then rewrites every Call to pass the callee's in-arguments and
 * receive its out-arguments, so it needs the usages of all functions, indexed by the number the
 * Call names. Results are checked by printing the blocks with IrPrinter and comparing text, after
 * IrVerifier has run over them.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrPrinter.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrVerifier.h"
#include "Zerivox.Graphics.Shader/TestSupport/IrTestBuilder.h"
#include "Zerivox.Graphics.Shader/Translation/ControlFlowGraph.h"
#include "Zerivox.Graphics.Shader/Translation/Dominance.h"
#include "Zerivox.Graphics.Shader/Translation/RegisterUsage.h"
#include "Zerivox.Graphics.Shader/Translation/Ssa.h"

using namespace Zerivox::Graphics::Shader::IntermediateRepresentation;
using namespace Zerivox::Graphics::Shader::Translation;
using Zerivox::Graphics::Shader::Decoders::Register;
using Zerivox::Graphics::Shader::Decoders::RegisterType;
using Zerivox::Graphics::Shader::Testing::IrTestBuilder;

namespace {

// Joins the registers with single spaces as R, P or CC followed by the index, in list order; any
// type other than Gpr or Predicate prints as CC. For example, {Gpr 0, Predicate 0} gives "R0 P0".
std::string Names(const std::vector<Register>& regs) {
    std::string text;
    for (const Register& r : regs) {
        if (!text.empty()) text += ' ';
        text += r.Type == RegisterType::Gpr ? "R" : r.Type == RegisterType::Predicate ? "P" : "CC";
        text += std::to_string(r.Index);
    }
    return text;
}

TEST(RegisterUsageTest, PartialWritesPassThroughAndArgumentsFollowRegisterOrder) {
    // R1 is read before it is written (in), R2 written on every path (out
    // only), R0 written on one path only (in and out).
    IrTestBuilder b;
    IrArena& arena = b.Arena;
    ControlFlowGraph cfg = ControlFlowGraph::Create(arena, b.ParseOperations(R"(
        R1 = Add R1, 1
        R2 = Copy 0
        CC.N = Copy 0
        BranchIfTrue L0, P0
        R0 = Copy 5
        MarkLabel L0
        Return
    )"));
    // Both lists are ordered GPRs first, then predicates, then condition codes, each by index. The
    // slots are numbered in-arguments first, so the out-arguments here start at a3.
    RegisterUsage::FunctionRegisterUsage usage = RegisterUsage::RunPass(cfg);
    EXPECT_EQ(Names(usage.InArguments), "R0 R1 P0");
    EXPECT_EQ(Names(usage.OutArguments), "R0 R1 R2 CC1");
    // Checks that the inserted entry and exit copies leave the IR valid before its text is
    // compared.
    IrVerifier::Verify(cfg.Blocks);
    EXPECT_EQ(IrPrinter::PrintBlocks(cfg.Blocks),
              "B0: next B1 branch B2\n"
              "  R0 = Copy a0\n"
              "  R1 = Copy a1\n"
              "  P0 = Copy a2\n"
              "  R1 = Add R1, 1\n"
              "  R2 = Copy 0\n"
              "  CC.N = Copy 0\n"
              "  BranchIfTrue L0, P0\n"
              "B1: preds B0 next B2\n"
              "  R0 = Copy 5\n"
              "B2: preds B0 B1\n"
              "  a3 = Copy R0\n"
              "  a4 = Copy R1\n"
              "  a5 = Copy R2\n"
              "  a6 = Copy CC.N\n"
              "  Return\n");
}

TEST(RegisterUsageTest, ReturnBlocksAndFunctionsWithoutReturn) {
    IrTestBuilder b;
    IrArena& arena = b.Arena;
    {
        // Two returns: each gets the full, identically numbered set of copies.
        ControlFlowGraph cfg = ControlFlowGraph::Create(arena, b.ParseOperations(R"(
            R3 = Copy 1
            BranchIfTrue L0, P1
            Return
            MarkLabel L0
            Return
        )"));
        // Each return block gets its own copy into a1: the one in-argument takes a0, so the single
        // out-argument slot is a1 in both blocks.
        auto usage = RegisterUsage::RunPass(cfg);
        EXPECT_EQ(Names(usage.InArguments), "P1");
        EXPECT_EQ(Names(usage.OutArguments), "R3");
        EXPECT_EQ(IrPrinter::PrintBlocks(cfg.Blocks),
                  "B0: next B1 branch B2\n"
                  "  P1 = Copy a0\n"
                  "  R3 = Copy 1\n"
                  "  BranchIfTrue L0, P1\n"
                  "B1: preds B0\n"
                  "  a1 = Copy R3\n"
                  "  Return\n"
                  "B2: preds B0\n"
                  "  a1 = Copy R3\n"
                  "  Return\n");
    }
    {
        // Only a discard: no out-arguments. R3, written on one way into the
        // merge only, still comes in so that the other way has a value.
        ControlFlowGraph cfg = ControlFlowGraph::Create(arena, b.ParseOperations(R"(
            BranchIfTrue L1, P0
            R3 = Copy 1
            MarkLabel L1
            Discard
        )"));
        auto usage = RegisterUsage::RunPass(cfg);
        // P0 comes in because the branch reads it; R3 comes in because the way that skips its
        // write reaches the merge without a value.
        EXPECT_EQ(Names(usage.InArguments), "R3 P0");
        EXPECT_TRUE(usage.OutArguments.empty());
    }
}

// main -> A -> B -> C, and C calls B back on one path. Only C touches
// registers, yet every caller on the way must pass them on. R6 comes in as
// well: the call writes it on one way into C's last block only.
TEST(RegisterUsageTest, NestedCallsPassCalleeRegistersThroughEveryCaller) {
    IrTestBuilder b;
    IrArena& arena = b.Arena;
    const char* functions[] = {
        R"(
            Call 1
            R9 = Copy R6
            Return
        )",
        "Call 2\nReturn\n",
        "Call 3\nReturn\n",
        R"(
            BranchIfTrue L0, P0
            Call 2
            MarkLabel L0
            R6 = Add R5, 1
            Return
        )",
    };
    // The graphs are heap-allocated so each keeps a fixed address while the vector grows, since
    // raw pointers to them are handed to RunPass.
    std::vector<std::unique_ptr<ControlFlowGraph>> graphs;
    for (const char* code : functions) {
        graphs.push_back(std::make_unique<ControlFlowGraph>(ControlFlowGraph::Create(arena, b.ParseOperations(code))));
    }
    std::vector<ControlFlowGraph*> pointers;
    for (auto& g : graphs) pointers.push_back(g.get());
    // The usages come back in the same order as the graphs, which is the numbering that "Call n"
    // refers to.
    std::vector<RegisterUsage::FunctionRegisterUsage> usages = RegisterUsage::RunPass(pointers);

    ASSERT_EQ(usages.size(), 4u);
    // Main reads nothing before the call and, unlike the others, expects no in-arguments. The
    // three callees each pass on R5, R6 and P0, which only C touches.
    EXPECT_TRUE(usages[0].InArguments.empty());
    for (int id = 1; id <= 3; id++) {
        EXPECT_EQ(Names(usages[id].InArguments), "R5 R6 P0") << id;
        EXPECT_EQ(Names(usages[id].OutArguments), "R6") << id;
    }

    for (auto& g : graphs) {
        // Each graph is completed with the full list of usages, because any of them may call any
        // other.
        RegisterUsage::FixupCalls(g->Blocks, usages);
        IrVerifier::Verify(g->Blocks);
    }
    // The call's sources are the callee's in-arguments in order. Its destinations are a
    // placeholder followed by the callee's out-arguments.
    EXPECT_EQ(IrPrinter::PrintBlocks(graphs[0]->Blocks),
              "B0:\n"
              "  _, R6 = Call 1, R5, R6, P0\n"
              "  R9 = Copy R6\n"
              "  Return\n");
    EXPECT_EQ(IrPrinter::PrintBlocks(graphs[1]->Blocks),
              "B0:\n"
              "  R5 = Copy a0\n"
              "  R6 = Copy a1\n"
              "  P0 = Copy a2\n"
              "  _, R6 = Call 2, R5, R6, P0\n"
              "  a3 = Copy R6\n"
              "  Return\n");
}

// The graph form of FixupCalls skips the walk only when Create saw no call:
// wherever a call sits, the result is that of the block form.
TEST(RegisterUsageTest, GraphFormCompletesCallsLikeTheBlockForm) {
    // Slot 0 is left empty. Function 1 is the callee: R1 goes in and R2 comes out.
    std::vector<RegisterUsage::FunctionRegisterUsage> usages(2);
    usages[1].InArguments = {Register(1, RegisterType::Gpr)};
    usages[1].OutArguments = {Register(2, RegisterType::Gpr)};
    struct Case {
        const char* Code;
        bool MayHaveCalls;
    };
    const Case cases[] = {
        {"R0 = Copy 1\nReturn\n", false},
        {"Call 1\nReturn\n", true},
        {"BranchIfTrue L0, P0\nR0 = Copy 1\nMarkLabel L0\nR3 = Copy R0\nCall 1\nReturn\n", true},
    };
    for (const Case& c : cases) {
        IrTestBuilder b;
        // The same code is parsed twice so that the graph form and the block form each rewrite
        // their own copy and the texts can be compared.
        ControlFlowGraph byGraph = ControlFlowGraph::Create(b.Arena, b.ParseOperations(c.Code));
        ControlFlowGraph byBlocks = ControlFlowGraph::Create(b.Arena, b.ParseOperations(c.Code));
        EXPECT_EQ(byGraph.MayHaveCalls, c.MayHaveCalls) << c.Code;
        RegisterUsage::FixupCalls(byGraph, usages);
        RegisterUsage::FixupCalls(byBlocks.Blocks, usages);
        EXPECT_EQ(IrPrinter::PrintBlocks(byGraph.Blocks), IrPrinter::PrintBlocks(byBlocks.Blocks)) << c.Code;
        if (c.MayHaveCalls) {
            // The rewritten call must carry R1, proving that the graph form really walked the
            // blocks rather than only matching an untouched text.
            EXPECT_NE(IrPrinter::PrintBlocks(byGraph.Blocks).find("Call 1, R1"), std::string::npos);
        }
    }
    // A graph made from blocks does not know its operations.
    IrTestBuilder b;
    ControlFlowGraph created = ControlFlowGraph::Create(b.Arena, b.ParseOperations("Call 1\nReturn\n"));
    // A graph built straight from blocks never saw its operations parsed, so it must assume calls
    // may exist.
    ControlFlowGraph fromBlocks(created.Blocks);
    EXPECT_TRUE(fromBlocks.MayHaveCalls);
}

TEST(RegisterUsageTest, CalleeStartingWithALoopStillReceivesItsArguments) {
    IrTestBuilder b;
    IrArena& arena = b.Arena;
    // The first block is the loop header, so the printed result shows the argument copies placed
    // in a new entry block B0 ahead of the loop. There they run once, and the phi in B1 takes the
    // incoming value from B0.
    ControlFlowGraph cfg = ControlFlowGraph::Create(arena, b.ParseOperations(R"(
        MarkLabel L0
        R0 = Add R0, 1
        BranchIfTrue L0, P0
        Return
    )"));
    auto usage = RegisterUsage::RunPass(cfg);
    EXPECT_EQ(Names(usage.InArguments), "R0 P0");
    EXPECT_EQ(Names(usage.OutArguments), "R0");
    // Dominators and their frontiers must be found before Rename, which places phis from them. The
    // argument slots are not renamed.
    Dominance::FindDominators(cfg);
    Dominance::FindDominanceFrontiers(cfg.Blocks);
    Ssa::Rename(cfg.Blocks);
    IrVerifier::Verify(cfg.Blocks);
    EXPECT_EQ(IrPrinter::PrintBlocks(cfg.Blocks),
              "B0: next B1\n"
              "  %0 = Copy a0\n"
              "  %1 = Copy a1\n"
              "B1: preds B1 B0 next B2 branch B1\n"
              "  %2 = Phi [B1: %3], [B0: %0]\n"
              "  %3 = Add %2, 1\n"
              "  BranchIfTrue L0, %1\n"
              "B2: preds B1\n"
              "  a2 = Copy %3\n"
              "  Return\n");
}

TEST(RegisterUsageTest, CallErrorsAndMaskWords) {
    IrTestBuilder b;
    ControlFlowGraph cfg = ControlFlowGraph::Create(b.Arena, b.ParseOperations("Call 5\nReturn\n"));
    std::vector<RegisterUsage::FunctionRegisterUsage> usages(2);
    // Call 5 names a function past the two usages given, so FixupCalls throws rather than reading
    // out of range.
    EXPECT_THROW(RegisterUsage::FixupCalls(cfg.Blocks, usages), Zerivox::Common::ArgumentOutOfRangeException);

    // The mask holds six words, so GetMask accepts only indices 0 to 5. Word 5 was built from 6,
    // and 6 and -1 both throw.
    RegisterUsage::RegisterMask mask(1, 2, 3, 4, 5, 6);
    EXPECT_EQ(mask.GetMask(5), 6u);
    EXPECT_THROW(mask.GetMask(6), Zerivox::Common::ArgumentOutOfRangeException);
    EXPECT_THROW(mask.GetMask(-1), Zerivox::Common::ArgumentOutOfRangeException);
    // Each bit or-ed with its complement is set, so the result equals AllOnes. Masks with equal
    // words must give equal hash codes.
    EXPECT_TRUE((mask | ~mask) == RegisterUsage::RegisterMask::AllOnes());
    EXPECT_EQ(mask.GetHashCode(), RegisterUsage::RegisterMask(1, 2, 3, 4, 5, 6).GetHashCode());
}

}  // namespace
