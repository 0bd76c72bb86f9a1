#include "Zerivox.Graphics.Shader/StructuredIr/GotoElimination.h"

#include <unordered_set>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstArena.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstHelper.h"

namespace Zerivox::Graphics::Shader::StructuredIr {

using IntermediateRepresentation::Instruction;

namespace {

[[noreturn]] void ElseWithoutIf() {
    throw Common::InvalidOperationException("Found an else without a matching if.");
}

// The If block an Else belongs to: the node right before it.
AstBlock* MatchingIf(AstBlock* elseBlock) {
    AstBlock* ifBlock = As<AstBlock>(AstHelper::Previous(elseBlock));
    if (ifBlock == nullptr || ifBlock->Type != AstBlockType::If) ElseWithoutIf();
    return ifBlock;
}

} // namespace

AstBlock* GotoElimination::ParentBlock(IAstNode* node) {
    AstBlock* parent = node->Parent();
    if (parent == nullptr) throw Common::InvalidOperationException("A goto or its label is not in the tree.");
    return parent;
}

int32_t GotoElimination::Level(AstBlock* block) {
    int32_t level = 0;
    for (AstBlock* current = block; current != nullptr; current = current->Parent()) level++;
    return level;
}

bool GotoElimination::DirectlyRelated(AstBlock* lBlock, AstBlock* rBlock, int32_t lLevel, int32_t rLevel) {
    if (lLevel == rLevel) return false;
    AstBlock* deeper = lLevel > rLevel ? lBlock : rBlock;
    AstBlock* shallower = lLevel > rLevel ? rBlock : lBlock;
    int32_t steps = lLevel > rLevel ? lLevel - rLevel : rLevel - lLevel;
    for (int32_t i = 0; i < steps && deeper != nullptr; i++) deeper = deeper->Parent();
    return deeper == shallower;
}

std::vector<AstBlock*> GotoElimination::BackwardsPath(AstBlock* top, AstBlock* bottom) {
    std::vector<AstBlock*> path;
    for (AstBlock* block = bottom; block != top; block = block->Parent()) {
        if (block == nullptr) throw Common::InvalidOperationException("A label is not inside the goto's block.");
        path.push_back(block);
    }
    return path;
}

bool GotoElimination::IsSameCond(IAstNode* lCond, IAstNode* rCond) {
    AstOperation* lNot = As<AstOperation>(lCond);
    if (lNot != nullptr && lNot->Inst == Instruction::LogicalNot) {
        AstOperation* rNot = As<AstOperation>(rCond);
        if (rNot == nullptr || rNot->Inst != Instruction::LogicalNot) return false;
        if (lNot->SourcesCount() == 0 || rNot->SourcesCount() == 0) return false;
        return lNot->GetSource(0) == rNot->GetSource(0);
    }
    return lCond == rCond;
}

bool GotoElimination::BlockMatches(IAstNode* node, AstBlockType type, IAstNode* cond) {
    AstBlock* block = As<AstBlock>(node);
    return block != nullptr && block->Type == type && IsSameCond(block->Condition(), cond);
}

bool GotoElimination::ContainsCondComb(IAstNode* node, Instruction inst, IAstNode* cond) {
    // Many gotos through one block grow its condition by one term each; the
    // search only avoids repeating a term (which would change nothing), so it
    // gives up after a fixed depth instead of making the elimination quadratic.
    constexpr int32_t MaxTermsSearched = 16;
    int32_t searched = 0;
    for (AstOperation* operation = As<AstOperation>(node);
         operation != nullptr && operation->SourcesCount() == 2 && searched < MaxTermsSearched;
         operation = As<AstOperation>(operation->GetSource(0)), searched++) {
        if (operation->Inst == inst && IsSameCond(operation->GetSource(1), cond)) return true;
    }
    return false;
}

AstBlock* GotoElimination::Enclose(AstArena& arena, AstBlock* block, AstBlockType type, IAstNode* cond,
                                   IAstNode* first, IAstNode* last) {
    if (first == last) return nullptr;
    if (type == AstBlockType::If) cond = AstHelper::InverseCond(arena, cond);
    if (AstHelper::Next(first) == last && BlockMatches(first, type, cond)) return static_cast<AstBlock*>(first);

    AstBlock* enclosed = arena.New<AstBlock>(type, cond);
    block->AddBefore(first, enclosed);
    for (IAstNode* node = first; node != last;) {
        if (node == nullptr) {
            throw Common::InvalidOperationException("The end of an enclosed range is not in its block.");
        }
        IAstNode* next = AstHelper::Next(node);
        block->Remove(node);
        enclosed->Add(node);
        node = next;
    }
    return enclosed;
}

AstOperation* GotoElimination::EncloseSingleInst(AstArena& arena, GotoStatement& stmt, Instruction inst) {
    AstBlock* block = ParentBlock(stmt.Goto);
    AstBlock* guard = arena.New<AstBlock>(AstBlockType::If, stmt.Condition());
    block->AddAfter(stmt.Goto, guard);
    AstOperation* jump = arena.New<AstOperation>(inst, std::span<IAstNode* const>());
    guard->Add(jump);
    return jump;
}

AstBlock* GotoElimination::EncloseDoWhile(AstArena& arena, GotoStatement& stmt, AstBlock* block, IAstNode* node,
                                          std::vector<LoopJump>& jumps) {
    if (block->Type == AstBlockType::DoWhile && block->First() == node) {
        if (AstHelper::Next(stmt.Goto) != nullptr || block->Condition() != stmt.Condition()) {
            jumps.push_back({EncloseSingleInst(arena, stmt, Instruction::LoopContinue), block, stmt.Condition()});
        }
        if (!ContainsCondComb(block->Condition(), Instruction::LogicalOr, stmt.Condition())) {
            block->OrCondition(arena, stmt.Condition());
        }
        return block;
    }
    return Enclose(arena, block, AstBlockType::DoWhile, stmt.Condition(), node, stmt.Goto);
}

void GotoElimination::MoveOutward(AstArena& arena, GotoStatement& stmt, int32_t gLevel, int32_t lLevel,
                                  std::vector<LoopJump>& jumps) {
    AstBlock* origin = ParentBlock(stmt.Goto);
    AstBlock* holder = origin;
    // An unconditional goto that ends an If is the only way out of the If's
    // end: whatever follows the If then runs only when the If was not taken
    // (below). Statements after the goto would break that: they are reached
    // through labels of other jumps and fall off the If's end into the code
    // after it.
    const bool endsIf =
        stmt.IsUnconditional() && origin->Type == AstBlockType::If && AstHelper::Next(stmt.Goto) == nullptr;

    // Leaving a loop takes a break; the goto then continues from right after
    // the outermost loop it leaves.
    AstBlock* block = origin;
    for (int32_t level = gLevel; level > lLevel; level--) {
        AstBlock* parent = block->Parent();
        if (parent == nullptr) throw Common::InvalidOperationException("A goto climbed above the main block.");
        if (block->Type == AstBlockType::DoWhile) {
            jumps.push_back({EncloseSingleInst(arena, stmt, Instruction::LoopBreak), block, stmt.Condition()});
            holder->Remove(stmt.Goto);
            parent->AddAfter(block, stmt.Goto);
            holder = parent;
            gLevel = level - 1;
        }
        block = parent;
    }

    while (gLevel > lLevel) {
        Enclose(arena, holder, AstBlockType::If, stmt.Condition(), AstHelper::Next(stmt.Goto));

        AstBlock* parent = holder->Parent();
        if (parent == nullptr) throw Common::InvalidOperationException("A goto climbed above the main block.");
        holder->Remove(stmt.Goto);
        AstBlock* after = holder;
        AstBlock* elseBlock = As<AstBlock>(AstHelper::Next(holder));
        if (elseBlock != nullptr && elseBlock->Type == AstBlockType::Else) after = elseBlock;
        holder = parent;
        holder->AddAfter(after, stmt.Goto);
        gLevel--;

        if (endsIf && after == origin) {
            // Whatever followed the If up to the label ran only when the If
            // was not taken: it becomes the If's Else.
            IAstNode* last = stmt.Label->Parent() == holder && !stmt.IsLoop ? stmt.Label : nullptr;
            AstBlock* otherwise = Enclose(arena, holder, AstBlockType::Else, nullptr, AstHelper::Next(stmt.Goto), last);
            if (otherwise != nullptr) {
                holder->Remove(stmt.Goto);
                holder->AddAfter(otherwise, stmt.Goto);
            }
        }
    }
}

void GotoElimination::MoveInward(AstArena& arena, GotoStatement& stmt) {
    AstBlock* block = ParentBlock(stmt.Goto);
    std::vector<AstBlock*> path = BackwardsPath(block, ParentBlock(stmt.Label));

    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        AstBlock* child = *it;
        IAstNode* first = child;

        if (child->Type == AstBlockType::If) {
            // Enter the If when the goto is taken.
            if (!ContainsCondComb(child->Condition(), Instruction::LogicalOr, stmt.Condition())) {
                child->OrCondition(arena, stmt.Condition());
            }
        } else if (child->Type == AstBlockType::Else) {
            // Skip the matching If (so that the Else runs) when the goto is taken.
            AstBlock* ifBlock = MatchingIf(child);
            first = ifBlock;
            AstOperation* notTaken = AstHelper::InverseCond(arena, stmt.Condition());
            if (!ContainsCondComb(ifBlock->Condition(), Instruction::LogicalAnd, notTaken)) {
                ifBlock->AndCondition(arena, notTaken);
            }
        }

        Enclose(arena, block, AstBlockType::If, stmt.Condition(), AstHelper::Next(stmt.Goto), first);
        block->Remove(stmt.Goto);
        child->AddFirst(stmt.Goto);
        block = child;
    }
}

