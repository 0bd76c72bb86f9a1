#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrArena.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrPrinter.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstArena.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstComment.h"

using namespace Zerivox::Graphics::Shader;
using namespace Zerivox::Graphics::Shader::IntermediateRepresentation;

namespace {

// An instruction's comment is kept as its pieces and spelled on demand; every
// reader must get the line the formatter used to build up front.
TEST(CommentNodeTests, InstructionCommentSpelling) {
    struct Case {
        uint64_t Address;
        uint64_t Word;
        const char* Name;
        const char* Expected;
    };
    const Case cases[] = {
        {0x0, 0x0, "Nop", "0x000000: 0x0000000000000000 Nop"},
        {0x8, 0x5C98000000200001ull, "Mov", "0x000008: 0x5C98000000200001 Mov"},
        // Addresses past six digits grow; the word always has sixteen.
        {0x1234567, 0xFFFFFFFFFFFFFFFFull, "???", "0x1234567: 0xFFFFFFFFFFFFFFFF ???"},
        {0xFFFFFFFFFFFFFFFFull, 0xABCull, "Iadd3", "0xFFFFFFFFFFFFFFFF: 0x0000000000000ABC Iadd3"},
    };
    IrArena arena;
    for (const Case& c : cases) {
        CommentNode* node = arena.NewComment(c.Address, c.Word, c.Name);
        EXPECT_TRUE(node->Comment.IsInstruction());
        EXPECT_EQ(node->Comment.ToString(), c.Expected);
        EXPECT_EQ(std::string(node->Comment), c.Expected);
        std::string appended = "// ";
        node->Comment.AppendTo(appended);
        EXPECT_EQ(appended, std::string("// ") + c.Expected);
        const std::vector<Operation*> operations = {node};
        EXPECT_NE(IrPrinter::PrintOperations(operations).find(std::string("// ") + c.Expected), std::string::npos);
    }
}

// Given text is the arena's own copy in the IR, and the AST copies it again:
// the AST outlives the IR arena.
TEST(CommentNodeTests, GivenTextOutlivesItsSources) {
    StructuredIr::AstArena astArena;
    StructuredIr::AstComment* given = nullptr;
    StructuredIr::AstComment* instruction = nullptr;
    {
        auto arena = std::make_unique<IrArena>();
        std::string text = "Unsupported component z or w found";
        CommentNode* node = arena->NewComment(text);
        text.assign(text.size(), 'x');
        EXPECT_FALSE(node->Comment.IsInstruction());
        EXPECT_EQ(node->Comment.ToString(), "Unsupported component z or w found");
        given = astArena.New<StructuredIr::AstComment>(astArena, node->Comment);
        instruction = astArena.New<StructuredIr::AstComment>(astArena, arena->NewComment(0x10, 0x1, "Exit")->Comment);
    }
    EXPECT_EQ(given->Comment.ToString(), "Unsupported component z or w found");
    EXPECT_EQ(instruction->Comment.ToString(), "0x000010: 0x0000000000000001 Exit");
}

} // namespace
