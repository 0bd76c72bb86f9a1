// Expressions: operators and their parentheses, casts between the scalar
// types, literals where constants are consumed, the calls with generators
// of their own, and the built-in variable map.
#include "GlslTestSupport.h"

#include <bit>
#include <cmath>
#include <functional>
#include <set>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/CodeGen/Glsl/Instructions/IoMap.h"

using namespace Zerivox::Graphics::Shader::Testing;
using namespace Zerivox::Graphics::Shader;
namespace Glsl = Zerivox::Graphics::Shader::CodeGen::Glsl;

namespace {

// Or-ed onto an instruction to select its 32-bit float form. A bare instruction such as
// Instruction::Add is the integer form: an integer Negate prints as "0 - x", its F32 form as a
// prefix minus.
constexpr Instruction F32 = Instruction::FP32;

// The right side of the last statement of main, "temp_N = <text>;".
std::string LastAssigned(const std::string& text) {
    // Only the last statement of main is examined; for an ExprCase program that is the assignment
    // to the result local.
    std::vector<std::string> statements = MainStatements(text);
    if (statements.empty())
        return "<none>";
    std::string line = statements.back();
    std::size_t equals = line.find(" = ");
    // A last statement that is not an assignment, such as a return, comes back whole behind the
    // "<statement> " marker, so it fails any expected expression.
    if (equals == std::string::npos || line.back() != ';')
        return "<statement> " + line;
    // Cuts out the text between " = " and the closing semicolon: for "temp_4 = a + b;" (size 15, "
    // = " at 6) this is substr(9, 15 - 6 - 4 = 5), which is "a + b".
    return line.substr(equals + 3, line.size() - equals - 4);
}

// The values of a module's constants (OpConstant, 43) of the scalar types
// OpTypeFloat (22) or OpTypeInt (21) of a width: a 64-bit value is its two
// words, low first.
std::set<uint64_t> ConstantsOf(const std::vector<uint32_t>& words, uint32_t typeOpcode, uint32_t width) {
    // Result ids of matching scalar types. A constant is kept only once its type id is in this
    // set; SPIR-V declares a type before any constant that uses it.
    std::set<uint32_t> types;
    std::set<uint64_t> values;
    // Skips the five-word SPIR-V header, then steps one instruction at a time. The first word of
    // each instruction holds its word count in the high 16 bits and its opcode in the low 16.
    for (std::size_t at = 5; at < words.size();) {
        uint32_t opcode = words[at] & 0xFFFFu;
        uint32_t count = words[at] >> 16;
        // A zero count would never advance, and an overlong one would read past the end. Either
        // stops the walk with a test failure and returns the values found so far.
        if (count == 0 || at + count > words.size()) {
            ADD_FAILURE() << "malformed module at word " << at;
            break;
        }
        // In a type instruction, word 1 is the result id and word 2 the bit width. The signedness
        // word of OpTypeInt is not checked, so signed and unsigned integer types both count.
        if (opcode == typeOpcode && count >= 3 && words[at + 2] == width)
            types.insert(words[at + 1]);
        // OpConstant is opcode, result type, result id, then the value. That makes 4 words for a
        // 32-bit value and 5 for a 64-bit one, which is 3 + width / 32.
        if (opcode == 43 && count == 3 + width / 32 && types.count(words[at + 1]) != 0)
            values.insert(width == 64 ? words[at + 3] | static_cast<uint64_t>(words[at + 4]) << 32 : words[at + 3]);
        at += count;
    }
    return values;
}

// Locals a, b, c, d (temp_0 to temp_3) of one type, and the expression that
// a case builds assigned to a fifth local of the result type.
struct ExprCase {
    // Used only to label failure messages.
    const char* Name;
    // The type of all four operand locals, temp_0 to temp_3.
    AggregateType Operands;
    // The type of the fifth local, temp_4. Where it differs from the expression's type, the
    // generator converts the expression, as the "as" cases show.
    AggregateType Result;
    // Receives the program and the four operand locals as v[0] to v[3]. Returns the expression to
    // assign; it may use constants instead of the locals.
    std::function<IAstNode*(GlslProgram&, AstOperand**)> Build;
    // The exact GLSL text to the right of " = " in the final assignment.
    const char* Expected;
};

// Each case gets a fresh program, so temp numbering starts again at 0. Every case must match its
// expected text and also compile without error at the given stage.
void RunCases(const std::vector<ExprCase>& cases, ShaderStage stage = ShaderStage::Compute) {
    for (const ExprCase& c : cases) {
        GlslProgram p(stage);
        AstOperand* v[4];
        for (AstOperand*& local : v) {
            // The operands are created first, so they are temp_0 to temp_3, the names the Expected
            // strings use.
            local = p.Local(c.Operands);
            // Each operand is given the constant 1 before Build runs, so the expression reads
            // locals that already hold a value.
            p.Assign(p.Main, local, p.Const(1));
        }
        IAstNode* expr = c.Build(p, v);
        // Created after the four operands, so the result is temp_4.
        AstOperand* result = p.Local(c.Result);
        p.Assign(p.Main, result, expr);
        std::string text = GenerateGlsl(p);
        EXPECT_EQ(LastAssigned(text), c.Expected) << c.Name;
        // On failure, the whole generated program is printed so it can be read.
        EXPECT_EQ(CompileError(text, stage), "") << c.Name << "\n" << text;
    }
}

// Each case fixes one rule of the printer. Parentheses appear only where precedence or grouping
// would otherwise change the tree: a - (b - c) keeps them, (a - b) - c drops them. A boolean
// result local turns the expression into a test against zero.
TEST(GlslExpressions, OperatorsAndParentheses) {
    using P = GlslProgram;
    const auto S = AggregateType::S32;
    const auto F = AggregateType::FP32;
    const auto B = AggregateType::Bool;
    const auto U = AggregateType::U32;
    // Integer constants are printed as their reader needs them. The constant -1 read as unsigned
    // becomes 0xFFFFFFFFu. The word 1065353216 read by a float addition becomes 1.0. The NaN word
    // stays a word inside intBitsToFloat.
    RunCases({
        {"right-nested subtraction", S, S,
         [](P& p, AstOperand** v) {
             // The inner subtraction on the right must keep its parentheses, or it would group
             // from the left.
             return p.Op(Instruction::Subtract, {v[0], p.Op(Instruction::Subtract, {v[1], v[2]})});
         },
         "temp_0 - (temp_1 - temp_2)"},
        {"left-nested subtraction", S, S,
         [](P& p, AstOperand** v) {
             // Subtraction groups from the left in GLSL, so the nested left operand needs no
             // parentheses.
             return p.Op(Instruction::Subtract, {p.Op(Instruction::Subtract, {v[0], v[1]}), v[2]});
         },
         "temp_0 - temp_1 - temp_2"},
        {"sum of sums stays flat", S, S,
         [](P& p, AstOperand** v) { return p.Op(Instruction::Add, {v[0], p.Op(Instruction::Add, {v[1], v[2]})}); },
         "temp_0 + temp_1 + temp_2"},
        {"float sum inside an integer sum", F, F,
         [](P& p, AstOperand** v) {
             // A float sum nested on the right is printed flat, the same as the integer sum before
             // it.
             return p.Op(Instruction::Add | F32, {v[0], p.Op(Instruction::Add | F32, {v[1], v[2]})});
         },
         "temp_0 + temp_1 + temp_2"},
        {"sum times", S, S,
         [](P& p, AstOperand** v) { return p.Op(Instruction::Multiply, {p.Op(Instruction::Add, {v[0], v[1]}), v[2]}); },
         "(temp_0 + temp_1) * temp_2"},
        {"comparisons under a logical and", S, B,
         [](P& p, AstOperand** v) {
             // < binds tighter than &&, so neither comparison is wrapped.
             return p.Op(Instruction::LogicalAnd, {p.Op(Instruction::CompareLess, {v[0], v[1]}),
                                                   p.Op(Instruction::CompareLess, {v[2], v[3]})});
         },
         "temp_0 < temp_1 && temp_2 < temp_3"},
        {"nested selection", S, S,
         [](P& p, AstOperand** v) {
             // The inner selection becomes the true branch of the outer one and is parenthesised
             // there.
             IAstNode* inner = p.Op(Instruction::ConditionalSelect,
                                    {p.Op(Instruction::CompareLess, {v[1], v[2]}), v[0], v[1]});
             // The outer condition compares temp_0 with temp_3, and temp_2 is the false branch.
             return p.Op(Instruction::ConditionalSelect, {p.Op(Instruction::CompareLess, {v[0], v[3]}), inner, v[2]});
         },
         "temp_0 < temp_3 ? (temp_1 < temp_2 ? temp_0 : temp_1) : temp_2"},
        {"not of a comparison", S, B,
         [](P& p, AstOperand** v) {
             // ! binds tighter than <, so the comparison must be wrapped.
             return p.Op(Instruction::LogicalNot, {p.Op(Instruction::CompareLess, {v[0], v[1]})});
         },
         "!(temp_0 < temp_1)"},
        {"complement of a negative constant", S, S,
         [](P& p, AstOperand**) { return p.Op(Instruction::BitwiseNot, {p.Const(-5)}); }, "~(-5)"},
        {"integer negation", S, S, [](P& p, AstOperand** v) { return p.Op(Instruction::Negate, {v[0]}); },
         "0 - temp_0"},
        {"negation of a negative constant", S, S,
         [](P& p, AstOperand**) { return p.Op(Instruction::Negate, {p.Const(-5)}); }, "0 - -5"},
        // Float negation flips the sign bit, as the guest does: -(+0.0) is -0.0.
        {"float negation of a sum", F, F,
         [](P& p, AstOperand** v) {
             // The sum under a float negation is parenthesised, where an integer negation would
             // print as 0 - x.
             return p.Op(Instruction::Negate | F32, {p.Op(Instruction::Add | F32, {v[0], v[1]})});
         },
         "-(temp_0 + temp_1)"},
        {"float negation as a factor", F, F,
         [](P& p, AstOperand** v) {
             // Even as the right-hand factor, the prefix negation is wrapped: temp_1 * (-temp_0).
             return p.Op(Instruction::Multiply | F32, {v[1], p.Op(Instruction::Negate | F32, {v[0]})});
         },
         "temp_1 * (-temp_0)"},
        {"float negation of a negative constant", F, F,
         [](P& p, AstOperand**) { return p.Op(Instruction::Negate | F32, {p.ConstF(-2.0f)}); }, "-(-2.0)"},
        // GLSL's != is true for NaN; the guest's ordered inequality is not.
        {"ordered float inequality", F, B,
         [](P& p, AstOperand** v) { return p.Op(Instruction::CompareNotEqual | F32, {v[0], v[1]}); },
         "Helper_OrderedNotEqual(temp_0, temp_1)"},
        {"integer inequality", S, B,
         [](P& p, AstOperand** v) { return p.Op(Instruction::CompareNotEqual, {v[0], v[1]}); },
         "temp_0 != temp_1"},
        {"logical shift of a signed value", S, S,
         [](P& p, AstOperand** v) { return p.Op(Instruction::ShiftRightU32, {v[0], p.Const(3)}); },
         "int(uint(temp_0) >> 3)"},
        {"unsigned minimum with all ones", U, U,
         [](P& p, AstOperand** v) { return p.Op(Instruction::MinimumU32, {v[0], p.Const(-1)}); },
         "min(temp_0, 0xFFFFFFFFu)"},
        {"float constant", F, F,
         [](P& p, AstOperand** v) { return p.Op(Instruction::Add | F32, {v[0], p.Const(1065353216)}); },
         "temp_0 + 1.0"},
        {"NaN constant as its bits", F, F,
         [](P& p, AstOperand** v) { return p.Op(Instruction::Add | F32, {v[0], p.Const(0x7FC00000)}); },
         "temp_0 + intBitsToFloat(0x7FC00000)"},
        // Read by a float operation (a float local that is assigned one is
        // declared as an integer instead).
        {"boolean as float", B, F,
         [](P& p, AstOperand** v) { return p.Op(Instruction::Absolute | F32, {v[0]}); },
         "abs(intBitsToFloat((temp_0 ? -1 : 0)))"},
        {"boolean as unsigned", B, U, [](P&, AstOperand** v) { return v[0]; }, "(temp_0 ? 0xFFFFFFFFu : 0u)"},
        {"float as boolean", F, B, [](P&, AstOperand** v) { return v[0]; }, "(floatBitsToInt(temp_0) != 0)"},
        {"unsigned as float", U, F,
         [](P& p, AstOperand** v) { return p.Op(Instruction::Absolute | F32, {v[0]}); }, "abs(uintBitsToFloat(temp_0))"},
        {"sum as boolean", S, B, [](P& p, AstOperand** v) { return p.Op(Instruction::Add, {v[0], v[1]}); },
         "(temp_0 + temp_1 != 0)"},
        {"selection as boolean", S, B,
         [](P& p, AstOperand** v) {
             // A selection assigned to a boolean becomes a test against 0. The selection is
             // wrapped first because ?: binds looser than !=.
             return p.Op(Instruction::ConditionalSelect, {p.Op(Instruction::CompareLess, {v[0], v[1]}), v[0], v[1]});
         },
         "((temp_0 < temp_1 ? temp_0 : temp_1) != 0)"},
        {"scalar component", F, F,
         [](P& p, AstOperand** v) { return p.Op(Instruction::VectorExtract | F32, {v[0], p.Const(1)}); }, "temp_0"},
        {"half packing", F, U,
         [](P& p, AstOperand** v) { return p.Op(Instruction::PackHalf2x16, {v[0], p.ConstF(0.5f)}); },
         "packHalf2x16(vec2(temp_0, 0.5))"},
        {"shuffle", F, F, [](P& p, AstOperand** v) { return p.Op(Instruction::Shuffle, {v[0], p.Const(3)}); },
         "subgroupShuffle(temp_0, 3u)"},
        {"derivative outside fragment shaders", F, F,
         [](P& p, AstOperand** v) { return p.Op(Instruction::Ddx, {v[0]}); }, "0.0"},
        // A float clamp is a saturation: a NaN gives the minimum, where
        // GLSL's clamp is undefined. An integer clamp is GLSL's.
        {"float clamp", F, F,
         [](P& p, AstOperand** v) {
             // The NaN test yields the lower bound, 0.0 here, before GLSL's clamp is reached.
             return p.Op(Instruction::Clamp | F32, {v[0], p.ConstF(0.0f), p.ConstF(1.0f)});
         },
         "(isnan(temp_0) ? 0.0 : clamp(temp_0, 0.0, 1.0))"},
        {"integer clamp", S, S,
         [](P& p, AstOperand** v) { return p.Op(Instruction::Clamp, {v[0], p.Const(0), p.Const(7)}); },
         "clamp(temp_0, 0, 7)"},
    });
}

// The double saturation takes the same form as the float one: its bounds
// are locals, as the IR builds them.
TEST(GlslExpressions, DoubleClampGivesTheMinimumForNaN) {
    // Fresh compute program, so the three doubles are temp_0 to temp_2 and the result is temp_3.
    GlslProgram p(ShaderStage::Compute);
    AstOperand* d[3];
    const float values[] = {0.5f, 0.0f, 1.0f};
    for (int i = 0; i < 3; i++) {
        d[i] = p.Local(AggregateType::FP64);
        // Each double is filled by widening a float constant, so the bounds reach the clamp as
        // locals, not literals.
        p.Assign(p.Main, d[i], p.Op(Instruction::ConvertFP32ToFP64, {p.ConstF(values[i])}));
    }
    AstOperand* result = p.Local(AggregateType::FP64);
    p.Assign(p.Main, result, p.Op(Instruction::Clamp | Instruction::FP64, {d[0], d[1], d[2]}));
    const std::string text = GenerateGlsl(p);
    // For a NaN, the value is temp_1, the lower bound, the same form as the float case's 0.0.
    EXPECT_EQ(LastAssigned(text), "(isnan(temp_0) ? temp_1 : clamp(temp_0, temp_1, temp_2))");
    EXPECT_EQ(CompileError(text, ShaderStage::Compute), "") << text;
}

// A float minimum or maximum returns the number when one operand is a NaN,
// where GLSL's min and max leave the result undefined: it calls a helper
// that tests both operands first, declared once for each precision the
// program uses (a double helper in a program without doubles would make
// glslang ask for Float64). In the module glslang makes of the text the
// host's min and max stay inside the helpers, one call per use, so a
// constant NaN operand reaches the NaN tests, not them. Integer minimum and
// maximum stay GLSL's.
TEST(GlslExpressions, FloatMinMaxReturnTheNumberForNaN) {
    // A NaN given by its word. As the expected lines show, it is printed as intBitsToFloat of that
    // word.
    const float nan = std::bit_cast<float>(0x7FC00000u);
    GlslProgram p(ShaderStage::Compute);
    // The locals are f = temp_0, d = temp_1 and i = temp_2, the names the expected lines use.
    AstOperand* f = p.Local(AggregateType::FP32);
    AstOperand* d = p.Local(AggregateType::FP64);
    AstOperand* i = p.Local(AggregateType::S32);
    // The NaN constant is the first operand here and the second in the next line, so both operand
    // positions of the float helpers are exercised.
    p.Assign(p.Main, f, p.Op(Instruction::Maximum | F32, {p.ConstF(nan), p.ConstF(0.0f)}));
    p.Assign(p.Main, f, p.Op(Instruction::Minimum | F32, {f, p.ConstF(nan)}));
    p.Assign(p.Main, d, p.Op(Instruction::ConvertFP32ToFP64, {p.ConstF(nan)}));
    // The same double local passed twice still goes through the double helper.
    p.Assign(p.Main, d, p.Op(Instruction::Minimum | Instruction::FP64, {d, d}));
    p.Assign(p.Main, d, p.Op(Instruction::Maximum | Instruction::FP64, {d, d}));
    // The integer minimum and maximum on temp_2 stay GLSL's min and max, with the constants
    // printed as -5 and 7.
    p.Assign(p.Main, i, p.Op(Instruction::Minimum, {i, p.Const(-5)}));
    p.Assign(p.Main, i, p.Op(Instruction::Maximum, {i, p.Const(7)}));
    std::string text = GenerateGlsl(p);
    EXPECT_TRUE(HasLines(text, {"    temp_0 = Helper_MaxNum(intBitsToFloat(0x7FC00000), 0.0);",
                                "    temp_0 = Helper_MinNum(temp_0, intBitsToFloat(0x7FC00000));"}))
        << text;
    EXPECT_TRUE(HasLines(text, {"    temp_1 = Helper_MinNum(temp_1, temp_1);",
                                "    temp_1 = Helper_MaxNum(temp_1, temp_1);", "    temp_2 = min(temp_2, -5);",
                                "    temp_2 = max(temp_2, 7);"}))
        << text;
    // Both precisions are used above, so each gets its own pair of helpers. Each helper tests x,
    // then y, for NaN, and calls min or max only when neither is NaN.
    for (const char* type : {"float", "double"}) {
        const std::string t = type;
        EXPECT_TRUE(HasLines(text, {t + " Helper_MinNum(" + t + " x, " + t + " y)\n{\n" +
                                        "    return isnan(x) ? y : isnan(y) ? x : min(x, y);\n}\n\n" + t +
                                        " Helper_MaxNum(" + t + " x, " + t + " y)\n{\n" +
                                        "    return isnan(x) ? y : isnan(y) ? x : max(x, y);\n}",
                                    ""}))
            << text;
    }
    // The compiled module is disassembled to check what glslang made of the helpers and their
    // calls.
    std::string module = CompiledDisassembly(text, ShaderStage::Compute);
    ASSERT_NE(module, "") << CompileError(text, ShaderStage::Compute) << "\n" << text;
    const std::size_t mainAt = module.find("%main = OpFunction ");
    ASSERT_NE(mainAt, std::string::npos) << module;
    // Only main's body, from its OpFunction to the next OpFunctionEnd, is searched. The helpers'
    // own bodies are not counted in the next two checks.
    const std::string mainBody = module.substr(mainAt, module.find("OpFunctionEnd", mainAt) - mainAt);
    // Four calls: the two float and two double uses. The integer minimum and maximum are not
    // calls.
    EXPECT_EQ(Lines(mainBody, "OpFunctionCall").size(), 4u) << module;
    // The integer SMin and SMax lines do not match these names, so any match would mean a float
    // min or max had moved out of a helper into main.
    EXPECT_EQ(Lines(mainBody, "FMin").size() + Lines(mainBody, "FMax").size(), 0u) << module;
    // Eight NaN tests in the whole module, two in each of the four helpers.
    EXPECT_EQ(Lines(module, "OpIsNan").size(), 8u) << module;

    // A program with only a float minimum must declare only the float helpers. A double helper
    // would make the module need the Float64 capability, which the last check rules out.
    GlslProgram q(ShaderStage::Compute);
    AstOperand* g = q.Local(AggregateType::FP32);
    q.Assign(q.Main, g, q.Op(Instruction::Minimum | F32, {g, q.ConstF(1.0f)}));
    text = GenerateGlsl(q);
    EXPECT_TRUE(Contains(text, "float Helper_MinNum(float x, float y)")) << text;
    EXPECT_FALSE(Contains(text, "double")) << text;
    module = CompiledDisassembly(text, ShaderStage::Compute);
    ASSERT_NE(module, "") << CompileError(text, ShaderStage::Compute) << "\n" << text;
    EXPECT_FALSE(Contains(module, "Float64")) << module;
}

// A helper the text calls is declared even when only a block's condition
// calls it.
TEST(GlslExpressions, HelpersForConditions) {
    GlslProgram p(ShaderStage::Compute);
    AstOperand* f = p.Local(AggregateType::FP32);
    p.Assign(p.Main, f, p.ConstF(1.0f));
    // The do-while's condition is the only use of the ordered inequality in this program.
    AstBlock* loop = p.Block(p.Main, AstBlockType::DoWhile,
                             p.Op(Instruction::CompareNotEqual | F32, {f, p.ConstF(0.0f)}));
    // The loop body halves temp_0, so the block has a statement besides its condition.
    p.Assign(loop, f, p.Op(Instruction::Multiply | F32, {f, p.ConstF(0.5f)}));
    std::string text = GenerateGlsl(p);
    // True only when x < y or x > y, so the helper is false when either operand is NaN.
    EXPECT_TRUE(HasLines(text, {"bool Helper_OrderedNotEqual(float x, float y)\n{\n    return x < y || x > y;\n}",
                                ""}));
    // The condition is printed on the do-while's closing while, calling the helper.
    EXPECT_TRUE(HasLines(text, {"    while (Helper_OrderedNotEqual(temp_0, 0.0));"}));
    EXPECT_EQ(CompileError(text, ShaderStage::Compute), "");

    // Here the only use is a double comparison in an if condition, so only the double helper may
    // be declared.
    GlslProgram q(ShaderStage::Compute);
    AstOperand* d = q.Local(AggregateType::FP64);
    q.Assign(q.Main, d, q.Op(Instruction::ConvertFP32ToFP64, {q.ConstF(1.0f)}));
    AstBlock* branch =
        q.Block(q.Main, AstBlockType::If, q.Op(Instruction::CompareNotEqual | Instruction::FP64, {d, d}));
    // The return gives the if block a statement to print.
    q.Add(branch, q.Op(Instruction::Return, {}));
    text = GenerateGlsl(q);
    EXPECT_TRUE(HasLines(text, {"bool Helper_OrderedNotEqual(double x, double y)\n{\n    return x < y || x > y;\n}",
                                ""}));
    EXPECT_FALSE(Contains(text, "Helper_OrderedNotEqual(float"));
    EXPECT_TRUE(HasLines(text, {"    if (Helper_OrderedNotEqual(temp_0, temp_0))"}));
    EXPECT_EQ(CompileError(text, ShaderStage::Compute), "");
}

// In a fragment shader the derivative keeps its GLSL form. Compare the compute case above, where
// Ddx gives 0.0.
TEST(GlslExpressions, FragmentOnlyOperations) {
    using P = GlslProgram;
    const auto F = AggregateType::FP32;
    const auto U = AggregateType::U32;
    RunCases({{"derivative", F, F, [](P& p, AstOperand** v) { return p.Op(Instruction::Ddy, {v[0]}); },
               "dFdy(temp_0)"},
              {"half unpacking", U, F,
               [](P& p, AstOperand** v) {
                   // UnpackHalf2x16 yields a vec2.
                   AstOperation* op = p.Op(Instruction::UnpackHalf2x16, {v[0]});
                   // Index selects the component read from the unpacked vec2: 1 gives .y.
                   op->Index = 1;
                   return op;
               },
               "unpackHalf2x16(temp_0).y"}},
             ShaderStage::Fragment);
}

TEST(GlslExpressions, BallotSpellingFollowsTheHostExtension) {
    struct Case {
        bool Arb;
        int32_t Index;
        const char* Expected;
    };
    // The ARB ballot is unpacked to two words, so index 2 is past its end and gives the constant
    // 0u. The uvec4 from subgroupBallot reaches .w at index 3.
    const Case cases[] = {
        {true, 1, "unpackUint2x32(ballotARB(temp_0)).y"},
        {true, 2, "0u"},
        {false, 1, "subgroupBallot(temp_0).y"},
        {false, 3, "subgroupBallot(temp_0).w"},
    };
    for (const Case& c : cases) {
        GlslProgram p(ShaderStage::Compute);
        // Only the ballot capability differs between the cases.
        p.Host.HasArbShaderBallot = c.Arb;
        AstOperand* b = p.Local(AggregateType::Bool);
        p.Assign(p.Main, b, p.Const(1));
        AstOperand* r = p.Local(AggregateType::U32);
        AstOperation* ballot = p.Op(Instruction::Ballot, {b});
        // Index picks which 32-bit word of the ballot mask the assignment reads.
        ballot->Index = c.Index;
        p.Assign(p.Main, r, ballot);
        std::string text = GenerateGlsl(p);
        EXPECT_EQ(LastAssigned(text), c.Expected);
        EXPECT_EQ(CompileError(text, ShaderStage::Compute), "") << text;
    }
}

// Returns take the function's own result type: nothing from a void
// function, an undefined value from a function with a result given none.
TEST(GlslExpressions, ReturnsAndStatementsWithoutText) {
    GlslProgram p(ShaderStage::Vertex);
    // fun1 has an S32 result, so its returns follow the integer type.
    auto* withResult = p.AddFunction("fun1", AggregateType::S32, {}, {});
    // The constant 1 used as a condition is printed as true.
    AstBlock* branch = p.Block(withResult->MainBlock, AstBlockType::If, p.Const(1));
    // A float 1.0 returned from the int function is printed as its word, 0x3F800000, in the
    // function's own type.
    p.Add(branch, p.Op(Instruction::Return, {p.ConstF(1.0f)}));
    // A bare return in a function with a result prints "return undef;".
    p.Add(withResult->MainBlock, p.Op(Instruction::Return, {}));
    // Of these two barriers, main shows one line, memoryBarrier(), in this vertex shader, per the
    // expected statements below.
    p.Add(p.Main, p.Op(Instruction::Barrier, {}));
    p.Add(p.Main, p.Op(Instruction::GroupMemoryBarrier, {}));
    // main has no result, so the value 3 is dropped and the statement is a bare return.
    p.Add(p.Main, p.Op(Instruction::Return, {p.Const(3)}));
    std::string text = GenerateGlsl(p);
    EXPECT_TRUE(HasLines(text, {"int fun1()", "{", "    if (true)", "    {", "        return 0x3F800000;", "    }",
                                "    return undef;", "}"}))
        << text;
    EXPECT_EQ(Joined(MainStatements(text)), "    memoryBarrier();\n    return;\n");
    EXPECT_EQ(CompileError(text, ShaderStage::Vertex), "");
}

TEST(GlslExpressions, FailuresNameTheTypes) {
    GlslProgram p(ShaderStage::Compute);
    AstOperand* f = p.Local(AggregateType::FP32);
    AstOperand* d = p.Local(AggregateType::FP64);
    // Assigning an FP32 local to an FP64 one needs a reinterpretation between types of different
    // widths. Generation rejects it with an ArgumentException naming both types.
    p.Assign(p.Main, d, f);
    try {
        GenerateGlsl(p);
        // Reached only if generation returns without throwing.
        ADD_FAILURE();
    } catch (const Zerivox::Common::ArgumentException& e) {
        EXPECT_STREQ(e.what(), "Invalid reinterpret cast from \"FP32\" to \"FP64\".");
    }
    // GLSL would quietly compute these in float; the operations exist for
    // floats only.
    for (Instruction inst : {Instruction::Floor, Instruction::Modulo, Instruction::FusedMultiplyAdd}) {
        GlslProgram r(ShaderStage::Compute);
        AstOperand* i = r.Local(AggregateType::S32);
        // Each instruction gets the integer local as all three operands. The expected message is
        // built from InstructionName, so it follows the instruction under test.
        r.Assign(r.Main, i, r.Op(inst, {i, i, i}));
        try {
            GenerateGlsl(r);
            ADD_FAILURE();
        } catch (const Zerivox::Common::InvalidOperationException& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string(IntermediateRepresentation::InstructionName(inst)) + " has no integer form.");
        }
    }

