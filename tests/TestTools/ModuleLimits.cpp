#include "TestTools/ModuleLimits.h"

#include <string>

#include <spirv-tools/libspirv.h>
#include <spirv/unified1/spirv.hpp11>

#include "Spv.Generator/UniversalLimits.h"
#include "Zerivox.Common/Exceptions.h"

namespace Zerivox::TestTools {

namespace {

namespace Limits = Spv::Generator::UniversalLimits;

// The limits a module can be found past.
enum class Limit : uint8_t { None, IdBound, GlobalVariables, LocalVariables, FunctionParameters };

// What the parse has met so far. The callbacks run inside the parser's C
// interface, so they only record the first limit passed and stop the parse;
// the error is thrown once the parser has returned.
struct Counts {
    bool HeaderRead = false;
    uint64_t Globals = 0;
    uint64_t Locals = 0;
    Limit Past = Limit::None;
    uint64_t PastCount = 0;
};

spv_result_t Stop(Counts& counts, Limit past, uint64_t count) {
    counts.Past = past;
    counts.PastCount = count;
    return SPV_REQUESTED_TERMINATION;
}

spv_result_t OnHeader(void* data, spv_endianness_t, uint32_t, uint32_t, uint32_t, uint32_t bound, uint32_t) {
    Counts& counts = *static_cast<Counts*>(data);
    counts.HeaderRead = true;
    return bound > Limits::IdBound ? Stop(counts, Limit::IdBound, bound) : SPV_SUCCESS;
}

spv_result_t OnInstruction(void* data, const spv_parsed_instruction_t* instruction) {
    Counts& counts = *static_cast<Counts*>(data);
    switch (static_cast<spv::Op>(instruction->opcode)) {
    case spv::Op::OpVariable: {
        // Result type, result id, then the storage class: the parser has
        // checked that the words are there.
        if (instruction->words[3] == static_cast<uint32_t>(spv::StorageClass::Function)) {
            if (++counts.Locals > Limits::LocalVariables)
                return Stop(counts, Limit::LocalVariables, counts.Locals);
        } else if (++counts.Globals > Limits::GlobalVariables) {
            return Stop(counts, Limit::GlobalVariables, counts.Globals);
        }
        break;
    }
    case spv::Op::OpTypeFunction: {
        // Result id and return type before the parameters.
        const uint64_t parameters = instruction->num_words - 3u;
        if (parameters > Limits::FunctionParameters)
            return Stop(counts, Limit::FunctionParameters, parameters);
        break;
    }
    default:
        break;
    }
    return SPV_SUCCESS;
}

void ThrowPast(Limit limit, uint64_t count) {
    switch (limit) {
    case Limit::None:
        return;
    case Limit::IdBound:
        Limits::ThrowPastIdBound();
    case Limit::GlobalVariables:
        Limits::ThrowPastGlobalVariables();
    case Limit::LocalVariables:
        Limits::ThrowPastLocalVariables();
    case Limit::FunctionParameters:
        Limits::ThrowPastFunctionParameters(count);
    }
}

} // namespace

void CheckUniversalLimits(std::span<const uint32_t> words) {
    // One context per thread, as the validator keeps one: building it loads
    // the grammar tables.
    struct Context {
        spv_context Value = spvContextCreate(SPV_ENV_VULKAN_1_1);
        ~Context() { spvContextDestroy(Value); }
    };
    thread_local Context context;

    Counts counts;
    spv_diagnostic diagnostic = nullptr;
    const spv_result_t result =
        spvBinaryParse(context.Value, &counts, words.data(), words.size(), OnHeader, OnInstruction, &diagnostic);
    std::string message = diagnostic != nullptr && diagnostic->error != nullptr ? diagnostic->error : "";
    spvDiagnosticDestroy(diagnostic);
    ThrowPast(counts.Past, counts.PastCount);
    if (result == SPV_SUCCESS)
        return;
    if (!counts.HeaderRead)
        throw Common::InvalidOperationException("The module has no SPIR-V header: " + message);
    Limits::ThrowPastInstructionWords();
}

} // namespace Zerivox::TestTools
