#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DecoderTestSupport.h"
#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Common/HexFormat.h"
#include "Zerivox.Graphics.Shader/Decoders/Decoder.h"
#include "Zerivox.Graphics.Shader/Decoders/InstTable.h"
#include "Zerivox.Graphics.Shader/Translation/ShaderDefinitions.h"

namespace {

using namespace Zerivox::Graphics::Shader;
using namespace Zerivox::Graphics::Shader::Decoders;
using namespace Zerivox::Graphics::Shader::Testing;
using Translation::FeatureFlags;
using Translation::ShaderDefinitions;

struct Decoded {
    explicit Decoded(std::vector<uint64_t> words, ShaderStage stage = ShaderStage::Compute, uint64_t start = 0,
                     const std::vector<uint32_t>& c1 = {})
        : Accessor(std::move(words)), Definitions(stage, 1, 1, 1),
          Program((Accessor.SetC1Words(c1), Decoder::Decode(Definitions, Accessor, start))) {}

    DecoderGpuAccessor Accessor;
    ShaderDefinitions Definitions;
    DecodedProgram Program;

    const std::vector<Block*>& Blocks() const { return Program.MainFunction->Blocks(); }
    const Block* BlockAt(uint64_t address) const {
        for (const Block* b : Blocks()) {
            if (b->Address == address)
                return b;
        }
        return nullptr;
    }
};

std::vector<uint64_t> Addresses(const std::vector<Block*>& blocks) {
    std::vector<uint64_t> result;
    for (const Block* b : blocks)
        result.push_back(b->Address);
    return result;
}

TEST(Decoder, StraightLineCodeIsOneBlockAndNothingAfterTheExitIsRead) {
    CodeBuilder code;
    code.Add(Mov(0, 1));
    code.Add(Mov(2, 3));
    code.Add(Exit());
    ASSERT_EQ(code.Words.size(), 4u); // exactly 32 bytes: a read past them would throw

    Decoded d(code.Words);
    ASSERT_EQ(d.Program.Functions.size(), 1u);
    ASSERT_EQ(d.Blocks().size(), 1u);
    const Block* block = d.Blocks()[0];
    EXPECT_EQ(block->Address, 0u);
    EXPECT_EQ(block->EndAddress, 32u);
    ASSERT_EQ(block->Ops.size(), 3u);
    EXPECT_EQ(block->Ops[0].Address, 8u);
    EXPECT_EQ(block->Ops[2].Name, InstName::Exit);
    EXPECT_TRUE(block->Successors.empty());
    EXPECT_FALSE(block->HasNext());
    EXPECT_EQ(d.Program.UsedFeatures, FeatureFlags::None);
    EXPECT_EQ(d.Program.ClipDistancesWritten, 0);
    EXPECT_EQ(d.Program.Cb1Size, 0);
    EXPECT_EQ(d.Program.MainFunction, d.Program.GetFunctionByAddress(0));
    EXPECT_EQ(d.Program.GetFunctionByAddress(8), nullptr);
}

TEST(Decoder, UnconditionalBranchDependsOnGuardAndConditionCode) {
    struct Case {
        const char* What;
        uint64_t Word;
        bool Unconditional;
    } cases[] = {
        {"BRA PT, CC T", Inst(Prefix::Bra).Ccc(0xF), true},
        {"BRA P0", Inst(Prefix::Bra).Ccc(0xF).Pred(0), false},
        {"BRA !PT", Inst(Prefix::Bra).Ccc(0xF).Pred(7, true), false},
        {"BRA PT, CC other", Inst(Prefix::Bra).Ccc(0x2), false},
        {"EXIT PT, CC other", Inst(Prefix::Exit).Ccc(0x0), false},
        {"KIL PT, CC T", Inst(Prefix::Kil).Ccc(0xF), true},
        {"KIL PT, CC F", Inst(Prefix::Kil).Ccc(0x0), false},
        {"KIL P2", Inst(Prefix::Kil).Ccc(0xF).Pred(2), false},
        // A pop whose condition-code test fails does not pop.
        {"RET PT, CC T", Inst(Prefix::Ret).Ccc(0xF), true},
        {"RET PT, CC other", Inst(Prefix::Ret).Ccc(0x2), false},
        {"BRK PT, CC F", Inst(Prefix::Brk).Ccc(0x0), false},
        {"CONT PT, CC other", Inst(Prefix::Cont).Ccc(0x5), false},
        {"SYNC PT, CC T", Inst(Prefix::Sync).Ccc(0xF), true},
        {"SYNC PT, CC F", Inst(Prefix::Sync).Ccc(0x0), false},
        {"SYNC P1", Inst(Prefix::Sync).Ccc(0xF).Pred(1), false},
        // An indirect branch whose test fails runs on, as BRA does.
        {"BRX PT, CC T", Inst(Prefix::Brx).Ccc(0xF), true},
        {"BRX PT, CC EQ", Inst(Prefix::Brx).Ccc(0x2), false},
        {"BRX PT, CC F", Inst(Prefix::Brx).Ccc(0x0), false},
        {"BRX P3", Inst(Prefix::Brx).Ccc(0xF).Pred(3), false},
        {"MOV is no branch", Mov(0, 0), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Decoder::IsUnconditionalBranch(InstTable::GetOp(8, c.Word)), c.Unconditional) << c.What;
    }
}

TEST(Decoder, ForwardBranchSuccessorsPutTheFallThroughFirst) {
    for (const bool guarded : {true, false}) {
        CodeBuilder code;
        Inst bra = Inst(Prefix::Bra).Ccc(0xF);
        if (guarded)
            bra.Pred(0);
        code.AddRelative(bra, 0x28); // at 0x08
        code.Add(Mov(0, 0));         // 0x10
        code.Add(Exit());            // 0x18
        code.Add(Exit());            // 0x28
        Decoded d(code.Words);

        const Block* entry = d.BlockAt(0);
        ASSERT_NE(entry, nullptr);
        const Block* target = d.BlockAt(0x28);
        ASSERT_NE(target, nullptr);
        if (guarded) {
            ASSERT_EQ(entry->Successors.size(), 2u);
            EXPECT_EQ(entry->Successors[0]->Address, 0x10u);
            EXPECT_EQ(entry->Successors[1], target);
            EXPECT_EQ(Addresses(d.Blocks()), (std::vector<uint64_t>{0, 0x10, 0x28}));
        } else {
            ASSERT_EQ(entry->Successors.size(), 1u);
            EXPECT_EQ(entry->Successors[0], target);
            // The skipped code is never decoded.
            EXPECT_EQ(Addresses(d.Blocks()), (std::vector<uint64_t>{0, 0x28}));
        }
        ASSERT_EQ(target->Predecessors.size(), 1u);
        EXPECT_EQ(target->Predecessors[0], entry);
    }
}

TEST(Decoder, BackwardBranchIntoAWalkedBlockSplitsIt) {
    CodeBuilder code;
    code.Add(Mov(0, 0));                                        // 0x08
    code.Add(Mov(1, 1));                                        // 0x10
    code.Add(Mov(2, 2));                                        // 0x18
    code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(0), 0x10); // 0x28: loop back into the block
    code.Add(Exit());                                           // 0x30
    Decoded d(code.Words);

