/*
 * Checks the IR's instruction tables: the class predicates, the fact bits FactsOf reports, the
 * fixed numeric codes, and the name lookups. An Instruction value is a code ORed with the type
 * flags FP32 and FP64, which sit at 0x10000 and 0x20000. The predicates, FactsOf and
 * InstructionName are shown to look at the code alone, ignoring those flags. Codes at or past
 * Count give no facts and, as shown for Count, an empty name.
 */
#include <gtest/gtest.h>

#include "Zerivox.Graphics.Shader/IntermediateRepresentation/InstructionExtensions.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IoVariable.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/OperandType.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/StorageKind.h"

using namespace Zerivox::Graphics::Shader::IntermediateRepresentation;
using namespace Zerivox::Graphics::Shader::IntermediateRepresentation::InstructionExtensions;

// A type flag does not hide the class: CompareLess|FP32 is still a comparison and Lod|FP32 still a
// texture query. ImageAtomic counts as an image store, while ImageLoad does not.
TEST(InstructionExtensionsTest, ClassesLookAtTheCodeOnly) {
    EXPECT_TRUE(IsAtomic(Instruction::AtomicAdd));
    EXPECT_TRUE(IsAtomic(Instruction::AtomicXor));
    EXPECT_FALSE(IsAtomic(Instruction::Ballot));
    EXPECT_TRUE(IsComparison(Instruction::CompareLess | Instruction::FP32));
    EXPECT_FALSE(IsComparison(Instruction::ConditionalSelect));
    EXPECT_TRUE(IsTextureQuery(Instruction::Lod | Instruction::FP32));
    EXPECT_FALSE(IsTextureQuery(Instruction::TextureSample));
    EXPECT_TRUE(IsImage(Instruction::ImageLoad));
    EXPECT_FALSE(IsImageStore(Instruction::ImageLoad));
    EXPECT_TRUE(IsImageStore(Instruction::ImageAtomic));
}

// Each row is one line of the instruction list as the optimiser, the
// structurer and the back ends see it; a line with a lost or extra fact
// shows here by name.
TEST(InstructionExtensionsTest, FactsOfSampleInstructions) {
    using F = InstructionFact;
    struct Case {
        Instruction Inst;
        InstructionFact Facts;
    };
    // Load, Store, Return and Discard carry no facts at all. SideEffects marks the atomics, Call
    // and ImageAtomic, but not ImageStore. Branches are both Branch and Structural, while Copy and
    // MarkLabel are Structural only.
    const Case cases[] = {
        {Instruction::AtomicCompareAndSwap, F::Atomic | F::SideEffects},
        {Instruction::AtomicXor | Instruction::FP32, F::Atomic | F::SideEffects},
        {Instruction::Call, F::SideEffects},
        {Instruction::ImageAtomic, F::Image | F::WritesImage | F::SideEffects},
        {Instruction::ImageStore, F::Image | F::WritesImage},
        {Instruction::ImageLoad, F::Image},
        {Instruction::Load, F::None},
        {Instruction::Store, F::None},
        {Instruction::Branch, F::Branch | F::Structural},
        {Instruction::BranchIfTrue, F::Branch | F::Structural},
        {Instruction::Return, F::None},
        {Instruction::Discard, F::None},
        {Instruction::Copy, F::Structural},
        {Instruction::MarkLabel, F::Structural},
        {Instruction::Add | Instruction::FP64, F::Commutative},
        {Instruction::Subtract, F::None},
        {Instruction::CompareEqual, F::Comparison | F::Commutative},
        {Instruction::CompareLessU32, F::Comparison},
        {Instruction::LogicalExclusiveOr, F::Commutative},
        {Instruction::TextureQuerySize, F::TextureQuery},
        {Instruction::TextureSample, F::None},
        {Instruction::Ballot, F::AcrossLanes},
        {Instruction::ShuffleUp | Instruction::FP32, F::AcrossLanes},
        {Instruction::VoteAllEqual, F::AcrossLanes},
        // The quad swizzle reads only its own lane's operands.
        {Instruction::SwizzleAdd | Instruction::FP32, F::None},
        // Codes beyond the list have no facts (and are not read out of bounds).
        {Instruction::Count, F::None},
        {static_cast<Instruction>(0xFFFF), F::None},
    };
    for (const Case& c : cases) {
        // Facts are compared as uint32_t so a mismatch prints both bit sets as numbers. The stream
        // names the instruction and gives its raw value, which for 0xFFFF shows the code that fell
        // outside the list.
        EXPECT_EQ(static_cast<uint32_t>(FactsOf(c.Inst)), static_cast<uint32_t>(c.Facts))
            << InstructionName(c.Inst) << " (" << static_cast<uint32_t>(c.Inst) << ")";
    }
}

// The values are printed in debug text and stored in test expectations: a
// line moved or inserted in the middle of the instruction list shows here.
TEST(InstructionExtensionsTest, InstructionValuesStayPut) {
    struct Case {
        Instruction Inst;
        uint32_t Value;
    };
    // Spot values spread across the list: None is 0, VoteAny is 120, and Count is 121, one past
    // the last code. The type flags sit at bits 16 and 17, above every code.
    const Case cases[] = {
        {Instruction::None, 0},       {Instruction::Absolute, 1},   {Instruction::AtomicXor, 12},
        {Instruction::Comment, 31},   {Instruction::Copy, 53},      {Instruction::ImageAtomic, 72},
        {Instruction::MarkLabel, 83}, {Instruction::Store, 108},    {Instruction::VoteAny, 120},
        {Instruction::Count, 121},    {Instruction::FP32, 0x10000}, {Instruction::FP64, 0x20000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<uint32_t>(c.Inst), c.Value) << InstructionName(c.Inst);
    }
}

// InstructionName drops the type flag, so MarkLabel|FP64 prints "MarkLabel". Code 121, which is
// Count, gets an empty string. The other lookups cover one enum each.
TEST(InstructionExtensionsTest, NameTablesMatchValues) {
    EXPECT_EQ(InstructionName(Instruction::Absolute), "Absolute");
    EXPECT_EQ(InstructionName(Instruction::MarkLabel | Instruction::FP64), "MarkLabel");
    EXPECT_EQ(InstructionName(Instruction::VoteAny), "VoteAny");
    EXPECT_EQ(InstructionName(static_cast<Instruction>(121)), "");
    EXPECT_EQ(IoVariableName(IoVariable::UserDefined), "UserDefined");
    EXPECT_EQ(IoVariableName(IoVariable::ViewportMask), "ViewportMask");
    EXPECT_EQ(StorageKindName(StorageKind::GlobalMemoryU16), "GlobalMemoryU16");
    EXPECT_EQ(OperandTypeName(OperandType::Undefined), "Undefined");
}
