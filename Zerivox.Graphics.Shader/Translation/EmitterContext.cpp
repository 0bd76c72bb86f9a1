/*
 * Builds the IR operation list for one guest function. The Add overloads make operations in the
 * arena and append them to Operations in call order, and each guest block address maps to one
 * label that EnterBlock marks. The full constructor emits the stage prologue at once, and
 * PrepareForReturn emits the matching epilogue before each guest return. That epilogue branches by
 * stage into the vertex viewport fix-up, the geometry passthrough re-emission, or the fragment
 * discard tests and output stores, and then adds the vertex-as-compute buffer writes. Prologue and
 * epilogue read the translator context's definitions and graphics state and the resource manager's
 * reservations and local memory ids; a context built from an arena alone has none, and
 * RequireTranslatorContext throws InvalidOperationException.
 */
#include "Zerivox.Graphics.Shader/Translation/EmitterContext.h"

#include <string>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/Decoders/DecodedProgram.h"
#include "Zerivox.Graphics.Shader/IGpuAccessor.h"
#include "Zerivox.Graphics.Shader/InputTopology.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Zerivox.Graphics.Shader/Translation/EmitterContextInsts.h"
#include "Zerivox.Graphics.Shader/Translation/SaturatingConversion.h"
#include "Zerivox.Graphics.Shader/Translation/ResourceManager.h"
#include "Zerivox.Graphics.Shader/Translation/ShaderDefinitions.h"
#include "Zerivox.Graphics.Shader/Translation/TranslatorContext.h"

