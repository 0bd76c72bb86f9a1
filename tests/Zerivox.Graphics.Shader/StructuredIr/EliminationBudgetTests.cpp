// What goto elimination may spend is counted over the whole program: each
// function's gotos add to one budget, and the program is refused once it is
// spent, whichever function spends it.
#include <gtest/gtest.h>

#include <vector>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstArena.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstAssignment.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstBlock.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstOperand.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstOperation.h"
#include "Zerivox.Graphics.Shader/StructuredIr/GotoElimination.h"

namespace Zerivox::Graphics::Shader::Testing {
namespace {

using namespace StructuredIr;
using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::OperandType;

// One function of the program: `count` if/else shapes one after another,
// each an If whose last statement is an unconditional goto past the
// statement after the If (which becomes the Else), as the builder leaves
// an if/else.
std::vector<GotoStatement> IfElseChain(AstArena& arena, int count) {
    AstBlock* main = arena.New<AstBlock>(AstBlockType::Main, nullptr);
    auto constant = [&](int32_t value) { return arena.New<AstOperand>(OperandType::Constant, value); };
    auto store = [&](AstBlock* block) {
        AstOperand* address = constant(0);
        AstOperand* value = constant(1);
        block->Add(arena.New<AstOperation>(Instruction::Store, std::initializer_list<IAstNode*>{address, value}));
    };
    std::vector<GotoStatement> gotos;
    for (int i = 0; i < count; i++) {
        AstOperand* condition = arena.New<AstOperand>(OperandType::LocalVariable, 0);
        AstBlock* then = arena.New<AstBlock>(AstBlockType::If, condition);
        main->Add(then);
        store(then);
        AstOperand* temp = arena.New<AstOperand>(OperandType::LocalVariable, 0);
        AstAssignment* label = arena.New<AstAssignment>(temp, constant(0));
        then->Add(arena.New<AstAssignment>(temp, constant(-1)));
        AstOperation* jump = arena.New<AstOperation>(Instruction::Branch, std::initializer_list<IAstNode*>{});
        then->Add(jump);
        store(main);
        main->Add(label);
        gotos.push_back(GotoStatement{jump, label, false});
    }
    return gotos;
}

TEST(EliminationBudgetTest, SpansEveryFunctionOfTheProgram) {
    AstArena arena;
    EliminationBudget budget;
    std::vector<GotoStatement> first = IfElseChain(arena, 3);
    GotoElimination::Eliminate(arena, first, budget);
    // Each goto leaves its If and makes an Else of the statement after it.
    EXPECT_GE(budget.Nodes, 3);
    // Each goto starts in an If (level 2) with its label in main (level 1).
    EXPECT_EQ(budget.Levels, 9);

    std::vector<GotoStatement> second = IfElseChain(arena, 3);
    const int64_t before = budget.Nodes;
    GotoElimination::Eliminate(arena, second, budget);
    EXPECT_EQ(budget.Nodes, 2 * before);
    EXPECT_EQ(budget.Levels, 18);

    // A program that has spent its nodes passes the goto it is at, not the
    // one after: the budget is checked before each goto.
    for (bool levels : {false, true}) {
        EliminationBudget spent;
        (levels ? spent.Levels : spent.Nodes) =
            levels ? EliminationBudget::MaxLevels - 3 : EliminationBudget::MaxNodes;
        std::vector<GotoStatement> third = IfElseChain(arena, 2);
        try {
            GotoElimination::Eliminate(arena, third, spent);
            FAIL() << (levels ? "levels" : "nodes");
        } catch (const Common::InvalidOperationException& e) {
            EXPECT_STREQ(e.what(), "The control flow is too complex to structure.");
        }
        // The last goto (handled first) went; the first is still there.
        EXPECT_EQ(third[1].Goto->Parent(), nullptr) << (levels ? "levels" : "nodes");
        EXPECT_NE(third[0].Goto->Parent(), nullptr) << (levels ? "levels" : "nodes");
    }
}

} // namespace
} // namespace Zerivox::Graphics::Shader::Testing
