/*
 * Lays out a block's members in declaration order with one running 64-bit offset. For each field,
 * BaseAlignment gives the alignment, and the scalar size times the component count, padded to the
 * layout's slot, gives the size. The offset is first rounded up to the alignment, then moved past
 * the member or its array. Checked narrows every offset and stride to int32.
 */
#include "Zerivox.Graphics.Shader/CodeGen/BlockLayout.h"

#include <algorithm>
#include <limits>
#include <string>

#include "Zerivox.Common/Exceptions.h"

namespace Zerivox::Graphics::Shader::CodeGen {

using Translation::AggregateType;

namespace {

// Assumes a non-negative value and a positive multiple. For example, RoundUp(20, 16) = 32 and
// RoundUp(32, 16) = 32.
int64_t RoundUp(int64_t value, int64_t multiple) { return (value + multiple - 1) / multiple * multiple; }

// A member without a size (void, invalid or an unknown element type) would
// take no room and overlap the next one: it is a fault of whoever declared
// the block, and fails here.
int64_t ScalarSize(const StructureField& field) {
    // Only the element-type bits count here; the vector width and the array flag are masked away.
    switch (field.Type & AggregateType::ElementTypeMask) {
    case AggregateType::Bool:
    case AggregateType::FP32:
    case AggregateType::S32:
    case AggregateType::U32:
        return 4;
    case AggregateType::FP64:
        return 8;
    default:
        throw Common::ArgumentException("The block member \"" + field.Name + "\" has type " +
                                        std::to_string(static_cast<uint32_t>(field.Type)) +
                                        ", whose elements have no size.");
    }
}

// The count field holds components minus one, so a field value of 0 is a scalar and 2 is a
// three-component vector.
int64_t ComponentCount(AggregateType type) {
    return static_cast<int64_t>((static_cast<uint32_t>(type & AggregateType::ElementCountMask) >>
                                 static_cast<uint32_t>(AggregateType::ElementCountShift)) +
                                1);
}

int64_t BaseAlignment(AggregateType type, bool std140) {
    int64_t scalar = (type & AggregateType::ElementTypeMask) == AggregateType::FP64 ? 8 : 4;
    int64_t count = ComponentCount(type);
    // Three and four components both align as four. For example, an FP32 vec3 aligns to 16 and an
    // FP64 vec3 to 32. Under std140 a lone FP32 scalar also aligns to 16.
    int64_t alignment = count == 1 ? scalar : (count == 2 ? 2 * scalar : 4 * scalar);
    return std140 ? RoundUp(alignment, 16) : alignment;
}

int32_t Checked(int64_t value) {
    if (value > std::numeric_limits<int32_t>::max())
        throw Common::ArgumentOutOfRangeException("A block member lies beyond 2^31 - 1 bytes.");
    return static_cast<int32_t>(value);
}

} // namespace

std::vector<MemberPlacement> PlaceMembers(const StructureType& type, StructuredIr::BufferLayout layout) {
    const bool std140 = layout == StructuredIr::BufferLayout::Std140;
    const int64_t slot = std140 ? 16 : 4;
    std::vector<MemberPlacement> placements;
    placements.reserve(type.Fields.size());
    int64_t offset = 0;
    for (const StructureField& field : type.Fields) {
        const int64_t baseAlignment = BaseAlignment(field.Type, std140);
        // For example, a std430 FP32 vec3 is 12 bytes, already a multiple of 4. A std140 float is
        // 4 bytes, padded to 16.
        const int64_t size = RoundUp(ScalarSize(field) * ComponentCount(field.Type), slot);
        offset = RoundUp(offset, baseAlignment);
        MemberPlacement placement;
        // The offset stays 64-bit while it grows and is narrowed only here, so a block past 2^31 -
        // 1 throws instead of wrapping.
        placement.Offset = Checked(offset);
        if (HasFlag(field.Type, AggregateType::Array)) {
            const int64_t stride = RoundUp(size, baseAlignment);
            placement.ArrayStride = Checked(stride);
            // A length of zero or below adds nothing, so the next member starts at the array's own
            // offset. For example, a std140 float[3] at 0 has stride 16 and moves the offset to
            // 48.
            offset += stride * std::max<int64_t>(field.ArrayLength, 0);
        } else {
            offset += size;
        }
        placements.push_back(placement);
    }
    return placements;
}

} // namespace Zerivox::Graphics::Shader::CodeGen
