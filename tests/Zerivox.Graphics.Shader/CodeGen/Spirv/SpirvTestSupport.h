/*
 * A test builds a SpirvProgram for one stage, which sets up definitions and host facts and creates
 * the entry function, then uses the builders to allocate nodes through Info.Arena and append them
 * to blocks in statement order. Generate gathers the program's pieces into CodeGenParameters at
 * the moment of the call and hands them to SpirvGenerator. Locals, IO definitions, extra functions
 * and any changes to Host or Definitions must therefore be in place before Generate runs.
 * Validate, Disassemble, Lines and Contains then check the returned bytes as text.
 */
#pragma once
// Hand-built structured programs for the SPIR-V back end: a program of one
// stage with its definitions, resources and host facts, small builders for
// AST nodes, and validation and disassembly of the generated module.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "TestTools/SpirvValidator.h"
#include "Zerivox.Graphics.Shader/CodeGen/CodeGenParameters.h"
#include "Zerivox.Graphics.Shader/CodeGen/Spirv/SpirvGenerator.h"
#include "Zerivox.Graphics.Shader/Decoders/AttributeUsage.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstAssignment.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstBlock.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstOperand.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstOperation.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstTextureOperation.h"
#include "Zerivox.Graphics.Shader/StructuredIr/ShaderProperties.h"
#include "Zerivox.Graphics.Shader/StructuredIr/StructuredFunction.h"
#include "Zerivox.Graphics.Shader/StructuredIr/StructuredProgramInfo.h"
#include "Zerivox.Graphics.Shader/Translation/FakeGpuAccessor.h"
#include "Zerivox.Graphics.Shader/Translation/HostCapabilities.h"
#include "Zerivox.Graphics.Shader/Translation/ShaderDefinitions.h"

namespace Zerivox::Graphics::Shader::Testing {

namespace IR = IntermediateRepresentation;
namespace SIR = StructuredIr;
using IR::Instruction;
using IR::IoVariable;
using IR::OperandType;
using IR::StorageKind;
using SIR::AstBlock;
using SIR::AstBlockType;
using SIR::AstOperand;
using SIR::AstOperation;
using SIR::IAstNode;
using Translation::AggregateType;

// One shader of a stage with a single (entry) function; more functions can
// be added. Host facts default to the command-line tool's.
struct SpirvProgram {
    // Usage is constructed from Accessor, and members are initialised in declaration order, so
    // Accessor must stay declared above Usage.
    FakeGpuAccessor Accessor;
    Translation::AttributeUsage Usage{Accessor};
    // Held by pointer because compute and graphics stages use different constructors; tests may
    // change its fields, such as transform feedback variables or indexed attribute flags, between
    // construction and Generate.
    std::unique_ptr<Translation::ShaderDefinitions> Definitions;
    SIR::ShaderProperties Properties;
    Translation::HostCapabilities Host;
    Translation::TargetGraphicsApi Api = Translation::TargetGraphicsApi::Vulkan;
    // Every node made by the builders and every function come from here, so the raw pointers they
    // return, Function and Main included, are tied to this object.
    SIR::StructuredProgramInfo Info;
    SIR::StructuredFunction* Function = nullptr;
    AstBlock* Main = nullptr;

    explicit SpirvProgram(ShaderStage stage, GpuGraphicsState state = {}, int32_t threadsPerInputPrimitive = 1,
                          OutputTopology outputTopology = OutputTopology::TriangleStrip, int32_t maxOutputVertices = 3,
                          std::optional<Translation::TransformFeedbackOutputArray> xfb = std::nullopt) {
        // For compute, state, threadsPerInputPrimitive, outputTopology, maxOutputVertices and xfb
        // are all ignored.
        if (stage == ShaderStage::Compute) {
            Definitions = std::make_unique<Translation::ShaderDefinitions>(stage, 8, 1, 1);
        } else {
            // All 32 attribute slots use perspective interpolation for every component.
            std::array<Translation::ImapPixelType, 32> imap{};
            imap.fill(
                Translation::ImapPixelType(Translation::PixelImap::Perspective, Translation::PixelImap::Perspective,
                                           Translation::PixelImap::Perspective, Translation::PixelImap::Perspective));
            // Every attribute vector with a captured word, as the translator
            // marks them.
            uint64_t capturedVectors = 0;
            // A captured word sets bit word / 4; words 37, 40, 41 and 42 set bits 9 and 10. With
            // no xfb the loop never runs and the mask stays 0. The loop must come before xfb is
            // moved into the definitions below.
            for (std::size_t word = 0; xfb.has_value() && word < xfb->size(); word++) {
                if ((*xfb)[word].Valid)
                    capturedVectors |= uint64_t{1} << (word / 4);
            }
            Definitions = std::make_unique<Translation::ShaderDefinitions>(
                stage, state, false, threadsPerInputPrimitive, outputTopology, maxOutputVertices, imap, 0, false, false,
                true, capturedVectors, std::move(xfb));
        }
        // These defaults are set after the definitions, and tests may overwrite them before
        // calling Generate.
        Host.HasBarrierInDivergentCode = true;
        Host.HasFloat64 = true;
        Host.HasFragmentShaderInterlock = true;
        // Created first, so the entry function is Info.Functions[0]; later AddFunction calls
        // append after it.
        Function = AddFunction("main", AggregateType::Void, {}, {});
        Main = Function->MainBlock;
    }

