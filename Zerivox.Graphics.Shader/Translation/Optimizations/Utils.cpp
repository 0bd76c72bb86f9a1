#include "Zerivox.Graphics.Shader/Translation/Optimizations/Utils.h"

#include <array>
#include <cstdint>

#include "Zerivox.Graphics.Shader/IntermediateRepresentation/DominatorTree.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/NodeList.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/PhiNode.h"

namespace Zerivox::Graphics::Shader::Translation::Optimizations {

using namespace IntermediateRepresentation;

DefinitionScope::DefinitionScope(std::span<BasicBlock* const> blocks) : _blocks(blocks) {}

DefinitionScope::~DefinitionScope() = default;

void DefinitionScope::Build() {
    if (_tree != nullptr)
        return;
    _tree = std::make_unique<DominatorTree>(_blocks);
    _blockOfList.reserve(_blocks.size());
    for (const BasicBlock* b : _blocks) _blockOfList.emplace(&b->Operations, b->Index);
}

const BasicBlock* DefinitionScope::BlockOf(const INode* node) {
    Build();
    const auto found = _blockOfList.find(node->List());
    return found == _blockOfList.end() ? nullptr : _blocks[static_cast<std::size_t>(found->second)];
}

bool DefinitionScope::Dominates(const BasicBlock& a, const BasicBlock& b) {
    Build();
    return _tree->Reachable(a.Index) && _tree->Reachable(b.Index) && _tree->Dominates(a.Index, b.Index);
}

const BasicBlock* DefinitionScope::ImmediateDominator(const BasicBlock& block) {
    Build();
    if (!_tree->Reachable(block.Index)) return nullptr;
    const int32_t idom = _tree->ImmediateDominator(block.Index);
    return idom < 0 ? nullptr : _blocks[static_cast<std::size_t>(idom)];
}

bool DefinitionScope::DefinedBefore(const Operand* value, const BasicBlock& block) {
    if (value == nullptr || value->Type != OperandType::LocalVariable || value->Definition == nullptr) return true;
    const BasicBlock* defBlock = BlockOf(value->Definition);
    if (defBlock == nullptr) return false;  // a removed definition
    return defBlock != &block && Dominates(*defBlock, block);
}

bool Utils::IsInputLoad(const INode* node) {
    const Operation* op = node != nullptr ? node->AsOperation() : nullptr;
    return op != nullptr && op->Inst == Instruction::Load && op->StorageKind == StorageKind::Input;
}

bool Utils::IsInputLoad(const INode* node, IoVariable ioVariable, int component) {
    if (!IsInputLoad(node))
        return false;
    const Operation* op = node->AsOperation();
    if (op->SourcesCount() != 2)
        return false;
    const Operand* var = op->GetSource(0);
    const Operand* comp = op->GetSource(1);
    return var != nullptr && comp != nullptr && var->Type == OperandType::Constant &&
           comp->Type == OperandType::Constant && var->Value == static_cast<int32_t>(ioVariable) &&
           comp->Value == component;
}

bool Utils::IsSameOperand(const Operand* x, const Operand* y) {
    if (x == nullptr || y == nullptr)
        return x == y;
    if (x->Type != y->Type || x->Value != y->Value)
        return false;
    return x == y || x->Type == OperandType::Constant || x->Type == OperandType::ConstantBuffer;
}

bool Utils::AreAllSourcesEqual(const Operation* x, const Operation* y) {
    if (x->SourcesCount() != y->SourcesCount())
        return false;
    for (int i = 0; i < x->SourcesCount(); i++) {
        if (!IsSameOperand(x->GetSource(i), y->GetSource(i)))
            return false;
    }
    return true;
}

bool Utils::AreAllSourcesTheSameOperand(const INode* node) {
    int count = node->SourcesCount();
    if (count == 0)
        return true;
    const Operand* first = node->GetSource(0);
    for (int i = 1; i < count; i++) {
        if (!IsSameOperand(first, node->GetSource(i)))
            return false;
    }
    return true;
}

namespace {

// What a block's way in says of a condition: unknown, or the value the
// condition had when the way was taken.
enum class Truth : uint8_t { Unknown, False, True };

// The conditional branch that ends block, or null.
const Operation* ConditionalBranchOf(const BasicBlock* block) {
    const INode* last = block->GetLastOp();
    const Operation* op = last != nullptr ? last->AsOperation() : nullptr;
    if (op == nullptr || (op->Inst != Instruction::BranchIfFalse && op->Inst != Instruction::BranchIfTrue) ||
        op->SourcesCount() < 1) {
        return nullptr;
    }
    return op;
}

// The value the branch's condition has on the way from its block to
// successor, when exactly one of the block's two ways leads there.
Truth TruthOnWay(const Operation* branch, const BasicBlock* from, const BasicBlock* successor) {
    const bool falls = from->Next() == successor;
    const bool jumps = from->Branch() == successor;
    if (falls == jumps)
        return Truth::Unknown;
    // BranchIfTrue jumps when the condition holds, BranchIfFalse when it does not.
    const bool holds = (branch->Inst == Instruction::BranchIfTrue) == jumps;
    return holds ? Truth::True : Truth::False;
}

// The guard of a block: the branch on whose condition its only way in
// depends, and the condition's value there. Null when the block has another
// way in, or its way in is no conditional branch.
const Operation* GuardOf(const BasicBlock* block, Truth& truth) {
    truth = Truth::Unknown;
    if (block->Predecessors.size() != 1)
        return nullptr;
    const BasicBlock* from = block->Predecessors[0];
    const Operation* branch = ConditionalBranchOf(from);
    if (branch == nullptr)
        return nullptr;
    truth = TruthOnWay(branch, from, block);
    return truth == Truth::Unknown ? nullptr : branch;
}

} // namespace

bool Utils::IsSameCondition(const Operand* x, const Operand* y) {
    if (x == y)
        return true;
    if (x == nullptr || y == nullptr)
        return false;
    const Operation* xOp = x->Definition != nullptr ? x->Definition->AsOperation() : nullptr;
    const Operation* yOp = y->Definition != nullptr ? y->Definition->AsOperation() : nullptr;
    if (xOp == nullptr || yOp == nullptr || xOp->Inst != yOp->Inst)
        return false;
    return AreAllSourcesEqual(xOp, yOp);
}

Operand* Utils::FindLastOperation(Operand* value, const BasicBlock* block, DefinitionScope& scope) {
    PhiNode* phi = value->Definition != nullptr ? value->Definition->AsPhi() : nullptr;
    if (phi == nullptr)
        return value;
    const int count = phi->SourcesCount();

    // A value defined on one road only: the other roads bring nothing.
    Operand* defined = nullptr;
    int definedCount = 0;
    for (int i = 0; i < count; i++) {
        Operand* source = phi->GetSource(i);
        if (source->Type != OperandType::Undefined) {
            defined = source;
            definedCount++;
        }
    }
    if (definedCount == 1)
        return defined;

    // A guarded block (as a guarded instruction leaves one): its only way
    // in is a branch on a condition. The phi stands for one of its sources
    // there when every way into the phi's block that agrees with the
    // condition brings that source. The condition must be worked out where
    // it keeps its value from before the phi's block to the guard (in a
    // block that strictly dominates the phi's), and the phi's block must
    // dominate the guard, so that the phi's value at the guard is the one
    // of its last way in.
    Truth guardTruth;
    const Operation* guard = GuardOf(block, guardTruth);
    constexpr int MaxWays = 16;
    if (guard == nullptr || count > MaxWays)
        return value;
    const BasicBlock* merge = scope.BlockOf(phi);
    if (merge == nullptr || merge->Predecessors.size() > static_cast<std::size_t>(MaxWays) ||
        !scope.Dominates(*merge, *block->Predecessors[0])) {
        return value;
    }
    auto settled = [&](const Operand* operand) {
        if (operand == nullptr || operand->Type != OperandType::LocalVariable || operand->Definition == nullptr)
            return true;
        const BasicBlock* at = scope.BlockOf(operand->Definition);
        return at != nullptr && at != merge && scope.Dominates(*at, *merge);
    };
    // The condition as one value, or as one operation of settled sources
    // (a compare made again from the same registers).
    const Operand* condition = guard->GetSource(0);
    const bool valueSettled = settled(condition);
    const Operation* conditionOp = condition->Definition != nullptr ? condition->Definition->AsOperation() : nullptr;
    bool sourcesSettled = conditionOp != nullptr;
    if (conditionOp != nullptr) {
        for (const Operand* source : conditionOp->Sources())
            sourcesSettled = sourcesSettled && settled(source);
    }
    if (!valueSettled && !sourcesSettled)
        return value;
    auto agrees = [&](const Operation* branch) {
        const Operand* other = branch->GetSource(0);
        return (other == condition && valueSettled) || (sourcesSettled && IsSameCondition(other, condition));
    };

    // Each way into the phi's block brings the source of the nearest block
    // up its dominators that the phi names (where renaming found the
    // value), and tells the condition where it leaves a branch on it or
    // passes a block that such a branch guards (every road to the way
    // passes its dominators).
    constexpr int MaxSteps = 16;
    Operand* found = nullptr;
    for (const BasicBlock* way : merge->Predecessors) {
        Truth truth = Truth::Unknown;
        if (const Operation* branch = ConditionalBranchOf(way); branch != nullptr && agrees(branch))
            truth = TruthOnWay(branch, way, merge);
        int source = -1;
        const BasicBlock* at = way;
        for (int step = 0; step < MaxSteps && at != nullptr && (source < 0 || truth == Truth::Unknown); step++) {
            for (int i = 0; source < 0 && i < count; i++) {
                if (phi->GetBlock(i) == at)
                    source = i;
            }
            if (truth == Truth::Unknown) {
                Truth guarded;
                const Operation* branch = GuardOf(at, guarded);
                if (branch != nullptr && branch->List() != &at->Operations && agrees(branch))
                    truth = guarded;
            }
            at = scope.ImmediateDominator(*at);
        }
        if (source < 0)
            return value;
        if (truth != Truth::Unknown && truth != guardTruth)
            continue;
        Operand* brought = phi->GetSource(source);
        if (brought->Type == OperandType::Undefined)
            continue;
        if (found != nullptr && !IsSameOperand(found, brought))
            return value;
        found = brought;
    }
    return found != nullptr ? found : value;
}

void Utils::TurnInto(Operation* operation, Instruction newInst, Operand* source) {
    const int count = operation->SourcesCount();
    int kept = -1;
    for (int i = 0; i < count; i++) {
        Operand* old = operation->GetSource(i);
        if (old == source) {
            if (kept < 0)
                kept = i;
            continue;
        }
        // Read by this operation alone and not kept: nothing reads it once
        // the rewrite is done.
        if (old != nullptr && old->Type == OperandType::LocalVariable && old->Definition != nullptr &&
            old->Uses.Count() == 1)
            old->Definition->set_Revisit(true);
    }
    if (source == nullptr || kept < 0) {
        operation->TurnInto(newInst, source);
    } else {
        // Most rules keep one of the operation's own sources (x + 0 is x).
        // Dropping the other slots leaves that registration as it is, where
        // Operation::TurnInto would register the kept value a second time and
        // withdraw it again: for a value with one reader that moves its use
        // set out of the inline word into a block. The kept value's readers
        // stay in the same order either way.
        for (int i = count - 1; i > kept; i--)
            operation->RemoveSource(i);
        for (int i = kept - 1; i >= 0; i--)
            operation->RemoveSource(i);
        operation->Inst = newInst;
    }
    operation->set_Revisit(true);
}

void Utils::MarkForCleanUp(Operation* operation) {
    operation->set_Revisit(true);
    for (Operand* source : operation->Sources()) {
        if (source != nullptr && source->Type == OperandType::LocalVariable && source->Definition != nullptr)
            source->Definition->set_Revisit(true);
    }
}

void Utils::DeleteNode(Operation* operation) {
    MarkForCleanUp(operation);
    if (operation->List() != nullptr)
        operation->List()->Remove(operation);
    for (int i = 0; i < operation->SourcesCount(); i++) {
        operation->SetSource(i, nullptr);
    }
    operation->set_Dest(nullptr);
}

} // namespace Zerivox::Graphics::Shader::Translation::Optimizations
