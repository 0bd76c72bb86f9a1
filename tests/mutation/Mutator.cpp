#include "tests/mutation/Mutator.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Zerivox.Graphics.Shader/Decoders/InstTable.h"

namespace Zerivox::Mutation {

using Graphics::Shader::Decoders::InstName;
using Graphics::Shader::Decoders::InstTable;

uint64_t Random::Next() {
    uint64_t z = (_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

FormSamples ReadFormSamples(const std::string& path) {
    FormSamples samples;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line); // column names
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string form, hex;
        if (!std::getline(fields, form, '\t') || !std::getline(fields, hex, '\t') || hex.empty())
            continue;
        const uint64_t word = std::stoull(hex, nullptr, 16);
        const InstName name = InstTable::GetOp(0, word).Name;
        if (name != InstName::Invalid)
            samples[name].push_back(word);
    }
    return samples;
}

namespace {

constexpr std::size_t HeaderBytes = 80;
constexpr int RZ = 255;

std::string Hex(uint64_t value, int digits = 16) {
    char text[24];
    std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

// The code words of a file: every 64-bit word after the header; one in four
// (the first of each group) is a scheduling word, the others instructions.
struct CodeView {
    std::vector<uint8_t>& Bytes;
    std::size_t Base; // byte offset of the first code word

    std::size_t WordCount() const { return (Bytes.size() - Base) / 8; }
    uint64_t Get(std::size_t k) const {
        uint64_t w;
        std::memcpy(&w, Bytes.data() + Base + k * 8, 8);
        return w;
    }
    void Set(std::size_t k, uint64_t w) { std::memcpy(Bytes.data() + Base + k * 8, &w, 8); }
    // Instruction slots in address order.
    std::vector<std::size_t> Slots() const {
        std::vector<std::size_t> slots;
        for (std::size_t k = 0; k < WordCount(); k++) {
            if (k % 4 != 0)
                slots.push_back(k);
        }
        return slots;
    }
};

uint64_t SetBits(uint64_t word, int lo, int count, uint64_t value) {
    const uint64_t mask = ((uint64_t{1} << count) - 1) << lo;
    return (word & ~mask) | ((value << lo) & mask);
}

// A register number as code uses them: mostly low registers and RZ, now and
// then any.
uint64_t SomeRegister(Random& random) {
    switch (random.Below(4)) {
    case 0:
        return RZ;
    case 1:
        return random.Below(256);
    default:
        return random.Below(16);
    }
}

bool IsRelativeBranch(InstName name) {
    switch (name) {
    case InstName::Bra:
    case InstName::Ssy:
    case InstName::Pbk:
    case InstName::Pcnt:
    case InstName::Cal:
    case InstName::Pret:
    case InstName::Plongjmp:
        return true;
    default:
        return false;
    }
}

std::string Name(uint64_t word) {
    return std::string(Graphics::Shader::Decoders::ToString(InstTable::GetOp(0, word).Name));
}

} // namespace

Mutant Mutator::Mutate(const std::vector<uint8_t>& code, bool graphics, Random& random, int count) const {
    Mutant mutant{code, {}};
    const std::size_t base = graphics ? HeaderBytes : 0;
    if (mutant.Code.size() < base + 16)
        return mutant;
    CodeView view{mutant.Code, base};
    const std::vector<std::size_t> slots = view.Slots();
    if (slots.empty())
        return mutant;
    // Mutations land among the instructions the code holds: past its last
    // non-zero word the file is padding.
    std::size_t live = slots.size();
    while (live > 1 && view.Get(slots[live - 1]) == 0)
        live--;

    for (int m = 0; m < count; m++) {
        const std::size_t index = random.Below(live);
        const std::size_t slot = slots[index];
        const uint64_t address = slot * 8;
        const uint64_t word = view.Get(slot);
        const InstName name = InstTable::GetOp(address, word).Name;
        const std::string at = "@0x" + Hex(address, 4) + " " + Name(word) + " " + Hex(word);
        std::string what;
        uint64_t changed = word;
        // The last kind, a header field, only where there is a header.
        unsigned kind = static_cast<unsigned>(random.Below(graphics ? 12 : 11));
        // Branch retargets need a branch: elsewhere they pick one.
        if (kind == 8) {
            std::vector<std::size_t> branches;
            for (std::size_t i = 0; i < live; i++) {
                if (IsRelativeBranch(InstTable::GetOp(slots[i] * 8, view.Get(slots[i])).Name))
                    branches.push_back(i);
            }
            if (branches.empty())
                kind = 0;
            else {
                const std::size_t from = slots[branches[random.Below(branches.size())]];
                const uint64_t fromWord = view.Get(from);
                // Mostly onto an instruction of the code; now and then any
                // offset, in range or not.
                int64_t offset;
                if (random.OneIn(4))
                    offset = static_cast<int64_t>(random.Below(1u << 24)) - (1 << 23);
                else
                    offset = static_cast<int64_t>(slots[random.Below(live)] * 8) - static_cast<int64_t>(from * 8 + 8);
                const uint64_t to = SetBits(fromWord, 20, 24, static_cast<uint64_t>(offset));
                view.Set(from, to);
                mutant.Mutations.push_back("retarget @0x" + Hex(from * 8, 4) + " " + Name(fromWord) + " " +
                                           Hex(fromWord) + " -> " + Hex(to) + " (offset " + std::to_string(offset) +
                                           ")");
                continue;
            }
        }
        switch (kind) {
        case 0: { // another encoding of the same form
            auto it = _samples.find(name);
            if (it == _samples.end() || it->second.empty()) {
                changed = word ^ (uint64_t{1} << random.Below(50));
                what = "flip";
            } else {
                changed = it->second[random.Below(it->second.size())];
                // Keep the guard of the original now and then, as code does.
                if (random.OneIn(2))
                    changed = SetBits(changed, 16, 4, word >> 16);
                what = "replace";
            }
            break;
        }
        case 1: // a modifier or operand bit
            changed = word ^ (uint64_t{1} << random.Below(50));
            what = "flip";
            break;
        case 2: { // a register field
            static constexpr int Fields[] = {0, 8, 20, 39};
            const int lo = Fields[random.Below(4)];
            changed = SetBits(word, lo, 8, SomeRegister(random));
            what = "register@" + std::to_string(lo);
            break;
        }
        case 3: // the guard predicate (PT, P0-P6, and negations)
            changed = SetBits(word, 16, 4, random.Below(16));
            what = "guard";
            break;
        case 4: { // an immediate: 20-bit, 32-bit, or a small one
            static constexpr int Widths[] = {19, 20, 32, 5, 8};
            const int width = Widths[random.Below(5)];
            uint64_t value = random.Below(4) == 0 ? random.Next() : random.Below(64);
            if (random.OneIn(4))
                value = ~value;
            changed = SetBits(word, 20, width, value);
            what = "immediate" + std::to_string(width);
            break;
        }
        case 5: { // swap with a nearby instruction
            const std::size_t other = slots[std::min(live - 1, index + 1 + random.Below(4))];
            const uint64_t otherWord = view.Get(other);
            view.Set(other, word);
            view.Set(slot, otherWord);
            mutant.Mutations.push_back("swap " + at + " with @0x" + Hex(other * 8, 4) + " " + Name(otherWord) + " " +
                                       Hex(otherWord));
            continue;
        }
        case 6: { // duplicate: the instruction again after itself, the rest moves on
            for (std::size_t i = live - 1; i > index; i--)
                view.Set(slots[i], view.Get(slots[i - 1]));
            mutant.Mutations.push_back("duplicate " + at);
            continue;
        }
        case 7: { // delete: the rest moves back, the last instruction stays
            for (std::size_t i = index; i + 1 < live; i++)
                view.Set(slots[i], view.Get(slots[i + 1]));
            mutant.Mutations.push_back("delete " + at);
            continue;
        }
        case 9: { // copy another instruction of the code over this one
            const uint64_t other = view.Get(slots[random.Below(live)]);
            changed = other;
            what = "copy";
            break;
        }
        case 10: // a texture or surface handle that names a job slot
            changed = SetBits(word, 36, 13, 90 + 2 * random.Below(16));
            what = "handle";
            break;
        case 11: { // a program header field
            const std::size_t headerWord = random.Below(20);
            uint32_t value;
            std::memcpy(&value, mutant.Code.data() + headerWord * 4, 4);
            const uint32_t before = value;
            if (random.OneIn(2))
                value ^= 1u << random.Below(32);
            else {
                const unsigned lo = static_cast<unsigned>(random.Below(4)) * 8;
                value = (value & ~(0xFFu << lo)) | static_cast<uint32_t>(random.Below(256)) << lo;
            }
            std::memcpy(mutant.Code.data() + headerWord * 4, &value, 4);
            mutant.Mutations.push_back("header word " + std::to_string(headerWord) + " " + Hex(before, 8) + " -> " +
                                       Hex(value, 8));
            continue;
        }
        default:
            break;
        }
        view.Set(slot, changed);
        mutant.Mutations.push_back(what + " " + at + " -> " + Name(changed) + " " + Hex(changed));
    }
    return mutant;
}

} // namespace Zerivox::Mutation
