#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>

#include "Zerivox.Common/Exceptions.h"
#include "driver/JobJson.h"

using namespace Zerivox::FenkVanter;
using Zerivox::Common::JsonException;

namespace {
std::string Nested(int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
}
} // namespace

TEST(JobJson, RejectsMalformedJsonAndAcceptsStrictJson) {
    struct Case {
        std::string Text;
        bool SkipBom;
        bool Ok;
    };
    const Case cases[] = {
        {R"([{"key":"a"}])", false, true},
        {"\xEF\xBB\xBF[]", true, true},
        {"\xEF\xBB\xBF[]", false, false}, // only the jobs file may start with a byte-order mark
        {"[1,]", true, false},
        {R"({"a":1,})", true, false},
        {"[] // note", true, false},
        {"/* c */ []", true, false},
        {"[1] [2]", true, false},
        {"", true, false},
        {"[\"\xFF\"]", true, false},    // not UTF-8
        {R"(["\ud800"])", true, false}, // lone surrogate
        {Nested(MaxJsonDepth), true, true},
        {Nested(MaxJsonDepth + 1), true, false},
        {Nested(100000), true, false}, // rejected without deep recursion
        // The parser would stop at a NUL and ignore the rest.
        {std::string("[1]\0garbage", 11), true, false},
        {std::string("[1,\0 2]", 7), true, false},
        {std::string("[\"a\0\"]", 6), true, false},
        {"[1] x", true, false},
    };
    for (const Case& c : cases) {
        std::string shown = c.Text.substr(0, 40);
        if (c.Ok) {
            EXPECT_NO_THROW(ParseJson(c.Text, c.SkipBom)) << shown;
        } else {
            EXPECT_THROW(ParseJson(c.Text, c.SkipBom), JsonException) << shown;
        }
    }
}

TEST(JobJson, ReadsTypedMembersAndRejectsOutOfRange) {
    Json j = ParseJson(R"({"i":-5,"max":2147483647,"min":-2147483648,"big":2147483648,"small":-2147483649,
        "f":1.0,"e":1e2,"s":"x","b":true,"n":null,"huge":123456789012345678901234567890})",
                       false);
    EXPECT_EQ(GetInt(j, "i"), -5);
    EXPECT_EQ(GetInt(j, "max"), 2147483647);
    EXPECT_EQ(GetInt(j, "min"), INT32_MIN);
    for (const char* bad : {"big", "small", "f", "e", "s", "b", "huge"}) {
        EXPECT_THROW(GetInt(j, bad), JsonException) << bad;
    }
    EXPECT_EQ(GetInt(j, "n"), std::nullopt); // null counts as absent
    EXPECT_EQ(GetInt(j, "absent"), std::nullopt);
    EXPECT_EQ(GetString(j, "s"), "x");
    EXPECT_THROW(GetString(j, "i"), JsonException);
    EXPECT_EQ(GetBool(j, "b"), true);
    EXPECT_THROW(GetBool(j, "s"), JsonException);
    // Member names match exactly.
    EXPECT_EQ(GetString(j, "S"), std::nullopt);
}

TEST(JobJson, ObjectsKeepDocumentOrder) {
    // A repeated name keeps its first place and takes its last value, in
    // small objects and in large ones alike.
    for (int extra : {0, 20}) {
        std::string text = R"({"3":"a","1":"b","2":"c")";
        std::string expected = "312";
        for (int i = 0; i < extra; i++) {
            text += ",\"x" + std::to_string(i) + "\":" + std::to_string(i);
            expected += "x" + std::to_string(i);
        }
        text += R"(,"1":{"n":[1,{"1":2,"1":3}]}})";
        Json j = ParseJson(text, false);
        std::string order;
        for (auto it = j.begin(); it != j.end(); ++it)
            order += it.key();
        EXPECT_EQ(order, expected);
        EXPECT_EQ(j["1"].dump(), R"({"n":[1,{"1":3}]})");
        EXPECT_EQ(j.size(), 3u + static_cast<std::size_t>(extra));
    }
}

// Objects of many members parse in linear time. The object is compared with
// an array of the same names and values, which no member lookup slows
// down: a linear parser takes a small multiple of the array's time for the
// object, a quadratic one minutes. One size, both measured in turns (the
// best of a few tries, in this thread's CPU time): the ratio holds on a slow
// or loaded machine, and two sizes would mostly measure the caches.
TEST(JobJson, LargeObjectsParseInLinearTime) {
    constexpr int Members = 300000;
    // The escaped first name sends both documents to the general parser.
    std::string object = "{\"\\n\":0";
    std::string array = "[\"\\n\",0";
    for (int i = 1; i < Members; i++) {
        const std::string name = "\"" + std::to_string(i) + "\"";
        const std::string value = std::to_string(i);
        object += "," + name + ":" + value;
        array += "," + name + "," + value;
    }
    object += "}";
    array += "]";
    auto cpuSeconds = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
    };
    auto parse = [&](const std::string& text, std::size_t size) {
        const double start = cpuSeconds();
        Json j = ParseJson(text, false);
        const double seconds = cpuSeconds() - start;
        EXPECT_EQ(j.size(), size);
        return seconds;
    };
    double objectSeconds = 1e9;
    double arraySeconds = 1e9;
    for (int t = 0; t < 3; t++) {
        objectSeconds = std::min(objectSeconds, parse(object, Members));
        arraySeconds = std::min(arraySeconds, parse(array, 2 * Members));
    }
    EXPECT_EQ(GetInt(ParseJson(object, false), std::to_string(Members - 1)), Members - 1);
    EXPECT_LT(objectSeconds, 20 * arraySeconds)
        << "object: " << objectSeconds << " s, array of its names and values: " << arraySeconds << " s";
}

