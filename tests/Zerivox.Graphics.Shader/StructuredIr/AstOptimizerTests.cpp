// Expression propagation, dead assignment removal and empty block removal.
#include <gtest/gtest.h>

#include <functional>

#include "StructuredTestSupport.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstArena.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstOptimizer.h"
#include "Zerivox.Graphics.Shader/StructuredIr/StructuredProgramContext.h"

namespace Zerivox::Graphics::Shader::Testing {
namespace {

using namespace StructuredIr;

// One function built by hand in a structurer context. Locals named by the
// test are declared in order a, b, c, ... so the printer calls them v0, v1...
struct OptimizerFixture {
    // Supplies the attribute usage, definitions and resources that Context is built from; it must
    // stay declared above Context, because members are initialised in declaration order.
    StructurerEnvironment Env;
    // The last constructor argument stays false here; DebugMode is set separately in Optimize.
    StructuredProgramContext Context{Env.AttributeUsage, Env.Definitions, Env.Resources, false};
    // Main block of the single function entered in the constructor; Optimize prints only this
    // block.
    AstBlock* Main;
    // Temps in creation order, so Named[i] is the local the test strings call vi.
    std::vector<AstOperand*> Named;

    explicit OptimizerFixture(int namedLocals) {
        // The function has to be entered before NewTemp is called, so that the temps are created
        // while it is CurrentFunction; Declared later looks them up in that function's Locals.
        Context.EnterFunction(1, "f", Translation::AggregateType::Void, {}, {});
        Main = Context.CurrentFunction->MainBlock;
        for (int i = 0; i < namedLocals; i++) Named.push_back(Context.NewTemp(Translation::AggregateType::S32));
    }

    // Nodes from this arena register themselves in their locals' use and def sets when
    // constructed, which is what the optimizer reads.
    AstArena& Arena() { return Context.Arena(); }
    AstOperand* Const(int32_t v) { return Context.NewConstant(v); }
    // Plain operation with no storage kind, used here for arithmetic, calls, barriers, votes and
    // LoopBreak.
    AstOperation* Op(Instruction inst, std::initializer_list<IAstNode*> sources) {
        return Arena().New<AstOperation>(inst, sources);
    }
    // The sources are copied into a vector to get a span. The final argument is the count of
    // leading sources that are read, so passing the full size marks every source as a read.
    AstOperation* Mem(Instruction inst, std::initializer_list<IAstNode*> sources) {
        std::vector<IAstNode*> list(sources);
        return Arena().New<AstOperation>(inst, StorageKind::LocalMemory, false, std::span<IAstNode* const>(list),
                                         static_cast<int32_t>(list.size()));
    }
    // Statements run in the order of Assign, Use and Block calls, because each one appends to the
    // end of its block.
    AstAssignment* Assign(AstBlock* block, IAstNode* dest, IAstNode* source) {
        AstAssignment* assignment = Arena().New<AstAssignment>(dest, source);
        block->Add(assignment);
        return assignment;
    }
    // A Store to local memory is a side effect the optimizer has to keep, so it keeps value alive.
    // The default address 9 is why most expected strings end in Store(0, 9, ...).
    void Use(AstBlock* block, IAstNode* value, int32_t address = 9) {
        block->Add(Mem(Instruction::Store, {Const(0), Const(address), value}));
    }
    // cond is null for an Else. The new block is appended to parent straight away, so parents must
    // be built before their children are filled.
    AstBlock* Block(AstBlock* parent, AstBlockType type, IAstNode* cond = nullptr) {
        AstBlock* block = Arena().New<AstBlock>(type, cond);
        parent->Add(block);
        return block;
    }

