#pragma once
// Structure-aware mutation of shader code files: the mutants stay close to
// real code (whole instructions of known forms, realistic field values,
// branches that land on instructions, program headers with one field
// changed), so they reach deep into the translator rather than stopping at
// the decoder. Every mutant is a pure function of (seed, index): any one can
// be made again alone.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Zerivox.Graphics.Shader/Decoders/InstName.h"

namespace Zerivox::Mutation {

// A small, fully specified generator (splitmix64): the same numbers on every
// platform and standard library.
class Random {
  public:
    explicit Random(uint64_t seed) : _state(seed) {}
    uint64_t Next();
    // Uniform enough in [0, n); n > 0.
    uint64_t Below(uint64_t n) { return Next() % n; }
    bool OneIn(uint64_t n) { return Below(n) == 0; }

  private:
    uint64_t _state;
};

// Realistic encodings per instruction form: the shared ISA sample words,
// keyed by the form the decoder's table gives them.
using FormSamples = std::map<Graphics::Shader::Decoders::InstName, std::vector<uint64_t>>;

// Reads the sample table (columns: form name, word in hexadecimal, ...);
// empty when the file is absent.
FormSamples ReadFormSamples(const std::string& path);

struct Mutant {
    std::vector<uint8_t> Code;
    std::vector<std::string> Mutations; // one line per mutation applied
};

// Makes `count` (1 or more) mutations of one code file. `graphics`: the code
// begins with the 80-byte program header.
class Mutator {
  public:
    explicit Mutator(const FormSamples& samples) : _samples(samples) {}

    Mutant Mutate(const std::vector<uint8_t>& code, bool graphics, Random& random, int count) const;

  private:
    const FormSamples& _samples;
};

} // namespace Zerivox::Mutation
