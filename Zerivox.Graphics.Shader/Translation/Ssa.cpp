#include "Zerivox.Graphics.Shader/Translation/Ssa.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Common/KeyedPointerTable.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrArena.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Zerivox.Graphics.Shader/Translation/Dominance.h"
#include "Zerivox.Graphics.Shader/Translation/MarkedDominators.h"

namespace Zerivox::Graphics::Shader::Translation::Ssa {

using namespace IntermediateRepresentation;
using Common::ArgumentOutOfRangeException;
using Decoders::Register;
using Decoders::RegisterType;

namespace {

constexpr int PredicateKeyBase = 255;
constexpr int FlagKeyBase = 262;
constexpr int BranchStackKeyBase = 266;
static_assert(BranchStackKeyBase + BranchStackKeyCount == RegisterKeyCount);
// The per-block register masks hold five 64-bit words.
static_assert(RegisterKeyCount <= 5 * 64);
static_assert(MarkedDominators::MaskWords == 5);

// What renaming knows about one block: where its end-of-block definitions
// sit in the renamer's shared list, where its operations that still read a
// register after pass 1 sit in another, and the registers that need a phi
// at its start. The definitions of all blocks share one list (each block's
// run sorted by key) instead of a container per block.
struct DefMap {
    uint32_t Start = 0;
    uint32_t Count = 0;
    uint32_t PendingStart = 0;
    uint32_t PendingCount = 0;
    std::array<uint64_t, 5> PhiMasks{};
    // The registers the block defines (its run in the shared list as bits):
    // walks up the dominator tree test each block they pass for a register.
    std::array<uint64_t, 5> DefMasks{};
    PhiNode* LastPhi = nullptr;  // end of the leading phis

    bool AddPhi(int key) {
        uint64_t bit = 1ull << (key & 63);
        uint64_t& word = PhiMasks[static_cast<std::size_t>(key >> 6)];
        if ((word & bit) != 0) return false;
        word |= bit;
        return true;
    }
    bool HasPhi(int key) const { return (PhiMasks[static_cast<std::size_t>(key >> 6)] & (1ull << (key & 63))) != 0; }
    bool HasPhiOrDef(int key) const {
        const auto word = static_cast<std::size_t>(key >> 6);
        return ((PhiMasks[word] | DefMasks[word]) & (1ull << (key & 63))) != 0;
    }
};

// Current definitions inside the block being processed; clearing touches
// only the keys that were set.
class LocalDefMap {
public:
    LocalDefMap() { _map.fill(nullptr); }
    void Add(int key, Operand* operand) {
        if (_map[static_cast<std::size_t>(key)] == nullptr) _used[_usedCount++] = key;
        _map[static_cast<std::size_t>(key)] = operand;
    }
    Operand* Get(int key) const { return _map[static_cast<std::size_t>(key)]; }
    int UsedCount() const { return _usedCount; }
    int GetUsedKey(int i) const { return _used[static_cast<std::size_t>(i)]; }
    void Clear() {
        for (int i = 0; i < _usedCount; i++) _map[static_cast<std::size_t>(_used[static_cast<std::size_t>(i)])] = nullptr;
        _usedCount = 0;
    }

private:
    std::array<Operand*, RegisterKeyCount> _map;
    std::array<int, RegisterKeyCount> _used{};
    int _usedCount = 0;
};

struct Definition {
    int Key;
    Operand* Value;
};

class Renamer {
public:
    Renamer(IrArena& arena, std::span<BasicBlock* const> blocks, RenameOptions options)
        : _arena(arena), _blocks(blocks), _defMaps(blocks.size()), _options(options) {
        // Room up front instead of growing from nothing: every register at
        // most once, and a few definitions and pending reads per block.
        _definedKeys.reserve(RegisterKeyCount);
        _defs.reserve(blocks.size() * 4);
        _pending.reserve(blocks.size() * 4);
    }

