/*
 * Tests for the resource manager that turns a shader's constant buffers, storage buffers,
 * textures, images and memories into numbered bindings. Each test builds a manager over a fake GPU
 * accessor that hands out binding numbers, registers resources through the Get/TryGet binding
 * calls, and then checks two views that must agree: the declarations in Properties() and the
 * descriptor lists given to the host. Some tests use a scripted accessor that repeats chosen
 * numbers, so that several entries can share a binding. A shared checker then compares every
 * lookup by binding with a walk over the used-texture and used-image tables.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FakeGpuAccessor.h"
#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/Translation/ResourceManager.h"

using namespace Zerivox::Graphics::Shader;
using namespace Zerivox::Graphics::Shader::Translation;
using Zerivox::Graphics::Shader::IntermediateRepresentation::Instruction;
using Zerivox::Graphics::Shader::IntermediateRepresentation::TextureFlags;

namespace {

// Builds a manager for one stage on a fresh fake accessor, with the same reservations in every
// test that uses it.
struct Fixture {
    Testing::FakeGpuAccessor accessor;
    // Declared after accessor, so the accessor is built before the manager's constructor receives
    // it and is destroyed after the manager.
    ResourceManager manager;

    explicit Fixture(ShaderStage stage) : manager(stage, accessor, ResourceReservations(false, true)) {}

    std::string TextureName(SetBindingPair pair) const { return manager.Properties().Textures().At(pair).Name; }
    std::string ImageName(SetBindingPair pair) const { return manager.Properties().Images().At(pair).Name; }
};

} // namespace

// Constant-buffer bindings come in first-use order, while the descriptor list is ordered by slot.
TEST(ResourceManagerTests, ConstantBuffersBindInFirstUseButDescribeBySlot) {
    Fixture f(ShaderStage::Fragment);
    // Slot 3 is asked for first and gets binding 1. Slot 1 gets 2. Asking for slot 3 again returns
    // the cached 1 and allocates nothing.
    EXPECT_EQ(f.manager.GetConstantBufferBinding(3), 1);
    EXPECT_EQ(f.manager.GetConstantBufferBinding(1), 2);
    EXPECT_EQ(f.manager.GetConstantBufferBinding(3), 1);

    const auto& buffers = f.manager.Properties().ConstantBuffers();
    ASSERT_EQ(buffers.Count(), 3u);
    // The support buffer is always declared before any slot's buffer, so slot buffers start at
    // item 1.
    EXPECT_EQ(buffers.ItemAt(0).second.Name, "support_buffer");
    EXPECT_EQ(buffers.ItemAt(1).second.Name, "fp_c3");
    EXPECT_EQ(buffers.ItemAt(2).second.Name, "fp_c1");
    const StructureField& data = buffers.ItemAt(1).second.Type.Fields.at(0);
    EXPECT_EQ(data.Name, "data");
    EXPECT_EQ(data.Type, AggregateType::Array | AggregateType::Vector4 | AggregateType::FP32);
    // Each slot buffer is declared as one field of 4096 FP32 vec4 elements.
    EXPECT_EQ(data.ArrayLength, 4096);

    // Only what the final program still reads becomes a descriptor.
    EXPECT_TRUE(f.manager.GetConstantBufferDescriptors().empty());
    f.manager.SetUsedConstantBufferBinding(1);
    f.manager.SetUsedConstantBufferBinding(2);
    // Binding 0 is marked used here too, yet it gets no descriptor: only slot buffers are
    // described.
    f.manager.SetUsedConstantBufferBinding(0);
    std::vector<BufferDescriptor> descriptors = f.manager.GetConstantBufferDescriptors();
    ASSERT_EQ(descriptors.size(), 2u);
    // Binding 2 (slot 1) comes before binding 1 (slot 3) because the list follows slot order.
    EXPECT_EQ(descriptors[0], BufferDescriptor(0, 2, 1));
    EXPECT_EQ(descriptors[1], BufferDescriptor(0, 1, 3));

    int32_t slot = -1;
    EXPECT_TRUE(f.manager.TryGetConstantBufferSlot(2, slot));
    EXPECT_EQ(slot, 1);
    // For a binding with no slot, such as the support buffer's 0, the lookup fails and writes 0 to
    // its output.
    EXPECT_FALSE(f.manager.TryGetConstantBufferSlot(0, slot));
    EXPECT_EQ(slot, 0);
}

// A constant buffer whose only load a pass made unused keeps its binding but
// must not stay declared: the host binds only what the descriptors list.
TEST(ResourceManagerTests, UnusedConstantBuffersAreNoLongerDeclared) {
    Fixture f(ShaderStage::Fragment);
    EXPECT_EQ(f.manager.GetConstantBufferBinding(3), 1);
    EXPECT_EQ(f.manager.GetConstantBufferBinding(1), 2);
    f.manager.SetUsedConstantBufferBinding(2);
    // Binding 1 (slot 3) was never marked used, so its declaration is removed. The support buffer
    // stays even though it is unmarked.
    f.manager.RemoveUnusedConstantBufferDeclarations();
    const auto& buffers = f.manager.Properties().ConstantBuffers();
    ASSERT_EQ(buffers.Count(), 2u);
    EXPECT_EQ(buffers.ItemAt(0).second.Name, "support_buffer");
    EXPECT_EQ(buffers.ItemAt(1).second.Name, "fp_c1");
    ASSERT_EQ(f.manager.GetConstantBufferDescriptors().size(), 1u);
    // The remaining buffer keeps binding 2; removal renumbers nothing.
    EXPECT_EQ(f.manager.GetConstantBufferDescriptors()[0], BufferDescriptor(0, 2, 1));
}

TEST(ResourceManagerTests, ConstantBufferSlotOutsideTableIsATypedError) {
    Fixture f(ShaderStage::Compute);
    // Valid slots are 0 through 17. Both rejected calls throw before allocating, so slot 17 still
    // gets the first binding, 1.
    EXPECT_THROW(f.manager.GetConstantBufferBinding(18), Zerivox::Common::ArgumentOutOfRangeException);
    EXPECT_THROW(f.manager.GetConstantBufferBinding(-1), Zerivox::Common::ArgumentOutOfRangeException);
    EXPECT_EQ(f.manager.GetConstantBufferBinding(17), 1);
}

TEST(ResourceManagerTests, StorageBuffers) {
    Fixture f(ShaderStage::Compute);
    int32_t binding = -1;
    EXPECT_TRUE(f.manager.TryGetStorageBufferBinding(0, 0x110, false, binding));
    EXPECT_EQ(binding, 1);
    // The same slot and offset with the write flag set finds the existing binding. The write usage
    // is recorded and kept by later read-only calls, as the Write flag in the first descriptor
    // shows.
    EXPECT_TRUE(f.manager.TryGetStorageBufferBinding(0, 0x110, true, binding));
    EXPECT_TRUE(f.manager.TryGetStorageBufferBinding(0, 0x110, false, binding));
    EXPECT_EQ(binding, 1);
    EXPECT_EQ(f.manager.Properties().StorageBuffers().At(1).Name, "cp_s0");
    const StructureField& data = f.manager.Properties().StorageBuffers().At(1).Type.Fields.at(0);
    EXPECT_EQ(data.Type, AggregateType::Array | AggregateType::U32);
    // Storage buffers are unsized U32 arrays, so ArrayLength is 0.
    EXPECT_EQ(data.ArrayLength, 0);

    // The key keeps only the low 8 bits of the slot and 16 of the offset.
    EXPECT_TRUE(f.manager.TryGetStorageBufferBinding(0x103, 0x12340, false, binding));
    // Slot 0x103 keeps its low byte and becomes 3. Offset 0x12340 keeps its low 16 bits and
    // becomes 0x2340. Because this new key differs from (0, 0x110), it gets binding 2.
    EXPECT_EQ(binding, 2);
    std::vector<BufferDescriptor> descriptors = f.manager.GetStorageBufferDescriptors();
    ASSERT_EQ(descriptors.size(), 2u);
    EXPECT_EQ(descriptors[0], BufferDescriptor(0, 1, 0, 0, 0x110, BufferUsageFlags::Write));
    // The second descriptor records the truncated values, slot 3 and offset 0x2340, and no write
    // usage.
    EXPECT_EQ(descriptors[1], BufferDescriptor(0, 2, 1, 3, 0x2340, BufferUsageFlags::None));

    // Fourteen more distinct offsets bring the table to 16 buffers, the most the manager accepts.
    for (int32_t i = 2; i < 16; i++) {
        EXPECT_TRUE(f.manager.TryGetStorageBufferBinding(1, i * 8, false, binding));
    }
    // A new key beyond the limit fails and sets the output binding to 0. The failure adds no
    // descriptor.
    EXPECT_FALSE(f.manager.TryGetStorageBufferBinding(1, 0x800, true, binding));
    EXPECT_EQ(binding, 0);
    EXPECT_EQ(f.manager.GetStorageBufferDescriptors().size(), 16u);
    // A full table still answers for keys it already holds.
    EXPECT_TRUE(f.manager.TryGetStorageBufferBinding(0, 0x110, false, binding));
    EXPECT_EQ(binding, 1);
}

TEST(ResourceManagerTests, TextureAndImageNames) {
    struct Case {
        ShaderStage stage;
        bool image;
        int32_t cbufSlot, handle, arrayLength;
        SamplerType type;
        TextureFormat format;
        const char* name;
    };
    // Names join a stage prefix (vp, fp, cp, gp) with a kind: t for a typed texture, s for
    // SamplerType::None, i for an image, ib for an image buffer. Textures with an array length
    // above 1 carry a type suffix such as 2da. Slot -1 shows as tcb, other slots as cb followed by
    // the slot number. The handle is in uppercase hex. Image names end with an underscore and a
    // format suffix, which is empty for Unknown.
    const Case cases[] = {
        {ShaderStage::Vertex, false, -1, 0x1F, 1, SamplerType::Texture2D, TextureFormat::Unknown, "vp_t_tcb_1F"},
        {ShaderStage::Vertex, false, -1, 0x1F, 1, SamplerType::None, TextureFormat::Unknown, "vp_s_tcb_1F"},
        {ShaderStage::Fragment, false, 2, 0x10, 1, SamplerType::Texture3D, TextureFormat::Unknown, "fp_t_cb2_10"},
        {ShaderStage::Fragment, false, 4, 0xAB, 1, SamplerType::None, TextureFormat::Unknown, "fp_s_cb4_AB"},
        {ShaderStage::Fragment, false, 2, 0x10, 4, SamplerType::Texture2D | SamplerType::Array, TextureFormat::Unknown,
         "fp_t2da_cb2_10"},
        {ShaderStage::Compute, true, 2, 0x5, 1, SamplerType::Texture2D, TextureFormat::Unknown, "cp_i_cb2_5_"},
        {ShaderStage::Compute, true, -1, 0x5, 1, SamplerType::Texture2D, TextureFormat::R32Uint, "cp_i_tcb_5_r32ui"},
        {ShaderStage::Geometry, true, 1, 0x7, 2, SamplerType::TextureBuffer, TextureFormat::Unknown, "gp_ib_cb1_7_"},
    };
    for (const Case& c : cases) {
        Fixture f(c.stage);
        SetBindingPair pair = f.manager.GetTextureOrImageBinding(c.cbufSlot, c.handle, c.arrayLength, c.type, c.format,
                                                                 c.image, false, false, true, false, false);
        // The image flag decides which table the returned pair belongs to.
        EXPECT_EQ(c.image ? f.ImageName(pair) : f.TextureName(pair), c.name);
    }
    // A stage value outside those the prefix function names gives "invalid".
    EXPECT_STREQ(ResourceManager::GetShaderStagePrefix(static_cast<ShaderStage>(6)), "invalid");
}

TEST(ResourceManagerTests, TextureBindingsMergesAndDescriptorOrder) {
    Fixture f(ShaderStage::Fragment);
    // A size query guesses the type; a later sample states it.
    SetBindingPair query = f.manager.GetTextureOrImageBinding(Instruction::TextureQuerySize, SamplerType::Texture1D,
                                                              TextureFormat::R8Unorm, TextureFlags::None, 2, 0x20);
    SetBindingPair array =
        f.manager.GetTextureOrImageBinding(Instruction::TextureSample, SamplerType::Texture2D | SamplerType::Array,
                                           TextureFormat::Unknown, TextureFlags::None, 2, 0x10, 4);
    SetBindingPair sample = f.manager.GetTextureOrImageBinding(Instruction::TextureSample, SamplerType::Texture2D,
                                                               TextureFormat::Unknown, TextureFlags::None, 2, 0x20);
    // A store to the same slot and handle goes to the image table. It still draws its number from
    // the same accessor counter, so it gets 6, after the array's 2 through 5.
    SetBindingPair image = f.manager.GetTextureOrImageBinding(Instruction::ImageStore, SamplerType::Texture2D,
                                                              TextureFormat::R32Float, TextureFlags::Coherent, 2, 0x20);
    SetBindingPair later = f.manager.GetTextureOrImageBinding(Instruction::TextureSample, SamplerType::Texture3D,
                                                              TextureFormat::Unknown, TextureFlags::None, 3, 0x1);
    EXPECT_EQ(query, SetBindingPair(0, 1));
    EXPECT_EQ(array, SetBindingPair(0, 2)); // takes bindings 2-5
    EXPECT_EQ(sample, query);
    EXPECT_EQ(image, SetBindingPair(0, 6)); // a separate table from the textures
    EXPECT_EQ(later, SetBindingPair(0, 7));

    std::vector<TextureDescriptor> textures = f.manager.GetTextureDescriptors();
    // The list holds three textures: the two plain ones in first-addition order (bindings 1 and
    // 7), then the array at binding 2.
    ASSERT_EQ(textures.size(), 3u);
    // The guessed 1D type made the query's flags say "no render scale"; flags
    // only accumulate.
    const TextureUsageFlags queried = TextureUsageFlags::NeedsScaleValue | TextureUsageFlags::ResScaleUnsupported;
    // The sample's accurate 2D type replaced the query's 1D guess, but the flags from the query
    // remain.
    EXPECT_EQ(textures[0],
              TextureDescriptor(0, 1, SamplerType::Texture2D, TextureFormat::Unknown, 2, 0x20, 1, false, queried));
    EXPECT_EQ(textures[1].Binding, 7);
    EXPECT_EQ(textures[2], TextureDescriptor(0, 2, SamplerType::Texture2D | SamplerType::Array, TextureFormat::Unknown,
                                             2, 0x10, 4, false, TextureUsageFlags::None));
    // Passing false leaves out array entries: 3 descriptors minus the one array gives 2.
    EXPECT_EQ(f.manager.GetTextureDescriptors(false).size(), 2u);

    std::vector<TextureDescriptor> images = f.manager.GetImageDescriptors();
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].Format, TextureFormat::R32Float);
    // The store adds ImageStore. The Coherent access flag adds ImageCoherent.
    EXPECT_EQ(images[0].Flags, TextureUsageFlags::NeedsScaleValue | TextureUsageFlags::ResScaleUnsupported |
                                   TextureUsageFlags::ImageStore | TextureUsageFlags::ImageCoherent);

    // Once accurate, a later guess does not change the type.
    f.manager.GetTextureOrImageBinding(Instruction::Lod, SamplerType::TextureCube, TextureFormat::Unknown,
                                       TextureFlags::None, 2, 0x20);
    EXPECT_EQ(f.manager.GetTextureDescriptors()[0].Type, SamplerType::Texture2D);

    // Declarations agree with descriptors, whatever the order of accesses.
    for (const TextureDescriptor& d : f.manager.GetTextureDescriptors()) {
        const StructuredIr::TextureDefinition& declared =
            f.manager.Properties().Textures().At(SetBindingPair(d.Set, d.Binding));
        EXPECT_EQ(declared.Type, d.Type);
        EXPECT_EQ(declared.Flags, d.Flags);
        EXPECT_EQ(declared.ArrayLength, d.ArrayLength);
    }
    EXPECT_EQ(f.manager.Properties().Textures().At(SetBindingPair(0, 1)).Flags, queried);
    EXPECT_EQ(f.manager.Properties().Textures().At(SetBindingPair(0, 1)).Name, "fp_t_cb2_20");

    int32_t slot = 0, handle = 0;
    // Binding 7 resolves to the slot 3, handle 0x1 texture. Binding 6 holds only an image, so the
    // texture lookup fails.
    EXPECT_TRUE(f.manager.TryGetCbufSlotAndHandleForTexture(7, slot, handle));
    EXPECT_EQ(slot, 3);
    EXPECT_EQ(handle, 1);
    EXPECT_FALSE(f.manager.TryGetCbufSlotAndHandleForTexture(6, slot, handle));
    // An array check only looks in the table named by its flag. Binding 2 is an array of textures,
    // but no image has that binding.
    EXPECT_TRUE(f.manager.IsArrayOfTexturesOrImages(2, false));
    EXPECT_FALSE(f.manager.IsArrayOfTexturesOrImages(1, false));
    EXPECT_FALSE(f.manager.IsArrayOfTexturesOrImages(2, true));
    // A binding absent from the list gives index -1.
    EXPECT_EQ(ResourceManager::FindDescriptorIndex(textures, 99), -1);
}

namespace {

// A host that hands out the bindings it is given, in order (the same number
// twice if so told), then counts on from the last.
class ListedBindings : public Testing::FakeGpuAccessor {
  public:
    std::vector<int32_t> Bindings;
    // Both allocators share one script and one counter, so textures and images draw from the same
    // sequence.
    int32_t AllocateTextureBinding(int32_t count) override { return Next(count); }
    int32_t AllocateImageBinding(int32_t count) override { return Next(count); }

  private:
    // Listed numbers are returned first, whatever count is asked for. After the list runs out,
    // count consecutive numbers are reserved from NextBinding. Example: with NextBinding 8, a
    // request for 2 returns 8 and leaves the counter at 10.
    int32_t Next(int32_t count) {
        if (_taken < Bindings.size())
            return Bindings[_taken++];
        const int32_t first = NextBinding;
        NextBinding += count;
        return first;
    }
    std::size_t _taken = 0;
};

// The lookups by binding against the tables walked in order: the first
// entry of a binding decides, and a render-scale index is the binding's
// place in the descriptor lists.
void ExpectLookupsMatchTables(const ResourceManager& manager, int32_t bindings) {
    // Finds the entry a lookup by binding should report: the first table entry with that binding,
    // or null when there is none.
    auto first = [](const ResourceManager::TextureTable& table, int32_t binding) {
        const ResourceManager::TextureInfo* found = nullptr;
        for (const auto& [info, meta] : table) {
            if (meta.Binding == binding) {
                found = &info;
                break;
            }
        }
        return found;
    };
    const std::vector<TextureDescriptor> textures = manager.GetTextureDescriptors(true);
    const std::vector<TextureDescriptor> images = manager.GetImageDescriptors(true);
    const auto plainTextures = static_cast<int32_t>(manager.GetTextureDescriptors(false).size());
    // Walks from -1 to bindings inclusive, so an absent or negative binding is checked as well.
    for (int32_t binding = -1; binding <= bindings; binding++) {
        SCOPED_TRACE("binding " + std::to_string(binding));
        const ResourceManager::TextureInfo* texture = first(manager.UsedTextures(), binding);
        const ResourceManager::TextureInfo* image = first(manager.UsedImages(), binding);
        int32_t slot = -1, handle = -1;
        // On a miss the lookup must write 0 to both slot and handle.
        EXPECT_EQ(manager.TryGetCbufSlotAndHandleForTexture(binding, slot, handle), texture != nullptr);
        EXPECT_EQ(slot, texture != nullptr ? texture->CbufSlot : 0);
        EXPECT_EQ(handle, texture != nullptr ? texture->Handle : 0);
        // Any array length other than 1 counts as an array, judged only by the first entry of the
        // binding.
        EXPECT_EQ(manager.IsArrayOfTexturesOrImages(binding, false), texture != nullptr && texture->ArrayLength != 1);
        EXPECT_EQ(manager.IsArrayOfTexturesOrImages(binding, true), image != nullptr && image->ArrayLength != 1);
        EXPECT_EQ(manager.GetRenderScaleIndex(binding, false), ResourceManager::FindDescriptorIndex(textures, binding));
        // Image indices follow all plain texture descriptors. For a binding with no image,
        // FindDescriptorIndex gives -1, so the expected value is plainTextures - 1.
        EXPECT_EQ(manager.GetRenderScaleIndex(binding, true),
                  plainTextures + ResourceManager::FindDescriptorIndex(images, binding));
    }
}

} // namespace

// Lookups by binding stay in step with the tables as entries are added
// (arrays among them, which the descriptor lists put last), as a size query
// moves from a texture to an image (the texture is withdrawn), and when a
// host hands out one binding twice.
TEST(ResourceManagerTests, LookupsByBindingFollowTheTables) {
    ListedBindings accessor;
    // Textures take 1, 2 (an array), 1 again, 3 (query only, then moved)
    // and 8; images 9 (an array), 10 and 9 again.
    accessor.Bindings = {1, 2, 1, 3, 9, 10};
    accessor.NextBinding = 8;
    ResourceManager manager(ShaderStage::Compute, accessor, ResourceReservations(false, true));
    auto texture = [&](Instruction inst, int32_t handle, int32_t arrayLength) {
        manager.GetTextureOrImageBinding(inst, SamplerType::Texture2D, TextureFormat::Unknown, TextureFlags::None, 2,
                                         handle, arrayLength);
    };
    auto image = [&](int32_t handle, int32_t arrayLength) {
        manager.GetTextureOrImageBinding(Instruction::ImageLoad, SamplerType::Texture2D, TextureFormat::R32Uint,
                                         TextureFlags::None, 2, handle, arrayLength);
    };
    texture(Instruction::TextureSample, 0x10, 1);
    texture(Instruction::TextureSample, 0x20, 4);
    texture(Instruction::TextureSample, 0x30, 1);
    texture(Instruction::TextureQuerySize, 0x40, 1);
    image(0x50, 2);
    image(0x40, 1);
    ExpectLookupsMatchTables(manager, 12);

    // The query on handle 0x40 asks the image's size: the texture goes.
    SetBindingPair moved;
    SamplerType type = SamplerType::None;
    // The query texture at binding 3 has an image with the same slot and handle, 0x40, so the
    // query moves to that image's pair, (0, 10).
    ASSERT_TRUE(manager.TryMoveTextureQueryToImage(3, moved, type));
    EXPECT_EQ(moved, SetBindingPair(0, 10));
    // Four entries were added and the moved query's was removed, leaving 3.
    EXPECT_EQ(manager.UsedTextures().Count(), 3u);
    ExpectLookupsMatchTables(manager, 12);

    // Binding 9 is first an image array, then a plain image: an array to
    // the lookups, and placed among the plain images in the lists.
    texture(Instruction::TextureSample, 0x60, 1);
    image(0x70, 1);
    // Two plain texture descriptors come before binding 8 in the list.
    EXPECT_EQ(manager.GetRenderScaleIndex(8, false), 2);
    EXPECT_TRUE(manager.IsArrayOfTexturesOrImages(9, true));
    // Three plain textures come first. The plain image at 9 is listed before the image array at 9,
    // which goes last, so 9 is at index 1 among the images. The array lookup still sees the array,
    // because that entry was added to the table first.
    EXPECT_EQ(manager.GetRenderScaleIndex(9, true), 3 + 1);
    ExpectLookupsMatchTables(manager, 12);
}

// A size query is bound once and for all: when the first query of a texture
// binding stays on the texture (no image of its handle yet), an image of the
// same handle registered later (a bindless handle another function
// resolves) moves no later query of that binding, so the texture the first
// one reads stays declared.
TEST(ResourceManagerTests, SizeQueryThatStayedOnItsTextureStaysThere) {
    Fixture f(ShaderStage::Compute);
    const int32_t texture = f.manager
                                .GetTextureOrImageBinding(Instruction::TextureQuerySize, SamplerType::Texture2D,
                                                          TextureFormat::Unknown, TextureFlags::None, 3, 0x40)
                                .Binding;
    SetBindingPair image;
    SamplerType type = SamplerType::None;
    // No image with handle 0x40 exists yet, so the query cannot move.
    EXPECT_FALSE(f.manager.TryMoveTextureQueryToImage(texture, image, type));
    f.manager.GetTextureOrImageBinding(Instruction::ImageLoad, SamplerType::Texture2D, TextureFormat::R32Uint,
                                       TextureFlags::None, 3, 0x40);
    // The later image changes nothing: this binding's query was already settled on the texture.
    EXPECT_FALSE(f.manager.TryMoveTextureQueryToImage(texture, image, type));
    EXPECT_EQ(f.manager.GetTextureDescriptors().size(), 1u);
    EXPECT_NE(f.manager.Properties().Textures().Find(SetBindingPair(0, texture)), nullptr);
    // The texture keeps its descriptor and takes the first render-scale index.
    EXPECT_EQ(f.manager.GetRenderScaleIndex(texture, false), 0);
}

TEST(ResourceManagerTests, GuessedTypeFirstThenAccurateTypeIsDeclaredAccurately) {
    Fixture f(ShaderStage::Fragment);
    f.manager.GetTextureOrImageBinding(Instruction::TextureSample, SamplerType::Texture2D, TextureFormat::Unknown,
                                       TextureFlags::None, 1, 0x8);
    // A later size query guesses a one-dimensional texture: the declaration
    // must stay the sampled 2D texture the descriptor reports.
    f.manager.GetTextureOrImageBinding(Instruction::TextureQuerySize, SamplerType::Texture1D, TextureFormat::Unknown,
                                       TextureFlags::None, 1, 0x8);
    const StructuredIr::TextureDefinition& declared = f.manager.Properties().Textures().At(SetBindingPair(0, 1));
    TextureDescriptor descriptor = f.manager.GetTextureDescriptors().at(0);
    // The sampled 2D type wins over the later 1D guess, and the declaration reports the same type.
    EXPECT_EQ(descriptor.Type, SamplerType::Texture2D);
    EXPECT_EQ(declared.Type, descriptor.Type);
    EXPECT_EQ(declared.Flags, descriptor.Flags);
    EXPECT_EQ(descriptor.Flags, TextureUsageFlags::NeedsScaleValue | TextureUsageFlags::ResScaleUnsupported);
}

TEST(ResourceManagerTests, RenderScaleRule) {
    struct Case {
        ShaderStage stage;
        SamplerType type;
        int32_t arrayLength;
        bool unsupported;
    };
    // With integer coordinates a texture always needs a scale value. Scaling is unsupported in the
    // geometry stage, for 3D types, and for arrays.
    const Case cases[] = {
        {ShaderStage::Fragment, SamplerType::Texture2D, 1, false},
        {ShaderStage::Compute, SamplerType::Texture2D, 1, false},
        {ShaderStage::Geometry, SamplerType::Texture2D, 1, true},
        {ShaderStage::Fragment, SamplerType::Texture3D, 1, true},
        {ShaderStage::Fragment, SamplerType::Texture2D | SamplerType::Array, 2, true},
    };
    for (const Case& c : cases) {
        Fixture f(c.stage);
        f.manager.GetTextureOrImageBinding(Instruction::TextureSample, c.type, TextureFormat::Unknown,
                                           TextureFlags::IntCoords, 0, 1, c.arrayLength);
        TextureUsageFlags flags = f.manager.GetTextureDescriptors().at(0).Flags;
        EXPECT_TRUE(HasFlag(flags, TextureUsageFlags::NeedsScaleValue));
        EXPECT_EQ(HasFlag(flags, TextureUsageFlags::ResScaleUnsupported), c.unsupported);
    }

    Fixture f(ShaderStage::Fragment);
    f.manager.GetTextureOrImageBinding(Instruction::TextureSample, SamplerType::Texture2D, TextureFormat::Unknown,
                                       TextureFlags::None, 0, 1);
    EXPECT_EQ(f.manager.GetTextureDescriptors().at(0).Flags, TextureUsageFlags::None);
    // A query on binding 1 adds NeedsScaleValue to both the descriptor and the declaration.
    EXPECT_TRUE(f.manager.SetUsageFlagsForTextureQuery(1, SamplerType::Texture2D));
    EXPECT_EQ(f.manager.GetTextureDescriptors().at(0).Flags, TextureUsageFlags::NeedsScaleValue);
    EXPECT_EQ(f.manager.Properties().Textures().At(SetBindingPair(0, 1)).Flags, TextureUsageFlags::NeedsScaleValue);
    // A binding with no texture reports false.
    EXPECT_FALSE(f.manager.SetUsageFlagsForTextureQuery(9, SamplerType::Texture2D));
}

TEST(ResourceManagerTests, Memories) {
    Fixture f(ShaderStage::Compute);
    // With the second argument false no local memory is declared and the id stays -1.
    f.manager.SetCurrentLocalMemory(100, false);
    EXPECT_EQ(f.manager.LocalMemoryId, -1);
    EXPECT_TRUE(f.manager.Properties().LocalMemories().empty());

    f.manager.SetCurrentLocalMemory(0, true);
    // 4097 becomes 1025 words, a count of 32-bit words rounded up. A size of 0 for local memory
    // gives 32.
    f.manager.SetCurrentSharedMemory(4097, true);
    EXPECT_EQ(f.manager.LocalMemoryId, 0);
    EXPECT_EQ(f.manager.SharedMemoryId, 0);
    EXPECT_EQ(f.manager.Properties().LocalMemories().At(0).ArrayLength, 32);
    EXPECT_EQ(f.manager.Properties().LocalMemories().At(0).Name, "local_memory");
    EXPECT_EQ(f.manager.Properties().SharedMemories().At(0).ArrayLength, 1025);
    EXPECT_EQ(f.manager.Properties().SharedMemories().At(0).Type, AggregateType::Array | AggregateType::U32);
    // The added definition takes id 1.
    EXPECT_EQ(f.manager.AddMemoryDefinition("extra", AggregateType::U32), 1);

    // Host-given sizes near the int32 limit must not overflow.
    Fixture g(ShaderStage::Compute);
    g.manager.SetCurrentSharedMemory(0x7FFFFFFF, true);
    // 0x7FFFFFFF rounds up to 0x20000000 words without the sum wrapping past the int32 limit.
    EXPECT_EQ(g.manager.Properties().SharedMemories().At(0).ArrayLength, 0x20000000);
    g.manager.SetCurrentSharedMemory(-5, true);
    // A negative size falls back to 1024 and is added as a second shared memory at index 1.
    EXPECT_EQ(g.manager.Properties().SharedMemories().At(1).ArrayLength, 1024);

    Fixture v(ShaderStage::Geometry);
    v.manager.SetVertexAsComputeLocalMemories(ShaderStage::Geometry, InputTopology::TrianglesAdjacency);
    // For triangles with adjacency the topology remap memory has 6 entries.
    EXPECT_EQ(v.manager.Properties().LocalMemories().At(v.manager.LocalTopologyRemapMemoryId).ArrayLength, 6);
    EXPECT_EQ(v.manager.LocalGeometryOutputIndexCountMemoryId, 3);
}

TEST(ResourceManagerTests, GetTextureFormatAtomic) {
    Testing::FakeGpuAccessor accessor;
    accessor.TextureFormatAnswer = TextureFormat::R32Uint;
    // A 32-bit integer format is returned as is and logs nothing.
    EXPECT_EQ(StructuredIr::ShaderProperties::GetTextureFormatAtomic(accessor, 3), TextureFormat::R32Uint);
    EXPECT_TRUE(accessor.Messages.empty());
    accessor.TextureFormatAnswer = TextureFormat::R8Unorm;
    // Any other format falls back to R32Sint and logs one message that names the texture and the
    // format.
    EXPECT_EQ(StructuredIr::ShaderProperties::GetTextureFormatAtomic(accessor, 3), TextureFormat::R32Sint);
    ASSERT_EQ(accessor.Messages.size(), 1u);
    EXPECT_EQ(accessor.Messages[0], "Unsupported format for texture 3: R8Unorm.");
    EXPECT_EQ(StructuredIr::ShaderProperties::GetTextureFormat(accessor, 3), TextureFormat::Unknown);
}

// Buffers are known by binding alone: a number the host hands out that a
// declared buffer already has - the support buffer's, or one set aside for
// a stage run as compute, in any set - is refused instead of merging two
// buffers into one.
TEST(ResourceManagerTests, BufferBindingAlreadyInUseIsRefused) {
    // Puts a storage buffer at set 1, binding 2 before any allocation, so that number is already
    // taken.
    Fixture f(ShaderStage::Geometry);
    f.manager.Properties().AddOrUpdateStorageBuffer(StructuredIr::BufferDefinition(
        StructuredIr::BufferLayout::Std430, 1, 2, "geometry_ib_output",
        StructureType({StructureField(AggregateType::Array | AggregateType::U32, "data", 0)})));

    f.accessor.NextBinding = 0;
    // Binding 0 is the support buffer's, so a constant buffer given 0 throws.
    EXPECT_THROW(f.manager.GetConstantBufferBinding(3), Zerivox::Common::InvalidOperationException);
    f.accessor.NextBinding = 2;
    int32_t binding = -1;
    // Binding 2 is taken in set 1, and the conflict counts even across sets.
    EXPECT_THROW(f.manager.TryGetStorageBufferBinding(0, 0x110, false, binding),
                 Zerivox::Common::InvalidOperationException);
    // Free numbers work as before.
    EXPECT_EQ(f.manager.GetConstantBufferBinding(3), 3);
    EXPECT_TRUE(f.manager.TryGetStorageBufferBinding(0, 0x120, false, binding));
    EXPECT_EQ(binding, 4);
}

// Many size queries move to their images, in an order unlike the order the
// textures came in, among sampled textures, arrays and a binding the host
// handed out twice (the query's texture first): after every withdrawal the
// lookups by binding agree with the tables walked in order, and the
// remaining declarations keep their first-addition order.
TEST(ResourceManagerTests, WithdrawalsKeepLookupsAndDeclarationsInStep) {
    ListedBindings accessor;
    accessor.Bindings = {100, 100};
    accessor.NextBinding = 200;
    ResourceManager manager(ShaderStage::Compute, accessor, ResourceReservations(false, true));
    auto add = [&](Instruction inst, int32_t handle, int32_t arrayLength) {
        return manager
            .GetTextureOrImageBinding(inst, SamplerType::Texture2D, TextureFormat::Unknown, TextureFlags::None, 2,
                                      handle, arrayLength)
            .Binding;
    };
    std::vector<int32_t> declared; // the texture declarations expected, in order
    std::vector<int32_t> queried;  // bindings of the query-only textures
    // The query on 0x300 and the sample on 0x301 both get scripted binding 100. The list records
    // 100 once, as one declaration.
    declared.push_back(add(Instruction::TextureQuerySize, 0x300, 1));
    queried.push_back(declared.back());
    add(Instruction::TextureSample, 0x301, 1); // binding 100 again: the same declaration
    for (int32_t i = 0; i < 40; i++) {
        const bool sampled = i % 3 == 0;
        // Out of 40, i % 3 == 0 marks 14 sampled textures and i % 7 == 3 marks 6 arrays. Arrays
        // are sampled so that none of them is a query.
        const int32_t arrayLength = i % 7 == 3 ? 2 : 1;
        declared.push_back(add(sampled || arrayLength > 1 ? Instruction::TextureSample : Instruction::TextureQuerySize,
                               0x100 + i, arrayLength));
        // This leaves 22 query-only textures from the loop, 23 with 0x300's. Only these have an
        // image below to move to.
        if (!sampled && arrayLength == 1)
            queried.push_back(declared.back());
    }
    for (int32_t i = 0; i < 40; i++) {
        manager.GetTextureOrImageBinding(Instruction::ImageLoad, SamplerType::Texture2D, TextureFormat::R32Uint,
                                         TextureFlags::None, 2, 0x100 + i, 1);
    }
    // The image for 0x300 lets the binding-100 query move too, even though a sampled texture
    // shares its binding.
    manager.GetTextureOrImageBinding(Instruction::ImageLoad, SamplerType::Texture2D, TextureFormat::R32Uint,
                                     TextureFlags::None, 2, 0x300, 1);
    ExpectLookupsMatchTables(manager, 300);

    for (std::size_t k = 0; k < queried.size(); k++) {
        // 23 is prime, so k * 11 mod 23 visits every query once, in an order unlike the order of
        // addition.
        const int32_t binding = queried[(k * 11) % queried.size()];
        SCOPED_TRACE("withdrawing binding " + std::to_string(binding));
        SetBindingPair image;
        SamplerType type = SamplerType::None;
        // Each query-only texture has an image with the same handle, so every move must succeed.
        ASSERT_TRUE(manager.TryMoveTextureQueryToImage(binding, image, type));
        declared.erase(std::find(declared.begin(), declared.end(), binding));
        ExpectLookupsMatchTables(manager, 300);
        std::vector<int32_t> order;
        for (const auto& [pair, definition] : manager.Properties().Textures())
            order.push_back(pair.Binding);
        EXPECT_EQ(order, declared);
    }
    // Binding 100 still names the sampled texture of handle 0x301.
    int32_t slot = 0, handle = 0;
    ASSERT_TRUE(manager.TryGetCbufSlotAndHandleForTexture(100, slot, handle));
    EXPECT_EQ(handle, 0x301);
    // There were 42 entries (0x300, 0x301 and the 40 in the loop), and 23 were withdrawn, leaving
    // 19, written here as 41 - 22.
    EXPECT_EQ(manager.UsedTextures().Count(), 41u - (queried.size() - 1));
}
