#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Zerivox.Graphics.Shader/Instructions/AluEmitTestSupport.h"
#include "Zerivox.Graphics.Shader/Instructions/EvaluatedEmit.h"
#include "Zerivox.Graphics.Shader/Instructions/AttributeMap.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IoVariable.h"

using namespace Zerivox::Graphics::Shader;
using namespace Zerivox::Graphics::Shader::Testing;
using Instructions::AttributeMap;
using IntermediateRepresentation::IoVariable;
using IntermediateRepresentation::StorageKind;

namespace {

namespace P {
constexpr std::string_view Ald = "1110111111011x";
constexpr std::string_view Ast = "1110111111110x";
constexpr std::string_view Ipa = "11100000xxxxxx";
constexpr std::string_view Al2p = "1110111110100x";
constexpr std::string_view OutR = "1111101111100x";
} // namespace P

int Count(const std::string& text, std::string_view what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

Inst Ald(int rd, int ra, int offset, int size, int vertex = 255) {
    return Inst(P::Ald).Rd(rd).Ra(ra).Bits(20, 11, static_cast<uint64_t>(offset)).Bits(47, 2,
                                                                                      static_cast<uint64_t>(size))
        .Bits(39, 8, static_cast<uint64_t>(vertex));
}

Inst Ast(int rs, int ra, int offset, int size) {
    return Inst(P::Ast).Rd(rs).Ra(ra).Bits(20, 11, static_cast<uint64_t>(offset)).Bits(47, 2,
                                                                                      static_cast<uint64_t>(size));
}

TEST(AttributeMap, TablesAndOutputLookup) {
    struct Case {
        int Offset;
        bool PerPatch;
        IoVariable Variable;  // Invalid when the offset has no entry
        int Base;
    };
    const Case cases[] = {
        {0x070, false, IoVariable::Position, 0x070},  {0x07C, false, IoVariable::Position, 0x070},
        {0x27C, false, IoVariable::UserDefined, 0x080}, {0x2DC, false, IoVariable::ClipDistance, 0x2C0},
        {0x30C, false, IoVariable::TextureCoord, 0x300}, {0x310, false, IoVariable::Invalid, 0},
        {0x071, false, IoVariable::Invalid, 0},        {0x400, false, IoVariable::Invalid, 0},
        {0x1FC, true, IoVariable::UserDefined, 0x018},  {0x200, true, IoVariable::Invalid, 0},
        {0x014, true, IoVariable::TessellationLevelInner, 0x010},
    };
    for (const Case& c : cases) {
        const AttributeMap::AttributeEntry* e = AttributeMap::Find(c.Offset, c.PerPatch);
        if (c.Variable == IoVariable::Invalid) {
            EXPECT_EQ(e, nullptr) << std::hex << c.Offset;
        } else {
            ASSERT_NE(e, nullptr) << std::hex << c.Offset;
            EXPECT_EQ(e->IoVariable, c.Variable) << std::hex << c.Offset;
            EXPECT_EQ(e->BaseOffset, c.Base) << std::hex << c.Offset;
        }
    }
    EXPECT_EQ(AttributeMap::GetElementCount(Translation::AggregateType::FP32 | Translation::AggregateType::Vector2 |
                                            Translation::AggregateType::Array),
              2);

    EmitHarness vertex(ShaderStage::Vertex);
    int location = -1;
    EXPECT_EQ(AttributeMap::GetIoVariable(vertex.Definitions(), 0x0A4, location), IoVariable::UserDefined);
    EXPECT_EQ(location, 2);
    // Vertex ids are inputs only.
    EXPECT_EQ(AttributeMap::GetIoVariable(vertex.Definitions(), 0x2FC, location), IoVariable::Invalid);
    EXPECT_EQ(location, 0);
}

TEST(InstEmitAttribute, LoadsPerStage) {
    // Vertex shader, direct: location 0 components 1 and 2.
    EmitHarness vs(ShaderStage::Vertex);
    const std::string user = vs.Emit(Ald(1, 255, 0x84, 1));
    EXPECT_NE(user.find("Load.Input 37, 0, 1\n"), std::string::npos) << user;
    EXPECT_NE(user.find("Load.Input 37, 0, 2\n"), std::string::npos) << user;

    // Geometry shader: per-location input puts the location before the
    // vertex; the clip distance array puts the vertex first.
    EmitHarness gs(ShaderStage::Geometry);
    const std::string loc = gs.Emit(Ald(1, 255, 0x090, 0, 5));
    EXPECT_NE(loc.find("Load.Input 37, 1, %0, 0\n"), std::string::npos) << loc;
    const std::string clip = gs.Emit(Ald(1, 255, 0x2C4, 0, 5));
    EXPECT_NE(clip.find("Load.Input 5, %0, 1\n"), std::string::npos) << clip;
        // PrimitiveId has no per-vertex copy.
    const std::string prim = gs.Emit(Ald(1, 255, 0x060, 0, 5));
    EXPECT_EQ(prim.find("Copy R5"), std::string::npos) << prim;

    // Instance id becomes InstanceIndex - BaseInstance on Vulkan, and vertex
    // id the vertex index, also when the load names a vertex register (which
    // a vertex shader has no use for): Vulkan has no VertexId or InstanceId.
    for (const int vertex : {255, 7}) {
        const std::string instance = vs.Emit(Ald(1, 255, 0x2F8, 1, vertex));
        EXPECT_NE(instance.find("Load.Input 17\n"), std::string::npos) << instance;
        EXPECT_NE(instance.find("Subtract"), std::string::npos) << instance;
        EXPECT_NE(instance.find("Load.Input 39\n"), std::string::npos) << instance;
        EXPECT_EQ(instance.find("Load.Input 16\n"), std::string::npos) << instance;
        EXPECT_EQ(instance.find("Load.Input 38\n"), std::string::npos) << instance;
    }

    // An invalid offset logs and reads 0.
    EmitHarness fs(ShaderStage::Fragment);
    EXPECT_EQ(fs.Emit(Ald(1, 255, 0x3A0, 0)), "R1 = Copy 0\n");
    ASSERT_FALSE(fs.Log().empty());
    EXPECT_EQ(fs.Log().back(), "Attribute offset 0x3A0 (ViewportMask) is not supported by the host for stage Fragment.");
}

TEST(InstEmitAttribute, RegisterIndexedWordsAdvance) {
    // ALD/AST through Ra of several words: word i addresses Ra + 4i, not the
    // same component again.
    for (const bool store : {false, true}) {
        EmitHarness vs(ShaderStage::Vertex);
        const uint64_t word = store ? static_cast<uint64_t>(Ast(4, 2, 0, 3)) : static_cast<uint64_t>(Ald(4, 2, 0, 3));
        const std::string ir = vs.Emit(word);
        EXPECT_NE(ir.find("Subtract R2, 128"), std::string::npos) << ir;
        EXPECT_NE(ir.find("Subtract R2, 124"), std::string::npos) << ir;
        EXPECT_NE(ir.find("Subtract R2, 120"), std::string::npos) << ir;
        EXPECT_NE(ir.find("Subtract R2, 116"), std::string::npos) << ir;
    }
}

TEST(InstEmitAttribute, StoresAndRemapping) {
    // Position from R4-R7; in a tessellation control shader each store also
    // carries the invocation id.
    EmitHarness vs(ShaderStage::Vertex);
    const std::string pos = vs.Emit(Ast(4, 255, 0x070, 3));
    EXPECT_EQ(Count(pos, "Store.Output 23, "), 4) << pos;
    EXPECT_NE(pos.find("Store.Output 23, 3, R7\n"), std::string::npos) << pos;
    // A run that reaches RZ stores 0 from R255 on, every word of it.
    const std::string tail = vs.Emit(Ast(253, 255, 0x070, 3));
    EXPECT_EQ(tail, "Store.Output 23, 0, R253\nStore.Output 23, 1, R254\nStore.Output 23, 2, 0\n"
                    "Store.Output 23, 3, 0\n");

    EmitHarness tcs(ShaderStage::TessellationControl);
    const std::string tpos = tcs.Emit(Ast(4, 255, 0x070, 0));
    EXPECT_NE(tpos.find("Load.Input 18"), std::string::npos) << tpos;

    // Texture coordinate 0 goes to user attribute 5, coordinate 9 to 14.
    const std::string tex0 = vs.Emit(Ast(4, 255, 0x300, 0));
    EXPECT_NE(tex0.find("Store.Output 37, 5, 0, R4\n"), std::string::npos) << tex0;
    const std::string tex9 = vs.Emit(Ast(4, 255, 0x390, 0));
    EXPECT_NE(tex9.find("Store.Output 37, 14, 0, R4\n"), std::string::npos) << tex9;

    EXPECT_EQ(vs.Emit(Inst(P::Al2p).Rd(1).Ra(2).Bits(20, 11, 0x84)), "%0 = Add R2, 132\nR1 = Copy %0\n");
}

TEST(InstEmitAttribute, Interpolation) {
    auto ipa = [](int offset) {
        return Inst(P::Ipa).Rd(1).Ra(255).Rb(3).Bits(28, 10, static_cast<uint64_t>(offset)).Bits(54, 2, 1);
    };
    EmitHarness fs(ShaderStage::Fragment);
    // Back colours are constants and not multiplied by Rb.
    EXPECT_EQ(fs.Emit(ipa(0x2A4)), "R1 = Copy 0\n");
    EXPECT_EQ(fs.Emit(ipa(0x2AC)), "R1 = Copy 1065353216\n");
    // Fragment x is divided by the render scale, w is not.
    EXPECT_NE(fs.Emit(ipa(0x070)).find("Divide.FP32"), std::string::npos);
    const std::string w = fs.Emit(ipa(0x07C));
    EXPECT_EQ(w.find("Divide"), std::string::npos) << w;
    EXPECT_NE(w.find("Multiply.FP32"), std::string::npos) << w;
}

// Attribute instructions run on the IR evaluator in a graphics stage. The
// attribute space answers every load with a value of its own, which names the
// access (its storage kind, variable and evaluated indices, "Input 37 2 1"),
// and records the stores of the marker values 0xA0-0xA3 (R4-R7; what the
// stage's output initialisation stores is left out). The invocation id reads
// 3 and the fragment coordinate's w 2.0. Registers: R2 the address register,
// R3 0.25 (IPA's multiplier), R9 the vertex (7), loads into R12 on.
class AttributeSpace {
  public:
    static constexpr uint32_t FirstValue = 0x50000;

    std::vector<std::string> Loads;
    std::vector<std::string> Stores;
    // Values of user inputs, by location and component (for interpolation).
    float (*UserValue)(uint32_t location, uint32_t component) = nullptr;

    void Hook(IrEvaluator& evaluator) {
        evaluator.OnLoad = [this](StorageKind kind, std::span<const uint32_t> s) -> uint32_t {
            const auto variable = static_cast<IoVariable>(s[0]);
            if (variable == IoVariable::InvocationId)
                return 3;
            if (variable == IoVariable::FragmentCoord)
                return std::bit_cast<uint32_t>(2.0f);
            CheckInBounds(variable, s.subspan(1));
            if (UserValue != nullptr && variable == IoVariable::UserDefined && s.size() == 3)
                return std::bit_cast<uint32_t>(UserValue(s[1], s[2]));
            Loads.push_back(Text(kind, s));
            return FirstValue + static_cast<uint32_t>(Loads.size() - 1);
        };
        evaluator.OnStore = [this](StorageKind kind, std::span<const uint32_t> s) {
            const uint32_t value = s.back();
            CheckInBounds(static_cast<IoVariable>(s[0]), s.subspan(1, s.size() - 2));
            if (value >= 0xA0 && value <= 0xA3)
                Stores.push_back(Text(kind, s.first(s.size() - 1)) + " = " + Hex(value));
        };
    }

    // The access a loaded value came from; "0" for 0.
    std::string Read(uint32_t value) const {
        if (value == 0)
            return "0";
        if (value >= FirstValue && value - FirstValue < Loads.size())
            return Loads[value - FirstValue];
        return Hex(value);
    }

  private:
    static std::string Hex(uint32_t value) {
        char text[16];
        std::snprintf(text, sizeof(text), "%X", value);
        return text;
    }
    static std::string Text(StorageKind kind, std::span<const uint32_t> s) {
        std::string text(IntermediateRepresentation::StorageKindName(kind));
        for (uint32_t source : s)
            text += " " + std::to_string(static_cast<int32_t>(source));
        return text;
    }
    // Every index an access of a user attribute or tessellation level makes,
    // whatever the address register holds, is one the declared variables
    // have: vertices and locations below 32, components and levels within
    // their vectors.
    static void CheckInBounds(IoVariable variable, std::span<const uint32_t> indices) {
        const uint32_t last = variable == IoVariable::UserDefined              ? 4
                              : variable == IoVariable::TessellationLevelOuter ? 4
                              : variable == IoVariable::TessellationLevelInner ? 2
                                                                               : 0;
        if (last == 0 || indices.empty())
            return;
        for (uint32_t index : indices) {
            if (index >= 32)
                throw std::logic_error("attribute index " + std::to_string(static_cast<int32_t>(index)) +
                                       " out of bounds");
        }
        if (indices.back() >= last)
            throw std::logic_error("component " + std::to_string(indices.back()) + " out of bounds");
    }
};

// The program header of a stage: a control shader of 4 output vertices, a
// geometry shader run 4 times per primitive, fragment inputs 1 flat, 2
// perspective, 3 screen-linear.
std::vector<uint64_t> Header(ShaderStage stage) {
    std::vector<uint64_t> header(10, 0);
    header[0] = static_cast<uint64_t>(stage) << 10;
    header[1] = uint64_t{4} << 24;
    if (stage == ShaderStage::Fragment)
        header[3] = uint64_t{0x55} << 8 | uint64_t{0xAA} << 16 | uint64_t{0xFF} << 24;
    return header;
}

struct EvaluatedAttributes {
    AttributeSpace Space;
    std::vector<uint32_t> Registers;
    std::vector<std::string> Log;

    // With `header` (ten words) instead of Header(stage).
    EvaluatedAttributes(ShaderStage stage, const std::vector<uint64_t>& words, uint32_t address,
                        float (*userValue)(uint32_t, uint32_t) = nullptr, std::vector<uint64_t> header = {}) {
        Space.UserValue = userValue;
        const uint32_t quarter = std::bit_cast<uint32_t>(0.25f);
        const std::vector<uint32_t> regs = {0, 0, address, quarter, 0xA0, 0xA1, 0xA2, 0xA3, 0, 7};
        const Evaluated run(
            words, regs, {}, [this](IrEvaluator& e) { Space.Hook(e); }, header.empty() ? Header(stage) : header);
        for (int r = 12; r < 16; r++)
            Registers.push_back(run.R(r));
    }
    std::string Read(int i) const { return Space.Read(Registers.at(static_cast<std::size_t>(i))); }
};

uint64_t AldAt(int ra, int offset, int size, int vertex = 255) { return Ald(12, ra, offset, size, vertex); }

// ALD, AST, ALD.P and AST.P address a[Ra + imm]: the register plus the
// immediate, word i of a wide access 4i further, in every stage. A user
// attribute through a register is an element of the indexed array (vertex
// first), or in a fragment shader the input of its own location; the
// per-patch space holds the outer (33) and inner (32) tessellation levels
// and the user attributes from 0x018, the last with two components. An
// address outside what a register can reach reads 0 and stores nothing.
TEST(InstEmitAttribute, AddressesThroughARegister) {
    using S = ShaderStage;
    struct Case {
        const char* Name;
        S Stage;
        uint64_t Word;
        uint32_t Address; // R2
        std::vector<std::string> Loaded;
        std::vector<std::string> Stored;
    };
    const uint64_t o = uint64_t{1} << 32; // ALD.O
    const uint64_t p = uint64_t{1} << 31; // .P
    const Case cases[] = {
        {"vertex ALD.128 register plus immediate", S::Vertex, AldAt(2, 0x90, 3), 0x10,
         {"Input 37 2 0", "Input 37 2 1", "Input 37 2 2", "Input 37 2 3"}, {}},
        {"vertex ALD.64 register alone", S::Vertex, AldAt(2, 0, 1), 0xA8, {"Input 37 2 2", "Input 37 2 3"}, {}},
        {"vertex ALD.96 immediate alone", S::Vertex, AldAt(255, 0xA4, 2), 0x10,
         {"Input 37 2 1", "Input 37 2 2", "Input 37 2 3"}, {}},
        {"vertex ALD.32 register wrapped below 0", S::Vertex, AldAt(2, 0x90, 0), 0xFFFFFFF0, {"Input 37 0 0"}, {}},
        {"vertex ALD.64 past the array", S::Vertex, AldAt(2, 0x78, 1), 0x104, {"Input 37 15 3", "0"}, {}},
        {"vertex ALD.32 below the user attributes", S::Vertex, AldAt(2, 0x70, 0), 0, {"0"}, {}},
        {"vertex ALD.O.32", S::Vertex, AldAt(2, 4, 0) | o, 0x90, {"Output 37 1 1"}, {}},
        {"vertex AST.128 register plus immediate", S::Vertex, Ast(4, 2, 0x80, 3), 0x10, {},
         {"Output 37 1 0 = A0", "Output 37 1 1 = A1", "Output 37 1 2 = A2", "Output 37 1 3 = A3"}},
        {"vertex AST.64 across the end of the array", S::Vertex, Ast(4, 2, 0x8, 1), 0x174, {},
         {"Output 37 15 3 = A0"}},
        {"control ALD.128 at a vertex", S::TessellationControl, AldAt(2, 0x80, 3, 9), 0x20,
         {"Input 37 7 2 0", "Input 37 7 2 1", "Input 37 7 2 2", "Input 37 7 2 3"}, {}},
        {"control ALD.O.32 of its own vertex", S::TessellationControl, AldAt(2, 0x80, 0) | o, 0x14,
         {"Output 37 3 1 1"}, {}},
        {"control AST.32 of its own vertex", S::TessellationControl, Ast(4, 2, 0x84, 0), 0x10, {},
         {"Output 37 3 1 1 = A0"}},
        {"control AST.P.32 register plus immediate", S::TessellationControl, Ast(4, 2, 0x60, 0) | p, 0x20, {},
         {"OutputPerPatch 37 6 2 = A0"}},
        {"control AST.P.128 levels", S::TessellationControl, Ast(4, 2, 0, 3) | p, 0x8, {},
         {"OutputPerPatch 33 2 = A0", "OutputPerPatch 33 3 = A1", "OutputPerPatch 32 0 = A2",
          "OutputPerPatch 32 1 = A3"}},
        {"control AST.P.64 at the end of the space", S::TessellationControl, Ast(4, 2, 0x1F8, 1) | p, 4, {},
         {"OutputPerPatch 37 30 1 = A0"}},
        {"control AST.P.32 immediate alone", S::TessellationControl, Ast(4, 255, 0x28, 0) | p, 0, {},
         {"OutputPerPatch 37 1 0 = A0"}},
        {"control ALD.P.O.32 of a patch output", S::TessellationControl, AldAt(2, 0x18, 0) | p | o, 0x14,
         {"OutputPerPatch 37 1 1"}, {}},
        {"evaluation ALD.P.128 across levels and user attributes", S::TessellationEvaluation,
         AldAt(2, 4, 3) | p, 0x8,
         {"InputPerPatch 33 3", "InputPerPatch 32 0", "InputPerPatch 32 1", "InputPerPatch 37 0 0"}, {}},
        {"evaluation ALD.P.32 past the space", S::TessellationEvaluation, AldAt(2, 0, 0) | p, 0x200, {"0"}, {}},
        {"evaluation ALD.P.32 immediate alone", S::TessellationEvaluation, AldAt(255, 0x1C, 0) | p, 0,
         {"InputPerPatch 37 0 1"}, {}},
        {"evaluation ALD.64 at a vertex", S::TessellationEvaluation, AldAt(2, 0x80, 1, 9), 0x38,
         {"Input 37 7 3 2", "Input 37 7 3 3"}, {}},
        {"geometry ALD.128 at a vertex", S::Geometry, AldAt(2, 0x90, 3, 9), 0xFFFFFFF0,
         {"Input 37 7 0 0", "Input 37 7 0 1", "Input 37 7 0 2", "Input 37 7 0 3"}, {}},
        {"geometry ALD.32 immediate alone at a vertex", S::Geometry, AldAt(255, 0x90, 0, 9), 0, {"Input 37 1 7 0"},
         {}},
        {"geometry AST.96", S::Geometry, Ast(4, 2, 0x80, 2), 0x24, {},
         {"Output 37 2 1 = A0", "Output 37 2 2 = A1", "Output 37 2 3 = A2"}},
        {"geometry AST.P.32 (no per-patch space)", S::Geometry, Ast(4, 2, 0x18, 0) | p, 0, {}, {}},
        {"fragment ALD.64 by location", S::Fragment, AldAt(2, 0x80, 1), 0x34, {"Input 37 3 1", "Input 37 3 2"},
         {}},
        {"fragment ALD.32 past the inputs", S::Fragment, AldAt(2, 0, 0), 0x180, {"0"}, {}},
        {"fragment ALD.O.32 (no user outputs)", S::Fragment, AldAt(2, 0x80, 0) | o, 0, {"0"}, {}},
        {"vertex ALD.P.32 (no per-patch space)", S::Vertex, AldAt(2, 0x18, 0) | p, 0, {"0"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const EvaluatedAttributes run(c.Stage, {c.Word}, c.Address);
        for (std::size_t i = 0; i < c.Loaded.size(); i++)
            EXPECT_EQ(run.Read(static_cast<int>(i)), c.Loaded[i]) << "word " << i;
        EXPECT_EQ(run.Space.Stores, c.Stored);
    }
}

// A per-patch user attribute through a register is left out where a
// per-vertex user attribute of the same direction takes its location: the
// host has one location space for both.
TEST(InstEmitAttribute, PerPatchThroughARegisterSkipsLocationsOfPerVertexAttributes) {
    const uint64_t patch = uint64_t{1} << 31;
    const std::vector<uint64_t> words = {Ast(4, 255, 0x80, 0), Ast(4, 2, 0x18, 0) | patch,
                                         Ast(4, 2, 0x28, 0) | patch};
    const EvaluatedAttributes run(ShaderStage::TessellationControl, words, 0);
    EXPECT_EQ(run.Space.Stores, (std::vector<std::string>{"Output 37 0 3 0 = A0", "OutputPerPatch 37 1 0 = A0"}));
}

// Where the array of 16 would take the location of a per-patch attribute of
// the same direction, an access through a register chooses among the
// per-vertex attributes the header lists, each a variable of its own
// location (named before the vertex): here 0 and 2, beside per-patch
// attribute 1. An address of any other attribute reads 0 and stores nothing,
// and a per-patch store through a register leaves out the listed locations.
TEST(InstEmitAttribute, ThroughARegisterBesideAPerPatchAttributeOnlyListedAttributes) {
    using S = ShaderStage;
    const uint64_t o = uint64_t{1} << 32; // ALD.O
    const uint64_t p = uint64_t{1} << 31; // .P
    const uint64_t patch1 = Ald(13, 255, 0x28, 0) | p;
    struct Case {
        const char* Name;
        S Stage;
        uint32_t Listed; // header inputs (evaluation) or outputs (control)
        std::vector<uint64_t> Words;
        uint32_t Address; // R2
        const char* Loaded;
        std::vector<std::string> Stored;
    };
    const std::vector<uint64_t> evaluation = {patch1, AldAt(2, 0x80, 0, 9)};
    const std::vector<uint64_t> ownOutput = {Ast(4, 255, 0x28, 0) | p, AldAt(2, 0x80, 0) | o};
    const std::vector<uint64_t> stores = {Ast(4, 2, 0x80, 0), Ast(5, 2, 0x18, 0) | p};
    const Case cases[] = {
        {"evaluation, listed 0", S::TessellationEvaluation, 0x5, evaluation, 0x04, "Input 37 0 7 1", {}},
        {"evaluation, listed 2", S::TessellationEvaluation, 0x5, evaluation, 0x28, "Input 37 2 7 2", {}},
        {"evaluation, 1 in the gap", S::TessellationEvaluation, 0x5, evaluation, 0x14, "0", {}},
        {"evaluation, 3 past the listed", S::TessellationEvaluation, 0x5, evaluation, 0x3C, "0", {}},
        {"evaluation, past the 16", S::TessellationEvaluation, 0x5 | 0x10000, evaluation, 0x100, "0", {}},
        {"evaluation, below the user attributes", S::TessellationEvaluation, 0x5, evaluation, 0xFFFFFFF0, "0", {}},
        {"evaluation, none listed", S::TessellationEvaluation, 0, evaluation, 0x04, "0", {}},
        {"control own output, listed 2",
         S::TessellationControl,
         0x5,
         ownOutput,
         0x28,
         "Output 37 2 3 2",
         {"OutputPerPatch 37 1 0 = A0"}},
        {"control own output, 1 in the gap",
         S::TessellationControl,
         0x5,
         ownOutput,
         0x18,
         "0",
         {"OutputPerPatch 37 1 0 = A0"}},
        {"control stores, listed 0", S::TessellationControl, 0x5, stores, 0x04, nullptr, {"Output 37 0 3 1 = A0"}},
        {"control stores, 1 in the gap",
         S::TessellationControl,
         0x5,
         stores,
         0x14,
         nullptr,
         {"OutputPerPatch 37 1 1 = A1"}},
        {"control stores, listed 2", S::TessellationControl, 0x5, stores, 0x24, nullptr, {"Output 37 2 3 1 = A0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const bool evaluates = c.Stage == S::TessellationEvaluation;
        std::vector<uint64_t> header = Header(c.Stage);
        ListUserAttributes(header, evaluates ? c.Listed : 0, evaluates ? 0 : c.Listed);
        const EvaluatedAttributes run(c.Stage, c.Words, c.Address, nullptr, header);
        if (c.Loaded != nullptr) {
            EXPECT_EQ(run.Read(0), c.Loaded);
        }
        if (evaluates) {
            EXPECT_EQ(run.Read(1), "InputPerPatch 37 1 0");
        }
        EXPECT_EQ(run.Space.Stores, c.Stored);
    }
}

// IPA.IDX reads the input at a[Ra + imm] with the interpolation the header
// gives that input, as IPA of the input's own offset does: flat (1) and
// screen-linear (3) as they are, perspective (2) times w before the
// multiplier. Input location L component c holds 10 L + c + 0.5, w is 2.0,
// R3 (the multiplier) 0.25.
TEST(InstEmitAttribute, IndexedInterpolationFollowsEachInput) {
    auto ipa = [](int ra, int offset, int mode) {
        return static_cast<uint64_t>(Inst(P::Ipa)
                                         .Rd(12)
                                         .Ra(ra)
                                         .Rb(3)
                                         .Bits(28, 10, static_cast<uint64_t>(offset))
                                         .Bit(38, ra != 255)
                                         .Bits(54, 2, static_cast<uint64_t>(mode)));
    };
    constexpr int Pass = 0, Multiply = 1, Constant = 2;
    struct Case {
        const char* Name;
        uint64_t Word;
        uint32_t Address;
        float Expected;
    };
    const Case cases[] = {
        {"flat, register alone", ipa(2, 0, Constant), 0x94, 11.5f},
        {"flat, register plus immediate", ipa(2, 0x80, Constant), 0x18, 12.5f},
        {"flat, direct", ipa(255, 0x98, Constant), 0, 12.5f},
        {"screen-linear", ipa(2, 0x30, Pass), 0x80, 30.5f},
        {"screen-linear, direct", ipa(255, 0xB0, Pass), 0, 30.5f},
        {"perspective, times w", ipa(2, 0, Pass), 0xA4, 43.0f},
        {"perspective, times w and the multiplier", ipa(2, 4, Multiply), 0xA4, 11.25f},
        {"perspective, direct", ipa(255, 0xA8, Multiply), 0, 11.25f},
        {"past the inputs", ipa(2, 0x80, Pass), 0x100, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const EvaluatedAttributes run(
            ShaderStage::Fragment, {c.Word}, c.Address,
            [](uint32_t location, uint32_t component) { return 10.0f * location + component + 0.5f; });
        EXPECT_EQ(std::bit_cast<float>(run.Registers[0]), c.Expected);
    }
}

TEST(InstEmitAttribute, OutEmitsAndCuts) {
    EmitHarness gs(ShaderStage::Geometry);
    const std::string both = gs.Emit(Inst(P::OutR).Bit(39).Bit(40));
    EXPECT_NE(both.find("EmitVertex"), std::string::npos) << both;
    EXPECT_LT(both.find("EmitVertex"), both.find("EndPrimitive")) << both;
    EXPECT_EQ(gs.Emit(Inst(P::OutR)), "");
}

} // namespace

// The host has the layer (19) and the viewport index (40) in the vertex,
// tessellation evaluation and geometry stages, but not in a tessellation
// control shader, whose copy nothing downstream reads: there a store is
// dropped and a read of the output gives 0, each with a log line.
TEST(InstEmitAttribute, LayerAndViewportIndexOnlyInStagesThatHaveThem) {
    struct Case {
        ShaderStage Stage;
        int Offset;
        const char* Variable;
        bool Kept;
    };
    const Case cases[] = {
        {ShaderStage::Vertex, 0x064, "19", true},
        {ShaderStage::TessellationEvaluation, 0x064, "19", true},
        {ShaderStage::Geometry, 0x064, "19", true},
        {ShaderStage::TessellationControl, 0x064, "19", false},
        {ShaderStage::Vertex, 0x068, "40", true},
        {ShaderStage::TessellationEvaluation, 0x068, "40", true},
        {ShaderStage::TessellationControl, 0x068, "40", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(ShaderStageName(c.Stage)) + " " + c.Variable);
        EmitHarness harness(c.Stage);
        const std::string store = harness.Emit(Ast(4, 255, c.Offset, 0));
        EXPECT_EQ(store.find(std::string("Store.Output ") + c.Variable + ", ") != std::string::npos, c.Kept) << store;
        const std::string load = harness.Emit(Ald(1, 255, c.Offset, 0).Bit(32));
        EXPECT_EQ(load.find(std::string("Load.Output ") + c.Variable) != std::string::npos, c.Kept) << load;
        if (!c.Kept) {
            EXPECT_EQ(load, "R1 = Copy 0\n");
            ASSERT_FALSE(harness.Log().empty());
            EXPECT_EQ(harness.Log().back(), "Attribute offset 0x" + std::string(c.Offset == 0x64 ? "64" : "68") + " (" +
                                                (c.Offset == 0x64 ? "Layer" : "ViewportIndex") +
                                                ") is not supported by the host for stage TessellationControl.");
        }
    }
}

// A direct load of several words with a vertex register takes the vertex
// word by word: the primitive id (24) and the tessellation coordinate (31)
// have no per-vertex copy, the words beside them do.
TEST(InstEmitAttribute, WideLoadTakesTheVertexPerWord) {
    EmitHarness gs(ShaderStage::Geometry);
    const std::string prim = gs.Emit(Ald(0, 255, 0x054, 3, 5));
    EXPECT_NE(prim.find("Load.Input 24\n"), std::string::npos) << prim;

    EmitHarness tes(ShaderStage::TessellationEvaluation);
    const std::string coord = tes.Emit(Ald(0, 255, 0x2E8, 3, 5));
    // Fog moves to user attribute 0 (component 2), read at the vertex.
    EXPECT_NE(coord.find("Load.Input 37, 0, %0, 2\n"), std::string::npos) << coord;
    EXPECT_NE(coord.find("Load.Input 31, 0\n"), std::string::npos) << coord;
    EXPECT_NE(coord.find("Load.Input 31, 1\n"), std::string::npos) << coord;
}
