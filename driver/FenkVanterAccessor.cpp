/*
 * Answers the translator's questions about one job from the job's code bytes and JSON object. The
 * constructor decodes the hexadecimal "c1" text into bytes and indexes the "tex" and "img" tables
 * by slot, so later texture queries skip a member search. Each query reads its job member when
 * asked, refuses values that make no sense by throwing, and falls back to a default where a member
 * is absent. Where a fallback or skipped instruction matters, a note is appended to `_notes`, and
 * queried slots go into `_texQueried` and `_imgQueried`; the driver collects both after
 * translation. Binding numbers come from one counter shared by every allocation call.
 */
#include "driver/FenkVanterAccessor.h"

#include <charconv>
#include <limits>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Common/HexFormat.h"
#include "Zerivox.Graphics.Shader/Translation/ShaderDefinitions.h"

namespace Zerivox::FenkVanter {

using namespace Graphics::Shader;
using Common::ArgumentException;
using Common::ArgumentOutOfRangeException;
using Common::FormatException;

namespace {

using Translation::ShaderDefinitions;

// The largest workgroup a job may give, per axis and in invocations: what a
// Vulkan host must take at least, and what glslang checks a GLSL text for.
constexpr std::array<int64_t, 3> MaxWorkgroupSize{1024, 1024, 64};
// The product of the three axes is checked against this separately, so 1024 x 1024 x 64 is refused
// even though each axis passes.
constexpr int64_t MaxWorkgroupInvocations = 1024;

// The output words a "tf" entry captures, one byte each (its low 8 bits).
void ReadFeedbackWords(const Json& words, const std::string& what, std::vector<uint8_t>& bytes) {
    // Each JSON element gives one byte, so the element count is the final size.
    bytes.reserve(words.size());
    // Only the low 8 bits survive, so a word of 258 is read as byte 2 and 256 as byte 0.
    for (const Json& w : words)
        bytes.push_back(static_cast<uint8_t>(ReadInt(w, what + " word") & 0xFF));
}

// Uppercase hexadecimal without leading zeros; negative values show their
// 32-bit two's complement (eight digits).
std::string Hex(int32_t value) {
    // Eight hexadecimal digits at most fit easily; for example -1 gives "FFFFFFFF", 255 gives "FF"
    // and 0 gives "0".
    char buf[16];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<uint32_t>(value), 16);
    std::string s(buf, end);
    for (char& c : s) {
        if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

// Returns -1 for anything outside 0-9, a-f and A-F, which the caller treats as a format error.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// An absent "c1" gives an empty buffer, so every constant buffer 1 read falls out of range and is
// noted. Pairs are read high digit first, so "1A2b" becomes {0x1A, 0x2B}.
std::vector<uint8_t> DecodeC1(const Json& job) {
    std::optional<std::string> text = GetString(job, "c1");
    std::vector<uint8_t> bytes;
    if (!text)
        return bytes;
    // An odd count would leave half a byte, so it is refused before any decoding.
    if (text->size() % 2 != 0)
        throw FormatException("\"c1\" must hold an even number of hexadecimal digits.");
    bytes.reserve(text->size() / 2);
    for (std::size_t i = 0; i < text->size(); i += 2) {
        int hi = HexDigit((*text)[i]);
        int lo = HexDigit((*text)[i + 1]);
        if (hi < 0 || lo < 0)
            throw FormatException("\"c1\" holds a character that is no hexadecimal digit.");
        bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return bytes;
}

// Only a JSON boolean true counts; a string "true" or the number 1 reads as false.
bool IsTrue(const Json& job, std::string_view name) {
    const Json* v = FindMember(job, name);
    return v != nullptr && v->is_boolean() && v->get<bool>();
}

// int.Parse-style: optional white space around, one optional sign, decimal
// digits. Throws FormatException or OverflowException.
int32_t ParseIndexName(std::string_view name, std::string_view table) {
    // White space here is space, tab, line feed, vertical tab, form feed and carriage return.
    auto isWhite = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    std::string_view s = name;
    while (!s.empty() && isWhite(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isWhite(s.back()))
        s.remove_suffix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    auto bad = [&] {
        return FormatException("Member name " + QuoteForMessage(name) + " of \"" + std::string(table) +
                               "\" is not an integer.");
    };
    if (s.empty())
        throw bad();
    // Every character is still checked for being a digit after growth stops. The saturated value
    // stays within about 10 x 2^32, so negating it cannot wrap and still lands outside the 32-bit
    // range.
    int64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            throw bad();
        // Saturate: anything past 2^32 is out of range whatever follows.
        if (value <= int64_t{1} << 32)
            value = value * 10 + (c - '0');
    }
    if (negative)
        value = -value;
    // "-2147483648" becomes 2147483648, is negated to the minimum and is accepted; "2147483648" is
    // refused.
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
        throw Common::OverflowException("Member name " + QuoteForMessage(name) + " of \"" + std::string(table) +
                                        "\" is outside the signed 32-bit range.");
    }
    return static_cast<int32_t>(value);
}

// Every index starts as Float, so an absent table, a non-object table or a null entry leaves
// Float. Names such as "1" and " +1" parse to the same index, and the later one in iteration wins.
template <std::size_t N> std::array<AttributeType, N> ReadAttributeTypes(const Json& job, std::string_view table) {
    std::array<AttributeType, N> types{};
    types.fill(AttributeType::Float);
    const Json* map = FindMember(job, table);
    if (map == nullptr || !map->is_object())
        return types;
    for (auto it = map->begin(); it != map->end(); ++it) {
        int32_t index = ParseIndexName(it.key(), table);
        if (index < 0 || index >= static_cast<int32_t>(N)) {
            throw ArgumentOutOfRangeException("Index " + std::to_string(index) + " of \"" + std::string(table) +
                                              "\" is outside 0-" + std::to_string(N - 1) + ".");
        }
        std::optional<std::string> text;
        if (!it.value().is_null()) {
            text = ReadString(it.value(), "\"" + std::string(table) + "\" entry " + std::to_string(index));
        }
        types[static_cast<std::size_t>(index)] = FenkVanterAccessor::Attr(text);
    }
    return types;
}

// "指令 PRMT（地址 48）" + what became of it: every note about one
// instruction starts alike.
std::string InstructionNote(std::string_view name, uint64_t address, std::string_view what) {
    std::string note = "指令 " + std::string(name) + "（地址 ";
    Common::AppendHex(note, address);
    note += "）";
    note += what;
    return note;
}

} // namespace

FenkVanterAccessor::FenkVanterAccessor(std::span<const uint8_t> code, const Json& job)
    : _code(code), _job(job), _c1(DecodeC1(job)) {
    if (!job.is_object())
        throw ArgumentException("The job must be a JSON object.");
    IndexSlots("tex", _texEntries);
    IndexSlots("img", _imgEntries);
}

// A table may have any number of members, and every texture query asks for
// one: finding it by name each time would cost the table's size per query.
// Only the plain decimal names of slots 0-127 can ever be asked for.
void FenkVanterAccessor::IndexSlots(std::string_view table, SlotEntries& entries) const {
    // Clearing first means a slot with no usable member reads as absent, not as a stale pointer.
    entries.fill(nullptr);
    const Json* map = FindMember(_job, table);
    if (map == nullptr || !map->is_object())
        return;
    for (auto it = map->begin(); it != map->end(); ++it) {
        const std::string& name = it.key();
        // Keeps only names of one to three characters without a leading zero, so "7" and "127"
        // pass but "07" and " 7" never reach a slot. A null value is skipped and reads like an
        // absent entry.
        if (name.empty() || name.size() > 3 || (name[0] == '0' && name.size() > 1) || it.value().is_null())
            continue;
        int32_t slot = 0;
        bool digits = true;
        // A non-digit still feeds `slot`, but the `digits` flag discards the result; three
        // characters cannot exceed 999, so no overflow.
        for (char c : name) {
            digits = digits && c >= '0' && c <= '9';
            slot = slot * 10 + (c - '0');
        }
        if (digits && slot < static_cast<int32_t>(entries.size()))
            entries[static_cast<std::size_t>(slot)] = &it.value();
    }
}

// Any table name other than "tex" reads the image index.
const Json* FenkVanterAccessor::SlotEntry(std::string_view table, int32_t slot) const {
    const SlotEntries& entries = table == "tex" ? _texEntries : _imgEntries;
    if (slot < 0 || slot >= static_cast<int32_t>(entries.size()))
        return nullptr;
    return entries[static_cast<std::size_t>(slot)];
}

// The size argument is ignored: words run from `address` to the end of the code. An address equal
// to the code size gives an empty span. Trailing bytes short of a whole word are dropped, so 20
// bytes at address 0 give two words.
std::span<const uint64_t> FenkVanterAccessor::GetCode(uint64_t address, int32_t) {
    if (address > _code.size()) {
        throw ArgumentOutOfRangeException("Code address " + std::to_string(address) + " lies beyond the code (" +
                                          std::to_string(_code.size()) + " bytes).");
    }
    std::size_t count = (_code.size() - address) / 8;
    // The buffer is reused, so a span from an earlier call no longer holds its words after this
    // one.
    _codeWords.resize(count);
    const uint8_t* p = _code.data() + address;
    for (std::size_t i = 0; i < count; ++i, p += 8) {
        uint64_t w = 0;
        // Byte 7 is shifted in first, so byte 0 ends up lowest: the words are little-endian.
        for (int b = 7; b >= 0; --b)
            w = w << 8 | p[b];
        _codeWords[i] = w;
    }
    return _codeWords;
}

int32_t FenkVanterAccessor::QueryConstantBuffer1Size() {
    constexpr std::size_t max = static_cast<std::size_t>(INT32_MAX);
    // Clamped so a buffer larger than INT32_MAX bytes does not turn negative.
    return static_cast<int32_t>(_c1.size() < max ? _c1.size() : max);
}

int32_t FenkVanterAccessor::ConstantBuffer1Read(int32_t offset) {
    // 64-bit sum: an offset near INT32_MAX must not wrap into range.
    if (offset >= 0 && static_cast<int64_t>(offset) + 4 <= static_cast<int64_t>(_c1.size())) {
        auto o = static_cast<std::size_t>(offset);
        // Four little-endian bytes; with 8 bytes of c1, offset 4 is read but offset 5 is noted and
        // yields 0.
        uint32_t w = static_cast<uint32_t>(_c1[o]) | static_cast<uint32_t>(_c1[o + 1]) << 8 |
                     static_cast<uint32_t>(_c1[o + 2]) << 16 | static_cast<uint32_t>(_c1[o + 3]) << 24;
        return static_cast<int32_t>(w);
    }
    // A negative offset shows its two's complement in the note, e.g. -4 as FFFFFFFC.
    _notes.push_back("c1 读越界 +" + Hex(offset) + "（c1 长 " + std::to_string(_c1.size()) + "）");
    return 0;
}

void FenkVanterAccessor::ReportUntranslated(std::string_view name, uint64_t address) {
    _notes.push_back(InstructionNote(name, address, "无翻译，已跳过"));
}

void FenkVanterAccessor::ReportGlobalMemoryOmitted(std::string_view name, uint64_t address,
                                                   GlobalMemoryOmission reason) {
    const char* what = "找不到所访问的存储缓冲，已跳过";
    // NoStorageBuffer keeps the default text set above.
    switch (reason) {
    case GlobalMemoryOmission::NoStorageBuffer:
        break;
    case GlobalMemoryOmission::StorageBufferLimit:
        // The limit the reason names: 16 storage buffers per shader.
        what = "所访问的存储缓冲超出 16 个的上限，已跳过";
        break;
    case GlobalMemoryOmission::AmbiguousStorageBuffer:
        // Several buffers' addresses added: none of them is the access's for sure.
        what = "的地址由多个存储缓冲的地址相加而成，无法确定所访问的缓冲，已跳过";
        break;
    case GlobalMemoryOmission::NoStorageBufferOnUnknownRoads:
        // Left out on the roads of an address not known only, and there only
        // where it lies in none of the buffers the other roads give.
        what = "在地址无法得知的路径上找不到所访问的存储缓冲，仅在这些路径上跳过"
               "（地址落在其他路径的存储缓冲内时照常访问）";
        break;
    }
    _notes.push_back(InstructionNote(name, address, what));
}

void FenkVanterAccessor::ReportBindlessOmitted(std::string_view name, uint64_t address) {
    _notes.push_back(InstructionNote(name, address, "找不到无绑定句柄所指的纹理或图像，已跳过"));
}

void FenkVanterAccessor::ReportNarrowSubgroup(int32_t subgroupSize) {
    const std::string lanes = std::to_string(subgroupSize);
    std::string note = "宿主子组只有 " + lanes + " 条通道，少于线程束的 32 条：VOTE 只表决子组内的通道，选票与通道掩码只涵盖这 " +
                       lanes + " 条通道，每个子组的通道号都从 0 数起，SHFL 只在子组内交换（读子组外的通道所得未定义）";
    // Below four lanes a note on FSWZADD is added, since a four-lane group no longer fits in one
    // subgroup.
    if (subgroupSize < 4)
        note += "，FSWZADD 按子组的通道号定其在四通道组中的位置";
    _notes.push_back(std::move(note));
}

int32_t FenkVanterAccessor::TexSlot(int32_t handle, int32_t cbufSlot) {
    // A non-negative `cbufSlot` must have 2 in its low 16 bits; a negative one skips this test.
    if (cbufSlot >= 0 && (cbufSlot & 0xFFFF) != 2)
        return -1;
    // The low 14 bits of the handle times 4, less 0x168, give a byte offset. Handle 0x5A gives 0
    // and slot 0; 0x5C gives 8 and slot 1; 0x5B gives 4, not a multiple of 8, and -1; 0x158 gives
    // 0x3F8 and slot 127.
    int32_t offset = (handle & 0x3FFF) * 4 - 0x168;
    if (offset < 0 || offset > 0x3FF || offset % 8 != 0)
        return -1;
    return offset / 8;
}

// An object entry gives its "type" member, and an object without one counts as having no type; any
// other entry is read as the type string itself.
std::optional<std::string> FenkVanterAccessor::Get(std::string_view table, int32_t slot) const {
    const Json* entry = SlotEntry(table, slot);
    if (entry == nullptr)
        return std::nullopt;
    std::string what = "\"" + std::string(table) + "\" entry " + std::to_string(slot);
    if (entry->is_object()) {
        const Json* type = FindMember(*entry, "type");
        if (type == nullptr)
            return std::nullopt;
        return ReadString(*type, what + " \"type\"");
    }
    return ReadString(*entry, what);
}

// Anything other than "sint" or "uint", including no text, gives Float.
AttributeType FenkVanterAccessor::Attr(const std::optional<std::string>& text) {
    if (text == "sint")
        return AttributeType::Sint;
    if (text == "uint")
        return AttributeType::Uint;
    return AttributeType::Float;
}

SamplerType FenkVanterAccessor::QuerySamplerType(int32_t handle, int32_t cbufSlot) {
    // The slot is recorded as queried even when neither table describes it.
    int32_t slot = TexSlot(handle, cbufSlot);
    std::optional<std::string> text;
    if (slot >= 0) {
        _texQueried.insert(slot);
        // The image table is the fallback, so a slot described only under "img" still gets its
        // type.
        text = Get("tex", slot);
        if (!text)
            text = Get("img", slot);
    }
    if (!text) {
        // When the handle mapped to no slot, the note shows slot -1.
        _notes.push_back("贴图句柄 " + Hex(handle) + "（常量段 " + std::to_string(cbufSlot) + "，槽 " +
                         std::to_string(slot) + "）无 PC 类型，按 2D");
        return SamplerType::Texture2D;
    }
    std::string_view t = *text;
    // The depth suffix does not change the result here, so "2darray_depth" gives Texture2D |
    // Array.
    if (t.ends_with("_depth"))
        t.remove_suffix(6);
    if (t == "1d")
        return SamplerType::Texture1D;
    if (t == "buffer")
        return SamplerType::TextureBuffer;
    if (t == "3d")
        return SamplerType::Texture3D;
    if (t == "cube")
        return SamplerType::TextureCube;
    if (t == "1darray")
        return SamplerType::Texture1D | SamplerType::Array;
    if (t == "2darray")
        return SamplerType::Texture2D | SamplerType::Array;
    if (t == "cubearray")
        return SamplerType::TextureCube | SamplerType::Array;
    if (t == "2dms")
        return SamplerType::Texture2D | SamplerType::Multisample;
    if (t == "2dmsarray")
        return SamplerType::Texture2D | SamplerType::Multisample | SamplerType::Array;
    // An unrecognised type name gives 2D without a note, unlike a missing one.
    return SamplerType::Texture2D;
}

TextureFormat FenkVanterAccessor::QueryTextureFormat(int32_t handle, int32_t cbufSlot) {
    int32_t slot = TexSlot(handle, cbufSlot);
    if (slot >= 0)
        _imgQueried.insert(slot);
    std::optional<std::string> text;
    if (slot >= 0) {
        // Only the image table carries a format, and only in object form.
        const Json* entry = SlotEntry("img", slot);
        if (entry != nullptr && entry->is_object()) {
            if (const Json* fmt = FindMember(*entry, "fmt")) {
                text = ReadString(*fmt, "\"img\" entry " + std::to_string(slot) + " \"fmt\"");
            }
        }
    }
    if (!text) {
        _notes.push_back("图像句柄 " + Hex(handle) + " 槽 " + std::to_string(slot) + " 无 PC 格式，按 R8G8B8A8Unorm");
        return TextureFormat::R8G8B8A8Unorm;
    }
    // An unrecognised format string also gives R8G8B8A8Unorm, but without a note.
    return TryParseTextureFormat(*text).value_or(TextureFormat::R8G8B8A8Unorm);
}

GpuGraphicsState FenkVanterAccessor::QueryGraphicsState() {
    // Every call re-reads the job, so attribute types always match its current "attr" and "fout"
    // tables.
    Array32 attributes = ReadAttributeTypes<32>(_job, "attr");
    Array8 outputs = ReadAttributeTypes<8>(_job, "fout");
    bool earlyFragmentTests = IsTrue(_job, "early_fragment_tests");
    // "triangles" and any unknown string keep the default Triangles.
    InputTopology topology = InputTopology::Triangles;
    if (std::optional<std::string> t = GetString(_job, "topology")) {
        if (*t == "points") {
            topology = InputTopology::Points;
        } else if (*t == "lines") {
            topology = InputTopology::Lines;
        } else if (*t == "lines_adjacency") {
            topology = InputTopology::LinesAdjacency;
        } else if (*t == "triangles_adjacency") {
            topology = InputTopology::TrianglesAdjacency;
        }
    }
    return GpuGraphicsState(earlyFragmentTests, topology, false, TessPatchType::Triangles, TessSpacing::EqualSpacing,
                            false, false, false, false, false, 1.0f, AlphaTestOp::Always, 0.0f, attributes, false,
                            outputs, false, false, true, false);
}

int32_t FenkVanterAccessor::QueryComputeSharedMemorySize() {
    // INT32_MAX - 3 plus the 3 added when rounding up to whole words is exactly INT32_MAX.
    int32_t size = GetInt(_job, "shared").value_or(0);
    // The translator rounds the size up to whole words; keep that sum in range
    // and refuse sizes that mean nothing.
    if (size < 0 || size > std::numeric_limits<int32_t>::max() - 3) {
        throw ArgumentException("\"shared\" must be between 0 and " +
                                std::to_string(std::numeric_limits<int32_t>::max() - 3) + ".");
    }
    return size;
}

bool FenkVanterAccessor::QueryTransformFeedbackEnabled() {
    const Json* tf = FindMember(_job, "tf");
    // An empty array still enables transform feedback.
    return tf != nullptr && tf->is_array();
}

const Json* FenkVanterAccessor::Feedback(int32_t i) const {
    const Json* tf = FindMember(_job, "tf");
    if (tf == nullptr || !tf->is_array() || i < 0 || static_cast<std::size_t>(i) >= tf->size())
        return nullptr;
    const Json& element = (*tf)[static_cast<std::size_t>(i)];
    // A non-object element counts as no buffer, as an index past the end does.
    return element.is_object() ? &element : nullptr;
}

std::span<const uint8_t> FenkVanterAccessor::QueryTransformFeedbackVaryingLocations(int32_t bufferIndex) {
    // The per-buffer vectors outlive this call, so the returned span stays valid until this buffer
    // is queried again.
    if (bufferIndex < 0 || bufferIndex >= static_cast<int32_t>(_varyingLocations.size())) {
        throw ArgumentOutOfRangeException("Transform feedback buffer " + std::to_string(bufferIndex) +
                                          " is outside 0-3.");
    }
    std::vector<uint8_t>& bytes = _varyingLocations[static_cast<std::size_t>(bufferIndex)];
    bytes.clear();
    const Json* buffer = Feedback(bufferIndex);
    // A missing buffer gives an empty span, while a present one without "words" throws.
    if (buffer == nullptr)
        return bytes;
    std::string what = "\"tf\" entry " + std::to_string(bufferIndex);
    const Json* words = FindMember(*buffer, "words");
    if (words == nullptr || !words->is_array()) {
        throw ArgumentException(what + " must have a \"words\" array.");
    }
    ReadFeedbackWords(*words, what, bytes);
    return bytes;
}

int32_t FenkVanterAccessor::QueryTransformFeedbackBufferStride(int32_t bufferIndex) {
    const Json* buffer = Feedback(bufferIndex);
    // A buffer without an entry has stride 0 and needs no "stride".
    if (buffer == nullptr)
        return 0;
    const std::string what = "\"tf\" entry " + std::to_string(bufferIndex);
    std::optional<int32_t> stride = GetInt(*buffer, "stride");
    if (!stride)
        throw ArgumentException(what + " must have a \"stride\".");
    // Word j of a buffer is captured at byte offset 4j of each record, so
    // the record must reach past the last word captured (bytes of 192 or
    // more capture nothing), in whole words. A host refuses an output that
    // ends beyond the stride; refusing the job here keeps both back ends
    // alike.
    const Json* words = FindMember(*buffer, "words");
    if (words != nullptr && words->is_array()) {
        std::vector<uint8_t> bytes;
        ReadFeedbackWords(*words, what, bytes);
        int64_t needed = 0;
        // Words [0, 1, 255, 5] give bytes whose last capturing index is 3, so 16 bytes are needed:
        // stride 12 is refused and 18 fails the multiple-of-4 test. If every byte is 192 or more,
        // no check applies.
        for (std::size_t j = 0; j < bytes.size(); ++j) {
            if (bytes[j] < ShaderDefinitions::TransformFeedbackOutputCount)
                needed = 4 * (static_cast<int64_t>(j) + 1);
        }
        if (needed > 0 && *stride < needed) {
            throw ArgumentOutOfRangeException(what + " has \"stride\" " + std::to_string(*stride) +
                                              ", but its last captured word ends at byte " + std::to_string(needed) +
                                              ": the stride must be at least " + std::to_string(needed) + ".");
        }
        // Records of 32-bit words: a stride between them has no place.
        if (needed > 0 && *stride % 4 != 0) {
            throw ArgumentOutOfRangeException(what + " has \"stride\" " + std::to_string(*stride) +
                                              ": the stride of a buffer that captures words must be a multiple of 4.");
        }
    }
    return *stride;
}

// Float64 is reported as supported unless "softfloat64" is boolean true.
bool FenkVanterAccessor::QueryHostSupportsShaderFloat64() { return !IsTrue(_job, "softfloat64"); }

int32_t FenkVanterAccessor::QueryHostGatherBiasPrecision() {
    int32_t bits = GetInt(_job, "gather_bias").value_or(0);
    // The texture pass builds 1 << (bias + 1) in 32 bits.
    if (bits < 0 || bits > 29)
        throw ArgumentException("\"gather_bias\" must be between 0 and 29.");
    return bits;
}

bool FenkVanterAccessor::QueryHostReducedPrecision() { return GetBool(_job, "reduced").value_or(false); }

// Presence alone counts, even with a null value.
bool FenkVanterAccessor::QueryHasUnalignedStorageBuffer() { return FindMember(_job, "sbuf_align") != nullptr; }

int32_t FenkVanterAccessor::QueryHostStorageBufferOffsetAlignment() {
    int32_t align = GetInt(_job, "sbuf_align").value_or(16);
    // Address masks are built from alignment - 1.
    if (align <= 0 || (align & (align - 1)) != 0) {
        throw ArgumentException("\"sbuf_align\" must be a positive power of two.");
    }
    return align;
}

int32_t FenkVanterAccessor::QueryHostSubgroupSize() {
    int32_t size = GetInt(_job, "subgroup").value_or(32);
    if (size < 1)
        throw ArgumentException("\"subgroup\" must be at least 1.");
    // Ballots and votes are built from at most four 32-bit ballot words and
    // lane groups found by shifting: other widths would be silently cut.
    if (size > 128 || (size & (size - 1)) != 0)
        throw ArgumentException("\"subgroup\" must be a power of two no greater than 128.");
    return size;
}

int32_t FenkVanterAccessor::Local(int32_t i) const {
    const Json* local = FindMember(_job, "local");
    // An absent or non-array "local", or an axis outside 0-2, gives 1 without any check.
    if (local == nullptr || !local->is_array() || i < 0 || i >= 3)
        return 1;
    // The whole size is checked whichever axis is asked: a host refuses a
    // workgroup past these limits (each axis, and the invocations of the
    // group together), and both back ends must refuse it alike.
    std::array<int64_t, 3> sizes{1, 1, 1};
    // Missing axes stay 1 and entries past the third are ignored, so [32, 32] is 1024 invocations
    // and accepted, while [64, 16, 2] is 2048 and refused.
    for (std::size_t axis = 0; axis < sizes.size() && axis < local->size(); ++axis) {
        std::string what = "\"local\" entry " + std::to_string(axis);
        int32_t size = ReadInt((*local)[axis], what);
        if (size < 1)
            throw ArgumentException(what + " must be at least 1.");
        if (size > MaxWorkgroupSize[axis]) {
            throw ArgumentOutOfRangeException(what + " is " + std::to_string(size) + "; it must be at most " +
                                              std::to_string(MaxWorkgroupSize[axis]) + ".");
        }
        sizes[axis] = size;
    }
    const int64_t invocations = sizes[0] * sizes[1] * sizes[2];
    if (invocations > MaxWorkgroupInvocations) {
        throw ArgumentOutOfRangeException("\"local\" gives " + std::to_string(invocations) + " invocations (" +
                                          std::to_string(sizes[0]) + " x " + std::to_string(sizes[1]) + " x " +
                                          std::to_string(sizes[2]) + "); a workgroup holds at most " +
                                          std::to_string(MaxWorkgroupInvocations) + ".");
    }
    return static_cast<int32_t>(sizes[static_cast<std::size_t>(i)]);
}

int32_t FenkVanterAccessor::Allocate(int32_t count) {
    if (count < 1)
        throw ArgumentOutOfRangeException("A binding allocation needs at least one binding.");
    // The sum is taken in 64 bits so the check itself cannot wrap.
    if (static_cast<int64_t>(_nextBinding) + count > std::numeric_limits<int32_t>::max()) {
        throw Common::OverflowException("Binding numbers are exhausted.");
    }
    // With the counter at 5, AllocateTextureBinding(3) returns 5 and leaves the counter at 8.
    int32_t first = _nextBinding;
    _nextBinding += count;
    return first;
}

// All four kinds draw from one counter, so no two bindings of a job share a number whatever their
// kind.
int32_t FenkVanterAccessor::AllocateConstantBufferBinding(int32_t) { return Allocate(1); }
int32_t FenkVanterAccessor::AllocateStorageBufferBinding(int32_t) { return Allocate(1); }
int32_t FenkVanterAccessor::AllocateTextureBinding(int32_t count) { return Allocate(count); }
int32_t FenkVanterAccessor::AllocateImageBinding(int32_t count) { return Allocate(count); }

} // namespace Zerivox::FenkVanter
