/*
 * Tracks every buffer, memory, texture and image a shader stage uses, asks the host accessor for a
 * binding the first time each is seen, and keeps the ShaderProperties declarations in step.
 * Constant and storage buffers map slots to bindings through fixed tables. Textures and images are
 * keyed by TextureInfo in two tables, each entry's merged TextureMeta driving its declaration. A
 * TableIndex per table numbers the entries non-arrays first using Fenwick-tree KindCounters, so
 * render-scale indices stay right when a texture query moves to an image and its texture is
 * withdrawn. SettleRenderScaleIndices must then run while the tracked IR operands still exist; the
 * descriptor getters report the final state.
 */
#include "Zerivox.Graphics.Shader/Translation/ResourceManager.h"

#include <charconv>
#include <utility>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Common/HexFormat.h"
#include "Zerivox.Graphics.Shader/IGpuAccessor.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/InstructionExtensions.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/Operand.h"
#include "Zerivox.Graphics.Shader/SupportBuffer.h"

namespace Zerivox::Graphics::Shader::Translation {

using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::TextureFlags;
using StructuredIr::BufferDefinition;
using StructuredIr::BufferLayout;
using StructuredIr::MemoryDefinition;
using StructuredIr::TextureDefinition;

namespace {

// Used when the host reports no positive size: 128 bytes gives 32 words.
constexpr int32_t DefaultLocalMemorySize = 128;
// Used when the host reports no positive size: 4096 bytes gives 1024 words.
constexpr int32_t DefaultSharedMemorySize = 4096;
// Every constant buffer is declared as this many vec4 elements, whatever the guest uses.
constexpr int32_t ConstantBufferArrayLength = 4096;

// Element count of a memory of `size` bytes in 32-bit words. Computed in 64
// bits: sizes come from the host and may be near the int32 limit.
int32_t WordCount(int32_t size) { return static_cast<int32_t>((static_cast<int64_t>(size) + 3) / 4); }

// Formats handles for resource names. A negative value prints as its unsigned 32-bit pattern.
std::string Hex(int32_t value) {
    return Common::ToHex(static_cast<uint32_t>(value));
}

// Buffers are known to the IR and the back ends by binding alone, and the host
// numbers them from one space, so a number handed out twice - or one the
// translator set aside for its own buffers (the support buffer, and with a
// stage run as compute "vb_info" and the vertex and geometry output buffers,
// whatever their set) - would make two buffers one. The host must start
// above the reserved numbers.
void RequireFreeBufferBinding(const StructuredIr::ShaderProperties& properties, int32_t binding, const char* what,
                              int32_t index) {
    // Both buffer kinds are searched, since they share one binding space.
    const BufferDefinition* taken = properties.ConstantBuffers().Find(binding);
    if (taken == nullptr) taken = properties.StorageBuffers().Find(binding);
    if (taken != nullptr) {
        throw Common::InvalidOperationException("The host gave " + std::string(what) + " " + std::to_string(index) +
                                                " binding " + std::to_string(binding) + ", which \"" + taken->Name +
                                                "\" already uses.");
    }
}

StructureType DataArrayType(AggregateType elementType, int32_t length) {
    // A structure with one array field named data. Constant buffers pass 4096, storage buffers 0.
    return StructureType({StructureField(AggregateType::Array | elementType, "data", length)});
}

// Slot in the high 32 bits, handle in the low 32, so slot 1 with handle 5 gives 0x0000000100000005
// and no two pairs share a key.
uint64_t HandleKey(int32_t cbufSlot, int32_t handle) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(cbufSlot)) << 32) | static_cast<uint32_t>(handle);
}

} // namespace

std::string ResourceManager::TextureInfo::ToString() const {
    return "TextureInfo { CbufSlot = " + std::to_string(CbufSlot) + ", Handle = " + std::to_string(Handle) +
           ", ArrayLength = " + std::to_string(ArrayLength) + ", Separate = " + (Separate ? "True" : "False") +
           ", Type = " + SamplerTypeName(Type) + ", Format = " + TextureFormatName(Format) + " }";
}

// Folds all six fields in a fixed order, multiplying the running value before each field is xored
// in.
std::size_t ResourceManager::TextureInfoHash::operator()(const TextureInfo& info) const noexcept {
    uint64_t h = static_cast<uint32_t>(info.CbufSlot);
    h = h * 1000003u ^ static_cast<uint32_t>(info.Handle);
    h = h * 1000003u ^ static_cast<uint32_t>(info.ArrayLength);
    h = h * 1000003u ^ static_cast<uint32_t>(info.Separate);
    h = h * 1000003u ^ static_cast<uint32_t>(info.Type);
    h = h * 1000003u ^ static_cast<uint32_t>(info.Format);
    return static_cast<std::size_t>(h);
}

