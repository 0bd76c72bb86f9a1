#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "Zerivox.Graphics.Shader/IntermediateRepresentation/INode.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/Instruction.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/Operand.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/StorageKind.h"

namespace Zerivox::Graphics::Shader::IntermediateRepresentation {

class IrArena;

// One IR operation: an instruction with destinations and sources.
//
// Create with IrArena::NewOperation (never on the stack: the arena owns every
// node of a translation and the operand arrays it points to).
//
// Link rules kept by the members (LV = LocalVariable operand):
//  - constructors add the operation to the Uses of each LV source (once per
//    source slot, see UseSet); the single-destination forms make the
//    operation the Definition of a non-null destination of any kind, the
//    several-destination form only of LV destinations;
//  - set_Dest / SetDest / AppendDests record the operation as Definition of
//    new LV destinations (SetDest also clears it on the replaced LV);
//  - SetSource / InsertSource / RemoveSource / AppendSources / TurnInto move
//    use registrations of LV sources.
// Sources may hold null only after SetSource/InsertSource with null.
class Operation : public INode {
public:
    using Operands = std::span<Operand* const>;

    Operation(IrArena& arena, Instruction inst, Operand* dest, Operands sources);
    Operation(IrArena& arena, Instruction inst, IntermediateRepresentation::StorageKind storageKind, Operand* dest,
              Operands sources);
    // Several destinations (entries may be null: call result slots).
    Operation(IrArena& arena, Instruction inst, int32_t index, Operands dests, Operands sources);

    // First: it fits in the room after the node's kind, which keeps every
    // operation eight bytes smaller.
    bool ForcePrecise = false;
    Instruction Inst;
    IntermediateRepresentation::StorageKind StorageKind = IntermediateRepresentation::StorageKind::None;
    // Instruction-specific selector (component mask, half, word...); 0 otherwise.
    int32_t Index = 0;

    // First destination, null when there is none.
    Operand* Dest() const { return _destsCount > 0 ? _dests[0] : nullptr; }
    // Replaces the whole destination array by {dest}, or by none for null.
    // The previous destinations keep their Definition.
    void set_Dest(Operand* dest);

    int DestsCount() const { return static_cast<int>(_destsCount); }
    int SourcesCount() const { return static_cast<int>(_sourcesCount); }
    Operands Dests() const { return Operands(_dests, _destsCount); }
    Operands Sources() const { return Operands(_sources, _sourcesCount); }

    // Inline: passes read operands in their innermost loops.
    Operand* GetDest(int index) const {
        if (index < 0 || static_cast<uint32_t>(index) >= _destsCount) ThrowIndexOutOfRange(index, _destsCount);
        return _dests[index];
    }
    Operand* GetSource(int index) const {
        if (index < 0 || static_cast<uint32_t>(index) >= _sourcesCount) ThrowIndexOutOfRange(index, _sourcesCount);
        return _sources[index];
    }
    // Inline, like SetSource: renaming into SSA sets every destination.
    void SetDest(int index, Operand* dest) {
        if (index < 0 || static_cast<uint32_t>(index) >= _destsCount) ThrowIndexOutOfRange(index, _destsCount);
        Operand* old = _dests[index];
        if (old != nullptr && old->Type == OperandType::LocalVariable) old->Definition = nullptr;
        if (dest != nullptr && dest->Type == OperandType::LocalVariable) dest->Definition = this;
        _dests[index] = dest;
    }
    // Inline: renaming into SSA and copy propagation set sources by the
    // thousand.
    void SetSource(int index, Operand* source) {
        if (index < 0 || static_cast<uint32_t>(index) >= _sourcesCount) ThrowIndexOutOfRange(index, _sourcesCount);
        // Add before remove: when the same local goes in again the node never
        // drops out of the set, so its place in the use order is kept.
        if (source != nullptr && source->Type == OperandType::LocalVariable) source->Uses.Add(this);
        Operand* old = _sources[index];
        if (old != nullptr && old->Type == OperandType::LocalVariable) old->Uses.Remove(this);
        _sources[index] = source;
    }
    // index may equal SourcesCount (append).
    void InsertSource(int index, Operand* source);
    void RemoveSource(int index);
    void AppendDests(Operands dests);
    void AppendDests(std::initializer_list<Operand*> dests) { AppendDests(Operands(dests.begin(), dests.size())); }
    void AppendSources(Operands sources);
    void AppendSources(std::initializer_list<Operand*> sources) {
        AppendSources(Operands(sources.begin(), sources.size()));
    }

    // Becomes newInst with the single source; destinations stay.
    void TurnInto(Instruction newInst, Operand* source);
    // Rewrites a double-precision operation into its single-precision form.
    void TurnDoubleIntoFloat();

protected:
    // For subclasses: kind plus the several-destination form.
    Operation(IrArena& arena, NodeKind kind, Instruction inst, int32_t index, Operands dests, Operands sources);
    // For subclasses without operands (comments, one per instruction of a
    // debug translation): nothing to allocate or enter.
    Operation(IrArena& arena, NodeKind kind, Instruction inst) : INode(arena, kind), Inst(inst) {}

private:
    // Rewrites the source slots of the readers it moves.
    friend class Operand;
    // Copies sources into copy (the sources' part of the operand array) and
    // enters the local ones' uses; see IrArena.h.
    void TakeSources(Operand** copy, Operands sources);
    // The refusal of a null source: takes back the uses of the count sources
    // already taken, then throws.
    [[noreturn, gnu::cold, gnu::noinline]] void RefuseSources(Operand** taken, std::size_t count);
    [[noreturn]] static void ThrowIndexOutOfRange(int index, uint32_t count);

    Operand** _dests = nullptr;
    Operand** _sources = nullptr;
    uint32_t _destsCount = 0;
    uint32_t _sourcesCount = 0;
};

inline Operation* INode::AsOperation() { return _kind == NodeKind::Phi ? nullptr : static_cast<Operation*>(this); }
inline const Operation* INode::AsOperation() const {
    return _kind == NodeKind::Phi ? nullptr : static_cast<const Operation*>(this);
}

} // namespace Zerivox::Graphics::Shader::IntermediateRepresentation
