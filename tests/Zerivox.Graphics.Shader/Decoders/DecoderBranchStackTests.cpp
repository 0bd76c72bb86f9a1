#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "DecoderTestSupport.h"
#include "TestTools/InternalFault.h"
#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Common/HexFormat.h"
#include "Zerivox.Graphics.Shader/Decoders/Decoder.h"
#include "Zerivox.Graphics.Shader/Decoders/InstTable.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrVerifier.h"
#include "Zerivox.Graphics.Shader/Translation/ShaderDefinitions.h"

namespace {

using namespace Zerivox::Graphics::Shader;
using namespace Zerivox::Graphics::Shader::Decoders;
using namespace Zerivox::Graphics::Shader::Testing;
using Translation::ShaderDefinitions;

struct Decoded {
    explicit Decoded(std::vector<uint64_t> words, std::vector<uint32_t> c1 = {}, bool reportC1Size = true)
        : Accessor(std::move(words)), Definitions(ShaderStage::Compute, 1, 1, 1), Program(Decode(c1, reportC1Size)) {}

    DecodedProgram Decode(const std::vector<uint32_t>& c1, bool reportC1Size) {
        Accessor.SetC1Words(c1);
        Accessor.ReportC1Size = reportC1Size;
        return Decoder::Decode(Definitions, Accessor, 0);
    }

    Block* BlockAt(uint64_t address) const {
        for (Block* b : Program.MainFunction->Blocks()) {
            if (b->Address == address)
                return b;
        }
        ADD_FAILURE() << "no block at " << address;
        return nullptr;
    }

    DecoderGpuAccessor Accessor;
    ShaderDefinitions Definitions;
    DecodedProgram Program;
};

bool Contains(const std::vector<Block*>& list, const Block* block) {
    return std::find(list.begin(), list.end(), block) != list.end();
}

constexpr std::string_view PretPrefix = "111000100111xx";

// Runs the pairing once more over the decoded blocks of the main function.
void PairAgain(Decoded& d) {
    Decoder::BlockMap known;
    for (Block* b : d.Program.MainFunction->Blocks())
        known.Set(b->Address, b);
    Decoder::PairBranchStack(*d.Program.MainFunction, d.Program.MainFunction->Blocks(), known, true);
}

TEST(BranchStack, SyncBlocksOnEveryPathReturnToTheSsy) {
    CodeBuilder code;
    code.AddRelative(Inst(Prefix::Ssy), 0x30);                  // 0x08
    code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(0), 0x28); // 0x10
    code.Add(Inst(Prefix::Sync).Ccc(0xF));                      // 0x18
    code.PadTo(0x28);
    code.Add(Inst(Prefix::Sync).Ccc(0xF)); // 0x28
    code.Add(Exit());                      // 0x30
    Decoded d(code.Words);

    Block* syncA = d.BlockAt(0x18);
    Block* syncB = d.BlockAt(0x28);
    Block* target = d.BlockAt(0x30);
    for (Block* sync : {syncA, syncB}) {
        EXPECT_EQ(sync->PopTargets, std::vector<uint64_t>{0x30});
        EXPECT_FALSE(sync->PopFindsNone);
        EXPECT_TRUE(sync->PopIsStatic());
        EXPECT_EQ(sync->Successors, std::vector<Block*>{target});
        EXPECT_TRUE(Contains(target->Predecessors, sync));
    }
    EXPECT_FALSE(d.Program.MainFunction->TracksBranchStack);

    // Pairing again (as after a jump table adds blocks) adds no edge twice.
    PairAgain(d);
    EXPECT_EQ(syncA->PopTargets.size(), 1u);
    EXPECT_EQ(std::count(syncA->Successors.begin(), syncA->Successors.end(), target), 1);
    EXPECT_EQ(std::count(target->Predecessors.begin(), target->Predecessors.end(), syncA), 1);
    EXPECT_EQ(syncA->EntryStates.size(), 1u);
}

TEST(BranchStack, PushesOfOneAddressLeaveOneStack) {
    // Two SSYs of the same address, one per path: the SYNC sees one stack
    // whichever ran, so it is a plain branch.
    CodeBuilder code;
    code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(0), 0x28); // 0x08
    code.AddRelative(Inst(Prefix::Ssy), 0x38);                  // 0x10
    code.AddRelative(Inst(Prefix::Bra).Ccc(0xF), 0x30);         // 0x18
    code.PadTo(0x28);
    code.AddRelative(Inst(Prefix::Ssy), 0x38); // 0x28
    code.Add(Inst(Prefix::Sync).Ccc(0xF));     // 0x30
    code.Add(Exit());                          // 0x38
    Decoded d(code.Words);

    Block* sync = d.BlockAt(0x30);
    EXPECT_EQ(sync->PopTargets, std::vector<uint64_t>{0x38});
    EXPECT_EQ(sync->EntryStates.size(), 1u);
    EXPECT_FALSE(d.Program.MainFunction->TracksBranchStack);
}

TEST(BranchStack, PopsMatchTheInnermostPushOfTheirKind) {
    // PBK, then SSY, then BRK: the SSY entry is dropped with the PBK's.
    {
        CodeBuilder code;
        code.AddRelative(Inst(Prefix::Pbk), 0x38); // 0x08
        code.AddRelative(Inst(Prefix::Ssy), 0x30); // 0x10
        code.Add(Inst(Prefix::Brk).Ccc(0xF));      // 0x18
        code.PadTo(0x30);
        code.Add(Exit()); // 0x30
        code.Add(Exit()); // 0x38
        Decoded d(code.Words);
        Block* entry = d.BlockAt(0);
        EXPECT_EQ(entry->PopTargets, std::vector<uint64_t>{0x38});
        EXPECT_EQ(entry->Successors, std::vector<Block*>{d.BlockAt(0x38)});
    }
    // Two PBKs: the BRK takes the inner one, and the BRK at its target the
    // outer one.
    {
        CodeBuilder code;
        code.AddRelative(Inst(Prefix::Pbk), 0x38); // 0x08
        code.AddRelative(Inst(Prefix::Pbk), 0x30); // 0x10
        code.Add(Inst(Prefix::Brk).Ccc(0xF));      // 0x18
        code.PadTo(0x30);
        code.Add(Inst(Prefix::Brk).Ccc(0xF)); // 0x30
        code.Add(Exit());                     // 0x38
        Decoded d(code.Words);
        EXPECT_EQ(d.BlockAt(0)->PopTargets, std::vector<uint64_t>{0x30});
        Block* inner = d.BlockAt(0x30);
        EXPECT_EQ(inner->PopTargets, std::vector<uint64_t>{0x38});
        EXPECT_EQ(inner->Successors, std::vector<Block*>{d.BlockAt(0x38)});
    }
    // A pop of another kind only: nothing to return to.
    {
        CodeBuilder code;
        code.AddRelative(Inst(Prefix::Ssy), 0x18); // 0x08
        code.Add(Inst(Prefix::Brk).Ccc(0xF));      // 0x10
        code.Add(Exit());                          // 0x18
        Decoded d(code.Words);
        EXPECT_TRUE(d.BlockAt(0)->PopTargets.empty());
        EXPECT_TRUE(d.BlockAt(0)->PopFindsNone);
        EXPECT_TRUE(d.BlockAt(0)->PopIsStatic());
    }
}

TEST(BranchStack, GuardedRetReturnsToThePretTarget) {
    // The compiler's early return: PRET at the top, a guarded RET inside an
    // SSY region. The RET drops the pending SSY entry, returns to the PRET's
    // address and keeps its fall-through; the SYNC still returns to the SSY's.
    CodeBuilder code;
    code.AddRelative(Inst(PretPrefix), 0x38);  // 0x08
    code.AddRelative(Inst(Prefix::Ssy), 0x30); // 0x10
    code.Add(Ret().Pred(0));                   // 0x18
    code.PadTo(0x28);
    code.Add(Inst(Prefix::Sync).Ccc(0xF)); // 0x28
    code.Add(Mov(1, 2));                   // 0x30
    code.Add(Exit());                      // 0x38
    Decoded d(code.Words);

    Block* ret = d.BlockAt(0);
    Block* sync = d.BlockAt(0x20);
    Block* pretTarget = d.BlockAt(0x38);
    EXPECT_EQ(ret->PopTargets, std::vector<uint64_t>{0x38});
    EXPECT_EQ(ret->Successors, (std::vector<Block*>{sync, pretTarget}));
    EXPECT_TRUE(Contains(pretTarget->Predecessors, ret));
    EXPECT_EQ(sync->PopTargets, std::vector<uint64_t>{0x30});
    EXPECT_EQ(sync->Successors, std::vector<Block*>{d.BlockAt(0x30)});
}