// Binding tables start at -1, meaning unallocated. The support buffer is declared at set 0,
// binding 0 first, so RequireFreeBufferBinding refuses binding 0 to any other buffer.
ResourceManager::ResourceManager(ShaderStage stage, IGpuAccessor& gpuAccessor, const ResourceReservations& reservations)
    : _gpuAccessor(&gpuAccessor), _stage(stage), _stagePrefix(GetShaderStagePrefix(stage)),
      _reservations(reservations) {
    _cbSlotToBindingMap.fill(SetBindingPair(-1, -1));
    _sbSlotToBindingMap.fill(SetBindingPair(-1, -1));
    _properties.AddOrUpdateConstantBuffer(
        BufferDefinition(BufferLayout::Std140, 0, 0, "support_buffer", SupportBuffer::GetStructureType()));
}

const char* ResourceManager::GetShaderStagePrefix(ShaderStage stage) noexcept {
    // Indexed by the ShaderStage value; a value beyond the six entries yields "invalid".
    static constexpr const char* Prefixes[] = {"cp", "vp", "tcp", "tep", "gp", "fp"};
    auto index = static_cast<std::size_t>(stage);
    return index < std::size(Prefixes) ? Prefixes[index] : "invalid";
}

void ResourceManager::SetCurrentLocalMemory(int32_t size, bool isUsed) {
    // An unused memory gets id -1 and no definition.
    if (!isUsed) {
        LocalMemoryId = -1;
        return;
    }
    // A host size of 100 bytes gives WordCount (100 + 3) / 4 = 26 words.
    int32_t bytes = size <= 0 ? DefaultLocalMemorySize : size;
    LocalMemoryId = AddMemoryDefinition("local_memory", AggregateType::Array | AggregateType::U32, WordCount(bytes));
}

void ResourceManager::SetCurrentSharedMemory(int32_t size, bool isUsed) {
    if (!isUsed) {
        SharedMemoryId = -1;
        return;
    }
    int32_t bytes = size <= 0 ? DefaultSharedMemorySize : size;
    SharedMemoryId = _properties.AddSharedMemory(
        MemoryDefinition("shared_memory", AggregateType::Array | AggregateType::U32, WordCount(bytes)));
}

int32_t ResourceManager::AddMemoryDefinition(const std::string& name, AggregateType type, int32_t arrayLength) {
    return _properties.AddLocalMemory(MemoryDefinition(name, type, arrayLength));
}

// Only a shared memory with a known positive length can be overrun. An unknown id, or a length of
// 0 or less, gives false. With 1024 words, indices -1 and 1024 are beyond and 1023 is not.
bool ResourceManager::IsSharedMemoryWordBeyond(int32_t memoryId, int64_t wordIndex) const {
    const MemoryDefinition* memory = _properties.SharedMemories().Find(memoryId);
    return memory != nullptr && memory->ArrayLength > 0 && (wordIndex < 0 || wordIndex >= memory->ArrayLength);
}

// Declares the per-invocation memories for a stage run as compute: vertex output data for any
// stage, vertex and instance indices for Vertex, and a topology remap sized by the input vertex
// count plus two output counters for Geometry.
void ResourceManager::SetVertexAsComputeLocalMemories(ShaderStage stage, InputTopology inputTopology) {
    LocalVertexDataMemoryId = AddMemoryDefinition("local_vertex_data", AggregateType::Array | AggregateType::FP32,
                                                  _reservations.OutputSizePerInvocation);
    if (stage == ShaderStage::Vertex) {
        LocalVertexIndexVertexRateMemoryId = AddMemoryDefinition("local_vertex_index_vr", AggregateType::U32);
        LocalVertexIndexInstanceRateMemoryId = AddMemoryDefinition("local_vertex_index_ir", AggregateType::U32);
    } else if (stage == ShaderStage::Geometry) {
        LocalTopologyRemapMemoryId =
            AddMemoryDefinition("local_topology_remap", AggregateType::Array | AggregateType::U32,
                                InputTopologyExtensions::get_InputVertexCount(inputTopology));
        LocalGeometryOutputVertexCountMemoryId =
            AddMemoryDefinition("local_geometry_output_vertex", AggregateType::U32);
        LocalGeometryOutputIndexCountMemoryId = AddMemoryDefinition("local_geometry_output_index", AggregateType::U32);
    }
}

