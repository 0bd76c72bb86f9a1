#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "Zerivox.Common/KeyedPointerTable.h"
#include "Zerivox.Graphics.Shader/Decoders/DecodedProgram.h"
#include "Zerivox.Graphics.Shader/Decoders/InstName.h"
#include "Zerivox.Graphics.Shader/Decoders/InstOp.h"

namespace Zerivox::Graphics::Shader {
class IGpuAccessor;
}
namespace Zerivox::Graphics::Shader::Translation {
class ShaderDefinitions;
}

namespace Zerivox::Graphics::Shader::Decoders {

// Decodes Maxwell code into functions of basic blocks, pairs the branch-stack
// pushes with their pops and recovers jump-table targets of indirect branches.
class Decoder {
  public:
    // Decodes the code at startAddress (addresses in the result are relative to
    // it). Code is read only through IGpuAccessor::GetCode and jump tables only
    // through IGpuAccessor::ConstantBuffer1Read. Sets the definitions'
    // indexed-attribute findings. Throws a typed error for code that cannot be
    // decoded (targets outside the code, code that runs past its end, a
    // branch stack too costly to follow, ...). Every way into a block that
    // the decoder finds is one of the block's Predecessors: branches, falling
    // or running on (after an instruction whose test fails or that is
    // dropped, a pop that finds no entry, a lone scheduling word), pops and
    // jump tables. Each function's branch stack is followed as its code is
    // found, round by round (BranchStackPairing); with the IR checks on
    // (IntermediateRepresentation::VerifyIrAfterPasses) the result is
    // checked against pairing the finished blocks again from scratch.
    // Every function walks its own blocks, so code that several functions
    // share is decoded once for each; past MaxInstructions decoded
    // instructions in all, decoding fails with ArgumentOutOfRangeException.
    // That bounds the work and memory of a translation whatever the code is.
    static DecodedProgram Decode(Translation::ShaderDefinitions& definitions, IGpuAccessor& gpuAccessor,
                                 uint64_t startAddress);

    static constexpr uint64_t MaxInstructions = uint64_t{1} << 18;
    // A function whose pops go to different places on different stacks
    // keeps its stack's id at run time: one move per stack that reaches a
    // push or such a pop. It may take this many moves plus half its
    // instruction count; past that, decoding fails with
    // NotImplementedException.
    static constexpr uint64_t TrackedStackMovesBase = 4096;
    // The searches for the load of one BRX's register (Decoder::
    // FindBrxTargetRange), however often its code changes, look at this
    // many instructions and blocks in all; a BRX whose load lies further
    // back is taken as one whose table is not found. A search that finds
    // nothing after meeting a block with no way in yet (but the function's
    // entry) was made before the code leading there was found, and could
    // not see the loads on those paths: such searches spend steps of their
    // own, up to this many for each BRX and each block of the function in
    // all, so they leave the search made once that code is found all of
    // this budget, however many of them there were.
    static constexpr uint64_t JumpTableSearchSteps = 1024;

    // BRK, CONT and SYNC: the instructions that pop the branch stack. Inline:
    // the translation asks it for every instruction it emits.
    static bool IsPopBranch(InstName name) {
        return name == InstName::Brk || name == InstName::Cont || name == InstName::Sync;
    }
    // The pops and RET, which pops the branch stack too: after a PRET it
    // returns to the pushed address (the compiler's early return from the
    // entry point); without one it leaves the function, or in the main
    // function does nothing. Kept apart from IsPopBranch because the
    // translation loop guards RET like any other instruction.
    static bool PopsBranchStack(InstName name) { return IsPopBranch(name) || name == InstName::Ret; }

    // The instruction ends its block and never falls through. A form
    // without a guard (CAL, PLONGJMP) always goes on at its next
    // instruction: a call returns there, whatever bits 16-19 hold.
    static bool IsUnconditionalBranch(const InstOp& op);
    // Whenever it is reached, the instruction does what it does: it has no
    // guard, or its guard is PT not inverted and, for the forms that test
    // it (BRA, BRX, EXIT, KIL and the pops SYNC, BRK, CONT, RET), the
    // condition code always holds. A branch or pop whose test fails does
    // nothing and runs on.
    static bool IsUnconditional(const InstOp& op);

    // State of one Decode shared by the code walk and the passes over a
    // function; the findings go straight into the program being built.
    struct Context {
        Context(DecodedProgram& program, IGpuAccessor& gpuAccessor);

        DecodedProgram& Program;
        IGpuAccessor& GpuAccessor;
        // Bytes of constant buffer 1 the host has; negative when unknown.
        int32_t Cb1Limit;
        // Instructions decoded so far, over all functions.
        uint64_t Instructions = 0;
    };

    using MergeType = Decoders::MergeType;
    static MergeType GetMergeTypeFromPush(InstName name);
    static MergeType GetMergeTypeFromPop(InstName name);

    // The blocks of the function being decoded by address (lookup only).
    using BlockMap = Common::KeyedPointerTable<Block>;

    // Follows the branch stack through the function from its entry, where
    // it is empty, over the given blocks at once, as BranchStackPairing
    // does round by round while a function is decoded; code the entry does
    // not reach is walked from its push blocks in the order given (the
    // pairing's order, PairingIndex, to repeat a decode). Running it again
    // over more blocks recomputes everything but adds no edge twice. True
    // when a pop that finds no entry runs on into an instruction no block
    // of blocks starts at.
    static bool PairBranchStack(DecodedFunction& function, const std::vector<Block*>& blocks, const BlockMap& known,
                                bool isMain);
    // Pairs the blocks again as PairBranchStack does, in a table of stacks
    // of its own, and compares: every block's entry stacks, pop targets and
    // whether its pop finds none or runs on must be what the blocks hold.
    // Leaves the blocks as they were; throws InvalidOperationException
    // (a fault of the decoder) where they differ.
    static void CheckBranchStackPairing(DecodedFunction& function, const std::vector<Block*>& blocks,
                                        const BlockMap& known, bool isMain);

    // (byte offset, entry count) of the constant buffer 1 jump table that the
    // BRX ending block loads its register from; (0, 0) when the load does not
    // have the recognised shape or lies past JumpTableSearchSteps.
    static std::pair<int32_t, int32_t> FindBrxTargetRange(const Block* block, int reg);

    static bool WritesToRegister(const InstOp& op, int reg);
};

} // namespace Zerivox::Graphics::Shader::Decoders
