#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Zerivox.Common/OrderedMap.h"
#include "Zerivox.Graphics.Shader/BufferDescriptor.h"
#include "Zerivox.Graphics.Shader/InputTopology.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/Instruction.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/TextureFlags.h"
#include "Zerivox.Graphics.Shader/SamplerType.h"
#include "Zerivox.Graphics.Shader/SetBindingPair.h"
#include "Zerivox.Graphics.Shader/ShaderStage.h"
#include "Zerivox.Graphics.Shader/StructuredIr/ShaderProperties.h"
#include "Zerivox.Graphics.Shader/TextureDescriptor.h"
#include "Zerivox.Graphics.Shader/TextureFormat.h"
#include "Zerivox.Graphics.Shader/TextureUsageFlags.h"
#include "Zerivox.Graphics.Shader/Translation/AggregateType.h"
#include "Zerivox.Graphics.Shader/Translation/ResourceReservations.h"

namespace Zerivox::Graphics::Shader {
class IGpuAccessor;
enum class GlobalMemoryOmission : uint8_t;
} // namespace Zerivox::Graphics::Shader
namespace Zerivox::Graphics::Shader::IntermediateRepresentation {
class Operand;
class Operation;
} // namespace Zerivox::Graphics::Shader::IntermediateRepresentation

namespace Zerivox::Graphics::Shader::Translation {

// The one place of a translation where guest resources (constant buffer
// slots, storage buffers found through constant-buffer addresses, textures
// and images by handle) get host bindings and names, and memories get ids.
// Everything handed out is also declared in Properties(). Bindings and
// entries only grow; tables iterate in order of first use.
class ResourceManager {
  public:
    static constexpr int32_t MaxConstantBuffers = 18;
    static constexpr int32_t MaxStorageBuffers = 16;

    // Key of a used texture or image.
    struct TextureInfo {
        int32_t CbufSlot = 0;
        int32_t Handle = 0;
        int32_t ArrayLength = 1;
        bool Separate = false;
        SamplerType Type = SamplerType::None;
        TextureFormat Format = TextureFormat::Unknown;

        bool operator==(const TextureInfo&) const = default;
        std::string ToString() const;
    };
    struct TextureInfoHash {
        std::size_t operator()(const TextureInfo& info) const noexcept;
    };
    struct TextureMeta {
        int32_t Set = 0;
        int32_t Binding = 0;
        bool AccurateType = false;
        SamplerType Type = SamplerType::None;
        TextureUsageFlags UsageFlags = TextureUsageFlags::None;
    };
    using TextureTable = Common::OrderedMap<TextureInfo, TextureMeta, TextureInfoHash>;

    ResourceManager(ShaderStage stage, IGpuAccessor& gpuAccessor, const ResourceReservations& reservations);

    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;

    StructuredIr::ShaderProperties& Properties() { return _properties; }
    const StructuredIr::ShaderProperties& Properties() const { return _properties; }
    const ResourceReservations& Reservations() const { return _reservations; }
    IGpuAccessor& GpuAccessor() const { return *_gpuAccessor; }
    ShaderStage Stage() const { return _stage; }

    int32_t LocalMemoryId = -1;
    int32_t SharedMemoryId = -1;
    int32_t LocalVertexDataMemoryId = -1;
    int32_t LocalTopologyRemapMemoryId = -1;
    int32_t LocalVertexIndexVertexRateMemoryId = -1;
    int32_t LocalVertexIndexInstanceRateMemoryId = -1;
    int32_t LocalGeometryOutputVertexCountMemoryId = -1;
    int32_t LocalGeometryOutputIndexCountMemoryId = -1;

    // Memories. A size of 0 or less takes the default (128 bytes local, 4096
    // shared). Not used: the id becomes -1 and nothing is declared.
    void SetCurrentLocalMemory(int32_t size, bool isUsed);
    void SetCurrentSharedMemory(int32_t size, bool isUsed);
    int32_t AddMemoryDefinition(const std::string& name, AggregateType type, int32_t arrayLength = 1);
    // Whether word `wordIndex` of shared memory `memoryId` lies beyond the
    // memory. No such word exists: the back ends drop a plain access of one
    // that a constant names (a store or atomic changes nothing, an atomic
    // reads 0), and the passes that hand a constant address to a generated
    // helper, where the back end sees only an argument, apply the same rule
    // first. False for a memory the shader does not declare, which the back
    // end reports itself.
    bool IsSharedMemoryWordBeyond(int32_t memoryId, int64_t wordIndex) const;
    void SetVertexAsComputeLocalMemories(ShaderStage stage, InputTopology inputTopology);

    // Constant buffers. A slot outside 0-17 throws ArgumentOutOfRangeException.
    int32_t GetConstantBufferBinding(int32_t slot);
    void SetUsedConstantBufferBinding(int32_t binding);
    bool TryGetConstantBufferSlot(int32_t binding, int32_t& slot) const;
    // Withdraws the declaration of every constant buffer the final program no
    // longer reads (a load whose value a pass made unused still allocated its
    // binding), so the module declares exactly the buffers the descriptors
    // list. Called once the structurer has reported the used bindings.
    void RemoveUnusedConstantBufferDeclarations();