int32_t ResourceManager::GetConstantBufferBinding(int32_t slot) {
    // The slot comes from instruction words or constant-buffer data; a slot
    // beyond the table must fail the job, never index outside it.
    if (slot < 0 || slot >= MaxConstantBuffers) {
        throw Common::ArgumentOutOfRangeException("Constant buffer slot " + std::to_string(slot) +
                                                  " is out of range (0-17).");
    }
    SetBindingPair& pair = _cbSlotToBindingMap[static_cast<std::size_t>(slot)];
    // The first use of a slot allocates a host binding, checks it is free, records the reverse
    // mapping and declares a std140 buffer named from the stage prefix, _c and the slot. Later
    // calls return the cached binding.
    if (pair.Binding < 0) {
        int32_t binding = _gpuAccessor->AllocateConstantBufferBinding(slot);
        RequireFreeBufferBinding(_properties, binding, "constant buffer slot", slot);
        pair = SetBindingPair(0, binding);
        // TryAdd keeps the first slot recorded for a binding.
        _cbBindingToSlot.TryAdd(binding, slot);
        _properties.AddOrUpdateConstantBuffer(
            BufferDefinition(BufferLayout::Std140, 0, binding, _stagePrefix + "_c" + std::to_string(slot),
                             DataArrayType(AggregateType::Vector4 | AggregateType::FP32, ConstantBufferArrayLength)));
    }
    return pair.Binding;
}

// Only bindings recorded here survive RemoveUnusedConstantBufferDeclarations and appear in
// GetConstantBufferDescriptors.
void ResourceManager::SetUsedConstantBufferBinding(int32_t binding) { _usedConstantBufferBindings.Add(binding); }

bool ResourceManager::TryGetConstantBufferSlot(int32_t binding, int32_t& slot) const {
    // Each slot's binding is one no other buffer has (RequireFreeBufferBinding).
    if (const int32_t* found = _cbBindingToSlot.Find(binding)) {
        slot = *found;
        return true;
    }
    // On failure the slot reads 0.
    slot = 0;
    return false;
}

// Drops the declarations of allocated slots never marked used. The support buffer is not in the
// slot table, so it always stays.
void ResourceManager::RemoveUnusedConstantBufferDeclarations() {
    for (const SetBindingPair& pair : _cbSlotToBindingMap) {
        if (pair.Binding >= 0 && !_usedConstantBufferBindings.Contains(pair.Binding)) {
            _properties.RemoveConstantBuffer(pair.Binding);
        }
    }
}

bool ResourceManager::TryGetStorageBufferBinding(int32_t cbSlot, int32_t cbOffset, bool write, int32_t& binding) {
    // Packs the low 8 bits of the slot above the low 16 bits of the offset: slot 2, offset 0x110
    // gives 0x20110. GetStorageBufferDescriptors unpacks it the same way.
    int32_t key = static_cast<int32_t>(((static_cast<uint32_t>(cbSlot) & 0xFFu) << 16) |
                                       (static_cast<uint32_t>(cbOffset) & 0xFFFFu));
    int32_t index;
    if (const int32_t* found = _sbSlots.Find(key)) {
        index = *found;
    } else {
        // A new key takes the next index in order of first use. Past MaxStorageBuffers the access
        // gets binding 0 and false, and nothing is recorded.
        index = static_cast<int32_t>(_sbSlots.Count());
        if (index >= MaxStorageBuffers) {
            binding = 0;
            return false;
        }
        _sbSlots.Set(key, index);
        _sbSlotsReverse.Set(index, key);
    }

    SetBindingPair& pair = _sbSlotToBindingMap[static_cast<std::size_t>(index)];
    if (pair.Binding < 0) {
        int32_t newBinding = _gpuAccessor->AllocateStorageBufferBinding(index);
        RequireFreeBufferBinding(_properties, newBinding, "storage buffer", index);
        pair = SetBindingPair(0, newBinding);
        _properties.AddOrUpdateStorageBuffer(BufferDefinition(BufferLayout::Std430, 0, newBinding,
                                                              _stagePrefix + "_s" + std::to_string(index),
                                                              DataArrayType(AggregateType::U32, 0)));
    }
    if (write) {
        // One write bit per storage-buffer index, read back by GetStorageBufferDescriptors.
        _storageBufferWriteMask |= 1 << index;
    }
    binding = pair.Binding;
    return true;
}

void ResourceManager::AccessOrigins::Set(const IntermediateRepresentation::Operation* access,
                                         std::string_view mnemonic, uint64_t address) {
    // Accesses in a row from the same mnemonic and address share one origin, so the host hears of
    // that instruction once for all of them.
    if (_origins.empty() || _origins.back().Address != address || _origins.back().Mnemonic != mnemonic) {
        _origins.push_back(Origin{mnemonic, address, false});
    }
    // Setting the same operation again points it at the newest origin.
    _originOf[access] = _origins.size() - 1;
}

const ResourceManager::AccessOrigins::Origin*
ResourceManager::AccessOrigins::TakeUnreported(const IntermediateRepresentation::Operation* access) {
    auto found = _originOf.find(access);
    // An unknown operation, or an origin already reported, gives null, so each origin reaches the
    // host at most once.
    if (found == _originOf.end() || _origins[found->second].Reported)
        return nullptr;
    _origins[found->second].Reported = true;
    return &_origins[found->second];
}

