#pragma once
// State of one structuring run. Blocks are entered in index order; AST blocks
// open when a forward branch or a back edge is met and close when the block
// index reaches their end. Branches that fit neither shape become pending
// gotos (see GotoElimination).
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Zerivox.Graphics.Shader/IntermediateRepresentation/Operand.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstArena.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstAssignment.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstBlock.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstOperand.h"
#include "Zerivox.Graphics.Shader/StructuredIr/CopyWebTypes.h"
#include "Zerivox.Graphics.Shader/StructuredIr/GotoElimination.h"
#include "Zerivox.Graphics.Shader/StructuredIr/GotoStatement.h"
#include "Zerivox.Graphics.Shader/StructuredIr/StructuredProgramInfo.h"
#include "Zerivox.Graphics.Shader/Translation/AggregateType.h"

namespace Zerivox::Graphics::Shader::IntermediateRepresentation {
class BasicBlock;
class Operation;
}

namespace Zerivox::Graphics::Shader::Translation {
class AttributeUsage;
class ShaderDefinitions;
class ResourceManager;
}

namespace Zerivox::Graphics::Shader::StructuredIr {

// IR local -> its one AST operand. The table is only looked up, never
// iterated, so hashing pointers cannot reach the output. Open addressing in a
// single array, reused from one function to the next: a lookup or insertion
// allocates only when the table is resized. Clearing it costs its size, so
// each function gets a table sized for it (Reserve) rather than one kept at
// the size of the largest function met so far, which cost that size for
// every smaller function after it.
class LocalOperandMap {
public:
    // nullptr when the key has no entry. Inline: every local read looks here.
    AstOperand* Find(const IntermediateRepresentation::Operand* key) const {
        if (_count == 0 || key == nullptr) return nullptr;
        return _slots[SlotOf(key)].Value;
    }
    // The key must not have an entry yet (nor be nullptr).
    void Insert(const IntermediateRepresentation::Operand* key, AstOperand* value) { Entry(key) = value; }
    // The key's value, a new null one when the key had none (key not
    // nullptr): a lookup that goes on to insert probes only once.
    AstOperand*& Entry(const IntermediateRepresentation::Operand* key) {
        // At most half full, so probes stay short and always meet an empty slot.
        if ((_count + 1) * 2 > _size) [[unlikely]] Grow();
        Slot& slot = _slots[SlotOf(key)];
        if (slot.Key == nullptr) {
            slot.Key = key;
            _count++;
        }
        return slot.Value;
    }
    // Drops every entry, keeping the table's storage; costs the table's size.
    void Clear();
    // Room for count entries without growing; growing rehashes every entry
    // once per doubling, where a table sized from the function's length up
    // front hashes each once. An empty table much larger than count needs
    // is replaced by one of the size count needs, so that clearing it
    // costs no more than the entries it may take.
    void Reserve(std::size_t count);

private:
    struct Slot {
        const IntermediateRepresentation::Operand* Key;
        AstOperand* Value;
    };

    std::size_t SlotOf(const IntermediateRepresentation::Operand* key) const {
        // Fibonacci hashing of the address; the low bits of a pointer are
        // mostly alignment, so the high bits of the product pick the slot.
        const uint64_t mixed = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
        const std::size_t mask = _size - 1;
        std::size_t slot = static_cast<std::size_t>(mixed >> 32) & mask;
        while (_slots[slot].Key != nullptr && _slots[slot].Key != key) slot = (slot + 1) & mask;
        return slot;
    }
    void Grow();
    void Rehash(std::size_t slots);

    // Zero-initialised when made (new Slot[n]()).
    std::unique_ptr<Slot[]> _slots;
    std::size_t _size = 0; // 0 or a power of two
    std::size_t _count = 0;
};

class StructuredProgramContext {
public:
    StructuredProgramContext(const Translation::AttributeUsage& attributeUsage,
                             const Translation::ShaderDefinitions& definitions,
                             Translation::ResourceManager& resourceManager, bool debugMode);

    StructuredProgramContext(const StructuredProgramContext&) = delete;
    StructuredProgramContext& operator=(const StructuredProgramContext&) = delete;