// Where each pop of a program returns, as the stacks on all paths to it
// decide: pops met with different stacks, and pops whose test can fail.
// Targets are listed in address order.
TEST(BranchStack, WherePopsGoDependsOnTheWholeStack) {
    struct Pop {
        uint64_t Address;
        std::vector<uint64_t> Targets;
        bool FindsNone;
    };
    struct Case {
        const char* What;
        std::vector<uint64_t> Words;
        std::vector<Pop> Pops;
        bool Tracks;
    };
    std::vector<Case> cases;
    {
        // SSY L2; SSY L1; @P0 BRA C; C1: SYNC; L1: @P1 BRA BAD; C: SYNC;
        // L2: EXIT. C is reached with L1 on top (P0) and, after C1's pop
        // and L1, with L2 on top.
        CodeBuilder code;
        const uint64_t ssy2 = code.AddRelative(Inst(Prefix::Ssy), 0);                 // 0x08
        const uint64_t ssy1 = code.AddRelative(Inst(Prefix::Ssy), 0);                 // 0x10
        const uint64_t bra = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(0), 0); // 0x18
        code.Add(Inst(Prefix::Sync).Ccc(0xF));                                        // 0x28 C1
        const uint64_t l1 = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(1), 0);  // 0x30 L1
        const uint64_t c = code.Add(Inst(Prefix::Sync).Ccc(0xF));                     // 0x38 C
        const uint64_t l2 = code.Add(Exit());                                         // 0x48 L2
        const uint64_t bad = code.Add(Exit());                                        // 0x50 BAD
        code.SetTarget(ssy2, l2);
        code.SetTarget(ssy1, l1);
        code.SetTarget(bra, c);
        code.SetTarget(l1, bad);
        cases.push_back({"a pop met again with another entry on top",
                         code.Words,
                         {{0x28, {l1}, false}, {c, {l1, l2}, false}},
                         true});
    }
    {
        // SSY L2; SSY L1; @P0 BRA C1; C: SYNC; C1: SYNC; L1: BRA C; L2: EXIT.
        // Both paths pop L1 once and come back to C holding only L2.
        CodeBuilder code;
        const uint64_t ssy2 = code.AddRelative(Inst(Prefix::Ssy), 0);                 // 0x08
        const uint64_t ssy1 = code.AddRelative(Inst(Prefix::Ssy), 0);                 // 0x10
        const uint64_t bra = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(0), 0); // 0x18
        const uint64_t c = code.Add(Inst(Prefix::Sync).Ccc(0xF));                     // 0x28 C
        const uint64_t c1 = code.Add(Inst(Prefix::Sync).Ccc(0xF));                    // 0x30 C1
        const uint64_t l1 = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF), 0);          // 0x38 L1
        const uint64_t l2 = code.Add(Exit());                                         // 0x48 L2
        code.SetTarget(ssy2, l2);
        code.SetTarget(ssy1, l1);
        code.SetTarget(bra, c1);
        code.SetTarget(l1, c);
        cases.push_back({"a pop whose earlier choice was popped elsewhere",
                         code.Words,
                         {{c, {l1, l2}, false}, {c1, {l1}, false}},
                         true});
    }
    {
        // SSY T; SYNC.F (never pops); SYNC: the second SYNC still finds T.
        CodeBuilder code;
        const uint64_t ssy = code.AddRelative(Inst(Prefix::Ssy), 0); // 0x08
        const uint64_t never = code.Add(Inst(Prefix::Sync).Ccc(0));  // 0x10
        const uint64_t sync = code.Add(Inst(Prefix::Sync).Ccc(0xF)); // 0x18
        code.PadTo(0x28);
        const uint64_t t = code.Add(Exit()); // 0x28
        code.SetTarget(ssy, t);
        cases.push_back(
            {"a pop whose condition code fails", code.Words, {{never, {t}, false}, {sync, {t}, false}}, false});
    }
    {
        // @P0 BRA X; SSY T; X: SYNC; EXIT; T: EXIT: reached with T and with
        // nothing, where it runs on into the EXIT before T.
        CodeBuilder code;
        const uint64_t bra = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(0), 0); // 0x08
        const uint64_t ssy = code.AddRelative(Inst(Prefix::Ssy), 0);                  // 0x10
        const uint64_t x = code.Add(Inst(Prefix::Sync).Ccc(0xF));                     // 0x18
        code.Add(Exit());                                                             // 0x28
        const uint64_t t = code.Add(Exit());                                          // 0x30
        code.SetTarget(bra, x);
        code.SetTarget(ssy, t);
        cases.push_back({"a pop with an entry on one path only", code.Words, {{x, {t}, true}}, true});
    }
    // The same pop with T the next instruction: running on and returning
    // to T are one place, so it is a plain branch, with or without a
    // scheduling word between the SYNC and T.
    for (const bool acrossSchedulingWord : {false, true}) {
        CodeBuilder code;
        const uint64_t bra = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(0), 0); // 0x08
        const uint64_t ssy = code.AddRelative(Inst(Prefix::Ssy), 0);                  // 0x10
        if (!acrossSchedulingWord)
            code.Add(Nop());                                      // 0x18
        const uint64_t x = code.Add(Inst(Prefix::Sync).Ccc(0xF)); // 0x18, or 0x28
        const uint64_t t = code.Add(Exit());                      // 0x28 (past the word at 0x20), or 0x30
        code.SetTarget(bra, x);
        code.SetTarget(ssy, t);
        cases.push_back({acrossSchedulingWord ? "a pop that runs on across a scheduling word into its one target"
                                              : "a pop that runs on into its one target",
                         code.Words,
                         {{x, {t}, true}},
                         false});
    }
    {
        // SSY L; @P0 BRA N; BRX R4 (no table: dropped, it runs on into S);
        // S: SYNC; N: EXIT; L: EXIT. The SYNC is reached only through the
        // dropped BRX, a way on found after the pairing walked its block.
        CodeBuilder code;
        const uint64_t ssy = code.AddRelative(Inst(Prefix::Ssy), 0);
        const uint64_t bra = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(0), 0);
        code.Add(Inst(Prefix::Brx).Ra(4).Ccc(0xF));
        const uint64_t sync = code.Add(Inst(Prefix::Sync).Ccc(0xF));
        const uint64_t n = code.Add(Exit());
        const uint64_t l = code.Add(Exit());
        code.SetTarget(ssy, l);
        code.SetTarget(bra, n);
        cases.push_back({"a pop after a BRX whose table is not found", code.Words, {{sync, {l}, false}}, false});
    }
    {
        // A guarded SYNC and an unguarded one after it, no push at all:
        // neither finds anything, and both run on.
        CodeBuilder code;
        const uint64_t guarded = code.Add(Inst(Prefix::Sync).Ccc(0xF).Pred(1)); // 0x08
        const uint64_t sync = code.Add(Inst(Prefix::Sync).Ccc(0xF));            // 0x10
        code.Add(Exit());                                                       // 0x18
        cases.push_back({"pops without pushes", code.Words, {{guarded, {}, true}, {sync, {}, true}}, false});
    }

    for (const Case& c : cases) {
        Decoded d(c.Words);
        for (const Pop& pop : c.Pops) {
            const Block* block = nullptr;
            for (const Block* b : d.Program.MainFunction->Blocks()) {
                if (!b->Ops.empty() && b->GetLastOp().Address == pop.Address)
                    block = b;
            }
            ASSERT_NE(block, nullptr) << c.What << ": no block ends at " << pop.Address;
            std::vector<uint64_t> targets = block->PopTargets;
            std::sort(targets.begin(), targets.end());
            EXPECT_EQ(targets, pop.Targets) << c.What << ", pop at " << pop.Address;
            EXPECT_EQ(block->PopFindsNone, pop.FindsNone) << c.What << ", pop at " << pop.Address;
            const std::size_t edges =
                std::count_if(block->Successors.begin(), block->Successors.end(), [&](const Block* s) {
                    return std::find(pop.Targets.begin(), pop.Targets.end(), s->Address) != pop.Targets.end();
                });
            EXPECT_GE(edges, pop.Targets.size()) << c.What << ", pop at " << pop.Address;
        }
        EXPECT_EQ(d.Program.MainFunction->TracksBranchStack, c.Tracks) << c.What;
    }
}