    // DebugMode has to be set before the optimizer runs; in debug mode unread assignments are
    // kept.
    std::string Optimize(bool debugMode = false) {
        Context.DebugMode = debugMode;
        AstOptimizer::Optimize(Context);
        AstPrinter printer;
        // Showing the printer every local first, in index order, fixes its name before the tree is
        // walked. Named[i] then prints as vi even when earlier locals were propagated away and
        // never appear.
        for (AstOperand* local : Named) printer.Expr(local);
        return printer.Print(Main);
    }
    // True only while the local is still in the function's Locals after optimisation; removed
    // assignments can take the declaration with them.
    bool Declared(int named) const { return Context.CurrentFunction->Locals.Contains(Named[static_cast<std::size_t>(named)]); }
};

// A named case: how many locals to create, the statements to build, and the exact printed tree
// expected.
struct Case {
    const char* Name;
    int Locals;
    std::function<void(OptimizerFixture&)> Build;
    const char* Expected;
};

// Each case gets a fresh fixture, so no nodes or names carry over between cases; the case name
// labels any failure.
void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        OptimizerFixture f(c.Locals);
        c.Build(f);
        EXPECT_EQ(f.Optimize(), c.Expected) << c.Name;
    }
}

// v0.. = a, b, t, u: a and b come from memory so that nothing is constant.
void LoadAB(OptimizerFixture& f) {
    // Loads from addresses 100 and 101 give a and b values the optimizer cannot fold or treat as
    // constants.
    f.Assign(f.Main, f.Named[0], f.Mem(Instruction::Load, {f.Const(0), f.Const(100)}));
    f.Assign(f.Main, f.Named[1], f.Mem(Instruction::Load, {f.Const(0), f.Const(101)}));
}

TEST(AstOptimizerTests, PropagatesWhatIsCheapOrReadOnce) {
    RunCases({
        {"single reader takes the expression", 4,
         [](OptimizerFixture& f) {
             LoadAB(f);
             f.Assign(f.Main, f.Named[2], f.Op(Instruction::Add, {f.Named[0], f.Named[1]}));
             // Before optimisation: a is read once (by t), b twice (by t and u), t once (by u), u
             // once (by the Store).
             f.Assign(f.Main, f.Named[3], f.Op(Instruction::Multiply, {f.Named[2], f.Named[1]}));
             f.Use(f.Main, f.Named[3]);
         },
         // b has two readers and stays; a and t are read once.
         "v1 = Load(0, 101)\nStore(0, 9, Multiply(Add(Load(0, 100), v1), v1))\n"},
        {"binary expression read twice stays", 4,
         [](OptimizerFixture& f) {
             LoadAB(f);
             f.Assign(f.Main, f.Named[2], f.Op(Instruction::Add, {f.Named[0], f.Named[1]}));
             // Two readers of a binary expression keep it in its variable instead of being copied
             // into each reader.
             f.Use(f.Main, f.Named[2], 1);
             f.Use(f.Main, f.Named[2], 2);
         },
         "v2 = Add(Load(0, 100), Load(0, 101))\nStore(0, 1, v2)\nStore(0, 2, v2)\n"},
        {"unary over an operand goes to every reader", 3,
         [](OptimizerFixture& f) {
             // x is written twice, so it stays a variable.
             f.Assign(f.Main, f.Named[0], f.Mem(Instruction::Load, {f.Const(0), f.Const(100)}));
             // The second write keeps v0 a variable, but the Negate over it is still copied into
             // all three Stores.
             f.Assign(f.Main, f.Named[0], f.Mem(Instruction::Load, {f.Const(0), f.Const(101)}));
             f.Assign(f.Main, f.Named[1], f.Op(Instruction::Negate, {f.Named[0]}));
             for (int i = 1; i <= 3; i++) f.Use(f.Main, f.Named[1], i);
         },
         "v0 = Load(0, 100)\nv0 = Load(0, 101)\nStore(0, 1, Negate(v0))\nStore(0, 2, Negate(v0))\n"
         "Store(0, 3, Negate(v0))\n"},
        {"atomic result is neither moved nor dropped", 2,
         [](OptimizerFixture& f) {
             f.Assign(f.Main, f.Named[0], f.Mem(Instruction::AtomicAdd, {f.Const(0), f.Const(1), f.Const(1)}));
             // This second result is never read, yet the AtomicAdd stays, because removing it
             // would drop its write to memory.
             f.Assign(f.Main, f.Named[1], f.Mem(Instruction::AtomicAdd, {f.Const(0), f.Const(1), f.Const(1)}));
             f.Use(f.Main, f.Named[0]);
         },
         "v0 = AtomicAdd(0, 1, 1)\nv1 = AtomicAdd(0, 1, 1)\nStore(0, 9, v0)\n"},
        {"call argument stays a variable", 2,
         [](OptimizerFixture& f) {
             f.Assign(f.Main, f.Named[0], f.Mem(Instruction::Load, {f.Const(0), f.Const(100)}));
             // The call is added as a bare statement; its argument v0 is kept as a variable rather
             // than replaced by the Load.
             f.Main->Add(f.Op(Instruction::Call, {f.Const(1), f.Named[0]}));
         },
         "v0 = Load(0, 100)\nCall(1, v0)\n"},
        {"variable written twice is never propagated", 2,
         [](OptimizerFixture& f) {
             f.Assign(f.Main, f.Named[0], f.Const(1));
             f.Assign(f.Main, f.Named[0], f.Const(2));
             f.Use(f.Main, f.Named[0]);
             // v1 is written twice and never read, so both of its assignments vanish, while v0's
             // two writes stay because a Store reads v0.
             f.Assign(f.Main, f.Named[1], f.Const(3));
             f.Assign(f.Main, f.Named[1], f.Const(4));
         },
         "v0 = 1\nv0 = 2\nStore(0, 9, v0)\n"},
    });
}