void ResourceManager::SetGlobalMemoryOrigin(const IntermediateRepresentation::Operation* access,
                                            std::string_view mnemonic, uint64_t address) {
    _globalMemoryOrigins.Set(access, mnemonic, address);
}

void ResourceManager::ReportGlobalMemoryOmitted(const IntermediateRepresentation::Operation* access,
                                                GlobalMemoryOmission reason) {
    if (const AccessOrigins::Origin* origin = _globalMemoryOrigins.TakeUnreported(access))
        _gpuAccessor->ReportGlobalMemoryOmitted(origin->Mnemonic, origin->Address, reason);
}

void ResourceManager::SetBindlessOrigin(const IntermediateRepresentation::Operation* access, std::string_view mnemonic,
                                        uint64_t address) {
    _bindlessOrigins.Set(access, mnemonic, address);
}

void ResourceManager::ReportBindlessOmitted(const IntermediateRepresentation::Operation* access) {
    if (const AccessOrigins::Origin* origin = _bindlessOrigins.TakeUnreported(access))
        _gpuAccessor->ReportBindlessOmitted(origin->Mnemonic, origin->Address);
}

// Images, integer-coordinate accesses and size queries need the scale value. Lod and the sample
// and size queries do not state the real type. A sampled texture never carries a format, so
// accesses with different formats share one entry.
SetBindingPair ResourceManager::GetTextureOrImageBinding(Instruction inst, SamplerType type, TextureFormat format,
                                                         TextureFlags flags, int32_t cbufSlot, int32_t handle,
                                                         int32_t arrayLength, bool separate) {
    Instruction code = IntermediateRepresentation::InstCode(inst);
    bool isImage = IntermediateRepresentation::InstructionExtensions::IsImage(inst);
    bool isWrite = IntermediateRepresentation::InstructionExtensions::IsImageStore(inst);
    bool intCoords = isImage || HasFlag(flags, TextureFlags::IntCoords) || code == Instruction::TextureQuerySize;
    bool accurateType =
        code != Instruction::Lod && code != Instruction::TextureQuerySamples && code != Instruction::TextureQuerySize;
    bool coherent = HasFlag(flags, TextureFlags::Coherent);
    if (!isImage) {
        format = TextureFormat::Unknown;
    }
    return GetTextureOrImageBinding(cbufSlot, handle, arrayLength, type, format, isImage, intCoords, isWrite,
                                    accurateType, coherent, separate);
}

// Render scaling is supported only for single, unwritten 2D resources in compute, vertex and
// fragment stages.
bool ResourceManager::IsTextureRenderScaleUnsupported(ShaderStage stage, int32_t arrayLength, bool write,
                                                      int32_t dims) {
    bool stageSupported =
        stage == ShaderStage::Compute || stage == ShaderStage::Vertex || stage == ShaderStage::Fragment;
    return !stageSupported || arrayLength != 1 || write || dims != 2;
}

SetBindingPair ResourceManager::GetTextureOrImageBinding(int32_t cbufSlot, int32_t handle, int32_t arrayLength,
                                                         SamplerType type, TextureFormat format, bool isImage,
                                                         bool intCoords, bool write, bool accurateType, bool coherent,
                                                         bool separate) {
    // Array lengths below 1 are rejected before any binding is allocated.
    if (arrayLength < 1) {
        throw Common::ArgumentOutOfRangeException("Texture array length " + std::to_string(arrayLength) +
                                                  " is out of range.");
    }
    int32_t dims = type == SamplerType::None ? 0 : SamplerTypeExtensions::get_Dimensions(type);

    TextureUsageFlags usageFlags = TextureUsageFlags::None;
    if (intCoords) {
        usageFlags = usageFlags | TextureUsageFlags::NeedsScaleValue;
        if (IsTextureRenderScaleUnsupported(_stage, arrayLength, write, dims)) {
            usageFlags = usageFlags | TextureUsageFlags::ResScaleUnsupported;
        }
    }
    if (write) {
        usageFlags = usageFlags | TextureUsageFlags::ImageStore;
    }
    if (coherent) {
        usageFlags = usageFlags | TextureUsageFlags::ImageCoherent;
    }

    // The type is part of the key only for arrays. A single resource keeps one entry whatever type
    // each access guesses, and that type lives in the meta.
    TextureInfo info{cbufSlot, handle, arrayLength, separate, arrayLength > 1 ? type : SamplerType::None, format};
    TextureTable& table = isImage ? _usedImages : _usedTextures;

    TextureMeta meta;
    // A repeated access adds its usage flags to the existing entry and takes no new binding.
    if (TextureMeta* existing = table.Find(info)) {
        existing->UsageFlags = existing->UsageFlags | usageFlags;
        // A type stated by an instruction beats one that was only guessed
        // (size and level queries do not know the real type).
        if (!existing->AccurateType) {
            existing->AccurateType = accurateType;
            existing->Type = type;
        }
        meta = *existing;
    } else {
        // A new entry gets a host binding and is numbered in its TableIndex for render-scale
        // positions.
        int32_t binding = isImage ? _gpuAccessor->AllocateImageBinding(arrayLength)
                                  : _gpuAccessor->AllocateTextureBinding(arrayLength);
        meta = TextureMeta{0, binding, accurateType, type, usageFlags};
        table.Set(info, meta);
        (isImage ? _imageIndex : _textureIndex).Added(info, meta);
        // Only plain images are candidates for TryMoveTextureQueryToImage; TryAdd keeps the first
        // one per slot and handle.
        if (isImage && arrayLength == 1 && !separate) {
            _plainImageByHandle.TryAdd(HandleKey(cbufSlot, handle), info);
        }
    }

    // The declaration follows the merged record, so the back end declares the
    // texture exactly as its descriptor reports it even when later accesses
    // guess a different type or use it differently.
    std::string name = GetTextureName(cbufSlot, handle, arrayLength, meta.Type, format, isImage);
    TextureDefinition definition(meta.Set, meta.Binding, arrayLength, separate, std::move(name), meta.Type, format,
                                 meta.UsageFlags);
    if (isImage) {
        _properties.AddOrUpdateImage(std::move(definition));
    } else {
        _properties.AddOrUpdateTexture(std::move(definition));
    }
    return SetBindingPair(meta.Set, meta.Binding);
}

