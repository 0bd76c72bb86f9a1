#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/Function.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrParser.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrVerifier.h"
#include "Zerivox.Graphics.Shader/Translation/ControlFlowGraph.h"
#include "Zerivox.Graphics.Shader/Translation/FakeGpuAccessor.h"
#include "Zerivox.Graphics.Shader/Translation/HelperFunctionManager.h"
#include "Zerivox.Graphics.Shader/Translation/Optimizations/GlobalToStorage.h"
#include "Zerivox.Graphics.Shader/TestSupport/IrTestBuilder.h"
#include "Zerivox.Graphics.Shader/Translation/ResourceManager.h"

namespace Zerivox::Graphics::Shader::Translation::Optimizations {
namespace {

namespace IR = IntermediateRepresentation;
using IR::Instruction;
using IR::OperandType;
using IR::StorageKind;

class StorageGpuAccessor : public Testing::FakeGpuAccessor {
  public:
    bool Unaligned = false;
    int32_t Alignment = 16;
    bool QueryHasUnalignedStorageBuffer() override { return Unaligned; }
    int32_t QueryHostStorageBufferOffsetAlignment() override { return Alignment; }
};

// Runs a generated straight-line function on argument values and a memory of
// words, as the host would.
uint32_t Evaluate(const IR::Function& function, std::vector<uint32_t> arguments, const std::vector<uint32_t>& memory) {
    std::map<const IR::Operand*, uint32_t> values;
    auto get = [&](const IR::Operand* operand) -> uint32_t {
        switch (operand->Type) {
        case OperandType::Constant:
            return static_cast<uint32_t>(operand->Value);
        case OperandType::Argument:
            return arguments.at(static_cast<size_t>(operand->Value));
        default:
            return values.at(operand);
        }
    };
    for (const IR::INode* node : function.Blocks.at(0)->Operations) {
        const IR::Operation* op = node->AsOperation();
        auto src = [&](int i) { return get(op->GetSource(i)); };
        uint32_t result = 0;
        switch (op->Inst) {
        case Instruction::ShiftRightU32:
            result = src(0) >> (src(1) & 31);
            break;
        case Instruction::ShiftRightS32:
            result = static_cast<uint32_t>(static_cast<int32_t>(src(0)) >> (src(1) & 31));
            break;
        case Instruction::ShiftLeft:
            result = src(0) << (src(1) & 31);
            break;
        case Instruction::BitwiseAnd:
            result = src(0) & src(1);
            break;
        case Instruction::BitfieldExtractS32: {
            uint32_t shift = 32 - src(2);
            result = static_cast<uint32_t>(static_cast<int32_t>((src(0) >> src(1)) << shift) >> shift);
            break;
        }
        case Instruction::Load:
            result = memory.at(src(2));
            break;
        case Instruction::Return:
            return src(0);
        default:
            ADD_FAILURE() << "unexpected " << IR::InstructionName(op->Inst);
            return 0;
        }
        values[op->Dest()] = result;
    }
    ADD_FAILURE() << "no return";
    return 0;
}

class GlobalToStorageTest : public ::testing::Test {
  protected:
    StorageGpuAccessor Gpu;
    ResourceReservations Reservations{false, false};
    ResourceManager Resources{ShaderStage::Compute, Gpu, Reservations};
    Testing::IrTestBuilder B;
    std::vector<IR::Function*> Functions{nullptr};
    HelperFunctionManager Hfm{B.Arena, Functions, ShaderStage::Compute};

