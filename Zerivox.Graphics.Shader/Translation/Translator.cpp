/*
 * Turns guest shader code into IR function code. DecodeShader builds the stage's definitions and
 * decodes the code; for graphics these come from the program header, and for compute from the
 * accessor's workgroup size. It then records the code size. EmitShader orders the user functions
 * by address, rejects recursion and assigns ids. It then emits each function's blocks in address
 * order through EmitOps, which wraps every predicated instruction in a branch that skips it. On
 * request, the first emitted function starts with default stores to the outputs the next stage may
 * read.
 */
#include "Zerivox.Graphics.Shader/Translation/Translator.h"

#include <algorithm>
#include <bitset>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Common/HexFormat.h"
#include "Zerivox.Graphics.Shader/Decoders/AttributeUsage.h"
#include "Zerivox.Graphics.Shader/Decoders/DecodedProgram.h"
#include "Zerivox.Graphics.Shader/Decoders/Decoder.h"
#include "Zerivox.Graphics.Shader/IGpuAccessor.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrArena.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Zerivox.Graphics.Shader/Translation/EmitterContext.h"
#include "Zerivox.Graphics.Shader/Translation/EmitterContextInsts.h"
#include "Zerivox.Graphics.Shader/Translation/FunctionMatch.h"
#include "Zerivox.Graphics.Shader/Translation/ShaderHeader.h"

