// The block list and the walk that both back ends emit code from.
#include <gtest/gtest.h>

#include <string>

#include "StructuredTestSupport.h"
#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstArena.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstBlockVisitor.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstComment.h"
#include "Zerivox.Graphics.Shader/StructuredIr/OperandInfo.h"

namespace Zerivox::Graphics::Shader::Testing {
namespace {

using namespace StructuredIr;

// Records the walk as text: "<If" / "If>" for entered/left blocks and the
// comment text of every visited node.
struct WalkLog {
    // Holds the markers added by the handlers below; callers append each visited comment's text to
    // the same string, so markers and node text end up interleaved in visit order.
    std::string Text;
    // Both handlers capture this, so the log must outlive every enumeration of the visitor it is
    // attached to. Each piece ends in a space, which is why every expected string in these tests
    // ends with one.
    void Attach(AstBlockVisitor& visitor) {
        visitor.BlockEntered.push_back(
            [this](const BlockVisitationEventArgs& e) { Text += std::string("<") + AstBlockTypeName(e.Block->Type) + " "; });
        visitor.BlockLeft.push_back(
            [this](const BlockVisitationEventArgs& e) { Text += std::string(AstBlockTypeName(e.Block->Type)) + "> "; });
    }
};

// Builds a small AST in one arena. Stmt and Block append to the end of the given parent, so build
// order is sibling order.
struct Tree {
    AstArena Arena;
    // This initializer reads Arena, so it relies on Arena being declared, and so constructed,
    // before Main.
    AstBlock* Main = Arena.New<AstBlock>(AstBlockType::Main, nullptr);

    AstComment* Stmt(AstBlock* block, const char* text) {
        AstComment* comment = Arena.New<AstComment>(Arena, text);
        block->Add(comment);
        return comment;
    }
    // Blocks made here have a null condition, so they add no uses anywhere.
    AstBlock* Block(AstBlock* parent, AstBlockType type) {
        AstBlock* block = Arena.New<AstBlock>(type, nullptr);
        parent->Add(block);
        return block;
    }

