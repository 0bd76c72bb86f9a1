#pragma once
#include <cstdint>
#include <functional>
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
    // jump tables. Each function's branch stack is followed once, as its
    // code is found (BranchStackPairing).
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

    // BRK, CONT and SYNC: the instructions that pop the branch stack. Inline:
    // the translation asks it for every instruction it emits.
    static bool IsPopBranch(InstName name) {
        return name == InstName::Brk || name == InstName::Cont || name == InstName::Sync;
    }

    // The instruction ends its block and never falls through.
    static bool IsUnconditionalBranch(const InstOp& op);
    // Guard PT not inverted and, for the forms that test it (BRA, BRX, EXIT,
    // KIL and the pops SYNC, BRK, CONT, RET), the condition code always
    // true: a branch or pop whose test fails does nothing and runs on.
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
    // it is empty, over the given blocks (in address order) at once, as
    // BranchStackPairing does round by round while a function is decoded.
    // Running it again over more blocks recomputes everything but adds no
    // edge twice. True when a pop that finds no entry runs on into an
    // instruction no block of blocks starts at.
    static bool PairBranchStack(DecodedFunction& function, const std::vector<Block*>& blocks, const BlockMap& known,
                                bool isMain);

    // Reads the jump tables of BRX blocks not resolved yet and links their
    // targets (getBlock creates and queues unknown ones). True when a table was
    // found, so the caller walks the new blocks and runs both passes again.
    // Blocks whose table was read are appended to linked when given.
    static bool FindBrxTargets(Context& context, const std::vector<Block*>& blocks,
                               const std::function<Block*(uint64_t)>& getBlock,
                               std::vector<Block*>* linked = nullptr);

    // (byte offset, entry count) of the constant buffer 1 jump table that the
    // BRX ending block loads its register from; (0, 0) when the load does not
    // have the recognised shape.
    static std::pair<int32_t, int32_t> FindBrxTargetRange(const Block* block, int reg);

    static bool WritesToRegister(const InstOp& op, int reg);
};

} // namespace Zerivox::Graphics::Shader::Decoders
