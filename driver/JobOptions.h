#pragma once
// How a job is translated: the one reading of its "stage" and "debug", shared
// by the tool and by hosts that translate jobs in their own process.
#include "Zerivox.Graphics.Shader/Translation/TranslationOptions.h"
#include "driver/JobJson.h"

namespace Zerivox::FenkVanter {

// The options the tool translates a job with, for the given target language:
// the Vulkan API, DebugMode unless "debug" is false, Compute when "stage" is
// exactly "cs" (a null member counts as absent). Throws JsonException when
// "debug" is not a boolean or "stage" not a string, as the tool's job does.
Graphics::Shader::Translation::TranslationOptions
JobTranslationOptions(const Json& job, Graphics::Shader::Translation::TargetLanguage language);

} // namespace Zerivox::FenkVanter
