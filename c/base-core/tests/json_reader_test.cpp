/*
 * Checks the JSON reader from text to typed values, and the two mappings built on it. read_json
 * gives either a document or an error with a text; tests walk a document from root() through
 * elements() and members() and ask single values for a type, which answer with an empty optional
 * when they don't fit. read_json_record and read_json_unit_variant then take a value of a parsed
 * document and turn it into fields or an index, with errors of their own. Expected messages are
 * compared word for word in many places, so rewording an error in the reader means changing the
 * tables here too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/json_reader.hpp"
#include "base/utf8.hpp"

namespace {

using base::JsonType;

// Unwraps a document for tests that expect the text to be valid. It uses EXPECT and not ASSERT
// because gtest's fatal assertions work only in functions returning void; on failure the test is
// marked failed and goes on with a default-constructed document.
base::JsonDocument parse(std::string_view text, const base::JsonReadOptions& options = {}) {
    auto doc = base::read_json(text, options);
    EXPECT_TRUE(doc.has_value()) << text << ": " << (doc ? "" : doc.error().text);
    return doc ? std::move(*doc) : base::JsonDocument{};
}

TEST(JsonReader, ReadsEveryKindOfValue) {
    // The text mixes spaces, a tab and a trailing CR LF around the tokens, so the whitespace JSON
    // allows is covered along with the value kinds.
    const auto doc =
        parse(" {\"a\": [1, -2, 3.5, true, null, \"t\\u00e9\\n\"],\t\"b\": {}, \"c\": []}\r\n");
    const auto root = doc.root();
    ASSERT_EQ(root.type(), JsonType::object);
    ASSERT_EQ(root.size(), 3u);
    std::vector<std::string_view> keys;
    for (const auto m : root.members())
        keys.push_back(m.key);
    // Members come out in the order of the text, not sorted or hashed.
    EXPECT_EQ(keys, (std::vector<std::string_view>{"a", "b", "c"}));

    const auto a = (*root.members().begin()).value;
    ASSERT_EQ(a.size(), 6u);
    std::vector<base::JsonValue> e(a.elements().begin(), a.elements().end());
    EXPECT_EQ(e[0].as_integer<int>(), 1);
    EXPECT_EQ(e[1].as_integer<int>(), -2);
    EXPECT_FALSE(e[2].as_integer<int>().has_value());
    EXPECT_EQ(e[2].as_double(), 3.5);
    EXPECT_EQ(e[3].as_bool(), true);
    EXPECT_TRUE(e[4].is_null());
    EXPECT_EQ(e[5].as_string(), "t\xC3\xA9\n");
    EXPECT_FALSE(e[5].as_integer<int>().has_value());
}

TEST(JsonReader, IntegersAreExactAndRangeChecked) {
    // The values sit in pairs on either side of a limit: 255 fits uint8_t and 256 does not, -128
    // fits int8_t and -129 does not. The last one, -0, has a minus sign but still reads as 0 into
    // an unsigned type.
    const auto doc = parse("[255, 256, -128, -129, 18446744073709551615, 100.0, 1e2, -0]");
    std::vector<base::JsonValue> e(doc.root().elements().begin(), doc.root().elements().end());
    EXPECT_EQ(e[0].as_integer<std::uint8_t>(), 255);
    EXPECT_FALSE(e[1].as_integer<std::uint8_t>().has_value());
    EXPECT_EQ(e[2].as_integer<std::int8_t>(), -128);
    EXPECT_FALSE(e[3].as_integer<std::int8_t>().has_value());
    EXPECT_EQ(e[4].as_integer<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_FALSE(e[4].as_integer<std::int64_t>().has_value());
    // A fraction or exponent makes a number no integer, whatever its value.
    EXPECT_FALSE(e[5].as_integer<std::uint16_t>().has_value());
    EXPECT_FALSE(e[6].as_integer<std::uint16_t>().has_value());
    EXPECT_EQ(e[6].as_float(), 100.0f);
    EXPECT_EQ(e[7].as_integer<std::uint8_t>(), 0);
}

TEST(JsonReader, FloatsReadFromAnyNumber) {
    // 1e300 fits a double but not a float, so as_float gives infinity with the sign kept. 16777217
    // is 2^24 + 1, halfway between two floats, and rounds to the even one, 16777216.
    const auto doc = parse("[1, 0.85, 1e-7, 1e300, -1e300, 16777217]");
    std::vector<base::JsonValue> e(doc.root().elements().begin(), doc.root().elements().end());
    EXPECT_EQ(e[0].as_float(), 1.0f);
    EXPECT_EQ(e[1].as_float(), 0.85f);
    EXPECT_EQ(e[2].as_float(), 1e-7f);
    EXPECT_EQ(e[3].as_float(), std::numeric_limits<float>::infinity());
    EXPECT_EQ(e[4].as_float(), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(e[5].as_float(), 16777216.0f);
}

TEST(JsonReader, RefusesMalformedTextWithoutCrashing) {
    // Among these are things other parsers may let pass: trailing commas, a second value after the
    // first, comments, single quotes, a byte order mark, a lone surrogate escape, a vertical tab
    // as whitespace and a raw tab inside a string. The entry with a NUL gives its length, 4,
    // because a plain literal would end at the NUL and become the valid text "[1]".
    const std::string cases[] = {
        "",
        "   ",
        "{",
        "[1,]",
        "{\"a\":1,}",
        "[1] [2]",
        "[1] x",
        "tru",
        "\"abc",
        "{'a':1}",
        "/* c */ 1",
        "\xEF\xBB\xBF{}",
        "\"\\ud800\"",
        std::string("[1]\0", 4),
        "\v[]",
        "\"a\tb\"",
    };
    for (const auto& text : cases) {
        const auto doc = base::read_json(text);
        EXPECT_FALSE(doc.has_value()) << text;
        if (!doc) {
            EXPECT_FALSE(doc.error().text.empty());
        }
    }
}

