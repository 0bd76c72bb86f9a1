/*
 * Rewrites the input and output accesses of a vertex shader that runs as compute. RunPass picks
 * each Input or Output Load and each Output Store whose variable operand is a constant. Outputs go
 * to local vertex data at the layout's word offset. Built-in inputs are rebuilt from the vb_info
 * constant buffer, the vertex indices the prologue left in local memory, and the invocation's
 * global id. User attributes become texel fetches from a buffer texture per location. Replacement
 * code is inserted before the original operation, which is then deleted, and RunPass returns a
 * node of the replacement from which the walk continues.
 */
#include "Zerivox.Graphics.Shader/Translation/Transforms/VertexToCompute.h"

#include <bit>
#include <string>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/IGpuAccessor.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IoVariable.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/TextureOperation.h"
#include "Zerivox.Graphics.Shader/Translation/Optimizations/Utils.h"
#include "Zerivox.Graphics.Shader/Translation/ResourceManager.h"
#include "Zerivox.Graphics.Shader/Translation/ShaderDefinitions.h"
#include "Zerivox.Graphics.Shader/Translation/Transforms/InsertionPoint.h"
#include "Zerivox.Graphics.Shader/Translation/Transforms/StageAsCompute.h"

namespace Zerivox::Graphics::Shader::Translation::Transforms {

using namespace IntermediateRepresentation;

namespace {

// Fields of "vb_info" (VertexInfoBuffer) read here.
constexpr int32_t VertexCountsField = 0;
// In VertexStrides, component 0 of a location's entry is its stride, and components 0 to 3 also
// serve as the per-component presence flags read in CopyMasked. In VertexOffsets, component 0 is
// the first element and component 1 is the per-instance flag.
constexpr int32_t VertexStridesField = 2;
constexpr int32_t VertexOffsetsField = 3;
constexpr int32_t BaseVertexComponent = 2;
constexpr int32_t BaseInstanceComponent = 3;
constexpr int32_t VertexBufferTextureSet = 2;
// GenerateAttributeFetch accepts locations 0 to 31. A location also indexes
// GraphicsState.AttributeTypes and is added to the reserved buffer-texture base binding.
constexpr int32_t AttributeCount = 32;

// vb_info.vertex_counts component `component` into dest.
Operand* LoadVertexCounts(InsertionPoint& at, const ResourceManager& resourceManager, int32_t component,
                          Operand* dest) {
    Operand* binding = at.Const(resourceManager.Reservations().VertexInfoConstantBufferBinding);
    Operand* field = at.Const(VertexCountsField);
    Operand* index = at.Const(component);
    return at.Load(StorageKind::ConstantBuffer, dest, {binding, field, index});
}

// vb_info field `field` (an array by attribute location), element `location`, component `component`.
Operand* LoadAttributeInfo(InsertionPoint& at, const ResourceManager& resourceManager, int32_t field, int32_t location,
                           int32_t component) {
    Operand* binding = at.Const(resourceManager.Reservations().VertexInfoConstantBufferBinding);
    Operand* fieldIndex = at.Const(field);
    Operand* element = at.Const(location);
    Operand* index = at.Const(component);
    // Every operand is a constant, including the location and component, so this load never needs
    // the dynamic indexing that VectorComponentSelect rewrites.
    return at.Load(StorageKind::ConstantBuffer, {binding, fieldIndex, element, index});
}

Operand* LoadGlobalIdY(InsertionPoint& at, Operand* dest) {
    Operand* variable = at.Const(static_cast<int32_t>(IoVariable::GlobalId));
    Operand* component = at.Const(1);
    // The y of the global id is used as the instance number, here and in
    // GenerateInstanceIndexLoad.
    return at.Load(StorageKind::Input, dest, {variable, component});
}

Operand* GenerateBaseVertexLoad(InsertionPoint& at, const ResourceManager& resourceManager, Operand* dest) {
    return LoadVertexCounts(at, resourceManager, BaseVertexComponent, dest);
}

Operand* GenerateBaseInstanceLoad(InsertionPoint& at, const ResourceManager& resourceManager, Operand* dest) {
    return LoadVertexCounts(at, resourceManager, BaseInstanceComponent, dest);
}

Operand* GenerateVertexIdVertexRateLoad(InsertionPoint& at, const ResourceManager& resourceManager, Operand* dest) {
    // Both vertex-rate and instance-rate indices are only read from the local memories the
    // prologue fills. This pass never stores to them.
    Operand* memory = at.Const(resourceManager.LocalVertexIndexVertexRateMemoryId);
    return at.Load(StorageKind::LocalMemory, dest, {memory});
}

Operand* GenerateVertexIdInstanceRateLoad(InsertionPoint& at, const ResourceManager& resourceManager, Operand* dest) {
    Operand* memory = at.Const(resourceManager.LocalVertexIndexInstanceRateMemoryId);
    return at.Load(StorageKind::LocalMemory, dest, {memory});
}

// The vertex index of the real pipeline (gl_VertexIndex) already holds the
// base vertex: the prologue stores base vertex + index-buffer value as the
// vertex-rate index, the same index the attribute fetches use. Adding the
// base vertex again would count it twice.
Operand* GenerateVertexIndexLoad(InsertionPoint& at, const ResourceManager& resourceManager, Operand* dest) {
    // VertexId and VertexIndex both reach this function from RunPass, so both yield the same
    // value.
    return GenerateVertexIdVertexRateLoad(at, resourceManager, dest);
}

// Instance number without the base instance: the y of the invocation.
Operand* GenerateInstanceIdLoad(InsertionPoint& at, Operand* dest) { return LoadGlobalIdY(at, dest); }

Operand* GenerateInstanceIndexLoad(InsertionPoint& at, const ResourceManager& resourceManager, Operand* dest) {
    // Unlike InstanceId, this includes the base instance. For example, base instance 5 and
    // invocation y 2 give 7, while InstanceId gives 2.
    Operand* base = GenerateBaseInstanceLoad(at, resourceManager, at.NewLocal());
    Operand* instance = LoadGlobalIdY(at, at.NewLocal());
    return at.Op(Instruction::Add, dest, {base, instance});
}

// Texel index of component `component` of attribute `location` for this invocation:
// first element + (per-instance ? instance index : vertex index) * stride + component.
Operand* GenerateVertexOffset(InsertionPoint& at, const ResourceManager& resourceManager, int32_t location,
                              int32_t component) {
    // Both indices are loaded because the per-instance flag is only known at run time. Example:
    // first 100, per-instance 0, vertex index 7, stride 4, component 2 gives 100 + 7 * 4 + 2 =
    // 130.
    Operand* vertexRate = GenerateVertexIdVertexRateLoad(at, resourceManager, at.NewLocal());
    Operand* instanceRate = GenerateVertexIdInstanceRateLoad(at, resourceManager, at.NewLocal());
    Operand* first = LoadAttributeInfo(at, resourceManager, VertexOffsetsField, location, 0);
    Operand* perInstance = LoadAttributeInfo(at, resourceManager, VertexOffsetsField, location, 1);
    Operand* index = at.Op(Instruction::ConditionalSelect, {perInstance, instanceRate, vertexRate});
    Operand* stride = LoadAttributeInfo(at, resourceManager, VertexStridesField, location, 0);
    Operand* scaled = at.Op(Instruction::Multiply, {index, stride});
    Operand* offset = at.Op(Instruction::Add, {first, scaled});
    // Component 0 adds nothing. Packed attributes always pass 0 here and choose their channel with
    // the fetch mask instead.
    if (component == 0) {
        return offset;
    }
    Operand* componentOffset = at.Const(component);
    return at.Op(Instruction::Add, {offset, componentOffset});
}

// Whether the raw bits fetched for an attribute are an integer: integer
// attributes, and scaled ones, which the attribute emitter converts to float
// only after the fetch.
bool IsIntegerAttribute(const ShaderDefinitions& definitions, int32_t location) {
    // The attribute type is masked with BaseKindMask before comparing, so only its base kind
    // decides the answer.
    constexpr uint8_t BaseKindMask = 0x3F;
    auto type = static_cast<AttributeType>(
        static_cast<uint8_t>(definitions.GraphicsState.AttributeTypes[static_cast<std::size_t>(location)]) &
        BaseKindMask);
    return type == AttributeType::Sint || type == AttributeType::Uint || type == AttributeType::Sscaled ||
           type == AttributeType::Uscaled;
}

// After `fetch`: dest = the attribute has component `component` ? fetched : default.
// A missing y or z reads 0 and a missing w reads 1, as the real pipeline
// fills them: float 1.0 for float attributes, integer 1 for integer and
// scaled ones (a scaled 1 becomes 1.0 when the emitter converts it).
Operation* CopyMasked(INode* fetch, const ResourceManager& resourceManager, const ShaderDefinitions& definitions,
                      int32_t location, int32_t component, Operand* dest, Operand* fetched) {
    InsertionPoint at = InsertionPoint::After(fetch);
    // The presence flag for this component is the select condition. When it is false, the fetched
    // texel is ignored and the fallback is used.
    Operand* present = LoadAttributeInfo(at, resourceManager, VertexStridesField, location, component);
    int32_t missing = 0;
    // For x, y and z the fallback 0 has the same bits as integer 0 and float 0.0. Only w needs the
    // attribute's type to choose between integer 1 and the bits of 1.0f.
    if (component == 3) {
        missing = IsIntegerAttribute(definitions, location) ? 1 : std::bit_cast<int32_t>(1.0f);
    }
    Operand* fallback = at.Const(missing);
    at.Op(Instruction::ConditionalSelect, dest, {present, fetched, fallback});
    // This is returned so that RunPass resumes after the select and does not revisit the loads
    // inserted before it.
    return at.Last();
}

// After `fetch`: sign-extends the low `bits` bits of `fetched` into dest, and
// when `normalize` also scales them to a float by 1 / 2^(bits - 1).
void CopySignExtendedNormalized(INode* fetch, int32_t bits, bool normalize, Operand* dest, Operand* fetched) {
    InsertionPoint at = InsertionPoint::After(fetch);
    // With bits = 10 both shifts are by 22. The field's top bit lands on bit 31, and the
    // arithmetic right shift brings it back sign-extended, so a field of all ones becomes -1.
    Operand* shiftLeft = at.Const(32 - bits);
    Operand* shifted = at.Op(Instruction::ShiftLeft, {fetched, shiftLeft});
    Operand* shiftRight = at.Const(32 - bits);
    // Without normalize, the sign-extended value is the result and is written straight to dest.
    Operand* extended = normalize ? at.NewLocal() : dest;
    at.Op(Instruction::ShiftRightS32, extended, {shifted, shiftRight});
    if (!normalize) {
        return;
    }
    Operand* asFloat = at.Op(Instruction::ConvertS32ToFP32, {extended});
    // With bits = 10 the scale is 1/512, so -1 becomes -1/512. With bits = 2 (the w field) it is
    // 1/2, so -2 becomes -1.0.
    const float scale = 1.0f / static_cast<float>(1u << (bits - 1));
    Operand* factor = at.Const(std::bit_cast<int32_t>(scale));
    // The factor is a float stored as its bit pattern in an integer constant, and the multiply is
    // flagged FP32 to match the converted value.
    at.Op(Instruction::Multiply | Instruction::FP32, dest, {asFloat, factor});
}


// Replaces the attribute load `load` (sources UserDefined, location,
// component) by a texel fetch from the attribute's buffer texture; returns
// the node from which the walk continues.
INode* GenerateAttributeFetch(const TransformContext& context, Operation* load) {
    // Only the plain form is handled: one destination, with the location and component as
    // constants. Anything else is passed to ThrowUnsupported.
    if (load->SourcesCount() != 3 || load->DestsCount() != 1 || !load->GetSource(1)->IsConstant() ||
        !load->GetSource(2)->IsConstant()) {
        // Attributes addressed through a register would need a fetch from a
        // buffer texture chosen at run time.
        StageAsCompute::ThrowUnsupported(context.GpuAccessor, "vertex", "input", IoVariable::UserDefined);
    }
    const int32_t location = load->GetSource(1)->Value;
    const int32_t component = load->GetSource(2)->Value;
    // Bounds the location and component before the location indexes AttributeTypes and forms a
    // binding. An out-of-range value throws with both numbers in the message.
    if (location < 0 || location >= AttributeCount || component < 0 || component > 3) {
        throw Common::ArgumentOutOfRangeException("Vertex attribute " + std::to_string(location) + " component " +
                                                  std::to_string(component) + " is out of range.");
    }
    const ShaderDefinitions& definitions = context.Definitions;
    const ResourceManager& resourceManager = context.ResourceManager;
    // Each attribute location has its own buffer texture, at the reserved base binding plus the
    // location.
    const int32_t binding = resourceManager.Reservations().VertexBufferTextureBaseBinding + location;
    Operand* dest = load->Dest();
    InsertionPoint at = InsertionPoint::Before(load);

    // Each fetch is a TextureSample of a TextureBuffer with integer coordinates in the
    // vertex-buffer texture set, inserted before the load. componentMask selects which texel
    // channel goes into the single destination.
    auto fetch = [&](int32_t componentMask, Operand* texel, Operand* offset) {
        Operand* dests[] = {texel};
        Operand* sources[] = {offset};
        TextureOperation* operation = at.Arena().NewTextureOperation(
            Instruction::TextureSample, SamplerType::TextureBuffer, TextureFormat::Unknown, TextureFlags::IntCoords,
            VertexBufferTextureSet, binding, componentMask, dests, sources);
        at.Insert(operation);
        return operation;
    };

    // Unpacked: each component is its own texel at offset + component, so a mask of 1 reads it.
    // Component 0 writes dest directly. The others go through a local and CopyMasked, which
    // substitutes the default when the attribute lacks that component.
    if (!definitions.IsAttributePacked(location)) {
        Operand* texel = component == 0 ? dest : at.NewLocal();
        Operand* offset = GenerateVertexOffset(at, resourceManager, location, component);
        TextureOperation* fetched = fetch(1, texel, offset);
        if (component == 0) {
            return fetched;
        }
        return CopyMasked(fetched, resourceManager, definitions, location, component, dest, texel);
    }

    // Packed: the whole attribute is one texel at the component-0 offset, and 1 << component picks
    // the channel. For example, component 2 gives mask 4.
    const bool signedRgb10A2 = definitions.IsAttributePackedRgb10A2Signed(location);
    Operand* texel = signedRgb10A2 ? at.NewLocal() : dest;
    Operand* offset = GenerateVertexOffset(at, resourceManager, location, 0);
    TextureOperation* fetched = fetch(1 << component, texel, offset);
    if (signedRgb10A2) {
        // Signed RGB10A2 holds 10-bit x, y and z fields and a 2-bit w field. They are normalized
        // unless the attribute is Sint.
        const int32_t bits = component == 3 ? 2 : 10;
        CopySignExtendedNormalized(fetched, bits, !definitions.IsAttributeSint(location), dest, texel);
    }
    // The sign extension after the fetch is visited next; it reads no input.
    return fetched;
}

} // namespace

// The VtgAsCompute feature bit enables the pass for every stage, and RunPass then returns at once
// for any stage other than vertex.
bool VertexToCompute::IsEnabled(IGpuAccessor&, ShaderStage, Translation::TargetLanguage, FeatureFlags usedFeatures) {
    return HasFlag(usedFeatures, FeatureFlags::VtgAsCompute);
}

bool VertexToCompute::TryGetOutputOffset(const ResourceManager& resourceManager, const Operation& operation,
                                         int32_t& offset) {
    return resourceManager.Reservations().TryGetOffset(StorageKind::Output, operation, offset);
}

INode* VertexToCompute::RunPass(const TransformContext& context, INode* node) {
    if (context.Definitions.Stage != ShaderStage::Vertex) {
        return node;
    }
    Operation* operation = node->AsOperation();
    const bool isLoad = operation->Inst == Instruction::Load;
    const bool isStore = operation->Inst == Instruction::Store;
    // Only Input loads, Output loads and Output stores are rewritten. Every other operation,
    // including Input stores, passes through unchanged.
    if (!(isLoad && (operation->StorageKind == StorageKind::Input || operation->StorageKind == StorageKind::Output)) &&
        !(isStore && operation->StorageKind == StorageKind::Output)) {
        return node;
    }
    // The variable must be a constant. An access whose variable is not a constant is left in
    // place.
    if (operation->SourcesCount() < 1 || !operation->GetSource(0)->IsConstant()) {
        return node;
    }
    const auto variable = static_cast<IoVariable>(operation->GetSource(0)->Value);
    const ResourceManager& resourceManager = context.ResourceManager;
    InsertionPoint at = InsertionPoint::Before(node);
    INode* next = nullptr;

    // Both loads and stores of an output are redirected to local vertex data at the output's word
    // offset in the vertex layout.
    if (operation->StorageKind == StorageKind::Output) {
        int32_t offset = 0;
        if (!TryGetOutputOffset(resourceManager, *operation, offset)) {
            // A store StageAsCompute accepts as an unwritten clip distance is removed, and the
            // walk continues from what RemoveNode returns. Any other output without an offset is
            // passed to ThrowUnsupported.
            if (StageAsCompute::IsUnwrittenClipDistanceStore(*operation, variable)) {
                return StageAsCompute::RemoveNode(operation);
            }
            StageAsCompute::ThrowUnsupported(context.GpuAccessor, "vertex", "output", variable);
        }
        StageAsCompute::AccessLocalVertexData(at, resourceManager.LocalVertexDataMemoryId, *operation, offset);
        // The walk resumes after the last operation of the replacement access.
        next = at.Last();
    } else {
        Operand* dest = operation->Dest();
        switch (variable) {
        case IoVariable::BaseVertex:
            GenerateBaseVertexLoad(at, resourceManager, dest);
            break;
        case IoVariable::BaseInstance:
            GenerateBaseInstanceLoad(at, resourceManager, dest);
            break;
        case IoVariable::VertexId:
        // Both variables read the stored vertex-rate index, which already includes the base
        // vertex.
        case IoVariable::VertexIndex:
            GenerateVertexIndexLoad(at, resourceManager, dest);
            break;
        case IoVariable::InstanceId:
            GenerateInstanceIdLoad(at, dest);
            break;
        case IoVariable::InstanceIndex:
            GenerateInstanceIndexLoad(at, resourceManager, dest);
            break;
        case IoVariable::UserDefined:
            next = GenerateAttributeFetch(context, operation);
            break;
        // These inputs keep their meaning in a compute shader, so the access is kept and not
        // deleted.
        case IoVariable::GlobalId:
        case IoVariable::SubgroupEqMask:
        case IoVariable::SubgroupGeMask:
        case IoVariable::SubgroupGtMask:
        case IoVariable::SubgroupLaneId:
        case IoVariable::SubgroupLeMask:
        case IoVariable::SubgroupLtMask:
            return node;
        // Any other built-in input has no compute form here.
        default:
            StageAsCompute::ThrowUnsupported(context.GpuAccessor, "vertex", "input", variable);
        }
        // Built-in loads resume after their last inserted operation. An attribute fetch has
        // already chosen its own resume node.
        if (next == nullptr) {
            next = at.Last();
        }
    }

    // The original is deleted only after its replacement is inserted before it, so next always
    // refers to a node that stays in the list.
    Optimizations::Utils::DeleteNode(operation);
    return next;
}

} // namespace Zerivox::Graphics::Shader::Translation::Transforms