namespace Zerivox::Graphics::Shader::Translation {

namespace {

// A graphics program starts with a header of this size, and its code begins right after it.
constexpr uint64_t HeaderSize = ShaderHeader::SizeInBytes;
// The most threads per input primitive a program header may give.
constexpr int32_t MaxThreadsPerInputPrimitive = 32;

std::string HexAddress(uint64_t value) { return "0x" + Common::ToHex(value); }

// The host has no call stack: SPIR-V forbids recursion, and a guest call
// that reaches its own function again cannot be translated. Only calls
// between emitted functions matter (a recognised helper emits no call).
// Iterative, so a long chain of calls cannot exhaust the stack.
void RejectRecursion(const std::vector<Decoders::DecodedFunction*>& emitted) {
    // Maps each emitted function to its position so caller pointers can index state. Callers that
    // were not emitted are not found and are skipped.
    std::unordered_map<const Decoders::DecodedFunction*, std::size_t> index;
    index.reserve(emitted.size());
    for (std::size_t i = 0; i < emitted.size(); i++)
        index.emplace(emitted[i], i);
    // Walks caller links, which are call links reversed: a cycle either way
    // is the same cycle.
    enum : uint8_t { Unseen, OnPath, Done };
    // This is a depth-first search with three states: reaching a function still OnPath closes a
    // cycle. For example, if A calls B and B calls A, starting at A visits its caller B, whose
    // caller A is still OnPath, so it throws.
    std::vector<uint8_t> state(emitted.size(), Unseen);
    std::vector<std::pair<std::size_t, std::size_t>> path; // function, next caller to visit
    for (std::size_t root = 0; root < emitted.size(); root++) {
        if (state[root] != Unseen)
            continue;
        state[root] = OnPath;
        path.emplace_back(root, 0);
        while (!path.empty()) {
            // These are references into path.back(). next is advanced through the reference before
            // a push can move the vector's storage, and neither is used after that push.
            auto& [node, next] = path.back();
            const auto& callers = emitted[node]->Callers;
            // Once all of a function's callers have been visited it becomes Done and is never
            // walked again, which keeps the search linear.
            if (next == callers.size()) {
                state[node] = Done;
                path.pop_back();
                continue;
            }
            const Decoders::DecodedFunction* caller = callers.ItemAt(next++);
            auto it = index.find(caller);
            if (it == index.end())
                continue;
            if (state[it->second] == OnPath) {
                throw Common::InvalidOperationException("The function at " + HexAddress(caller->Address) +
                                                        " calls itself (directly or through other calls); "
                                                        "recursion cannot be translated.");
            }
            // A Done caller was fully explored earlier and can close no cycle with the current
            // path, so it is skipped.
            if (state[it->second] == Unseen) {
                state[it->second] = OnPath;
                path.emplace_back(it->second, 0);
            }
        }
    }
}

} // namespace

TranslatorContext Translator::DecodeShader(uint64_t address, IGpuAccessor& gpuAccessor,
                                           const TranslationOptions& options) {
    std::unique_ptr<ShaderDefinitions> definitions;
    int32_t localMemorySize;
    bool isCompute = HasFlag(options.Flags, TranslationFlags::Compute);

    // Compute programs have no header. Their definitions come from the accessor's workgroup size,
    // and the local memory size is also queried.
    if (isCompute) {
        definitions = CreateComputeDefinitions(gpuAccessor);
        localMemorySize = gpuAccessor.QueryComputeLocalMemorySize();
    } else {
        ShaderHeader header(gpuAccessor, address);
        definitions = CreateGraphicsDefinitions(gpuAccessor, header);
        localMemorySize = GetLocalMemorySize(header);
    }

    // The context takes ownership of the definitions before decoding, and the decoder reads them
    // back through the context.
    TranslatorContext context(std::move(definitions), gpuAccessor, address, localMemorySize, options);

    // Graphics code starts right after the header. Compute code starts at the given address.
    uint64_t codeAddress = isCompute ? address : address + HeaderSize;
    context._program = std::make_unique<Decoders::DecodedProgram>(
        Decoders::Decoder::Decode(*context._definitions, gpuAccessor, codeAddress));

    // The size is the highest block end address over all functions, taken relative to the code
    // start. For graphics the header is added so the size counts from the program address.
    uint64_t size = 0;
    for (Decoders::DecodedFunction* function : *context._program) {
        for (const Decoders::Block* block : function->Blocks()) {
            size = std::max(size, block->EndAddress);
        }
    }
    if (!isCompute) {
        size += HeaderSize;
    }
    // The size is checked against the int32 maximum before narrowing, because the context stores
    // it as int32.
    if (size > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        throw Common::OverflowException("The shader code is too large (" + std::to_string(size) + " bytes).");
    }
    context._size = static_cast<int32_t>(size);
    return context;
}

std::unique_ptr<ShaderDefinitions> Translator::CreateComputeDefinitions(IGpuAccessor& gpuAccessor) {
    int32_t x = gpuAccessor.QueryWorkgroupSizeX();
    int32_t y = gpuAccessor.QueryWorkgroupSizeY();
    int32_t z = gpuAccessor.QueryWorkgroupSizeZ();
    return std::make_unique<ShaderDefinitions>(ShaderStage::Compute, x, y, z);
}

std::unique_ptr<ShaderDefinitions> Translator::CreateGraphicsDefinitions(IGpuAccessor& gpuAccessor,
                                                                         const ShaderHeader& header) {
    uint64_t vecMap = 0;
    // This is called first so that vecMap is filled before it is passed to the definitions.
    std::optional<TransformFeedbackOutputArray> outputs = GetTransformFeedbackOutputs(gpuAccessor, vecMap);
    GpuGraphicsState graphicsState = gpuAccessor.QueryGraphicsState();
    bool scaledVertexFormatsSupported = gpuAccessor.QueryHostSupportsScaledVertexFormats();

    // Stages past Fragment have no meaning anywhere downstream (stage masks,
    // name prefixes, built-in tables); refuse them here rather than let them
    // index those tables.
    if (header.Stage > ShaderStage::Fragment) {
        throw Common::ArgumentException("Invalid shader stage " + std::to_string(static_cast<int>(header.Stage)) +
                                        " in the program header.");
    }

    // A control shader's output patch has one vertex per thread of an input
    // primitive, and a geometry shader runs that many invocations per input
    // primitive: 1 to 32 (the hardware's limit, and the least a host must
    // take). Neither back end can declare other counts the host accepts.
    const int32_t threads = header.ThreadsPerInputPrimitive;
    if (threads < 1 || threads > MaxThreadsPerInputPrimitive) {
        if (header.Stage == ShaderStage::TessellationControl) {
            throw Common::ArgumentException("The program header of the tessellation control shader gives " +
                                            std::to_string(threads) + " output vertices per patch.");
        }
        if (header.Stage == ShaderStage::Geometry) {
            throw Common::ArgumentException("The program header of the geometry shader gives " +
                                            std::to_string(threads) + " invocations per input primitive.");
        }
    }

    // Passthrough applies only to geometry shaders; the flag in any other stage's header is
    // ignored. Stages without a thread-count check still pass the header's count on unchanged.
    bool geometryPassthrough = header.Stage == ShaderStage::Geometry && header.GeometryPassthrough;
    auto definitions = std::make_unique<ShaderDefinitions>(
        header.Stage, graphicsState, geometryPassthrough, header.ThreadsPerInputPrimitive, header.OutputTopology,
        header.MaxOutputVertexCount, header.ImapTypes, header.FragmentOutputMap, header.WritesSampleMask,
        header.WritesDepth, scaledVertexFormatsSupported, vecMap, std::move(outputs));
    definitions->UserInputMap = header.UserInputMap;
    definitions->UserOutputMap = header.UserOutputMap;
    return definitions;
}

std::optional<TransformFeedbackOutputArray> Translator::GetTransformFeedbackOutputs(IGpuAccessor& gpuAccessor,
                                                                                    uint64_t& vecMap) {
    // vecMap is cleared first, so disabled transform feedback leaves an empty map together with no
    // outputs.
    vecMap = 0;
    if (!gpuAccessor.QueryTransformFeedbackEnabled()) {
        return std::nullopt;
    }

    TransformFeedbackOutputArray outputs{};
    // There are four buffers. The byte at position j names the output written at byte offset j * 4
    // of that buffer. For example, output 9 at position 2 of buffer 1 records buffer 1 at offset 8
    // and sets vecMap bit 2.
    for (int32_t buffer = 0; buffer < 4; buffer++) {
        std::span<const uint8_t> words = gpuAccessor.QueryTransformFeedbackVaryingLocations(buffer);
        int32_t stride = gpuAccessor.QueryTransformFeedbackBufferStride(buffer);
        // The count is bounded so that j * 4 still fits in int32 when the offset is formed.
        if (words.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 4)) {
            throw Common::OverflowException("Transform feedback buffer " + std::to_string(buffer) +
                                            " has too many varying locations.");
        }
        for (std::size_t j = 0; j < words.size(); j++) {
            uint8_t word = words[j];
            // A value at or above TransformFeedbackOutputCount would index past outputs, so it is
            // skipped.
            if (word >= ShaderDefinitions::TransformFeedbackOutputCount) {
                continue;
            }
            // When a later buffer or position names the same output, it overwrites the earlier
            // entry.
            outputs[word] = TransformFeedbackOutput(buffer, static_cast<int32_t>(j) * 4, stride);
            // vecMap has one bit per group of four outputs, set when any component of that group
            // is captured.
            vecMap |= 1ull << (word / 4);
        }
    }
    return outputs;
}

