#pragma once
// Emitted instructions run on the IR evaluator in strict mode: the words,
// then EXIT, as a compute shader with R0, R1, ... set to given values. Every
// host operation must get operands it defines (a shift by 32 or more, a bit
// field past bit 32, a division by 0 or a float-to-integer conversion out of
// range fails the test, also when a select would discard its result).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Zerivox.Graphics.Shader/TestSupport/EmitTestSupport.h"
#include "Zerivox.Graphics.Shader/Translation/ControlFlowGraph.h"
#include "Zerivox.Graphics.Shader/Translation/IrEvaluator.h"

namespace Zerivox::Graphics::Shader::Testing {

// Runs the words with registers set to regs and local memory words set to
// local; keeps the registers (and the local memory) afterwards. setup, when
// given, adds hooks to the evaluator (after the local-memory ones). With a
// program header (10 words) the words are a graphics shader of the header's
// stage instead, whose first function also initialises its outputs.
struct Evaluated {
    static constexpr int Gpr = static_cast<int>(Decoders::RegisterType::Gpr);

    std::map<std::pair<int, int>, uint32_t> Registers;
    std::vector<uint32_t> Local;

    Evaluated(const std::vector<uint64_t>& words, const std::vector<uint32_t>& regs, std::vector<uint32_t> local = {},
              const std::function<void(IrEvaluator&)>& setup = {}, const std::vector<uint64_t>& header = {})
        : Local(std::move(local)) {
        using IntermediateRepresentation::StorageKind;
        CodeBuilder code;
        for (uint64_t word : words)
            code.Add(word);
        code.Add(Exit());
        EmitSetup emitSetup;
        std::vector<uint64_t> shader = code.Words;
        if (!header.empty()) {
            shader.insert(shader.begin(), header.begin(), header.end());
            emitSetup.Options = Translation::TranslationOptions(Translation::TargetLanguage::Spirv,
                                                                Translation::TargetGraphicsApi::Vulkan,
                                                                Translation::TranslationFlags::DebugMode);
        }
        EmitFixture f(shader, emitSetup);
        const Translation::ControlFlowGraph cfg =
            Translation::ControlFlowGraph::Create(f.Context.Arena(), f.Codes.at(0));
        const IntermediateRepresentation::Function fn(cfg.Blocks, "main", false, 0, 0);
        IrEvaluator evaluator;
        evaluator.RejectUndefinedOperands = true;
        evaluator.OnLoad = [this](StorageKind kind, std::span<const uint32_t> s) {
            if (kind != StorageKind::LocalMemory)
                throw std::logic_error("unexpected load");
            return Local.at(s[1]);
        };
        evaluator.OnStore = [this](StorageKind kind, std::span<const uint32_t> s) {
            if (kind != StorageKind::LocalMemory)
                throw std::logic_error("unexpected store");
            Local.at(s[1]) = s[2];
        };
        if (setup)
            setup(evaluator);
        for (std::size_t i = 0; i < regs.size(); i++)
            evaluator.Registers[{Gpr, static_cast<int>(i)}] = regs[i];
        try {
            evaluator.Run(fn);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what() << "\n" << f.Text(0);
        }
        Registers = evaluator.Registers;
    }

    uint32_t R(int index) const {
        auto it = Registers.find({Gpr, index});
        return it == Registers.end() ? 0 : it->second;
    }
};

} // namespace Zerivox::Graphics::Shader::Testing
