#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Zerivox.Graphics.Shader/IntermediateRepresentation/BasicBlock.h"

namespace Zerivox::Graphics::Shader::Translation {

class HelperFunctionManager;

// What a call of each function may write of local and shared memory, for
// passes that follow memory words across calls. Guest local memory is one
// array for the whole shader, shared by every function, and so is shared
// memory: a callee may write a word between a store and a load in its
// caller. Worked out from a function's IR when first asked for, through
// the functions it calls, and kept for the translation; each function is
// read once, so asking for every function of a call chain costs the chain's
// size.
//
// A function read before its own passes have run is read as the emitters
// left it: a word counts as known when its index folds to a constant
// through copies, adds and shifts of constants. The passes after that only
// make more words known, or hand an access to a helper function that makes
// the same access, so what was worked out stays true of the function as
// they leave it. (They also lower a stage's outputs into the translator's
// own arrays: callers forget those at every call, see AddressFlow.)
class FunctionMemoryWrites {
  public:
    using BasicBlock = IntermediateRepresentation::BasicBlock;

    // A memory: local or shared, and its id (0 or more).
    static uint32_t MemoryKey(bool shared, int32_t id) {
        return (shared ? 0x80000000u : 0u) | (static_cast<uint32_t>(id) & 0x7FFFFFFFu);
    }
    // A word: its memory's key, then its index.
    static uint64_t WordKey(uint32_t memory, int32_t word) {
        return static_cast<uint64_t>(memory) << 32 | static_cast<uint32_t>(word);
    }
    static uint32_t MemoryOfWord(uint64_t word) { return static_cast<uint32_t>(word >> 32); }
    static int32_t IndexOfWord(uint64_t word) { return static_cast<int32_t>(static_cast<uint32_t>(word)); }
    static bool IsSharedMemory(uint32_t memory) { return (memory & 0x80000000u) != 0; }
    static int32_t IdOfMemory(uint32_t memory) { return static_cast<int32_t>(memory & 0x7FFFFFFFu); }

    struct Writes {
        // Any word of any local or shared memory: a call into a cycle of
        // calls, or a callee that cannot be read.
        bool Everything = false;
        // Every word of these memories (MemoryKey), ascending.
        std::vector<uint32_t> Memories;
        // Single words (WordKey) of other memories, ascending. Past
        // MaxWords of them, their memories count as written whole.
        std::vector<uint64_t> Words;
    };
    static constexpr std::size_t MaxWords = 128;

    explicit FunctionMemoryWrites(HelperFunctionManager& hfm) : _hfm(hfm) {}
    FunctionMemoryWrites(const FunctionMemoryWrites&) = delete;
    FunctionMemoryWrites& operator=(const FunctionMemoryWrites&) = delete;

    // What a call of function id may write, itself and through its callees.
    // An id that names no function, or one whose blocks cannot be had,
    // writes everything.
    const Writes& Of(int32_t functionId);

  private:
    struct Frame {
        int32_t Id;
        Writes Found;
        std::vector<int32_t> Callees;
        std::size_t Next = 0;
    };
    // The function's own writes and the functions it calls.
    Frame Read(int32_t id) const;
    static void Add(Writes& to, const Writes& from);
    static void Settle(Writes& writes);

    HelperFunctionManager& _hfm;
    // By function id: what a call writes, once worked out.
    std::vector<std::unique_ptr<Writes>> _known;
    std::vector<uint8_t> _open; // on the walk's stack
    Writes _everything{true, {}, {}};
};

} // namespace Zerivox::Graphics::Shader::Translation