std::string ResourceManager::GetTextureName(int32_t cbufSlot, int32_t handle, int32_t arrayLength, SamplerType type,
                                            TextureFormat format, bool isImage) const {
    // Names run prefix, slot, hex handle, and for images the GLSL format. A sampled texture with
    // no type uses "s" in place of the prefix, and only arrays add the short type name.
    std::string prefix = isImage ? "i" : "t";
    if (arrayLength != 1 && type != SamplerType::None) {
        prefix += SamplerTypeExtensions::get_ShortTypeName(type);
    }
    std::string suffix;
    if (isImage) {
        std::string fmt = TextureFormatExtensions::ToGlslFormat(format);
        // A negative slot has no constant-buffer number and is written as _tcb_.
        suffix = cbufSlot < 0 ? prefix + "_tcb_" + Hex(handle) + "_" + fmt
                              : prefix + "_cb" + std::to_string(cbufSlot) + "_" + Hex(handle) + "_" + fmt;
    } else if (type != SamplerType::None) {
        suffix = cbufSlot < 0 ? prefix + "_tcb_" + Hex(handle)
                              : prefix + "_cb" + std::to_string(cbufSlot) + "_" + Hex(handle);
    } else {
        suffix = cbufSlot < 0 ? "s_tcb_" + Hex(handle) : "s_cb" + std::to_string(cbufSlot) + "_" + Hex(handle);
    }
    return _stagePrefix + "_" + suffix;
}

// Finds the texture through its binding's first entry and adds the scale-value flag, plus the
// unsupported flag when stage, array length or dimensions rule scaling out. Returns false if no
// texture has that binding.
bool ResourceManager::SetUsageFlagsForTextureQuery(int32_t binding, SamplerType type) {
    const TextureInfo* found = _textureIndex.FirstOfBinding(binding);
    if (found == nullptr) {
        return false;
    }
    const TextureInfo& info = *found;
    TextureMeta& meta = _usedTextures.At(info);
    TextureUsageFlags usageFlags = meta.UsageFlags | TextureUsageFlags::NeedsScaleValue;
    int32_t dims = type == SamplerType::None ? 0 : SamplerTypeExtensions::get_Dimensions(type);
    if (IsTextureRenderScaleUnsupported(_stage, info.ArrayLength, false, dims)) {
        usageFlags = usageFlags | TextureUsageFlags::ResScaleUnsupported;
    }
    meta.UsageFlags = usageFlags;
    // Keep the declaration in step with the descriptor.
    if (const TextureDefinition* declared = _properties.Textures().Find(SetBindingPair(meta.Set, meta.Binding))) {
        TextureDefinition updated = *declared;
        updated.Flags = usageFlags;
        _properties.AddOrUpdateTexture(std::move(updated));
    }
    return true;
}