    ASSERT_EQ(Addresses(d.Blocks()), (std::vector<uint64_t>{0, 0x10, 0x30}));
    const Block* left = d.Blocks()[0];
    const Block* right = d.Blocks()[1];
    const Block* exit = d.Blocks()[2];
    EXPECT_EQ(left->EndAddress, 0x10u);
    ASSERT_EQ(left->Ops.size(), 1u);
    EXPECT_EQ(left->Ops[0].Address, 8u);
    EXPECT_EQ(left->Successors, std::vector<Block*>{d.Blocks()[1]});

    EXPECT_EQ(right->EndAddress, 0x30u);
    ASSERT_EQ(right->Ops.size(), 3u);
    EXPECT_EQ(right->GetLastOp().Name, InstName::Bra);
    // The right part keeps the old edges: fall-through first, branch target last.
    ASSERT_EQ(right->Successors.size(), 2u);
    EXPECT_EQ(right->Successors[0], exit);
    EXPECT_EQ(right->Successors[1], right);
    // Predecessor lists name the part that now holds the branch.
    EXPECT_EQ(exit->Predecessors, std::vector<Block*>{d.Blocks()[1]});
    EXPECT_EQ(right->Predecessors, (std::vector<Block*>{d.Blocks()[1], d.Blocks()[0]}));
}

