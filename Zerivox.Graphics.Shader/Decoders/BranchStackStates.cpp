/*
 * Keeps each branch stack as a node of _nodes whose id is its index: Clear puts Empty at id 0 and
 * Unknown at id 1, Intern finds or adds a node by (parent, address, kind) through the
 * open-addressed _index, and Push interns onto a stack, first cutting a full stack to its top half
 * over Unknown. Pop and Top only read a node's fields and its Nearest array. Clear and Release
 * drop every node, so ids handed out before them no longer name the same stacks.
 */
#include "Zerivox.Graphics.Shader/Decoders/BranchStackStates.h"

#include <string>

#include "Zerivox.Common/Exceptions.h"

namespace Zerivox::Graphics::Shader::Decoders {

void BranchStackStates::Clear(uint32_t maxDepth) {
    if (maxDepth == 0 || maxDepth > LargestDepth) {
        throw Common::ArgumentOutOfRangeException("A branch stack cannot keep " + std::to_string(maxDepth) +
                                                  " entries.");
    }
    _maxDepth = maxDepth;
    _entriesCopied = 0;
    _nodes.clear();
    // Intern masks the hash with the size minus one, so the index stays a power of two; all zeros
    // marks every slot free.
    _index.assign(64, 0);
    Node empty;
    empty.Nearest.fill(Empty);
    Node unknown;
    unknown.Nearest.fill(Unknown);
    // Empty must go in first and Unknown second so that their ids match the constants; each one's
    // Nearest names itself for every kind, which Pop reads as its bottom.
    _nodes.push_back(empty);
    _nodes.push_back(unknown);
}

void BranchStackStates::Release() {
    std::vector<Node>().swap(_nodes);
    std::vector<uint32_t>().swap(_index);
    std::vector<uint32_t>().swap(_rebuild);
    Clear(_maxDepth);
}

uint32_t BranchStackStates::Intern(uint32_t parent, uint64_t address, MergeType type) {
    std::size_t mask = _index.size() - 1;
    std::size_t slot = Hash(parent, address, type) & mask;
    while (_index[slot] != 0) {
        const Node& node = _nodes[_index[slot]];
        if (node.Parent == parent && node.Address == address && node.Type == type) {
            return _index[slot];
        }
        slot = (slot + 1) & mask;
    }

    const auto id = static_cast<uint32_t>(_nodes.size());
    // The new node takes its parent's Nearest and overwrites only its own kind: pushing a Sync
    // onto a stack whose nearest Brk is node 5 keeps Nearest[Brk] at 5.
    Node node{address, parent, _nodes[parent].Depth + 1, type, _nodes[parent].Nearest, 0};
    node.Nearest[static_cast<std::size_t>(type)] = id;
    _nodes.push_back(node);
    _index[slot] = id;
    // Nodes past the two bottoms are the entries in the index: with 64 slots, the 33rd pushed
    // stack doubles it.
    if ((_nodes.size() - 2) * 2 > _index.size()) {
        // Grow: every pushed stack again at its place in a table twice the size.
        std::vector<uint32_t>(_index.size() * 2, 0).swap(_index);
        mask = _index.size() - 1;
        for (uint32_t i = 2; i < _nodes.size(); i++) {
            std::size_t at = Hash(_nodes[i].Parent, _nodes[i].Address, _nodes[i].Type) & mask;
            while (_index[at] != 0) {
                at = (at + 1) & mask;
            }
            _index[at] = i;
        }
    }
    return id;
}

uint32_t BranchStackStates::Push(uint32_t state, uint64_t address, MergeType type) {
    if (state >= _nodes.size()) {
        throw Common::ArgumentOutOfRangeException("Unknown branch-stack state " + std::to_string(state) + ".");
    }
    if (_nodes[state].Depth < _maxDepth) {
        return Intern(state, address, type);
    }
    // The cut is made once per full stack and kept in Cut: with a depth of 16, the top 8 entries
    // are interned again, deepest first, over Unknown, giving a stack of depth 8 that the new
    // entry then goes onto.
    if (_nodes[state].Cut == 0) {
        // Full: its top half over Unknown.
        _rebuild.clear();
        uint32_t node = state;
        for (uint32_t i = 0; i < _maxDepth / 2; i++) {
            _rebuild.push_back(node);
            node = _nodes[node].Parent;
        }
        _entriesCopied += _rebuild.size();
        uint32_t cut = Unknown;
        for (auto it = _rebuild.rbegin(); it != _rebuild.rend(); ++it) {
            const Node entry = _nodes[*it];
            cut = Intern(cut, entry.Address, entry.Type);
        }
        _nodes[state].Cut = cut;
    }
    return Intern(_nodes[state].Cut, address, type);
}

BranchStackStates::Entry BranchStackStates::Top(uint32_t state) const {
    // Empty and Unknown have no entry to return.
    if (state <= Unknown || state >= _nodes.size()) {
        throw Common::ArgumentOutOfRangeException("Branch-stack state " + std::to_string(state) +
                                                  " is no pushed stack.");
    }
    const Node& node = _nodes[state];
    return Entry{node.Address, node.Type, node.Parent};
}

BranchStackStates::PopResult BranchStackStates::Pop(uint32_t state, MergeType type) const {
    if (state >= _nodes.size()) {
        throw Common::ArgumentOutOfRangeException("Unknown branch-stack state " + std::to_string(state) + ".");
    }
    const uint32_t nearest = _nodes[state].Nearest[static_cast<std::size_t>(type)];
    // Unknown means this kind has no entry among the entries kept after a cut; Found leaves the
    // parent of that entry, which drops the entry and every entry above it.
    if (nearest == Empty || nearest == Unknown) {
        return PopResult{nearest == Empty ? PopKind::None : PopKind::Unknown, 0, Empty};
    }
    const Node& entry = _nodes[nearest];
    return PopResult{PopKind::Found, entry.Address, entry.Parent};
}

} // namespace Zerivox::Graphics::Shader::Decoders