    // Storage buffers, keyed by where the guest keeps their address. False
    // (binding 0) once 16 distinct buffers are in use.
    bool TryGetStorageBufferBinding(int32_t cbSlot, int32_t cbOffset, bool write, int32_t& binding);

    // The guest instruction behind each global memory access, so that an
    // access the storage-buffer rewrite has to leave out can be reported by
    // instruction. The accesses of one instruction are recorded one after
    // another and share one entry. `mnemonic` must outlive the translation
    // (a literal).
    void SetGlobalMemoryOrigin(const IntermediateRepresentation::Operation* access, std::string_view mnemonic,
                               uint64_t address);
    // Reports the instruction of an access left out through the accessor,
    // once per instruction; an access without a recorded origin (IR a pass
    // or a test made) is not reported.
    void ReportGlobalMemoryOmitted(const IntermediateRepresentation::Operation* access, GlobalMemoryOmission reason);

    // The guest instruction behind each bindless texture or image access,
    // recorded as it is emitted, so that an access whose handle the bindless
    // passes cannot bind can be reported by instruction. `mnemonic` must
    // outlive the translation (a literal).
    void SetBindlessOrigin(const IntermediateRepresentation::Operation* access, std::string_view mnemonic,
                           uint64_t address);
    // Reports the instruction of a bindless access left out through the
    // accessor, once per instruction; an access without a recorded origin
    // (IR a pass or a test made) is not reported.
    void ReportBindlessOmitted(const IntermediateRepresentation::Operation* access);

    // Registers a texture or image used by an IR texture operation.
    SetBindingPair GetTextureOrImageBinding(IntermediateRepresentation::Instruction inst, SamplerType type,
                                            TextureFormat format, IntermediateRepresentation::TextureFlags flags,
                                            int32_t cbufSlot, int32_t handle, int32_t arrayLength = 1,
                                            bool separate = false);
    SetBindingPair GetTextureOrImageBinding(int32_t cbufSlot, int32_t handle, int32_t arrayLength, SamplerType type,
                                            TextureFormat format, bool isImage, bool intCoords, bool write,
                                            bool accurateType, bool coherent, bool separate);
    bool SetUsageFlagsForTextureQuery(int32_t binding, SamplerType type);
    // The guest queries an image's size with the texture query instruction,
    // so a size query on a handle that image instructions also use asks for
    // the image's size. When the texture at `textureBinding` was registered
    // by queries alone and an image of the same constant-buffer slot and
    // handle exists, the texture registration is withdrawn (it was never a
    // texture) and the image's binding and declared type are returned. False
    // when the binding stays a texture. Later calls for the same texture
    // binding give the same answer, whatever was registered in between.
    bool TryMoveTextureQueryToImage(int32_t textureBinding, SetBindingPair& image, SamplerType& imageType);
    bool TryGetCbufSlotAndHandleForTexture(int32_t binding, int32_t& cbufSlot, int32_t& handle) const;
    bool IsArrayOfTexturesOrImages(int32_t binding, bool isImage) const;
    static int32_t FindDescriptorIndex(std::span<const TextureDescriptor> descriptors, int32_t binding);
    // The render-scale index of a texture or image binding: what
    // FindDescriptorIndex gives over GetTextureDescriptors(true) for a
    // texture, and for an image the count of non-array textures plus what it
    // gives over GetImageDescriptors(true). Found by key, not by building the
    // lists, which the texture pass asks for every texel fetch and size query.
    int32_t GetRenderScaleIndex(int32_t binding, bool isImage) const;
    // Makes `index`, a constant operand that nothing else shares, the
    // render-scale index of the texture or image at `binding`: its value is
    // the index the binding has now and is set again by
    // SettleRenderScaleIndices. The index is the binding's place in the
    // final descriptor lists, and resources added or withdrawn later (a size
    // query met further on that turns out to ask an image, a bindless
    // handle another function resolves) still move it, so no pass can know
    // it while the passes run.
    void TrackRenderScaleIndex(IntermediateRepresentation::Operand& index, int32_t binding, bool isImage);
    // Gives every tracked index the value GetRenderScaleIndex has for its
    // binding now, and tracks them no longer. The pipeline calls it once no
    // pass adds or withdraws a texture or image any more, before the program
    // is structured.
    void SettleRenderScaleIndices();

    // Descriptors, in the order the program info lists them.
    std::vector<BufferDescriptor> GetConstantBufferDescriptors() const;
    std::vector<BufferDescriptor> GetStorageBufferDescriptors() const;
    std::vector<TextureDescriptor> GetTextureDescriptors(bool includeArrays = true) const;
    std::vector<TextureDescriptor> GetImageDescriptors(bool includeArrays = true) const;
    static std::vector<TextureDescriptor> GetDescriptors(const TextureTable& table, bool includeArrays);