// The check the decoder makes with the IR checks on: pairing the blocks
// from scratch finds what they hold, and a block that holds anything else
// fails it, whatever the order the stacks were met in.
TEST(BranchStack, PairingFromScratchFindsWhatTheBlocksHold) {
    // SSY L2; SSY L1; @P0 BRA C; SYNC; L1: @P1 BRA X; C: SYNC; L2: EXIT; X:
    // EXIT: C is met with two stacks, so the function keeps them.
    CodeBuilder code;
    const uint64_t ssy2 = code.AddRelative(Inst(Prefix::Ssy), 0);
    const uint64_t ssy1 = code.AddRelative(Inst(Prefix::Ssy), 0);
    const uint64_t bra = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(0), 0);
    code.Add(Inst(Prefix::Sync).Ccc(0xF));
    const uint64_t l1 = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(1), 0);
    const uint64_t c = code.Add(Inst(Prefix::Sync).Ccc(0xF));
    const uint64_t l2 = code.Add(Exit());
    code.SetTarget(ssy2, l2);
    code.SetTarget(ssy1, l1);
    code.SetTarget(bra, c);
    code.SetTarget(l1, code.Add(Exit()));
    Decoded d(code.Words);
    DecodedFunction& main = *d.Program.MainFunction;
    ASSERT_TRUE(main.TracksBranchStack);

    std::vector<Block*> blocks = main.Blocks();
    std::sort(blocks.begin(), blocks.end(),
              [](const Block* a, const Block* b) { return a->PairingIndex < b->PairingIndex; });
    Decoder::BlockMap known;
    for (Block* b : blocks)
        known.Set(b->Address, b);
    Block* pop = d.BlockAt(c);
    const std::vector<uint32_t> entry = pop->EntryStates;
    ASSERT_EQ(entry.size(), 2u);
    EXPECT_NO_THROW(Decoder::CheckBranchStackPairing(main, blocks, known, true));
    EXPECT_EQ(pop->EntryStates, entry) << "the check leaves the blocks as they were";

    pop->EntryStates.pop_back();
    EXPECT_THROW(Decoder::CheckBranchStackPairing(main, blocks, known, true),
                 Zerivox::Common::InvalidOperationException);
    pop->EntryStates = entry;
    pop->PopTargets.push_back(l2 + 8);
    EXPECT_THROW(Decoder::CheckBranchStackPairing(main, blocks, known, true),
                 Zerivox::Common::InvalidOperationException);
    pop->PopTargets.pop_back();
    std::reverse(pop->EntryStates.begin(), pop->EntryStates.end());
    EXPECT_NO_THROW(Decoder::CheckBranchStackPairing(main, blocks, known, true));
}

// Code nothing reaches is walked from each push block nothing reached yet,
// with an empty stack, in the order the blocks were found; a walked push
// block that a split leaves with no push of its own is none, so the walk
// starts again. SSY Q; EXIT; Q: MOV; P: PBK X; SYNC; B: SSY P; EXIT; X: EXIT.
// Q is walked from an empty stack; its SYNC finds no entry and runs on into
// B, found only then, whose SSY splits Q at P. Pairing the finished blocks:
// Q's first part pushes nothing, B comes before P, and B is met with an
// empty stack as well as with the PBK's entry.
TEST(BranchStack, APushBlockSplitAfterItsWalkFromAnEmptyStackIsWalkedAgain) {
    CodeBuilder code;
    const uint64_t ssy = code.AddRelative(Inst(Prefix::Ssy), 0);
    code.Add(Exit());
    const uint64_t q = code.Add(Mov(0, 0));
    const uint64_t p = code.AddRelative(Inst(Prefix::Pbk), 0);
    const uint64_t sync = code.Add(Inst(Prefix::Sync).Ccc(0xF));
    const uint64_t b = code.AddRelative(Inst(Prefix::Ssy), p);
    code.Add(Exit());
    const uint64_t x = code.Add(Exit());
    code.SetTarget(ssy, q);
    code.SetTarget(p, x);
    Decoded d(code.Words);

    EXPECT_TRUE(d.BlockAt(q)->EntryStates.empty());
    const Block* pop = d.BlockAt(p);
    EXPECT_EQ(pop->GetLastOp().Address, sync);
    EXPECT_EQ(pop->EntryStates.size(), 1u);
    EXPECT_TRUE(pop->PopRunsOn);
    EXPECT_EQ(d.BlockAt(b)->EntryStates.size(), 2u);
}

// Random code of pushes, pops, guarded and failing branches, calls, exits,
// jump tables (found or not) and branches into the middle of blocks: with
// the IR checks on, the decoder pairs every function again from scratch,
// and no program may make the two differ (nor fail any other invariant).
// Bad code may be refused with a typed error.
TEST(BranchStack, RandomCodePairsRoundByRoundAsFromScratch) {
    if (!IntermediateRepresentation::VerifyIrAfterPasses()) {
        GTEST_SKIP() << "the IR checks are off (ZV_VERIFY_IR)";
    }
    int decoded = 0;
    for (uint64_t seed = 0; seed < 3000; seed++) {
        std::mt19937_64 random(seed);
        auto below = [&](uint64_t n) { return static_cast<int>(random() % n); };
        const int count = 4 + below(40);
        CodeBuilder code;
        std::vector<uint64_t> addresses;
        std::vector<std::pair<uint64_t, int>> relative; // instruction, target index
        std::vector<uint32_t> c1;
        for (int i = 0; i < count; i++) {
            const int kind = below(16);
            const int guard = below(3) == 0 ? 0 : 7;
            Inst inst = Mov(below(4), below(4));
            switch (kind) {
            case 0:
            case 1:
            case 2:
            case 3: {
                const std::string_view pushes[] = {Prefix::Ssy, Prefix::Pbk, Prefix::Pcnt, PretPrefix};
                inst = Inst(pushes[kind]);
                break;
            }
            case 4:
                inst = Inst(Prefix::Sync).Ccc(below(3) == 0 ? 2 : 0xF).Pred(guard);
                break;
            case 5:
            case 6:
            case 7:
            case 8:
            case 9: {
                const std::string_view guarded[] = {Prefix::Brk, Prefix::Cont, Prefix::Ret, Prefix::Bra, Prefix::Exit};
                inst = Inst(guarded[kind - 5]).Ccc(0xF).Pred(guard);
                break;
            }
            case 10:
                AddTableLoad(code, static_cast<uint32_t>(below(3)), static_cast<uint32_t>(4 * c1.size()));
                for (int e = 0; e < 3; e++)
                    c1.push_back(static_cast<uint32_t>(8 * below(2 * static_cast<uint64_t>(count))));
                inst = Inst(Prefix::Brx).Ra(2).Ccc(below(4) == 0 ? 2 : 0xF).Pred(guard);
                break;
            case 11:
                inst = Inst(Prefix::Brx).Ra(9).Ccc(0xF).Pred(guard); // no table
                break;
            case 12:
                inst = Inst(Prefix::Cal).Bits(16, 4, static_cast<uint64_t>(below(16)));
                break;
            default:
                break;
            }
            const uint64_t at = code.Add(inst);
            addresses.push_back(at);
            if (kind <= 3 || kind == 8 || kind == 12)
                relative.emplace_back(at, below(static_cast<uint64_t>(count) + 2));
        }
        addresses.push_back(code.Add(Exit()));
        addresses.push_back(code.Add(Exit()));
        for (const auto& [at, target] : relative)
            code.SetTarget(at, addresses[static_cast<std::size_t>(target)]);
        for (int i = 0; i < 2 * count + 8; i++) // room for the tables' targets
            code.Add(Exit());

        DecoderGpuAccessor accessor(code.Words);
        accessor.SetC1Words(c1);
        ShaderDefinitions definitions(ShaderStage::Compute, 1, 1, 1);
        try {
            Decoder::Decode(definitions, accessor, 0);
            decoded++;
        } catch (const Zerivox::Common::Exception& e) {
            EXPECT_FALSE(Zerivox::TestTools::IsInternalFault(e)) << "seed " << seed << ": " << e.what();
        }
    }
    EXPECT_GT(decoded, 1000);
}

