/*
 * Pins how performance documents are turned into JSON and back: the exact bytes written, the other
 * spellings that are accepted, and the message for each refusal. Most inputs come from one base
 * document with a single member edited, or from that document wrapped with plug-in state in an
 * envelope, so a failing row points at one rule. The same text may go through two readers:
 * parse_document_bytes names the fault, while load_performance_file gives faults inside a bare
 * document one general message and passes on validation messages from inside an envelope. Later
 * tests cover nesting, size limits, drums and the checks made before writing.
 */
#include <gtest/gtest.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "player/model/document/file.hpp"

namespace {

using player::Document;
using player::InsertState;
using player::SavedPerformance;

// Returned by reference, so a test that needs another role copies the profile first and changes
// the copy.
const player::InstrumentProfile& bass() {
    return player::bass_profile();
}

// A take with default settings, in the exact member order the writer uses. Style, sound and
// variations are absent because the writer leaves them out at their defaults. The take number
// comes last, so many tests search for it together with the closing brace to find the place where
// further members can go.
const std::string new_take =
    R"({"chart":"Am7 | D7 | Fmaj7 | E7","bpm":100,"scene":0,"density":0.64,"effort":0.55,)"
    R"("hand":"natural","shaping":{"balance":0.5,"ring":1.0},"take":0})";
// Both takes are the same text, and edit() changes the first match only, so an edited document
// still has an untouched second take.
const std::string new_document_json = R"({"version":1,"role":"bass","takes":[)" + new_take + "," +
                                      new_take +
                                      R"(],"alternate":false,"level":0.85,"follow":true})";

// The quotes in the name force the writer to escape, and the two Base64 fields end in two and one
// padding characters, the second also using both the slash and the plus sign.
const InsertState plate{
    "00112233445566778899aabbccddeeff", "Plate \"Verb\"", "Tarn", false, "AAECAw==", "/+8="};
// What the writer must give for plate. In the raw string the backslashes are real JSON escapes,
// while the slash in the Base64 text stays unescaped.
const std::string plate_json =
    R"({"uid":"00112233445566778899aabbccddeeff","name":"Plate \"Verb\"","vendor":"Tarn",)"
    R"("bypassed":false,"componentBase64":"AAECAw==","controllerBase64":"/+8="})";

// Joins its parts as plain text without parsing them, so a broken document or insert reaches the
// reader unchanged. The envelope's version is 2 and is separate from the version 1 inside the
// document.
std::string envelope(const std::string& document, const std::string& insert = plate_json,
                     int version = 2) {
    return R"({"version":)" + std::to_string(version) + R"(,"performance":)" + document +
           R"(,"insert":)" + insert + "}";
}

// The text with the first occurrence of `from` replaced.
std::string edit(std::string text, std::string_view from, std::string_view to) {
    // A miss fails the test, so a row whose pattern no longer matches the base text cannot pass
    // unnoticed on an unedited document.
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // std::string::replace throws when the position is npos, so after a miss the text goes back
    // unchanged and the test carries on.
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// The error text of a result, or "ok": never reads the error of a result that succeeded.
template <class T> std::string error_text(const std::expected<T, player::DocumentError>& r) {
    return r ? "ok" : r.error().message();
}

std::string load_error(std::string_view bytes,
                       const player::InstrumentProfile& profile = player::bass_profile()) {
    return error_text(player::load_performance_file(bytes, profile));
}

TEST(PerformanceFile, NewDocumentWritesExactBytesAndReadsBackEqual) {
    const SavedPerformance saved{player::new_document(bass()), std::nullopt};
    const auto bytes = player::write_performance_file(saved, bass());
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
    // With no insert there is no envelope: the file is the document's own JSON, byte for byte what
    // encode_document gives.
    EXPECT_EQ(*bytes, new_document_json);
    // Comparing a std::expected with a plain value is false when it holds an error, so no separate
    // check for success is needed.
    EXPECT_EQ(player::encode_document(saved.document, bass()), new_document_json);
    const auto loaded = player::load_performance_file(*bytes, bass());
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    EXPECT_EQ(*loaded, saved);
}

TEST(PerformanceFile, WritesOptionalMembersWhereTheyBelong) {
    Document doc = player::new_document(bass());
    // The two takes get different sets of optional members, so one document shows each member both
    // written and left out.
    doc.takes[0].style = arranger::BuiltinStyle::ModernHipHop;
    doc.takes[0].sound.bypass = true;
    // The first region ends at beat 4 where the second begins; regions that touch like this are
    // accepted.
    doc.takes[0].variations = {{{0, 4}, 1}, {{4, 8}, 2}};
    doc.takes[1].style = arranger::BuiltinStyle::Swing;
    doc.takes[1].sound.patch = rack::FactoryPatch{"Studio DI"};
    doc.takes[1].hand = player::HandPosition::Third;
    doc.alternate = true;
    // A whole number in a float field must still be written with a fraction, as 1.0 and not 1.
    doc.level = 1.0f;
    const auto bytes = player::write_performance_file({doc, std::nullopt}, bass());
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message();

    // Once a sound is written, its channels are written in full, even those whose values are all
    // zero or false.
    const std::string zero_channel = R"({"db":0,"pan":0,"mute":false,"solo":false})";
    std::string channels;
    for (int i = 0; i < 6; ++i)
        channels += (i ? "," : "") + zero_channel;
    // Setting only bypass brings out the entire sound object, with the default patch and all six
    // channels. Style belongs between scene and density, sound between shaping and the take
    // number, and variations come last.
    const std::string take_a =
        R"({"chart":"Am7 | D7 | Fmaj7 | E7","bpm":100,"scene":0,"style":"modern_hip_hop",)"
        R"("density":0.64,"effort":0.55,"hand":"natural","shaping":{"balance":0.5,"ring":1.0},)"
        R"("sound":{"patch":"direct","bypass":true,"kit":{"channels":[)" +
        channels +
        R"(]}},"take":0,"variations":[{"beats":{"first":0,"end":4},"take":1},)"
        R"({"beats":{"first":4,"end":8},"take":2}]})";
    // This take has no variations, so its text ends at the take number with no empty list. The
    // factory patch is a one-member object, where the direct patch of the other take is a bare
    // string.
    const std::string take_b =
        R"({"chart":"Am7 | D7 | Fmaj7 | E7","bpm":100,"scene":0,"style":"swing",)"
        R"("density":0.64,"effort":0.55,"hand":"third","shaping":{"balance":0.5,"ring":1.0},)"
        R"("sound":{"patch":{"factory":"Studio DI"},"bypass":false,"kit":{"channels":[)" +
        channels + R"(]}},"take":0})";
    EXPECT_EQ(*bytes, R"({"version":1,"role":"bass","takes":[)" + take_a + "," + take_b +
                          R"(],"alternate":true,"level":1.0,"follow":true})");
    const auto loaded = player::load_performance_file(*bytes, bass());
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    EXPECT_EQ(loaded->document, doc);
}

TEST(PerformanceFile, UserPatchWritesItsKeyAsIntegers) {
    Document doc = player::new_document(bass());
    rack::UserPatch user;
    // The 32 bytes run 0, 8, 16 up to 248, which still fits in a byte. As they all differ, a wrong
    // order in the written list would show.
    for (std::size_t i = 0; i < user.key.size(); ++i)
        user.key[i] = static_cast<std::uint8_t>(i * 8);
    doc.takes[1].sound.patch = user;
    const auto bytes = player::encode_document(doc, bass());
    ASSERT_TRUE(bytes.has_value());
    std::string key;
    for (std::size_t i = 0; i < 32; ++i)
        key += (i ? "," : "") + std::to_string(i * 8);
    // Only the patch fragment is looked for here; the equality check after reading back covers the
    // rest of the document.
    EXPECT_NE(bytes->find(R"("patch":{"user":[)" + key + "]}"), std::string::npos);
    const auto loaded = player::load_performance_file(*bytes, bass());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->document, doc);
}