TEST(JsonReader, MessagesStayShortForHugeTokens) {
    // The parser quotes the token it stopped in; a damaged file's token may be megabytes.
    const std::string unterminated = "[\"" + std::string(1'000'000, 'A');
    const auto doc = base::read_json(unterminated);
    ASSERT_FALSE(doc.has_value());
    EXPECT_TRUE(doc.error().text.starts_with("invalid JSON near byte")) << doc.error().text;
    // The token is a million bytes long, so the bound holds only if the quoted part is cut.
    EXPECT_LT(doc.error().text.size(), 300u);

    // The single field is optional, so its absence is no fault and the unknown key is the only
    // thing left to report.
    constexpr base::JsonField no_fields[] = {{"x", true}};
    const std::string long_key = "{\"" + std::string(1000, 'k') + "\":1}";
    const auto keyed = base::read_json(long_key);
    ASSERT_TRUE(keyed.has_value());
    const auto r = base::read_json_record(keyed->root(), no_fields);
    ASSERT_FALSE(r.has_value());
    // Of the 1000 characters of the key 64 are quoted, and the ellipsis stands after the closing
    // quote, so it can't be taken for part of the key.
    EXPECT_EQ(r.error().text, "unknown key \"" + std::string(64, 'k') + "\"…");
}

TEST(JsonReader, ErrorTextsAreValidUtf8WhereTheParserStopsInsideACharacter) {
    // The parser quotes the bytes it read up to where it stopped, which may be the first byte
    // of a character; such bytes are written as escapes.
    const std::string literal = "syntax error while parsing value - invalid literal; last read: ";
    // The byte numbers in these parser messages count from 1: in "[1, " the bracket is byte 1, so
    // the E2 that follows is byte 5. Only the first byte of the character has been read by then,
    // and it appears as the four characters \xE2. A key that is complete, as in the duplicate key
    // case, is quoted unescaped.
    const struct {
        std::string text;
        std::string message; // empty: only checked for being valid UTF-8
    } cases[] = {
        {"\xC3\xA9",
         "invalid JSON near byte 1: parse error at line 1, column 1: " + literal + "'\\xC3'"},
        {"[1, \xE2\x82\xAC]",
         "invalid JSON near byte 5: parse error at line 1, column 5: " + literal + "'1, \\xE2'"},
        {"{\"a\": \xF0\x9F\x8E\xB8}",
         "invalid JSON near byte 7: parse error at line 1, column 7: " + literal +
             "'\"a\": \\xF0'"},
        {"tru\xC3\xA9",
         "invalid JSON near byte 4: parse error at line 1, column 4: " + literal + "'tru\\xC3'"},
        {"[\"\xC3\xA9\" \xC3\xA9]", ""},
        {"{\"\xC3\xA9\":1,\"\xC3\xA9\":2}", "duplicate key \"\xC3\xA9\""},
    };
    for (const auto& c : cases) {
        const auto doc = base::read_json(c.text);
        ASSERT_FALSE(doc.has_value()) << c.text;
        EXPECT_TRUE(base::is_valid_utf8(doc.error().text)) << doc.error().text;
        if (!c.message.empty()) {
            EXPECT_EQ(doc.error().text, c.message);
        }
    }
}