    void Run() {
        for (BasicBlock* block : _blocks) RenameLocals(block);
        MarkPhis();
        // Only reads that pass 1 left need definitions from other blocks.
        if (!_pending.empty()) FindMarkedDominators();
        for (BasicBlock* block : _blocks) RenameGlobals(block);
    }

private:
    DefMap& Defs(const BasicBlock* block) {
        auto index = static_cast<std::size_t>(block->Index);
        if (block->Index < 0 || index >= _blocks.size() || _blocks[index] != block) {
            throw Common::InvalidOperationException("An edge or frontier leaves the function's blocks.");
        }
        return _defMaps[index];
    }

    // Pass 1: reads and writes inside one block; the registers the block
    // defines are noted for the phis, the operations still reading a
    // register for pass 2.
    void RenameLocals(BasicBlock* block) {
        DefMap& defs = Defs(block);
        defs.PendingStart = static_cast<uint32_t>(_pending.size());
        // The walk follows the links itself; the next node is read first,
        // as a bound copy leaves the list.
        for (INode* node = block->Operations.First(), *next; node != nullptr; node = next) {
            next = node->ListNext();
            Operation* op = node->AsOperation();
            if (op == nullptr) continue;
            bool pending = false;
            bool readsRegister = false;
            // The operand arrays stay in place while single operands are
            // replaced, so they are read directly rather than through the
            // index-checked accessors.
            const Operation::Operands sources = op->Sources();
            for (std::size_t i = 0; i < sources.size(); i++) {
                Operand* source = sources[i];
                if (source != nullptr && source->Type == OperandType::Register) {
                    readsRegister = true;
                    const int key = GetKeyFromRegister(source->GetRegister());
                    Operand* local = _local.Get(key);
                    if (local != nullptr) {
                        op->SetSource(static_cast<int>(i), local);
                    } else {
                        _readBeforeDefined[static_cast<std::size_t>(key)] = true;
                        pending = true;
                    }
                }
            }
            if (pending) {
                _pending.push_back(op);
            } else if (op->Inst == Instruction::Copy && _options.BindLocalCopies && !readsRegister &&
                       BindCopy(block, op)) {
                continue;
            }
            const Operation::Operands dests = op->Dests();
            for (std::size_t i = 0; i < dests.size(); i++) {
                Operand* dest = dests[i];
                if (dest != nullptr && dest->Type == OperandType::Register) {
                    Operand* local = OperandHelper::MakeLocal(_arena);
                    _local.Add(GetKeyFromRegister(dest->GetRegister()), local);
                    op->SetDest(static_cast<int>(i), local);
                }
            }
        }

        defs.PendingCount = static_cast<uint32_t>(_pending.size()) - defs.PendingStart;
        defs.Start = static_cast<uint32_t>(_defs.size());
        defs.Count = static_cast<uint32_t>(_local.UsedCount());
        for (int u = 0; u < _local.UsedCount(); u++) {
            int key = _local.GetUsedKey(u);
            _defs.push_back(Definition{key, _local.Get(key)});
            defs.DefMasks[static_cast<std::size_t>(key >> 6)] |= 1ull << (key & 63);
            if (_definitionsPerKey[static_cast<std::size_t>(key)]++ == 0) _definedKeys.push_back(key);
        }
        std::sort(_defs.begin() + defs.Start, _defs.end(),
                  [](const Definition& a, const Definition& b) { return a.Key < b.Key; });
        _local.Clear();
    }