int32_t Translator::GetLocalMemorySize(const ShaderHeader& header) {
    return header.LocalMemoryLowSize + header.LocalMemoryHighSize + header.CallStackSize / 32;
}

std::vector<Translator::FunctionCode> Translator::EmitShader(TranslatorContext& translatorContext,
                                                             ResourceManager& resourceManager,
                                                             Decoders::DecodedProgram& program, bool asCompute,
                                                             bool initializeOutputs,
                                                             int32_t& initializationOperations) {
    // This stays zero unless the first function receives the output initialization.
    initializationOperations = 0;

    // Recognised guest helpers (fragment interlock) change type and are
    // not emitted below.
    FunctionMatch::RunPass(program);

    std::vector<Decoders::DecodedFunction*> emitted;
    for (Decoders::DecodedFunction* function : program) {
        if (function->Type == Decoders::FunctionType::User) {
            emitted.push_back(function);
        }
    }
    // The stable sort makes the appended ids follow address order. Ids are taken from
    // FunctionsById's size, so they continue after any entries already there.
    std::stable_sort(
        emitted.begin(), emitted.end(),
        [](const Decoders::DecodedFunction* a, const Decoders::DecodedFunction* b) { return a->Address < b->Address; });
    // Recursion is checked before ids are assigned or code is emitted, so a recursive program
    // throws before any output is produced.
    RejectRecursion(emitted);
    for (Decoders::DecodedFunction* function : emitted) {
        function->Id = static_cast<int32_t>(program.FunctionsById.size());
        program.FunctionsById.push_back(function);
    }

    std::vector<FunctionCode> codes;
    codes.reserve(program.FunctionsById.size());
    // Only index 0 may receive output initialization, and it is the only index whose
    // EmitterContext gets false as its last argument.
    for (std::size_t index = 0; index < program.FunctionsById.size(); index++) {
        Decoders::DecodedFunction* function = program.FunctionsById[index];
        EmitterContext context(translatorContext, resourceManager, program, asCompute, index != 0);

        if (initializeOutputs && index == 0) {
            EmitOutputsInitialization(context, program.AttributeUsage, translatorContext.GpuAccessor(),
                                      translatorContext.Definitions().Stage);
            // Counts only the initialization operations, taken before the function's own code is
            // added to the same list.
            initializationOperations = static_cast<int32_t>(context.Operations.size());
        }

        context.CurrFunction = function;
        if (function->TracksBranchStack) {
            // The function starts with the empty stack, also when a loop
            // comes back to its first block.
            auto* empty = IntermediateRepresentation::OperandHelper::MakeConstant(
                context.Arena(), static_cast<int32_t>(Decoders::BranchStackStates::Empty));
            auto* state = context.BranchStackState();
            EmitterContextInsts::Copy(context, state, empty);
        }

        // Blocks are emitted in address order, and the function's graph
        // starts at the first operation emitted. Code of a function may lie
        // below its entry (reached by a branch, a pop, a RET to a PRET
        // target or a loop; compiled code puts the entry first), so such a
        // function starts with a jump to its entry.
        const std::vector<Decoders::Block*>& blocks = function->Blocks();
        IntermediateRepresentation::Operation* entryJump = nullptr;
        // A function whose first block in address order is its entry needs no jump. An empty
        // function gets none either.
        if (!blocks.empty() && blocks.front()->Address != function->Address) {
            IntermediateRepresentation::Operand* entry = context.EnsureBlockLabel(function->Address).Label;
            context.Branch(entry);
            entryJump = context.Operations.back();
        }

        for (Decoders::Block* block : blocks) {
            context.CurrBlock = block;
            context.EnterBlock(block->Address);
            if (entryJump != nullptr && block->Address == function->Address &&
                context.EnsureBlockLabel(block->Address).Selector != nullptr) {
                // The entry is also a jump-table target that tests the
                // table's selector first; a call enters past that test.
                IntermediateRepresentation::Operand* body =
                    IntermediateRepresentation::OperandHelper::MakeLabel(context.Arena());
                context.MarkLabel(body);
                // The label is marked after EnterBlock, and the earlier entry jump is retargeted
                // to it. A call therefore lands past the selector test, while table jumps still
                // reach the block label.
                entryJump->SetDest(0, body);
            }
            EmitOps(context, block);
        }
        // Each function's operations are moved out, and a fresh context is built for the next
        // function.
        codes.push_back(std::move(context.Operations));
    }
    return codes;
}