// Callers hand over views into larger buffers (a part of a file, a field of a record): only the
// bytes of the view are JSON, whatever follows them in memory.
TEST(JsonReader, ReadsOnlyTheBytesOfTheGivenView) {
    const std::string buffer = R"([1, 2] trailing bytes)";
    // The first six bytes are exactly "[1, 2]"; reading on to the end of the buffer would meet
    // "trailing" and fail.
    const auto whole = base::read_json(std::string_view(buffer).substr(0, 6));
    ASSERT_TRUE(whole.has_value()) << whole.error().text;
    std::vector<base::JsonValue> e(whole->root().elements().begin(),
                                   whole->root().elements().end());
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[1].as_integer<int>(), 2);
    // Cut inside the array, the view is incomplete even though the buffer goes on.
    EXPECT_FALSE(base::read_json(std::string_view(buffer).substr(0, 5)).has_value());
}

TEST(JsonReader, NumbersBeyondTheDoubleRangeReadAsInfinities) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    // A 1 followed by 400 zeros, which is 1e400 written in integer form, without a point or
    // exponent.
    const std::string digits_400 = "1" + std::string(400, '0');
    // The value decides, not the size of the exponent: 0.1e310 is 1e309 and too large for a
    // double, while 0.001e311 is 1e308 and still fits. Being an integer depends on the spelling
    // alone, so digits_400 counts as one although it reads as infinity, and the same digits with
    // ".5" do not.
    const struct {
        std::string text;
        double value;
        bool integer;
    } cases[] = {
        {"1e400", inf, false},
        {"-1e400", -inf, false},
        {"1E+400", inf, false},
        {"1.8e308", inf, false},
        {"0.1e310", inf, false},
        {"0.000001e315", inf, false},
        {digits_400, inf, true},
        {"-" + digits_400, -inf, true},
        {digits_400 + ".5", inf, false},
        // Beside them, the largest double and numbers too small for one stay as they were.
        {"1.7976931348623157e308", 1.7976931348623157e308, false},
        {"0.001e311", 1e308, false},
        {"1e-400", 0.0, false},
        {"-1e-400", -0.0, false},
        {"0." + std::string(400, '0') + "1", 0.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto doc = base::read_json(c.text);
        ASSERT_TRUE(doc.has_value()) << doc.error().text;
        EXPECT_EQ(doc->root().type(), JsonType::number);
        EXPECT_EQ(doc->root().as_double(), c.value);
        // Comparing with == can't tell -0.0 from 0.0, so the sign is checked apart; it matters for
        // -1e-400, which must underflow to negative zero.
        EXPECT_EQ(std::signbit(*doc->root().as_double()), std::signbit(c.value));
        EXPECT_EQ(doc->root().is_integer(), c.integer);
        // This holds for the integer forms as well, since 401 digits are far beyond 64 bits.
        EXPECT_FALSE(doc->root().as_integer<std::uint64_t>().has_value());
        if (std::isinf(c.value)) {
            EXPECT_EQ(doc->root().as_float(), static_cast<float>(c.value));
        }
    }

    // In place among other values: strings that look like numbers stay strings, and every
    // number keeps its own value.
    const auto doc = parse(R"({"1e400": [1e400, 2, "-1e999", -1e999, 3.5], "k": 1e400})");
    const auto array = (*doc.root().members().begin()).value;
    std::vector<base::JsonValue> e(array.elements().begin(), array.elements().end());
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[0].as_double(), inf);
    EXPECT_EQ(e[1].as_integer<int>(), 2);
    EXPECT_EQ(e[2].as_string(), "-1e999");
    EXPECT_EQ(e[3].as_double(), -inf);
    EXPECT_EQ(e[4].as_double(), 3.5);
    EXPECT_EQ((*std::next(doc.root().members().begin())).value.as_double(), inf);

    // What is not a JSON number stays refused however large, with the offset where it stops.
    for (const char* text : {"[01e400]", "[1.e400]", "[-e400]", "[1e400", "{1e400:1}", "[1e+]"}) {
        // The faults in turn are a leading zero, a point without a digit after it, a minus without
        // a digit, an array left open, a number used as a key and an exponent without digits.
        EXPECT_FALSE(base::read_json(text).has_value()) << text;
    }
    // The x is the ninth byte counted from 1, so the oversized number before it must not shift the
    // reported position.
    const auto after = base::read_json("[1e400, x]");
    ASSERT_FALSE(after.has_value());
    EXPECT_TRUE(after.error().text.starts_with("invalid JSON near byte 9:")) << after.error().text;
}

