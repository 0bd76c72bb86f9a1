#pragma once
#include <cstdint>
#include <string>
#include <utility>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/SamplerType.h"
#include "Zerivox.Graphics.Shader/TextureFormat.h"
#include "Zerivox.Graphics.Shader/TextureUsageFlags.h"

namespace Zerivox::Graphics::Shader::StructuredIr {

// Declaration of one texture or image (an array of ArrayLength of them when
// ArrayLength is above 1) as the back ends write it.
struct TextureDefinition {
    int32_t Set = 0;
    int32_t Binding = 0;
    int32_t ArrayLength = 1;
    bool Separate = false;
    std::string Name;
    SamplerType Type = SamplerType::None;
    TextureFormat Format = TextureFormat::Unknown;
    TextureUsageFlags Flags = TextureUsageFlags::None;

    TextureDefinition() = default;
    TextureDefinition(int32_t set, int32_t binding, int32_t arrayLength, bool separate, std::string name,
                      SamplerType type, TextureFormat format, TextureUsageFlags flags)
        : Set(set), Binding(binding), ArrayLength(arrayLength), Separate(separate), Name(std::move(name)), Type(type),
          Format(format), Flags(flags) {}

    bool operator==(const TextureDefinition&) const = default;

    // One descriptor is declared with one shape (dimensions, layers,
    // samples): an operation that addresses it as another shape builds
    // coordinates the declaration cannot take, and the guest reads such a
    // descriptor as something it is not. Both back ends refuse it alike.
    void CheckShape(SamplerType used, bool isImage) const {
        constexpr SamplerType Shape = SamplerType::Mask | SamplerType::Array | SamplerType::Multisample;
        if ((Type & Shape) == (used & Shape)) return;
        std::string message = isImage ? "The image at binding " : "The texture at binding ";
        message += std::to_string(Binding);
        message += " is declared as ";
        message += SamplerTypeName(Type & Shape);
        message += " but used as ";
        message += SamplerTypeName(used & Shape);
        message += '.';
        throw Common::InvalidOperationException(message);
    }

    // A texture declared to take a sampler of its own holds no sampler: an
    // operation that brings none reads the same descriptor both ways, which
    // neither back end can write.
    void CheckSamplerGiven(bool hasSampler) const {
        if (!Separate || hasSampler) return;
        std::string message = "The texture at binding ";
        message += std::to_string(Binding);
        message += " is declared to take a separate sampler but used without one.";
        throw Common::InvalidOperationException(message);
    }
};

} // namespace Zerivox::Graphics::Shader::StructuredIr
