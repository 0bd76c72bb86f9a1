#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zerivox::Graphics::Shader::Decoders {

// Kind of a branch-stack entry; a pop returns to the nearest entry of its
// kind. Ret pairs PRET with RET: the compiler's early return from the entry
// point.
enum class MergeType : uint8_t { Brk = 0, Cont = 1, Sync = 2, Ret = 3 };

// The branch stacks that one function can hold, each interned as its top
// entry over the stack below it: every distinct stack the pairing meets gets
// a small id, and equal stacks reached on different paths share it. An entry
// is a pushed address with its kind, whichever push made it, so two pushes of
// the same address leave the same stack.
//
// A loop that pushes without popping would make new stacks forever, so a
// stack keeps at most MaxDepth() entries: pushing onto a full one first cuts
// it to its top half, which then rests on Unknown instead of Empty. That
// stays exact as long as no pop has to look below the entries kept. Cutting
// by half, once per full stack, keeps the copying to about one entry per
// push.
class BranchStackStates {
  public:
    static constexpr uint32_t Empty = 0;
    static constexpr uint32_t Unknown = 1;
    // Depths the pairing tries: the smallest keeps loops that push without
    // popping cheap, the largest is past any nesting the translation can
    // structure.
    static constexpr uint32_t SmallestDepth = 16;
    static constexpr uint32_t LargestDepth = 1024;

    BranchStackStates() { Clear(SmallestDepth); }

    // The stack after pushing (address, type) onto state.
    uint32_t Push(uint32_t state, uint64_t address, MergeType type);

    enum class PopKind : uint8_t {
        None,    // no entry of the kind: the pop does nothing
        Found,   // returns to Address, leaving State
        Unknown, // the entry would lie below the entries kept
    };
    struct PopResult {
        PopKind Kind = PopKind::None;
        uint64_t Address = 0;
        uint32_t State = Empty;
    };
    // What a pop of type does on state: the nearest entry of its kind is
    // taken and every entry above it is dropped with it.
    PopResult Pop(uint32_t state, MergeType type) const;

    // Entries copied so far to cut full stacks down: work beside the one
    // step per push and pop, which a caller bounding its work counts in.
    uint64_t EntriesCopied() const { return _entriesCopied; }

    // Number of stacks made so far, Empty and Unknown included.
    std::size_t Count() const { return _nodes.size(); }
    // Entries above the bottom (0 for Empty and Unknown).
    uint32_t Depth(uint32_t state) const { return _nodes.at(state).Depth; }

    uint32_t MaxDepth() const { return _maxDepth; }

    // The top entry of a pushed stack (not Empty or Unknown) and the stack
    // below it: what two tables' stacks are compared by.
    struct Entry {
        uint64_t Address = 0;
        MergeType Type = MergeType::Sync;
        uint32_t Below = Empty;
    };
    Entry Top(uint32_t state) const;

    // Forgets every stack but Empty and Unknown; stacks keep maxDepth
    // entries (1 to LargestDepth) from now on.
    void Clear(uint32_t maxDepth);
    // Forgets every stack but Empty and Unknown and gives the memory back.
    void Release();

  private:
    static constexpr std::size_t KindCount = 4;
    struct Node {
        uint64_t Address = 0;
        uint32_t Parent = 0;
        uint32_t Depth = 0;
        MergeType Type = MergeType::Sync;
        // The nearest entry of each kind from this one down (itself
        // included), or the bottom the stack rests on: a pop costs one
        // lookup however deep its entry lies.
        std::array<uint32_t, KindCount> Nearest{};
        // The stack cut to its top half (a full stack, once cut; else 0).
        uint32_t Cut = 0;
    };
    static std::size_t Hash(uint32_t parent, uint64_t address, MergeType type) {
        uint64_t h = address * 0x9E3779B97F4A7C15ull;
        h ^= (static_cast<uint64_t>(parent) << 2 | static_cast<uint64_t>(type)) * 0xC2B2AE3D27D4EB4Full;
        return static_cast<std::size_t>(h ^ (h >> 29));
    }

    uint32_t Intern(uint32_t parent, uint64_t address, MergeType type);

    std::vector<Node> _nodes;
    uint32_t _maxDepth = SmallestDepth;
    uint64_t _entriesCopied = 0;
    std::vector<uint32_t> _rebuild; // scratch of Push
    // The stacks by (parent, address, kind): open addressing over node ids
    // (0, which no pushed stack has, marks a free slot), at most half full.
    // Lookup only, never iterated: ids follow the order stacks are made.
    std::vector<uint32_t> _index;
};

} // namespace Zerivox::Graphics::Shader::Decoders