    // Every register needs a phi wherever the iterated dominance frontier of
    // the blocks defining it reaches: one frontier query per register.
    // Only the registers some block defines are visited, each once; the
    // order of the queries does not matter, as each only sets marks.
    void MarkPhis() {
        if (_defs.empty()) return;
        // Where each defined register's blocks start in byKey; the other
        // registers' entries are never read.
        std::array<int32_t, RegisterKeyCount> start;
        int32_t total = 0;
        for (int key : _definedKeys) {
            start[static_cast<std::size_t>(key)] = total;
            total += _definitionsPerKey[static_cast<std::size_t>(key)];
        }
        // Blocks defining each register, in block order.
        std::vector<int32_t> byKey(_defs.size());
        std::array<int32_t, RegisterKeyCount> fill;
        for (int key : _definedKeys) fill[static_cast<std::size_t>(key)] = start[static_cast<std::size_t>(key)];
        for (std::size_t b = 0; b < _defMaps.size(); b++) {
            const DefMap& defs = _defMaps[b];
            for (uint32_t d = defs.Start; d < defs.Start + defs.Count; d++) {
                byKey[static_cast<std::size_t>(fill[static_cast<std::size_t>(_defs[d].Key)]++)] = static_cast<int32_t>(b);
            }
        }

        Dominance::IteratedFrontier frontier(_blocks);
        for (int key : _definedKeys) {
            const auto k = static_cast<std::size_t>(key);
            // Phi marks are only ever asked for registers that some block
            // reads before defining them (pass 2 resolves nothing else).
            if (!_readBeforeDefined[k]) continue;
            std::span<const int32_t> defs(byKey.data() + start[k], static_cast<std::size_t>(_definitionsPerKey[k]));
            for (int32_t block : frontier.Compute(defs)) _defMaps[static_cast<std::size_t>(block)].AddPhi(key);
        }
    }

    // A register write that copies a local made by the emitters: the
    // register's value is that local itself, and the copy goes (see
    // RenameOptions::BindLocalCopies). Only a copy that read a local before
    // renaming: one that copies a register (a move) stays, so that the
    // readers of both registers reach the value in the order copy
    // propagation gives them.
    bool BindCopy(BasicBlock* block, Operation* copy) {
        if (copy->DestsCount() != 1 || copy->SourcesCount() != 1) return false;
        Operand* dest = copy->Dests()[0];
        Operand* source = copy->Sources()[0];
        if (dest == nullptr || dest->Type != OperandType::Register || source == nullptr ||
            source->Type != OperandType::LocalVariable) {
            return false;
        }
        const Operation* definition = source->Definition != nullptr ? source->Definition->AsOperation() : nullptr;
        if (definition == nullptr) return false;
        if (MultiplyAddMatcherLooksAt(definition) || HasOtherCopy(source, copy)) return false;
        _local.Add(GetKeyFromRegister(dest->GetRegister()), source);
        copy->SetSource(0, nullptr);
        block->Operations.Remove(copy);
        return true;
    }

    // Whether another reader of value copies it (into a register, or into a
    // local: renaming has already given earlier register copies theirs).
    // Copy propagation hands the readers of each copy over to the value
    // when it reaches that copy, one copy's readers after the other's;
    // binding both would enter them in program order, and the order of a
    // value's readers reaches the output (a selected value takes its type
    // from its first reader). So a value copied more than once keeps its
    // copies.
    // A value with many readers counts as copied without a look, so that a
    // value copied into many registers costs no walk per copy.
    static bool HasOtherCopy(const Operand* value, const Operation* copy) {
        constexpr int MaxReadersLookedAt = 16;
        if (value->Uses.Count() > MaxReadersLookedAt) return true;
        bool found = false;
        value->Uses.ForEach([&](INode* reader) {
            const Operation* op = reader->AsOperation();
            if (op != nullptr && op != copy && op->Inst == Instruction::Copy) found = true;
        });
        return found;
    }