TEST(JsonReader, IntegerFormIsKeptWhateverTheSize) {
    // The table steps over both 64-bit limits. 18446744073709551615 has no exact double and rounds
    // to 2^64, as the C++ literal beside it does, so it compares equal; is_integer stays true on
    // both sides of the limit, and a fraction or exponent makes it false even for 100.0.
    const struct {
        const char* text;
        bool integer;
        double value;
    } cases[] = {
        {"0", true, 0.0},
        {"-0", true, 0.0},
        {"18446744073709551615", true, 18446744073709551615.0},
        {"18446744073709551616", true, 18446744073709551616.0},
        {"-9223372036854775808", true, -9223372036854775808.0},
        {"-9223372036854775809", true, -9223372036854775809.0},
        {"100000000000000000000000000000", true, 1e29},
        {"100.0", false, 100.0},
        {"1e2", false, 100.0},
        {"18446744073709551616.0", false, 18446744073709551616.0},
        {"1E19", false, 1e19},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto doc = base::read_json(c.text);
        ASSERT_TRUE(doc.has_value()) << doc.error().text;
        EXPECT_EQ(doc->root().is_integer(), c.integer);
        EXPECT_EQ(doc->root().as_double(), c.value);
    }
    // Integer form beyond 64 bits has no integer value to give.
    const auto wide = parse("[18446744073709551616, -9223372036854775809]");
    for (const base::JsonValue v : wide.root().elements()) {
        EXPECT_FALSE(v.as_integer<std::uint64_t>().has_value());
        EXPECT_FALSE(v.as_integer<std::int64_t>().has_value());
    }
}

TEST(JsonReader, RefusesInvalidUtf8WithItsOffset) {
    // These offsets count from 0, unlike the "near byte" numbers of syntax errors. They name the
    // first byte of the bad sequence: in the truncated key that is the E2 at offset 3, not the
    // quote at offset 5 where the sequence breaks off.
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"[\"a\xFF\"]", "invalid UTF-8 at byte 3"},
        {"\"\xC0\xAF\"", "invalid UTF-8 at byte 1"},      // overlong '/'
        {"\"\xED\xA0\x80\"", "invalid UTF-8 at byte 1"},  // encoded surrogate
        {"{\"k\xE2\x82\":1}", "invalid UTF-8 at byte 3"}, // truncated sequence in a key
        {std::string("[1]\0[2]", 7), "NUL byte at byte 3"},
    };
    for (const auto& c : cases) {
        const auto doc = base::read_json(c.text);
        ASSERT_FALSE(doc.has_value());
        EXPECT_EQ(doc.error().text, c.message);
    }
}