TEST(Decoder, BlocksFoundFromTheEndOfTheCodeBackwardsEndInAddressOrder) {
    // A never-taken branch to the last of a chain of blocks that each branch
    // back to the one before: the walk finds them last block first, each
    // one ending where the block after it starts.
    const int chain = 200;
    CodeBuilder code;
    const uint64_t jump = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(7, true), 0); // 0x08
    code.Add(Exit());                                                                    // 0x10
    std::vector<uint64_t> starts;
    std::vector<uint64_t> branches;
    for (int i = 0; i < chain; i++) {
        starts.push_back(code.Add(Mov(i % 8, 0)));
        if (i == 0) {
            branches.push_back(code.Add(Exit()));
        } else {
            branches.push_back(code.AddRelative(Inst(Prefix::Bra).Ccc(0xF), starts[static_cast<size_t>(i) - 1]));
        }
    }
    code.SetTarget(jump, starts.back());
    Decoded d(code.Words);

    std::vector<uint64_t> expected{0, 0x10};
    expected.insert(expected.end(), starts.begin(), starts.end());
    ASSERT_EQ(Addresses(d.Blocks()), expected);
    for (int i = 0; i < chain; i++) {
        const Block* block = d.Blocks()[static_cast<size_t>(i) + 2];
        ASSERT_EQ(block->Ops.size(), 2u) << i;
        EXPECT_EQ(block->Ops[1].Address, branches[static_cast<size_t>(i)]) << i;
        EXPECT_EQ(block->EndAddress, branches[static_cast<size_t>(i)] + 8) << i;
        if (i > 0) {
            EXPECT_EQ(block->Successors, std::vector<Block*>{d.Blocks()[static_cast<size_t>(i) + 1]}) << i;
        }
    }
}

TEST(Decoder, BlocksStartingAtSchedulingWords) {
    CodeBuilder code;
    code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(0), 0x48); // 0x08: queues 0x10, then 0x48
    code.AddRelative(Inst(Prefix::Bra).Ccc(0xF), 0x40);         // 0x10: queues 0x40 after 0x48
    code.PadTo(0x48);
    code.Add(Exit()); // 0x48
    Decoded d(code.Words);

    // 0x40 is reached after 0x48 was walked: its only word is the scheduling
    // word, and a jump there runs on into 0x48, which counts it as a way in.
    const Block* sched = d.BlockAt(0x40);
    ASSERT_NE(sched, nullptr);
    EXPECT_TRUE(sched->Ops.empty());
    EXPECT_EQ(sched->EndAddress, 0x48u);
    ASSERT_EQ(sched->Successors.size(), 1u);
    EXPECT_EQ(sched->Successors[0], d.BlockAt(0x48));
    EXPECT_EQ(d.BlockAt(0x48)->Predecessors.size(), 2u);
    EXPECT_EQ(sched->GetLastOp().Name, InstName::Invalid);
    EXPECT_FALSE(sched->HasNext());

    // A block reached at a scheduling word with code after it starts there.
    CodeBuilder code2;
    code2.AddRelative(Inst(Prefix::Bra).Ccc(0xF), 0x20); // 0x08
    code2.PadTo(0x28);
    code2.Add(Exit()); // 0x28
    Decoded d2(code2.Words);
    const Block* block = d2.BlockAt(0x20);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(block->Ops.size(), 1u);
    EXPECT_EQ(block->Ops[0].Address, 0x28u);
}

TEST(Decoder, CallsMakeFunctions) {
    CodeBuilder code;
    code.AddRelative(Inst(Prefix::Cal), 0x28); // 0x08
    code.Add(Exit());                          // 0x10
    code.PadTo(0x28);
    code.Add(Ret()); // 0x28
    Decoded d(code.Words);

    ASSERT_EQ(d.Program.Functions.size(), 2u);
    DecodedFunction* callee = d.Program.GetFunctionByAddress(0x28);
    ASSERT_NE(callee, nullptr);
    EXPECT_EQ(callee->Callers.size(), 1u);
    EXPECT_TRUE(callee->Callers.Contains(d.Program.MainFunction));
    EXPECT_EQ(callee->Id, -1);
    EXPECT_EQ(callee->Type, FunctionType::User);
    std::vector<DecodedFunction*> order(d.Program.begin(), d.Program.end());
    EXPECT_EQ(order, (std::vector<DecodedFunction*>{d.Program.MainFunction, callee}));

    // Removing the last caller takes the function out of emission.
    callee->RemoveCaller(d.Program.MainFunction);
    EXPECT_EQ(callee->Type, FunctionType::FsiGetAddress);
    EXPECT_THROW(callee->SetBlocks({}), Zerivox::Common::InvalidOperationException);
}

