#pragma once
#include <cstdint>
#include <deque>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Zerivox.Graphics.Shader/IntermediateRepresentation/BasicBlock.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/INode.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/Operand.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/Operation.h"

namespace Zerivox::Graphics::Shader::Translation {
class FunctionMemoryWrites;
}

namespace Zerivox::Graphics::Shader::Translation::Optimizations {

// What the values of one function may hold as far as buffer addresses go,
// worked out in the order the code runs. Every value carries the set of
// things it may be on the roads that reach it: no address, a buffer's base
// plus an offset, two buffers' bases added once each (which of them is the
// base is for the high word to tell), addresses added otherwise, or an
// address nobody can know. Followed: 32-bit adds (the terms of a sum, in any
// order), phis (merges at branches and loops), and words of local memory at
// a fixed word and of shared memory at a fixed or computed word, each word
// of its own memory: a word loaded back holds whatever the stores that can
// reach the load put there, on every road into it, jumps back and loops'
// ways back included.
//
// No address: plain integers (constants, the shader's inputs and what is
// computed from them alone), and what a road that holds nothing brings (an
// undefined value, a word nothing was stored in before it is loaded in the
// function that runs first). An address not known: a value loaded from
// memory (global memory, a constant buffer at a computed word, a texture or
// image, local or shared memory at a word not followed), an atomic's or a
// call's result, a function's parameter and, in a called function, a memory
// word it loads before storing it; a value computed from any of these or
// from an address by an operation not followed (a shift, a multiply, a
// select, ...; a comparison gives no address); and a word forgotten.
//
// A word followed may also be written by a write that cannot be told apart
// from it: a store to local memory at a word not known, an atomic or a store
// of any size to shared memory at the same word, at a word computed from
// another register, at a fixed word against a computed one or the other way
// round, or through the same register with constants less than 4 bytes
// apart. After such a write the word holds what it held or what was written
// (an address not known for an atomic or a small store). A word is
// forgotten (holds an address not known, or what a store wrote) after a
// write that may be any of more than MaxAliasWords followed words of its
// memory, after a shared write at a word not followed at all (every word of
// that memory), and after a call whose callee, or a function it calls, may
// write it (see FunctionMemoryWrites).
//
// An address not known added to a base is that base plus an offset (an
// index loaded from memory, say); added to no address it stays not known.
// Merges join the sets and loops go round until nothing changes: the sets
// only grow, and never past the buffers kept (MaxBases), so the work is
// linear in the code times that.
class AddressFlow {
  public:
    using BasicBlock = IntermediateRepresentation::BasicBlock;
    using INode = IntermediateRepresentation::INode;
    using Operand = IntermediateRepresentation::Operand;
    using Operation = IntermediateRepresentation::Operation;

    struct Set {
        bool None = false;     // a road on which it holds no buffer's address
        bool Several = false;  // a road on which addresses are added otherwise
        bool Merged = false;   // merged at a branch or in a memory word from addresses
        bool Overflow = false; // more bases met than kept
        bool Unknown = false;  // a road on which it may be an address nobody can know
        // Target keys (word << 16 | slot) ascending: a road on which it is
        // that buffer's base plus an offset.
        std::vector<uint32_t> Bases;
        // Two bases added once each, the smaller key first, ascending.
        std::vector<std::pair<uint32_t, uint32_t>> Pairs;

        // An address known to be made from buffers' bases on some road.
        bool HasAddress() const { return Several || !Bases.empty() || !Pairs.empty(); }
        // One buffer's base plus an offset, on the one road there is.
        bool IsOne() const {
            return !None && !Several && !Merged && !Overflow && !Unknown && Bases.size() == 1 && Pairs.empty();
        }
        bool operator==(const Set&) const = default;
    };
    static constexpr std::size_t MaxBases = 64;
    static constexpr std::size_t MaxPairs = 64;

    // Works out the values that roots are made of (and nothing else: other
    // values hold no address). highWords: the analysis of addresses' high
    // words, where odd constant-buffer words are the high halves of bases
    // (named by their even word) and memory words are not followed;
    // otherwise of low words, where even words are bases. calls: what each
    // function a call names may write of memory (null: a call may write
    // anything); guestLocalMemory: the id of the guest's local memory. The
    // other local memories are the translator's own arrays, which passes
    // after this one may write in a callee: a call forgets their words.
    // called: the function is called by another, so what its memory words
    // hold where it starts is the caller's and not known.
    AddressFlow(std::span<BasicBlock* const> blocks, std::span<Operand* const> roots, bool highWords,
                FunctionMemoryWrites* calls = nullptr, int32_t guestLocalMemory = -1, bool called = false);
    AddressFlow(const AddressFlow&) = delete;
    AddressFlow& operator=(const AddressFlow&) = delete;

