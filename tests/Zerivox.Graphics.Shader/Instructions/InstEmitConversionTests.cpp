// F2F, F2I, I2F and I2I: the IR of each form (formats, rounding, byte
// selection, modifiers, saturation) and what the integer conversions compute.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/Decoders/InstFieldsConversion.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/Operation.h"
#include "Zerivox.Graphics.Shader/TestSupport/EmitTestSupport.h"
#include "Zerivox.Graphics.Shader/Translation/ControlFlowGraph.h"
#include "Zerivox.Graphics.Shader/Translation/IrEvaluator.h"

using namespace Zerivox::Graphics::Shader;
using namespace Zerivox::Graphics::Shader::Testing;

namespace {

namespace P {
constexpr const char* F2fR = "0101110010101x";
constexpr const char* F2fI = "0011100x10101x";
constexpr const char* F2fC = "0100110010101x";
constexpr const char* F2iR = "0101110010110x";
constexpr const char* F2iI = "0011100x10110x";
constexpr const char* F2iC = "0100110010110x";
constexpr const char* I2fR = "0101110010111x";
constexpr const char* I2fI = "0011100x10111x";
constexpr const char* I2fC = "0100110010111x";
constexpr const char* I2iR = "0101110011100x";
constexpr const char* I2iI = "0011100x11100x";
constexpr const char* I2iC = "0100110011100x";
} // namespace P

// Float formats: 1 half, 2 single, 3 double. Integer formats: 0 U8, 1 U16,
// 2 U32, 3 U64, 4 S8, 5 S16, 6 S32, 7 S64.
enum : int { H = 1, S = 2, D = 3 };
// The three-bit integer codes are what Conv splits across two fields. For example, S16 = 5 as a
// source puts 1 in bits 10-11 and sets bit 13. The float codes stop at 3, so for them bits 12 and
// 13 stay clear, and a float field of 0 is the case FormatsThatNameNoFloatTypeAreRejected expects
// to be refused.
enum : int { U8 = 0, U16 = 1, U32 = 2, U64 = 3, S8 = 4, S16 = 5, S32 = 6, S64 = 7 };

// Destination R1; the source format in bits 10-11 (+13), the destination
// format in bits 8-9 (+12).
Inst Conv(const char* prefix, int src, int dst) {
    // Every word starts with R1 as its destination; tests that want a 64-bit result call Rd(4)
    // afterwards so that the pair R4:R5 is used. Worked example: Conv(P::I2iR, U32, S8) puts 2 in
    // bits 10-11, clears bit 13, puts 0 in bits 8-9 and sets bit 12. The result also converts to
    // its 64-bit word, which is how builder chains fill the uint64_t arrays and fields directly.
    return Inst(prefix)
        .Rd(1)
        .Bits(10, 2, static_cast<uint64_t>(src & 3))
        .Bit(13, (src & 4) != 0)
        .Bits(8, 2, static_cast<uint64_t>(dst & 3))
        .Bit(12, (dst & 4) != 0);
}

// F2F rounding: bits 39-40 with bit 42 as bit 2.
Inst& Round(Inst& inst, int mode) { return inst.Bits(39, 2, static_cast<uint64_t>(mode & 3)).Bit(42, (mode & 4) != 0); }

// Puts the constant-buffer offset in the 14 bits from bit 20 and the buffer slot in the 5 bits
// from bit 34. The IR names the operand cb<slot>[offset], so Cbuf(x, 1, 4) reads cb1[4] and, for a
// double, cb1[5] as well.
Inst& Cbuf(Inst& inst, int slot, int offset) {
    return inst.Bits(20, 14, static_cast<uint64_t>(offset)).Bits(34, 5, static_cast<uint64_t>(slot));
}

// One IR expectation: Word is emitted on its own and must print exactly Ir, every operation and
// line break included; Name labels a failure.
struct IrCase {
    const char* Name;
    uint64_t Word;
    const char* Ir;
};

// Uses EXPECT_EQ rather than an assertion, so one mismatching case does not stop the remaining
// cases in the list from being checked.
void ExpectIr(const std::vector<IrCase>& cases) {
    for (const IrCase& c : cases)
        EXPECT_EQ(EmitInstruction(c.Word).Text(), c.Ir) << c.Name;
}

// Round(x, 5) sets bits 39-40 to 1 and sets bit 42; Round(x, 4) leaves bits 39-40 at 0 and sets
// only bit 42; Round(x, 7) sets all three. The expectations show this one field giving Floor for
// F32 to F32, Round for F64 to F64, and no rounding operation at all when the source and
// destination formats differ.
TEST(InstEmitConversion, FloatToFloat) {
    // Bits 49, 45 and 50 turn on abs, negate and saturate. The IR applies abs, then negate, then
    // the floor, and saturation comes last as a clamp to 0.0-1.0.
    Inst floor = Conv(P::F2fR, S, S).Rb(3).Bit(49).Bit(45).Bit(50);
    // A double source is read from the register pair Rb, Rb+1, here R2 and R3, and packed into one
    // value before it is narrowed.
    Inst noFloor = Conv(P::F2fR, D, S).Rb(2);
    // The rounding field is set to 7, yet the expected IR for this narrowing holds no rounding
    // operation.
    Inst truncIgnored = Conv(P::F2fR, S, H).Rb(3);
    // Rd(4) replaces Conv's R1: the 64-bit result is unpacked twice, the first part into R4 and
    // the second into R5.
    Inst round = Conv(P::F2fR, D, D).Rd(4).Rb(2);
    // Constant-buffer form with a double source: both halves come from consecutive words of the
    // buffer, as the cbuf case below expects.
    Inst cbuf = Conv(P::F2fC, D, H);
    // In the immediate case, Imm20(0x3C000) prints as 1006632960, which is 0x3C000 shifted left by
    // 12. The 20 bits therefore fill bits 12-31 of the operand, and Sh (bit 41) takes the top 16
    // of them, which are the immediate's bits 4-19.
    ExpectIr({
        {"F32 to F32 with floor: abs, negate, floor, saturate", Round(floor, 5),
         "%0 = Absolute.FP32 R3\n"
         "%1 = Negate.FP32 %0\n"
         "%2 = Floor.FP32 %1\n"
         "%3 = Clamp.FP32 %2, 0.0, 1.0\n"
         "R1 = Copy %3\n"},
        {"F64 to F32 with the floor field: only converts", Round(noFloor, 5),
         "%0 = PackDouble2x32 R2, R3\n"
         "%1 = ConvertFP64ToFP32 %0\n"
         "R1 = Copy %1\n"},
        {"F16 to F32 with Sh: the high half of Rb", Conv(P::F2fR, H, S).Rb(3).Bit(41),
         "%0 = UnpackHalf2x16 R3\n"
         "%1 = UnpackHalf2x16#1 R3\n"
         "R1 = Copy %1\n"},
        {"F32 to F16: the low half, high half cleared", Round(truncIgnored, 7),
         "%0 = PackHalf2x16 R3, 0\n"
         "R1 = Copy %0\n"},
        {"F64 to F64 rounding to nearest: pairs in and out", Round(round, 4),
         "%0 = PackDouble2x32 R2, R3\n"
         "%1 = Round.FP64 %0\n"
         "%2 = UnpackDouble2x32 %1\n"
         "R4 = Copy %2\n"
         "%3 = UnpackDouble2x32#1 %1\n"
         "R5 = Copy %3\n"},
        {"F16 to F64: the unpacked half is widened", Conv(P::F2fR, H, D).Rd(4).Rb(3),
         "%0 = UnpackHalf2x16 R3\n"
         "%1 = UnpackHalf2x16#1 R3\n"
         "%2 = ConvertFP32ToFP64 %0\n"
         "%3 = UnpackDouble2x32 %2\n"
         "R4 = Copy %3\n"
         "%4 = UnpackDouble2x32#1 %2\n"
         "R5 = Copy %4\n"},
        {"F64 to F16 from the constant buffer: narrowed before packing", Cbuf(cbuf, 1, 4),
         "%0 = PackDouble2x32 cb1[4], cb1[5]\n"
         "%1 = ConvertFP64ToFP32 %0\n"
         "%2 = PackHalf2x16 %1, 0\n"
         "R1 = Copy %2\n"},
        {"F16 immediate, high half: Imm20 bits 4-19", Conv(P::F2fI, H, S).Imm20(0x3C000).Bit(41),
         "%0 = UnpackHalf2x16 1006632960\n"
         "%1 = UnpackHalf2x16#1 1006632960\n"
         "R1 = Copy %1\n"},
    });
}

// The first case shows the guard order. The truncated value is tested against -2^31 and 2^31 and
// replaced by 0 when outside, so the conversion only sees values it defines. Each out-of-range
// side is then selected to 2147483647 or -2147483648. A NaN fails both range compares, so it
// converts as 0 and neither select fires. The second case has no guard: -100.0 is within S16 under
// any rounding, and with bits 39-40 clear the rounding is Round.
TEST(InstEmitConversion, FloatToInteger) {
    ExpectIr({
        {"F32 to S32 truncating a negated value: the conversion sees only values in range",
         Conv(P::F2iR, S, S32).Rb(3).Bits(39, 2, 3).Bit(45),
         "%0 = Negate.FP32 R3\n"
         "%1 = Truncate.FP32 %0\n"
         "%2 = CompareGreaterOrEqual.FP32 %1, -2147483648.0\n"
         "%3 = CompareLess.FP32 %1, 2147483648.0\n"
         "%4 = BitwiseAnd %2, %3\n"
         "%5 = ConditionalSelect %4, %1, 0\n"
         "%6 = ConvertFP32ToS32 %5\n"
         "%7 = CompareGreaterOrEqual.FP32 %1, 2147483648.0\n"
         "%8 = ConditionalSelect %7, 2147483647, %6\n"
         "%9 = CompareLess.FP32 %1, -2147483648.0\n"
         "%10 = ConditionalSelect %9, -2147483648, %8\n"
         "R1 = Copy %10\n"},
        {"an immediate inside the range after any rounding: the bare conversion",
         Conv(P::F2iI, S, S16).Imm20(0xC2C80), // -100.0
         "%0 = Round.FP32 -100.0\n"
         "%1 = ConvertFP32ToS32 %0\n"
         "R1 = Copy %1\n"},
    });
}

// Bits 41-42 pick the source byte: a value of 2 makes the extract start at bit 16. A field that
// would pass bit 31, such as S16 at byte 3, is cut to the 8 bits left and extracted unsigned, so
// its top bit is not taken as a sign. NegB (bit 45) negates the whole register before the
// extraction. A 20-bit immediate is sign-extended, so 0xFFFFF becomes -1 before it is read as U32.
TEST(InstEmitConversion, IntegerToFloat) {
    ExpectIr({
        {"S8 byte 2 to F32: sign-extended bits 16-23", Conv(P::I2fR, S8, S).Rb(3).Bits(41, 2, 2),
         "%0 = BitfieldExtractS32 R3, 16, 8\n"
         "%1 = ConvertS32ToFP32 %0\n"
         "R1 = Copy %1\n"},
        {"U8 with NegB: the whole register is negated before the extraction", Conv(P::I2fR, U8, S).Rb(3).Bit(45),
         "%0 = Negate R3\n"
         "%1 = BitfieldExtractU32 %0, 0, 8\n"
         "%2 = ConvertU32ToFP32 %1\n"
         "R1 = Copy %2\n"},
        {"S16 at byte 3: bits past the register read as 0, so bits 24-31 zero-extended",
         Conv(P::I2fR, S16, S).Rb(3).Bits(41, 2, 3),
         "%0 = BitfieldExtractU32 R3, 24, 8\n"
         "%1 = ConvertS32ToFP32 %0\n"
         "R1 = Copy %1\n"},
        {"S32 to F64 with abs: pair result", Conv(P::I2fR, S32, D).Rd(4).Rb(3).Bit(49),
         "%0 = Absolute R3\n"
         "%1 = ConvertS32ToFP64 %0\n"
         "%2 = UnpackDouble2x32 %1\n"
         "R4 = Copy %2\n"
         "%3 = UnpackDouble2x32#1 %1\n"
         "R5 = Copy %3\n"},
        {"U32 immediate to F16: the immediate is sign-extended, the half packed low",
         Conv(P::I2fI, U32, H).Imm20(0xFFFFF),
         "%0 = ConvertU32ToFP32 -1\n"
         "%1 = PackHalf2x16 %0, 0\n"
         "R1 = Copy %1\n"},
        {"U16 high half of a constant word", Cbuf(Conv(P::I2fC, U16, S).Bits(41, 2, 2), 1, 0),
         "%0 = BitfieldExtractU32 cb1[0], 16, 16\n"
         "%1 = ConvertU32ToFP32 %0\n"
         "R1 = Copy %1\n"},
    });
}

// Without Sat (bit 50), a narrower destination is not narrowed: S8 to S16 is just the
// sign-extended byte. With Sat, S32 to U8 goes through Maximum with 0 before the unsigned clamp,
// and U32 to S32 goes through MinimumU32 with 2^31 - 1 before the signed clamp. Bit 47 adds the
// zero and negative flags of the written result. On the constant-buffer source, abs (bit 49) acts
// after the byte extraction.
TEST(InstEmitConversion, IntegerToInteger) {
    ExpectIr({
        {"S8 to S16 without Sat: the sign-extended byte, not narrowed", Conv(P::I2iR, S8, S16).Rb(3),
         "%0 = BitfieldExtractS32 R3, 0, 8\n"
         "R1 = Copy %0\n"},
        {"U32 to U8 with Sat: unsigned clamp", Conv(P::I2iR, U32, U8).Rb(3).Bit(50),
         "%0 = ClampU32 R3, 0, 255\n"
         "R1 = Copy %0\n"},
        {"S32 to U8 with Sat: negative values go to 0 first", Conv(P::I2iR, S32, U8).Rb(3).Bit(50),
         "%0 = Maximum R3, 0\n"
         "%1 = ClampU32 %0, 0, 255\n"
         "R1 = Copy %1\n"},
        {"U32 to S32 with Sat: values from 2^31 go to the signed maximum first", Conv(P::I2iR, U32, S32).Rb(3).Bit(50),
         "%0 = MinimumU32 R3, 2147483647\n"
         "%1 = Clamp %0, -2147483648, 2147483647\n"
         "R1 = Copy %1\n"},
        {"S32 to S32 negated, flags from the result", Conv(P::I2iR, S32, S32).Rb(3).Bit(45).Bit(47),
         "%0 = Negate R3\n"
         "R1 = Copy %0\n"
         "%1 = CompareEqual %0, 0\n"
         "CC.Z = Copy %1\n"
         "%2 = CompareLess %0, 0\n"
         "CC.N = Copy %2\n"},
        {"U16 high half of a constant word, then abs", Cbuf(Conv(P::I2iC, U16, U32).Bits(41, 2, 2).Bit(49), 1, 0),
         "%0 = BitfieldExtractU32 cb1[0], 16, 16\n"
         "%1 = Absolute %0\n"
         "R1 = Copy %1\n"},
        {"S32 immediate: sign-extended", Conv(P::I2iI, S32, S32).Imm20(0x80000), "R1 = Copy -524288\n"},
    });
}

// A 64-bit source or destination in I2I yields no IR at all, even with Sat and the flag bit set,
// and exactly one message; so neither R1 nor the flags are written.
TEST(InstEmitConversion, SixtyFourBitIntegerFormatsEmitNothing) {
    // Covers both directions: a 64-bit source narrowed to 32 bits, and a 32-bit source widened to
    // 64.
    for (const auto& [src, dst] : {std::pair{U64, U32}, std::pair{S32, S64}}) {
        const EmittedInstruction e = EmitInstruction(Conv(P::I2iR, src, dst).Rb(3).Bit(50).Bit(47));
        EXPECT_EQ(e.Text(), "") << src << " -> " << dst;
        EXPECT_EQ(e.Messages.size(), 1u) << src << " -> " << dst;
    }
}

// A float format field of 0 names no float type. Each of the four words must make EmitInstruction
// throw ArgumentException with exactly this text, whether the 0 is in the source or the
// destination field.
TEST(InstEmitConversion, FormatsThatNameNoFloatTypeAreRejected) {
    const uint64_t words[] = {
        Conv(P::F2fR, 0, S).Rb(3), // F2F source
        Conv(P::F2iC, 0, S32),     // F2I source
        Conv(P::F2fR, S, 0).Rb(3), // F2F destination: an FP32 value must not be written as a double
        Conv(P::I2fR, S32, 0).Rb(3),
    };
    // A word that emits without throwing is recorded as a failure. An exception of any other type
    // leaves the test and fails it.
    for (uint64_t word : words) {
        try {
            EmitInstruction(word);
            ADD_FAILURE() << "no error for " << std::hex << word;
        } catch (const Zerivox::Common::ArgumentException& e) {
            EXPECT_STREQ(e.what(), "Invalid floating point type \"0\".");
        }
    }
}

// Runs the straight-line integer IR of a shader whose R3 holds source and
// returns R1 (the integer operations the I2I emitter uses).
uint32_t RunIntegerIr(const EmitFixture& fixture, uint32_t source) {
    using namespace IntermediateRepresentation;
    // Locals are keyed by the address of their Operand, so a value only carries over when a later
    // use is the same Operand object. Reading a local before it is written throws from at().
    std::map<const Operand*, uint32_t> locals;
    // Only R3 has a value. Reading any other register before it is written throws
    // std::out_of_range, which fails the test instead of silently reading 0.
    std::map<int, uint32_t> gprs{{3, source}};
    // Turns an operand into its 32-bit value. Constants are cut to 32 bits, so -1 gives
    // 0xFFFFFFFF; any other kind of operand throws.
    auto get = [&](const Operand* o) -> uint32_t {
        switch (o->Type) {
        case OperandType::Constant:
            return static_cast<uint32_t>(o->Value);
        case OperandType::Register:
            return gprs.at(o->GetRegister().Index);
        case OperandType::LocalVariable:
            return locals.at(o);
        default:
            throw std::logic_error("unexpected operand");
        }
    };
    // Runs the operations of the first code list in emitted order, with no branching. Comments,
    // labels and Return are skipped, so the last write to R1 decides the result.
    for (const Operation* op : fixture.Codes.at(0)) {
        const Instruction code = InstCode(op->Inst);
        if (code == Instruction::Comment || code == Instruction::MarkLabel || code == Instruction::Return)
            continue;
        std::vector<uint32_t> s;
        for (const Operand* source : op->Sources())
            s.push_back(get(source));
        // Reinterprets a source as signed for the signed operations: 0xFFFFFFFB reads as -5.
        auto i = [&](std::size_t n) { return static_cast<int32_t>(s.at(n)); };
        uint32_t r;
        switch (code) {
        case Instruction::Copy:
            r = s.at(0);
            break;
        case Instruction::BitfieldExtractU32:
            // The field is the value shifted right by the position and masked to the width. For
            // example, S16 from 0x8000 at position 0 with width 16 gives 0x8000. The cases below
            // use widths 8 and 16.
            r = (s.at(0) >> s.at(1)) & ((1u << s.at(2)) - 1u);
            break;
        case Instruction::BitfieldExtractS32:
            // Moves the field's top bit to bit 31, then shifts back arithmetically by 32 minus the
            // width so that the sign fills the high bits. For example, 0x80 at position 0 with
            // width 8 becomes 0x80000000, then 0xFFFFFF80.
            r = static_cast<uint32_t>(static_cast<int32_t>(s.at(0) << (32 - s.at(1) - s.at(2))) >>
                                      static_cast<int32_t>(32 - s.at(2)));
            break;
        case Instruction::Negate:
            // Two's-complement negation in unsigned arithmetic, which wraps instead of
            // overflowing: 5 gives 0xFFFFFFFB, and 0x80000000 stays 0x80000000.
            r = 0u - s.at(0);
            break;
        case Instruction::Maximum:
            // Signed maximum: Maximum(-5, 0) is 0. This is the step that keeps negative values
            // from reaching the unsigned clamp as large numbers.
            r = static_cast<uint32_t>(std::max(i(0), i(1)));
            break;
        case Instruction::MinimumU32:
            // Unsigned minimum: 0x80000000 against 0x7FFFFFFF gives 0x7FFFFFFF.
            r = std::min(s.at(0), s.at(1));
            break;
        case Instruction::Clamp:
            // Signed clamp. std::clamp needs low <= high, which the expected bounds keep, for
            // example -2147483648 and 2147483647.
            r = static_cast<uint32_t>(std::clamp(i(0), i(1), i(2)));
            break;
        case Instruction::ClampU32:
            // Unsigned clamp: 300 against 0..255 gives 255, and so does 0xFFFFFFFB read unsigned.
            r = std::clamp(s.at(0), s.at(1), s.at(2));
            break;
        default:
            // An operation this interpreter does not model throws with its numeric opcode, which
            // fails the calling test.
            throw std::logic_error("instruction not interpreted: " + std::to_string(static_cast<int>(code)));
        }
        // Writes the result where the operation's destination says. A register updates gprs, which
        // is how R1 reaches the return value; a local is stored under its Operand address.
        if (op->Dest()->Type == OperandType::Register) {
            gprs[op->Dest()->GetRegister().Index] = r;
        } else {
            locals[op->Dest()] = r;
        }
    }
    // Throws if no operation wrote R1.
    return gprs.at(1);
}

// Each row runs I2I with Sat (bit 50), and with NegB (bit 45) where Negate is set. The source is
// read in its own signedness before clamping. For example, -5 as S32 to U8 gives 0 rather than
// 255, since Maximum(-5, 0) = 0 and ClampU32(0, 0, 255) = 0. 2^31 as U32 to S32 goes through
// MinimumU32 to 0x7FFFFFFF. 0x8000 taken as S16 is -32768, so it saturates to 0 in U16.
TEST(InstEmitConversion, SaturationReadsTheSourceInItsOwnSignedness) {
    struct Case {
        int Src, Dst;
        uint32_t Source, Expected;
        bool Negate;
    } cases[] = {
        {S32, U8, 0xFFFFFFFBu, 0u, false},  // -5: 0, not 255
        {S32, U32, 0x80000000u, 0u, false}, // INT_MIN: 0, not the value itself
        {S32, U8, 300u, 255u, false},
        {S16, U16, 0x00008000u, 0u, false}, // -32768 from the low half
        {U32, U8, 0xFFFFFFFBu, 255u, false},
        {U32, S32, 0x80000000u, 0x7FFFFFFFu, false}, // 2^31: the signed maximum, not INT_MIN
        {U32, S8, 0xFFFFFFFFu, 127u, false},
        {U8, S8, 0x000000FFu, 127u, false},
        {S32, S8, 0xFFFFFF38u, 0xFFFFFF80u, false}, // -200: -128
        {S8, S16, 0x00000080u, 0xFFFFFF80u, false}, // -128 fits
        {U32, S32, 5u, 0xFFFFFFFBu, true},          // a negated unsigned value stays negative
        {S32, U16, 5u, 0u, true},
    };
    for (const Case& c : cases) {
        CodeBuilder code;
        // Bit(45, c.Negate) sets NegB only on the negated rows; Rb(3) matches the single register
        // RunIntegerIr preloads.
        code.Add(Conv(P::I2iR, c.Src, c.Dst).Rb(3).Bit(50).Bit(45, c.Negate));
        code.Add(Exit());
        // A fresh fixture for each row, so each row's IR is interpreted from its own code list.
        const EmitFixture fixture(code.Words);
        EXPECT_EQ(RunIntegerIr(fixture, c.Source), c.Expected)
            << c.Src << " -> " << c.Dst << " of 0x" << std::hex << c.Source << (c.Negate ? " negated" : "");
    }
}

// Runs one conversion with its source in R2 (R2:R3 for a double) and the
// result in R4 (R4:R5 for 64 bits) on the IR evaluator, which computes what
// the back ends compute and throws on a conversion they leave undefined.
// R5 starts as 0xDEADBEEF, so a 32-bit result shows it is left alone. An
// operation the back ends leave undefined for its operands (a shift by 32
// or more) throws, also where a select would discard its result.
std::pair<uint32_t, uint32_t> RunConversion(uint64_t word, uint64_t source) {
    // Builds a one-instruction program followed by EXIT, turns the first code list into a
    // control-flow graph, and runs that graph as a function on the evaluator.
    CodeBuilder code;
    code.Add(word);
    code.Add(Exit());
    EmitFixture fixture(code.Words);
    IntermediateRepresentation::IrArena& arena = fixture.Context.Arena();
    Translation::ControlFlowGraph cfg = Translation::ControlFlowGraph::Create(arena, fixture.Codes.at(0));
    // The function is created in the fixture's arena, which lives until this function returns,
    // after Run has finished.
    const IntermediateRepresentation::Function* function = arena.NewFunction(cfg.Blocks, "main", false, 0, 0);
    IrEvaluator evaluator;
    // Makes the evaluator throw on an operation whose operands the back ends leave undefined,
    // instead of computing it.
    evaluator.RejectUndefinedOperands = true;
    const int gpr = static_cast<int>(Decoders::RegisterType::Gpr);
    // The source is split by words: a double's bits 0-31 go in R2 and bits 32-63 in R3, while a
    // single, half or 32-bit integer sits in R2 with R3 set to 0.
    evaluator.Registers[{gpr, 2}] = static_cast<uint32_t>(source);
    evaluator.Registers[{gpr, 3}] = static_cast<uint32_t>(source >> 32);
    // R5 gets the Untouched marker, so a 32-bit destination's row can expect it back unchanged.
    evaluator.Registers[{gpr, 5}] = 0xDEADBEEFu;
    // Exceptions from Run are not caught here; the callers that catch std::logic_error report them
    // row by row.
    evaluator.Run(*function);
    return {evaluator.Registers[{gpr, 4}], evaluator.Registers[{gpr, 5}]};
}

// Values of the two-bit rounding field at bits 39-40: 0 to nearest even, 1 toward minus infinity,
// 2 toward plus infinity, 3 toward zero. This matches the order of each I2F row's four results and
// the F2I disassembly names floor, ceil and trunc.
enum : int { Rn = 0, Floor = 1, Ceil = 2, Trunc = 3 };
// Equal to the value RunConversion puts in R5: a High of Untouched asserts that a 32-bit result
// leaves R5 alone, while 64-bit rows give the real high word.
constexpr uint32_t Untouched = 0xDEADBEEFu;

// F2I saturates to the destination's range and converts NaN to 0, for every
// width, source precision and rounding; the host's own conversion is
// undefined past the range, so every row here would fail (the evaluator
// throws) if one reached it.
TEST(InstEmitConversion, FloatToIntegerSaturatesAndTakesNaNToZero) {
    // Each row gives the expected R4 and R5. Worked example: -2.5 (0xC0200000) floored is -3,
    // stored as 0xFFFFFFFD; truncated or rounded to nearest even it is -2, stored as 0xFFFFFFFE.
    struct Case {
        int Src, Dst, Round;
        // Float bits in the low 32 bits (half bits in the low 16), or all 64 double bits, split
        // into R2 and R3 by RunConversion.
        uint64_t Source; // float bits, or double bits
        uint32_t Low, High;
        const char* Note;
    } cases[] = {
        {S, S32, Trunc, 0x7FC00000, 0, Untouched, "NaN"},
        {S, S32, Trunc, 0xFFC00001, 0, Untouched, "negative NaN"},
        {S, S32, Trunc, 0x7F800000, 0x7FFFFFFF, Untouched, "+Inf"},
        {S, S32, Trunc, 0xFF800000, 0x80000000, Untouched, "-Inf"},
        {S, S32, Trunc, 0x4F000000, 0x7FFFFFFF, Untouched, "2^31, just past"},
        {S, S32, Trunc, 0x4EFFFFFF, 0x7FFFFF80, Untouched, "2147483520, just inside"},
        {S, S32, Trunc, 0xCF000000, 0x80000000, Untouched, "-2^31, the minimum itself"},
        {S, S32, Trunc, 0xCF000001, 0x80000000, Untouched, "-2147483904, just past"},
        {S, S32, Trunc, 0x80000000, 0, Untouched, "-0.0"},
        {S, S32, Rn, 0x00000000, 0, Untouched, "+0.0"},
        {S, S32, Trunc, 0xC0200000, 0xFFFFFFFE, Untouched, "-2.5 truncated"},
        {S, S32, Rn, 0xC0200000, 0xFFFFFFFE, Untouched, "-2.5 to nearest even"},
        {S, S32, Floor, 0xC0200000, 0xFFFFFFFD, Untouched, "-2.5 floored"},
        {S, S32, Ceil, 0xC0200000, 0xFFFFFFFE, Untouched, "-2.5 raised"},
        {S, S32, Rn, 0x40600000, 4, Untouched, "3.5 to nearest even"},
        {S, U32, Trunc, 0x7FC00000, 0, Untouched, "NaN"},
        {S, U32, Trunc, 0x7F800000, 0xFFFFFFFF, Untouched, "+Inf"},
        {S, U32, Trunc, 0xFF800000, 0, Untouched, "-Inf"},
        {S, U32, Trunc, 0x4F800000, 0xFFFFFFFF, Untouched, "2^32, just past"},
        {S, U32, Trunc, 0x4F7FFFFF, 0xFFFFFF00, Untouched, "4294967040, just inside"},
        {S, U32, Trunc, 0x4F9502F9, 0xFFFFFFFF, Untouched, "5e9"},
        {S, U32, Trunc, 0x4F32D05E, 0xB2D05E00, Untouched, "3e9, inside"},
        {S, U32, Trunc, 0xBF800000, 0, Untouched, "-1.0"},
        {S, U32, Rn, 0xBF000000, 0, Untouched, "-0.5 to nearest: -0.0"},
        {S, U32, Floor, 0xBF000000, 0, Untouched, "-0.5 floored: -1, past"},
        {S, U16, Trunc, 0x477FFF00, 0xFFFF, Untouched, "65535.0"},
        {S, U16, Rn, 0x477FFF80, 0xFFFF, Untouched, "65535.5 to nearest: 65536, past"},
        {S, U16, Trunc, 0x7FC00000, 0, Untouched, "NaN"},
        {S, U16, Trunc, 0x501502F9, 0xFFFF, Untouched, "1e10"},
        {S, S16, Trunc, 0x46FFFE00, 0x7FFF, Untouched, "32767.0"},
        {S, S16, Trunc, 0x47000000, 0x7FFF, Untouched, "32768.0, just past"},
        {S, S16, Floor, 0xC7000080, 0xFFFF8000, Untouched, "-32768.5 floored: -32769, past"},
        {S, S16, Ceil, 0xC7000080, 0xFFFF8000, Untouched, "-32768.5 raised: the minimum"},
        {S, S16, Trunc, 0xFF800000, 0xFFFF8000, Untouched, "-Inf"},
        {S, U8, Trunc, 0x437F0000, 0xFF, Untouched, "255.0"},
        {S, U8, Trunc, 0x43800000, 0xFF, Untouched, "256.0, past"},
        {S, U8, Trunc, 0xBF800000, 0, Untouched, "-1.0"},
        {S, S8, Trunc, 0x43000000, 0x7F, Untouched, "128.0, past"},
        {S, S8, Trunc, 0xC3000000, 0xFFFFFF80, Untouched, "-128.0, the minimum"},
        {S, S8, Trunc, 0xC3010000, 0xFFFFFF80, Untouched, "-129.0, past"},
        {S, S8, Trunc, 0xC0B00000, 0xFFFFFFFB, Untouched, "-5.5"},
        {S, S64, Trunc, 0x7FC00000, 0, 0, "NaN"},
        {S, S64, Trunc, 0x7F800000, 0xFFFFFFFF, 0x7FFFFFFF, "+Inf"},
        {S, S64, Trunc, 0xFF800000, 0, 0x80000000, "-Inf"},
        {S, S64, Trunc, 0x5F000000, 0xFFFFFFFF, 0x7FFFFFFF, "2^63, just past"},
        {S, S64, Trunc, 0x5EFFFFFF, 0, 0x7FFFFF80, "2^63 - 2^39, just inside"},
        {S, S64, Trunc, 0xDF000000, 0, 0x80000000, "-2^63, the minimum"},
        {S, S64, Trunc, 0xDF000001, 0, 0x80000000, "-2^63 - 2^40, past"},
        {S, S64, Trunc, 0x4F800001, 0x200, 1, "2^32 + 512: both words"},
        {S, S64, Trunc, 0xCF800001, 0xFFFFFE00, 0xFFFFFFFE, "-(2^32 + 512)"},
        {S, S64, Trunc, 0xCF800000, 0, 0xFFFFFFFF, "-2^32: the borrow reaches the high word"},
        {S, S64, Trunc, 0xCF32D05E, 0x4D2FA200, 0xFFFFFFFF, "-3e9"},
        {S, S64, Floor, 0xC0200000, 0xFFFFFFFD, 0xFFFFFFFF, "-2.5 floored"},
        {S, S64, Trunc, 0x80000000, 0, 0, "-0.0"},
        {S, U64, Trunc, 0x5F800000, 0xFFFFFFFF, 0xFFFFFFFF, "2^64, just past"},
        {S, U64, Trunc, 0x5F7FFFFF, 0, 0xFFFFFF00, "2^64 - 2^40, just inside"},
        {S, U64, Trunc, 0x4F9502F9, 0x2A05F200, 1, "5e9"},
        {S, U64, Trunc, 0xBF800000, 0, 0, "-1.0"},
        {S, U64, Trunc, 0xFFC00000, 0, 0, "NaN"},
        {D, S32, Trunc, 0x7FF8000000000000, 0, Untouched, "NaN"},
        {D, S32, Trunc, 0x41DFFFFFFFC00000, 0x7FFFFFFF, Untouched, "2147483647.0, the maximum"},
        {D, S32, Trunc, 0x41E0000000000000, 0x7FFFFFFF, Untouched, "2^31, just past"},
        {D, S32, Trunc, 0x41DFFFFFFFE00000, 0x7FFFFFFF, Untouched, "2147483647.5 truncated"},
        {D, S32, Rn, 0x41DFFFFFFFE00000, 0x7FFFFFFF, Untouched, "2147483647.5 to nearest even: 2^31, past"},
        {D, S32, Trunc, 0xC1E0000000200000, 0x80000000, Untouched, "-2147483649.0, just past"},
        {D, S32, Rn, 0xC1E0000000100000, 0x80000000, Untouched, "-2147483648.5 to nearest even: the minimum"},
        {D, S32, Trunc, 0x7FF0000000000000, 0x7FFFFFFF, Untouched, "+Inf"},
        {D, U32, Trunc, 0x41EFFFFFFFE00000, 0xFFFFFFFF, Untouched, "4294967295.0, the maximum"},
        {D, U32, Ceil, 0x41EFFFFFFFF00000, 0xFFFFFFFF, Untouched, "4294967295.5 raised: 2^32, past"},
        {D, U32, Ceil, 0x8000000000000001, 0, Untouched, "the smallest negative subnormal raised: -0.0"},
        {D, U32, Floor, 0x8000000000000001, 0, Untouched, "the same floored: -1, past"},
        {D, S16, Floor, 0x40DFFFFFFFFFFFFF, 0x7FFF, Untouched, "just below 32768 floored"},
        {D, S64, Trunc, 0x43DFFFFFFFFFFFFF, 0xFFFFFC00, 0x7FFFFFFF, "2^63 - 1024, just inside"},
        {D, S64, Trunc, 0x43E0000000000000, 0xFFFFFFFF, 0x7FFFFFFF, "2^63, just past"},
        {D, S64, Trunc, 0xC3E0000000000000, 0, 0x80000000, "-2^63, the minimum"},
        {D, S64, Trunc, 0xC3E0000000000001, 0, 0x80000000, "-2^63 - 2048, past"},
        {D, S64, Trunc, 0x43323456789ABCDE, 0x789ABCDE, 0x00123456, "0x00123456789ABCDE"},
        {D, S64, Trunc, 0xC3323456789ABCDE, 0x87654322, 0xFFEDCBA9, "-0x00123456789ABCDE"},
        {D, S64, Trunc, 0xFFF8000000000000, 0, 0, "NaN"},
        {D, U64, Trunc, 0x43EFFFFFFFFFFFFF, 0xFFFFF800, 0xFFFFFFFF, "2^64 - 2048, just inside"},
        {D, U64, Trunc, 0x43F0000000000000, 0xFFFFFFFF, 0xFFFFFFFF, "2^64, just past"},
        {D, U64, Trunc, 0xFFF0000000000000, 0, 0, "-Inf"},
        {H, S32, Trunc, 0x00007BFF, 65504, Untouched, "half 65504"},
        {H, S32, Trunc, 0x00007C00, 0x7FFFFFFF, Untouched, "half +Inf"},
        {H, U8, Trunc, 0x00007E00, 0, Untouched, "half NaN"},
    };
    for (const Case& c : cases) {
        // Sets only the rounding bits 39-40, so bit 42 stays clear, and uses R2 (R2:R3) in and R4
        // (R4:R5) out.
        const uint64_t word = Conv(P::F2iR, c.Src, c.Dst).Rd(4).Rb(2).Bits(39, 2, static_cast<uint64_t>(c.Round));
        std::pair<uint32_t, uint32_t> result;
        // A logic_error from the evaluator, such as an undefined host conversion being reached, is
        // recorded with the row's note and the row is skipped. Other exceptions still end the
        // test.
        try {
            result = RunConversion(word, c.Source);
        } catch (const std::logic_error& e) {
            ADD_FAILURE() << c.Note << ": " << e.what();
            continue;
        }
        // R4 is compared against Low and R5 against High, each failure labelled with the row's
        // note, formats and rounding.
        EXPECT_EQ(result.first, c.Low) << c.Note << " (" << c.Src << " -> " << c.Dst << ", rounding " << c.Round << ")";
        EXPECT_EQ(result.second, c.High) << c.Note << " (" << c.Src << " -> " << c.Dst << ", high word)";
    }
}

// I2F rounds by its RoundMode field (to nearest even, toward minus infinity,
// toward plus infinity, toward zero) wherever the destination cannot hold
// the integer; each row gives the four results.
TEST(InstEmitConversion, IntegerToFloatHonoursTheRoundingMode) {
    // The source sits in R2. The four expected values are the bit patterns of the single, or of
    // the half in R4's low bits, one for each rounding mode.
    struct Case {
        int Src, Dst;
        uint32_t Source;
        uint32_t Nearest, Down, Up, TowardZero;
        const char* Note;
    } cases[] = {
        {U32, S, 0xFFFFFFFF, 0x4F800000, 0x4F7FFFFF, 0x4F800000, 0x4F7FFFFF, "2^32 - 1"},
        {U32, S, 0x01000001, 0x4B800000, 0x4B800000, 0x4B800001, 0x4B800000, "2^24 + 1: a tie, to even"},
        {U32, S, 0x01000003, 0x4B800002, 0x4B800001, 0x4B800002, 0x4B800001, "2^24 + 3: a tie, to even"},
        {U32, S, 0x00FFFFFF, 0x4B7FFFFF, 0x4B7FFFFF, 0x4B7FFFFF, 0x4B7FFFFF, "2^24 - 1: exact"},
        {U32, S, 0, 0, 0, 0, 0, "0"},
        {S32, S, 0x7FFFFFFF, 0x4F000000, 0x4EFFFFFF, 0x4F000000, 0x4EFFFFFF, "2^31 - 1"},
        {S32, S, 0x80000000, 0xCF000000, 0xCF000000, 0xCF000000, 0xCF000000, "-2^31: exact"},
        {S32, S, 0x80000001, 0xCF000000, 0xCF000000, 0xCEFFFFFF, 0xCEFFFFFF, "-(2^31 - 1)"},
        {S32, S, 0xFEFFFFFF, 0xCB800000, 0xCB800001, 0xCB800000, 0xCB800000, "-(2^24 + 1)"},
        {S32, S, 0xFFFFFFFF, 0xBF800000, 0xBF800000, 0xBF800000, 0xBF800000, "-1"},
        {U16, S, 0x0000FFFF, 0x477FFF00, 0x477FFF00, 0x477FFF00, 0x477FFF00, "16 bits fit a single"},
        {U16, H, 0x0000FFFF, 0x7C00, 0x7BFF, 0x7C00, 0x7BFF, "65535 to half: past 65504"},
        {U16, H, 0x00000801, 0x6800, 0x6800, 0x6801, 0x6800, "2049 to half: a tie, to even"},
        {S16, H, 0x0000F7FF, 0xE800, 0xE801, 0xE800, 0xE800, "-2049 to half"},
        {S32, H, 0x00011170, 0x7C00, 0x7BFF, 0x7C00, 0x7BFF, "70000 to half"},
        {S32, H, 0xFFFEEE90, 0xFC00, 0xFC00, 0xFBFF, 0xFBFF, "-70000 to half"},
        {U32, H, 0xFFFFFFFF, 0x7C00, 0x7BFF, 0x7C00, 0x7BFF, "2^32 - 1 to half"},
        {U8, H, 0x000000FF, 0x5BF8, 0x5BF8, 0x5BF8, 0x5BF8, "8 bits fit a half"},
        // At and past the largest half, 65504: a rounded value past it
        // overflows whether the conversion was exact or not; rounding away
        // from zero then gives infinity, toward zero 65504.
        {U32, H, 65504, 0x7BFF, 0x7BFF, 0x7BFF, 0x7BFF, "65504: the largest half"},
        {U32, H, 65505, 0x7BFF, 0x7BFF, 0x7C00, 0x7BFF, "65505"},
        {U32, H, 65520, 0x7C00, 0x7BFF, 0x7C00, 0x7BFF, "65520: a tie, to the even 65536"},
        {U32, H, 65536, 0x7C00, 0x7BFF, 0x7C00, 0x7BFF, "65536: exact, past the largest half"},
        {U32, H, 131072, 0x7C00, 0x7BFF, 0x7C00, 0x7BFF, "131072: exact"},
        {S32, H, 65504, 0x7BFF, 0x7BFF, 0x7BFF, 0x7BFF, "signed 65504"},
        {S32, H, 65505, 0x7BFF, 0x7BFF, 0x7C00, 0x7BFF, "signed 65505"},
        {S32, H, 65520, 0x7C00, 0x7BFF, 0x7C00, 0x7BFF, "signed 65520"},
        {S32, H, 65536, 0x7C00, 0x7BFF, 0x7C00, 0x7BFF, "signed 65536"},
        {S32, H, 0xFFFF0020, 0xFBFF, 0xFBFF, 0xFBFF, 0xFBFF, "-65504"},
        {S32, H, 0xFFFF001F, 0xFBFF, 0xFC00, 0xFBFF, 0xFBFF, "-65505"},
        {S32, H, 0xFFFF0010, 0xFC00, 0xFC00, 0xFBFF, 0xFBFF, "-65520"},
        {S32, H, 0xFFFF0000, 0xFC00, 0xFC00, 0xFBFF, 0xFBFF, "-65536: exact"},
    };
    for (const Case& c : cases) {
        // Indexed by the mode written into bits 39-40. For example, 2^24 + 1 lies halfway between
        // 2^24 and 2^24 + 2, so nearest even, down and toward zero give 0x4B800000, while up
        // (expected[2]) gives 0x4B800001.
        const uint32_t expected[] = {c.Nearest, c.Down, c.Up, c.TowardZero};
        for (int mode = 0; mode < 4; mode++) {
            const uint64_t word = Conv(P::I2fR, c.Src, c.Dst).Rd(4).Rb(2).Bits(39, 2, static_cast<uint64_t>(mode));
            // Only R4 is compared here; whether R5 stays untouched is checked in
            // SixtyFourBitIntegersToFloatRoundOnce.
            EXPECT_EQ(RunConversion(word, c.Source).first, expected[mode]) << c.Note << ", rounding " << mode;
        }
    }
    // A double holds every 32-bit integer: the mode changes nothing.
    for (int mode = 0; mode < 4; mode++) {
        const uint64_t word = Conv(P::I2fR, S32, D).Rd(4).Rb(2).Bits(39, 2, static_cast<uint64_t>(mode));
        const std::pair<uint32_t, uint32_t> result = RunConversion(word, 0x7FFFFFFF);
        // 0xFFC00000 low and 0x41DFFFFF high form 0x41DFFFFFFFC00000, the same bits the F2I table
        // uses for 2147483647.0, so the result is exact under every mode.
        EXPECT_EQ(result.first, 0xFFC00000u) << mode;
        EXPECT_EQ(result.second, 0x41DFFFFFu) << mode;
    }
}

// I2F from a 64-bit integer converts the pair R2:R3 as one value, rounded
// once by the mode into each destination. The results are IEEE 754's
// roundings of the exact integer (a half overflows past 65504: to infinity
// where the mode rounds away from zero, else to 65504); several values
// would round differently through a double, or through the low word alone.
TEST(InstEmitConversion, SixtyFourBitIntegersToFloatRoundOnce) {
    // Expected bits for each destination and mode. Half and Single are compared with R5 expected
    // untouched; Double is compared as R5:R4 joined.
    struct Case {
        int Src;
        uint64_t Source;
        uint16_t Half[4]; // nearest, down, up, toward zero
        uint32_t Single[4];
        uint64_t Double[4];
        const char* Note;
    } cases[] = {
        {S64, 0x0000000000000000, {0x0000, 0x0000, 0x0000, 0x0000},
         {0x00000000, 0x00000000, 0x00000000, 0x00000000},
         {0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000}, "0"},
        {S64, 0x0000000000000001, {0x3C00, 0x3C00, 0x3C00, 0x3C00},
         {0x3F800000, 0x3F800000, 0x3F800000, 0x3F800000},
         {0x3FF0000000000000, 0x3FF0000000000000, 0x3FF0000000000000, 0x3FF0000000000000}, "1"},
        {S64, 0xFFFFFFFFFFFFFFFF, {0xBC00, 0xBC00, 0xBC00, 0xBC00},
         {0xBF800000, 0xBF800000, 0xBF800000, 0xBF800000},
         {0xBFF0000000000000, 0xBFF0000000000000, 0xBFF0000000000000, 0xBFF0000000000000}, "-1"},
        {S64, 0x0000000080000000, {0x7C00, 0x7BFF, 0x7C00, 0x7BFF},
         {0x4F000000, 0x4F000000, 0x4F000000, 0x4F000000},
         {0x41E0000000000000, 0x41E0000000000000, 0x41E0000000000000, 0x41E0000000000000}, "2^31"},
        {S64, 0xFFFFFFFF80000000, {0xFC00, 0xFC00, 0xFBFF, 0xFBFF},
         {0xCF000000, 0xCF000000, 0xCF000000, 0xCF000000},
         {0xC1E0000000000000, 0xC1E0000000000000, 0xC1E0000000000000, 0xC1E0000000000000}, "-2^31"},
        {S64, 0x0000000100000000, {0x7C00, 0x7BFF, 0x7C00, 0x7BFF},
         {0x4F800000, 0x4F800000, 0x4F800000, 0x4F800000},
         {0x41F0000000000000, 0x41F0000000000000, 0x41F0000000000000, 0x41F0000000000000}, "2^32: the low word alone is 0"},
        {S64, 0xFFFFFFFF00000000, {0xFC00, 0xFC00, 0xFBFF, 0xFBFF},
         {0xCF800000, 0xCF800000, 0xCF800000, 0xCF800000},
         {0xC1F0000000000000, 0xC1F0000000000000, 0xC1F0000000000000, 0xC1F0000000000000}, "-2^32"},
        {S64, 0x0000000100000100, {0x7C00, 0x7BFF, 0x7C00, 0x7BFF},
         {0x4F800000, 0x4F800000, 0x4F800001, 0x4F800000},
         {0x41F0000010000000, 0x41F0000010000000, 0x41F0000010000000, 0x41F0000010000000}, "2^32 + 2^8: a single's tie, to even"},
        {S64, 0x0000000100000101, {0x7C00, 0x7BFF, 0x7C00, 0x7BFF},
         {0x4F800001, 0x4F800000, 0x4F800001, 0x4F800000},
         {0x41F0000010100000, 0x41F0000010100000, 0x41F0000010100000, 0x41F0000010100000}, "2^32 + 2^8 + 1: past the tie by a bit the narrowing drops"},
        {S64, 0x0020000000000001, {0x7C00, 0x7BFF, 0x7C00, 0x7BFF},
         {0x5A000000, 0x5A000000, 0x5A000001, 0x5A000000},
         {0x4340000000000000, 0x4340000000000000, 0x4340000000000001, 0x4340000000000000}, "2^53 + 1: a double's tie, to even"},
        {S64, 0xFFDFFFFFFFFFFFFF, {0xFC00, 0xFC00, 0xFBFF, 0xFBFF},
         {0xDA000000, 0xDA000001, 0xDA000000, 0xDA000000},
         {0xC340000000000000, 0xC340000000000001, 0xC340000000000000, 0xC340000000000000}, "-(2^53 + 1)"},
        {S64, 0x0020000000000003, {0x7C00, 0x7BFF, 0x7C00, 0x7BFF},
         {0x5A000000, 0x5A000000, 0x5A000001, 0x5A000000},
         {0x4340000000000002, 0x4340000000000001, 0x4340000000000002, 0x4340000000000001}, "2^53 + 3: a double's tie, to even upward"},
        {S64, 0x1000001000000001, {0x7C00, 0x7BFF, 0x7C00, 0x7BFF},
         {0x5D800001, 0x5D800000, 0x5D800001, 0x5D800000},
         {0x43B0000010000000, 0x43B0000010000000, 0x43B0000010000001, 0x43B0000010000000}, "2^60 + 2^36 + 1: through a double it would tie and round down"},
        {S64, 0xEFFFFFEFFFFFFFFF, {0xFC00, 0xFC00, 0xFBFF, 0xFBFF},
         {0xDD800001, 0xDD800001, 0xDD800000, 0xDD800000},
         {0xC3B0000010000000, 0xC3B0000010000001, 0xC3B0000010000000, 0xC3B0000010000000}, "-(2^60 + 2^36 + 1)"},
        {S64, 0x7FFFFFFFFFFFFFFF, {0x7C00, 0x7BFF, 0x7C00, 0x7BFF},
         {0x5F000000, 0x5EFFFFFF, 0x5F000000, 0x5EFFFFFF},
         {0x43E0000000000000, 0x43DFFFFFFFFFFFFF, 0x43E0000000000000, 0x43DFFFFFFFFFFFFF}, "2^63 - 1"},
        {S64, 0x8000000000000000, {0xFC00, 0xFC00, 0xFBFF, 0xFBFF},
         {0xDF000000, 0xDF000000, 0xDF000000, 0xDF000000},
         {0xC3E0000000000000, 0xC3E0000000000000, 0xC3E0000000000000, 0xC3E0000000000000}, "-2^63: its magnitude needs the sixty-fourth bit"},
        {S64, 0x000000000000FFEF, {0x7BFF, 0x7BFF, 0x7C00, 0x7BFF},
         {0x477FEF00, 0x477FEF00, 0x477FEF00, 0x477FEF00},
         {0x40EFFDE000000000, 0x40EFFDE000000000, 0x40EFFDE000000000, 0x40EFFDE000000000}, "65519: a half's neighbour below the tie"},
        {U64, 0x00000000FFFFFFFF, {0x7C00, 0x7BFF, 0x7C00, 0x7BFF},
         {0x4F800000, 0x4F7FFFFF, 0x4F800000, 0x4F7FFFFF},
         {0x41EFFFFFFFE00000, 0x41EFFFFFFFE00000, 0x41EFFFFFFFE00000, 0x41EFFFFFFFE00000}, "2^32 - 1 in the low word"},
        {U64, 0x0000000100000000, {0x7C00, 0x7BFF, 0x7C00, 0x7BFF},
         {0x4F800000, 0x4F800000, 0x4F800000, 0x4F800000},
         {0x41F0000000000000, 0x41F0000000000000, 0x41F0000000000000, 0x41F0000000000000}, "2^32"},
        {U64, 0x0000000100000001, {0x7C00, 0x7BFF, 0x7C00, 0x7BFF},
         {0x4F800000, 0x4F800000, 0x4F800001, 0x4F800000},
         {0x41F0000000100000, 0x41F0000000100000, 0x41F0000000100000, 0x41F0000000100000}, "2^32 + 1: past every half"},
        {U64, 0x8000000000000000, {0x7C00, 0x7BFF, 0x7C00, 0x7BFF},
         {0x5F000000, 0x5F000000, 0x5F000000, 0x5F000000},
         {0x43E0000000000000, 0x43E0000000000000, 0x43E0000000000000, 0x43E0000000000000}, "2^63"},
        {U64, 0x8000008000000001, {0x7C00, 0x7BFF, 0x7C00, 0x7BFF},
         {0x5F000001, 0x5F000000, 0x5F000001, 0x5F000000},
         {0x43E0000010000000, 0x43E0000010000000, 0x43E0000010000001, 0x43E0000010000000}, "2^63 + 2^39 + 1: through a double a single's tie"},
        {U64, 0x8000000000000401, {0x7C00, 0x7BFF, 0x7C00, 0x7BFF},
         {0x5F000000, 0x5F000000, 0x5F000001, 0x5F000000},
         {0x43E0000000000001, 0x43E0000000000000, 0x43E0000000000001, 0x43E0000000000000}, "2^63 + 2^10 + 1: a double's tie by one"},
        {U64, 0xFFFFFFFFFFFFFFFF, {0x7C00, 0x7BFF, 0x7C00, 0x7BFF},
         {0x5F800000, 0x5F7FFFFF, 0x5F800000, 0x5F7FFFFF},
         {0x43F0000000000000, 0x43EFFFFFFFFFFFFF, 0x43F0000000000000, 0x43EFFFFFFFFFFFFF}, "2^64 - 1"},
    };
    for (const Case& c : cases) {
        for (int mode = 0; mode < 4; mode++) {
            // Builds the same conversion for one destination format. A logic_error is recorded and
            // answered with {0, 0}, which then also fails the half and single comparisons, since
            // those expect R5 untouched.
            auto run = [&](int dst) {
                const uint64_t word = Conv(P::I2fR, c.Src, dst).Rd(4).Rb(2).Bits(39, 2, static_cast<uint64_t>(mode));
                try {
                    return RunConversion(word, c.Source);
                } catch (const std::logic_error& e) {
                    ADD_FAILURE() << c.Note << ", rounding " << mode << ": " << e.what();
                    return std::pair<uint32_t, uint32_t>{};
                }
            };
            // A half must land in R4's low 16 bits with the rest 0; uint32_t{} widens the stored
            // uint16_t so it can be compared with the whole register.
            EXPECT_EQ(run(H), std::make_pair(uint32_t{c.Half[mode]}, Untouched))
                << c.Note << ", half, rounding " << mode;
            EXPECT_EQ(run(S), std::make_pair(c.Single[mode], Untouched)) << c.Note << ", single, rounding " << mode;
            const std::pair<uint32_t, uint32_t> d = run(D);
            // The high word is shifted into bits 32-63 and joined with the low word. For example,
            // d = {0x10000000, 0x41F00000} gives 0x41F0000010000000.
            EXPECT_EQ(uint64_t{d.second} << 32 | d.first, c.Double[mode]) << c.Note << ", double, rounding " << mode;
        }
    }
}

// The 64-bit source of each form, and the modifiers, which act on the whole
// 64-bit value.
TEST(InstEmitConversion, SixtyFourBitIntegerSources) {
    // Each row converts one word with Source in R2:R3 and compares only R4. Negation acts on all
    // 64 bits: 2^32 is {0, 1} in R2:R3, and negated it is 0xFFFFFFFF00000000, whose single is
    // 0xCF800000. Negating the low word alone would leave 2^32. Rb(255) reads zero whatever R2:R3
    // hold.
    struct Case {
        uint64_t Word;
        uint64_t Source;
        uint32_t Result;
        const char* Note;
    } cases[] = {
        {Conv(P::I2fR, S64, S).Rd(4).Rb(2).Bit(45), 1ull << 32, 0xCF800000, "-(2^32): negated as a whole"},
        {Conv(P::I2fR, S64, S).Rd(4).Rb(2).Bit(45), 0xFFFFFFFF00000000, 0x4F800000, "-(-2^32): the borrow"},
        {Conv(P::I2fR, S64, S).Rd(4).Rb(2).Bit(49), 0xFFFFFFFF00000000, 0x4F800000, "|-2^32|"},
        {Conv(P::I2fR, U64, S).Rd(4).Rb(2).Bit(49), 1ull << 63, 0x5F000000, "|-2^63| read unsigned: 2^63"},
        {Conv(P::I2fR, S64, S).Rd(4).Rb(2).Bit(49).Bit(45), 5, 0xC0A00000, "-|5|"},
        {Conv(P::I2fR, S64, S).Rd(4).Rb(2).Bits(41, 2, 3), 1ull << 32, 0x4F800000, "ByteSel picks nothing"},
        {Conv(P::I2fI, S64, S).Rd(4).Imm20(0xFFFFF), 0, 0xBF800000, "immediate -1, sign-extended to 64 bits"},
        {Conv(P::I2fI, U64, S).Rd(4).Imm20(0xFFFFF), 0, 0x5F800000, "immediate -1 read unsigned: 2^64 - 1"},
        {Conv(P::I2fI, U64, S).Rd(4).Imm20(0x7FFFF), 0, 0x48FFFFE0, "immediate 524287"},
        {Conv(P::I2fR, U64, S).Rd(4).Rb(255), 0xFFFFFFFFFFFFFFFF, 0, "RZ: both words 0"},
    };
    // Only the low word is checked, since every row here converts to a single.
    for (const Case& c : cases)
        EXPECT_EQ(RunConversion(c.Word, c.Source).first, c.Result) << c.Note;

    // The constant-buffer form reads the word at the offset and the next one.
    const std::string cbuf = EmitInstruction(Cbuf(Conv(P::I2fC, S64, S).Rd(4), 1, 6)).Text();
    EXPECT_NE(cbuf.find("cb1[6]"), std::string::npos) << cbuf;
    EXPECT_NE(cbuf.find("cb1[7]"), std::string::npos) << cbuf;
    EXPECT_EQ(cbuf.find("cb1[5]"), std::string::npos) << cbuf;
}

// The fields the conversion emitters read as an independent disassembler
// reads the sampled words: I2F's rounding (rm, rp, rz; nothing for to
// nearest), F2I's rounding (floor, ceil, trunc) and its destination format
// (u8 to s32, the 8-bit ones included; the disassembler names both 64-bit
// formats u64, so only their width is checked).
TEST(InstEmitConversion, FieldsReadAsTheDisassemblerReadsThem) {
    // Reads a tab-separated sample of words with their disassembly from the shared data directory.
    // Without the file, the test is skipped rather than failed.
    std::ifstream in(SharedDir() / "isa" / "isa_sample.tsv");
    if (!in)
        GTEST_SKIP() << "no cross-check data";
    // Index 0, to nearest, is an empty name that is never looked up, because the check starts at
    // mode 1; a to-nearest word must show none of the three names.
    static const char* const I2fRounding[] = {"", "rm", "rp", "rz"};
    static const char* const F2iRounding[] = {"", "floor", "ceil", "trunc"};
    // Indexed by the IDstFmt code 0-7, in the U8..S64 order above; index 7 is u64 as well because
    // the disassembler prints S64 that way.
    static const char* const Formats[] = {"u8", "u16", "u32", "u64", "s8", "s16", "s32", "u64"};
    int checked = 0;
    for (std::string line; std::getline(in, line);) {
        // rfind(prefix, 0) == 0 is a prefix test: only lines whose form begins with I2f or F2i are
        // checked.
        const bool isI2f = line.rfind("I2f", 0) == 0;
        if (!isI2f && line.rfind("F2i", 0) != 0)
            continue;
        // Columns are form, word in hex and disassembly; any further column is ignored.
        std::istringstream columns(line);
        std::string form, hex, disassembly;
        std::getline(columns, form, '\t');
        std::getline(columns, hex, '\t');
        std::getline(columns, disassembly, '\t');
        std::istringstream text(disassembly);
        // The disassembly is split on whitespace into a set, so each token counts as 0 or 1
        // however often it repeats.
        const std::set<std::string> tokens{std::istream_iterator<std::string>(text),
                                           std::istream_iterator<std::string>()};
        // std::stoull throws std::invalid_argument on a column that is not hex, which fails the
        // test.
        const uint64_t word = std::stoull(hex, nullptr, 16);
        // Every form of an instruction has its fields at the same bits.
        const int mode = isI2f ? Decoders::InstI2fR(word).RoundMode() : Decoders::InstF2iR(word).RoundMode();
        const char* const* names = isI2f ? I2fRounding : F2iRounding;
        // Each of rm, rp and rz (or floor, ceil and trunc) must appear exactly when it is the
        // decoded mode, and a decoded 0 requires none of them. For example, mode 2 on an I2f line
        // needs rp and forbids rm and rz.
        for (int m = 1; m < 4; m++)
            EXPECT_EQ(tokens.count(names[m]), m == mode ? 1u : 0u) << line;
        if (!isI2f) {
            // Only F2I's destination format is cross-checked, through the name table above.
            EXPECT_EQ(tokens.count(Formats[static_cast<int>(Decoders::InstF2iR(word).IDstFmt())]), 1u) << line;
        }
        checked++;
    }
    // More than 100 lines must be checked, so a short sample file, or one with no I2f or F2i
    // lines, fails instead of passing trivially.
    EXPECT_GT(checked, 100);
}

} // namespace
