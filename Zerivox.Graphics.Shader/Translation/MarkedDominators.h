#pragma once
// For every key of a fixed set of marks per block: the nearest block up the
// dominator tree, the block itself included, that holds the key's mark. SSA
// renaming asks it, for each register read that its own block does not
// answer, where the reaching definition or phi lies.
//
// Remembering the answer for every block a walk up the tree passes, per
// key, keeps repeated walks short but costs memory for every pair of block
// and key asked: 240 registers live across 13,000 loops one after another
// took 250 MB of such pairs. Here each key's marks, laid out in the order of
// a depth-first walk of the dominator tree, become a list of steps "from
// this position of the walk on, the answer is this block": a block's subtree
// is one run of positions, so every mark opens one step and every end of a
// marked subtree one more. Memory is linear in the blocks plus the marks,
// and an answer is a binary search in one key's steps.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "Zerivox.Graphics.Shader/IntermediateRepresentation/BasicBlock.h"

namespace Zerivox::Graphics::Shader::Translation {

class MarkedDominators {
public:
    static constexpr int MaskWords = 5;
    static constexpr int KeyCount = MaskWords * 64;
    // Bit k % 64 of word k / 64 stands for key k.
    using KeyMask = std::array<uint64_t, MaskWords>;

    // marks[i] holds the keys marked at blocks[i]; only the keys in asked
    // can be asked for later. blocks[i]->Index must be i, and each block's
    // ImmediateDominator must be null (the entry does not reach it), the
    // block itself (the entry) or one of blocks. A dominator outside them
    // or a cycle of dominators throws InvalidOperationException. The marks
    // must not change while the answers are used.
    MarkedDominators(std::span<IntermediateRepresentation::BasicBlock* const> blocks,
                     std::span<const KeyMask> marks, const KeyMask& asked);

    // Position of the nearest block that holds the key's mark among
    // blocks[block] and its dominators, nearest first, up to a block without
    // a dominator or the entry; -1 when none holds it.
    // InvalidOperationException for a key outside the asked ones.
    int32_t Find(int32_t block, int key) const;

private:
    struct Step {
        int32_t From;   // position in the walk
        int32_t Block;  // the answer from there on; -1 for none
    };

    // Position of each block in a depth-first walk of the dominator trees
    // (one per block without a dominator, and the entry's).
    std::vector<int32_t> _position;
    // Each asked key's steps, by ascending From:
    // _steps[_stepStart[k] .. _stepStart[k] + _stepCount[k]).
    std::vector<Step> _steps;
    std::array<uint32_t, KeyCount> _stepStart{};
    std::array<uint32_t, KeyCount> _stepCount{};
    KeyMask _asked{};
};

} // namespace Zerivox::Graphics::Shader::Translation