TEST(JsonReader, BoundsNestingWithoutRecursing) {
    base::JsonReadOptions options;
    options.max_depth = 4;
    EXPECT_TRUE(base::read_json("[[[[]]]]", options).has_value());
    const auto deep = base::read_json("[[[[[]]]]]", options);
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error().text, "JSON nesting is deeper than 4 levels");
    // Objects count towards the depth as arrays do; with the outermost one included, the braces
    // here go five deep against a limit of 4.
    EXPECT_FALSE(base::read_json("{\"a\":{\"b\":{\"c\":{\"d\":{}}}}}", options).has_value());

    // Far past the default limit, and unterminated: refused, no stack exhaustion.
    const std::string hostile(1'000'000, '[');
    const auto refused = base::read_json(hostile);
    ASSERT_FALSE(refused.has_value());
    // The text also lacks its closing brackets, so this message shows that the depth is refused
    // before the missing end is noticed.
    EXPECT_EQ(refused.error().text, "JSON nesting is deeper than 128 levels");
    // The limit is inclusive: 128 open arrays pass with the default options.
    const std::string at_limit = std::string(128, '[') + std::string(128, ']');
    EXPECT_TRUE(base::read_json(at_limit).has_value());
}

TEST(JsonReader, DuplicateKeysAreRefusedUnlessTheCallerMapsRecords) {
    // The repeated key is in the inner object, so the check isn't limited to the top level.
    const auto dup = base::read_json(R"({"a":1,"b":{"x":1,"x":2}})");
    ASSERT_FALSE(dup.has_value());
    EXPECT_EQ(dup.error().text, R"(duplicate key "x")");
    base::JsonReadOptions keep;
    keep.refuse_duplicate_keys = false;
    const auto doc = parse(R"({"x":1,"x":2})", keep);
    // With the check off, both members are kept and counted; neither replaces the other.
    EXPECT_EQ(doc.root().size(), 2u);
}

TEST(JsonReader, SkipsOverLargeValuesWhenIterating) {
    // Iterating has to step from one sibling to the next over whatever is nested between them. The
    // inner loop also calls members() on the array and the string, which yield nothing, so only
    // "k" and "l" from the last element are collected; "a" and "n" lie deeper and must not appear.
    const auto doc = parse(R"([[[1,2],{"a":[3]}],"after",{"k":{"n":[[]]},"l":4}])");
    std::vector<JsonType> types;
    for (const auto v : doc.root().elements())
        types.push_back(v.type());
    EXPECT_EQ(types, (std::vector<JsonType>{JsonType::array, JsonType::string, JsonType::object}));
    std::vector<std::string_view> keys;
    for (const auto v : doc.root().elements())
        for (const auto m : v.members())
            keys.push_back(m.key);
    EXPECT_EQ(keys, (std::vector<std::string_view>{"k", "l"}));
}

// ---- record mapping ------------------------------------------------------------------------

constexpr base::JsonField point_fields[] = {{"x", false}, {"y", false}, {"label", true}};

// Reduces a whole record read to one string for the tables: "ok", the error of the mapping, or a
// parser error marked with "parse: ".
std::string record_error(std::string_view text,
                         base::JsonUnknownKeys unknown = base::JsonUnknownKeys::refuse) {
    // The reader must let repeated keys through here, otherwise it would refuse them before
    // read_json_record could report or skip them.
    base::JsonReadOptions keep;
    keep.refuse_duplicate_keys = false;
    const auto doc = base::read_json(text, keep);
    if (!doc)
        return "parse: " + doc.error().text;
    const auto r = base::read_json_record(doc->root(), point_fields, unknown);
    return r ? "ok" : r.error().text;
}