TEST(PerformanceFile, EnvelopeWithInsertStateRoundTrips) {
    const SavedPerformance saved{player::new_document(bass()), plate};
    const auto bytes = player::write_performance_file(saved, bass());
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
    // The insert is what brings in the envelope. The document inside it is the same text a bare
    // file would hold.
    EXPECT_EQ(*bytes, envelope(new_document_json));
    const auto loaded = player::load_performance_file(*bytes, bass());
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    EXPECT_EQ(*loaded, saved);
    // The check gives the bare document's JSON.
    EXPECT_EQ(player::check_performance_payload(saved, bass()), new_document_json);
}

TEST(PerformanceFile, ReadsOtherSpellingsOfTheSameDocument) {
    // Each row must decode to the base document. In array form members go by position, with null
    // standing for no style, and trailing members that have defaults may be left off. Unknown
    // members are skipped in a take and in shaping, even when the unknown key comes twice; the
    // tables of refusals show that the document, sound, kit, channel, variation and beats records
    // do not allow them. The white-space row cuts the first 13 characters, the opening brace
    // through the comma after the version, and spells them anew.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"white space between tokens",
         " \n{ \"version\" : 1 ,\r\n\t" + new_document_json.substr(13) + "\n"},
        {"level as an integer", edit(new_document_json, R"("level":0.85)", R"("level":1)")},
        {"style null", edit(new_document_json, R"("scene":0,)", R"("scene":0,"style":null,)")},
        {"hand as an object",
         edit(new_document_json, R"("hand":"natural")", R"("hand":{"natural":null})")},
        {"role as an object",
         edit(new_document_json, R"("role":"bass")", R"("role":{"bass":null})")},
        {"unknown member in a take", edit(new_document_json, R"("take":0})",
                                          R"("take":0,"later":{"x":[1,{"y":2}]},"later":3})")},
        {"unknown member in shaping",
         edit(new_document_json, R"("ring":1.0})", R"("ring":1.0,"curve":"soft"})")},
        {"sound given in full", edit(new_document_json, R"("take":0})",
                                     R"("sound":{"patch":{"direct":null},"bypass":false,)"
                                     R"("kit":{"channels":[{},{},{},{},{},{"db":0}]}},"take":0})")},
        {"empty sound", edit(new_document_json, R"("take":0})", R"("sound":{},"take":0})")},
        {"empty variations",
         edit(new_document_json, R"("take":0})", R"("take":0,"variations":[]})")},
        {"records as arrays",
         R"([1,"bass",[["Am7 | D7 | Fmaj7 | E7",100,0,null,0.64,0.55,"natural",[0.5,1.0],)"
         R"(["direct",false,[[[],[],[],[],[],[0,0,false,false]]]],0,[]],)"
         R"(["Am7 | D7 | Fmaj7 | E7",100,0,null,0.64,0.55,"natural",[0.5,1],["direct"],0]],)"
         R"(false,0.85,true])"},
        {"take as an array without its trailing defaults",
         edit(
             new_document_json, new_take,
             R"(["Am7 | D7 | Fmaj7 | E7",100,0,null,0.64,0.55,"natural",{"balance":0.5,"ring":1.0},)"
             R"({"patch":"direct"},0])")},
    };
    const Document expected = player::new_document(bass());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto loaded = player::load_performance_file(c.text, bass());
        ASSERT_TRUE(loaded.has_value()) << loaded.error().message() << "\n" << c.text;
        Document doc = loaded->document;
        // The name goes through std::string_view because comparing two const char pointers would
        // compare addresses. This row has to change the value, as 0.85 has no integer spelling, so
        // the level is checked here and then put back for the common comparison.
        if (std::string_view(c.name) == "level as an integer") {
            EXPECT_EQ(doc.level, 1.0f);
            doc.level = expected.level;
        }
        EXPECT_EQ(doc, expected);
    }
    // Array form nests: the outer list is the variations, the next is one variation, and the inner
    // pair is its beats. The result is beats 0 to 4 with take 5.
    const auto beats = player::load_performance_file(
        edit(new_document_json, R"("take":0})", R"("take":0,"variations":[[[0,4],5]]})"), bass());
    ASSERT_TRUE(beats.has_value());
    EXPECT_EQ(beats->document.takes[0].variations,
              (std::vector<player::Variation>{{player::Beats{0, 4}, 5}}));
}