    // Makes a fresh visitor on Main for every call, so each call logs a full walk. Every visited
    // node is read as an AstComment, so trees walked here hold only comments and blocks.
    std::string Walk() {
        AstBlockVisitor visitor(Main);
        WalkLog log;
        log.Attach(visitor);
        for (IAstNode* node : visitor.Visit()) log.Text += std::string(As<AstComment>(node)->Comment) + " ";
        return log.Text;
    }
};

// In the "blocks ending together" case, If and DoWhile both close after "c": the log shows "c If>
// DoWhile> ", so each left event fires, innermost first, before the walk ends.
TEST(AstBlockVisitorTests, EventsPairAroundEveryNestedBlock) {
    struct Case {
        const char* Name;
        std::function<void(Tree&)> Build;
        const char* Expected;
    };
    const Case cases[] = {
        {"empty main", [](Tree&) {}, ""},
        {"one empty If", [](Tree& t) { t.Block(t.Main, AstBlockType::If); }, "<If If> "},
        {"blocks ending together",
         [](Tree& t) {
             t.Stmt(t.Main, "a");
             AstBlock* loop = t.Block(t.Main, AstBlockType::DoWhile);
             t.Stmt(loop, "b");
             AstBlock* inner = t.Block(loop, AstBlockType::If);
             t.Stmt(inner, "c");
         },
         "a <DoWhile b <If c If> DoWhile> "},
        {"siblings: left before the next is entered",
         [](Tree& t) {
             AstBlock* first = t.Block(t.Main, AstBlockType::If);
             t.Stmt(first, "a");
             AstBlock* second = t.Block(t.Main, AstBlockType::Else);
             t.Stmt(second, "b");
             t.Stmt(t.Main, "c");
         },
         "<If a If> <Else b Else> c "},
        {"empty block directly followed by a nested one",
         [](Tree& t) {
             AstBlock* outer = t.Block(t.Main, AstBlockType::DoWhile);
             t.Block(outer, AstBlockType::If);
             AstBlock* inner = t.Block(outer, AstBlockType::If);
             t.Stmt(inner, "x");
         },
         "<DoWhile <If If> <If x If> DoWhile> "},
    };
    // Each case builds its own Tree, so no arena or block state carries over between cases.
    for (const Case& c : cases) {
        Tree tree;
        c.Build(tree);
        EXPECT_EQ(tree.Walk(), c.Expected) << c.Name;
    }
}

// Each node is removed from its parent while it is being visited. "new" goes to the front of Main
// after "a" has been visited and removed, so it lands behind the walk's position and is not seen.
TEST(AstBlockVisitorTests, RemovingTheVisitedNodeKeepsTheWalk) {
    Tree t;
    t.Stmt(t.Main, "a");
    AstBlock* block = t.Block(t.Main, AstBlockType::If);
    t.Stmt(block, "b");
    t.Stmt(block, "c");
    t.Stmt(t.Main, "d");

    AstBlockVisitor visitor(t.Main);
    std::string seen;
    for (IAstNode* node : visitor.Visit()) {
        seen += As<AstComment>(node)->Comment;
        // Removing the current node must not cut the walk short: "b", "c" and "d" are still
        // reached afterwards.
        node->Parent()->Remove(node);
        // Inserted next to the current node: not visited.
        if (seen == "a") t.Main->AddFirst(t.Arena.New<AstComment>(t.Arena, "new"));
    }
    EXPECT_EQ(seen, "abcd");
    EXPECT_EQ(block->Count(), 0u);
    EXPECT_EQ(t.Main->Count(), 2u);  // "new" and the emptied block
    // After a finished walk the visitor is back on the block it was made on.
    EXPECT_EQ(visitor.Block(), t.Main);

    // A second enumeration starts again from the main block.
    std::string again;
    // Only "new" is left, since every other comment was removed during the first walk.
    for (IAstNode* node : visitor.Visit()) again += As<AstComment>(node)->Comment;
    EXPECT_EQ(again, "new");
}

// Every enumeration is a walk of its own from the block the visitor stands
// in when it starts: a caller that stops early and enumerates again gets the
// whole walk, not the rest of the abandoned one, and a walk from a nested
// block covers that block only.
TEST(AstBlockVisitorTests, EachEnumerationWalksFromTheVisitorsBlock) {
    struct Case {
        const char* Name;
        // For StopAfter "b" the first walk breaks while inside the If, which leaves the visitor
        // standing in that block.
        const char* StopAfter;  // the node after which the first enumeration stops; null: none runs
        bool StartInIf;         // the visitor is made on the If block instead of main
        const char* Expected;   // the log of the next enumeration
    };
    const Case cases[] = {
        {"stopped after the first node", "a", false, "a <If b c If> d "},
        {"stopped inside the If: the walk starts from the If", "b", false, "b c "},
        {"stopped at the last node", "d", false, "a <If b c If> d "},
        {"made on the If", nullptr, true, "b c "},
        {"made on the If, stopped after its first node", "b", true, "b c "},
    };
    for (const Case& c : cases) {
        Tree t;
        t.Stmt(t.Main, "a");
        AstBlock* block = t.Block(t.Main, AstBlockType::If);
        t.Stmt(block, "b");
        t.Stmt(block, "c");
        t.Stmt(t.Main, "d");

        AstBlockVisitor visitor(c.StartInIf ? block : t.Main);
        if (c.StopAfter != nullptr) {
            for (IAstNode* node : visitor.Visit()) {
                if (std::string(As<AstComment>(node)->Comment) == c.StopAfter) break;
            }
        }
        // Read after any abandoned walk. In the "b" case this is the If block, so the next walk
        // logs "b c " with no If markers, because the start block raises no entered or left event.
        AstBlock* const start = visitor.Block();
        WalkLog log;
        log.Attach(visitor);
        for (IAstNode* node : visitor.Visit()) log.Text += std::string(As<AstComment>(node)->Comment) + " ";
        EXPECT_EQ(log.Text, c.Expected) << c.Name;
        // A finished walk stands where it started.
        EXPECT_EQ(visitor.Block(), start) << c.Name;
    }

    // The pull interface goes on where it stands; after the end it starts
    // again from the block it started from.
    Tree t;
    t.Stmt(t.Main, "a");
    t.Stmt(t.Main, "b");
    AstBlockVisitor visitor(t.Main);
    // Next steps one node at a time from where the visitor stands, without starting a new walk.
    EXPECT_EQ(std::string(As<AstComment>(visitor.Next())->Comment), "a");
    EXPECT_EQ(std::string(As<AstComment>(visitor.Next())->Comment), "b");
    // At the end Next returns null once, and the following call begins again at "a".
    EXPECT_EQ(visitor.Next(), nullptr);
    EXPECT_EQ(std::string(As<AstComment>(visitor.Next())->Comment), "a");
}

TEST(AstBlockTests, ListEditsKeepLinksAndRejectDoubleAttachment) {
    Tree t;
    AstComment* a = t.Stmt(t.Main, "a");
    AstComment* c = t.Stmt(t.Main, "c");
    AstComment* b = t.Arena.New<AstComment>(t.Arena, "b");
    // AddBefore, AddAfter and AddFirst insert around an anchor that is already in Main, which
    // gives the order z a b c d and a count of 5.
    t.Main->AddBefore(c, b);
    AstComment* d = t.Arena.New<AstComment>(t.Arena, "d");
    t.Main->AddAfter(c, d);
    AstComment* z = t.Arena.New<AstComment>(t.Arena, "z");
    t.Main->AddFirst(z);
    EXPECT_EQ(t.Walk(), "z a b c d ");
    EXPECT_EQ(AstHelper::Previous(a), z);
    EXPECT_EQ(AstHelper::Next(d), nullptr);
    EXPECT_EQ(t.Main->Count(), 5u);

    AstBlock* other = t.Block(t.Main, AstBlockType::If);
    // b still belongs to Main, so attaching it to a second block throws with the message checked
    // below.
    try {
        other->Add(b);
        FAIL() << "attached twice";
    } catch (const Common::ArgumentException& e) {
        EXPECT_STREQ(e.what(), "Node already belongs to a block.");
    }

    // Removal clears b's parent and links and joins its neighbours, so Next(a) becomes c.
    t.Main->Remove(b);
    EXPECT_EQ(b->Parent(), nullptr);
    EXPECT_EQ(AstHelper::Next(b), nullptr);
    EXPECT_EQ(AstHelper::Next(a), c);
    other->Add(b);
    EXPECT_EQ(b->Parent(), other);
    // The anchor b now belongs to other and not to Main, so inserting after it through Main
    // throws.
    EXPECT_THROW(t.Main->AddAfter(b, t.Arena.New<AstComment>(t.Arena, "x")), Common::InvalidOperationException);
}

TEST(AstBlockTests, ConditionsTrackTheirUsers) {
    AstArena arena;
    auto* x = arena.New<AstOperand>(OperandType::LocalVariable, 0);
    auto* y = arena.New<AstOperand>(OperandType::LocalVariable, 0);
    // A block made with a condition records itself in that operand's uses.
    auto* block = arena.New<AstBlock>(AstBlockType::If, x);
    EXPECT_TRUE(x->Uses.Contains(block));

    // OrCondition replaces the condition with a LogicalOr of the old condition and y. The block's
    // use of x moves to the new operation, and y is read by that operation.
    block->OrCondition(arena, y);
    auto* combined = As<AstOperation>(block->Condition());
    ASSERT_NE(combined, nullptr);
    EXPECT_EQ(combined->Inst, Instruction::LogicalOr);
    EXPECT_FALSE(x->Uses.Contains(block));
    EXPECT_TRUE(x->Uses.Contains(combined));
    EXPECT_TRUE(y->Uses.Contains(combined));

    // Only local variables keep use sets; adding twice keeps one entry.
    auto* constant = arena.New<AstOperand>(OperandType::Constant, 5);
    AstHelper::AddUse(constant, block);
    // combined is an operation, not a local variable, so this adds nothing. y ends with two uses,
    // combined and block, because the repeated AddUse on the next lines does not add a second
    // entry.
    AstHelper::AddUse(combined, block);
    AstHelper::AddUse(y, block);
    AstHelper::AddUse(y, block);
    EXPECT_EQ(constant->Uses.Count(), 0u);
    EXPECT_EQ(y->Uses.Count(), 2u);
}

TEST(AstModelTests, SmallContracts) {
    AstArena arena;
    auto* op = arena.New<AstOperation>(Instruction::TextureSample, std::initializer_list<IAstNode*>{});
    struct VectorCase {
        int32_t Index;
        Translation::AggregateType Expected;
    };
    // Index is read as a component mask: 0b1011 has three bits set and gives Vector3, 0b11 gives
    // Vector2, 0xF gives Vector4, and one bit or none gives a plain FP32.
    for (const VectorCase& c : {VectorCase{0b1011, Translation::AggregateType::FP32 | Translation::AggregateType::Vector3},
                                VectorCase{0b11, Translation::AggregateType::FP32 | Translation::AggregateType::Vector2},
                                VectorCase{0xF, Translation::AggregateType::FP32 | Translation::AggregateType::Vector4},
                                VectorCase{1, Translation::AggregateType::FP32},
                                VectorCase{0, Translation::AggregateType::FP32}}) {
        op->Index = c.Index;
        EXPECT_EQ(op->GetVectorType(Translation::AggregateType::FP32), c.Expected) << c.Index;
    }

    // Argument indices run over the in-arguments first and then the out-arguments. Here 0 to 2 are
    // valid, so 3 and -1 are out of range.
    StructuredFunction function(nullptr, "f", Translation::AggregateType::Void,
                                {Translation::AggregateType::S32, Translation::AggregateType::FP32},
                                {Translation::AggregateType::U32});
    EXPECT_EQ(function.GetArgumentType(1), Translation::AggregateType::FP32);
    EXPECT_EQ(function.GetArgumentType(2), Translation::AggregateType::U32);
    EXPECT_THROW(function.GetArgumentType(3), Common::IndexOutOfRangeException);
    EXPECT_THROW(function.GetArgumentType(-1), Common::IndexOutOfRangeException);

    // Undefined maps to S32, while ConstantBuffer has no variable type and throws with the type
    // name in quotes.
    EXPECT_EQ(OperandInfo::GetVarType(OperandType::Undefined), Translation::AggregateType::S32);
    try {
        OperandInfo::GetVarType(OperandType::ConstantBuffer);
        FAIL();
    } catch (const Common::ArgumentException& e) {
        EXPECT_STREQ(e.what(), "Invalid operand type \"ConstantBuffer\".");
    }
    AstOperand local(OperandType::LocalVariable, 0);
    local.VarType = Translation::AggregateType::Bool;
    // For an operand itself, the type comes from its own VarType field rather than from its
    // OperandType.
    EXPECT_EQ(OperandInfo::GetVarType(local), Translation::AggregateType::Bool);
}

TEST(AstModelTests, IoDefinitionIdentityAndText) {
    Common::OrderedSet<IoDefinition> set;
    // The two identical input definitions count once, and an output at the same location is a
    // distinct entry, which gives a count of 2.
    set.Add(IoDefinition(StorageKind::Input, IR::IoVariable::UserDefined, 1, 0));
    set.Add(IoDefinition(StorageKind::Input, IR::IoVariable::UserDefined, 1, 0));
    set.Add(IoDefinition(StorageKind::Output, IR::IoVariable::UserDefined, 1, 0));
    EXPECT_EQ(set.Count(), 2u);
    EXPECT_EQ(IoDefinition(StorageKind::Output, IR::IoVariable::UserDefined, 3, 0).ToString(), "Output.UserDefined.3.0");
    // ToString joins the fields with dots and prints enum values that have no name as plain
    // numbers.
    EXPECT_EQ(IoDefinition(static_cast<StorageKind>(99), static_cast<IR::IoVariable>(200), -1, 2).ToString(),
              "99.200.-1.2");
}

} // namespace
} // namespace Zerivox::Graphics::Shader::Testing