TEST(AstOptimizerTests, NeverChangesWhatIsComputed) {
    RunCases({
        // The doubling chain would otherwise grow to 2^n nodes when written out.
        {"reader naming the variable twice", 3,
         [](OptimizerFixture& f) {
             f.Assign(f.Main, f.Named[0], f.Mem(Instruction::Load, {f.Const(0), f.Const(100)}));
             // v1 reads v0 twice in one node. If every such value were inlined, the printed text
             // would double at each level: v2 would need four Loads, and a chain of n would need
             // 2^n.
             f.Assign(f.Main, f.Named[1], f.Op(Instruction::Multiply, {f.Named[0], f.Named[0]}));
             f.Assign(f.Main, f.Named[2], f.Op(Instruction::Multiply, {f.Named[1], f.Named[1]}));
             f.Use(f.Main, f.Named[2]);
         },
         "v0 = Load(0, 100)\nv1 = Multiply(v0, v0)\nStore(0, 9, Multiply(v1, v1))\n"},
        {"copy moved past a redefinition of its source (parallel copies)", 4,
         [](OptimizerFixture& f) {
             // x = t1; y = t2; t1 = y; t2 = x  (a swap, as phi removal leaves it)
             f.Assign(f.Main, f.Named[0], f.Mem(Instruction::Load, {f.Const(0), f.Const(100)}));
             f.Assign(f.Main, f.Named[1], f.Mem(Instruction::Load, {f.Const(0), f.Const(101)}));
             f.Assign(f.Main, f.Named[2], f.Named[0]);
             // v2 copied v0 before this write, so putting v0 into the Store would give 7 instead
             // of the loaded value.
             f.Assign(f.Main, f.Named[0], f.Const(7));
             f.Use(f.Main, f.Named[2]);
         },
         "v0 = Load(0, 100)\nv2 = v0\nv0 = 7\nStore(0, 9, v2)\n"},
        {"load moved past a store to memory", 2,
         [](OptimizerFixture& f) {
             f.Assign(f.Main, f.Named[0], f.Mem(Instruction::Load, {f.Const(0), f.Const(3)}));
             // This store overwrites address 3 after the load, so a moved Load(0, 3) would read 7.
             f.Use(f.Main, f.Const(7), 3);
             f.Use(f.Main, f.Named[0]);
         },
         "v0 = Load(0, 3)\nStore(0, 3, 7)\nStore(0, 9, v0)\n"},
        {"load moved past a barrier", 2,
         [](OptimizerFixture& f) {
             f.Assign(f.Main, f.Named[0], f.Mem(Instruction::Load, {f.Const(0), f.Const(3)}));
             // The Load must stay before the Barrier rather than move to the Store after it.
             f.Main->Add(f.Op(Instruction::Barrier, {}));
             f.Use(f.Main, f.Named[0]);
         },
         "v0 = Load(0, 3)\nBarrier()\nStore(0, 9, v0)\n"},
        {"derivative moved into an If", 3,
         [](OptimizerFixture& f) {
             f.Assign(f.Main, f.Named[0], f.Mem(Instruction::Load, {f.Const(0), f.Const(100)}));
             f.Assign(f.Main, f.Named[1], f.Op(Instruction::Ddx, {f.Named[0]}));
             // The Ddx stays as an assignment ahead of the If; only the Load under it is inlined.
             AstBlock* block = f.Block(f.Main, AstBlockType::If, f.Named[2]);
             f.Use(block, f.Named[1]);
         },
         "v1 = Ddx(Load(0, 100))\nIf v2 {\n  Store(0, 9, v1)\n}\n"},
        {"vote moved past a loop exit", 3,
         [](OptimizerFixture& f) {
             AstBlock* loop = f.Block(f.Main, AstBlockType::DoWhile, f.Const(-1));
             // The VoteAny stays where it is, ahead of the If that may break out of the loop, and
             // is not moved down to its reader.
             f.Assign(loop, f.Named[1], f.Op(Instruction::VoteAny, {f.Named[0]}));
             AstBlock* exit = f.Block(loop, AstBlockType::If, f.Named[2]);
             exit->Add(f.Op(Instruction::LoopBreak, {}));
             f.Use(loop, f.Named[1]);
         },
         "DoWhile -1 {\n  v1 = VoteAny(v0)\n  If v2 {\n    LoopBreak()\n  }\n  Store(0, 9, v1)\n}\n"},
        {"reader inside a loop that redefines an operand later", 3,
         [](OptimizerFixture& f) {
             f.Assign(f.Main, f.Named[0], f.Mem(Instruction::Load, {f.Const(0), f.Const(100)}));
             f.Assign(f.Main, f.Named[1], f.Op(Instruction::Add, {f.Named[0], f.Const(1)}));
             AstBlock* loop = f.Block(f.Main, AstBlockType::DoWhile, f.Named[2]);
             f.Use(loop, f.Named[1]);
             // On the second iteration v0 would be 5, so an Add(v0, 1) moved into the Store would
             // no longer equal the value v1 got before the loop.
             f.Assign(loop, f.Named[0], f.Const(5));
         },
         "v0 = Load(0, 100)\nv1 = Add(v0, 1)\nDoWhile v2 {\n  Store(0, 9, v1)\n  v0 = 5\n}\n"},
    });
}

