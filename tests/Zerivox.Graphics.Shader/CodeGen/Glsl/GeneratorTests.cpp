// The text's frame: header, prototypes, functions, statements, blocks and
// their indentation, and the barrier rule for hosts that cannot run
// barriers in divergent code.
#include "GlslTestSupport.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/CodeGen/Glsl/CodeGenContext.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstComment.h"

using namespace Zerivox::Graphics::Shader::Testing;
using Zerivox::Graphics::Shader::ShaderStage;
namespace Glsl = Zerivox::Graphics::Shader::CodeGen::Glsl;

namespace {

TEST(GlslGenerator, MinimalComputeShaderText) {
    GlslProgram p(ShaderStage::Compute);
    AstOperand* x = p.Local(AggregateType::S32);
    p.Assign(p.Main, x, p.Const(1));
    p.Add(p.Main, p.Op(Instruction::Return, {}));
    std::string text = GenerateGlsl(p);
    EXPECT_EQ(text, "#version 460 core\r\n"
                    "#extension GL_ARB_gpu_shader_int64 : enable\r\n"
                    "#extension GL_KHR_shader_subgroup_basic : enable\r\n"
                    "#extension GL_KHR_shader_subgroup_ballot : enable\r\n"
                    "#extension GL_KHR_shader_subgroup_shuffle : enable\r\n"
                    "#extension GL_ARB_shader_group_vote : enable\r\n"
                    "#extension GL_EXT_shader_image_load_formatted : enable\r\n"
                    "#extension GL_EXT_texture_shadow_lod : enable\r\n"
                    "#extension GL_ARB_compute_shader : enable\r\n"
                    "#pragma optionNV(fastmath off)\r\n"
                    "\r\n"
                    "int undef = 0;\r\n"
                    "\r\n"
                    "layout (local_size_x = 8, local_size_y = 1, local_size_z = 1) in;\r\n"
                    "\r\n"
                    "\r\n"
                    "void main()\r\n"
                    "{\r\n"
                    "    int temp_0;\r\n"
                    "    temp_0 = 1;\r\n"
                    "    return;\r\n"
                    "}\r\n");
    EXPECT_EQ(CompileError(text, ShaderStage::Compute), "");
}

// Prototypes of functions 1 to n - 1, their bodies each followed by an empty
// line, then function 0 as main whatever its name; locals numbered through
// the whole text in printing order; arguments a0, a1, ... with the outputs
// after the inputs.
TEST(GlslGenerator, FunctionsPrototypesAndLocals) {
    GlslProgram p(ShaderStage::Compute);
    p.Function->Name = "entry";
    auto* fun1 = p.AddFunction("fun1", AggregateType::Void, {}, {});
    auto* fun2 = p.AddFunction("fun2", AggregateType::S32, {AggregateType::S32, AggregateType::S32},
                               {AggregateType::S32});
    AstOperand* t1 = p.Local(AggregateType::FP32, fun1);
    p.Assign(fun1->MainBlock, t1, p.ConstF(2.0f));
    p.Assign(fun2->MainBlock, p.Argument(2), p.Op(Instruction::Add, {p.Argument(0), p.Argument(1)}));
    p.Add(fun2->MainBlock, p.Op(Instruction::Return, {p.Argument(1)}));
    AstOperand* result = p.Local(AggregateType::S32);
    AstOperand* out = p.Local(AggregateType::S32);
    p.Add(p.Main, p.Op(Instruction::Call, {p.Const(1)}));
    p.Assign(p.Main, result, p.Op(Instruction::Call, {p.Const(2), p.Const(3), p.Const(4), out}));

    std::string text = GenerateGlsl(p);
    std::vector<std::string> lines = TextLines(text);
    auto at = std::find(lines.begin(), lines.end(), "void fun1();");
    ASSERT_NE(at, lines.end()) << text;
    std::vector<std::string> tail(at, lines.end());
    EXPECT_EQ(Joined(tail), "void fun1();\n"
                            "int fun2(int a0, int a1, out int a2);\n"
                            "\n"
                            "void fun1()\n"
                            "{\n"
                            "    precise float temp_0;\n"
                            "    temp_0 = 2.0;\n"
                            "}\n"
                            "\n"
                            "int fun2(int a0, int a1, out int a2)\n"
                            "{\n"
                            "    a2 = a0 + a1;\n"
                            "    return a1;\n"
                            "}\n"
                            "\n"
                            "void main()\n"
                            "{\n"
                            "    int temp_1;\n"
                            "    int temp_2;\n"
                            "    fun1();\n"
                            "    temp_1 = fun2(3, 4, temp_2);\n"
                            "}\n");
    EXPECT_EQ(CompileError(text, ShaderStage::Compute), "");

    // With reduced precision float locals and parameters lose "precise".
    p.Host.HasReducedPrecision = true;
    EXPECT_TRUE(Contains(GenerateGlsl(p), "\r\n    float temp_0;\r\n"));
}

// The global-memory pass builds its helpers once per function that needs
// them, so two functions can share a name; GLSL takes one body per
// signature, so the later one is declared and called by a name of its own.
TEST(GlslGenerator, FunctionsSharingANameGetDistinctNames) {
    GlslProgram p(ShaderStage::Compute);
    auto* first = p.AddFunction("StoreMulti", AggregateType::Void, {AggregateType::S32}, {});
    auto* second = p.AddFunction("StoreMulti", AggregateType::Void, {AggregateType::S32}, {});
    auto* third = p.AddFunction("StoreMulti_2", AggregateType::Void, {AggregateType::S32}, {});
    for (auto* f : {first, second, third})
        p.Add(f->MainBlock, p.Op(Instruction::Return, {}));
    for (int id : {1, 2, 3})
        p.Add(p.Main, p.Op(Instruction::Call, {p.Const(id), p.Const(7)}));

    std::string text = GenerateGlsl(p);
    EXPECT_EQ(CompileError(text, ShaderStage::Compute), "") << text;
    std::vector<std::string> body = MainStatements(text);
    EXPECT_EQ(Joined(body), "    StoreMulti(7);\n    StoreMulti_2_1(7);\n    StoreMulti_2(7);\n") << text;
}

// Heads, braces and indentation of nested blocks; conditions as literals,
// booleans as they are, integers compared with 0; comments at the level of
// the statements around them; an operation without text leaves no line.
TEST(GlslGenerator, BlocksAndIndentation) {
    GlslProgram p(ShaderStage::Fragment);
    p.Host.HasFragmentShaderInterlock = false;
    AstOperand* i = p.Local(AggregateType::S32);
    AstOperand* b = p.Local(AggregateType::Bool);
    p.Assign(p.Main, i, p.Const(0));
    AstBlock* loop = p.Block(p.Main, AstBlockType::DoWhile, p.Op(Instruction::CompareLess, {i, p.Const(4)}));
    AstBlock* ifBlock = p.Block(loop, AstBlockType::If, i);
    p.Main->Add(p.Info.Arena.New<Zerivox::Graphics::Shader::StructuredIr::AstComment>(p.Info.Arena, "0x0008: text"));
    ifBlock->Add(p.Info.Arena.New<Zerivox::Graphics::Shader::StructuredIr::AstComment>(p.Info.Arena, "inner"));
    p.Assign(ifBlock, b, p.Const(1));
    p.Block(loop, AstBlockType::Else);
    p.Assign(loop, i, p.Op(Instruction::Add, {i, p.Const(1)}));
    p.Block(p.Main, AstBlockType::If, p.Const(0));
    AstBlock* elseIf = p.Block(p.Main, AstBlockType::ElseIf, b);
    p.Add(elseIf, p.Op(Instruction::FSIBegin, {}));
    p.Add(elseIf, p.Op(Instruction::Discard, {}));

    std::string text = GenerateGlsl(p);
    EXPECT_EQ(Joined(MainStatements(text)), "    temp_0 = 0;\n"
                                            "    do\n"
                                            "    {\n"
                                            "        if ((temp_0 != 0))\n"
                                            "        {\n"
                                            "            // inner\n"
                                            "            temp_1 = true;\n"
                                            "        }\n"
                                            "        else\n"
                                            "        {\n"
                                            "        }\n"
                                            "        temp_0 = temp_0 + 1;\n"
                                            "    }\n"
                                            "    while (temp_0 < 4);\n"
                                            "    // 0x0008: text\n"
                                            "    if (false)\n"
                                            "    {\n"
                                            "    }\n"
                                            "    else if (temp_1)\n"
                                            "    {\n"
                                            "        discard;\n"
                                            "    }\n");
    EXPECT_EQ(CompileError(text, ShaderStage::Fragment), "");
}

// Past MaxIndentedLevel a block's contents stay at the indentation of its
// head: a deep nest costs its lines, not its lines times their depth. Every
// statement and brace above that level keeps four spaces per level.
TEST(GlslGenerator, IndentationStopsGrowingPastItsLimit) {
    const int32_t limit = Glsl::CodeGenContext::MaxIndentedLevel;
    const int32_t depth = limit + 8;
    GlslProgram p(ShaderStage::Compute);
    AstOperand* x = p.Local(AggregateType::S32);
    AstBlock* block = p.Main;
    for (int32_t level = 1; level <= depth; level++) {
        block = p.Block(block, AstBlockType::If, p.Op(Instruction::CompareLess, {x, p.Const(level)}));
        p.Assign(block, x, p.Const(level));
    }

    std::string text = GenerateGlsl(p);
    std::vector<std::string> lines = TextLines(text);
    // The statement of level n sits at level n + 1 of the function, its
    // head and braces at level n.
    for (int32_t level = 1; level <= depth; level++) {
        const std::string statement = "temp_0 = " + std::to_string(level) + ";";
        auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.size() >= statement.size() && line.compare(line.size() - statement.size(), statement.size(),
                                                                   statement) == 0;
        });
        ASSERT_NE(at, lines.end()) << statement;
        const std::size_t indentation = static_cast<std::size_t>(4 * std::min(level + 1, limit));
        EXPECT_EQ(*at, std::string(indentation, ' ') + statement) << "level " << level;
        const std::size_t head = static_cast<std::size_t>(4 * std::min(level, limit));
        EXPECT_EQ(*(at - 1), std::string(head, ' ') + "{") << "level " << level;
        EXPECT_EQ(*(at - 2), std::string(head, ' ') + "if (temp_0 < " + std::to_string(level) + ")")
            << "level " << level;
    }
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(4 * limit, ' ') + "}"), depth - limit + 1) << text;
    EXPECT_EQ(CompileError(text, ShaderStage::Compute), "");
    EXPECT_EQ(Glsl::CodeGenContext::GetIndentation(limit), std::string(4 * limit, ' '));
    EXPECT_EQ(Glsl::CodeGenContext::GetIndentation(100000), std::string(4 * limit, ' '));
}

