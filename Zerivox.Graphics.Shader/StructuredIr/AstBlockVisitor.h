#pragma once
// The walk that back ends use to emit a function: every non-block node of the
// tree below the starting block in statement order, with BlockEntered raised
// before a nested block's first node and BlockLeft after its last (also for
// empty blocks; never for the starting block itself). The node after the one
// handed out is fixed before it is handed out, so the consumer may remove the
// current node from its block; nodes it inserts next to it are not visited.
//
// Each enumeration through Visit() is a walk of its own from Block() as it
// is when the enumeration begins: a caller may stop early and enumerate
// again, and gets the whole walk again (from the block it stopped in), not
// the rest of the abandoned one. An abandoned walk raises no BlockLeft for
// the blocks it was in.
//
//   AstBlockVisitor visitor(function.MainBlock);
//   visitor.BlockEntered.push_back([&](const BlockVisitationEventArgs& e) { ... });
//   for (IAstNode* node : visitor.Visit()) { ... visitor.Block() ... }
#include <cstddef>
#include <functional>
#include <vector>

#include "Zerivox.Graphics.Shader/StructuredIr/IAstNode.h"

namespace Zerivox::Graphics::Shader::StructuredIr {

class AstBlock;

struct BlockVisitationEventArgs {
    AstBlock* Block;
};

class AstBlockVisitor {
public:
    using Handler = std::function<void(const BlockVisitationEventArgs&)>;

    explicit AstBlockVisitor(AstBlock* mainBlock) : _block(mainBlock) {}

    // The block in which the walk currently stands.
    AstBlock* Block() const { return _block; }

    // Handlers run in subscription order.
    std::vector<Handler> BlockEntered;
    std::vector<Handler> BlockLeft;

    // Pull interface: the next non-block node, or nullptr when the walk has
    // ended. The first call after construction, after the end or after
    // Restart() starts a new walk from Block(); the other calls go on with
    // the walk under way.
    IAstNode* Next();

    // Drops the walk under way, if any: the next call of Next() starts a new
    // one from Block().
    void Restart() { _active = false; }

    class iterator {
    public:
        using value_type = IAstNode*;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        // Starts a new walk.
        explicit iterator(AstBlockVisitor* visitor) : _visitor(visitor), _node((visitor->Restart(), visitor->Next())) {}
        IAstNode* operator*() const { return _node; }
        iterator& operator++() {
            _node = _visitor->Next();
            return *this;
        }
        void operator++(int) { ++*this; }
        bool operator==(const iterator& other) const { return _node == other._node; }

    private:
        AstBlockVisitor* _visitor = nullptr;
        IAstNode* _node = nullptr;
    };

    struct Range {
        AstBlockVisitor* Visitor;
        iterator begin() const { return iterator(Visitor); }
        iterator end() const { return iterator(); }
    };

    // One lazily evaluated walk; begin() starts it afresh from Block().
    Range Visit() { return Range{this}; }

private:
    void Raise(const std::vector<Handler>& handlers, AstBlock* block);
    void LeaveFinishedBlocks();

    AstBlock* _block;
    // The block the walk under way started from: it never climbs above it.
    AstBlock* _root = nullptr;
    IAstNode* _node = nullptr;
    IAstNode* _pending = nullptr;
    bool _active = false;
};

} // namespace Zerivox::Graphics::Shader::StructuredIr
