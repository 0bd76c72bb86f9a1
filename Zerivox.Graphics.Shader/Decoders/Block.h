#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Zerivox.Graphics.Shader/Decoders/InstOp.h"

namespace Zerivox::Graphics::Shader::Decoders {

class PushOpInfo;

// A basic block of one decoded function, covering [Address, EndAddress).
// Owned by the DecodedProgram; all links are non-owning.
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
    std::vector<Block*> Predecessors;
    std::vector<Block*> Successors;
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

    // Moves the part of this block from right->Address on into right (a new,
    // empty block that starts inside this one). Throws ArgumentException when
    // right->Address is not before the start of this block's last instruction.
    void Split(Block* right);

    // The last instruction, or a default InstOp when the block has none.
    InstOp GetLastOp() const;

    // The block has instructions and its last one is not an unconditional
    // branch, or is one the translation drops (RunsOn): control falls
    // through to Successors[0].
    bool HasNext() const;

    // The last instruction ends the block but is dropped, doing nothing, so
    // control runs on into the next instruction: an EXIT in a called
    // function, a BRX whose jump table is not found.
    bool RunsOn = false;
};

} // namespace Zerivox::Graphics::Shader::Decoders
