// Bindless handles read from a constant buffer at a run-time index become
// indices into an array of textures.
#include "Zerivox.Graphics.Shader/Translation/Optimizations/BindlessToArray.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "Zerivox.Graphics.Shader/IntermediateRepresentation/BasicBlock.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrArena.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/TextureOperation.h"
#include "Zerivox.Graphics.Shader/Translation/Optimizations/Utils.h"
#include "Zerivox.Graphics.Shader/Translation/ResourceManager.h"

namespace Zerivox::Graphics::Shader::Translation::Optimizations {

using namespace IntermediateRepresentation;
namespace OH = IntermediateRepresentation::OperandHelper;

namespace {

// Every array made here has 32 elements; an index beyond them is clamped.
constexpr int32_t ArrayLength = 32;
// Bit 28 of a packed handle: kind 1, the sampler comes from a word of its own.
constexpr uint32_t SeparateSamplerKind = 0x10000000u;

Operation* DefiningOperation(const Operand* operand) {
    if (operand == nullptr || operand->Definition == nullptr) return nullptr;
    return operand->Definition->AsOperation();
}

// A constant-buffer Load of exactly (binding, 0, vector index, component index).
bool IsCbufLoad(const Operation* op, const ResourceManager& resourceManager, int32_t& slot) {
    return op != nullptr && op->Inst == Instruction::Load && op->StorageKind == StorageKind::ConstantBuffer &&
           op->SourcesCount() == 4 && op->GetSource(0)->IsConstant() &&
           resourceManager.TryGetConstantBufferSlot(op->GetSource(0)->Value, slot) && op->GetSource(1)->IsConstant() &&
           op->GetSource(1)->Value == 0;
}

Operand* InsertBefore(INode* anchor, Instruction inst, Operand* a, Operand* b) {
    IrArena& arena = anchor->AsOperation()->Arena();
    Operand* dest = OH::MakeLocal(arena);
    Operation* operation = arena.NewOperation(inst, dest, {a, b});
    // For the second clean-up, which visits only marked nodes.
    operation->set_Revisit(true);
    anchor->List()->AddBefore(anchor, operation);
    return dest;
}

// Integer operations of their sources alone: a copy of one computes the same
// value wherever its sources hold the same values.
bool IsIndexArithmetic(const Operation* op) {
    if (op == nullptr || op->SourcesCount() != 2 || op->DestsCount() != 1) return false;
    switch (op->Inst) {
    case Instruction::Add:
    case Instruction::Subtract:
    case Instruction::Multiply:
    case Instruction::ShiftLeft:
    case Instruction::ShiftRightU32:
    case Instruction::ShiftRightS32:
    case Instruction::BitwiseAnd:
    case Instruction::BitwiseOr:
    case Instruction::BitwiseExclusiveOr:
        return true;
    default:
        return false;
    }
}

// The most operations copied to compute one access's element: an address
// computed at greater length keeps its handle for the other passes.
constexpr int MaxCopiedOperations = 16;

// Whether a load index can be read at block: it is defined before the block,
// or computed there again by copies of index arithmetic from values that are
// (the address an LDC computes under the same guard as its load, say). The
// operations to copy are added to copies, each once, sources first.
bool CanComputeAt(Operand* value, BasicBlock& block, DefinitionScope& scope, std::vector<Operation*>& copies,
                  int& budget) {
    if (scope.DefinedBefore(value, block)) return true;
    Operation* op = DefiningOperation(value);
    if (!IsIndexArithmetic(op)) return false;
    if (std::find(copies.begin(), copies.end(), op) != copies.end()) return true;
    if (--budget < 0) return false;
    for (Operand* source : op->Sources()) {
        if (!CanComputeAt(source, block, scope, copies, budget)) return false;
    }
    copies.push_back(op);
    return true;
}

} // namespace

// The host fills the array from 64-bit handles: element i is the handle in
// words 2i and 2i + 1 of the constant buffer, so the element of the word
// the guest reads is its word index halved, from word 0 on.
bool BindlessToArray::RunPass(BasicBlock& block, ResourceManager& resourceManager, IGpuAccessor&,
                              DefinitionScope& scope) {
    bool changed = false;
    for (INode* node = block.Operations.First(); node != nullptr;) {
        INode* next = node->ListNext();
        TextureOperation* op = Utils::TextureOperationOf(node);
        node = next;
        if (op == nullptr || !HasFlag(op->Flags, TextureFlags::Bindless) || op->SourcesCount() == 0)
            continue;

        Operand* h = Utils::FindLastOperation(op->GetSource(0), &block, scope);
        // Whether a phi was looked through on the way to the load: then the
        // load and its indices hold on one road into the block only.
        bool traced = h != op->GetSource(0);
        Operation* load = DefiningOperation(h);
        Operand* samplerWord = nullptr;
        if (load != nullptr && load->Inst == Instruction::BitwiseOr && load->SourcesCount() >= 2) {
            Operand* a = Utils::FindLastOperation(load->GetSource(0), &block, scope);
            Operand* b = Utils::FindLastOperation(load->GetSource(1), &block, scope);
            traced |= a != load->GetSource(0) || b != load->GetSource(1);
            if (a->Type == OperandType::ConstantBuffer && DefiningOperation(b) != nullptr) {
                load = DefiningOperation(b);
                samplerWord = a;
            } else if (DefiningOperation(a) != nullptr && b->Type == OperandType::ConstantBuffer) {
                load = DefiningOperation(a);
                samplerWord = b;
            }
        }
        int32_t slot = 0;
        if (!IsCbufLoad(load, resourceManager, slot) || !load->GetSource(2)->IsLocal() ||
            !load->GetSource(3)->IsLocal()) {
            continue;
        }
        // The element is computed next to the texture operation from the
        // load's indices; a traced load's indices may be defined on another
        // road only, and reading them here would read what is not there:
        // they are computed again from what can be read here, or the access
        // is left to the other passes.
        std::vector<Operation*> copies;
        if (traced) {
            int budget = MaxCopiedOperations;
            if (!CanComputeAt(load->GetSource(2), block, scope, copies, budget) ||
                !CanComputeAt(load->GetSource(3), block, scope, copies, budget)) {
                continue;
            }
        }

        uint32_t packedSlot = static_cast<uint32_t>(slot);
        uint32_t packedHandle = 0;
        if (samplerWord != nullptr) {
            packedSlot |= static_cast<uint32_t>(samplerWord->GetCbufSlot() + 1) << 16;
            packedHandle = (static_cast<uint32_t>(samplerWord->GetCbufOffset()) << 14) | SeparateSamplerKind;
        }
        const SetBindingPair binding = resourceManager.GetTextureOrImageBinding(
            op->Inst, op->Type, op->Format, op->Flags & ~TextureFlags::Bindless, static_cast<int32_t>(packedSlot),
            static_cast<int32_t>(packedHandle), ArrayLength, false);
        Utils::MarkForCleanUp(op);
        op->TurnIntoArray(binding);
        changed = true;

        // The copies of the index arithmetic, each reading the copies of its
        // sources.
        std::vector<std::pair<Operand*, Operand*>> copied;
        auto here = [&](Operand* value) {
            for (const auto& [original, copy] : copied) {
                if (original == value) return copy;
            }
            return value;
        };
        for (Operation* original : copies) {
            Operand* copy =
                InsertBefore(op, original->Inst, here(original->GetSource(0)), here(original->GetSource(1)));
            copied.emplace_back(original->GetDest(0), copy);
        }

        // Element = ((vector << 1) + (component >> 1)), at most 31.
        IrArena& arena = op->Arena();
        Operand* shiftLeft = OH::MakeConstant(arena, 1);
        Operand* x = InsertBefore(op, Instruction::ShiftLeft, here(load->GetSource(2)), shiftLeft);
        Operand* shiftRight = OH::MakeConstant(arena, 1);
        Operand* y = InsertBefore(op, Instruction::ShiftRightU32, here(load->GetSource(3)), shiftRight);
        Operand* z = InsertBefore(op, Instruction::Add, x, y);
        Operand* last = OH::MakeConstant(arena, ArrayLength - 1);
        Operand* i = InsertBefore(op, Instruction::MinimumU32, z, last);
        op->SetSource(0, i);
    }
    return changed;
}

bool BindlessToArray::RunPassOgl(BasicBlock& block, ResourceManager& resourceManager) {
    bool changed = false;
    for (INode* node = block.Operations.First(); node != nullptr;) {
        INode* next = node->ListNext();
        TextureOperation* op = Utils::TextureOperationOf(node);
        node = next;
        if (op == nullptr || !HasFlag(op->Flags, TextureFlags::Bindless) || op->SourcesCount() == 0) continue;

        Operation* load = DefiningOperation(op->GetSource(0));
        int32_t slot = 0;
        if (!IsCbufLoad(load, resourceManager, slot) || slot != 2) continue;
        Operation* shift1 = DefiningOperation(load->GetSource(2));
        if (shift1 == nullptr || shift1->Inst != Instruction::ShiftRightU32) continue;
        Operation* shift2 = DefiningOperation(shift1->GetSource(0));
        if (shift2 == nullptr || shift2->Inst != Instruction::ShiftRightU32) continue;
        Operation* add = DefiningOperation(shift2->GetSource(0));
        if (add == nullptr || add->Inst != Instruction::Add || add->SourcesCount() < 2 ||
            !add->GetSource(1)->IsConstant()) {
            continue;
        }
        const int32_t c = add->GetSource(1)->Value;
        const SetBindingPair binding = resourceManager.GetTextureOrImageBinding(
            op->Inst, op->Type, op->Format, op->Flags & ~TextureFlags::Bindless, 2, c / 4, 4, false);
        Utils::MarkForCleanUp(op);
        op->TurnIntoArray(binding);
        changed = true;
        Operand* i = InsertBefore(op, Instruction::ShiftRightU32, add->GetSource(0),
                                  OH::MakeConstant(op->Arena(), 3));
        op->SetSource(0, i);
    }
    return changed;
}

} // namespace Zerivox::Graphics::Shader::Translation::Optimizations