/// A user key's bytes as JSON list items: 31 of `byte`, joined, or each led by a comma.
std::string user_key_bytes(const char* byte, bool each_led_by_comma) {
    std::string out;
    // Without the flag the first item has no comma, giving a complete list of 31, one short of a
    // key. With it the text continues a list already begun: 256 followed by 31 zeros has the right
    // count of 32, so only the range of the first byte is at fault.
    for (int i = 0; i < 31; ++i)
        out += (i || each_led_by_comma ? "," : "") + std::string(byte);
    return out;
}

TEST(PerformanceFile, RefusesMalformedDocuments) {
    const std::string d = new_document_json;
    // Ends by restoring the take number and brace that it replaces, so the channel count is the
    // only fault.
    const std::string five_channels = R"("sound":{"kit":{"channels":[{},{},{},{},{}]}},"take":0})";
    const std::string key31 = user_key_bytes("1", false);
    const std::string key31_zero = user_key_bytes("0", true); // 31 further bytes after a first one
    // Integer fields go by spelling and not only by value: 100.0 and 1e2 both equal 100 and are
    // refused for bpm. Duplicates of known keys are refused, though a take may repeat an unknown
    // one. Nothing except white space may stand around the document, which rules out a byte order
    // mark, a comment, a NUL or a second document.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"unknown member at the document level",
         edit(d, R"("follow":true})", R"("follow":true,"x":1})")},
        {"unknown member in sound", edit(d, R"("take":0})", R"("sound":{"gain":1},"take":0})")},
        {"unknown member in a channel",
         edit(d, R"("take":0})",
              R"("sound":{"kit":{"channels":[{},{},{},{},{},{"x":0}]}},"take":0})")},
        {"unknown member in kit", edit(d, R"("take":0})", R"("sound":{"kit":{"x":0}},"take":0})")},
        {"unknown member in a variation",
         edit(d, R"("take":0})", R"("take":0,"variations":[{"beats":[0,4],"take":1,"x":0}]})")},
        {"unknown member in beats",
         edit(d, R"("take":0})",
              R"("take":0,"variations":[{"beats":{"first":0,"end":4,"x":0},"take":1}]})")},
        {"one take", R"({"version":1,"role":"bass","takes":[)" + new_take +
                         R"(],"alternate":false,"level":0.85,"follow":true})"},
        {"three takes", edit(d, new_take, new_take + "," + new_take)},
        {"five channels", edit(d, R"("take":0})", five_channels)},
        {"user key of 31",
         edit(d, R"("take":0})", R"("sound":{"patch":{"user":[)" + key31 + R"(]}},"take":0})")},
        {"user key byte 256",
         edit(d, R"("take":0})",
              R"("sound":{"patch":{"user":[256)" + key31_zero + R"(]}},"take":0})")},
        {"bare factory", edit(d, R"("take":0})", R"("sound":{"patch":"factory"},"take":0})")},
        {"bare user", edit(d, R"("take":0})", R"("sound":{"patch":"user"},"take":0})")},
        {"factory without a name",
         edit(d, R"("take":0})", R"("sound":{"patch":{"factory":null}},"take":0})")},
        {"unknown patch", edit(d, R"("take":0})", R"("sound":{"patch":"preset"},"take":0})")},
        {"bpm with a fraction", edit(d, R"("bpm":100)", R"("bpm":100.0)")},
        {"bpm with an exponent", edit(d, R"("bpm":100)", R"("bpm":1e2)")},
        {"bpm out of range", edit(d, R"("bpm":100)", R"("bpm":65536)")},
        {"negative take", edit(d, R"("take":0})", R"("take":-1})")},
        {"scene as a string", edit(d, R"("scene":0)", R"("scene":"0")")},
        {"level as a string", edit(d, R"("level":0.85)", R"("level":"0.85")")},
        {"style id instead of kind name",
         edit(d, R"("scene":0,)", R"("scene":0,"style":"modern-hip-hop",)")},
        {"unknown hand", edit(d, R"("hand":"natural")", R"("hand":"fourth")")},
        {"hand with a value", edit(d, R"("hand":"natural")", R"("hand":{"natural":1})")},
        {"role in capitals", edit(d, R"("role":"bass")", R"("role":"Bass")")},
        {"missing chart", edit(d, R"("chart":"Am7 | D7 | Fmaj7 | E7",)", "")},
        {"missing follow", edit(d, R"(,"follow":true)", "")},
        {"duplicate known key in a take", edit(d, R"("bpm":100,)", R"("bpm":100,"bpm":100,)")},
        {"duplicate key in shaping", edit(d, R"("ring":1.0})", R"("ring":1.0,"ring":1.0})")},
        {"duplicate key in the document",
         edit(d, R"("follow":true})", R"("follow":true,"follow":true})")},
        {"too long array for shaping", edit(d, R"({"balance":0.5,"ring":1.0})", "[0.5,1.0,0]")},
        {"array missing a required take field", edit(d, new_take, R"(["C",100,0,null,0.5])")},
        {"trailing text", d + "x"},
        {"two documents", d + d},
        {"byte order mark", "\xEF\xBB\xBF" + d},
        {"invalid UTF-8 in the chart", edit(d, "Am7 | D7", "Am7 | D\xC3")},
        {"NUL after the document", d + std::string(1, '\0')},
        {"comment", "/**/" + d},
        {"empty", ""},
        {"null", "null"},
    };
    // EXPECT_EQ lets the remaining rows run after a failure, and the row's name tells which one it
    // was.
    for (const auto& c : cases)
        EXPECT_EQ(load_error(c.text), "Invalid performance file") << c.name;
}

