#include <algorithm>
#include <cstdint>
#include <utility>

#include "Zerivox.Graphics.Shader/Decoders/InstFieldsBitfield.h"
#include "Zerivox.Graphics.Shader/Instructions/InstEmit.h"
#include "Zerivox.Graphics.Shader/Instructions/InstEmitHelper.h"
#include "Zerivox.Graphics.Shader/Instructions/InstEmitOperands.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Zerivox.Graphics.Shader/Translation/EmitterContext.h"
#include "Zerivox.Graphics.Shader/Translation/EmitterContextInsts.h"

namespace Zerivox::Graphics::Shader::Instructions::InstEmit {

using IntermediateRepresentation::Operand;
using Translation::EmitterContext;
namespace OH = IntermediateRepresentation::OperandHelper;
namespace Ins = Translation::EmitterContextInsts;
using InstEmitOperands::SrcA;
using InstEmitOperands::SrcB;
using InstEmitOperands::SrcC;
using InstEmitOperands::SrcForm;
using InstEmitOperands::ValueType;

namespace {

// Bit position (bits 0-7) and width (bits 8-15) of a BFE/BFI control word,
// position first.
std::pair<Operand*, Operand*> PositionAndWidth(EmitterContext& context, Operand* control) {
    Operand* byteMask = OH::MakeConstant(context.Arena(), 0xFF);
    Operand* position = Ins::BitwiseAnd(context, control, byteMask);
    Operand* eight = OH::MakeConstant(context.Arena(), 8);
    Operand* eightBits = OH::MakeConstant(context.Arena(), 8);
    Operand* width = Ins::BitfieldExtractU32(context, control, eight, eightBits);
    return {position, width};
}

// What a field is cut for, which decides where a field that starts past bit
// 31 goes.
enum class FieldUse {
    // Extract or insert without a sign: a field that starts past bit 31 is
    // empty.
    Plain,
    // Signed extract: the fill is the field's top bit, bit 31 when the field
    // passes it, so a field that starts past bit 31 is kept as the one bit 31
    // (an empty field still reads 0).
    SignedExtract,
};

// The position and width of the field a control word names, as the host's
// field operations can take them: the guest ends every field at bit 31,
// while the host leaves a field whose offset, count or their sum exceeds 32
// undefined. Both are 0-255 in the control word. A constant control is
// resolved here (a field within bits 0-31 keeps the plain form); any other
// is clamped in the IR, position first:
//   position' = min(position, last), width' = min(width, 32 - position')
// with last 32 (Plain) or 31 (SignedExtract).
std::pair<Operand*, Operand*> FieldWithinWord(EmitterContext& context, Operand* control, FieldUse use) {
    const uint32_t last = use == FieldUse::SignedExtract ? 31u : 32u;
    if (control->IsConstant()) {
        const uint32_t word = static_cast<uint32_t>(control->Value);
        const uint32_t position = word & 0xFFu;
        const uint32_t width = (word >> 8) & 0xFFu;
        if (position + width <= 32u)
            return PositionAndWidth(context, control);
        const uint32_t clampedPosition = std::min(position, last);
        const uint32_t clampedWidth = std::min(width, 32u - clampedPosition);
        Operand* p = OH::MakeConstant(context.Arena(), static_cast<int32_t>(clampedPosition));
        Operand* w = OH::MakeConstant(context.Arena(), static_cast<int32_t>(clampedWidth));
        return {p, w};
    }
    auto [position, width] = PositionAndWidth(context, control);
    Operand* lastPosition = OH::MakeConstant(context.Arena(), static_cast<int32_t>(last));
    Operand* clampedPosition = Ins::IMinimumU32(context, position, lastPosition);
    Operand* thirtyTwo = OH::MakeConstant(context.Arena(), 32);
    Operand* room = Ins::ISubtract(context, thirtyTwo, clampedPosition);
    Operand* clampedWidth = Ins::IMinimumU32(context, width, room);
    return {clampedPosition, clampedWidth};
}

void WriteResult(EmitterContext& context, int rd, Operand* result) {
    Operand* dest = InstEmitHelper::GetDest(context, rd);
    Ins::Copy(context, dest, result);
}

// BFE: the bit field of A (bit-reversed first with Brev) that B's position
// and width give, sign-extended from its top bit when Signed. The field ends
// at bit 31; an empty one reads 0, and a signed one that starts past bit 31
// is all sign bits.
template <typename Op, SrcForm F> void Bfe(EmitterContext& context) {
    const auto op = context.GetOp<Op>();
    Operand* value = SrcA<ValueType::Int>(context, op);
    Operand* control = SrcB<F, ValueType::Int>(context, op);
    if (op.Brev())
        value = Ins::BitfieldReverse(context, value);
    const bool isSigned = op.Signed();
    auto [position, width] = FieldWithinWord(context, control, isSigned ? FieldUse::SignedExtract : FieldUse::Plain);
    Operand* result = isSigned ? Ins::BitfieldExtractS32(context, value, position, width)
                               : Ins::BitfieldExtractU32(context, value, position, width);
    WriteResult(context, op.Rd(), result);
}

// BFI: A inserted into C at the position and width that B gives; the bits
// past bit 31 are dropped, and a field that starts past it changes nothing.
template <typename Op, SrcForm F> void Bfi(EmitterContext& context) {
    const auto op = context.GetOp<Op>();
    Operand* insert = SrcA<ValueType::Int>(context, op);
    Operand* control = SrcB<F, ValueType::Int>(context, op);
    Operand* base = SrcC<F, ValueType::Int>(context, op);
    auto [position, width] = FieldWithinWord(context, control, FieldUse::Plain);
    Operand* result = Ins::BitfieldInsert(context, base, insert, position, width);
    WriteResult(context, op.Rd(), result);
}

// FLO: the position of the highest set bit of B (inverted first with NegB),
// of the highest bit differing from the sign bit with Signed; with Sh its
// distance from bit 31 instead. No such bit gives 0xFFFFFFFF in every form.
template <typename Op, SrcForm F> void Flo(EmitterContext& context) {
    const auto op = context.GetOp<Op>();
    Operand* source = SrcB<F, ValueType::Int>(context, op);
    if (op.NegB())
        source = Ins::BitwiseNot(context, source);
    Operand* result;
    if (op.Sh()) {
        if (op.Signed()) {
            // The bits that differ from the sign bit are the set bits of the
            // value XOR its sign fill (none for 0 and -1).
            Operand* thirtyOne = OH::MakeConstant(context.Arena(), 31);
            Operand* sign = Ins::ShiftRightS32(context, source, thirtyOne);
            source = Ins::BitwiseExclusiveOr(context, source, sign);
        }
        // Distance of the highest set bit from bit 31: the lowest set bit of
        // the reversed value (-1 for none, as FLO gives).
        Operand* reversed = Ins::BitfieldReverse(context, source);
        result = Ins::FindLSB(context, reversed);
    } else {
        result = op.Signed() ? Ins::FindMSBS32(context, source) : Ins::FindMSBU32(context, source);
    }
    WriteResult(context, op.Rd(), result);
}

// POPC: the number of set bits of B, inverted first with NegB.
template <typename Op, SrcForm F> void Popc(EmitterContext& context) {
    const auto op = context.GetOp<Op>();
    Operand* source = SrcB<F, ValueType::Int>(context, op);
    if (op.NegB())
        source = Ins::BitwiseNot(context, source);
    Operand* result = Ins::BitCount(context, source);
    WriteResult(context, op.Rd(), result);
}

} // namespace

void BfeR(EmitterContext& context) { Bfe<Decoders::InstBfeR, SrcForm::R>(context); }
void BfeI(EmitterContext& context) { Bfe<Decoders::InstBfeI, SrcForm::I>(context); }
void BfeC(EmitterContext& context) { Bfe<Decoders::InstBfeC, SrcForm::C>(context); }
void BfiR(EmitterContext& context) { Bfi<Decoders::InstBfiR, SrcForm::R>(context); }
void BfiI(EmitterContext& context) { Bfi<Decoders::InstBfiI, SrcForm::I>(context); }
void BfiC(EmitterContext& context) { Bfi<Decoders::InstBfiC, SrcForm::C>(context); }
void BfiRc(EmitterContext& context) { Bfi<Decoders::InstBfiRc, SrcForm::Rc>(context); }
void FloR(EmitterContext& context) { Flo<Decoders::InstFloR, SrcForm::R>(context); }
void FloI(EmitterContext& context) { Flo<Decoders::InstFloI, SrcForm::I>(context); }
void FloC(EmitterContext& context) { Flo<Decoders::InstFloC, SrcForm::C>(context); }
void PopcR(EmitterContext& context) { Popc<Decoders::InstPopcR, SrcForm::R>(context); }
void PopcI(EmitterContext& context) { Popc<Decoders::InstPopcI, SrcForm::I>(context); }
void PopcC(EmitterContext& context) { Popc<Decoders::InstPopcC, SrcForm::C>(context); }

} // namespace Zerivox::Graphics::Shader::Instructions::InstEmit
