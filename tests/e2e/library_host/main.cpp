// A host program built on the README's library example (LibraryUseExample.h,
// copied beside this file by library_host.sh): it translates every job of a
// jobs file in its own process, to SPIR-V and to GLSL, and writes
// OUT/<key>.spv and OUT/<key>.<stage> (comp, vert, tesc, tese, geom, frag).
// A code path is read relative to the working directory, as the tool reads it.
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "LibraryUseExample.h"

namespace {

const char* StageSuffix(Zerivox::Graphics::Shader::ShaderStage stage) {
    using S = Zerivox::Graphics::Shader::ShaderStage;
    switch (stage) {
    case S::Compute:
        return "comp";
    case S::Vertex:
        return "vert";
    case S::TessellationControl:
        return "tesc";
    case S::TessellationEvaluation:
        return "tese";
    case S::Geometry:
        return "geom";
    case S::Fragment:
        return "frag";
    default:
        return "unknown";
    }
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: host JOBS_FILE OUT_DIR\n";
        return 2;
    }
    std::ifstream jobsFile(argv[1], std::ios::binary);
    Fv::Json jobs = Fv::Json::parse(jobsFile);
    const std::string out = argv[2];
    int failed = 0;
    for (const Fv::Json& job : jobs) {
        const std::string key = job.at("key").get<std::string>();
        try {
            std::vector<uint8_t> code = ReadBytes(job.at("code").get<std::string>());
            Tr::ShaderProgram spirv = TranslateShader(code, job, Tr::TargetLanguage::Spirv);
            Tr::ShaderProgram glsl = TranslateShader(code, job, Tr::TargetLanguage::Glsl);
            std::ofstream(out + "/" + key + ".spv", std::ios::binary)
                .write(reinterpret_cast<const char*>(spirv.BinaryCode.data()),
                       static_cast<std::streamsize>(spirv.BinaryCode.size()));
            std::ofstream(out + "/" + key + "." + StageSuffix(glsl.Info.Stage), std::ios::binary) << glsl.Code;
        } catch (const std::exception& e) {
            std::cerr << key << ": " << e.what() << "\n";
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
