#pragma once
#include <span>

#include "Zerivox.Graphics.Shader/Decoders/Register.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/BasicBlock.h"

namespace Zerivox::Graphics::Shader::Translation::Ssa {

// Number of dense register keys: GPR 0-254, predicates 0-6, flags 0-3, and
// the one branch-stack id of a function.
constexpr int BranchStackKeyCount = 1;
constexpr int RegisterKeyCount = 266 + BranchStackKeyCount;

// GPR index; predicate index + 255; flag index + 262; branch-stack id
// index + 266. Indices outside a type's range raise
// ArgumentOutOfRangeException (they would address another register's slot).
int GetKeyFromRegister(Decoders::Register reg);
Decoders::Register GetRegisterFromKey(int key);

// Choices of Rename beyond the plain renaming.
struct RenameOptions {
    // A register write that copies a local the emitters made makes the
    // register's value that local itself, and the copy goes, instead of the
    // register getting a new local that copy propagation would replace by
    // the copied one later. Emitter locals have one definition each, which
    // copy propagation relies on as well. Copies the multiply-add matcher
    // could stop at stay (it runs before copy propagation).
    bool BindLocalCopies = false;
};

// Rewrites the guest registers of the blocks into SSA form in place: every
// register write gets its own new local, every read the definition that
// reaches it (phis are inserted on demand, reads nothing reaches become
// Undefined). Needs the immediate dominators (the frontiers it works out
// itself, see Dominance::IteratedFrontier); blocks[i]->Index must
// be i. Afterwards no operation has a Register operand.
void Rename(std::span<IntermediateRepresentation::BasicBlock* const> blocks, RenameOptions options = {});

} // namespace Zerivox::Graphics::Shader::Translation::Ssa
