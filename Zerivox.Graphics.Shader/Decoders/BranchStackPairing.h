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
// The walk goes over (block, stack) pairs, each once, and keeps them from
// one round of decoding to the next: a round tells it the blocks it placed,
// the blocks it split and those that got jump-table targets, and the walk
// goes on from there. So a function whose code is found bit by bit (a chain
// of jump tables, say) costs what it would cost found at once.
class BranchStackPairing {
  public:
    // known: the function's blocks by address. A RET that finds no PRET
    // returns from the function, except in the main function (isMain),
    // where it does nothing.
    BranchStackPairing(DecodedFunction& function, const Decoder::BlockMap& known, bool isMain);
    BranchStackPairing(const BranchStackPairing&) = delete;
    BranchStackPairing& operator=(const BranchStackPairing&) = delete;

    // A block placed since the last Continue, walked and linked.
    void AddBlock(Block* block);
    // left was split since the last Continue: right, a new block, now ends it.
    void Split(Block* left, Block* right);
    // The block got successors since the last Continue (a jump table).
    void SuccessorsAdded(Block* block);

    // A pop that finds no entry runs on into Address, where no block starts
    // yet; From is the pop's address.
    struct RunOn {
        uint64_t Address;
        uint64_t From;
    };
    // Walks what changed since the last call. With unreachedCode, also
    // code the function's entry does not reach, from each push block
    // nothing reached, with an empty stack: only once the reached code is
    // complete can the two be told apart, so callers pass it once nothing
    // else changes, and it stays on. Returns where pops run on into code
    // not decoded yet: the caller decodes it and calls again.
    // Throws NotImplementedException past the walk's budget (a multiple of
    // the blocks and pushes given) or for a pop that looks below
    // BranchStackStates::LargestDepth entries.
    const std::vector<RunOn>& Continue(bool unreachedCode);

    // Some pop edge was added since the last call (a block got a new way in).
    bool TakeEdgesAdded() {
        const bool added = _edgesAdded;
        _edgesAdded = false;
        return added;
    }

  private:
    // An edge from the pop at address pop to the block at address to, as
    // one key: keyed by the pop's own address, which a split of its block
    // does not change. Code addresses stay below 2^32 (the decoder takes no
    // more code than that).
    static uint64_t EdgeKey(uint64_t pop, uint64_t to) { return pop << 32 | (to & 0xFFFFFFFFu); }

    std::optional<InstOp> Walk();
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

    std::vector<Block*> _blocks; // by PairingIndex
    // The (block, stack) pairs met so far, each to its block.
    Common::KeyedPointerTable<Block> _visited;
    std::vector<uint64_t> _work;
    std::vector<Block*> _revisit;
    // Pops waiting for the code they run on into, and the caller's requests.
    std::vector<Block*> _waiting;
    Common::KeyedPointerTable<Block> _waitingPops; // by the pop's address
    std::vector<RunOn> _runOns;
    // The edges made (to their target), and the targets recorded in a
    // pop's PopTargets, by EdgeKey.
    Common::KeyedPointerTable<Block> _edges;
    Common::KeyedPointerTable<Block> _popTargets;
    uint64_t _steps = 0;
    uint64_t _budget = 0;
    bool _started = false;
    bool _unreached = false;
    std::size_t _unreachedUpTo = 0;
    bool _edgesAdded = false;
};

} // namespace Zerivox::Graphics::Shader::Decoders
