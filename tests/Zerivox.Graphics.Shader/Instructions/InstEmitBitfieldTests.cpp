// What BFE, BFI and FLO compute, run in the IR evaluator with every host
// operation's operands checked: a field that passes bit 31 must reach the
// host's extract and insert already cut at bit 31, whether its position and
// width are constants or come from a register.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Zerivox.Graphics.Shader/TestSupport/EmitTestSupport.h"
#include "Zerivox.Graphics.Shader/Translation/ControlFlowGraph.h"
#include "Zerivox.Graphics.Shader/Translation/IrEvaluator.h"

using namespace Zerivox::Graphics::Shader;
using namespace Zerivox::Graphics::Shader::Testing;
using IntermediateRepresentation::StorageKind;

namespace {

namespace P {
constexpr std::string_view BfeR = "0101110000000x";
constexpr std::string_view BfeI = "0011100x00000x";
constexpr std::string_view BfiR = "0101101111110x";
constexpr std::string_view BfiI = "0011011x11110x";
constexpr std::string_view FloR = "0101110000110x";
constexpr std::string_view Stl = "1110111101010x";
} // namespace P

constexpr int Gpr = static_cast<int>(Decoders::RegisterType::Gpr);

// Runs the words, then EXIT, as a compute shader with R0, R1, ... set to
// regs and local memory words set to local; returns the registers (and the
// local memory). Every host operation must get operands it defines.
struct Evaluated {
    std::map<std::pair<int, int>, uint32_t> Registers;
    std::vector<uint32_t> Local;

    Evaluated(const std::vector<uint64_t>& words, const std::vector<uint32_t>& regs, std::vector<uint32_t> local = {})
        : Local(std::move(local)) {
        CodeBuilder code;
        for (uint64_t word : words)
            code.Add(word);
        code.Add(Exit());
        EmitFixture f(code.Words);
        const Translation::ControlFlowGraph cfg =
            Translation::ControlFlowGraph::Create(f.Context.Arena(), f.Codes.at(0));
        const IntermediateRepresentation::Function fn(cfg.Blocks, "main", false, 0, 0);
        IrEvaluator evaluator;
        evaluator.RejectUndefinedOperands = true;
        evaluator.OnLoad = [this](StorageKind kind, std::span<const uint32_t> s) {
            if (kind != StorageKind::LocalMemory)
                throw std::logic_error("unexpected load");
            return Local.at(s[1]);
        };
        evaluator.OnStore = [this](StorageKind kind, std::span<const uint32_t> s) {
            if (kind != StorageKind::LocalMemory)
                throw std::logic_error("unexpected store");
            Local.at(s[1]) = s[2];
        };
        for (std::size_t i = 0; i < regs.size(); i++)
            evaluator.Registers[{Gpr, static_cast<int>(i)}] = regs[i];
        try {
            evaluator.Run(fn);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what() << "\n" << f.Text(0);
        }
        Registers = evaluator.Registers;
    }

    uint32_t R(int index) const {
        auto it = Registers.find({Gpr, index});
        return it == Registers.end() ? 0 : it->second;
    }
};

uint32_t Control(uint32_t position, uint32_t width) { return position | width << 8; }

} // namespace

// FLO finds the highest set bit (U32) or the highest bit that differs from
// the sign bit (S32); .SH gives 31 minus that position; no such bit gives
// 0xFFFFFFFF in every variant. .INV inverts the source first, so each row
// also runs .INV on the inverted value and must give the same results.
TEST(BitfieldEvaluated, FindLeadingOneInEveryVariant) {
    struct Row {
        uint32_t X;
        uint32_t U32, S32, U32Sh, S32Sh;
    };
    constexpr uint32_t None = 0xFFFFFFFF;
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
        const Evaluated run(words, regs);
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
    struct Row {
        const char* What;
        uint32_t Value, Position, Width;
        uint32_t Unsigned, Signed;
    };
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
        const uint32_t control = Control(row.Position, row.Width);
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
    EXPECT_EQ(brev.R(2), 0x8u);
    EXPECT_EQ(brev.R(3), 0xFFFFFFF8u);
}

// BFI replaces bits position.. of C with the low bits of A, dropping what
// passes bit 31; an empty field or one that starts past bit 31 leaves C.
TEST(BitfieldEvaluated, InsertFieldsAtAndPastBit31) {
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
    for (const Row& row : rows) {
        const uint32_t control = Control(row.Position, row.Width);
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
    auto stl = [](int offset, int size) {
        return Inst(P::Stl).Rd(2).Ra(1).Offset24(offset).Bits(48, 3, static_cast<uint64_t>(size)).Word;
    };
    const Evaluated u16({stl(3, 2)}, {0, 0, 0xABCD}, {0x11223344, 0x55667788});
    EXPECT_EQ(u16.Local.at(0), 0xCD223344u);
    EXPECT_EQ(u16.Local.at(1), 0x55667788u);
    const Evaluated aligned({stl(2, 2)}, {0, 0, 0xABCD}, {0x11223344, 0x55667788});
    EXPECT_EQ(aligned.Local.at(0), 0xABCD3344u);
}
