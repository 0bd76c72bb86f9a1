/*
 * Tests the instruction decode table, which maps bits 63-50 of a 64-bit instruction word to a slot
 * holding the owning encoding's name, emitter, props and don't-care count. The small helpers
 * Covers and DontCares work out slot ownership again, straight from InstTable::GetEncodings, so
 * that the built table can be checked against them. Other tests cover GetOp lookups, the slot
 * counts of overlapping encodings, Add's order-independent rule, the sign extension in
 * InstOp::GetAbsoluteAddress and ToString. Last, ReadTsv and ParseProps load the sampled words
 * from a disassembler's data files and compare each one's decoded name, props and emitter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "DecoderTestSupport.h"
#include "DisassemblyFamilies.h"
#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/Decoders/InstTable.h"
#include "Zerivox.Graphics.Shader/Instructions/InstEmit.h"

namespace {

using namespace Zerivox::Graphics::Shader::Decoders;
namespace InstEmit = Zerivox::Graphics::Shader::Instructions::InstEmit;
namespace Testing = Zerivox::Graphics::Shader::Testing;

// Counts the table slots whose emitter is this exact function pointer, that is, how many values of
// bits 63-50 decode to it.
int CountSlots(InstEmitter emitter) {
    int count = 0;
    for (const auto& entry : InstTable::GetTable()) {
        count += entry.Emitter == emitter ? 1 : 0;
    }
    return count;
}

// Whether an encoding's pattern (at least 14 characters, bit 63 first; 'x' =
// don't care) takes in the slot of word bits 63-50.
bool Covers(std::string_view pattern, uint32_t slot) {
    for (int i = 0; i < 14; i++) {
        // Pattern character i is checked against slot bit 13-i. For example, slot 0x3FFD is
        // 11111111111101, so character 12 meets a 0 bit and only a '0' or 'x' there accepts it.
        const bool bit = ((slot >> (13 - i)) & 1u) != 0;
        if ((pattern[i] == '1' && !bit) || (pattern[i] == '0' && bit)) return false;
    }
    return true;
}

// Only the first 14 characters are counted, matching Covers, so any trailing characters never
// change a row's specificity.
int DontCares(std::string_view pattern) {
    return static_cast<int>(std::count(pattern.begin(), pattern.begin() + 14, 'x'));
}

// The filled slots are worked out here from the encoding rows, independently
// of the table's own fill: a slot is filled exactly when some row's pattern
// takes it in, by a row with the fewest don't-cares among those, and every
// row owns at least one slot (a row that a more specific one shadows
// entirely would never decode). Adding a row needs no change here.
TEST(InstTable, FilledSlotsAreThoseTheEncodingRowsCover) {
    const std::span<const InstTable::Encoding> encodings = InstTable::GetEncodings();
    ASSERT_FALSE(encodings.empty());
    for (const InstTable::Encoding& e : encodings) {
        const std::string_view pattern(e.Pattern);
        ASSERT_GE(pattern.size(), 14u) << pattern;
        EXPECT_EQ(pattern.find_first_not_of("01x"), std::string_view::npos) << pattern;
        // Every name the table hands out has its text.
        EXPECT_FALSE(ToString(e.Name).empty()) << pattern;
    }

    const InstTable::Table& table = InstTable::GetTable();
    // owns[r] becomes true once row r is found to own some slot. Any row still false at the end is
    // shadowed.
    std::vector<bool> owns(encodings.size());
    for (uint32_t slot = 0; slot < static_cast<uint32_t>(InstTable::SlotCount); slot++) {
        const InstTable::TableEntry& entry = table[slot];
        SCOPED_TRACE(slot);
        // -1 means no row covers the slot yet; otherwise it holds the smallest don't-care count
        // seen among covering rows.
        int fewest = -1;
        for (const InstTable::Encoding& e : encodings) {
            if (Covers(e.Pattern, slot) && (fewest < 0 || DontCares(e.Pattern) < fewest)) fewest = DontCares(e.Pattern);
        }
        if (fewest < 0) {
            EXPECT_EQ(entry.Emitter, nullptr);
            EXPECT_EQ(entry.Name, InstName::Invalid);
            continue;
        }
        // XBits must record the winning row's don't-care count, which Add compares when a later
        // row competes for the slot.
        EXPECT_EQ(entry.XBits, fewest);
        // The owner is a row that covers the slot with that many don't-cares.
        bool found = false;
        // The search stops at the first row that matches, so among identical equally specific rows
        // only the earliest is marked as owning the slot.
        for (std::size_t r = 0; r < encodings.size() && !found; r++) {
            const InstTable::Encoding& e = encodings[r];
            if (Covers(e.Pattern, slot) && DontCares(e.Pattern) == fewest && e.Emitter == entry.Emitter &&
                e.Name == entry.Name && e.Props == entry.Props) {
                owns[r] = true;
                found = true;
            }
        }
        EXPECT_TRUE(found) << ToString(entry.Name);
    }
    for (std::size_t r = 0; r < encodings.size(); r++) {
        EXPECT_TRUE(owns[r]) << encodings[r].Pattern << " " << ToString(encodings[r].Name) << " owns no slot";
    }
}

// TxdB's 1101111001xxxx has 4 don't-cares and covers 16 slots. Txd's 110111100xxxxx has 5 and
// covers 32, but loses the 16 it shares with TxdB, which leaves 32 - 16.
TEST(InstTable, OverlappingEncodingsSplitTheirSlots) {
    // The bound SUATOM row takes 2 slots of the wider SUATOM pattern.
    EXPECT_EQ(CountSlots(&InstEmit::SuatomD), 2);
    // Overlaps resolved by the fewest-don't-care rule.
    EXPECT_EQ(CountSlots(&InstEmit::SuatomCas), 22);
    EXPECT_EQ(CountSlots(&InstEmit::TxdB), 16);
    EXPECT_EQ(CountSlots(&InstEmit::Txd), 32 - 16);
}

struct LookupCase {
    uint64_t Word;
    InstName Name;
    InstProps Props;
};

TEST(InstTable, GetOpClassifiesByTheTopFourteenBitsOnly) {
    const LookupCase cases[] = {
        // Ald: 1110111111011x, whatever bits 49-0 hold.
        {0xEFD8000000000000ull, InstName::Ald, InstProps::Rd | InstProps::Ra},
        {0xEFDFFFFFFFFFFFFFull, InstName::Ald, InstProps::Rd | InstProps::Ra},
        // TxdB is more specific than Txd inside Txd's pattern; bit 54 clear stays Txd.
        {0xDE40000000000000ull, InstName::TxdB,
         InstProps::Rd | InstProps::Ra | InstProps::Rb | InstProps::TPd | InstProps::TexB},
        {0xDE00000000000000ull, InstName::Txd,
         InstProps::Rd | InstProps::Ra | InstProps::Rb | InstProps::TPd | InstProps::Tex},
        // The first Cctlt matches even with its fixed-zero bits 36-48 set.
        {0xEBF01FFFF0000000ull, InstName::Cctlt, InstProps::None},
        // No encoding: no emitter, no props.
        {0x0000000000000000ull, InstName::Invalid, InstProps::None},
        {0xFFFFFFFFFFFFFFFFull, InstName::Invalid, InstProps::None},
        // Flow forms the decoder relies on.
        {0xE24000000000000Full, InstName::Bra, InstProps::Bra},
        {0xE260000000000000ull, InstName::Cal, InstProps::Bra | InstProps::NoPred},
        {0xF0F8000000000000ull, InstName::Sync, InstProps::Bra},
    };
    // Each word's top 14 bits pick the slot: 0xDE4... gives 11011110010000, inside TxdB's pattern,
    // while 0xDE0... gives 11011110000000, which only Txd covers. The address passed in and the
    // raw word must come back unchanged.
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Word));
        const InstOp op = InstTable::GetOp(0x1234, c.Word);
        EXPECT_EQ(op.Name, c.Name);
        EXPECT_EQ(op.Props, c.Props);
        EXPECT_EQ(op.Address, 0x1234u);
        EXPECT_EQ(op.RawOpCode, c.Word);
        EXPECT_EQ(op.Emitter == nullptr, c.Name == InstName::Invalid);
    }
    // LookupCase carries no emitter, so the emitter of one case is checked on its own here.
    EXPECT_EQ(InstTable::GetOp(0, 0xDE40000000000000ull).Emitter, &InstEmit::TxdB);
}

TEST(InstTable, GetOpAgreesWithTheBuiltTableInEverySlot) {
    // GetOp reads a table worked out while compiling; it must give every
    // slot the owner that Add's rule gives it.
    const InstTable::Table& table = InstTable::GetTable();
    for (uint64_t slot = 0; slot < static_cast<uint64_t>(InstTable::SlotCount); slot++) {
        // slot << 50 fills bits 63-50. The filler's highest set bit is 49, so the OR never changes
        // which slot is looked up, and the low bits show that GetOp ignores them.
        const uint64_t word = slot << 50 | 0x0002A5A5A5A5A5A5ull;
        const InstOp op = InstTable::GetOp(0x48, word);
        const InstTable::TableEntry& entry = table[static_cast<std::size_t>(slot)];
        ASSERT_EQ(op.Emitter, entry.Emitter) << slot;
        ASSERT_EQ(op.Name, entry.Name) << slot;
        // An empty slot must give InstProps::None, whatever props its table entry may hold.
        ASSERT_EQ(op.Props, entry.Emitter != nullptr ? entry.Props : InstProps::None) << slot;
        ASSERT_EQ(op.RawOpCode, word);
        ASSERT_EQ(op.Address, 0x48u);
    }
}

TEST(InstTable, AddGivesEachSlotToTheMostSpecificEncodingInAnyOrder) {
    // Builds a fresh table from just the Txd and TxdB rows, in either order, so that the two
    // results can be compared slot by slot.
    auto build = [](bool specificFirst) {
        auto table = std::make_unique<InstTable::Table>();
        if (specificFirst) {
            InstTable::Add(*table, "1101111001xxxx", InstName::TxdB, &InstEmit::TxdB, InstProps::TexB);
            InstTable::Add(*table, "110111100xxxxx", InstName::Txd, &InstEmit::Txd, InstProps::Tex);
        } else {
            InstTable::Add(*table, "110111100xxxxx", InstName::Txd, &InstEmit::Txd, InstProps::Tex);
            InstTable::Add(*table, "1101111001xxxx", InstName::TxdB, &InstEmit::TxdB, InstProps::TexB);
        }
        return table;
    };
    const auto a = build(true);
    const auto b = build(false);
    for (int i = 0; i < InstTable::SlotCount; i++) {
        ASSERT_EQ((*a)[i].Name, (*b)[i].Name) << i;
    }
    // Slot 0b1101111001'0000 lies in both patterns; TxdB wins with 4 don't-cares against Txd's 5.
    EXPECT_EQ((*a)[0b1101111001'0000].Name, InstName::TxdB);
    EXPECT_EQ((*a)[0b1101111001'0000].XBits, 4);
    EXPECT_EQ((*a)[0b1101111000'0000].Name, InstName::Txd);

    // Between equally specific encodings the first one added keeps the slot.
    auto table = std::make_unique<InstTable::Table>();
    // Both rows have one don't-care and both cover slot 0x3FFF; Nop was added first and keeps it.
    // Slot 0x3FFD is covered only by Mov32i's pattern.
    InstTable::Add(*table, "1111111111111x", InstName::Nop, &InstEmit::Nop, InstProps::None);
    InstTable::Add(*table, "111111111111x1", InstName::Mov32i, &InstEmit::Mov32i, InstProps::Rd);
    EXPECT_EQ((*table)[0x3FFF].Name, InstName::Nop);
    EXPECT_EQ((*table)[0x3FFD].Name, InstName::Mov32i);

    // Characters after the 14th play no part; a shorter encoding is rejected.
    InstTable::Add(*table,
                   "00000000000000"
                   "1111",
                   InstName::Nop, &InstEmit::Nop, InstProps::None);
    // Slot 0 goes to the row whose first 14 characters are all zero, even though trailing "1111"
    // follows.
    EXPECT_EQ((*table)[0].Name, InstName::Nop);
    // A 13-character pattern cannot name all 14 slot bits, so Add rejects it with
    // ArgumentOutOfRangeException.
    EXPECT_THROW(InstTable::Add(*table, "0000000000000", InstName::Nop, &InstEmit::Nop, InstProps::None),
                 Zerivox::Common::ArgumentOutOfRangeException);
}

// The 24-bit offset is placed at bit 20, filling bits 43-20, and the result is Address + 8 + the
// sign-extended offset. For example, 0xFFFFF8 is -8, giving 0x100 + 8 - 8 = 0x100, and 0x800000 is
// -0x800000, which wraps in uint64_t.
TEST(InstOp, GetAbsoluteAddressSignExtendsTheOffsetFromBit43) {
    struct Case {
        uint64_t Address;
        uint32_t Offset24;
        uint64_t HighBits; // bits 44-63: never change the result
        uint64_t Expected;
    } cases[] = {
        {0x100, 0xFFFFF8, 0, 0x100},
        {0x100, 16, 0, 0x118},
        {0x100, 16, 0xFFFFF00000000000ull, 0x118},
        {0x100, 0x7FFFFF, 0, 0x100 + 8 + 0x7FFFFF},
        {0x100, 0x800000, 0, 0x108ull - 0x800000ull},
    };
    for (const Case& c : cases) {
        // Arguments are address, raw word, name, emitter and props; HighBits only fills bits
        // 44-63, outside the offset field.
        const InstOp op(c.Address, c.HighBits | (uint64_t{c.Offset24} << 20), InstName::Bra, nullptr, InstProps::Bra);
        EXPECT_EQ(op.GetAbsoluteAddress(), c.Expected) << c.Offset24;
    }
    // A default InstOp has address 0 and offset 0, which leaves just the +8.
    EXPECT_EQ(InstOp().GetAbsoluteAddress(), 8u);
}

TEST(InstName, ToStringGivesTheMemberName) {
    EXPECT_EQ(ToString(InstName::Invalid), "Invalid");
    EXPECT_EQ(ToString(InstName::Al2p), "Al2p");
    EXPECT_EQ(ToString(InstName::Shf_3), "Shf_3");
    EXPECT_EQ(ToString(InstName::Xmad), "Xmad");
    // A value that is no member gives an empty string rather than throwing.
    EXPECT_EQ(ToString(static_cast<InstName>(200)), "");
}

// --- Cross-check against an independent disassembler's view of the encodings.

std::vector<std::map<std::string, std::string>> ReadTsv(const std::filesystem::path& path) {
    // The first line is the header, and each later line becomes a map from column name to field.
    // Extra fields are dropped, a short line leaves columns absent, and a file that is missing or
    // empty yields no rows. getline does not produce a trailing empty field after a final tab, so
    // that column is absent too.
    std::vector<std::map<std::string, std::string>> rows;
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line)) {
        return rows;
    }
    auto split = [](const std::string& text) {
        std::vector<std::string> fields;
        std::string field;
        std::istringstream s(text);
        while (std::getline(s, field, '\t')) {
            fields.push_back(field);
        }
        return fields;
    };
    const std::vector<std::string> header = split(line);
    while (std::getline(in, line)) {
        const std::vector<std::string> fields = split(line);
        std::map<std::string, std::string> row;
        for (std::size_t i = 0; i < header.size() && i < fields.size(); i++) {
            row[header[i]] = fields[i];
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

InstProps ParseProps(const std::string& text) {
    // The names are joined by '+'. An unknown name makes at() throw, which fails the test, and
    // empty text gives None.
    static const std::map<std::string, InstProps> names = {
        {"None", InstProps::None}, {"Rd", InstProps::Rd},   {"Rd2", InstProps::Rd2},       {"Ra", InstProps::Ra},
        {"Rb", InstProps::Rb},     {"Rb2", InstProps::Rb2}, {"Ib", InstProps::Ib},         {"Rc", InstProps::Rc},
        {"Pd", InstProps::Pd},     {"LPd", InstProps::LPd}, {"SPd", InstProps::SPd},       {"TPd", InstProps::TPd},
        {"VPd", InstProps::VPd},   {"Pdn", InstProps::Pdn}, {"Ps", InstProps::Ps},         {"Tex", InstProps::Tex},
        {"TexB", InstProps::TexB}, {"Bra", InstProps::Bra}, {"NoPred", InstProps::NoPred},
    };
    InstProps props = InstProps::None;
    std::istringstream s(text);
    std::string name;
    while (std::getline(s, name, '+')) {
        props |= names.at(name);
    }
    return props;
}

TEST(InstTable, SampledWordsMatchTheIndependentDisassembler) {
    const auto isa = Testing::SharedDir() / "isa";
    const auto forms = ReadTsv(isa / "spec_forms.tsv");
    // A missing or empty forms file skips the test rather than failing it.
    if (forms.empty()) {
        GTEST_SKIP() << "no cross-check data in " << isa;
    }
    std::map<std::string, const std::map<std::string, std::string>*> formByIndex;
    for (const auto& form : forms) {
        // The pointers into forms stay valid because forms is never changed after this loop.
        formByIndex[form.at("form_index")] = &form;
    }

    std::map<std::string, InstEmitter> emitterByForm; // each form has one emitter
    int checked = 0;
    std::vector<std::string> disagreements;
    for (const char* file : {"isa_sample.tsv", "isa_sample_extra.tsv"}) {
        for (const auto& row : ReadTsv(isa / file)) {
            const std::string& tableForm = row.at("table_form");
            // The text after the first '#' of table_form is the form index. If there is no '#',
            // npos + 1 is 0 and the whole string is used.
            const auto& form = *formByIndex.at(tableForm.substr(tableForm.find('#') + 1));
            const uint64_t word = std::stoull(row.at("word_hex"), nullptr, 16);
            const InstOp op = InstTable::GetOp(0, word);
            SCOPED_TRACE(row.at("word_hex") + " " + tableForm);

            ASSERT_EQ(ToString(op.Name), form.at("inst_name"));
            ASSERT_EQ(op.Props, ParseProps(form.at("props")));
            // The first row of each form records its emitter, and every later row of that form
            // must decode to the same one.
            auto [it, inserted] = emitterByForm.try_emplace(form.at("form_name"), op.Emitter);
            ASSERT_EQ(it->second, op.Emitter);

            std::string why;
            // Disagreements are collected rather than asserted, so that all of them are reported
            // at the end instead of stopping at the first.
            if (!Testing::DisassemblyAgrees(ToString(op.Name), row.at("disassembly"), &why)) {
                disagreements.push_back(row.at("word_hex") + ": " + why);
            }
            checked++;
        }
    }
    EXPECT_GT(checked, 8000);
    // Distinct forms have distinct emitters, except the two Cctlt encodings.
    std::map<InstEmitter, int> uses;
    for (const auto& [form, emitter] : emitterByForm) {
        uses[emitter]++;
    }
    EXPECT_EQ(emitterByForm.size(), 293u);
    EXPECT_EQ(uses.size(), 293u);
    for (const std::string& d : disagreements) {
        ADD_FAILURE() << d;
    }
}

} // namespace