TEST(AstOptimizerTests, SafeMovesStillHappen) {
    RunCases({
        {"derivative read in the same block", 2,
         [](OptimizerFixture& f) {
             f.Assign(f.Main, f.Named[0], f.Mem(Instruction::Load, {f.Const(0), f.Const(100)}));
             f.Assign(f.Main, f.Named[1], f.Op(Instruction::Ddx, {f.Named[0]}));
             // Reader and definitions share one block with nothing between them, so both the Load
             // and the Ddx inline into the Store.
             f.Use(f.Main, f.Named[1]);
         },
         "Store(0, 9, Ddx(Load(0, 100)))\n"},
        {"arithmetic into a nested If and a loop that leave its operands alone", 4,
         [](OptimizerFixture& f) {
             f.Assign(f.Main, f.Named[0], f.Mem(Instruction::Load, {f.Const(0), f.Const(100)}));
             f.Assign(f.Main, f.Named[1], f.Op(Instruction::Add, {f.Named[0], f.Const(1)}));
             AstBlock* loop = f.Block(f.Main, AstBlockType::DoWhile, f.Named[2]);
             AstBlock* block = f.Block(loop, AstBlockType::If, f.Named[3]);
             f.Use(block, f.Named[1]);
             // This second read keeps v0 a variable, while v1's single reader takes Add(v0, 1)
             // into the If inside the loop, since nothing there writes v0.
             f.Use(f.Main, f.Named[0]);
         },
         "v0 = Load(0, 100)\nDoWhile v2 {\n  If v3 {\n    Store(0, 9, Add(v0, 1))\n  }\n}\nStore(0, 9, v0)\n"},
        {"load into a loop that stores", 3,
         [](OptimizerFixture& f) {
             f.Assign(f.Main, f.Named[0], f.Mem(Instruction::Load, {f.Const(0), f.Const(100)}));
             AstBlock* loop = f.Block(f.Main, AstBlockType::DoWhile, f.Named[2]);
             // The expected output keeps this load as an assignment ahead of the loop.
             f.Use(loop, f.Named[0]);
         },
         "v0 = Load(0, 100)\nDoWhile v2 {\n  Store(0, 9, v0)\n}\n"},
        {"load read before the store", 2,
         [](OptimizerFixture& f) {
             f.Assign(f.Main, f.Named[0], f.Mem(Instruction::Load, {f.Const(0), f.Const(3)}));
             // The Load is evaluated as the Store's operand before the Store writes address 3, so
             // it can be inlined.
             f.Use(f.Main, f.Named[0], 3);
         },
         "Store(0, 3, Load(0, 3))\n"},
    });
}

