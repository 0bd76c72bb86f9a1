#pragma once
// Removes the pending gotos of one function: each goto is moved through the
// block tree until it shares a block with its label, the statements it skips
// are guarded by its goto temp, and the remaining jump becomes an If (forward)
// or a DoWhile (backward). Afterwards the only jumps left are LoopBreak and
// LoopContinue inside If blocks.
//
// Two things keep every path of the original flow: the code after an If is
// made its Else only when nothing in the If can fall off its end; and a
// break or continue that a later goto's new loop comes to enclose is handed
// on, after that loop, to the loop it was made for.
#include <cstdint>
#include <span>
#include <vector>

#include "Zerivox.Graphics.Shader/IntermediateRepresentation/Instruction.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstBlock.h"
#include "Zerivox.Graphics.Shader/StructuredIr/GotoStatement.h"

namespace Zerivox::Graphics::Shader::StructuredIr {

class AstArena;

// A LoopBreak or LoopContinue the elimination made, the loop it leaves or
// repeats, and the goto temp that guards it.
struct LoopJump {
    AstOperation* Jump;
    AstBlock* Loop;
    IAstNode* Taken;
};

struct GotoElimination {
    // Gotos in creation order; they are processed from the last to the first.
    static void Eliminate(AstArena& arena, std::span<GotoStatement> gotos);

    // Whether one block is an ancestor of the other (false for equal levels).
    static bool DirectlyRelated(AstBlock* lBlock, AstBlock* rBlock, int32_t lLevel, int32_t rLevel);
    static void Lift(AstArena& arena, GotoStatement& stmt, std::vector<LoopJump>& jumps);
    static void MoveOutward(AstArena& arena, GotoStatement& stmt, int32_t gLevel, int32_t lLevel,
                            std::vector<LoopJump>& jumps);
    static void MoveInward(AstArena& arena, GotoStatement& stmt);
    // Whether cond is already combined into node with inst (LogicalOr or
    // LogicalAnd), looking down the chain of first sources.
    static bool ContainsCondComb(IAstNode* node, IntermediateRepresentation::Instruction inst, IAstNode* cond);
    static AstBlock* EncloseDoWhile(AstArena& arena, GotoStatement& stmt, AstBlock* block, IAstNode* node,
                                    std::vector<LoopJump>& jumps);
    // Inserts "If (goto temp) { inst }" right after the goto; returns the
    // jump.
    static AstOperation* EncloseSingleInst(AstArena& arena, GotoStatement& stmt,
                                           IntermediateRepresentation::Instruction inst);
    // Hands every jump that a loop made after it now encloses on to its own
    // loop: it leaves each loop in between, and after each one a copy
    // guarded by the same goto temp (still true: the jump is being taken)
    // repeats it. Returns the number of blocks walked.
    static int64_t RelayCapturedJumps(AstArena& arena, std::span<const LoopJump> jumps);
    // Wraps the nodes of block from first up to, not including, last (nullptr:
    // to the end) into a new block; an If gets the negation of cond.
    static AstBlock* Enclose(AstArena& arena, AstBlock* block, AstBlockType type, IAstNode* cond, IAstNode* first,
                             IAstNode* last = nullptr);
    static bool BlockMatches(IAstNode* node, AstBlockType type, IAstNode* cond);
    // Identity of conditions, seeing through one LogicalNot on both sides.
    static bool IsSameCond(IAstNode* lCond, IAstNode* rCond);
    static AstBlock* ParentBlock(IAstNode* node);
    // The blocks from bottom up to, not including, top; bottom first.
    static std::vector<AstBlock*> BackwardsPath(AstBlock* top, AstBlock* bottom);
    // Number of blocks from block up to the main block, both included.
    static int32_t Level(AstBlock* block);
};

} // namespace Zerivox::Graphics::Shader::StructuredIr