void GotoElimination::Lift(AstArena& arena, GotoStatement& stmt, std::vector<LoopJump>& jumps) {
    AstBlock* block = ParentBlock(stmt.Goto);
    std::vector<AstBlock*> path = BackwardsPath(block, ParentBlock(stmt.Label));
    if (path.empty()) throw Common::InvalidOperationException("Lifting a goto whose label is in its own block.");

    IAstNode* first = path.back();
    if (path.back()->Type == AstBlockType::Else) first = MatchingIf(path.back());

    AstBlock* loop = EncloseDoWhile(arena, stmt, block, first, jumps);
    block->Remove(stmt.Goto);
    loop->AddFirst(stmt.Goto);
    stmt.IsLoop = false;
}

void GotoElimination::Eliminate(AstArena& arena, std::span<GotoStatement> gotos, EliminationBudget& budget) {
    // Only the nodes made here count (see EliminationBudget); checked before
    // each goto, so one goto may pass the bound by what it makes itself.
    const std::size_t builtNodes = arena.Count();
    std::vector<LoopJump> jumps;

    for (auto it = gotos.rbegin(); it != gotos.rend(); ++it) {
        GotoStatement& stmt = *it;

        AstBlock* gBlock = ParentBlock(stmt.Goto);
        AstBlock* lBlock = ParentBlock(stmt.Label);
        int32_t gLevel = Level(gBlock);
        int32_t lLevel = Level(lBlock);

        budget.Levels += gLevel + lLevel;
        if (budget.Levels > EliminationBudget::MaxLevels ||
            budget.Nodes + static_cast<int64_t>(arena.Count() - builtNodes) > EliminationBudget::MaxNodes) {
            throw Common::InvalidOperationException("The control flow is too complex to structure.");
        }

        if (gBlock != lBlock && !DirectlyRelated(gBlock, lBlock, gLevel, lLevel)) {
            // Different branches of the tree: climb to the closest block that
            // is related to the label's, which is their closest common
            // ancestor (the label's block cannot lie above the goto's here).
            std::unordered_set<const AstBlock*> labelAncestors;
            for (AstBlock* block = lBlock->Parent(); block != nullptr; block = block->Parent()) {
                labelAncestors.insert(block);
            }
            AstBlock* ancestor = gBlock;
            int32_t level = gLevel;
            do {
                ancestor = ancestor->Parent();
                level--;
                if (ancestor == nullptr) throw Common::InvalidOperationException("A goto and its label share no block.");
            } while (labelAncestors.count(ancestor) == 0);

            MoveOutward(arena, stmt, gLevel, level, jumps);
            gBlock = ParentBlock(stmt.Goto);
            gLevel = level;

            lBlock = ParentBlock(stmt.Label);
            lLevel = Level(lBlock);
            AstBlock* before = As<AstBlock>(AstHelper::Previous(stmt.Goto));
            if (before != nullptr && before->Type == AstBlockType::Else &&
                (before == lBlock || DirectlyRelated(before, lBlock, gLevel + 1, lLevel))) {
                stmt.IsLoop = true;
            }
        }

        if (DirectlyRelated(gBlock, lBlock, gLevel, lLevel)) {
            if (gLevel > lLevel) {
                MoveOutward(arena, stmt, gLevel, lLevel, jumps);
            } else {
                if (stmt.IsLoop) Lift(arena, stmt, jumps);
                MoveInward(arena, stmt);
            }
        }

        AstBlock* block = ParentBlock(stmt.Goto);
        if (ParentBlock(stmt.Label) != block) {
            throw Common::InvalidOperationException("A goto did not reach the block of its label.");
        }
        if (stmt.IsLoop) {
            EncloseDoWhile(arena, stmt, block, stmt.Label, jumps);
        } else {
            Enclose(arena, block, AstBlockType::If, stmt.Condition(), AstHelper::Next(stmt.Goto), stmt.Label);
        }
        block->Remove(stmt.Goto);
    }

    budget.Levels += RelayCapturedJumps(arena, jumps);
    budget.Nodes += static_cast<int64_t>(arena.Count() - builtNodes);
    if (budget.Levels > EliminationBudget::MaxLevels || budget.Nodes > EliminationBudget::MaxNodes) {
        throw Common::InvalidOperationException("The control flow is too complex to structure.");
    }
}

