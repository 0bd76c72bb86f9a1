// Block layouts: every member of every block the GLSL text declares lies,
// once glslang has compiled the text, where the SPIR-V back end's module puts
// it, which is where the host writes it. Read back from both modules'
// Offset and ArrayStride decorations.
#include "GlslTestSupport.h"

#include <array>
#include <map>
#include <sstream>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/CodeGen/BlockLayout.h"
#include "Zerivox.Graphics.Shader/Decoders/DecoderTestSupport.h"
#include "Zerivox.Graphics.Shader/SupportBuffer.h"
#include "Zerivox.Graphics.Shader/Translation/ShaderProgram.h"
#include "Zerivox.Graphics.Shader/Translation/Translator.h"
#include "Zerivox.Graphics.Shader/VertexInfoBuffer.h"

using namespace Zerivox::Graphics::Shader::Testing;
using namespace Zerivox::Graphics::Shader;
using namespace Zerivox::Graphics::Shader::Translation;

namespace {

// Offset and array stride (0 for no array) of each member.
using Members = std::vector<std::pair<int32_t, int32_t>>;

// The members of every uniform or storage block of a module, by the name of
// its variable (the instance name in GLSL, the buffer's name in SPIR-V).
std::map<std::string, Members> BlockLayouts(const std::string& disassembly) {
    std::map<std::string, std::string> names;
    std::map<std::string, std::map<int32_t, int32_t>> offsets;
    std::map<std::string, int32_t> strides;
    std::map<std::string, std::vector<std::string>> structs;
    std::map<std::string, std::string> pointees;
    std::vector<std::pair<std::string, std::string>> variables;
    std::istringstream lines(disassembly);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<std::string> t;
        for (std::string word; words >> word;)
            t.push_back(word);
        if (t.size() >= 3 && t[0] == "OpName") {
            names[t[1]] = t[2].substr(1, t[2].size() - 2);
        } else if (t.size() == 5 && t[0] == "OpMemberDecorate" && t[3] == "Offset") {
            offsets[t[1]][std::stoi(t[2])] = std::stoi(t[4]);
        } else if (t.size() == 4 && t[0] == "OpDecorate" && t[2] == "ArrayStride") {
            strides[t[1]] = std::stoi(t[3]);
        } else if (t.size() >= 3 && t[1] == "=" && t[2] == "OpTypeStruct") {
            structs[t[0]] = std::vector<std::string>(t.begin() + 3, t.end());
        } else if (t.size() == 5 && t[1] == "=" && t[2] == "OpTypePointer" &&
                   (t[3] == "Uniform" || t[3] == "StorageBuffer")) {
            pointees[t[0]] = t[4];
        } else if (t.size() >= 5 && t[1] == "=" && t[2] == "OpVariable" &&
                   (t[4] == "Uniform" || t[4] == "StorageBuffer")) {
            variables.emplace_back(t[0], t[3]);
        }
    }
    std::map<std::string, Members> blocks;
    for (const auto& [variable, pointer] : variables) {
        const std::string& type = pointees[pointer];
        Members members;
        const std::vector<std::string>& memberTypes = structs[type];
        for (std::size_t i = 0; i < memberTypes.size(); i++) {
            auto stride = strides.find(memberTypes[i]);
            members.emplace_back(offsets[type][static_cast<int32_t>(i)], stride != strides.end() ? stride->second : 0);
        }
        blocks[names.count(variable) ? names[variable] : variable] = members;
    }
    return blocks;
}

std::string Text(const Members& members) {
    std::string text;
    for (const auto& [offset, stride] : members)
        text += std::to_string(offset) + (stride != 0 ? "/" + std::to_string(stride) : "") + " ";
    return text;
}

