#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrArena.h"
#include "Zerivox.Graphics.Shader/Translation/MarkedDominators.h"

using namespace Zerivox::Graphics::Shader::IntermediateRepresentation;
using Zerivox::Graphics::Shader::Translation::MarkedDominators;

namespace {

using KeyMask = MarkedDominators::KeyMask;

bool Marked(const KeyMask& mask, int key) { return ((mask[static_cast<std::size_t>(key >> 6)] >> (key & 63)) & 1) != 0; }
void Mark(KeyMask& mask, int key) { mask[static_cast<std::size_t>(key >> 6)] |= 1ull << (key & 63); }

// Blocks numbered 0..count-1 whose immediate dominators are given by
// position (-1: none; the block's own position: the entry).
std::vector<BasicBlock*> Blocks(IrArena& arena, const std::vector<int>& idoms) {
    std::vector<BasicBlock*> blocks;
    for (std::size_t i = 0; i < idoms.size(); i++) {
        blocks.push_back(arena.NewBlock());
        blocks.back()->Index = static_cast<int>(i);
    }
    for (std::size_t i = 0; i < idoms.size(); i++)
        blocks[i]->ImmediateDominator = idoms[i] < 0 ? nullptr : blocks[static_cast<std::size_t>(idoms[i])];
    return blocks;
}

// The answer by walking up the dominators, as the definition reads it.
int Walk(const std::vector<BasicBlock*>& blocks, const std::vector<KeyMask>& marks, int block, int key) {
    for (const BasicBlock* b = blocks[static_cast<std::size_t>(block)];;) {
        if (Marked(marks[static_cast<std::size_t>(b->Index)], key))
            return b->Index;
        const BasicBlock* up = b->ImmediateDominator;
        if (up == nullptr || up == b)
            return -1;
        b = up;
    }
}

// Random forests (a tree from the entry, blocks without a dominator, deep
// chains and bushy levels, dominators placed before or after the blocks they
// dominate), random marks on keys across the mask's words: every block and
// key gives the walk's answer.
TEST(MarkedDominatorsTest, AnswersAsTheWalkUpTheDominators) {
    const int keys[] = {0, 1, 5, 63, 64, 130, 255, 261, 266, 319};
    std::mt19937 random(12345);
    for (int round = 0; round < 300; round++) {
        const int count = 1 + static_cast<int>(random() % 200);
        // Tree order: a random permutation of the positions.
        std::vector<int> order(static_cast<std::size_t>(count));
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin() + 1, order.end(), random);
        std::vector<int> idoms(static_cast<std::size_t>(count));
        idoms[0] = 0;
        const unsigned chain = random() % 4; // 0: bushy ... 3: mostly a chain
        for (int t = 1; t < count; t++) {
            const int block = order[static_cast<std::size_t>(t)];
            int idom;
            if (random() % 16 == 0) {
                idom = -1; // unreachable: a tree of its own
            } else if (random() % 4 < chain) {
                idom = order[static_cast<std::size_t>(t - 1)];
            } else {
                idom = order[random() % static_cast<unsigned>(t)];
            }
            idoms[static_cast<std::size_t>(block)] = idom;
        }
        // A block without a dominator may head others.
        IrArena arena;
        std::vector<BasicBlock*> blocks = Blocks(arena, idoms);
        std::vector<KeyMask> marks(static_cast<std::size_t>(count));
        KeyMask asked{};
        for (int key : keys) {
            Mark(asked, key);
            const unsigned density = 1 + random() % 8;
            for (KeyMask& m : marks) {
                if (random() % 16 < density)
                    Mark(m, key);
            }
        }
        MarkedDominators marked(blocks, marks, asked);
        for (int block = 0; block < count; block++) {
            for (int key : keys)
                ASSERT_EQ(marked.Find(block, key), Walk(blocks, marks, block, key))
                    << "round " << round << " block " << block << " key " << key;
        }
    }
}

// Dominators outside the blocks or in a cycle are broken invariants, as is
// asking for a key that was not laid out.
TEST(MarkedDominatorsTest, BrokenInvariantsFail) {
    IrArena arena;
    std::vector<KeyMask> marks(3);
    KeyMask asked{};
    Mark(asked, 4);
    {
        std::vector<BasicBlock*> blocks = Blocks(arena, {0, 2, 1});
        EXPECT_THROW(MarkedDominators(blocks, marks, asked), Zerivox::Common::InvalidOperationException);
    }
    {
        std::vector<BasicBlock*> blocks = Blocks(arena, {0, 0, 0});
        std::vector<BasicBlock*> other = Blocks(arena, {0});
        blocks[2]->ImmediateDominator = other[0];
        EXPECT_THROW(MarkedDominators(blocks, marks, asked), Zerivox::Common::InvalidOperationException);
    }
    std::vector<BasicBlock*> blocks = Blocks(arena, {0, 0, 1});
    Mark(marks[1], 4);
    Mark(marks[1], 5);
    MarkedDominators marked(blocks, marks, asked);
    EXPECT_EQ(marked.Find(2, 4), 1);
    EXPECT_EQ(marked.Find(0, 4), -1);
    EXPECT_THROW(marked.Find(2, 5), Zerivox::Common::InvalidOperationException);
    EXPECT_THROW(marked.Find(2, -1), Zerivox::Common::InvalidOperationException);
    EXPECT_THROW(marked.Find(3, 4), Zerivox::Common::ArgumentOutOfRangeException);
}

} // namespace
