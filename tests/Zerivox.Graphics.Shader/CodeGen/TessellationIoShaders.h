#pragma once
// Tessellation shaders of machine code that reach their per-vertex user
// attributes through a register beside per-patch user attributes, with what
// each back end must declare for them: one table for the declaration tests
// of both back ends. Each shader is translated whole, from its program
// header on, since which attributes an access through a register reaches
// depends on the per-patch attributes of the whole shader and on the
// attributes the header lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/Decoders/DecoderTestSupport.h"
#include "Zerivox.Graphics.Shader/Translation/ShaderProgram.h"
#include "Zerivox.Graphics.Shader/Translation/Translator.h"
#include "Zerivox.Graphics.Shader/Translation/TranslatorContext.h"

namespace Zerivox::Graphics::Shader::Testing::TessellationIo {

constexpr int RZ = 255;

// ALD Rd = a[Ra + offset] (one word) of vertex R`vertex`, per-patch with
// `patch`.
inline uint64_t Ald(int rd, int ra, int offset, bool patch = false, int vertex = RZ) {
    return Inst(Prefix::Ald)
        .Rd(rd)
        .Ra(ra)
        .Bits(20, 11, static_cast<uint64_t>(offset))
        .Bit(31, patch)
        .Bits(39, 8, static_cast<uint64_t>(vertex));
}

// AST a[Ra + offset] = Rs (one word), per-patch with `patch`.
inline uint64_t Ast(int rs, int ra, int offset, bool patch = false) {
    return Inst(Prefix::Ast).Rd(rs).Ra(ra).Bits(20, 11, static_cast<uint64_t>(offset)).Bit(31, patch);
}

// The code behind a program header of `stage` (a control shader of 4 output
// vertices) that lists component x of the user inputs `inputs` and outputs
// `outputs` (bit L: attribute L), then EXIT.
inline std::vector<uint64_t> Shader(ShaderStage stage, uint32_t inputs, uint32_t outputs,
                                    const std::vector<uint64_t>& code) {
    std::vector<uint64_t> words(10, 0);
    words[0] = static_cast<uint64_t>(stage) << 10;
    words[1] = uint64_t{4} << 24;
    ListUserAttributes(words, inputs, outputs);
    CodeBuilder builder;
    for (uint64_t word : code)
        builder.Add(word);
    builder.Add(Exit());
    words.insert(words.end(), builder.Words.begin(), builder.Words.end());
    return words;
}

struct Case {
    const char* What;
    ShaderStage Stage;
    uint32_t Inputs, Outputs; // listed by the header
    std::vector<uint64_t> Code;
    // The user attribute variables, sorted: "in L" or "out L" with
    // "patch " in front for a per-patch one and "[16]" behind for the array
    // of 16 (SPIR-V), and the GLSL declaration lines, sorted.
    std::vector<std::string> Variables;
    std::vector<std::string> Glsl;
    const char* Error; // the refusal of both back ends; null: it translates
};

inline std::string PatchLine(int location, bool output) {
    const std::string l = std::to_string(location);
    return "layout (location = " + l + ") patch " + (output ? "out" : "in") + " vec4 patch_attr_" + l + ";";
}

// R2 is read from input 0 of vertex 0 (no folding sees its value); the
// evaluation shaders read a[R2 + 0x80] of vertex 0 and store it and the
// per-patch word they read into output 0, the control shaders store R2
// through R2 into their own outputs and their per-patch ones.
inline std::vector<Case> Cases() {
    using S = ShaderStage;
    const uint64_t r2 = Ald(2, RZ, 0x80);
    auto evaluation = [&](int patchOffset) {
        return std::vector<uint64_t>{r2, Ald(12, 2, 0x80), Ald(13, RZ, patchOffset, true), Ast(12, RZ, 0x80),
                                     Ast(13, RZ, 0x84)};
    };
    std::vector<Case> cases = {
        {"evaluation inputs, per-patch attribute 21 past the array",
         S::TessellationEvaluation,
         0x1,
         0,
         evaluation(0x18 + 16 * 21),
         {"in 0[16]", "out 0", "patch in 21"},
         {"layout (location = 0) in vec4 in_attr[][16];", "layout (location = 0) out vec4 out_attr0;",
          PatchLine(21, false)},
         nullptr},
        {"evaluation inputs 0 and 2 listed, per-patch attribute 1 between them",
         S::TessellationEvaluation,
         0x5,
         0,
         evaluation(0x18 + 16 * 1),
         {"in 0", "in 2", "out 0", "patch in 1"},
         {"layout (location = 0) in vec4 in_attr0[];", "layout (location = 0) out vec4 out_attr0;",
          "layout (location = 2) in vec4 in_attr2[];", PatchLine(1, false)},
         nullptr},
        {"evaluation inputs 0 and 1 listed, per-patch attribute 1 read directly",
         S::TessellationEvaluation,
         0x3,
         0,
         evaluation(0x18 + 16 * 1),
         {},
         {},
         "Per-patch attribute 1 and a per-vertex input attribute both take location 1, which the host's single "
         "location space cannot hold."},
        {"control outputs, per-patch attribute 21 past the array",
         S::TessellationControl,
         0x1,
         0x1,
         {r2, Ast(2, 2, 0x80), Ast(2, RZ, 0x18 + 16 * 21, true)},
         {"in 0", "out 0[16]", "patch out 21"},
         {"layout (location = 0) in vec4 in_attr0[];", "layout (location = 0) out vec4 out_attr[][16];",
          PatchLine(21, true)},
         nullptr},
        {"control outputs 0 and 3 listed, per-patch attributes through a register",
         S::TessellationControl,
         0x1,
         0x9,
         {r2, Ast(2, 2, 0x80), Ast(2, 2, 0x18, true)},
         {"in 0", "out 0", "out 3"},
         {"layout (location = 0) in vec4 in_attr0[];", "layout (location = 0) out vec4 out_attr0[];",
          "layout (location = 3) out vec4 out_attr3[];"},
         nullptr},
        {"control outputs 0 and 1 listed, per-patch attribute 1 written directly",
         S::TessellationControl,
         0x1,
         0x3,
         {r2, Ast(2, 2, 0x80), Ast(2, RZ, 0x18 + 16 * 1, true)},
         {},
         {},
         "Per-patch attribute 1 and a per-vertex output attribute both take location 1, which the host's single "
         "location space cannot hold."},
    };
    // Through a register the control shader reaches every per-patch
    // attribute but those at the listed per-vertex locations.
    Case& control = cases[4];
    for (int location = 1; location < 31; location++) {
        if (location == 3)
            continue;
        control.Variables.push_back("patch out " + std::to_string(location));
        control.Glsl.push_back(PatchLine(location, true));
    }
    for (Case& c : cases) {
        std::sort(c.Variables.begin(), c.Variables.end());
        std::sort(c.Glsl.begin(), c.Glsl.end());
    }
    return cases;
}

inline Translation::ShaderProgram Translate(const Case& c, Translation::TargetLanguage language) {
    DecoderGpuAccessor accessor(Shader(c.Stage, c.Inputs, c.Outputs, c.Code));
    Translation::TranslationOptions options(language, Translation::TargetGraphicsApi::Vulkan,
                                            Translation::TranslationFlags::None);
    Translation::TranslatorContext context = Translation::Translator::DecodeShader(0, accessor, options);
    return context.Translate();
}

// For a case the back ends refuse: checks that `language` refuses it with
// the case's message. False for a case that translates.
inline bool CheckRefusal(const Case& c, Translation::TargetLanguage language) {
    if (c.Error == nullptr)
        return false;
    try {
        Translate(c, language);
        ADD_FAILURE() << "expected an error";
    } catch (const Common::NotImplementedException& e) {
        EXPECT_STREQ(e.what(), c.Error);
    }
    return true;
}

} // namespace Zerivox::Graphics::Shader::Testing::TessellationIo