namespace {

using EmitterContextInsts::Load;
using EmitterContextInsts::Store;
using IntermediateRepresentation::IoVariable;
using IntermediateRepresentation::Operand;
using IntermediateRepresentation::StorageKind;
using IntermediateRepresentation::OperandHelper::MakeConstant;
using IntermediateRepresentation::OperandHelper::MakeFloatConstant;

// w defaults to 1 and x, y and z to 0, giving the vector (0, 0, 0, 1).
constexpr float OutputDefault(int32_t component) { return component == 3 ? 1.0f : 0.0f; }

} // namespace

void Translator::EmitOutputsInitialization(EmitterContext& context, const AttributeUsage& attributeUsage,
                                           IGpuAccessor& gpuAccessor, ShaderStage stage) {
    // Compute has no stage outputs to initialize.
    if (stage == ShaderStage::Compute) {
        return;
    }
    IntermediateRepresentation::IrArena& arena = context.Arena();

    if (stage == ShaderStage::Fragment) {
        // The second blend source must be defined even where the shader
        // never writes it.
        if (gpuAccessor.QueryGraphicsState().DualSourceBlend) {
            // All four components of color output 1 are set to 0.0.
            for (int32_t c = 0; c < 4; c++) {
                Operand* location = MakeConstant(arena, 1);
                Operand* component = MakeConstant(arena, c);
                Operand* zero = MakeFloatConstant(arena, 0.0f);
                Store(context, StorageKind::Output, IoVariable::FragmentOutputColor, nullptr, location, component,
                      zero);
            }
        }
        return;
    }

    // Vertex shaders also default position, and clip distances when written, before the user
    // attributes.
    if (stage == ShaderStage::Vertex) {
        InitializeVertexOutputs(context);
    }

    // There are 128 bits, 32 attributes times 4 components: bit n is attribute n / 4, component n
    // % 4. When the next stage's components are unknown, each used output attribute sets all four
    // bits; for example, attribute 3 sets bits 12 to 15.
    std::bitset<128> mask = attributeUsage.NextStageInputComponents;
    if (!attributeUsage.NextStageInputComponentsKnown) {
        for (int32_t attribute = 0; attribute < 32; attribute++) {
            if ((attributeUsage.UsedOutputAttributes & (1u << attribute)) != 0) {
                for (int32_t c = 0; c < 4; c++) {
                    mask.set(static_cast<std::size_t>(attribute * 4 + c));
                }
            }
        }
    }
    for (std::size_t bit = 0; bit < mask.size(); bit++) {
        if (!mask.test(bit)) {
            continue;
        }
        auto attribute = static_cast<int32_t>(bit / 4);
        auto component = static_cast<int32_t>(bit % 4);
        // Passed-through attributes are copied from the input, not defaulted.
        if ((attributeUsage.PassthroughAttributes & (1u << attribute)) != 0) {
            continue;
        }
        InitializeOutputComponent(context, attribute, component, false);
    }

    // Per-patch locations are sorted so that the stores come out in the same order whatever order
    // the set holds them in.
    if (attributeUsage.NextStageInputsPerPatch.has_value()) {
        std::vector<int32_t> locations(attributeUsage.NextStageInputsPerPatch->begin(),
                                       attributeUsage.NextStageInputsPerPatch->end());
        std::stable_sort(locations.begin(), locations.end());
        for (int32_t location : locations) {
            for (int32_t c = 0; c < 4; c++) {
                InitializeOutputComponent(context, location, c, true);
            }
        }
    }

    if (attributeUsage.NextStageInputsKnown) {
        // Up to 15 further free user attributes are defaulted in the order GetFreeUserAttribute
        // gives, stopping at the first negative index.
        for (int32_t i = 0; i < 15; i++) {
            int32_t index = attributeUsage.GetFreeUserAttribute(true, i);
            if (index < 0) {
                break;
            }
            for (int32_t c = 0; c < 4; c++) {
                InitializeOutputComponent(context, index, c, false);
            }
        }
    }
}