    // Operations of one stage only fail, named, in any other.
    struct StageCase {
        ShaderStage Stage;
        Instruction Inst;
        const char* Message;
    };
    // Discard in compute, EmitVertex in vertex and EndPrimitive in fragment. Each message names
    // the instruction and the stage.
    const StageCase stageCases[] = {
        {ShaderStage::Compute, Instruction::Discard, "Discard cannot run in a Compute shader."},
        {ShaderStage::Vertex, Instruction::EmitVertex, "EmitVertex cannot run in a Vertex shader."},
        {ShaderStage::Fragment, Instruction::EndPrimitive, "EndPrimitive cannot run in a Fragment shader."},
    };
    for (const StageCase& c : stageCases) {
        GlslProgram s(c.Stage);
        // The operation alone in main is enough to trigger the failure.
        s.Add(s.Main, s.Op(c.Inst, {}));
        try {
            GenerateGlsl(s);
            ADD_FAILURE() << c.Message;
        } catch (const Zerivox::Common::InvalidOperationException& e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
    }

    GlslProgram q(ShaderStage::Compute);
    // The first input of this storage-buffer load is a local, not a constant, which generation
    // refuses with the message below.
    q.Add(q.Main, q.Op(Instruction::Load, StorageKind::StorageBuffer, {q.Local(AggregateType::S32), q.Const(0)}));
    try {
        GenerateGlsl(q);
        ADD_FAILURE();
    } catch (const Zerivox::Common::InvalidOperationException& e) {
        EXPECT_STREQ(e.what(), "First input of Load with StorageBuffer storage must be a constant operand.");
    }
}

// Atomics take the memory location first; signed minimum and maximum on a
// storage buffer go through its signed view, so that glslang picks the
// signed atomic (the buffer's words are unsigned). Signed ones on shared
// memory never get here: for GLSL the translator turns them into
// compare-and-swap loops first.
TEST(GlslExpressions, AtomicsOnBuffersAndSharedMemoryUseTheirViews) {
    GlslProgram p(ShaderStage::Compute);
    // A buffer whose only field, data, is an unsigned array. The expected text shows it at set 0,
    // binding 1, std430.
    StructureType fields({StructureField(AggregateType::Array | AggregateType::U32, "data", 0)});
    p.Properties.AddOrUpdateStorageBuffer(SIR::BufferDefinition(SIR::BufferLayout::Std430, 0, 1, "sb", fields));
    p.Properties.AddSharedMemory(SIR::MemoryDefinition("shared_memory", AggregateType::Array | AggregateType::U32, 64));
    // The locals are i = temp_0, r = temp_1 and u = temp_2.
    AstOperand* i = p.Local(AggregateType::S32);
    AstOperand* r = p.Local(AggregateType::S32);
    AstOperand* u = p.Local(AggregateType::U32);
    p.Assign(p.Main, i, p.Const(2));
    // The signed minimum is printed on the view sb_s32, the same binding redeclared with an int
    // array, so -7 stays a signed literal.
    p.Assign(p.Main, r, p.Op(Instruction::AtomicMinS32, StorageKind::StorageBuffer, {p.Const(1), p.Const(0), i, p.Const(-7)}));
    // The unsigned maximum stays on sb. There -7 becomes 2^32 - 7 = 0xFFFFFFF9u.
    p.Assign(p.Main, u, p.Op(Instruction::AtomicMaxU32, StorageKind::StorageBuffer, {p.Const(1), p.Const(0), i, p.Const(-7)}));
    // The shared-memory atomics take one operand fewer than the buffer ones: the index i, then the
    // value, printed as 5u.
    p.Assign(p.Main, u, p.Op(Instruction::AtomicAdd, StorageKind::SharedMemory, {p.Const(0), i, p.Const(5)}));
    // The signed local r, given last, is converted to uint(temp_1) to fit the unsigned shared
    // memory.
    p.Assign(p.Main, u, p.Op(Instruction::AtomicCompareAndSwap, StorageKind::SharedMemory, {p.Const(0), i, p.Const(5), r}));
    std::string text = GenerateGlsl(p);
    EXPECT_TRUE(HasLines(text, {"layout (set = 0, binding = 1, std430) buffer _sb_s32", "{", "    layout (offset = 0) int data[];",
                                "} sb_s32;", ""}))
        << text;
    EXPECT_TRUE(HasLines(text, {"    temp_1 = atomicMin(sb_s32.data[temp_0], -7);",
                                "    temp_2 = atomicMax(sb.data[temp_0], 0xFFFFFFF9u);",
                                "    temp_2 = atomicAdd(shared_memory[temp_0], 5u);",
                                "    temp_2 = atomicCompSwap(shared_memory[temp_0], 5u, uint(temp_1));"}))
        << text;
    std::string disassembly = CompiledDisassembly(text, ShaderStage::Compute);
    ASSERT_NE(disassembly, "") << CompileError(text, ShaderStage::Compute);
    // Exactly one signed and one unsigned atomic reach the module, so the signed view led glslang
    // to the signed instruction.
    EXPECT_EQ(Lines(disassembly, "OpAtomicSMin").size(), 1u);
    EXPECT_EQ(Lines(disassembly, "OpAtomicUMax").size(), 1u);
}

// Float literals come back from glslang as the very constants they were
// made of.
TEST(GlslExpressions, GlslangReadsFloatLiteralsBackToTheirBits) {
    GlslProgram p(ShaderStage::Compute);
    // A buffer of float elements, so each stored integer constant is written into a float element.
    StructureType fields({StructureField(AggregateType::Array | AggregateType::FP32, "data", 0)});
    p.Properties.AddOrUpdateStorageBuffer(SIR::BufferDefinition(SIR::BufferLayout::Std430, 0, 1, "sb", fields));
    std::set<uint32_t> expected;
    // Seed of a linear congruential sequence; the uint32_t arithmetic wraps modulo 2^32.
    uint32_t bits = 0x2468ACE1u;
    int32_t index = 0;
    // Runs until 3000 distinct finite patterns are stored. index advances only for kept patterns,
    // so each element gets exactly one value.
    while (expected.size() < 3000) {
        bits = bits * 1664525u + 1013904223u;
        float value = std::bit_cast<float>(bits);
        // Infinities and NaNs are skipped, as are duplicates, so the set counts distinct finite
        // values only.
        if (!std::isfinite(value) || !expected.insert(bits).second)
            continue;
        // Each pattern is passed as an integer constant and stored into a float element.
        p.Add(p.Main, p.Op(Instruction::Store, StorageKind::StorageBuffer,
                           {p.Const(1), p.Const(0), p.Const(index++), p.Const(static_cast<int32_t>(bits))}));
    }
    std::string text = GenerateGlsl(p);
    Zerivox::TestTools::GlslCompileResult compiled = Zerivox::TestTools::CompileGlsl(text, ShaderStage::Compute);
    ASSERT_TRUE(compiled.Ok) << compiled.Error;
    // Opcode 22 is OpTypeFloat, so this collects every 32-bit float constant of the module. Each
    // stored pattern must be among them, bit for bit.
    const std::set<uint64_t> constants = ConstantsOf(compiled.Words, 22, 32);
    for (uint32_t expectedBits : expected)
        EXPECT_TRUE(constants.count(expectedBits)) << std::hex << expectedBits;
}

// A float constant widened to a double keeps its exact value through
// glslang, which reads a float literal as the double its digits name: a
// literal only where its digits are the float's value, else the word.
TEST(GlslExpressions, FloatConstantsWidenToTheirOwnDoubles) {
    struct Case {
        uint32_t Bits;
        const char* Expected;
    };
    const Case cases[] = {
        {0x3DCCCCCDu, "double(intBitsToFloat(0x3DCCCCCD))"}, // 0.1f, not 0.100000001
        {0x3EAAA000u, "double(intBitsToFloat(0x3EAAA000))"}, // the half 0.333251953125
        {0x00000001u, "double(intBitsToFloat(1))"},          // the least subnormal
        {0x3F800000u, "double(1.0)"},
        {0xC0200000u, "double(-2.5)"},
        {0x80000000u, "double(-0.0)"},
        {0x501502F9u, "double(1E+10)"},
        {0x7FC00000u, "double(intBitsToFloat(0x7FC00000))"},
    };
    for (const Case& c : cases) {
        GlslProgram p(ShaderStage::Compute);
        AstOperand* d = p.Local(AggregateType::FP64);
        // The float is given by its bits through an integer constant, then widened to double.
        p.Assign(p.Main, d, p.Op(Instruction::ConvertFP32ToFP64, {p.Const(static_cast<int32_t>(c.Bits))}));
        std::string text = GenerateGlsl(p);
        EXPECT_EQ(LastAssigned(text), c.Expected);
    }
    {
        GlslProgram p(ShaderStage::Compute);
        AstOperand* f = p.Local(AggregateType::FP32);
        // Here the float comes from a local, not a constant.
        p.Assign(p.Main, f, p.ConstF(0.1f));
        AstOperand* d = p.Local(AggregateType::FP64);
        p.Assign(p.Main, d, p.Op(Instruction::ConvertFP32ToFP64, {f}));
        // Widening a local is a plain double() of the local, with no literal involved.
        EXPECT_EQ(LastAssigned(GenerateGlsl(p)), "double(temp_0)");
    }

    // What glslang makes of it: every double constant of the module is the
    // widened value of one of the floats, and every float arrives, as that
    // double or as its word.
    GlslProgram p(ShaderStage::Compute);
    // Converting a float to a double is exact, so this holds the exact double of each float.
    std::set<uint64_t> widened;
    std::set<uint32_t> floats;
    // A second seed for the same linear congruential step.
    uint32_t bits = 0x51ED270Bu;
    while (floats.size() < 2000) {
        bits = bits * 1664525u + 1013904223u;
        // Every other one with few significant bits, so that many have
        // short exact literals.
        uint32_t pattern = floats.size() % 2 == 0 ? bits : bits & 0xFFFC0000u;
        float value = std::bit_cast<float>(pattern);
        // Non-finite and repeated patterns are dropped, so floats holds exactly 2000 distinct
        // finite values at the end.
        if (!std::isfinite(value) || !floats.insert(pattern).second)
            continue;
        widened.insert(std::bit_cast<uint64_t>(static_cast<double>(value)));
        AstOperand* d = p.Local(AggregateType::FP64);
        // Each pattern gets its own double local, so every conversion is a separate statement of
        // main.
        p.Assign(p.Main, d, p.Op(Instruction::ConvertFP32ToFP64, {p.Const(static_cast<int32_t>(pattern))}));
    }
    std::string text = GenerateGlsl(p);
    Zerivox::TestTools::GlslCompileResult compiled = Zerivox::TestTools::CompileGlsl(text, ShaderStage::Compute);
    ASSERT_TRUE(compiled.Ok) << compiled.Error;
    // The module's 64-bit float constants and its 32-bit integer constants. A float printed as its
    // word appears among the integer constants, through intBitsToFloat.
    const std::set<uint64_t> doubles = ConstantsOf(compiled.Words, 22, 64);
    const std::set<uint64_t> ints = ConstantsOf(compiled.Words, 21, 32);
    // No double constant may appear that is not the exact widened value of one of the floats.
    for (uint64_t d : doubles)
        EXPECT_TRUE(widened.count(d)) << std::hex << d;
    int literals = 0;
    for (uint32_t f : floats) {
        // Counts the floats whose exact double is among the module's constants.
        bool asDouble = doubles.count(std::bit_cast<uint64_t>(static_cast<double>(std::bit_cast<float>(f)))) != 0;
        literals += asDouble ? 1 : 0;
        // A float that is not there as a double must appear as its word.
        EXPECT_TRUE(asDouble || ints.count(f)) << std::hex << f;
    }
    // Both forms were met.
    EXPECT_GT(literals, 0);
    // Together with the check above, at least one float arrived as a double literal and at least
    // one did not, so both forms were exercised.
    EXPECT_LT(literals, static_cast<int>(floats.size()));
}

// Vulkan GLSL has no gl_InstanceID or gl_VertexID; the guest's instance and
// vertex numbers count from the draw's first instance and vertex.
TEST(GlslIoMap, InstanceAndVertexNumbers) {
    GlslProgram p(ShaderStage::Vertex);
    AstOperand* i = p.Local(AggregateType::S32);
    // The IoVariable's number is the input load's only operand.
    p.Assign(p.Main, i, p.Op(Instruction::Load, StorageKind::Input, {p.Const(static_cast<int32_t>(IoVariable::InstanceId))}));
    p.Assign(p.Main, i, p.Op(Instruction::Load, StorageKind::Input, {p.Const(static_cast<int32_t>(IoVariable::VertexId))}));
    std::string text = GenerateGlsl(p);
    // Each number is the Vulkan index minus its base, so the count starts from the draw's first
    // instance or vertex.
    EXPECT_TRUE(HasLines(text, {"    temp_0 = (gl_InstanceIndex - gl_BaseInstanceARB);",
                                "    temp_0 = (gl_VertexIndex - gl_BaseVertexARB);"}))
        << text;
    std::string disassembly = CompiledDisassembly(text, ShaderStage::Vertex);
    ASSERT_NE(disassembly, "") << CompileError(text, ShaderStage::Vertex);
    // The base instance must survive into the module as the BaseInstance built-in, beside
    // VertexIndex.
    EXPECT_TRUE(Contains(disassembly, "BuiltIn BaseInstance"));
    EXPECT_TRUE(Contains(disassembly, "BuiltIn VertexIndex"));
}

TEST(GlslIoMap, VariablesByStageAndHost) {
    GlslProgram geometry(ShaderStage::Geometry);
    GlslProgram fragment(ShaderStage::Fragment);
    // arb turns on ARB ballot. khr keeps the defaults, under which the KHR subgroup names are
    // expected.
    Translation::HostCapabilities arb;
    arb.HasArbShaderBallot = true;
    Translation::HostCapabilities khr;
    using Glsl::Instructions::IoMap;
    struct Case {
        GlslProgram* Program;
        const Translation::HostCapabilities* Host;
        IoVariable Variable;
        bool IsOutput;
        const char* Name;
        AggregateType Type;
    };
    // The same PrimitiveId reads gl_PrimitiveIDIn as a geometry input, but gl_PrimitiveID as a
    // geometry output and as a fragment input. The lane mask under ARB is a 64-bit value unpacked
    // to a uvec2, under KHR a uvec4. Invalid gives an empty name and the Invalid type.
    const Case cases[] = {
        {&geometry, &khr, IoVariable::PrimitiveId, false, "gl_PrimitiveIDIn", AggregateType::S32},
        {&geometry, &khr, IoVariable::PrimitiveId, true, "gl_PrimitiveID", AggregateType::S32},
        {&fragment, &khr, IoVariable::PrimitiveId, false, "gl_PrimitiveID", AggregateType::S32},
        {&fragment, &arb, IoVariable::SubgroupLtMask, false, "unpackUint2x32(gl_SubGroupLtMaskARB)",
         AggregateType::Vector2 | AggregateType::U32},
        {&fragment, &khr, IoVariable::SubgroupLtMask, false, "gl_SubgroupLtMask",
         AggregateType::Vector4 | AggregateType::U32},
        {&fragment, &arb, IoVariable::SubgroupLaneId, false, "gl_SubGroupInvocationARB", AggregateType::U32},
        {&fragment, &khr, IoVariable::FragmentCoord, false, "gl_FragCoord",
         AggregateType::Vector4 | AggregateType::FP32},
        {&fragment, &khr, IoVariable::Invalid, false, "", AggregateType::Invalid},
    };
    for (const Case& c : cases) {
        // These cases pass -1 and 0 in the places where the user-defined calls below pass
        // attribute 3 and component 2.
        auto [name, type] = IoMap::GetGlslVariable(*c.Program->Definitions, *c.Host, c.Variable, -1, 0, c.IsOutput,
                                                   false);
        EXPECT_EQ(name, c.Name);
        EXPECT_EQ(type, c.Type) << c.Name;
    }
    // Position counts as per vertex in tessellation evaluation with the flag false and in
    // tessellation control with it true. It does not in the other two calls.
    EXPECT_TRUE(IoMap::IsPerVertexBuiltIn(ShaderStage::TessellationEvaluation, IoVariable::Position, false));
    EXPECT_FALSE(IoMap::IsPerVertexBuiltIn(ShaderStage::TessellationEvaluation, IoVariable::Position, true));
    EXPECT_TRUE(IoMap::IsPerVertexBuiltIn(ShaderStage::TessellationControl, IoVariable::Position, true));
    EXPECT_FALSE(IoMap::IsPerVertexBuiltIn(ShaderStage::Vertex, IoVariable::Position, false));

    // A user output captured as a lone component is a variable of its own.
    Translation::TransformFeedbackOutputArray xfb{};
    // Sets up one transform feedback capture at the slot for user attribute 3, component 2, the
    // variable the calls below ask for.
    xfb[32 + 4 * 3 + 2] = Translation::TransformFeedbackOutput(0, 0, 4);
    GlslProgram vertex(ShaderStage::Vertex, {}, 1, OutputTopology::TriangleStrip, 3, xfb);
    // Transform feedback must be on for the capture to shape the output's name.
    vertex.Definitions->TransformFeedbackEnabled = true;
    // With the capture, component 2 of attribute 3 becomes a variable of its own, named with its z
    // component.
    EXPECT_EQ(IoMap::GetGlslVariable(*vertex.Definitions, khr, IoVariable::UserDefined, 3, 2, true, false).first,
              "out_attr3_z");
    // With the last flag set, the same output is named patch_attr_3 instead.
    EXPECT_EQ(IoMap::GetGlslVariable(*vertex.Definitions, khr, IoVariable::UserDefined, 3, 2, true, true).first,
              "patch_attr_3");
    // The geometry program has no capture, so the output stays the whole attribute, out_attr3.
    EXPECT_EQ(IoMap::GetGlslVariable(*geometry.Definitions, khr, IoVariable::UserDefined, 3, 2, true, false).first,
              "out_attr3");
}

} // namespace
