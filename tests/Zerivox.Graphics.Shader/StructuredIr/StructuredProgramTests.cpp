// Shapes the structurer builds from small IR functions.
#include <gtest/gtest.h>

#include "StructuredTestSupport.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrParser.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstTextureOperation.h"
#include "Zerivox.Graphics.Shader/TestSupport/IrTestBuilder.h"

namespace Zerivox::Graphics::Shader::Testing {
namespace {

using namespace StructuredIr;
using Translation::AggregateType;

// Fixture state is shared within one test: Env keeps one ResourceManager and one set of
// definitions across every Structure call, and Info holds the latest result so a test can inspect
// Locals, IoDefinitions or AST nodes after comparing text.
struct StructuredProgramTests : ::testing::Test {
    IR::IrArena Arena;
    StructurerEnvironment Env;
    std::unique_ptr<StructuredProgramInfo> Info;

    // Structures a single function and prints function 0's main block. A new AstPrinter is used on
    // each call, so local names restart at v0 for every result. By default debug mode is on and
    // the target is SPIR-V.
    std::string Structure(IR::Function* function, bool debugMode = true,
                          Translation::TargetLanguage language = Translation::TargetLanguage::Spirv) {
        Info = Env.Structure({function}, debugMode, language);
        return AstPrinter().Print(Info->Functions.at(0)->MainBlock);
    }
    // A function from IR text. Conditions are Bool locals read from local
    // memory words 100, 101, ... (so nothing folds them); Store.LocalMemory
    // 0, k, k marks where block k's code ends up.
    IR::Function* Parse(std::string_view text) { return Parse(Arena, text); }
    // This overload takes an explicit arena so a test can give each parse its own arena instead of
    // the fixture's shared one.
    static IR::Function* Parse(IR::IrArena& arena, std::string_view text) {
        return IR::IrParser::ParseFunction(arena, IrText(text));
    }
};

// Each case is structured from plain IR text. The cases show how branches turn into If and DoWhile
// blocks. BranchIfTrue jumps past blocks, so those blocks run when the condition is false; that is
// why the If condition is LogicalNot(v1). A back edge taken on true becomes a DoWhile whose
// condition local is assigned inside the body. An unconditional back edge prints as DoWhile -1. A
// BranchIfFalse back edge negates the condition.
TEST_F(StructuredProgramTests, ControlFlowShapes) {
    struct Case {
        const char* Name;
        const char* Ir;
        const char* Expected;
    };
    const Case cases[] = {
        {"straight line",
         R"(fun0 in=0 out=0
            B0:
              Store.LocalMemory 0, 1, 1
              Store.LocalMemory 0, 2, 2
              Return
         )",
         "Store(0, 1, 1)\nStore(0, 2, 2)\nReturn()\n"},
        {"forward branch over two blocks",
         R"(fun0 in=0 out=0
            B0: next B1 branch B3
              %0 = Load.LocalMemory 0, 100
              %1 = CompareNotEqual %0, 0
              BranchIfTrue %1
            B1: next B2
              Store.LocalMemory 0, 1, 1
            B2: next B3
              Store.LocalMemory 0, 2, 2
            B3:
              Store.LocalMemory 0, 3, 3
              Return
         )",
         "v0 = Load(0, 100)\nv1 = CompareNotEqual(v0, 0)\nIf LogicalNot(v1) {\n  Store(0, 1, 1)\n  Store(0, 2, 2)\n}\n"
         "Store(0, 3, 3)\nReturn()\n"},
        {"conditional back edge",
         R"(fun0 in=0 out=0
            B0: next B1
              Store.LocalMemory 0, 0, 0
            B1: next B2
              Store.LocalMemory 0, 1, 1
            B2: next B3 branch B1
              %0 = Load.LocalMemory 0, 100
              %1 = CompareNotEqual %0, 0
              BranchIfTrue %1
            B3:
              Return
         )",
         "Store(0, 0, 0)\nDoWhile v0 {\n  Store(0, 1, 1)\n  v1 = Load(0, 100)\n  v0 = CompareNotEqual(v1, 0)\n}\nReturn()\n"},
        {"unconditional back edge",
         R"(fun0 in=0 out=0
            B0: next B1
              Store.LocalMemory 0, 0, 0
            B1: branch B1
              Store.LocalMemory 0, 1, 1
              Branch
         )",
         "Store(0, 0, 0)\nDoWhile -1 {\n  Store(0, 1, 1)\n}\n"},
        {"BranchIfFalse back edge repeats on false",
         R"(fun0 in=0 out=0
            B0: next B1 branch B0
              %0 = Load.LocalMemory 0, 100
              %1 = CompareNotEqual %0, 0
              BranchIfFalse %1
            B1:
              Return
         )",
         "DoWhile LogicalNot(v0) {\n  v1 = Load(0, 100)\n  v0 = CompareNotEqual(v1, 0)\n}\nReturn()\n"},
    };
    // Each case gets a fresh arena, but Env is reused by every case. The case name is streamed so
    // a failing comparison says which shape broke.
    for (const Case& c : cases) {
        IR::IrArena arena;
        EXPECT_EQ(Structure(Parse(arena, c.Ir)), c.Expected) << c.Name;
    }
}

