/*
 * Maps byte offsets in the guest attribute space to IR I/O variables and emits loads and stores
 * for them. Two lookup tables are built once: one of 256 words for per-vertex attributes and one
 * of 128 words for per-patch ones. Each holds an entry per 32-bit word, with the stage masks that
 * may read or write it. Every load and store passes through Validate, which checks the table, the
 * stage mask and host support in that order. BuildSources then turns the word's position within
 * its entry into location, vertex and component operands. After a Log message, a rejected load
 * yields constant 0 and a rejected store emits nothing.
 */
#include "Zerivox.Graphics.Shader/Instructions/AttributeMap.h"

#include <array>
#include <string>

#include "Zerivox.Graphics.Shader/IGpuAccessor.h"
#include "Zerivox.Graphics.Shader/Instructions/InstEmitHelper.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Zerivox.Graphics.Shader/Translation/EmitterContext.h"
#include "Zerivox.Graphics.Shader/Translation/EmitterContextInsts.h"
#include "Zerivox.Graphics.Shader/Translation/ShaderDefinitions.h"

namespace Zerivox::Graphics::Shader::Instructions {

using IntermediateRepresentation::IoVariable;
using IntermediateRepresentation::Operand;
using IntermediateRepresentation::StorageKind;
using Translation::AggregateType;
using Translation::EmitterContext;
namespace Ins = Translation::EmitterContextInsts;
namespace OH = IntermediateRepresentation::OperandHelper;

namespace {

// One bit per shader stage, matched against StageBit; a mask of 0, as in PointSize's input mask or
// PointCoord's output mask, lets no stage use that direction.
constexpr uint8_t V = 0x02, TC = 0x04, TE = 0x08, G = 0x10, F = 0x20;
constexpr uint8_t VTG = V | TC | TE | G;
constexpr uint8_t TGF = TC | TE | G | F;

// Words in each space: 0x400 bytes of per-vertex attributes give 256 entries, and 0x200 bytes per
// patch give 128.
constexpr int PerVertexWords = 0x400 / 4;
constexpr int PerPatchWords = 0x200 / 4;

// A word-indexed table; Present marks the words an Add filled, since a default entry cannot be
// told apart from a real one.
template <int Words>
struct Table {
    std::array<AttributeMap::AttributeEntry, Words> Entries{};
    std::array<bool, Words> Present{};