TEST(BranchStack, LoopsThatPushWithoutPoppingAreBounded) {
    // PRET at the head of a loop whose RET may not run: each turn leaves an
    // entry. The walk stops at a stack of the kept depth, and every stack
    // has the PRET's entry on top, so the RET is a plain branch.
    {
        CodeBuilder code;
        const uint64_t pret = code.AddRelative(Inst(PretPrefix), 0); // 0x08
        code.Add(Ret().Pred(0));                                     // 0x10
        code.Add(Inst(Prefix::Bra).Ccc(0xF).Offset24(-0x18));        // 0x18: to 0x08
        const uint64_t exit = code.Add(Exit());                      // 0x28
        code.SetTarget(pret, exit);
        Decoded d(code.Words);
        const Block* head = d.BlockAt(0x08);
        EXPECT_EQ(head->PopTargets, std::vector<uint64_t>{exit});
        EXPECT_FALSE(head->PopFindsNone);
        // Empty, one to the depth kept, and the upper half of those depths
        // over what was cut off.
        EXPECT_EQ(head->EntryStates.size(),
                  1 + BranchStackStates::SmallestDepth + BranchStackStates::SmallestDepth / 2);
        EXPECT_FALSE(d.Program.MainFunction->TracksBranchStack);
    }
    // The same loop inside an SSY: a SYNC after it may have to look below
    // any number of entries, which the translation refuses.
    {
        CodeBuilder code;
        const uint64_t ssy = code.AddRelative(Inst(Prefix::Ssy), 0);  // 0x08
        const uint64_t pret = code.AddRelative(Inst(PretPrefix), 0);  // 0x10
        code.Add(Ret().Pred(0));                                      // 0x18
        code.Add(Inst(Prefix::Bra).Ccc(0xF).Pred(1).Offset24(-0x20)); // 0x28: to 0x10
        code.Add(Inst(Prefix::Sync).Ccc(0xF));                        // 0x30
        const uint64_t exit = code.Add(Exit());                       // 0x38
        code.SetTarget(ssy, exit);
        code.SetTarget(pret, exit);
        DecoderGpuAccessor accessor(code.Words);
        ShaderDefinitions definitions(ShaderStage::Compute, 1, 1, 1);
        try {
            Decoder::Decode(definitions, accessor, 0);
            ADD_FAILURE() << "a pop below the kept entries was accepted";
        } catch (const Zerivox::Common::NotImplementedException& e) {
            EXPECT_EQ(std::string(e.what()).rfind("The branch stack of the function at 0x0 takes more than ", 0), 0u)
                << e.what();
        }
    }
}

// SSY nests of a given depth, closed from the inside out: each SYNC returns
// to its own level's SSY target, however deep the nest.
std::vector<uint64_t> SsyNest(int depth, std::vector<std::pair<uint64_t, uint64_t>>& syncs) {
    CodeBuilder code;
    std::vector<uint64_t> ssys;
    for (int i = 0; i < depth; i++)
        ssys.push_back(code.AddRelative(Inst(Prefix::Ssy), 0));
    for (int i = depth - 1; i >= 0; i--) {
        const uint64_t sync = code.Add(Inst(Prefix::Sync).Ccc(0xF));
        const uint64_t target = code.Add(Mov(0, 0));
        code.SetTarget(ssys[static_cast<std::size_t>(i)], target);
        syncs.emplace_back(sync, target);
    }
    code.Add(Exit());
    return code.Words;
}

TEST(BranchStack, NestsAreFollowedToTheirDepth) {
    std::vector<std::pair<uint64_t, uint64_t>> syncs;
    Decoded d(SsyNest(300, syncs));
    for (const auto& [sync, target] : syncs) {
        const Block* pop = nullptr;
        for (const Block* b : d.Program.MainFunction->Blocks()) {
            if (!b->Ops.empty() && b->GetLastOp().Address == sync)
                pop = b;
        }
        ASSERT_NE(pop, nullptr) << "SYNC at " << sync;
        EXPECT_EQ(pop->PopTargets, std::vector<uint64_t>{target}) << "SYNC at " << sync;
    }
    EXPECT_FALSE(d.Program.MainFunction->TracksBranchStack);
    EXPECT_EQ(d.Program.MainFunction->BranchStack.MaxDepth(), 512u);

    // Deeper than any nest the translation structures: refused, at the
    // first SYNC that looks below the half the last push kept.
    syncs.clear();
    DecoderGpuAccessor accessor(SsyNest(static_cast<int>(BranchStackStates::LargestDepth) + 1, syncs));
    ShaderDefinitions definitions(ShaderStage::Compute, 1, 1, 1);
    try {
        Decoder::Decode(definitions, accessor, 0);
        ADD_FAILURE() << "a nest deeper than the largest depth was accepted";
    } catch (const Zerivox::Common::NotImplementedException& e) {
        const uint64_t sync = syncs.at(BranchStackStates::LargestDepth / 2 + 1).first;
        EXPECT_EQ(std::string(e.what()), "The SYNC at 0x" + Zerivox::Common::ToHex(sync) +
                                             " may return to an entry more than 1024 entries deep in the branch "
                                             "stack.");
    }
}

TEST(BranchStack, StacksThatMultiplyStopAtTheBudget) {
    // Fourteen choices in a row, each pushing one of two addresses and
    // never popping: 2^14 stacks at the end, far more than a function of
    // this size may take.
    CodeBuilder code;
    std::vector<std::pair<uint64_t, uint64_t>> pushes;
    for (int i = 0; i < 14; i++) {
        const uint64_t bra = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(0), 0);
        const uint64_t a = code.AddRelative(Inst(Prefix::Ssy), 0);
        const uint64_t join = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF), 0);
        const uint64_t b = code.AddRelative(Inst(Prefix::Ssy), 0);
        code.SetTarget(bra, b);
        code.SetTarget(join, code.NextAddress()); // past B's SSY
        pushes.emplace_back(a, b);
    }
    code.Add(Exit());
    for (const auto& [a, b] : pushes) {
        code.SetTarget(a, code.Add(Exit()));
        code.SetTarget(b, code.Add(Exit()));
    }
    DecoderGpuAccessor accessor(code.Words);
    ShaderDefinitions definitions(ShaderStage::Compute, 1, 1, 1);
    EXPECT_THROW(Decoder::Decode(definitions, accessor, 0), Zerivox::Common::NotImplementedException);
}

// N times "@P0 BRA past; SSY T; NOP", then SYNC; T: EXIT. The SYNC meets
// stacks of 0 to N entries, all T: it goes to its entry T, or, finding
// none, runs on into T. One place: a plain branch, no stack at run time.
TEST(BranchStack, APopThatRunsOnWhereItWouldReturnGoesToOnePlace) {
    constexpr int Pushes = 40;
    CodeBuilder code;
    std::vector<uint64_t> ssys;
    for (int i = 0; i < Pushes; i++) {
        const uint64_t bra = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(0), 0);
        ssys.push_back(code.AddRelative(Inst(Prefix::Ssy), 0));
        code.SetTarget(bra, code.Add(Nop()));
    }
    const uint64_t sync = code.Add(Inst(Prefix::Sync).Ccc(0xF));
    const uint64_t t = code.Add(Exit());
    for (uint64_t ssy : ssys)
        code.SetTarget(ssy, t);
    Decoded d(code.Words);
    const Block* pop = nullptr;
    for (const Block* b : d.Program.MainFunction->Blocks()) {
        if (!b->Ops.empty() && b->GetLastOp().Address == sync)
            pop = b;
    }
    ASSERT_NE(pop, nullptr);
    EXPECT_EQ(pop->PopTargets, std::vector<uint64_t>{t});
    EXPECT_TRUE(pop->PopFindsNone);
    EXPECT_TRUE(pop->PopRunsOn);
    EXPECT_TRUE(pop->PopIsStatic());
    EXPECT_FALSE(d.Program.MainFunction->TracksBranchStack);
    EXPECT_EQ(d.Program.MainFunction->BranchStack.Count(), 2u) << "the stacks are not kept";
}

// Segments of K choices, each pushing Xa or Xb, then K SYNCs popping them:
// 2^K stacks per segment, and pops that really go two ways. Following such
// a stack at run time costs a move per stack at each push and pop; past
// 4,096 + half the instructions the function is refused before anything is
// emitted, however many segments follow.
TEST(BranchStack, StacksFollowedAtRunTimeStopAtTheirMoveBudget) {
    auto segments = [](int count, int choices) {
        CodeBuilder code;
        for (int s = 0; s < count; s++) {
            std::vector<std::pair<uint64_t, uint64_t>> pushes; // SSY Xa, SSY Xb
            for (int j = 0; j < choices; j++) {
                const uint64_t bra = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(0), 0);
                const uint64_t a = code.AddRelative(Inst(Prefix::Ssy), 0);
                const uint64_t join = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF), 0);
                const uint64_t b = code.AddRelative(Inst(Prefix::Ssy), 0);
                code.SetTarget(bra, b);
                code.SetTarget(join, code.NextAddress());
                pushes.emplace_back(a, b);
            }
            for (int j = choices - 1; j >= 0; j--) {
                code.Add(Inst(Prefix::Sync).Ccc(0xF));
                code.SetTarget(pushes[static_cast<std::size_t>(j)].first, code.Add(Mov(5, 1)));
                const uint64_t next = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF), 0);
                code.SetTarget(pushes[static_cast<std::size_t>(j)].second, code.Add(Mov(5, 2)));
                code.SetTarget(next, code.NextAddress());
            }
        }
        code.Add(Exit());
        return code.Words;
    };
    {
        // 10 segments of 6: 2,520 moves, under the budget.
        Decoded d(segments(10, 6));
        EXPECT_TRUE(d.Program.MainFunction->TracksBranchStack);
    }
    for (const int count : {20, 400}) {
        // 5,040 (or 100,800) moves for 4,096 + 480 (or 9,600) allowed.
        try {
            Decoded d(segments(count, 6));
            ADD_FAILURE() << count << " segments were accepted";
        } catch (const Zerivox::Common::NotImplementedException& e) {
            EXPECT_NE(std::string(e.what()).find("takes " + std::to_string(count * 252) + " stack moves"),
                      std::string::npos)
                << e.what();
        }
    }
}

