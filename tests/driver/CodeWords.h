#pragma once
// Hand-assembled shaders for the driver-level tests: instruction words from
// the instruction table's prefixes, and code files laid out as the tool
// reads them.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace Zerivox::TestTools::CodeWords {

// EXIT, always, guard PT.
inline constexpr uint64_t ExitWord = 0xE30000000007000Full;

// One instruction word from its 14-character table prefix (bit 63 first, 'x'
// read as 0) and fields; the guard is PT.
struct Word {
    uint64_t Value = 0;
    explicit Word(const char* prefix) {
        for (int i = 0; i < 14 && prefix[i] != '\0'; i++) {
            if (prefix[i] == '1')
                Value |= uint64_t{1} << (63 - i);
        }
        Bits(16, 3, 7);
    }
    Word& Bits(int lo, int count, uint64_t value) {
        const uint64_t mask = ((uint64_t{1} << count) - 1) << lo;
        Value = (Value & ~mask) | ((value << lo) & mask);
        return *this;
    }
};

// A field of an instruction word: (low bit, width, value).
struct Field {
    int Low, Width;
    uint64_t Value;
};

inline uint64_t MakeWord(const char* prefix, std::initializer_list<Field> fields) {
    Word word(prefix);
    for (const Field& f : fields)
        word.Bits(f.Low, f.Width, f.Value);
    return word.Value;
}

// A code file: the program header (none for compute code), then the words
// with a scheduling word before every three.
inline std::vector<uint8_t> PackCode(const std::vector<uint32_t>& header, const std::vector<uint64_t>& words) {
    std::vector<uint64_t> code;
    code.reserve(words.size() + words.size() / 3 + 1);
    for (uint64_t word : words) {
        if (code.size() % 4 == 0)
            code.push_back(0);
        code.push_back(word);
    }
    std::vector<uint8_t> bytes(header.size() * 4 + code.size() * 8);
    if (!header.empty())
        std::memcpy(bytes.data(), header.data(), header.size() * 4);
    std::memcpy(bytes.data() + header.size() * 4, code.data(), code.size() * 8);
    return bytes;
}

} // namespace Zerivox::TestTools::CodeWords