TEST(PerformanceFile, ReadFaultsNameThePathToTheFaultyMember) {
    // The bare document's reader (the plug-in's saved state) says what is wrong and where:
    // each enclosing member's key is put before the fault, outermost first.
    const std::string d = new_document_json;
    // Puts a member in front of the first take's number and keeps that number, so no required key
    // goes missing and the given member is the only possible fault.
    const auto in_take = [&](std::string_view member) {
        return edit(d, R"("take":0})", std::string(member) + R"(,"take":0})");
    };
    // Five empty channels come first, so the given one is the sixth and the count is right; the
    // reader gets as far as the channel's own members.
    const auto in_kit = [&](std::string_view channel) {
        return in_take(R"("sound":{"kit":{"channels":[{},{},{},{},{},)" + std::string(channel) +
                       "]}}");
    };
    const std::string key31 = user_key_bytes("1", false);
    const std::string key31_zero = user_key_bytes("0", true); // 31 further bytes after a first one
    // List positions are not part of a path: a fault in the sixth channel reads the same as one in
    // the first. For a db of 128 the fault is the range message, and db, channels, kit, sound and
    // takes are put before it in turn from the inside out. A wrong count is reported at the list's
    // own key, and an unknown, missing or duplicate key is named in the message of the record that
    // holds it.
    const struct {
        const char* name;
        std::string text;
        const char* error;
    } cases[] = {
        // The document's own members.
        {"negative version", edit(d, R"("version":1)", R"("version":-1)"),
         "version: expected an integer in 0..=65535"},
        {"role in capitals", edit(d, R"("role":"bass")", R"("role":"Bass")"),
         R"(role: unknown variant "Bass")"},
        {"role as a number", edit(d, R"("role":"bass")", R"("role":1)"),
         "role: expected an enumeration name or a one-member object, found a number"},
        {"one take",
         R"({"version":1,"role":"bass","takes":[)" + new_take +
             R"(],"alternate":false,"level":0.85,"follow":true})",
         "takes: expected an array of two takes"},
        {"take as a number", edit(d, new_take, "1"), "takes: expected a record, found a number"},
        {"alternate as a number", edit(d, R"("alternate":false)", R"("alternate":0)"),
         "alternate: expected true or false"},
        {"level as a string", edit(d, R"("level":0.85)", R"("level":"0.85")"),
         "level: expected a number"},
        {"unknown member", edit(d, R"("follow":true})", R"("follow":true,"x":1})"),
         R"(unknown key "x")"},
        {"missing follow", edit(d, R"(,"follow":true)", ""), R"(missing key "follow")"},
        {"duplicate follow", edit(d, R"("follow":true})", R"("follow":true,"follow":true})"),
         R"(duplicate key "follow")"},
        // A take's members.
        {"chart as a number", edit(d, R"("chart":"Am7 | D7 | Fmaj7 | E7")", R"("chart":7)"),
         "takes: chart: expected a string"},
        {"bpm with a fraction", edit(d, R"("bpm":100)", R"("bpm":100.0)"),
         "takes: bpm: expected an integer in 0..=65535"},
        {"scene as a string", edit(d, R"("scene":0)", R"("scene":"0")"),
         "takes: scene: expected an integer in 0..=255"},
        {"style id instead of kind name", in_take(R"("style":"modern-hip-hop")"),
         "takes: style: unknown style"},
        {"style with a value", in_take(R"("style":{"swing":1})"),
         "takes: style: a style carries no value"},
        {"style as a number", in_take(R"("style":3)"),
         "takes: style: expected an enumeration name or a one-member object, found a number"},
        {"density as a string", edit(d, R"("density":0.64)", R"("density":"high")"),
         "takes: density: expected a number"},
        {"effort as null", edit(d, R"("effort":0.55)", R"("effort":null)"),
         "takes: effort: expected a number"},
        {"unknown hand", edit(d, R"("hand":"natural")", R"("hand":"fourth")"),
         R"(takes: hand: unknown variant "fourth")"},
        {"hand with a value", edit(d, R"("hand":"natural")", R"("hand":{"natural":1})"),
         R"(takes: hand: variant "natural" carries no value)"},
        {"hand as a number", edit(d, R"("hand":"natural")", R"("hand":2)"),
         "takes: hand: expected an enumeration name or a one-member object, found a number"},
        {"shaping as a string", edit(d, R"({"balance":0.5,"ring":1.0})", R"("soft")"),
         "takes: shaping: expected a record, found a string"},
        {"balance as a string", edit(d, R"("balance":0.5)", R"("balance":"0.5")"),
         "takes: shaping: balance: expected a number"},
        {"ring as true", edit(d, R"("ring":1.0)", R"("ring":true)"),
         "takes: shaping: ring: expected a number"},
        {"negative take number", edit(d, R"("take":0})", R"("take":-1})"),
         "takes: take: expected an integer in 0..=4294967295"},
        // A take's sound.
        {"sound as a number", in_take(R"("sound":1)"),
         "takes: sound: expected a record, found a number"},
        {"unknown member in sound", in_take(R"("sound":{"gain":1})"),
         R"(takes: sound: unknown key "gain")"},
        {"bypass as a number", in_take(R"("sound":{"bypass":1})"),
         "takes: sound: bypass: expected true or false"},
        {"unknown patch", in_take(R"("sound":{"patch":{"preset":"Studio DI"}})"),
         "takes: sound: patch: unknown patch source"},
        {"patch as a number", in_take(R"("sound":{"patch":4})"),
         "takes: sound: patch: expected an enumeration name or a one-member object, found a "
         "number"},
        {"direct with a value", in_take(R"("sound":{"patch":{"direct":1}})"),
         R"(takes: sound: patch: "direct" carries no value)"},
        {"bare factory", in_take(R"("sound":{"patch":"factory"})"),
         "takes: sound: patch: a patch source needs its value"},
        {"bare user", in_take(R"("sound":{"patch":"user"})"),
         "takes: sound: patch: a patch source needs its value"},
        {"factory without a name", in_take(R"("sound":{"patch":{"factory":null}})"),
         "takes: sound: patch: factory: expected a string"},
        {"user key of 31", in_take(R"("sound":{"patch":{"user":[)" + key31 + "]}}"),
         "takes: sound: patch: user: expected an array of 32 integers"},
        {"user key as an object", in_take(R"("sound":{"patch":{"user":{}}})"),
         "takes: sound: patch: user: expected an array of 32 integers"},
        {"user key byte 256", in_take(R"("sound":{"patch":{"user":[256)" + key31_zero + "]}}"),
         "takes: sound: patch: user: expected an integer in 0..=255"},
        {"kit as a number", in_take(R"("sound":{"kit":6})"),
         "takes: sound: kit: expected a record, found a number"},
        {"unknown member in kit", in_take(R"("sound":{"kit":{"x":0}})"),
         R"(takes: sound: kit: unknown key "x")"},
        {"five channels", in_take(R"("sound":{"kit":{"channels":[{},{},{},{},{}]}})"),
         "takes: sound: kit: channels: expected an array of 6 channels"},
        {"channels as an object", in_take(R"("sound":{"kit":{"channels":{}}})"),
         "takes: sound: kit: channels: expected an array of 6 channels"},
        {"channel as a number", in_kit("0"),
         "takes: sound: kit: channels: expected a record, found a number"},
        {"unknown member in a channel", in_kit(R"({"x":0})"),
         R"(takes: sound: kit: channels: unknown key "x")"},
        {"db of 128", in_kit(R"({"db":128})"),
         "takes: sound: kit: channels: db: expected an integer in -128..=127"},
        {"pan of -129", in_kit(R"({"pan":-129})"),
         "takes: sound: kit: channels: pan: expected an integer in -128..=127"},
        {"mute as a number", in_kit(R"({"mute":1})"),
         "takes: sound: kit: channels: mute: expected true or false"},
        {"solo as a string", in_kit(R"({"solo":"true"})"),
         "takes: sound: kit: channels: solo: expected true or false"},
        // A take's variations.
        {"variations as an object", in_take(R"("variations":{})"),
         "takes: variations: expected an array of variations"},
        {"variation as a number", in_take(R"("variations":[4])"),
         "takes: variations: expected a record, found a number"},
        {"variation without its take", in_take(R"("variations":[{"beats":[0,4]}])"),
         R"(takes: variations: missing key "take")"},
        {"beats as a number", in_take(R"("variations":[{"beats":4,"take":1}])"),
         "takes: variations: beats: expected a record, found a number"},
        {"negative first beat", in_take(R"("variations":[{"beats":[-1,4],"take":1}])"),
         "takes: variations: beats: first: expected an integer in 0..=65535"},
        {"end beat with a fraction", in_take(R"("variations":[{"beats":[0,4.5],"take":1}])"),
         "takes: variations: beats: end: expected an integer in 0..=65535"},
        {"variation take as a string", in_take(R"("variations":[{"beats":[0,4],"take":"1"}])"),
         "takes: variations: take: expected an integer in 0..=4294967295"},
    };
    for (const auto& c : cases) {
        // The reader of bare documents keeps the detail that the file reader drops, so each row
        // runs the same text through both.
        EXPECT_EQ(error_text(player::parse_document_bytes(c.text, bass())), c.error) << c.name;
        // A file refuses them all alike.
        EXPECT_EQ(load_error(c.text), "Invalid performance file") << c.name;
    }
}