    const Set& Of(const Operand* value) const;
    // The store whose value a load from local or shared memory reads on
    // every road on which one was stored, or null (none, or several).
    const Operation* OnlyStore(const Operation* load) const;
    // Whether that store comes before the load in the load's block (else
    // it reaches the load from another block, or round a loop).
    bool ReadsStoreBefore(const Operation* load) const;
    // Whether the store is to a word whose loaded value an address is made of.
    bool Follows(const Operation* store) const { return _memoryNodes.contains(store); }
    // The blocks in the order the code runs (reverse postorder from the
    // entry), then those the entry does not reach.
    const std::vector<BasicBlock*>& RunOrder() const { return _order; }

  private:
    // Other: a value of an operation not followed (see OtherSet). Clobber:
    // a write after which the words it may have written are forgotten.
    // Overwrite: a write that may have written one word followed, which
    // then holds what it held or what was written.
    enum class NodeKind : uint8_t { Add, Phi, Load, Store, Clobber, Merge, Other, Overwrite };
    // The store of a memory word: nothing yet, one (its node), or several.
    static constexpr int32_t NoStore = -1;
    static constexpr int32_t ManyStores = -2;
    struct Node {
        NodeKind Kind = NodeKind::Add;
        INode* Ir = nullptr;          // the add, phi, load or store
        // Add, Phi, Load, Other: the value defined; Store: the value stored;
        // Clobber: the value a store may have put in the words it clobbers.
        const Operand* Value = nullptr;
        int32_t SetId = 0;
        // Memory words (and loads): the one operand stored on every road,
        // unless several were.
        const Operand* OnlyValue = nullptr;
        bool ManyValues = false;
        int32_t OnlyStore = NoStore;
        int32_t Reads = -1;           // Load, Overwrite: the memory node it reads, -1 for none
        // Merge: the word and the block it starts, and the memory node of
        // each way in (-1: nothing stored on that way).
        int32_t Location = -1;
        BasicBlock* Block = nullptr;
        std::vector<int32_t> Inputs;
        bool Queued = false;
    };
    // A word: its base and constant (see GlobalToStorage::TryGetMemoryOffsets)
    // in its memory, local or shared (Type) of that id (Memory).
    struct Location {
        const Operand* Base;
        int32_t Constant;
        int32_t Type;
        int32_t Memory;
        bool operator==(const Location&) const = default;
    };
    struct LocationHash {
        std::size_t operator()(const Location& location) const noexcept;
    };
    // The last definition of a memory word in a block so far, with its place.
    struct Def {
        int32_t Node;
        int32_t Sequence;
    };

