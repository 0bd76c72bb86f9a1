#pragma once
// Tidies one structured function before it joins the program: folds
// single-use temporaries and cheap unary expressions into their readers,
// deletes assignments nobody reads (both skipped in debug mode, which keeps
// every intermediate value visible) and removes If/Else blocks that ended up
// empty.
#include <span>

#include "Zerivox.Graphics.Shader/StructuredIr/IAstNode.h"

namespace Zerivox::Graphics::Shader::StructuredIr {

class AstArena;
class AstBlock;
class AstOperand;
class StructuredProgramContext;

struct AstOptimizer {
    static void Optimize(StructuredProgramContext& context);

    // Atomics, calls and image atomics: never moved, never dropped.
    static bool HasSideEffects(const IAstNode* node);
    // A unary operation over a plain operand (or a copy): cheap enough to
    // repeat at every reader.
    static bool IsWorthPropagating(const IAstNode* source);
    // Replaces every read of propVar by source.
    static void PropagateExpression(AstOperand* propVar, IAstNode* source);
    // Removes every If or Else block among blocks that is empty when the
    // pass starts and sits in a parent (an If followed by an Else leaves
    // the Else as an If on the inverted condition). A parent emptied by the
    // pass stays: it is not looked at again.
    static void RemoveEmptyBlocks(AstArena& arena, std::span<AstBlock* const> blocks);
};

} // namespace Zerivox::Graphics::Shader::StructuredIr
