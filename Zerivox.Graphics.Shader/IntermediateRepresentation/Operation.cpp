/*
 * Implements Operation's and Operand's out-of-line members, keeping local-variable links in step
 * with the operand arrays. A LocalVariable in a source slot is registered in that local's Uses
 * once per slot, and a local destination names its node as Definition; other operand kinds and
 * nulls are ignored by these helpers. Arrays come from the node's IrArena, and growing members
 * allocate a fresh array and copy, while RemoveSource shifts in place. MoveUsesTo, through
 * RedirectSlots, rewrites readers' slots directly, for phis and for operations alike.
 */
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/Operation.h"

#include <string>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrArena.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/PhiNode.h"

namespace Zerivox::Graphics::Shader::IntermediateRepresentation {

using Common::ArgumentNullException;
using Common::IndexOutOfRangeException;

namespace {

// Only LocalVariable operands are tracked, so callers may pass null, constants or registers
// without checking.
void AddUse(Operand* operand, INode* node) {
    if (operand != nullptr && operand->Type == OperandType::LocalVariable) operand->Uses.Add(node);
}

void RemoveUse(Operand* operand, INode* node) {
    if (operand != nullptr && operand->Type == OperandType::LocalVariable) operand->Uses.Remove(node);
}

void SetDefinition(Operand* operand, INode* node) {
    if (operand != nullptr && operand->Type == OperandType::LocalVariable) operand->Definition = node;
}

[[noreturn]] void ThrowIndex(int index, uint32_t count) {
    throw IndexOutOfRangeException("Index " + std::to_string(index) + " was outside the bounds of the array (length " +
                                   std::to_string(count) + ").");
}

[[noreturn]] void ThrowNullSource() {
    throw ArgumentNullException("Value cannot be null. (Parameter 'sources')");
}

}  // namespace

// The single-destination constructors and TakeSources are inline in
// IrArena.h.

void Operation::RefuseSources(Operand** taken, std::size_t count) {
    // The first count sources were already registered; each local one is withdrawn before
    // throwing, so the half-built node is left in no Uses set.
    for (std::size_t i = 0; i < count; i++) {
        if (taken[i]->Type == OperandType::LocalVariable) taken[i]->Uses.Remove(this);
    }
    ThrowNullSource();
}

Operation::Operation(IrArena& arena, Instruction inst, int32_t index, Operands dests, Operands sources)
    : Operation(arena, NodeKind::Operation, inst, index, dests, sources) {}

Operation::Operation(IrArena& arena, NodeKind kind, Instruction inst, int32_t index, Operands dests,
                     Operands sources)
    : INode(arena, kind), Inst(inst), Index(index) {
    // One array holds destinations first and sources after them: with 1 destination and 2 sources
    // it has 3 slots, and the sources start at array + 1.
    Operand** array = arena.AllocOperandArray(dests.size() + sources.size());
    TakeSources(array + dests.size(), sources);
    if (dests.empty()) return;
    _dests = array;
    _destsCount = static_cast<uint32_t>(dests.size());
    for (std::size_t i = 0; i < dests.size(); i++) {
        array[i] = dests[i];
        SetDefinition(dests[i], this);
    }
}

// Replaces all destinations with one, or clears them when given null; a new single-slot array is
// allocated.
void Operation::set_Dest(Operand* dest) {
    if (dest == nullptr) {
        _dests = nullptr;
        _destsCount = 0;
        return;
    }
    SetDefinition(dest, this);
    _dests = Arena().AllocOperandArray(1);
    _dests[0] = dest;
    _destsCount = 1;
}

void Operation::ThrowIndexOutOfRange(int index, uint32_t count) { ThrowIndex(index, count); }

// For example, with sources (this, to, this) it rewrites two slots, returns 2 and sets readsTo.
uint32_t Operand::RedirectSlots(INode* reader, Operand* to, bool& readsTo) {
    uint32_t refs = 0;
    if (reader->IsPhi()) {
        for (PhiNode::PhiSource& s : static_cast<PhiNode*>(reader)->_sources) {
            if (s.Operand == this) {
                s.Operand = to;
                refs++;
            } else if (s.Operand == to) {
                readsTo = true;
            }
        }
        return refs;
    }
    Operation* op = static_cast<Operation*>(reader);
    Operand** sources = op->_sources;
    const uint32_t count = op->_sourcesCount;
    for (uint32_t i = 0; i < count; i++) {
        if (sources[i] == this) {
            sources[i] = to;
            refs++;
        } else if (sources[i] == to) {
            readsTo = true;
        }
    }
    return refs;
}

void Operand::MoveUsesTo(Operand* to) {
    if (to == nullptr) throw ArgumentNullException("Value cannot be null. (Parameter 'to')");
    // Moving to itself changes nothing, and leaves Uses as it was.
    if (to == this) return;
    // When `to` is not a local, slots are still rewritten but nothing is entered in to->Uses.
    const bool enter = to->Type == OperandType::LocalVariable;
    // A local without a reader (mostly the source of a copy that has let go
    // of it) would get this very set: the same readers, in the same order,
    // with the same counts, since none of them can read it already. It takes
    // the set whole, and only the slots are rewritten.
    if (enter && to->Uses.empty()) {
        Uses.ForEach([this, to](INode* reader) {
            bool readsTo = false;
            RedirectSlots(reader, to, readsTo);
        });
        to->Uses.TakeAll(Uses);
        return;
    }
    // Each reader is entered in `to` as it is rewritten, in this set's
    // order: the order SetSource slot by slot gives. Its slots tell how many
    // references it brings and whether it already reads `to` (only then can
    // it be listed there, so only then is a lookup needed).
    Uses.ForEach([this, to, enter](INode* reader) {
        bool readsTo = false;
        const uint32_t refs = RedirectSlots(reader, to, readsTo);
        // A reader listed here with no slot holding this operand brings no references.
        if (!enter || refs == 0) return;
        if (readsTo) {
            to->Uses.AddRefs(reader, refs);
        } else {
            to->Uses.AppendNew(reader, refs);
        }
    });
    // The readers now hold `to`, so this operand is left without any.
    Uses.Clear();
}

void Operation::InsertSource(int index, Operand* source) {
    // index may equal the count, which appends: with count 2 and index 1 the result is [s0, new,
    // s1].
    if (index < 0 || static_cast<uint32_t>(index) > _sourcesCount) ThrowIndex(index, _sourcesCount);
    Operand** grown = Arena().AllocOperandArray(_sourcesCount + 1);
    for (int i = 0; i < index; i++) grown[i] = _sources[i];
    grown[index] = source;
    for (uint32_t i = static_cast<uint32_t>(index); i < _sourcesCount; i++) grown[i + 1] = _sources[i];
    _sources = grown;
    _sourcesCount++;
    AddUse(source, this);
}

void Operation::RemoveSource(int index) {
    // The slot is first cleared through SetSource, so the removed operand's use goes through the
    // usual path, and then later slots shift down.
    SetSource(index, nullptr);
    for (uint32_t i = static_cast<uint32_t>(index); i + 1 < _sourcesCount; i++) _sources[i] = _sources[i + 1];
    _sourcesCount--;
    if (_sourcesCount == 0) _sources = nullptr;
}

void Operation::AppendDests(Operands dests) {
    if (dests.empty()) return;
    Operand** grown = Arena().AllocOperandArray(_destsCount + dests.size());
    for (uint32_t i = 0; i < _destsCount; i++) grown[i] = _dests[i];
    for (std::size_t i = 0; i < dests.size(); i++) {
        grown[_destsCount + i] = dests[i];
        // Null destinations are allowed here, since SetDefinition ignores them.
        SetDefinition(dests[i], this);
    }
    _dests = grown;
    _destsCount += static_cast<uint32_t>(dests.size());
}

void Operation::AppendSources(Operands sources) {
    if (sources.empty()) return;
    // Every source is checked before anything changes, so a null leaves the node untouched.
    for (Operand* s : sources) {
        if (s == nullptr) ThrowNullSource();
    }
    Operand** grown = Arena().AllocOperandArray(_sourcesCount + sources.size());
    for (uint32_t i = 0; i < _sourcesCount; i++) grown[i] = _sources[i];
    for (std::size_t i = 0; i < sources.size(); i++) grown[_sourcesCount + i] = sources[i];
    _sources = grown;
    _sourcesCount += static_cast<uint32_t>(sources.size());
    for (Operand* s : sources) AddUse(s, this);
}

void Operation::TurnInto(Instruction newInst, Operand* source) {
    if (source == nullptr) throw ArgumentNullException("Value cannot be null. (Parameter 'source')");
    Inst = newInst;
    // The new use is added before the old ones are withdrawn; if x was already one source, its
    // count goes 1→2→1 and never reaches zero.
    AddUse(source, this);
    for (uint32_t i = 0; i < _sourcesCount; i++) RemoveUse(_sources[i], this);
    _sources = Arena().AllocOperandArray(1);
    _sources[0] = source;
    _sourcesCount = 1;
}

void Operation::TurnDoubleIntoFloat() {
    // The FP64 type sits in the high 16 bits; it is swapped for FP32 and the code is kept.
    if ((static_cast<uint32_t>(Inst) & 0xFFFF0000u) == static_cast<uint32_t>(Instruction::FP64)) {
        Inst = InstCode(Inst) | Instruction::FP32;
        return;
    }
    Instruction code;
    // Only these conversions have a 32-bit form; any other instruction is left unchanged.
    switch (InstCode(Inst)) {
        case Instruction::ConvertFP32ToFP64:
        case Instruction::ConvertFP64ToFP32:
            // Once both sides are 32-bit, converting between them is just a copy.
            code = Instruction::Copy;
            break;
        case Instruction::ConvertFP64ToS32:
            code = Instruction::ConvertFP32ToS32;
            break;
        case Instruction::ConvertFP64ToU32:
            code = Instruction::ConvertFP32ToU32;
            break;
        case Instruction::ConvertS32ToFP64:
            code = Instruction::ConvertS32ToFP32;
            break;
        case Instruction::ConvertU32ToFP64:
            code = Instruction::ConvertU32ToFP32;
            break;
        default:
            return;
    }
    // Keeps the bits of Inst outside Instruction::Mask and replaces only the code.
    Inst = code | (Inst & ~Instruction::Mask);
}

} // namespace Zerivox::Graphics::Shader::IntermediateRepresentation
