#pragma once
#include <cstdint>
#include <deque>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Zerivox.Common/KeyedPointerTable.h"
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
//
// A word's merges stand where its writes meet, as SSA construction places
// phis (the iterated dominance frontier of the blocks that write it), and
// each load finds its store by one walk down the dominator tree; values are
// worked out each after what it reads, so that code without loops takes one
// round. The merges a function's words take are bounded by a budget in
// proportion to the function's size (MergeBudgetPerOperation): a word whose
// merges would not fit in what is left is not followed (its loads hold an
// address not known, as a word forgotten), and what a word's merges cost is
// known before any of its blocks is looked at (the frontiers are worked out
// within the same budget), so that no shape costs more than its code.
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
    // The merges of memory words (their ways in) and the blocks looked at
    // to place them that a function may take, per operation and block.
    static constexpr int64_t MergeBudgetPerOperation = 8;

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
    // hold where it starts is the caller's and not known. blocks (each at
    // its Index) is read again for RunOrder, so it must outlive the flow,
    // its edges unchanged.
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
    bool Follows(const Operation* store) const { return _memoryNodes.Find(Key(store)) >= 0; }
    // Whether any word's loaded value is.
    bool FollowsWords() const { return _anyFollowed; }
    // The blocks in the order the code runs (reverse postorder from the
    // entry), then those the entry does not reach: worked out when first
    // asked for.
    const std::vector<BasicBlock*>& RunOrder() const;

  private:
    // Other: a value of an operation not followed (see OtherSet). Clobber:
    // a write after which the words it may have written are forgotten (and,
    // in a called function, what the caller left in every word where a
    // block of no way in starts). Overwrite: a write that may have written
    // one word followed, which then holds what it held or what was written.
    enum class NodeKind : uint8_t { Add, Phi, Load, Store, Clobber, Merge, Other, Overwrite };
    // The store of a memory word: nothing yet, one (its node), or several.
    static constexpr int32_t NoStore = -1;
    static constexpr int32_t ManyStores = -2;
    // What a load or an overwrite reads: nothing stored on any road (Reads
    // -1, no address), nothing through a merge of roads (which holds nothing
    // yet), or a word past the budget (an address not known); else the node
    // that wrote its word last.
    static constexpr int32_t ReadsNothing = -1;
    static constexpr int32_t ReadsNothingMerged = -2;
    static constexpr int32_t ReadsForgotten = -3;
    struct Node {
        NodeKind Kind = NodeKind::Add;
        // Load: the node it reads is the last write on the road down the
        // chain of blocks of one way in that leads to it (a store there is
        // read as it stands, not through a merge).
        bool ReadsAlong = false;
        bool ManyValues = false;
        bool Queued = false;
        INode* Ir = nullptr;          // the operation
        // Add, Phi, Load, Other: the value defined; Store: the value stored;
        // Clobber, Overwrite: the value a store may have put in the words it
        // writes (null for what is not a store).
        const Operand* Value = nullptr;
        // Memory words (and loads): the one operand stored on every road,
        // unless several were (ManyValues).
        const Operand* OnlyValue = nullptr;
        int32_t SetId = 0;
        int32_t OnlyStore = NoStore;
        int32_t Reads = ReadsNothing; // Load, Overwrite: the memory node it reads, or one of the Reads values
        // Merge: the word (what each way in brings is among its inputs,
        // see Link; ways on which nothing was stored are left out).
        int32_t Location = -1;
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
    // A memory operation of a block that the words followed see: a store,
    // load or overwrite of a word followed (Node, Location), or a write that
    // forgets words (Node; Location -1), those in _overwrittenWords and
    // every word of the memories in _overwrittenMemories from First on.
    struct Event {
        int32_t Node;
        int32_t Location;
        int32_t FirstWord = 0;
        int32_t WordCount = 0;
        int32_t FirstMemory = 0;
        int32_t MemoryCount = 0;
    };
    // The function's blocks with one more node, the start, from which the
    // entry and the blocks the entry does not reach are entered, so that
    // every block has a dominator and nothing is stored at the start.
    struct MemoryGraph;

    static Node MakeNode(NodeKind kind, INode* ir, const Operand* value);
    static uint64_t Key(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }
    // The node of a value, or -1.
    int32_t NodeOf(const Operand* value) const { return _valueNodes.Find(Key(value)); }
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
    int32_t JoinSets(std::span<const int32_t> sets, bool merge);
    // A set made by Sum or Join, its lists sorted (unless they are) without
    // repeats and cut to the keys kept, interned.
    int32_t Finish(Set set, bool sorted = false);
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
    // Groups the followed words by memory and register, once the words
    // followed are all known (a write asks first when its events are
    // gathered).
    void KnowFollowedWords();
    // Every followed word of a memory, as FollowedWords.
    void EveryWord(int32_t memory, std::vector<int32_t>& locations, std::vector<int32_t>& memories);
    // The followed words of shared memory id that a write at the word of
    // base and constant (as TryGetMemoryOffsets gives them) may be, but
    // location: those it cannot be told apart from. Past MaxAliasWords of
    // them, none and the memory added to memories, to be written whole.
    void SharedAliases(const Operand* base, int32_t constant, int32_t id, int32_t location,
                       std::vector<int32_t>& locations, std::vector<int32_t>& memories);
    // A word followed, as its location, or -1.
    int32_t Followed(const Location& location) const;
    void Collect(std::span<Operand* const> roots);
    // What each word loaded back holds where it is loaded: the stores and
    // writes that forget as events per block, the merges, then the walk.
    void PlaceMemory(std::span<BasicBlock* const> blocks);
    // The events, per block position its run of them (start, count), and
    // the blocks that write each word (wordWrites) and that write any word
    // of each memory (memoryWrites), as (word or memory, block) in run order;
    // in a called function the blocks that start with what its caller left
    // (StartsWithCaller) write every word.
    void GatherEvents(std::span<BasicBlock* const> blocks, const MemoryGraph& graph,
                      std::vector<std::pair<int32_t, int32_t>>& eventRuns,
                      std::vector<std::pair<int32_t, int32_t>>& wordWrites,
                      std::vector<std::pair<int32_t, int32_t>>& memoryWrites);
    // Whether, in a called function, what a word holds where the block
    // starts may be what the caller left there: the roads on which nothing
    // was stored in the function start there.
    bool StartsWithCaller(const MemoryGraph& graph, int32_t block) const;
    static void BuildGraph(std::span<BasicBlock* const> blocks, std::span<BasicBlock* const> unreached,
                           MemoryGraph& graph);
    // The merges of each word followed, within the budget (the others are
    // marked forgotten): their nodes, by block position (CSR).
    void PlaceMerges(MemoryGraph& graph, std::span<const std::pair<int32_t, int32_t>> wordWrites,
                     std::span<const std::pair<int32_t, int32_t>> memoryWrites, std::vector<int32_t>& mergeStart,
                     std::vector<int32_t>& merges);
    void Rename(const MemoryGraph& graph, std::span<const std::pair<int32_t, int32_t>> eventRuns,
                std::span<const int32_t> mergeStart, std::span<const int32_t> merges);
    void Link();
    // The nodes each after what it reads, but round loops: by position.
    std::vector<int32_t> EvaluationOrder() const;
    void Solve();
    bool Evaluate(int32_t index);

    static constexpr std::size_t MaxAliasWords = 16;

    bool _highWords;
    FunctionMemoryWrites* _calls;
    int32_t _guestLocalMemory;
    bool _called;
    bool _anyFollowed = false;
    std::span<BasicBlock* const> _blocks;
    mutable std::vector<BasicBlock*> _order;
    // How many blocks of _order the entry reaches.
    mutable std::size_t _reached = 0;
    mutable bool _ordered = false;
    // The function's operations, counted when its memory is gathered.
    int64_t _operationCount = 0;
    // 0: nothing yet, 1: no address, 2 (Unknown): an address not known. A
    // deque: a set handed out stays where it is while more are added.
    static constexpr int32_t Unknown = 2;
    std::deque<Set> _sets;
    // Per hash of a set's contents, the last set interned with it; per set,
    // the one interned before it with the same hash, or -1.
    Common::KeyedTable<int32_t, -1> _setIndex;
    std::vector<int32_t> _sameHash;
    // Per target key: the set of that buffer's base alone.
    mutable Common::KeyedTable<int32_t, -1> _leaves;
    // The sets a phi or a merge joins, while it is evaluated.
    std::vector<int32_t> _scratch;
    // Joins of two sets, by their ids and whether it merges: a memory
    // word's merges join the same few sets over and over.
    Common::KeyedTable<int32_t, -1> _joins;
    std::vector<Node> _nodes;
    // The node of each value and of each memory operation (by Key).
    Common::KeyedTable<int32_t, -1> _valueNodes;
    Common::KeyedTable<int32_t, -1> _memoryNodes; // stores, loads and writes that forget
    // What reads each node and what each node reads: CSR over _nodes.
    std::vector<int32_t> _readerStart;
    std::vector<int32_t> _readers;
    std::vector<int32_t> _inputStart;
    std::vector<int32_t> _inputs;
    // What each merge's ways in bring: (merge, memory node).
    std::vector<std::pair<int32_t, int32_t>> _mergeInputs;

    std::unordered_map<Location, int32_t, LocationHash> _locations;
    // The memories met (type, id), and per location its word and its
    // memory's index.
    std::vector<std::pair<int32_t, int32_t>> _memories;
    std::vector<Location> _locationKeys;
    std::vector<int32_t> _locationMemory;
    // Per memory, once a write asks: its followed words, ascending, and the
    // same grouped by the register they are reached through (null: a fixed
    // word), the groups in the order first met.
    struct WordGroups {
        std::vector<std::pair<const Operand*, std::vector<int32_t>>> Lists;
        std::unordered_map<const Operand*, std::size_t> Index;
    };
    std::vector<std::vector<int32_t>> _followedWords;
    std::vector<WordGroups> _wordGroups;
    bool _followedWordsKnown = false;
    // Per location: its stores, whether a value followed is loaded from it,
    // and whether it was left unfollowed for the budget. Per block in run
    // order: its operations that may read or write local or shared memory,
    // calls included.
    std::vector<std::vector<Operation*>> _stores;
    // Per kind of memory (local, shared): the stores that may write a word
    // other than their own known one, until a word of that kind is followed.
    std::vector<Operation*> _storesElsewhere[2];
    std::vector<bool> _followed;
    std::vector<bool> _forgotten;
    std::vector<std::pair<BasicBlock*, std::vector<Operation*>>> _memoryBlocks;
    // The memory operations the words followed see, block after block by
    // block position, and what each write that forgets overwrites.
    std::vector<Event> _events;
    // The write of what a caller left in every word (see StartsWithCaller),
    // or -1.
    int32_t _callerWrite = -1;
    std::vector<int32_t> _overwrittenWords;
    std::vector<int32_t> _overwrittenMemories;
};

} // namespace Zerivox::Graphics::Shader::Translation::Optimizations
