/*
 * Parses preset JSON into a document and checks the fields, the defaults and the wording and
 * position of each error. Records can be written as objects with keys or as arrays in a fixed
 * order, and both forms fill the same structures. Parsing judges only form and types: whether a
 * version, module or control is supported is left to the later conversion. Positions are 1-based
 * lines and columns, so editing a JSON text here usually moves the column expected beside it.
 */
#include <string>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "rack/bass/preset/document.hpp"

namespace {

// Success becomes the text "ok", so a row that must parse can sit in the same table as the rows
// that must fail.
std::string read_error(std::string_view text) {
    const auto document = rack::parse_preset_document(text);
    return document ? "ok" : document.error().message();
}

// Leaves out author, chain and guard, the optional keys. It is 82 characters long, and the error
// table relies on that: with " {}" appended the second value starts at column 84.
constexpr std::string_view minimal =
    R"({"schemaVersion":1,"name":"P","modules":{},"master":{"level_db":0,"limiter":true}})";

TEST(PresetDocument, OptionalKeysTakeTheirDefaults) {
    const auto document = rack::parse_preset_document(minimal);
    ASSERT_TRUE(document) << document.error().message();
    EXPECT_EQ(document->schema_version, 1u);
    EXPECT_EQ(document->name, "P");
    EXPECT_EQ(document->author, "");
    EXPECT_FALSE(document->chain);
    EXPECT_TRUE(document->modules.empty());
    EXPECT_EQ(document->master.guard, fx::PeakGuardSettings{});
    // Pins the number itself, since the comparison with a default-constructed struct would follow
    // any change of the default. It is 20 * log10(0.95).
    EXPECT_EQ(document->master.guard.ceiling_db, -0.445528f);

    const auto with_null_chain =
        rack::parse_preset_document(R"({"schemaVersion":2,"name":"P","chain":null,"modules":{},)"
                                    R"("master":{"level_db":0,"limiter":true}})");
    ASSERT_TRUE(with_null_chain);
    // A null chain counts as no chain, which is different from an empty array.
    EXPECT_FALSE(with_null_chain->chain);
    EXPECT_EQ(with_null_chain->schema_version, 2u); // versions are judged by the conversion
}

TEST(PresetDocument, ReadsEveryFieldInBothForms) {
    // Mixes the two forms: `comp` is an object, while `eq`, the master and its guard are arrays.
    // `comp` also appears twice, and its first entry repeats `ratio`.
    const auto document = rack::parse_preset_document(R"({
  "schemaVersion": 1, "name": "Full", "author": "Ann",
  "chain": ["eq", "comp"],
  "modules": {
    "comp": {"enabled": true, "controls": {"ratio": 4, "ratio": 5, "attack": 1e1}},
    "eq": [false, {"low": -2.5}],
    "comp": {"enabled": false, "controls": {"threshold": -30}}
  },
  "master": [-3, false, ["truePeak", -1, 100, 5, 50]]
}
  )");
    ASSERT_TRUE(document) << document.error().message();
    EXPECT_EQ(document->author, "Ann");
    EXPECT_EQ(document->chain, (std::vector<std::string>{"eq", "comp"}));
    ASSERT_EQ(document->modules.size(), 2u);
    EXPECT_EQ(document->modules.begin()->first, "comp"); // byte order of the ids
    // The later "comp" entry replaces the earlier one whole.
    EXPECT_EQ(document->modules.at("comp"), (rack::ModuleWire{false, {{"threshold", -30.0f}}}));
    EXPECT_EQ(document->modules.at("eq"), (rack::ModuleWire{false, {{"low", -2.5f}}}));
    EXPECT_EQ(document->master.level_db, -3.0f);
    EXPECT_FALSE(document->master.limiter);
    // The JSON array begins with the mode, whereas the struct has it last, so ["truePeak", -1,
    // 100, 5, 50] is compared with {-1, 100, 5, 50, true_peak}.
    EXPECT_EQ(document->master.guard,
              (fx::PeakGuardSettings{-1, 100, 5, 50, fx::PeakGuardMode::true_peak}));

