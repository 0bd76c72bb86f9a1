#pragma once
// Types of values that are only copied around (the destinations of Copy and
// ConditionalSelect), for the whole copy web of a function at once.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Zerivox.Graphics.Shader/IntermediateRepresentation/Instruction.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/OperandType.h"
#include "Zerivox.Graphics.Shader/Translation/AggregateType.h"

namespace Zerivox::Graphics::Shader::IntermediateRepresentation {
class Operand;
}

namespace Zerivox::Graphics::Shader::StructuredIr {

// The type of an operand is what the first reader met breadth-first along
// its copies expects (the first position at which a non-copy reader holds
// the value, or the kind of a copy's destination that is no local), S32
// when no reader says; a reader is looked for in each operand's use order.
//
// Walking the copies afresh for every operand costs the web once per copy,
// which phi removal in a deep nest makes quadratic. So a walk that has not
// met its reader within a few steps gives way to the web's distances.
// Different operands of one web may see different first readers, so the
// answer is still the operand's own; but it follows from the distances to
// the nearest readers alone: an operand with a reader has that reader's
// type, and any other one has the type of its first copy (in use order)
// whose distance to a reader is one less. Each operand is thus looked at
// once: the first question about it explores everything its copies reach
// that was not explored before, settles the distances there shortest
// first, and the answers follow the chains of nearest copies, each
// remembered.
//
// Lookup-only: pointers are hashed but never iterated. The IR must not
// change between questions (structuring one function only reads it).
class CopyWebTypes {
public:
    CopyWebTypes() = default;
    CopyWebTypes(const CopyWebTypes&) = delete;
    CopyWebTypes& operator=(const CopyWebTypes&) = delete;

    // The type of operand (not nullptr). Fails as the type tables fail for
    // the reader that decides, exactly when that reader decides.
    Translation::AggregateType Get(IntermediateRepresentation::Operand* operand);
    // Forgets every operand (for the next function); costs what was
    // remembered.
    void Clear();

private:
    static constexpr uint32_t Unreached = UINT32_MAX;

    enum class ReaderKind : uint8_t {
        None,
        // A non-copy operation reading the value at Position.
        Source,
        // A copy into an operand of kind DestinationType that is no local.
        Destination,
    };

    struct Node {
        IntermediateRepresentation::Operand* Operand;
        // This node's copies into locals, in use order: Successors[First, Last).
        uint32_t First = 0;
        uint32_t Last = 0;
        // Copies to the nearest node with a reader (Unreached: none).
        uint32_t Distance = Unreached;
        ReaderKind Reader = ReaderKind::None;
        bool Typed = false;
        Translation::AggregateType Type = Translation::AggregateType::S32;
        IntermediateRepresentation::Instruction ReaderInst = IntermediateRepresentation::Instruction::Copy;
        int32_t Position = 0;
        IntermediateRepresentation::OperandType DestinationType = IntermediateRepresentation::OperandType::Undefined;
    };

    // Most values meet their reader within a copy or two: walking from the
    // value alone, as the type is defined, answers those without
    // remembering anything. Nothing when the walk looks at more than
    // ShortWalkSteps readers (copies included) before one decides: the
    // walk is repeated for every copy into the same value, so a long one
    // would cost the value's copies times its length.
    static constexpr std::size_t ShortWalkSteps = 48;
    static std::optional<Translation::AggregateType> ShortWalk(IntermediateRepresentation::Operand* operand);
    // The node of operand, a new one (to be explored) when it had none.
    uint32_t NodeOf(IntermediateRepresentation::Operand* operand);
    // Makes operand's node (numbered start), explores what it reaches that
    // is new, and settles the new nodes' distances.
    void Explore(uint32_t start, IntermediateRepresentation::Operand* operand);
    // The type of node, from its reader or along its nearest copies.
    Translation::AggregateType Resolve(uint32_t node);
    Translation::AggregateType ReaderType(const Node& node) const;

    std::unordered_map<const IntermediateRepresentation::Operand*, uint32_t> _index;
    std::vector<Node> _nodes;
    std::vector<uint32_t> _successors;
    // Scratch of one exploration or resolution, kept for its capacity: most
    // webs are a copy or two, explored once per copy.
    std::vector<IntermediateRepresentation::Operand*> _copies;
    std::vector<uint32_t> _sourceStart;
    std::vector<uint32_t> _sourceFill;
    std::vector<uint32_t> _sources;
    std::vector<std::pair<uint32_t, uint32_t>> _pending;
    std::vector<uint32_t> _path;
};

} // namespace Zerivox::Graphics::Shader::StructuredIr