bool ResourceManager::TryMoveTextureQueryToImage(int32_t textureBinding, SetBindingPair& image,
                                                  SamplerType& imageType) {
    // The type of the first image of the pair. Every entry's set is 0, so
    // the first image of the binding is it, or none is.
    auto imageTypeAt = [&](const SetBindingPair& pair) {
        if (const TextureInfo* info = _imageIndex.FirstOfBinding(pair.Binding)) {
            const TextureMeta& meta = _usedImages.At(*info);
            if (meta.Set == pair.SetIndex) return meta.Type;
        }
        return SamplerType::None;
    };
    // A binding already moved returns the same image every time.
    if (const SetBindingPair* moved = _texturesMovedToImages.Find(textureBinding)) {
        image = *moved;
        imageType = imageTypeAt(image);
        return true;
    }
    const TextureInfo* texture = _textureIndex.FirstOfBinding(textureBinding);
    if (texture == nullptr) {
        return false;
    }
    // Once a query of the binding stayed a texture, every later one does
    // too: an image that a later function's bindless handle brings in must
    // not withdraw the texture the earlier queries are bound to.
    if (_texturesKeptByQueries.Contains(textureBinding)) {
        return false;
    }
    const TextureMeta textureMeta = _usedTextures.At(*texture);
    // A texture that any sampling, fetch or gather used is a texture.
    if (textureMeta.AccurateType || texture->ArrayLength != 1 || texture->Separate) {
        _texturesKeptByQueries.Add(textureBinding);
        return false;
    }
    // The first image of the same slot and handle that is neither an array
    // nor separate decides.
    if (const TextureInfo* imageKey = _plainImageByHandle.Find(HandleKey(texture->CbufSlot, texture->Handle))) {
        TextureMeta& meta = _usedImages.At(*imageKey);
        const SetBindingPair pair(meta.Set, meta.Binding);
        const SetBindingPair texturePair(textureMeta.Set, textureMeta.Binding);
        // The back end tells the two apart by where the binding is declared;
        // a host that numbers textures and images apart could give both the
        // same pair, and then the query stays what it was.
        if (pair == texturePair || _properties.Textures().Find(pair) != nullptr) {
            _texturesKeptByQueries.Add(textureBinding);
            return false;
        }
        // The image takes over the texture's usage flags, so the scale and store facts gathered by
        // the queries are not lost.
        meta.UsageFlags = meta.UsageFlags | textureMeta.UsageFlags;
        if (const TextureDefinition* declared = _properties.Images().Find(pair)) {
            TextureDefinition updated = *declared;
            updated.Flags = meta.UsageFlags;
            _properties.AddOrUpdateImage(std::move(updated));
        }
        image = pair;
        imageType = meta.Type;
        const TextureInfo key = *texture;
        // Withdrawing the texture moves every later non-array texture, and every image, down one
        // render-scale place. SettleRenderScaleIndices applies that shift to tracked operands.
        _textureIndex.Withdrawn(key, textureMeta);
        _usedTextures.Remove(key);
        _properties.RemoveTexture(texturePair);
        // Remembered so later queries of this binding go straight to the image.
        _texturesMovedToImages.Set(textureBinding, pair);
        return true;
    }
    // With no plain image of the same slot and handle, the binding stays a texture for good.
    _texturesKeptByQueries.Add(textureBinding);
    return false;
}

// Slot and handle of the binding's first texture entry; both are zero, with false, when there is
// none.
bool ResourceManager::TryGetCbufSlotAndHandleForTexture(int32_t binding, int32_t& cbufSlot, int32_t& handle) const {
    if (const TextureInfo* info = _textureIndex.FirstOfBinding(binding)) {
        cbufSlot = info->CbufSlot;
        handle = info->Handle;
        return true;
    }
    cbufSlot = 0;
    handle = 0;
    return false;
}

// Judged by the binding's first entry only.
bool ResourceManager::IsArrayOfTexturesOrImages(int32_t binding, bool isImage) const {
    const TableIndex& index = isImage ? _imageIndex : _textureIndex;
    const TextureInfo* info = index.FirstOfBinding(binding);
    return info != nullptr && info->ArrayLength != 1;
}

int32_t ResourceManager::GetRenderScaleIndex(int32_t binding, bool isImage) const {
    if (isImage) {
        // Images are numbered after every non-array texture: with three non-array textures, the
        // first non-array image has index 3.
        return _textureIndex.NonArrayCount + _imageIndex.DescriptorIndex(binding);
    }
    return _textureIndex.DescriptorIndex(binding);
}

void ResourceManager::TrackRenderScaleIndex(IntermediateRepresentation::Operand& index, int32_t binding, bool isImage) {
    index.Value = GetRenderScaleIndex(binding, isImage);
    // The operand gets the current index and is kept so SettleRenderScaleIndices can correct it
    // after later withdrawals.
    _trackedScaleIndices.push_back(TrackedScaleIndex{&index, binding, isImage});
}