// Every body follows the bodies of the functions it calls, whether the call
// is a statement, sits in an expression or in a condition; bodies keep their
// index order where the calls allow it, and the prototypes stay in index
// order. A cycle (which the translator never builds) prints each body once.
TEST(GlslGenerator, FunctionBodiesFollowTheirCallees) {
    struct Case {
        const char* Name;
        int Functions; // besides main
        // (caller, callee): main is 0; calls of each function in this order.
        std::vector<std::pair<int, int>> Calls;
        const char* Order; // of the bodies
    };
    const Case cases[] = {
        {"no calls between functions", 3, {{0, 1}, {0, 2}, {0, 3}}, "fun1 fun2 fun3"},
        {"a chain", 4, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}, "fun4 fun3 fun2 fun1"},
        {"shared callee", 4, {{0, 1}, {1, 3}, {1, 2}, {2, 3}, {4, 2}}, "fun3 fun2 fun1 fun4"},
        {"callee already first", 3, {{3, 1}, {3, 2}, {2, 1}}, "fun1 fun2 fun3"},
        {"a cycle", 3, {{0, 1}, {1, 2}, {2, 3}, {3, 2}}, "fun3 fun2 fun1"},
        {"calls of main add nothing", 2, {{0, 1}, {1, 0}, {2, 1}}, "fun1 fun2"},
    };
    for (const Case& c : cases) {
        GlslProgram p(ShaderStage::Compute);
        std::vector<SIR::StructuredFunction*> functions{p.Function};
        for (int f = 1; f <= c.Functions; f++)
            functions.push_back(p.AddFunction("fun" + std::to_string(f), AggregateType::Void, {}, {}));
        for (auto [caller, callee] : c.Calls)
            p.Add(functions[static_cast<std::size_t>(caller)]->MainBlock, p.Op(Instruction::Call, {p.Const(callee)}));

        std::vector<std::string> lines = TextLines(GenerateGlsl(p));
        std::string prototypes;
        std::string order;
        for (const std::string& line : lines) {
            if (line.rfind("void fun", 0) != 0)
                continue;
            const std::string name = line.substr(5, line.find('(') - 5);
            std::string& list = line.back() == ';' ? prototypes : order;
            list += (list.empty() ? "" : " ") + name;
        }
        EXPECT_EQ(order, c.Order) << c.Name;
        std::string indexOrder;
        for (int f = 1; f <= c.Functions; f++)
            indexOrder += (f == 1 ? "fun" : " fun") + std::to_string(f);
        EXPECT_EQ(prototypes, indexOrder) << c.Name;
    }

    // Calls inside expressions and conditions count as well; the text
    // compiles.
    GlslProgram p(ShaderStage::Compute);
    auto* fun1 = p.AddFunction("fun1", AggregateType::S32, {AggregateType::S32}, {});
    auto* fun2 = p.AddFunction("fun2", AggregateType::S32, {}, {});
    auto* fun3 = p.AddFunction("fun3", AggregateType::S32, {}, {});
    p.Add(fun3->MainBlock, p.Op(Instruction::Return, {p.Const(3)}));
    p.Add(fun2->MainBlock, p.Op(Instruction::Return, {p.Const(2)}));
    AstOperand* t = p.Local(AggregateType::S32, fun1);
    p.Assign(fun1->MainBlock, t, p.Op(Instruction::Add, {p.Op(Instruction::Call, {p.Const(3)}), p.Argument(0)}));
    AstBlock* inner = p.Block(fun1->MainBlock, AstBlockType::If, p.Op(Instruction::Call, {p.Const(2)}));
    p.Add(inner, p.Op(Instruction::Return, {t}));
    p.Add(fun1->MainBlock, p.Op(Instruction::Return, {p.Const(1)}));
    AstOperand* r = p.Local(AggregateType::S32);
    p.Assign(p.Main, r, p.Op(Instruction::Call, {p.Const(1), p.Const(7)}));

    std::string text = GenerateGlsl(p);
    std::vector<std::string> lines = TextLines(text);
    auto body = [&](const std::string& signature) {
        return std::find(lines.begin(), lines.end(), signature) - lines.begin();
    };
    EXPECT_LT(body("int fun3()"), body("int fun1(int a0)")) << text;
    EXPECT_LT(body("int fun2()"), body("int fun1(int a0)")) << text;
    EXPECT_LT(body("int fun1(int a0)"), body("void main()")) << text;
    EXPECT_TRUE(HasLines(text, {"int fun1(int a0);", "int fun2();", "int fun3();", ""})) << text;
    EXPECT_EQ(CompileError(text, ShaderStage::Compute), "");
}

