// Attribute instructions: attribute loads and stores, fragment input
// interpolation, geometry vertex emission. Fixed-function varyings (colours,
// fog, texture coordinates) move to free user attributes because the host
// has no such built-ins, and vertex/instance ids take the host's form.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "Zerivox.Graphics.Shader/Decoders/InstFieldsAttribute.h"
#include "Zerivox.Graphics.Shader/IGpuAccessor.h"
#include "Zerivox.Graphics.Shader/Instructions/AttributeMap.h"
#include "Zerivox.Graphics.Shader/Instructions/InstEmit.h"
#include "Zerivox.Graphics.Shader/Instructions/InstEmitHelper.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Zerivox.Graphics.Shader/Translation/EmitterContext.h"
#include "Zerivox.Graphics.Shader/Translation/EmitterContextInsts.h"
#include "Zerivox.Graphics.Shader/Translation/ShaderDefinitions.h"
#include "Zerivox.Graphics.Shader/Translation/ShaderHeader.h"
#include "Zerivox.Graphics.Shader/Translation/TranslatorContext.h"
#include "Zerivox.Graphics.Shader/Decoders/DecodedProgram.h"

namespace Zerivox::Graphics::Shader::Instructions::InstEmit {

using namespace Translation::EmitterContextInsts;
using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::IoVariable;
using IntermediateRepresentation::Operand;
using IntermediateRepresentation::StorageKind;
using Translation::EmitterContext;
namespace OH = IntermediateRepresentation::OperandHelper;

namespace {

constexpr int RZ = 255;

Operand* Const(EmitterContext& context, int32_t value) { return OH::MakeConstant(context.Arena(), value); }
Operand* Reg(EmitterContext& context, int reg) { return InstEmitHelper::ReadRegister(context, reg); }

ShaderStage Stage(EmitterContext& context) { return context.Definitions().Stage; }

bool IsVulkan(EmitterContext& context) {
    return context.TranslatorContext->Options().GraphicsApi == Translation::TargetGraphicsApi::Vulkan;
}

// Attributes without a per-vertex copy.
bool HasPrimitiveVertex(int offset) { return offset != 0x060 && offset != 0x2F0 && offset != 0x2F4; }

int FixedFuncToUserAttribute(EmitterContext& context, int offset, int baseOffset, int baseIndex, bool isOutput) {
    const int ordinal = baseIndex + (offset - baseOffset) / 16;
    const int index = context.Program->AttributeUsage.GetFreeUserAttribute(isOutput, ordinal);
    if (index >= 0 && index < 16) return 0x80 + 16 * index + (offset & 0xF);
    context.GpuAccessor().Log("No enough user attributes for fixed attribute offset 0x" +
                              InstEmitHelper::ToHexUpper(static_cast<uint32_t>(offset)) + ".");
    return offset;
}

int FixedFuncToUserAttribute(EmitterContext& context, int offset, bool isOutput) {
    if (offset >= 0x280 && offset < 0x2C0) return FixedFuncToUserAttribute(context, offset, 0x280, 1, isOutput);
    if (offset == 0x2E8) return FixedFuncToUserAttribute(context, offset, 0x2E8, 0, isOutput);
    if (offset >= 0x300 && offset < 0x3A0) return FixedFuncToUserAttribute(context, offset, 0x300, 5, isOutput);
    return offset;
}

bool TryFixedFuncToUserAttributeIpa(EmitterContext& context, int offset, Operand*& value) {
    if ((offset >= 0x280 && offset < 0x2A0) || offset == 0x2E8 || (offset >= 0x300 && offset < 0x3A0)) {
        const int remapped = FixedFuncToUserAttribute(context, offset, false);
        value = AttributeMap::GenerateAttributeLoad(context, nullptr, remapped, false, false);
        return true;
    }
    if (offset >= 0x2A0 && offset < 0x2C0) {
        // Back colours are not interpolated for the front face: opaque black.
        value = OH::MakeFloatConstant(context.Arena(), ((offset >> 2) & 3) == 3 ? 1.0f : 0.0f);
        return true;
    }
    value = AttributeMap::GenerateAttributeLoad(context, nullptr, offset, false, false);
    return false;
}

bool TryConvertIdToIndexForVulkan(EmitterContext& context, int offset, Operand*& value) {
    // Only vertex shaders have instance and vertex ids; elsewhere the load
    // takes the path of an attribute the stage may not read.
    if (!IsVulkan(context) || Stage(context) != ShaderStage::Vertex)
        return false;
    if (offset == 0x2F8) {
        Operand* index = Load(context, StorageKind::Input, static_cast<int>(IoVariable::InstanceIndex));
        Operand* base = Load(context, StorageKind::Input, static_cast<int>(IoVariable::BaseInstance));
        value = ISubtract(context, index, base);
        return true;
    }
    if (offset == 0x2FC) {
        value = Load(context, StorageKind::Input, static_cast<int>(IoVariable::VertexIndex));
        return true;
    }
    return false;
}

// Attributes addressed through a register: a[Ra + imm] is the address the
// register holds plus the immediate, in every stage and for every size (word
// i of a wide access at + 4i). Such an address reaches the user attributes
// and, in the per-patch space, the tessellation levels; any other address
// reads 0 and stores nothing.

constexpr int UserBase = 0x080;
// User attributes reachable through a register: the elements of the array
// the indexed user attributes are declared as.
constexpr int IndexedUserAttributes = Translation::AttributeUsage::IndexedUserAttributeCount;
// Per-patch space: the outer and inner tessellation levels, then the user
// attributes up to the end of the space.
constexpr int PatchInnerBase = 0x010;
constexpr int PatchUserBase = 0x018;
constexpr int PatchEnd = 0x200;

// Byte address Ra + offset relative to base, in one subtraction.
Operand* RelativeAddress(EmitterContext& context, Operand* ra, int offset, int base) {
    Operand* bias = Const(context, base - offset);
    return ISubtract(context, ra, bias);
}

// Whether a relative address lies in the first `size` bytes (unsigned: an
// address below the base wraps to a large one).
Operand* Within(EmitterContext& context, Operand* relative, int size) {
    Operand* limit = Const(context, size);
    return ICompareLessUnsigned(context, relative, limit);
}

// Location and component of a relative user attribute address.
struct UserAddress {
    Operand* Location;
    Operand* Component;
};

UserAddress SplitUserAddress(EmitterContext& context, Operand* relative) {
    Operand* four = Const(context, 4);
    Operand* location = ShiftRightU32(context, relative, four);
    Operand* two = Const(context, 2);
    Operand* words = ShiftRightU32(context, relative, two);
    Operand* three = Const(context, 3);
    Operand* component = BitwiseAnd(context, words, three);
    return {location, component};
}

// Runs `access` only where cond holds.
template <typename Access> void Guarded(EmitterContext& context, Operand* cond, Access&& access) {
    Operand* skip = OH::MakeLabel(context.Arena());
    BranchIfFalse(context, skip, cond);
    access();
    context.MarkLabel(skip);
}

// The element of the indexed user attribute array at a relative address:
// the location clamped into the array (so that the access stays inside it
// whatever the register holds) and the component; InArray tells whether the
// address lies in the array at all.
struct ArrayElement {
    Operand* InArray;
    Operand* Location;
    Operand* Component;
};

ArrayElement IndexedUserElement(EmitterContext& context, Operand* relative) {
    Operand* inArray = Within(context, relative, 16 * IndexedUserAttributes);
    const UserAddress user = SplitUserAddress(context, relative);
    Operand* last = Const(context, IndexedUserAttributes - 1);
    Operand* location = IMinimumU32(context, user.Location, last);
    return {inArray, location, user.Component};
}

// The value at a user attribute address among the attributes of
// `locations` (bit L: location L, below 16): each read by loadAt(L) from the
// variable of its own location, and the one whose location the address
// names (addressLocation) chosen at run time; 0 at any other address.
template <typename LoadAt>
Operand* SelectByLocation(EmitterContext& context, Operand* addressLocation, uint32_t locations, LoadAt&& loadAt) {
    Operand* value = Const(context, 0);
    for (int location = 0; location < IndexedUserAttributes; location++) {
        if ((locations & (1u << location)) == 0)
            continue;
        Operand* arm = loadAt(location);
        Operand* isLocation = ICompareEqual(context, addressLocation, Const(context, location));
        value = ConditionalSelect(context, isLocation, arm, value);
    }
    return value;
}

// The locations a per-vertex access through a register chooses among when
// its attributes are declared each at its own location rather than as one
// array (see ShaderDefinitions::IndexedInputLocations).
const std::optional<uint32_t>& IndexedLocations(EmitterContext& context, bool isOutput) {
    const auto& definitions = context.Definitions();
    return isOutput ? definitions.IndexedOutputLocations : definitions.IndexedInputLocations;
}

// Per-vertex user attribute (Input or Output) at a relative address, at the
// vertex when there is one: an element of the indexed array, or one of the
// attributes of their own locations the access may reach; 0 elsewhere.
Operand* LoadIndexedUser(EmitterContext& context, StorageKind kind, Operand* vertex, Operand* relative) {
    const int variable = static_cast<int>(IoVariable::UserDefined);
    const std::optional<uint32_t>& locations = IndexedLocations(context, kind == StorageKind::Output);
    if (locations.has_value()) {
        const UserAddress user = SplitUserAddress(context, relative);
        return SelectByLocation(context, user.Location, *locations, [&](int location) {
            Operand* at = Const(context, location);
            return vertex != nullptr ? Load(context, kind, variable, at, vertex, user.Component)
                                     : Load(context, kind, variable, at, user.Component);
        });
    }
    const ArrayElement element = IndexedUserElement(context, relative);
    Operand* value = vertex != nullptr ? Load(context, kind, variable, vertex, element.Location, element.Component)
                                       : Load(context, kind, variable, element.Location, element.Component);
    Operand* zero = Const(context, 0);
    return ConditionalSelect(context, element.InArray, value, zero);
}

void StoreIndexedUser(EmitterContext& context, Operand* vertex, Operand* relative, Operand* value) {
    const std::optional<uint32_t>& locations = IndexedLocations(context, true);
    if (locations.has_value()) {
        // One guarded store for each attribute the access may reach.
        const UserAddress user = SplitUserAddress(context, relative);
        for (int location = 0; location < IndexedUserAttributes; location++) {
            if ((*locations & (1u << location)) == 0)
                continue;
            Operand* at = Const(context, location);
            Operand* isLocation = ICompareEqual(context, user.Location, at);
            Guarded(context, isLocation, [&] {
                if (vertex != nullptr) {
                    Store(context, StorageKind::Output, IoVariable::UserDefined, at, vertex, user.Component, value);
                } else {
                    Store(context, StorageKind::Output, IoVariable::UserDefined, at, user.Component, value);
                }
            });
        }
        return;
    }
    const ArrayElement element = IndexedUserElement(context, relative);
    Guarded(context, element.InArray, [&] {
        Store(context, StorageKind::Output, IoVariable::UserDefined, vertex, element.Location, element.Component,
              value);
    });
}

// gl_FragCoord.w, by which IPA multiplies a perspective input.
Operand* FragmentW(EmitterContext& context) {
    Operand* three = Const(context, 3);
    return Load(context, StorageKind::Input, static_cast<int>(IoVariable::FragmentCoord), three);
}

bool IsPerspective(EmitterContext& context, int location) {
    const auto& imap = context.Definitions().ImapTypes;
    return imap.has_value() && location >= 0 && static_cast<std::size_t>(location) < imap->size() &&
           (*imap)[static_cast<std::size_t>(location)].GetFirstUsedType() == Translation::PixelImap::Perspective;
}

// A fragment shader's user input at a relative address. One array could
// carry one interpolation only, so each location is read from its own
// variable, with its own interpolation, and the one the address names is
// chosen at run time; 0 outside the inputs. With `interpolated` (IPA) a
// perspective input is multiplied by w, as a direct IPA multiplies it.
Operand* LoadFragmentUser(EmitterContext& context, Operand* relative, bool interpolated) {
    const UserAddress user = SplitUserAddress(context, relative);
    // Inputs split by transform feedback are declared per component, which
    // only a constant component names.
    const bool perComponent = context.Definitions().HasTransformFeedbackOutputs(false);
    const int variable = static_cast<int>(IoVariable::UserDefined);
    Operand* w = nullptr;
    auto loadAt = [&](int location) {
        Operand* arm = nullptr;
        if (perComponent) {
            for (int c = 0; c < 4; c++) {
                Operand* component = Load(context, StorageKind::Input, variable, Const(context, location),
                                          Const(context, c));
                Operand* isComponent = ICompareEqual(context, user.Component, Const(context, c));
                arm = arm == nullptr ? component : ConditionalSelect(context, isComponent, component, arm);
            }
        } else {
            arm = Load(context, StorageKind::Input, variable, Const(context, location), user.Component);
        }
        if (interpolated && IsPerspective(context, location)) {
            if (w == nullptr)
                w = FragmentW(context);
            arm = FPMultiply(context, arm, w);
        }
        return arm;
    };
    return SelectByLocation(context, user.Location, Translation::AttributeUsage::IndexedUserAttributeMask, loadAt);
}

// What a per-patch address reaches: a tessellation level array (element by
// address) or one user attribute location (component by address).
struct PatchTarget {
    IoVariable Variable;
    int Location; // user attributes only
    int First;    // first byte
    int Size;     // bytes
};

// The per-patch words an address through a register can reach. User
// attributes are variables of their own location; those whose location a
// per-vertex user attribute of the same direction takes (the indexed array,
// or one the shader uses) are left out (the host has one location space for
// both, and the other stage could not declare both either).
std::vector<PatchTarget> PatchTargets(EmitterContext& context, bool isOutput) {
    const auto& definitions = context.Definitions();
    const Translation::AttributeUsage& usage = context.Program->AttributeUsage;
    const bool indexed = isOutput ? definitions.IndexedOutputAttributes : definitions.IndexedInputAttributes;
    const uint32_t perVertex = isOutput ? usage.UsedOutputAttributes : usage.UsedInputAttributes;
    const uint32_t taken = indexed ? (1u << IndexedUserAttributes) - 1 : perVertex;
    std::vector<PatchTarget> targets;
    targets.push_back({IoVariable::TessellationLevelOuter, 0, 0, PatchInnerBase});
    targets.push_back({IoVariable::TessellationLevelInner, 0, PatchInnerBase, PatchUserBase - PatchInnerBase});
    for (int location = 0; location < Translation::AttributeUsage::PerPatchUserAttributeCount; location++) {
        const int hostLocation = usage.GetPerPatchAttributeLocation(location);
        if (hostLocation >= 0 && hostLocation < 32 && (taken & (1u << hostLocation)) != 0) continue;
        const int first = PatchUserBase + 16 * location;
        targets.push_back({IoVariable::UserDefined, location, first, std::min(16, PatchEnd - first)});
    }
    return targets;
}

// Whether the stage has the per-patch space in this direction (a control
// shader writes it, an evaluation shader reads it); logs why not.
bool HasPatchSpace(EmitterContext& context, bool isOutput) {
    const ShaderStage stage = Stage(context);
    if (stage == (isOutput ? ShaderStage::TessellationControl : ShaderStage::TessellationEvaluation)) return true;
    context.GpuAccessor().Log(std::string("Per-patch ") + (isOutput ? "outputs" : "inputs") +
                              " addressed through a register are not valid for stage " + ShaderStageName(stage) +
                              ".");
    return false;
}

// Element of a tessellation level or component of a user attribute at a
// byte address relative to the target's first byte.
Operand* PatchIndex(EmitterContext& context, const PatchTarget& target, Operand* relative) {
    Operand* two = Const(context, 2);
    Operand* words = ShiftRightU32(context, relative, two);
    Operand* mask = Const(context, target.Variable == IoVariable::TessellationLevelInner ? 1 : 3);
    return BitwiseAnd(context, words, mask);
}

// Per-patch word at a[ra + offset].
Operand* LoadPatch(EmitterContext& context, Operand* ra, int offset, bool isOutput) {
    Operand* value = Const(context, 0);
    if (!HasPatchSpace(context, isOutput)) return value;
    const StorageKind kind = isOutput ? StorageKind::OutputPerPatch : StorageKind::InputPerPatch;
    for (const PatchTarget& target : PatchTargets(context, isOutput)) {
        Operand* relative = RelativeAddress(context, ra, offset, target.First);
        Operand* index = PatchIndex(context, target, relative);
        Operand* loaded = target.Variable == IoVariable::UserDefined
                              ? Load(context, kind, static_cast<int>(target.Variable), Const(context, target.Location),
                                     index)
                              : Load(context, kind, static_cast<int>(target.Variable), index);
        Operand* inTarget = Within(context, relative, target.Size);
        value = ConditionalSelect(context, inTarget, loaded, value);
    }
    return value;
}

void StorePatch(EmitterContext& context, Operand* ra, int offset, Operand* value) {
    if (!HasPatchSpace(context, true)) return;
    for (const PatchTarget& target : PatchTargets(context, true)) {
        Operand* relative = RelativeAddress(context, ra, offset, target.First);
        Operand* inTarget = Within(context, relative, target.Size);
        Guarded(context, inTarget, [&] {
            Operand* index = PatchIndex(context, target, relative);
            if (target.Variable == IoVariable::UserDefined) {
                Store(context, StorageKind::OutputPerPatch, target.Variable, Const(context, target.Location), index,
                      value);
            } else {
                Store(context, StorageKind::OutputPerPatch, target.Variable, index, value);
            }
        });
    }
}

void EmitOut(EmitterContext& context, bool emit, bool cut) {
    if ((emit || cut) && Stage(context) != ShaderStage::Geometry) {
        InstEmitHelper::ThrowNotInStage(context, "OUT", "only geometry shaders emit vertices and end primitives");
    }
    if (emit) {
        if (context.Definitions().IsLastVertexStage) {
            Operand* x = nullptr;
            Operand* y = nullptr;
            Operand* z = nullptr;
            context.PrepareForVertexReturn(x, y, z);
            context.Add(Instruction::EmitVertex);
            Operand* const saved[] = {x, y, z};
            for (int i = 0; i < 3; i++) {
                if (saved[i] == nullptr) continue;
                Operand* component = Const(context, i);
                Store(context, StorageKind::Output, IoVariable::Position, component, saved[i]);
            }
        } else {
            context.Add(Instruction::EmitVertex);
        }
    }
    if (cut) context.Add(Instruction::EndPrimitive);
}

} // namespace

void Al2p(EmitterContext& context) {
    const auto op = context.GetOp<Decoders::InstAl2p>();
    Operand* ra = Reg(context, op.Ra());
    Operand* imm = Const(context, op.Imm11());
    Operand* sum = IAdd(context, ra, imm);
    Operand* dest = InstEmitHelper::GetDest(context, op.Rd());
    Copy(context, dest, sum);
}

void Ald(EmitterContext& context) {
    if (Stage(context) == ShaderStage::Compute)
        InstEmitHelper::ThrowNotInStage(context, "ALD", "compute shaders have no attributes");
    const auto op = context.GetOp<Decoders::InstAld>();
    const ShaderStage stage = Stage(context);
    const bool direct = op.Ra() == RZ;
    const bool usesVertex = AttributeMap::HasPrimitiveVertex(stage, op.O()) && !op.P();
    // The vertex applies word by word: a direct load of several words may
    // span an attribute without a per-vertex copy and per-vertex ones.
    bool anyWordUsesVertex = usesVertex && !direct;
    for (int i = 0; usesVertex && direct && i <= op.Size(); i++)
        anyWordUsesVertex = anyWordUsesVertex || HasPrimitiveVertex(op.Imm11() + 4 * i);
    Operand* vertexCopy = nullptr;
    if (anyWordUsesVertex) {
        Operand* vertex = Reg(context, op.Rc());
        vertexCopy = Copy(context, vertex);
    }

    Operand* ra = direct ? nullptr : Reg(context, op.Ra());
    // A tessellation control shader reads its own vertex of its outputs.
    Operand* ownVertex = nullptr;
    if (!direct && !op.P() && op.O() && stage == ShaderStage::TessellationControl)
        ownVertex = Load(context, StorageKind::Input, static_cast<int>(IoVariable::InvocationId));
    // A fragment shader has no user outputs to read.
    const bool noUserOutputs = !direct && !op.P() && op.O() && stage == ShaderStage::Fragment;
    if (noUserOutputs)
        context.GpuAccessor().Log("Outputs addressed through a register are not valid for stage Fragment.");
    for (int i = 0; i <= op.Size(); i++) {
        const int rd = op.Rd() + i;
        if (rd >= RZ) break;
        Operand* value = nullptr;
        if (direct) {
            Operand* primVertex = HasPrimitiveVertex(op.Imm11() + 4 * i) ? vertexCopy : nullptr;
            const int offset = FixedFuncToUserAttribute(context, op.Imm11() + 4 * i, op.O());
            // The tessellation coordinate exists only as an input.
            const bool isOutput = op.O() && offset != 0x2F0 && offset != 0x2F4;
            // Vulkan has no VertexId or InstanceId: a vertex shader's ids
            // become the host's indices, also when the load names a vertex
            // register (which means nothing to a vertex shader's inputs).
            if (!isOutput && !op.P() && TryConvertIdToIndexForVulkan(context, offset, value)) {
                // value is the index.
            } else if (op.Rc() != RZ && !op.P()) {
                value = AttributeMap::GenerateAttributeLoad(context, primVertex, offset, isOutput, false);
            } else {
                value = AttributeMap::GenerateAttributeLoad(context, primVertex, offset, isOutput, op.P());
                const auto& definitions = context.Definitions();
                const bool scaledInput = stage == ShaderStage::Vertex && !isOutput && offset >= 0x80 &&
                                         offset < 0x280 &&
                                         (!definitions.ScaledVertexFormatsSupported || context.VertexAsCompute);
                if (scaledInput) {
                    const AttributeType type =
                        definitions.GraphicsState.AttributeTypes[static_cast<std::size_t>((offset - 0x80) / 16)];
                    if (type == AttributeType::Sscaled) {
                        value = IConvertS32ToFP32(context, value);
                    } else if (type == AttributeType::Uscaled) {
                        value = IConvertU32ToFP32(context, value);
                    }
                } else if (offset == 0x060 && definitions.GraphicsState.HalvedPrimitiveId) {
                    Operand* one = Const(context, 1);
                    value = ShiftRightS32(context, value, one);
                }
            }
        } else if (op.P()) {
            value = LoadPatch(context, ra, op.Imm11() + 4 * i, op.O());
        } else if (noUserOutputs) {
            value = Const(context, 0);
        } else if (stage == ShaderStage::Fragment) {
            Operand* relative = RelativeAddress(context, ra, op.Imm11() + 4 * i, UserBase);
            value = LoadFragmentUser(context, relative, false);
        } else {
            Operand* relative = RelativeAddress(context, ra, op.Imm11() + 4 * i, UserBase);
            const StorageKind kind = op.O() ? StorageKind::Output : StorageKind::Input;
            value = LoadIndexedUser(context, kind, op.O() ? ownVertex : vertexCopy, relative);
        }
        Operand* dest = InstEmitHelper::GetDest(context, rd);
        Copy(context, dest, value);
    }
}

void Ast(EmitterContext& context) {
    if (Stage(context) == ShaderStage::Compute || Stage(context) == ShaderStage::Fragment) {
        InstEmitHelper::ThrowNotInStage(context, "AST",
                                        "only vertex, tessellation and geometry shaders write output attributes");
    }
    const auto op = context.GetOp<Decoders::InstAst>();
    const bool direct = op.Ra() == RZ;
    Operand* ra = direct ? nullptr : Reg(context, op.Ra());
    // Every word of the run is stored; the registers at or past R255 read 0.
    for (int i = 0; i <= op.Size(); i++) {
        if (direct) {
            const int offset = op.Imm11() + 4 * i;
            if (!context.Program->AttributeUsage.IsUsedOutputAttribute(offset)) break;
            const int remapped = FixedFuncToUserAttribute(context, offset, true);
            Operand* value = InstEmitHelper::ReadRegisterInRun(context, op.Rd(), i);
            AttributeMap::GenerateAttributeStore(context, remapped, op.P(), value);
        } else if (op.P()) {
            Operand* value = InstEmitHelper::ReadRegisterInRun(context, op.Rd(), i);
            StorePatch(context, ra, op.Imm11() + 4 * i, value);
        } else {
            Operand* relative = RelativeAddress(context, ra, op.Imm11() + 4 * i, UserBase);
            Operand* value = InstEmitHelper::ReadRegisterInRun(context, op.Rd(), i);
            Operand* invocation = nullptr;
            if (Stage(context) == ShaderStage::TessellationControl)
                invocation = Load(context, StorageKind::Input, static_cast<int>(IoVariable::InvocationId));
            StoreIndexedUser(context, invocation, relative, value);
        }
    }
}

void Ipa(EmitterContext& context) {
    if (Stage(context) != ShaderStage::Fragment)
        InstEmitHelper::ThrowNotInStage(context, "IPA", "only fragment shaders interpolate attributes");
    const auto op = context.GetOp<Decoders::InstIpa>();
    Operand* value = nullptr;
    bool remapped = false;
    if (op.Idx()) {
        Operand* ra = Reg(context, op.Ra());
        Operand* relative = RelativeAddress(context, ra, op.Imm10(), UserBase);
        value = LoadFragmentUser(context, relative, true);
    } else {
        const int offset = op.Imm10();
        remapped = TryFixedFuncToUserAttributeIpa(context, offset, value);
        const auto& definitions = context.Definitions();
        if (offset >= 0x80 && offset < 0x280) {
            if (IsPerspective(context, (offset - 0x80) / 16)) {
                Operand* w = FragmentW(context);
                value = FPMultiply(context, value, w);
            }
        } else if (offset == 0x060) {
            if (definitions.GraphicsState.HalvedPrimitiveId) {
                Operand* one = Const(context, 1);
                value = ShiftRightS32(context, value, one);
            }
        } else if (offset == 0x070 || offset == 0x074) {
            // Undo the host's resolution scale: element 0 of the support
            // buffer's render scale.
            Operand* five = Const(context, 5);
            Operand* zero = Const(context, 0);
            Operand* scale = Load(context, StorageKind::ConstantBuffer, 0, five, zero);
            value = FPDivide(context, value, scale);
            if (offset == 0x074 &&
                context.TranslatorContext->Options().GraphicsApi != Translation::TargetGraphicsApi::OpenGL &&
                definitions.GraphicsState.YNegate) {
                Operand* three = Const(context, 3);
                Operand* one = Const(context, 1);
                Operand* height = Load(context, StorageKind::ConstantBuffer, 0, three, one);
                value = FPSubtract(context, height, value);
            }
        }
    }
    if (op.IpaOp() == 1 && !remapped) {
        Operand* rb = Reg(context, op.Rb());
        value = FPMultiply(context, value, rb);
    }
    if (op.Sat()) value = FPSaturate(context, value);
    Operand* dest = InstEmitHelper::GetDest(context, op.Rd());
    Copy(context, dest, value);
}

void Isberd(EmitterContext& context) {
    const auto op = context.GetOp<Decoders::InstIsberd>();
    Operand* ra = Reg(context, op.Ra());
    Operand* dest = InstEmitHelper::GetDest(context, op.Rd());
    Copy(context, dest, ra);
}

void OutR(EmitterContext& context) {
    const auto op = context.GetOp<Decoders::InstOutR>();
    EmitOut(context, op.Emit(), op.Cut());
}

void OutI(EmitterContext& context) {
    const auto op = context.GetOp<Decoders::InstOutI>();
    EmitOut(context, op.Emit(), op.Cut());
}

void OutC(EmitterContext& context) {
    const auto op = context.GetOp<Decoders::InstOutC>();
    EmitOut(context, op.Emit(), op.Cut());
}

} // namespace Zerivox::Graphics::Shader::Instructions::InstEmit
