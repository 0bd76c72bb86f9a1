#pragma once
#include <memory>
#include <span>
#include <unordered_map>

#include "Zerivox.Graphics.Shader/IntermediateRepresentation/BasicBlock.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/INode.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IoVariable.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/Operand.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/Operation.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/TextureOperation.h"

namespace Zerivox::Graphics::Shader::IntermediateRepresentation {
class DominatorTree;
class NodeList;
}

namespace Zerivox::Graphics::Shader::Translation::Optimizations {

// Where a pass may read a value it found by tracing through phis or memory
// rather than through the definitions of the operation's own sources: such a
// value holds on one road into the block, but its definition need not sit on
// every road, and a read it does not dominate breaks the IR. Answers from the
// dominator tree of the blocks' edges, built on the first question, so a
// pass that never asks pays nothing; the edges must not change meanwhile.
class DefinitionScope {
public:
    using BasicBlock = IntermediateRepresentation::BasicBlock;
    using Operand = IntermediateRepresentation::Operand;

    explicit DefinitionScope(std::span<BasicBlock* const> blocks);
    ~DefinitionScope();
    DefinitionScope(const DefinitionScope&) = delete;
    DefinitionScope& operator=(const DefinitionScope&) = delete;

    // Whether a node of block may read value wherever it sits in the block:
    // value is no local, or has no definition (a function input), or is
    // defined in another block that dominates block. A definition in block
    // itself does not count: traced from a phi at its head, it is the value
    // of the previous time round a loop, not the one the phi holds.
    bool DefinedBefore(const Operand* value, const BasicBlock& block);

    // The block whose operation list holds node, or null for a node no
    // block holds (a removed one).
    const BasicBlock* BlockOf(const IntermediateRepresentation::INode* node);
    // Whether every path from the entry to b passes through a; false where
    // the entry reaches either not.
    bool Dominates(const BasicBlock& a, const BasicBlock& b);
    // The block's immediate dominator, or null for the entry and a block
    // the entry does not reach.
    const BasicBlock* ImmediateDominator(const BasicBlock& block);

private:
    void Build();

    std::span<BasicBlock* const> _blocks;
    std::unique_ptr<IntermediateRepresentation::DominatorTree> _tree;
    // The block of each operation list, to find a definition's block.
    std::unordered_map<const IntermediateRepresentation::NodeList*, int32_t> _blockOfList;
};

// Pattern tests and IR edits shared by the optimisation and transform passes.
struct Utils {
    using BasicBlock = IntermediateRepresentation::BasicBlock;
    using INode = IntermediateRepresentation::INode;
    using Operand = IntermediateRepresentation::Operand;
    using Operation = IntermediateRepresentation::Operation;

    // The texture operation the node is, else null. Inline, unlike
    // INode::AsTextureOperation: the bindless passes ask it of every node.
    static IntermediateRepresentation::TextureOperation* TextureOperationOf(INode* node) {
        return node->Kind() == IntermediateRepresentation::NodeKind::TextureOperation
                   ? static_cast<IntermediateRepresentation::TextureOperation*>(node)
                   : nullptr;
    }

    // An Operation whose Inst is exactly Load from the Input storage.
    static bool IsInputLoad(const INode* node);
    // The same, with exactly two constant sources naming the variable and component.
    static bool IsInputLoad(const INode* node, IntermediateRepresentation::IoVariable ioVariable, int component);

    // Equal Type and Value, and either one object or both constants (or both
    // constant-buffer words). Two distinct locals are never the same.
    static bool IsSameOperand(const Operand* x, const Operand* y);
    static bool AreAllSourcesEqual(const Operation* x, const Operation* y);
    static bool AreAllSourcesTheSameOperand(const INode* node);

    // Two conditions of one value: one operand, or one operation of the same
    // sources.
    static bool IsSameCondition(const Operand* x, const Operand* y);

    // The value that reaches block, looking through a phi to the source that
    // holds on every road into block: the one source the phi has that is
    // defined, or, where block is guarded by a branch on a condition that
    // tells the phi's ways in apart, the one source of the ways that agree
    // with it. Anything else (two sources on roads the block may be reached
    // by, a way into block that bypasses its guard, a condition that may
    // change between the phi and the guard) gives the value itself.
    static Operand* FindLastOperation(Operand* value, const BasicBlock* block, DefinitionScope& scope);

    // Operation::TurnInto for the rules of the optimiser's clean-up: the
    // rewritten operation and the definitions of the values it no longer
    // reads once rewritten get the revisit mark, so that the clean-up looks
    // at them again (the copy to propagate, the definitions that may now be
    // dead) without walking every node.
    static void TurnInto(Operation* operation, IntermediateRepresentation::Instruction newInst, Operand* source);

    // For the passes between the optimiser's two clean-ups, which edit an
    // operation in place: gives the revisit mark to the operation and to the
    // definitions of the values it reads now, so that the second clean-up,
    // which visits only marked nodes, looks at the operation again and at
    // whatever may die when the edit drops one of those values. Called before
    // the edit.
    static void MarkForCleanUp(Operation* operation);

    // Unlinks the node from its list, drops its sources (withdrawing their
    // uses) and its destinations. Does not cascade to definitions; it gives
    // them the revisit mark, since they may have lost their last reader.
    static void DeleteNode(Operation* operation);
};

} // namespace Zerivox::Graphics::Shader::Translation::Optimizations