    // The pass must report exactly whether it changed the IR: the optimiser
    // skips its second clean-up on that report.
    void Run(TargetLanguage language = TargetLanguage::Spirv) {
        const uint64_t fingerprint = IR::IrVerifier::Fingerprint(B.Blocks);
        const bool reported = GlobalToStorage::RunPass(Hfm, B.Blocks, Resources, Gpu, language);
        EXPECT_EQ(reported, IR::IrVerifier::Fingerprint(B.Blocks) != fingerprint);
        IR::IrVerifier::Verify(B.Blocks);
    }
    IR::Operation* Producer(const IR::Operand* value) { return value->Definition->AsOperation(); }
    // The text of the helper function the pass made with the given name.
    std::string FunctionText(std::string_view name) {
        for (const IR::Function* function : Functions) {
            if (function != nullptr && function->Name == name) return IR::IrPrinter::PrintFunction(*function);
        }
        return "no function " + std::string(name);
    }
    // The operation at the given place in block 0.
    IR::Operation* At(int index) {
        IR::INode* node = B.Blocks.at(0)->Operations.First();
        for (int i = 0; i < index; i++) node = node->ListNext();
        return node->AsOperation();
    }
    std::vector<int32_t> StorageBindings() {
        std::vector<int32_t> bindings;
        for (const auto& [binding, definition] : Resources.Properties().StorageBuffers())
            bindings.push_back(binding);
        return bindings;
    }
};

TEST_F(GlobalToStorageTest, UniqueDescriptorBecomesInlineStorageAccess) {
    B.ParseBlocks(R"(
        B0:
          %0 = Load.GlobalMemory cb1[4], %1
    )");
    IR::Operand* result = B.Var(0);
    IR::Operation* load = Producer(result);

    Run();

    // Word offset 0 >> 2 from the base, in the buffer bound for cb1[4].
    ZV_EXPECT_IR(B.Text(), R"(
        B0:
          %0 = ShiftRightU32 0, 2
          %1 = Load.StorageBuffer 1, 0, %0
    )");
    EXPECT_EQ(StorageBindings(), (std::vector<int32_t>{1}));
    EXPECT_EQ(Producer(result)->StorageKind, StorageKind::StorageBuffer);
    EXPECT_EQ(load->List(), nullptr);
    EXPECT_TRUE(Gpu.Messages.empty());
}

// The storage-buffer swap keeps the compare value before the new value: the
// code generator reads them in that order.
TEST_F(GlobalToStorageTest, CompareAndSwapBecomesInlineStorageAtomic) {
    B.ParseBlocks(R"(
        B0:
          %0 = AtomicCompareAndSwap.GlobalMemory cb1[4], %1, 5, 7
    )");

    Run();

    ZV_EXPECT_IR(B.Text(), R"(
        B0:
          %0 = ShiftRightU32 0, 2
          %1 = AtomicCompareAndSwap.StorageBuffer 1, 0, %0, 5, 7
    )");
    EXPECT_EQ(StorageBindings(), (std::vector<int32_t>{1}));
    EXPECT_EQ(Producer(B.Var(0))->StorageKind, StorageKind::StorageBuffer);
    EXPECT_TRUE(Gpu.Messages.empty());
}

TEST_F(GlobalToStorageTest, UnalignedHostCountsFromRoundedBase) {
    Gpu.Unaligned = true;
    Gpu.Alignment = 64;
    B.ParseBlocks(R"(
        B0:
          %0 = Load.GlobalMemory cb1[4], %1
    )");

    IR::Operand* address = Producer(B.Var(0))->GetSource(0);

    Run();

    // The offset counts from the base rounded down to the host's alignment.
    ZV_EXPECT_IR(B.Text(), R"(
        B0:
          %0 = BitwiseAnd cb1[4], -64
          %1 = Subtract cb1[4], %0
          %2 = ShiftRightU32 %1, 2
          %3 = Load.StorageBuffer 1, 0, %2
    )");
    // The load's own address operand is the base, and its result stays the
    // result read by the rest of the shader.
    EXPECT_EQ(At(1)->GetSource(0), address);
    EXPECT_EQ(Producer(B.Var(0)), At(3));
}

TEST_F(GlobalToStorageTest, ConstantOffsetIsAddedToTheOffset) {
    B.ParseBlocks(R"(
        B0:
          %0 = Add cb1[4], %1
          %2 = Add %0, 16
          %3 = Load.GlobalMemory %2, %4
    )");

    Run();

    // Base cb1[4], offset %1 + 16 from it.
    ZV_EXPECT_IR(B.Text(), R"(
        B0:
          %0 = Add cb1[4], %1
          %2 = Add %0, 16
          %3 = Add %1, 16
          %4 = ShiftRightU32 %3, 2
          %5 = Load.StorageBuffer 1, 0, %4
    )");
    EXPECT_EQ(Producer(B.Var(3)), At(4));
}

// A descriptor at an odd word is no 64-bit address: no buffer is bound, and
// the access goes to a multi-target function with no target, which reads 0.
// (The load left as a copy of the call's result keeps its storage kind.)
TEST_F(GlobalToStorageTest, OddDescriptorGoesToEmptyMultiTargetFunction) {
    B.ParseBlocks(R"(
        B0:
          %0 = Load.GlobalMemory cb1[5], %1
    )");

    Run();

    ZV_EXPECT_IR(B.Text(), R"(
        B0:
          %0 = Call 1, cb1[5], %1
          %2 = Copy.GlobalMemory %0
    )");
    ZV_EXPECT_IR(FunctionText("LoadMulti"), R"(
        LoadMulti in=2 out=0 returns
        B0:
          Return 0
    )");
    ASSERT_EQ(Gpu.Messages.size(), 1u);
    EXPECT_EQ(Gpu.Messages[0], "Failed to find storage buffer for global memory operation \"Load\".");
    EXPECT_TRUE(StorageBindings().empty());
}

TEST_F(GlobalToStorageTest, BaseKeptInLocalMemoryIsFound) {
    B.ParseBlocks(R"(
        B0:
          Store.LocalMemory 0, 3, cb1[4]
          %0 = Load.LocalMemory 0, 3
          %1 = Add %0, 8
          %2 = Load.GlobalMemory %1, %3
    )");

    Run();

    // The base found through local memory is cb1[4]: the offset from it is 8.
    ZV_EXPECT_IR(B.Text(), R"(
        B0:
          Store.LocalMemory 0, 3, cb1[4]
          %0 = Load.LocalMemory 0, 3
          %1 = Add %0, 8
          %2 = Add 0, 8
          %3 = ShiftRightU32 %2, 2
          %4 = Load.StorageBuffer 1, 0, %3
    )");
    // The load's result stays the one the rest of the shader reads.
    EXPECT_EQ(Producer(B.Var(2)), At(5));
}

// A value the pass cannot trace, stored over a recorded base, must not leave
// the old buffer bound to later loads of that location; a traceable store
// after that records again.
TEST_F(GlobalToStorageTest, UntraceableStoreForgetsRecordedBase) {
    B.ParseBlocks(R"(
        B0:
          Store.LocalMemory 0, 3, cb1[4]
          Store.LocalMemory 0, 3, %0
          %1 = Load.LocalMemory 0, 3
          %2 = Load.GlobalMemory %1, %3
          Store.LocalMemory 0, 3, cb1[6]
          %4 = Load.LocalMemory 0, 3
          %5 = Load.GlobalMemory %4, %6
    )");

    Run();

    ZV_EXPECT_IR(B.Text(), R"(
        B0:
          Store.LocalMemory 0, 3, cb1[4]
          Store.LocalMemory 0, 3, %0
          %1 = Load.LocalMemory 0, 3
          %2 = Call 1, %1, %3
          %4 = Copy.GlobalMemory %2
          Store.LocalMemory 0, 3, cb1[6]
          %5 = Load.LocalMemory 0, 3
          %6 = ShiftRightU32 0, 2
          %7 = Load.StorageBuffer 1, 0, %6
    )");
    ZV_EXPECT_IR_LINES(FunctionText("LoadMulti"), "LoadMulti in=2 out=0 returns");
    EXPECT_EQ(StorageBindings(), (std::vector<int32_t>{1}));
}

// Sixteen buffers bind; the accesses through a seventeenth read 0 or are
// dropped, each with a message, and a later access of a bound buffer still
// becomes a storage access.
TEST_F(GlobalToStorageTest, SeventeenthBufferFailsButTheRestGoesOn) {
    std::string before = "B0:\n";
    for (int i = 0; i < 16; i++) {
        before += "  %" + std::to_string(i) + " = Load.GlobalMemory cb0[" + std::to_string(2 * i) + "], %100\n";
    }
    B.ParseBlocks(before + R"(
          %16 = Load.GlobalMemory cb0[32], %100
          %17 = AtomicAdd.GlobalMemory cb0[34], %100, 1
          Store.GlobalMemory cb0[36], %100, 1
          %18 = Load.GlobalMemory cb0[0], %100
    )");

    Run();

    EXPECT_EQ(StorageBindings().size(), 16u);
    std::string after = "B0:\n";
    for (int i = 0; i < 16; i++) {
        after += "  %" + std::to_string(2 * i) + " = ShiftRightU32 0, 2\n";
        after += "  %" + std::to_string(2 * i + 1) + " = Load.StorageBuffer " + std::to_string(i + 1) + ", 0, %" +
                 std::to_string(2 * i) + "\n";
    }
    after += "  %32 = Copy.GlobalMemory 0\n"
             "  %33 = Copy.GlobalMemory 0\n"
             "  %34 = ShiftRightU32 0, 2\n"
             "  %35 = Load.StorageBuffer 1, 0, %34\n";
    EXPECT_EQ(B.Text(), after);
    std::vector<std::string> expected{"Failed to reserve storage buffer for global memory operation \"Load\".",
                                      "Failed to reserve storage buffer for global memory operation \"AtomicAdd\".",
                                      "Failed to reserve storage buffer for global memory operation \"Store\"."};
    EXPECT_EQ(Gpu.Messages, expected);
}

// Byte accesses go to functions made once per name and shader function (both
// stores call the same one); a 32-bit signed atomic minimum is a storage
// atomic in SPIR-V.
TEST_F(GlobalToStorageTest, SmallAndSignedAccessesUseFunctions) {
    B.ParseBlocks(R"(
        B0:
          %0 = Load.GlobalMemoryU8 cb1[4], %1
          Store.GlobalMemoryU8 cb1[4], %2, 1
          Store.GlobalMemoryU8 cb1[4], %3, 2
          %4 = AtomicMinS32.GlobalMemory cb1[4], %5, 1
    )");

    Run(TargetLanguage::Spirv);

    ZV_EXPECT_IR(B.Text(), R"(
        B0:
          %0 = Call 1, 0
          %1 = Copy.GlobalMemoryU8 %0
          Call 2, 0, 1
          Call 2, 0, 2
          %2 = ShiftRightU32 0, 2
          %3 = AtomicMinS32.StorageBuffer 1, 0, %2, 1
    )");
    ZV_EXPECT_IR_LINES(FunctionText("LoadU8_c1o4"), "LoadU8_c1o4 in=1 out=0 returns");
    ZV_EXPECT_IR_LINES(FunctionText("StoreU8_c1o4"), "StoreU8_c1o4 in=2 out=0");

    // A second function of the same shader gets its own copy.
    size_t before = Functions.size();
    Testing::IrTestBuilder second;
    second.ParseBlocks(R"(
        B0:
          Store.GlobalMemoryU8 cb1[4], %0, 1
    )");
    GlobalToStorage::RunPass(Hfm, second.Blocks, Resources, Gpu, TargetLanguage::Spirv);
    EXPECT_EQ(Functions.size(), before + 1);
    EXPECT_EQ(Functions.back()->Name, "StoreU8_c1o4");
}

// For GLSL a signed atomic maximum on a storage buffer is a function that
// loads the word, takes the maximum and retries a compare-and-swap until it
// holds, returning the value it loaded.
TEST_F(GlobalToStorageTest, SignedMaximumOutsideSpirvIsACasLoop) {
    B.ParseBlocks(R"(
        B0:
          %0 = AtomicMaxS32.GlobalMemory cb1[4], %1, 1
    )");

    Run(TargetLanguage::Glsl);

    ZV_EXPECT_IR(B.Text(), R"(
        B0:
          %0 = Call 1, 0, 1
          %1 = Copy.GlobalMemory %0
    )");
    ZV_EXPECT_IR(FunctionText("AtomicMaxS32_c1o4"), R"(
        AtomicMaxS32_c1o4 in=2 out=0 returns
        B0: next B1
          %0 = ShiftRightU32 a0, 2
        B1: preds B0 B1 next B2 branch B1
          %1 = Load.StorageBuffer 1, 0, %0
          %2 = Maximum %1, a1
          %3 = AtomicCompareAndSwap.StorageBuffer 1, 0, %0, %1, %2
          %4 = CompareNotEqual %3, %1
          BranchIfTrue L0, %4
        B2: preds B1
          Return %1
    )");
}

TEST_F(GlobalToStorageTest, SixteenBitSignedLoadExtractsItsHalf) {
    B.ParseBlocks(R"(
        B0:
          %0 = Load.GlobalMemoryS16 cb1[4], %1
    )");
    Run();
    const IR::Function* function = Functions.back();
    ASSERT_EQ(function->Name, "LoadS16_c1o4");

    std::vector<uint32_t> memory{0, 0x8001ABCDu, 0};
    EXPECT_EQ(Evaluate(*function, {6}, memory), 0xFFFF8001u);
    EXPECT_EQ(Evaluate(*function, {4}, memory), 0xFFFFABCDu);
}

// An address that is one of two bases goes to a function testing each
// buffer's range in turn, slot 2 first.
TEST_F(GlobalToStorageTest, MultiTargetFunctionTestsKeysInOrder) {
    B.ParseBlocks(R"(
        B0: next B2
        B1: next B2
        B2: preds B0 B1
          %0 = Phi [B0: cb0[16]], [B1: cb2[0]]
          %1 = AtomicCompareAndSwap.GlobalMemory %0, %2, %3, %4
    )");

    Run();

    ZV_EXPECT_IR_LINES(B.Text(), "%1 = Call 1, %0, %2, %3, %4", "%5 = Copy.GlobalMemory %1");
    // Each test: is the address within the buffer whose descriptor (address
    // low, high, size) is at the key; if so, the access on that buffer.
    ZV_EXPECT_IR_LINES(FunctionText("AtomicCompareAndSwapMulti_c2o0_c0o16"),
                       "AtomicCompareAndSwapMulti_c2o0_c0o16 in=4 out=0 returns", "B0: next B1 branch B2",
                       "%0 = Subtract a0, cb2[0]", "%9 = AtomicCompareAndSwap.StorageBuffer 1, 0, %8, a2, a3",
                       "%10 = Subtract a0, cb0[16]", "%19 = AtomicCompareAndSwap.StorageBuffer 2, 0, %18, a2, a3",
                       "Return 0");
}

// if (c) p = base; ...; if (c) use p: the use runs under the same condition as
// the assignment, so the phi's other road (any value) does not reach it.
// Under the opposite condition only that other road reaches the use: it
// holds no address, and no buffer is found.
TEST_F(GlobalToStorageTest, BaseThroughPhiUnderTheSameCondition) {
    struct Case {
        const char* SecondBranch;
        const char* Load[2];  // what the load of B3 becomes
    };
    const Case cases[] = {
        {"BranchIfFalse", {"%5 = ShiftRightU32 0, 2", "%6 = Load.StorageBuffer 1, 0, %5"}},
        {"BranchIfTrue", {"%5 = Call 1, %3, %6", "%7 = Copy.GlobalMemory %5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.SecondBranch);
        Testing::IrTestBuilder b;
        b.ParseBlocks(std::string(R"(
            B0: next B1 branch B2
              BranchIfFalse L0, %0
            B1: next B2
              %1 = Add %2, 1
            B2: preds B0 B1 next B3 branch B4
              %3 = Phi [B0: %4], [B1: cb1[4]]
              )") + c.SecondBranch + R"( L1, %0
            B3: next B4
              %5 = Load.GlobalMemory %3, %6
            B4:
        )");

        GlobalToStorage::RunPass(Hfm, b.Blocks, Resources, Gpu, TargetLanguage::Spirv);

        ZV_EXPECT_IR_LINES(b.Text(), "B3: preds B2 next B4", c.Load[0], c.Load[1]);
    }
    ZV_EXPECT_IR_LINES(FunctionText("LoadMulti"), "LoadMulti in=2 out=0 returns", "Return 0");
}

// An offset found through a phi or a store is defined on one road into the
// access's block; where that definition does not dominate the access, the
// offset is taken from the address itself (address - base), which on the
// traced road is the same value. Where it does dominate, it is read as is.
TEST_F(GlobalToStorageTest, OffsetDefinedOnOneRoadOnlyIsTakenFromTheAddress) {
    struct Case {
        const char* Name;
        const char* Ir;
        std::vector<const char*> Expected;  // lines of the rewritten access, in order
    };
    const Case cases[] = {
        {"through a phi, offset defined in the arm", R"(
            B0: next B1 branch B2
              BranchIfFalse L0, %0
            B1: next B2
              %1 = Copy %9
              %2 = Add cb1[4], %1
            B2: preds B0 B1
              %3 = Phi [B0: undef], [B1: %2]
              %5 = Load.GlobalMemory %3, %6
        )",
         {"B2: preds B0 B1", "%5 = Subtract %4, cb1[4]", "%6 = ShiftRightU32 %5, 2", "%7 = Load.StorageBuffer 1, 0, %6"}},
        {"through a phi, offset defined before the branch", R"(
            B0: next B1 branch B2
              %1 = Copy %9
              BranchIfFalse L0, %0
            B1: next B2
              %2 = Add cb1[4], %1
            B2: preds B0 B1
              %3 = Phi [B0: undef], [B1: %2]
              %5 = Load.GlobalMemory %3, %6
        )",
         {"B0: next B1 branch B2", "%0 = Copy %1", "B2: preds B0 B1", "%5 = ShiftRightU32 %0, 2",
          "%6 = Load.StorageBuffer 1, 0, %5"}},
        {"through a store in the arm", R"(
            B0: next B1 branch B2
              BranchIfFalse L0, %0
            B1: next B2
              %1 = Copy %9
              %2 = Add cb1[4], %1
              Store.LocalMemory 0, 3, %2
            B2: preds B0 B1
              %3 = Load.LocalMemory 0, 3
              %5 = Load.GlobalMemory %3, %6
        )",
         {"B2: preds B0 B1", "%4 = Load.LocalMemory 0, 3", "%5 = Subtract %4, cb1[4]", "%6 = ShiftRightU32 %5, 2",
          "%7 = Load.StorageBuffer 1, 0, %6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Testing::IrTestBuilder b;
        b.ParseBlocks(c.Ir);
        GlobalToStorage::RunPass(Hfm, b.Blocks, Resources, Gpu, TargetLanguage::Spirv);
        IR::IrVerifier::Verify(b.Blocks);
        const std::string text = b.Text();
        for (std::size_t i = 0; i + 1 < c.Expected.size(); i++) {
            ZV_EXPECT_IR_LINES(text, c.Expected[i], c.Expected[i + 1]);
        }
    }
}

// An address two or more adds away from its buffer's base (64-bit address
// arithmetic adds the low words so: base + index, then + a byte offset):
// the base is the one descriptor word among the terms of the sum, in any
// order of the operands, and the offset the address minus that word.
TEST_F(GlobalToStorageTest, BaseAmongTheTermsOfASum) {
    struct Case {
        const char* Name;
        const char* Ir;                    // defines the address %4, read by the access
        std::vector<const char*> Expected; // lines of the rewritten access, in order
    };
    const char* twoAdds = R"(
        B0:
          %0 = ShiftLeft %9, 8
          %1 = Add %0, cb1[4]
          %2 = Add %1, %3
          %4 = Add %2, 8
    )";
    const char* swapped = R"(
        B0:
          %0 = ShiftLeft %9, 8
          %1 = Add cb1[4], %0
          %2 = Add %3, %1
          %4 = Add 8, %2
    )";
    // Both sides of the last add are sums.
    const char* tree = R"(
        B0:
          %0 = Add %9, %8
          %1 = Add cb1[4], %7
          %4 = Add %0, %1
    )";
    // Each sum prints its address as %5.
    const Case cases[] = {
        {"load",
         "%5 = Load.GlobalMemory %4, %6",
         {"%6 = Subtract %5, cb1[4]", "%7 = ShiftRightU32 %6, 2", "%8 = Load.StorageBuffer 1, 0, %7"}},
        {"store",
         "Store.GlobalMemory %4, %6, 7",
         {"%6 = Subtract %5, cb1[4]", "%7 = ShiftRightU32 %6, 2", "Store.StorageBuffer 1, 0, %7, 7"}},
        {"atomic",
         "%5 = AtomicAdd.GlobalMemory %4, %6, 7",
         {"%6 = Subtract %5, cb1[4]", "%7 = ShiftRightU32 %6, 2", "%8 = AtomicAdd.StorageBuffer 1, 0, %7, 7"}},
        {"compare-and-swap",
         "%5 = AtomicCompareAndSwap.GlobalMemory %4, %6, 1, 2",
         {"%6 = Subtract %5, cb1[4]", "%7 = ShiftRightU32 %6, 2",
          "%8 = AtomicCompareAndSwap.StorageBuffer 1, 0, %7, 1, 2"}},
        {"byte store", "Store.GlobalMemoryU8 %4, %6, 7", {"%6 = Subtract %5, cb1[4]", "Call 1, %6, 7"}},
    };
    for (const char* sum : {twoAdds, swapped, tree}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + " through" + sum);
            Testing::IrTestBuilder b;
            b.ParseBlocks(std::string(sum) + "  " + c.Ir + "\n");
            std::vector<IR::Function*> functions{nullptr};
            HelperFunctionManager hfm{b.Arena, functions, ShaderStage::Compute};
            Gpu.Messages.clear();
            GlobalToStorage::RunPass(hfm, b.Blocks, Resources, Gpu, TargetLanguage::Spirv);
            IR::IrVerifier::Verify(b.Blocks);
            const std::string text = b.Text();
            for (std::size_t i = 0; i + 1 < c.Expected.size(); i++) {
                ZV_EXPECT_IR_LINES(text, c.Expected[i], c.Expected[i + 1]);
            }
            EXPECT_TRUE(Gpu.Messages.empty()) << Gpu.Messages.front();
        }
    }
    EXPECT_EQ(StorageBindings(), (std::vector<int32_t>{1}));
}

// A sum with no base, or with one that is not a base plus an offset, finds
// no buffer: the access reads 0 through a function without targets.
TEST_F(GlobalToStorageTest, SumWithoutOneBaseFindsNoBuffer) {
    struct Case {
        const char* Name;
        const char* Ir; // defines the address %4
    };
    const Case cases[] = {
        {"two bases", R"(
            B0:
              %1 = Add cb1[4], %0
              %2 = Add %1, cb1[8]
              %4 = Add %2, %3
        )"},
        {"one base twice", R"(
            B0:
              %1 = Add cb1[4], %0
              %2 = Add %1, %1
              %4 = Add %2, %3
        )"},
        {"an odd word (a high word)", R"(
            B0:
              %1 = Add cb1[5], %0
              %2 = Add %1, %9
              %4 = Add %2, %3
        )"},
        {"a float sum", R"(
            B0:
              %1 = Add.FP32 cb1[4], %0
              %2 = Add %1, %9
              %4 = Add %2, %3
        )"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Testing::IrTestBuilder b;
        b.ParseBlocks(std::string(c.Ir) + "  %5 = Load.GlobalMemory %4, %6\n");
        std::vector<IR::Function*> functions{nullptr};
        HelperFunctionManager hfm{b.Arena, functions, ShaderStage::Compute};
        Gpu.Messages.clear();
        GlobalToStorage::RunPass(hfm, b.Blocks, Resources, Gpu, TargetLanguage::Spirv);
        const std::string text = b.Text();
        EXPECT_NE(text.find(" = Call 1, "), std::string::npos) << text;
        ASSERT_EQ(functions.size(), 2u);
        EXPECT_EQ(functions[1]->Name, "LoadMulti");
        EXPECT_EQ(Gpu.Messages,
                  std::vector<std::string>{"Failed to find storage buffer for global memory operation \"Load\"."});
    }
    EXPECT_TRUE(StorageBindings().empty());
}

