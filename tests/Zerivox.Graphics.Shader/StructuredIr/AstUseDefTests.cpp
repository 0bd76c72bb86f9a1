// The use and definition sets that new nodes register themselves in. A node
// is entered once per set however many of its sources name the local, and
// it reaches the set of every local it reads or writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Zerivox.Graphics.Shader/StructuredIr/AstArena.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstAssignment.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstBlock.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstOperand.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstOperation.h"

namespace Zerivox::Graphics::Shader::Testing {
namespace {

using namespace StructuredIr;
using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::OperandType;
using IntermediateRepresentation::StorageKind;

// Sources as letters: a lower-case letter names a local (the same letter the
// same local), '#' a fresh constant. The first `reads` sources are read.
struct SourcesCase {
    std::string Sources;
    int32_t Reads;
};

// Each local's sets must list the operation exactly when the local appears
// among the read (Uses) or written (Defs) sources, once, after the entry an
// earlier operation left there.
TEST(AstUseDefTest, NewOperationsAreListedOncePerSet) {
    const SourcesCase cases[] = {
        {"ab", 2},
        {"aa", 2},
        {"aba", 3},
        {"aa", 1},            // read and written: in both sets
        {"caba", 2},          // a read once and written once, b written
        {"a#a#", 4},          // constants in between
        {"abbcc", 1},         // repeats among the written sources only
        {"abcdefghiab", 11},  // repeats past the look-back
        {"abcdefghhia", 9},   // repeats on both sides of the look-back, written
        {"abcdefghijklmnopqa", 18},
        {"aab", -1},          // a negative read count: every source written
        {"aab", 7},           // more reads than sources: every source read
        {"", 0},
    };
    for (const SourcesCase& test : cases) {
        for (bool inArena : {true, false}) {
            AstArena arena;
            std::vector<AstOperand*> locals;
            for (int i = 0; i < 26; i++) locals.push_back(arena.New<AstOperand>(OperandType::LocalVariable, 0));
            // An earlier reader and writer of every local, so that the new
            // node's entry must come after an existing one.
            std::vector<IAstNode*> all(locals.begin(), locals.end());
            AstOperation* earlier = arena.New<AstOperation>(Instruction::Call, StorageKind::None, false,
                                                            std::span<IAstNode* const>(all), 13);

            std::vector<IAstNode*> sources;
            for (char c : test.Sources) {
                sources.push_back(c == '#' ? static_cast<IAstNode*>(arena.New<AstOperand>(OperandType::Constant, 1))
                                           : locals[static_cast<std::size_t>(c - 'a')]);
            }
            const std::span<IAstNode* const> span(sources);
            // Made inside or outside an arena: the sets live in the locals'
            // arena either way.
            std::optional<AstOperation> heapNode;
            AstOperation* node;
            if (inArena) {
                node = arena.New<AstOperation>(Instruction::Call, StorageKind::None, false, span, test.Reads);
            } else {
                node = &heapNode.emplace(Instruction::Call, StorageKind::None, false, span, test.Reads);
            }

            for (std::size_t l = 0; l < locals.size(); l++) {
                bool read = false;
                bool written = false;
                for (std::size_t i = 0; i < test.Sources.size(); i++) {
                    if (test.Sources[i] != static_cast<char>('a' + l)) continue;
                    (static_cast<int64_t>(i) < test.Reads ? read : written) = true;
                }
                const std::string where = test.Sources + "/" + std::to_string(test.Reads) + " local " +
                                          std::string(1, static_cast<char>('a' + l)) + (inArena ? " arena" : " heap");
                std::vector<IAstNode*> uses{earlier};
                std::vector<IAstNode*> defs{earlier};
                if (l < 13) defs.clear();
                if (l >= 13) uses.clear();
                if (read) uses.push_back(node);
                if (written) defs.push_back(node);
                EXPECT_EQ(locals[l]->Uses.Snapshot(), uses) << where;
                EXPECT_EQ(locals[l]->Defs.Snapshot(), defs) << where;
            }
        }
    }
}

// An assignment defines its destination and reads its source, also when
// both are the same local; a block reads its condition. Constants keep no
// sets at all.
TEST(AstUseDefTest, AssignmentsAndBlocksRegisterThemselves) {
    AstArena arena;
    AstOperand* x = arena.New<AstOperand>(OperandType::LocalVariable, 0);
    AstOperand* y = arena.New<AstOperand>(OperandType::LocalVariable, 0);
    AstOperand* constant = arena.New<AstOperand>(OperandType::Constant, 3);

    AstAssignment* self = arena.New<AstAssignment>(x, x);
    AstAssignment* copy = arena.New<AstAssignment>(y, x);
    AstAssignment* fromConstant = arena.New<AstAssignment>(x, constant);
    AstBlock* block = arena.New<AstBlock>(AstBlockType::If, y);
    AstBlock* main = arena.New<AstBlock>(AstBlockType::Main, nullptr);

    EXPECT_EQ(x->Defs.Snapshot(), (std::vector<IAstNode*>{self, fromConstant}));
    EXPECT_EQ(x->Uses.Snapshot(), (std::vector<IAstNode*>{self, copy}));
    EXPECT_EQ(y->Defs.Snapshot(), (std::vector<IAstNode*>{copy}));
    EXPECT_EQ(y->Uses.Snapshot(), (std::vector<IAstNode*>{block}));
    EXPECT_TRUE(constant->Uses.empty());
    EXPECT_TRUE(constant->Defs.empty());
    EXPECT_EQ(main->Condition(), nullptr);

    // Moving the source and the condition moves their registrations.
    self->SetSource(constant);
    block->SetCondition(x);
    EXPECT_EQ(x->Uses.Snapshot(), (std::vector<IAstNode*>{copy, block}));
    EXPECT_TRUE(y->Uses.empty());
}

} // namespace
} // namespace Zerivox::Graphics::Shader::Testing
