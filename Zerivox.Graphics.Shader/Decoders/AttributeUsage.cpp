/*
 * Records which user attributes a shader reads and writes as 32-bit masks (bit L for attribute L)
 * plus a 128-bit component set (bit 4*L+component), and answers location and free-slot queries
 * from them.
 */
#include "Zerivox.Graphics.Shader/Decoders/AttributeUsage.h"

#include <bit>
#include <string>

#include "Zerivox.Common/Exceptions.h"

namespace Zerivox::Graphics::Shader::Translation {

void AttributeUsage::SetInputUserAttribute(int index, int component) {
    if (index < 0 || index >= 32 || component < 0 || component >= 4) {
        throw Common::IndexOutOfRangeException("User attribute " + std::to_string(index) + " component " +
                                               std::to_string(component) + " is out of range.");
    }
    // A single component still marks the whole attribute as used and as read by this shader
    // itself.
    UsedInputAttributes |= 1u << index;
    OwnInputAttributes |= 1u << index;
    UsedInputComponents.set(static_cast<std::size_t>(index * 4 + component));
}

void AttributeUsage::SetAllInputUserAttributes() { SetInputUserAttributes(IndexedUserAttributeMask); }

void AttributeUsage::SetAllOutputUserAttributes() { SetOutputUserAttributes(IndexedUserAttributeMask); }

void AttributeUsage::SetInputUserAttributes(uint32_t attributes) {
    UsedInputAttributes |= attributes;
    // Bit b stands for component b%4 of attribute b/4, so attribute 2 sets bits 8-11.
    for (std::size_t bit = 0; bit < 128; bit++) {
        if ((attributes & (1u << (bit / 4))) != 0) {
            UsedInputComponents.set(bit);
        }
    }
}

void AttributeUsage::SetOutputUserAttributes(uint32_t attributes) { UsedOutputAttributes |= attributes; }

int AttributeUsage::GetPerPatchAttributeLocation(int index) const {
    // Without a remap table, or for an index the table does not list, the location falls back to
    // the index.
    if (PerPatchAttributeLocations.has_value()) {
        if (const int32_t* location = PerPatchAttributeLocations->Find(index)) {
            return *location;
        }
    }
    return index;
}

bool AttributeUsage::UsesPerPatchLocationBelow(int end, bool isOutput) const {
    for (int32_t index : isOutput ? UsedOutputAttributesPerPatch : UsedInputAttributesPerPatch) {
        const int location = GetPerPatchAttributeLocation(index);
        if (location >= 0 && location < end) {
            return true;
        }
    }
    return false;
}

bool AttributeUsage::IsUsedOutputAttribute(int attr) const {
    if (!NextStageInputsKnown) {
        return true;
    }
    // User outputs sit at byte offsets 0x80-0x27F, 16 bytes each: 0x90 is attribute 1. Any other
    // offset counts as used.
    if (attr >= 0x80 && attr < 0x280) {
        int index = (attr - 0x80) / 16;
        return (NextStageInputAttributes & (1u << index)) != 0;
    }
    return true;
}

int AttributeUsage::GetFreeUserAttribute(bool isOutput, int n) const {
    uint32_t mask = isOutput ? NextStageInputAttributes : OwnInputAttributes;
    if (mask == ~0u) {
        return -1;
    }
    int bit = -1;
    for (int i = 0; i <= n; i++) {
        // Each pass takes the lowest clear bit and sets it, so pass n yields the n-th free
        // attribute: with mask 0b1011 and n = 1, the passes give 2 and then 4.
        bit = std::countr_one(mask);
        mask |= 1u << bit;
        // A full mask has no later free attribute: the last one found stands.
        if (mask == ~0u) {
            break;
        }
    }
    return bit;
}

} // namespace Zerivox::Graphics::Shader::Translation
