/*
 * Out-of-line makers of the arena's IR objects, each placed in the store of its kind, plus the
 * slow path of the operand-array bump allocator. That slow path opens runs that double up to a cap
 * and gives long arrays room of their own.
 */
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrArena.h"

#include <algorithm>
#include <utility>

namespace Zerivox::Graphics::Shader::IntermediateRepresentation {

Operation* IrArena::NewOperation(Instruction inst, int32_t index, Operands dests, Operands sources) {
    return _operations.Emplace(*this, inst, index, dests, sources);
}

TextureOperation* IrArena::NewTextureOperation(Instruction inst, SamplerType type, TextureFormat format,
                                               TextureFlags flags, int32_t set, int32_t binding, int32_t index,
                                               Operands dests, Operands sources) {
    return _textureOperations.Emplace(*this, inst, type, format, flags, set, binding, index, dests, sources);
}

// The text is copied into the byte arena, so the comment's view stays valid after the caller's
// string dies.
CommentNode* IrArena::NewComment(std::string_view text) { return _comments.Emplace(*this, CommentText(_bytes.CopyString(text))); }

Operand** IrArena::AllocOperandArraySlow(std::size_t n) {
    constexpr std::size_t FirstRun = 128;
    constexpr std::size_t LargestRun = 2048;
    // A zero-length request returns null and starts no run.
    if (n == 0) return nullptr;
    // The candidate run size doubles from 128 up to 2048. A first request for 40 compares against
    // 128 / 4 = 32, gets its own array, and leaves the run size unchanged.
    const std::size_t run = _arraysRun == 0 ? FirstRun : std::min(LargestRun, _arraysRun * 2);
    // The rest of the current run stays for the arrays that fit it.
    if (n > run / 4) return _bytes.AllocateArray<Operand*>(n);
    _arraysRun = run;
    Operand** array = _bytes.AllocateArray<Operand*>(run);
    _arraysNext = array + n;
    _arraysEnd = array + run;
    return array;
}

PhiNode* IrArena::NewPhi(Operand* dest) { return _phis.Emplace(*this, dest); }

BasicBlock* IrArena::NewBlock() { return _blocks.Emplace(*this); }

Function* IrArena::NewFunction(std::vector<BasicBlock*> blocks, std::string name, bool returnsValue,
                               int inArgumentCount, int outArgumentCount) {
    return _functions.Emplace(std::move(blocks), std::move(name), returnsValue, inArgumentCount,
                                    outArgumentCount);
}

} // namespace Zerivox::Graphics::Shader::IntermediateRepresentation
