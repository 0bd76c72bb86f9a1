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

// What goto elimination may spend on one program, over all its functions.
// Every goto moves through the blocks between it and its label and may add
// guards and loops there, so jumps that cross one another or leave deep
// nests grow the tree and the time with the product of gotos and levels;
// past either bound the program is refused ("The control flow is too
// complex to structure.") instead of exhausting time and memory. The
// builder's own nodes do not count: they grow with the code, which the
// code-size and instruction limits bound already, and flat code makes six
// to eight per instruction, so counting them refused plain if/else code
// well within the code-size limit.
struct EliminationBudget {
    // Nodes the elimination may make: 2^20, about 110 MB of the program's
    // arena (a guard is a block, the negation of its goto temp and their
    // entries in use sets). Plain code makes one or two per goto (an Else, a
    // guard): 39,000 if/else diamonds, 2.08 MB of code, make 39,000.
    static constexpr int64_t MaxNodes = int64_t{1} << 20;
    // Levels climbed, counted as the level of each goto and of its label
    // when the goto's turn comes: 2^28, a few seconds of climbing. Plain
    // code needs one goto per three instructions at the most (an if/else
    // whose then-part is the jump over the else), each at most a level or
    // two deeper than the nesting limit allows, so all of it up to the
    // instruction limit stays below (if/else diamonds inside a nest 1,000
    // deep, 2 MB of code, climb 75 million).
    static constexpr int64_t MaxLevels = int64_t{1} << 28;

    int64_t Nodes = 0;
    int64_t Levels = 0;
};

struct GotoElimination {
    // Gotos in creation order; they are processed from the last to the
    // first. What they cost is added to the budget, which spans the program.
    static void Eliminate(AstArena& arena, std::span<GotoStatement> gotos, EliminationBudget& budget);
    // With a budget of its own: a program of this one function.
    static void Eliminate(AstArena& arena, std::span<GotoStatement> gotos) {
        EliminationBudget budget;
        Eliminate(arena, gotos, budget);
    }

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