// Both modules declare the same blocks, member for member at the same
// offsets and strides.
void ExpectSameLayouts(const std::map<std::string, Members>& spirv, const std::map<std::string, Members>& glsl,
                       const std::string& what) {
    EXPECT_FALSE(spirv.empty()) << what;
    for (const auto& [name, members] : spirv) {
        auto other = glsl.find(name);
        if (other == glsl.end()) {
            ADD_FAILURE() << what << ": the GLSL module has no block " << name;
            continue;
        }
        EXPECT_EQ(Text(other->second), Text(members)) << what << ": block " << name;
    }
    EXPECT_EQ(glsl.size(), spirv.size()) << what;
}

StructureType Fields(std::initializer_list<StructureField> fields) { return StructureType(std::vector(fields)); }

// Mixed members under both rules, where GLSL's own packing differs from the
// placement: scalars after scalars and vectors after scalars under std140,
// a vec4 after a float under std430, arrays of vec3 and of doubles.
TEST(GlslBlockLayout, MixedMembersLieWhereTheModulePutsThem) {
    GlslProgram p(ShaderStage::Compute);
    const auto F = AggregateType::FP32;
    const auto A = AggregateType::Array;
    auto mixed = Fields({{F, "a"},
                         {AggregateType::S32, "b"},
                         {F | AggregateType::Vector4, "c"},
                         {F | AggregateType::Vector3 | A, "d", 3},
                         {AggregateType::U32 | AggregateType::Vector2, "e"},
                         {F, "f"},
                         {AggregateType::FP64 | AggregateType::Vector3 | A, "g", 2},
                         {F | AggregateType::Vector2 | A, "h", 2},
                         {AggregateType::U32, "i"}});
    p.Properties.AddOrUpdateConstantBuffer(
        SIR::BufferDefinition(SIR::BufferLayout::Std140, 0, 0, "support_buffer", SupportBuffer::GetStructureType()));
    p.Properties.AddOrUpdateConstantBuffer(SIR::BufferDefinition(SIR::BufferLayout::Std140, 0, 1, "cb", mixed));
    p.Properties.AddOrUpdateStorageBuffer(SIR::BufferDefinition(SIR::BufferLayout::Std430, 0, 2, "sb", mixed));
    auto runtime = Fields({{F, "x"}, {F | AggregateType::Vector4, "y"}, {AggregateType::U32 | A, "z", 0}});
    p.Properties.AddOrUpdateStorageBuffer(SIR::BufferDefinition(SIR::BufferLayout::Std430, 0, 3, "rb", runtime));

    std::string glsl = GenerateGlsl(p);
    std::string glslModule = CompiledDisassembly(glsl, ShaderStage::Compute);
    ASSERT_NE(glslModule, "") << CompileError(glsl, ShaderStage::Compute) << "\n" << glsl;
    std::map<std::string, Members> spirv = BlockLayouts(Disassemble(p.Generate()));
    ExpectSameLayouts(spirv, BlockLayouts(glslModule), "hand-built blocks");
    // The placement itself, for the std140 and the std430 block.
    EXPECT_EQ(Text(spirv["cb"]), "0 16 32 48/16 96 112 128/32 192/16 224 ");
    EXPECT_EQ(Text(spirv["sb"]), "0 4 16 32/16 80 88 96/32 160/8 176 ");
    EXPECT_EQ(Text(spirv["rb"]), "0 16 32/4 ");
}

// A member whose elements have no size (void, invalid or no known element
// type) would take no room and lie where the next member lies: the
// placement fails instead, under either rule, as a scalar, a vector or an
// array.
TEST(GlslBlockLayout, MemberWithoutSizeFails) {
    const AggregateType sizeless[] = {
        AggregateType::Void,
        AggregateType::Invalid,
        AggregateType::Void | AggregateType::Vector4,
        AggregateType::Invalid | AggregateType::Array,
        static_cast<AggregateType>(7),
    };
    for (AggregateType type : sizeless) {
        for (SIR::BufferLayout layout : {SIR::BufferLayout::Std140, SIR::BufferLayout::Std430}) {
            auto fields = Fields({{AggregateType::FP32, "a"}, {type, "b", 2}, {AggregateType::U32, "c"}});
            try {
                CodeGen::PlaceMembers(fields, layout);
                ADD_FAILURE() << "type " << static_cast<uint32_t>(type) << " was placed";
            } catch (const Zerivox::Common::ArgumentException& e) {
                EXPECT_EQ(std::string(e.what()), "The block member \"b\" has type " +
                                                     std::to_string(static_cast<uint32_t>(type)) +
                                                     ", whose elements have no size.");
            }
        }
    }
}