TEST(AstOptimizerTests, RemovalOfUnusedAssignmentsAndEmptyBlocks) {
    {
        // Debug mode keeps every assignment but still drops empty If/Else.
        OptimizerFixture f(2);
        f.Assign(f.Main, f.Named[0], f.Const(1));
        f.Block(f.Main, AstBlockType::If, f.Named[1]);
        f.Block(f.Main, AstBlockType::Else);
        // Debug mode keeps v0 = 1 although nothing reads it, removes the empty If and Else, and
        // keeps the empty DoWhile.
        f.Block(f.Main, AstBlockType::DoWhile, f.Named[1]);
        EXPECT_EQ(f.Optimize(true), "v0 = 1\nDoWhile v1 {\n}\n");
        EXPECT_TRUE(f.Declared(0));
    }
    {
        // An empty If before a non-empty Else turns the Else into the If.
        OptimizerFixture f(1);
        f.Block(f.Main, AstBlockType::If, f.Named[0]);
        AstBlock* otherwise = f.Block(f.Main, AstBlockType::Else);
        // The Else has one statement while its If is empty, so it becomes an If on LogicalNot(v0).
        f.Use(otherwise, f.Const(1));
        AstBlock* outer = f.Block(f.Main, AstBlockType::If, f.Named[0]);
        // The inner If is empty and removed; the expected output still keeps the outer If as an
        // empty block.
        f.Block(outer, AstBlockType::If, f.Named[0]);
        EXPECT_EQ(f.Optimize(), "If LogicalNot(v0) {\n  Store(0, 9, 1)\n}\nIf v0 {\n}\n");
    }
    {
        // The same tree with its blocks made in the other order (an Else
        // before its If, a block before the one that encloses it, as goto
        // elimination makes them) ends up the same.
        OptimizerFixture f(1);
        AstBlock* inner = f.Arena().New<AstBlock>(AstBlockType::If, f.Named[0]);
        AstBlock* otherwise = f.Arena().New<AstBlock>(AstBlockType::Else, nullptr);
        f.Use(otherwise, f.Const(1));
        f.Block(f.Main, AstBlockType::If, f.Named[0]);
        // The Else is built and filled before the If it follows is added, and inner is added to
        // outer only after outer exists.
        f.Main->Add(otherwise);
        AstBlock* outer = f.Block(f.Main, AstBlockType::If, f.Named[0]);
        outer->Add(inner);
        EXPECT_EQ(f.Optimize(), "If LogicalNot(v0) {\n  Store(0, 9, 1)\n}\nIf v0 {\n}\n");
    }
    {
        // An unread variable still written by a kept statement stays declared.
        OptimizerFixture f(2);
        f.Assign(f.Main, f.Named[0], f.Const(0));
        // This overwrites v0 = 0 before anything reads it, so the first assignment goes while the
        // AtomicAdd stays.
        f.Assign(f.Main, f.Named[0], f.Mem(Instruction::AtomicAdd, {f.Const(0), f.Const(1), f.Const(1)}));
        f.Assign(f.Main, f.Named[1], f.Const(0));
        EXPECT_EQ(f.Optimize(), "v0 = AtomicAdd(0, 1, 1)\n");
        EXPECT_TRUE(f.Declared(0));
        // v1's only assignment is removed, and its declaration goes with it.
        EXPECT_FALSE(f.Declared(1));
    }
}

} // namespace
} // namespace Zerivox::Graphics::Shader::Testing