// A call returns to its next instruction, and the other control form the
// instruction table gives no guard (PLONGJMP, a push) goes on there too:
// each ends its block and falls through, whatever bits 16-19 hold (the
// corpus compiler writes 0 there; 7 once made a call a branch that never
// came back). Every value decodes as 0 does.
TEST(Decoder, FormsWithoutAGuardGoOnWhateverBits16To19Hold) {
    auto shape = [](const DecodedProgram& program) {
        std::string text;
        for (const DecodedFunction* function : program) {
            text += "function " + Zerivox::Common::ToHex(function->Address) + ":";
            for (const Block* b : function->Blocks()) {
                text += " [" + Zerivox::Common::ToHex(b->Address) + "," + Zerivox::Common::ToHex(b->EndAddress) + ")->";
                for (const Block* s : b->Successors)
                    text += Zerivox::Common::ToHex(s->Address) + ",";
            }
            text += "\n";
        }
        return text;
    };
    int forms = 0;
    for (const InstTable::Encoding& form : InstTable::GetEncodings()) {
        if (!HasFlag(form.Props, InstProps::Bra) || !HasFlag(form.Props, InstProps::NoPred))
            continue;
        forms++;
        std::string asZero;
        for (uint64_t bits = 0; bits < 16; bits++) {
            // X F; MOV; EXIT; F: RET
            CodeBuilder code;
            const uint64_t at = code.AddRelative(Inst(form.Pattern).Bits(16, 4, bits), 0);
            code.Add(Mov(0, 1));
            code.Add(Exit());
            code.SetTarget(at, code.Add(Ret()));
            Decoded d(code.Words);
            const std::string what = std::string(form.Pattern) + " with bits 16-19 = " + std::to_string(bits);
            EXPECT_FALSE(Decoder::IsUnconditionalBranch(InstTable::GetOp(at, code.Words[at / 8]))) << what;
            const Block* entry = d.BlockAt(0);
            ASSERT_NE(entry, nullptr) << what;
            EXPECT_EQ(Addresses(entry->Successors), std::vector<uint64_t>{at + 8}) << what;
            if (bits == 0)
                asZero = shape(d.Program);
            EXPECT_EQ(shape(d.Program), asZero) << what;
        }
    }
    EXPECT_GE(forms, 2) << "CAL and PLONGJMP";
}