// Header words 0-19, then the code.
std::vector<uint64_t> WithHeader(const std::array<uint32_t, 20>& header, const std::vector<uint64_t>& code) {
    std::vector<uint64_t> words;
    for (std::size_t i = 0; i < header.size(); i += 2)
        words.push_back(static_cast<uint64_t>(header[i]) | (static_cast<uint64_t>(header[i + 1]) << 32));
    words.insert(words.end(), code.begin(), code.end());
    return words;
}

constexpr int RZ = 255;

// LDC of size (4 one word, 5 two) from c[slot][offset] into rd.
uint64_t Ldc(int rd, int slot, int offset, int size) {
    return Inst(Prefix::Ldc)
        .Rd(rd)
        .Ra(RZ)
        .Bits(20, 16, static_cast<uint64_t>(offset))
        .Bits(36, 5, slot)
        .Bits(48, 3, size);
}
// ALD / AST of four words at an attribute offset.
uint64_t Ald4(int rd, int offset) {
    return Inst(Prefix::Ald).Rd(rd).Ra(RZ).Bits(20, 11, static_cast<uint64_t>(offset)).Bits(39, 8, RZ).Bits(47, 2, 3);
}
uint64_t Ast4(int rs, int offset) {
    return Inst(Prefix::Ast).Rd(rs).Ra(RZ).Bits(20, 11, static_cast<uint64_t>(offset)).Bits(39, 8, RZ).Bits(47, 2, 3);
}
// ATOM.E.<op>.S32 rd, [ra + offset], rb (op 1 min, 2 max).
uint64_t AtomS32(int rd, int ra, int offset, int rb, int op) {
    return Inst("11101101xxxxxx")
        .Rd(rd)
        .Ra(ra)
        .Rb(rb)
        .Bits(28, 20, static_cast<uint64_t>(offset))
        .Bit(48)
        .Bits(49, 3, 1)
        .Bits(52, 4, static_cast<uint64_t>(op));
}
// ATOMS.<op>.S32 rd, [word], rb.
uint64_t AtomsS32(int rd, int word, int rb, int op) {
    return Inst("11101100xxxxxx")
        .Rd(rd)
        .Ra(RZ)
        .Rb(rb)
        .Bits(28, 2, 1)
        .Bits(30, 22, static_cast<uint64_t>(word))
        .Bits(52, 4, static_cast<uint64_t>(op));
}
// STG.E of one word at [ra + offset].
uint64_t Stg(int rs, int ra, int offset) {
    return Inst("1110111011011x").Rd(rs).Ra(ra).Offset24(offset).Bit(45).Bits(48, 3, 4);
}

// A whole shader in both languages: the SPIR-V module and the module glslang
// makes of the GLSL text, as block layouts.
struct BothModules {
    std::map<std::string, Members> Spirv;
    std::map<std::string, Members> Glsl;
};

BothModules TranslateBoth(const std::vector<uint64_t>& words, bool compute, bool asCompute = false) {
    BothModules result;
    for (TargetLanguage language : {TargetLanguage::Spirv, TargetLanguage::Glsl}) {
        DecoderGpuAccessor accessor(words);
        accessor.SharedMemorySize = 256;
        // A stage run as compute reserves the first bindings for its own
        // blocks and buffers.
        if (asCompute)
            accessor.NextBinding = 16;
        TranslationOptions options(language, TargetGraphicsApi::Vulkan,
                                   compute ? TranslationFlags::Compute : TranslationFlags::None);
        TranslatorContext context = Translator::DecodeShader(0, accessor, options);
        ShaderStage stage = asCompute || compute ? ShaderStage::Compute : context.Definitions().Stage;
        ShaderProgram program = context.Translate(asCompute);
        if (language == TargetLanguage::Spirv) {
            result.Spirv = BlockLayouts(Disassemble(program.BinaryCode));
        } else {
            std::string module = CompiledDisassembly(program.Code, stage);
            EXPECT_NE(module, "") << CompileError(program.Code, stage) << "\n" << program.Code;
            result.Glsl = BlockLayouts(module);
        }
    }
    return result;
}

