#include "SpirvTestSupport.h"

using namespace Zerivox::Graphics::Shader;
using namespace Zerivox::Graphics::Shader::Testing;

namespace {

// Conversions between the types values are read as: booleans travel as -1/0,
// doubles meet 32-bit values through a value conversion (a bit cast must keep
// the width), and an undefined vector is OpUndef (no scalar literal fits it).
TEST(SpirvValueTests, ConversionsBetweenValueTypesValidate) {
    ZV_REQUIRE_SPIRV_TOOLS();
    SpirvProgram p(ShaderStage::Compute);
    AstOperand* asUnsigned = p.Local(AggregateType::U32);
    AstOperand* asBool = p.Local(AggregateType::Bool);
    AstOperand* asDouble = p.Local(AggregateType::FP64);
    AstOperand* asInt = p.Local(AggregateType::S32);
    AstOperand* vector = p.Local(AggregateType::FP32 | AggregateType::Vector4);
    AstOperand* uvector = p.Local(AggregateType::U32 | AggregateType::Vector2);

    p.Assign(p.Main, asUnsigned, p.Op(Instruction::CompareLess, {p.Const(1), p.Const(2)}));
    p.Assign(p.Main, asBool, p.Op(Instruction::Add | Instruction::FP32, {p.ConstF(1.0f), p.ConstF(-1.0f)}));
    p.Assign(p.Main, asDouble, p.Const(0x3F800000));
    p.Assign(p.Main, asInt, p.Op(Instruction::ConvertFP32ToFP64, {p.ConstF(2.0f)}));
    p.Assign(p.Main, asDouble, asInt);
    p.Assign(p.Main, vector, p.Undefined());
    p.Assign(p.Main, uvector, p.Undefined());
    p.Assign(p.Main, asBool, p.Undefined());
    p.Assign(p.Main, asInt, p.Op(Instruction::VectorExtract, {vector, p.Const(3)}));
    p.Assign(p.Main, asInt, p.Op(Instruction::VectorExtract, {vector, asInt}));

    std::vector<uint8_t> bytes = p.Generate();
    ASSERT_EQ(Validate(bytes), "");
    std::string text = Disassemble(bytes);
    EXPECT_TRUE(Contains(text, "OpSelect %int %")) << text;
    EXPECT_TRUE(Contains(text, "%int_n1 %int_0"));
    EXPECT_EQ(Lines(text, "OpINotEqual").size(), 1u);
    EXPECT_TRUE(Contains(text, "OpConstant %double 1"));
    EXPECT_EQ(Lines(text, "OpFConvert").size(), 3u);
    EXPECT_EQ(Lines(text, "OpUndef").size(), 2u);
    EXPECT_TRUE(Contains(text, "OpConstantFalse %bool"));
    EXPECT_EQ(Lines(text, "OpCompositeExtract").size(), 1u);
    EXPECT_EQ(Lines(text, "OpVectorExtractDynamic").size(), 1u);
}

// Locals and parameters of one value type share one Function pointer type,
// whichever function declares them first and in whatever order the types
// come; every variable gets the pointer to its own type (a wrong one fails
// validation at its loads and stores).
TEST(SpirvValueTests, LocalsAndParametersShareOnePointerTypePerValueType) {
    ZV_REQUIRE_SPIRV_TOOLS();
    SpirvProgram p(ShaderStage::Compute);
    const std::vector<AggregateType> types = {
        AggregateType::S32,  AggregateType::FP32 | AggregateType::Vector4, AggregateType::U32,
        AggregateType::Bool, AggregateType::FP64,                          AggregateType::FP32,
        AggregateType::U32 | AggregateType::Vector2, AggregateType::S32 | AggregateType::Vector3,
    };
    SIR::StructuredFunction* callee = p.AddFunction("fun1", AggregateType::Void,
                                                    {AggregateType::FP32, AggregateType::S32 | AggregateType::Vector3},
                                                    {AggregateType::U32});
    for (SIR::StructuredFunction* function : {p.Function, callee}) {
        AggregateType previous = types.back();
        for (AggregateType type : types) {
            AstOperand* local = p.Local(type, function);
            AstOperand* other = p.Local(previous, function);
            // Read through one pointer, stored through another of a different type.
            function->MainBlock->Add(p.Info.Arena.New<SIR::AstAssignment>(local, p.Undefined()));
            function->MainBlock->Add(p.Info.Arena.New<SIR::AstAssignment>(other, p.Undefined()));
            previous = type;
        }
    }
    // The call hands locals of the caller to the callee's parameters: their
    // pointer types must be the very ones the parameters were declared with.
    std::vector<IAstNode*> sources{p.Const(1), p.Local(AggregateType::FP32),
                                   p.Local(AggregateType::S32 | AggregateType::Vector3),
                                   p.Local(AggregateType::U32)};
    p.Add(p.Main, p.Info.Arena.New<AstOperation>(Instruction::Call, StorageKind::None, false,
                                                 std::span<IAstNode* const>(sources), 3));

    std::vector<uint8_t> bytes = p.Generate();
    ASSERT_EQ(Validate(bytes), "");
    std::string text = Disassemble(bytes);
    EXPECT_EQ(Lines(text, "OpTypePointer Function").size(), types.size()) << text;
    EXPECT_EQ(Lines(text, "OpVariable").size(), 4 * types.size() + 3) << text;
    EXPECT_EQ(Lines(text, "OpFunctionCall").size(), 1u);
}

// Float arithmetic keeps its exact result (NoContraction) unless the host
// computes at reduced precision and the operation is not marked precise;
// integer and unary operations are never decorated.
TEST(SpirvValueTests, NoContractionFollowsHostPrecisionAndPreciseMark) {
    ZV_REQUIRE_SPIRV_TOOLS();
    for (bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced" : "full");
        SpirvProgram p(ShaderStage::Compute);
        p.Host.HasReducedPrecision = reduced;
        AstOperand* f = p.Local(AggregateType::FP32);
        AstOperand* i = p.Local(AggregateType::S32);
        p.Assign(p.Main, f, p.Op(Instruction::Add | Instruction::FP32, {p.ConstF(1.0f), p.ConstF(2.0f)}));
        std::vector<IAstNode*> sources{f, p.ConstF(3.0f)};
        p.Assign(p.Main, f,
                 p.Info.Arena.New<AstOperation>(Instruction::Multiply | Instruction::FP32, StorageKind::None, true,
                                                std::span<IAstNode* const>(sources), 2));
        p.Assign(p.Main, f, p.Op(Instruction::Negate | Instruction::FP32, {f}));
        p.Assign(p.Main, i, p.Op(Instruction::Add, {p.Const(1), p.Const(2)}));
        std::vector<uint8_t> bytes = p.Generate();
        ASSERT_EQ(Validate(bytes), "");
        EXPECT_EQ(Lines(Disassemble(bytes), "OpDecorate").size(), reduced ? 1u : 2u);
    }
}

// SwizzleAdd selects per lane a 2-bit entry of the mask; the quad's lane 0
// takes the top entry (bits 6-7) and lane 3 the bottom one, so the entry
// index is 3 - (lane & 3).
TEST(SpirvValueTests, SwizzleAddTakesTheQuadsFirstLaneFromTheTopOfTheMask) {
    ZV_REQUIRE_SPIRV_TOOLS();
    SpirvProgram p(ShaderStage::Fragment);
    p.Info.HelperFlags = 0x400;
    AstOperand* f = p.Local(AggregateType::FP32);
    p.Assign(p.Main, f, p.Op(Instruction::SwizzleAdd, {p.ConstF(1.0f), p.ConstF(2.0f), p.Const(0x99)}));
    std::vector<uint8_t> bytes = p.Generate();
    ASSERT_EQ(Validate(bytes), "");
    std::string text = Disassemble(bytes);
    EXPECT_TRUE(Contains(text, "BuiltIn SubgroupLocalInvocationId"));
    std::vector<std::string> ops;
    for (const char* name : {"OpBitwiseAnd", "OpBitwiseXor", "OpShiftLeftLogical", "OpShiftRightLogical"}) {
        ASSERT_EQ(Lines(text, name).size(), name == std::string("OpBitwiseAnd") ? 2u : 1u) << name;
    }
    // lane & 3, then ^ 3 (entry index), then << 1 (bit position).
    std::string xorLine = Lines(text, "OpBitwiseXor")[0];
    EXPECT_TRUE(Contains(xorLine, "%uint_3")) << xorLine;
    EXPECT_LT(text.find("OpBitwiseXor"), text.find("OpShiftLeftLogical"));
}

// Every IR float comparison is ordered, in single and double precision: the
// optimiser folds them that way and the guest's unordered tests add their
// own IsNan terms, so an unordered opcode here would change what a NaN gives.
TEST(SpirvValueTests, FloatComparisonsAreOrdered) {
    ZV_REQUIRE_SPIRV_TOOLS();
    struct Mapping {
        Instruction Compare;
        const char* Opcode;
    } mappings[] = {
        {Instruction::CompareEqual, "OpFOrdEqual"},
        {Instruction::CompareNotEqual, "OpFOrdNotEqual"},
        {Instruction::CompareLess, "OpFOrdLessThan"},
        {Instruction::CompareLessOrEqual, "OpFOrdLessThanEqual"},
        {Instruction::CompareGreater, "OpFOrdGreaterThan"},
        {Instruction::CompareGreaterOrEqual, "OpFOrdGreaterThanEqual"},
    };
    SpirvProgram p(ShaderStage::Compute);
    AstOperand* single = p.Local(AggregateType::FP32);
    AstOperand* wide = p.Local(AggregateType::FP64);
    AstOperand* result = p.Local(AggregateType::Bool);
    for (const Mapping& m : mappings) {
        p.Assign(p.Main, result, p.Op(m.Compare | Instruction::FP32, {single, p.ConstF(1.0f)}));
        p.Assign(p.Main, result, p.Op(m.Compare | Instruction::FP64, {wide, wide}));
    }
    std::vector<uint8_t> bytes = p.Generate();
    ASSERT_EQ(Validate(bytes), "");
    const std::string text = Disassemble(bytes);
    for (const Mapping& m : mappings) {
        const std::vector<std::string> lines = Lines(text, m.Opcode);
        ASSERT_EQ(lines.size(), 2u) << m.Opcode << "\n" << text;
        EXPECT_TRUE(Contains(lines[0], "%bool")) << lines[0];
    }
    EXPECT_FALSE(Contains(text, "OpFUnord")) << text;
}

// Float clamps are the guest's saturations, which give +0 for a NaN: NClamp
// defines that (the lower bound), FClamp leaves it undefined. Integer clamps
// stay SClamp.
TEST(SpirvValueTests, FloatClampsGiveTheLowerBoundForNaN) {
    ZV_REQUIRE_SPIRV_TOOLS();
    SpirvProgram p(ShaderStage::Compute);
    AstOperand* single = p.Local(AggregateType::FP32);
    AstOperand* wide = p.Local(AggregateType::FP64);
    AstOperand* integer = p.Local(AggregateType::S32);
    p.Assign(p.Main, single, p.Op(Instruction::Clamp | Instruction::FP32, {single, p.ConstF(0.0f), p.ConstF(1.0f)}));
    p.Assign(p.Main, wide, p.Op(Instruction::Clamp | Instruction::FP64, {wide, wide, wide}));
    p.Assign(p.Main, integer, p.Op(Instruction::Clamp, {integer, p.Const(0), p.Const(7)}));
    std::vector<uint8_t> bytes = p.Generate();
    ASSERT_EQ(Validate(bytes), "");
    const std::string text = Disassemble(bytes);
    const std::vector<std::string> nclamps = Lines(text, "NClamp");
    ASSERT_EQ(nclamps.size(), 2u) << text;
    EXPECT_TRUE(Contains(nclamps[0], "%float")) << nclamps[0];
    EXPECT_TRUE(Contains(nclamps[1], "%double")) << nclamps[1];
    EXPECT_EQ(Lines(text, "SClamp").size(), 1u) << text;
    EXPECT_FALSE(Contains(text, "FClamp")) << text;
}

// A float minimum or maximum returns the number when one operand is a
// NaN, as the guest's does: NMin and NMax define that, FMin and FMax leave it
// undefined. The operands keep their order (which zero of -0 and +0 comes
// out is the host's, by the order it is given). Integer ones stay SMin and
// SMax.
TEST(SpirvValueTests, FloatMinMaxReturnTheNumberForNaN) {
    ZV_REQUIRE_SPIRV_TOOLS();
    SpirvProgram p(ShaderStage::Compute);
    AstOperand* single = p.Local(AggregateType::FP32);
    AstOperand* wide = p.Local(AggregateType::FP64);
    AstOperand* integer = p.Local(AggregateType::S32);
    p.Assign(p.Main, single,
             p.Op(Instruction::Maximum | Instruction::FP32, {p.ConstF(std::bit_cast<float>(0x7FC00000u)), single}));
    p.Assign(p.Main, single, p.Op(Instruction::Minimum | Instruction::FP32, {single, p.ConstF(-0.0f)}));
    p.Assign(p.Main, wide, p.Op(Instruction::Minimum | Instruction::FP64, {wide, wide}));
    p.Assign(p.Main, wide, p.Op(Instruction::Maximum | Instruction::FP64, {wide, wide}));
    p.Assign(p.Main, integer, p.Op(Instruction::Minimum, {integer, p.Const(-5)}));
    p.Assign(p.Main, integer, p.Op(Instruction::Maximum, {integer, p.Const(7)}));
    std::vector<uint8_t> bytes = p.Generate();
    ASSERT_EQ(Validate(bytes), "");
    const std::string text = Disassemble(bytes);
    const std::vector<std::string> nmax = Lines(text, "NMax");
    const std::vector<std::string> nmin = Lines(text, "NMin");
    ASSERT_EQ(nmax.size(), 2u) << text;
    ASSERT_EQ(nmin.size(), 2u) << text;
    EXPECT_TRUE(Contains(nmax[0], "%float ") && Contains(nmax[0], "NMax %float_0x1_8p_128 %")) << nmax[0];
    EXPECT_TRUE(Contains(nmin[0], "%float ") && !Contains(nmin[0], "NMin %float_n0") &&
                Contains(nmin[0], " %float_n0"))
        << nmin[0];
    EXPECT_TRUE(Contains(nmin[1], "%double")) << nmin[1];
    EXPECT_TRUE(Contains(nmax[1], "%double")) << nmax[1];
    EXPECT_EQ(Lines(text, "SMin").size(), 1u) << text;
    EXPECT_EQ(Lines(text, "SMax").size(), 1u) << text;
    EXPECT_FALSE(Contains(text, "FMin") || Contains(text, "FMax")) << text;
}

} // namespace
