/*
 * Exercises the validation of style manifests and the smaller checks it is made of. A known good
 * manifest is built afresh for each case, changed in one place, and validated; the first error's
 * message is compared in full, so the tests fix the order of the rules as well as their wording.
 * Separate tests then cover style ids, locale tags, the legacy timbre comparison, the two text
 * forms of an error, and the range and length helpers.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "arranger/style/manifest.hpp"

namespace arranger {
namespace {

using sequencer::TimeSignature;

// An ordered comparison with NaN is false, so a check that only asks whether a value lies below or
// above its range would let it through. The cases that use this one require it to be refused.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// A small valid schema-2 manifest; each mutation below breaks exactly one rule.
StyleManifest valid_manifest() {
    // Several cases lean on particular values set here, so a change to the fixture can alter what
    // a later row tests.
    StyleManifest m;
    m.schema_version = 2;
    m.id = StyleId{"test-style"};
    m.metadata.display_name = "Test";
    m.metadata.description = "";
    m.metadata.genre = "Rock";
    m.metadata.tags = {"a", "b"};
    m.metadata.default_locale = "en";
    // This localization overrides the display name alone, which is enough to be valid; the genre,
    // the tags and the description stay absent.
    StyleLocalization zh;
    zh.display_name = "测试";
    m.metadata.localizations = {{"zh-CN", zh}};
    // The duplicate-meter rows add one of these two again, so both must stay in the list.
    m.supported_time_signatures = {{4, 4}, {3, 4}};
    m.engine.groove_feel = rhythm::GrooveFeel::swing(2.0f);
    m.engine.swing = 0.1f;
    m.engine.bass_intensity = 1.0f;
    m.engine.drum_intensity = 1.0f;
    m.engine.humanize_scale = 1.0f;
    // A phrase recipe together with revision 3 is what makes the catalogue recipe rows need their
    // extra steps.
    m.engine.phrase_recipe = 3;
    m.engine.bass_subdivision = 2;
    m.engine.drum_subdivision = 4;
    // These values differ from a default TimbreProfile, which schema 2 permits. A row that lowers
    // the schema to 1 must therefore also reset the timbre to stay valid.
    m.timbre.drums = {0.6f, 0.6f, 0.6f, 0.6f, 1};
    m.timbre.bass = {0.6f, 0.6f, 1};
    m.recipe_revision = 3;
    m.minimum_bpm = 60.0f;
    m.preferred_bpm = 100.0f;
    m.maximum_bpm = 180.0f;
    return m;
}

// Gives success and failure as one string, so a single table can hold accepted and refused
// manifests. Validation returns one error and not a list.
std::string first_error(const StyleManifest& m) {
    const auto r = validate_style_manifest(m);
    return r ? std::string("ok") : r.error().message();
}

TEST(StyleManifest, FixtureIsValid) {
    // If the fixture itself were invalid, the rows below could report its error instead of the one
    // they were written for, so look at this test first when many fail.
    EXPECT_EQ(first_error(valid_manifest()), "ok");
}

TEST(StyleManifest, OneFieldMutationsFailWithTheFirstRuleInOrder) {
    struct Case {
        const char* what;
        // Each mutation gets the manifest by reference and edits it in place.
        std::function<void(StyleManifest&)> mutate;
        std::string error;
    };
    // Most rules share this prefix. Schema versions and style ids have error kinds of their own
    // with different wording, so those rows spell out the whole text.
    const std::string prefix = "invalid style manifest: ";
    const std::string loc = prefix + "metadata.localizations.zh-CN";
    const Case cases[] = {
        {"revision 0", [](StyleManifest& m) { m.recipe_revision = 0; },
         prefix + "recipeRevision must be nonzero"},
        // Step 2 comes before the schema check even when the schema is also wrong.
        {"catalogue recipe at revision 3",
         [](StyleManifest& m) {
             // The phrase recipe is removed so that coexistence is not the trouble: the revision,
             // 3, is below the required 4.
             m.engine.phrase_recipe.reset();
             m.engine.catalog_recipe = BuiltinStyle::ModernPop;
             m.schema_version = 9;
         },
         prefix +
             "catalogRecipe requires recipeRevision >= 4 and cannot coexist with phraseRecipe"},
        {"catalogue and phrase recipe",
         [](StyleManifest& m) {
             // Here the revision is high enough, but the fixture's phrase recipe is still present,
             // so the other half of the same rule fails with the same message.
             m.recipe_revision = 4;
             m.engine.catalog_recipe = BuiltinStyle::ModernPop;
         },
         prefix +
             "catalogRecipe requires recipeRevision >= 4 and cannot coexist with phraseRecipe"},
        {"catalogue recipe at revision 4 alone",
         [](StyleManifest& m) {
             // With revision 4 and no phrase recipe both halves of the rule hold, which shows that
             // a catalogue recipe is accepted at the lowest allowed revision.
             m.recipe_revision = 4;
             m.engine.phrase_recipe.reset();
             m.engine.catalog_recipe = BuiltinStyle::ModernPop;
         },
         "ok"},
        {"schema 3", [](StyleManifest& m) { m.schema_version = 3; },
         "unsupported style manifest schema version 3; maximum supported is 2"},
        {"schema 0", [](StyleManifest& m) { m.schema_version = 0; },
         "unsupported style manifest schema version 0; maximum supported is 2"},
        {"upper-case id", [](StyleManifest& m) { m.id = StyleId{"Rock"}; },
         "invalid style id `Rock`; use 1..=64 UTF-8 bytes of lowercase ASCII letters, digits, "
         "'.', '_' or '-'"},
        {"blank display name", [](StyleManifest& m) { m.metadata.display_name = "   "; },
         prefix + "metadata.displayName cannot be blank"},
        {"display name of ideographic spaces",
         [](StyleManifest& m) { m.metadata.display_name = "\u3000\u00a0"; },
         prefix + "metadata.displayName cannot be blank"},
        {"display name of 129 bytes",
         [](StyleManifest& m) { m.metadata.display_name = std::string(129, 'x'); },
         prefix + "metadata.displayName cannot exceed 128 UTF-8 bytes"},
        {"description of 2048 bytes",
         [](StyleManifest& m) { m.metadata.description = std::string(2048, 'x'); }, "ok"},
        {"blank description", [](StyleManifest& m) { m.metadata.description = " \t "; }, "ok"},
        {"description of 2049 bytes",
         [](StyleManifest& m) { m.metadata.description = std::string(2049, 'x'); },
         prefix + "metadata.description cannot exceed 2048 UTF-8 bytes"},
        {"empty genre", [](StyleManifest& m) { m.metadata.genre = ""; },
         prefix + "metadata.genre cannot be blank"},
        {"genre of 97 bytes", [](StyleManifest& m) { m.metadata.genre = std::string(97, 'g'); },
         prefix + "metadata.genre cannot exceed 96 UTF-8 bytes"},
        {"16 tags", [](StyleManifest& m) { m.metadata.tags.assign(16, "t"); }, "ok"},
        // 17 tags fail before any tag is looked at, blank ones included.
        {"17 blank tags", [](StyleManifest& m) { m.metadata.tags.assign(17, " "); },
         prefix + "metadata.tags cannot contain more than 16 values"},
        {"blank tag",
         [](StyleManifest& m) {
             // The good first tag shows that the check goes on through the list. The message names
             // the list with empty brackets and does not say which tag failed.
             m.metadata.tags = {"a", ""};
         },
         prefix + "metadata.tags[] cannot be blank"},
        {"tag of 65 bytes", [](StyleManifest& m) { m.metadata.tags = {std::string(65, 't')}; },
         prefix + "metadata.tags[] cannot exceed 64 UTF-8 bytes"},
        {"default locale en_US", [](StyleManifest& m) { m.metadata.default_locale = "en_US"; },
         prefix + "metadata.defaultLocale must be a 2..=35-byte BCP-47-style locale tag"},
        {"17 localizations",
         [](StyleManifest& m) {
             // Seventeen keys, x00 to x16, join the existing zh-CN, which makes 18 entries against
             // a limit of 16.
             for (int i = 0; i < 17; ++i) {
                 // Indexing the map creates the entry, and setting a genre gives it an override,
                 // so it is not refused as empty.
                 m.metadata.localizations[fmt::format("x{:02}", i)].genre = "g";
             }
         },
         prefix + "metadata.localizations cannot contain more than 16 locales"},
        {"bad localization tag",
         [](StyleManifest& m) { m.metadata.localizations["zh-"].genre = "g"; },
         prefix + "metadata.localizations locale must be a 2..=35-byte BCP-47-style locale tag"},
        {"localization duplicating the default locale",
         [](StyleManifest& m) { m.metadata.localizations["EN"].genre = "g"; },
         prefix + "metadata.localizations.EN duplicates metadata.defaultLocale; put canonical "
                  "copy in the base metadata fields"},
        // zh-cn sorts after zh-CN in byte order, so it is the one named.
        {"duplicate locale ignoring case",
         [](StyleManifest& m) { m.metadata.localizations["zh-cn"].genre = "g"; },
         prefix + "metadata.localizations contains duplicate locale `zh-cn`"},
        // Another region of the same length is a locale of its own.
        {"zh-TW beside zh-CN",
         [](StyleManifest& m) { m.metadata.localizations["zh-TW"].genre = "g"; }, "ok"},
        {"empty localization",
         [](StyleManifest& m) { m.metadata.localizations["zh-CN"] = StyleLocalization{}; },
         loc + " must override at least one metadata field"},
        {"localization with only an empty tag list",
         [](StyleManifest& m) {
             m.metadata.localizations["zh-CN"] = StyleLocalization{};
             // The list is present but has no elements. Presence is what counts as an override, so
             // this passes where a localization with nothing set fails.
             m.metadata.localizations["zh-CN"].tags.emplace();
         },
         "ok"},
        {"blank localized display name",
         [](StyleManifest& m) { m.metadata.localizations["zh-CN"].display_name = " "; },
         loc + ".displayName cannot be blank"},
        {"long localized description",
         [](StyleManifest& m) {
             // The localized description has the same limit of 2048 bytes as the base one, and the
             // message gives the path with the locale in it.
             m.metadata.localizations["zh-CN"].description = std::string(2049, 'd');
         },
         loc + ".description cannot exceed 2048 UTF-8 bytes"},
        {"blank localized genre",
         [](StyleManifest& m) { m.metadata.localizations["zh-CN"].genre = ""; },
         loc + ".genre cannot be blank"},
        {"17 localized tags",
         [](StyleManifest& m) {
             // The tag count limit applies to each localization's own list as well as to the base
             // list.
             m.metadata.localizations["zh-CN"].tags = std::vector<std::string>(17, "t");
         },
         loc + ".tags cannot contain more than 16 values"},
        {"blank localized tag",
         [](StyleManifest& m) {
             // A single space is not empty but is still blank, so the test is on the content and
             // not on the length.
             m.metadata.localizations["zh-CN"].tags = std::vector<std::string>{" "};
         },
         loc + ".tags[] cannot be blank"},
        {"tempo 20/20/20",
         [](StyleManifest& m) { m.minimum_bpm = m.preferred_bpm = m.maximum_bpm = 20.0f; }, "ok"},
        {"minimum 19.9", [](StyleManifest& m) { m.minimum_bpm = 19.9f; },
         prefix + "tempo values must be finite and in 20..=320 BPM"},
        {"NaN preferred", [](StyleManifest& m) { m.preferred_bpm = nan; },
         prefix + "tempo values must be finite and in 20..=320 BPM"},
        {"maximum 320.5", [](StyleManifest& m) { m.maximum_bpm = 320.5f; },
         prefix + "tempo values must be finite and in 20..=320 BPM"},
        {"tempo out of order",
         [](StyleManifest& m) {
             // All three tempos lie in 20..=320, so the range rule passes and the order rule is
             // the one to fail, because 100 is above 90.
             m.minimum_bpm = 100.0f;
             m.preferred_bpm = 90.0f;
             m.maximum_bpm = 120.0f;
         },
         prefix + "tempo must satisfy minimumBpm <= preferredBpm <= maximumBpm"},
        {"no meter", [](StyleManifest& m) { m.supported_time_signatures.clear(); },
         prefix + "supportedTimeSignatures must contain at least one meter"},
        {"16 distinct meters",
         [](StyleManifest& m) {
             // The fixture's own meters are removed first; otherwise the count would be 18 and not
             // 16.
             m.supported_time_signatures.clear();
             // The numerators 1 to 16 over 8 give sixteen different valid meters, exactly the
             // limit.
             for (std::uint8_t n = 1; n <= 16; ++n)
                 m.supported_time_signatures.push_back({n, 8});
         },
         "ok"},
        {"17 meters",
         [](StyleManifest& m) {
             m.supported_time_signatures.clear();
             // Each of these is valid and different from the others, since 17 is below the
             // numerator limit of 32, so the count is the one rule broken.
             for (std::uint8_t n = 1; n <= 17; ++n)
                 m.supported_time_signatures.push_back({n, 8});
         },
         prefix + "supportedTimeSignatures cannot contain more than 16 meters"},
        {"3/6",
         [](StyleManifest& m) {
             // The meter is checked by the sequencer's own rule and its full message is put inside
             // the manifest error, which is why the song prefix appears in the middle of the text.
             m.supported_time_signatures.push_back({3, 6});
         },
         prefix + "supportedTimeSignatures contains an invalid meter: invalid song model: "
                  "time-signature denominator 6 must be a power of two in 1..=32"},
        {"0/4",
         [](StyleManifest& m) {
             // A numerator of 0 breaks the other half of the meter rule; the denominator 4 is
             // valid, so the message is about the numerator.
             m.supported_time_signatures.push_back({0, 4});
         },
         prefix + "supportedTimeSignatures contains an invalid meter: invalid song model: "
                  "time-signature numerator 0 must be in 1..=32"},
        {"3/4 twice",
         [](StyleManifest& m) {
             // This repeats the fixture's last meter, so the two equal entries stand next to each
             // other.
             m.supported_time_signatures.push_back({3, 4});
         },
         prefix + "supportedTimeSignatures contains a duplicate meter"},
        // The first meter takes part in the duplicate search like any other.
        {"4/4 first and last",
         [](StyleManifest& m) {
             m.supported_time_signatures.push_back({4, 4});
         },
         prefix + "supportedTimeSignatures contains a duplicate meter"},
        {"bass subdivision 0", [](StyleManifest& m) { m.engine.bass_subdivision = 0; },
         prefix + "engine subdivisions must be in 1..=8"},
        {"drum subdivision 9", [](StyleManifest& m) { m.engine.drum_subdivision = 9; },
         prefix + "engine subdivisions must be in 1..=8"},
        {"swing 0.45", [](StyleManifest& m) { m.engine.swing = 0.45f; }, "ok"},
        {"swing 0.46", [](StyleManifest& m) { m.engine.swing = 0.46f; },
         prefix + "engine.swing must be finite and in 0..=0.45"},
        {"swing ratio 3",
         [](StyleManifest& m) { m.engine.groove_feel = rhythm::GrooveFeel::swing(3.0f); }, "ok"},
        {"swing ratio 3.5",
         [](StyleManifest& m) { m.engine.groove_feel = rhythm::GrooveFeel::swing(3.5f); },
         prefix + "engine.grooveFeel: swing ratio must be finite and in 1..=3"},
        {"triplet with a stray ratio",
         [](StyleManifest& m) {
             // The ratio is checked for a swing feel but ignored for a triplet one. The same field
             // that is refused at 3.5 in the row above may hold 99 here.
             m.engine.groove_feel = rhythm::GrooveFeel{rhythm::GrooveFeelKind::TripletFeel, 99.0f};
         },
         "ok"},
        {"bass intensity 1.26", [](StyleManifest& m) { m.engine.bass_intensity = 1.26f; },
         prefix + "engine.bassIntensity must be finite and in 0..=1.25"},
        {"drum intensity NaN", [](StyleManifest& m) { m.engine.drum_intensity = nan; },
         prefix + "engine.drumIntensity must be finite and in 0..=1.25"},
        {"octave chance -0.1", [](StyleManifest& m) { m.engine.bass_octave_chance = -0.1f; },
         prefix + "engine.bassOctaveChance must be finite and in 0..=1"},
        {"fill probability 2", [](StyleManifest& m) { m.engine.fill_probability = 2.0f; },
         prefix + "engine.fillProbability must be finite and in 0..=1"},
        {"fill density inf",
         [](StyleManifest& m) { m.engine.fill_density = std::numeric_limits<float>::infinity(); },
         prefix + "engine.fillDensity must be finite and in 0..=1"},
        {"humanize 2.5", [](StyleManifest& m) { m.engine.humanize_scale = 2.5f; },
         prefix + "engine.humanizeScale must be finite and in 0..=2"},
        {"velocity variation 65", [](StyleManifest& m) { m.engine.drum_velocity_variation = 65; },
         prefix + "engine velocity variation must be in 0..=64"},
        // The legacy rule comes before the timbre's own ranges.
        {"schema 1 with a non-legacy timbre",
         [](StyleManifest& m) {
             m.schema_version = 1;
             // A brightness of 7 is also outside 0..=1. The expected message is the schema one,
             // which shows which of the two rules is tried first.
             m.timbre.bass.brightness = 7.0f;
         },
         prefix + "schema-v1 manifests cannot define a non-legacy timbre profile"},
        {"schema 1 with the legacy timbre",
         [](StyleManifest& m) {
             m.schema_version = 1;
             // A default profile is the legacy one, so schema 1 accepts it. Without this line the
             // fixture's own timbre would be refused.
             m.timbre = TimbreProfile{};
         },
         "ok"},
        {"timbre schema 2", [](StyleManifest& m) { m.timbre.schema_version = 2; },
         "unsupported style timbre schema version 2; maximum supported is 1"},
        {"bass brightness 1.1", [](StyleManifest& m) { m.timbre.bass.brightness = 1.1f; },
         prefix + "timbre.bass.brightness must be finite and in 0..=1"},
        {"drum noise NaN", [](StyleManifest& m) { m.timbre.drums.noise = nan; },
         prefix + "timbre.drums.noise must be finite and in 0..=1"},
    };
    for (const Case& c : cases) {
        // A new manifest for each row keeps one mutation from leaking into the next.
        StyleManifest m = valid_manifest();
        c.mutate(m);
        EXPECT_EQ(first_error(m), c.error) << c.what;
    }
}

TEST(StyleManifest, StyleIds) {
    struct Case {
        std::string id;
        bool valid;
    };
    // An id starts with a lowercase letter; digits, hyphens and underscores are accepted after
    // that, so hip-hop-90s passes while 1pop, -pop and _pop do not. The limit is 64 bytes, and the
    // letter outside ASCII in one row is refused.
    const Case cases[] = {
        {std::string(64, 'a'), true},
        {std::string(65, 'a'), false},
        {"a", true},
        {"a1.b_c-d", true},
        {"hip-hop-90s", true},
        {"1pop", false},
        {"-pop", false},
        {"Pop", false},
        {"po p", false},
        {"popé", false},
        {"", false},
        {"pop!", false},
        {"_pop", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(validate_style_id(c.id).has_value(), c.valid) << c.id;
        // Parsing must reach the same verdict as validation, so the two can't drift apart.
        const auto parsed = parse_style_id(c.id);
        EXPECT_EQ(parsed.has_value(), c.valid) << c.id;
        if (parsed) {
            EXPECT_EQ(parsed->value, c.id);
        } else {
            // The error carries the refused text unchanged, which lets a message quote what the
            // caller gave.
            EXPECT_EQ(parsed.error(), StyleError::invalid_style_id(c.id));
        }
    }
}

TEST(StyleManifest, LocaleTags) {
    // Four subtags of 8 characters and three hyphens make 32 + 3 = 35 bytes, so this tag is at the
    // subtag limit and the total limit at once.
    const std::string tag35 = "abcdefgh-12345678-abcdefgh-12345678";
    // Checks the literal itself, since an edit that changed its length would quietly move the rows
    // built from it off the limit.
    ASSERT_EQ(tag35.size(), 35u);
    for (const std::string& ok :
         {std::string("en"), std::string("zh-CN"), std::string("sr-Latn-RS"), tag35,
          std::string("ZH-hant"), std::string("abcdefgh"),
          // The ends of each character range: letters first, letters or digits after.
          std::string("az-AZ09"), std::string("AZ-za90")}) {
        EXPECT_TRUE(check_locale_tag("t", ok).has_value()) << ok;
    }
    // The first subtag takes letters only, later ones also take digits, and each has 1 to 8
    // characters. So 12-CN fails on its first subtag, en--US on an empty one and en-123456789 on
    // one of nine. The odd characters at the end are neighbours in ASCII: @ and [ enclose the
    // capitals, the backquote and { the small letters, / and : the digits.
    for (const std::string& bad :
         {std::string("e"), std::string("en-"), std::string("en--US"), std::string("12-CN"),
          std::string("abcdefghi"), tag35 + "9", std::string("-en"), std::string(""),
          std::string("en-123456789"), std::string("en_US"), std::string("zh-CN!"),
          // The bytes just outside each range.
          std::string("@a"), std::string("a["), std::string("`a"), std::string("a{"),
          std::string("en-/"), std::string("en-:"), std::string("en-@"), std::string("en-{")}) {
        const auto r = check_locale_tag("metadata.defaultLocale", bad);
        // Reading error() from a result that holds a value is undefined behaviour, so the test
        // must stop here if the tag was accepted.
        ASSERT_FALSE(r.has_value()) << bad;
        EXPECT_EQ(r.error().message(), "invalid style manifest: metadata.defaultLocale must be a "
                                       "2..=35-byte BCP-47-style locale tag");
    }
    // Both region and language letters are compared without regard to case.
    EXPECT_TRUE(locale_tags_equal("zh-CN", "ZH-cn"));
    // One tag is the beginning of the other, so a comparison over the shorter length would wrongly
    // call them equal.
    EXPECT_FALSE(locale_tags_equal("zh-CN", "zh-CN-x"));
    // Equal lengths are not enough: every byte is compared, case aside.
    EXPECT_FALSE(locale_tags_equal("zh-CN", "zh-TW"));
    EXPECT_FALSE(locale_tags_equal("en", "fr"));
}

TEST(StyleManifest, LegacyTimbreIsExact) {
    // The defaults are the legacy profile. Each step below starts again from them and changes one
    // field, so each refusal has a single cause.
    TimbreProfile t;
    EXPECT_TRUE(is_legacy_timbre_profile(t));
    t.drums.kit = 1;
    EXPECT_FALSE(is_legacy_timbre_profile(t));
    t = TimbreProfile{};
    t.bass.family = 2;
    EXPECT_FALSE(is_legacy_timbre_profile(t));
    t = TimbreProfile{};
    // NaN is unequal to every value, itself included, so a comparison by equality refuses it
    // without a rule of its own.
    t.drums.decay = nan;
    EXPECT_FALSE(is_legacy_timbre_profile(t));
    t = TimbreProfile{};
    // The schema version is part of the comparison, even when the drum and bass values are all
    // legacy ones.
    t.schema_version = 2;
    EXPECT_FALSE(is_legacy_timbre_profile(t));
}

TEST(StyleManifest, ErrorTextsAndDebugForms) {
    struct Case {
        StyleError error;
        const char* display;
        const char* debug;
    };
    // The display form puts the text in as it stands, while the debug form quotes and escapes it:
    // an inner quote gains a backslash, and a line break turns into a backslash and the letter n.
    // Raw string literals keep those backslashes readable.
    const Case cases[] = {
        {StyleError::invalid_style_id("A \"b\""),
         "invalid style id `A \"b\"`; use 1..=64 UTF-8 bytes of lowercase ASCII letters, digits, "
         "'.', '_' or '-'",
         R"(InvalidStyleId("A \"b\""))"},
        {StyleError::unsupported_schema_version(3, 2),
         "unsupported style manifest schema version 3; maximum supported is 2",
         "UnsupportedSchemaVersion { found: 3, supported: 2 }"},
        {StyleError::unsupported_timbre_schema_version(2, 1),
         "unsupported style timbre schema version 2; maximum supported is 1",
         "UnsupportedTimbreSchemaVersion { found: 2, supported: 1 }"},
        {StyleError::invalid_manifest("x\ny"), "invalid style manifest: x\ny",
         R"(InvalidManifest("x\ny"))"},
        {StyleError::duplicate_style_id(StyleId{"pop"}), "style id `pop` is already registered",
         R"(DuplicateStyleId(StyleId("pop")))"},
        {StyleError::unknown_style_id(StyleId{"nope"}), "unknown style id `nope`",
         R"(UnknownStyleId(StyleId("nope")))"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.message(), c.display);
        EXPECT_EQ(c.error.debug_text(), c.debug);
    }
    // An id shows as its bare text; its Debug form wraps it.
    EXPECT_EQ(fmt::format("{}", StyleId{"jazz-two-feel"}), "jazz-two-feel");
    // The two duplicate and unknown id errors nest this form, which is why their debug texts show
    // StyleId inside the kind name.
    EXPECT_EQ(StyleId{"jazz-two-feel"}.debug_text(), R"(StyleId("jazz-two-feel"))");
}

TEST(StyleManifest, FieldChecksPrintBoundsInShortestForm) {
    using Checked = std::expected<void, StyleError>;
    // Builds the failed result that a check should return, so success and failure can both be
    // compared by equality.
    const auto refused = [](std::string text) {
        return Checked{std::unexpect, StyleError::invalid_manifest(std::move(text))};
    };
    EXPECT_EQ(check_finite_range("x", 0.5f, 0.0f, 1.0f), Checked{});
    // Negative zero compares equal to zero, so it meets a lower bound of 0 without special
    // treatment.
    EXPECT_EQ(check_finite_range("x", -0.0f, 0.0f, 1.0f), Checked{});
    // Bounds print without needless decimals, so 0.0f shows as 0 and 1.25f as 1.25. The message
    // gives the range but not the refused value.
    EXPECT_EQ(check_finite_range("engine.x", 3.0f, 0.0f, 1.25f),
              refused("engine.x must be finite and in 0..=1.25"));
    // Length is counted in bytes and not in characters: these three characters take 3 bytes each
    // in UTF-8, so 9 is just enough and 8 is one too few.
    EXPECT_EQ(check_text_length("n", "四个字", 9), Checked{});
    EXPECT_EQ(check_text_length("n", "四个字", 8), refused("n cannot exceed 8 UTF-8 bytes"));
}

} // namespace
} // namespace arranger