    // In the open maps of modules and controls the last of two equal keys wins; a repeated key in
    // a fixed record is an error, as the table in the next test shows.
    const auto repeated_controls = rack::parse_preset_document(
        R"({"schemaVersion":1,"name":"P","modules":{"comp":{"enabled":true,)"
        R"("controls":{"ratio":4,"ratio":5}}},"master":{"level_db":0,"limiter":true,)"
        R"("guard":{"mode":{"live":null},"ceilingDb":1e39}}})");
    // Two more things must be accepted here: a mode written as an object with a null value, and a
    // ceiling of 1e39, which is beyond the range of float.
    ASSERT_TRUE(repeated_controls) << repeated_controls.error().message();
    EXPECT_EQ(repeated_controls->modules.at("comp").controls.at("ratio"), 5.0f);
    EXPECT_EQ(repeated_controls->master.guard.mode, fx::PeakGuardMode::live);
}

TEST(PresetDocument, RefusesEachFaultWithItsPlace) {
    const struct {
        const char* name;
        // Some texts hold a second fault further on, such as an empty master after an unknown key.
        // The expected message names the first one met. In the array form the optional author and
        // chain are passed over, so [1,"P"] is said to lack `modules`.
        std::string text;
        // The depth limit counts objects and arrays together. In the deep row four braces are open
        // before the brackets start, so the 13th bracket is container 17, one over the limit, at
        // column 106 + 12 = 118.
        std::string expected;
    } cases[] = {
        {"missing name",
         R"({"schemaVersion":1,"modules":{},"master":{"level_db":0,"limiter":true}})",
         R"(missing key "name" at line 1, column 1)"},
        {"unknown top-level key",
         R"({"schemaVersion":1,"name":"P","chains":[],"modules":{},"master":{}})",
         R"(unknown key "chains", expected one of "schemaVersion", "name", "author", "chain", )"
         R"("modules", "master" at line 1, column 31)"},
        {"repeated name", R"({"schemaVersion":1,"name":"P","name":"Q","modules":{},"master":{}})",
         R"(duplicate key "name" at line 1, column 31)"},
        {"module without controls",
         "{\"schemaVersion\":1,\"name\":\"P\",\n\"modules\":{\"gate\":{\"enabled\":false}},"
         "\"master\":{\"level_db\":0,\"limiter\":true}}",
         R"(missing key "controls" at line 2, column 19)"},
        {"unknown module key",
         R"({"schemaVersion":1,"name":"P","modules":{"gate":{"enabled":true,"controls":{},"on":1}},"master":{"level_db":0,"limiter":true}})",
         R"(unknown key "on", expected one of "enabled", "controls" at line 1, column 79)"},
        {"missing master key",
         R"({"schemaVersion":1,"name":"P","modules":{},"master":{"level_db":0}})",
         R"(missing key "limiter" at line 1, column 53)"},
        {"unknown guard key",
         R"({"schemaVersion":1,"name":"P","modules":{},"master":{"level_db":0,"limiter":true,"guard":{"ceiling":1}}})",
         R"(unknown key "ceiling", expected one of "mode", "ceilingDb", "releaseMs", "holdMs", )"
         R"("adaptivePercent" at line 1, column 91)"},
        {"repeated module key",
         R"({"schemaVersion":1,"name":"P","modules":{"eq":{"enabled":true,"enabled":false,"controls":{}}},"master":{"level_db":0,"limiter":true}})",
         R"(duplicate key "enabled" at line 1, column 63)"},
        {"repeated master key",
         R"({"schemaVersion":1,"name":"P","modules":{},"master":{"level_db":0,"limiter":true,"limiter":false}})",
         R"(duplicate key "limiter" at line 1, column 82)"},
        {"repeated guard key",
         R"({"schemaVersion":1,"name":"P","modules":{},"master":{"level_db":0,"limiter":true,"guard":{"holdMs":1,"holdMs":2}}})",
         R"(duplicate key "holdMs" at line 1, column 102)"},
        {"unknown master key",
         R"({"schemaVersion":1,"name":"P","modules":{},"master":{"level_db":0,"limiter":true,"gain":1}})",
         R"(unknown key "gain", expected one of "level_db", "limiter", "guard" at line 1, column 82)"},
        {"null guard",
         R"({"schemaVersion":1,"name":"P","modules":{},"master":{"level_db":0,"limiter":true,"guard":null}})",
         "invalid type: expected an object of guard settings, found null at line 1, column 90"},
        {"unknown guard mode",
         R"({"schemaVersion":1,"name":"P","modules":{},"master":{"level_db":0,"limiter":true,"guard":{"mode":"peak"}}})",
         R"(unknown variant "peak" at line 1, column 98)"},
        {"name of the wrong type",
         R"({"schemaVersion":1,"name":7,"modules":{},"master":{"level_db":0,"limiter":true}})",
         "invalid type: expected a string, found a number at line 1, column 27"},
        {"control of the wrong type",
         R"({"schemaVersion":1,"name":"P","modules":{"eq":{"enabled":true,"controls":{"low":"3"}}},"master":{"level_db":0,"limiter":true}})",
         "invalid type: expected a number, found a string at line 1, column 81"},
        {"enabled of the wrong type",
         R"({"schemaVersion":1,"name":"P","modules":{"eq":{"enabled":1,"controls":{}}},"master":{"level_db":0,"limiter":true}})",
         "invalid type: expected a boolean, found a number at line 1, column 58"},
        {"chain of the wrong type",
         R"({"schemaVersion":1,"name":"P","chain":"eq","modules":{},"master":{"level_db":0,"limiter":true}})",
         "invalid type: expected an array of module ids or null, found a string at line 1, "
         "column 39"},
        {"modules of the wrong type",
         R"({"schemaVersion":1,"name":"P","modules":[],"master":{"level_db":0,"limiter":true}})",
         "invalid type: expected an object of modules, found an array at line 1, column 41"},
        {"controls of the wrong type",
         R"({"schemaVersion":1,"name":"P","modules":{"eq":{"enabled":true,"controls":3}},"master":{"level_db":0,"limiter":true}})",
         "invalid type: expected an object of control values, found a number at line 1, column 74"},
        {"positional record too short", R"([1,"P"])",
         R"(missing value for "modules" at line 1, column 1)"},
        {"second value", std::string(minimal) + " {}",
         "syntax error while parsing value - unexpected '{'; expected end of input at line 1, "
         "column 84"},
        {"trailing white space", std::string(minimal) + " \n\t\r\n", "ok"},
        {"invalid UTF-8", "{\"schemaVersion\":1,\"name\":\"\xc3\x28\"}",
         "invalid UTF-8 at line 1, column 28"},
        {"nested too deep",
         R"({"schemaVersion":1,"name":"P","modules":{},"master":{"level_db":0,"limiter":true,"guard":{"mode":{"live":[[[[[[[[[[[[[[1]]]]]]]]]]]]]]}}}})",
         "JSON nesting is deeper than 16 levels at line 1, column 118"},
        {"empty file", "",
         "syntax error while parsing value - unexpected end of input; expected "
         "'[', '{', or a literal at line 1, column 1"},
    };
    // The whole message is compared, position included, so rewording an error means updating its
    // rows.
    for (const auto& c : cases)
        EXPECT_EQ(read_error(c.text), c.expected) << c.name;
}

TEST(PresetDocument, SchemaVersionIsAnUnsigned32BitInteger) {
    // The text passes through fmt, so each literal brace is doubled and the single pair is the
    // place for the version.
    const auto with_version = [](std::string_view version) {
        return fmt::format(R"({{"schemaVersion":{},"name":"P","modules":{{}},)"
                           R"("master":{{"level_db":0,"limiter":true}}}})",
                           version);
    };
    // The version is the first value, right after the 17 characters of {"schemaVersion": and so
    // its column stays 18 however long the number is.
    const std::string refused =
        R"(invalid value: "schemaVersion" must be an integer from 0 to 4294967295 at line 1, )"
        "column 18";
    // The spelling counts as well as the value: 1e0 equals 1 but is written as a floating-point
    // number, and a quoted 1 is a string. 4294967296 is 2^32, one past the largest 32-bit value.
    for (const char* version : {"-1", "1.5", "4294967296", "1e0", "\"1\""})
        EXPECT_EQ(read_error(with_version(version)), refused) << version;
    // Both ends of the range parse, even though the conversion accepts version 1 alone.
    for (const char* version : {"0", "4294967295"})
        EXPECT_EQ(read_error(with_version(version)), "ok") << version;
}

} // namespace