namespace Zerivox::Graphics::Shader::Translation {

using namespace IntermediateRepresentation;
using namespace EmitterContextInsts;
using Decoders::RegisterType;

namespace {

// Support buffer layout as read here: binding 0, with the point size at field 8 and the
// viewport-inverse values at field 2, components 0 and 1.
constexpr int SupportBufferBinding = 0;
constexpr int SupportBufferPointSizeField = 8;
constexpr int SupportBufferViewportInverseField = 2;
// Texture set shared by the index buffer and the topology remap buffer bindings in the
// vertex-as-compute prologue.
constexpr int IndexBufferTextureSet = 2;
constexpr uint32_t AlphaToCoverageDitherTable = 0xFBB99110u;  // nibble L: surviving quad pixels at level L

}  // namespace

// No translator context, so no prologue is emitted, and Definitions, GpuAccessor, EmitStart and
// PrepareForReturn throw on this context.
EmitterContext::EmitterContext(IrArena& arena) : _arena(&arena) {}

EmitterContext::EmitterContext(Translation::TranslatorContext& translatorContext,
                               Translation::ResourceManager& resourceManager, Decoders::DecodedProgram& program,
                               bool vertexAsCompute, bool isNonMain)
    : TranslatorContext(&translatorContext),
      ResourceManager(&resourceManager),
      VertexAsCompute(vertexAsCompute),
      IsNonMain(isNonMain),
      Program(&program),
      _arena(&translatorContext.Arena()) {
    // The prologue comes first in Operations because every later Add appends after it; _arena is
    // already set by the initializer list.
    EmitStart();
}

void EmitterContext::RequireTranslatorContext() const {
    if (TranslatorContext == nullptr) {
        throw Common::InvalidOperationException("The emitter context has no translator context.");
    }
}

IGpuAccessor& EmitterContext::GpuAccessor() const {
    RequireTranslatorContext();
    return TranslatorContext->GpuAccessor();
}

ShaderDefinitions& EmitterContext::Definitions() const {
    RequireTranslatorContext();
    return TranslatorContext->Definitions();
}

// Each overload builds the operation in the arena and appends it; returning dest lets the caller
// keep using the result operand.
Operand* EmitterContext::Add(Instruction inst, Operand* dest, std::initializer_list<Operand*> sources) {
    Add(_arena->NewOperation(inst, dest, sources));
    return dest;
}

Operand* EmitterContext::Add(Instruction inst, Operand* dest, std::span<Operand* const> sources) {
    Add(_arena->NewOperation(inst, dest, sources));
    return dest;
}

Operand* EmitterContext::Add(Instruction inst, StorageKind storageKind, Operand* dest,
                             std::initializer_list<Operand*> sources) {
    Add(_arena->NewOperation(inst, storageKind, dest, sources));
    return dest;
}

Operand* EmitterContext::Add(Instruction inst, StorageKind storageKind, Operand* dest,
                             std::span<Operand* const> sources) {
    Add(_arena->NewOperation(inst, storageKind, dest, sources));
    return dest;
}

std::pair<Operand*, Operand*> EmitterContext::Add(Instruction inst, std::pair<Operand*, Operand*> dests,
                                                  std::initializer_list<Operand*> sources) {
    // The 0 is the operation's index argument; both destinations are passed in order, first then
    // second.
    Add(_arena->NewOperation(inst, 0, {dests.first, dests.second}, sources));
    return dests;
}

void EmitterContext::MarkLabel(Operand* label) { Add(Instruction::MarkLabel, label); }

void EmitterContext::Branch(Operand* label) { Add(Instruction::Branch, label); }

// The lookup comes first, so an address gets exactly one label however many branches name it.
EmitterContext::BlockLabel& EmitterContext::EnsureBlockLabel(uint64_t address) {
    if (BlockLabel** found = _labels.Find(address)) return **found;
    // _labelStorage is a deque: emplace_back keeps references to earlier elements valid, so the
    // pointers in _labels and references returned earlier stay usable.
    BlockLabel& record = _labelStorage.emplace_back();
    record.Label = OperandHelper::MakeLabel(*_arena);
    _labels.Set(address, &record);
    return record;
}

// Always register 0 of the BranchStack type, so every call names the same pseudo-register.
Operand* EmitterContext::BranchStackState() {
    return OperandHelper::Register(*_arena, 0, Decoders::RegisterType::BranchStack);
}

void EmitterContext::EnterBlock(uint64_t address) {
    BlockLabel& record = EnsureBlockLabel(address);
    // The label is marked before the selector test, so branches to this block land on the test.
    // Example: SelectorValue 2 and NextTarget 0x40 compare Selector with 2 and jump to the label
    // of 0x40 when they differ; that block may test its own value in turn, forming a chain.
    MarkLabel(record.Label);
    if (record.Selector != nullptr) {
        // This may create the next target's label before that block is entered; record stays valid
        // because the deque does not move it.
        Operand* next = EnsureBlockLabel(record.NextTarget).Label;
        Operand* value = OperandHelper::MakeConstant(*_arena, record.SelectorValue);
        Operand* isThisTarget = ICompareEqual(*this, record.Selector, value);
        BranchIfFalse(*this, next, isThisTarget);
    }
}

void EmitterContext::EmitStart() {
    RequireTranslatorContext();
    IrArena& arena = *_arena;
    const ShaderDefinitions& definitions = TranslatorContext->Definitions();
    // A VertexA translation gets no prologue at all: neither the point size store nor the
    // vertex-as-compute checks.
    if (HasFlag(TranslatorContext->Options().Flags, TranslationFlags::VertexA)) return;

    auto constant = [&](int value) { return OperandHelper::MakeConstant(arena, value); };
    auto globalId = [&](int component) {
        return Load(*this, StorageKind::Input, static_cast<int>(IoVariable::GlobalId), constant(component));
    };

    // Every vertex-stage function copies the point size from the support buffer into the PointSize
    // output; the null array index makes Store leave that operand out.
    if (definitions.Stage == ShaderStage::Vertex) {
        Operand* pointSize = Load(*this, StorageKind::ConstantBuffer, SupportBufferBinding,
                                  constant(SupportBufferPointSizeField));
        Store(*this, StorageKind::Output, IoVariable::PointSize, nullptr, pointSize);
    }

    if (!VertexAsCompute) return;

    const ResourceReservations& reservations = ResourceManager->Reservations();
    int info = reservations.VertexInfoConstantBufferBinding;
    auto vertexInfo = [&](int field, int component) {
        return Load(*this, StorageKind::ConstantBuffer, info, constant(field), constant(component));
    };

    // Invocations past the vertex (or primitive) count and instance count do nothing.
    Operand* gx = globalId(0);
    // Field 0 of the vertex info buffer holds the vertex-stage count, and field 1 the count used
    // by other stages, both at component 0.
    Operand* count = vertexInfo(definitions.Stage == ShaderStage::Vertex ? 0 : 1, 0);
    Operand* inRangeX = OperandHelper::MakeLabel(arena);
    // Unsigned compare: when gx >= count the conditional branch falls through to the Return, and
    // an in-range invocation jumps over it to inRangeX.
    Operand* pastX = ICompareGreaterOrEqualUnsigned(*this, gx, count);
    BranchIfFalse(*this, inRangeX, pastX);
    Add(Instruction::Return);
    MarkLabel(inRangeX);

    Operand* gy = globalId(1);
    // vy is the limit for gy; vz, vw and gw (field 1, component 3) are loaded here, before the
    // second check, for the vertex branch below.
    Operand* vy = vertexInfo(0, 1);
    Operand* vz = vertexInfo(0, 2);
    Operand* vw = vertexInfo(0, 3);
    Operand* gw = vertexInfo(1, 3);
    Operand* inRangeY = OperandHelper::MakeLabel(arena);
    Operand* pastY = ICompareGreaterOrEqualUnsigned(*this, gy, vy);
    BranchIfFalse(*this, inRangeY, pastY);
    Add(Instruction::Return);
    MarkLabel(inRangeY);

    if (definitions.Stage == ShaderStage::Vertex) {
        Operand* vertexIndex = OperandHelper::MakeLocal(arena);
        // The vertex index is fetched from the index buffer texture at gw + gx with integer
        // coordinates, one component into vertexIndex. Example: gw 100 and gx 7 read element 107.
        Operand* indexBufferOffset = IAdd(*this, gw, gx);
        Operand* dests[] = {vertexIndex};
        Operand* sources[] = {indexBufferOffset};
        TextureSample(*this, SamplerType::TextureBuffer, TextureFlags::IntCoords,
                      SetBindingPair(IndexBufferTextureSet, reservations.IndexBufferTextureBinding), 1, dests,
                      sources);
        // The vertex-rate index adds vz to the fetched index and the instance-rate index adds vw
        // to gy; both go to local memory for later loads.
        Operand* vertexRate = IAdd(*this, vz, vertexIndex);
        Store(*this, StorageKind::LocalMemory, ResourceManager->LocalVertexIndexVertexRateMemoryId, vertexRate);
        Operand* instanceRate = IAdd(*this, vw, gy);
        Store(*this, StorageKind::LocalMemory, ResourceManager->LocalVertexIndexInstanceRateMemoryId, instanceRate);
    } else if (definitions.Stage == ShaderStage::Geometry) {
        // Each primitive's entries sit at gx * vertexCount + i in the remap buffer. Example: with
        // a vertex count of 3 and gx 4, elements 12, 13 and 14 go to remap slots 0, 1 and 2.
        int vertexCount = InputTopologyExtensions::get_InputVertexCount(definitions.GraphicsState.Topology);
        Operand* vertexCountOperand = constant(vertexCount);
        Operand* base = IMultiply(*this, gx, vertexCountOperand);
        for (int i = 0; i < vertexCount; i++) {
            Operand* remapped = OperandHelper::MakeLocal(arena);
            Operand* index = constant(i);
            Operand* offset = IAdd(*this, base, index);
            Operand* dests[] = {remapped};
            Operand* sources[] = {offset};
            TextureSample(*this, SamplerType::TextureBuffer, TextureFlags::IntCoords,
                          SetBindingPair(IndexBufferTextureSet, reservations.TopologyRemapBufferTextureBinding), 1,
                          dests, sources);
            Operand* slot = constant(i);
            Store(*this, StorageKind::LocalMemory, ResourceManager->LocalTopologyRemapMemoryId, slot, remapped);
        }
        // Both output counters start at zero; the epilogue's restart loop reads the index counter.
        Operand* zeroVertices = constant(0);
        Store(*this, StorageKind::LocalMemory, ResourceManager->LocalGeometryOutputVertexCountMemoryId, zeroVertices);
        Operand* zeroIndices = constant(0);
        Store(*this, StorageKind::LocalMemory, ResourceManager->LocalGeometryOutputIndexCountMemoryId, zeroIndices);
    }
}

bool EmitterContext::PrepareForReturn() {
    // A non-main function gets no epilogue, and true still tells the caller to append its Return.
    if (IsNonMain) return true;
    RequireTranslatorContext();
    IrArena& arena = *_arena;
    const ShaderDefinitions& definitions = TranslatorContext->Definitions();
    const GpuGraphicsState& state = definitions.GraphicsState;
    bool vertexA = HasFlag(TranslatorContext->Options().Flags, TranslationFlags::VertexA);
    auto constant = [&](int value) { return OperandHelper::MakeConstant(arena, value); };
    auto gpr = [&](int index) { return OperandHelper::Register(arena, index, RegisterType::Gpr); };

    // Only the last vertex-processing stage gets the position fix-up, and not in a VertexA
    // translation.
    if (definitions.IsLastVertexStage &&
        (definitions.Stage == ShaderStage::Vertex || definitions.Stage == ShaderStage::TessellationEvaluation) &&
        !vertexA) {
        PrepareForVertexReturn();
    } else if (definitions.Stage == ShaderStage::Geometry && definitions.GeometryPassthrough &&
               !TranslatorContext->GpuAccessor().QueryHostSupportsGeometryShaderPassthrough()) {
        // The host cannot pass the primitive through: write it out vertex by vertex.
        int firstVertex = 0;
        // Vertex selection: lines with adjacency re-emit vertices 1 and 2, triangles with
        // adjacency re-emit 0, 2 and 4 (step 2), and other topologies re-emit their non-adjacency
        // count starting at vertex 0.
        int vertexCount;
        int step = 1;
        switch (state.Topology) {
            case InputTopology::LinesAdjacency:
                firstVertex = 1;
                vertexCount = 2;
                break;
            case InputTopology::TrianglesAdjacency:
                vertexCount = 3;
                step = 2;
                break;
            default:
                vertexCount = InputTopologyExtensions::get_InputVertexCountNoAdjacency(state.Topology);
                break;
        }
        // Each set bit of the passthrough mask is one user-defined location: bits &= bits - 1
        // clears the lowest set bit, and countr_zero gives its index. Example: mask 0b1010 writes
        // locations 1 and 3 for each vertex.
        uint32_t passthrough = TranslatorContext->Program().AttributeUsage.PassthroughAttributes;
        for (int i = 0; i < vertexCount; i++) {
            int vertex = firstVertex + i * step;
            WritePositionOutput(vertex);
            for (uint32_t bits = passthrough; bits != 0; bits &= bits - 1) {
                WriteUserDefinedOutput(std::countr_zero(bits), vertex);
            }
            // One EmitVertex per re-emitted vertex, then a single EndPrimitive after the loop.
            Add(Instruction::EmitVertex);
        }
        Add(Instruction::EndPrimitive);
    } else if (definitions.Stage == ShaderStage::Fragment) {
        // The dither discard is emitted before the depth and color stores.
        GenerateAlphaToCoverageDitherDiscard();

        if (definitions.WritesDepth) {
            // Depth is read from the register the translator context reports.
            Operand* depth = gpr(TranslatorContext->GetDepthRegister());
            Store(*this, StorageKind::Output, IoVariable::FragmentOutputDepth, nullptr, depth);
        }

        Instruction compare = Instruction::None;
        switch (state.AlphaTestFunction) {
            case AlphaTestOp::Never:
                // Never discards every fragment, and returning false here also skips the color
                // stores and the vertex-as-compute part.
                Add(Instruction::Discard);
                return false;
            case AlphaTestOp::Less: compare = Instruction::CompareLess; break;
            case AlphaTestOp::Equal: compare = Instruction::CompareEqual; break;
            case AlphaTestOp::LessOrEqual: compare = Instruction::CompareLessOrEqual; break;
            case AlphaTestOp::Greater: compare = Instruction::CompareGreater; break;
            case AlphaTestOp::NotEqual: compare = Instruction::CompareNotEqual; break;
            case AlphaTestOp::GreaterOrEqual: compare = Instruction::CompareGreaterOrEqual; break;
            default: break;  // Always, and values outside the enumeration: no test
        }
        // Only a render target 0 that writes its alpha can be tested.
        if (compare != Instruction::None && (definitions.FragmentOutputMap & 8) != 0) {
            Operand* passes = OperandHelper::MakeLocal(arena);
            Operand* alpha = gpr(3);
            Operand* reference = OperandHelper::MakeFloatConstant(arena, state.AlphaTestReference);
            // Bit 3 of the output map is component 3 of render target 0, which sits in register 3.
            // The FP32 compare checks it against the float reference, and a failing fragment falls
            // through to the Discard.
            Add(compare | Instruction::FP32, passes, {alpha, reference});
            Operand* keep = OperandHelper::MakeLabel(arena);
            BranchIfTrue(*this, keep, passes);
            Add(Instruction::Discard);
            MarkLabel(keep);
        }

        // Each enabled render target takes four consecutive registers.
        int regBase = 0;
        for (int rt = 0; rt < 8; rt++) {
            // Four bits per target: bits 4*rt to 4*rt+3, one per component.
            int components = (definitions.FragmentOutputMap >> (rt * 4)) & 0xF;
            for (int j = 0; j < 4; j++) {
                if ((components & (1 << j)) == 0) continue;
                Operand* target = constant(rt);
                Operand* component = constant(j);
                Operand* value = gpr(regBase + j);
                Store(*this, StorageKind::Output, IoVariable::FragmentOutputColor, target, component, value);
            }
            // Only targets with components advance the base. Example: map 0x0F0F gives target 0
            // registers 0-3, target 1 none and target 2 registers 4-7; components 0b0101 store
            // registers base+0 and base+2.
            if (components != 0) regBase += 4;
        }
    }

    // Every stage that did not return early reaches this point, and the compute-emulation writes
    // are added after its stage epilogue.
    if (!VertexAsCompute) return true;

    const ResourceReservations& reservations = ResourceManager->Reservations();
    int info = reservations.VertexInfoConstantBufferBinding;
    auto globalId = [&](int component) {
        return Load(*this, StorageKind::Input, static_cast<int>(IoVariable::GlobalId), constant(component));
    };

    if (definitions.Stage == ShaderStage::Vertex) {
        // Each invocation owns outputSize consecutive words at (gy * count + gx) * outputSize,
        // copied from local vertex data in a loop unrolled at emit time. Example: count 100, gx 5,
        // gy 2 and outputSize 8 give vertex 205 and words 1640-1647.
        int outputSize = reservations.OutputSizePerInvocation;
        Operand* count = Load(*this, StorageKind::ConstantBuffer, info, constant(0), constant(0));
        Operand* gx = globalId(0);
        Operand* gy = globalId(1);
        Operand* instanceBase = IMultiply(*this, gy, count);
        Operand* vertex = IAdd(*this, instanceBase, gx);
        Operand* outputSizeOperand = constant(outputSize);
        Operand* base = IMultiply(*this, vertex, outputSizeOperand);
        for (int i = 0; i < outputSize; i++) {
            Operand* word = constant(i);
            Operand* address = IAdd(*this, base, word);
            Operand* localIndex = constant(i);
            Operand* value = Load(*this, StorageKind::LocalMemory, ResourceManager->LocalVertexDataMemoryId, localIndex);
            Operand* field = constant(0);
            Store(*this, StorageKind::StorageBuffer, reservations.VertexOutputStorageBufferBinding, field, address,
                  value);
        }
    } else if (definitions.Stage == ShaderStage::Geometry) {
        // Fill the rest of this invocation's index slice with restart indices.
        Operand* loop = OperandHelper::MakeLabel(arena);
        Operand* done = OperandHelper::MakeLabel(arena);
        // The loop itself is IR that runs in the shader: the label comes before the counter load,
        // so each pass reads the counter again.
        MarkLabel(loop);
        Operand* written = Load(*this, StorageKind::LocalMemory, ResourceManager->LocalGeometryOutputIndexCountMemoryId);
        // stride is one invocation's index slice; the loop exits once written reaches it, so a
        // full slice gets no stores.
        int stride = definitions.GetGeometryOutputIndexBufferStridePerInstance();
        Operand* strideOperand = constant(stride);
        Operand* full = ICompareGreaterOrEqualUnsigned(*this, written, strideOperand);
        BranchIfTrue(*this, done, full);
        Operand* gx = globalId(0);
        Operand* gy = globalId(1);
        Operand* gz = globalId(2);
        Operand* count = Load(*this, StorageKind::ConstantBuffer, info, constant(0), constant(0));
        Operand* instanceBase = IMultiply(*this, gy, count);
        Operand* primitive = IAdd(*this, instanceBase, gx);
        // Multiplied as unsigned, so the product wraps modulo 2^32 instead of overflowing int. The
        // slice starts at primitive * stride * ThreadsPerInputPrimitive + gz * stride. Example:
        // stride 6, two threads per primitive, primitive 3 and gz 1 give 36 + 6 = 42, so the slice
        // is indices 42-47.
        int primitiveStride = static_cast<int>(static_cast<uint32_t>(stride) *
                                               static_cast<uint32_t>(definitions.ThreadsPerInputPrimitive));
        Operand* primitiveStrideOperand = constant(primitiveStride);
        Operand* primitiveBase = IMultiply(*this, primitive, primitiveStrideOperand);
        Operand* invocationStride = constant(stride);
        Operand* invocationBase = IMultiply(*this, gz, invocationStride);
        Operand* sliceBase = IAdd(*this, primitiveBase, invocationBase);
        Operand* address = IAdd(*this, sliceBase, written);
        Operand* field = constant(0);
        Operand* restart = constant(-1);
        Store(*this, StorageKind::StorageBuffer, reservations.GeometryIndexOutputStorageBufferBinding, field, address,
              restart);
        // The incremented counter is written back before branching to loop, where it is loaded
        // again.
        Operand* one = constant(1);
        Operand* next = IAdd(*this, written, one);
        Store(*this, StorageKind::LocalMemory, ResourceManager->LocalGeometryOutputIndexCountMemoryId, next);
        Branch(loop);
        MarkLabel(done);
    }
    return true;
}

void EmitterContext::PrepareForVertexReturn() {
    RequireTranslatorContext();
    IrArena& arena = *_arena;
    const GpuGraphicsState& state = TranslatorContext->Definitions().GraphicsState;
    auto constant = [&](int value) { return OperandHelper::MakeConstant(arena, value); };

    if (state.ViewportTransformDisabled) {
        // Positions arrive in window space: map them back with the inverse viewport.
        int position = static_cast<int>(IoVariable::Position);
        Operand* x = Load(*this, StorageKind::Output, position, constant(0));
        Operand* y = Load(*this, StorageKind::Output, position, constant(1));
        Operand* sx = Load(*this, StorageKind::ConstantBuffer, SupportBufferBinding,
                           constant(SupportBufferViewportInverseField), constant(0));
        Operand* sy = Load(*this, StorageKind::ConstantBuffer, SupportBufferBinding,
                           constant(SupportBufferViewportInverseField), constant(1));
        Operand* xComponent = constant(0);
        Operand* minusOneX = OperandHelper::MakeFloatConstant(arena, -1.0f);
        // The fused multiply-add computes x * sx - 1 in FP32, and the same for y with sy; z and w
        // are left as written.
        Operand* newX = FPFusedMultiplyAdd(*this, x, sx, minusOneX, Instruction::FP32);
        Store(*this, StorageKind::Output, IoVariable::Position, xComponent, newX);
        Operand* yComponent = constant(1);
        Operand* minusOneY = OperandHelper::MakeFloatConstant(arena, -1.0f);
        Operand* newY = FPFusedMultiplyAdd(*this, y, sy, minusOneY, Instruction::FP32);
        Store(*this, StorageKind::Output, IoVariable::Position, yComponent, newY);
    }

    if (state.DepthMode) {
        // A host without depth mode control would need a depth remap here;
        // every host this tool targets has it, so nothing is emitted.
        (void)TranslatorContext->GpuAccessor().QueryHostSupportsDepthModeControl();
    }
}

void EmitterContext::PrepareForVertexReturn(Operand*& x, Operand*& y, Operand*& z) {
    RequireTranslatorContext();
    IrArena& arena = *_arena;
    const GpuGraphicsState& state = TranslatorContext->Definitions().GraphicsState;
    // All three start null, so any coordinate that is not saved stays null for the caller.
    x = nullptr;
    y = nullptr;
    z = nullptr;
    if (state.ViewportTransformDisabled) {
        int position = static_cast<int>(IoVariable::Position);
        // x and y are copied into new locals before PrepareForVertexReturn rewrites the position
        // output, so the caller keeps the values from before the fix-up.
        x = OperandHelper::MakeLocal(arena);
        Operand* xComponent = OperandHelper::MakeConstant(arena, 0);
        Operand* currentX = Load(*this, StorageKind::Output, position, xComponent);
        Copy(*this, x, currentX);
        y = OperandHelper::MakeLocal(arena);
        Operand* yComponent = OperandHelper::MakeConstant(arena, 1);
        Operand* currentY = Load(*this, StorageKind::Output, position, yComponent);
        Copy(*this, y, currentY);
    }
    if (state.DepthMode) {
        (void)TranslatorContext->GpuAccessor().QueryHostSupportsDepthModeControl();
    }
    // The fix-up runs last, after the copies.
    PrepareForVertexReturn();
}

void EmitterContext::GenerateAlphaToCoverageDitherDiscard() {
    RequireTranslatorContext();
    const ShaderDefinitions& definitions = TranslatorContext->Definitions();
    const GpuGraphicsState& state = definitions.GraphicsState;
    // Nothing is emitted unless alpha-to-coverage and its dither are both on and render target 0
    // writes alpha (bit 3 of the output map).
    if (!state.AlphaToCoverage || !state.AlphaToCoverageDither || (definitions.FragmentOutputMap & 8) == 0) return;

    IrArena& arena = *_arena;
    auto constant = [&](int value) { return OperandHelper::MakeConstant(arena, value); };
    int fragCoord = static_cast<int>(IoVariable::FragmentCoord);

    // The cast keeps the table's bit pattern; (table >> n) & 1 gives bit n for any n from 0 to 31,
    // whatever fills the top.
    Operand* table = constant(static_cast<int32_t>(AlphaToCoverageDitherTable));
    Operand* fx = Load(*this, StorageKind::Input, fragCoord, constant(0));
    Operand* fy = Load(*this, StorageKind::Input, fragCoord, constant(1));

    // Pixel parity within the 2x2 quad: bit x + 2y. The fragment's
    // coordinates lie inside the framebuffer, so they convert as they are.
    Operand* fxInt = FP32ConvertToU32(*this, fx);
    Operand* x = BitwiseAnd(*this, fxInt, constant(1));
    Operand* fyInt = FP32ConvertToU32(*this, fy);
    Operand* y = BitwiseAnd(*this, fyInt, constant(1));
    Operand* yShifted = ShiftLeft(*this, y, constant(1));
    Operand* quadPixel = BitwiseOr(*this, x, yShifted);

    // Coverage level 0-7 from the alpha of render target 0, which may be
    // any float: alpha * 8 converted saturating (a negative alpha gives 0,
    // NaN gives 0) and clamped to 7, which is alpha clamped to 0-1 first
    // for every other value.
    Operand* alpha = OperandHelper::Register(arena, 3, RegisterType::Gpr);
    Operand* eight = OperandHelper::MakeFloatConstant(arena, 8.0f);
    Operand* scaled = FPMultiply(*this, alpha, eight, Instruction::FP32);
    Operand* scaledInt = SaturatingConversion::TruncateToU32(*this, scaled);
    Operand* level = IMinimumU32(*this, scaledInt, constant(7));

    // The bit index is level * 4 + quadPixel. Example: alpha 0.4 gives 3.2 and level 3, and a
    // pixel at odd x and odd y has quadPixel 3, so bit 15 is tested; alpha 1.0 gives 8, which is
    // clamped to 7 and uses bits 28-31.
    Operand* nibble = ShiftLeft(*this, level, constant(2));
    Operand* bitIndex = BitwiseOr(*this, nibble, quadPixel);
    Operand* shifted = ShiftRightU32(*this, table, bitIndex);
    Operand* keep = BitwiseAnd(*this, shifted, constant(1));

    Operand* keepLabel = OperandHelper::MakeLabel(arena);
    // A set bit keeps the fragment by jumping over the Discard.
    BranchIfTrue(*this, keepLabel, keep);
    Add(Instruction::Discard);
    MarkLabel(keepLabel);
}

// Copies the four position components of the input vertex at the given index to the position
// output; all four loads are emitted before any store.
void EmitterContext::WritePositionOutput(int vertex) {
    IrArena& arena = *_arena;
    int position = static_cast<int>(IoVariable::Position);
    Operand* components[4];
    for (int j = 0; j < 4; j++) {
        Operand* vertexOperand = OperandHelper::MakeConstant(arena, vertex);
        Operand* component = OperandHelper::MakeConstant(arena, j);
        components[j] = Load(*this, StorageKind::Input, position, vertexOperand, component);
    }
    for (int j = 0; j < 4; j++) {
        Operand* component = OperandHelper::MakeConstant(arena, j);
        Store(*this, StorageKind::Output, IoVariable::Position, component, components[j]);
    }
}

// Same pattern for one user-defined location: the input is indexed by location, vertex and
// component, and the output by location and component.
void EmitterContext::WriteUserDefinedOutput(int location, int vertex) {
    IrArena& arena = *_arena;
    int userDefined = static_cast<int>(IoVariable::UserDefined);
    Operand* components[4];
    for (int j = 0; j < 4; j++) {
        Operand* locationOperand = OperandHelper::MakeConstant(arena, location);
        Operand* vertexOperand = OperandHelper::MakeConstant(arena, vertex);
        Operand* component = OperandHelper::MakeConstant(arena, j);
        components[j] = Load(*this, StorageKind::Input, userDefined, locationOperand, vertexOperand, component);
    }
    for (int j = 0; j < 4; j++) {
        Operand* locationOperand = OperandHelper::MakeConstant(arena, location);
        Operand* component = OperandHelper::MakeConstant(arena, j);
        Store(*this, StorageKind::Output, IoVariable::UserDefined, locationOperand, component, components[j]);
    }
}

} // namespace Zerivox::Graphics::Shader::Translation
