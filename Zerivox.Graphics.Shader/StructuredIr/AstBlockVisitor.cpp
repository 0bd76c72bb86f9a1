/*
 * Walks the tree depth-first with a pull interface, keeping its place in _block, _node and
 * _pending between calls.
 */
#include "Zerivox.Graphics.Shader/StructuredIr/AstBlockVisitor.h"

#include "Zerivox.Graphics.Shader/StructuredIr/AstBlock.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstHelper.h"

namespace Zerivox::Graphics::Shader::StructuredIr {

void AstBlockVisitor::Raise(const std::vector<Handler>& handlers, AstBlock* block) {
    BlockVisitationEventArgs args{block};
    for (const Handler& handler : handlers) handler(args);
}

// Climbs out of every block whose statements are exhausted, announcing each,
// until a following node is found or the walk's starting block is reached.
void AstBlockVisitor::LeaveFinishedBlocks() {
    // Stops at _root so the walk never climbs above its start; a parentless block ends it as well.
    while (_node == nullptr && _block != _root && _block->Parent() != nullptr) {
        Raise(BlockLeft, _block);
        // The finished block's following sibling; the block itself is never handed out.
        _node = AstHelper::Next(_block);
        _block = _block->Parent();
    }
}

IAstNode* AstBlockVisitor::Next() {
    if (!_active) {
        _active = true;
        _root = _block;
        _node = _block->First();
    } else {
        // Fixed before the previous node was returned, so removing that node does not lose the
        // place.
        _node = _pending;
        LeaveFinishedBlocks();
    }

    while (_node != nullptr) {
        // Descends through nested blocks; an empty one leaves _node nullptr, and
        // LeaveFinishedBlocks then raises its BlockLeft.
        while (AstBlock* block = As<AstBlock>(_node)) {
            _block = block;
            _node = block->First();
            Raise(BlockEntered, _block);
        }
        if (_node != nullptr) {
            _pending = AstHelper::Next(_node);
            return _node;
        }
        LeaveFinishedBlocks();
    }

    // Ending resets the state so the next call starts a new walk.
    _active = false;
    _pending = nullptr;
    return nullptr;
}

} // namespace Zerivox::Graphics::Shader::StructuredIr
