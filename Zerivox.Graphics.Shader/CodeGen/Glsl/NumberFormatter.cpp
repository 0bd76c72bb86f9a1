/*
 * Turns 32-bit constants into GLSL literal text and aggregate types into message text. TryFormat
 * reads the bits as the given type: integers go to FormatInt or FormatUint, decimal for small
 * magnitudes and hexadecimal otherwise. Floats go to TryFormatFloat, which takes nine significant
 * digits from to_chars scientific output and reshapes them into fixed or exponent notation;
 * TryFormatFloatExact and FormatFloat build on it. AggregateTypeText supplies the type text for
 * the ArgumentException messages.
 */
#include "Zerivox.Graphics.Shader/CodeGen/Glsl/NumberFormatter.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Common/HexFormat.h"

namespace Zerivox::Graphics::Shader::CodeGen::Glsl {

using Translation::AggregateType;

namespace {

std::string Hex(uint32_t value) { return "0x" + Common::ToHex(value); }

// Twenty-four characters hold any int64 with its sign, so to_chars has room and result.ptr marks
// the end of the text.
std::string Decimal(int64_t value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}

[[noreturn]] void ThrowInvalidType(AggregateType type) {
    throw Common::ArgumentException("Invalid variable type \"" + AggregateTypeText(type) + "\".");
}

} // namespace

// The low byte indexes the seven element names, or prints as a number past them; bits 8 and 9 add
// "VectorN" with N the field plus one, and bit 0x400 adds "Array", so element 3 with field 2 reads
// "FP32, Vector3".
std::string AggregateTypeText(AggregateType type) {
    uint32_t bits = static_cast<uint32_t>(type);
    static constexpr const char* Elements[] = {"Invalid", "Void", "Bool", "FP32", "FP64", "S32", "U32"};
    uint32_t element = bits & 0xFFu;
    std::string text = element < 7 ? Elements[element] : Decimal(element);
    uint32_t count = (bits >> 8) & 3u;
    if (count != 0)
        text += ", Vector" + Decimal(count + 1);
    if ((bits & 0x400u) != 0)
        text += ", Array";
    // Any bit above 0x7FF discards the built text and prints the whole value in decimal.
    if ((bits & ~0x7FFu) != 0)
        return Decimal(bits);
    return text;
}

bool NumberFormatter::TryFormat(int32_t value, AggregateType type, std::string& text) {
    switch (type) {
    case AggregateType::FP32:
        // The same bits are reinterpreted, not converted; only this FP32 path can return false.
        return TryFormatFloat(std::bit_cast<float>(value), text);
    case AggregateType::S32:
        text = FormatInt(value);
        return true;
    case AggregateType::U32:
        text = FormatUint(static_cast<uint32_t>(value));
        return true;
    case AggregateType::Bool:
        text = value != 0 ? "true" : "false";
        return true;
    default:
        ThrowInvalidType(type);
    }
}

bool NumberFormatter::TryFormatFloat(float value, std::string& text) {
    if (!std::isfinite(value))
        return false;
    // Nine significant digits name every float uniquely; the double holds the
    // float exactly, so the rounding is that of the float's own value.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), static_cast<double>(value),
                                std::chars_format::scientific, 8);
    std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
    // The sign is stripped here and put back in front of the rebuilt text.
    bool negative = scientific.front() == '-';
    if (negative)
        scientific.remove_prefix(1);
    std::size_t e = scientific.find('e');
    std::string digits;
    for (char c : scientific.substr(0, e)) {
        if (c != '.')
            digits += c;
    }
    int32_t exponent = 0;
    std::string_view exponentText = scientific.substr(e + 1);
    // to_chars writes the exponent with a sign such as "e+07", and from_chars does not accept a
    // leading '+', so it is dropped first.
    if (!exponentText.empty() && exponentText.front() == '+')
        exponentText.remove_prefix(1);
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
    // Trailing zeros are trimmed but one digit always stays: "100000000" for 1.0 becomes "1".
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    std::string out = negative ? "-" : "";
    // Fixed notation covers decimal exponents -4 to 8; for example 0.1f reads "1.00000001e-01" and
    // becomes "0.100000001".
    if (exponent > -5 && exponent < 9) {
        if (exponent >= 0) {
            std::size_t integerDigits = static_cast<std::size_t>(exponent) + 1;
            // Fewer digits than integer positions are padded with zeros: 1.5e8 gives digits "15"
            // over nine positions, "150000000".
            if (digits.size() <= integerDigits) {
                out += digits;
                out.append(integerDigits - digits.size(), '0');
            } else {
                out += digits.substr(0, integerDigits);
                out += '.';
                out += digits.substr(integerDigits);
            }
        } else {
            // A negative exponent puts exponent magnitude minus one zeros after "0.": exponent -3
            // with digits "25" gives "0.0025".
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        }
    } else {
        // Outside that range the mantissa keeps one leading digit and the exponent gets at least
        // two digits, as in "1E-05" or "3.4028235E+38".
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'E';
        out += exponent < 0 ? '-' : '+';
        int32_t magnitude = exponent < 0 ? -exponent : exponent;
        if (magnitude < 10)
            out += '0';
        out += Decimal(magnitude);
    }
    // Only fixed notation without a fraction lacks a point, so "150000000" becomes "150000000.0".
    if (out.find_first_of(".eE") == std::string::npos)
        out += ".0";
    text = std::move(out);
    return true;
}

bool NumberFormatter::TryFormatFloatExact(float value, std::string& text) {
    std::string literal;
    if (!TryFormatFloat(value, literal))
        return false;
    // from_chars rounds correctly, as glslang reads its literals.
    double read = 0.0;
    auto result = std::from_chars(literal.data(), literal.data() + literal.size(), read);
    // The literal is read back as a double and compared bit for bit with the widened float; 0.1f
    // fails, since "0.100000001" is not the double value 0.100000001490116.
    if (result.ec != std::errc() || std::bit_cast<uint64_t>(read) != std::bit_cast<uint64_t>(static_cast<double>(value)))
        return false;
    text = std::move(literal);
    return true;
}

std::string NumberFormatter::FormatFloat(float value) {
    std::string text;
    if (!TryFormatFloat(value, text))
        throw Common::ArgumentException("Failed to convert float value to string.");
    return text;
}

std::string NumberFormatter::FormatInt(int32_t value, AggregateType type) {
    if (type == AggregateType::S32)
        return FormatInt(value);
    if (type == AggregateType::U32)
        return FormatUint(static_cast<uint32_t>(value));
    ThrowInvalidType(type);
}

std::string NumberFormatter::FormatInt(int32_t value) {
    // Values from -256 to 256 stay decimal, so -1 gives "-1"; beyond that the two's-complement
    // bits go hexadecimal, so -300 takes the hex path.
    if (value >= -256 && value <= 256)
        return Decimal(value);
    return Hex(static_cast<uint32_t>(value));
}

std::string NumberFormatter::FormatUint(uint32_t value) {
    // Unsigned values up to 256 are decimal and larger ones hexadecimal, each followed by "u".
    if (value <= 256)
        return Decimal(value) + "u";
    return Hex(value) + "u";
}

} // namespace Zerivox::Graphics::Shader::CodeGen::Glsl
