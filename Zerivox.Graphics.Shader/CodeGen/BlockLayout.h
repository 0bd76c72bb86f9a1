#pragma once
#include <cstdint>
#include <vector>

#include "Zerivox.Graphics.Shader/StructureType.h"
#include "Zerivox.Graphics.Shader/StructuredIr/BufferDefinition.h"

namespace Zerivox::Graphics::Shader::CodeGen {

// Where one member of a uniform or storage block lies: its byte offset and,
// for an array, the distance between its elements (0 for a member that is
// no array).
struct MemberPlacement {
    int32_t Offset = 0;
    int32_t ArrayStride = 0;

    friend bool operator==(const MemberPlacement&, const MemberPlacement&) = default;
};

// The byte layout of a block's members under its layout rule, the one the
// host fills the block by. Both back ends place members from this one
// computation, so the GLSL text and the SPIR-V module can never disagree on
// where a member lies.
//
// Every member and array element takes its size rounded up to 16 bytes
// (std140) or 4 bytes (any other layout); a member starts at the next
// multiple of its base alignment (scalars and two-component vectors their
// size, larger vectors four components, all rounded up to 16 under std140),
// and arrays step by their rounded element size taken up to that alignment,
// so the layout is also one that GLSL's own rules accept with explicit
// offsets: a std140 scalar takes a whole 16-byte slot where GLSL's rules
// would pack the next scalar right behind it. A runtime-sized array adds
// nothing to the offset. ArgumentOutOfRangeException when an offset would
// pass 2^31 - 1; ArgumentException for a member whose elements have no size
// (void or invalid), which would otherwise overlap the member after it.
std::vector<MemberPlacement> PlaceMembers(const StructureType& type, StructuredIr::BufferLayout layout);

} // namespace Zerivox::Graphics::Shader::CodeGen