TEST(Decoder, RecordsAttributeUsesAndFeatures) {
    const auto ald = [](int offset, int count, int ra = 255) {
        return Inst(Prefix::Ald)
            .Rd(0)
            .Ra(ra)
            .Bits(20, 11, static_cast<uint64_t>(offset))
            .Bits(47, 2, static_cast<uint64_t>(count - 1));
    };
    const auto ast = [](int offset, bool perPatch = false) {
        return Inst(Prefix::Ast).Rd(0).Ra(255).Bits(20, 11, static_cast<uint64_t>(offset)).Bit(31, perPatch);
    };
    const auto ipa = [](int offset) {
        return Inst(Prefix::Ipa).Rd(0).Ra(255).Bits(28, 10, static_cast<uint64_t>(offset));
    };

    struct Case {
        const char* What;
        ShaderStage Stage;
        uint64_t Word;
        FeatureFlags Features;
        uint8_t ClipDistances;
    } cases[] = {
        {"AST clip distance 1, vertex", ShaderStage::Vertex, ast(0x2C4), FeatureFlags::None, 0x2},
        {"AST clip distance 1, fragment", ShaderStage::Fragment, ast(0x2C4), FeatureFlags::None, 0},
        {"AST clip distances 0-3, geometry", ShaderStage::Geometry, ast(0x2C0).Bits(47, 2, 3), FeatureFlags::None, 0xF},
        {"AST layer, vertex", ShaderStage::Vertex, ast(0x64), FeatureFlags::RtLayer, 0},
        {"AST layer, fragment", ShaderStage::Fragment, ast(0x64), FeatureFlags::None, 0},
        {"AST viewport index, compute", ShaderStage::Compute, ast(0x68), FeatureFlags::ViewportIndex, 0},
        {"AST viewport mask, per-patch", ShaderStage::TessellationControl, ast(0x3A0, true), FeatureFlags::ViewportMask,
         0},
        {"IPA frag coord y", ShaderStage::Fragment, ipa(0x74), FeatureFlags::FragCoordXY, 0},
        {"IPA frag coord, vertex", ShaderStage::Vertex, ipa(0x70), FeatureFlags::None, 0},
        {"ALD instance id", ShaderStage::Vertex, ald(0x2F8, 1), FeatureFlags::InstanceId, 0},
        {"ALD fog", ShaderStage::Fragment, ald(0x2E8, 1), FeatureFlags::FixedFuncAttr, 0},
        {"ALD texture coordinate", ShaderStage::Fragment, ald(0x39C, 1), FeatureFlags::FixedFuncAttr, 0},
        {"STS", ShaderStage::Compute, Inst(Prefix::Sts), FeatureFlags::SharedMemory, 0},
        {"SHFL", ShaderStage::Compute, Inst(Prefix::Shfl), FeatureFlags::Shuffle, 0},
        {"TEX.B", ShaderStage::Compute, Inst(Prefix::TexB), FeatureFlags::Bindless, 0},
        {"bound TEX", ShaderStage::Compute, Inst(Prefix::Tex), FeatureFlags::None, 0},
    };
    for (const Case& c : cases) {
        CodeBuilder code;
        code.Add(c.Word);
        code.Add(Exit());
        Decoded d(code.Words, c.Stage);
        EXPECT_EQ(d.Program.UsedFeatures, c.Features) << c.What;
        EXPECT_EQ(d.Program.ClipDistancesWritten, c.ClipDistances) << c.What;
        EXPECT_EQ(d.Program.GetIoUsage().ClipDistancesWritten, c.ClipDistances) << c.What;
    }

    // ALD of four attributes at 0x80 marks components 0-3 of input attribute 0.
    {
        CodeBuilder code;
        code.Add(ald(0x80, 4));
        code.Add(ast(0x94));       // output attribute 1
        code.Add(ast(0x28, true)); // per-patch output 1
        code.Add(Exit());
        Decoded d(code.Words, ShaderStage::TessellationControl);
        const auto& usage = d.Program.AttributeUsage;
        EXPECT_EQ(usage.UsedInputAttributes, 1u);
        EXPECT_EQ(usage.UsedInputComponents.to_ullong(), 0xFull);
        EXPECT_EQ(usage.UsedOutputAttributes, 2u);
        EXPECT_EQ(d.Program.GetIoUsage().UserDefinedMap, 2u);
        EXPECT_TRUE(usage.UsedOutputAttributesPerPatch.Contains(1));
        EXPECT_FALSE(d.Definitions.IndexedInputAttributes);
    }
    // Through a register, with or without an immediate: every input, and the
    // definitions learn it. A fragment shader reads its inputs per location
    // (each keeps its interpolation), IPA.IDX and ALD alike.
    for (const int offset : {0, 0x90}) {
        CodeBuilder code;
        code.Add(ald(offset, 1, 4));
        code.Add(Exit());
        Decoded d(code.Words, ShaderStage::Vertex);
        EXPECT_EQ(d.Program.AttributeUsage.UsedInputAttributes, 0xFFFFu) << offset;
        EXPECT_TRUE(d.Definitions.IndexedInputAttributes) << offset;
        EXPECT_FALSE(d.Definitions.IndexedOutputAttributes) << offset;
    }
    for (const uint64_t word : {static_cast<uint64_t>(ald(0x90, 1, 4)), ipa(0x80).Ra(4).Bit(38).Word}) {
        CodeBuilder code;
        code.Add(word);
        code.Add(Exit());
        Decoded d(code.Words, ShaderStage::Fragment);
        EXPECT_EQ(d.Program.AttributeUsage.UsedInputAttributes, 0xFFFFu);
        EXPECT_FALSE(d.Definitions.IndexedInputAttributes);
    }
    // Per-patch through a register: any per-patch user attribute; the
    // per-vertex attributes stay as they were.
    {
        CodeBuilder code;
        code.Add(ast(0x60, true).Ra(4));
        code.Add(Exit());
        Decoded d(code.Words, ShaderStage::TessellationControl);
        const auto& usage = d.Program.AttributeUsage;
        EXPECT_EQ(usage.UsedOutputAttributesPerPatch.Count(), 31u);
        EXPECT_TRUE(usage.UsedOutputAttributesPerPatch.Contains(30));
        EXPECT_EQ(usage.UsedOutputAttributes, 0u);
        EXPECT_FALSE(d.Definitions.IndexedOutputAttributes);
    }
}

std::vector<uint64_t> WithHeader(const std::vector<uint64_t>& words) {
    std::vector<uint64_t> result(10, 0xFFFFFFFFFFFFFFFFull); // 80-byte header
    result.insert(result.end(), words.begin(), words.end());
    return result;
}