// The member offsets of the support buffer as the host fills it.
std::string HostSupportBuffer() {
    return Text({{SupportBuffer::AlphaTestOffset, 0},
                 {SupportBuffer::FragmentIsBgraOffset, 16},
                 {SupportBuffer::ViewportInverseOffset, 0},
                 {SupportBuffer::ViewportSizeOffset, 0},
                 {SupportBuffer::FragmentRenderScaleCountOffset, 0},
                 {SupportBuffer::GraphicsRenderScaleOffset, 16},
                 {SupportBuffer::TfeOffsetOffset, 0},
                 {SupportBuffer::TfeVertexCountOffset, 0},
                 {SupportBuffer::PointSizeOffset, 0}});
}

// A vertex, a fragment and a compute shader (and the vertex shader run as a
// compute shader, with its vertex-info block and output buffer), each
// translated by both back ends: every block of the GLSL module matches the
// SPIR-V module's, and the support buffer the host's layout.
TEST(GlslBlockLayout, TranslatedShadersDeclareTheModulesLayouts) {
    std::array<uint32_t, 20> vertexHeader{};
    vertexHeader[0] = static_cast<uint32_t>(ShaderStage::Vertex) << 10;
    std::array<uint32_t, 20> fragmentHeader{};
    fragmentHeader[0] = static_cast<uint32_t>(ShaderStage::Fragment) << 10;
    fragmentHeader[18] = 0xF;

    CodeBuilder vertex;
    for (uint64_t word :
         {Ald4(0, 0x80), Ldc(4, 2, 0x10, 5), Ldc(6, 2, 0x18, 5), Ast4(0, 0x70), Ast4(4, 0x90), uint64_t(Exit())})
        vertex.Add(word);
    CodeBuilder fragment;
    for (uint64_t word : {Ldc(0, 3, 0x20, 5), Ldc(2, 3, 0x28, 5), uint64_t(Exit())})
        fragment.Add(word);
    CodeBuilder compute;
    for (uint64_t word : {Ldc(0, 0, 0x160, 5), Ldc(8, 1, 0x0, 4), AtomS32(10, 0, 0x4, 8, 1), Stg(10, 0, 0x8),
                          AtomsS32(11, 1, 8, 2), Stg(11, 0, 0xC), uint64_t(Exit())})
        compute.Add(word);

    struct Job {
        const char* Name;
        std::vector<uint64_t> Words;
        bool Compute;
        bool AsCompute;
    };
    const Job jobs[] = {
        {"vertex", WithHeader(vertexHeader, vertex.Words), false, false},
        {"fragment", WithHeader(fragmentHeader, fragment.Words), false, false},
        {"compute", compute.Words, true, false},
        {"vertex as compute", WithHeader(vertexHeader, vertex.Words), false, true},
    };
    for (const Job& job : jobs) {
        BothModules modules = TranslateBoth(job.Words, job.Compute, job.AsCompute);
        ExpectSameLayouts(modules.Spirv, modules.Glsl, job.Name);
        EXPECT_EQ(Text(modules.Glsl["support_buffer"]), HostSupportBuffer()) << job.Name;
        if (job.AsCompute) {
            EXPECT_EQ(Text(modules.Glsl["vb_info"]), Text({{VertexInfoBuffer::VertexCountsOffset, 0},
                                                           {VertexInfoBuffer::GeometryCountsOffset, 0},
                                                           {VertexInfoBuffer::VertexStridesOffset, 16},
                                                           {VertexInfoBuffer::VertexOffsetsOffset, 16}}));
        }
    }
}

} // namespace
