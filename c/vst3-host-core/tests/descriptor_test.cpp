/*
 * Checks the plain data side of plug-in classes: parsing and printing their 16-byte ids, telling
 * instruments from effects, building descriptors, looking up a class by id and writing presets as
 * JSON. Ids travel as text and are compared as parsed bytes, so spacing and letter case do not
 * affect a match. None of these tests loads a module.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vst3_host/model/descriptor.hpp"

namespace {

using namespace vst3_host;

TEST(ParseVst3Uid, AcceptsAndRefuses) {
    struct Case {
        std::string text;
        bool ok;
    };
    // Surrounding white space is ignored, including the three-byte ideographic space. That literal
    // is split in two because a hex escape would otherwise swallow the digits after it. The last
    // but one text is 32 bytes long but has only 30 digits, so a byte count alone is not enough.
    const std::vector<Case> cases = {
        {" 0123456789ABCDEF0123456789abcdef ", true},
        {"0123456789ABCDEF0123456789abcdef", true},
        {"\xE3\x80\x80"
         "0123456789ABCDEF0123456789abcdef\t",
         true},                                         // ideographic space
        {" 0123456789ABCDEF0123456789abcde ", false},   // 31 digits
        {" 0123456789ABCDEF0123456789abcdef0 ", false}, // 33 digits
        {" 0123456789ABCDEF0123456789abcdeg ", false},
        {"0123456789ABCDEF0123456789abcd\xC3\xA9", false}, // 32 bytes, one non-ASCII char
        {"", false},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_vst3_uid(c.text);
        EXPECT_EQ(parsed.has_value(), c.ok) << c.text;
        if (!c.ok) {
            // The message quotes the text as given, with its spaces.
            EXPECT_EQ(parsed.error().message(), "invalid VST3 UID string: " + c.text);
        }
    }
    const auto parsed = parse_vst3_uid(" 0123456789ABCDEF0123456789abcdef ");
    ASSERT_TRUE(parsed);
    // Two digits make one byte: digits 14 and 15 give byte 7. Byte 15 comes from lower-case "ef"
    // and has the same value as the upper-case pair.
    EXPECT_EQ((*parsed)[0], 0x01);
    EXPECT_EQ((*parsed)[7], 0xEF);
    EXPECT_EQ((*parsed)[15], 0xEF);
}

TEST(Vst3UidText, LowerCaseAndInverseOfParse) {
    ClassUid bytes{};
    for (std::uint8_t i = 0; i < 16; ++i)
        bytes[i] = i;
    EXPECT_EQ(vst3_uid_text(bytes), "000102030405060708090a0b0c0d0e0f");
    EXPECT_EQ(parse_vst3_uid("000102030405060708090a0b0c0d0e0f").value(), bytes);
    bytes[15] = 0xAB;
    // Byte 15 fills characters 30 and 31 of the text, printed in lower case.
    EXPECT_EQ(vst3_uid_text(bytes).substr(30), "ab");
}

TEST(ClassKind, InstrumentAndEffect) {
    struct Case {
        std::string sub_categories;
        bool instrument;
        bool effect;
    };
    // Matching ignores case, and a class can be both kinds at once. One that names neither, or has
    // no sub-categories, counts as an effect.
    const std::vector<Case> cases = {
        {"Fx|Delay", false, true}, {"Instrument|Synth", true, false}, {"INSTRUMENT|FX", true, true},
        {"", false, true},         {"Spatial", false, true},
    };
    for (const auto& c : cases) {
        PluginDescriptor d;
        d.sub_categories = c.sub_categories;
        EXPECT_EQ(is_instrument_class(d), c.instrument) << c.sub_categories;
        EXPECT_EQ(is_effect_class(d), c.effect) << c.sub_categories;
    }
}

// The uid is parsed only to check it; the descriptor keeps the original text, leading space
// included. A bad uid yields the parser's message behind a prefix of its own.
TEST(DescriptorFromFactoryClass, CopiesFieldsAndRefusesBadUid) {
    FactoryClass cls{" 0123456789ABCDEF0123456789abcdef",
                     "Bass Amp",
                     "Maker",
                     "1.0",
                     "Fx|Distortion",
                     "pummaro"};
    const auto d = descriptor_from_factory_class(cls, "/b/X.vst3", "/b/X.vst3/m.so");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->uid, " 0123456789ABCDEF0123456789abcdef"); // kept as received
    // FactoryClass is given no category here, so the conversion fills in this one.
    EXPECT_EQ(d->category, "Audio Module Class");
    EXPECT_EQ(d->bundle_path, "/b/X.vst3");
    EXPECT_EQ(d->module_path, "/b/X.vst3/m.so");
    EXPECT_EQ(d->product_id, "pummaro");
    EXPECT_EQ(d->sub_categories, "Fx|Distortion");

    cls.uid = "1234";
    const auto bad = descriptor_from_factory_class(cls, "/b", "/m");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "invalid VST3 scanner reply: invalid VST3 UID string: 1234");
}

// An entry whose uid cannot be parsed is passed over instead of ending the search. Entry 2 matches
// despite its upper-case letters and wins over entry 3. The match is taken out of the caller's
// vector, so 4 entries become 3 and later indexes shift.
TEST(FindClassByUid, SkipsUnparsableAndMovesTheFirstMatchOut) {
    const std::string wanted = "000102030405060708090a0b0c0d0e0f";
    std::vector<InspectedClass> classes(4);
    classes[0].uid = "not a uid";
    classes[1].uid = "ffffffffffffffffffffffffffffffff";
    classes[2].uid = "000102030405060708090A0B0C0D0E0F";
    classes[2].name = "first";
    classes[3].uid = wanted;
    classes[3].name = "second";
    const auto found = find_class_by_uid(classes, parse_vst3_uid(wanted).value());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "first");
    EXPECT_EQ(classes.size(), 3u);
    EXPECT_FALSE(find_class_by_uid(classes, ClassUid{}));
}

// An empty category drops the key altogether rather than writing an empty string, while a negative
// listId is written as it is. The list form wraps the same entry objects in a "presets" array.
TEST(PresetEntryJson, CategoryKeyOnlyWhenPresent) {
    EXPECT_EQ(preset_entry_json({3, -1, "Warm", "", false}),
              R"({"index":3,"listId":-1,"name":"Warm","isUser":false})");
    EXPECT_EQ(preset_entry_json({0, 7, "Mine", "User", true}),
              R"({"index":0,"listId":7,"name":"Mine","category":"User","isUser":true})");
    const std::vector<PresetEntry> entries = {{0, 1, "A", "", false}};
    EXPECT_EQ(preset_list_json(entries),
              R"({"presets":[{"index":0,"listId":1,"name":"A","isUser":false}]})");
}

} // namespace
