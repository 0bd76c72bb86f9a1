/*
 * Tests the renaming of guest registers into SSA values. Text IR is parsed into operations and
 * split into a control flow graph, then dominators and dominance frontiers are computed. The graph
 * is renamed, checked by the verifier and printed. The printouts show each block's predecessors,
 * its fall-through (next) and its branch target, and each phi lists its sources as block: value.
 * Further tests cover the mapping between registers and rename keys, phi chains too long for
 * recursion, and the option that binds copies of emitter locals. Its effect must vanish once the
 * multiply-add matcher and the general passes have run.
 */
#include <gtest/gtest.h>

#include <string>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrPrinter.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrVerifier.h"
#include "Zerivox.Graphics.Shader/TestSupport/IrTestBuilder.h"
#include "Zerivox.Graphics.Shader/Translation/ControlFlowGraph.h"
#include "Zerivox.Graphics.Shader/Translation/Dominance.h"
#include "Zerivox.Graphics.Shader/Translation/FakeGpuAccessor.h"
#include "Zerivox.Graphics.Shader/Translation/Optimizations/Optimizer.h"
#include "Zerivox.Graphics.Shader/Translation/Optimizations/XmadOptimizer.h"
#include "Zerivox.Graphics.Shader/Translation/ResourceManager.h"
#include "Zerivox.Graphics.Shader/Translation/Ssa.h"

using namespace Zerivox::Graphics::Shader::IntermediateRepresentation;
using namespace Zerivox::Graphics::Shader::Translation;
using Zerivox::Graphics::Shader::Decoders::Register;
using Zerivox::Graphics::Shader::Decoders::RegisterType;
using Zerivox::Graphics::Shader::Testing::IrTestBuilder;
using Zerivox::Graphics::Shader::Testing::IrText;