    // Writes one entry for each component word of count consecutive elements, starting at offset.
    // Every word gets the same BaseOffset, the start of the whole run, so BuildSources can derive
    // location and component from the distance to it. Filling stops at upperBound, which keeps the
    // per-patch run inside its 128 words: UserDefined at 0x018 with 31 vec4 would end at 0x208, so
    // its last element gets only 0x1F8 and 0x1FC.
    void Add(int offset, AggregateType type, IoVariable variable, uint8_t input, uint8_t output, int count = 1,
             int upperBound = 0x400) {
        const int base = offset;
        const int elements = AttributeMap::GetElementCount(type);
        for (int e = 0; e < count; e++) {
            for (int c = 0; c < elements; c++) {
                if (offset >= upperBound) return;
                Entries[static_cast<std::size_t>(offset / 4)] = {base, type, variable, input, output};
                Present[static_cast<std::size_t>(offset / 4)] = true;
                offset += 4;
            }
        }
    }
};

// Built once, on first call. For example, UserDefined starts at 0x080 with 32 vec4 elements,
// filling 128 words up to 0x27F, just below FrontColorDiffuse at 0x280.
const Table<PerVertexWords>& PerVertexTable() {
    static const Table<PerVertexWords> table = [] {
        Table<PerVertexWords> t;
        const AggregateType vec4 = AggregateType::FP32 | AggregateType::Vector4;
        const AggregateType vec2 = AggregateType::FP32 | AggregateType::Vector2;
        t.Add(0x060, AggregateType::S32, IoVariable::PrimitiveId, TC | TE | G | F, G);
        t.Add(0x064, AggregateType::S32, IoVariable::Layer, F, VTG);
        t.Add(0x068, AggregateType::S32, IoVariable::ViewportIndex, F, VTG);
        t.Add(0x06C, AggregateType::FP32, IoVariable::PointSize, 0, VTG);
        t.Add(0x070, vec4, IoVariable::Position, TGF, VTG);
        t.Add(0x080, vec4, IoVariable::UserDefined, V | TGF, VTG, 32);
        t.Add(0x280, vec4, IoVariable::FrontColorDiffuse, TGF, VTG);
        t.Add(0x290, vec4, IoVariable::FrontColorSpecular, TGF, VTG);
        t.Add(0x2A0, vec4, IoVariable::BackColorDiffuse, TGF, VTG);
        t.Add(0x2B0, vec4, IoVariable::BackColorSpecular, TGF, VTG);
        t.Add(0x2C0, AggregateType::FP32 | AggregateType::Array, IoVariable::ClipDistance, TGF, VTG, 8);
        t.Add(0x2E0, vec2, IoVariable::PointCoord, F, 0);
        t.Add(0x2E8, AggregateType::FP32, IoVariable::FogCoord, TGF, VTG);
        t.Add(0x2F0, vec2, IoVariable::TessellationCoord, TE, 0);
        t.Add(0x2F8, AggregateType::S32, IoVariable::InstanceId, V, 0);
        t.Add(0x2FC, AggregateType::S32, IoVariable::VertexId, V, 0);
        t.Add(0x300, vec4, IoVariable::TextureCoord, TGF, VTG);
        t.Add(0x3A0, AggregateType::S32 | AggregateType::Array, IoVariable::ViewportMask, F, VTG);
        t.Add(0x3FC, AggregateType::Bool, IoVariable::FrontFacing, F, 0);
        return t;
    }();
    return table;
}

const Table<PerPatchWords>& PerPatchTable() {
    static const Table<PerPatchWords> table = [] {
        Table<PerPatchWords> t;
        t.Add(0x000, AggregateType::FP32 | AggregateType::Vector4, IoVariable::TessellationLevelOuter, TE, TC);
        t.Add(0x010, AggregateType::FP32 | AggregateType::Vector2, IoVariable::TessellationLevelInner, TE, TC);
        t.Add(0x018, AggregateType::FP32 | AggregateType::Vector4, IoVariable::UserDefined, TE, TC, 31, 0x200);
        return t;
    }();
    return table;
}

// Bit for a stage: 1 shifted by the stage number, low three bits only, as the masks above are
// read.
uint8_t StageBit(ShaderStage stage) { return static_cast<uint8_t>(1u << (static_cast<unsigned>(stage) & 7u)); }

std::string OffsetText(int offset) { return "0x" + InstEmitHelper::ToHexUpper(static_cast<uint32_t>(offset)); }

// Steps shared by loads and stores: the entry when the stage may use it in
// this direction and the host can handle it; null after logging why not.
const AttributeMap::AttributeEntry* Validate(EmitterContext& context, int offset, bool isOutput, bool isPerPatch) {
    const AttributeMap::AttributeEntry* entry = AttributeMap::Find(offset, isPerPatch);
    if (entry == nullptr) {
        context.GpuAccessor().Log("Attribute offset " + OffsetText(offset) + " is not valid.");
        return nullptr;
    }
    const ShaderStage stage = context.Definitions().Stage;
    // A load of an output is checked against the output mask too, so a stage reads back only what
    // it may write.
    const uint8_t mask = isOutput ? entry->OutputMask : entry->InputMask;
    const std::string name(IntermediateRepresentation::IoVariableName(entry->IoVariable));
    if ((mask & StageBit(stage)) == 0) {
        context.GpuAccessor().Log("Attribute offset " + OffsetText(offset) + " (" + name +
                                  ") is not valid for stage " + ShaderStageName(stage) + ".");
        return nullptr;
    }
    if (!AttributeMap::IsSupportedByHost(context.GpuAccessor(), stage, entry->IoVariable)) {
        context.GpuAccessor().Log("Attribute offset " + OffsetText(offset) + " (" + name +
                                  ") is not supported by the host for stage " + ShaderStageName(stage) + ".");
        return nullptr;
    }
    return entry;
}

// Sources after the variable: a per-location variable puts its location
// before the vertex, an array variable puts the vertex first; vectors end
// with the component. Returns the number of operands written.
int BuildSources(EmitterContext& context, const AttributeMap::AttributeEntry& entry, int offset, bool isOutput,
                 bool isPerPatch, Operand* primVertex, IoVariable variable, Operand* (&sources)[3]) {
    // Distance in words from the entry's first word; for UserDefined, word / 4 is the four-word
    // location whose type the definitions give.
    const int word = (offset - entry.BaseOffset) / 4;
    const AggregateType type = entry.IoVariable == IoVariable::UserDefined
                                   ? context.Definitions().GetUserDefinedType(word / 4, isOutput, isPerPatch)
                                   : entry.Type;
    const int count = AttributeMap::GetElementCount(type);
    const bool isArray = HasFlag(type, AggregateType::Array);
    // A variable is indexed when its type is an array or when the definitions declare it per
    // location.
    const bool indexed = isArray || context.Definitions().HasPerLocationInputOrOutput(variable, isOutput, isPerPatch);
    int n = 0;
    // Null operands are skipped, so a missing vertex only shortens the list; n ends between 0 and
    // 3.
    auto push = [&](Operand* operand) {
        if (operand != nullptr) sources[n++] = operand;
    };
    // Indexed vector: location is word / count and component is word % count. For a geometry input
    // at 0x094 of UserDefined, typed vec4, declared per location and not an array, this gives word
    // 5, location 1 and component 1, pushed as location, vertex, component.
    if (indexed && count > 1) {
        Operand* location = OH::MakeConstant(context.Arena(), word / count);
        Operand* component = OH::MakeConstant(context.Arena(), word % count);
        // A per-location variable puts its location outside the vertex; an array or a vertex-less
        // access puts the vertex, or nothing, first.
        if (primVertex != nullptr && !isArray) {
            push(location);
            push(primVertex);
        } else {
            push(primVertex);
            push(location);
        }
        push(component);
    } else if (indexed || count > 1) {
        Operand* index = OH::MakeConstant(context.Arena(), word);
        if (primVertex != nullptr && !isArray && indexed) {
            push(index);
            push(primVertex);
        } else {
            push(primVertex);
            push(index);
        }
    } else {
        // A plain scalar takes only the vertex, if there is one; with none, it has no source at
        // all.
        push(primVertex);
    }
    return n;
}

Operand* InvocationId(EmitterContext& context) {
    return Ins::Load(context, StorageKind::Input, static_cast<int>(IoVariable::InvocationId));
}

} // namespace

// Reads the vector size from bits 0x300 of the type: 0x100 gives two components, 0x200 three,
// 0x300 four, and none of them one.
int AttributeMap::GetElementCount(AggregateType type) {
    switch (static_cast<uint32_t>(type) & 0x300u) {
    case 0x100:
        return 2;
    case 0x200:
        return 3;
    case 0x300:
        return 4;
    default:
        return 1;
    }
}

// Only inputs of the tessellation and geometry stages carry a primitive vertex here; outputs never
// do.
bool AttributeMap::HasPrimitiveVertex(ShaderStage stage, bool isOutput) {
    if (isOutput) return false;
    return stage == ShaderStage::TessellationControl || stage == ShaderStage::TessellationEvaluation ||
           stage == ShaderStage::Geometry;
}

bool AttributeMap::IsSupportedByHost(IGpuAccessor& gpuAccessor, ShaderStage stage, IoVariable ioVariable) {
    // Vulkan has the layer and viewport index only in the vertex,
    // tessellation evaluation, geometry and fragment stages. A tessellation
    // control shader's copy reaches nothing anyway: the evaluation stage
    // cannot read it, and the rasteriser takes both from the last stage
    // before it.
    if ((ioVariable == IoVariable::Layer || ioVariable == IoVariable::ViewportIndex) &&
        stage == ShaderStage::TessellationControl) {
        return false;
    }
    // The viewport index in stages other than geometry and fragment depends on the host; the
    // viewport mask depends on it in every stage.
    if (ioVariable == IoVariable::ViewportIndex && stage != ShaderStage::Geometry && stage != ShaderStage::Fragment) {
        return gpuAccessor.QueryHostSupportsViewportIndexInVertexStages();
    }
    if (ioVariable == IoVariable::ViewportMask) return gpuAccessor.QueryHostSupportsViewportMask();
    return true;
}

const AttributeMap::AttributeEntry* AttributeMap::Find(int offset, bool isPerPatch) {
    // Negative or unaligned offsets match nothing: 0x06E is rejected before any lookup, and 0x400
    // in the per-vertex space lies past its 256 words.
    if (offset < 0 || (offset & 3) != 0) return nullptr;
    const int index = offset / 4;
    if (isPerPatch) {
        const auto& table = PerPatchTable();
        if (index >= PerPatchWords || !table.Present[static_cast<std::size_t>(index)]) return nullptr;
        return &table.Entries[static_cast<std::size_t>(index)];
    }
    const auto& table = PerVertexTable();
    if (index >= PerVertexWords || !table.Present[static_cast<std::size_t>(index)]) return nullptr;
    return &table.Entries[static_cast<std::size_t>(index)];
}

// Considers only per-vertex outputs of the current stage, and location stays 0 unless the variable
// is per location. In that case location counts 16-byte slots from the entry's start, so 0x0A4 of
// UserDefined gives 2.
IoVariable AttributeMap::GetIoVariable(const Translation::ShaderDefinitions& definitions, int offset, int& location) {
    location = 0;
    const AttributeEntry* entry = Find(offset, false);
    if (entry == nullptr || (entry->OutputMask & StageBit(definitions.Stage)) == 0) return IoVariable::Invalid;
    if (definitions.HasPerLocationInputOrOutput(entry->IoVariable, true, false)) {
        location = (offset - entry->BaseOffset) / 16;
    }
    // Matches the load path, which also reads Position as FragmentCoord in a fragment shader.
    if (entry->IoVariable == IoVariable::Position && definitions.Stage == ShaderStage::Fragment) {
        return IoVariable::FragmentCoord;
    }
    return entry->IoVariable;
}

Operand* AttributeMap::GenerateAttributeLoad(EmitterContext& context, Operand* primVertex, int offset, bool isOutput,
                                             bool isPerPatch) {
    const AttributeEntry* entry = Validate(context, offset, isOutput, isPerPatch);
    // A rejected load still gives the caller a value: constant 0.
    if (entry == nullptr) return OH::MakeConstant(context.Arena(), 0);
    const ShaderStage stage = context.Definitions().Stage;
    if (isOutput && stage == ShaderStage::TessellationControl && !isPerPatch) {
        // A tessellation control shader's outputs are indexed by its own
        // invocation.
        primVertex = InvocationId(context);
    }
    const StorageKind kind = isPerPatch ? (isOutput ? StorageKind::OutputPerPatch : StorageKind::InputPerPatch)
                                        : (isOutput ? StorageKind::Output : StorageKind::Input);
    IoVariable variable = entry->IoVariable;
    if (variable == IoVariable::Position && stage == ShaderStage::Fragment) variable = IoVariable::FragmentCoord;
    Operand* sources[3] = {};
    const int n = BuildSources(context, *entry, offset, isOutput, isPerPatch, primVertex, variable, sources);
    const int id = static_cast<int>(variable);
    // The source count picks the Load overload, so no null operand is ever passed.
    switch (n) {
    case 0:
        return Ins::Load(context, kind, id);
    case 1:
        return Ins::Load(context, kind, id, sources[0]);
    case 2:
        return Ins::Load(context, kind, id, sources[0], sources[1]);
    default:
        return Ins::Load(context, kind, id, sources[0], sources[1], sources[2]);
    }
}

// Stores always go to outputs; a rejected store emits nothing, and a tessellation control shader
// writes per-vertex outputs at its own invocation.
void AttributeMap::GenerateAttributeStore(EmitterContext& context, int offset, bool isPerPatch, Operand* value) {
    const AttributeEntry* entry = Validate(context, offset, true, isPerPatch);
    if (entry == nullptr) return;
    Operand* primVertex = nullptr;
    if (!isPerPatch && context.Definitions().Stage == ShaderStage::TessellationControl) {
        primVertex = InvocationId(context);
    }
    const StorageKind kind = isPerPatch ? StorageKind::OutputPerPatch : StorageKind::Output;
    Operand* sources[3] = {};
    const int n = BuildSources(context, *entry, offset, true, isPerPatch, primVertex, entry->IoVariable, sources);
    switch (n) {
    case 0:
        Ins::Store(context, kind, static_cast<int>(entry->IoVariable), value);
        break;
    case 1:
        Ins::Store(context, kind, static_cast<int>(entry->IoVariable), sources[0], value);
        break;
    case 2:
        Ins::Store(context, kind, static_cast<int>(entry->IoVariable), sources[0], sources[1], value);
        break;
    default:
        Ins::Store(context, kind, entry->IoVariable, sources[0], sources[1], sources[2], value);
        break;
    }
}

} // namespace Zerivox::Graphics::Shader::Instructions