    static Node MakeNode(NodeKind kind, INode* ir, const Operand* value);
    // The node of a load from a memory word whose one store is known, or null.
    const Node* LoadWithOnlyStore(const Operation* load) const;
    int32_t Intern(Set set);
    int32_t Leaf(const Operand* value) const;
    int32_t SetOfOperand(const Operand* value) const;
    int32_t Sum(int32_t x, int32_t y);
    // What a value of an operation not followed that passes its sources on
    // may hold: an address not known where one of them holds an address,
    // else no address (0 while they are not worked out yet).
    int32_t OtherSet(const Operation* operation) const;
    // Whether source index of node is a value of an operation not followed
    // added to a buffer's base word: it holds no address known, so the sum
    // is that base plus an offset whatever it holds, and it is not worked
    // out (its set is read as SetOfOperand reads one of no node).
    bool OffsetToBase(const INode* node, int index) const;
    // Adds the node of such a value, and what it is made from to the values
    // to work out; one that holds a number or an address not known whatever
    // its sources gets no node.
    void AddOther(const Operand* value, Operation* operation, std::vector<const Operand*>& stack);
    int32_t Join(std::span<const int32_t> sets, bool merge);
    // A set made by Sum or Join, its lists sorted without repeats and cut to
    // the keys kept, interned.
    int32_t Finish(Set set);
    int32_t LocationOf(Operation* operation);
    // A word met before (a word followed or not), or -1.
    int32_t FindLocation(const Location& location) const;
    // The index of a memory met before (type, id), or -1; add: or a new one.
    int32_t MemoryIndex(int32_t type, int32_t id, bool add);
    // What a write may overwrite of the words followed besides the word it
    // stores at (location, -1 for none): single words, and memories any
    // word of which.
    void Overwrites(Operation* operation, int32_t location, std::vector<int32_t>& locations,
                    std::vector<int32_t>& memories);
    // The followed words of a memory (its index, -1 for one not met), or
    // null; past MaxAliasWords of them, null and the memory added to
    // memories, to be written whole.
    const std::vector<int32_t>* FollowedWords(int32_t memory, std::vector<int32_t>& memories);
    // Every followed word of a memory, as FollowedWords.
    void EveryWord(int32_t memory, std::vector<int32_t>& locations, std::vector<int32_t>& memories);
    // The followed words of shared memory id that a write at the word of
    // base and constant (as TryGetMemoryOffsets gives them) may be, but
    // location: those it cannot be told apart from; as FollowedWords.
    void SharedAliases(const Operand* base, int32_t constant, int32_t id, int32_t location,
                       std::vector<int32_t>& locations, std::vector<int32_t>& memories);
    // A word followed, as its location, or -1.
    int32_t Followed(const Location& location) const;
    void Collect(std::span<Operand* const> roots);
    void CollectMemory(BasicBlock* block, std::span<Operation* const> operations,
                       std::vector<std::pair<int32_t, std::pair<int32_t, BasicBlock*>>>& pending);
    int32_t EndOf(int32_t location, const BasicBlock* block) const;
    int32_t ReadAtEntry(int32_t location, BasicBlock* block, std::vector<int32_t>& merges);
    void Link();
    void Solve();
    bool Evaluate(int32_t index);

    static constexpr std::size_t MaxAliasWords = 16;

    bool _highWords;
    FunctionMemoryWrites* _calls;
    int32_t _guestLocalMemory;
    bool _called;
    bool _anyFollowed = false;
    std::vector<BasicBlock*> _order;
    BasicBlock* _entry = nullptr;
    // 0: nothing yet, 1: no address, 2 (Unknown): an address not known. A
    // deque: a set handed out stays where it is while more are added.
    static constexpr int32_t Unknown = 2;
    std::deque<Set> _sets;
    std::unordered_map<uint64_t, std::vector<int32_t>> _setIndex;
    // Per target key: the set of that buffer's base alone.
    mutable std::unordered_map<uint32_t, int32_t> _leaves;
    // The sets a phi or a merge joins, while it is evaluated.
    std::vector<int32_t> _scratch;
    std::vector<Node> _nodes;
    std::unordered_map<const Operand*, int32_t> _valueNodes;
    std::unordered_map<const INode*, int32_t> _memoryNodes; // stores and loads
    // What reads each node: CSR over _nodes.
    std::vector<int32_t> _readerStart;
    std::vector<int32_t> _readers;

    std::unordered_map<Location, int32_t, LocationHash> _locations;
    // The memories met (type, id), and per location its word and its
    // memory's index.
    std::vector<std::pair<int32_t, int32_t>> _memories;
    std::vector<Location> _locationKeys;
    std::vector<int32_t> _locationMemory;
    // Per memory: its followed words, ascending, once a shared write asks.
    std::vector<std::vector<int32_t>> _followedWords;
    bool _followedWordsKnown = false;
    // Per location: its stores, and whether a value followed is loaded
    // from it. Per block in run order: its operations that may read or
    // write local or shared memory, calls included.
    std::vector<std::vector<Operation*>> _stores;
    // Per kind of memory (local, shared): the stores that may write a word
    // other than their own known one, until a word of that kind is followed.
    std::vector<Operation*> _storesElsewhere[2];
    std::vector<bool> _followed;
    std::vector<std::pair<BasicBlock*, std::vector<Operation*>>> _memoryBlocks;
    // Per (location, block): the last store in the block; per (memory,
    // block): the last write in the block that may have changed any of the
    // memory's words.
    std::unordered_map<uint64_t, Def> _ends;
    std::unordered_map<uint64_t, Def> _clobbers;
    // Per (location, block): what the word holds where the block starts.
    std::unordered_map<uint64_t, int32_t> _entries;
};

} // namespace Zerivox::Graphics::Shader::Translation::Optimizations