    // The multiply-add matcher, which runs before copy propagation, looks
    // through a register's copy at some of its steps and not at others. At
    // the others, a copy stops the match; so a local defined by an operation
    // that such a step accepts keeps its copy, and the matcher finds what it
    // finds with every copy in place. The only step that takes an Add
    // without looking through copies wants one whose second source is a
    // shift left by 16; an Add whose second source is still an unresolved
    // register could turn out to be one.
    static bool MultiplyAddMatcherLooksAt(const Operation* definition) {
        const Operation::Operands sources = definition->Sources();
        if (sources.size() != 2 || sources[1] == nullptr) return false;
        const Operand* second = sources[1];
        switch (definition->Inst) {
            case Instruction::Multiply:
                return true;
            case Instruction::Add:
                if (second->Type == OperandType::Register) return true;
                if (second->Type != OperandType::LocalVariable || second->Definition == nullptr) return false;
                return IsShiftLeftBy16(second->Definition->AsOperation());
            case Instruction::ShiftLeft:
            case Instruction::ShiftRightU32:
                return IsConstant(second, 16);
            case Instruction::BitwiseAnd:
                return IsConstant(second, 0xFFFF);
            default:
                return false;
        }
    }

    static bool IsConstant(const Operand* operand, int32_t value) {
        return operand->Type == OperandType::Constant && operand->Value == value;
    }

    static bool IsShiftLeftBy16(const Operation* op) {
        if (op == nullptr || op->Inst != Instruction::ShiftLeft || op->SourcesCount() != 2) return false;
        const Operand* amount = op->Sources()[1];
        return amount != nullptr && IsConstant(amount, 16);
    }

    // Pass 2: registers still read without a local get the definition that
    // reaches the block's start. Only the operations pass 1 left reading a
    // register are visited, in block order as before; nothing else in the
    // block has a register source left.
    void RenameGlobals(BasicBlock* block) {
        const DefMap& defs = Defs(block);
        for (uint32_t p = defs.PendingStart; p < defs.PendingStart + defs.PendingCount; p++) {
            Operation* op = _pending[p];
            for (int i = 0; i < op->SourcesCount(); i++) {
                Operand* source = op->GetSource(i);
                if (source == nullptr || source->Type != OperandType::Register) continue;
                int key = GetKeyFromRegister(source->GetRegister());
                Operand* value = _local.Get(key);
                if (value == nullptr) {
                    value = FindDefinitionForCurr(block, key);
                    _local.Add(key, value);
                }
                op->SetSource(i, value);
            }
        }
        _local.Clear();
    }

    Operand* FindDefinitionForCurr(BasicBlock* block, int key) {
        if (Defs(block).HasPhi(key)) return InsertPhi(block, key);
        BasicBlock* idom = block->ImmediateDominator;
        // The entry dominates itself; a block the entry does not reach has no
        // dominator. Neither has an earlier definition to find.
        if (idom == nullptr || idom == block) return OperandHelper::MakeUndefined(_arena);
        return FindDefinition(idom, key);
    }

    // Value at the end of block: the block and its dominators, nearest first.
    Operand* FindDefinition(BasicBlock* block, int key) {
        BasicBlock* stop = FindStop(block, key);
        if (stop == nullptr) return OperandHelper::MakeUndefined(_arena);
        if (Operand* value = ValueAtEnd(stop, key)) return value;
        return InsertPhi(stop, key);
    }

    // The definitions and phi marks are final once the phis are marked
    // (pass 2 only materialises phis where marks are), so where each
    // register's nearest one lies up the dominator tree is worked out once
    // for every register that pass 2 can ask for: those read before being
    // defined in some block.
    void FindMarkedDominators() {
        MarkedDominators::KeyMask asked{};
        for (int key = 0; key < RegisterKeyCount; key++) {
            if (_readBeforeDefined[static_cast<std::size_t>(key)])
                asked[static_cast<std::size_t>(key >> 6)] |= 1ull << (key & 63);
        }
        std::vector<MarkedDominators::KeyMask> marks(_defMaps.size());
        for (std::size_t b = 0; b < _defMaps.size(); b++) {
            for (std::size_t w = 0; w < marks[b].size(); w++)
                marks[b][w] = _defMaps[b].PhiMasks[w] | _defMaps[b].DefMasks[w];
        }
        _marked.emplace(_blocks, marks, asked);
    }