// A chain of calls as long as a large shader makes prints from its far end,
// which the walk over the calls reaches without a recursion as deep as the
// chain.
TEST(GlslGenerator, LongCallChainPrintsFromItsEnd) {
    const int count = 50000;
    GlslProgram p(ShaderStage::Compute);
    std::vector<SIR::StructuredFunction*> functions{p.Function};
    for (int f = 1; f <= count; f++)
        functions.push_back(p.AddFunction("fun" + std::to_string(f), AggregateType::Void, {}, {}));
    for (int f = 0; f < count; f++)
        p.Add(functions[static_cast<std::size_t>(f)]->MainBlock, p.Op(Instruction::Call, {p.Const(f + 1)}));

    std::string text = GenerateGlsl(p);
    const std::size_t last = text.find("\r\nvoid fun" + std::to_string(count) + "()\r\n{");
    const std::size_t first = text.find("\r\nvoid fun1()\r\n{");
    ASSERT_NE(last, std::string::npos);
    ASSERT_NE(first, std::string::npos);
    EXPECT_LT(last, first);
}

// Barriers on a host that cannot run them in divergent code: only those in
// main's own block before any return are kept; with the capability, all.
TEST(GlslGenerator, BarriersOnHostsWithoutDivergentBarriers) {
    struct Case {
        bool Capability;
        const char* Expected;
    };
    const Case cases[] = {
        {false, "    barrier();\n    if (true)\n    {\n        return;\n    }\n"},
        {true, "    barrier();\n    if (true)\n    {\n        barrier();\n        return;\n    }\n    barrier();\n"},
    };
    for (const Case& c : cases) {
        GlslProgram p(ShaderStage::Compute);
        p.Host.HasBarrierInDivergentCode = c.Capability;
        auto* helper = p.AddFunction("helper", AggregateType::Void, {}, {});
        p.Add(helper->MainBlock, p.Op(Instruction::Barrier, {}));
        p.Add(p.Main, p.Op(Instruction::Barrier, {}));
        AstBlock* branch = p.Block(p.Main, AstBlockType::If, p.Const(1));
        p.Add(branch, p.Op(Instruction::Barrier, {}));
        p.Add(branch, p.Op(Instruction::Return, {}));
        p.Add(p.Main, p.Op(Instruction::Barrier, {}));
        std::string text = GenerateGlsl(p);
        EXPECT_EQ(Joined(MainStatements(text)), c.Expected) << c.Capability;
        EXPECT_EQ(Contains(text, "void helper()\r\n{\r\n    barrier();\r\n}"), c.Capability);
    }
}

