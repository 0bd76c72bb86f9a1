/*
 * Computes dominators from each block's Next and Branch edges. Block 0 is the entry. An iterative
 * post-order walk numbers the reachable blocks, and predecessor lists feed the iterative
 * intersection of immediate dominators until nothing changes. A walk of the resulting tree then
 * gives enter and leave numbers, which turn Dominates into an interval test. Unreachable blocks
 * keep -1 in every table.
 */
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/DominatorTree.h"

#include <utility>

#include "Zerivox.Graphics.Shader/IntermediateRepresentation/BasicBlock.h"

namespace Zerivox::Graphics::Shader::IntermediateRepresentation {

// Immediate dominators by the iterative intersection over reverse post-order
// (the translation's own method), then a pre/post numbering of the tree.
DominatorTree::DominatorTree(std::span<BasicBlock* const> blocks) {
    const auto count = blocks.size();
    // Each block has two slots, 2i for Next and 2i+1 for Branch, and -1 means no edge.
    std::vector<int32_t> successors(count * 2, -1);
    for (std::size_t i = 0; i < count; i++) {
        if (blocks[i]->Next() != nullptr) successors[2 * i] = blocks[i]->Next()->Index;
        if (blocks[i]->Branch() != nullptr) successors[2 * i + 1] = blocks[i]->Branch()->Index;
    }

    // Post-order from the entry, iteratively: functions can be long.
    std::vector<int32_t> postOrder;
    _postNumber.assign(count, -1);
    std::vector<uint8_t> seen(count, 0);
    std::vector<std::pair<int32_t, int>> stack;
    if (count != 0) {
        seen[0] = 1;
        stack.emplace_back(0, 0);
    }
    while (!stack.empty()) {
        // These are references into the stack; after emplace_back they may dangle, which is why
        // the loop continues straight away.
        auto& [block, next] = stack.back();
        if (next < 2) {
            const int32_t succ = successors[2 * static_cast<std::size_t>(block) + static_cast<std::size_t>(next++)];
            if (succ >= 0 && seen[static_cast<std::size_t>(succ)] == 0) {
                seen[static_cast<std::size_t>(succ)] = 1;
                stack.emplace_back(succ, 0);
            }
            continue;
        }
        // A block is numbered only after both of its successors have been visited, so the entry
        // gets the highest post number.
        _postNumber[static_cast<std::size_t>(block)] = static_cast<int32_t>(postOrder.size());
        postOrder.push_back(block);
        stack.pop_back();
    }

    std::vector<std::vector<int32_t>> predecessors(count);
    for (std::size_t i = 0; i < count; i++) {
        for (int k = 0; k < 2; k++) {
            const int32_t succ = successors[2 * i + static_cast<std::size_t>(k)];
            if (succ >= 0) predecessors[static_cast<std::size_t>(succ)].push_back(static_cast<int32_t>(i));
        }
    }

    std::vector<int32_t> idom(count, -1);
    // The entry is its own dominator, which stops the climbs in intersect; ImmediateDominator
    // reports it as -1.
    if (count != 0) idom[0] = 0;
    // The side with the lower post number climbs toward the entry until both sides meet at the
    // common dominator.
    auto intersect = [&](int32_t a, int32_t b) {
        while (a != b) {
            while (_postNumber[static_cast<std::size_t>(a)] < _postNumber[static_cast<std::size_t>(b)])
                a = idom[static_cast<std::size_t>(a)];
            while (_postNumber[static_cast<std::size_t>(b)] < _postNumber[static_cast<std::size_t>(a)])
                b = idom[static_cast<std::size_t>(b)];
        }
        return a;
    };
    bool changed = true;
    while (changed) {
        changed = false;
        // This walks reverse post-order without the entry. With postOrder [3,2,1,0], n runs 3, 2,
        // 1 and visits indices 2, 1, 0, skipping index 3, which is block 0.
        for (std::size_t n = postOrder.size(); n-- > 1;) {
            const int32_t block = postOrder[n - 1];
            int32_t newIdom = -1;
            for (int32_t pred : predecessors[static_cast<std::size_t>(block)]) {
                // Predecessors with no dominator yet are skipped: either they have not been
                // processed or they are unreachable.
                if (idom[static_cast<std::size_t>(pred)] < 0) continue;
                newIdom = newIdom < 0 ? pred : intersect(pred, newIdom);
            }
            if (idom[static_cast<std::size_t>(block)] != newIdom) {
                idom[static_cast<std::size_t>(block)] = newIdom;
                changed = true;
            }
        }
    }

    // Pre/post numbers of the dominator tree: a dominates b when b's
    // interval lies inside a's.
    std::vector<std::vector<int32_t>> children(count);
    // The loop starts at 1 because the entry, its own dominator, must not become its own child.
    for (std::size_t i = 1; i < count; i++) {
        if (idom[i] >= 0) children[static_cast<std::size_t>(idom[i])].push_back(static_cast<int32_t>(i));
    }
    _idom = std::move(idom);
    _enter.assign(count, -1);
    _leave.assign(count, -1);
    int32_t clock = 0;
    if (count != 0) {
        _enter[0] = clock++;
        // The first walk left the stack empty, so it is reused here.
        stack.emplace_back(0, 0);
    }
    while (!stack.empty()) {
        auto& [block, next] = stack.back();
        const auto& kids = children[static_cast<std::size_t>(block)];
        if (static_cast<std::size_t>(next) < kids.size()) {
            const int32_t child = kids[static_cast<std::size_t>(next++)];
            // One clock numbers both entering and leaving. For an entry with child 1, enter0 = 0,
            // enter1 = 1, leave1 = 2 and leave0 = 3, so child 1's interval lies inside the
            // entry's.
            _enter[static_cast<std::size_t>(child)] = clock++;
            stack.emplace_back(child, 0);
            continue;
        }
        _leave[static_cast<std::size_t>(block)] = clock++;
        stack.pop_back();
    }
}

} // namespace Zerivox::Graphics::Shader::IntermediateRepresentation
