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
    _nodes.clear();
    _index.clear();
    _nodes.push_back(Node{}); // Empty
    _nodes.push_back(Node{}); // Unknown
}

uint32_t BranchStackStates::Intern(uint32_t parent, uint64_t address, MergeType type) {
    const Key key{address, parent, type};
    if (const auto found = _index.find(key); found != _index.end()) {
        return found->second;
    }
    const auto id = static_cast<uint32_t>(_nodes.size());
    _nodes.push_back(Node{address, parent, _nodes[parent].Depth + 1, type});
    _index.emplace(key, id);
    return id;
}

uint32_t BranchStackStates::Push(uint32_t state, uint64_t address, MergeType type) {
    if (state >= _nodes.size()) {
        throw Common::ArgumentOutOfRangeException("Unknown branch-stack state " + std::to_string(state) + ".");
    }
    if (_nodes[state].Depth < _maxDepth) {
        return Intern(state, address, type);
    }
    // Full: keep the top MaxDepth - 1 entries over Unknown, then push.
    _rebuild.clear();
    uint32_t node = state;
    for (uint32_t i = 0; i + 1 < _maxDepth; i++) {
        _rebuild.push_back(node);
        node = _nodes[node].Parent;
    }
    uint32_t rebuilt = Unknown;
    for (auto it = _rebuild.rbegin(); it != _rebuild.rend(); ++it) {
        const Node entry = _nodes[*it];
        rebuilt = Intern(rebuilt, entry.Address, entry.Type);
    }
    return Intern(rebuilt, address, type);
}

BranchStackStates::PopResult BranchStackStates::Pop(uint32_t state, MergeType type) const {
    if (state >= _nodes.size()) {
        throw Common::ArgumentOutOfRangeException("Unknown branch-stack state " + std::to_string(state) + ".");
    }
    uint32_t node = state;
    while (node != Empty && node != Unknown) {
        const Node& entry = _nodes[node];
        if (entry.Type == type) {
            return PopResult{PopKind::Found, entry.Address, entry.Parent};
        }
        node = entry.Parent;
    }
    return PopResult{node == Empty ? PopKind::None : PopKind::Unknown, 0, Empty};
}

} // namespace Zerivox::Graphics::Shader::Decoders
