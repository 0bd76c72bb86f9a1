// Bindless elimination: handles traced to constant-buffer words, the
// 32-entry array fallback and removal of untraceable accesses.
#include <gtest/gtest.h>

#include <algorithm>

#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrPrinter.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrVerifier.h"
#include "Zerivox.Graphics.Shader/Translation/FakeGpuAccessor.h"
#include "Zerivox.Graphics.Shader/Translation/Optimizations/BindlessElimination.h"
#include "Zerivox.Graphics.Shader/Translation/Optimizations/BindlessToArray.h"
#include "Zerivox.Graphics.Shader/Translation/Optimizations/Utils.h"
#include "Zerivox.Graphics.Shader/TestSupport/IrTestBuilder.h"
#include "Zerivox.Graphics.Shader/Translation/ResourceManager.h"

namespace Zerivox::Graphics::Shader::Testing {
namespace {

using IR::Instruction;
using IR::TextureFlags;
using Translation::ResourceManager;
using Translation::ResourceReservations;
using Translation::Optimizations::BindlessElimination;

struct BindlessFixture {
    FakeGpuAccessor Accessor;
    ResourceManager Manager{ShaderStage::Fragment, Accessor, ResourceReservations(false, true)};
    IrTestBuilder B;

    // The text after eliminating the bindless handles of the text before.
    // Each pass must report exactly whether it changed the block: the
    // optimiser skips its second clean-up on that report.
    std::string Run(std::string_view before) {
        B.ParseBlocks(before);
        const uint64_t fingerprint = IR::IrVerifier::Fingerprint(*B.Current);
        Translation::Optimizations::DefinitionScope scope(B.Blocks);
        const bool reported = BindlessElimination::RunPass(*B.Current, Manager, Accessor, scope);
        EXPECT_EQ(reported, IR::IrVerifier::Fingerprint(*B.Current) != fingerprint);
        return B.Text();
    }
    std::string RunToArray(std::string_view before) {
        B.ParseBlocks(before);
        const uint64_t fingerprint = IR::IrVerifier::Fingerprint(*B.Current);
        Translation::Optimizations::DefinitionScope scope(B.Blocks);
        const bool reported =
            Translation::Optimizations::BindlessToArray::RunPass(*B.Current, Manager, Accessor, scope);
        EXPECT_EQ(reported, IR::IrVerifier::Fingerprint(*B.Current) != fingerprint);
        return B.Text();
    }
    // Either pass over every block of the parsed function, in order, with
    // one scope, and the IR checked after it.
    void EliminateInEveryBlock() {
        Translation::Optimizations::DefinitionScope scope(B.Blocks);
        for (IR::BasicBlock* block : B.Blocks)
            BindlessElimination::RunPass(*block, Manager, Accessor, scope);
        IR::IrVerifier::Verify(B.Blocks);
    }
    void ToArrayInEveryBlock() {
        Translation::Optimizations::DefinitionScope scope(B.Blocks);
        for (IR::BasicBlock* block : B.Blocks)
            Translation::Optimizations::BindlessToArray::RunPass(*block, Manager, Accessor, scope);
        IR::IrVerifier::Verify(B.Blocks);
    }
};

// A handle read from one constant-buffer word binds a texture: the handle
// source and the bindless flag go, and a second access of the same word
// gets the same binding.
TEST(BindlessElimination, OneConstantBufferWordBindsTextureAndSharedWordsShareBinding) {
    BindlessFixture f;
    ZV_EXPECT_IR(f.Run(R"(
        B0:
          %0 = TextureSample{Texture2D set=0 binding=0 flags=0x1}#1 cb3[8], %1, %2
          %3 = TextureSample{Texture2D set=0 binding=0 flags=0x1}#1 cb3[8], %1, %2
    )"), R"(
        B0:
          %0 = TextureSample{Texture2D set=0 binding=1}#1 %1, %2
          %3 = TextureSample{Texture2D set=0 binding=1}#1 %1, %2
    )");
    ASSERT_EQ(f.Manager.UsedTextures().size(), 1u);
    EXPECT_EQ(f.Manager.UsedTextures().begin()->first.CbufSlot, 3);
    EXPECT_EQ(f.Manager.UsedTextures().begin()->first.Handle, 8);
}

// Handles combined from two words, or a word and a constant, are keyed by
// both: the key packs the texture word's offset (bits 0-13), the sampler's
// (bits 14 and up) and the kind (bits 28 and up); the slot field the texture
// word's slot and, from bit 16, the sampler word's slot plus one.
TEST(BindlessElimination, CombinedWordsGivePackedHandleKinds) {
    struct Case {
        const char* Handle;  // the code computing %9
        const char* Sample;  // the sample after, as the printer numbers it
        int32_t Key;
        int32_t Slots;
    };
    const Case cases[] = {
        // kind 1: (A & 0xFFFFF) | (B & 0xFFF00000), the AND operations in either order.
        {R"(
            %0 = BitwiseAnd cb2[5], -1048576
            %1 = BitwiseAnd cb1[4], 1048575
            %9 = BitwiseOr %0, %1
         )", "%3 = TextureSample{Texture2D set=0 binding=1}#1 %4, %5", 4 | (5 << 14) | (1 << 28), 1 | (3 << 16)},
        // kind 2: A | (B << 20).
        {R"(
            %0 = ShiftLeft cb0[9], 20
            %9 = BitwiseOr cb0[7], %0
         )", "%2 = TextureSample{Texture2D set=0 binding=1}#1 %3, %4", 7 | (9 << 14) | (2 << 28), 0 | (1 << 16)},
        // kind 3: A | constant with zero low 20 bits; the sampler value lands in bits 14-25.
        {R"(
            %9 = BitwiseOr cb0[7], 5242880
         )", "%1 = TextureSample{Texture2D set=0 binding=1}#1 %2, %3", 7 | (5 << 14) | (3 << 28), 0x10000},
    };
    for (const Case& c : cases) {
        BindlessFixture f;
        const std::string after =
            f.Run(std::string("B0:\n") + IrText(c.Handle) +
                  "%10 = TextureSample{Texture2D set=0 binding=0 flags=0x1}#1 %9, %11, %12\n");
        ZV_EXPECT_IR_LINES(after, c.Sample);
        ASSERT_EQ(f.Manager.UsedTextures().size(), 1u);
        EXPECT_EQ(f.Manager.UsedTextures().begin()->first.Handle, c.Key);
        EXPECT_EQ(f.Manager.UsedTextures().begin()->first.CbufSlot, c.Slots);
    }
}

// A handle from an input cannot be traced to a word: the access indexes the
// fallback texture and sampler arrays by the handle's fields (texture in
// bits 0-19, sampler above), each clamped to 31.
TEST(BindlessElimination, InputHandleIndexesFallbackArraysWithSeparateSampler) {
    BindlessFixture f;
    ZV_EXPECT_IR(f.Run(R"(
        B0:
          %0 = Load.Input 0, 0
          %1 = TextureSample{Texture2D set=0 binding=0 flags=0x1}#1 %0, %2, %3
    )"), R"(
        B0:
          %0 = Load.Input 0, 0
          %1 = BitwiseAnd %0, 1048575
          %2 = ShiftRightU32 %0, 20
          %3 = MinimumU32 %1, 31
          %4 = MinimumU32 %2, 31
          %5 = TextureSample{Texture2D set=0 binding=1 sampler=0,33}#1 %3, %4, %6, %7
    )");
}

// A handle that is neither a word nor an input is dropped with the access:
// each destination reads 0 (a null destination slot gets no Copy, which
// would reach the back ends without a destination), with one message each,
// even for a sampler type (None) that has no name in the message's terms.
TEST(BindlessElimination, UntraceableHandleIsRemovedAndResultsReadZero) {
    BindlessFixture f;
    ZV_EXPECT_IR(f.Run(R"(
        B0:
          %0 = Add %1, 1
          %2 = TextureSample{Texture2D set=0 binding=0 flags=0x1}#1 %0, %3, %4
          _, %5 = TextureSample{Texture1D set=0 binding=0 flags=0x1}#3 %0, %3
          TextureSample{None set=0 binding=0 flags=0x1} %0
    )"), R"(
        B0:
          %0 = Add %1, 1
          %2 = Copy 0
          %3 = Copy 0
    )");
    EXPECT_EQ(f.Accessor.Messages.size(), 3u);
}

// A handle merged at a branch binds the texture of one road only where that
// road's handle reaches the access on every road: the access's block is
// guarded by a branch on the condition that chose the handle, worked out
// before the merge and unchanged since (the same value, or the same compare
// of the same registers). Anywhere else (a handle changed on a loop's way
// back, a second way into the guarded block, a condition the loop works out
// anew each round) the texture is chosen when the shader runs, from the
// 32-entry arrays.
TEST(BindlessElimination, MergedHandleBindsOneTextureOnlyWhereItIsTheHandleOfEveryRoad) {
    constexpr int32_t RunTime = 0x40000000;
    struct Case {
        const char* Name;
        const char* Ir;  // %1 samples the handle %7
        int32_t Handle;  // the texture bound: a word of c0, or the arrays
    };
    const Case cases[] = {
        {"the guarded road, under the same guard", R"(
            B0: next B1 branch B2
              %10 = CompareEqual %20, 0
              BranchIfFalse L0, %10
            B1: next B2
            B2: preds B0 B1 next B3 branch B4
              %7 = Phi [B0: cb0[42]], [B1: cb0[43]]
              BranchIfFalse L1, %10
            B3: next B4
              %1 = TextureSample{Texture2D set=0 binding=0 flags=0x1}#1 %7, %5, %6
            B4: preds B2 B3
        )", 43},
        {"the other road, under the opposite guard", R"(
            B0: next B1 branch B2
              %10 = CompareEqual %20, 0
              BranchIfFalse L0, %10
            B1: next B2
            B2: preds B0 B1 next B3 branch B4
              %7 = Phi [B0: cb0[42]], [B1: cb0[43]]
              BranchIfTrue L1, %10
            B3: next B4
              %1 = TextureSample{Texture2D set=0 binding=0 flags=0x1}#1 %7, %5, %6
            B4: preds B2 B3
        )", 42},
        {"the guard's compare made again of the same registers", R"(
            B0: next B1 branch B2
              %10 = CompareEqual %20, 0
              BranchIfFalse L0, %10
            B1: next B2
            B2: preds B0 B1 next B3 branch B4
              %7 = Phi [B0: cb0[42]], [B1: cb0[43]]
              %11 = CompareEqual %20, 0
              BranchIfFalse L1, %11
            B3: next B4
              %1 = TextureSample{Texture2D set=0 binding=0 flags=0x1}#1 %7, %5, %6
            B4: preds B2 B3
        )", 43},
        {"a handle changed under the guard on the loop's way back", R"(
            B0: next B1
              %10 = CompareEqual %20, 0
            B1: preds B0 B5 next B2 branch B3
              %7 = Phi [B0: cb0[42]], [B5: %8]
              BranchIfFalse L0, %10
            B2: next B3
              %1 = TextureSample{Texture2D set=0 binding=0 flags=0x1}#1 %7, %5, %6
            B3: preds B1 B2 next B4 branch B5
              BranchIfFalse L1, %10
            B4: next B5
            B5: preds B3 B4 next B6 branch B1
              %8 = Phi [B3: %7], [B4: cb0[43]]
              BranchIfTrue L2, %11
            B6: preds B5
        )", RunTime},
        {"a second way into the guarded block that bypasses the guard", R"(
            B0: next B1 branch B2
              %10 = CompareEqual %20, 0
              BranchIfFalse L0, %10
            B1: next B2
            B2: preds B0 B1 next B3 branch B4
              %7 = Phi [B0: cb0[42]], [B1: cb0[43]]
              BranchIfFalse L1, %12
            B3: next B4 branch B5
              BranchIfFalse L2, %10
            B4: preds B2 B3 next B5
              %1 = TextureSample{Texture2D set=0 binding=0 flags=0x1}#1 %7, %5, %6
            B5: preds B3 B4
        )", RunTime},
        {"within a round of a loop, the guard's compare made again of a value the round keeps", R"(
            B0: next B1
            B1: preds B0 B5 next B2 branch B3
              %7 = Phi [B0: cb0[42]], [B5: %8]
              %21 = Phi [B0: %20], [B5: %22]
              %10 = CompareEqual %21, 0
              BranchIfFalse L0, %10
            B2: next B3
            B3: preds B1 B2 next B4 branch B5
              %8 = Phi [B1: %7], [B2: cb0[43]]
              %11 = CompareEqual %21, 0
              BranchIfFalse L1, %11
            B4: next B5
              %1 = TextureSample{Texture2D set=0 binding=0 flags=0x1}#1 %8, %5, %6
            B5: preds B3 B4 next B6 branch B1
              %22 = Add %21, 1
              BranchIfTrue L2, %12
            B6: preds B5
        )", 43},
        {"the handle of the loop's last round, under a compare the loop works out anew", R"(
            B0: next B1
            B1: preds B0 B5 next B2 branch B3
              %7 = Phi [B0: cb0[42]], [B5: %8]
              %21 = Phi [B0: %20], [B5: %22]
              %10 = CompareEqual %21, 0
              BranchIfFalse L0, %10
            B2: next B3
              %1 = TextureSample{Texture2D set=0 binding=0 flags=0x1}#1 %7, %5, %6
            B3: preds B1 B2 next B4 branch B5
              BranchIfFalse L1, %10
            B4: next B5
            B5: preds B3 B4 next B6 branch B1
              %8 = Phi [B3: %7], [B4: cb0[43]]
              %22 = Add %21, 1
              BranchIfTrue L2, %12
            B6: preds B5
        )", RunTime},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        BindlessFixture f;
        f.B.ParseBlocks(c.Ir);
        f.EliminateInEveryBlock();
        // The arrays are a texture array and a separate sampler array.
        ASSERT_EQ(f.Manager.UsedTextures().size(), c.Handle == RunTime ? 2u : 1u) << f.B.Text();
        EXPECT_EQ(f.Manager.UsedTextures().begin()->first.Handle, c.Handle) << f.B.Text();
        EXPECT_TRUE(f.Accessor.Messages.empty());
    }
}

// A handle made of a texture word and a sampler word, some step of whose
// making (a word, a mask, the shift, the OR) is merged under the condition
// that guards the access, binds the words of the guarded road at every step,
// as a one-word handle does; the guard of another condition tells no road,
// and a handle whose words differ between the roads that reach the access
// (changed under the guard on a loop's way back) takes the texture chosen
// when the shader runs, each index from the handle the code made. The words:
// cb0[42] unguarded, cb0[43] under the guard.
TEST(BindlessElimination, TwoWordHandleMadeUnderTheAccessGuardBindsTheGuardedRoadsWords) {
    constexpr int32_t RunTime = 0x40000000;
    constexpr int32_t Kind1 = 43 | (43 << 14) | (1 << 28);
    constexpr int32_t Kind2 = 43 | (43 << 14) | (2 << 28);
    // Two guarded moves of the words (into %7 and %8), then the code of the
    // case, which makes the handle %11 and samples it in B5.
    const std::string moves = R"(
        B0: next B1 branch B2
          %6 = CompareNotEqual %0, 0
          BranchIfFalse L0, %6
        B1: preds B0 next B2
        B2: preds B0 B1 next B3 branch B4
          %7 = Phi [B0: cb0[42]], [B1: cb0[43]]
          BranchIfFalse L1, %6
        B3: preds B2 next B4
        B4: preds B2 B3 next B5 branch B6
          %8 = Phi [B0: cb0[42]], [B3: cb0[43]]
    )";
    struct Case {
        const char* Name;
        std::string Ir;
        int32_t Handle;
    };
    const Case cases[] = {
        {"masked words", moves + R"(
              %9 = BitwiseAnd %7, 1048575
              %10 = BitwiseAnd %8, -1048576
              %11 = BitwiseOr %9, %10
              BranchIfFalse L2, %6
            B5: preds B4 next B6
              %12 = TextureSample{Texture2D set=0 binding=0 flags=0x29}#1 %11, 1, 1, 0
            B6: preds B4 B5
         )", Kind1},
        {"the sampler word shifted", moves + R"(
              %9 = ShiftLeft %8, 20
              %11 = BitwiseOr %7, %9
              BranchIfFalse L2, %6
            B5: preds B4 next B6
              %12 = TextureSample{Texture2D set=0 binding=0 flags=0x29}#1 %11, 1, 1, 0
            B6: preds B4 B5
         )", Kind2},
        {"the masked words under a guard of another condition", moves + R"(
              %9 = BitwiseAnd %7, 1048575
              %10 = BitwiseAnd %8, -1048576
              %11 = BitwiseOr %9, %10
              BranchIfFalse L2, %20
            B5: preds B4 next B6
              %12 = TextureSample{Texture2D set=0 binding=0 flags=0x29}#1 %11, 1, 1, 0
            B6: preds B4 B5
         )", RunTime},
        // The masks and the OR each under the guard (an if-converted body),
        // a merge after each; the words have no value off the guarded road.
        {"every step under the guard", R"(
            B0: next B1 branch B2
              %6 = CompareGreaterOrEqualU32 %0, 0
              BranchIfFalse L0, %6
            B1: preds B0 next B2
            B2: preds B0 B1 next B3 branch B4
              %7 = Phi [B0: undef], [B1: cb0[43]]
              BranchIfFalse L1, %6
            B3: preds B2 next B4
              %8 = BitwiseAnd %7, 1048575
            B4: preds B2 B3 next B5 branch B6
              %9 = Phi [B2: %7], [B3: %8]
              BranchIfFalse L2, %6
            B5: preds B4 next B6
            B6: preds B4 B5 next B7 branch B8
              %10 = Phi [B4: undef], [B5: cb0[43]]
              BranchIfFalse L3, %6
            B7: preds B6 next B8
              %11 = BitwiseAnd %10, -1048576
            B8: preds B6 B7 next B9 branch B10
              %12 = Phi [B6: %10], [B7: %11]
              BranchIfFalse L4, %6
            B9: preds B8 next B10
              %13 = BitwiseOr %9, %12
            B10: preds B8 B9 next B11 branch B12
              %14 = Phi [B8: undef], [B9: %13]
              BranchIfFalse L5, %6
            B11: preds B10 next B12
              %15 = TextureSample{Texture2D set=0 binding=0 flags=0x21}#1 %14, 1044381696, 1044381696, 0
            B12: preds B10 B11
         )", Kind1},
        // The handle made of the unguarded words, then made again under the
        // guard of the guarded ones: a merge after the OR.
        {"the handle made again under the guard", moves + R"(
              %20 = BitwiseAnd cb0[42], 1048575
              %21 = BitwiseAnd cb0[42], -1048576
              %22 = BitwiseOr %20, %21
              BranchIfFalse L2, %6
            B5: preds B4 next B6
              %9 = BitwiseAnd %7, 1048575
              %10 = BitwiseAnd %8, -1048576
              %23 = BitwiseOr %9, %10
            B6: preds B4 B5 next B7 branch B8
              %11 = Phi [B4: %22], [B5: %23]
              BranchIfFalse L3, %6
            B7: preds B6 next B8
              %12 = TextureSample{Texture2D set=0 binding=0 flags=0x29}#1 %11, 1, 1, 0
            B8: preds B6 B7
         )", Kind1},
        {"words changed under the guard on the loop's way back", R"(
            B0: next B1
              %6 = CompareGreaterOrEqualU32 %0, 0
            B1: preds B0 B5 next B2 branch B3
              %7 = Phi [B0: cb0[42]], [B5: %20]
              %8 = Phi [B0: cb0[42]], [B5: %21]
              %9 = BitwiseAnd %7, 1048575
              %10 = BitwiseAnd %8, -1048576
              %11 = BitwiseOr %9, %10
              BranchIfFalse L0, %6
            B2: preds B1 next B3
              %12 = TextureSample{Texture2D set=0 binding=0 flags=0x29}#1 %11, 1, 1, 0
            B3: preds B1 B2 next B4 branch B5
              BranchIfFalse L1, %6
            B4: preds B3 next B5
            B5: preds B3 B4 next B6 branch B1
              %20 = Phi [B3: %7], [B4: cb0[43]]
              %21 = Phi [B3: %8], [B4: cb0[43]]
              BranchIfTrue L2, %22
            B6: preds B5
         )", RunTime},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        BindlessFixture f;
        f.B.ParseBlocks(c.Ir);
        f.EliminateInEveryBlock();
        ASSERT_EQ(f.Manager.UsedTextures().size(), c.Handle == RunTime ? 2u : 1u) << f.B.Text();
        const ResourceManager::TextureInfo& key = f.Manager.UsedTextures().begin()->first;
        EXPECT_EQ(key.Handle, c.Handle) << f.B.Text();
        EXPECT_EQ(key.CbufSlot, c.Handle == RunTime ? 0 : 0x10000) << f.B.Text();
        EXPECT_TRUE(f.Accessor.Messages.empty());
        if (c.Handle != RunTime) continue;
        // The texture index is the low 20 bits, the sampler index the bits
        // from 20, of the handle %11 the code made.
        const IR::TextureOperation* op = f.B.Var(12)->Definition->AsOperation()->AsTextureOperation();
        auto field = [](const IR::Operand* index, Instruction inst) -> const IR::Operation* {
            const IR::Operation* min = index->Definition->AsOperation();
            EXPECT_EQ(min->Inst, Instruction::MinimumU32);
            const IR::Operation* part = min->GetSource(0)->Definition->AsOperation();
            EXPECT_EQ(part->Inst, inst);
            return part;
        };
        EXPECT_EQ(field(op->GetSource(0), Instruction::BitwiseAnd)->GetSource(0), f.B.Var(11));
        EXPECT_EQ(field(op->GetSource(1), Instruction::ShiftRightU32)->GetSource(0), f.B.Var(11));
    }
}

// A handle the code made in no way the passes can bind or index by is left
// out: its results read 0 and the host hears of the instruction once, by the
// mnemonic and address recorded as it was emitted (two accesses of one
// instruction make one report). Words read from a constant buffer at a
// computed offset, an input read under a guard, and words put together from
// them are handles known when the shader runs, which index the arrays.
TEST(BindlessElimination, HandleOfNoKnownMakingIsLeftOutAndReportedByItsInstruction) {
    struct Case {
        const char* Name;
        const char* Ir;  // samples %5 (and %6) in B2
        bool LeftOut;
    };
    const Case cases[] = {
        {"a sum of words", R"(
            B0: next B1 branch B2
              %4 = Add cb0[42], cb0[43]
              BranchIfFalse L0, %9
            B1: preds B0 next B2
            B2: preds B0 B1
              %5 = Phi [B0: %4], [B1: %4]
              %1 = TextureSample{Texture2D set=0 binding=0 flags=0x1}#1 %5, %2, %3
              %7 = TextureSample{Texture2D set=0 binding=0 flags=0x1}#1 %5, %2, %3
         )", true},
        {"a texture word with a sum for its sampler word", R"(
            B0: next B1 branch B2
              %4 = Add cb0[43], 1
              %6 = ShiftLeft %4, 20
              %8 = BitwiseOr cb0[42], %6
              BranchIfFalse L0, %9
            B1: preds B0 next B2
            B2: preds B0 B1
              %5 = Phi [B0: %8], [B1: cb0[43]]
              %1 = TextureSample{Texture2D set=0 binding=0 flags=0x1}#1 %5, %2, %3
              %7 = TextureSample{Texture2D set=0 binding=0 flags=0x1}#1 %5, %2, %3
         )", true},
        {"words loaded at computed offsets, one a road", R"(
            B0: next B1 branch B2
              %4 = Load.ConstantBuffer 1, 0, %10, %11
              BranchIfFalse L0, %9
            B1: preds B0 next B2
              %6 = Load.ConstantBuffer 1, 0, %10, %12
            B2: preds B0 B1
              %5 = Phi [B0: %4], [B1: %6]
              %1 = TextureSample{Texture2D set=0 binding=0 flags=0x1}#1 %5, %2, %3
              %7 = TextureSample{Texture2D set=0 binding=0 flags=0x1}#1 %5, %2, %3
         )", false},
        {"two words, one loaded at a computed offset, one an input read under a guard", R"(
            B0: next B1 branch B2
              %4 = Load.ConstantBuffer 1, 0, %10, %11
              BranchIfFalse L0, %9
            B1: preds B0 next B2
              %6 = Load.Input 37, 0
            B2: preds B0 B1
              %8 = Phi [B0: undef], [B1: %6]
              %13 = BitwiseAnd %8, -1048576
              %14 = BitwiseAnd %4, 1048575
              %5 = BitwiseOr %14, %13
              %1 = TextureSample{Texture2D set=0 binding=0 flags=0x1}#1 %5, %2, %3
              %7 = TextureSample{Texture2D set=0 binding=0 flags=0x1}#1 %5, %2, %3
         )", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        BindlessFixture f;
        f.Manager.GetConstantBufferBinding(0);
        f.B.ParseBlocks(c.Ir);
        f.Manager.SetBindlessOrigin(f.B.Var(1)->Definition->AsOperation(), "TEXB", 0x48);
        f.Manager.SetBindlessOrigin(f.B.Var(7)->Definition->AsOperation(), "TEXB", 0x48);
        f.EliminateInEveryBlock();
        if (c.LeftOut) {
            EXPECT_TRUE(f.Manager.UsedTextures().empty());
            for (int result : {1, 7}) {
                const IR::Operation* copy = f.B.Var(result)->Definition->AsOperation();
                EXPECT_EQ(copy->Inst, Instruction::Copy);
                EXPECT_TRUE(copy->GetSource(0)->IsConstant() && copy->GetSource(0)->Value == 0);
            }
            EXPECT_EQ(f.Accessor.Reports, std::vector<std::string>{"TEXB 0x48 Bindless"});
            EXPECT_EQ(f.Accessor.Messages.size(), 2u);
        } else {
            ASSERT_EQ(f.Manager.UsedTextures().size(), 2u) << f.B.Text();
            EXPECT_EQ(f.Manager.UsedTextures().begin()->first.Handle, 0x40000000);
            EXPECT_TRUE(f.Accessor.Reports.empty());
        }
    }
}

// A handle whose making branches out again and again (each step reading
// the one before twice) is looked at for a bounded number of steps, not for
// every road through it, which would take twice as long for every step: the
// access is left out at once, and reported.
TEST(BindlessElimination, HandleOfAVastMakingIsLeftOutInBoundedTime) {
    BindlessFixture f;
    std::string ir = "B0:\n  %0 = Load.Input 37, 0\n";
    constexpr int Steps = 200;
    for (int i = 1; i <= Steps; i++)
        ir += "  %" + std::to_string(i) + " = BitwiseOr %" + std::to_string(i - 1) + ", %" + std::to_string(i - 1) +
              "\n";
    ir += "  %1000 = Add %" + std::to_string(Steps) + ", 1\n";
    ir += "  %1001 = BitwiseOr %" + std::to_string(Steps) + ", %1000\n";
    ir += "  %1002 = TextureSample{Texture2D set=0 binding=0 flags=0x1}#1 %1001, %1003, %1004\n";
    f.B.ParseBlocks(ir);
    f.Manager.SetBindlessOrigin(f.B.Var(1002)->Definition->AsOperation(), "TLDB", 0x90);
    Translation::Optimizations::DefinitionScope scope(f.B.Blocks);
    BindlessElimination::RunPass(*f.B.Current, f.Manager, f.Accessor, scope);
    EXPECT_TRUE(f.Manager.UsedTextures().empty());
    EXPECT_EQ(f.Accessor.Reports, std::vector<std::string>{"TLDB 0x90 Bindless"});
}

// Sampling a buffer that the host bound as a 1D texture: a 2D fetch of row
// 0, level 0.
TEST(BindlessElimination, BufferSampleOfA1dTextureBecomes2dFetchOfRowZero) {
    BindlessFixture f;
    f.Accessor.SamplerTypeAnswer = SamplerType::Texture1D;
    ZV_EXPECT_IR(f.Run(R"(
        B0:
          %0 = TextureSample{TextureBuffer set=0 binding=0 flags=0x9}#1 cb0[3], 7
    )"), R"(
        B0:
          %0 = TextureSample{Texture2D set=0 binding=1 flags=0x28}#1 7, 0, 0
    )");
}

} // namespace
} // namespace Zerivox::Graphics::Shader::Testing

namespace Zerivox::Graphics::Shader::Testing {
namespace {

// A handle loaded from a constant buffer at a vector index known only at
// run time indexes an array of 32 textures; at a constant index it is left
// for the word-tracing pass.
TEST(BindlessToArray, DynamicConstantBufferIndexBecomesArrayIndexConstantIndexDoesNot) {
    for (bool dynamic : {true, false}) {
        BindlessFixture f;
        const std::string binding = std::to_string(f.Manager.GetConstantBufferBinding(3));
        const std::string before = "B0:\n  %0 = Load.ConstantBuffer " + binding + ", 0, " + (dynamic ? "%1" : "1") +
                                   ", %2\n  %3 = TextureSample{Texture2D set=0 binding=0 flags=0x1}#1 %0, %4, %5\n";
        IrTestBuilder unchanged;
        unchanged.ParseBlocks(before);
        const std::string printed = unchanged.Text();
        const std::string after = f.RunToArray(before);
        if (dynamic) {
            // Element (vector * 2 + component / 2), clamped to 31.
            ZV_EXPECT_IR_LINES(after, "%3 = ShiftLeft %1, 1", "%4 = ShiftRightU32 %2, 1", "%5 = Add %3, %4",
                               "%6 = MinimumU32 %5, 31", "%7 = TextureSample{Texture2D set=0 binding=2}#1 %6, %8, %9");
            ASSERT_EQ(f.Manager.UsedTextures().size(), 1u);
            EXPECT_EQ(f.Manager.UsedTextures().begin()->first.ArrayLength, 32);
        } else {
            EXPECT_EQ(after, printed);
        }
    }
}

// The value of an index the pass built, for given values of the values it
// is computed from (the load's vector and component indices, or what they
// are computed from).
using Leaves = std::initializer_list<std::pair<const IR::Operand*, uint32_t>>;
uint32_t EvaluateIndex(const IR::Operand* value, Leaves leaves) {
    for (const auto& [leaf, leafValue] : leaves) {
        if (value == leaf)
            return leafValue;
    }
    if (value->IsConstant())
        return static_cast<uint32_t>(value->Value);
    if (value->Definition == nullptr || value->Definition->AsOperation() == nullptr) {
        ADD_FAILURE() << "index read from a value of no known value";
        return 0;
    }
    const IR::Operation* op = value->Definition->AsOperation();
    const uint32_t a = EvaluateIndex(op->GetSource(0), leaves);
    const uint32_t b = EvaluateIndex(op->GetSource(1), leaves);
    switch (op->Inst) {
    case Instruction::ShiftLeft:
        return a << (b & 31);
    case Instruction::ShiftRightU32:
        return a >> (b & 31);
    case Instruction::Add:
        return a + b;
    case Instruction::BitwiseAnd:
        return a & b;
    case Instruction::MinimumU32:
        return std::min(a, b);
    default:
        ADD_FAILURE() << "unexpected index operation";
        return 0;
    }
}

// The host fills the array from 64-bit handles from word 0 of the constant
// buffer: the element of the word (vector, component) is the word index
// halved, clamped to 31; the array is keyed by the slot alone (handle 0), or
// with a separate sampler word by both words as a kind 1 handle.
TEST(BindlessToArray, ElementIsTheWordIndexHalvedClampedTo31) {
    for (bool samplerWord : {false, true}) {
        SCOPED_TRACE(samplerWord ? "with a sampler word" : "handle word alone");
        BindlessFixture f;
        const std::string binding = std::to_string(f.Manager.GetConstantBufferBinding(3));
        // %1 and %2 are the vector and component indices of the load.
        std::string before = "B0:\n  %0 = Load.ConstantBuffer " + binding + ", 0, %1, %2\n";
        if (samplerWord) {
            before += "  %3 = BitwiseOr cb1[9], %0\n";
            before += "  %4 = TextureSample{Texture2D set=0 binding=0 flags=0x1}#1 %3, %5, %6\n";
        } else {
            before += "  %4 = TextureSample{Texture2D set=0 binding=0 flags=0x1}#1 %0, %5, %6\n";
        }
        f.RunToArray(before);
        IR::Operand* vector = f.B.Var(1);
        IR::Operand* component = f.B.Var(2);
        IR::TextureOperation* op = f.B.Var(4)->Definition->AsOperation()->AsTextureOperation();

        EXPECT_FALSE(HasFlag(op->Flags, TextureFlags::Bindless));
        ASSERT_EQ(f.Manager.UsedTextures().size(), 1u);
        const ResourceManager::TextureInfo& key = f.Manager.UsedTextures().begin()->first;
        EXPECT_EQ(key.ArrayLength, 32);
        EXPECT_EQ(key.CbufSlot, samplerWord ? (3 | (2 << 16)) : 3);
        EXPECT_EQ(key.Handle, samplerWord ? ((9 << 14) | 0x10000000) : 0);

        struct Row {
            uint32_t Vector, Component, Element;
        };
        for (const Row& row : {Row{0, 0, 0}, Row{0, 1, 0}, Row{0, 2, 1}, Row{0, 3, 1}, Row{1, 0, 2}, Row{5, 3, 11},
                               Row{15, 3, 31}, Row{16, 0, 31}, Row{0x6a0 / 16, 0, 31}, Row{0x7FFFFFFF, 3, 31}}) {
            EXPECT_EQ(EvaluateIndex(op->GetSource(0), {{vector, row.Vector}, {component, row.Component}}), row.Element)
                << "vector " << row.Vector << ", component " << row.Component;
        }
    }
}

// A fragment shader that samples a bindless array at a run-time index in
// three blocks under one condition: the handle reaches the second and third
// through phis, traced back to the load of the first. Its element is computed
// from the load's indices: read where they are defined before the branches,
// computed again where they are computed in the first block from a value
// defined before it (each later sample then reads the element the first
// does); where they come from a value read in the first block only, the
// later samples cannot have them (and stay bindless).
TEST(BindlessToArray, HandleTracedThroughPhisIsTakenOnlyWhereItsIndicesCanBeHad) {
    struct Case {
        const char* Name;
        const char* Before;  // before the branches
        const char* First;   // in the first block
        int Converted;       // texture operations turned into array accesses
    };
    const Case cases[] = {
        {"indices before the branches", "  %1 = ShiftRightU32 %20, 4\n  %2 = BitwiseAnd %20, 3\n", "", 3},
        {"indices computed in the first block", "", "  %1 = ShiftRightU32 %20, 4\n  %2 = BitwiseAnd %20, 3\n", 3},
        {"indices from a value read in the first block",
         "", "  %21 = Load.Input 37, 0\n  %1 = ShiftRightU32 %21, 4\n  %2 = BitwiseAnd %21, 3\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        BindlessFixture f;
        const std::string binding = std::to_string(f.Manager.GetConstantBufferBinding(3));
        const std::string sample = "TextureSample{Texture2D set=0 binding=0 flags=0x1}#1 ";
        std::string ir = "B0: next B1 branch B2\n";
        ir += c.Before;
        ir += "  BranchIfFalse L0, %10\nB1: next B2\n";
        ir += c.First;
        ir += "  %0 = Load.ConstantBuffer " + binding + ", 0, %1, %2\n";
        ir += "  %4 = " + sample + "%0, %5, %6\n";
        ir += "B2: preds B0 B1 next B3 branch B4\n  %7 = Phi [B0: undef], [B1: %0]\n  BranchIfFalse L1, %10\n";
        ir += "B3: next B4\n  %8 = " + sample + "%7, %5, %6\n";
        ir += "B4: preds B2 B3 next B5 branch B6\n  BranchIfFalse L2, %10\n";
        ir += "B5: next B6\n  %12 = " + sample + "%7, %5, %6\n";
        ir += "B6: preds B4 B5\n";
        f.B.ParseBlocks(ir);

        f.ToArrayInEveryBlock();

        int converted = 0;
        for (int var : {4, 8, 12}) {
            const IR::TextureOperation* op = f.B.Var(var)->Definition->AsOperation()->AsTextureOperation();
            if (!HasFlag(op->Flags, TextureFlags::Bindless)) converted++;
        }
        EXPECT_EQ(converted, c.Converted);
        if (c.Converted == 1) continue;
        const IR::Operand* first = f.B.Var(4)->Definition->AsOperation()->GetSource(0);
        for (int var : {8, 12}) {
            const IR::Operand* later = f.B.Var(var)->Definition->AsOperation()->GetSource(0);
            for (uint32_t value : {0u, 7u, 0x1A3u, 0xFFFFu}) {
                const uint32_t element = EvaluateIndex(first, {{f.B.Var(20), value}});
                EXPECT_EQ(element, std::min(((value >> 4) << 1) + ((value & 3) >> 1), 31u));
                EXPECT_EQ(EvaluateIndex(later, {{f.B.Var(20), value}}), element) << "sample %" << var;
            }
        }
    }
}

// An LDC at a register index under a guard, and a sample through its word
// under the same guard (as if-conversion leaves `if (i != -1) v =
// texture(textures[i], uv)`): the sample indexes the array its unguarded
// form does, keyed by the constant buffer's slot, at the element of the word
// the LDC reads, which is computed again at the sample from the register.
TEST(BindlessToArray, GuardedLoadAtARegisterIndexIndexesTheArrayOfItsUnguardedForm) {
    BindlessFixture f;
    const std::string binding = std::to_string(f.Manager.GetConstantBufferBinding(0));
    f.B.ParseBlocks(R"(
        B0: next B1 branch B2
          %6 = BitwiseAnd %0, 256
          %7 = CompareNotEqual %0, 0
          BranchIfFalse L0, %7
        B1: preds B0 next B2
          %8 = Add %6, 172
          %9 = ShiftRightU32 %8, 2
          %10 = ShiftRightU32 %9, 2
          %11 = BitwiseAnd %9, 3
          %12 = Load.ConstantBuffer )" + binding + R"(, 0, %10, %11
        B2: preds B0 B1 next B3 branch B4
          %13 = Phi [B0: cb0[42]], [B1: %12]
          BranchIfFalse L1, %7
        B3: preds B2 next B4
          %14 = TextureSample{Texture2D set=0 binding=0 flags=0x21}#1 %13, 1050253722, 1050253722, 0
        B4: preds B2 B3
    )");
    f.ToArrayInEveryBlock();

    const IR::TextureOperation* op = f.B.Var(14)->Definition->AsOperation()->AsTextureOperation();
    ASSERT_FALSE(HasFlag(op->Flags, TextureFlags::Bindless)) << f.B.Text();
    ASSERT_EQ(f.Manager.UsedTextures().size(), 1u);
    const ResourceManager::TextureInfo& key = f.Manager.UsedTextures().begin()->first;
    EXPECT_EQ(key.CbufSlot, 0);
    EXPECT_EQ(key.Handle, 0);
    EXPECT_EQ(key.ArrayLength, 32);
    // Byte 172 + r: word (172 + r) / 4, element the word halved, at most 31.
    for (uint32_t r : {0u, 4u, 8u, 80u, 256u}) {
        EXPECT_EQ(EvaluateIndex(op->GetSource(0), {{f.B.Var(6), r}}), std::min((172 + r) / 8, 31u)) << "r = " << r;
    }
}

} // namespace
} // namespace Zerivox::Graphics::Shader::Testing
