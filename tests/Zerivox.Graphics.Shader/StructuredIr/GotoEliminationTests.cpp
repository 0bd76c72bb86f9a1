// Goto elimination on hand-built trees: where gotos go and what guards the
// statements they skip; and on small functions whose jumps cross, what the
// structured program computes on every input.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "StructuredTestSupport.h"
#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrParser.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstArena.h"
#include "Zerivox.Graphics.Shader/StructuredIr/GotoElimination.h"
#include "Zerivox.Graphics.Shader/TestSupport/IrTestBuilder.h"

namespace Zerivox::Graphics::Shader::Testing {
namespace {

using namespace StructuredIr;

// A tree under construction plus its pending gotos. Statements are stores of
// a tag (printed "Store(0, tag, tag)"); conditions are Bool locals c0, c1...
struct GotoTree {
    // Owns every node that the tree and the elimination create, so the tree lives as long as the
    // GotoTree does.
    AstArena Arena;
    // Root block with no condition; Eliminate prints from here, so a statement shows up only if it
    // hangs somewhere below it.
    AstBlock* Main = Arena.New<AstBlock>(AstBlockType::Main, nullptr);
    // Holds each goto's jump, label and loop flag, handed to the elimination in the order Goto was
    // called.
    std::vector<GotoStatement> Gotos;
    // Kept in creation order so that Eliminate names them v0, v1... before the printer meets any
    // other local; the expected strings rely on this numbering.
    std::vector<AstOperand*> Conds;

    // Each call makes a distinct local; the printer tells locals apart by object, not by the 0
    // they carry.
    AstOperand* Local() { return Arena.New<AstOperand>(OperandType::LocalVariable, 0); }
    AstOperand* Const(int32_t v) { return Arena.New<AstOperand>(OperandType::Constant, v); }

    void Stmt(AstBlock* block, int32_t tag) {
        block->Add(Arena.New<AstOperation>(Instruction::Store, std::initializer_list<IAstNode*>{Const(0), Const(tag), Const(tag)}));
    }
    AstBlock* Block(AstBlock* parent, AstBlockType type, IAstNode* cond = nullptr) {
        AstBlock* block = Arena.New<AstBlock>(type, cond);
        parent->Add(block);
        return block;
    }
    AstOperand* Cond() {
        Conds.push_back(Local());
        return Conds.back();
    }
    // A label for a new goto temp, placed at the end of `block`.
    AstAssignment* Label(AstBlock* block) {
        // The label is an assignment of 0 to its temp, so in the printed output "vN = 0" marks
        // where the label stood.
        AstAssignment* label = Arena.New<AstAssignment>(Local(), Const(0));
        block->Add(label);
        return label;
    }
    // Not in any block yet; the caller adds it later, which is how a forward goto gets its label
    // after it.
    AstAssignment* DetachedLabel() { return Arena.New<AstAssignment>(Local(), Const(0)); }
    // temp = cond; goto (conditional, unless cond is null).
    void Goto(AstBlock* block, AstAssignment* label, IAstNode* cond, bool isLoop) {
        // An unconditional goto stores -1 into the temp, printed as "v1 = -1" in the last shape.
        IAstNode* taken = cond != nullptr ? cond : Const(-1);
        // Writes the label's own destination, so the goto and its label share one temp, which the
        // elimination tests in the conditions it builds.
        block->Add(Arena.New<AstAssignment>(label->Destination(), taken));
        // The jump carries no operands; its condition lives only in the temp assignment just
        // before it.
        auto* jump = Arena.New<AstOperation>(cond != nullptr ? Instruction::BranchIfTrue : Instruction::Branch,
                                             std::initializer_list<IAstNode*>{});
        block->Add(jump);
        Gotos.push_back(GotoStatement{jump, label, isLoop});
    }

