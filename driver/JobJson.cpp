#include "driver/JobJson.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Common/HexFormat.h"

namespace Zerivox::FenkVanter {

using Common::JsonException;

namespace {

// The ordered object is a vector of members underneath; appending to it
// directly skips the search that its own insertion makes.
using Members = std::vector<std::pair<const std::string, Json>>;

// A member's name is const, which makes the vector's own growth copy whole
// members - the value with everything below it - to stay safe if a copy
// throws. Growing by hand copies only the names and moves the values, which
// cannot throw.
void Append(Members& members, std::string&& name, Json&& value) {
    if (members.size() == members.capacity()) {
        Members grown;
        grown.reserve(std::max<std::size_t>(4, members.capacity() * 2));
        for (auto& [memberName, memberValue] : members)
            grown.emplace_back(memberName, std::move(memberValue));
        members.swap(grown);
    }
    members.emplace_back(std::move(name), std::move(value));
}

// Serve requests and jobs are small documents of plain parts, and the
// general parser spends most of its time per character keeping text for
// error messages it will not need. This reader takes such documents
// directly: strings of printable ASCII without escapes, integers without
// fraction or exponent, true, false, null, and arrays and objects of them,
// nested at most MaxJsonDepth levels. It gives up on anything else -
// escapes, other characters in strings, fractions, exponents, integers past
// 64 bits, a repeated member name, an object of many members, the root array
// past its limit, any error - and the general parser then reads the whole
// text, so documents and error messages are the same either way.
class PlainReader {
  public:
    PlainReader(std::string_view text, std::size_t maxRootElements)
        : _p(text.data()), _end(text.data() + text.size()), _maxRootElements(maxRootElements) {}

    // The document, or nothing when the text is not of the plain kind.
    std::optional<Json> Read() {
        Json root;
        SkipSpace();
        if (!Value(root, 0))
            return std::nullopt;
        SkipSpace();
        if (_p != _end)
            return std::nullopt;
        return root;
    }

  private:
    // Repeated names are found by comparing with the members so far, which
    // stays cheap only for small objects; larger ones go to the general
    // parser, which indexes them.
    static constexpr std::size_t MaxMembers = 16;

    const char* _p;
    const char* _end;
    std::size_t _maxRootElements;

    void SkipSpace() {
        while (_p != _end && (*_p == ' ' || *_p == '\n' || *_p == '\r' || *_p == '\t'))
            ++_p;
    }

    bool At(char c) const { return _p != _end && *_p == c; }

    bool Value(Json& out, int depth) {
        if (_p == _end)
            return false;
        switch (*_p) {
        case '{':
            return Object(out, depth + 1);
        case '[':
            return Array(out, depth + 1);
        case '"': {
            std::string text;
            if (!String(text))
                return false;
            out = std::move(text);
            return true;
        }
        case 't':
            return Literal("true", out, Json(true));
        case 'f':
            return Literal("false", out, Json(false));
        case 'n':
            return Literal("null", out, Json(nullptr));
        default:
            return Number(out);
        }
    }

    bool Literal(std::string_view word, Json& out, Json&& value) {
        if (static_cast<std::size_t>(_end - _p) < word.size() || std::string_view(_p, word.size()) != word)
            return false;
        _p += word.size();
        out = std::move(value);
        return true;
    }

    bool String(std::string& out) {
        const char* start = ++_p;
        while (_p != _end) {
            auto c = static_cast<unsigned char>(*_p);
            if (c == '"') {
                out.assign(start, _p);
                ++_p;
                return true;
            }
            if (c == '\\' || c < 0x20 || c >= 0x7F)
                return false;
            ++_p;
        }
        return false;
    }

    bool Number(Json& out) {
        bool negative = At('-');
        if (negative)
            ++_p;
        const char* digits = _p;
        uint64_t value = 0;
        while (_p != _end && *_p >= '0' && *_p <= '9') {
            auto digit = static_cast<uint64_t>(*_p - '0');
            if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10)
                return false;
            value = value * 10 + digit;
            ++_p;
        }
        const auto count = _p - digits;
        if (count == 0 || (count > 1 && *digits == '0') || At('.') || At('e') || At('E'))
            return false;
        if (!negative) {
            out = Json(static_cast<Json::number_unsigned_t>(value));
            return true;
        }
        // -2^63 is the most negative integer that stays one.
        constexpr uint64_t MostNegative = uint64_t{1} << 63;
        if (value > MostNegative)
            return false;
        out = Json(value == MostNegative ? std::numeric_limits<Json::number_integer_t>::min()
                                         : -static_cast<Json::number_integer_t>(value));
        return true;
    }

