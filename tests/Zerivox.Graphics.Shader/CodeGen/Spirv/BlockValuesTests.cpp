#include "SpirvTestSupport.h"

#include <algorithm>
#include <cstring>

#include "Spv.Generator/UniversalLimits.h"
#include "Zerivox.Graphics.Shader/CodeGen/Spirv/BlockValues.h"

using namespace Zerivox::Graphics::Shader;
using namespace Zerivox::Graphics::Shader::Testing;

namespace {

// A local written once and read only later in the same block can be carried
// as its value; any other needs a Function variable.
struct Layout {
    const char* Name;
    bool NeedsVariable;
    // Writes and reads one local in main; returns it.
    AstOperand* (*Build)(SpirvProgram& p);
};

IAstNode* Sum(SpirvProgram& p, IAstNode* x) { return p.Op(Instruction::Add, {x, p.Const(1)}); }
IAstNode* Less(SpirvProgram& p) { return p.Op(Instruction::CompareLess, {p.Const(1), p.Const(2)}); }
// Reads `a` into a local of its own that nothing reads.
void ReadA(SpirvProgram& p, AstBlock* block, AstOperand* a) { p.Assign(block, p.Local(AggregateType::S32), Sum(p, a)); }

const Layout Layouts[] = {
    {"read later in the same block", false,
     [](SpirvProgram& p) -> AstOperand* {
         AstOperand* a = p.Local(AggregateType::S32);
         p.Assign(p.Main, a, Sum(p, p.Const(2)));
         ReadA(p, p.Main, a);
         ReadA(p, p.Main, a);
         return a;
     }},
    {"read as the condition of the next if", false,
     [](SpirvProgram& p) -> AstOperand* {
         AstOperand* c = p.Local(AggregateType::Bool);
         p.Assign(p.Main, c, Less(p));
         AstBlock* then = p.Block(p.Main, AstBlockType::If, c);
         p.Assign(then, p.Local(AggregateType::S32), p.Const(5));
         return c;
     }},
    {"read after an if", true,
     [](SpirvProgram& p) -> AstOperand* {
         AstOperand* a = p.Local(AggregateType::S32);
         p.Assign(p.Main, a, Sum(p, p.Const(2)));
         AstBlock* then = p.Block(p.Main, AstBlockType::If, Less(p));
         p.Assign(then, p.Local(AggregateType::S32), p.Const(5));
         ReadA(p, p.Main, a);
         return a;
     }},
    {"read inside an if", true,
     [](SpirvProgram& p) -> AstOperand* {
         AstOperand* a = p.Local(AggregateType::S32);
         p.Assign(p.Main, a, Sum(p, p.Const(2)));
         AstBlock* then = p.Block(p.Main, AstBlockType::If, Less(p));
         ReadA(p, then, a);
         return a;
     }},
    {"written in a loop body, read as its condition", true,
     [](SpirvProgram& p) -> AstOperand* {
         AstOperand* c = p.Local(AggregateType::Bool);
         AstBlock* loop = p.Block(p.Main, AstBlockType::DoWhile, c);
         p.Assign(loop, c, Less(p));
         return c;
     }},
    {"written twice", true,
     [](SpirvProgram& p) -> AstOperand* {
         AstOperand* a = p.Local(AggregateType::S32);
         p.Assign(p.Main, a, Sum(p, p.Const(2)));
         ReadA(p, p.Main, a);
         p.Assign(p.Main, a, Sum(p, p.Const(3)));
         ReadA(p, p.Main, a);
         return a;
     }},
    {"read before it is written", true,
     [](SpirvProgram& p) -> AstOperand* {
         AstOperand* a = p.Local(AggregateType::S32);
         ReadA(p, p.Main, a);
         p.Assign(p.Main, a, Sum(p, p.Const(2)));
         return a;
     }},
    {"passed to a call", true,
     [](SpirvProgram& p) -> AstOperand* {
         AstOperand* a = p.Local(AggregateType::S32);
         p.AddFunction("callee", AggregateType::Void, {AggregateType::S32}, {});
         p.Assign(p.Main, a, Sum(p, p.Const(2)));
         std::vector<IAstNode*> sources{p.Const(1), a};
         p.Add(p.Main, p.Info.Arena.New<AstOperation>(Instruction::Call, StorageKind::None, false,
                                                      std::span<IAstNode* const>(sources), 2));
         return a;
     }},
};

// The OpVariable instructions of a module, read off its words (a disassembly
// of half a million variables takes seconds).
std::size_t CountVariables(const std::vector<uint8_t>& bytes) {
    std::size_t count = 0;
    for (std::size_t at = 20; at + 4 <= bytes.size();) {
        uint32_t word = 0;
        std::memcpy(&word, bytes.data() + at, 4);
        count += (word & 0xFFFFu) == static_cast<uint32_t>(spv::Op::OpVariable) ? 1 : 0;
        at += 4 * std::max<std::size_t>(word >> 16, 1);
    }
    return count;
}

TEST(SpirvBlockValuesTests, ValuesAreLocalsWrittenOnceAndReadLaterInTheirBlock) {
    for (const Layout& layout : Layouts) {
        SCOPED_TRACE(layout.Name);
        SpirvProgram p(ShaderStage::Compute);
        AstOperand* local = layout.Build(p);
        EXPECT_EQ(CodeGen::Spirv::FindBlockValues(*p.Function).count(local), layout.NeedsVariable ? 0u : 1u);
    }
}

// Within the limit every local keeps its variable; a function whose locals
// would take the module past it carries its values as values, whether it
// passes the limit alone or with the variables of the functions before it,
// and the module validates (a value read in a block its definition does not
// dominate would not; a module within the limit is made as every smaller
// one is).
TEST(SpirvBlockValuesTests, AFunctionPastTheVariableLimitCarriesItsValues) {
    ZV_REQUIRE_SPIRV_TOOLS();
    const std::size_t limit = Spv::Generator::UniversalLimits::LocalVariables;
    std::size_t needVariables = 0;
    for (const Layout& layout : Layouts) needVariables += layout.NeedsVariable ? 1 : 0;
    enum class Case { Within, PastAlone, PastWithTheOneBefore };
    for (Case c : {Case::Within, Case::PastAlone, Case::PastWithTheOneBefore}) {
        SCOPED_TRACE(static_cast<int>(c));
        SpirvProgram p(ShaderStage::Compute);
        for (const Layout& layout : Layouts) layout.Build(p);
        // Locals written once, after the layouts, in main or in a function
        // generated after it.
        SIR::StructuredFunction* padded = p.Function;
        std::size_t padding = c == Case::Within ? limit - 1000 : limit;
        if (c == Case::PastWithTheOneBefore) {
            padded = p.AddFunction("padded", AggregateType::Void, {}, {});
            padding = limit - 10;
        }
        for (std::size_t i = 0; i < padding; i++)
            p.Assign(padded->MainBlock, p.Local(AggregateType::S32, padded), p.Const(1));
        const std::size_t mainLocals = p.Function->Locals.Count();
        std::vector<uint8_t> bytes = p.Generate();
        if (c != Case::Within) {
            ASSERT_EQ(Validate(bytes), "");
        }
        const std::size_t expected = c == Case::Within      ? mainLocals
                                     : c == Case::PastAlone ? needVariables
                                                            : mainLocals;
        EXPECT_EQ(CountVariables(bytes), expected);
    }
}

} // namespace
