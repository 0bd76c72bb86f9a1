#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Zerivox.Graphics.Shader/Decoders/InstOp.h"

namespace Zerivox::Graphics::Shader::Decoders {

class Block;
class PushOpInfo;

// The end of a block: its last instruction and the edges that leave it. A
// way into a block names the end it leaves from, and a split moves the end
// with the last instruction to the right part, so those ways stay right
// without being rewritten (rewriting each successor's list on every split
// costs the square of the code when many blocks share a successor).
struct BlockEnd {
    Block* Holder = nullptr;
};

// A basic block of one decoded function, covering [Address, EndAddress).
// Owned by the DecodedProgram; all links are non-owning.
//
// While its function is decoded, a block's instructions and pushes are
// views (Instructions(), Pushes()) of the Ops and PushOps of the block that
// walked them, so that a split divides them instead of copying the part
// after the split point: code split again and again from its start on
// would otherwise be copied once per split. Complete() makes them the
// block's own once the function is decoded.
class Block {
  public:
    explicit Block(uint64_t address) : Address(address) {}
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    uint64_t Address = 0;    // first word; may be a scheduling word
    uint64_t EndAddress = 0; // just after the last word

    // A falling-through block has its fall-through successor first; a BRA target
    // comes last among the walk's edges; jump-table and pushed targets are
    // appended later.
    std::vector<Block*> Successors;
    // The blocks the ways in leave from, one per way, in the order they were
    // linked: set by Complete() (WaysIn is the list while decoding).
    std::vector<Block*> Predecessors;
    // The ends the ways in leave from (each names the block holding it).
    std::vector<BlockEnd*> WaysIn;
    std::vector<InstOp> Ops;          // in address order, scheduling words left out
    std::vector<PushOpInfo*> PushOps; // SSY/PBK/PCNT/PRET of this block, in address order

    // Where the pop (SYNC, BRK, CONT, RET) ending this block returns: the
    // pushed addresses it takes, each once, in the order the pairing found
    // them. PopFindsNone: some branch stack reaching the pop holds no entry
    // of its kind, so there the pop does nothing: it runs on into the next
    // instruction (PopRunsOn), or, for a RET outside the main function,
    // returns.
    std::vector<uint64_t> PopTargets;
    bool PopFindsNone = false;
    bool PopRunsOn = false;
    // The branch stacks (ids of the function's BranchStackStates) the block
    // is entered with, in the order the pairing met them.
    std::vector<uint32_t> EntryStates;
    // The block's number in the pairing of its function (the order the
    // pairing took it in).
    std::size_t PairingIndex = 0;

    // The pop goes to the same place on every stack that reaches it (or
    // does nothing on all of them), so it needs no run-time choice. Running
    // on into the instruction that is also its one target is one place,
    // whether the target names that instruction or the scheduling word
    // before it (a pop in the last slot of a group runs on across one).
    bool PopIsStatic() const {
        std::size_t places = PopTargets.size();
        if (PopFindsNone) {
            const auto isTarget = [this](uint64_t address) {
                return std::find(PopTargets.begin(), PopTargets.end(), address) != PopTargets.end();
            };
            const bool runsOnToTarget =
                PopRunsOn && (isTarget(EndAddress) || ((EndAddress & 31u) == 0 && isTarget(EndAddress + 8)));
            places += runsOnToTarget ? 0u : 1u;
        }
        return places <= 1u;
    }

    // The instructions and pushes: the walk's views while the function is
    // decoded, Ops and PushOps once it is complete (or when set directly).
    std::span<const InstOp> Instructions() const { return _viewed ? _ops : std::span<const InstOp>(Ops); }
    std::span<PushOpInfo* const> Pushes() const { return _viewed ? _pushes : std::span<PushOpInfo* const>(PushOps); }
    // Makes the block's instructions and pushes views: of its own Ops and
    // PushOps (the walk filled them), or of another block's (a split).
    void View(std::span<const InstOp> ops, std::span<PushOpInfo* const> pushes) {
        _ops = ops;
        _pushes = pushes;
        _viewed = true;
    }
    // The views are of the block's own Ops and PushOps.
    bool ViewsItsOwn() const { return _viewed && _ops.data() == Ops.data() && _pushes.data() == PushOps.data(); }
    // The function is decoded: the viewed instructions and pushes become
    // the block's Ops and PushOps (copied from another block's, or its own
    // cut to the view: so every block that views another's completes
    // before that block), and Predecessors lists the blocks holding the
    // ends of the ways in.
    void Complete();

    // Links from to to: to becomes from's first successor (fallThrough) or
    // its last, and from's end one of to's ways in.
    static void Link(Block* from, Block* to, bool fallThrough);

    // Moves the part of this block from right->Address on into right (a new,
    // empty block that starts inside this one): the instructions and pushes
    // from there on, the end with its edges, and what the pairing found for
    // the pop; this block's one successor becomes right. Constant time but
    // for a search of the split point (the views are divided, not copied).
    // Throws ArgumentException when right->Address is not before the start
    // of this block's last instruction, InvalidOperationException when the
    // block's instructions are not views (its function is complete).
    void Split(Block* right);

    // The last instruction, or a default InstOp when the block has none.
    InstOp GetLastOp() const;

    // The block has instructions and its last one is not an unconditional
    // branch, or is one the translation drops (RunsOn): control falls
    // through to Successors[0].
    bool HasNext() const;

    // For a block ending in BRX: the jump-table targets linked so far
    // (every successor but the fall-through), empty while its table is not
    // read and when it is never found.
    std::span<Block* const> TableTargets() const;

    // The last instruction ends the block but is dropped, doing nothing, so
    // control runs on into the next instruction: an EXIT in a called
    // function, a BRX whose jump table is not found.
    bool RunsOn = false;

    // The block's end: the one it was made with, until a split hands it on.
    BlockEnd* End = &_ownEnd;

  private:
    BlockEnd _ownEnd{this};
    std::span<const InstOp> _ops;
    std::span<PushOpInfo* const> _pushes;
    bool _viewed = false;
};

} // namespace Zerivox::Graphics::Shader::Decoders