    // The nearest block on the dominator chain from block (itself included)
    // that defines the register at its end or needs a phi for it; null when
    // the chain ends without one. The block itself answers most reads; the
    // others ask the dominator tree's marks, as walking up the chain from
    // every block would cost the square of the tree's depth.
    BasicBlock* FindStop(BasicBlock* block, int key) {
        if (Defs(block).HasPhiOrDef(key)) return block;
        const int32_t stop = _marked->Find(block->Index, key);
        return stop < 0 ? nullptr : _blocks[static_cast<std::size_t>(stop)];
    }

    // The register's definition made inside the block, or null.
    Operand* LocalDefinition(const DefMap& defs, int key) const {
        auto first = _defs.begin() + defs.Start;
        auto last = first + defs.Count;
        auto it = std::lower_bound(first, last, key, [](const Definition& e, int k) { return e.Key < k; });
        return it != last && it->Key == key ? it->Value : nullptr;
    }

    // The register's value at the end of the block as far as renaming knows
    // it: the block's own definition, else its phi once made; null otherwise.
    Operand* ValueAtEnd(const BasicBlock* block, int key) {
        const DefMap& defs = Defs(block);
        if (Operand* value = LocalDefinition(defs, key)) return value;
        return defs.HasPhi(key) ? _phiValues.Find(PhiSlot(block, key)) : nullptr;
    }

    static uint64_t PhiSlot(const BasicBlock* block, int key) {
        return static_cast<uint64_t>(block->Index) * RegisterKeyCount + static_cast<uint64_t>(key);
    }

    PhiNode* CreatePhi(BasicBlock* block, int key) {
        Operand* local = OperandHelper::MakeLocal(_arena);
        PhiNode* phi = _arena.NewPhi(local);
        DefMap& defs = Defs(block);
        if (defs.LastPhi != nullptr) {
            block->Operations.AddAfter(defs.LastPhi, phi);
        } else {
            block->Operations.AddFirst(phi);
        }
        defs.LastPhi = phi;
        // One source comes from each predecessor.
        phi->ReserveSources(block->Predecessors.size());
        // Entered before the sources are looked up, so that a loop's back
        // edge finds this phi instead of asking for another one. A block's
        // own definition stays its value at the end, and a second phi for a
        // register leaves the first one the block's value.
        const uint64_t slot = PhiSlot(block, key);
        if (_phiValues.Find(slot) == nullptr) _phiValues.Set(slot, local);
        return phi;
    }

    // Makes a phi at block and fills its sources from the predecessors. A
    // source lookup that meets another block needing a phi makes that phi
    // first and completes it before going on, as a recursive walk would; the
    // walk keeps its own stack because chains of merges can be as long as
    // the function.
    Operand* InsertPhi(BasicBlock* block, int key) {
        // The stack is a member so that its storage serves every phi of the
        // function; this walk never starts another while it runs.
        std::vector<PhiFrame>& stack = _phiStack;
        stack.clear();
        PhiNode* root = CreatePhi(block, key);
        stack.push_back(PhiFrame{root, block, 0, nullptr, nullptr});

        while (!stack.empty()) {
            PhiFrame& top = stack.back();
            if (top.PendingValue != nullptr) {
                top.Phi->AddSource(top.PendingBlock, top.PendingValue);
                top.PendingValue = nullptr;
            }
            if (top.Next == top.Block->Predecessors.size()) {
                stack.pop_back();
                continue;
            }
            BasicBlock* pred = top.Block->Predecessors[top.Next++];

            BasicBlock* stop = FindStop(pred, key);
            if (stop == nullptr) {
                Operand* undefined = OperandHelper::MakeUndefined(_arena);
                top.Phi->AddSource(pred, undefined);
            } else if (Operand* value = ValueAtEnd(stop, key)) {
                top.Phi->AddSource(stop, value);
            } else {
                PhiNode* child = CreatePhi(stop, key);
                top.PendingBlock = stop;
                top.PendingValue = child->Dest;
                stack.push_back(PhiFrame{child, stop, 0, nullptr, nullptr});  // top is stale from here
            }
        }
        return root->Dest;
    }