    // Rewrites the tree in place, then prints Main for comparison with the expected text.
    std::string Eliminate() {
        GotoElimination::Eliminate(Arena, Gotos);
        AstPrinter printer;
        for (AstOperand* c : Conds) printer.Expr(c);  // name the conditions first: v0, v1...
        return printer.Print(Main);
    }
};

TEST(GotoEliminationTests, Shapes) {
    struct Case {
        const char* Name;
        std::function<void(GotoTree&)> Build;
        const char* Expected;
    };
    // Each expected string is the printed tree after elimination, one statement per line, with
    // nested blocks indented two spaces.
    const Case cases[] = {
        {"label right after the goto: nothing to guard",
         [](GotoTree& t) {
             AstAssignment* label = t.DetachedLabel();
             t.Goto(t.Main, label, t.Cond(), false);
             t.Main->Add(label);
         },
         "v1 = v0\nv1 = 0\n"},
        {"forward goto in one block",
         [](GotoTree& t) {
             // Traced: temp v1 = v0, then stores 1 and 2 run only under LogicalNot(v1), and the
             // label resets v1 to 0 before store 3.
             AstAssignment* label = t.DetachedLabel();
             t.Goto(t.Main, label, t.Cond(), false);
             t.Stmt(t.Main, 1);
             t.Stmt(t.Main, 2);
             t.Main->Add(label);
             t.Stmt(t.Main, 3);
         },
         "v1 = v0\nIf LogicalNot(v1) {\n  Store(0, 1, 1)\n  Store(0, 2, 2)\n}\nv1 = 0\nStore(0, 3, 3)\n"},
        {"backward goto in one block",
         [](GotoTree& t) {
             t.Stmt(t.Main, 1);
             // The label is placed before the goto, so isLoop is true, and the statements from the
             // label to the goto become a DoWhile on the temp.
             AstAssignment* label = t.Label(t.Main);
             t.Stmt(t.Main, 2);
             t.Goto(t.Main, label, t.Cond(), true);
             t.Stmt(t.Main, 3);
         },
         "Store(0, 1, 1)\nDoWhile v1 {\n  v1 = 0\n  Store(0, 2, 2)\n  v1 = v0\n}\nStore(0, 3, 3)\n"},
        {"out of a loop to a label after it",
         [](GotoTree& t) {
             AstAssignment* label = t.DetachedLabel();
             // Made before the loop's own condition, so c prints as v0, the loop condition as v1
             // and the goto temp as v2.
             AstOperand* c = t.Cond();
             AstBlock* loop = t.Block(t.Main, AstBlockType::DoWhile, t.Cond());
             t.Stmt(loop, 1);
             // Inside the loop the goto becomes LoopBreak under If v2; after the loop, store 3 is
             // skipped while v2 holds.
             t.Goto(loop, label, c, false);
             t.Stmt(loop, 2);
             t.Stmt(t.Main, 3);
             t.Main->Add(label);
         },
         "DoWhile v1 {\n  Store(0, 1, 1)\n  v2 = v0\n  If v2 {\n    LoopBreak()\n  }\n  Store(0, 2, 2)\n}\n"
         "If LogicalNot(v2) {\n  Store(0, 3, 3)\n}\nv2 = 0\n"},
        {"into an If further down",
         [](GotoTree& t) {
             AstAssignment* label = t.DetachedLabel();
             t.Goto(t.Main, label, t.Cond(), false);
             t.Stmt(t.Main, 1);
             // The If's condition is widened to LogicalOr(v1, v2) so that a taken goto enters it,
             // and store 2, which lies before the label, is guarded by LogicalNot(v2).
             AstBlock* block = t.Block(t.Main, AstBlockType::If, t.Cond());
             t.Stmt(block, 2);
             block->Add(label);
             t.Stmt(block, 3);
         },
         "v2 = v0\nIf LogicalNot(v2) {\n  Store(0, 1, 1)\n}\nIf LogicalOr(v1, v2) {\n  If LogicalNot(v2) {\n"
         "    Store(0, 2, 2)\n  }\n  v2 = 0\n  Store(0, 3, 3)\n}\n"},
        {"into an Else",
         [](GotoTree& t) {
             AstAssignment* label = t.DetachedLabel();
             t.Goto(t.Main, label, t.Cond(), false);
             // Entering the Else needs the If to fail, so the If's condition becomes
             // LogicalAnd(v1, LogicalNot(v2)).
             AstBlock* then = t.Block(t.Main, AstBlockType::If, t.Cond());
             t.Stmt(then, 1);
             AstBlock* otherwise = t.Block(t.Main, AstBlockType::Else);
             t.Stmt(otherwise, 2);
             otherwise->Add(label);
         },
         "v2 = v0\nIf LogicalAnd(v1, LogicalNot(v2)) {\n  Store(0, 1, 1)\n}\nElse {\n  If LogicalNot(v2) {\n"
         "    Store(0, 2, 2)\n  }\n  v2 = 0\n}\n"},
        {"two gotos into one If share its widened condition",
         [](GotoTree& t) {
             AstAssignment* label = t.DetachedLabel();
             t.Goto(t.Main, label, t.Cond(), false);
             // Both gotos write the same temp; the second assignment runs only under
             // LogicalNot(v3), so a goto already taken is not undone by the next one.
             t.Goto(t.Main, label, t.Cond(), false);
             AstBlock* block = t.Block(t.Main, AstBlockType::If, t.Cond());
             block->Add(label);
         },
         "v3 = v0\nIf LogicalNot(v3) {\n  v3 = v1\n}\nIf LogicalOr(v2, v3) {\n  v3 = 0\n}\n"},
        {"unconditional goto out of an If makes the rest its Else",
         [](GotoTree& t) {
             AstAssignment* label = t.DetachedLabel();
             AstBlock* block = t.Block(t.Main, AstBlockType::If, t.Cond());
             t.Stmt(block, 1);
             // With a null cond the goto always jumps, so store 2 runs only when the If's body did
             // not, which is exactly an Else.
             t.Goto(block, label, nullptr, false);
             t.Stmt(t.Main, 2);
             t.Main->Add(label);
             t.Stmt(t.Main, 3);
         },
         "If v0 {\n  Store(0, 1, 1)\n  v1 = -1\n}\nElse {\n  Store(0, 2, 2)\n}\nv1 = 0\nStore(0, 3, 3)\n"},
    };
    // Each case gets a fresh tree, and the case name in the failure message tells which one
    // failed.
    for (const Case& c : cases) {
        GotoTree tree;
        c.Build(tree);
        EXPECT_EQ(tree.Eliminate(), c.Expected) << c.Name;
    }
}

// Functions whose gotos need loops and Elses of the elimination's own, run
// on every combination of their conditions (local memory words 100 to 102,
// zero or one): the structured program must store what the function does.
// Block k stores to word k.
TEST(GotoEliminationTests, CrossingJumpsKeepEveryPath) {
    struct Case {
        const char* Name;
        const char* Ir;
    };
    const Case cases[] = {
        // The jumps between blocks 1 and 6 cross, so the elimination builds a
        // loop inside the real one (blocks 1 to 7); the exits 5 -> 8 and
        // 6 -> 8 leave the real loop and must not stop at the inner one.
        {"a jump out of a loop inside a loop the elimination made",
         R"(fun0 in=0 out=0
            B0: next B1
              %0 = Copy 0
              %1 = Load.LocalMemory 0, 100
              %2 = CompareNotEqual %1, 0
              %3 = Load.LocalMemory 0, 101
              %4 = CompareNotEqual %3, 0
              %5 = Load.LocalMemory 0, 102
              %6 = CompareNotEqual %5, 0
            B1: next B2 branch B4
              %0 = Add %0, 1
              Store.LocalMemory 0, 1, %0
              BranchIfTrue %2
            B2: branch B5
              Store.LocalMemory 0, 2, %0
              Branch
            B3: branch B7
              Store.LocalMemory 0, 3, %0
              Branch
            B4: branch B6
              Store.LocalMemory 0, 4, %0
              Branch
            B5: next B6 branch B8
              Store.LocalMemory 0, 5, %0
              BranchIfTrue %4
            B6: next B7 branch B8
              Store.LocalMemory 0, 6, %0
              BranchIfTrue %6
            B7: next B8 branch B1
              %6 = CompareLess %0, 2
              Store.LocalMemory 0, 7, %0
              BranchIfTrue %6
            B8:
              Store.LocalMemory 0, 8, %0
              Return
         )"},
        // Block 2 jumps to 4, past the unconditional jump 3 -> 6 that ends
        // the If built for 0 -> 5; block 4 then runs on into 5, so 5 must
        // stay reachable from inside that If.
        {"code after an If that its body also runs on into",
         R"(fun0 in=0 out=0
            B0: next B1 branch B5
              %0 = Load.LocalMemory 0, 100
              %1 = CompareNotEqual %0, 0
              %2 = Load.LocalMemory 0, 101
              %3 = CompareNotEqual %2, 0
              Store.LocalMemory 0, 0, 0
              BranchIfTrue %1
            B1: next B2 branch B3
              Store.LocalMemory 0, 1, 1
              BranchIfFalse %3
            B2: branch B4
              Store.LocalMemory 0, 2, 2
              Branch
            B3: branch B6
              Store.LocalMemory 0, 3, 3
              Branch
            B4: next B5
              Store.LocalMemory 0, 4, 4
            B5: next B6
              Store.LocalMemory 0, 5, 5
            B6:
              Store.LocalMemory 0, 6, 6
              Return
         )"},
    };
    for (const Case& c : cases) {
        // Each mode parses the function anew and takes its expected traces from the guest
        // interpreter before structuring.
        for (bool debugMode : {true, false}) {
            IR::IrArena arena;
            IR::Function* function = IR::IrParser::ParseFunction(arena, IrText(c.Ir));
            std::vector<Trace> expected;
            // Bit i of inputs sets word 100 + i; for example, inputs 6 (binary 110) gives word 100
            // = 0 and words 101 and 102 = 1.
            for (uint32_t inputs = 0; inputs < 8; inputs++) {
                IrInterpreter guest;
                for (uint32_t i = 0; i < 3; i++) guest.Memory[100 + i] = (inputs >> i) & 1;
                expected.push_back(guest.Run(*function));
            }
            StructurerEnvironment env;
            std::unique_ptr<StructuredProgramInfo> info = env.Structure({function}, debugMode);
            // Only one function is structured, so it is the first entry.
            const StructuredFunction& structured = *info->Functions.at(0);
            for (uint32_t inputs = 0; inputs < 8; inputs++) {
                AstInterpreter ast;
                for (uint32_t i = 0; i < 3; i++) ast.Memory[100 + i] = (inputs >> i) & 1;
                // The index matches the loop that filled expected, so each input is compared with
                // its own guest trace; on failure the structured tree is printed.
                EXPECT_EQ(ast.Run(structured), expected[inputs])
                    << c.Name << (debugMode ? ", debug" : ", optimised") << ", inputs " << inputs << "\n"
                    << AstPrinter().Print(structured.MainBlock);
            }
        }
    }
}

// Three broken trees; each must throw InvalidOperationException rather than produce a tree.
TEST(GotoEliminationTests, InconsistentTreesFailWithTypedErrors) {
    {
        // An Else with no If before it on the way to the label.
        GotoTree t;
        AstAssignment* label = t.DetachedLabel();
        t.Goto(t.Main, label, t.Cond(), false);
        AstBlock* otherwise = t.Block(t.Main, AstBlockType::Else);
        otherwise->Add(label);
        try {
            t.Eliminate();
            // Reached only if Eliminate returned normally, which fails the test.
            FAIL();
        } catch (const Common::InvalidOperationException& e) {
            // For this case the exact message text is checked.
            EXPECT_STREQ(e.what(), "Found an else without a matching if.");
        }
    }
    {
        // A label that never made it into the tree.
        GotoTree t;
        // The goto's label is never added to any block.
        t.Goto(t.Main, t.DetachedLabel(), t.Cond(), false);
        EXPECT_THROW(t.Eliminate(), Common::InvalidOperationException);
    }
    {
        // A forward goto whose label actually lies before it.
        GotoTree t;
        // The label sits before the goto while isLoop is false.
        AstAssignment* label = t.Label(t.Main);
        t.Goto(t.Main, label, t.Cond(), false);
        t.Stmt(t.Main, 1);
        EXPECT_THROW(t.Eliminate(), Common::InvalidOperationException);
    }
}

} // namespace
} // namespace Zerivox::Graphics::Shader::Testing
