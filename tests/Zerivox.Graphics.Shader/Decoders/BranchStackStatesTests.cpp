/*
 * Tests the interning of branch stacks as numeric states, where Push and Pop map one state id to
 * another. A state stands for a whole stack of address entries, each tagged with a merge kind. The
 * second test checks that a push onto a stack at its depth limit keeps only the upper half. Below
 * the kept half lies the Unknown state.
 */
#include <gtest/gtest.h>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/Decoders/BranchStackStates.h"

namespace {

using namespace Zerivox::Graphics::Shader::Decoders;
using PopKind = BranchStackStates::PopKind;

TEST(BranchStackStates, EqualStacksShareAnIdAndPopsTakeTheNearestEntryOfTheirKind) {
    BranchStackStates states;
    const uint32_t s = states.Push(BranchStackStates::Empty, 0x10, MergeType::Sync);
    const uint32_t sb = states.Push(s, 0x20, MergeType::Brk);
    const uint32_t sbs = states.Push(sb, 0x30, MergeType::Sync);
    // Pushing the same address and kind onto the same state returns the existing id rather than a
    // new one.
    EXPECT_EQ(states.Push(sb, 0x30, MergeType::Sync), sbs) << "the same entry on the same stack";
    EXPECT_NE(states.Push(sb, 0x30, MergeType::Cont), sbs) << "another kind";
    EXPECT_NE(states.Push(sb, 0x38, MergeType::Sync), sbs) << "another address";
    EXPECT_EQ(states.Depth(sbs), 3u);

    // BRK takes the PBK entry and drops the SSY above it.
    const auto brk = states.Pop(sbs, MergeType::Brk);
    // From SSY 0x10, PBK 0x20, SSY 0x30, the BRK pop skips 0x30 and lands on s, the state below
    // the PBK entry.
    EXPECT_EQ(brk.Kind, PopKind::Found);
    EXPECT_EQ(brk.Address, 0x20u);
    EXPECT_EQ(brk.State, s);
    // SYNC takes the top SSY only.
    const auto sync = states.Pop(sbs, MergeType::Sync);
    EXPECT_EQ(sync.Kind, PopKind::Found);
    EXPECT_EQ(sync.Address, 0x30u);
    EXPECT_EQ(sync.State, sb);
    // No RET entry exists in a fully known stack, so the result is None rather than Unknown.
    EXPECT_EQ(states.Pop(sbs, MergeType::Ret).Kind, PopKind::None);
    EXPECT_EQ(states.Pop(BranchStackStates::Empty, MergeType::Sync).Kind, PopKind::None);

    // Id 1000 was never issued. Clear accepts only depths from 1 to LargestDepth.
    EXPECT_THROW(states.Push(1000, 0x10, MergeType::Sync), Zerivox::Common::ArgumentOutOfRangeException);
    EXPECT_THROW(states.Clear(0), Zerivox::Common::ArgumentOutOfRangeException);
    EXPECT_THROW(states.Clear(BranchStackStates::LargestDepth + 1), Zerivox::Common::ArgumentOutOfRangeException);
}

TEST(BranchStackStates, AFullStackKeepsItsTopHalf) {
    BranchStackStates states;
    states.Clear(4);
    // PBK 0x100, then SSY 0x10, 0x20, 0x30 and 0x40 onto the full stack.
    uint32_t state = states.Push(BranchStackStates::Empty, 0x100, MergeType::Brk);
    for (uint64_t address : {0x10, 0x20, 0x30})
        state = states.Push(state, address, MergeType::Sync);
    EXPECT_EQ(states.EntriesCopied(), 0u);
    const uint32_t full = state;
    // At depth 4 the top half (0x20, 0x30) is copied and 0x40 is added, giving depth 3 and two
    // copied entries.
    state = states.Push(full, 0x40, MergeType::Sync);
    EXPECT_EQ(states.Depth(state), 3u);
    EXPECT_EQ(states.EntriesCopied(), 2u);
    // Cut once per full stack.
    EXPECT_EQ(states.Push(full, 0x40, MergeType::Sync), state);
    EXPECT_EQ(states.EntriesCopied(), 2u);

    // The entries kept pop as before; below them lies what was cut off.
    for (uint64_t address : {0x40, 0x30, 0x20}) {
        const auto pop = states.Pop(state, MergeType::Sync);
        ASSERT_EQ(pop.Kind, PopKind::Found);
        EXPECT_EQ(pop.Address, address);
        state = pop.State;
    }
    // Popping past the kept entries reaches Unknown, whose pops report Unknown rather than None.
    EXPECT_EQ(state, BranchStackStates::Unknown);
    EXPECT_EQ(states.Pop(state, MergeType::Sync).Kind, PopKind::Unknown);
    // The full state itself is untouched by the cut.
    EXPECT_EQ(states.Pop(full, MergeType::Brk).Address, 0x100u);
}

} // namespace
