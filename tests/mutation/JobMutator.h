#pragma once
// Mutation of a job's settings: the GPU state and host facts a shader is
// translated under, as other draws, dispatches and hosts would give them.
// Mostly values a host could send (every power-of-two subgroup size, the
// workgroup and shared-memory edges, real transform-feedback layouts, every
// topology), now and then ones it must refuse (a subgroup of 48, a stride
// shorter than its record, a workgroup of 4096 invocations), which must end
// in a typed error whenever the translator reads them. Like the code
// mutations, a pure function of the random stream it is given.
#include <string>
#include <vector>

#include "driver/JobJson.h"
#include "tests/mutation/Mutator.h"

namespace Zerivox::Mutation {

// The settings one mutation changes.
enum class JobSetting : uint8_t {
    Textures,          // a type for every texture and image slot
    Subgroup,          // "subgroup"
    TransformFeedback, // "tf"
    Topology,          // "topology"
    Local,             // "local"
    Shared,            // "shared"
    ConstantBuffer1,   // "c1" absent, or every byte 0xFF
    Stage,             // graphics code run as compute, compute code as graphics
};

// Changes `count` distinct settings of the job, drawn at random; `compute` is
// the job's kind and follows a stage change. One line per change is added
// to `mutations`.
void MutateJob(FenkVanter::Json& job, bool& compute, Random& random, int count, std::vector<std::string>& mutations);

// Changes one given setting.
void MutateJobSetting(JobSetting setting, FenkVanter::Json& job, bool& compute, Random& random,
                      std::vector<std::string>& mutations);

} // namespace Zerivox::Mutation
