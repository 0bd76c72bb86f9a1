/*
 * Checks emitters for bit-field extract and insert, find-leading-one, population count, barriers,
 * untranslated forms and condition-code sets, in two ways. The emit tests build one word per Case,
 * run it through EmitInstruction and compare the printed IR lines exactly, so any change in
 * temporary numbering or operand order fails them. The evaluated tests hand several words and
 * starting registers to Evaluated and compare register results, covering fields that pass bit 31
 * under both register and immediate controls. The barrier test also checks what is logged for each
 * word, and the condition-code test derives the expected IR for all 32 tests from a table.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "Zerivox.Graphics.Shader/Instructions/EvaluatedEmit.h"
#include "Zerivox.Graphics.Shader/TestSupport/EmitTestSupport.h"

using namespace Zerivox::Graphics::Shader;
using namespace Zerivox::Graphics::Shader::Testing;
using IntermediateRepresentation::StorageKind;

namespace {

namespace P {
// Table prefixes for each instruction form; each case supplies the remaining bits through the
// field helpers.
constexpr std::string_view BfeR = "0101110000000x";
constexpr std::string_view BfeI = "0011100x00000x";
constexpr std::string_view BfiR = "0101101111110x";
constexpr std::string_view BfiI = "0011011x11110x";
constexpr std::string_view BfiRc = "0101001111110x";
constexpr std::string_view FloR = "0101110000110x";
constexpr std::string_view FloI = "0011100x00110x";
constexpr std::string_view PopcC = "0100110000001x";
constexpr std::string_view Cset = "0101000010011x";
constexpr std::string_view Csetp = "0101000010100x";
constexpr std::string_view Bar = "1111000010101x";
constexpr std::string_view Membar = "1110111110011x";
constexpr std::string_view Depbar = "1111000011110x";
constexpr std::string_view PrmtR = "010110111100xx";
constexpr std::string_view Vadd = "001000xxxxxxxx";
constexpr std::string_view ImadspR = "010110101xxxxx";
constexpr std::string_view Votevtg = "0101000011100x";
constexpr std::string_view Stl = "1110111101010x";
} // namespace P

// One emit expectation: a description shown on failure, the assembled word, and the exact IR lines
// in order.
struct Case {
    const char* What;
    uint64_t Word;
    std::vector<std::string> Expected;
};

// Compares the lines as a whole vector and, on a mismatch, prints the description and the full
// emitted text.
void Check(const Case& c) {
    EmittedInstruction e = EmitInstruction(c.Word);
    EXPECT_EQ(e.Lines, c.Expected) << c.What << "\n" << e.Text();
}

// Packs a bit-field control word with the position in bits 0-7 and the width in bits 8-15;
// Control(28, 8) is 0x81C.
uint32_t Control(uint32_t position, uint32_t width) { return position | width << 8; }

} // namespace

// A register control is split and clamped at run time: the position is limited to 32 (31 when
// signed) and the width to 32 minus that position. Example: position 40 and width 8, signed, give
// min(40, 31) = 31, then min(8, 32 - 31) = 1.
TEST(BitfieldEmit, ExtractInsertFindAndCount) {
    // Immediate controls that pass bit 31 are folded at emit time: 0x181C is position 28 and width
    // 24, and since 28 + 24 passes 32 the width becomes 4. 0x0828 is position 40 and width 8,
    // giving (31, 1) signed and (32, 0) unsigned, and BFI's 0x1018 (position 24, width 16) is cut
    // to 8. The 20-bit immediate 0xFFFFF prints as -1, and Rd 255 drops the final Copy.
    const Case cases[] = {
        {"BFE.U32 control in a register: position = bits 0-7, width = bits 8-15, both cut to end by bit 31",
         Inst(P::BfeR).Rd(1).Ra(2).Rb(3),
         {"%0 = BitwiseAnd R3, 255", "%1 = BitfieldExtractU32 R3, 8, 8", "%2 = MinimumU32 %0, 32",
          "%3 = Subtract 32, %2", "%4 = MinimumU32 %1, %3", "%5 = BitfieldExtractU32 R2, %2, %4", "R1 = Copy %5"}},
        {"BFE.S32 control in a register: a field past bit 31 keeps bit 31 for its sign",
         Inst(P::BfeR).Rd(1).Ra(2).Rb(3).Bit(48),
         {"%0 = BitwiseAnd R3, 255", "%1 = BitfieldExtractU32 R3, 8, 8", "%2 = MinimumU32 %0, 31",
          "%3 = Subtract 32, %2", "%4 = MinimumU32 %1, %3", "%5 = BitfieldExtractS32 R2, %2, %4", "R1 = Copy %5"}},
        {"BFE.S32 with an immediate control 0x0804",
         Inst(P::BfeI).Rd(1).Ra(2).Imm20(0x804).Bit(48),
         {"%0 = BitwiseAnd 2052, 255", "%1 = BitfieldExtractU32 2052, 8, 8", "%2 = BitfieldExtractS32 R2, %0, %1",
          "R1 = Copy %2"}},
        {"BFE.S32 with an immediate control past bit 31 (position 28, width 24) takes the field at once",
         Inst(P::BfeI).Rd(1).Ra(2).Imm20(0x181C).Bit(48),
         {"%0 = BitfieldExtractS32 R2, 28, 4", "R1 = Copy %0"}},
        {"BFE.S32 with an immediate control starting past bit 31 keeps bit 31",
         Inst(P::BfeI).Rd(1).Ra(2).Imm20(0x0828).Bit(48),
         {"%0 = BitfieldExtractS32 R2, 31, 1", "R1 = Copy %0"}},
        {"BFE.U32 with an immediate control starting past bit 31 takes nothing",
         Inst(P::BfeI).Rd(1).Ra(2).Imm20(0x0828),
         {"%0 = BitfieldExtractU32 R2, 32, 0", "R1 = Copy %0"}},
        {"BFE.BREV reverses the value first",
         Inst(P::BfeR).Rd(1).Ra(2).Rb(3).Bit(40),
         {"%0 = BitfieldReverse R2", "%1 = BitwiseAnd R3, 255", "%2 = BitfieldExtractU32 R3, 8, 8",
          "%3 = MinimumU32 %1, 32", "%4 = Subtract 32, %3", "%5 = MinimumU32 %2, %4",
          "%6 = BitfieldExtractU32 %0, %3, %5", "R1 = Copy %6"}},
        {"BFI: insert A into base C",
         Inst(P::BfiR).Rd(1).Ra(2).Rb(3).Bits(39, 8, 4),
         {"%0 = BitwiseAnd R3, 255", "%1 = BitfieldExtractU32 R3, 8, 8", "%2 = MinimumU32 %0, 32",
          "%3 = Subtract 32, %2", "%4 = MinimumU32 %1, %3", "%5 = BitfieldInsert R4, R2, %2, %4", "R1 = Copy %5"}},
        {"BFI immediate control 0x0810",
         Inst(P::BfiI).Rd(1).Ra(2).Imm20(0x810).Bits(39, 8, 4),
         {"%0 = BitwiseAnd 2064, 255", "%1 = BitfieldExtractU32 2064, 8, 8", "%2 = BitfieldInsert R4, R2, %0, %1",
          "R1 = Copy %2"}},
        {"BFI Rc form: control from Rc, base from the constant buffer",
         Inst(P::BfiRc).Rd(1).Ra(2).Bits(39, 8, 4).Bits(34, 5, 3).Bits(20, 14, 9),
         {"%0 = BitwiseAnd R4, 255", "%1 = BitfieldExtractU32 R4, 8, 8", "%2 = MinimumU32 %0, 32",
          "%3 = Subtract 32, %2", "%4 = MinimumU32 %1, %3", "%5 = BitfieldInsert cb3[9], R2, %2, %4", "R1 = Copy %5"}},
        {"BFI immediate control past bit 31 (position 24, width 16)",
         Inst(P::BfiI).Rd(1).Ra(2).Imm20(0x1018).Bits(39, 8, 4),
         {"%0 = BitfieldInsert R4, R2, 24, 8", "R1 = Copy %0"}},
        {"FLO.U32", Inst(P::FloR).Rd(1).Rb(3), {"%0 = FindMSBU32 R3", "R1 = Copy %0"}},
        {"FLO.S32", Inst(P::FloR).Rd(1).Rb(3).Bit(48), {"%0 = FindMSBS32 R3", "R1 = Copy %0"}},
        {"FLO.U32.SH counts from bit 31",
         Inst(P::FloR).Rd(1).Rb(3).Bit(41),
         {"%0 = BitfieldReverse R3", "%1 = FindLSB %0", "R1 = Copy %1"}},
        {"FLO.S32.SH counts the bits that differ from the sign bit from bit 31",
         Inst(P::FloR).Rd(1).Rb(3).Bit(41).Bit(48),
         {"%0 = ShiftRightS32 R3, 31", "%1 = BitwiseExclusiveOr R3, %0", "%2 = BitfieldReverse %1", "%3 = FindLSB %2",
          "R1 = Copy %3"}},
        {"FLO with NegB of an immediate",
         Inst(P::FloI).Rd(1).Imm20(0xFFFFF).Bit(40),
         {"%0 = BitwiseNot -1", "%1 = FindMSBU32 %0", "R1 = Copy %1"}},
        {"POPC with NegB of a constant-buffer word",
         Inst(P::PopcC).Rd(1).Bits(34, 5, 2).Bits(20, 14, 5).Bit(40),
         {"%0 = BitwiseNot cb2[5]", "%1 = BitCount %0", "R1 = Copy %1"}},
        {"a write to RZ leaves only the computation", Inst(P::FloR).Rd(255).Rb(3), {"%0 = FindMSBU32 R3"}},
    };
    // Each case gets its own EmitInstruction call, which is why every expectation numbers its
    // temporaries from %0.
    for (const Case& c : cases)
        Check(c);
}

// What BFE, BFI and FLO compute, run in the IR evaluator with every host
// operation's operands checked: a field that passes bit 31 must reach the
// host's extract and insert already cut at bit 31, whether its position and
// width are constants or come from a register.

// FLO finds the highest set bit (U32) or the highest bit that differs from
// the sign bit (S32); .SH gives 31 minus that position; no such bit gives
// 0xFFFFFFFF in every variant. .INV inverts the source first, so each row
// also runs .INV on the inverted value and must give the same results.
TEST(BitfieldEvaluated, FindLeadingOneInEveryVariant) {
    // Expected results for one source value: the highest set bit, the highest bit that differs
    // from the sign, and the two .SH forms, each 31 minus that position, or None.
    struct Row {
        uint32_t X;
        uint32_t U32, S32, U32Sh, S32Sh;
    };
    constexpr uint32_t None = 0xFFFFFFFF;
    // Example: for 0xFFF00000 the signed form XORs with the sign spread by an arithmetic shift of
    // 31, as the .SH emit case shows, giving 0x000FFFFF; its top set bit is 19, and .SH gives 31 -
    // 19 = 12.
    const Row rows[] = {
        {0x00000000, None, None, None, None}, {0xFFFFFFFF, 31, None, 0, None}, // -1: every bit equals the sign
        {0x00000001, 0, 0, 31, 31},           {0x00010000, 16, 16, 15, 15},    // a power of two
        {0x40000000, 30, 30, 1, 1},           {0x80000000, 31, 30, 0, 1}, // the lowest value: bit 30 is the first 0
        {0x7FFFFFFF, 30, 30, 1, 1},                                       // the highest value
        {0xFFFFFFFE, 31, 0, 0, 31},                                       // -2: only bit 0 differs from the sign
        {0xFFF00000, 31, 19, 0, 12},                                      // a negative value: bit 19 is the first 0
        {0xFFFFFFFD, 31, 1, 0, 30},                                       // -3
        {0x00012345, 16, 16, 15, 15},                                     // a positive value
        {0xFFFEDCBA, 31, 16, 0, 15},                                      // its inverse
    };
    // Assembles one FLO word from a register source; the three Bit calls set or clear signedness
    // (bit 48), .SH (bit 41) and .INV (bit 40).
    auto flo = [](int rd, int rb, bool isSigned, bool sh, bool inv) {
        return Inst(P::FloR).Rd(rd).Rb(rb).Bit(48, isSigned).Bit(41, sh).Bit(40, inv).Word;
    };
    for (const Row& row : rows) {
        // R0 = x, R9 = ~x; R1-R4 the plain variants of x, R5-R8 .INV of ~x.
        std::vector<uint64_t> words;
        for (bool inv : {false, true}) {
            const int base = inv ? 5 : 1;
            const int source = inv ? 9 : 0;
            words.push_back(flo(base, source, false, false, inv));
            words.push_back(flo(base + 1, source, true, false, inv));
            words.push_back(flo(base + 2, source, false, true, inv));
            words.push_back(flo(base + 3, source, true, true, inv));
        }
        std::vector<uint32_t> regs(10, 0);
        regs[0] = row.X;
        regs[9] = ~row.X;
        // All eight words are emitted and run together; none of them writes R0 or R9, so each one
        // reads its source unchanged.
        const Evaluated run(words, regs);
        // Both halves compare against the same row, since .INV applied to ~x sees x again.
        for (int inv = 0; inv < 2; inv++) {
            const int base = inv ? 5 : 1;
            const std::string what = std::string(inv ? ".INV of ~" : "of ") + std::to_string(row.X);
            EXPECT_EQ(run.R(base), row.U32) << "FLO.U32 " << what;
            EXPECT_EQ(run.R(base + 1), row.S32) << "FLO.S32 " << what;
            EXPECT_EQ(run.R(base + 2), row.U32Sh) << "FLO.U32.SH " << what;
            EXPECT_EQ(run.R(base + 3), row.S32Sh) << "FLO.S32.SH " << what;
        }
    }
}

// BFE ends every field at bit 31: a signed extract takes its sign from the
// field's top bit, bit 31 when the field passes it; an empty field reads 0,
// and a field that starts past bit 31 reads 0 or, signed, the sign fill.
// Each row runs with the control in a register and as an immediate.
TEST(BitfieldEvaluated, ExtractFieldsAtAndPastBit31) {
    // Position and Width are the raw control fields before any clamping; Unsigned and Signed are
    // the expected BFE.U32 and BFE.S32 results.
    struct Row {
        const char* What;
        uint32_t Value, Position, Width;
        uint32_t Unsigned, Signed;
    };
    // Example: for 0x8238473B from bit 10, width 24 is cut to 22 bits, giving 0x208E11; the
    // field's top bit (the word's bit 31) is set, so the signed result is 0xFFE08E11. From bit 1
    // with width 255, 0xC0000003 gives 0x60000001, or 0xE0000001 signed.
    const Row rows[] = {
        {"bits 4-11", 0x12345678, 4, 8, 0x67, 0x67},
        {"bits 24-31, top bit set", 0x87654321, 24, 8, 0x87, 0xFFFFFF87},
        {"the whole word", 0x87654321, 0, 32, 0x87654321, 0x87654321},
        {"bit 31 alone", 0x80000000, 31, 1, 1, 0xFFFFFFFF},
        {"past bit 31: bits 28-31", 0x87654321, 28, 8, 0x8, 0xFFFFFFF8},
        {"past bit 31, top bit clear", 0x0238473B, 10, 24, 0x8E11, 0x8E11},
        {"past bit 31, top bit set", 0x8238473B, 10, 24, 0x208E11, 0xFFE08E11},
        {"the whole word and past it", 0x87654321, 0, 40, 0x87654321, 0x87654321},
        {"far past bit 31", 0x80000000, 31, 200, 1, 0xFFFFFFFF},
        {"far past bit 31 from bit 1", 0xC0000003, 1, 255, 0x60000001, 0xE0000001},
        {"starts at bit 32, sign set", 0x80000000, 32, 8, 0, 0xFFFFFFFF},
        {"starts at bit 32, sign clear", 0x7FFFFFFF, 32, 8, 0, 0},
        {"starts far past bit 31", 0x80000001, 200, 10, 0, 0xFFFFFFFF},
        {"position and width 255", 0x80000001, 255, 255, 0, 0xFFFFFFFF},
        {"width 0", 0xFFFFFFFF, 8, 0, 0, 0},
        {"width 0 at bit 0", 0x80000001, 0, 0, 0, 0},
        {"width 0 past bit 31", 0xFFFFFFFF, 40, 0, 0, 0},
    };
    for (const Row& row : rows) {
        // The same control serves as R1 and as the 20-bit immediate; every row's control fits in
        // 16 bits.
        const uint32_t control = Control(row.Position, row.Width);
        // R2 and R3 use the register control and R4 and R5 the immediate, unsigned then signed,
        // all reading R0.
        const std::vector<uint64_t> words = {
            Inst(P::BfeR).Rd(2).Ra(0).Rb(1).Word,
            Inst(P::BfeR).Rd(3).Ra(0).Rb(1).Bit(48).Word,
            Inst(P::BfeI).Rd(4).Ra(0).Imm20(control).Word,
            Inst(P::BfeI).Rd(5).Ra(0).Imm20(control).Bit(48).Word,
        };
        const Evaluated run(words, {row.Value, control});
        EXPECT_EQ(run.R(2), row.Unsigned) << "BFE.U32 " << row.What << ", control in a register";
        EXPECT_EQ(run.R(3), row.Signed) << "BFE.S32 " << row.What << ", control in a register";
        EXPECT_EQ(run.R(4), row.Unsigned) << "BFE.U32 " << row.What << ", immediate control";
        EXPECT_EQ(run.R(5), row.Signed) << "BFE.S32 " << row.What << ", immediate control";
    }

    // .BREV reverses the value before the field is taken: 1 becomes bit 31.
    const Evaluated brev(
        {Inst(P::BfeR).Rd(2).Ra(0).Rb(1).Bit(40).Word, Inst(P::BfeR).Rd(3).Ra(0).Rb(1).Bit(40).Bit(48).Word},
        {1, Control(28, 8)});
    // Reversed, 1 is 0x80000000; bits 28-31 of that are 0x8, and because the top bit is set the
    // signed result is 0xFFFFFFF8.
    EXPECT_EQ(brev.R(2), 0x8u);
    EXPECT_EQ(brev.R(3), 0xFFFFFFF8u);
}

// BFI replaces bits position.. of C with the low bits of A, dropping what
// passes bit 31; an empty field or one that starts past bit 31 leaves C.
TEST(BitfieldEvaluated, InsertFieldsAtAndPastBit31) {
    // Position and Width are the raw control fields; Result is C after the insert.
    struct Row {
        const char* What;
        uint32_t Position, Width, Result;
    };
    // A = 0x12345678 into C = 0xA5A5A5A5.
    const Row rows[] = {
        {"bits 8-15", 8, 8, 0xA5A578A5},
        {"the whole word", 0, 32, 0x12345678},
        {"from bit 3, past bit 31", 3, 32, 0x91A2B3C5},
        {"bits 24-39", 24, 16, 0x78A5A5A5},
        {"bits 31-32", 31, 2, 0x25A5A5A5},
        {"far past bit 31", 0, 255, 0x12345678},
        {"far past bit 31 from bit 28", 28, 200, 0x85A5A5A5},
        {"starts at bit 32", 32, 8, 0xA5A5A5A5},
        {"starts far past bit 31", 200, 200, 0xA5A5A5A5},
        {"width 0", 8, 0, 0xA5A5A5A5},
        {"width 0 at bit 0", 0, 0, 0xA5A5A5A5},
    };
    // Example: from bit 3, width 32 is cut to 29, so A's low 29 bits shifted left by 3
    // (0x91A2B3C0) replace C's bits 3-31 while C's low bits 0x5 remain: 0x91A2B3C5. At bit 31 with
    // width 2 only A's bit 0, which is 0, lands, clearing C's top bit to give 0x25A5A5A5.
    for (const Row& row : rows) {
        const uint32_t control = Control(row.Position, row.Width);
        // Bits(39, 8, 2) makes R2 the base C for both forms, and the register form reads its
        // control from R1; the run seeds R0 = A, R1 = control and R2 = C.
        const std::vector<uint64_t> words = {
            Inst(P::BfiR).Rd(3).Ra(0).Rb(1).Bits(39, 8, 2).Word,
            Inst(P::BfiI).Rd(4).Ra(0).Imm20(control).Bits(39, 8, 2).Word,
        };
        const Evaluated run(words, {0x12345678, control, 0xA5A5A5A5});
        EXPECT_EQ(run.R(3), row.Result) << "BFI " << row.What << ", control in a register";
        EXPECT_EQ(run.R(4), row.Result) << "BFI " << row.What << ", immediate control";
    }
}

// A 16-bit local store at byte 3 (a misaligned address) keeps to its word:
// its low byte goes to bits 24-31, where a load at byte 3 reads it back.
TEST(BitfieldEvaluated, MisalignedSubWordStoreKeepsToItsWord) {
    // Stores R2 at address R1 plus the offset; the 3-bit field at bit 48 holds the size, and the
    // value 2 is the 16-bit store the test describes.
    auto stl = [](int offset, int size) {
        return Inst(P::Stl).Rd(2).Ra(1).Offset24(offset).Bits(48, 3, static_cast<uint64_t>(size)).Word;
    };
    // The third argument seeds local memory words, and R1 = 0 makes the address the offset alone.
    // Byte 3 receives 0xCD, and 0xAB does not spill into word 1.
    const Evaluated u16({stl(3, 2)}, {0, 0, 0xABCD}, {0x11223344, 0x55667788});
    EXPECT_EQ(u16.Local.at(0), 0xCD223344u);
    EXPECT_EQ(u16.Local.at(1), 0x55667788u);
    // At byte 2 the halfword fills bits 16-31 of word 0, giving 0xABCD3344.
    const Evaluated aligned({stl(2, 2)}, {0, 0, 0xABCD}, {0x11223344, 0x55667788});
    EXPECT_EQ(aligned.Local.at(0), 0xABCD3344u);
}

// Each barrier form emits one barrier operation or nothing; the untranslated forms emit no IR at
// all, not even a Copy to their Rd.
TEST(BarrierEmit, BarriersAndUntranslatedForms) {
    const Case cases[] = {
        {"BAR.SYNC", Inst(P::Bar).Bits(32, 3, 0), {"Barrier"}},
        {"BAR.ARV is dropped", Inst(P::Bar).Bits(32, 3, 1), {}},
        {"MEMBAR.CTA", Inst(P::Membar).Bits(8, 2, 0), {"GroupMemoryBarrier"}},
        {"MEMBAR.GL", Inst(P::Membar).Bits(8, 2, 1), {"MemoryBarrier"}},
        {"MEMBAR.SYS", Inst(P::Membar).Bits(8, 2, 3), {"MemoryBarrier"}},
        {"DEPBAR", Inst(P::Depbar), {}},
        {"PRMT keeps its destination", Inst(P::PrmtR).Rd(1).Ra(2).Rb(3), {}},
        {"VADD keeps its destination", Inst(P::Vadd).Rd(1).Ra(2).Rb(3), {}},
        {"IMADSP keeps its destination", Inst(P::ImadspR).Rd(1).Ra(2).Rb(3), {}},
        {"VOTE.VTG", Inst(P::Votevtg), {}},
    };
    for (const Case& c : cases)
        Check(c);

    // Expected log per word: an empty string means nothing may be logged, otherwise exactly one
    // message must contain the text.
    struct Report {
        uint64_t Word;
        const char* Message; // empty: nothing may be logged
    } reports[] = {
        {Inst(P::Bar).Bits(32, 3, 1), "Invalid barrier mode: Arv."},
        {Inst(P::Bar).Bits(32, 3, 6), "Invalid barrier mode: 6."},
        {Inst(P::PrmtR).Rd(1), "\"PrmtR\""},
        {Inst(P::Votevtg), ""},
        {Inst(P::Depbar), ""},
    };
    for (const Report& r : reports) {
        std::vector<std::string> messages = EmitInstruction(r.Word).Messages;
        if (*r.Message == '\0') {
            EXPECT_TRUE(messages.empty()) << std::hex << r.Word;
        } else {
            // ASSERT ends the test on a count mismatch, so messages[0] is read only when exactly
            // one message exists.
            ASSERT_EQ(messages.size(), 1u) << r.Message;
            EXPECT_NE(messages[0].find(r.Message), std::string::npos) << messages[0];
        }
    }
}

// Builds the expected IR for all 32 tests: the table holds each test's own expression lines, and
// the loop appends an AND with the source predicate and the Copy to R1.
TEST(ConditionCodeEmit, EveryConditionCodeTest) {
    // CSET R1 = cond AND PT shows each test's expression; the AND with -1 is
    // the source-predicate combination.
    const std::vector<std::vector<std::string>> expressions = {
        /* 0 */ {},
        /* 1 */ {"%0 = BitwiseNot CC.Z", "%1 = BitwiseAnd CC.N, %0", "%2 = BitwiseExclusiveOr %1, CC.V"},
        /* 2 */ {"%0 = BitwiseNot CC.N", "%1 = BitwiseAnd %0, CC.Z"},
        /* 3 */ {"%0 = BitwiseOr CC.Z, CC.V", "%1 = BitwiseExclusiveOr CC.N, %0"},
        /* 4 */ {"%0 = BitwiseExclusiveOr CC.N, CC.V", "%1 = BitwiseOr %0, CC.Z", "%2 = BitwiseNot %1"},
        /* 5 */ {"%0 = BitwiseNot CC.Z"},
        /* 6 */ {"%0 = BitwiseExclusiveOr CC.N, CC.V", "%1 = BitwiseNot %0"},
        /* 7 */ {"%0 = BitwiseAnd CC.N, CC.Z", "%1 = BitwiseNot %0"},
        /* 8 */ {"%0 = BitwiseAnd CC.N, CC.Z"},
        /* 9 */ {"%0 = BitwiseExclusiveOr CC.N, CC.V"},
        /* 10 */ {},
        /* 11 */ {"%0 = BitwiseExclusiveOr CC.N, CC.V", "%1 = BitwiseOr %0, CC.Z"},
        /* 12 */ {"%0 = BitwiseNot CC.N", "%1 = BitwiseOr CC.V, CC.Z", "%2 = BitwiseExclusiveOr %0, %1"},
        /* 13 */ {"%0 = BitwiseNot CC.Z", "%1 = BitwiseOr CC.N, %0"},
        /* 14 */ {"%0 = BitwiseNot CC.N", "%1 = BitwiseOr %0, CC.Z", "%2 = BitwiseExclusiveOr %1, CC.V"},
        /* 15 */ {},
        /* 16 */ {"%0 = BitwiseNot CC.V"},
        /* 17 */ {"%0 = BitwiseNot CC.C"},
        /* 18 */ {"%0 = BitwiseNot CC.N"},
        /* 19 */ {"%0 = BitwiseNot CC.C", "%1 = BitwiseOr CC.Z, %0"},
        /* 20 */ {"%0 = BitwiseNot CC.Z", "%1 = BitwiseAnd CC.C, %0"},
        /* 21-23 */ {},
        {},
        {},
        /* 24-29 */ {},
        {},
        {},
        {},
        {},
        {},
        /* 30 */ {"%0 = BitwiseOr CC.N, CC.Z"},
        /* 31 */ {"%0 = BitwiseOr CC.N, CC.Z", "%1 = BitwiseNot %0"},
    };
    // Tests that are a bare flag or constant feed the AND directly.
    const std::map<int, std::string> direct = {{0, "0"},     {10, "CC.Z"}, {15, "-1"}, {21, "CC.N"}, {22, "CC.C"},
                                               {23, "CC.V"}, {24, "-1"},   {27, "-1"}, {29, "-1"}};
    // Example: ccc 5 has one line, so the AND reads %0 and becomes %1; ccc 10 has none but is
    // direct, so the AND reads CC.Z and becomes %0.
    for (int ccc = 0; ccc < 32; ccc++) {
        std::vector<std::string> expected = expressions[static_cast<std::size_t>(ccc)];
        std::string value;
        if (auto it = direct.find(ccc); it != direct.end()) {
            value = it->second;
        } else if (!expected.empty()) {
            // A computed expression ends in its last temporary, numbered one less than its line
            // count.
            value = "%" + std::to_string(expected.size() - 1);
        } else {
            continue; // 25, 26, 28: same as 24
        }
        // The AND takes the next free temporary number after the expression lines.
        const std::string result = "%" + std::to_string(expected.size());
        expected.push_back(result + " = BitwiseAnd " + value + ", -1");
        expected.push_back("R1 = Copy " + result);
        // Bits(8, 5) carries ccc, and Bits(39, 3, 7) selects source predicate 7, which prints as
        // -1.
        Check({"ccc", Inst(P::Cset).Rd(1).Bits(8, 5, static_cast<uint64_t>(ccc)).Bits(39, 3, 7), expected});
    }
}

