/*
 * Turns a job's JSON into translation options: flags start empty, "debug" (true when absent) adds
 * DebugMode, a "stage" of "cs" adds Compute, and the API is always Vulkan.
 */
#include "driver/JobOptions.h"

#include <optional>
#include <string>

namespace Zerivox::FenkVanter {

namespace Tr = Graphics::Shader::Translation;

Tr::TranslationOptions JobTranslationOptions(const Json& job, Tr::TargetLanguage language) {
    Tr::TranslationFlags flags = Tr::TranslationFlags::None;
    if (GetBool(job, "debug").value_or(true))
        flags |= Tr::TranslationFlags::DebugMode;
    if (GetString(job, "stage") == "cs")
        flags |= Tr::TranslationFlags::Compute;
    return Tr::TranslationOptions(language, Tr::TargetGraphicsApi::Vulkan, flags);
}

} // namespace Zerivox::FenkVanter
