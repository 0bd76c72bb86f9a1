#include "TestTools/GlslCompiler.h"

#include <cstring>
#include <exception>
#include <limits>
#include <mutex>

#include <pthread.h>

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include "Zerivox.Common/Exceptions.h"

namespace Zerivox::TestTools {

namespace {

EShLanguage Language(Graphics::Shader::ShaderStage stage) {
    using Graphics::Shader::ShaderStage;
    switch (stage) {
    case ShaderStage::Vertex:
        return EShLangVertex;
    case ShaderStage::TessellationControl:
        return EShLangTessControl;
    case ShaderStage::TessellationEvaluation:
        return EShLangTessEvaluation;
    case ShaderStage::Geometry:
        return EShLangGeometry;
    case ShaderStage::Fragment:
        return EShLangFragment;
    default:
        return EShLangCompute;
    }
}

// The first line of glslang's log that reports an error.
std::string FirstError(const std::string& log) {
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        if (end == std::string::npos)
            end = log.size();
        std::string line = log.substr(start, end - start);
        if (line.rfind("ERROR:", 0) == 0)
            return line;
        start = end + 1;
    }
    std::size_t end = log.find('\n');
    return end == std::string::npos ? log : log.substr(0, end);
}

// glslang's defaults are the smallest limits Vulkan guarantees. A geometry
// shader's output vertex count comes from its program header, which encodes
// up to 4095, and a transform feedback stride from the job, which may give
// any; the SPIR-V validator checks no such limit, so neither does this
// compile.
const TBuiltInResource& Resources() {
    static const TBuiltInResource resources = [] {
        TBuiltInResource r = *GetDefaultResources();
        r.maxGeometryOutputVertices = 4095;
        r.maxGeometryTotalOutputComponents = 4095 * 128;
        r.maxTransformFeedbackInterleavedComponents = std::numeric_limits<int>::max() / 4;
        return r;
    }();
    return resources;
}

GlslCompileResult Compile(const std::string& source, Graphics::Shader::ShaderStage stage) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { glslang::InitializeProcess(); });

    GlslCompileResult result;
    const EShLanguage language = Language(stage);
    glslang::TShader shader(language);
    const char* text = source.c_str();
    const int length = static_cast<int>(source.size());
    shader.setStringsWithLengths(&text, &length, 1);
    shader.setEnvInput(glslang::EShSourceGlsl, language, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_1);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_3);
    const EShMessages messages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules);
    if (!shader.parse(&Resources(), 450, false, messages)) {
        result.Log = std::string(shader.getInfoLog()) + shader.getInfoDebugLog();
        result.Error = FirstError(result.Log);
        return result;
    }
    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(messages)) {
        result.Log = std::string(program.getInfoLog()) + program.getInfoDebugLog();
        result.Error = FirstError(result.Log);
        return result;
    }
    glslang::SpvOptions options;
    options.validate = false;
    spv::SpvBuildLogger logger;
    glslang::GlslangToSpv(*program.getIntermediate(language), result.Words, &logger, &options);
    result.Log = logger.getAllMessages();
    result.Ok = !result.Words.empty();
    if (!result.Ok)
        result.Error = "glslang produced no module";
    return result;
}

// The stack of the thread glslang compiles on. glslang's SPIR-V builder
// walks a function's blocks depth first to find the order it writes them
// in, one level of recursion per selection or loop construct that follows
// another, about 224 bytes a level in the installed build: a run of 37,400
// guarded instructions, one `if` each, took the process's 8 MiB. The tool's
// code size limit, 2 MiB, holds 196,608 instructions (one word in four is a
// scheduling word); at one construct each, glslang needs 42 MiB, and
// 1 GiB covers 24 constructs per instruction at that size, far more than
// the GLSL back end's text opens: a guarded instruction opens one, and the
// corpus shaders' texts open at most 0.65 per instruction, counting every
// `if`, loop, `?:`, `&&` and `||`. Only the pages a compile touches are
// ever backed.
constexpr std::size_t CompileStackBytes = std::size_t{1} << 30;

struct CompileJob {
    const std::string* Source;
    Graphics::Shader::ShaderStage Stage;
    GlslCompileResult Result;
    std::exception_ptr Error;
};

void* RunCompile(void* data) {
    CompileJob& job = *static_cast<CompileJob*>(data);
    try {
        job.Result = Compile(*job.Source, job.Stage);
    } catch (...) {
        job.Error = std::current_exception();
    }
    return nullptr;
}

} // namespace

GlslCompileResult CompileGlsl(const std::string& source, Graphics::Shader::ShaderStage stage) {
    CompileJob job{&source, stage, {}, nullptr};
    pthread_attr_t attributes;
    int status = pthread_attr_init(&attributes);
    if (status == 0) {
        status = pthread_attr_setstacksize(&attributes, CompileStackBytes);
        pthread_t thread;
        if (status == 0)
            status = pthread_create(&thread, &attributes, RunCompile, &job);
        pthread_attr_destroy(&attributes);
        if (status == 0)
            pthread_join(thread, nullptr);
    }
    if (status != 0)
        throw Common::InvalidOperationException("No thread to compile the GLSL text on: " +
                                                std::string(std::strerror(status)));
    if (job.Error)
        std::rethrow_exception(job.Error);
    return std::move(job.Result);
}

} // namespace Zerivox::TestTools