    void EnterFunction(int32_t blocksCount, std::string name, Translation::AggregateType returnType,
                       std::vector<Translation::AggregateType> inArguments,
                       std::vector<Translation::AggregateType> outArguments);
    void LeaveFunction();

    void EnterBlock(IntermediateRepresentation::BasicBlock* block);
    void LookForIfStatements(IntermediateRepresentation::BasicBlock* block,
                             IntermediateRepresentation::Operation* branch);

    AstAssignment* GetGotoTempAsg(int32_t blockIndex);
    void AddGotoTempReset(IntermediateRepresentation::BasicBlock* block, AstAssignment* label);
    void NewBlock(AstBlockType type, IAstNode* condition, int32_t endIndex);
    IAstNode* GetBranchCond(AstBlockType type, IntermediateRepresentation::Operation* branch);

    AstOperand* NewTemp(Translation::AggregateType type);
    // Constant-buffer operands become loads (assigning the buffer's binding
    // on first use); anything else as GetOperand.
    // Inline, as GetOperand: every source of every operation comes through here.
    IAstNode* GetOperandOrCbLoad(IntermediateRepresentation::Operand* operand) {
        if (operand != nullptr && operand->Type == IntermediateRepresentation::OperandType::ConstantBuffer) {
            return NewCbLoad(*operand);
        }
        return GetOperand(operand);
    }
    // The one AST operand of an IR local; a fresh one for any other operand;
    // nullptr for nullptr.
    AstOperand* GetOperand(IntermediateRepresentation::Operand* operand) {
        if (operand == nullptr) return nullptr;
        if (operand->Type != IntermediateRepresentation::OperandType::LocalVariable) {
            return _arena.New<AstOperand>(operand->Type, operand->Value);
        }
        AstOperand*& local = LocalsMap.Entry(operand);
        if (local == nullptr) local = NewLocal(*operand);
        return local;
    }

    void AddNode(IAstNode* node) { CurrentBlock->Add(node); }
    // The program's arena (held apart from Info, which is handed out at the
    // end, so that making a node does not go through it).
    AstArena& Arena() { return _arena; }
    AstOperand* NewConstant(int32_t value) {
        return _arena.New<AstOperand>(IntermediateRepresentation::OperandType::Constant, value);
    }
    // Every block made since the current function was entered, its main
    // block first.
    std::span<AstBlock* const> FunctionBlocks() const { return _arena.Blocks().subspan(_functionFirstBlock); }

    struct BlockStackEntry {
        AstBlock* Block;
        int32_t EndIndex;
        int32_t LoopEndIndex;
    };

    std::unordered_set<IntermediateRepresentation::BasicBlock*> LoopTails;
    std::vector<BlockStackEntry> BlockStack;
    LocalOperandMap LocalsMap;
    std::unordered_map<int32_t, AstAssignment*> GotoTempAsgs;
    std::vector<GotoStatement> Gotos;
    // What goto elimination spent on the functions structured so far.
    EliminationBudget Elimination;
    // Types of the current function's copied values.
    CopyWebTypes CopyTypes;

    AstBlock* CurrentBlock = nullptr;
    std::unique_ptr<StructuredFunction> CurrentFunction;
    std::unique_ptr<StructuredProgramInfo> Info;
    const Translation::ShaderDefinitions& Definitions;
    Translation::ResourceManager& ResourceManager;

    int32_t CurrEndIndex = 0;
    int32_t LoopEndIndex = 0;
    bool DebugMode;

private:
    // The load of a constant-buffer operand.
    IAstNode* NewCbLoad(const IntermediateRepresentation::Operand& operand);
    // The AST operand of an IR local met for the first time (the caller
    // enters it in LocalsMap).
    AstOperand* NewLocal(const IntermediateRepresentation::Operand& operand);
    void LookForDoWhileStatements(IntermediateRepresentation::BasicBlock* block);
    void PushBlock(AstBlock* block);
    // Adds a new local or temporary to the current function's list.
    void AddLocal(AstOperand* local);

    // Info's arena (after Info, which makes it).
    AstArena& _arena;
    // Position of the current function's main block among the arena's blocks.
    std::size_t _functionFirstBlock = 0;
};

} // namespace Zerivox::Graphics::Shader::StructuredIr
