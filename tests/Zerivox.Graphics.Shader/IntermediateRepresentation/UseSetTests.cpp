#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrArena.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/PhiNode.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/OperandHelper.h"

using namespace Zerivox::Graphics::Shader::IntermediateRepresentation;

// Large sets switch to an index and compact their blanks; the order seen by
// passes must stay first-insertion order through all of it.
TEST(UseSetTest, OrderSurvivesGrowthRemovalAndCompaction) {
    IrArena arena;
    Operand* x = OperandHelper::MakeLocal(arena);
    std::vector<INode*> users;
    for (int i = 0; i < 100; i++) {
        users.push_back(arena.NewOperation(Instruction::Copy, OperandHelper::MakeLocal(arena), {x}));
    }
    std::vector<INode*> expected;
    for (int i = 0; i < 100; i++) {
        if (i % 3 != 0) {
            ASSERT_TRUE(x->Uses.Remove(users[i]));
        } else {
            expected.push_back(users[i]);
        }
    }
    EXPECT_EQ(x->Uses.Count(), static_cast<int>(expected.size()));

    // Re-adding a removed node puts it last; adding a listed one changes nothing.
    EXPECT_TRUE(x->Uses.Add(users[1]));
    EXPECT_FALSE(x->Uses.Add(users[0]));
    expected.push_back(users[1]);
    EXPECT_EQ(x->Uses.ToVector(), expected);
    EXPECT_EQ(x->Uses.First(), users[0]);

    // A walk may remove the node it is visiting.
    int visited = 0;
    for (INode* user : x->Uses) {
        visited++;
        while (x->Uses.Contains(user)) x->Uses.Remove(user);
    }
    EXPECT_EQ(visited, static_cast<int>(expected.size()));
    EXPECT_TRUE(x->Uses.empty());
    EXPECT_FALSE(x->Uses.Remove(users[0]));
}

// The first readers are kept inside the set itself; moving them out when the
// set grows must keep their per-source counts.
TEST(UseSetTest, CountsSurviveTheMoveOutOfInlineStorage) {
    IrArena arena;
    Operand* x = OperandHelper::MakeLocal(arena);
    Operation* twice = arena.NewOperation(Instruction::Add, OperandHelper::MakeLocal(arena), {x, x});
    Operation* once = arena.NewOperation(Instruction::Copy, OperandHelper::MakeLocal(arena), {x});
    for (int i = 0; i < 5; i++) arena.NewOperation(Instruction::Copy, OperandHelper::MakeLocal(arena), {x});
    EXPECT_EQ(x->Uses.Count(), 7);
    EXPECT_EQ(x->Uses.RefCount(twice), 2u);
    EXPECT_EQ(x->Uses.ToVector()[1], once);
    EXPECT_FALSE(x->Uses.Remove(twice)); // still read by the other source
    EXPECT_TRUE(x->Uses.Remove(twice));
    EXPECT_EQ(x->Uses.First(), once);
}

// A walk that asks for end() at every step, removing as it goes, must end
// both for a set holding its one reader in its own word and for a larger one.
TEST(UseSetTest, WalkRemovingEveryReaderEnds) {
    for (int readers : {1, 2, 5}) {
        SCOPED_TRACE(readers);
        IrArena arena;
        Operand* x = OperandHelper::MakeLocal(arena);
        for (int i = 0; i < readers; i++) {
            arena.NewOperation(Instruction::Copy, OperandHelper::MakeLocal(arena), {x});
        }
        int visited = 0;
        auto it = x->Uses.begin();
        for (; visited < readers && it != x->Uses.end(); ++it) {
            EXPECT_TRUE(x->Uses.Remove(*it));
            visited++;
        }
        EXPECT_EQ(visited, readers);
        EXPECT_TRUE(it == x->Uses.end());
        EXPECT_TRUE(x->Uses.empty());
        EXPECT_EQ(x->Uses.First(), nullptr);
        EXPECT_TRUE(x->Uses.ToVector().empty());
    }
}