TEST(JsonRecord, ReadsObjectsAndArraysAlike) {
    for (const char* text :
         {R"({"y":2,"x":1})", "[1,2]", R"({"x":1,"y":2,"label":"p"})", R"([1,2,"p"])"}) {
        base::JsonReadOptions keep;
        keep.refuse_duplicate_keys = false;
        const auto doc = base::read_json(text, keep);
        ASSERT_TRUE(doc.has_value());
        const auto r = base::read_json_record(doc->root(), point_fields);
        ASSERT_TRUE(r.has_value()) << text;
        // Results follow the order of point_fields, not of the text: {"y":2,"x":1} still gives x
        // at index 0 and y at index 1.
        EXPECT_EQ((*r)[0]->as_integer<int>(), 1);
        EXPECT_EQ((*r)[1]->as_integer<int>(), 2);
        // The letter p occurs in a text only where a label is given, so finding it tells whether
        // the optional third field should be filled.
        EXPECT_EQ((*r)[2].has_value(), std::string_view(text).find('p') != std::string_view::npos);
    }
}

TEST(JsonRecord, RefusesMissingDuplicateAndUnknownKeys) {
    // Skipping applies to unknown keys only: a second "x" is refused even then, while "z" may
    // occur twice. Arrays are matched by position, so "[1]" fills x and leaves y missing, and more
    // values than fields are refused.
    const struct {
        const char* text;
        base::JsonUnknownKeys unknown;
        const char* expected;
    } cases[] = {
        {R"({"x":1})", base::JsonUnknownKeys::refuse, R"(missing key "y")"},
        // The first required key is named first, whether or not a later one is given.
        {R"({})", base::JsonUnknownKeys::refuse, R"(missing key "x")"},
        {R"({"y":2,"label":"p"})", base::JsonUnknownKeys::refuse, R"(missing key "x")"},
        {"[1]", base::JsonUnknownKeys::refuse, R"(missing value for "y")"},
        {"[]", base::JsonUnknownKeys::refuse, R"(missing value for "x")"},
        {"[1,2,3,4]", base::JsonUnknownKeys::refuse,
         "a record of 3 fields given as an array of 4 values"},
        {R"({"x":1,"y":2,"x":3})", base::JsonUnknownKeys::skip, R"(duplicate key "x")"},
        {R"({"x":1,"y":2,"z":3})", base::JsonUnknownKeys::refuse, R"(unknown key "z")"},
        {R"({"x":1,"y":2,"z":3,"z":[4]})", base::JsonUnknownKeys::skip, "ok"},
        {"7", base::JsonUnknownKeys::refuse, "expected a record, found a number"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(record_error(c.text, c.unknown), c.expected) << c.text;
}

// Faults are located by line and column, both from 1, the column counted in characters.
TEST(JsonRecord, LocatesFaultsByLineAndColumn) {
    // A duplicate is placed at its second occurrence, and a missing field, which has no place of
    // its own, at the start of the record. In the last case x and y are missing too, but the
    // unknown key is reported first.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"{\"x\":1,\n \"y\":2,\n   \"z\":3}",
         R"(unknown key "z", expected one of "x", "y", "label" at line 3, column 4)"},
        {"{\"x\":1,\"x\":1}", R"(duplicate key "x" at line 1, column 8)"},
        {"\n  {\"x\":1}", R"(missing key "y" at line 2, column 3)"},
        {"[1]", R"(missing value for "y" at line 1, column 1)"},
        // "é" is two bytes but one column.
        {"{\"label\":\"\u00e9\u00e9\", \"w\":1}",
         R"(unknown key "w", expected one of "x", "y", "label" at line 1, column 16)"},
    };
    base::JsonReadOptions keep;
    keep.refuse_duplicate_keys = false;
    for (const auto& c : cases) {
        const auto doc = base::read_json(c.text, keep);
        ASSERT_TRUE(doc.has_value()) << c.text;
        const auto r = base::read_json_record(doc->root(), point_fields);
        ASSERT_FALSE(r.has_value()) << c.text;
        // The error is handed the same text that was read, in order to turn its position into a
        // line and column. This form also lists the expected keys, which the plain text of the
        // error leaves out.
        EXPECT_EQ(r.error().located_message(c.text), c.expected) << c.text;
    }
}

