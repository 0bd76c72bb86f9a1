#pragma once
#include "Zerivox.Common/OrderedMap.h"
#include "Zerivox.Graphics.Shader/Decoders/InstOp.h"

namespace Zerivox::Graphics::Shader::Decoders {

class Block;

// A push instruction (SSY, PBK, PCNT, PRET) of a block and the blocks whose
// pop instruction returns to its target. A consumer that pops one of several
// pushes keeps one selector value (a branch-stack pseudo-register, renamed
// into SSA like any register): every push it consumes writes its id there,
// so the pop dispatches on the push that actually ran last on each path.
class PushOpInfo {
  public:
    explicit PushOpInfo(const InstOp& op) : Op(op) {}
    PushOpInfo(const PushOpInfo&) = delete;
    PushOpInfo& operator=(const PushOpInfo&) = delete;

    InstOp Op;
    // Consumer block -> this push's id among the consumer's sync targets
    // (SyncTarget::PushOpId), in the order the pairs were found.
    Common::OrderedMap<Block*, int32_t> Consumers;
};

} // namespace Zerivox::Graphics::Shader::Decoders
