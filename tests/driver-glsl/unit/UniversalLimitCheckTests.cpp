// The GLSL test tool's check of glslang's module against SPIR-V's universal
// limits: a module right at each limit is valid and passes, one past it is
// refused by the validator and by the check, with the module builder's
// message for that limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <spirv-tools/libspirv.hpp>
#include <spirv/unified1/spirv.hpp11>

#include "TestTools/ModuleLimits.h"
#include "TestTools/SpirvValidator.h"
#include "Zerivox.Common/Exceptions.h"

namespace {

using Zerivox::TestTools::CheckUniversalLimits;
using Zerivox::TestTools::ValidateSpirv;

const std::string TooLarge = "The shader is too large for SPIR-V: ";

// A compute module whose main holds `locals` and is followed by `functions`,
// with `declarations` after the common types.
std::vector<uint32_t> Assemble(const std::string& declarations, const std::string& locals = {},
                               const std::string& functions = {}) {
    const std::string text = "OpCapability Shader\n"
                             "OpMemoryModel Logical GLSL450\n"
                             "OpEntryPoint GLCompute %main \"main\"\n"
                             "OpExecutionMode %main LocalSize 1 1 1\n"
                             "%void = OpTypeVoid\n"
                             "%int = OpTypeInt 32 1\n"
                             "%main_type = OpTypeFunction %void\n"
                             "%function_int = OpTypePointer Function %int\n"
                             "%private_int = OpTypePointer Private %int\n" +
                             declarations +
                             "%main = OpFunction %void None %main_type\n"
                             "%entry = OpLabel\n" +
                             locals + "OpReturn\nOpFunctionEnd\n" + functions;
    spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_1);
    std::string errors;
    tools.SetMessageConsumer(
        [&errors](spv_message_level_t, const char*, const spv_position_t&, const char* message) { errors += message; });
    std::vector<uint32_t> words;
    EXPECT_TRUE(tools.Assemble(text, &words)) << errors;
    return words;
}

std::string Repeat(uint32_t count, const std::function<std::string(uint32_t)>& line) {
    std::string text;
    for (uint32_t i = 0; i < count; i++)
        text += line(i);
    return text;
}

// The check's error, or "" when it lets the module pass.
std::string CheckError(const std::vector<uint32_t>& words) {
    try {
        CheckUniversalLimits(words);
        return {};
    } catch (const Zerivox::Common::NotImplementedException& e) {
        return e.what();
    }
}

struct LimitCase {
    const char* Name;
    uint32_t Limit;
    std::function<std::vector<uint32_t>(uint32_t count)> Module;
    std::string Error;
};

TEST(UniversalLimitCheckTest, AModuleAtALimitPassesAndOnePastItIsRefusedWithTheBuildersMessage) {
    const LimitCase cases[] = {
        {"id bound", 4194303,
         [](uint32_t bound) {
             std::vector<uint32_t> words = Assemble("");
             words[3] = bound;
             return words;
         },
         TooLarge + "its module needs an id bound above 4194303, the most every consumer must accept (result ids 1 "
                    "to 4194302)."},
        {"global variables", 65535,
         [](uint32_t count) {
             return Assemble(Repeat(
                 count, [](uint32_t i) { return "%g" + std::to_string(i) + " = OpVariable %private_int Private\n"; }));
         },
         TooLarge + "its module needs more than 65535 global variables, the most every consumer must accept."},
        // Counted over the module: one in a second function.
        {"local variables", 524287,
         [](uint32_t count) {
             return Assemble(
                 "",
                 Repeat(count - 1,
                        [](uint32_t i) { return "%l" + std::to_string(i) + " = OpVariable %function_int Function\n"; }),
                 "%other = OpFunction %void None %main_type\n%other_entry = OpLabel\n"
                 "%last = OpVariable %function_int Function\nOpReturn\nOpFunctionEnd\n");
         },
         TooLarge + "its module needs more than 524287 local variables, the most every consumer must accept."},
        {"function parameters", 255,
         [](uint32_t count) {
             return Assemble("%callee_type = OpTypeFunction %void" +
                                 Repeat(count, [](uint32_t) { return std::string(" %function_int"); }) + "\n",
                             "", "%callee = OpFunction %void None %callee_type\n" + Repeat(count, [](uint32_t i) {
                                     return "%p" + std::to_string(i) + " = OpFunctionParameter %function_int\n";
                                 }) + "%callee_entry = OpLabel\nOpReturn\nOpFunctionEnd\n");
         },
         TooLarge + "a function of its module needs 256 parameters, more than the 255 every consumer must accept."},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<uint32_t> atLimit = c.Module(c.Limit);
        EXPECT_EQ(ValidateSpirv(atLimit), "");
        EXPECT_EQ(CheckError(atLimit), "");
        const std::vector<uint32_t> pastLimit = c.Module(c.Limit + 1);
        EXPECT_NE(ValidateSpirv(pastLimit), "");
        EXPECT_EQ(CheckError(pastLimit), c.Error);
    }
}

// An instruction of more than 65,535 words has no encoding: glslang writes
// (words << 16) | opcode in 32 bits, keeping the low 16 bits of the count, and
// the module it writes no longer parses. Here an array constant of n elements,
// one OpConstantComposite of n + 3 words, is written that way.
TEST(UniversalLimitCheckTest, AnInstructionWhoseWordCountWasCutIsRefused) {
    auto module = [](uint32_t elements) {
        // Assembled with one element fewer when past the limit, which the
        // assembler refuses; glslang's encoding of the last one follows.
        const uint32_t assembled = std::min<uint32_t>(elements, 65532);
        std::string declarations = "%length = OpConstant %int " + std::to_string(elements) +
                                   "\n%array = OpTypeArray %int %length\n%zero = OpConstant %int 0\n"
                                   "%table = OpConstantComposite %array" +
                                   Repeat(assembled, [](uint32_t) { return std::string(" %zero"); }) + "\n";
        std::vector<uint32_t> words = Assemble(declarations);
        const uint32_t composite = static_cast<uint32_t>(spv::Op::OpConstantComposite);
        std::size_t at = 5;
        while ((words[at] & 0xFFFF) != composite)
            at += words[at] >> 16;
        const uint32_t count = 3 + elements;
        words[at] = static_cast<uint32_t>(uint64_t{count} << 16) | composite;
        if (elements > assembled)
            words.insert(words.begin() + static_cast<std::ptrdiff_t>(at + count - 1), words[at + 3]);
        return words;
    };
    const std::vector<uint32_t> atLimit = module(65532);
    EXPECT_EQ(ValidateSpirv(atLimit), "");
    EXPECT_EQ(CheckError(atLimit), "");
    const std::vector<uint32_t> pastLimit = module(65533);
    EXPECT_NE(ValidateSpirv(pastLimit), "");
    EXPECT_EQ(CheckError(pastLimit),
              TooLarge + "an instruction of its module needs more words than the 65535 one instruction can hold.");
}

TEST(UniversalLimitCheckTest, WordsWithoutAHeaderAreNoModule) {
    const std::vector<uint32_t> words = {0x07230203, 0x00010300};
    EXPECT_THROW(CheckUniversalLimits(words), Zerivox::Common::InvalidOperationException);
}

} // namespace