// GLSL allows a tessellation control barrier only in main's own block
// before any return; a module may synchronise anywhere, so a barrier kept
// elsewhere fails by name instead of giving text glslang rejects. A host
// without divergent barriers drops it there, as both back ends do.
TEST(GlslGenerator, TessellationControlBarrierOutsideMainsBlockFails) {
    struct Case {
        const char* What;
        bool Capability;
        bool Nested;   // in an if of main
        bool Helper;   // in another function
        bool Returned; // after a return in main
        bool Fails;
    };
    const Case cases[] = {
        {"main's block", true, false, false, false, false},
        {"an if", true, true, false, false, true},
        {"another function", true, false, true, false, true},
        {"after a return", true, false, false, true, true},
        {"an if, host without divergent barriers", false, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        GlslProgram p(ShaderStage::TessellationControl);
        p.Host.HasBarrierInDivergentCode = c.Capability;
        if (c.Returned) {
            AstBlock* branch = p.Block(p.Main, AstBlockType::If, p.Local(AggregateType::Bool));
            p.Add(branch, p.Op(Instruction::Return, {}));
        }
        AstBlock* block = p.Main;
        if (c.Helper)
            block = p.AddFunction("helper", AggregateType::Void, {}, {})->MainBlock;
        if (c.Nested)
            block = p.Block(block, AstBlockType::If, p.Local(AggregateType::Bool));
        p.Add(block, p.Op(Instruction::Barrier, {}));
        try {
            std::string text = GenerateGlsl(p);
            EXPECT_FALSE(c.Fails) << text;
            EXPECT_EQ(CompileError(text, ShaderStage::TessellationControl), "") << text;
        } catch (const Zerivox::Common::NotSupportedException& e) {
            EXPECT_TRUE(c.Fails);
            EXPECT_STREQ(e.what(), "A tessellation control barrier inside flow control, outside main or after a "
                                   "return has no GLSL form.");
        }
    }
}

TEST(GlslGenerator, FailuresNameWhatWasWrong) {
    {
        GlslProgram p(ShaderStage::Compute);
        p.Block(p.Main, AstBlockType::While, p.Const(1));
        try {
            GenerateGlsl(p);
            ADD_FAILURE();
        } catch (const Zerivox::Common::InvalidOperationException& e) {
            EXPECT_STREQ(e.what(), "Found unexpected block type \"While\".");
        }
    }
    {
        GlslProgram p(ShaderStage::Compute);
        p.Info.Functions.clear();
        EXPECT_THROW(GenerateGlsl(p), Zerivox::Common::ArgumentOutOfRangeException);
    }
    {
        GlslProgram p(ShaderStage::Compute);
        p.Add(p.Main, p.Op(Instruction::Call, {p.Const(5)}));
        EXPECT_THROW(GenerateGlsl(p), Zerivox::Common::ArgumentOutOfRangeException);
    }
    {
        // Only variables are written: an assignment to a constant fails as
        // in the SPIR-V back end.
        GlslProgram p(ShaderStage::Compute);
        p.Assign(p.Main, p.Const(0), p.Const(1));
        try {
            GenerateGlsl(p);
            ADD_FAILURE();
        } catch (const Zerivox::Common::NotImplementedException& e) {
            EXPECT_STREQ(e.what(), "Constant");
        }
        EXPECT_THROW(p.Generate(), Zerivox::Common::NotImplementedException);
    }
    EXPECT_EQ(Glsl::CodeGenContext::GetIndentation(3), "            ");
    EXPECT_EQ(Glsl::CodeGenContext::GetIndentation(-1), "");
}

} // namespace