// Trace of the expected text: if v3 is true, v0 becomes true, LoopContinue skips to the condition,
// and LogicalOr(v1, v0) is then true, so the head runs again and resets v0 to 0. If v3 is false,
// block 3 runs and v1 alone decides whether the loop repeats.
TEST_F(StructuredProgramTests, SecondBackEdgeBecomesAGotoThatIsEliminated) {
    // Blocks 1-3 loop twice back to block 1: 3 -> 1 becomes the DoWhile, 2 -> 1 a goto.
    std::string text = Structure(Parse(R"(fun0 in=0 out=0
        B0: next B1
          Store.LocalMemory 0, 0, 0
        B1: next B2
          Store.LocalMemory 0, 1, 1
        B2: next B3 branch B1
          %0 = Load.LocalMemory 0, 100
          %1 = CompareNotEqual %0, 0
          BranchIfTrue %1
        B3: next B4 branch B1
          Store.LocalMemory 0, 3, 3
          %2 = Load.LocalMemory 0, 101
          %3 = CompareNotEqual %2, 0
          BranchIfTrue %3
        B4:
          Return
    )"));
    // 3 -> 1 closes the DoWhile; the goto 2 -> 1 becomes a guarded continue
    // that also keeps the loop going.
    EXPECT_EQ(text,
              "v0 = 0\n"  // the goto temp starts false at function entry
              "Store(0, 0, 0)\n"
              "DoWhile LogicalOr(v1, v0) {\n"
              "  v0 = 0\n"  // its label at the loop head
              "  Store(0, 1, 1)\n"
              "  v2 = Load(0, 100)\n"
              "  v3 = CompareNotEqual(v2, 0)\n"
              "  v0 = v3\n"
              "  If v0 {\n"
              "    LoopContinue()\n"
              "  }\n"
              "  Store(0, 3, 3)\n"
              "  v4 = Load(0, 101)\n"
              "  v1 = CompareNotEqual(v4, 0)\n"
              "}\n"
              "Return()\n")
        << text;
}

// The expected types list follows Locals order %0..%10. Loads are FP32 and compares are Bool. %4
// is Bool because both of its operands are Bool. %5 is S32 because it ANDs with an integer
// constant. %6 and %7 are FP32 because Add.FP32 reads %6. %8 is S32 because only a Copy to an
// argument reads it. %9 is FP64 because UnpackDouble2x32 reads it. %10 is U32.
TEST_F(StructuredProgramTests, TypesFollowInstructionsAndReaders) {
    // %9: a choice between doubles stays a double: read as integers, they
    // would go through single precision.
    std::string text = Structure(Parse(R"(fun0 in=0 out=1
        B0:
          %0 = Load.LocalMemory 0, 100
          %1 = CompareNotEqual %0, 0
          %2 = Load.LocalMemory 0, 101
          %3 = CompareNotEqual %2, 0
          %4 = BitwiseAnd %1, %3
          %5 = BitwiseAnd %1, 3
          %6 = ConditionalSelect %1, 1, 2
          %7 = Add.FP32 %6, %6
          %8 = ConditionalSelect %1, 1, 2
          a0 = Copy %8
          %9 = ConditionalSelect %1, 1, 2
          %10 = UnpackDouble2x32 %9
          Return
    )"));
    // Two Bool compares joined by BitwiseAnd become LogicalAnd. With the constant 3, the operation
    // stays BitwiseAnd.
    EXPECT_NE(text.find("v4 = LogicalAnd(v1, v3)"), std::string::npos) << text;
    EXPECT_NE(text.find("v5 = BitwiseAnd(v1, 3)"), std::string::npos) << text;
    EXPECT_NE(text.find("v6 = ConditionalSelect.f32(v1, 1, 2)"), std::string::npos) << text;
    // The Copy into argument 0 prints as an assignment to a0, not to a new local.
    EXPECT_NE(text.find("a0 = v8"), std::string::npos) << text;
    EXPECT_NE(text.find("v9 = ConditionalSelect.f64(v1, 1, 2)"), std::string::npos) << text;

    std::vector<AggregateType> types;
    for (AstOperand* local : Info->Functions[0]->Locals) types.push_back(local->VarType);
    // Local-memory loads are typed FP32 like every Load.
    const std::vector<AggregateType> expected = {AggregateType::FP32, AggregateType::Bool, AggregateType::FP32,
                                                 AggregateType::Bool, AggregateType::Bool, AggregateType::S32,
                                                 AggregateType::FP32, AggregateType::FP32, AggregateType::S32,
                                                 AggregateType::FP64, AggregateType::U32};
    EXPECT_EQ(types, expected);
}

// Bindings are given in order of first use across both functions: slot 2 gets 1, slot 0 gets 2 and
// slot 5 gets 3. Offsets split into vector and component: cb2[13] is 13 = 3*4 + 1, so Load(1, 0,
// 3, 1). cb0[4] is 1*4 + 0, so Load(2, 0, 1, 0).
TEST_F(StructuredProgramTests, ConstantBuffersAreBoundInFirstUseOrderAndReported) {
    // Function 0 reads slot 2 then slot 0; function 1 reads slot 5 and slot 2.
    IR::Function* f0 = Parse(R"(fun0 in=0 out=0
        B0:
          %0 = Add cb2[13], cb0[4]
          Return
    )");
    IR::Function* f1 = Parse(R"(fun1 in=0 out=0
        B0:
          %0 = Add cb5[0], cb2[1]
          Return
    )");
    // Both functions go in one call, so they share binding numbers.
    Info = Env.Structure({f0, f1});
    EXPECT_EQ(AstPrinter().Print(Info->Functions[0]->MainBlock),
              "v0 = Add(Load(1, 0, 3, 1), Load(2, 0, 1, 0))\nReturn()\n");
    EXPECT_EQ(AstPrinter().Print(Info->Functions[1]->MainBlock),
              "v0 = Add(Load(3, 0, 0, 0), Load(1, 0, 0, 1))\nReturn()\n");
    std::vector<int32_t> used(Env.Resources.UsedConstantBufferBindings().begin(),
                              Env.Resources.UsedConstantBufferBindings().end());
    EXPECT_EQ(used, (std::vector<int32_t>{1, 2, 3}));
    // The constant-buffer read stays inline as an Operation source of the Add; it is not hoisted
    // into a local.
    EXPECT_EQ(As<AstOperation>(As<AstAssignment>(Info->Functions[0]->MainBlock->First())->Source())->GetSource(0)->Kind(),
              AstNodeKind::Operation);
}

// The three results of one sample become a single vector local v0 of type FP32 | Vector3. One
// VectorExtract per result then reads from it.
TEST_F(StructuredProgramTests, TextureSampleWithSeveralResultsGoesThroughOneVector) {
    EXPECT_EQ(Structure(Parse(R"(fun0 in=0 out=0
                  B0:
                    %0, %1, %2 = TextureSample{Texture2D set=0 binding=3}#7 0, 0
                    Return
              )")),
              "v0 = TextureSample(0, 0)\nv1 = VectorExtract(v0, 0)\nv2 = VectorExtract(v0, 1)\n"
              "v3 = VectorExtract(v0, 2)\nReturn()\n");
    const auto& locals = Info->Functions[0]->Locals;
    EXPECT_EQ(locals.First()->VarType, AggregateType::FP32 | AggregateType::Vector3);
    auto* texOp = As<AstTextureOperation>(As<AstAssignment>(Info->Functions[0]->MainBlock->First())->Source());
    ASSERT_NE(texOp, nullptr);
    // The binding is taken from the binding=3 in the IR text. The test expects the low three bits
    // of Index to be set, matching the three results.
    EXPECT_EQ(texOp->Binding, 3);
    EXPECT_EQ(texOp->SamplerBinding, -1);
    EXPECT_EQ(texOp->Index, 0b0111);
}

// The same two parsed functions are structured once for each target language. For SPIR-V, each
// call argument is first copied into a fresh local (v2 = v1, v3 = 7). For GLSL, the arguments are
// passed directly.
TEST_F(StructuredProgramTests, CallsAfterRegisterPassing) {
    // Callee: two inputs, one output, no result. The caller's call has the
    // null result slot that register passing leaves, then the output.
    IR::Function* callerFunction = Parse(R"(fun0 in=0 out=0
        B0:
          %0 = Load.LocalMemory 0, 100
          %1 = CompareNotEqual %0, 0
          _, %2 = Call 1, %1, 7
          Store.LocalMemory 0, 1, 1
          Store.LocalMemory 0, 2, %2
          Return
    )");
    // The callee declares in=2 out=1, which matches the call's two arguments plus one output.
    IR::Function* calleeFunction = Parse("fun1 in=2 out=1\nB0:\n  Return\n");

    for (auto language : {Translation::TargetLanguage::Spirv, Translation::TargetLanguage::Glsl}) {
        Info = Env.Structure({callerFunction, calleeFunction}, true, language);
        std::string text = AstPrinter().Print(Info->Functions[0]->MainBlock);
        // Nothing is assigned without a destination; the output is written by the call.
        EXPECT_EQ(text.find("null"), std::string::npos) << text;
        if (language == Translation::TargetLanguage::Spirv) {
            EXPECT_NE(text.find("v2 = v1\nv3 = 7\nCall(1, v2, v3, v4)\n"), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find("\nCall(1, v1, 7, v2)\n"), std::string::npos) << text;
        }
        EXPECT_NE(text.find("Store(0, 2, v"), std::string::npos) << text;
        // The second run must not see the first run's phi-free IR change.
        auto* main = Info->Functions[0]->MainBlock;
        AstOperation* callNode = nullptr;
        for (IAstNode* node : *main) {
            if (auto* op = As<AstOperation>(node); op != nullptr && op->Inst == Instruction::Call) callNode = op;
        }
        ASSERT_NE(callNode, nullptr);
        // The output is the call's last source. It must be recorded as defined by the call and not
        // as read by it.
        auto* output = As<AstOperand>(callNode->GetSource(callNode->SourcesCount() - 1));
        EXPECT_TRUE(output->Defs.Contains(callNode));
        EXPECT_FALSE(output->Uses.Contains(callNode));
    }
}

// Only fun0 exists, so calling function 5 must throw ArgumentOutOfRangeException.
TEST_F(StructuredProgramTests, CallOfAMissingFunctionIsRejected) {
    EXPECT_THROW(Structure(Parse("fun0 in=0 out=0\nB0:\n  Call 5\n  Return\n")),
                 Common::ArgumentOutOfRangeException);
}

// The IR text is built from the enum values of UserDefined and Position, so it stays valid if
// their numbering changes. The output is written at location 3, component 2.
TEST_F(StructuredProgramTests, InputsAndOutputsAreRecorded) {
    const std::string text = "fun0 in=0 out=0\nB0:\n  Store.Output " +
                             std::to_string(static_cast<int32_t>(IR::IoVariable::UserDefined)) +
                             ", 3, 2, 0\n  %0 = Load.Input " +
                             std::to_string(static_cast<int32_t>(IR::IoVariable::Position)) + ", 1\n  Return\n";
    // A new arena is passed for each Structure run, so every run gets freshly parsed IR.
    auto build = [&text](IR::IrArena& arena) { return Parse(arena, text); };
    Env.Definitions.Stage = ShaderStage::Vertex;
    Env.Definitions.IsLastVertexStage = true;
    {
        IR::IrArena arena;
        Info = Env.Structure({build(arena)});
        std::vector<std::string> io;
        for (const IoDefinition& d : Info->IoDefinitions) io.push_back(d.ToString());
        // Without transform feedback, the output is declared at location 3 with component 0, even
        // though component 2 was written.
        EXPECT_EQ(io, (std::vector<std::string>{"Output.UserDefined.3.0", "Input.Position.0.0"}));
    }
    // With transform feedback capturing component 2 of location 3 alone, the
    // output is declared per component.
    Env.Definitions.TransformFeedbackEnabled = true;
    Translation::TransformFeedbackOutputArray outputs{};
    // The array index is 32 + 4*3 + 2 = 46, built from location 3 and component 2.
    outputs[32 + 4 * 3 + 2].Valid = true;
    Env.Definitions.TransformFeedbackOutputs = outputs;
    {
        IR::IrArena arena;
        Info = Env.Structure({build(arena)});
        EXPECT_EQ(Info->IoDefinitions.ItemAt(0).ToString(), "Output.UserDefined.3.2");
    }
}

// Trace: when v2 is true, the Else runs, v3 becomes 20, v4 copies it, and 20 is stored at address
// 5. When v2 is false, v3 becomes 10 and the goto temp v0 is set to -1. v0 is reset to 0 at block
// 3's label.
TEST_F(StructuredProgramTests, PhisBecomeCopiesAtTheEndOfEachPredecessor) {
    // Diamond: 0 -> (1 | 2) -> 3 with x = phi(1: 10, 2: 20) in block 3.
    // 1 -> 3 leaves the If by a goto, which becomes the If's Else.
    EXPECT_EQ(Structure(Parse(R"(fun0 in=0 out=0
                  B0: next B1 branch B2
                    %0 = Load.LocalMemory 0, 100
                    %1 = CompareNotEqual %0, 0
                    BranchIfTrue %1
                  B1: branch B3
                    Branch
                  B2: next B3
                  B3:
                    %2 = Phi [B1: 10], [B2: 20]
                    Store.LocalMemory 0, 5, %2
                    Return
              )")),
              "v0 = 0\nv1 = Load(0, 100)\nv2 = CompareNotEqual(v1, 0)\nIf LogicalNot(v2) {\n  v3 = 10\n  v0 = -1\n}\n"
              "Else {\n  v3 = 20\n}\nv0 = 0\nv4 = v3\nStore(0, 5, v4)\nReturn()\n");
}

// Bitwise instructions map to their logical forms. Any other instruction throws ArgumentException,
// and the message quotes the instruction's name.
TEST(StructuredProgramHelpers, LogicalFromBitwise) {
    EXPECT_EQ(StructuredProgram::GetLogicalFromBitwiseInst(Instruction::BitwiseNot), Instruction::LogicalNot);
    EXPECT_EQ(StructuredProgram::GetLogicalFromBitwiseInst(Instruction::BitwiseExclusiveOr),
              Instruction::LogicalExclusiveOr);
    try {
        StructuredProgram::GetLogicalFromBitwiseInst(Instruction::Add);
        FAIL();
    } catch (const Common::ArgumentException& e) {
        EXPECT_STREQ(e.what(), "Unexpected instruction \"Add\".");
    }
}

// Branches nested `levels` deep (each forward branch jumps over the next
// one) are accepted up to the nesting limit and refused one level past it.
TEST_F(StructuredProgramTests, NestingIsLimitedToTheMaximumDepth) {
    // Example for levels = 2: B0 branches to B4 and B1 branches to B3, so each branch skips one
    // more block than the branch inside it. Stores fill B2 and B3, and B4 returns. Every branch
    // reuses %1, which is defined in B0.
    auto nested = [](int levels) {
        std::string text = "fun0 in=0 out=0\n";
        for (int i = 0; i < levels; i++) {
            text += "B" + std::to_string(i) + ": next B" + std::to_string(i + 1) + " branch B" +
                    std::to_string(2 * levels - i) + "\n";
            if (i == 0) text += "  %0 = Load.LocalMemory 0, 100\n  %1 = CompareNotEqual %0, 0\n";
            text += "  BranchIfTrue %1\n";
        }
        for (int i = levels; i < 2 * levels; i++) {
            text += "B" + std::to_string(i) + ": next B" + std::to_string(i + 1) + "\n";
            text += "  Store.LocalMemory 0, " + std::to_string(i) + ", 1\n";
        }
        text += "B" + std::to_string(2 * levels) + ":\n  Return\n";
        return text;
    };
    // Each depth uses its own arena. Exactly one level past MaxNestingDepth must throw
    // InvalidOperationException.
    const int limit = SIR::StructuredProgram::MaxNestingDepth;
    IR::IrArena accepted;
    EXPECT_NO_THROW(Structure(Parse(accepted, nested(limit))));
    IR::IrArena refused;
    EXPECT_THROW(Structure(Parse(refused, nested(limit + 1))), Common::InvalidOperationException);
}

} // namespace
} // namespace Zerivox::Graphics::Shader::Testing
