/*
 * Builds, at compile time, one row of operand types for each IR instruction from the rows of
 * InstructionTable.def, and answers type questions from it. Each lookup goes through Entry, which
 * bounds-checks the index, and then FinalVarType, which turns Invalid into the instruction's own
 * scalar type and refuses Void. GetSrcVarType first applies fixed rules for a few instructions and
 * for atomics, so those never read their table rows.
 */
#include "Zerivox.Graphics.Shader/StructuredIr/InstructionInfo.h"

#include <array>
#include <string>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/InstructionExtensions.h"

namespace Zerivox::Graphics::Shader::StructuredIr {

using IntermediateRepresentation::Instruction;
using Translation::AggregateType;

namespace {

// MakeInfo's static_assert rejects, at compile time, any .def row with more than four sources.
constexpr std::size_t MaxSources = 4;
// One row per Instruction value below Count; Entry checks every index against this.
constexpr std::size_t TableSize = static_cast<std::size_t>(Instruction::Count);

// Invalid in the table stands for the instruction's own scalar type, Void for
// a result that does not exist. Untyped entries (count -1) belong to
// instructions without a result; an empty source list marks instructions
// whose sources follow fixed rules (see GetSrcVarType).
struct InstInfo {
    AggregateType DestType = AggregateType::Invalid;
    // Slots past SrcCount stay value-initialised, and GetSrcVarType never reads them because it
    // bounds the index by SrcCount.
    std::array<AggregateType, MaxSources> SrcTypes{};
    // With -1, every index fails GetSrcVarType's range check, so asking an untyped row for a
    // source always throws.
    int32_t SrcCount = -1;
};

// The Dest marker of instructions that have no entry.
struct UntypedMarker {};

// An untyped row keeps Dest Invalid, so GetDestVarType still answers with the scalar type from the
// instruction's flags.
constexpr InstInfo MakeInfo(UntypedMarker) { return InstInfo{}; }

template <typename... Sources> constexpr InstInfo MakeInfo(AggregateType dest, Sources... sources) {
    static_assert(sizeof...(Sources) <= MaxSources, "more sources than the table holds");
    // For example, a row with dest F32 and sources (F32, S32) becomes Dest FP32, SrcTypes {FP32,
    // S32, ...} and SrcCount 2.
    return InstInfo{dest, {sources...}, static_cast<int32_t>(sizeof...(Sources))};
}

constexpr std::array<InstInfo, TableSize> MakeTable() {
    constexpr auto Inv = AggregateType::Invalid;
    constexpr auto Void = AggregateType::Void;
    constexpr auto Bool = AggregateType::Bool;
    constexpr auto F32 = AggregateType::FP32;
    constexpr auto F64 = AggregateType::FP64;
    constexpr auto S32 = AggregateType::S32;
    constexpr auto U32 = AggregateType::U32;
    constexpr auto Vec4 = AggregateType::Vector4;
    constexpr UntypedMarker Untyped{};
    // The __VA_OPT__ comma appears only for a non-empty source list, so "()" expands to
    // MakeInfo(dest) and "(F32, S32)" to MakeInfo(dest, F32, S32). Rows come in .def order, and
    // Entry indexes them by InstIndex.
    return {
#define ZV_IR_EXPAND(...) __VA_ARGS__
#define ZV_IR_INSTRUCTION(name, facts, dest, sources) MakeInfo(dest ZV_IR_EXPAND(ZV_IR_COMMA_SOURCES sources)),
#define ZV_IR_COMMA_SOURCES(...) __VA_OPT__(, ) __VA_ARGS__
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/InstructionTable.def"
#undef ZV_IR_COMMA_SOURCES
#undef ZV_IR_INSTRUCTION
#undef ZV_IR_EXPAND
    };
}

// Evaluated by the compiler, so nothing is built at startup.
constexpr std::array<InstInfo, TableSize> Table = MakeTable();

// Kept out of line so that the bounds check in Entry stays small where it is inlined.
[[noreturn, gnu::noinline]] void ThrowTableIndex() {
    throw Common::IndexOutOfRangeException("Index was outside the bounds of the array.");
}

const InstInfo& Entry(Instruction inst) {
    uint32_t index = IntermediateRepresentation::InstIndex(inst);
    if (index >= TableSize) [[unlikely]] ThrowTableIndex();
    return Table[index];
}

std::string InstText(Instruction inst) {
    std::string text(IntermediateRepresentation::InstructionName(inst));
    // An instruction without a name is reported by its numeric value.
    return text.empty() ? std::to_string(static_cast<uint32_t>(inst)) : text;
}

[[noreturn, gnu::noinline]] void ThrowInvalidOperand(Instruction inst) {
    throw Common::ArgumentException("Invalid operand for instruction \"" + InstText(inst) + "\".");
}

// GetFinalVarType, inline in the lookups of every operation's types (the
// message text is built out of line).
inline AggregateType FinalVarType(AggregateType type, Instruction inst) {
    // FP32 is tested before FP64, and anything with neither flag is S32. For example, an Invalid
    // entry on an instruction carrying the FP64 flag resolves to FP64.
    if (type == AggregateType::Invalid) {
        if (HasFlag(inst, Instruction::FP32)) return AggregateType::FP32;
        if (HasFlag(inst, Instruction::FP64)) return AggregateType::FP64;
        return AggregateType::S32;
    }
    // Void marks a result or operand that does not exist, so asking for its type is an error.
    if (type == AggregateType::Void) ThrowInvalidOperand(inst);
    return type;
}

} // namespace

AggregateType InstructionInfo::GetFinalVarType(AggregateType type, Instruction inst) {
    return FinalVarType(type, inst);
}

AggregateType InstructionInfo::GetDestVarType(Instruction inst) { return FinalVarType(Entry(inst).DestType, inst); }

AggregateType InstructionInfo::GetSrcVarType(Instruction inst, int32_t index) {
    // These compare the whole value: a flagged form falls through to the table.
    switch (inst) {
    case Instruction::ImageLoad:
    case Instruction::ImageStore:
    case Instruction::ImageAtomic:
    case Instruction::Lod:
    case Instruction::TextureSample:
        return AggregateType::FP32;
    case Instruction::Call:
    case Instruction::Load:
    case Instruction::Store:
        return AggregateType::S32;
    default:
        break;
    }
    // Any atomic takes S32 for all of its sources, whatever its table row says.
    if (IntermediateRepresentation::InstructionExtensions::IsAtomic(inst)) return AggregateType::S32;
    const InstInfo& info = Entry(inst);
    // An untyped row (-1) or an empty source list makes even index 0 throw.
    if (index < 0 || index >= info.SrcCount) {
        throw Common::IndexOutOfRangeException("Index was outside the bounds of the array.");
    }
    return FinalVarType(info.SrcTypes[static_cast<std::size_t>(index)], inst);
}

// Copy and TextureSample are decided here, before the table; any other instruction is unary
// exactly when its row lists one source.
bool InstructionInfo::IsUnary(Instruction inst) {
    if (inst == Instruction::Copy) return true;
    if (inst == Instruction::TextureSample) return false;
    return Entry(inst).SrcCount == 1;
}

} // namespace Zerivox::Graphics::Shader::StructuredIr