TEST(Decoder, TargetsOutsideTheCodeAndCodeWithoutEndFailWithTypedErrors) {
    using Zerivox::Common::ArgumentException;
    using Zerivox::Common::ArgumentOutOfRangeException;

    auto expectThrow = [](std::vector<uint64_t> words, uint64_t start, auto exceptionTag, const char* what) {
        using E = decltype(exceptionTag);
        DecoderGpuAccessor accessor(std::move(words));
        ShaderDefinitions definitions(ShaderStage::Vertex, 1, 1, 1);
        EXPECT_THROW(Decoder::Decode(definitions, accessor, start), E) << what;
    };

    {
        CodeBuilder code;
        code.AddRelative(Inst(Prefix::Bra).Ccc(0xF), 0x1000);
        expectThrow(code.Words, 0, ArgumentOutOfRangeException(""), "branch beyond the code");
        // Into the program header in front of the instructions.
        expectThrow(WithHeader(code.Words), 0x50, ArgumentOutOfRangeException(""), "branch before the start");
    }
    {
        CodeBuilder code;
        code.Add(Inst(Prefix::Bra).Ccc(0xF).Offset24(-0x40));
        expectThrow(WithHeader(code.Words), 0x50, ArgumentOutOfRangeException(""), "branch into the header");
    }
    {
        CodeBuilder code;
        code.AddRelative(Inst(Prefix::Cal), 0x800);
        code.Add(Exit());
        expectThrow(code.Words, 0, ArgumentOutOfRangeException(""), "call beyond the code");
    }
    {
        CodeBuilder code;
        code.AddRelative(Inst(Prefix::Ssy), 0x400);
        code.Add(Exit());
        expectThrow(code.Words, 0, ArgumentOutOfRangeException(""), "push target beyond the code");
    }
    {
        CodeBuilder code;
        code.Add(Mov(0, 0));
        code.Add(Mov(0, 0));
        expectThrow(code.Words, 0, ArgumentOutOfRangeException(""), "code that runs off its end");
        expectThrow({}, 0, ArgumentOutOfRangeException(""), "no code at all");
    }
    {
        // A branch into the middle of the last instruction of a walked block.
        CodeBuilder code;
        code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(0), 0x14); // 0x08
        code.Add(Exit());                                           // 0x10
        expectThrow(code.Words, 0, ArgumentException(""), "target inside an instruction word");
    }
    {
        // A branch to a scheduling word whose next instruction already starts
        // a block (the push target 0x48 is split off first): the word names
        // no instruction, and the error says so.
        CodeBuilder code;
        code.PadTo(0x38);
        code.AddRelative(Inst(Prefix::Pbk), 0x48);            // 0x38
        code.Add(Inst(Prefix::Bra).Ccc(0xF).Offset24(-0x10)); // 0x48: to 0x40
        code.Add(Exit());                                     // 0x50
        try {
            DecoderGpuAccessor accessor(code.Words);
            ShaderDefinitions definitions(ShaderStage::Vertex, 1, 1, 1);
            Decoder::Decode(definitions, accessor, 0);
            ADD_FAILURE() << "branch to a scheduling word before a block was accepted";
        } catch (const ArgumentException& e) {
            EXPECT_STREQ(e.what(), "The branch at 0x48 targets 0x40, a scheduling word, not an instruction.");
        }
    }
}