namespace {

// Frontiers are computed from the dominators, so the two calls must run in this order before
// renaming. Verification comes last, so a malformed result fails here rather than as odd printed
// text.
ControlFlowGraph ToSsa(IrArena& arena, const std::vector<Operation*>& ops, Ssa::RenameOptions options = {}) {
    ControlFlowGraph cfg = ControlFlowGraph::Create(arena, ops);
    Dominance::FindDominators(cfg);
    Dominance::FindDominanceFrontiers(cfg.Blocks);
    Ssa::Rename(cfg.Blocks, options);
    IrVerifier::Verify(cfg.Blocks);
    return cfg;
}

// The guest code as the emitter leaves it, renamed into SSA form and printed.
std::string Rename(std::string_view code) {
    IrTestBuilder b;
    // Printing happens within the same expression, while the builder and the arena the graph's
    // nodes live in still exist.
    return IrPrinter::PrintBlocks(ToSsa(b.Arena, b.ParseOperations(code)).Blocks);
}

// R0 enters the loop from B0 as %0 and comes back round from B1 as %2, so the head of B1 gets a
// phi merging the two. The never-written predicate P0 reads as undef.
TEST(SsaTest, LoopCarriedValueGetsAPhiAtTheHead) {
    EXPECT_EQ(Rename(R"(
                  R0 = Copy 0
                  MarkLabel L0
                  R0 = Add R0, 1
                  BranchIfTrue L0, P0
                  R1 = Copy R0
                  Return
              )"),
              "B0: next B1\n"
              "  %0 = Copy 0\n"
              "B1: preds B0 B1 next B2 branch B1\n"
              "  %1 = Phi [B0: %0], [B1: %2]\n"
              "  %2 = Add %1, 1\n"
              "  BranchIfTrue L0, undef\n"
              "B2: preds B1\n"
              "  %3 = Copy %2\n"
              "  Return\n");
}

// The phi's second source is labelled B0, not the predecessor B2: B2 writes only R2, so the value
// of R0 on that edge was found in B0.
TEST(SsaTest, PhiSourceNamesTheBlockWhereTheValueWasFound) {
    EXPECT_EQ(Rename(R"(
                  R0 = Copy 1
                  BranchIfTrue L0, P0
                  R0 = Copy 2
                  Branch L1
                  MarkLabel L0
                  R2 = Copy 5
                  MarkLabel L1
                  R1 = Copy R0
                  Return
              )"),
              "B0: next B1 branch B2\n"
              "  %0 = Copy 1\n"
              "  BranchIfTrue L0, undef\n"
              "B1: preds B0 branch B3\n"
              "  %1 = Copy 2\n"
              "  Branch L1\n"
              "B2: preds B0 next B3\n"
              "  %2 = Copy 5\n"
              "B3: preds B1 B2\n"
              "  %3 = Phi [B1: %1], [B0: %0]\n"
              "  %4 = Copy %3\n"
              "  Return\n");
}

TEST(SsaTest, LocalReadsWritesAndUndefinedValues) {
    IrTestBuilder b;
    std::vector<Operation*> ops = b.ParseOperations(R"(
        R5 = Add R1, R1
        R5 = Copy 2
        R6 = Add R5, R2
        Return
    )");
    ControlFlowGraph cfg = ToSsa(b.Arena, ops);
    // A read before any write is undefined; a write makes a new value.
    EXPECT_EQ(IrPrinter::PrintBlocks(cfg.Blocks), IrText(R"(
        B0:
          %0 = Add undef, undef
          %1 = Copy 2
          %2 = Add %1, undef
          Return
    )"));
    // One undefined value per register: both reads of R1 are the same one,
    // R2's is another.
    Operation* first = ops[0];
    Operation* last = ops[2];
    // Compared by pointer: the two sources are the very same operand object.
    EXPECT_EQ(first->GetSource(0), first->GetSource(1));
    EXPECT_NE(last->GetSource(1), first->GetSource(0));
}

// Predicates and flags rename like general registers, each by its own key.
TEST(SsaTest, PredicatesAndFlagsKeepSeparateKeys) {
    IrTestBuilder b;
    std::vector<Operation*> ops = b.ParseOperations(R"(
        P3 = Copy -1
        CC.3 = Copy 0
        R3 = Copy 7
        R4 = ConditionalSelect P3, CC.3, R3
        Return
    )");
    // P3, CC.3 and R3 each get their own value, and the select reads all three.
    EXPECT_EQ(IrPrinter::PrintBlocks(ToSsa(b.Arena, ops).Blocks), IrText(R"(
        B0:
          %0 = Copy -1
          %1 = Copy 0
          %2 = Copy 7
          %3 = ConditionalSelect %0, %1, %2
          Return
    )"));

    // Keys are dense. General registers 0-254 map to keys 0-254. Predicates follow from 255
    // (predicate 6 is 255 + 6 = 261), then flags from 262 (flag 3 is 262 + 3 = 265).
    const std::pair<Register, int> keys[] = {
        {Register(0, RegisterType::Gpr), 0},          {Register(254, RegisterType::Gpr), 254},
        {Register(0, RegisterType::Predicate), 255},  {Register(6, RegisterType::Predicate), 261},
        {Register(0, RegisterType::Flag), 262},       {Register(3, RegisterType::Flag), 265},
    };
    for (auto [reg, key] : keys) {
        EXPECT_EQ(Ssa::GetKeyFromRegister(reg), key);
        EXPECT_EQ(Ssa::GetRegisterFromKey(key), reg);
    }
    // General register 255 and predicate 7 fall outside the key ranges and are refused.
    EXPECT_THROW(Ssa::GetKeyFromRegister(Register(255, RegisterType::Gpr)),
                 Zerivox::Common::ArgumentOutOfRangeException);
    EXPECT_THROW(Ssa::GetKeyFromRegister(Register(7, RegisterType::Predicate)),
                 Zerivox::Common::ArgumentOutOfRangeException);
}

// The graph opens with an empty B0 ahead of the loop head, so the phi has an entry edge, and the
// R0 arriving on it is undef.
TEST(SsaTest, FunctionStartingWithALoopKeepsItsCarriedValue) {
    EXPECT_EQ(Rename(R"(
                  MarkLabel L0
                  R0 = Add R0, 1
                  BranchIfTrue L0, P0
                  Return
              )"),
              "B0: next B1\n"
              "B1: preds B1 B0 next B2 branch B1\n"
              "  %0 = Phi [B1: %1], [B0: undef]\n"
              "  %1 = Add %0, 1\n"
              "  BranchIfTrue L0, undef\n"
              "B2: preds B1\n"
              "  Return\n");
}

// Reads in the unreachable B2 find no definition and become undef. At the merge B3, the edge from
// B0 carries undef and the edge from B2 carries %0.
TEST(SsaTest, UnreachableCycleReadsBecomeUndefined) {
    // Nothing reaches the cycle at L1; it has no dominator.
    EXPECT_EQ(Rename(R"(
                  BranchIfTrue L0, P0
                  Return
                  MarkLabel L1
                  R0 = Add R1, 1
                  BranchIfTrue L1, P1
                  MarkLabel L0
                  R2 = Copy R0
                  Return
              )"),
              "B0: next B1 branch B3\n"
              "  BranchIfTrue L0, undef\n"
              "B1: preds B0\n"
              "  Return\n"
              "B2: preds B2 next B3 branch B2\n"
              "  %0 = Add undef, 1\n"
              "  BranchIfTrue L1, undef\n"
              "B3: preds B0 B2\n"
              "  %1 = Phi [B0: undef], [B2: %0]\n"
              "  %2 = Copy %1\n"
              "  Return\n");
}

// A read whose definition lies several dominators up, past a sibling branch
// that redefines the register: the branch's definition reaches the merge
// (through a phi), never the other branch.
TEST(SsaTest, ReadsSkipDefinitionsInSiblingBranches) {
    // B4's read of R0 finds %0 two dominators up in B0, skipping B1's %1. B5 merges three edges
    // that all carry %0 and so gets no phi, and B6's phi labels that value B0.
    EXPECT_EQ(Rename(R"(
                  R0 = Copy 1
                  BranchIfTrue L0, P0
                  R0 = Copy 2
                  Branch L1
                  MarkLabel L0
                  BranchIfTrue L2, P1
                  R2 = Copy 5
                  BranchIfTrue L2, P2
                  R1 = Add R0, 1
                  MarkLabel L2
                  MarkLabel L1
                  R3 = Copy R0
                  Return
              )"),
              "B0: next B1 branch B2\n"
              "  %0 = Copy 1\n"
              "  BranchIfTrue L0, undef\n"
              "B1: preds B0 branch B6\n"
              "  %1 = Copy 2\n"
              "  Branch L1\n"
              "B2: preds B0 next B3 branch B5\n"
              "  BranchIfTrue L2, undef\n"
              "B3: preds B2 next B4 branch B5\n"
              "  %2 = Copy 5\n"
              "  BranchIfTrue L2, undef\n"
              "B4: preds B3 next B5\n"
              "  %3 = Add %0, 1\n"
              "B5: preds B2 B3 B4 next B6\n"
              "B6: preds B1 B5\n"
              "  %4 = Phi [B1: %1], [B0: %0]\n"
              "  %5 = Copy %4\n"
              "  Return\n");
}

// 50000 conditional writes in a row: the read at the end needs a chain of
// phis as long as the function, which must not exhaust the stack.
TEST(SsaTest, LongPhiChainsNeedNoDeepRecursion) {
    // Each skippable write adds a merge that needs a phi, so the final read sits at the end of a
    // chain of 50000 phis.
    const int count = 50000;
    std::string code = "R0 = Copy 0\n";
    for (int i = 0; i < count; i++) {
        const std::string skip = "L" + std::to_string(i);
        code += "BranchIfTrue " + skip + ", P0\nR0 = Copy " + std::to_string(i + 1) + "\nMarkLabel " + skip + "\n";
    }
    code += "R1 = Copy R0\nReturn\n";
    IrTestBuilder b;
    std::vector<Operation*> ops = b.ParseOperations(code);
    // The read is the copy into R1 just before Return. Renaming rewrites its sources in place, so
    // they can be inspected after ToSsa.
    Operation* read = ops[ops.size() - 2];
    ControlFlowGraph cfg = ToSsa(b.Arena, ops);
    INode* phi = read->GetSource(0)->Definition;
    ASSERT_TRUE(phi->IsPhi());
    int depth = 0;
    while (phi != nullptr && phi->IsPhi()) {
        depth++;
        Operand* incoming = phi->GetSource(0);  // the skipping edge
        phi = incoming->Definition;
    }
    // There is one phi per skippable write; the walk stops at the initial Copy 0, which is no phi.
    EXPECT_EQ(depth, count);
}

}  // namespace

namespace {

// Name labels the failure trace. Bound is null where only the optimised text is compared.
struct BindingCase {
    const char* Name;
    const char* Code;
    // The renamed code when copies of emitter locals are bound.
    const char* Bound;
};

// Renamed with or without binding, then through the multiply-add matcher and
// the clean-up, as the translator runs them; printed.
std::string RenameAndOptimize(const char* code, bool bind, std::string* renamed = nullptr) {
    IrTestBuilder b;
    // Only BindLocalCopies is set; the other rename options keep their defaults.
    ControlFlowGraph cfg = ToSsa(b.Arena, b.ParseOperations(code), Ssa::RenameOptions{.BindLocalCopies = bind});
    if (renamed != nullptr) *renamed = IrPrinter::PrintBlocks(cfg.Blocks);
    Zerivox::Graphics::Shader::Testing::FakeGpuAccessor gpu;
    ResourceReservations reservations{false, false};
    // The optimisation passes take a resource manager; a fragment-stage one over a fake accessor,
    // with both reservation flags false, is enough here.
    ResourceManager resources{Zerivox::Graphics::Shader::ShaderStage::Fragment, gpu, reservations};
    // The multiply-add matcher runs block by block before the general passes, so it sees the
    // copies left by renaming.
    for (BasicBlock* block : cfg.Blocks) Optimizations::XmadOptimizer::RunPass(block);
    Optimizations::Optimizer::RunOptimizationPasses(cfg.Blocks, resources);
    // Verified again, so a pass that breaks the form fails here.
    IrVerifier::Verify(cfg.Blocks);
    return IrPrinter::PrintBlocks(cfg.Blocks);
}

}  // namespace

// Binding leaves out the copies that copy propagation would remove, and only
// those whose absence the later steps cannot tell: what comes out of the
// clean-up is the same text either way.
TEST(SsaTest, BoundCopiesLeaveTheOptimisedCodeAlone) {
    // As the expected texts show, binding drops the copy of a local written once to a register
    // (first case), of an integer add of a constant or a shift by 15 (fourth case), and of a local
    // carried round a loop (fifth case). It keeps a register-to-register move, a local written to
    // two registers, and the adds, products, 16-bit shifts and 65535 masks the matcher could use.
    const BindingCase cases[] = {
        {"a local written to a register is the register's value",
         R"(
            %0 = Load.Input 37, 0
            %1 = Add.FP32 %0, 1.0
            R3 = Copy %1
            R4 = Multiply.FP32 R3, R3
            Store.Output 37, 0, 0, R4
            Return
         )",
         R"(
            B0:
              %0 = Load.Input 37, 0
              %1 = Add.FP32 %0, 1.0
              %2 = Multiply.FP32 %1, %1
              Store.Output 37, 0, 0, %2
              Return
         )"},
        {"a move keeps its copy",
         R"(
            %0 = Load.Input 37, 0
            R3 = Copy %0
            R5 = Copy R3
            %1 = Multiply.FP32 R5, R3
            Store.Output 37, 0, 0, %1
            Return
         )",
         R"(
            B0:
              %0 = Load.Input 37, 0
              %1 = Copy %0
              %2 = Multiply.FP32 %1, %0
              Store.Output 37, 0, 0, %2
              Return
         )"},
        {"a local written to two registers keeps both copies",
         R"(
            %0 = Load.Input 37, 0
            R3 = Copy %0
            R4 = Copy %0
            %1 = Multiply.FP32 R4, R3
            Store.Output 37, 0, 0, %1
            Return
         )",
         R"(
            B0:
              %0 = Load.Input 37, 0
              %1 = Copy %0
              %2 = Copy %0
              %3 = Multiply.FP32 %2, %1
              Store.Output 37, 0, 0, %3
              Return
         )"},
        {"an integer add or product the multiply-add matcher could take keeps its copy",
         R"(
            %0 = Load.Input 37, 0
            %1 = ShiftLeft %0, 16
            %2 = Add %0, %1
            R3 = Copy %2
            %3 = Add %0, 5
            R4 = Copy %3
            %4 = Multiply %0, %0
            R5 = Copy %4
            %5 = ShiftLeft %0, 16
            R6 = Copy %5
            %6 = ShiftLeft %0, 15
            R7 = Copy %6
            %7 = BitwiseAnd %0, 65535
            R8 = Copy %7
            %8 = Add R3, R4
            %9 = Add %8, R5
            %10 = Add %9, R6
            %11 = Add %10, R7
            %12 = Add %11, R8
            Store.Output 37, 0, 0, %12
            Return
         )",
         R"(
            B0:
              %0 = Load.Input 37, 0
              %1 = ShiftLeft %0, 16
              %2 = Add %0, %1
              %3 = Copy %2
              %4 = Add %0, 5
              %5 = Multiply %0, %0
              %6 = Copy %5
              %7 = ShiftLeft %0, 16
              %8 = Copy %7
              %9 = ShiftLeft %0, 15
              %10 = BitwiseAnd %0, 65535
              %11 = Copy %10
              %12 = Add %3, %4
              %13 = Add %12, %6
              %14 = Add %13, %8
              %15 = Add %14, %9
              %16 = Add %15, %11
              Store.Output 37, 0, 0, %16
              Return
         )"},
        {"a bound local carried around a loop is the phi's source",
         R"(
            %0 = Load.Input 37, 0
            R1 = Copy %0
            MarkLabel L0
            %1 = Add.FP32 R1, 1.0
            R1 = Copy %1
            %2 = Load.Input 37, 1
            %3 = CompareLess.FP32 R1, %2
            BranchIfTrue L0, %3
            Store.Output 37, 0, 0, R1
            Return
         )",
         R"(
            B0: next B1
              %0 = Load.Input 37, 0
            B1: preds B0 B1 next B2 branch B1
              %1 = Phi [B0: %0], [B1: %2]
              %2 = Add.FP32 %1, 1.0
              %3 = Load.Input 37, 1
              %4 = CompareLess.FP32 %2, %3
              BranchIfTrue L0, %4
            B2: preds B1
              Store.Output 37, 0, 0, %2
              Return
         )"},
        // The three-step 32x32 product whose steps hand their results over
        // in registers: the matcher finds it through the copies it expects.
        {"a multiply-add pattern across registers",
         R"(
            %0 = Load.Input 37, 0
            %30 = Load.Input 37, 1
            %31 = Load.Input 37, 2
            %1 = BitwiseAnd %0, 65535
            %2 = BitwiseAnd %30, 65535
            %4 = Multiply %1, %2
            %5 = Add %4, %31
            R6 = Copy %5
            %7 = BitwiseAnd %0, 65535
            %8 = ShiftRightU32 %30, 16
            %9 = Multiply %7, %8
            %10 = Add %9, 0
            %11 = BitwiseAnd %10, 65535
            %12 = ShiftLeft %30, 16
            %13 = BitwiseOr %11, %12
            R14 = Copy %13
            %15 = ShiftRightU32 %0, 16
            %16 = ShiftRightU32 R14, 16
            %17 = Multiply %15, %16
            %18 = ShiftLeft %17, 16
            %19 = ShiftLeft R14, 16
            %20 = Add R6, %19
            %21 = Add %18, %20
            R22 = Copy %21
            Store.Output 37, 0, 0, R22
            Return
         )",
         nullptr},
    };
    for (const BindingCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string bound;
        // The renaming is done with binding on, and its text is kept for the comparison with
        // Bound.
        const std::string optimised = RenameAndOptimize(c.Code, true, &bound);
        if (c.Bound != nullptr) {
            EXPECT_EQ(bound, IrText(c.Bound));
        }
        // Optimising the bound and the unbound renaming must give identical text; this equality is
        // the point of every case.
        EXPECT_EQ(optimised, RenameAndOptimize(c.Code, false));
    }

    // A value with more readers than renaming looks through keeps its copy
    // unlooked-at: 17 readers, then the register write.
    std::string code = "%0 = Load.Input 37, 0\n";
    // Seventeen readers of %0 come before the register write, more than renaming looks through.
    for (int i = 1; i <= 17; i++) {
        code += "%" + std::to_string(i) + " = Add.FP32 %0, " + std::to_string(i) + ".0\n";
        code += "Store.Output 37, 0, 0, %" + std::to_string(i) + "\n";
    }
    code += "R3 = Copy %0\nStore.Output 37, 0, 1, R3\nReturn\n";
    std::string bound;
    const std::string optimised = RenameAndOptimize(code.c_str(), true, &bound);
    // The copy survives binding as %18, the value right after %0 to %17.
    EXPECT_NE(bound.find("%18 = Copy %0\n"), std::string::npos) << bound;
    EXPECT_EQ(optimised, RenameAndOptimize(code.c_str(), false));
}