    bool Array(Json& out, int depth) {
        if (depth > MaxJsonDepth)
            return false;
        ++_p;
        out = Json::array();
        auto& elements = out.get_ref<Json::array_t&>();
        SkipSpace();
        if (At(']')) {
            ++_p;
            return true;
        }
        for (;;) {
            if (depth == 1 && elements.size() == _maxRootElements)
                return false;
            if (!Value(elements.emplace_back(), depth))
                return false;
            SkipSpace();
            if (At(',')) {
                ++_p;
                SkipSpace();
                continue;
            }
            if (!At(']'))
                return false;
            ++_p;
            return true;
        }
    }

    bool Object(Json& out, int depth) {
        if (depth > MaxJsonDepth)
            return false;
        ++_p;
        out = Json::object();
        Members& members = out.get_ref<Json::object_t&>();
        SkipSpace();
        if (At('}')) {
            ++_p;
            return true;
        }
        for (;;) {
            std::string name;
            if (members.size() == MaxMembers || !At('"') || !String(name))
                return false;
            for (const auto& member : members) {
                if (member.first == name)
                    return false;
            }
            SkipSpace();
            if (!At(':'))
                return false;
            ++_p;
            SkipSpace();
            Json value;
            if (!Value(value, depth))
                return false;
            Append(members, std::move(name), std::move(value));
            SkipSpace();
            if (At(',')) {
                ++_p;
                SkipSpace();
                continue;
            }
            if (!At('}'))
                return false;
            ++_p;
            return true;
        }
    }
};

// Builds the document from parser events. nlohmann's own builder inserts
// every object member through a linear search of the members so far (the
// ordered object is a vector), which makes an object of n members cost n^2;
// this builder keeps the same result - members in document order, a repeated
// name keeps its first place and takes the last value - but finds repeats
// through a hash index once an object grows past a few members.
class DocumentBuilder : public nlohmann::json_sax<Json> {
  public:
    explicit DocumentBuilder(std::size_t maxRootElements) : _maxRootElements(maxRootElements) {}

    Json Root;

    bool null() override { return Put(Json(nullptr)); }
    bool boolean(bool v) override { return Put(Json(v)); }
    bool number_integer(number_integer_t v) override { return Put(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return Put(Json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return Put(Json(v)); }
    bool string(string_t& v) override { return Put(Json(std::move(v))); }
    bool binary(binary_t&) override { throw JsonException("Invalid JSON: binary values are not JSON text."); }

    bool start_object(std::size_t) override { return Open(Json::object()); }
    bool start_array(std::size_t) override { return Open(Json::array()); }
    bool end_object() override { return Close(); }
    bool end_array() override { return Close(); }

    bool key(string_t& name) override {
        Level& level = _stack.back();
        Members& members = level.Value->get_ref<Json::object_t&>();
        constexpr std::size_t IndexFrom = 8;
        if (level.Index.empty() && members.size() >= IndexFrom) {
            for (std::size_t i = 0; i < members.size(); i++)
                level.Index.emplace(members[i].first, i);
        }
        std::size_t slot = members.size();
        if (!level.Index.empty()) {
            auto [it, added] = level.Index.emplace(name, slot);
            slot = it->second;
        } else {
            for (std::size_t i = 0; i < members.size(); i++) {
                if (members[i].first == name) {
                    slot = i;
                    break;
                }
            }
        }
        if (slot == members.size())
            Append(members, std::move(name), Json());
        level.Slot = slot;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        throw JsonException(std::string("Invalid JSON: ") + e.what());
    }

  private:
    struct Level {
        Json* Value = nullptr;
        std::size_t Slot = 0;
        std::unordered_map<std::string, std::size_t> Index;
    };

    // Where the next value goes: the root, the end of the open array, or the
    // member the last key named.
    Json& Target() {
        if (_stack.empty())
            return Root;
        Level& level = _stack.back();
        if (level.Value->is_array()) {
            auto& elements = level.Value->get_ref<Json::array_t&>();
            if (_stack.size() == 1 && elements.size() == _maxRootElements) {
                throw Common::ArgumentOutOfRangeException("The document holds more than " +
                                                          std::to_string(_maxRootElements) +
                                                          " elements, past the job count limit.");
            }
            return elements.emplace_back();
        }
        Members& members = level.Value->get_ref<Json::object_t&>();
        return members[level.Slot].second;
    }

    bool Put(Json&& value) {
        Target() = std::move(value);
        return true;
    }

    bool Open(Json&& container) {
        // The parser keeps its own stack, so deep input cannot overflow ours;
        // the limit keeps documents to the shape jobs can have.
        if (_stack.size() >= static_cast<std::size_t>(MaxJsonDepth)) {
            throw JsonException("The JSON nesting is deeper than " + std::to_string(MaxJsonDepth) + " levels.");
        }
        Json& target = Target();
        target = std::move(container);
        // A container's children are only added while it is the innermost
        // open one, so the pointers on the stack stay valid.
        Level& level = _stack.emplace_back();
        level.Value = &target;
        return true;
    }

    bool Close() {
        _stack.pop_back();
        return true;
    }

    std::vector<Level> _stack;
    std::size_t _maxRootElements;
};

} // namespace

Json ParseJson(std::string_view text, bool skipByteOrderMark, std::size_t maxRootElements) {
    constexpr std::string_view Bom = "\xEF\xBB\xBF";
    if (text.starts_with(Bom)) {
        if (!skipByteOrderMark)
            throw JsonException("A byte-order mark is not allowed here.");
        text.remove_prefix(Bom.size());
    }
    // The parser reads a NUL byte as the end of the input and would ignore
    // whatever follows it. JSON text never holds one (a string must escape
    // it), so one anywhere makes the document invalid.
    if (std::memchr(text.data(), 0, text.size()) != nullptr) {
        throw JsonException("Invalid JSON: the text holds a NUL byte at offset " + std::to_string(text.find('\0')) +
                            ".");
    }
    if (std::optional<Json> plain = PlainReader(text, maxRootElements).Read())
        return std::move(*plain);
    DocumentBuilder builder(maxRootElements);
    try {
        Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                        /*strict=*/true, /*ignore_comments=*/false);
    } catch (const nlohmann::json::exception& e) {
        throw JsonException(std::string("Invalid JSON: ") + e.what());
    }
    return std::move(builder.Root);
}

const Json* FindMember(const Json& object, std::string_view name) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

const char* KindName(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::object:
        return "object";
    case Json::value_t::array:
        return "array";
    case Json::value_t::string:
        return "string";
    case Json::value_t::boolean:
        return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return "number";
    default:
        return "value";
    }
}

