#include "SpirvTestSupport.h"

using namespace Zerivox::Graphics::Shader;
using namespace Zerivox::Graphics::Shader::Testing;

namespace {

// A local written once and read only later in the same block is carried as
// its value; any other keeps a Function variable. Each layout must validate
// (a value read in a block its definition does not dominate would not) and
// give the local a variable exactly when it needs one.
struct Layout {
    const char* Name;
    bool NeedsVariable;
    // Writes and reads one local in main.
    void (*Build)(SpirvProgram& p);
};

IAstNode* Sum(SpirvProgram& p, IAstNode* x) { return p.Op(Instruction::Add, {x, p.Const(1)}); }
IAstNode* Less(SpirvProgram& p) { return p.Op(Instruction::CompareLess, {p.Const(1), p.Const(2)}); }
// Reads `a` into a local of its own that nothing reads.
void ReadA(SpirvProgram& p, AstBlock* block, AstOperand* a) { p.Assign(block, p.Local(AggregateType::S32), Sum(p, a)); }

const Layout Layouts[] = {
    {"read later in the same block", false,
     [](SpirvProgram& p) {
         AstOperand* a = p.Local(AggregateType::S32);
         p.Assign(p.Main, a, Sum(p, p.Const(2)));
         ReadA(p, p.Main, a);
         ReadA(p, p.Main, a);
     }},
    {"read as the condition of the next if", false,
     [](SpirvProgram& p) {
         AstOperand* c = p.Local(AggregateType::Bool);
         p.Assign(p.Main, c, Less(p));
         AstBlock* then = p.Block(p.Main, AstBlockType::If, c);
         p.Assign(then, p.Local(AggregateType::S32), p.Const(5));
     }},
    {"read after an if", true,
     [](SpirvProgram& p) {
         AstOperand* a = p.Local(AggregateType::S32);
         p.Assign(p.Main, a, Sum(p, p.Const(2)));
         AstBlock* then = p.Block(p.Main, AstBlockType::If, Less(p));
         p.Assign(then, p.Local(AggregateType::S32), p.Const(5));
         ReadA(p, p.Main, a);
     }},
    {"read inside an if", true,
     [](SpirvProgram& p) {
         AstOperand* a = p.Local(AggregateType::S32);
         p.Assign(p.Main, a, Sum(p, p.Const(2)));
         AstBlock* then = p.Block(p.Main, AstBlockType::If, Less(p));
         ReadA(p, then, a);
     }},
    {"written in a loop body, read as its condition", true,
     [](SpirvProgram& p) {
         AstOperand* c = p.Local(AggregateType::Bool);
         AstBlock* loop = p.Block(p.Main, AstBlockType::DoWhile, c);
         p.Assign(loop, c, Less(p));
     }},
    {"written twice", true,
     [](SpirvProgram& p) {
         AstOperand* a = p.Local(AggregateType::S32);
         p.Assign(p.Main, a, Sum(p, p.Const(2)));
         ReadA(p, p.Main, a);
         p.Assign(p.Main, a, Sum(p, p.Const(3)));
         ReadA(p, p.Main, a);
     }},
    {"read before it is written", true,
     [](SpirvProgram& p) {
         AstOperand* a = p.Local(AggregateType::S32);
         ReadA(p, p.Main, a);
         p.Assign(p.Main, a, Sum(p, p.Const(2)));
     }},
    {"passed to a call", true,
     [](SpirvProgram& p) {
         AstOperand* a = p.Local(AggregateType::S32);
         p.AddFunction("callee", AggregateType::Void, {AggregateType::S32}, {});
         p.Assign(p.Main, a, Sum(p, p.Const(2)));
         std::vector<IAstNode*> sources{p.Const(1), a};
         p.Add(p.Main, p.Info.Arena.New<AstOperation>(Instruction::Call, StorageKind::None, false,
                                                      std::span<IAstNode* const>(sources), 2));
     }},
};

TEST(SpirvBlockValuesTests, LocalsKeepVariablesOnlyWhereTheyNeedThem) {
    ZV_REQUIRE_SPIRV_TOOLS();
    for (const Layout& layout : Layouts) {
        SCOPED_TRACE(layout.Name);
        SpirvProgram p(ShaderStage::Compute);
        layout.Build(p);
        std::vector<uint8_t> bytes = p.Generate();
        ASSERT_EQ(Validate(bytes), "");
        std::string text = Disassemble(bytes);
        EXPECT_EQ(Lines(text, "OpVariable").size(), layout.NeedsVariable ? 1u : 0u) << text;
    }
}

} // namespace