void ResourceManager::SettleRenderScaleIndices() {
    for (const TrackedScaleIndex& tracked : _trackedScaleIndices) {
        const int32_t position = (tracked.IsImage ? _imageIndex : _textureIndex).DescriptorIndex(tracked.Binding);
        // A scale index is handed out for a resource the operation uses, and
        // nothing withdraws a resource an operation still uses.
        if (position < 0) {
            throw Common::InvalidOperationException(
                "The render-scale index of " + std::string(tracked.IsImage ? "image" : "texture") + " binding " +
                std::to_string(tracked.Binding) + " names no resource the shader declares.");
        }
        // Recomputed from the index as it stands now, with the same image offset
        // GetRenderScaleIndex uses.
        tracked.Index->Value = tracked.IsImage ? _textureIndex.NonArrayCount + position : position;
    }
    // The operands live in the IR, which goes before the resource manager.
    _trackedScaleIndices.clear();
}

void ResourceManager::KindCounter::Append(bool ofKind) {
    // Node n (1-based) holds the count of the numbers (n - lowbit(n), n].
    const std::size_t n = _tree.size() + 1;
    // low is the lowest set bit of n: n = 6 (0b110) gives 2, so node 6 covers numbers 5 and 6.
    const std::size_t low = n & (~n + 1);
    int32_t count = ofKind ? 1 : 0;
    // Sums the nodes covering (n - low, n - 1], then adds the new number's own 0 or 1. For n = 6
    // only node 5 is added; for n = 8, nodes 7, 6 and 4 are.
    for (std::size_t i = n - 1; i > n - low; i -= i & (~i + 1)) {
        count += _tree[i - 1];
    }
    _tree.push_back(count);
}

void ResourceManager::KindCounter::Withdraw(std::size_t number) {
    // Decrements every node whose range covers the number, starting from its 1-based node: number
    // 2 touches nodes 3, 4, 8 and so on while they exist.
    for (std::size_t i = number + 1; i <= _tree.size(); i += i & (~i + 1)) {
        _tree[i - 1]--;
    }
}

int32_t ResourceManager::KindCounter::Before(std::size_t number) const {
    int32_t count = 0;
    // Counts the marked numbers below number: Before(5) adds node 5 (number 4) and node 4 (numbers
    // 0-3).
    for (std::size_t i = number; i > 0; i -= i & (~i + 1)) {
        count += _tree[i - 1];
    }
    return count;
}

void ResourceManager::TableIndex::Added(const TextureInfo& info, const TextureMeta& meta) {
    // GetDescriptors puts the entries of array length 1 (or less) first.
    const bool isArray = info.ArrayLength > 1;
    const auto number = static_cast<int32_t>(Entries.size());
    int32_t previous = -1;
    // A binding's entries form a doubly linked list through NextOfBinding and PreviousOfBinding,
    // with its first and last kept in ByBinding.
    if (BindingEntries* entries = ByBinding.Find(meta.Binding)) {
        previous = entries->Last;
        Entries[static_cast<std::size_t>(previous)].NextOfBinding = number;
        entries->Last = number;
    } else {
        ByBinding.Set(meta.Binding, BindingEntries{number, number});
    }
    // Entry numbers are never reused: a withdrawn entry stays in Entries but is unlinked and
    // uncounted.
    Entries.push_back(Entry{info, isArray, previous, -1});
    // Both counters get a slot for every entry, one 1 and one 0, so entry numbers index both
    // trees.
    NonArrays.Append(!isArray);
    Arrays.Append(isArray);
    (isArray ? ArrayCount : NonArrayCount)++;
}

void ResourceManager::TableIndex::Withdrawn(const TextureInfo& info, const TextureMeta& meta) {
    BindingEntries* entries = ByBinding.Find(meta.Binding);
    if (entries == nullptr) {
        throw Common::InvalidOperationException("Withdrawn texture or image has no entry for its binding.");
    }
    int32_t number = entries->First;
    // Walks the binding's list to the entry with this exact key.
    while (number >= 0 && !(Entries[static_cast<std::size_t>(number)].Key == info)) {
        number = Entries[static_cast<std::size_t>(number)].NextOfBinding;
    }
    if (number < 0) {
        throw Common::InvalidOperationException("Withdrawn texture or image is not an entry of its binding.");
    }
    const Entry& entry = Entries[static_cast<std::size_t>(number)];
    if (entry.PreviousOfBinding >= 0) {
        Entries[static_cast<std::size_t>(entry.PreviousOfBinding)].NextOfBinding = entry.NextOfBinding;
    } else {
        entries->First = entry.NextOfBinding;
    }
    if (entry.NextOfBinding >= 0) {
        Entries[static_cast<std::size_t>(entry.NextOfBinding)].PreviousOfBinding = entry.PreviousOfBinding;
    } else {
        entries->Last = entry.PreviousOfBinding;
    }
    // A binding with no entries left is forgotten, so FirstOfBinding and DescriptorIndex treat it
    // as absent.
    if (entries->First < 0) ByBinding.Remove(meta.Binding);
    if (entry.IsArray) {
        Arrays.Withdraw(static_cast<std::size_t>(number));
        ArrayCount--;
    } else {
        NonArrays.Withdraw(static_cast<std::size_t>(number));
        NonArrayCount--;
    }
}

