// Decodes every shader of the shared corpus and compares what the decoder found
// with an independent disassembler's listing of the same code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "DecoderTestSupport.h"
#include "DisassemblyFamilies.h"
#include "TestTools/InternalFault.h"
#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/Decoders/Decoder.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrVerifier.h"
#include "Zerivox.Graphics.Shader/Translation/ShaderDefinitions.h"

namespace {

using namespace Zerivox::Graphics::Shader;
using namespace Zerivox::Graphics::Shader::Decoders;
using namespace Zerivox::Graphics::Shader::Testing;

struct ListingLine {
    uint64_t Word;
    std::string Text;
};

std::map<uint64_t, ListingLine> ReadListing(const std::filesystem::path& path) {
    std::map<uint64_t, ListingLine> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string address;
        std::string word;
        if (!(s >> address >> word))
            continue;
        std::string text;
        std::getline(s, text);
        text.erase(0, text.find_first_not_of(' '));
        lines[std::stoull(address, nullptr, 16)] = ListingLine{std::stoull(word, nullptr, 16), text};
    }
    return lines;
}

// The address the disassembler prints after a relative branch mnemonic.
std::optional<uint64_t> ListedTarget(const std::string& text) {
    std::istringstream s(text);
    std::string token;
    bool afterMnemonic = false;
    const std::string mnemonic = DisassemblyMnemonic(text);
    while (s >> token) {
        if (afterMnemonic && token.rfind("0x", 0) == 0) {
            return std::stoull(token, nullptr, 16);
        }
        afterMnemonic = afterMnemonic || token == mnemonic;
    }
    return std::nullopt;
}

ShaderStage StageOf(const std::string& name) {
    static const std::pair<const char*, ShaderStage> prefixes[] = {
        {"compute_", ShaderStage::Compute},
        {"vertex_", ShaderStage::Vertex},
        {"tess_ctrl_", ShaderStage::TessellationControl},
        {"tess_eval_", ShaderStage::TessellationEvaluation},
        {"geometry_", ShaderStage::Geometry},
        {"fragment_", ShaderStage::Fragment},
    };
    for (const auto& [prefix, stage] : prefixes) {
        if (name.rfind(prefix, 0) == 0)
            return stage;
    }
    throw std::runtime_error("unknown stage of " + name);
}

TEST(DecoderCorpus, EveryShaderDecodesAndAgreesWithTheDisassembler) {
    const auto listings = SharedDir() / "isa" / "corpus_disasm";
    const auto corpus = SharedDir() / "corpus";
    if (!std::filesystem::is_directory(listings) || !std::filesystem::is_directory(corpus)) {
        GTEST_SKIP() << "no corpus in " << SharedDir();
    }

    std::set<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(listings)) {
        if (entry.path().extension() == ".dis")
            files.insert(entry.path());
    }
    ASSERT_FALSE(files.empty());

    int branchTargetsChecked = 0;
    for (const auto& listingPath : files) {
        const std::string name = listingPath.stem().string();
        SCOPED_TRACE(name);
        const auto bytes = ReadBytes(corpus / (name + ".bin"));
        ASSERT_TRUE(bytes.has_value());
        const std::map<uint64_t, ListingLine> listing = ReadListing(listingPath);

        const ShaderStage stage = StageOf(name);
        DecoderGpuAccessor accessor(*bytes, 0);
        Translation::ShaderDefinitions definitions(stage, 1, 1, 1);
        const uint64_t start = stage == ShaderStage::Compute ? 0 : 0x50;
        std::optional<DecodedProgram> program;
        ASSERT_NO_THROW(program.emplace(Decoder::Decode(definitions, accessor, start)));

        for (const DecodedFunction* function : *program) {
            std::set<uint64_t> blockStarts;
            for (const Block* block : function->Blocks())
                blockStarts.insert(block->Address);

            for (const Block* block : function->Blocks()) {
                for (const InstOp& op : block->Ops) {
                    auto line = listing.find(op.Address);
                    ASSERT_NE(line, listing.end()) << "no listing line at " << op.Address;
                    EXPECT_EQ(op.RawOpCode, line->second.Word) << op.Address;
                    // The bound-handle SUATOM.D (prefixes 0xEA78, 0xEA7C) has no encoding
                    // in the table yet; the disassembler knows it.
                    const uint64_t prefix = op.RawOpCode >> 50;
                    const bool knownGap = op.Name == InstName::Invalid && (prefix == 0x3A9E || prefix == 0x3A9F);
                    std::string why;
                    EXPECT_TRUE(knownGap || DisassemblyAgrees(ToString(op.Name), line->second.Text, &why)) << why;

                    const bool relative = op.Name == InstName::Bra || op.Name == InstName::Ssy ||
                                          op.Name == InstName::Pbk || op.Name == InstName::Pcnt;
                    if (relative || op.Name == InstName::Cal) {
                        const auto target = ListedTarget(line->second.Text);
                        ASSERT_TRUE(target.has_value()) << line->second.Text;
                        EXPECT_EQ(op.GetAbsoluteAddress(), *target);
                        if (relative) {
                            EXPECT_TRUE(blockStarts.contains(*target)) << "no block at listed target " << *target;
                        } else {
                            EXPECT_NE(program->GetFunctionByAddress(*target), nullptr);
                        }
                        branchTargetsChecked++;
                    }
                }
            }
            // Every pop found the push it returns to, the same one on every
            // stack that reaches it: compiled code needs no run-time stack.
            for (const Block* block : function->Blocks()) {
                if (Decoder::IsPopBranch(block->GetLastOp().Name)) {
                    EXPECT_EQ(block->PopTargets.size(), 1u) << "pop at " << block->GetLastOp().Address;
                    EXPECT_FALSE(block->PopFindsNone) << "unpaired pop at " << block->GetLastOp().Address;
                }
            }
            EXPECT_FALSE(function->TracksBranchStack) << "function at " << function->Address;
        }
    }
    EXPECT_GT(branchTargetsChecked, 0);
}

