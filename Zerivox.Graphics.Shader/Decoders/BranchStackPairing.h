#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "Zerivox.Common/KeyedPointerTable.h"
#include "Zerivox.Graphics.Shader/Decoders/Block.h"
#include "Zerivox.Graphics.Shader/Decoders/DecodedFunction.h"
#include "Zerivox.Graphics.Shader/Decoders/Decoder.h"

namespace Zerivox::Graphics::Shader::Decoders {

// Follows the branch stack through one function while the function is
// being decoded, to find where each pop (SYNC, BRK, CONT, RET) returns: every
// pop gets its PopTargets (with an edge to each) and PopFindsNone/PopRunsOn
// (with an edge to the instruction it runs on into), every block its
// EntryStates, and the function the stacks they name.
//
// The walk goes over (block, stack) pairs, taking each pair once when it
// first meets it and again whenever the block gets a new way on, and keeps
// them from one round of decoding to the next: the decoder hands it every
// block it places and every new edge leaving a block it has (the edges the
// pairing makes itself it follows on its own), and the walk goes on from
// there. So a function whose code is found bit by bit (a chain of jump
// tables, say) costs what it would cost found at once, and ends as pairing
// the finished blocks from scratch does (Decoder::PairBranchStack).
class BranchStackPairing {
  public:
    // How the pairing links a pop to where it goes: the decoder's one place
    // for edges, or a plain Block::Link.
    class Links {
      public:
        virtual void Link(Block* from, Block* to) = 0;

      protected:
        ~Links() = default;
    };

    // known: the function's blocks by address; states: the table its
    // stacks are kept in (the function's BranchStack while decoding). A RET
    // that finds no PRET returns from the function, except in the main
    // function (isMain), where it does nothing.
    BranchStackPairing(DecodedFunction& function, BranchStackStates& states, const Decoder::BlockMap& known,
                       bool isMain, Links& links);
    BranchStackPairing(const BranchStackPairing&) = delete;
    BranchStackPairing& operator=(const BranchStackPairing&) = delete;

    // A block placed since the last Continue, walked and linked. What an
    // earlier pairing of it found (its PopTargets and their edges) stays.
    void AddBlock(Block* block);
    // right was split off left, a block the pairing has: what was found
    // for the pop moved into it, and its edges are known already.
    void AddSplitPart(Block* left, Block* right);
    // A block the pairing has got a new successor since the last Continue.
    void SuccessorsAdded(Block* block);
    // The block was given to the pairing.
    bool Pairs(const Block* block) const {
        return block->PairingIndex < _blocks.size() && _blocks[block->PairingIndex] == block;
    }
    // The blocks in the order they were given (their PairingIndex).
    const std::vector<Block*>& Blocks() const { return _blocks; }

    // A pop that finds no entry runs on into Address, where no block starts
    // yet; From is the pop's address.
    struct RunOn {
        uint64_t Address;
        uint64_t From;
    };
    // Walks what changed since the last call. With complete (the caller
    // has nothing left to walk, read or drop), also code the function's
    // entry does not reach: from each push block nothing reached so far, in
    // the order the blocks were given, with an empty stack, one after the
    // other. Only once the reached code is complete can the two be told
    // apart; and since each such walk decides which later push blocks are
    // still unreached, the walks stop after one whose pops run on into code
    // not decoded yet. Returns where pops run on into code not decoded yet:
    // the caller decodes it and calls again.
    // Throws NotImplementedException past the walk's budget (a multiple of
    // the blocks and pushes given) or for a pop that looks below
    // BranchStackStates::LargestDepth entries.
    const std::vector<RunOn>& Continue(bool complete);

  private:
    // An edge from the pop at address pop to the block at address to, as
    // one key: keyed by the pop's own address, which a split of its block
    // does not change. Code addresses stay below 2^32 (the decoder takes no
    // more code than that).
    static uint64_t EdgeKey(uint64_t pop, uint64_t to) { return pop << 32 | (to & 0xFFFFFFFFu); }

    void Enter(Block* block, std::size_t blockCount);
    // Forgets every stack and walks from the entry again, keeping depth
    // entries.
    void WalkAgain(uint32_t depth);
    std::optional<InstOp> Walk(bool complete);
    std::optional<InstOp> Drain();
    // Takes the block with one stack it is entered with (entering: met for
    // the first time). Returns the pop that had to look below the entries
    // kept, or nothing.
    std::optional<InstOp> Take(Block* block, uint32_t state, bool entering);
    void Visit(Block* block, uint32_t state);
    void Link(Block* from, uint64_t pop, Block* to);
    // The block at address, which must be among those paired; missing is
    // the internal fault when it is not.
    Block* Paired(uint64_t address, const char* missing) const;

    DecodedFunction& _function;
    BranchStackStates& _states;
    const Decoder::BlockMap& _known;
    const bool _isMain;
    Links& _links;

    std::vector<Block*> _blocks; // by PairingIndex
    // The (block, stack) pairs met so far, each to its block.
    Common::KeyedPointerTable<Block> _visited;
    std::vector<uint64_t> _work;
    // Blocks to take again with every stack they hold, each listed once
    // (_revisitListed, by PairingIndex).
    std::vector<Block*> _revisit;
    std::vector<bool> _revisitListed;
    // Pops waiting for the code they run on into (once each, by the pop's
    // address), and the caller's requests.
    std::vector<Block*> _waiting;
    Common::KeyedPointerTable<Block> _waitingPops;
    std::vector<RunOn> _runOns;
    // The edges made (to their target), and the targets recorded in a
    // pop's PopTargets, by EdgeKey.
    Common::KeyedPointerTable<Block> _edges;
    Common::KeyedPointerTable<Block> _popTargets;
    uint64_t _steps = 0;
    uint64_t _budget = 0;
    bool _started = false;
    // The push blocks before this index were looked at for the walk of
    // code nothing reaches; those walked from an empty stack (by
    // PairingIndex).
    std::size_t _seededUpTo = 0;
    std::vector<bool> _seeded;
    // A split made a block walked from an empty stack no push block.
    bool _walkAgain = false;
};

} // namespace Zerivox::Graphics::Shader::Decoders