// In a loop: an address made in the body from a base made before it and an
// index that changes each time round is found as a sum; an address that is
// itself carried round the loop goes to a function that tests the one
// buffer its entry value was made from.
TEST_F(GlobalToStorageTest, SumsInLoops) {
    B.ParseBlocks(R"(
        B0: next B1
          %0 = ShiftLeft %9, 8
          %1 = Add %0, cb1[4]
          %10 = Add %1, %11
        B1: preds B0 B1 next B2 branch B1
          %2 = Phi [B0: 0], [B1: %5]
          %12 = Phi [B0: %10], [B1: %13]
          %3 = Add %1, %2
          %4 = Add %3, 8
          Store.GlobalMemory %4, %6, 7
          %14 = Load.GlobalMemory %12, %15
          %13 = Add %12, 4
          %5 = Add %2, 4
          BranchIfTrue L0, %8
        B2: preds B1
    )");

    Run();

    ZV_EXPECT_IR_LINES(B.Text(), "%9 = Add %2, %5", "%10 = Add %9, 8", "%11 = Subtract %10, cb1[4]",
                       "%12 = ShiftRightU32 %11, 2", "Store.StorageBuffer 1, 0, %12, 7", "%13 = Call 1, %7, %14",
                       "%15 = Copy.GlobalMemory %13");
    ZV_EXPECT_IR_LINES(FunctionText("LoadMulti_c1o4"), "LoadMulti_c1o4 in=2 out=0 returns");
    EXPECT_TRUE(Gpu.Messages.empty());
}

// A sum kept in local memory and read back: the access found through the
// stored value takes its offset from its own address.
TEST_F(GlobalToStorageTest, SumKeptInLocalMemoryIsFound) {
    B.ParseBlocks(R"(
        B0:
          %0 = ShiftLeft %9, 8
          %1 = Add %0, cb1[4]
          %2 = Add %1, %3
          Store.LocalMemory 0, 3, %2
          %4 = Load.LocalMemory 0, 3
          %5 = Add %4, 8
          %6 = Load.GlobalMemory %5, %7
    )");

    Run();

    ZV_EXPECT_IR_LINES(B.Text(), "%5 = Load.LocalMemory 0, 3", "%6 = Add %5, 8", "%7 = Subtract %6, cb1[4]",
                       "%8 = ShiftRightU32 %7, 2", "%9 = Load.StorageBuffer 1, 0, %8");
}

// One function's pass with resources of its own: what a case binds and
// reports is its own.
struct SeparateRun {
    Testing::IrTestBuilder B;
    std::vector<IR::Function*> Functions{nullptr};
    HelperFunctionManager Hfm{B.Arena, Functions, ShaderStage::Compute};
    ResourceReservations Reservations{false, false};
    ResourceManager Resources;
    StorageGpuAccessor& Gpu;
    // By function id, the blocks of the functions the code calls: those of
    // a function whose passes have not run yet are read from here.
    std::vector<ControlFlowGraph> Graphs{ControlFlowGraph(std::vector<IR::BasicBlock*>{})};
    std::vector<std::string> Callees;

    // A function the code may call, with the next id: built (passes done),
    // or not built yet (read as the emitters left it).
    void AddCallee(const std::string& text, bool built) {
        IR::Function* function = IR::IrParser::ParseFunction(B.Arena, Testing::IrText(text));
        Callees.push_back(function->Name);
        Graphs.emplace_back(function->Blocks);
        Functions.push_back(built ? function : nullptr);
    }

    SeparateRun(StorageGpuAccessor& gpu, const std::string& ir)
        : Resources(ShaderStage::Compute, gpu, Reservations), Gpu(gpu) {
        gpu.NextBinding = 1;
        gpu.Messages.clear();
        gpu.Reports.clear();
        B.ParseBlocks(ir);
    }
    // Runs the pass; the last global access in the blocks' order is
    // reported as LDG at 0x48 if it is left out.
    std::string Run() {
        IR::Operation* access = nullptr;
        for (auto block = B.Blocks.rbegin(); access == nullptr && block != B.Blocks.rend(); ++block) {
            for (IR::INode* node = (*block)->Operations.Last(); access == nullptr && node != nullptr;
                 node = node->ListPrevious()) {
                IR::Operation* operation = node->AsOperation();
                if (operation != nullptr && operation->StorageKind >= StorageKind::GlobalMemory &&
                    operation->StorageKind <= StorageKind::GlobalMemoryU16)
                    access = operation;
            }
        }
        Resources.SetGlobalMemoryOrigin(access, "LDG", 0x48);
        Hfm.SetGuestGraphs(Graphs);
        GlobalToStorage::RunPass(Hfm, B.Blocks, Resources, Gpu, TargetLanguage::Spirv);
        IR::IrVerifier::Verify(B.Blocks);
        return B.Text();
    }
    // The descriptors the shader's storage buffers stand for, as the IR
    // prints their words ("cb1[4]").
    std::vector<std::string> BufferWords() const {
        std::vector<std::string> words;
        for (const BufferDescriptor& d : Resources.GetStorageBufferDescriptors())
            words.push_back("cb" + std::to_string(d.CbSlot) + "[" + std::to_string(d.CbOffset) + "]");
        return words;
    }
    // The functions the pass made.
    std::vector<std::string> FunctionNames() const {
        std::vector<std::string> names;
        for (std::size_t i = 1 + Callees.size(); i < Functions.size(); i++)
            if (Functions[i] != nullptr) names.push_back(Functions[i]->Name);
        return names;
    }
};

// The report of SeparateRun's access on a road of which its address is not
// known: left out wholly where it reaches no buffer, else on those roads only
// (where it lies in none of the buffers it reaches).
std::vector<std::string> NotKnownReport(bool reported, const std::vector<std::string>& buffers) {
    if (!reported) return {};
    return {buffers.empty() ? "LDG 0x48 NoStorageBuffer" : "LDG 0x48 NoStorageBufferOnUnknownRoads"};
}

// Addresses made as compilers make them, each then added to: a base kept in
// local or shared memory and loaded back, and an address merged at a
// branch. The access reaches the buffer the address is made from: inline at
// (address - base) when every road brings that one base, through a function
// that tests each buffer's range when the address is a merge.
TEST_F(GlobalToStorageTest, AddressesKeptInMemoryOrMergedThenAddedTo) {
    struct Case {
        std::string Name;
        std::string Ir;                     // ends defining the address %4
        std::vector<const char*> Expected;  // lines of the rewritten access, in order
        std::vector<std::string> Functions; // functions made
    };
    // Each case prints its address as the last value before the rewritten access.
    std::vector<Case> cases;
    for (const char* memory : {"LocalMemory", "SharedMemory"}) {
        cases.push_back({std::string("kept in ") + memory + " at a fixed word, then added to", std::string(R"(
            B0:
              %0 = ShiftLeft %9, 8
              %1 = Add %0, cb1[4]
              Store.)") + memory + R"( 0, 4, %1
              %2 = Load.)" + memory + R"( 0, 4
              %3 = Add %2, %8
              %4 = Add %3, 8
        )", {"%6 = Add %4, 8", "%7 = Subtract %6, cb1[4]", "%8 = ShiftRightU32 %7, 2",
             "%9 = Load.StorageBuffer 1, 0, %8"}, {}});
    }
    cases.insert(cases.end(), {
        {"added to, kept in local memory, added to", R"(
            B0:
              %0 = ShiftLeft %9, 8
              %1 = Add %0, cb1[4]
              %2 = Add %1, %8
              Store.LocalMemory 0, 4, %2
              %3 = Load.LocalMemory 0, 4
              %4 = Add %3, %8
        )", {"%6 = Add %5, %4", "%7 = Subtract %6, cb1[4]", "%8 = ShiftRightU32 %7, 2",
             "%9 = Load.StorageBuffer 1, 0, %8"}, {}},
        {"kept in shared memory at a computed word, then added to", R"(
            B0:
              %0 = ShiftLeft %9, 8
              %1 = Add %0, cb1[4]
              %10 = ShiftLeft %11, 2
              %12 = ShiftRightU32 %10, 2
              Store.SharedMemory 0, %12, %1
              %2 = Load.SharedMemory 0, %12
              %3 = Add %2, %8
              %4 = Add %3, 8
        )", {"%9 = Add %7, 8", "%10 = Subtract %9, cb1[4]", "%11 = ShiftRightU32 %10, 2",
             "%12 = Load.StorageBuffer 1, 0, %11"}, {}},
        // A memory word that holds no address stays an offset.
        {"an index kept in memory, added to a base", R"(
            B0:
              Store.LocalMemory 0, 4, %9
              %2 = Load.LocalMemory 0, 4
              %4 = Add cb1[4], %2
        )", {"%1 = Load.LocalMemory 0, 4", "%3 = ShiftRightU32 %1, 2", "%4 = Load.StorageBuffer 1, 0, %3"}, {}},
        {"merged at a branch, then added to", R"(
            B0: next B1 branch B2
              %0 = ShiftLeft %9, 8
              %1 = Add %0, cb1[4]
              BranchIfFalse L0, %7
            B1: next B2
              %2 = Add %1, 64
            B2: preds B0 B1
              %3 = Phi [B0: %1], [B1: %2]
              %10 = Add %3, %8
              %4 = Add %10, 8
        )", {"%8 = Add %6, 8", "%9 = Call 1, %8, %10", "%11 = Copy.GlobalMemory %9"}, {"LoadMulti_c1o4"}},
        {"sums merged at a branch, then added to", R"(
            B0: next B1 branch B2
              %0 = Add cb1[4], %9
              BranchIfFalse L0, %7
            B1: next B2
              %1 = Add %0, %8
              %2 = Add %1, %8
            B2: preds B0 B1
              %3 = Phi [B0: %0], [B1: %2]
              %4 = Add %8, %3
        )", {"%7 = Add %4, %6", "%8 = Call 1, %7, %9", "%10 = Copy.GlobalMemory %8"}, {"LoadMulti_c1o4"}},
        {"sums of two buffers merged at a branch, then added to", R"(
            B0: next B1 branch B2
              %0 = Add cb1[4], %9
              BranchIfFalse L0, %7
            B1: next B2
              %1 = Add %9, cb2[0]
              %2 = Add %1, %8
            B2: preds B0 B1
              %3 = Phi [B0: %0], [B1: %2]
              %4 = Add %3, %8
        )", {"%7 = Add %6, %5", "%8 = Call 1, %7, %9", "%10 = Copy.GlobalMemory %8"}, {"LoadMulti_c2o0_c1o4"}},
        {"merged twice, each time from sums", R"(
            B0: next B1 branch B2
              %0 = Add cb1[4], %9
              BranchIfFalse L0, %7
            B1: next B2
              %1 = Add %0, %8
            B2: preds B0 B1 next B3 branch B4
              %2 = Phi [B0: %0], [B1: %1]
              %3 = Add %2, %8
              BranchIfFalse L1, %7
            B3: next B4
              %10 = Add %9, cb2[0]
            B4: preds B2 B3
              %4 = Phi [B2: %3], [B3: %10]
        )", {"%8 = Phi [B2: %6], [B3: %7]", "%9 = Call 1, %8, %10", "%11 = Copy.GlobalMemory %9"},
         {"LoadMulti_c2o0_c1o4"}},
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SeparateRun run(Gpu, c.Ir + "  %5 = Load.GlobalMemory %4, %6\n");
        const std::string text = run.Run();
        for (std::size_t i = 0; i + 1 < c.Expected.size(); i++) {
            ZV_EXPECT_IR_LINES(text, c.Expected[i], c.Expected[i + 1]);
        }
        EXPECT_EQ(run.FunctionNames(), c.Functions);
        EXPECT_TRUE(Gpu.Reports.empty()) << Gpu.Reports.front();
    }
}