// The code files of the jobs in a jobs file (an array or one job; other
// JSON beside the jobs names no code), with their stage and constant
// buffer 1.
struct CodeJob {
    std::string Name;
    std::vector<uint8_t> Code;
    bool Compute = false;
    std::vector<uint8_t> C1;
};

void ReadJobs(const std::filesystem::path& file, std::vector<CodeJob>& jobs) {
    std::ifstream in(file);
    nlohmann::json list = nlohmann::json::parse(in, nullptr, false);
    if (list.is_object())
        list = nlohmann::json::array({list});
    if (!list.is_array())
        return;
    for (const nlohmann::json& job : list) {
        if (!job.is_object() || !job.contains("code") || !job["code"].is_string())
            continue;
        auto code = ReadBytes(file.parent_path() / job["code"].get<std::string>());
        if (!code)
            continue;
        // A key the job gives null or another type counts as absent, as the
        // tool reads it.
        auto text = [&job](const char* key, std::string absent) {
            auto it = job.find(key);
            return it != job.end() && it->is_string() ? it->get<std::string>() : absent;
        };
        CodeJob read{file.parent_path().filename().string() + "/" + text("key", "?"), *code, text("stage", "") == "cs",
                     {}};
        const std::string c1 = text("c1", "");
        for (std::size_t i = 0; i + 1 < c1.size(); i += 2)
            read.C1.push_back(static_cast<uint8_t>(std::stoi(c1.substr(i, 2), nullptr, 16)));
        jobs.push_back(std::move(read));
    }
}

} // namespace

// The branch-stack pairing goes on round by round as a function's code is
// found; with the IR checks on, the decoder pairs each finished function's
// blocks again from scratch and fails on any difference (entry stacks, pop
// targets, pops that find nothing or run on). Every corpus shader and every
// reproducer (those made by a generator, small) decodes without that fault.
TEST(DecoderCorpus, RoundByRoundPairingIsPairingFromScratch) {
    if (!IntermediateRepresentation::VerifyIrAfterPasses()) {
        GTEST_SKIP() << "the IR checks are off (ZV_VERIFY_IR)";
    }
    const auto corpus = SharedDir() / "corpus";
    const auto reproducers = SharedDir() / "reproducers";
    if (!std::filesystem::is_directory(corpus) || !std::filesystem::is_directory(reproducers)) {
        GTEST_SKIP() << "no corpus or reproducers in " << SharedDir();
    }
    std::vector<CodeJob> jobs;
    ReadJobs(corpus / "jobs.json", jobs);
    std::set<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(reproducers)) {
        if (entry.is_regular_file() && entry.path().extension() == ".json")
            files.insert(entry.path());
    }
    for (const auto& file : files)
        ReadJobs(file, jobs);
    // The generated ones, small: tables found round by round, searched in vain.
    const auto generated =
        std::filesystem::temp_directory_path() / ("zv-decoder-generated-" + std::to_string(::getpid()));
    std::filesystem::create_directories(generated);
    const std::string python = "cd '" + generated.string() + "' && python3 ";
    if (std::system(
            (python + "'" + (reproducers / "jump_table_search" / "gen.py").string() + "' 40 1 >/dev/null").c_str()) ==
        0) {
        ReadJobs(generated / "jobs40_1.json", jobs);
    }
    if (std::system(("cd '" + std::string(ZV_SOURCE_DIR) + "' && python3 '" +
                     (reproducers / "jump_table_chain" / "gen.py").string() + "' 40 ssy '" +
                     (generated / "chain").string() + "' >/dev/null")
                        .c_str()) == 0) {
        ReadJobs(generated / "chain.json", jobs);
    }
    std::filesystem::remove_all(generated);
    ASSERT_GT(jobs.size(), 40u);

    for (const CodeJob& job : jobs) {
        SCOPED_TRACE(job.Name);
        DecoderGpuAccessor accessor(job.Code, 0);
        accessor.C1 = job.C1;
        Translation::ShaderDefinitions definitions(job.Compute ? ShaderStage::Compute : ShaderStage::Vertex, 1, 1, 1);
        try {
            Decoder::Decode(definitions, accessor, job.Compute ? 0 : 0x50);
        } catch (const Zerivox::Common::Exception& e) {
            // Bad code may be refused; a broken invariant may not.
            EXPECT_FALSE(Zerivox::TestTools::IsInternalFault(e)) << e.what();
        }
    }
}