TEST(BranchStack, SplitMovesPopTargetsToTheRightPart) {
    DecoderGpuAccessor accessor(std::vector<uint64_t>{});
    DecodedProgram program(accessor);
    Block* left = program.CreateBlock(0);
    Block* after = program.CreateBlock(0x40);
    left->EndAddress = 0x40;
    const std::vector<InstOp> ops = {InstTable::GetOp(0x08, Inst(Prefix::Ssy)), InstTable::GetOp(0x10, Mov(0, 0)),
                                     InstTable::GetOp(0x18, Inst(Prefix::Ssy)),
                                     InstTable::GetOp(0x28, Inst(Prefix::Sync))};
    PushOpInfo* first = program.CreatePushOpInfo(ops[0]);
    PushOpInfo* second = program.CreatePushOpInfo(ops[2]);
    const std::vector<PushOpInfo*> pushes = {first, second};
    left->View(ops, pushes);
    Block::Link(left, after, false);
    left->PopTargets = {0x40, 0x80};
    left->PopFindsNone = true;

    // A later split of the right part moves its edges on again.
    Block* right = program.CreateBlock(0x18);
    left->Split(right);
    Block* last = program.CreateBlock(0x28);
    right->Split(last);
    for (Block* b : {left, right, last, after})
        b->Complete();

    EXPECT_EQ(left->EndAddress, 0x18u);
    EXPECT_EQ(right->EndAddress, 0x28u);
    EXPECT_EQ(last->EndAddress, 0x40u);
    EXPECT_EQ(left->Ops.size(), 2u);
    EXPECT_EQ(right->Ops.size(), 1u);
    EXPECT_EQ(last->GetLastOp().Name, InstName::Sync);
    EXPECT_EQ(left->Successors, std::vector<Block*>{right});
    EXPECT_EQ(right->Successors, std::vector<Block*>{last});
    EXPECT_EQ(last->Successors, std::vector<Block*>{after});
    EXPECT_EQ(right->Predecessors, std::vector<Block*>{left});
    EXPECT_EQ(last->Predecessors, std::vector<Block*>{right});
    EXPECT_EQ(after->Predecessors, std::vector<Block*>{last});
    EXPECT_EQ(left->PushOps, std::vector<PushOpInfo*>{first});
    EXPECT_EQ(right->PushOps, std::vector<PushOpInfo*>{second});
    EXPECT_TRUE(last->PushOps.empty());
    EXPECT_TRUE(left->PopTargets.empty());
    EXPECT_FALSE(left->PopFindsNone);
    EXPECT_TRUE(right->PopTargets.empty());
    EXPECT_EQ(last->PopTargets, (std::vector<uint64_t>{0x40, 0x80}));
    EXPECT_TRUE(last->PopFindsNone);

    // A split point after the start of the last instruction is refused, and
    // so is a split once the function is complete.
    Block* tooLate = program.CreateBlock(0x2C);
    EXPECT_THROW(last->Split(tooLate), Zerivox::Common::InvalidOperationException);
    Block* viewed = program.CreateBlock(0x100);
    viewed->View(std::span<const InstOp>(ops).subspan(3), {});
    EXPECT_THROW(viewed->Split(tooLate), Zerivox::Common::ArgumentException);
}

// --- Indirect branches through a constant buffer 1 jump table.

struct BrxPattern {
    bool SignedMin = false;
    int MinPredicate = 7;
    int ShiftBy = 2;
    int Slot = 1;
    int AddressMode = 0;
    uint32_t MaxIndex = 5;
};

// IMNMX.U32 R0 = min(R0, n); SHL R1 = R0 << 2; LDC R2 = c1[R1 + 0x10]; BRX R2.
// The BRX at 0x28 has offset 0, so table entries are relative to 0x30.
CodeBuilder BrxCode(const BrxPattern& p) {
    CodeBuilder code;
    code.Add(Inst(Prefix::ImnmxI)
                 .Rd(0)
                 .Ra(0)
                 .Imm20(p.MaxIndex)
                 .Bits(39, 3, static_cast<uint64_t>(p.MinPredicate))
                 .Bit(48, p.SignedMin));
    code.Add(Inst(Prefix::ShlI).Rd(1).Ra(0).Imm20(static_cast<uint32_t>(p.ShiftBy)));
    code.Add(Inst(Prefix::Ldc)
                 .Rd(2)
                 .Ra(1)
                 .Bits(20, 16, 0x10)
                 .Bits(36, 5, static_cast<uint64_t>(p.Slot))
                 .Bits(44, 2, static_cast<uint64_t>(p.AddressMode)));
    code.Add(Inst(Prefix::Brx).Ra(2).Ccc(0xF)); // 0x28
    code.Add(Exit());                           // 0x30
    code.Add(Exit());                           // 0x38
    code.Add(Exit());                           // 0x48
    code.Add(Exit());                           // 0x50
    return code;
}

std::vector<uint64_t> SuccessorAddresses(const Block* block) {
    std::vector<uint64_t> result;
    for (const Block* b : block->Successors)
        result.push_back(b->Address);
    return result;
}

TEST(BrxTargets, JumpTableInConstantBuffer1BecomesSuccessors) {
    // Entries 0x10-0x27, with repeats: each distinct target once, in first order.
    const std::vector<uint32_t> c1 = {0, 0, 0, 0, 0x8, 0x0, 0x8, 0x18, 0x20, 0x0};
    Decoded d(BrxCode({}).Words, c1);

    Block* brx = d.BlockAt(0);
    EXPECT_EQ(brx->GetLastOp().Name, InstName::Brx);
    EXPECT_EQ(SuccessorAddresses(brx), (std::vector<uint64_t>{0x38, 0x30, 0x48, 0x50}));
    for (Block* target : brx->Successors) {
        EXPECT_EQ(target->Predecessors, std::vector<Block*>{brx});
    }
    EXPECT_EQ(d.Program.Cb1Size, 0x28);
    EXPECT_EQ(d.Accessor.C1Reads, 6);
    EXPECT_EQ(Decoder::FindBrxTargetRange(brx, 2), (std::pair<int32_t, int32_t>{0x10, 6}));
}

TEST(BrxTargets, OnlyTheExactLoadPatternIsRecognised) {
    struct Case {
        const char* What;
        BrxPattern Pattern;
    } cases[] = {
        {"signed minimum", {.SignedMin = true}},
        {"minimum under a predicate", {.MinPredicate = 0}},
        {"shift by 3", {.ShiftBy = 3}},
        {"constant buffer 2", {.Slot = 2}},
        {"indexed address mode", {.AddressMode = 1}},
    };
    for (const Case& c : cases) {
        Decoded d(BrxCode(c.Pattern).Words, {0, 0, 0, 0, 8, 8, 8, 8, 8, 8});
        // Without a table the BRX is dropped and runs on into the next
        // instruction, and nothing else.
        const Block* brx = d.BlockAt(0);
        EXPECT_TRUE(brx->RunsOn) << c.What;
        EXPECT_EQ(SuccessorAddresses(brx), std::vector<uint64_t>{0x30}) << c.What;
        EXPECT_EQ(d.Accessor.C1Reads, 0) << c.What;
        EXPECT_EQ(d.Program.Cb1Size, 0) << c.What;
    }
}

// The searches for one BRX's load look at Decoder::JumpTableSearchSteps
// instructions and blocks in all: a load further back is not found, and
// the BRX is dropped.
TEST(BrxTargets, TheSearchForALoadEndsAfterItsSteps) {
    for (const bool far : {false, true}) {
        // IMNMX; SHL; LDC; NOPs; BRX R2 (table: E); E: EXIT. The search
        // meets the BRX's block and scans the NOPs, the LDC, the SHL and
        // the IMNMX.
        const uint64_t nops = Decoder::JumpTableSearchSteps - 4 + (far ? 1 : 0);
        CodeBuilder code;
        AddTableLoad(code, 0);
        for (uint64_t i = 0; i < nops; i++)
            code.Add(Nop());
        const uint64_t brx = code.Add(Inst(Prefix::Brx).Ra(2).Ccc(0xF));
        const uint64_t e = code.Add(Exit());
        code.PadTo(e + 0x10);
        code.Add(Exit());
        Decoded d(code.Words, {static_cast<uint32_t>(e + 0x10 - (brx + 8))});
        const Block* block = d.Program.MainFunction->Blocks()[0];
        EXPECT_EQ(block->RunsOn, far);
        EXPECT_EQ(SuccessorAddresses(block), std::vector<uint64_t>{far ? e : e + 0x10}) << far;
    }
}

