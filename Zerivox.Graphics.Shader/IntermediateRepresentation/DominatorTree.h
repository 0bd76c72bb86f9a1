#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace Zerivox::Graphics::Shader::IntermediateRepresentation {

class BasicBlock;

// The dominator tree of a function's blocks as their edges stand when it is
// built, worked out afresh rather than read from the blocks'
// ImmediateDominator: passes remove edges after the translation fills that,
// and the IR check must not trust what it checks. Blocks are named by their
// Index, which must be their position. Building costs about the function's
// size; each question is two comparisons.
class DominatorTree {
public:
    explicit DominatorTree(std::span<BasicBlock* const> blocks);

    // Whether the entry reaches the block.
    bool Reachable(int32_t block) const { return _enter[static_cast<std::size_t>(block)] >= 0; }

    // Every path from the entry to b passes through a; both reachable.
    bool Dominates(int32_t a, int32_t b) const {
        const auto ia = static_cast<std::size_t>(a);
        const auto ib = static_cast<std::size_t>(b);
        return _enter[ia] <= _enter[ib] && _leave[ib] <= _leave[ia];
    }

    // The block's immediate dominator, or -1 for the entry and for a block
    // the entry does not reach.
    int32_t ImmediateDominator(int32_t block) const {
        const int32_t idom = _idom[static_cast<std::size_t>(block)];
        return idom == block ? -1 : idom;
    }

private:
    std::vector<int32_t> _postNumber;
    std::vector<int32_t> _idom;
    std::vector<int32_t> _enter;
    std::vector<int32_t> _leave;
};

} // namespace Zerivox::Graphics::Shader::IntermediateRepresentation