void Translator::InitializeVertexOutputs(EmitterContext& context) {
    IntermediateRepresentation::IrArena& arena = context.Arena();
    for (int32_t c = 0; c < 4; c++) {
        Operand* component = MakeConstant(arena, c);
        Operand* value = MakeFloatConstant(arena, OutputDefault(c));
        Store(context, StorageKind::Output, IoVariable::Position, nullptr, component, value);
    }
    // Clip distances are defaulted only when the program writes any, and then all eight elements
    // are set to zero.
    if (context.Program != nullptr && context.Program->ClipDistancesWritten != 0) {
        for (int32_t i = 0; i < 8; i++) {
            Operand* element = MakeConstant(arena, i);
            Operand* zero = MakeFloatConstant(arena, 0.0f);
            Store(context, StorageKind::Output, IoVariable::ClipDistance, nullptr, element, zero);
        }
    }
}

void Translator::InitializeOutputComponent(EmitterContext& context, int32_t location, int32_t component,
                                           bool isPerPatch) {
    IntermediateRepresentation::IrArena& arena = context.Arena();
    StorageKind storageKind = isPerPatch ? StorageKind::OutputPerPatch : StorageKind::Output;

    // Tessellation control outputs are per invocation.
    Operand* invocationId = nullptr;
    // Per-vertex tessellation control outputs are written at this invocation's vertex, read from
    // the InvocationId input. Per-patch outputs take no vertex index.
    if (context.Definitions().Stage == ShaderStage::TessellationControl && !isPerPatch) {
        invocationId = Load(context, StorageKind::Input, static_cast<int>(IoVariable::InvocationId));
    }

    Operand* value = MakeFloatConstant(arena, OutputDefault(component));
    if (context.Definitions().IndexedOutputAttributes) {
        // Indexed outputs are one array of vectors, addressed (as the
        // register-indexed attribute stores address it) by the vertex first,
        // then the location and the component.
        Operand* locationOperand = MakeConstant(arena, location);
        Operand* componentOperand = MakeConstant(arena, component);
        Store(context, storageKind, IoVariable::UserDefined, invocationId, locationOperand, componentOperand, value);
    } else {
        Operand* locationOperand = MakeConstant(arena, location);
        Operand* componentOperand = MakeConstant(arena, component);
        // A per-location attribute names its location before the vertex index.
        if (invocationId != nullptr) {
            Store(context, storageKind, IoVariable::UserDefined, locationOperand, invocationId, componentOperand,
                  value);
        } else {
            Store(context, storageKind, IoVariable::UserDefined, locationOperand, componentOperand, value);
        }
    }
}