TEST(BrxTargets, TableRunningPastConstantBuffer1StopsReading) {
    // Up to 2^20 entries from the code, but only 0x18 bytes of data: entries at
    // 0x10 and 0x14 are real, the read at 0x18 is the first beyond and the last.
    BrxPattern pattern;
    pattern.MaxIndex = 0xFFFFF;
    Decoded d(BrxCode(pattern).Words, {0, 0, 0, 0, 0x8, 0x18});
    EXPECT_EQ(d.Accessor.C1Reads, 3);
    EXPECT_EQ(d.Program.Cb1Size, 0x1C);
    // The entry beyond reads 0: the table base itself.
    EXPECT_EQ(SuccessorAddresses(d.BlockAt(0)), (std::vector<uint64_t>{0x38, 0x48, 0x30}));

    // A host that does not know its buffer size gets every entry read.
    Decoded unknown(BrxCode({}).Words, {0, 0, 0, 0, 0x8, 0x18}, false);
    EXPECT_EQ(unknown.Accessor.C1Reads, 6);
    EXPECT_EQ(unknown.Program.Cb1Size, 0x28);
    EXPECT_EQ(SuccessorAddresses(unknown.BlockAt(0)), (std::vector<uint64_t>{0x38, 0x48, 0x30}));
}

TEST(BrxTargets, TableTargetsBetweenWalkedBlocksKeepTheBlocksInAddressOrder) {
    // The first walk places 0x00, 0x10 and the branch target 0x50; the table
    // then adds 0x38, which goes between them.
    CodeBuilder code;
    code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(0), 0x50); // 0x08
    AddTableLoad(code, 0, 0x10);
    ASSERT_EQ(code.Add(Inst(Prefix::Brx).Ra(2).Ccc(0xF)), 0x30u);
    code.Add(Exit()); // 0x38
    code.Add(Exit()); // 0x48
    code.Add(Exit()); // 0x50
    Decoded d(code.Words, {0, 0, 0, 0, 0});

    std::vector<uint64_t> addresses;
    for (const Block* b : d.Program.MainFunction->Blocks())
        addresses.push_back(b->Address);
    EXPECT_EQ(addresses, (std::vector<uint64_t>{0, 0x10, 0x38, 0x50}));
    EXPECT_EQ(SuccessorAddresses(d.BlockAt(0x10)), (std::vector<uint64_t>{0x38}));
    EXPECT_EQ(d.BlockAt(0x38)->EndAddress, 0x40u);
}

// One-entry tables, one per BRX, each leading to the next chain link's
// start and the last to the exit (entries relative to the BRX's next word).
std::vector<uint32_t> ChainTables(const std::vector<uint64_t>& starts, const std::vector<uint64_t>& brx,
                                  uint64_t exit) {
    std::vector<uint32_t> c1;
    for (std::size_t g = 0; g < brx.size(); g++) {
        const uint64_t target = g + 1 < brx.size() ? starts[g + 1] : exit;
        c1.push_back(static_cast<uint32_t>(target - (brx[g] + 8)));
    }
    return c1;
}

TEST(BrxTargets, ChainedTablesAreEachReadOnceTheirBlockIsWalked) {
    // Each table leads to the next BRX, which only a walk after reading the
    // table finds; the last leads to an exit.
    const int chain = 3;
    CodeBuilder code;
    std::vector<uint64_t> starts;
    std::vector<uint64_t> brx;
    for (int g = 0; g < chain; g++) {
        starts.push_back(AddTableLoad(code, 0, static_cast<uint32_t>(4 * g)));
        brx.push_back(code.Add(Inst(Prefix::Brx).Ra(2).Ccc(0xF)));
    }
    const uint64_t exit = code.Add(Exit());
    Decoded d(code.Words, ChainTables(starts, brx, exit));

    std::vector<uint64_t> addresses;
    for (const Block* b : d.Program.MainFunction->Blocks())
        addresses.push_back(b->Address);
    std::vector<uint64_t> expected{0};
    expected.insert(expected.end(), starts.begin() + 1, starts.end());
    expected.push_back(exit);
    EXPECT_EQ(addresses, expected);
    for (int g = 0; g < chain; g++) {
        const Block* block = d.Program.MainFunction->Blocks()[static_cast<size_t>(g)];
        EXPECT_EQ(block->GetLastOp().Address, brx[static_cast<size_t>(g)]) << g;
        EXPECT_EQ(SuccessorAddresses(block), (std::vector<uint64_t>{addresses[static_cast<size_t>(g) + 1]})) << g;
    }
    EXPECT_EQ(d.Accessor.C1Reads, chain);
}

// The branch-stack pairing goes on round by round as tables add code, and
// what it adds counts for the tables still to find. Each BRX here loads its
// register before an SSY T; SYNC whose pop leads to T, the BRX: only the
// pop's edge leads the search back from the BRX to the load, so each table
// is found in the round after its pop is paired.
TEST(BrxTargets, TablesFoundThroughPopsAreReadRoundByRound) {
    const int chain = 4;
    CodeBuilder code;
    std::vector<uint64_t> starts, brx, syncs;
    for (int g = 0; g < chain; g++) {
        starts.push_back(AddTableLoad(code, 0, static_cast<uint32_t>(4 * g)));
        const uint64_t ssy = code.AddRelative(Inst(Prefix::Ssy), 0);
        syncs.push_back(code.Add(Inst(Prefix::Sync).Ccc(0xF)));
        brx.push_back(code.Add(Inst(Prefix::Brx).Ra(2).Ccc(0xF)));
        code.SetTarget(ssy, brx.back());
    }
    const uint64_t exit = code.Add(Exit());
    Decoded d(code.Words, ChainTables(starts, brx, exit));
    for (int g = 0; g < chain; g++) {
        const Block* table = d.BlockAt(brx[static_cast<size_t>(g)]);
        ASSERT_NE(table, nullptr) << g;
        const uint64_t next = g + 1 < chain ? starts[static_cast<size_t>(g) + 1] : exit;
        EXPECT_EQ(SuccessorAddresses(table), std::vector<uint64_t>{next}) << g;
        for (const Block* b : d.Program.MainFunction->Blocks()) {
            if (!b->Ops.empty() && b->GetLastOp().Address == syncs[static_cast<size_t>(g)]) {
                EXPECT_EQ(b->PopTargets, std::vector<uint64_t>{brx[static_cast<size_t>(g)]}) << g;
                EXPECT_FALSE(b->PopFindsNone) << g;
            }
        }
    }
    EXPECT_FALSE(d.Program.MainFunction->TracksBranchStack);
    EXPECT_EQ(d.Accessor.C1Reads, chain);
}

// A table that leads into the middle of a block already paired splits it:
// the right part, which now ends in the pop, takes the stacks the left part
// hands it. SSY E; @P0 BRA X; IMNMX; SHL; LDC; BRX (table: M);
// X: MOV; M: @P1 SYNC; E: EXIT.
TEST(BrxTargets, ASplitOfAPairedBlockHandsItsStacksOn) {
    CodeBuilder code;
    const uint64_t ssy = code.AddRelative(Inst(Prefix::Ssy), 0);
    const uint64_t bra = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(0), 0);
    AddTableLoad(code, 0);
    const uint64_t brx = code.Add(Inst(Prefix::Brx).Ra(2).Ccc(0xF));
    const uint64_t x = code.Add(Mov(3, 3));
    const uint64_t m = code.Add(Inst(Prefix::Sync).Ccc(0xF).Pred(1));
    const uint64_t e = code.Add(Exit());
    code.SetTarget(ssy, e);
    code.SetTarget(bra, x);
    Decoded d(code.Words, {static_cast<uint32_t>(m - (brx + 8))});
    const Block* left = d.BlockAt(x);
    const Block* right = d.BlockAt(m);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_TRUE(left->PopTargets.empty());
    ASSERT_EQ(left->Successors.size(), 1u);
    EXPECT_EQ(left->Successors[0], right);
    EXPECT_EQ(right->PopTargets, std::vector<uint64_t>{e});
    EXPECT_FALSE(right->PopFindsNone);
    EXPECT_EQ(right->EntryStates.size(), 1u);
    EXPECT_FALSE(d.Program.MainFunction->TracksBranchStack);
}

