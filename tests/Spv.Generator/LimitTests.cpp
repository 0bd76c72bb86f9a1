// SPIR-V's universal limits that a module of the builder can pass: a module
// right at each limit is one the validator takes, and building one past it
// fails where the limit is passed, naming the limit and the count.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Spv.Generator/Module.h"
#include "Spv.Generator/UniversalLimits.h"
#include "ShaderSkeleton.h"
#include "SpirvTestSupport.h"
#include "Zerivox.Common/Exceptions.h"

using namespace Spv::Generator;
using SpvSpec = Spv::SpirvEnums;
namespace Limits = Spv::Generator::UniversalLimits;

namespace {

using ComputeShader = SpvTest::ShaderSkeleton;

// Main calls a function of `parameters` pointer parameters with `arguments`
// locals of main as arguments.
void AddCall(ComputeShader& s, uint32_t parameters, uint32_t arguments) {
    // The same pointer type serves as the type of every parameter and every local, so each
    // argument has its parameter's type.
    Instruction* pointer = s.M.TypePointer(SpvSpec::StorageClass::Function, s.S32);
    std::vector<Instruction*> locals;
    for (uint32_t i = 0; i < arguments; i++) {
        locals.push_back(s.M.Variable(pointer, SpvSpec::StorageClass::Function));
        s.M.AddLocalVariable(locals.back());
    }
    // The call-arguments case asks for 255 parameters but up to 256 locals, so only the argument
    // count goes past the limit.
    const std::vector<Instruction*> parameterTypes(parameters, pointer);
    Instruction* type = s.M.TypeFunction(s.Void, parameterTypes);
    // The callee is created here so the call in main can name it, but its body is written only
    // through AfterMain, after main.
    Instruction* callee = s.M.Function(s.Void, SpvSpec::FunctionControlMask::MaskNone, type);
    s.M.FunctionCall(s.Void, callee, locals);
    // s is captured by reference, so this lambda must not outlive the skeleton that holds it.
    s.AfterMain = [&s, callee, pointer, parameters] {
        s.M.AddFunction(callee);
        // Parameters are declared after the function and before its first label, the order SPIR-V
        // requires.
        for (uint32_t i = 0; i < parameters; i++) s.M.FunctionParameter(pointer);
        s.M.AddLabel(s.M.Label());
        s.M.Return();
        s.M.FunctionEnd();
    };
}

// Limit is the largest count allowed; Fill receives either Limit or Limit + 1.
struct LimitCase {
    const char* Name;
    uint32_t Limit;
    // Makes the module hold `count` of what the limit counts.
    std::function<void(ComputeShader&, uint32_t count)> Fill;
    // The message of the one past the limit.
    std::string Error;
};

// Each case builds two fresh skeletons. At the limit, the module must generate and pass the
// validator. One past it, the module must throw NotImplementedException with exactly the case's
// message.
TEST(UniversalLimitsTest, AModuleAtALimitIsValidAndOnePastItFails) {
    const std::string tooLarge = "The shader is too large for SPIR-V: ";
    const LimitCase cases[] = {
        {"id bound", Limits::IdBound,
         [](ComputeShader& s, uint32_t bound) {
             while (s.M.Bound() < bound) s.M.TakeId();
         },
         tooLarge + "its module needs an id bound above 4194303, the most every consumer must accept (result ids 1 "
                    "to 4194302)."},
        {"global variables", Limits::GlobalVariables,
         [](ComputeShader& s, uint32_t count) {
             // Private variables live at module scope, so each one counts as a global variable.
             Instruction* pointer = s.M.TypePointer(SpvSpec::StorageClass::Private, s.S32);
             for (uint32_t i = 0; i < count; i++)
                 s.M.AddGlobalVariable(s.M.Variable(pointer, SpvSpec::StorageClass::Private));
         },
         tooLarge + "its module needs more than 65535 global variables, the most every consumer must accept."},
        // Counted over the module: all but one in main, the last in a second function.
        {"local variables", Limits::LocalVariables,
         [](ComputeShader& s, uint32_t count) {
             Instruction* pointer = s.M.TypePointer(SpvSpec::StorageClass::Function, s.S32);
             // Starting at 1 leaves main with count - 1 locals and the second function with one.
             // For example, count 524287 puts 524286 in main.
             for (uint32_t i = 1; i < count; i++)
                 s.M.AddLocalVariable(s.M.Variable(pointer, SpvSpec::StorageClass::Function));
             Instruction* type = s.M.TypeFunction(s.Void, {});
             Instruction* function = s.M.Function(s.Void, SpvSpec::FunctionControlMask::MaskNone, type);
             s.AfterMain = [&s, function, pointer] {
                 s.M.AddFunction(function);
                 s.M.AddLabel(s.M.Label());
                 // The local comes right after the function's first label, where SPIR-V requires
                 // Function variables.
                 s.M.AddLocalVariable(s.M.Variable(pointer, SpvSpec::StorageClass::Function));
                 s.M.Return();
                 s.M.FunctionEnd();
             };
         },
         tooLarge + "its module needs more than 524287 local variables, the most every consumer must accept."},
        {"function parameters", Limits::FunctionParameters,
         [](ComputeShader& s, uint32_t count) { AddCall(s, count, count); },
         tooLarge + "a function of its module needs 256 parameters, more than the 255 every consumer must accept."},
        {"call arguments", Limits::FunctionParameters,
         [](ComputeShader& s, uint32_t count) { AddCall(s, Limits::FunctionParameters, count); },
         tooLarge + "a function call of its module passes 256 arguments, more than the 255 every consumer must "
                    "accept."},
    };
    // SCOPED_TRACE tags every failure in this iteration with the case's name.
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.Name);
        {
            // The block destroys the at-limit skeleton before the past-limit one is built.
            ComputeShader atLimit;
            c.Fill(atLimit, c.Limit);
            const std::vector<uint8_t> bytes = atLimit.Finish();
            const auto validation = SpvTest::Validate(bytes);
            EXPECT_EQ(validation.ExitCode, 0) << validation.Output;
        }
        ComputeShader pastLimit;
        try {
            // The exception may come from Fill itself or from Finish. The catch covers both.
            c.Fill(pastLimit, c.Limit + 1);
            pastLimit.Finish();
            // Reached only when neither Fill nor Finish threw.
            ADD_FAILURE() << "a module past the limit was made";
        } catch (const Zerivox::Common::NotImplementedException& e) {
            // The whole message is compared, so it must name the limit and the count exactly.
            EXPECT_EQ(std::string(e.what()), c.Error);
        }
    }
}

} // namespace
