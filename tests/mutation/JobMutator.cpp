#include "tests/mutation/JobMutator.h"

#include <array>
#include <cstdint>
#include <iterator>
#include <limits>

namespace Zerivox::Mutation {

using FenkVanter::Json;

namespace {

constexpr int32_t Int32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t Int32Min = std::numeric_limits<int32_t>::min();

template <typename T, std::size_t N> const T& Pick(const T (&values)[N], Random& random) {
    return values[random.Below(N)];
}

std::string Shown(const char* member, const Json& value) {
    std::string text = value.dump();
    if (text.size() > 160)
        text = text.substr(0, 157) + "...";
    return std::string("job: \"") + member + "\": " + text;
}

// The texture and image types of every slot, as another draw would bind
// them: the corpus jobs leave them to the defaults, and the shapes a
// shader's texture instructions meet are part of what the back ends must
// agree on. Every slot gets one, since the handles of mutated texture
// instructions are anywhere in the slot range.
void MutateTextures(Json& job, Random& random, std::vector<std::string>& mutations) {
    static constexpr const char* TexTypes[] = {"2d",        "1d",         "3d",           "cube",   "2darray",
                                               "cubearray", "2dms",       "2d_depth",     "buffer", "1darray",
                                               "2dmsarray", "cube_depth", "2darray_depth"};
    static constexpr const char* ImgFormats[] = {"r32ui", "rgba8", "r32f", "rgba32f", "r32i", "rg16f"};
    Json tex = Json::object();
    Json img = Json::object();
    for (int slot = 0; slot < 128; slot++) {
        const char* type = Pick(TexTypes, random);
        const char* imgType = Pick(TexTypes, random);
        const char* format = Pick(ImgFormats, random);
        if (random.OneIn(2))
            tex[std::to_string(slot)] = type;
        else
            img[std::to_string(slot)] = Json::object({{"type", imgType}, {"fmt", format}});
    }
    job["tex"] = std::move(tex);
    job["img"] = std::move(img);
    mutations.push_back("job: a type for every texture and image slot");
}

// Every width a host has; now and then one that ballots and shuffles
// cannot be built for, or a value of the wrong kind.
void MutateSubgroup(Json& job, Random& random, std::vector<std::string>& mutations) {
    static const Json Invalid[] = {0, -1, -32, 3, 24, 48, 96, 256, 512, Int32Max, Int32Min, "32", 32.5};
    Json value = random.OneIn(4) ? Pick(Invalid, random) : Json(1 << random.Below(8));
    job["subgroup"] = value;
    mutations.push_back(Shown("subgroup", value));
}

// An output attribute word to capture: mostly components of the first user
// attributes (words 32 + 4L + c), else any user attribute, a built-in (the
// position is words 28-31), the words past the user attributes, or none
// (192 and more). Now and then written past 8 bits, which are cut off.
int64_t FeedbackWord(Random& random) {
    int64_t word;
    switch (random.Below(8)) {
    case 0:
    case 1:
    case 2:
    case 3:
        word = 32 + 4 * static_cast<int64_t>(random.Below(4)) + static_cast<int64_t>(random.Below(4));
        break;
    case 4:
        word = 32 + static_cast<int64_t>(random.Below(128));
        break;
    case 5:
        word = static_cast<int64_t>(random.Below(32));
        break;
    case 6:
        word = 160 + static_cast<int64_t>(random.Below(32));
        break;
    default:
        word = 192 + static_cast<int64_t>(random.Below(64));
        break;
    }
    if (random.OneIn(32))
        word += random.OneIn(2) ? 256 : -256;
    return word;
}

// One buffer of a transform-feedback layout: its captured words and a
// stride that holds them, or now and then a layout the job must refuse (no
// words, no stride, a stride shorter than the record or not whole words) or
// an element that is no object (a buffer that captures nothing).
Json FeedbackBuffer(Random& random) {
    switch (random.Below(24)) {
    case 0:
        return nullptr;
    case 1:
        return 7;
    case 2:
        return Json::object({{"stride", 16}});
    case 3:
        return Json::object({{"words", Json::array({32, 33})}});
    case 4:
        return Json::object({{"words", 32}, {"stride", 4}});
    default:
        break;
    }
    Json words = Json::array();
    const std::size_t count = random.OneIn(4) ? 0 : 1 + random.Below(random.OneIn(4) ? 64 : 8);
    int64_t needed = 0;
    for (std::size_t j = 0; j < count; j++) {
        const int64_t word = FeedbackWord(random);
        words.push_back(word);
        if ((word & 0xFF) < 192)
            needed = 4 * static_cast<int64_t>(j + 1);
    }
    static constexpr int64_t Extremes[] = {0, -4, Int32Max, 2048, 65536};
    int64_t stride;
    switch (random.Below(8)) {
    case 4:
        stride = needed + 4 * static_cast<int64_t>(random.Below(64));
        break;
    case 5:
        stride = needed - 4;
        break;
    case 6:
        stride = needed + 2;
        break;
    case 7:
        stride = Pick(Extremes, random);
        break;
    default:
        stride = needed;
        break;
    }
    return Json::object({{"words", std::move(words)}, {"stride", stride}});
}

void MutateTransformFeedback(Json& job, Random& random, std::vector<std::string>& mutations) {
    Json tf;
    if (random.OneIn(16)) {
        // Not an array: transform feedback stays off.
        tf = random.OneIn(2) ? Json::object() : Json("on");
    } else {
        tf = Json::array();
        // Up to five buffers: the translator reads four.
        const std::size_t buffers = random.Below(6);
        for (std::size_t i = 0; i < buffers; i++)
            tf.push_back(FeedbackBuffer(random));
    }
    job["tf"] = tf;
    mutations.push_back(Shown("tf", tf));
}

void MutateTopology(Json& job, Random& random, std::vector<std::string>& mutations) {
    static constexpr const char* Topologies[] = {
        "points", "lines", "lines_adjacency", "triangles", "triangles_adjacency", "quads", "Points", ""};
    job["topology"] = Pick(Topologies, random);
    mutations.push_back(Shown("topology", job["topology"]));
}

// Workgroup sizes at the edges a host takes (1024 x 1024 x 64, 1024
// invocations), shorter arrays, and ones past them.
void MutateLocal(Json& job, Random& random, std::vector<std::string>& mutations) {
    static const Json Valid[] = {
        Json::array({1, 1, 1}),  Json::array({1024, 1, 1}),  Json::array({1, 1024, 1}),
        Json::array({1, 1, 64}), Json::array({32, 32, 1}),   Json::array({16, 8, 8}),
        Json::array({7, 3, 5}),  Json::array({1}),           Json::array({2, 2}),
        Json::array(),           Json::array({64, 1, 1, 9}), Json::array({1, 16, 64}),
    };
    static const Json Invalid[] = {
        Json::array({0, 1, 1}),       Json::array({-1, 1, 1}),  Json::array({1025, 1, 1}),
        Json::array({1, 1, 65}),      Json::array({64, 64, 1}), Json::array({Int32Max, 1, 1}),
        Json::array({1, nullptr, 1}), Json::array({"8", 1, 1}), Json::array({1, 1025, 1}),
        Json::array({1024, 2, 1}),
    };
    Json value = random.OneIn(3) ? Pick(Invalid, random) : Pick(Valid, random);
    job["local"] = value;
    mutations.push_back(Shown("local", value));
}

// Shared memory sizes from none to the largest a job may give, and past it.
void MutateShared(Json& job, Random& random, std::vector<std::string>& mutations) {
    static const Json Valid[] = {0, 1, 3, 4, 255, 256, 4096, 16384, 32768, 49152, 65536, 1 << 20, Int32Max - 3};
    static const Json Invalid[] = {-1, -4096, Int32Min, Int32Max - 2, Int32Max, "256"};
    Json value = random.OneIn(4) ? Pick(Invalid, random) : Pick(Valid, random);
    job["shared"] = value;
    mutations.push_back(Shown("shared", value));
}

// No constant buffer 1 (every read falls back to 0 with a note), or one of
// all ones: indirect branches then read their tables as 0xFFFFFFFF.
void MutateConstantBuffer1(Json& job, Random& random, std::vector<std::string>& mutations) {
    if (random.OneIn(3)) {
        job.erase("c1");
        mutations.push_back("job: no \"c1\"");
        return;
    }
    static constexpr std::size_t Sizes[] = {4, 16, 256, 1024, 4096, 65536};
    const std::size_t size = Pick(Sizes, random);
    job["c1"] = std::string(2 * size, 'F');
    mutations.push_back("job: \"c1\": " + std::to_string(size) + " bytes of FF");
}

// Graphics code run as compute (its program header becomes instructions)
// and compute code run as graphics (its first instructions become the
// header).
void MutateStage(Json& job, bool& compute, Random& random, std::vector<std::string>& mutations) {
    if (compute) {
        if (random.OneIn(2))
            job.erase("stage");
        else
            job["stage"] = random.OneIn(2) ? "CS" : "vs";
        compute = false;
        mutations.push_back(job.contains("stage") ? Shown("stage", job["stage"]) + " (compute code as graphics)"
                                                  : "job: no \"stage\" (compute code as graphics)");
        return;
    }
    job["stage"] = "cs";
    compute = true;
    mutations.push_back("job: \"stage\": \"cs\" (graphics code as compute)");
}

struct Weighted {
    JobSetting Setting;
    uint64_t Weight;
};

constexpr Weighted Settings[] = {
    {JobSetting::Textures, 3}, {JobSetting::Subgroup, 2}, {JobSetting::TransformFeedback, 3}, {JobSetting::Topology, 1},
    {JobSetting::Local, 2},    {JobSetting::Shared, 2},   {JobSetting::ConstantBuffer1, 1},   {JobSetting::Stage, 1},
};

} // namespace

void MutateJobSetting(JobSetting setting, Json& job, bool& compute, Random& random,
                      std::vector<std::string>& mutations) {
    switch (setting) {
    case JobSetting::Textures:
        MutateTextures(job, random, mutations);
        break;
    case JobSetting::Subgroup:
        MutateSubgroup(job, random, mutations);
        break;
    case JobSetting::TransformFeedback:
        MutateTransformFeedback(job, random, mutations);
        break;
    case JobSetting::Topology:
        MutateTopology(job, random, mutations);
        break;
    case JobSetting::Local:
        MutateLocal(job, random, mutations);
        break;
    case JobSetting::Shared:
        MutateShared(job, random, mutations);
        break;
    case JobSetting::ConstantBuffer1:
        MutateConstantBuffer1(job, random, mutations);
        break;
    case JobSetting::Stage:
        MutateStage(job, compute, random, mutations);
        break;
    }
}

void MutateJob(Json& job, bool& compute, Random& random, int count, std::vector<std::string>& mutations) {
    // Distinct settings: a second draw of the same one would only replace
    // the first.
    bool used[std::size(Settings)] = {};
    for (int i = 0; i < count && i < static_cast<int>(std::size(Settings)); i++) {
        uint64_t total = 0;
        for (std::size_t k = 0; k < std::size(Settings); k++)
            total += used[k] ? 0 : Settings[k].Weight;
        uint64_t pick = random.Below(total);
        for (std::size_t k = 0; k < std::size(Settings); k++) {
            const uint64_t weight = used[k] ? 0 : Settings[k].Weight;
            if (pick < weight) {
                used[k] = true;
                MutateJobSetting(Settings[k].Setting, job, compute, random, mutations);
                break;
            }
            pick -= weight;
        }
    }
}

} // namespace Zerivox::Mutation