TEST(PerformanceFile, DeepNestingIsRefusedWithoutCrashing) {
    // Skipped values inside a take may nest, up to the reader's limit.
    const auto nested = [](std::size_t depth) {
        // A depth of 2 gives the unknown member x the value [[]]. Because a take skips unknown
        // members, only the depth can cause a refusal.
        return edit(new_document_json, R"("take":0})",
                    R"("take":0,"x":)" + std::string(depth, '[') + std::string(depth, ']') + "}");
    };
    // The two depths bracket the reader's limit without fixing it: 100 levels must pass and 200
    // must not.
    EXPECT_EQ(load_error(nested(100)), "ok");
    EXPECT_EQ(load_error(nested(200)), "Invalid performance file");
    // Eight million bytes are below the file limit of 8 MiB, which is 8388608, so the message is
    // not the one for size. A reader that recursed once per bracket without a limit would run out
    // of stack here.
    const std::string hostile(8'000'000, '[');
    EXPECT_EQ(load_error(hostile), "Invalid performance file");
    // The same for objects: 100000 openings of five bytes each, half a million bytes in all, and
    // none of them closed.
    const std::string objects = [] {
        std::string s;
        for (int i = 0; i < 100'000; ++i)
            s += R"({"a":)";
        return s;
    }();
    EXPECT_EQ(load_error(objects), "Invalid performance file");
}

TEST(PerformanceFile, EveryTruncationOfAFileIsRefused) {
    // An envelope is cut here instead of a bare document, so the cuts also fall inside the insert
    // and its Base64 text.
    const auto bytes =
        player::write_performance_file({player::new_document(bass()), plate}, bass());
    ASSERT_TRUE(bytes.has_value());
    // Runs over every proper prefix, from the empty text to the file without its last byte. The
    // file is one JSON object ending in its closing brace, so none of these prefixes is complete.
    for (std::size_t n = 0; n < bytes->size(); ++n) {
        const auto r = player::load_performance_file(std::string_view(*bytes).substr(0, n), bass());
        // ASSERT stops at the first bad length; with EXPECT one mistake could print a failure for
        // hundreds of prefixes.
        ASSERT_FALSE(r.has_value()) << n;
        ASSERT_EQ(r.error().message(), "Invalid performance file") << n;
    }
}

TEST(PerformanceFile, BareDocumentsNeverReportTheirValidationMessage) {
    // Well-formed JSON for a role other than the profile's. The fault is found by validation, not
    // by the reader, and the two entry points word it differently.
    const std::string drums = edit(new_document_json, R"("role":"bass")", R"("role":"drums")");
    EXPECT_EQ(load_error(drums), "Invalid performance file");
    EXPECT_EQ(error_text(player::parse_document_bytes(drums, bass())), "Incompatible performance");
    // 39 is one below the slowest tempo a chart accepts.
    const std::string slow = edit(new_document_json, R"("bpm":100)", R"("bpm":39)");
    EXPECT_EQ(load_error(slow), "Invalid performance file");
    EXPECT_EQ(error_text(player::parse_document_bytes(slow, bass())), "Invalid controls");
}

TEST(PerformanceFile, RoleIsReadFromEitherFormEvenWhenRefused) {
    const std::string drums = edit(new_document_json, R"("role":"bass")", R"("role":"drums")");
    // Two things would make a bass profile refuse this document, its role and its tempo, yet the
    // role must still be reported.
    const std::string slow_guitar =
        edit(edit(new_document_json, R"("role":"bass")", R"("role":"guitar")"), R"("bpm":100)",
             R"("bpm":39)");
    // The role is looked up without a profile, and in an envelope it is taken from the document
    // inside. Values that merely fail validation do not matter, but the JSON must be complete:
    // without its last brace the drums document gives no role, although the role member comes
    // early in the text.
    const struct {
        const char* name;
        std::string text;
        std::optional<player::PartRole> role;
    } cases[] = {
        {"bass document", new_document_json, player::PartRole::Bass},
        {"drums document", drums, player::PartRole::Drums},
        {"guitar document with bad controls", slow_guitar, player::PartRole::Guitar},
        {"keys envelope", envelope(edit(new_document_json, R"("role":"bass")", R"("role":"keys")")),
         player::PartRole::Keys},
        {"unknown role", edit(new_document_json, R"("role":"bass")", R"("role":"flute")"),
         std::nullopt},
        {"cut short", drums.substr(0, drums.size() - 1), std::nullopt},
        {"not a performance", R"({"version":1})", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(player::performance_file_role(c.text), c.role) << c.name;
}

TEST(PerformanceFile, EnvelopesReportWhatIsWrongInside) {
    const std::string d = new_document_json;
    std::string uid31 = plate_json;
    // Drops the last digit of the uid, leaving 31 characters where plate has 32.
    uid31 = edit(uid31, "00112233445566778899aabbccddeeff", "00112233445566778899aabbccddeef");
    // Faults of structure, such as a missing member or a string for bpm, give the general message.
    // Faults of value keep their own message: the envelope's version, the role, the controls, the
    // chart and the insert each have one. The chart has four bars of four beats, so beats 15 to 17
    // run one past its end at 16, and 221 is one above the fastest tempo.
    const struct {
        const char* name;
        std::string text;
        const char* error;
    } cases[] = {
        {"valid", envelope(d), "ok"},
        {"as an array", "[2," + d + "," + plate_json + "]", "ok"},
        {"version 1", envelope(d, plate_json, 1), "Incompatible performance file"},
        {"version 3", envelope(d, plate_json, 3), "Incompatible performance file"},
        {"wrong role", envelope(edit(d, R"("role":"bass")", R"("role":"drums")")),
         "Incompatible performance"},
        {"bad controls", envelope(edit(d, R"("bpm":100)", R"("bpm":221)")), "Invalid controls"},
        {"bad chart", envelope(edit(d, "Am7 | D7", "Am7 || D7")),
         "Enter one to four chords per bar"},
        {"region outside the chart",
         envelope(
             edit(d, R"("take":0})", R"("take":0,"variations":[{"beats":[15,17],"take":1}]})")),
         "Region outside the chart"},
        {"uid of 31", envelope(d, uid31), "Invalid processor data"},
        {"empty name", envelope(d, edit(plate_json, R"("Plate \"Verb\"")", R"("")")),
         "Invalid processor data"},
        {"unpadded Base64", envelope(d, edit(plate_json, "AAECAw==", "AAECAw")),
         "Invalid processor data"},
        {"missing insert", R"({"version":2,"performance":)" + d + "}", "Invalid performance file"},
        {"null insert", envelope(d, "null"), "Invalid performance file"},
        {"unknown envelope member", edit(envelope(d), R"({"version":2,)", R"({"version":2,"x":0,)"),
         "Invalid performance file"},
        {"insert without bypassed", envelope(d, edit(plate_json, R"("bypassed":false,)", "")),
         "Invalid performance file"},
        {"broken inner document", envelope(edit(d, R"("bpm":100)", R"("bpm":"100")")),
         "Invalid performance file"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(load_error(c.text), c.error) << c.name;
}

TEST(PerformanceFile, NumbersBeyondTheDoubleRangeAreSkippedOrCheckedLikeAnyOther) {
    // Unknown members are skipped whatever their value, and a float field takes any JSON
    // number: one past the double range is an infinity that the field's own check refuses.
    const std::string d = new_document_json;
    // A one with 400 zeros is 10 to the power 400, far above the largest double of about 1.8e308,
    // and written without an exponent.
    const std::string digits_400 = "1" + std::string(400, '0');
    // The kind of field decides the message. Density takes the number as an infinity and fails
    // validation as a control, while bpm must be an integer in range, so the same number there is
    // a fault of structure. In a bare document the level's fault gets the general message again.
    const struct {
        const char* name;
        std::string text;
        const char* error;
    } cases[] = {
        {"unknown member in a take", edit(d, R"("take":0})", R"("take":0,"later":1e400})"), "ok"},
        {"unknown negative member in a take",
         edit(d, R"("take":0})", R"("take":0,"later":[-1e400,{"x":1E999}]})"), "ok"},
        {"unknown member in shaping", edit(d, R"("ring":1.0})", R"("ring":1.0,"curve":1e400})"),
         "ok"},
        {"unknown 400-digit integer in a take",
         edit(d, R"("take":0})", R"("take":0,"later":)" + digits_400 + "}"), "ok"},
        {"level of an envelope", envelope(edit(d, R"("level":0.85)", R"("level":1e400)")),
         "Incompatible performance"},
        {"negative level of an envelope", envelope(edit(d, R"("level":0.85)", R"("level":-1e400)")),
         "Incompatible performance"},
        {"density of an envelope", envelope(edit(d, R"("density":0.64)", R"("density":1e400)")),
         "Invalid controls"},
        // The document's own fields are checked before its takes.
        {"level before bad controls",
         envelope(
             edit(edit(d, R"("level":0.85)", R"("level":1e400)"), R"("bpm":100)", R"("bpm":221)")),
         "Incompatible performance"},
        {"bpm of an envelope", envelope(edit(d, R"("bpm":100)", R"("bpm":1e400)")),
         "Invalid performance file"},
        {"400-digit bpm of an envelope",
         envelope(edit(d, R"("bpm":100)", R"("bpm":)" + digits_400)), "Invalid performance file"},
        {"level of a bare document", edit(d, R"("level":0.85)", R"("level":1e400)"),
         "Invalid performance file"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(load_error(c.text), c.error) << c.name;
}

TEST(PerformanceFile, DrumsStoreNoPlugInState) {
    // A copy of the bass profile with only the role changed, so any difference from the bass
    // results comes from the role.
    player::InstrumentProfile drums = bass();
    drums.role = player::PartRole::Drums;
    Document doc = player::new_document(drums);
    const auto bare = player::write_performance_file({doc, std::nullopt}, drums);
    ASSERT_TRUE(bare.has_value()) << bare.error().message();
    // The same document was just written without an insert, so the refusal is due to the plug-in
    // state alone.
    EXPECT_EQ(error_text(player::write_performance_file({doc, plate}, drums)),
              "Invalid processor data");
    // The writer will not make this file for drums, so the envelope is built by hand to show that
    // reading refuses it as well.
    EXPECT_EQ(load_error(envelope(*bare), drums), "Invalid processor data");
    EXPECT_EQ(load_error(*bare, drums), "ok");
}

TEST(PerformanceFile, DrumChannelsKeepEachValueUnderItsOwnKey) {
    player::InstrumentProfile drums = bass();
    drums.role = player::PartRole::Drums;
    Document doc = player::new_document(drums);
    // The two channels differ in every value and have opposite signs and flags, so swapped members
    // or channels cannot cancel out and go unseen.
    doc.takes[0].sound.kit.channels[1] = player::Channel{-7, 35, true, false};
    doc.takes[0].sound.kit.channels[4] = player::Channel{12, -100, false, true};
    const auto bytes = player::write_performance_file({doc, std::nullopt}, drums);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
    // Searching for the whole object ties each value to its key; separate searches could match
    // values from different channels.
    EXPECT_NE(bytes->find(R"({"db":-7,"pan":35,"mute":true,"solo":false})"), std::string::npos);
    EXPECT_NE(bytes->find(R"({"db":12,"pan":-100,"mute":false,"solo":true})"), std::string::npos);
    const auto loaded = player::load_performance_file(*bytes, drums);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    EXPECT_EQ(loaded->document, doc);
    // Writing what was read must give the same bytes, so opening and saving does not alter a file.
    EXPECT_EQ(player::write_performance_file(*loaded, drums), bytes);
}

TEST(PerformanceFile, SizeLimits) {
    // A bare document may be padded with white space up to 32768 bytes.
    const std::string at_limit =
        new_document_json + std::string(32768 - new_document_json.size(), ' ');
    EXPECT_EQ(load_error(at_limit), "ok");
    const std::string past = at_limit + " ";
    // The file reader gives an oversized bare document the general message; only the document
    // reader says that size was the reason.
    EXPECT_EQ(load_error(past), "Invalid performance file");
    EXPECT_EQ(error_text(player::parse_document_bytes(past, bass())), "File too large");

    // An envelope of exactly 8 MiB loads; one byte more is refused before reading.
    const std::string shell = envelope(new_document_json, edit(plate_json, "AAECAw==", ""));
    const std::size_t room = player::max_performance_file_bytes - shell.size();
    // Base64 text must come in groups of four characters, so the room is rounded down to a
    // multiple of four.
    const std::string big_base64(room - room % 4, 'A');
    std::string big = envelope(new_document_json, edit(plate_json, "AAECAw==", big_base64));
    // Newlines after the closing brace fill the zero to three bytes lost to rounding; white space
    // there is allowed and counts towards the size.
    big.append(player::max_performance_file_bytes - big.size(), '\n');
    ASSERT_EQ(big.size(), player::max_performance_file_bytes);
    EXPECT_EQ(load_error(big), "ok");
    EXPECT_EQ(load_error(big + " "), "File too large");
    // Blank text would be refused anyway, so the message shows that the size is checked first.
    EXPECT_EQ(load_error(std::string(player::max_performance_file_bytes + 1, ' ')),
              "File too large");

    // Base64 within the state's own limit can still make the envelope too large to write.
    InsertState huge = plate;
    // With the four characters of the controller, the Base64 text adds up to exactly the file
    // limit. The state is still acceptable at that sum, but the envelope's other members push the
    // file past the limit.
    huge.component_base64 = std::string(player::max_performance_file_bytes - 4, 'A');
    huge.controller_base64 = "AAAA";
    EXPECT_EQ(
        error_text(player::write_performance_file({player::new_document(bass()), huge}, bass())),
        "File too large");
    // Four more characters take the sum of the two fields over the limit, and now the state itself
    // is refused before the file's size comes into it.
    huge.controller_base64 = "AAAAAAAA";
    EXPECT_EQ(
        error_text(player::write_performance_file({player::new_document(bass()), huge}, bass())),
        "Invalid processor data");
}

TEST(PerformanceFile, AnEnvelopeThatOpensCanBeSavedAgain) {
    // "level": 1 reads as 1.0 and is written "1.0", so the saved envelope is two bytes longer
    // than the file that was read. Opening and saving follow one rule: the written size.
    Document doc = player::new_document(bass());
    doc.level = 1.0f;
    // Spells the envelope as a user's file might have it, with an integer level. The fields go in
    // without JSON escaping, so a name with quotes in it would break the text.
    const auto file_of = [](const InsertState& s) {
        return envelope(edit(new_document_json, R"("level":0.85)", R"("level":1)"),
                        R"({"uid":")" + s.uid + R"(","name":")" + s.name + R"(","vendor":")" +
                            s.vendor + R"(","bypassed":false,"componentBase64":")" +
                            s.component_base64 + R"(","controllerBase64":")" + s.controller_base64 +
                            R"("})");
    };
    InsertState state = plate;
    // Replaces the quoted name of plate, which file_of cannot escape.
    state.name = "Plate";
    state.component_base64.clear();
    // The 2 is for the characters ".0" that saving adds to the level; without it the written file
    // would end up over the limit.
    const std::size_t room = player::max_performance_file_bytes - file_of(state).size() - 2;
    // Takes the largest multiple of four that fits, and the name below takes the remaining zero to
    // three bytes.
    state.component_base64.assign(room - room % 4, 'A');
    state.name.append(room % 4, 'x'); // lands the written size exactly on the limit

    // With 0 the written file is exactly at the limit, and with 1 it is one byte over. The name
    // grows instead of the Base64 text because it can do so by a single byte.
    for (const std::size_t past : {0u, 1u}) {
        SCOPED_TRACE(past);
        InsertState sized = state;
        sized.name.append(past, 'y');
        const std::string file = file_of(sized);
        // Checks the sizes worked out above before relying on them. In the second round the file
        // as read is one byte under the limit, though its written form is one over.
        ASSERT_EQ(file.size() + 2, player::max_performance_file_bytes + past);
        const auto written = player::write_performance_file({doc, sized}, bass());
        if (past == 0) {
            ASSERT_TRUE(written.has_value()) << written.error().message();
            // The level's spelling is the only difference allowed between the file that was read
            // and the one that is saved.
            EXPECT_EQ(*written, edit(file, R"("level":1,)", R"("level":1.0,)"));
            EXPECT_EQ(load_error(file), "ok");
            EXPECT_EQ(load_error(*written), "ok");
        } else {
            EXPECT_EQ(error_text(written), "File too large");
            // Smaller than the limit as read, but refused on opening rather than on saving.
            EXPECT_EQ(load_error(file), "File too large");
        }
    }
}

TEST(PerformanceFile, OnlyValidDocumentsAreWritten) {
    Document doc = player::new_document(bass());
    // A chart of blanks counts as a bad control here and does not give the chart reader's request
    // to enter a progression.
    doc.takes[1].chart = "   ";
    EXPECT_EQ(error_text(player::write_performance_file({doc, std::nullopt}, bass())),
              "Invalid controls");
    // Encoding alone validates too, so an invalid document cannot get past by skipping the file
    // writer.
    EXPECT_EQ(error_text(player::encode_document(doc, bass())), "Invalid controls");
    // Each fault starts from a new document, so a message cannot come from the fault before it.
    doc = player::new_document(bass());
    doc.takes[0].style = static_cast<arranger::BuiltinStyle>(54); // has no name to store
    EXPECT_EQ(error_text(player::write_performance_file({doc, std::nullopt}, bass())),
              "Invalid controls");
    doc = player::new_document(bass());
    // 2 is the envelope's version, but a document must carry 1. The insert given with it is one
    // that other tests write successfully, so the refusal comes from the document.
    doc.version = 2;
    EXPECT_EQ(error_text(player::write_performance_file({doc, plate}, bass())),
              "Incompatible performance");
}

} // namespace