namespace {

} // namespace

void Translator::EmitOps(EmitterContext& context, Decoders::Block* block) {
    const bool debugMode = HasFlag(context.TranslatorContext->Options().Flags, TranslationFlags::DebugMode);
    IntermediateRepresentation::IrArena& arena = context.Arena();
    const std::vector<Decoders::InstOp>& ops = block->Ops;

    for (std::size_t index = 0; index < ops.size(); index++) {
        const Decoders::InstOp& op = ops[index];

        // Debug mode adds one comment node per instruction and logs each instruction that has no
        // emitter.
        if (debugMode) {
            std::string_view name = "???";
            if (op.Emitter != nullptr) {
                name = Decoders::ToString(op.Name);
            } else {
                std::string message = "Invalid instruction at 0x";
                Common::AppendHex(message, op.Address, 6);
                message += " (0x";
                Common::AppendHex(message, op.RawOpCode, 16);
                message += ").";
                context.GpuAccessor().Log(message);
            }
            // "0x<address>: 0x<word> <name>": kept as its pieces, spelled
            // only by the readers that print it.
            context.Add(arena.NewComment(op.Address, op.RawOpCode, name));
        }

        // The predicate register is bits 16 to 18 of the raw opcode, and bit 19 inverts it. Ops
        // flagged NoPred have no predicate at all.
        const bool hasPredicate = !Decoders::HasFlag(op.Props, Decoders::InstProps::NoPred);
        const auto predicate = static_cast<int>((op.RawOpCode >> 16) & 7);
        const bool predicateInverted = ((op.RawOpCode >> 19) & 1) != 0;

        // @!PT: the instruction never runs.
        if (hasPredicate && predicate == Decoders::Register::PredicateTrueIndex && predicateInverted) {
            continue;
        }

        bool skipPredicateCheck;
        if (Decoders::Decoder::IsPopBranch(op.Name)) {
            // The pop emitters test the guard with the condition code: a
            // pop whose test fails must neither branch nor change the stack.
            skipPredicateCheck = true;
        } else if (op.Name == Decoders::InstName::Ret && context.CurrFunction != nullptr &&
                   context.CurrFunction->TracksBranchStack) {
            // RET in a function that tracks the branch stack is not wrapped in the predicate
            // branch.
            skipPredicateCheck = true;
        } else if (op.Name == Decoders::InstName::Bra) {
            // BRA is not wrapped either.
            skipPredicateCheck = true;
        } else {
            skipPredicateCheck = !hasPredicate;
        }
        // An always-true predicate needs no check. Its inverted form was already dropped above.
        skipPredicateCheck |= predicate == Decoders::Register::PredicateTrueIndex;

        Operand* skipLabel = nullptr;
        if (!skipPredicateCheck) {
            Operand* target;
            // On a block's last instruction with a successor, the skip branch goes straight to the
            // successor's label. Otherwise a fresh label is marked right after the instruction.
            if (index == ops.size() - 1 && block->HasNext()) {
                target = context.EnsureBlockLabel(block->Successors.at(0)->Address).Label;
            } else {
                skipLabel = IntermediateRepresentation::OperandHelper::MakeLabel(arena);
                target = skipLabel;
            }
            Operand* condition = IntermediateRepresentation::OperandHelper::Register(
                arena, Decoders::Register(predicate, Decoders::RegisterType::Predicate));
            // An inverted predicate skips the instruction when the register is true; a plain one
            // skips it when the register is false.
            if (predicateInverted) {
                EmitterContextInsts::BranchIfTrue(context, target, condition);
            } else {
                EmitterContextInsts::BranchIfFalse(context, target, condition);
            }
        }

        // Emitters read the current instruction and its index within the block from the context.
        context.CurrOp = op;
        context.CurrOpIndex = index;
        // An instruction without an emitter emits nothing; only debug mode reports it.
        if (op.Emitter != nullptr) {
            op.Emitter(context);
        }

        // The skip label is marked after the instruction's code, so a failed predicate resumes at
        // the next instruction.
        if (skipLabel != nullptr) {
            context.MarkLabel(skipLabel);
        }
    }
}

} // namespace Zerivox::Graphics::Shader::Translation
