// The types locals are declared with, and the type moves of words are
// written in: a word that arrives as an integer stays an integer until
// something computes with it as a float. GLSL leaves the float of a NaN
// pattern unspecified, so a word carried through a float local could reach a
// compare-and-swap, an index or a store changed.
#include "GlslTestSupport.h"

#include <functional>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/CodeGen/Glsl/CodeGenContext.h"

using namespace Zerivox::Graphics::Shader::Testing;
using namespace Zerivox::Graphics::Shader;

namespace {

constexpr Instruction F32 = Instruction::FP32;

struct LocalCase {
    const char* Name;
    // Builds main's statements; locals are taken in the order named
    // temp_0, temp_1, ...
    std::function<void(GlslProgram&)> Build;
    std::vector<std::string> Declarations;
    std::vector<std::string> Statements;
};

// A storage buffer "sb" (binding 1) of words.
void AddWords(GlslProgram& p) {
    StructureType fields({StructureField(AggregateType::Array | AggregateType::U32, "data", 0)});
    p.Properties.AddOrUpdateStorageBuffer(SIR::BufferDefinition(SIR::BufferLayout::Std430, 0, 1, "sb", fields));
}

IAstNode* LoadWord(GlslProgram& p, int32_t index) {
    return p.Op(Instruction::Load, StorageKind::StorageBuffer, {p.Const(1), p.Const(0), p.Const(index)});
}

TEST(GlslLocalTypes, IntegerWordsStayIntegers) {
    const auto F = AggregateType::FP32;
    const auto S = AggregateType::S32;
    const auto U = AggregateType::U32;
    const auto B = AggregateType::Bool;
    const std::vector<LocalCase> cases = {
        // The structurer types every load's local as a float.
        {"loaded word compared by a compare-and-swap loop",
         [=](GlslProgram& p) {
             AddWords(p);
             AstOperand* word = p.Local(F);
             AstOperand* lower = p.Local(S);
             AstOperand* old = p.Local(U);
             AstOperand* again = p.Local(B);
             AstBlock* loop = p.Block(p.Main, AstBlockType::DoWhile, again);
             p.Assign(loop, word, LoadWord(p, 0));
             p.Assign(loop, lower, p.Op(Instruction::Minimum, {word, p.Const(-5)}));
             p.Assign(loop, old,
                      p.Op(Instruction::AtomicCompareAndSwap, StorageKind::StorageBuffer,
                           {p.Const(1), p.Const(0), p.Const(0), word, lower}));
             p.Assign(loop, again, p.Op(Instruction::CompareNotEqual, {old, word}));
         },
         {"    precise uint temp_0;"},
         {"    do", "    {", "        temp_0 = sb.data[0];", "        temp_1 = min(int(temp_0), -5);",
          "        temp_2 = atomicCompSwap(sb.data[0], temp_0, uint(temp_1));",
          "        temp_3 = int(temp_2) != int(temp_0);", "    }", "    while (temp_3);"}},
        {"word moved from one memory to another",
         [=](GlslProgram& p) {
             AddWords(p);
             AstOperand* word = p.Local(F);
             p.Assign(p.Main, word, LoadWord(p, 0));
             p.Add(p.Main,
                   p.Op(Instruction::Store, StorageKind::StorageBuffer, {p.Const(1), p.Const(0), p.Const(1), word}));
         },
         {"    precise uint temp_0;"},
         {"    temp_0 = sb.data[0];", "    sb.data[1] = temp_0;"}},
        // The copy is met before the local it copies turns.
        {"copy of a copy of a loaded word",
         [=](GlslProgram& p) {
             AddWords(p);
             AstOperand* second = p.Local(F);
             AstOperand* first = p.Local(F);
             AstOperand* word = p.Local(F);
             p.Assign(p.Main, second, first);
             p.Assign(p.Main, first, word);
             p.Assign(p.Main, word, LoadWord(p, 0));
         },
         {"    precise uint temp_0;", "    precise uint temp_1;", "    precise uint temp_2;"},
         {"    temp_0 = temp_1;", "    temp_1 = temp_2;", "    temp_2 = sb.data[0];"}},
        {"float result and float constant keep a float local",
         [=](GlslProgram& p) {
             AddWords(p);
             AstOperand* sum = p.Local(F);
             p.Assign(p.Main, sum, p.ConstF(0.5f));
             p.Assign(p.Main, sum, p.Op(Instruction::Add | F32, {LoadWord(p, 0), p.ConstF(1.0f)}));
         },
         {"    precise float temp_0;"},
         {"    temp_0 = 0.5;", "    temp_0 = uintBitsToFloat(sb.data[0]) + 1.0;"}},
        // One integer write among float ones: the floats are stored as
        // their bits, the word unchanged.
        {"integer and float values into one local",
         [=](GlslProgram& p) {
             AddWords(p);
             AstOperand* mixed = p.Local(F);
             p.Assign(p.Main, mixed, p.Op(Instruction::Add | F32, {p.ConstF(1.0f), p.ConstF(2.0f)}));
             p.Assign(p.Main, mixed, LoadWord(p, 0));
             p.Add(p.Main, p.Op(Instruction::Store, StorageKind::StorageBuffer,
                                {p.Const(1), p.Const(0), p.Const(1), p.Op(Instruction::Add | F32, {mixed, mixed})}));
         },
         {"    precise uint temp_0;"},
         {"    temp_0 = floatBitsToUint(1.0 + 2.0);", "    temp_0 = sb.data[0];",
          "    sb.data[1] = floatBitsToUint(uintBitsToFloat(temp_0) + uintBitsToFloat(temp_0));"}},
        // True is all ones, -1, a NaN pattern as a float.
        {"boolean into a float local",
         [=](GlslProgram& p) {
             AstOperand* a = p.Local(S);
             AstOperand* flag = p.Local(F);
             p.Assign(p.Main, a, p.Const(3));
             p.Assign(p.Main, flag, p.Op(Instruction::CompareLess, {a, p.Const(7)}));
         },
         {"    precise int temp_1;"},
         {"    temp_0 = 3;", "    temp_1 = (temp_0 < 7 ? -1 : 0);"}},
        // The structurer makes a select a float one when its first reader
        // takes a float; the words it chooses between stay integers.
        {"select between integer words",
         [=](GlslProgram& p) {
             AddWords(p);
             AstOperand* a = p.Local(U);
             AstOperand* b = p.Local(S);
             AstOperand* chosen = p.Local(F);
             p.Assign(p.Main, a, LoadWord(p, 0));
             p.Assign(p.Main, b, p.Const(-1));
             p.Assign(
                 p.Main, chosen,
                 p.Op(Instruction::ConditionalSelect | F32, {p.Op(Instruction::CompareLess, {b, p.Const(0)}), a, b}));
         },
         {"    precise uint temp_2;"},
         {"    temp_0 = sb.data[0];", "    temp_1 = -1;", "    temp_2 = temp_1 < 0 ? temp_0 : uint(temp_1);"}},
        // The select is met before the local it carries turns.
        {"select of a word loaded later in the text",
         [=](GlslProgram& p) {
             AddWords(p);
             AstOperand* chosen = p.Local(F);
             AstOperand* word = p.Local(F);
             AstOperand* again = p.Local(B);
             AstBlock* loop = p.Block(p.Main, AstBlockType::DoWhile, again);
             p.Assign(loop, chosen, p.Op(Instruction::ConditionalSelect | F32, {again, word, p.Const(0)}));
             p.Assign(loop, word, LoadWord(p, 0));
             p.Assign(loop, again, p.Op(Instruction::CompareEqual, {word, p.Const(0)}));
         },
         {"    precise uint temp_0;", "    precise uint temp_1;"},
         {"    do", "    {", "        temp_0 = temp_2 ? temp_1 : 0u;", "        temp_1 = sb.data[0];",
          "        temp_2 = int(temp_1) == 0;", "    }", "    while (temp_2);"}},
        {"select between floats and a constant stays float",
         [=](GlslProgram& p) {
             AstOperand* a = p.Local(F);
             AstOperand* chosen = p.Local(F);
             p.Assign(p.Main, a, p.Op(Instruction::Add | F32, {p.ConstF(1.0f), p.ConstF(2.0f)}));
             p.Assign(p.Main, chosen,
                      p.Op(Instruction::ConditionalSelect | F32,
                           {p.Op(Instruction::CompareLess | F32, {a, p.ConstF(0.0f)}), a, p.ConstF(1.0f)}));
         },
         {"    precise float temp_0;", "    precise float temp_1;"},
         {"    temp_0 = 1.0 + 2.0;", "    temp_1 = temp_0 < 0.0 ? temp_0 : 1.0;"}},
        // Immediate moves of words that are NaN patterns as floats, on one
        // path each, and a float read of the register: the words are
        // integers from the move to the store, and only the float read
        // reinterprets them. A finite constant decides nothing but takes
        // the local's type.
        {"literal NaN words read as a float",
         [=](GlslProgram& p) {
             AddWords(p);
             AstOperand* value = p.Local(F);
             AstOperand* copy = p.Local(F);
             p.Assign(p.Main, value, p.ConstF(1.0f));
             AstBlock* then = p.Block(p.Main, AstBlockType::If, p.Op(Instruction::CompareEqual, {LoadWord(p, 0), p.Const(0)}));
             p.Assign(then, value, p.Const(-1));
             AstBlock* otherwise = p.Block(p.Main, AstBlockType::Else);
             p.Assign(otherwise, value, p.Const(0x7FC00001));
             p.Assign(p.Main, copy, value);
             p.Add(p.Main,
                   p.Op(Instruction::Store, StorageKind::StorageBuffer, {p.Const(1), p.Const(0), p.Const(1), copy}));
             p.Add(p.Main, p.Op(Instruction::Store, StorageKind::StorageBuffer,
                                {p.Const(1), p.Const(0), p.Const(2), p.Op(Instruction::Add | F32, {value, p.ConstF(1.0f)})}));
         },
         {"    precise int temp_0;", "    precise int temp_1;"},
         {"    temp_0 = 0x3F800000;", "    if (int(sb.data[0]) == 0)", "    {", "        temp_0 = -1;", "    }",
          "    else", "    {", "        temp_0 = 0x7FC00001;", "    }", "    temp_1 = temp_0;",
          "    sb.data[1] = uint(temp_1);", "    sb.data[2] = floatBitsToUint(intBitsToFloat(temp_0) + 1.0);"}},
        // An infinity has no float literal either; the undefined value and
        // a finite constant with a float result keep the local a float.
        {"infinity word, undefined value",
         [=](GlslProgram& p) {
             AddWords(p);
             AstOperand* infinity = p.Local(F);
             AstOperand* other = p.Local(F);
             p.Assign(p.Main, infinity, p.Const(static_cast<int32_t>(0xFF800000u)));
             p.Assign(p.Main, other, p.Undefined());
             p.Assign(p.Main, other, p.Op(Instruction::Add | F32, {infinity, p.ConstF(2.0f)}));
         },
         {"    precise int temp_0;", "    precise float temp_1;"},
         {"    temp_0 = 0xFF800000;", "    temp_1 = intBitsToFloat(undef);",
          "    temp_1 = intBitsToFloat(temp_0) + 2.0;"}},
        // A float select that moves a NaN word is written in the integer
        // type, its float value by its bits.
        {"select of a literal NaN word and a float",
         [=](GlslProgram& p) {
             AstOperand* a = p.Local(F);
             AstOperand* chosen = p.Local(F);
             p.Assign(p.Main, a, p.Op(Instruction::Add | F32, {p.ConstF(1.0f), p.ConstF(2.0f)}));
             p.Assign(p.Main, chosen,
                      p.Op(Instruction::ConditionalSelect | F32,
                           {p.Op(Instruction::CompareLess | F32, {a, p.ConstF(0.0f)}), a, p.Const(0x7FC00001)}));
         },
         {"    precise float temp_0;", "    precise int temp_1;"},
         {"    temp_0 = 1.0 + 2.0;", "    temp_1 = temp_0 < 0.0 ? floatBitsToInt(temp_0) : 0x7FC00001;"}},
        {"shuffle of an integer word",
         [=](GlslProgram& p) {
             AddWords(p);
             AstOperand* word = p.Local(U);
             AstOperand* moved = p.Local(F);
             p.Assign(p.Main, word, LoadWord(p, 0));
             p.Assign(p.Main, moved, p.Op(Instruction::Shuffle, {word, p.Const(3)}));
             p.Assign(p.Main, moved, p.Op(Instruction::ShuffleXor, {moved, p.Const(1)}));
         },
         {"    precise uint temp_1;"},
         {"    temp_0 = sb.data[0];", "    temp_1 = subgroupShuffle(temp_0, 3u);",
          "    temp_1 = subgroupShuffleXor(temp_1, 1u);"}},
    };
    for (const LocalCase& c : cases) {
        GlslProgram p(ShaderStage::Compute);
        c.Build(p);
        std::string text = GenerateGlsl(p);
        for (const std::string& declaration : c.Declarations)
            EXPECT_TRUE(HasLines(text, {declaration})) << c.Name << ": no \"" << declaration << "\"\n" << text;
        EXPECT_EQ(Joined(MainStatements(text)), Joined(c.Statements)) << c.Name;
        EXPECT_EQ(CompileError(text, ShaderStage::Compute), "") << c.Name << "\n" << text;
    }
}

// A float local that turned integer keeps "precise": the float values
// computed into it stay uncontracted (glslang marks their operations
// NoContraction, as for a precise float local), unless the host computes at
// reduced precision.
TEST(GlslLocalTypes, TurnedLocalsKeepTheirFloatComputationsPrecise) {
    for (bool reduced : {false, true}) {
        GlslProgram p(ShaderStage::Compute);
        p.Host.HasReducedPrecision = reduced;
        AddWords(p);
        AstOperand* mixed = p.Local(AggregateType::FP32);
        AstBlock* then =
            p.Block(p.Main, AstBlockType::If, p.Op(Instruction::CompareEqual, {LoadWord(p, 2), p.Const(0)}));
        p.Assign(then, mixed, LoadWord(p, 0));
        AstBlock* otherwise = p.Block(p.Main, AstBlockType::Else);
        p.Assign(otherwise, mixed,
                 p.Op(Instruction::Add | F32,
                      {p.Op(Instruction::Multiply | F32, {LoadWord(p, 0), LoadWord(p, 1)}), p.ConstF(0.5f)}));
        p.Add(p.Main,
              p.Op(Instruction::Store, StorageKind::StorageBuffer, {p.Const(1), p.Const(0), p.Const(3), mixed}));
        std::string text = GenerateGlsl(p);
        EXPECT_TRUE(HasLines(text, {reduced ? "    uint temp_0;" : "    precise uint temp_0;"})) << text;
        std::string module = CompiledDisassembly(text, ShaderStage::Compute);
        ASSERT_NE(module, "") << CompileError(text, ShaderStage::Compute) << "\n" << text;
        std::size_t marks = 0;
        for (std::size_t at = module.find("NoContraction"); at != std::string::npos;
             at = module.find("NoContraction", at + 1))
            marks++;
        EXPECT_EQ(marks, reduced ? 0u : 2u) << module;
    }
}

// A move's type asked before the locals are typed follows the structurer's
// float types; it must not stand once TypeLocals has turned the local it
// carries, or the select would carry the word through a float after all.
TEST(GlslLocalTypes, MoveTypeAskedBeforeTypingIsNotKept) {
    GlslProgram p(ShaderStage::Compute);
    AddWords(p);
    AstOperand* word = p.Local(AggregateType::FP32);
    AstOperand* chosen = p.Local(AggregateType::FP32);
    p.Assign(p.Main, word, LoadWord(p, 0));
    AstOperation* select = p.Op(Instruction::ConditionalSelect | F32,
                                {p.Op(Instruction::CompareEqual, {word, p.Const(0)}), word, p.ConstF(1.0f)});
    p.Assign(p.Main, chosen, select);
    CodeGen::CodeGenParameters parameters(p.Usage, *p.Definitions, p.Properties, p.Host, p.Accessor, p.Api);
    CodeGen::Glsl::CodeGenContext context(p.Info, parameters);
    context.CurrentFunction = p.Function;
    CodeGen::Glsl::OperandManager& operands = context.OperandManager;
    EXPECT_EQ(operands.MoveType(context, *select), AggregateType::Invalid);
    operands.TypeLocals(context);
    EXPECT_EQ(operands.LocalType(*word), AggregateType::U32);
    EXPECT_EQ(operands.MoveType(context, *select), AggregateType::U32);
    EXPECT_EQ(operands.LocalType(*chosen), AggregateType::U32);
}

// A value whose type cannot be told is a fault of the structured program:
// the generation fails on it rather than leave the local a float, even where
// the printer never meets the value (an assignment the structurer dropped
// from its block but left among the local's definitions).
TEST(GlslLocalTypes, UntypableValueFailsTheGeneration) {
    GlslProgram p(ShaderStage::Compute);
    AddWords(p);
    AstOperand* value = p.Local(AggregateType::FP32);
    // Storage buffer 7 is declared nowhere.
    p.Info.Arena.New<SIR::AstAssignment>(
        value, p.Op(Instruction::Load, StorageKind::StorageBuffer, {p.Const(7), p.Const(0), p.Const(0)}));
    p.Assign(p.Main, value, p.ConstF(1.0f));
    p.Add(p.Main, p.Op(Instruction::Store, StorageKind::StorageBuffer,
                       {p.Const(1), p.Const(0), p.Const(1), p.Op(Instruction::Add | F32, {value, value})}));
    EXPECT_THROW(GenerateGlsl(p), Zerivox::Common::KeyNotFoundException);
}

// A local an operation writes as an out argument keeps the type the
// argument has, whatever else is assigned to it.
TEST(GlslLocalTypes, OutArgumentsKeepTheirType) {
    GlslProgram p(ShaderStage::Compute);
    AddWords(p);
    auto* callee = p.AddFunction("fun1", AggregateType::Void, {}, {AggregateType::FP32});
    p.Assign(callee->MainBlock, p.Argument(0), p.ConstF(2.0f));
    AstOperand* value = p.Local(AggregateType::FP32);
    p.Assign(p.Main, value, LoadWord(p, 0));
    std::vector<IAstNode*> sources{p.Const(1), value};
    p.Add(p.Main, p.Info.Arena.New<AstOperation>(Instruction::Call, StorageKind::None, false,
                                                 std::span<IAstNode* const>(sources), 1));
    std::string text = GenerateGlsl(p);
    EXPECT_TRUE(
        HasLines(text, {"    precise float temp_0;", "    temp_0 = uintBitsToFloat(sb.data[0]);", "    fun1(temp_0);"}))
        << text;
    EXPECT_EQ(CompileError(text, ShaderStage::Compute), "") << text;
}

} // namespace
