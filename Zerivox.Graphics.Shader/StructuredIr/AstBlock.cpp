#include "Zerivox.Graphics.Shader/StructuredIr/AstBlock.h"

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstArena.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstHelper.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstOperation.h"

namespace Zerivox::Graphics::Shader::StructuredIr {

using IntermediateRepresentation::Instruction;

// Implements AstBlock's out-of-line parts: block-type names, condition changes that move the
// block's use registration between conditions, and the edits of the block's doubly linked
// statement list. Each list edit keeps _first, _last, _count and every member's _parent, _prev and
// _next in step; CheckHeld guards the anchor before any link is touched.
const char* AstBlockTypeName(AstBlockType type) noexcept {
    switch (type) {
    case AstBlockType::DoWhile: return "DoWhile";
    case AstBlockType::If: return "If";
    case AstBlockType::Else: return "Else";
    case AstBlockType::ElseIf: return "ElseIf";
    case AstBlockType::Main: return "Main";
    case AstBlockType::While: return "While";
    }
    return "";
}

AstBlock::AstBlock(AstBlockType type, IAstNode* condition)
    : AstNode(AstNodeKind::Block), Type(type), _condition(condition) {
    AstHelper::AddUseOfNew(condition, this);
}

void AstBlock::SetCondition(IAstNode* condition) {
    // Remove before add: setting the current condition again ends with one registration, while
    // add-then-remove would drop it, since AddUse keeps a single entry.
    AstHelper::RemoveUse(_condition, this);
    AstHelper::AddUse(condition, this);
    _condition = condition;
}

void AstBlock::AndCondition(AstArena& arena, IAstNode* c) {
    // Example: condition a and c = b give LogicalAnd(a, b); SetCondition then moves the block's
    // use from a to the new operation.
    IAstNode* sources[] = {_condition, c};
    AstOperation* combined = arena.New<AstOperation>(Instruction::LogicalAnd, std::span<IAstNode* const>(sources));
    SetCondition(combined);
}

void AstBlock::OrCondition(AstArena& arena, IAstNode* c) {
    IAstNode* sources[] = {_condition, c};
    AstOperation* combined = arena.New<AstOperation>(Instruction::LogicalOr, std::span<IAstNode* const>(sources));
    SetCondition(combined);
}

void AstBlock::RejectAttach(const IAstNode* node) const {
    // Reached only when Attach's test failed, so once the null and parent cases are ruled out, the
    // node is this block itself.
    if (node == nullptr) throw Common::ArgumentNullException("Value cannot be null. (Parameter 'node')");
    if (node->Parent() != nullptr) throw Common::ArgumentException("Node already belongs to a block.");
    throw Common::ArgumentException("A block cannot hold itself.");
}

void AstBlock::CheckHeld(IAstNode* anchor) const {
    // An anchor that is detached or in another block would splice this node into a list this block
    // does not own.
    if (anchor == nullptr || anchor->_parent != this) {
        throw Common::InvalidOperationException("The anchor node does not belong to this block.");
    }
}

void AstBlock::AddFirst(IAstNode* node) { Attach(node, nullptr, _first); }

void AstBlock::AddBefore(IAstNode* next, IAstNode* node) {
    CheckHeld(next);
    // Slots the node between the anchor's predecessor (nullptr at the head, which makes Attach
    // update _first) and the anchor.
    Attach(node, next->_prev, next);
}

void AstBlock::AddAfter(IAstNode* previous, IAstNode* node) {
    CheckHeld(previous);
    Attach(node, previous, previous->_next);
}

void AstBlock::Remove(IAstNode* node) {
    CheckHeld(node);
    // At either end the block's own _first or _last is patched; removing the only node leaves both
    // nullptr.
    if (node->_prev != nullptr) {
        node->_prev->_next = node->_next;
    } else {
        _first = node->_next;
    }
    if (node->_next != nullptr) {
        node->_next->_prev = node->_prev;
    } else {
        _last = node->_prev;
    }
    // Clearing the links lets the node be attached again, since Attach rejects any node that still
    // has a parent.
    node->_parent = nullptr;
    node->_prev = nullptr;
    node->_next = nullptr;
    --_count;
}

} // namespace Zerivox::Graphics::Shader::StructuredIr