// The one reader leaving frees the word for the next; readers after that
// still come in insertion order, and a node that never read x is not found.
TEST(UseSetTest, ReaderLeavingTheWordMakesRoomInOrder) {
    IrArena arena;
    Operand* x = OperandHelper::MakeLocal(arena);
    Operation* a = arena.NewOperation(Instruction::Copy, OperandHelper::MakeLocal(arena), {x});
    Operand* zero = OperandHelper::MakeConstant(arena, 0);
    Operation* b = arena.NewOperation(Instruction::Copy, OperandHelper::MakeLocal(arena), {zero});
    EXPECT_FALSE(x->Uses.Remove(b));
    EXPECT_EQ(x->Uses.RefCount(b), 0u);
    EXPECT_TRUE(x->Uses.Remove(a));
    EXPECT_FALSE(x->Uses.Remove(a));
    EXPECT_EQ(x->Uses.Count(), 0);

    EXPECT_TRUE(x->Uses.Add(b));
    EXPECT_EQ(x->Uses.First(), b);
    EXPECT_EQ(x->Uses.RefCount(b), 1u);
    EXPECT_TRUE(x->Uses.Add(a));
    EXPECT_FALSE(x->Uses.Add(a));
    EXPECT_EQ(x->Uses.ToVector(), (std::vector<INode*>{b, a}));
    EXPECT_EQ(x->Uses.RefCount(a), 2u);
    EXPECT_TRUE(x->Uses.Remove(b));
    EXPECT_EQ(x->Uses.First(), a);
}

