/*
 * Tests the SPIR-V module builder by generating binaries and checking their words directly: the
 * header, the word counts of instructions, when ids are taken, deduplication of types, constants
 * and imports, section order, and reuse of the allocation pools. Parse splits the words after the
 * five-word header into instructions, using the word count in the high half of each first word.
 * WithOpcode and IdOccurs filter that list. Most tests build on the ComputeShader skeleton, which
 * supplies common types such as U32, S32, F32, Bool and V2F32, and whose Finish returns the bytes.
 * Tests that hand their output to the validator first call ZV_REQUIRE_SPIRV_TOOLS.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <string>
#include <vector>

#include <spirv/unified1/GLSL.std.450.h>

#include "Spv.Generator/Module.h"
#include "ShaderSkeleton.h"
#include "SpirvTestSupport.h"
#include "Zerivox.Common/Exceptions.h"

using namespace Spv::Generator;
using SpvSpec = Spv::SpirvEnums;
using Op = SpvSpec::Op;

namespace {

// The SPIR-V version word holds the major version in bits 16-23 and the minor in bits 8-15, so
// 0x00010300 is 1.3.
constexpr uint32_t Version13 = 0x00010300u;

// The high 16 bits hold the word count and the low 16 the opcode. For example, OpReturn (253) with
// one word gives 0x000100FD.
uint32_t FirstWord(Op opcode, uint32_t wordCount) { return wordCount << 16 | static_cast<uint32_t>(opcode); }

using ComputeShader = SpvTest::ShaderSkeleton;

TEST(ModuleTest, EmptyModuleIsHeaderAndMemoryModel) {
    Module module(Version13);
    // The header is magic, version, generator 0, bound 1 (no id taken), schema 0. OpMemoryModel
    // follows with two zero operands, Logical and Simple.
    EXPECT_EQ(SpvTest::Words(module.Generate()),
              (std::vector<uint32_t>{0x07230203u, Version13, 0, 1, 0, FirstWord(Op::OpMemoryModel, 3), 0, 0}));
}

TEST(ModuleTest, MinimalModuleGolden) {
    Module m(Version13);
    m.AddCapability(SpvSpec::Capability::Shader);
    m.SetMemoryModel(SpvSpec::AddressingModel::Logical, SpvSpec::MemoryModel::GLSL450);
    Instruction* voidType = m.TypeVoid();
    Instruction* functionType = m.TypeFunction(voidType, {});
    Instruction* function = m.Function(voidType, SpvSpec::FunctionControlMask::MaskNone, functionType);
    m.AddFunction(function);
    m.AddLabel(m.Label());
    m.Return();
    m.FunctionEnd();
    m.AddEntryPoint(SpvSpec::ExecutionModel::GLCompute, function, "main", {});
    // Ids 1 to 4 go to the void type, the function type, the function and the label, in creation
    // order, so the bound is 5.
    std::vector<uint8_t> bytes = m.Generate();

    // The entry point's name "main" is packed little-endian into 0x6E69616D, followed by one zero
    // word for its terminator.
    const std::vector<uint32_t> expected = {
        0x07230203u, Version13, 0, 5, 0,
        FirstWord(Op::OpCapability, 2), uint32_t(SpvSpec::Capability::Shader),
        FirstWord(Op::OpMemoryModel, 3), uint32_t(SpvSpec::AddressingModel::Logical),
        uint32_t(SpvSpec::MemoryModel::GLSL450),
        FirstWord(Op::OpEntryPoint, 5), uint32_t(SpvSpec::ExecutionModel::GLCompute), 3, 0x6E69616Du, 0,
        FirstWord(Op::OpTypeVoid, 2), 1,
        FirstWord(Op::OpTypeFunction, 3), 2, 1,
        FirstWord(Op::OpFunction, 5), 1, 3, 0, 2,
        FirstWord(Op::OpLabel, 2), 4,
        FirstWord(Op::OpReturn, 1),
        FirstWord(Op::OpFunctionEnd, 1),
    };
    // The expected list holds 29 words: header 5, capability 2, memory model 3, entry point 5,
    // void 2, function type 3, function 5, label 2, return 1, end 1. At four bytes each, that is
    // 116 bytes.
    EXPECT_EQ(bytes.size(), 116u);
    EXPECT_EQ(SpvTest::Words(bytes), expected);
}

// The module's instructions after the header, each as its words.
std::vector<std::vector<uint32_t>> Parse(const std::vector<uint8_t>& bytes) {
    std::vector<uint32_t> words = SpvTest::Words(bytes);
    std::vector<std::vector<uint32_t>> instructions;
    // Starts at word 5, past the header.
    for (std::size_t i = 5; i < words.size();) {
        uint32_t count = words[i] >> 16;
        // A zero count would never advance, and an overlong count would read past the end, so
        // either one stops parsing with a failure.
        if (count == 0 || i + count > words.size()) {
            ADD_FAILURE() << "malformed instruction at word " << i;
            break;
        }
        instructions.emplace_back(words.begin() + i, words.begin() + i + count);
        i += count;
    }
    return instructions;
}

std::vector<std::vector<uint32_t>> WithOpcode(const std::vector<uint8_t>& bytes, Op opcode) {
    std::vector<std::vector<uint32_t>> found;
    for (auto& instruction : Parse(bytes)) {
        // The low 16 bits of the first word are the opcode.
        if ((instruction[0] & 0xFFFF) == static_cast<uint32_t>(opcode)) found.push_back(instruction);
    }
    return found;
}

bool IdOccurs(const std::vector<uint8_t>& bytes, uint32_t id) {
    for (auto& instruction : Parse(bytes)) {
        // Every operand word after the first is checked, so a literal equal to the id also counts
        // as an occurrence.
        for (std::size_t i = 1; i < instruction.size(); ++i) {
            if (instruction[i] == id) return true;
        }
    }
    return false;
}

TEST(ModuleTest, IdsAreTakenAtCreationAndWhenPlaced) {
    ZV_REQUIRE_SPIRV_TOOLS();
    ComputeShader s;
    Instruction* one = s.U32Constant(1);
    Instruction* two = s.U32Constant(2);
    Instruction* half = s.F32Constant(0.5f);

    // The bound is the next free id, so an instruction made now takes it and raises the bound by
    // one.
    const uint32_t sumId = s.M.Bound();
    Instruction* sum = s.M.IAdd(s.U32, one, two);
    EXPECT_EQ(sum->Id, sumId);
    EXPECT_EQ(s.M.Bound(), sumId + 1);

    // The first GLSL instruction imports the set (one id), then its result.
    const uint32_t importId = s.M.Bound();
    // Here the set's import takes importId and the result importId + 1. The second call reuses the
    // import and takes only importId + 2.
    Instruction* abs1 = s.M.GlslFAbs(s.F32, half);
    EXPECT_EQ(abs1->Id, importId + 1);
    Instruction* abs2 = s.M.GlslFAbs(s.F32, abs1);
    EXPECT_EQ(abs2->Id, importId + 2);

    // Variables take an id at creation and a second, final one when placed.
    Instruction* privatePointer = s.M.TypePointer(SpvSpec::StorageClass::Private, s.U32);
    Instruction* global = s.M.Variable(privatePointer, SpvSpec::StorageClass::Private);
    // The id given at creation is dropped when the variable is placed. The placed id is exactly
    // one above it, so no other id was taken in between.
    const uint32_t discardedGlobalId = global->Id;
    s.M.AddGlobalVariable(global);
    EXPECT_EQ(global->Id, discardedGlobalId + 1);
    s.M.Store(global, sum);

    // A branch to a label placed later writes the label's final id.
    Instruction* later = s.M.Label();
    s.M.Branch(later);
    s.M.AddLabel(later);
    const uint32_t laterId = later->Id;

    std::vector<uint8_t> bytes = s.Finish();
    ZV_EXPECT_VALID(bytes);

    auto adds = WithOpcode(bytes, Op::OpIAdd);
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0], (std::vector<uint32_t>{FirstWord(Op::OpIAdd, 5), s.U32->Id, sumId, one->Id, two->Id}));

    auto imports = WithOpcode(bytes, Op::OpExtInstImport);
    ASSERT_EQ(imports.size(), 1u);
    EXPECT_EQ(imports[0][1], importId);
    auto extInsts = WithOpcode(bytes, Op::OpExtInst);
    ASSERT_EQ(extInsts.size(), 2u);
    // An ExtInst's words are result type, result id, set id, instruction number, then the
    // argument.
    EXPECT_EQ(extInsts[0], (std::vector<uint32_t>{FirstWord(Op::OpExtInst, 6), s.F32->Id, importId + 1, importId,
                                                  uint32_t{GLSLstd450FAbs}, half->Id}));

    // The dropped id must appear nowhere in the output.
    EXPECT_FALSE(IdOccurs(bytes, discardedGlobalId));
    auto branches = WithOpcode(bytes, Op::OpBranch);
    ASSERT_EQ(branches.size(), 1u);
    EXPECT_EQ(branches[0][1], laterId);
}

TEST(ModuleTest, LocalVariableKeepsOnlyItsPlacedId) {
    ZV_REQUIRE_SPIRV_TOOLS();
    Module m(Version13);
    m.AddCapability(SpvSpec::Capability::Shader);
    m.SetMemoryModel(SpvSpec::AddressingModel::Logical, SpvSpec::MemoryModel::GLSL450);
    Instruction* voidType = m.TypeVoid();
    Instruction* u32 = m.TypeInt(LiteralInteger::FromInt32(32), LiteralInteger::FromInt32(0));
    Instruction* pointer = m.TypePointer(SpvSpec::StorageClass::Function, u32);
    Instruction* function = m.Function(voidType, SpvSpec::FunctionControlMask::MaskNone, m.TypeFunction(voidType, {}));
    Instruction* local = m.Variable(pointer, SpvSpec::StorageClass::Function);
    const uint32_t discardedId = local->Id;
    m.Name(local, "local"); // named before placement: written with the final id
    m.AddFunction(function);
    m.AddLabel(m.Label());
    m.AddLocalVariable(local);
    // The constant is made after the variable was placed, so the store refers to the final id.
    m.Store(local, m.Constant(u32, LiteralInteger::FromUInt32(7u)));
    m.Return();
    m.FunctionEnd();
    m.AddEntryPoint(SpvSpec::ExecutionModel::GLCompute, function, "main", {});
    // LocalSize needs three literal sizes: 1 x 1 x 1.
    std::array<IOperand*, 3> size = {LiteralInteger::FromInt32(1), LiteralInteger::FromInt32(1),
                                     LiteralInteger::FromInt32(1)};
    m.AddExecutionMode(function, SpvSpec::ExecutionMode::LocalSize, size);
    const uint32_t bound = m.Bound();
    std::vector<uint8_t> bytes = m.Generate();

    ZV_EXPECT_VALID(bytes);
    // Header word 3 is the bound. It must equal Bound() read before Generate, so generation takes
    // no new ids.
    EXPECT_EQ(SpvTest::Words(bytes)[3], bound);
    EXPECT_FALSE(IdOccurs(bytes, discardedId));
    auto names = WithOpcode(bytes, Op::OpName);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0][1], local->Id);
    // The disassembler prints the name on the variable only if OpName and OpVariable share the
    // final id.
    EXPECT_NE(SpvTest::Disassemble(bytes).find("%local = OpVariable %_ptr_Function_uint Function"),
              std::string::npos);
}

TEST(ModuleTest, TypesDeduplicateByValueUnlessForced) {
    ZV_REQUIRE_SPIRV_TOOLS();
    ComputeShader s;
    // Asking for an existing type again returns a new Instruction object that carries the first
    // one's id.
    Instruction* u32Again = s.M.TypeInt(LiteralInteger::FromInt32(32), LiteralInteger::FromInt32(0));
    EXPECT_NE(u32Again, s.U32);
    EXPECT_EQ(u32Again->Id, s.U32->Id);
    Instruction* vectorOfAgain = s.M.TypeVector(u32Again, LiteralInteger::FromInt32(4));
    // Vectors made from either object get one id, so deduplication does not tell the two objects
    // apart.
    Instruction* vectorOfFirst = s.M.TypeVector(s.U32, LiteralInteger::FromInt32(4));
    EXPECT_EQ(vectorOfAgain->Id, vectorOfFirst->Id);

    std::array<Instruction*, 2> members = {s.F32, s.U32};
    Instruction* plain = s.M.TypeStruct(false, members);
    // Passing true skips the lookup and gives the struct a new id. The unforced call after it
    // resolves to the forced one, not to the first.
    Instruction* forced = s.M.TypeStruct(true, members);
    Instruction* afterForced = s.M.TypeStruct(false, members);
    EXPECT_NE(forced->Id, plain->Id);
    EXPECT_EQ(afterForced->Id, forced->Id);

    // Pointers to both structures keep them apart.
    Instruction* p1 = s.M.TypePointer(SpvSpec::StorageClass::Private, plain);
    Instruction* p2 = s.M.TypePointer(SpvSpec::StorageClass::Private, forced);
    EXPECT_NE(p1->Id, p2->Id);
    s.M.AddGlobalVariable(s.M.Variable(p1, SpvSpec::StorageClass::Private));
    s.M.AddGlobalVariable(s.M.Variable(p2, SpvSpec::StorageClass::Private));

    std::vector<uint8_t> bytes = s.Finish();
    ZV_EXPECT_VALID(bytes);
    EXPECT_EQ(WithOpcode(bytes, Op::OpTypeInt).size(), 2u); // u32 and s32 of the skeleton
    // Both structs are written, because the forced one has its own id.
    EXPECT_EQ(WithOpcode(bytes, Op::OpTypeStruct).size(), 2u);
    EXPECT_EQ(WithOpcode(bytes, Op::OpTypeVector).size(), 3u);
}

// Decorations share one literal per kind within a module; each instruction
// still writes its own words, in call order, and a kind past the shared
// range comes out the same way.
TEST(ModuleTest, DecorationsWriteTheirOwnWordsWhenLiteralsAreShared) {
    // This module has no capability or entry point; only its words are checked, not its validity.
    Module m(Version13);
    Instruction* f32 = m.TypeFloat(LiteralInteger::FromInt32(32));
    Instruction* pointer = m.TypePointer(SpvSpec::StorageClass::Private, f32);
    Instruction* a = m.Variable(pointer, SpvSpec::StorageClass::Private);
    Instruction* b = m.Variable(pointer, SpvSpec::StorageClass::Private);
    m.AddGlobalVariable(a);
    m.AddGlobalVariable(b);
    m.Decorate(a, SpvSpec::Decoration::NoContraction);
    m.Decorate(b, SpvSpec::Decoration::NoContraction);
    m.Decorate(a, SpvSpec::Decoration::Location, LiteralInteger::FromInt32(3));
    m.Decorate(b, SpvSpec::Decoration::NonUniform);
    // Repeating a decoration already written writes it again, so decorations[4] equals
    // decorations[0].
    m.Decorate(a, SpvSpec::Decoration::NoContraction);

    const auto word = [](SpvSpec::Decoration decoration) { return static_cast<uint32_t>(decoration); };
    auto decorations = WithOpcode(m.Generate(), Op::OpDecorate);
    ASSERT_EQ(decorations.size(), 5u);
    // A decoration without a parameter takes three words; Location with its literal takes four.
    EXPECT_EQ(decorations[0], (std::vector<uint32_t>{FirstWord(Op::OpDecorate, 3), a->Id, word(SpvSpec::Decoration::NoContraction)}));
    EXPECT_EQ(decorations[1], (std::vector<uint32_t>{FirstWord(Op::OpDecorate, 3), b->Id, word(SpvSpec::Decoration::NoContraction)}));
    EXPECT_EQ(decorations[2], (std::vector<uint32_t>{FirstWord(Op::OpDecorate, 4), a->Id, word(SpvSpec::Decoration::Location), 3}));
    EXPECT_EQ(decorations[3], (std::vector<uint32_t>{FirstWord(Op::OpDecorate, 3), b->Id, word(SpvSpec::Decoration::NonUniform)}));
    EXPECT_EQ(decorations[4], decorations[0]);
}

TEST(ModuleTest, LiteralKindTakesPartInDeduplication) {
    Module m(Version13);
    Instruction* signed32 = m.TypeInt(LiteralInteger::FromInt32(32), LiteralInteger::FromInt32(1));
    Instruction* unsigned32 = m.TypeInt(LiteralInteger::FromInt32(32), LiteralInteger::FromInt32(0));
    // Same words, different literal kinds: a different type to the table.
    Instruction* otherKind = m.TypeInt(LiteralInteger::FromUInt32(32u), LiteralInteger::FromUInt32(1u));
    EXPECT_NE(otherKind->Id, signed32->Id);

    Instruction* a = m.Constant(signed32, LiteralInteger::FromInt32(2));
    Instruction* b = m.Constant(signed32, LiteralInteger::FromInt32(2));
    // Value 2 again, but as a UInt32 literal: a new constant. Only a and b share an id, so three
    // OpConstant instructions are written.
    Instruction* c = m.Constant(signed32, LiteralInteger::FromUInt32(2u));
    Instruction* d = m.Constant(unsigned32, LiteralInteger::FromInt32(2));
    EXPECT_EQ(a->Id, b->Id);
    EXPECT_NE(a->Id, c->Id);
    EXPECT_NE(a->Id, d->Id);

    std::vector<uint8_t> bytes = m.Generate();
    auto constants = WithOpcode(bytes, Op::OpConstant);
    ASSERT_EQ(constants.size(), 3u);
    EXPECT_EQ(constants[0], (std::vector<uint32_t>{FirstWord(Op::OpConstant, 4), signed32->Id, a->Id, 2}));
    EXPECT_EQ(constants[1], (std::vector<uint32_t>{FirstWord(Op::OpConstant, 4), signed32->Id, c->Id, 2}));
    EXPECT_EQ(constants[2], (std::vector<uint32_t>{FirstWord(Op::OpConstant, 4), unsigned32->Id, d->Id, 2}));
}

// Pointer types and one-word constants are found by type id before the
// tables are asked; what they give must be what the tables would give.
TEST(ModuleTest, PointerAndConstantLookupsAgreeWithTheTables) {
    Module m(Version13);
    Instruction* u32 = m.TypeInt(LiteralInteger::FromInt32(32), LiteralInteger::FromInt32(0));
    Instruction* u32Again = m.TypeInt(LiteralInteger::FromInt32(32), LiteralInteger::FromInt32(0));
    Instruction* s32 = m.TypeInt(LiteralInteger::FromInt32(32), LiteralInteger::FromInt32(1));

    Instruction* p1 = m.TypePointer(SpvSpec::StorageClass::Function, u32);
    // The lookup goes through u32Again, a different object with the same id, and still finds p1.
    EXPECT_EQ(m.TypePointer(SpvSpec::StorageClass::Function, u32Again)->Id, p1->Id);
    EXPECT_NE(m.TypePointer(SpvSpec::StorageClass::Private, u32)->Id, p1->Id);
    EXPECT_NE(m.TypePointer(SpvSpec::StorageClass::Function, s32)->Id, p1->Id);
    // A forced pointer type gets a new id, and later equal ones resolve to it.
    Instruction* forced = m.TypePointer(SpvSpec::StorageClass::Function, u32, true);
    EXPECT_NE(forced->Id, p1->Id);
    EXPECT_EQ(m.TypePointer(SpvSpec::StorageClass::Function, u32Again)->Id, forced->Id);
    // Array types the same way, by element and length.
    Instruction* four = m.Constant(u32, LiteralInteger::FromUInt32(4u));
    Instruction* array = m.TypeArray(u32, four);
    // The length constant built from u32Again deduplicates to four, so the array resolves to the
    // forced one's predecessor by element and length.
    EXPECT_EQ(m.TypeArray(u32Again, m.Constant(u32Again, LiteralInteger::FromUInt32(4u)))->Id, array->Id);
    EXPECT_NE(m.TypeArray(s32, four)->Id, array->Id);
    EXPECT_NE(m.TypeArray(u32, m.Constant(u32, LiteralInteger::FromUInt32(5u)))->Id, array->Id);
    Instruction* forcedArray = m.TypeArray(u32, four, true);
    EXPECT_NE(forcedArray->Id, array->Id);
    EXPECT_EQ(m.TypeArray(u32Again, four)->Id, forcedArray->Id);

    Instruction* seven = m.Constant(u32, LiteralInteger::FromUInt32(7u));
    EXPECT_EQ(m.Constant(u32Again, LiteralInteger::FromUInt32(7u))->Id, seven->Id);
    // The bits match seven's, but an Int32 literal is a different kind.
    EXPECT_NE(m.Constant(u32, LiteralInteger::FromInt32(7))->Id, seven->Id);     // other literal kind
    EXPECT_NE(m.Constant(s32, LiteralInteger::FromUInt32(7u))->Id, seven->Id);   // other type
    EXPECT_NE(m.Constant(u32, LiteralInteger::FromFloat32(7.0f))->Id, seven->Id); // other kind and bits
    // All ones as a signed and as an unsigned literal: the same low word.
    Instruction* minusOne = m.Constant(s32, LiteralInteger::FromInt32(-1));
    // -1 as Int32 and 0xFFFFFFFF as UInt32 have the same word, but their kinds keep them apart.
    EXPECT_NE(m.Constant(s32, LiteralInteger::FromUInt32(0xFFFFFFFFu))->Id, minusOne->Id);
    EXPECT_EQ(m.Constant(s32, LiteralInteger::FromInt32(-1))->Id, minusOne->Id);
    // A constant first made by kind and bits is the one the literal finds
    // later, and the other way round; a new one is made only once.
    Instruction* nine = m.ConstantWord(u32, LiteralInteger::IntegerType::UInt32, 9u);
    EXPECT_EQ(m.ConstantWord(u32Again, LiteralInteger::IntegerType::UInt32, 9u), nine);
    EXPECT_EQ(m.Constant(u32, LiteralInteger::FromUInt32(9u)), nine);
    EXPECT_NE(m.ConstantWord(u32, LiteralInteger::IntegerType::Int32, 9u)->Id, nine->Id);
    EXPECT_EQ(m.ConstantWord(u32, LiteralInteger::IntegerType::UInt32, 7u), seven);
    // Stores the bits of 0.5f with kind Float32, which matches what FromFloat32(0.5f) gives, even
    // under a u32 type.
    Instruction* half = m.ConstantWord(u32, LiteralInteger::IntegerType::Float32, std::bit_cast<uint32_t>(0.5f));
    EXPECT_EQ(m.Constant(u32, LiteralInteger::FromFloat32(0.5f)), half);
}

// One-word constants are kept by type id until a forced type meets an equal
// one; from then on a constant of either twin finds the other's, made before
// or after the twins appeared, because constants compare their result types
// by content. Constants added as instructions take the same road.
TEST(ModuleTest, ConstantsOfTwinTypesAreShared) {
    Module m(Version13);
    Instruction* u32 = m.TypeInt(LiteralInteger::FromInt32(32), LiteralInteger::FromInt32(0));
    Instruction* three = m.Constant(u32, LiteralInteger::FromUInt32(3u));
    Instruction* four = m.ConstantWord(u32, LiteralInteger::IntegerType::UInt32, 4u);
    // A hand-built constant with InvalidId. AddConstant gives it an existing constant's id when an
    // equal one exists, as here with three, or a new id otherwise.
    Instruction added;
    added.Set(Op::OpConstant, Instruction::InvalidId, u32);
    added.AddOperand(LiteralInteger::FromUInt32(3u));
    m.AddConstant(&added);
    EXPECT_EQ(added.Id, three->Id);
    Instruction addedNew;
    addedNew.Set(Op::OpConstant, Instruction::InvalidId, u32);
    addedNew.AddOperand(LiteralInteger::FromUInt32(6u));
    m.AddConstant(&addedNew);
    EXPECT_EQ(m.Constant(u32, LiteralInteger::FromUInt32(6u))->Id, addedNew.Id);

    // The forced twin of u32 gets its own id. From now on, constants of either type find each
    // other's.
    Instruction* twin = m.TypeInt(LiteralInteger::FromInt32(32), LiteralInteger::FromInt32(0), true);
    EXPECT_NE(twin->Id, u32->Id);
    EXPECT_EQ(m.Constant(twin, LiteralInteger::FromUInt32(3u))->Id, three->Id);
    EXPECT_EQ(m.ConstantWord(twin, LiteralInteger::IntegerType::UInt32, 4u)->Id, four->Id);
    EXPECT_EQ(m.Constant(twin, LiteralInteger::FromUInt32(6u))->Id, addedNew.Id);
    // Made through the twin, yet found again through u32.
    Instruction* five = m.Constant(twin, LiteralInteger::FromUInt32(5u));
    EXPECT_EQ(m.Constant(u32, LiteralInteger::FromUInt32(5u))->Id, five->Id);
    EXPECT_NE(m.Constant(twin, LiteralInteger::FromInt32(5))->Id, five->Id); // other literal kind
    Instruction addedLate;
    // Added with the twin as its result type, it still resolves to four, which was made with u32.
    addedLate.Set(Op::OpConstant, Instruction::InvalidId, twin);
    addedLate.AddOperand(LiteralInteger::FromUInt32(4u));
    m.AddConstant(&addedLate);
    EXPECT_EQ(addedLate.Id, four->Id);

    // 3, 4, 6 and 5 as unsigned, 5 as signed: each written once.
    EXPECT_EQ(WithOpcode(m.Generate(), Op::OpConstant).size(), 5u);
}

// A set is imported once, whether it is among the first imports, which are
// compared by name, or beyond them in the table; a name that is a prefix of
// another is a set of its own.
TEST(ModuleTest, ExtInstImportsAreMadeOncePerName) {
    Module m(Version13);
    // "Set" is a prefix of five of the other names, and there are enough names to go beyond the
    // first imports.
    const std::vector<std::string> names = {"GLSL.std.450", "Set", "Set.A", "Set.B", "Set.C", "Set.D", "Set.E"};
    std::vector<Instruction*> imports;
    for (const std::string& name : names) imports.push_back(m.AddExtInstImport(name));
    for (std::size_t i = 0; i < names.size(); i++) {
        // A repeated import returns the same Instruction object, not only the same id.
        EXPECT_EQ(m.AddExtInstImport(names[i]), imports[i]) << names[i];
        for (std::size_t j = 0; j < i; j++) EXPECT_NE(imports[i]->Id, imports[j]->Id) << names[i];
    }
    EXPECT_EQ(WithOpcode(m.Generate(), Op::OpExtInstImport).size(), names.size());
}

TEST(ModuleTest, ConstantsDeduplicateByValueAndResultType) {
    ZV_REQUIRE_SPIRV_TOOLS();
    ComputeShader s;
    Instruction* one = s.F32Constant(1.0f);
    Instruction* oneAgain = s.F32Constant(1.0f);
    // Same bits under another type give another id.
    Instruction* oneBits = s.M.Constant(s.U32, LiteralInteger::FromFloat32(1.0f)); // same bits, other type
    EXPECT_EQ(one->Id, oneAgain->Id);
    EXPECT_NE(one->Id, oneBits->Id);

    std::array<Instruction*, 2> pair = {one, s.F32Constant(2.0f)};
    std::array<Instruction*, 2> pairAgain = {oneAgain, s.F32Constant(2.0f)};
    Instruction* vector = s.M.ConstantComposite(s.V2F32, pair);
    // The composite is found by its type and its constituents' ids. pairAgain's constants already
    // resolved to the same ids.
    EXPECT_EQ(s.M.ConstantComposite(s.V2F32, pairAgain)->Id, vector->Id);

    Instruction* yes = s.M.ConstantTrue(s.Bool);
    EXPECT_EQ(s.M.ConstantTrue(s.Bool)->Id, yes->Id);
    EXPECT_NE(s.M.ConstantFalse(s.Bool)->Id, yes->Id);

    // A 64-bit constant: two literal words, low first.
    s.M.AddCapability(SpvSpec::Capability::Float64);
    Instruction* f64 = s.M.TypeFloat(LiteralInteger::FromInt32(64));
    // -2.5 as a double is 0xC004000000000000, written low word first: 0, then 0xC0040000.
    Instruction* big = s.M.Constant(f64, LiteralInteger::FromFloat64(-2.5));

    std::vector<uint8_t> bytes = s.Finish();
    ZV_EXPECT_VALID(bytes);
    EXPECT_EQ(WithOpcode(bytes, Op::OpConstantComposite).size(), 1u);
    EXPECT_EQ(WithOpcode(bytes, Op::OpConstantTrue).size(), 1u);
    auto constants = WithOpcode(bytes, Op::OpConstant);
    ASSERT_EQ(constants.size(), 4u); // 1.0f, 1.0f bits as u32, 2.0f, -2.5
    EXPECT_EQ(constants[3], (std::vector<uint32_t>{FirstWord(Op::OpConstant, 5), f64->Id, big->Id, 0, 0xC0040000u}));
}

// Calls come in an order unlike the logical layout; generation must still write each section in
// its place.
TEST(ModuleTest, SectionsFollowTheLogicalLayoutWhateverTheCallOrder) {
    ZV_REQUIRE_SPIRV_TOOLS();
    ComputeShader s;
    // Body first, module-level declarations afterwards.
    Instruction* privatePointer = s.M.TypePointer(SpvSpec::StorageClass::Private, s.F32);
    Instruction* global = s.M.Variable(privatePointer, SpvSpec::StorageClass::Private);
    s.M.AddGlobalVariable(global);
    // Built after the variable was placed, so written after it.
    Instruction* late = s.F32Constant(3.0f);
    s.M.Store(global, late);
    s.M.GlslFloor(s.F32, late);
    s.M.Decorate(global, SpvSpec::Decoration::RelaxedPrecision);
    s.M.Name(global, "glob");
    s.M.AddCapability(SpvSpec::Capability::Shader); // duplicates are kept
    s.M.AddExtension("SPV_KHR_storage_buffer_storage_class");

    std::vector<uint8_t> bytes = s.Finish();
    ZV_EXPECT_VALID(bytes);
    std::vector<Op> order;
    for (auto& instruction : Parse(bytes)) order.push_back(static_cast<Op>(instruction[0] & 0xFFFF));
    // Maps each opcode to its rank in the logical layout. Types, constants and variables share
    // rank 8; everything else, the function bodies, falls to rank 9.
    auto section = [](Op op) {
        switch (op) {
        case Op::OpCapability: return 0;
        case Op::OpExtension: return 1;
        case Op::OpExtInstImport: return 2;
        case Op::OpMemoryModel: return 3;
        case Op::OpEntryPoint: return 4;
        case Op::OpExecutionMode: return 5;
        case Op::OpName: return 6;
        case Op::OpDecorate: return 7;
        case Op::OpTypeVoid: case Op::OpTypeBool: case Op::OpTypeInt: case Op::OpTypeFloat:
        case Op::OpTypeVector: case Op::OpTypeFunction: case Op::OpTypePointer: case Op::OpConstant:
        case Op::OpVariable: return 8;
        default: return 9;
        }
    };
    // A non-decreasing rank between every pair of neighbours proves the layout order.
    for (std::size_t i = 1; i < order.size(); ++i) {
        EXPECT_LE(section(order[i - 1]), section(order[i])) << "instruction " << i;
    }
    // One capability comes from the skeleton and one from the duplicate added above.
    EXPECT_EQ(WithOpcode(bytes, Op::OpCapability).size(), 2u);

    // Declarations are in ascending id order: the late constant follows the variable.
    uint32_t previousId = 0;
    std::size_t variableAt = 0, constantAt = 0, index = 0;
    for (auto& instruction : Parse(bytes)) {
        ++index;
        if (section(static_cast<Op>(instruction[0] & 0xFFFF)) != 8) continue;
        Op op = static_cast<Op>(instruction[0] & 0xFFFF);
        // OpConstant and OpVariable put the result type first, so their id is word 2; the type
        // instructions have it at word 1.
        uint32_t id = (op == Op::OpConstant || op == Op::OpVariable) ? instruction[2] : instruction[1];
        EXPECT_GT(id, previousId);
        previousId = id;
        if (id == global->Id) variableAt = index;
        if (id == late->Id) constantAt = index;
    }
    EXPECT_LT(variableAt, constantAt);
    // A nonzero index proves the variable was found at all.
    EXPECT_GT(variableAt, 0u);
}

// Types, constants and global variables are written in id order. They join
// one list as they take their ids, so the list is written as it is; an id
// changed after adding still puts its instruction where its id belongs.
TEST(ModuleTest, DeclarationsAreWrittenInIdOrder) {
    struct Case {
        const char* name;
        bool renumber;
    };
    // The second case moves f32's id above every other without re-adding it.
    const Case cases[] = {{"as added", false}, {"float renumbered last", true}};
    for (const Case& c : cases) {
        Module m(Version13);
        Instruction* f32 = m.TypeFloat(LiteralInteger::FromInt32(32));
        Instruction* one = m.Constant(f32, LiteralInteger::FromFloat32(1.0f));
        Instruction* pointer = m.TypePointer(SpvSpec::StorageClass::Private, f32);
        Instruction* global = m.Variable(pointer, SpvSpec::StorageClass::Private);
        m.AddGlobalVariable(global);
        Instruction* i32 = m.TypeInt(LiteralInteger::FromInt32(32), LiteralInteger::FromInt32(1));
        // Bound() + 5 is above every id taken so far, so f32 now has the highest id.
        if (c.renumber) f32->Id = m.Bound() + 5;
        std::vector<uint32_t> ids;
        for (auto& instruction : Parse(m.Generate())) {
            const Op op = static_cast<Op>(instruction[0] & 0xFFFF);
            if (op == Op::OpTypeFloat || op == Op::OpTypeInt || op == Op::OpTypePointer) ids.push_back(instruction[1]);
            if (op == Op::OpConstant || op == Op::OpVariable) ids.push_back(instruction[2]);
        }
        std::vector<uint32_t> expected = {one->Id, pointer->Id, global->Id, i32->Id};
        // Unchanged, f32 comes first, having taken the first id; renumbered, it comes last.
        expected.insert(c.renumber ? expected.end() : expected.begin(), f32->Id);
        EXPECT_EQ(ids, expected) << c.name;
    }
}

TEST(ModuleTest, WordCountsOfDebugAnnotationAndImageInstructions) {
    Module m(Version13);
    Instruction* f32 = m.TypeFloat(LiteralInteger::FromInt32(32));
    Instruction* v4 = m.TypeVector(f32, LiteralInteger::FromInt32(4));
    // The operands follow sampled type and dim: depth 0, arrayed 0, multisampled 0, sampled 1,
    // then the format.
    Instruction* image = m.TypeImage(f32, SpvSpec::Dim::Dim2D, LiteralInteger::FromInt32(0),
                                     LiteralInteger::FromInt32(0), LiteralInteger::FromInt32(0),
                                     LiteralInteger::FromInt32(1), SpvSpec::ImageFormat::Unknown);
    Instruction* sampledType = m.TypeSampledImage(image);
    Instruction* zero = m.Constant(f32, LiteralInteger::FromFloat32(0.0f));
    Instruction* sampler = m.Variable(sampledType, SpvSpec::StorageClass::UniformConstant);
    m.AddGlobalVariable(sampler);

    struct Case {
        const char* name;
        Instruction* instruction;
        uint32_t words;
    };
    std::array<Instruction*, 1> bias = {zero};
    // Operands are picked only to reach each instruction form; only word counts are checked.
    const Case cases[] = {
        {"Decorate with parameter", m.Decorate(v4, SpvSpec::Decoration::Location, LiteralInteger::FromInt32(3)), 4},
        {"Decorate", m.Decorate(v4, SpvSpec::Decoration::Block), 3},
        {"MemberDecorate", m.MemberDecorate(v4, LiteralInteger::FromInt32(0), SpvSpec::Decoration::Offset,
                                            LiteralInteger::FromInt32(16)), 5},
        {"Name of four characters", m.Name(v4, "abcd"), 4},
        {"MemberName", m.MemberName(v4, LiteralInteger::FromInt32(1), "x"), 4},
        {"sample without image operands", m.ImageSampleImplicitLod(v4, sampler, zero, Module::NoImageOperands, {}), 5},
        {"sample with Bias", m.ImageSampleImplicitLod(v4, sampler, zero, SpvSpec::ImageOperandsMask::Bias, bias), 7},
        {"read writes an explicit zero mask", m.ImageRead(v4, image, zero, SpvSpec::ImageOperandsMask::MaskNone, {}), 6},
        {"write with zero mask", m.ImageWrite(image, zero, zero, SpvSpec::ImageOperandsMask::MaskNone, {}), 5},
        {"branch weights", m.BranchConditional(zero, zero, zero, std::array<LiteralInteger*, 2>{
                                                                     LiteralInteger::FromInt32(1),
                                                                     LiteralInteger::FromInt32(2)}), 6},
    };
    for (const Case& c : cases) EXPECT_EQ(c.instruction->GetTotalWordCount(), c.words) << c.name;
}

TEST(ModuleTest, UnplacedLabelFailsGenerateAndKeepsPools) {
    GeneratorPool<Instruction> instructions(1000, 200);
    GeneratorPool<LiteralInteger> literals(1000, 200);
    Instruction* firstPooled = nullptr;
    {
        // The skeleton draws from pools owned by the test, so they can be checked after it is
        // gone.
        ComputeShader s(SpvTest::Stage::Compute, &instructions, &literals);
        Instruction* never = s.M.Label();
        // The label is branched to but never placed, so it never gets a final id and Generate must
        // throw.
        s.M.Branch(never);
        try {
            s.Finish(false);
            ADD_FAILURE() << "Generate succeeded";
        } catch (const Zerivox::Common::InvalidOperationException& e) {
            EXPECT_EQ(std::string(e.what()), "Id wasn't bound to the module, please make sure to call AddLabel");
        }
        // The pools were not reset: the next object is a fresh one.
        EXPECT_EQ(LiteralInteger::GetCurrentPool(), &literals);
        firstPooled = instructions.Allocate();
    }
    instructions.Reset();
    EXPECT_NE(firstPooled, instructions.Allocate());
    // A module dropped without Generate no longer lends its pool to the thread.
    EXPECT_EQ(LiteralInteger::GetCurrentPool(), nullptr);
}

TEST(ModuleTest, PoolsAreReusedAcrossModules) {
    ZV_REQUIRE_SPIRV_TOOLS();
    GeneratorPool<Instruction> instructions(1000, 200);
    GeneratorPool<LiteralInteger> literals(1000, 200);
    // Each build runs in a lambda, so its skeleton is destroyed before chunk counts are read.
    auto build = [&] {
        ComputeShader s(SpvTest::Stage::Compute, &instructions, &literals);
        // Enough to need more than one chunk of each pool.
        Instruction* value = s.U32Constant(0);
        // This makes 301 constants and 300 additions, each drawn from the pools.
        for (uint32_t i = 1; i <= 300; ++i) {
            Instruction* constant = s.U32Constant(i);
            value = s.M.IAdd(s.U32, value, constant);
        }
        std::vector<uint8_t> bytes = s.Finish();
        // After a successful Finish, the thread has no current literal pool.
        EXPECT_EQ(LiteralInteger::GetCurrentPool(), nullptr);
        return bytes;
    };
    std::vector<uint8_t> first = build();
    const std::size_t instructionChunks = instructions.ChunkCount();
    const std::size_t literalChunks = literals.ChunkCount();
    EXPECT_GT(instructionChunks, 1u);
    EXPECT_GT(literalChunks, 1u);

    std::vector<uint8_t> second = build();
    // The second build must give identical bytes and add no chunks, so the first build's memory
    // was reused.
    EXPECT_EQ(first, second);
    EXPECT_EQ(instructions.ChunkCount(), instructionChunks);
    EXPECT_EQ(literals.ChunkCount(), literalChunks);
    ZV_EXPECT_VALID(second);
}
} // namespace

// The deduplication tables grow while a module is built: every value must
// still find its first declaration after many others were added, and
// distinct values must never share an id.
TEST(ModuleTest, DeduplicationHoldsAcrossTableGrowth) {
    Module m(Version13);
    Instruction* u32 = m.TypeInt(LiteralInteger::FromInt32(32), LiteralInteger::FromInt32(0));
    std::vector<uint32_t> ids;
    std::vector<uint32_t> vectorIds;
    // This interleaves 500 constants with 500 vector types of sizes 2 to 501, so both tables grow
    // together.
    for (uint32_t v = 0; v < 500; v++) {
        ids.push_back(m.Constant(u32, LiteralInteger::FromUInt32(v))->Id);
        vectorIds.push_back(m.TypeVector(u32, LiteralInteger::FromUInt32(v + 2))->Id);
    }
    std::vector<uint32_t> sorted = ids;
    sorted.insert(sorted.end(), vectorIds.begin(), vectorIds.end());
    std::sort(sorted.begin(), sorted.end());
    // After sorting, no equal neighbours means all 1000 ids are distinct.
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    // The second pass must return each value's first id after all the growth.
    for (uint32_t v = 0; v < 500; v++) {
        EXPECT_EQ(m.Constant(u32, LiteralInteger::FromUInt32(v))->Id, ids[v]);
        EXPECT_EQ(m.TypeVector(u32, LiteralInteger::FromUInt32(v + 2))->Id, vectorIds[v]);
    }
}