TEST(ConditionCodeEmit, SetAndSetPredicate) {
    // 1065353216 is 0x3F800000, the IEEE-754 single-precision bits of 1.0, chosen when the
    // combined test is nonzero. In CSETP, Bits(3, 3) names the predicate that receives the test
    // and Bits(0, 3) the one that receives its negation, as the P1 and P2 copies show. In the
    // second case, Bit(42) and Bits(45, 2, 1) yield the NOT of P2 and the OR.
    const Case cases[] = {
        {"CSET.BF always AND PT gives 1.0",
         Inst(P::Cset).Rd(1).Bits(8, 5, 15).Bits(39, 3, 7).Bit(44),
         {"%0 = BitwiseAnd -1, -1", "%1 = ConditionalSelect %0, 1065353216, 0", "R1 = Copy %1"}},
        {"CSET never OR !P2",
         Inst(P::Cset).Rd(1).Bits(8, 5, 0).Bits(39, 3, 2).Bit(42).Bits(45, 2, 1),
         {"%0 = BitwiseNot P2", "%1 = BitwiseOr 0, %0", "R1 = Copy %1"}},
        {"CSETP Z: Pd = Z AND PT, Pdn = NOT Z AND PT",
         Inst(P::Csetp).Bits(3, 3, 1).Bits(0, 3, 2).Bits(8, 5, 10).Bits(39, 3, 7),
         {"%0 = BitwiseAnd CC.Z, -1", "%1 = BitwiseNot CC.Z", "%2 = BitwiseAnd %1, -1", "P1 = Copy %0",
          "P2 = Copy %2"}},
        // Both results read the source predicate before either is written.
        {"CSETP writing its own source predicate",
         Inst(P::Csetp).Bits(3, 3, 0).Bits(0, 3, 1).Bits(8, 5, 10).Bits(39, 3, 0),
         {"%0 = BitwiseAnd CC.Z, P0", "%1 = BitwiseNot CC.Z", "%2 = BitwiseAnd %1, P0", "P0 = Copy %0",
          "P1 = Copy %2"}},
    };
    for (const Case& c : cases)
        Check(c);
}
