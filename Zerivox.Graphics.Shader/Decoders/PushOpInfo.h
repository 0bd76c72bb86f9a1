#pragma once
#include "Zerivox.Graphics.Shader/Decoders/InstOp.h"

namespace Zerivox::Graphics::Shader::Decoders {

// A push instruction (SSY, PBK, PCNT, PRET) of a block. Which pops return
// to its address the pairing records on the popping blocks (PopTargets).
class PushOpInfo {
  public:
    explicit PushOpInfo(const InstOp& op) : Op(op) {}
    PushOpInfo(const PushOpInfo&) = delete;
    PushOpInfo& operator=(const PushOpInfo&) = delete;

    InstOp Op;
};

} // namespace Zerivox::Graphics::Shader::Decoders