int64_t GotoElimination::RelayCapturedJumps(AstArena& arena, std::span<const LoopJump> jumps) {
    // A break or continue is made inside the loop it is meant for, with no
    // other loop in between. A later goto may turn a run of statements that
    // holds it into a loop of its own (a backward jump, or one lifted out of
    // a branch); the jump would then end that loop instead. Every loop that
    // came in between is now left by a break, and a copy of the jump after
    // it carries on: its goto temp is still true, since nothing between the
    // jump and the end of that loop runs.
    int64_t walked = 0;
    for (const LoopJump& record : jumps) {
        const Instruction inst = record.Jump->Inst;
        AstOperation* jump = record.Jump;
        for (AstBlock* block = ParentBlock(ParentBlock(jump)); block != record.Loop; block = block->Parent()) {
            if (block == nullptr) throw Common::InvalidOperationException("A loop exit left the loop it was made for.");
            walked++;
            if (block->Type != AstBlockType::DoWhile) continue;
            jump->Inst = Instruction::LoopBreak;
            AstBlock* parent = ParentBlock(block);
            AstBlock* relay = arena.New<AstBlock>(AstBlockType::If, record.Taken);
            parent->AddAfter(block, relay);
            jump = arena.New<AstOperation>(inst, std::span<IAstNode* const>());
            relay->Add(jump);
        }
    }
    return walked;
}

} // namespace Zerivox::Graphics::Shader::StructuredIr