// Each way an instruction leads into the code after it without a branch:
// the block there lists the way in among its predecessors, as it does a
// branch, whether the decoder learns of it from the instruction itself or
// only by following the branch stack.
TEST(Decoder, EveryWayIntoABlockIsOneOfItsPredecessors) {
    struct Row {
        const char* What;
        std::vector<uint64_t> Words;
        uint64_t Way;    // the block the way starts at
        uint64_t Target; // the block it leads into
        bool Called;     // in the function at 0x48, called from main
        std::vector<uint32_t> C1 = {};
    };
    std::vector<Row> rows;
    auto add = [&rows](const char* what, std::vector<uint64_t> way) {
        // @P0 BRA T; <way>; T: EXIT
        CodeBuilder code;
        const uint64_t bra = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(0), 0);
        const uint64_t at = code.NextAddress();
        for (uint64_t w : way)
            code.Add(w);
        const uint64_t target = code.Add(Exit());
        code.SetTarget(bra, target);
        rows.push_back({what, code.Words, at, target, false});
    };
    add("a SYNC that finds no entry", {Inst(Prefix::Sync).Ccc(0xF)});
    add("a guarded BRK that finds no entry", {Inst(Prefix::Brk).Ccc(0xF).Pred(1)});
    add("a RET in main", {Ret()});
    add("an EXIT whose test fails", {Inst(Prefix::Exit).Ccc(0)});
    add("a KIL whose test fails", {Inst(Prefix::Kil).Ccc(0)});
    add("a BRA whose test fails", {Inst(Prefix::Bra).Ccc(0).Offset24(-0x10)});
    {
        // @P0 BRA T; IMNMX; SHL; LDC; BRX.EQ (table: U); T: EXIT; U: EXIT.
        // The table is found, so only the test makes the BRX run on.
        CodeBuilder code;
        const uint64_t bra = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(0), 0);
        const uint64_t at = AddTableLoad(code, 0);
        const uint64_t brx = code.Add(Inst(Prefix::Brx).Ra(2).Ccc(0x2));
        const uint64_t target = code.Add(Exit());
        const uint64_t other = code.Add(Exit());
        code.SetTarget(bra, target);
        rows.push_back(
            {"a BRX whose test fails", code.Words, at, target, false, {static_cast<uint32_t>(other - (brx + 8))}});
    }
    {
        // @P0 BRA S; SSY T; S: SYNC; T: EXIT: the SYNC goes to T either way,
        // to its entry or, finding none, running on.
        CodeBuilder code;
        const uint64_t bra = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(0), 0);
        const uint64_t ssy = code.AddRelative(Inst(Prefix::Ssy), 0);
        const uint64_t sync = code.Add(Inst(Prefix::Sync).Ccc(0xF));
        const uint64_t target = code.Add(Exit());
        code.SetTarget(bra, sync);
        code.SetTarget(ssy, target);
        rows.push_back({"a pop with an entry on one path only", code.Words, sync, target, false});
    }
    {
        // main: CAL F; EXIT. F: EXIT (dropped); T: RET.
        CodeBuilder code;
        const uint64_t cal = code.AddRelative(Inst(Prefix::Cal).Bits(16, 4, 0), 0);
        code.Add(Exit());
        code.PadTo(0x48);
        const uint64_t exit = code.Add(Exit());
        const uint64_t target = code.Add(Ret());
        code.SetTarget(cal, exit);
        rows.push_back({"an EXIT in a called function", code.Words, exit, target, true});
    }
    {
        // @P0 BRA T; BRA S; S is the scheduling word before T, walked once T
        // is: only the word is left to it.
        CodeBuilder code;
        code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(0), 0x48);
        code.AddRelative(Inst(Prefix::Bra).Ccc(0xF), 0x40);
        code.PadTo(0x48);
        const uint64_t target = code.Add(Exit());
        rows.push_back({"a jump to a lone scheduling word", code.Words, 0x40, target, false});
    }

    for (const Row& row : rows) {
        Decoded d(row.Words, ShaderStage::Compute, 0, row.C1);
        const DecodedFunction* function = row.Called ? d.Program.GetFunctionByAddress(row.Way) : d.Program.MainFunction;
        ASSERT_NE(function, nullptr) << row.What;
        const Block* way = nullptr;
        const Block* target = nullptr;
        for (const Block* b : function->Blocks()) {
            if (b->Address <= row.Way && row.Way < std::max(b->EndAddress, b->Address + 1))
                way = b;
            if (b->Address == row.Target)
                target = b;
        }
        ASSERT_NE(way, nullptr) << row.What;
        ASSERT_NE(target, nullptr) << row.What << ": the code after the way in is decoded";
        EXPECT_NE(way, target) << row.What;
        EXPECT_NE(std::find(target->Predecessors.begin(), target->Predecessors.end(), way), target->Predecessors.end())
            << row.What;
        EXPECT_NE(std::find(way->Successors.begin(), way->Successors.end(), target), way->Successors.end()) << row.What;
    }
}