    // The new main block has no condition. The returned pointer stays valid as Info.Functions
    // grows, because each function is held by its own unique_ptr.
    SIR::StructuredFunction* AddFunction(std::string name, AggregateType returnType, std::vector<AggregateType> in,
                                         std::vector<AggregateType> out) {
        AstBlock* block = Info.Arena.New<AstBlock>(AstBlockType::Main, nullptr);
        Info.Functions.push_back(std::make_unique<SIR::StructuredFunction>(block, std::move(name), returnType,
                                                                           std::move(in), std::move(out)));
        return Info.Functions.back().get();
    }

    AstOperand* Const(int32_t value) { return Info.Arena.New<AstOperand>(OperandType::Constant, value); }
    // Only the float's bit pattern is kept; the operand is an ordinary int32 constant.
    AstOperand* ConstF(float value) { return Const(std::bit_cast<int32_t>(value)); }
    AstOperand* Undefined() { return Info.Arena.New<AstOperand>(OperandType::Undefined, 0); }
    AstOperand* Argument(int32_t index) { return Info.Arena.New<AstOperand>(OperandType::Argument, index); }
    // Every local has value 0, so locals differ only by address. A local belongs to the entry
    // function unless another function is passed, so locals of a callee must name that callee.
    AstOperand* Local(AggregateType type, SIR::StructuredFunction* function = nullptr) {
        AstOperand* local = Info.Arena.New<AstOperand>(OperandType::LocalVariable, 0);
        local->VarType = type;
        (function != nullptr ? function : Function)->Locals.Add(local);
        return local;
    }
    AstOperation* Op(Instruction inst, std::initializer_list<IAstNode*> sources) {
        return Info.Arena.New<AstOperation>(inst, sources);
    }
    // The sources are copied into a vector so that they can be passed as a contiguous span, with
    // their count as the last argument.
    AstOperation* Op(Instruction inst, StorageKind kind, std::initializer_list<IAstNode*> sources) {
        std::vector<IAstNode*> list(sources);
        return Info.Arena.New<AstOperation>(inst, kind, false, std::span<IAstNode* const>(list),
                                            static_cast<int32_t>(list.size()));
    }
    SIR::AstTextureOperation* Texture(Instruction inst, SamplerType type, IR::TextureFlags flags, int32_t binding,
                                      int32_t index, std::initializer_list<IAstNode*> sources,
                                      TextureFormat format = TextureFormat::Unknown) {
        std::vector<IAstNode*> list(sources);
        return Info.Arena.New<SIR::AstTextureOperation>(inst, type, format, flags, 0, binding, -1, -1, index,
                                                        std::span<IAstNode* const>(list));
    }
    // Statements.
    void Add(AstBlock* block, IAstNode* node) { block->Add(node); }
    void Assign(AstBlock* block, AstOperand* destination, IAstNode* source) {
        block->Add(Info.Arena.New<SIR::AstAssignment>(destination, source));
    }
    // The block is appended to its parent when it is created, so the order of Block, Add and
    // Assign calls on a parent is its statement order; an Else made right after an If follows it.
    AstBlock* Block(AstBlock* parent, AstBlockType type, IAstNode* condition = nullptr) {
        AstBlock* block = Info.Arena.New<AstBlock>(type, condition);
        parent->Add(block);
        return block;
    }
    // Location and component default to 0; loads and stores in tests refer to variables registered
    // this way.
    void Io(StorageKind kind, IoVariable variable, int32_t location = 0, int32_t component = 0) {
        Info.IoDefinitions.Add(SIR::IoDefinition(kind, variable, location, component));
    }
    // A store of value into an output (or per-vertex built-in) element.
    void StoreOutput(AstBlock* block, IoVariable variable, std::initializer_list<IAstNode*> indexes, IAstNode* value) {
        std::vector<IAstNode*> sources{Const(static_cast<int32_t>(variable))};
        sources.insert(sources.end(), indexes);
        sources.push_back(value);
        block->Add(Info.Arena.New<AstOperation>(Instruction::Store, StorageKind::Output, false,
                                                std::span<IAstNode* const>(sources),
                                                static_cast<int32_t>(sources.size())));
    }

    // The parameters are rebuilt on each call, so the latest Host, Api and Definitions apply.
    // Errors from the generator reach the caller, which some tests expect.
    std::vector<uint8_t> Generate() {
        CodeGen::CodeGenParameters parameters(Usage, *Definitions, Properties, Host, Accessor, Api);
        return CodeGen::Spirv::SpirvGenerator::Generate(Info, parameters);
    }
};

// The validator and disassembler are linked in; nothing to skip for.
#define ZV_REQUIRE_SPIRV_TOOLS()                                                                                       \
    do {                                                                                                               \
    } while (0)

// Empty when the module is valid for Vulkan 1.1, else the validator's complaint.
inline std::string Validate(const std::vector<uint8_t>& bytes) { return TestTools::ValidateSpirv(bytes); }

inline std::string Disassemble(const std::vector<uint8_t>& bytes) { return TestTools::DisassembleSpirv(bytes); }

// The disassembly's lines that begin with prefix (after any "%id = "), in order.
inline std::vector<std::string> Lines(const std::string& text, const std::string& opcode) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        std::size_t at = line.find(opcode);
        if (at != std::string::npos && (at == 0 || line[at - 1] == ' ')) {
            std::size_t after = at + opcode.size();
            if (after == line.size() || line[after] == ' ')
                result.push_back(line);
        }
        // A final line without a newline sets end to the text size, and start then passes it,
        // which ends the loop.
        start = end + 1;
    }
    return result;
}

// This is a plain substring test, so "Location 2" would also match "Location 20".
inline bool Contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

} // namespace Zerivox::Graphics::Shader::Testing