// Two stores of the same buffer's address to one local word, one on each
// road into the load: the buffer is known, its offset not, so the access
// goes to a function that tests it. (Stored one after the other, the second
// is what the word holds.)
TEST_F(GlobalToStorageTest, SameBufferStoredWithTwoOffsetsLeavesOffsetUnknown) {
    for (const bool roads : {true, false}) {
        SCOPED_TRACE(roads ? "one store on each road" : "one store after the other");
        SeparateRun run(Gpu, std::string(roads ? R"(
            B0: next B1 branch B2
              Store.LocalMemory 0, 3, cb1[4]
              BranchIfFalse L0, %7
            B1: next B2
              Store.LocalMemory 0, 3, cb1[4]
            B2: preds B0 B1
        )" : R"(
            B0:
              Store.LocalMemory 0, 3, cb1[4]
              Store.LocalMemory 0, 3, cb1[4]
        )") + R"(
              %0 = Load.LocalMemory 0, 3
              %1 = Load.GlobalMemory %0, %2
        )");
        const std::string text = run.Run();
        if (roads) {
            ZV_EXPECT_IR_LINES(text, "%1 = Load.LocalMemory 0, 3", "%2 = Call 1, %1, %3", "%4 = Copy.GlobalMemory %2");
            EXPECT_EQ(run.FunctionNames(), std::vector<std::string>{"LoadMulti_c1o4"});
        } else {
            ZV_EXPECT_IR_LINES(text, "%0 = Load.LocalMemory 0, 3", "%1 = ShiftRightU32 0, 2",
                               "%2 = Load.StorageBuffer 1, 0, %1");
        }
    }
}

// Addresses followed in the order the code runs. Each case ends with one
// access; it reaches the buffers listed: inline when the address is one
// base plus an offset on its one road or at hand (Inline), else through a
// function that tests each buffer when the shader runs; left out and
// reported where no road gives a buffer.
TEST_F(GlobalToStorageTest, AddressesFollowedInTheOrderTheCodeRuns) {
    struct Case {
        const char* Name;
        std::string Ir;
        const char* Function; // the function made, or null for an inline access
        const char* Report;   // the report of the access, or null
    };
    // A store inside an if, as guarded instructions: each guarded
    // instruction is branched around, so each merges its register with what
    // it held. R0 (%0) held another address before: $OLD, which is replaced.
    const std::string guarded = R"(
        B0: next B1 branch B2
          %0 = Add %9, $OLD
          %14 = Add cb2[1], %13
          %20 = Load.GlobalMemory %0, %21
          BranchIfFalse L0, %7
        B1: next B2
          %1 = ShiftLeft %9, 8
        B2: preds B0 B1 next B3 branch B4
          %2 = Phi [B0: %0], [B1: %1]
          BranchIfFalse L1, %7
        B3: next B4
          %3 = Add %2, cb1[4]
        B4: preds B2 B3 next B5 branch B6
          %4 = Phi [B2: %2], [B3: %3]
          BranchIfFalse L2, %7
        B5: next B6
          %10 = Add cb1[5], %13
        B6: preds B4 B5 next B7 branch B8
          %11 = Phi [B4: %12], [B5: %10]
          BranchIfFalse L3, %7
        B7: next B8
          Store.GlobalMemory %4, $HIGH, 5
        B8: preds B6 B7
    )";
    auto replace = [](std::string text, const std::string& from, const std::string& to) {
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    };
    auto guardedAfter = [&](const char* old, const char* high) {
        return replace(replace(guarded, "$OLD", old), "$HIGH", high);
    };
    // The word loaded back, local or shared, round a loop or on a jump back.
    const Case cases[] = {
        // The guarded add is the base again: on the road where the store
        // runs R0 holds no address; where it holds the old one two
        // addresses would be added, which decides nothing.
        {"guarded adds after an address of the same buffer", guardedAfter("cb1[4]", "%11"), nullptr, nullptr},
        {"guarded adds after an address of another buffer", guardedAfter("cb2[0]", "%11"), nullptr, nullptr},
        // ... unless the high word makes the other buffer the base on that
        // road: then both are tested.
        {"guarded adds, the high word made from the other buffer", guardedAfter("cb2[0]", "%14"),
         "StoreMulti_c2o0_c1o4", nullptr},
        // A merge whose one road adds two addresses, the other one: the
        // second decides.
        {"a merge of an address and a sum of two", R"(
            B0: next B1 branch B2
              %0 = Add %9, cb1[4]
              BranchIfFalse L0, %7
            B1: next B2
              %1 = Add %0, cb2[0]
            B2: preds B0 B1
              %2 = Phi [B0: %0], [B1: %1]
              %3 = Add %2, 8
              %5 = Load.GlobalMemory %3, %6
        )", "LoadMulti_c1o4", nullptr},
        // A pointer carried round a loop, reloaded from a local word below
        // the access: the second round goes through what was stored there
        // before the loop.
        {"a loop's merge fed by a reload below the access", R"(
            B0: next B1
              %0 = Add %9, cb2[0]
              Store.LocalMemory 0, 4, %0
              %1 = Add %9, cb1[4]
            B1: preds B0 B1 next B2 branch B1
              %2 = Phi [B0: %1], [B1: %3]
              %5 = Load.GlobalMemory %2, %6
              %3 = Load.LocalMemory 0, 4
              BranchIfTrue L0, %7
            B2: preds B1
        )", "LoadMulti_c2o0_c1o4", nullptr},
        // A word stored again by code placed after the reload that runs
        // before it: a forward jump to a block that jumps back.
        {"a word stored again on a jump back", R"(
            B0: next B1 branch B2
              %0 = Add %9, cb1[4]
              Store.LocalMemory 0, 4, %0
              BranchIfTrue L0, %7
            B1: preds B0 B2 next B3
              %1 = Load.LocalMemory 0, 4
              %2 = Add %1, 8
              %5 = Load.GlobalMemory %2, %6
            B2: preds B0 branch B1
              %3 = Add %9, cb2[0]
              Store.LocalMemory 0, 4, %3
              Branch L1
            B3: preds B1
        )", "LoadMulti_c2o0_c1o4", nullptr},
        // ... and on a loop's way back, in shared memory.
        {"a shared word stored again on a loop's way back", R"(
            B0: next B1
              %0 = Add %9, cb1[4]
              Store.SharedMemory 0, 4, %0
            B1: preds B0 B1 next B2 branch B1
              %1 = Load.SharedMemory 0, 4
              %5 = Load.GlobalMemory %1, %6
              %3 = Add %9, cb2[0]
              Store.SharedMemory 0, 4, %3
              BranchIfTrue L0, %7
            B2: preds B1
        )", "LoadMulti_c2o0_c1o4", nullptr},
        // A base stored back round a loop: every round reloads it, goes
        // through it, adds 4 and stores it back.
        {"a base stored back round a loop", R"(
            B0: next B1
              %0 = Add %9, cb1[4]
              Store.LocalMemory 0, 4, %0
            B1: preds B0 B1 next B2 branch B1
              %1 = Load.LocalMemory 0, 4
              Store.GlobalMemory %1, %6, 2
              %2 = Add %1, 4
              Store.LocalMemory 0, 4, %2
              BranchIfTrue L0, %7
            B2: preds B1
        )", "StoreMulti_c1o4", nullptr},
        // A word stored only lower in the loop than the access: its offset
        // is not there yet, so the offset is taken from the address.
        {"a word stored below the access round a loop", R"(
            B0: next B1
            B1: preds B0 B1 next B2 branch B1
              %1 = Load.LocalMemory 0, 4
              %5 = Load.GlobalMemory %1, %6
              %2 = ShiftLeft %5, 2
              %3 = Add cb1[4], %2
              Store.LocalMemory 0, 4, %3
              BranchIfTrue L0, %7
            B2: preds B1
        )", nullptr, nullptr},
        // ... and at the end of the entry, which a loop goes back to (the
        // function's start, where nothing is stored, is its other way in).
        {"a word stored below the access round a loop to the entry", R"(
            B0: next B1 branch B0
              %1 = Load.LocalMemory 0, 4
              %5 = Load.GlobalMemory %1, %6
              %3 = Add cb1[4], %2
              Store.LocalMemory 0, 4, %3
              BranchIfTrue L0, %7
            B1: preds B0
        )", nullptr, nullptr},
        // Code the entry does not reach is followed as any other: its store
        // reaches the merge it leads to.
        {"a word stored on a way in the entry does not reach", R"(
            B0: branch B2
              %0 = Add %9, cb1[4]
              Store.LocalMemory 0, 4, %0
              Branch L0
            B1: next B2
              %3 = Add %9, cb2[0]
              Store.LocalMemory 0, 4, %3
            B2: preds B0 B1
              %1 = Load.LocalMemory 0, 4
              %5 = Load.GlobalMemory %1, %6
        )", "LoadMulti_c2o0_c1o4", nullptr},
        // A word stored by a value of no known address on one road: that
        // road decides nothing.
        {"a word stored by an unknown value on one road", R"(
            B0: next B1 branch B2
              %0 = Add %9, cb1[4]
              Store.LocalMemory 0, 4, %0
              BranchIfFalse L0, %7
            B1: next B2
              %1 = BitwiseOr %9, %8
              Store.LocalMemory 0, 4, %1
            B2: preds B0 B1
              %2 = Load.LocalMemory 0, 4
              %5 = Load.GlobalMemory %2, %6
        )", "LoadMulti_c1o4", nullptr},
        // A local store at a word not known may have written any word: the
        // word holds the address or the number stored.
        {"a local word after a store at a word not known", R"(
            B0:
              %0 = Add %9, cb1[4]
              Store.LocalMemory 0, 4, %0
              Store.LocalMemory 0, %8, %9
              %2 = Load.LocalMemory 0, 4
              %5 = Load.GlobalMemory %2, %6
        )", "LoadMulti_c1o4", nullptr},
        // ... or another buffer's address stored there round a loop, after
        // the access: from the second round on.
        {"a local word overwritten at a word not known round a loop", R"(
            B0: next B1
              %0 = Add %9, cb1[4]
              Store.LocalMemory 0, 4, %0
              %8 = BitwiseAnd %9, 256
            B1: preds B0 B1 next B2 branch B1
              %2 = Load.LocalMemory 0, 4
              %3 = Add %2, 8
              %5 = Load.GlobalMemory %3, %6
              %10 = Add %8, 4
              Store.LocalMemory 0, %10, cb2[0]
              Store.LocalMemory 0, %8, cb2[1]
              BranchIfTrue L0, %7
            B2: preds B1
        )", "LoadMulti_c2o0_c1o4", nullptr},
        // A byte offset a uniform buffer holds at an even word, added to an
        // address, with a merge or a loop after: the base is the buffer
        // whose high word the high word is made from.
        {"a uniform offset, then a merge", R"(
            B0: next B1 branch B2
              %0 = Add %9, cb1[4]
              %10 = Add cb1[5], %11
              %1 = Add %0, cb4[2]
              BranchIfFalse L0, %7
            B1: next B2
              %2 = Add %1, 4
            B2: preds B0 B1
              %3 = Phi [B0: %1], [B1: %2]
              %5 = Load.GlobalMemory %3, %10
        )", "LoadMulti_c1o4", nullptr},
        // The loop's condition is worked out in the loop: it goes round.
        {"a uniform offset, then a loop", R"(
            B0: next B1
              %0 = Add %9, cb1[4]
              %10 = Add cb1[5], %11
              %1 = Add %0, cb4[2]
            B1: preds B0 B1 next B2 branch B1
              %2 = Phi [B0: %1], [B1: %3]
              %3 = Add %2, 4
              %7 = CompareLessU32 %3, %8
              BranchIfTrue L0, %7
            B2: preds B1
              %5 = Load.GlobalMemory %2, %10
        )", "LoadMulti_c1o4", nullptr},
        {"a uniform offset and a merge, the high word made from neither", R"(
            B0: next B1 branch B2
              %0 = Add %9, cb1[4]
              %1 = Add %0, cb4[2]
              BranchIfFalse L0, %7
            B1: next B2
              %2 = Add %1, 4
            B2: preds B0 B1
              %3 = Phi [B0: %1], [B1: %2]
              %5 = Load.GlobalMemory %3, %11
        )", "LoadMulti", "LDG 0x48 AmbiguousStorageBuffer"},
        // Two addresses on every road.
        {"a merge of two sums of two addresses", R"(
            B0: next B1 branch B2
              %0 = Add cb1[4], cb1[4]
              BranchIfFalse L0, %7
            B1: next B2
              %1 = Add cb2[0], %0
            B2: preds B0 B1
              %3 = Phi [B0: %0], [B1: %1]
              %5 = Load.GlobalMemory %3, %11
        )", "LoadMulti", "LDG 0x48 AmbiguousStorageBuffer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SeparateRun run(Gpu, c.Ir);
        const std::string text = run.Run();
        if (c.Function == nullptr) {
            EXPECT_TRUE(run.FunctionNames().empty()) << text;
            EXPECT_NE(text.find(".StorageBuffer 1, 0, "), std::string::npos) << text;
            EXPECT_EQ(text.find("Call "), std::string::npos) << text;
        } else {
            EXPECT_EQ(run.FunctionNames(), std::vector<std::string>{c.Function}) << text;
        }
        if (c.Report == nullptr) {
            EXPECT_TRUE(Gpu.Reports.empty()) << Gpu.Reports.front();
        } else {
            EXPECT_EQ(Gpu.Reports, std::vector<std::string>{c.Report});
        }
    }
}