// A pop that runs on into code not decoded yet waits for it; when a table
// splits the pop off its block meanwhile, the right part still gets the
// edge. IMNMX; SHL; LDC; @P1 BRX (table: S, N); MOV; S: SYNC (no entry
// anywhere); N: EXIT.
TEST(BrxTargets, APopWaitingForTheCodeAfterItIsLinkedAfterASplit) {
    CodeBuilder code;
    AddTableLoad(code, 1);
    const uint64_t brx = code.Add(Inst(Prefix::Brx).Ra(2).Ccc(0xF).Pred(1));
    code.Add(Mov(3, 3));
    const uint64_t sync = code.Add(Inst(Prefix::Sync).Ccc(0xF));
    const uint64_t next = code.Add(Exit());
    Decoded d(code.Words, {static_cast<uint32_t>(sync - (brx + 8)), static_cast<uint32_t>(next - (brx + 8))});
    const Block* pop = d.BlockAt(sync);
    ASSERT_NE(pop, nullptr);
    EXPECT_TRUE(pop->PopRunsOn);
    const Block* after = nullptr;
    for (const Block* b : d.Program.MainFunction->Blocks()) {
        if (b->Address == pop->EndAddress)
            after = b;
    }
    ASSERT_NE(after, nullptr) << "the code the pop runs on into is decoded";
    EXPECT_TRUE(Contains(pop->Successors, const_cast<Block*>(after)));
    EXPECT_TRUE(Contains(after->Predecessors, const_cast<Block*>(pop)));
}

TEST(BrxTargets, TableTargetsOutsideTheCodeFailTheTranslation) {
    DecoderGpuAccessor accessor(BrxCode({}).Words);
    accessor.SetC1Words({0, 0, 0, 0, 0x10000});
    ShaderDefinitions definitions(ShaderStage::Compute, 1, 1, 1);
    EXPECT_THROW(Decoder::Decode(definitions, accessor, 0), Zerivox::Common::ArgumentOutOfRangeException);
}

TEST(BrxTargets, LoadPatternIsFoundThroughPredecessorBlocks) {
    // The IMNMX sits in the block before a branch target, so the backward search
    // has to cross into a predecessor.
    CodeBuilder code = BrxCode({});
    const std::vector<uint32_t> c1 = {0, 0, 0, 0, 0x8, 0x8, 0x8, 0x8, 0x8, 0x8};
    Decoded plain(code.Words, c1);
    EXPECT_EQ(SuccessorAddresses(plain.BlockAt(0)), (std::vector<uint64_t>{0x38}));

    CodeBuilder split;
    split.Add(code.Words[1]);                                    // 0x08 IMNMX
    split.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(0), 0x18); // 0x10: makes 0x18 a block
    split.Add(code.Words[2]);                                    // 0x18 SHL
    split.Add(code.Words[3]);                                    // 0x28 LDC
    split.Add(Inst(Prefix::Brx).Ra(2).Ccc(0xF).Offset24(-8));    // 0x30: base 0x30
    split.Add(Exit());                                           // 0x38
    Decoded d(split.Words, c1);
    Block* brx = d.BlockAt(0x18);
    EXPECT_EQ(brx->GetLastOp().Name, InstName::Brx);
    EXPECT_EQ(SuccessorAddresses(brx), (std::vector<uint64_t>{0x38}));
}

// Layouts compilers give switches, in which every path loads the BRX's
// register in the recognised shape, so each table must be found: the
// searches for the LDC, the SHL and the IMNMX each go wherever they need,
// and a search made before the code leading to its blocks was found does
// not use up what the search after it may look at.
struct SearchCase {
    std::string What;
    std::vector<uint64_t> Words;
    std::vector<uint32_t> C1;
    // Each BRX (its address) with the targets it must have, or none when
    // its table must not be found (it is dropped and runs on).
    std::vector<std::pair<uint64_t, std::vector<uint64_t>>> Brxs;
};

// The table entry of a BRX for a target.
uint32_t TableEntry(uint64_t target, uint64_t brx) { return static_cast<uint32_t>(target - (brx + 8)); }

// A switch's load apart from the first's: IMNMX R6 = min(R6, 1); SHL R7 =
// R6 << 2; LDC R8 = c1[R7 + 8] (entries 2 and 3 of the table).
void AddLoadOfR8(CodeBuilder& code) {
    code.Add(Inst(Prefix::ImnmxI).Rd(6).Ra(6).Imm20(1).Bits(39, 3, 7));
    code.Add(Inst(Prefix::ShlI).Rd(7).Ra(6).Imm20(2));
    code.Add(Inst(Prefix::Ldc).Rd(8).Ra(7).Bits(20, 16, 8).Bits(36, 5, 1));
}

// A: IMNMX; SHL R1; LDC R2 = c1[R1]; @P0 BRA Q. L: MOV R2 (other work);
// LDC R2 = c1[R1] again. C: BRX R2 (T0, T1). Q: MOV; BRA C. The search for
// the LDC meets A through Q but finds L's LDC; the SHL before it is in A.
SearchCase LoadMadeAgainOnOnePath() {
    CodeBuilder code;
    AddTableLoad(code, 1);
    const uint64_t bra = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(0), 0);
    code.Add(Mov(2, 3));
    code.Add(Inst(Prefix::Ldc).Rd(2).Ra(1).Bits(36, 5, 1));
    const uint64_t brx = code.Add(Inst(Prefix::Brx).Ra(2).Ccc(0xF));
    const uint64_t t0 = code.Add(Exit());
    const uint64_t t1 = code.Add(Exit());
    const uint64_t q = code.Add(Mov(4, 4));
    code.AddRelative(Inst(Prefix::Bra).Ccc(0xF), brx);
    code.SetTarget(bra, q);
    return {
        "the load made again on one path", code.Words, {TableEntry(t0, brx), TableEntry(t1, brx)}, {{brx, {t0, t1}}}};
}

// SSY X; the second switch's load (IMNMX R6; SHL R7; LDC R8 = c1[R7 + 8]);
// the first switch (IMNMX; SHL; LDC R2; BRX R2 to A0, A1); A0: SYNC; A1:
// SYNC; X: nops NOPs, then (loopAt > 0) Y: the rest of them and @P0 BRA Y,
// then BRX R8 (E0, E1). X has no way in until the first table is read and
// its SYNCs are paired.
SearchCase LoadHoistedAboveAnotherSwitch(int nops, int loopAt) {
    CodeBuilder code;
    const uint64_t ssy = code.AddRelative(Inst(Prefix::Ssy), 0);
    AddLoadOfR8(code);
    AddTableLoad(code, 1);
    const uint64_t first = code.Add(Inst(Prefix::Brx).Ra(2).Ccc(0xF));
    const uint64_t a0 = code.Add(Inst(Prefix::Sync).Ccc(0xF));
    const uint64_t a1 = code.Add(Inst(Prefix::Sync).Ccc(0xF));
    uint64_t x = 0, y = 0;
    for (int i = 0; i < nops; i++) {
        const uint64_t at = code.Add(Nop());
        x = i == 0 ? at : x;
        y = i == loopAt ? at : y;
    }
    if (loopAt > 0)
        code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(0), y);
    const uint64_t second = code.Add(Inst(Prefix::Brx).Ra(8).Ccc(0xF));
    const uint64_t e0 = code.Add(Exit());
    const uint64_t e1 = code.Add(Exit());
    code.SetTarget(ssy, x);
    const bool found = nops + 13 + (loopAt > 0 ? 3 : 0) <= static_cast<int>(Decoder::JumpTableSearchSteps);
    return {"the load hoisted above another switch, " + std::to_string(nops) + " instructions before its BRX" +
                (loopAt > 0 ? ", a loop among them" : ""),
            code.Words,
            {TableEntry(a0, first), TableEntry(a1, first), TableEntry(e0, second), TableEntry(e1, second)},
            {{first, {a0, a1}}, {second, found ? std::vector<uint64_t>{e0, e1} : std::vector<uint64_t>{}}}};
}