const ResourceManager::TextureInfo* ResourceManager::TableIndex::FirstOfBinding(int32_t binding) const {
    const BindingEntries* entries = ByBinding.Find(binding);
    return entries == nullptr ? nullptr : &Entries[static_cast<std::size_t>(entries->First)].Key;
}

// Position of a binding: the count of non-arrays before its first non-array entry, or, if every
// entry is an array, all non-arrays plus the arrays before its first entry. Non-arrays 0 and 2
// with array 1 give array 1 the position 2 + 0 = 2. An unknown binding gives -1.
int32_t ResourceManager::TableIndex::DescriptorIndex(int32_t binding) const {
    const BindingEntries* entries = ByBinding.Find(binding);
    if (entries == nullptr) {
        return -1;
    }
    int32_t firstArray = -1;
    for (int32_t number = entries->First; number >= 0;) {
        const Entry& entry = Entries[static_cast<std::size_t>(number)];
        if (!entry.IsArray) {
            return NonArrays.Before(static_cast<std::size_t>(number));
        }
        if (firstArray < 0) firstArray = number;
        number = entry.NextOfBinding;
    }
    return NonArrayCount + Arrays.Before(static_cast<std::size_t>(firstArray));
}

// Linear search over the descriptors; -1 when no descriptor has the binding.
int32_t ResourceManager::FindDescriptorIndex(std::span<const TextureDescriptor> descriptors, int32_t binding) {
    for (std::size_t i = 0; i < descriptors.size(); i++) {
        if (descriptors[i].Binding == binding) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

std::vector<BufferDescriptor> ResourceManager::GetConstantBufferDescriptors() const {
    std::vector<BufferDescriptor> descriptors;
    // In slot order, listing only slots that are both allocated and marked used.
    for (int32_t slot = 0; slot < MaxConstantBuffers; slot++) {
        const SetBindingPair& pair = _cbSlotToBindingMap[static_cast<std::size_t>(slot)];
        if (pair.Binding >= 0 && _usedConstantBufferBindings.Contains(pair.Binding)) {
            descriptors.emplace_back(pair.SetIndex, pair.Binding, static_cast<uint8_t>(slot), 0, 0,
                                     BufferUsageFlags::None);
        }
    }
    return descriptors;
}

std::vector<BufferDescriptor> ResourceManager::GetStorageBufferDescriptors() const {
    std::vector<BufferDescriptor> descriptors;
    // Unpacks the key of TryGetStorageBufferBinding: the slot from bits 16-23, the offset from the
    // low 16 bits.
    for (const auto& [key, index] : _sbSlots) {
        const SetBindingPair& pair = _sbSlotToBindingMap[static_cast<std::size_t>(index)];
        if (pair.Binding < 0) {
            continue;
        }
        BufferUsageFlags flags =
            (_storageBufferWriteMask & (1 << index)) != 0 ? BufferUsageFlags::Write : BufferUsageFlags::None;
        descriptors.emplace_back(pair.SetIndex, pair.Binding, static_cast<uint8_t>(index),
                                 static_cast<uint8_t>(static_cast<uint32_t>(key) >> 16),
                                 static_cast<uint16_t>(static_cast<uint32_t>(key) & 0xFFFFu), flags);
    }
    return descriptors;
}

std::vector<TextureDescriptor> ResourceManager::GetTextureDescriptors(bool includeArrays) const {
    return GetDescriptors(_usedTextures, includeArrays);
}

std::vector<TextureDescriptor> ResourceManager::GetImageDescriptors(bool includeArrays) const {
    return GetDescriptors(_usedImages, includeArrays);
}

// Non-arrays come first, then arrays if asked, each group in the table's iteration order, matching
// the non-arrays-first numbering of TableIndex.
std::vector<TextureDescriptor> ResourceManager::GetDescriptors(const TextureTable& table, bool includeArrays) {
    std::vector<TextureDescriptor> descriptors;
    descriptors.reserve(table.Count());
    auto add = [&](const TextureInfo& info, const TextureMeta& meta) {
        descriptors.emplace_back(meta.Set, meta.Binding, meta.Type, info.Format, info.CbufSlot, info.Handle,
                                 info.ArrayLength, info.Separate, meta.UsageFlags);
    };
    for (const auto& [info, meta] : table) {
        if (info.ArrayLength <= 1)
            add(info, meta);
    }
    if (includeArrays) {
        for (const auto& [info, meta] : table) {
            if (info.ArrayLength > 1)
                add(info, meta);
        }
    }
    return descriptors;
}

} // namespace Zerivox::Graphics::Shader::Translation