// A memory word loaded back holds what its stores put there, and what
// every other write that may reach it put there: a word of another memory
// at the same place is another word, while a store through another
// register, at a fixed word against a computed one, or at a constant less
// than 4 bytes away may be the same word, which then holds what it held or
// what was stored (an atomic or an 8- or 16-bit store: an address not
// known). A write at a shared word not followed at all may be any word: it
// is forgotten. Each case ends with an access through the word loaded back
// (%2): it reaches the buffers listed, inline where Function is null, and
// is reported where some road brings an address not known (left out there
// only, or wholly when it reaches no buffer).
TEST_F(GlobalToStorageTest, MemoryWordsWrittenOtherwise) {
    struct Case {
        const char* Name;
        std::string Ir;
        const char* Function;
        std::vector<std::string> Buffers;
        bool Reported;
    };
    // The address in shared memory at the word a register's byte address
    // (%10) names, as a store makes it.
    const std::string shared = R"(
        B0:
          %0 = Add %9, cb1[4]
          %10 = ShiftLeft %11, 2
          %12 = ShiftRightU32 %10, 2
          Store.SharedMemory 0, %12, %0
    )";
    // Another buffer's address stored through the same register, bytes on.
    auto sameRegister = [](int bytes) {
        return "  %13 = Add %10, " + std::to_string(bytes) +
               "\n  %14 = ShiftRightU32 %13, 2\n  Store.SharedMemory 0, %14, cb2[0]\n"
               "  %2 = Load.SharedMemory 0, %12\n";
    };
    const Case cases[] = {
        {"another memory's word at the same place, another buffer's address stored there", R"(
            B0:
              %0 = Add %9, cb1[4]
              Store.LocalMemory 0, 4, %0
              %1 = Add %9, cb2[0]
              Store.LocalMemory 1, 4, %1
              %2 = Load.LocalMemory 0, 4
        )", nullptr, {"cb1[4]"}, false},
        {"another memory written at a word not known", R"(
            B0:
              %0 = Add %9, cb1[4]
              Store.LocalMemory 0, 4, %0
              Store.LocalMemory 1, %8, %9
              %2 = Load.LocalMemory 0, 4
        )", nullptr, {"cb1[4]"}, false},
        {"a one-word memory written with a number", R"(
            B0:
              %0 = Add %9, cb1[4]
              Store.LocalMemory 0, 7, %0
              Store.LocalMemory 2, 7
              %2 = Load.LocalMemory 0, 7
        )", nullptr, {"cb1[4]"}, false},
        {"the word loaded from a memory nothing stored it in", R"(
            B0:
              %0 = Add %9, cb1[4]
              Store.LocalMemory 0, 4, %0
              %2 = Load.LocalMemory 1, 4
        )", "LoadMulti", {}, true},
        {"a local word after a store of another buffer's address at a word not known", R"(
            B0:
              %0 = Add %9, cb1[4]
              Store.LocalMemory 0, 4, %0
              Store.LocalMemory 0, %8, cb2[0]
              %2 = Load.LocalMemory 0, 4
        )", "LoadMulti_c2o0_c1o4", {"cb2[0]", "cb1[4]"}, false},
        {"a shared atomic at the word", R"(
              %13 = AtomicAdd.SharedMemory 0, %12, 1
              %2 = Load.SharedMemory 0, %12
        )", "LoadMulti_c1o4", {"cb1[4]"}, true},
        {"a shared atomic at the word with its immediate", R"(
              %13 = Add %10, -4
              %14 = ShiftRightU32 %13, 2
              %15 = Add %14, 1
              %16 = AtomicSwap.SharedMemory 0, %15, %9
              %2 = Load.SharedMemory 0, %12
        )", "LoadMulti_c1o4", {"cb1[4]"}, true},
        {"a shared compare-and-swap at a fixed word", R"(
            B0:
              %0 = Add %9, cb1[4]
              Store.SharedMemory 0, 4, %0
              %1 = AtomicCompareAndSwap.SharedMemory 0, 4, %0, %9
              %2 = Load.SharedMemory 0, 4
        )", "LoadMulti_c1o4", {"cb1[4]"}, true},
        {"a shared atomic through another register", R"(
              %13 = ShiftRightU32 %14, 2
              %15 = AtomicAdd.SharedMemory 0, %13, 1
              %2 = Load.SharedMemory 0, %12
        )", "LoadMulti_c1o4", {"cb1[4]"}, true},
        // Two registers that may name one word: the second store may have
        // replaced the first one's address.
        {"another buffer's address stored through another register", R"(
              %13 = ShiftLeft %11, 2
              %14 = ShiftRightU32 %13, 2
              Store.SharedMemory 0, %14, cb2[0]
              %2 = Load.SharedMemory 0, %12
        )", "LoadMulti_c2o0_c1o4", {"cb2[0]", "cb1[4]"}, false},
        {"a number stored through another register", R"(
              %13 = ShiftRightU32 %14, 2
              Store.SharedMemory 0, %13, %9
              %2 = Load.SharedMemory 0, %12
        )", "LoadMulti_c1o4", {"cb1[4]"}, false},
        {"another buffer's address stored at a fixed word", R"(
              Store.SharedMemory 0, 7, cb2[0]
              %2 = Load.SharedMemory 0, %12
        )", "LoadMulti_c2o0_c1o4", {"cb2[0]", "cb1[4]"}, false},
        {"another buffer's address stored 2 bytes on from the same register", sameRegister(2),
         "LoadMulti_c2o0_c1o4", {"cb2[0]", "cb1[4]"}, false},
        {"another buffer's address stored 4 bytes on from the same register", sameRegister(4), nullptr,
         {"cb1[4]"}, false},
        {"another buffer's address stored 4 bytes before, from the same register", sameRegister(-4), nullptr,
         {"cb1[4]"}, false},
        {"another buffer's address stored at another fixed word", R"(
            B0:
              %0 = Add %9, cb1[4]
              Store.SharedMemory 0, 4, %0
              Store.SharedMemory 0, 5, cb2[0]
              %2 = Load.SharedMemory 0, 4
        )", nullptr, {"cb1[4]"}, false},
        {"another buffer's address stored through a register over a fixed word", R"(
            B0:
              %0 = Add %9, cb1[4]
              Store.SharedMemory 0, 4, %0
              %13 = ShiftRightU32 %14, 2
              Store.SharedMemory 0, %13, cb2[0]
              %2 = Load.SharedMemory 0, 4
        )", "LoadMulti_c2o0_c1o4", {"cb2[0]", "cb1[4]"}, false},
        {"another buffer's address stored at a word not followed", R"(
              %13 = BitwiseOr %11, 1
              Store.SharedMemory 0, %13, cb2[0]
              %2 = Load.SharedMemory 0, %12
        )", "LoadMulti_c2o0", {"cb2[0]"}, true},
        {"a byte store at the word", R"(
              Store.SharedMemory8 0, %10, %9
              %2 = Load.SharedMemory 0, %12
        )", "LoadMulti_c1o4", {"cb1[4]"}, true},
        {"a 16-bit store in the word", R"(
              %13 = Add %10, 2
              Store.SharedMemory16 0, %13, %9
              %2 = Load.SharedMemory 0, %12
        )", "LoadMulti_c1o4", {"cb1[4]"}, true},
        {"a byte store through another register", R"(
              Store.SharedMemory8 0, %14, %9
              %2 = Load.SharedMemory 0, %12
        )", "LoadMulti_c1o4", {"cb1[4]"}, true},
        {"a byte store at a fixed address in the word", R"(
            B0:
              %0 = Add %9, cb1[4]
              Store.SharedMemory 0, 4, %0
              Store.SharedMemory8 0, 19, %9
              %2 = Load.SharedMemory 0, 4
        )", "LoadMulti_c1o4", {"cb1[4]"}, true},
        {"a byte store in the next word", R"(
              %13 = Add %10, 4
              Store.SharedMemory8 0, %13, %9
              %2 = Load.SharedMemory 0, %12
        )", nullptr, {"cb1[4]"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string ir = c.Ir.find("B0:") != std::string::npos ? c.Ir : shared + c.Ir;
        SeparateRun run(Gpu, ir + "  %5 = Load.GlobalMemory %2, %6\n");
        const std::string text = run.Run();
        if (c.Function == nullptr) {
            EXPECT_TRUE(run.FunctionNames().empty()) << text;
            EXPECT_NE(text.find(".StorageBuffer 1, 0, "), std::string::npos) << text;
        } else {
            EXPECT_EQ(run.FunctionNames(), std::vector<std::string>{c.Function}) << text;
        }
        EXPECT_EQ(run.BufferWords(), c.Buffers);
        EXPECT_EQ(Gpu.Reports, NotKnownReport(c.Reported, c.Buffers));
    }
}