// Whatever runs on past the last word of the code gets one answer: the
// code has no end there, and the translation is refused.
TEST(Decoder, WhatRunsOnPastTheEndOfTheCodeIsRefused) {
    struct Row {
        const char* What;
        uint64_t Last;
        bool Called = false;
        bool Table = false; // a jump-table load before it, its table one entry
    };
    const Row rows[] = {
        {"an instruction that ends no block", Mov(2, 3)},
        {"a SYNC that finds no entry", Inst(Prefix::Sync).Ccc(0xF)},
        {"a guarded SYNC", Inst(Prefix::Sync).Ccc(0xF).Pred(1)},
        {"a CONT whose test fails", Inst(Prefix::Cont).Ccc(0)},
        {"a RET in main", Ret()},
        {"a RET whose test fails", Ret().Ccc(0x2), true},
        {"an EXIT whose test fails", Inst(Prefix::Exit).Ccc(0)},
        {"a guarded EXIT", Exit().Pred(0)},
        {"an EXIT in a called function", Exit(), true},
        {"a KIL whose test fails", Inst(Prefix::Kil).Ccc(0)},
        {"a BRA whose test fails", Inst(Prefix::Bra).Ccc(0).Offset24(-0x10)},
        // Were the test not honoured, the table (whose one target lies past
        // the end too) would refuse it for another reason.
        {"a BRX whose test fails", Inst(Prefix::Brx).Ra(2).Ccc(0x2), false, true},
    };
    // MOV; <last>, in main or in a function main calls.
    auto codeFor = [](const Row& row, uint64_t& last) {
        CodeBuilder code;
        if (row.Called) {
            const uint64_t cal = code.AddRelative(Inst(Prefix::Cal).Bits(16, 4, 0), 0);
            code.Add(Exit());
            code.SetTarget(cal, code.NextAddress());
        }
        code.Add(Mov(0, 1));
        if (row.Table)
            AddTableLoad(code, 0);
        last = code.Add(row.Last);
        return code.Words;
    };
    for (const Row& row : rows) {
        uint64_t last = 0;
        const std::vector<uint64_t> words = codeFor(row, last);
        const uint64_t end = last + 8;
        try {
            Decoded d(words, ShaderStage::Compute, 0, std::vector<uint32_t>(row.Table ? 1 : 0, 0));
            ADD_FAILURE() << row.What << " at the end of the code was accepted";
        } catch (const Zerivox::Common::ArgumentOutOfRangeException& e) {
            EXPECT_EQ(std::string(e.what()), "Fall-through target 0x" + Zerivox::Common::ToHex(end) + " (from 0x" +
                                                 Zerivox::Common::ToHex(last) + ") lies outside the code (0x" +
                                                 Zerivox::Common::ToHex(end) + " bytes).")
                << row.What;
        }
    }

    // What ends the code for good is accepted there.
    const Row ends[] = {
        {"an EXIT", Exit()},
        {"a BRA", Inst(Prefix::Bra).Ccc(0xF).Offset24(-0x10)},
        {"a KIL", Inst(Prefix::Kil).Ccc(0xF)},
        {"a RET in a called function", Ret(), true},
    };
    for (const Row& row : ends) {
        uint64_t last = 0;
        EXPECT_NO_THROW(Decoded{codeFor(row, last)}) << row.What;
    }
}

TEST(Decoder, TargetInsideAWordReadsTheWordStartingAtThatByte) {
    const uint64_t exit = Exit();
    CodeBuilder code;
    code.AddRelative(Inst(Prefix::Bra).Ccc(0xF), 0x2C); // 0x08
    code.PadTo(0x28);
    code.Add((exit << 32) | 0x1234);                   // 0x28: low half of the EXIT in its upper bytes
    code.Add((uint64_t{0x5678} << 32) | (exit >> 32)); // 0x30
    Decoded d(code.Words);
    const Block* block = d.BlockAt(0x2C);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(block->Ops.size(), 1u);
    EXPECT_EQ(block->Ops[0].RawOpCode, exit);
    EXPECT_EQ(block->EndAddress, 0x34u);
}

TEST(Decoder, GraphicsCodeIsDecodedRelativeToItsStart) {
    CodeBuilder code;
    code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(0), 0x28); // relative 0x08
    code.Add(Exit());
    code.Add(Exit());
    code.Add(Exit()); // 0x28
    Decoded d(WithHeader(code.Words), ShaderStage::Vertex, 0x50);
    EXPECT_EQ(Addresses(d.Blocks()), (std::vector<uint64_t>{0, 0x10, 0x28}));
    EXPECT_EQ(d.Blocks()[0]->Ops[0].RawOpCode, code.Words[1]);
}

TEST(Decoder, BranchToItselfTerminates) {
    CodeBuilder entry;
    entry.AddRelative(Inst(Prefix::Bra).Ccc(0xF), 0x10); // 0x08
    entry.AddRelative(Inst(Prefix::Bra).Ccc(0xF), 0x10); // 0x10: branch-to-self padding
    Decoded d(entry.Words);
    const Block* self = d.BlockAt(0x10);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->Successors, std::vector<Block*>(1, const_cast<Block*>(self)));
}

} // namespace
