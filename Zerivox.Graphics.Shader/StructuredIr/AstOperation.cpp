/*
 * Builds operation nodes and keeps the use and definition sets of their local-variable sources in
 * step with the source list. Every public constructor funnels into the protected one, which places
 * the list in the arena or on the heap and registers each local source in Uses or Defs. SetSource
 * later moves a registration from one source to another, and GetVectorType reads the component
 * mask held in Index.
 */
#include "Zerivox.Graphics.Shader/StructuredIr/AstOperation.h"

#include <algorithm>
#include <bit>
#include <string>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstArena.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstHelper.h"

namespace Zerivox::Graphics::Shader::StructuredIr {

using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::StorageKind;
using Translation::AggregateType;

AstOperation::AstOperation(AstArena* arena, AstNodeKind kind, Instruction inst,
                           IntermediateRepresentation::StorageKind storageKind, bool forcePrecise,
                           std::span<IAstNode* const> sources, int32_t inArgumentsCount)
    : AstNode(kind), ForcePrecise(forcePrecise), Inst(inst), StorageKind(storageKind), _count(sources.size()) {
    if (_count != 0) {
        if (arena != nullptr) {
            // Arena memory outlives this node's destructor, so _ownsSources stays false here and
            // the destructor leaves the list alone.
            _sources = static_cast<IAstNode**>(arena->Allocate(_count * sizeof(IAstNode*), alignof(IAstNode*)));
        } else {
            _sources = new IAstNode*[_count];
            _ownsSources = true;
        }
    }
    // The node is new, so a set can only list it already through one of its
    // own earlier sources: a look back over those replaces the set lookup
    // (past a few sources the set is looked up instead, which keeps the look
    // back short).
    const std::size_t reads = inArgumentsCount <= 0 ? 0 : std::min(_count, static_cast<std::size_t>(inArgumentsCount));
    for (std::size_t i = 0; i < _count; i++) {
        IAstNode* source = sources[i];
        _sources[i] = source;
        AstOperand* local = AstHelper::AsLocal(source);
        if (local == nullptr) continue;
        // With an inArgumentsCount of zero or less, reads is 0 and every local source is recorded
        // as a definition.
        const bool read = i < reads;
        AstNodeSet<IAstNode>& set = read ? local->Uses : local->Defs;
        // Past LookBackLimit sources the look back is skipped and Add is left to handle a repeat.
        if (i >= LookBackLimit) {
            set.Add(this, local->Arena());
            continue;
        }
        bool listed = false;
        // A write looks back only over earlier written sources and a read only over earlier reads.
        // For sources (x, y, x) with inArgumentsCount 2, x goes into Uses at i=0, and at i=2 the
        // loop starts at j=2, finds nothing, and also adds this node to x's Defs.
        for (std::size_t j = read ? 0 : reads; j < i && !listed; j++) listed = _sources[j] == source;
        if (!listed) set.AddNew(this, local->Arena());
    }
}

AstOperation::~AstOperation() {
    // Only a list made with new[] when no arena was given is freed here.
    if (_ownsSources) delete[] _sources;
}

AstOperation::AstOperation(Instruction inst, IntermediateRepresentation::StorageKind storageKind, bool forcePrecise,
                           std::span<IAstNode* const> sources, int32_t inArgumentsCount)
    : AstOperation(nullptr, AstNodeKind::Operation, inst, storageKind, forcePrecise, sources, inArgumentsCount) {}

AstOperation::AstOperation(Instruction inst, std::span<IAstNode* const> sources)
    : AstOperation(nullptr, AstNodeKind::Operation, inst, StorageKind::None, false, sources,
                   static_cast<int32_t>(sources.size())) {}

void AstOperation::ThrowSourceIndex() {
    throw Common::IndexOutOfRangeException("Index was outside the bounds of the array.");
}

void AstOperation::SetSource(int32_t index, IAstNode* source) {
    if (index < 0 || static_cast<std::size_t>(index) >= _count) {
        throw Common::IndexOutOfRangeException("Index was outside the bounds of the array.");
    }
    IAstNode*& slot = _sources[static_cast<std::size_t>(index)];
    // The new source is always registered as a use, even at an index past the read count.
    AstHelper::RemoveUse(slot, this);
    AstHelper::AddUse(source, this);
    slot = source;
}

AggregateType AstOperation::GetVectorType(AggregateType type) const {
    // Index 0b1011 has three bits set and gives Vector3; a single bit or none leaves type scalar.
    switch (std::popcount(static_cast<uint32_t>(Index))) {
    case 2: return type | AggregateType::Vector2;
    case 3: return type | AggregateType::Vector3;
    case 4: return type | AggregateType::Vector4;
    default: return type;
    }
}

} // namespace Zerivox::Graphics::Shader::StructuredIr
