/*
 * Stands in for the GPU accessor in translation tests: every query returns a public field or a
 * fixed constant that the test sets before translating. Code reads view the Code vector from a
 * word index, and constant buffer 1 reads index Cb1 by byte offset. All four binding allocators
 * draw on the single NextBinding counter, so buffer, texture and image bindings are numbered from
 * one sequence. Log messages and omission reports are appended in call order so assertions can
 * read them afterwards.
 */
#pragma once
// A scripted IGpuAccessor for translator unit tests: code words and answers
// are plain fields; binding allocation counts from 1 like the tool's host,
// and log messages are kept for inspection.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Common/HexFormat.h"
#include "Zerivox.Graphics.Shader/IGpuAccessor.h"

namespace Zerivox::Graphics::Shader::Testing {

class FakeGpuAccessor : public IGpuAccessor {
  public:
    std::vector<uint64_t> Code;
    std::vector<int32_t> Cb1;
    GpuGraphicsState GraphicsState{};
    SamplerType SamplerTypeAnswer = SamplerType::Texture2D;
    TextureFormat TextureFormatAnswer = TextureFormat::R32Uint;
    int32_t SharedMemorySize = 0;
    int32_t WorkgroupSize[3] = {1, 1, 1};
    bool TransformFeedbackEnabled = false;
    // Varying locations per transform feedback buffer, indexes 0 to 3. The query returns a span
    // over the stored vector, so the span stays valid only while that vector is left unchanged.
    std::array<std::vector<uint8_t>, 4> TransformFeedbackLocations;
    std::array<int32_t, 4> TransformFeedbackStrides{};
    bool Float64 = true;
    bool ReducedPrecision = false;
    int32_t SubgroupSize = 32;
    // The next number any allocator hands out. It starts at 1 and moves by one for each buffer
    // binding and by count for each texture or image binding.
    int32_t NextBinding = 1;
    std::vector<std::string> Messages;

    // The address is in bytes and each code word is 8 bytes, so 0x48 starts at Code[9]. An address
    // whose word equals Code.size() yields an empty span rather than throwing; only words beyond
    // that throw. The size argument is ignored, and the span runs to the end of Code.
    std::span<const uint64_t> GetCode(uint64_t address, int32_t) override {
        uint64_t word = address / 8;
        if (word > Code.size()) {
            throw Common::ArgumentOutOfRangeException("address");
        }
        return std::span<const uint64_t>(Code).subspan(static_cast<std::size_t>(word));
    }
    // Offsets are in bytes over 32-bit entries, so offset 8 reads Cb1[2]. Negative offsets and
    // offsets past the vector read 0 instead of failing. The sign test is needed because -3 / 4
    // truncates to index 0.
    int32_t ConstantBuffer1Read(int32_t offset) override {
        auto index = static_cast<std::size_t>(offset / 4);
        return offset >= 0 && index < Cb1.size() ? Cb1[index] : 0;
    }
    SamplerType QuerySamplerType(int32_t, int32_t) override { return SamplerTypeAnswer; }
    TextureFormat QueryTextureFormat(int32_t, int32_t) override { return TextureFormatAnswer; }
    GpuGraphicsState QueryGraphicsState() override { return GraphicsState; }
    int32_t QueryComputeSharedMemorySize() override { return SharedMemorySize; }
    bool QueryTransformFeedbackEnabled() override { return TransformFeedbackEnabled; }
    // at() throws std::out_of_range for a buffer index outside 0 to 3. A negative index becomes a
    // huge size_t and throws too.
    std::span<const uint8_t> QueryTransformFeedbackVaryingLocations(int32_t bufferIndex) override {
        return TransformFeedbackLocations.at(static_cast<std::size_t>(bufferIndex));
    }
    bool QueryHostSupportsShaderFloat64() override { return Float64; }
    // Gather bias precision, unaligned storage buffers and the 16-byte storage buffer alignment
    // are fixed answers, with no field to change them.
    int32_t QueryHostGatherBiasPrecision() override { return 0; }
    bool QueryHostReducedPrecision() override { return ReducedPrecision; }
    bool QueryHasUnalignedStorageBuffer() override { return false; }
    int32_t QueryHostStorageBufferOffsetAlignment() override { return 16; }
    int32_t QueryHostSubgroupSize() override { return SubgroupSize; }
    int32_t QueryWorkgroupSizeX() override { return WorkgroupSize[0]; }
    int32_t QueryWorkgroupSizeY() override { return WorkgroupSize[1]; }
    int32_t QueryWorkgroupSizeZ() override { return WorkgroupSize[2]; }
    int32_t QueryTransformFeedbackBufferStride(int32_t bufferIndex) override {
        return TransformFeedbackStrides.at(static_cast<std::size_t>(bufferIndex));
    }
    // Buffer bindings take one number each, whatever the argument.
    int32_t AllocateConstantBufferBinding(int32_t) override { return NextBinding++; }
    int32_t AllocateStorageBufferBinding(int32_t) override { return NextBinding++; }
    // Texture and image bindings reserve a block of count numbers through Take.
    int32_t AllocateTextureBinding(int32_t count) override { return Take(count); }
    int32_t AllocateImageBinding(int32_t count) override { return Take(count); }
    void Log(std::string_view message) override { Messages.emplace_back(message); }
    // The reports of instructions left out, in order: "PRMT 0x8" for one
    // without a translation, "STG 0x90 StorageBufferLimit" (or
    // NoStorageBuffer, AmbiguousStorageBuffer, NoStorageBufferOnUnknownRoads)
    // for a global memory access, "TEXB 0x48 Bindless" for a bindless access.
    std::vector<std::string> Reports;
    void ReportUntranslated(std::string_view name, uint64_t address) override {
        Reports.push_back(std::string(name) + " 0x" + Hex(address));
    }
    void ReportGlobalMemoryOmitted(std::string_view name, uint64_t address, GlobalMemoryOmission reason) override {
        // A value outside the four handled reasons still produces a report, with this text marking
        // it.
        const char* why = " (no such reason)";
        switch (reason) {
        case GlobalMemoryOmission::NoStorageBuffer:
            why = " NoStorageBuffer";
            break;
        case GlobalMemoryOmission::StorageBufferLimit:
            why = " StorageBufferLimit";
            break;
        case GlobalMemoryOmission::AmbiguousStorageBuffer:
            why = " AmbiguousStorageBuffer";
            break;
        case GlobalMemoryOmission::NoStorageBufferOnUnknownRoads:
            why = " NoStorageBufferOnUnknownRoads";
            break;
        }
        Reports.push_back(std::string(name) + " 0x" + Hex(address) + why);
    }
    void ReportBindlessOmitted(std::string_view name, uint64_t address) override {
        Reports.push_back(std::string(name) + " 0x" + Hex(address) + " Bindless");
    }

  private:
    static std::string Hex(uint64_t value) { return Common::ToHex(value); }
    // Returns the first number of the block and advances past it: with NextBinding 1, Take(4)
    // returns 1 and leaves 5 for the next caller. A count of 0 returns the same number that the
    // next allocation will get.
    int32_t Take(int32_t count) {
        int32_t first = NextBinding;
        NextBinding += count;
        return first;
    }
};

} // namespace Zerivox::Graphics::Shader::Testing
