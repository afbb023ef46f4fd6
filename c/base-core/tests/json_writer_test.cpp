/*
 * Checks the text that JsonWriter builds from a sequence of calls. Callers open and close
 * containers and put a key before each member's value, while the writer adds commas, colons and
 * escapes itself; text() then gives what has been written so far.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "base/json_writer.hpp"

namespace {

TEST(JsonWriter, WritesCompactJsonInTheOrderGiven) {
    base::JsonWriter w;
    w.begin_object();
    w.key("z");
    w.integer(1);
    w.key("a");
    w.begin_array();
    w.boolean(true);
    w.null();
    w.begin_object();
    w.end_object();
    w.begin_array();
    w.end_array();
    w.string("x");
    w.end_array();
    w.key("m");
    // An int8_t is commonly a character type, so this makes sure that it is written as a number.
    w.integer(std::int8_t{-128});
    w.end_object();
    EXPECT_EQ(w.text(), R"({"z":1,"a":[true,null,{},[],"x"],"m":-128})");
}

TEST(JsonWriter, WritesIntegersExactlyAtTheirLimits) {
    base::JsonWriter w;
    w.begin_array();
    w.integer(std::numeric_limits<std::uint64_t>::max());
    w.integer(std::numeric_limits<std::int64_t>::min());
    w.integer(std::uint8_t{255});
    w.integer(0u);
    w.end_array();
    EXPECT_EQ(w.text(), "[18446744073709551615,-9223372036854775808,255,0]");
}

TEST(JsonWriter, WritesFloatsInTheShortestForm) {
    // Floats are shortened as floats: widened to double first, 0.85f would come out as
    // 0.8500000238418579. Whole values keep ".0", so they don't turn into integer form.
    const struct {
        float value;
        const char* text;
    } cases[] = {{0.0f, "0.0"},   {0.5f, "0.5"},   {0.85f, "0.85"}, {1.0f, "1.0"},
                 {1e-7f, "1e-7"}, {-2.5f, "-2.5"}, {0.64f, "0.64"}, {100.0f, "100.0"}};
    for (const auto& c : cases) {
        base::JsonWriter w;
        w.number(c.value);
        EXPECT_EQ(w.text(), c.text);
    }
    // JSON has no form for non-finite values.
    base::JsonWriter w;
    w.begin_array();
    w.number(std::numeric_limits<float>::quiet_NaN());
    w.number(std::numeric_limits<double>::infinity());
    w.end_array();
    EXPECT_EQ(w.text(), "[null,null]");
}

TEST(JsonWriter, EscapesQuotesBackslashesAndControlCharactersOnly) {
    base::JsonWriter w;
    // DEL, the two multi-byte characters and the slash pass through unchanged.
    w.string("a\"b\\c\n\t\r\b\f\x01\x1f\x7f \xC3\xA9 \xE2\x80\xA8 /");
    EXPECT_EQ(w.text(), "\"a\\\"b\\\\c\\n\\t\\r\\b\\f\\u0001\\u001f\x7f \xC3\xA9 \xE2\x80\xA8 /\"");
    // The explicit length is needed because the NUL would otherwise end the literal.
    EXPECT_EQ(base::json_quote(std::string_view("\0", 1)), "\"\\u0000\"");
}

TEST(JsonWriter, EscapesKeysLikeStrings) {
    base::JsonWriter w;
    w.begin_object();
    w.key("a\"");
    w.string("");
    w.end_object();
    EXPECT_EQ(w.text(), R"({"a\"":""})");
}

} // namespace