namespace {

// Messages name the value read; a member read names it by its quoted name.
// The text is built only for a message: reads that succeed, nearly all of
// them, build none.
struct MemberName {
    std::string_view Name;
};
std::string WhatText(std::string_view what) { return std::string(what); }
std::string WhatText(MemberName member) { return "\"" + std::string(member.Name) + "\""; }

template <typename What> [[noreturn]] void ThrowKind(const Json& value, const What& what, const char* expected) {
    throw JsonException(WhatText(what) + " must be " + expected + ", not " + KindName(value) + ".");
}

template <typename What> const std::string& StringOf(const Json& value, const What& what) {
    if (!value.is_string())
        ThrowKind(value, what, "a string");
    return value.get_ref<const std::string&>();
}

template <typename What> bool BoolOf(const Json& value, const What& what) {
    if (!value.is_boolean())
        ThrowKind(value, what, "a boolean");
    return value.get<bool>();
}

template <typename What> int32_t IntOf(const Json& value, const What& what) {
    // Numbers written with a fraction or exponent parse as floats and are no
    // integers, even when their value is whole.
    if (value.is_number_unsigned()) {
        if (value.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
            return static_cast<int32_t>(value.get<uint64_t>());
        }
    } else if (value.is_number_integer()) {
        auto v = value.get<int64_t>();
        if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()) {
            return static_cast<int32_t>(v);
        }
    } else {
        ThrowKind(value, what, "an integer");
    }
    throw JsonException(WhatText(what) + " is outside the signed 32-bit range.");
}

} // namespace

std::string ReadString(const Json& value, std::string_view what) { return StringOf(value, what); }

bool ReadBool(const Json& value, std::string_view what) { return BoolOf(value, what); }

int32_t ReadInt(const Json& value, std::string_view what) { return IntOf(value, what); }

std::optional<std::string> GetString(const Json& object, std::string_view name) {
    const Json* v = FindMember(object, name);
    if (v == nullptr)
        return std::nullopt;
    return StringOf(*v, MemberName{name});
}

std::optional<bool> GetBool(const Json& object, std::string_view name) {
    const Json* v = FindMember(object, name);
    if (v == nullptr)
        return std::nullopt;
    return BoolOf(*v, MemberName{name});
}

std::optional<int32_t> GetInt(const Json& object, std::string_view name) {
    const Json* v = FindMember(object, name);
    if (v == nullptr)
        return std::nullopt;
    return IntOf(*v, MemberName{name});
}

std::string QuoteForMessage(std::string_view text) {
    std::string out = "\"";
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            Common::AppendHex(out, c, 2);
        } else {
            out += ch;
        }
    }
    out += '"';
    return out;
}

} // namespace Zerivox::FenkVanter
