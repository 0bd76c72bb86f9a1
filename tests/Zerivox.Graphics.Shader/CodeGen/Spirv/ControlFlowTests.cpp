#include "SpirvTestSupport.h"

using namespace Zerivox::Graphics::Shader;
using namespace Zerivox::Graphics::Shader::Testing;

namespace {

// Structured blocks become selection and loop constructs; code that follows a
// return, discard, break or continue in the same block is left out, and a
// loop body that ends in a jump does not also branch to the continue block.
TEST(SpirvControlFlowTests, JumpsInsideBlocksKeepEveryBlockTerminatedOnce) {
    ZV_REQUIRE_SPIRV_TOOLS();
    SpirvProgram p(ShaderStage::Fragment);
    p.Io(StorageKind::Output, IoVariable::FragmentOutputColor, 0);
    AstOperand* x = p.Local(AggregateType::S32);
    p.Assign(p.Main, x, p.Const(1));

    AstBlock* ifBlock = p.Block(p.Main, AstBlockType::If, p.Op(Instruction::CompareLess, {x, p.Const(5)}));
    p.Add(ifBlock, p.Op(Instruction::Return, {}));
    p.Assign(ifBlock, x, p.Const(2));
    AstBlock* elseBlock = p.Block(p.Main, AstBlockType::Else);
    p.Assign(elseBlock, x, p.Const(3));

    AstBlock* loop = p.Block(p.Main, AstBlockType::DoWhile, p.Op(Instruction::CompareLess, {x, p.Const(10)}));
    p.Assign(loop, x, p.Op(Instruction::Add, {x, p.Const(1)}));
    AstBlock* breakIf = p.Block(loop, AstBlockType::If, p.Op(Instruction::CompareEqual, {x, p.Const(7)}));
    p.Add(breakIf, p.Op(Instruction::LoopBreak, {}));
    AstBlock* continueIf = p.Block(loop, AstBlockType::If, p.Op(Instruction::CompareEqual, {x, p.Const(8)}));
    p.Add(continueIf, p.Op(Instruction::LoopContinue, {}));
    AstBlock* inner = p.Block(loop, AstBlockType::DoWhile, p.Const(0));
    p.Add(inner, p.Op(Instruction::LoopBreak, {}));
    p.Add(loop, p.Op(Instruction::LoopBreak, {}));

    p.Add(p.Main, p.Op(Instruction::Store, StorageKind::Output,
                       {p.Const(int32_t(IoVariable::FragmentOutputColor)), p.Const(0), p.Const(0),
                        p.Op(Instruction::ConvertS32ToFP32, {x})}));
    p.Add(p.Main, p.Op(Instruction::Discard, {}));

    std::vector<uint8_t> bytes = p.Generate();
    ASSERT_EQ(Validate(bytes), "");
    std::string text = Disassemble(bytes);
    EXPECT_EQ(Lines(text, "OpSelectionMerge").size(), 3u);
    EXPECT_EQ(Lines(text, "OpLoopMerge").size(), 2u);
    EXPECT_EQ(Lines(text, "OpKill").size(), 1u);
    // The discard ends the function: no return is appended after it.
    EXPECT_TRUE(Lines(text, "OpReturn").size() == 1u) << text;
}

// A function that falls off its end returns; a value-returning function that
// does (only unreachable code can) returns a zero value, and calls
// pass locals by pointer.
TEST(SpirvControlFlowTests, CallsAndReturnsOfSeveralFunctions) {
    ZV_REQUIRE_SPIRV_TOOLS();
    SpirvProgram p(ShaderStage::Compute);
    SIR::StructuredFunction* callee =
        p.AddFunction("fun1", AggregateType::S32, {AggregateType::S32, AggregateType::S32}, {AggregateType::S32});
    AstOperand* argument = p.Argument(2);
    callee->MainBlock->Add(
        p.Info.Arena.New<SIR::AstAssignment>(argument, p.Op(Instruction::Add, {p.Argument(0), p.Argument(1)})));
    AstBlock* branch =
        p.Block(callee->MainBlock, AstBlockType::If, p.Op(Instruction::CompareLess, {p.Argument(0), p.Const(0)}));
    p.Add(branch, p.Op(Instruction::Return, {p.Const(-1)}));
    AstBlock* otherwise = p.Block(callee->MainBlock, AstBlockType::Else);
    p.Add(otherwise, p.Op(Instruction::Return, {p.Argument(1)}));

    AstOperand* a = p.Local(AggregateType::S32);
    AstOperand* b = p.Local(AggregateType::S32);
    AstOperand* out = p.Local(AggregateType::S32);
    AstOperand* result = p.Local(AggregateType::S32);
    p.Assign(p.Main, a, p.Const(3));
    p.Assign(p.Main, b, p.Const(4));
    std::vector<IAstNode*> sources{p.Const(1), a, b, out};
    p.Assign(p.Main, result,
             p.Info.Arena.New<AstOperation>(Instruction::Call, StorageKind::None, false,
                                            std::span<IAstNode* const>(sources), 3));

    std::vector<uint8_t> bytes = p.Generate();
    ASSERT_EQ(Validate(bytes), "");
    std::string text = Disassemble(bytes);
    EXPECT_EQ(Lines(text, "OpFunctionCall").size(), 1u);
    EXPECT_EQ(Lines(text, "OpFunctionParameter").size(), 3u);
    EXPECT_EQ(Lines(text, "OpReturnValue").size(), 3u);
}

// Statements after a jump in the same block never run. Inside a loop they
// must not reach the loop's continue block (nor any other construct) from a
// block that no structured path leads to: the validator rejects a continue
// block entered from outside its loop. Each case puts dead code after a jump
// in an outer loop's body; the module must validate, and none of the dead
// code is emitted (no construct of it, no store of 7).
TEST(SpirvControlFlowTests, DeadCodeAfterAJumpInsideALoopIsLeftOut) {
    ZV_REQUIRE_SPIRV_TOOLS();
    struct Case {
        const char* What;
        Instruction Jump;
        // Adds the dead code after the jump.
        void (*Dead)(SpirvProgram& p, AstBlock* body, AstOperand* x);
    };
    const Case cases[] = {
        {"a statement falling into the continue block after a return", Instruction::Return,
         [](SpirvProgram& p, AstBlock* body, AstOperand* x) { p.Assign(body, x, p.Const(7)); }},
        {"an inner loop whose exit falls into the continue block (loop with break, after a return)",
         Instruction::Return,
         [](SpirvProgram& p, AstBlock* body, AstOperand* x) {
             AstBlock* inner = p.Block(body, AstBlockType::DoWhile, p.Const(-1));
             AstBlock* exit = p.Block(inner, AstBlockType::If, p.Op(Instruction::CompareLess, {x, p.Const(3)}));
             p.Add(exit, p.Op(Instruction::LoopBreak, {}));
             p.Assign(body, x, p.Const(7));
         }},
        {"a continue after a discard", Instruction::Discard,
         [](SpirvProgram& p, AstBlock* body, AstOperand* x) {
             p.Assign(body, x, p.Const(7));
             p.Add(body, p.Op(Instruction::LoopContinue, {}));
         }},
        {"a conditional continue and an if/else after a break", Instruction::LoopBreak,
         [](SpirvProgram& p, AstBlock* body, AstOperand* x) {
             AstBlock* again = p.Block(body, AstBlockType::If, p.Op(Instruction::CompareLess, {x, p.Const(3)}));
             p.Add(again, p.Op(Instruction::LoopContinue, {}));
             p.Block(body, AstBlockType::Else);
             p.Assign(body, x, p.Const(7));
         }},
        {"an inner loop that continues the outer one, after a continue", Instruction::LoopContinue,
         [](SpirvProgram& p, AstBlock* body, AstOperand* x) {
             AstBlock* inner = p.Block(body, AstBlockType::DoWhile, p.Const(0));
             p.Assign(inner, x, p.Const(7));
             p.Add(inner, p.Op(Instruction::LoopBreak, {}));
             p.Add(body, p.Op(Instruction::LoopContinue, {}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        SpirvProgram p(ShaderStage::Fragment);
        AstOperand* x = p.Local(AggregateType::S32);
        p.Assign(p.Main, x, p.Const(1));
        AstBlock* outer = p.Block(p.Main, AstBlockType::DoWhile, p.Op(Instruction::CompareLess, {x, p.Const(5)}));
        p.Assign(outer, x, p.Op(Instruction::Add, {x, p.Const(1)}));
        p.Add(outer, p.Op(c.Jump, {}));
        c.Dead(p, outer, x);

        std::vector<uint8_t> bytes = p.Generate();
        std::string text = Disassemble(bytes);
        ASSERT_EQ(Validate(bytes), "") << text;
        EXPECT_EQ(Lines(text, "OpLoopMerge").size(), 1u) << text;
        EXPECT_EQ(Lines(text, "OpSelectionMerge").size(), 0u) << text;
        EXPECT_EQ(text.find("%int_7"), std::string::npos) << text;
    }
}

// Blocks nested far deeper than any real program, with an empty block
// beside each: every one gets its selection construct, and the statement
// after each nested block lands back in the enclosing one.
TEST(SpirvControlFlowTests, DeeplyNestedAndEmptyBlocksAreAllEmitted) {
    ZV_REQUIRE_SPIRV_TOOLS();
    SpirvProgram p(ShaderStage::Compute);
    AstOperand* x = p.Local(AggregateType::S32);
    p.Assign(p.Main, x, p.Const(0));
    constexpr int32_t Depth = 4000;
    AstBlock* block = p.Main;
    for (int32_t i = 0; i < Depth; i++) {
        AstBlock* nested = p.Block(block, AstBlockType::If, p.Op(Instruction::CompareLess, {x, p.Const(i)}));
        // An empty sibling block and a statement after the nested one.
        p.Block(block, AstBlockType::If, p.Op(Instruction::CompareEqual, {x, p.Const(i)}));
        p.Assign(block, x, p.Op(Instruction::Add, {x, p.Const(1)}));
        block = nested;
    }
    p.Assign(block, x, p.Const(-1));

    std::string text = Disassemble(p.Generate());
    EXPECT_EQ(Lines(text, "OpSelectionMerge").size(), 2u * Depth);
    EXPECT_EQ(Lines(text, "OpIAdd").size(), static_cast<std::size_t>(Depth));
    EXPECT_EQ(Lines(text, "OpStore").size(), Depth + 2u);
    EXPECT_EQ(Lines(text, "OpReturn").size(), 1u);
}

TEST(SpirvControlFlowTests, UnstructuredInputFailsWithATypedError) {
    SpirvProgram branch(ShaderStage::Compute);
    branch.Add(branch.Main, branch.Op(Instruction::Branch, {}));
    try {
        branch.Generate();
        FAIL() << "expected an error";
    } catch (const Zerivox::Common::NotImplementedException& e) {
        EXPECT_STREQ(e.what(), "Branch");
    }

    SpirvProgram outsideLoop(ShaderStage::Compute);
    outsideLoop.Add(outsideLoop.Main, outsideLoop.Op(Instruction::LoopBreak, {}));
    EXPECT_THROW(outsideLoop.Generate(), Zerivox::Common::InvalidOperationException);

    SpirvProgram flagged(ShaderStage::Compute);
    flagged.Add(flagged.Main, flagged.Op(static_cast<Instruction>(0x1FFFF), {}));
    EXPECT_THROW(flagged.Generate(), Zerivox::Common::IndexOutOfRangeException);
}

} // namespace

namespace {

// Workgroup barriers exist only where invocations form workgroups (compute,
// tessellation control); on a host without barriers in divergent code only
// those in the entry function's top level before any return survive.
TEST(SpirvControlFlowTests, BarriersOnlyWhereTheyAreAllowed) {
    ZV_REQUIRE_SPIRV_TOOLS();
    struct Case {
        ShaderStage Stage;
        bool Divergent;
        std::size_t ControlBarriers;
    };
    for (const Case& c : {Case{ShaderStage::Compute, true, 3}, Case{ShaderStage::Compute, false, 1},
                          Case{ShaderStage::Fragment, true, 0}, Case{ShaderStage::Vertex, true, 0}}) {
        SCOPED_TRACE(std::string(ShaderStageName(c.Stage)) + (c.Divergent ? " divergent" : " uniform"));
        SpirvProgram p(c.Stage);
        p.Host.HasBarrierInDivergentCode = c.Divergent;
        p.Add(p.Main, p.Op(Instruction::Barrier, {}));
        AstBlock* branch = p.Block(p.Main, AstBlockType::If, p.Const(-1));
        p.Add(branch, p.Op(Instruction::Barrier, {}));
        p.Add(branch, p.Op(Instruction::Return, {}));
        p.Add(p.Main, p.Op(Instruction::Barrier, {}));
        p.Add(p.Main, p.Op(Instruction::GroupMemoryBarrier, {}));
        std::vector<uint8_t> bytes = p.Generate();
        ASSERT_EQ(Validate(bytes), "");
        std::string text = Disassemble(bytes);
        EXPECT_EQ(Lines(text, "OpControlBarrier").size(), c.ControlBarriers);
        std::vector<std::string> memoryBarriers = Lines(text, "OpMemoryBarrier");
        ASSERT_EQ(memoryBarriers.size(), 1u);
        EXPECT_TRUE(
            Contains(memoryBarriers[0], c.Stage == ShaderStage::Compute ? "Barrier %uint_2 " : "Barrier %uint_1"))
            << memoryBarriers[0];
    }
}

} // namespace