    struct PhiFrame {
        PhiNode* Phi;
        BasicBlock* Block;
        std::size_t Next;
        BasicBlock* PendingBlock;
        Operand* PendingValue;
    };

    IrArena& _arena;
    std::span<BasicBlock* const> _blocks;
    std::vector<DefMap> _defMaps;
    RenameOptions _options;
    LocalDefMap _local;
    // End-of-block definitions of every block, see DefMap.
    std::vector<Definition> _defs;
    // Operations left reading a register by pass 1, block after block.
    std::vector<Operation*> _pending;
    std::array<int32_t, RegisterKeyCount> _definitionsPerKey{};
    // The registers with a definition somewhere, in the order first met.
    std::vector<int> _definedKeys;
    // By PhiSlot: the phi value of a block that has one for the register.
    Common::KeyedPointerTable<Operand> _phiValues;
    // Where FindStop's answers lie; made before pass 2.
    std::optional<MarkedDominators> _marked;
    std::vector<PhiFrame> _phiStack;
    // Registers read in some block before any write there.
    std::array<bool, RegisterKeyCount> _readBeforeDefined{};
};

}  // namespace

namespace {

// Kept out of line so that the key lookup, run for every register operand,
// stays small enough to inline.
[[noreturn, gnu::noinline, gnu::cold]] void ThrowNoKey(Register reg) {
    throw ArgumentOutOfRangeException("Register " + std::to_string(reg.Index) + " of type " +
                                      std::to_string(static_cast<int>(reg.Type)) + " has no SSA key.");
}

}  // namespace

int GetKeyFromRegister(Register reg) {
    switch (reg.Type) {
        case RegisterType::Gpr:
            if (reg.Index >= 0 && reg.Index < PredicateKeyBase) return reg.Index;
            break;
        case RegisterType::Predicate:
            if (reg.Index >= 0 && reg.Index < FlagKeyBase - PredicateKeyBase) return PredicateKeyBase + reg.Index;
            break;
        case RegisterType::Flag:
            if (reg.Index >= 0 && reg.Index < BranchStackKeyBase - FlagKeyBase) return FlagKeyBase + reg.Index;
            break;
        case RegisterType::BranchStack:
            if (reg.Index >= 0 && reg.Index < BranchStackKeyCount) return BranchStackKeyBase + reg.Index;
            break;
    }
    ThrowNoKey(reg);
}

Register GetRegisterFromKey(int key) {
    if (key < 0 || key >= RegisterKeyCount) {
        throw ArgumentOutOfRangeException("Invalid register key " + std::to_string(key) + ". (Parameter 'key')");
    }
    if (key < PredicateKeyBase) return Register(key, RegisterType::Gpr);
    if (key < FlagKeyBase) return Register(key - PredicateKeyBase, RegisterType::Predicate);
    if (key < BranchStackKeyBase) return Register(key - FlagKeyBase, RegisterType::Flag);
    return Register(key - BranchStackKeyBase, RegisterType::BranchStack);
}

void Rename(std::span<BasicBlock* const> blocks, RenameOptions options) {
    if (blocks.empty()) return;
    for (std::size_t i = 0; i < blocks.size(); i++) {
        if (blocks[i]->Index != static_cast<int>(i)) {
            throw Common::InvalidOperationException("Block at position " + std::to_string(i) + " has index " +
                                                    std::to_string(blocks[i]->Index) + ".");
        }
    }
    Renamer renamer(blocks[0]->Arena(), blocks, options);
    renamer.Run();
}

} // namespace Zerivox::Graphics::Shader::Translation::Ssa