    const TextureTable& UsedTextures() const { return _usedTextures; }
    const TextureTable& UsedImages() const { return _usedImages; }
    const Common::OrderedSet<int32_t>& UsedConstantBufferBindings() const { return _usedConstantBufferBindings; }
    int32_t StorageBufferWriteMask() const { return _storageBufferWriteMask; }

    // "cp", "vp", "tcp", "tep", "gp", "fp"; "invalid" for any other value.
    static const char* GetShaderStagePrefix(ShaderStage stage) noexcept;

  private:
    // Counts of the entries of one kind (non-arrays or arrays) still in a
    // table before a given entry, entries numbered in the order they were
    // added (a Fenwick tree): adding, withdrawing and counting cost
    // O(log entries), so a withdrawal need not renumber the entries after it.
    class KindCounter {
      public:
        void Append(bool ofKind);
        void Withdraw(std::size_t number);
        int32_t Before(std::size_t number) const;

      private:
        std::vector<int32_t> _tree;
    };

    // Lookups into one texture or image table by binding, kept in step with
    // it entry by entry: an addition or withdrawal updates them in place.
    struct TableIndex {
        // Every entry ever added, by its number: its key, whether it is an
        // array, and the previous and next live entry of its binding.
        struct Entry {
            TextureInfo Key;
            bool IsArray;
            int32_t PreviousOfBinding;
            int32_t NextOfBinding;
        };
        // The first and last live entry of each binding.
        struct BindingEntries {
            int32_t First;
            int32_t Last;
        };
        std::vector<Entry> Entries;
        Common::OrderedMap<int32_t, BindingEntries> ByBinding;
        KindCounter NonArrays;
        KindCounter Arrays;
        int32_t NonArrayCount = 0;
        int32_t ArrayCount = 0;

        void Added(const TextureInfo& info, const TextureMeta& meta);
        // The entry info (of meta's binding) left the table.
        void Withdrawn(const TextureInfo& info, const TextureMeta& meta);
        // The key of the table's first entry of the binding, or null.
        const TextureInfo* FirstOfBinding(int32_t binding) const;
        // FindDescriptorIndex over GetDescriptors(table, true): the position
        // of the binding's first non-array entry among the non-arrays, else
        // of its first array entry after all non-arrays; -1 for none.
        int32_t DescriptorIndex(int32_t binding) const;
    };

    static bool IsTextureRenderScaleUnsupported(ShaderStage stage, int32_t arrayLength, bool write, int32_t dims);
    std::string GetTextureName(int32_t cbufSlot, int32_t handle, int32_t arrayLength, SamplerType type,
                               TextureFormat format, bool isImage) const;

    IGpuAccessor* _gpuAccessor;
    ShaderStage _stage;
    std::string _stagePrefix;
    std::array<SetBindingPair, MaxConstantBuffers> _cbSlotToBindingMap;
    std::array<SetBindingPair, MaxStorageBuffers> _sbSlotToBindingMap;
    Common::OrderedMap<int32_t, int32_t> _sbSlots;
    Common::OrderedMap<int32_t, int32_t> _sbSlotsReverse;
    Common::OrderedSet<int32_t> _usedConstantBufferBindings;
    // By binding: the slot of each constant buffer binding handed out.
    Common::OrderedMap<int32_t, int32_t> _cbBindingToSlot;
    TextureTable _usedTextures;
    TextureTable _usedImages;
    TableIndex _textureIndex;
    TableIndex _imageIndex;
    // By constant-buffer slot and handle: the key of the first image that is
    // neither an array nor separate (where a texture size query may move).
    Common::OrderedMap<uint64_t, TextureInfo> _plainImageByHandle;
    // Texture bindings of size queries that turned out to ask an image.
    Common::OrderedMap<int32_t, SetBindingPair> _texturesMovedToImages;
    // Texture bindings whose size queries stayed on the texture.
    Common::OrderedSet<int32_t> _texturesKeptByQueries;
    struct TrackedScaleIndex {
        IntermediateRepresentation::Operand* Index;
        int32_t Binding;
        bool IsImage;
    };
    std::vector<TrackedScaleIndex> _trackedScaleIndices;
    StructuredIr::ShaderProperties _properties;
    ResourceReservations _reservations;
    int32_t _storageBufferWriteMask = 0;

    // The guest instruction behind each access of one kind. The accesses of
    // one instruction are recorded one after another and share one entry,
    // which is reported once.
    class AccessOrigins {
      public:
        struct Origin {
            std::string_view Mnemonic;
            uint64_t Address;
            bool Reported;
        };
        void Set(const IntermediateRepresentation::Operation* access, std::string_view mnemonic, uint64_t address);
        // The origin of access, marked reported; null for an access without
        // one or whose instruction was reported before.
        const Origin* TakeUnreported(const IntermediateRepresentation::Operation* access);

      private:
        std::vector<Origin> _origins;
        // Entry of each access; only looked up, never walked.
        std::unordered_map<const IntermediateRepresentation::Operation*, std::size_t> _originOf;
    };
    AccessOrigins _globalMemoryOrigins;
    AccessOrigins _bindlessOrigins;
};

} // namespace Zerivox::Graphics::Shader::Translation