namespace {

// Same kinds (an unsigned 5 is not an integer 5 here), same values, members
// in the same order.
bool SameDocument(const Json& a, const Json& b) {
    if (a.type() != b.type() || a.size() != b.size())
        return false;
    if (a.is_object()) {
        for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
            if (x.key() != y.key() || !SameDocument(x.value(), y.value()))
                return false;
        }
        return true;
    }
    if (a.is_array()) {
        for (std::size_t i = 0; i < a.size(); i++) {
            if (!SameDocument(a[i], b[i]))
                return false;
        }
        return true;
    }
    return a == b;
}

// A random document of the kinds requests are made of, with the odd part
// that only the general parser reads (escapes, fractions, large numbers).
std::string RandomDocument(uint32_t& seed, int depth) {
    auto next = [&](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    const char* spaces[] = {"", " ", "\n", "\t ", "\r\n"};
    auto space = [&] { return std::string(spaces[next(5)]); };
    switch (depth > 3 ? next(6) : next(8)) {
    case 0: {
        const char* numbers[] = {"0",
                                 "-0",
                                 "7",
                                 "-12",
                                 "2147483648",
                                 "18446744073709551615",
                                 "18446744073709551616",
                                 "-9223372036854775808",
                                 "-9223372036854775809",
                                 "1.5",
                                 "-2e3",
                                 "1E+2"};
        return numbers[next(12)];
    }
    case 1: {
        const char* strings[] = {R"("")",        R"("a b/c.bin")", R"("tab\tx")",  R"("\u00e9")",
                                 "\"\xC3\xA9\"", "\"\x7F\"",       R"("1darray")", R"("q\"")"};
        return strings[next(8)];
    }
    case 2:
        return "true";
    case 3:
        return "false";
    case 4:
        return "null";
    case 5:
        return std::to_string(next(100000));
    case 6: {
        std::string text = "[" + space();
        uint32_t count = next(5);
        for (uint32_t i = 0; i < count; i++)
            text += (i ? "," + space() : "") + RandomDocument(seed, depth + 1) + space();
        return text + "]";
    }
    default: {
        // Distinct names, sometimes more than a small object has.
        std::string text = "{" + space();
        uint32_t count = next(4) == 0 ? 17 + next(4) : next(6);
        for (uint32_t i = 0; i < count; i++) {
            text += (i ? "," + space() : "") + "\"m" + std::to_string(i) + "\"" + space() + ":" + space() +
                    RandomDocument(seed, depth + 1) + space();
        }
        return text + "}";
    }
    }
}

} // namespace

// Requests of plain parts are read by a shortcut; whatever the text holds,
// the document is the one the general parser builds, and every error is
// the general parser's.
TEST(JobJson, ShortcutReadsTheSameDocuments) {
    const std::string texts[] = {
        R"({"job": {"key": "compute_bit_ops", "code": "/c/compute_bit_ops.bin", "stage": "cs", "local": [64, 1, 1], "shared": 0}, "out": "/dev/shm/o"})",
        " \t\r\n[ 0 , -0 , 18446744073709551615 , -9223372036854775808 ] \n",
        R"([18446744073709551616, -9223372036854775809, 1.0, 1e2, 0.5])",
        R"({"a":{},"b":[],"c":[[[]]],"d":{"e":{"f":null}}})",
        R"(["", "\"", "\u0041", "\/", "é"])",
        "[\"\x7F\"]",
    };
    for (const std::string& text : texts)
        EXPECT_TRUE(SameDocument(ParseJson(text, false), Json::parse(text))) << text;

    uint32_t seed = 12345;
    for (int i = 0; i < 3000; i++) {
        std::string text = RandomDocument(seed, 0);
        EXPECT_TRUE(SameDocument(ParseJson(text, false), Json::parse(text))) << text;
    }

    // Errors, including those at the shortcut's own limits, read as the
    // general parser words them.
    const std::string bad[] = {"[1,]", R"({"a":1,})", "[01]", "[-]", "[1] x", "[tru]", "{\"a\" 1}", "[\"a"};
    for (const std::string& text : bad) {
        try {
            ParseJson(text, false);
            ADD_FAILURE() << text;
        } catch (const JsonException& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with("Invalid JSON: [json.exception.parse_error.101]"))
                << text << ": " << e.what();
        }
    }
    EXPECT_THROW(ParseJson("[" + Nested(MaxJsonDepth) + "]", false), JsonException);
    EXPECT_THROW(ParseJson("[1,2,3]", false, 2), Zerivox::Common::ArgumentOutOfRangeException);
    EXPECT_NO_THROW(ParseJson("[1,[2,3,4]]", false, 2));
}

TEST(JobJson, QuotedUserTextCannotSplitALine) {
    EXPECT_EQ(QuoteForMessage("a\r\nb\x7F"), "\"a\\x0D\\x0Ab\\x7F\"");
    EXPECT_EQ(QuoteForMessage("普通"), "\"普通\"");
}