TEST(JsonReader, LocatesSyntaxFaults) {
    // The located form drops the "near byte" prefix and puts the place at the end. For depth
    // faults the place is the first bracket too many: in the last case that is column 8, because
    // the bracket inside the string at column 3 doesn't count.
    const struct {
        const char* text;
        base::JsonReadOptions options;
        const char* expected;
    } cases[] = {
        {"{\"a\" 1}",
         {},
         "syntax error while parsing object separator - unexpected number literal; expected "
         "':' at line 1, column 6"},
        {"{}\n x",
         {},
         "syntax error while parsing value - invalid literal; last read: '{}<U+000A> x'; "
         "expected end of input at line 2, column 2"},
        {"[\"\xff\"]", {}, "invalid UTF-8 at line 1, column 3"},
        {"\xEF\xBB\xBF{}", {}, "JSON text starts with a byte order mark at line 1, column 1"},
        {"\xC3\xA9",
         {},
         "syntax error while parsing value - invalid literal; last read: '\\xC3' at line 1, "
         "column 1"},
        {"[[[1]]]", {.max_depth = 2}, "JSON nesting is deeper than 2 levels at line 1, column 3"},
        {"[\"[\", [[1]]]",
         {.max_depth = 2},
         "JSON nesting is deeper than 2 levels at line 1, column 8"},
    };
    for (const auto& c : cases) {
        const auto doc = base::read_json(c.text, c.options);
        ASSERT_FALSE(doc.has_value()) << c.text;
        EXPECT_EQ(doc.error().located_message(c.text), c.expected) << c.text;
    }
}

TEST(JsonReader, ValuesKnowWhereTheyStart) {
    // The escaped quote in the first key makes sure that the key's end is found properly; a wrong
    // end would upset the offsets after it.
    const std::string_view text = "{ \"k\\\"\" : [ 10 , true , \"s\" ],\"n\":null}";
    const auto doc = base::read_json(text);
    ASSERT_TRUE(doc.has_value());
    const auto member = *doc->root().members().begin();
    // Offsets count bytes from 0 and point at the opening quote of a key or string, not at its
    // first character.
    EXPECT_EQ(member.key_offset, 2u);
    EXPECT_EQ(member.value.offset(), 10u);
    std::vector<std::uint32_t> offsets;
    for (const auto element : member.value.elements())
        offsets.push_back(element.offset());
    EXPECT_EQ(offsets, (std::vector<std::uint32_t>{12, 17, 24}));
    const auto last = *std::next(doc->root().members().begin());
    EXPECT_EQ(text.substr(last.key_offset, 3), "\"n\"");
    EXPECT_EQ(text.substr(last.value.offset(), 4), "null");
}

TEST(JsonRecord, ReadsEnumerationsByName) {
    // The position in this list is the result: "first" gives 1. A name may stand alone or as the
    // only key of an object whose value is null; any other value there is refused.
    constexpr std::string_view names[] = {"natural", "first"};
    const struct {
        const char* text;
        const char* expected; // index or error
    } cases[] = {
        {R"("first")", "1"},
        {R"({"natural":null})", "0"},
        {R"({"first":1})", R"(variant "first" carries no value)"},
        {R"("third")", R"(unknown variant "third")"},
        {R"({"first":null,"natural":null})",
         "expected an enumeration name or a one-member object, found an object"},
        {"3", "expected an enumeration name or a one-member object, found a number"},
    };
    for (const auto& c : cases) {
        const auto doc = base::read_json(c.text);
        ASSERT_TRUE(doc.has_value());
        const auto r = base::read_json_unit_variant(doc->root(), names);
        // Index and error share one string so that a single column of the table can hold either.
        EXPECT_EQ(r ? std::to_string(*r) : r.error().text, c.expected) << c.text;
    }
}

} // namespace