// The last switch's load (IMNMX R6; SHL R7; LDC R8 = c1[R7 + 8]); SSY X;
// the first switch (IMNMX; SHL; LDC R2; BRX R2 to A0, A1). A0: SSY W; a
// third switch (IMNMX R9; SHL R10; LDC R11 = c1[R10 + 16]; BRX R11 to B0,
// B1). B0: SYNC; B1: SYNC; A1: EXIT; W: BRA M; X: k1 NOPs; M: k2 NOPs, BRX
// R8 (E0, E1). X is walked with M before anything leads there, and W,
// which splits M off, before the SYNCs that lead to W are: the last BRX is
// searched twice before the code leading to it is found, each time looking
// at every NOP. The search that may find it looks at the NOPs, the blocks
// from M back to the entry (seven) and 16 other instructions.
SearchCase LoadBeforeTwoEarlySearches(int k1, int k2) {
    CodeBuilder code;
    AddLoadOfR8(code);
    const uint64_t ssyX = code.AddRelative(Inst(Prefix::Ssy), 0);
    AddTableLoad(code, 1);
    const uint64_t first = code.Add(Inst(Prefix::Brx).Ra(2).Ccc(0xF));
    const uint64_t a0 = code.AddRelative(Inst(Prefix::Ssy), 0);
    code.Add(Inst(Prefix::ImnmxI).Rd(9).Ra(9).Imm20(1).Bits(39, 3, 7));
    code.Add(Inst(Prefix::ShlI).Rd(10).Ra(9).Imm20(2));
    code.Add(Inst(Prefix::Ldc).Rd(11).Ra(10).Bits(20, 16, 16).Bits(36, 5, 1));
    const uint64_t third = code.Add(Inst(Prefix::Brx).Ra(11).Ccc(0xF));
    const uint64_t b0 = code.Add(Inst(Prefix::Sync).Ccc(0xF));
    const uint64_t b1 = code.Add(Inst(Prefix::Sync).Ccc(0xF));
    const uint64_t a1 = code.Add(Exit());
    const uint64_t w = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF), 0);
    const uint64_t x = code.NextAddress();
    for (int i = 0; i < k1; i++)
        code.Add(Nop());
    const uint64_t m = code.NextAddress();
    for (int i = 0; i < k2; i++)
        code.Add(Nop());
    const uint64_t last = code.Add(Inst(Prefix::Brx).Ra(8).Ccc(0xF));
    const uint64_t e0 = code.Add(Exit());
    const uint64_t e1 = code.Add(Exit());
    code.SetTarget(ssyX, x);
    code.SetTarget(a0, w);
    code.SetTarget(w, m);
    const bool found = k1 + k2 + 23 <= static_cast<int>(Decoder::JumpTableSearchSteps);
    return {"the load before two searches made too early, " + std::to_string(k1) + " and " + std::to_string(k2) +
                " instructions before its BRX",
            code.Words,
            {TableEntry(a0, first), TableEntry(a1, first), TableEntry(e0, last), TableEntry(e1, last),
             TableEntry(b0, third), TableEntry(b1, third)},
            {{first, {a0, a1}},
             {third, {b0, b1}},
             {last, found ? std::vector<uint64_t>{e0, e1} : std::vector<uint64_t>{}}}};
}

// IMNMX R6; SHL R7; LDC R8 = c1[R7 + 8]; SSY U; @P0 BRA Z; the first
// switch (IMNMX; SHL; LDC R2; BRX R2 to A0, A1). A0 and A1: the load of R8
// again, SYNC. Z: k NOPs, BRA Y2; Y2: NOP, BRA Y; Y: NOP, BRA M; U: NOP; M:
// BRX R8 (E0, E1). The first search of the last BRX meets U before anything
// leads there, then runs out of steps in Z; once the SYNCs lead to U, the
// search finds A0's load before it gets as far as Z.
SearchCase LoadNearAfterAnEarlySearchRanOut(int k) {
    CodeBuilder code;
    AddLoadOfR8(code);
    const uint64_t ssyU = code.AddRelative(Inst(Prefix::Ssy), 0);
    const uint64_t braZ = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(0), 0);
    AddTableLoad(code, 1);
    const uint64_t first = code.Add(Inst(Prefix::Brx).Ra(2).Ccc(0xF));
    const uint64_t a0 = code.NextAddress();
    AddLoadOfR8(code);
    code.Add(Inst(Prefix::Sync).Ccc(0xF));
    const uint64_t a1 = code.NextAddress();
    AddLoadOfR8(code);
    code.Add(Inst(Prefix::Sync).Ccc(0xF));
    const uint64_t z = code.NextAddress();
    for (int i = 0; i < k; i++)
        code.Add(Nop());
    const uint64_t braY2 = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF), 0);
    const uint64_t y2 = code.Add(Nop());
    const uint64_t braY = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF), 0);
    const uint64_t y = code.Add(Nop());
    const uint64_t braM = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF), 0);
    const uint64_t u = code.Add(Nop());
    const uint64_t last = code.Add(Inst(Prefix::Brx).Ra(8).Ccc(0xF));
    const uint64_t e0 = code.Add(Exit());
    const uint64_t e1 = code.Add(Exit());
    code.SetTarget(ssyU, u);
    code.SetTarget(braZ, z);
    code.SetTarget(braY2, y2);
    code.SetTarget(braY, y);
    code.SetTarget(braM, last);
    return {"the load near once the code is found, after a search made too early ran out " + std::to_string(k) +
                " instructions back on another path",
            code.Words,
            {TableEntry(a0, first), TableEntry(a1, first), TableEntry(e0, last), TableEntry(e1, last)},
            {{first, {a0, a1}}, {last, {e0, e1}}}};
}

TEST(BrxTargets, TablesLoadedOnEveryPathAreFound) {
    const SearchCase cases[] = {
        LoadMadeAgainOnOnePath(),
        // The one search that may find it, once X has its ways in, looks at
        // every NOP, X's ways in, the SYNCs and the first switch's block
        // (13 more steps): exactly the budget, and one past it.
        LoadHoistedAboveAnotherSwitch(static_cast<int>(Decoder::JumpTableSearchSteps) - 13, 0),
        LoadHoistedAboveAnotherSwitch(static_cast<int>(Decoder::JumpTableSearchSteps) - 12, 0),
        // The block without a way in lies behind the loop head Y.
        LoadHoistedAboveAnotherSwitch(900, 400),
        // However much the searches made too early looked at, the one made
        // once the code is found has the whole budget: exactly, and one past.
        LoadBeforeTwoEarlySearches(8, 700),
        LoadBeforeTwoEarlySearches(8, 900),
        LoadBeforeTwoEarlySearches(0, 900),
        LoadBeforeTwoEarlySearches(8, static_cast<int>(Decoder::JumpTableSearchSteps) - 31),
        LoadBeforeTwoEarlySearches(8, static_cast<int>(Decoder::JumpTableSearchSteps) - 30),
        // A search made too early that ran out of steps is one too.
        LoadNearAfterAnEarlySearchRanOut(static_cast<int>(Decoder::JumpTableSearchSteps) + 100),
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.What);
        Decoded d(c.Words, c.C1);
        for (const auto& [brx, targets] : c.Brxs) {
            const Block* block = nullptr;
            for (const Block* b : d.Program.MainFunction->Blocks()) {
                if (!b->Ops.empty() && b->GetLastOp().Address == brx)
                    block = b;
            }
            ASSERT_NE(block, nullptr) << "the BRX at " << brx;
            EXPECT_EQ(block->RunsOn, targets.empty()) << "the BRX at " << brx;
            const std::vector<uint64_t> expected = targets.empty() ? std::vector<uint64_t>{block->EndAddress} : targets;
            EXPECT_EQ(SuccessorAddresses(block), expected) << "the BRX at " << brx;
        }
    }
}

TEST(BrxTargets, TableEntryOnASchedulingWordBeforeAnotherTargetIsRefusedInAnyOrder) {
    // The BRX at 0x28 (base 0x30) has a table of C = 0x38 (falls across the
    // scheduling word into A), T = 0x40 (the scheduling word) and A = 0x48.
    // However the table orders them, the program is the same: one answer.
    CodeBuilder code;
    AddTableLoad(code, 2); // 0x08-0x18
    ASSERT_EQ(code.Add(Inst(Prefix::Brx).Ra(2).Ccc(0xF)), 0x28u);
    code.Add(Exit());    // 0x30
    code.Add(Mov(4, 5)); // 0x38 C
    code.Add(Exit());    // 0x48 A
    constexpr uint32_t C = 0x08, T = 0x10, A = 0x18;
    const std::vector<std::vector<uint32_t>> orders = {{A, C, T}, {C, A, T}, {T, C, A},
                                                       {C, T, A}, {A, T, C}, {T, A, C}};
    for (const std::vector<uint32_t>& table : orders) {
        DecoderGpuAccessor accessor(code.Words);
        accessor.SetC1Words(table);
        ShaderDefinitions definitions(ShaderStage::Compute, 1, 1, 1);
        try {
            Decoder::Decode(definitions, accessor, 0);
            ADD_FAILURE() << "table " << table[0] << "," << table[1] << "," << table[2] << " was accepted";
        } catch (const Zerivox::Common::ArgumentException& e) {
            EXPECT_STREQ(e.what(), "A jump-table entry targets 0x40, a scheduling word, not an instruction.")
                << "table " << table[0] << "," << table[1] << "," << table[2];
        }
    }

    // Without A in the table, T names the instruction after it, which starts
    // no other block: its block begins at the word, in either order.
    for (const std::vector<uint32_t>& table : {std::vector<uint32_t>{T, C}, std::vector<uint32_t>{C, T}}) {
        Decoded d(code.Words, table);
        const Block* t = d.BlockAt(0x40);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->Ops.size(), 1u);
        EXPECT_EQ(t->Ops[0].Address, 0x48u);
        // The third entry lies past the two words given and reads 0: the base.
        EXPECT_EQ(SuccessorAddresses(d.BlockAt(0)), (std::vector<uint64_t>{table[0] + 0x30u, table[1] + 0x30u, 0x30u}));
    }
}

} // namespace