// Twenty fixed shared words, each given the buffer's address and each loaded
// back for an access: a write at another fixed word, or at one of them, is
// told apart from the others, however many are followed; a write through a
// register may be any of them, more than a write is checked against, so it
// writes the memory whole (each word then holds an address not known or
// what was stored).
TEST_F(GlobalToStorageTest, WritesAmongManyFollowedSharedWords) {
    struct Case {
        const char* Name;
        const char* Write;
        std::vector<std::string> Functions;
        std::vector<std::string> Buffers;
        bool Reported;
    };
    const Case cases[] = {
        {"another buffer's address stored at another fixed word", "Store.SharedMemory 0, 25, cb2[0]", {},
         {"cb1[4]"}, false},
        {"another buffer's address stored at one of the words", "Store.SharedMemory 0, 4, cb2[0]", {},
         {"cb1[4]", "cb2[0]"}, false},
        {"another buffer's address stored through a register",
         "%13 = ShiftRightU32 %14, 2\n  Store.SharedMemory 0, %13, cb2[0]", {"LoadMulti_c2o0"}, {"cb2[0]"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string ir = "B0:\n  %0 = Add %9, cb1[4]\n";
        for (int k = 0; k < 20; k++)
            ir += "  Store.SharedMemory 0, " + std::to_string(k) + ", %0\n";
        ir += std::string("  ") + c.Write + "\n";
        for (int k = 0; k < 20; k++) {
            const std::string word = "%" + std::to_string(100 + k);
            ir += "  " + word + " = Load.SharedMemory 0, " + std::to_string(k) + "\n  %" + std::to_string(200 + k) +
                  " = Load.GlobalMemory " + word + ", %6\n";
        }
        SeparateRun run(Gpu, ir);
        const std::string text = run.Run();
        EXPECT_EQ(run.FunctionNames(), c.Functions) << text;
        EXPECT_EQ(run.BufferWords(), c.Buffers);
        EXPECT_EQ(Gpu.Reports, NotKnownReport(c.Reported, c.Buffers));
    }
}

// A road on which the address is one nobody can know (a pointer loaded from
// memory, a constant-buffer word at a computed offset, an atomic's or a
// call's result, a parameter, an address put through an operation not
// followed, a local word at a computed index, a texel), merged with a road
// that gives a buffer: the access tests that buffer and is reported as left
// out on the road not known only, as there it may lie in a buffer no road
// names. A plain number on the
// other road is no address and is not reported; nor is an index loaded from
// memory and added to a base, which is that base plus an offset.
TEST_F(GlobalToStorageTest, RoadsWithAnAddressNotKnown) {
    struct Case {
        const char* Name;
        const char* Other; // defines %1, the address on the other road
        std::vector<std::string> Functions;
        bool Reported;
    };
    const Case cases[] = {
        {"a pointer loaded from global memory", "%1 = Load.GlobalMemory %20, %21",
         {"LoadMulti", "LoadMulti_c1o4"}, true},
        {"a constant-buffer word at a computed offset", "%1 = Load.ConstantBuffer 1, 0, %20, %21",
         {"LoadMulti_c1o4"}, true},
        {"a local word at a computed index", "%1 = Load.LocalMemory 0, %20", {"LoadMulti_c1o4"}, true},
        {"an atomic's result", "%1 = AtomicAdd.SharedMemory 0, 4, %9", {"LoadMulti_c1o4"}, true},
        {"a call's result", "%1 = Call 1", {"LoadMulti_c1o4"}, true},
        {"a parameter", "%1 = Copy a0", {"LoadMulti_c1o4"}, true},
        {"a texel", "%1 = TextureSample{Texture2D set=0 binding=1} %20, %21", {"LoadMulti_c1o4"}, true},
        {"an address put through an operation not followed", "%1 = BitwiseAnd %0, -16", {"LoadMulti_c1o4"},
         true},
        {"a loaded pointer moved to another lane", "%20 = Load.StorageBuffer 1, 0, %21\n  %1 = Shuffle %20, %22",
         {"LoadMulti_c1o4"}, true},
        {"a plain number", "%1 = ShiftLeft %9, 2", {"LoadMulti_c1o4"}, false},
        {"a comparison of an address", "%20 = CompareLessU32 %0, %9\n  %1 = ConditionalSelect %20, 4, 8",
         {"LoadMulti_c1o4"}, false},
        {"the invocation's id", "%1 = Load.Input 43, 0", {"LoadMulti_c1o4"}, false},
        {"an index loaded from memory, added to the address", "%20 = Load.LocalMemory 0, %21\n  %1 = Add %0, %20",
         {"LoadMulti_c1o4"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SeparateRun run(Gpu, std::string(R"(
            B0: next B1 branch B2
              %0 = Add %9, cb1[4]
              BranchIfFalse L0, %7
            B1: next B2
              )") + c.Other + R"(
            B2: preds B0 B1
              %2 = Phi [B0: %0], [B1: %1]
              %3 = Add %2, 8
              %5 = Load.GlobalMemory %3, %6
        )");
        const std::string text = run.Run();
        EXPECT_EQ(run.FunctionNames(), c.Functions) << text;
        EXPECT_EQ(run.BufferWords(), std::vector<std::string>{"cb1[4]"});
        EXPECT_EQ(Gpu.Reports, NotKnownReport(c.Reported, {"cb1[4]"}));
    }
}

// Why an access is reported, from what the three roads that reach it bring.
// With a road of an address not known: left out wholly when no other road
// gives a buffer (a number, or addresses added: those are told apart), left
// out on that road only when another does. Buffers past the shader's 16 come
// first, whether they leave the access out wholly or on their roads only,
// since a road not known is then not the only place where it is left out.
// A second instruction of the same access (the function reused) is reported
// alike.
TEST_F(GlobalToStorageTest, ReasonFollowsTheRoadsOfTheAddress) {
    // What a road brings, as the definition of its value %X.
    const std::map<std::string, std::string> roads = {
        {"buffer", "Add %9, cb0[0]"},        // bound first, below
        {"other buffer", "Add %9, cb0[2]"},  // bound first too
        {"past the limit", "Add %9, cb0[40]"}, // the seventeenth
        {"not known", "Load.LocalMemory 0, %20"},
        {"number", "ShiftLeft %9, 2"},
        {"added", "Add cb0[4], cb0[6]"}, // the high word tells neither base
    };
    struct Case {
        std::array<const char*, 3> Roads;
        const char* Function; // the access's function, or "Copy" for the constant 0
        const char* Reason;   // null: not reported
    };
    const Case cases[] = {
        {{"buffer", "not known", "buffer"}, "LoadMulti_c0o0", "NoStorageBufferOnUnknownRoads"},
        {{"buffer", "not known", "other buffer"}, "LoadMulti_c0o0_c0o2", "NoStorageBufferOnUnknownRoads"},
        {{"not known", "not known", "not known"}, "LoadMulti", "NoStorageBuffer"},
        {{"number", "not known", "number"}, "LoadMulti", "NoStorageBuffer"},
        {{"added", "not known", "added"}, "LoadMulti", "AmbiguousStorageBuffer"},
        {{"added", "number", "added"}, "LoadMulti", "AmbiguousStorageBuffer"},
        {{"past the limit", "not known", "past the limit"}, "Copy", "StorageBufferLimit"},
        {{"buffer", "not known", "past the limit"}, "LoadMulti_c0o0_c0o40", "StorageBufferLimit"},
        {{"buffer", "number", "past the limit"}, "LoadMulti_c0o0_c0o40", "StorageBufferLimit"},
        {{"buffer", "number", "other buffer"}, "LoadMulti_c0o0_c0o2", nullptr},
        // A road of added addresses decides nothing: the others' buffers are tested.
        {{"buffer", "added", "buffer"}, "LoadMulti_c0o0", nullptr},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.Roads[0]) + ", " + c.Roads[1] + ", " + c.Roads[2];
        SCOPED_TRACE(name);
        // Sixteen buffers bound by loads of c0[0], c0[2] ... c0[30]; then
        // roads 0 and 1 merge, and that merge with road 2.
        std::string ir = "B0: next B1 branch B2\n";
        for (int i = 0; i < 16; i++)
            ir += "  %" + std::to_string(100 + i) + " = Load.GlobalMemory cb0[" + std::to_string(2 * i) + "], %99\n";
        ir += "  %0 = " + roads.at(c.Roads[0]) + "\n  BranchIfFalse L0, %7\n";
        ir += "B1: next B2\n  %1 = " + roads.at(c.Roads[1]) + "\n";
        ir += "B2: preds B0 B1 next B3 branch B4\n  %2 = Phi [B0: %0], [B1: %1]\n  BranchIfFalse L1, %8\n";
        ir += "B3: next B4\n  %4 = " + roads.at(c.Roads[2]) + "\n";
        ir += "B4: preds B2 B3\n  %10 = Phi [B2: %2], [B3: %4]\n  %3 = Add %10, 8\n"
              "  %5 = Load.GlobalMemory %3, %6\n  %11 = Load.GlobalMemory %3, %6\n";
        SeparateRun run(Gpu, ir);
        IR::INode* access = run.B.Blocks.back()->Operations.Last()->ListPrevious();
        run.Resources.SetGlobalMemoryOrigin(access->AsOperation(), "LDG", 0x48);
        run.Resources.SetGlobalMemoryOrigin(access->ListNext()->AsOperation(), "LDG", 0x50);
        run.Hfm.SetGuestGraphs(run.Graphs);
        GlobalToStorage::RunPass(run.Hfm, run.B.Blocks, run.Resources, Gpu, TargetLanguage::Spirv);
        IR::IrVerifier::Verify(run.B.Blocks);

        const std::string text = run.B.Text();
        if (std::string(c.Function) == "Copy") {
            EXPECT_TRUE(run.FunctionNames().empty()) << text;
            ZV_EXPECT_IR_LINES(text, "%42 = Copy.GlobalMemory 0", "%43 = Copy.GlobalMemory 0");
        } else {
            EXPECT_EQ(run.FunctionNames(), std::vector<std::string>{c.Function}) << text;
        }
        std::vector<std::string> expected;
        if (c.Reason != nullptr)
            expected = {std::string("LDG 0x48 ") + c.Reason, std::string("LDG 0x50 ") + c.Reason};
        EXPECT_EQ(Gpu.Reports, expected);
    }
}

// A merged address stands for the road of the access's guard only where that
// road reaches it on every way: a guarded update on a loop's way back is
// read at the top of the next round, where the first round brings the
// address the loop starts with; a second way into the guarded block
// bypasses the guard. Both buffers are tested, neither is reported.
TEST_F(GlobalToStorageTest, GuardedRoadsThatAnotherRoadReaches) {
    const std::pair<const char*, const char*> cases[] = {
        {"a guarded update on a loop's way back", R"(
            B0: next B1
              %0 = Add %9, cb2[0]
              %7 = CompareGreaterOrEqualU32 %9, 0
            B1: preds B0 B5 next B2 branch B3
              %1 = Phi [B0: %0], [B5: %4]
              BranchIfFalse L0, %7
            B2: next B3
              %2 = Add %1, 8
              %5 = Load.GlobalMemory %2, %6
            B3: preds B1 B2 next B4 branch B5
              BranchIfFalse L1, %7
            B4: next B5
              %3 = Add %9, cb1[4]
            B5: preds B3 B4 next B6 branch B1
              %4 = Phi [B3: %1], [B4: %3]
              BranchIfTrue L2, %8
            B6: preds B5
        )"},
        {"a second way into the guarded block", R"(
            B0: next B1 branch B2
              %0 = Add %9, cb2[0]
              %7 = CompareNotEqual %9, 0
              BranchIfFalse L0, %7
            B1: next B2
              %1 = Add %9, cb1[4]
            B2: preds B0 B1 next B3 branch B4
              %2 = Phi [B0: %0], [B1: %1]
              %8 = CompareGreaterOrEqualU32 %9, 1
              BranchIfFalse L1, %8
            B3: next B4 branch B5
              BranchIfFalse L2, %7
            B4: preds B2 B3 next B5
              %3 = Add %2, 8
              %5 = Load.GlobalMemory %3, %6
            B5: preds B3 B4
        )"},
    };
    for (const auto& [name, ir] : cases) {
        SCOPED_TRACE(name);
        SeparateRun run(Gpu, ir);
        const std::string text = run.Run();
        EXPECT_EQ(run.FunctionNames(), std::vector<std::string>{"LoadMulti_c2o0_c1o4"}) << text;
        EXPECT_TRUE(Gpu.Reports.empty()) << Gpu.Reports.front();
    }
}

// A road the access is guarded apart from does not reach it: a merge of two
// buffers' addresses under a guard, whose other road holds a pointer loaded
// from memory, tests the two buffers and is not reported.
TEST_F(GlobalToStorageTest, RoadNotKnownThatAGuardBypasses) {
    SeparateRun run(Gpu, R"(
        B0: next B1 branch B4
          %0 = Load.LocalMemory 0, %20
          %7 = CompareEqual %9, 0
          BranchIfFalse L0, %7
        B1: next B2 branch B3
          %10 = Add %9, cb1[4]
          BranchIfFalse L1, %8
        B2: next B3
          %11 = Add %9, cb2[0]
        B3: preds B1 B2 next B4
          %1 = Phi [B1: %10], [B2: %11]
        B4: preds B0 B3 next B5 branch B6
          %2 = Phi [B0: %0], [B3: %1]
          BranchIfFalse L2, %7
        B5: next B6
          %5 = Load.GlobalMemory %2, %6
        B6: preds B4 B5
    )");
    const std::string text = run.Run();
    EXPECT_EQ(run.FunctionNames(), std::vector<std::string>{"LoadMulti_c2o0_c1o4"}) << text;
    EXPECT_TRUE(Gpu.Reports.empty()) << Gpu.Reports.front();
}

// Local and shared memory are each one for the whole shader: a call may
// write a word between its store and its load. A call forgets the words
// its callee, or a function that calls, may write (fixed words, or every
// word of a memory written at a word not known), and keeps the others, as
// compilers keep an address in a spill slot across a call. Function 0
// keeps OUT's address (cb1[4]) in local word 4 or shared word 4, calls
// function 1, loads the word back and reads through it.
TEST_F(GlobalToStorageTest, MemoryWordsAcrossCalls) {
    struct Case {
        const char* Name;
        std::vector<std::string> Callees; // functions 1, 2, ...
        bool Follows;                     // the word is still followed after the call
        const char* Memory = "LocalMemory 0";
        bool Built = true;                // the callees' passes are done
    };
    auto callee = [](const std::string& name, const std::string& body) {
        return name + " in=0 out=0\n  B0:\n" + body + "    Return\n";
    };
    const Case cases[] = {
        {"the callee stores another buffer's address at the word",
         {callee("f1", "    Store.LocalMemory 0, 4, cb2[0]\n")}, false},
        {"the callee stores a number at the word", {callee("f1", "    Store.LocalMemory 0, 4, 7\n")}, false},
        {"the callee writes other words, of the local and the shared memory",
         {callee("f1", "    Store.LocalMemory 0, 5, 7\n    Store.LocalMemory 0, 3, cb2[0]\n"
                       "    Store.SharedMemory 0, %1, 7\n    %2 = AtomicAdd.SharedMemory 0, 4, 1\n")},
         true},
        {"the callee writes the local memory at a word not known",
         {callee("f1", "    Store.LocalMemory 0, %1, 7\n")}, false},
        {"... which leaves the shared words",
         {callee("f1", "    Store.LocalMemory 0, %1, 7\n")}, true, "SharedMemory 0"},
        {"the callee writes the shared memory at a computed word",
         {callee("f1", "    %2 = ShiftRightU32 %1, 2\n    Store.SharedMemory 0, %2, 7\n")}, false,
         "SharedMemory 0"},
        {"the callee's byte store in the shared word",
         {callee("f1", "    Store.SharedMemory8 0, 18, 7\n")}, false, "SharedMemory 0"},
        {"the callee calls a function that writes the word",
         {callee("f1", "    Call 2\n"), callee("f2", "    Store.LocalMemory 0, 4, 7\n")}, false},
        {"the callee calls functions that write other words",
         {callee("f1", "    Call 2\n    Call 2\n"), callee("f2", "    Store.LocalMemory 0, 9, 7\n")}, true},
        {"a pair of functions that call each other", {callee("f1", "    Call 2\n"), callee("f2", "    Call 1\n")},
         false},
        // A function read before its passes: its words made of constants.
        {"a callee not built yet writes the word",
         {callee("f1", "    %1 = Copy 0\n    %2 = Add %1, 16\n    %3 = ShiftRightU32 %2, 2\n"
                       "    Store.LocalMemory 0, %3, 7\n")},
         false, "LocalMemory 0", false},
        {"a callee not built yet writes another word",
         {callee("f1", "    %1 = Copy 0\n    %2 = Add %1, 20\n    %3 = ShiftRightU32 %2, 2\n"
                       "    Store.LocalMemory 0, %3, 7\n")},
         true, "LocalMemory 0", false},
        {"a callee not built yet writes at a register's word",
         {callee("f1", "    %1 = Copy R1\n    %2 = Add %1, 20\n    %3 = ShiftRightU32 %2, 2\n"
                       "    Store.LocalMemory 0, %3, 7\n")},
         false, "LocalMemory 0", false},
        // The translator's own arrays: a pass after this one may still
        // write them in a callee.
        {"a word of another local memory", {callee("f1", "")}, false, "LocalMemory 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SeparateRun run(Gpu, std::string(R"(
            B0:
              %0 = Add %9, cb1[4]
              Store.)") + c.Memory + R"(, 4, %0
              Call 1
              %2 = Load.)" + c.Memory + R"(, 4
              %5 = Load.GlobalMemory %2, %6
        )");
        run.Resources.LocalMemoryId = 0;
        for (const std::string& text : c.Callees)
            run.AddCallee(text, c.Built);
        const std::string text = run.Run();
        if (c.Follows) {
            EXPECT_TRUE(run.FunctionNames().empty()) << text;
            EXPECT_NE(text.find(".StorageBuffer 1, 0, "), std::string::npos) << text;
            EXPECT_EQ(run.BufferWords(), std::vector<std::string>{"cb1[4]"});
            EXPECT_TRUE(Gpu.Reports.empty()) << Gpu.Reports.front();
        } else {
            EXPECT_EQ(run.FunctionNames(), std::vector<std::string>{"LoadMulti"}) << text;
            EXPECT_TRUE(run.BufferWords().empty());
            EXPECT_EQ(Gpu.Reports, std::vector<std::string>{"LDG 0x48 NoStorageBuffer"});
        }
    }
}

// A word a function loads before it stores it holds nothing in the function
// that runs first, and in a called function what its caller left there: an
// address not known. Merged with a road that stores an address, the access
// reaches that address's buffer: inline where the road that stores is the
// only one with something in the word, tested and reported in a called
// function.
TEST_F(GlobalToStorageTest, WordLoadedBeforeItIsStored) {
    for (const bool called : {false, true}) {
        SCOPED_TRACE(called ? "in a called function" : "in the function that runs first");
        SeparateRun run(Gpu, R"(
            B0: next B1 branch B2
              BranchIfFalse L0, %7
            B1: next B2
              %0 = Add %9, cb1[4]
              Store.LocalMemory 0, 4, %0
            B2: preds B0 B1
              %2 = Load.LocalMemory 0, 4
              %5 = Load.GlobalMemory %2, %6
        )");
        if (called) {
            // Function 0 is another one, which calls this one.
            IR::Function* entry =
                IR::IrParser::ParseFunction(run.B.Arena, Testing::IrText("main in=0 out=0\n  B0:\n    Return\n"));
            run.Graphs[0] = ControlFlowGraph(entry->Blocks);
        }
        const std::string text = run.Run();
        EXPECT_EQ(run.FunctionNames(), called ? std::vector<std::string>{"LoadMulti_c1o4"}
                                              : std::vector<std::string>{}) << text;
        EXPECT_EQ(run.BufferWords(), std::vector<std::string>{"cb1[4]"});
        EXPECT_EQ(Gpu.Reports, NotKnownReport(called, {"cb1[4]"}));
    }
}

// A write that may be any of more followed words of its memory than are
// looked at one by one (16) forgets them all: each holds an address not
// known, or what was stored. With 16 words, each holds what it held or
// what was stored.
TEST_F(GlobalToStorageTest, WriteThatMayBeManyFollowedWords) {
    for (const int words : {16, 17}) {
        SCOPED_TRACE(words);
        std::string ir = "B0:\n  %0 = Add %9, cb1[4]\n";
        for (int word = 0; word < words; word++)
            ir += "  Store.SharedMemory 0, " + std::to_string(word) + ", %0\n";
        ir += "  %1 = ShiftRightU32 %8, 2\n  Store.SharedMemory 0, %1, %9\n";
        for (int word = 0; word < words; word++) {
            const std::string value = "%" + std::to_string(100 + word);
            ir += "  " + value + " = Load.SharedMemory 0, " + std::to_string(word) + "\n";
            ir += "  %" + std::to_string(300 + word) + " = Load.GlobalMemory " + value + ", %6\n";
        }
        SeparateRun run(Gpu, ir);
        const std::string text = run.Run();
        EXPECT_EQ(run.FunctionNames(), std::vector<std::string>{words == 16 ? "LoadMulti_c1o4" : "LoadMulti"});
        EXPECT_EQ(Gpu.Reports, words == 16 ? std::vector<std::string>{}
                                           : std::vector<std::string>{"LDG 0x48 NoStorageBuffer"});
    }
}

// A callee that writes more single words than are kept one by one counts
// as writing its memory whole: the word among them is not lost.
TEST_F(GlobalToStorageTest, CalleeWritingManyWords) {
    std::string body;
    for (int word = 1000; word < 1300; word++)
        body += "    Store.LocalMemory 0, " + std::to_string(word) + ", 7\n";
    body += "    Store.LocalMemory 0, 2000, 7\n";
    SeparateRun run(Gpu, R"(
        B0:
          %0 = Add %9, cb1[4]
          Store.LocalMemory 0, 2000, %0
          Call 1
          %2 = Load.LocalMemory 0, 2000
          %5 = Load.GlobalMemory %2, %6
    )");
    run.Resources.LocalMemoryId = 0;
    run.AddCallee("f1 in=0 out=0\n  B0:\n" + body + "    Return\n", true);
    const std::string text = run.Run();
    EXPECT_EQ(run.FunctionNames(), std::vector<std::string>{"LoadMulti"}) << text;
    EXPECT_EQ(Gpu.Reports, std::vector<std::string>{"LDG 0x48 NoStorageBuffer"});
}

// Two buffers' addresses in one sum (a uniform offset that happens to be
// read from a constant buffer, added to an address made from a buffer word):
// the base is the one whose high word the access's high word is made from.
// Where the high word does not tell, the access is left out and reported,
// never given to one of the buffers.
TEST_F(GlobalToStorageTest, TwoBuffersInOneSum) {
    struct Case {
        const char* Name;
        const char* Ir;   // defines the address %4
        const char* High; // the access's high word
        const char* Base; // the buffer reached, or null when left out
    };
    // An address made from c1[4]:c1[5] by a 64-bit add (IADD.CC, IADD.X):
    // %1 low, %10 high.
    const std::string made = R"(
        B0: next B1 branch B2
          %0 = ShiftLeft %9, 8
          %1 = Add %0, cb1[4]
          %2 = CompareLessU32 %1, %0
          %3 = BitwiseAnd %2, 1
          %10 = Add cb1[5], %3
          BranchIfFalse L0, %7
        B1: next B2
          %14 = Add %1, 64
        B2: preds B0 B1
          %13 = Phi [B0: %1], [B1: %14]
    )";
    const Case cases[] = {
        {"an offset word added to the low word only", "%4 = Add %1, cb4[2]", "%10", "cb1[4]"},
        {"an offset word first, the high word added to", "%4 = Add cb4[2], %1\n%6 = Add %10, %11", "%6", "cb1[4]"},
        {"the high word made from the other buffer", "%4 = Add %1, cb4[2]\n%6 = Add cb4[3], %11", "%6", "cb4[2]"},
        {"a high word made from neither", "%4 = Add %1, cb4[2]", "%11", nullptr},
        {"a high word made from both", "%4 = Add %1, cb4[2]\n%6 = Add %10, cb4[3]", "%6", nullptr},
        {"two words added, the high word from one", "%4 = Add cb4[2], cb1[4]", "cb1[5]", "cb1[4]"},
        {"two words added, no high word", "%4 = Add cb4[2], cb1[4]", "%11", nullptr},
        {"one word twice", "%4 = Add cb1[4], cb1[4]", "cb1[5]", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SeparateRun run(Gpu, made + c.Ir + "\n%5 = Load.GlobalMemory %4, " + c.High + "\n");
        const std::string text = run.Run();
        if (c.Base != nullptr) {
            // Inline, at the address minus the base: c[4]'s word is an offset.
            EXPECT_EQ(run.BufferWords(), std::vector<std::string>{c.Base});
            EXPECT_NE(text.find(std::string(" = Subtract %")), std::string::npos) << text;
            EXPECT_NE(text.find(std::string(", ") + c.Base + "\n"), std::string::npos) << text;
            EXPECT_NE(text.find("Load.StorageBuffer 1, 0, "), std::string::npos) << text;
            EXPECT_TRUE(Gpu.Reports.empty()) << Gpu.Reports.front();
        } else {
            EXPECT_TRUE(run.BufferWords().empty());
            EXPECT_EQ(run.FunctionNames(), std::vector<std::string>{"LoadMulti"});
            EXPECT_EQ(Gpu.Reports, std::vector<std::string>{"LDG 0x48 AmbiguousStorageBuffer"});
        }
    }
}

// Round a loop, an address that only moves by offsets stays one of its
// entry buffers, tested when the shader runs. One that has a buffer word
// added each time round is made from two buffers' addresses after the first
// round: those rounds decide nothing, and the entry's buffer is tested. With
// two addresses on the way in too, no road gives a buffer: left out.
TEST_F(GlobalToStorageTest, AddressCarriedRoundALoop) {
    struct Case {
        const char* Entry; // the address on the way into the loop
        const char* Step;  // what the loop adds to the address %2 each time round
        const char* Function;
        const char* Report;
    };
    const Case cases[] = {
        {"%9", "%8", "LoadMulti_c1o4", nullptr},
        {"%9", "cb2[0]", "LoadMulti_c1o4", nullptr},
        {"cb2[0]", "cb2[0]", "LoadMulti", "LDG 0x48 AmbiguousStorageBuffer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Entry) + " then " + c.Step);
        SeparateRun run(Gpu, std::string(R"(
            B0: next B1
              %0 = Add cb1[4], )") + c.Entry + R"(
            B1: preds B0 B1 next B2 branch B1
              %2 = Phi [B0: %0], [B1: %3]
              %3 = Add %2, )" + c.Step + R"(
              BranchIfTrue L0, %7
            B2: preds B1
              %4 = Add %2, %8
              %5 = Load.GlobalMemory %4, %6
        )");
        run.Run();
        EXPECT_EQ(run.FunctionNames(), std::vector<std::string>{c.Function});
        if (c.Report == nullptr) {
            EXPECT_TRUE(Gpu.Reports.empty()) << Gpu.Reports.front();
        } else {
            EXPECT_EQ(Gpu.Reports, std::vector<std::string>{c.Report});
        }
    }
}

// An address merged from more buffers than a shader may bind: the buffers
// that get a binding are still tested, the access is reported for the
// rest, and another access of the same merge reuses the function and is
// reported too. When none of them can be had, the access reads 0.
TEST_F(GlobalToStorageTest, MergedAddressPastTheBufferLimit) {
    // Fifteen buffers bound first, by loads of c0[0], c0[2] ... c0[28].
    std::string ir = "B0: next B1 branch B2\n";
    for (int i = 0; i < 15; i++)
        ir += "  %" + std::to_string(100 + i) + " = Load.GlobalMemory cb0[" + std::to_string(2 * i) + "], %99\n";
    ir += R"(
          BranchIfFalse L0, %7
        B1: next B2
        B2: preds B0 B1
          %3 = Phi [B0: cb0[40]], [B1: cb0[30]]
          %11 = Phi [B0: cb0[44]], [B1: cb0[42]]
          %4 = Add %3, %8
          %5 = Load.GlobalMemory %4, %6
          %10 = Load.GlobalMemory %4, %6
          %12 = Load.GlobalMemory %11, %6
    )";
    SeparateRun run(Gpu, ir);
    IR::BasicBlock* merge = run.B.Blocks.back();
    const char* mnemonics[] = {"LDG", "LDG", "LDG"};
    const uint64_t addresses[] = {0x80, 0x88, 0x90};
    IR::INode* access = merge->Operations.First()->ListNext()->ListNext()->ListNext();
    for (int i = 0; i < 3; i++, access = access->ListNext())
        run.Resources.SetGlobalMemoryOrigin(access->AsOperation(), mnemonics[i], addresses[i]);
    GlobalToStorage::RunPass(run.Hfm, run.B.Blocks, run.Resources, Gpu, TargetLanguage::Spirv);
    IR::IrVerifier::Verify(run.B.Blocks);

    // c0[30] got the sixteenth binding, c0[40] none: the function tests c0[30] only.
    EXPECT_EQ(run.BufferWords().size(), 16u);
    EXPECT_EQ(run.BufferWords().back(), "cb0[30]");
    const std::string function = [&] {
        for (const IR::Function* f : run.Functions)
            if (f != nullptr && f->Name == "LoadMulti_c0o30_c0o40") return IR::IrPrinter::PrintFunction(*f);
        return std::string("no function");
    }();
    EXPECT_NE(function.find("Subtract a0, cb0[30]"), std::string::npos) << function;
    EXPECT_EQ(function.find("cb0[40]"), std::string::npos) << function;
    EXPECT_EQ(run.FunctionNames(), std::vector<std::string>{"LoadMulti_c0o30_c0o40"});
    ZV_EXPECT_IR_LINES(run.B.Text(), "%33 = Add %31, %34", "%35 = Call 1, %33, %36", "%38 = Call 1, %33, %36",
                       "%40 = Copy.GlobalMemory 0");
    EXPECT_EQ(Gpu.Reports, (std::vector<std::string>{"LDG 0x80 StorageBufferLimit", "LDG 0x88 StorageBufferLimit",
                                                     "LDG 0x90 StorageBufferLimit"}));
}

// A local word where the addresses of 70 buffers were stored, each on a
// road of its own (70 ifs one after another, each storing one): the load of
// it is tested against the first 16 buffers; the merge remembers at most 64,
// and the access is reported for the rest.
TEST_F(GlobalToStorageTest, MemoryWordOfManyBuffers) {
    std::string ir;
    for (int i = 0; i < 70; i++) {
        const std::string head = std::to_string(2 * i);
        const std::string arm = std::to_string(2 * i + 1);
        const std::string after = std::to_string(2 * i + 2);
        ir += "B" + head + ": next B" + arm + " branch B" + after + "\n  BranchIfFalse L" + std::to_string(i) +
              ", %3\nB" + arm + ": next B" + after + "\n  Store.LocalMemory 0, 3, cb0[" + std::to_string(2 * (69 - i)) +
              "]\n";
    }
    ir += "B140:\n  %0 = Load.LocalMemory 0, 3\n  %1 = Load.GlobalMemory %0, %2\n";
    SeparateRun run(Gpu, ir);
    run.Run();

    const std::vector<std::string> names = run.FunctionNames();
    ASSERT_EQ(names.size(), 1u);
    std::string expectedName = "LoadMulti";
    for (int i = 0; i < 64; i++)
        expectedName += "_c0o" + std::to_string(2 * i);
    EXPECT_EQ(names[0], expectedName);
    const std::vector<std::string> words = run.BufferWords();
    ASSERT_EQ(words.size(), 16u);
    EXPECT_EQ(words.front(), "cb0[0]");
    EXPECT_EQ(words.back(), "cb0[30]");
    EXPECT_EQ(Gpu.Reports, std::vector<std::string>{"LDG 0x48 StorageBufferLimit"});
}

// A loop nest whose every level reloads a word of its own at its head, reads
// through it and stores it back, one further on, at its latch: each word
// merges at the head of its loop and of every loop round it, merges that
// grow with the square of the depth. They are bounded in proportion to the
// function's size: a shallow nest follows every word, a deep one the words
// met first, and past the budget a word is not followed: it holds an address
// not known, so the accesses through it find no buffer and are noted. Returns, level by level, the function its
// access calls.
std::vector<std::string> NestOfWords(StorageGpuAccessor& gpu, int depth) {
    // B0 stores the address in every word; heads B1..B<depth>, latches from
    // the innermost out B<depth+1>..B<2 depth>, then the end.
    auto block = [](int i) { return "B" + std::to_string(i); };
    std::string ir = "B0: next B1\n  %0 = Add %9, cb1[4]\n";
    for (int d = 0; d < depth; d++)
        ir += "  Store.LocalMemory 0, " + std::to_string(4 * d) + ", %0\n";
    for (int d = 0; d < depth; d++) {
        const std::string n = std::to_string(1000 + d);
        ir += block(1 + d) + ": next " + block(2 + d) + "\n  %" + n + " = Load.LocalMemory 0, " +
              std::to_string(4 * d) + "\n  %" + std::to_string(3000 + d) + " = Load.GlobalMemory %" + n + ", %6\n";
    }
    for (int d = depth - 1; d >= 0; d--) {
        const std::string word = std::to_string(4 * d);
        const std::string n = std::to_string(5000 + d);
        const std::string sum = std::to_string(7000 + d);
        ir += block(2 * depth - d) + ": next " + block(2 * depth - d + 1) + " branch " + block(1 + d) + "\n  %" + n +
              " = Load.LocalMemory 0, " + word + "\n  %" + sum + " = Add %" + n + ", 4\n  Store.LocalMemory 0, " +
              word + ", %" + sum + "\n  BranchIfTrue L" + std::to_string(d) + ", %7\n";
    }
    ir += block(2 * depth + 1) + ":\n";
    SeparateRun run(gpu, ir);
    run.Run();
    std::vector<std::string> called;
    for (int d = 0; d < depth; d++) {
        // The head's access, turned into a call of a function made for it.
        const IR::Operation* call = nullptr;
        for (const IR::INode* node : run.B.Blocks.at(static_cast<std::size_t>(1 + d))->Operations) {
            const IR::Operation* op = node->AsOperation();
            if (op != nullptr && op->Inst == Instruction::Call) call = op;
        }
        called.push_back(call == nullptr ? "no call"
                                         : run.Functions.at(static_cast<std::size_t>(call->GetSource(0)->Value))->Name);
    }
    return called;
}

TEST_F(GlobalToStorageTest, WordsPastTheMergeBudget) {
    // Every level's word holds the buffer's address plus 4 times the rounds
    // of its loop: tested against that buffer at run time.
    const std::vector<std::string> shallow = NestOfWords(Gpu, 10);
    EXPECT_EQ(shallow, std::vector<std::string>(10, "LoadMulti_c1o4"));
    const std::vector<std::string> deep = NestOfWords(Gpu, 150);
    const auto followed = static_cast<std::size_t>(std::count(deep.begin(), deep.end(), "LoadMulti_c1o4"));
    EXPECT_GT(followed, 10u);
    EXPECT_LT(followed, 150u);
    // The words met first are followed; the others hold an address not known.
    std::vector<std::string> expected(150, "LoadMulti");
    std::fill(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(followed), "LoadMulti_c1o4");
    EXPECT_EQ(deep, expected);
    // Their accesses are noted (all of them stand at one address here).
    EXPECT_EQ(Gpu.Reports, std::vector<std::string>{"LDG 0x48 NoStorageBuffer"});
}

// A function whose words use up what it may spend on their merges, where
// working out a frontier takes from the same budget. In the entry, a
// buffer's address is stored in word 0 of local memory 0, in `spenders`
// words of local memory 1, then in `words` - 1 more words of local memory
// `wordsMemory`. A chain of `writes` ifs follows, each storing at a word of
// memory 0 not known (any of its words), the first `spenders` also in a word
// of memory 1 each; the entry may skip the chain to the last block, which
// loads every word back and accesses memory through it. Word 0 merges at the
// end of every if, and fits. Each word of memory 1 merges only where its if
// ends and at the last block, but finding those takes a walk down the rest
// of the chain, and these walks use the budget up. Returns, access by
// access, the function it calls or "inline", and the CPU seconds the pass
// took.
std::pair<std::vector<std::string>, double> WordsAfterTheBudgetRunsOut(StorageGpuAccessor& gpu, int words,
                                                                       int spenders, int writes, int wordsMemory) {
    auto block = [](int i) { return "B" + std::to_string(i); };
    const int last = 1 + 2 * writes;
    std::string ir = "B0: next B1 branch " + block(last) + "\n  %0 = Add %9, cb1[4]\n  Store.LocalMemory 0, 0, %0\n";
    for (int s = 0; s < spenders; s++)
        ir += "  Store.LocalMemory 1, " + std::to_string(s) + ", %0\n";
    for (int w = 1; w < words; w++)
        ir += "  Store.LocalMemory " + std::to_string(wordsMemory) + ", " + std::to_string(w) + ", %0\n";
    ir += "  BranchIfFalse L0, %3\n";
    for (int d = 0; d < writes; d++) {
        ir += block(1 + 2 * d) + ": next " + block(2 + 2 * d) + " branch " + block(3 + 2 * d) +
              "\n  BranchIfFalse L" + std::to_string(1 + d) + ", %3\n" + block(2 + 2 * d) + ": next " +
              block(3 + 2 * d) + "\n  Store.LocalMemory 0, %8, %5\n";
        if (d < spenders)
            ir += "  Store.LocalMemory 1, " + std::to_string(d) + ", %0\n";
    }
    ir += block(last) + ":\n";
    auto reload = [&](int memory, int word) {
        const std::string loaded = "%" + std::to_string(100000 + 100000 * memory + word);
        ir += "  " + loaded + " = Load.LocalMemory " + std::to_string(memory) + ", " + std::to_string(word) + "\n";
        ir += "  %" + std::to_string(500000 + 100000 * memory + word) + " = Load.GlobalMemory " + loaded + ", %6\n";
    };
    reload(0, 0);
    for (int s = 0; s < spenders; s++)
        reload(1, s);
    for (int w = 1; w < words; w++)
        reload(wordsMemory, w);
    SeparateRun run(gpu, ir);
    timespec start{};
    timespec end{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    GlobalToStorage::RunPass(run.Hfm, run.B.Blocks, run.Resources, gpu, TargetLanguage::Spirv);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    const double seconds =
        static_cast<double>(end.tv_sec - start.tv_sec) + 1e-9 * static_cast<double>(end.tv_nsec - start.tv_nsec);
    std::vector<std::string> accesses;
    for (const IR::INode* node : run.B.Blocks.back()->Operations) {
        const IR::Operation* op = node->AsOperation();
        if (op != nullptr && op->Inst == Instruction::Call)
            accesses.push_back(run.Functions.at(static_cast<std::size_t>(op->GetSource(0)->Value))->Name);
        else if (op != nullptr && op->StorageKind == StorageKind::StorageBuffer)
            accesses.push_back("inline");
    }
    return {accesses, seconds};
}

// Once the budget is used up, the words of memory 0 after word 0 do not fit
// (their merges would stand at every if's end) and are not followed, and
// finding that out costs nothing: they add only their own code's worth of
// work. The same words in a memory that nothing writes whole take as long
// (they need no merge, so they fit even then), where a walk of all the
// merges a word would need, for every word left out, took several times as
// long (the words times the ifs).
TEST_F(GlobalToStorageTest, WordsPastTheMergeBudgetCostNoWalk) {
    const int words = 8000;
    const int spenders = 64;
    const auto [all, allSeconds] = WordsAfterTheBudgetRunsOut(Gpu, words, spenders, words, 0);
    ASSERT_EQ(all.size(), static_cast<std::size_t>(words + spenders));
    // Word 0 is followed, the words of memory 1 (each inline) until their
    // walks use the budget up, and no word of memory 0 after them.
    const auto spent = all.begin() + 1 + spenders;
    const auto inlined = std::count(all.begin() + 1, spent, "inline");
    EXPECT_EQ(all[0], "LoadMulti_c1o4");
    EXPECT_GT(inlined, 0);
    EXPECT_LT(inlined, spenders);
    EXPECT_TRUE(std::is_partitioned(all.begin() + 1, spent, [](const std::string& a) { return a == "inline"; }));
    EXPECT_TRUE(std::all_of(spent, all.end(), [](const std::string& a) { return a == "LoadMulti"; }));
    const auto [apart, apartSeconds] = WordsAfterTheBudgetRunsOut(Gpu, words, spenders, words, 2);
    ASSERT_EQ(apart.size(), all.size());
    EXPECT_TRUE(std::equal(all.begin(), spent, apart.begin()));
    EXPECT_TRUE(std::all_of(apart.begin() + (spent - all.begin()), apart.end(),
                            [](const std::string& a) { return a == "inline"; }));

    // The best of three tries of each, taken in turn, so that a slow machine
    // or one whose load changes while the test runs does not fail it.
    double best = allSeconds;
    double bestApart = apartSeconds;
    for (int t = 0; t < 2; t++) {
        best = std::min(best, WordsAfterTheBudgetRunsOut(Gpu, words, spenders, words, 0).second);
        bestApart = std::min(bestApart, WordsAfterTheBudgetRunsOut(Gpu, words, spenders, words, 2).second);
    }
    EXPECT_LT(best, 3 * bestApart) << "in memory 0: " << best << " s, in memory 2: " << bestApart << " s";
}

// An address of more buffers than a set keeps (70, each stored in one local
// word on a road of its own; the set keeps the 64 smallest) is tested
// against every buffer the shader binds first: here cb0[300], which the
// set cuts but which an access further on binds. That access binds first,
// though it comes later; the rest of the 16 bindings go to the buffers kept,
// and the access is reported for those past the limit.
TEST_F(GlobalToStorageTest, AddressOfMoreBuffersThanKeptTestsTheShadersBuffers) {
    std::string ir;
    for (int i = 0; i < 70; i++) {
        const std::string head = std::to_string(2 * i);
        const std::string arm = std::to_string(2 * i + 1);
        const std::string after = std::to_string(2 * i + 2);
        ir += "B" + head + ": next B" + arm + " branch B" + after + "\n  BranchIfFalse L" + std::to_string(i) +
              ", %3\nB" + arm + ": next B" + after + "\n  Store.LocalMemory 0, 3, cb0[" + std::to_string(2 * i) + "]\n";
    }
    ir += "B140:\n  %0 = Load.LocalMemory 0, 3\n  %1 = Load.GlobalMemory %0, %2\n"
          "  %4 = Load.GlobalMemory cb0[300], %2\n";
    SeparateRun run(Gpu, ir);
    IR::Operation* access = run.B.Blocks.back()->Operations.First()->ListNext()->AsOperation();
    run.Resources.SetGlobalMemoryOrigin(access, "LDG", 0x48);
    GlobalToStorage::RunPass(run.Hfm, run.B.Blocks, run.Resources, Gpu, TargetLanguage::Spirv);
    IR::IrVerifier::Verify(run.B.Blocks);

    const std::vector<std::string> words = run.BufferWords();
    ASSERT_EQ(words.size(), 16u);
    EXPECT_EQ(words.front(), "cb0[300]");
    EXPECT_EQ(words.back(), "cb0[28]");
    const std::vector<std::string> names = run.FunctionNames();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind("LoadMulti_c0o300_c0o0_c0o2_", 0), 0u) << names[0];
    EXPECT_NE(run.B.Text().find("Load.StorageBuffer 1, 0, "), std::string::npos);
    EXPECT_EQ(Gpu.Reports, std::vector<std::string>{"LDG 0x48 StorageBufferLimit"});
}

// Many accesses along one growing sum (address k is address k - 1 plus an
// index, 20,000 adds deep at the end) are all found, without a recursion as
// deep as the sum. (That the cost stays linear, each sum walked once, is
// the scaling check's gaddrchain shape.)
TEST_F(GlobalToStorageTest, LongSumSharedByManyAccesses) {
    constexpr int count = 20000;
    std::string ir = "B0:\n  %1 = Add %0, cb1[4]\n";
    for (int k = 1; k <= count; k++) {
        const std::string address = "%" + std::to_string(2 * k + 1);
        ir += "  " + address + " = Add %" + std::to_string(2 * k - 1) + ", %100000\n";
        ir += "  Store.GlobalMemory " + address + ", %100001, " + std::to_string(k) + "\n";
    }
    B.ParseBlocks(ir);

    GlobalToStorage::RunPass(Hfm, B.Blocks, Resources, Gpu, TargetLanguage::Spirv);

    const std::string text = B.Text();
    std::size_t stores = 0;
    for (std::size_t at = text.find("Store.StorageBuffer 1, 0, "); at != std::string::npos;
         at = text.find("Store.StorageBuffer 1, 0, ", at + 1)) {
        stores++;
    }
    EXPECT_EQ(stores, static_cast<std::size_t>(count));
    EXPECT_TRUE(Gpu.Messages.empty());
}

// The accesses the pass leaves out are reported by the guest instruction the
// emitters recorded for them, each instruction once (a vector store's words
// share theirs), with why: no buffer found, or one past the 16 a shader may
// bind. An access of no recorded instruction is not reported.
TEST_F(GlobalToStorageTest, LeftOutAccessesAreReportedOncePerInstruction) {
    std::string ir = "B0:\n";
    for (int i = 0; i < 16; i++) {
        ir += "  %" + std::to_string(i) + " = Load.GlobalMemory cb0[" + std::to_string(2 * i) + "], %100\n";
    }
    ir += R"(
          Store.GlobalMemory %50, %100, 1
          Store.GlobalMemory %51, %100, 2
          %16 = Load.GlobalMemory %52, %100
          Store.GlobalMemory cb0[40], %100, 3
          Store.GlobalMemory cb0[42], %100, 4
          %17 = AtomicAdd.GlobalMemory cb0[44], %100, 1
    )";
    B.ParseBlocks(ir);
    // What the emitters record: STG.B64 at 0x90 (two stores), LDG at 0x98,
    // STG at 0xA8; the second-to-last store and the atomic come from no
    // instruction.
    const int firstLeftOut = 16;
    const char* mnemonics[] = {"STG", "STG", "LDG", "STG"};
    const uint64_t addresses[] = {0x90, 0x90, 0x98, 0xA8};
    for (int i = 0; i < 4; i++)
        Resources.SetGlobalMemoryOrigin(At(firstLeftOut + i), mnemonics[i], addresses[i]);

    Run();

    EXPECT_EQ(Gpu.Reports, (std::vector<std::string>{"STG 0x90 NoStorageBuffer", "LDG 0x98 NoStorageBuffer",
                                                     "STG 0xA8 StorageBufferLimit"}));
    EXPECT_EQ(Gpu.Messages.size(), 6u);
}

TEST_F(GlobalToStorageTest, SmallAtomicIsNotImplemented) {
    B.ParseBlocks(R"(
        B0:
          %0 = AtomicAdd.GlobalMemoryU8 cb1[4], %1, 1
    )");
    EXPECT_THROW(Run(), Common::NotImplementedException);
}

} // namespace
} // namespace Zerivox::Graphics::Shader::Translation::Optimizations