// Moving all readers of one operand to another in one step must leave the
// same IR as rewriting each slot with SetSource while walking the readers:
// the same slots, the same reader order and counts in the target (later
// passes walk that order), and no reader left on the source. Each case is
// built twice, once per way, and the two results compared node by node.
TEST(UseSetTest, MovingAllReadersMatchesRewritingSlotBySlot) {
    struct Case {
        const char* Name;
        int TargetReadersBefore;  // other readers of the target, entered first
        int MovedReaders;         // plain readers of the moved operand
        bool ReaderOfBoth;        // one reader reads both (target lookup path)
        bool TwoSlotReader;       // one reader reads the moved operand twice
        bool PhiReader;           // one phi reads the moved operand from two blocks
        bool BlankTargetWord;     // the target's one reader was removed before
        bool ConstantTarget;      // the target has no use set to enter
        bool EmptiedTarget = false; // every reader of the target was removed before
    };
    const Case cases[] = {
        {"one reader into an empty target", 0, 1, false, false, false, false, false},
        {"into a target with a reader in its word", 1, 1, false, false, false, false, false},
        {"into a blanked word", 1, 2, false, false, false, true, false},
        {"two slots into an empty target", 0, 0, false, true, false, false, false},
        {"two slots into a blanked word", 1, 0, false, true, false, true, false},
        {"reader already reading the target", 2, 3, true, false, false, false, false},
        {"phi and two-slot readers", 3, 2, false, true, true, false, false},
        {"many into an indexed target", 40, 30, true, true, true, false, false},
        {"many from an indexed source", 0, 50, false, false, false, false, false},
        {"into a constant", 0, 5, false, true, true, false, true},
        {"into a target block that lost every reader", 3, 2, false, true, true, false, false, true},
        {"many into an indexed target that lost every reader", 20, 30, false, true, false, false, false, true},
    };
    struct Built {
        Operand* From;
        Operand* To;
        std::vector<INode*> Nodes;  // every node made, in creation order
    };
    auto build = [](IrArena& arena, const Case& c) {
        Built b;
        b.From = OperandHelper::MakeLocal(arena);
        b.To = c.ConstantTarget ? arena.NewOperand(OperandType::Constant, 7) : OperandHelper::MakeLocal(arena);
        Operand* other = OperandHelper::MakeLocal(arena);
        auto op = [&](std::initializer_list<Operand*> sources) {
            b.Nodes.push_back(arena.NewOperation(Instruction::Add, OperandHelper::MakeLocal(arena), sources));
        };
        for (int i = 0; i < c.TargetReadersBefore; i++) op({b.To, other});
        if (c.BlankTargetWord) b.To->Uses.Remove(b.Nodes.back());
        if (c.EmptiedTarget) {
            for (INode* reader : b.Nodes) b.To->Uses.Remove(reader);
        }
        for (int i = 0; i < c.MovedReaders; i++) {
            op({other, b.From});
            if (c.ReaderOfBoth && i == 1) op({b.To, b.From});
        }
        if (c.TwoSlotReader) op({b.From, b.From});
        if (c.PhiReader) {
            PhiNode* phi = arena.NewPhi(OperandHelper::MakeLocal(arena));
            phi->AddSource(arena.NewBlock(), b.From);
            phi->AddSource(arena.NewBlock(), other);
            phi->AddSource(arena.NewBlock(), b.From);
            b.Nodes.push_back(phi);
        }
        // Readers that leave again keep blanks in the source set's walk.
        op({b.From});
        op({b.From});
        b.From->Uses.Remove(b.Nodes[b.Nodes.size() - 2]);
        b.From->Uses.Remove(b.Nodes.back());
        return b;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        IrArena slotArena;
        IrArena bulkArena;
        Built bySlot = build(slotArena, c);
        Built bulk = build(bulkArena, c);
        for (INode* reader : bySlot.From->Uses) {
            for (int i = 0; i < reader->SourcesCount(); i++) {
                if (reader->GetSource(i) == bySlot.From) reader->SetSource(i, bySlot.To);
            }
        }
        bulk.From->MoveUsesTo(bulk.To);

        auto positions = [](const Built& b) {
            std::vector<std::size_t> order;
            for (INode* reader : b.To->Uses) {
                order.push_back(static_cast<std::size_t>(std::find(b.Nodes.begin(), b.Nodes.end(), reader) - b.Nodes.begin()));
            }
            return order;
        };
        EXPECT_EQ(positions(bulk), positions(bySlot));
        EXPECT_TRUE(bulk.From->Uses.empty());
        EXPECT_TRUE(bySlot.From->Uses.empty());
        ASSERT_EQ(bulk.Nodes.size(), bySlot.Nodes.size());
        for (std::size_t n = 0; n < bulk.Nodes.size(); n++) {
            INode* a = bulk.Nodes[n];
            INode* e = bySlot.Nodes[n];
            EXPECT_EQ(bulk.To->Uses.RefCount(a), bySlot.To->Uses.RefCount(e)) << "node " << n;
            ASSERT_EQ(a->SourcesCount(), e->SourcesCount());
            for (int i = 0; i < a->SourcesCount(); i++) {
                EXPECT_EQ(a->GetSource(i) == bulk.To, e->GetSource(i) == bySlot.To) << "node " << n << " slot " << i;
                // Readers that had left the source set keep their slot.
                EXPECT_EQ(a->GetSource(i) == bulk.From, e->GetSource(i) == bySlot.From) << "node " << n << " slot " << i;
            }
        }
        // The target keeps working as a set afterwards: a new reader comes
        // last, and a moved reader that leaves drops out of the walk.
        if (!c.ConstantTarget) {
            for (Built* b : {&bulk, &bySlot}) {
                Operand* to = b->To;
                INode* first = to->Uses.First();
                ASSERT_NE(first, nullptr);
                IrArena& arena = b->Nodes.front()->Arena();
                b->Nodes.push_back(arena.NewOperation(Instruction::Add, OperandHelper::MakeLocal(arena), {to}));
                while (to->Uses.Contains(first)) to->Uses.Remove(first);
            }
            EXPECT_EQ(positions(bulk), positions(bySlot));
            EXPECT_EQ(bulk.To->Uses.Count(), bySlot.To->Uses.Count());
        }
        // The source set takes new readers again afterwards.
        INode* late = bulk.Nodes.front();
        EXPECT_TRUE(bulk.From->Uses.Add(late));
        EXPECT_EQ(bulk.From->Uses.ToVector(), std::vector<INode*>{late});
    }
}

TEST(UseSetTest, MovingReadersToNullIsRefusedAndToItselfChangesNothing) {
    IrArena arena;
    Operand* x = OperandHelper::MakeLocal(arena);
    Operation* reader = arena.NewOperation(Instruction::Add, OperandHelper::MakeLocal(arena), {x, x});
    EXPECT_THROW(x->MoveUsesTo(nullptr), Zerivox::Common::ArgumentNullException);
    x->MoveUsesTo(x);
    EXPECT_EQ(x->Uses.RefCount(reader), 2u);
    EXPECT_EQ(reader->GetSource(1), x);
}
