/*
 * Checks how a style and the generation options become keyboard options, and when a stored comping
 * still belongs to a song. The style tests edit the category and id of a captured manifest
 * separately, to show which of the two decides the family and the pattern. The song tests compose
 * one comping from the default song, then edit the song or the comping and ask whether they still
 * match.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "arranger/band/keys_options.hpp"
#include "band_fixtures.hpp"

namespace arranger {
namespace {

// Returns the manifest by value, so a test can change its id or category without affecting the
// other rows.
StyleManifest style(const std::string& id) {
    return testing::captured(id).manifest;
}

// The id and the category can decide separately: "jazz-ballad" keeps the family of its unchanged
// category but gets pattern 2.
TEST(KeysOptions, StylePatterns) {
    StyleManifest jazz_ballad = style("pop");
    jazz_ballad.id.value = "jazz-ballad";
    StyleManifest country = style("pop");
    country.genre_category = 6;
    StyleManifest worded = style("pop");
    worded.genre_category = 14;
    worded.id.value = "jazz-late-night";
    // Same category 14 as the manifest it is copied from, so the id makes the whole difference:
    // family 2 with "jazz-late-night", 13 with "plain".
    StyleManifest unworded = worded;
    unworded.id.value = "plain";
    struct Case {
        const char* name;
        StyleManifest manifest;
        int family;
        int pattern;
    };
    const Case cases[] = {
        {"jazz-ballad", jazz_ballad, jazz_ballad.genre_category, 2},
        {"pop-ballad", style("pop-ballad"), keys_pattern_family(style("pop-ballad")), 2},
        {"modern-hip-hop", style("modern-hip-hop"), 8, 3},
        {"category 6", country, 10, 2},
        {"category 14, jazz word", worded, 2, 3},
        {"category 14, no family word", unworded, 13, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keys_pattern_family(c.manifest), c.family) << c.name;
        EXPECT_EQ(keys_style_pattern(c.manifest), c.pattern) << c.name;
    }
    // The word may sit inside a longer one, as in "soul-ballads", but its case matters, so
    // "Ballad" does not count.
    EXPECT_TRUE(style_id_mentions_ballad("soul-ballads"));
    EXPECT_FALSE(style_id_mentions_ballad("Ballad"));
}

TEST(KeysOptions, AttackBiasAndDerivedOptions) {
    // A given byte is centred on 128 and reaches exactly 1 and -1 at its ends, though there are
    // 127 steps above the centre and 128 below. The 0 paired with 2 gives plain -1, without the
    // 0.62 that 2 yields when no byte is given.
    EXPECT_EQ(keys_attack_bias(std::uint8_t{128}, 1), 0.0f);
    EXPECT_EQ(keys_attack_bias(std::uint8_t{255}, 1), 1.0f);
    EXPECT_EQ(keys_attack_bias(std::uint8_t{0}, 2), -1.0f);
    // Without a byte the second argument picks one of three fixed values.
    EXPECT_EQ(keys_attack_bias(std::nullopt, 0), -0.68f);
    EXPECT_EQ(keys_attack_bias(std::nullopt, 1), 0.0f);
    EXPECT_EQ(keys_attack_bias(std::nullopt, 2), 0.62f);

    GenerationOptions options = default_generation_options();
    // The expected values follow from these inputs: seed 10 + 5 = 15, and a fill of 51 out of 255
    // = 0.2.
    options.variation_seed = 10;
    options.keys_seed_offset = 5;
    options.keys_controls.fill = 51;
    options.alt_time = 1;
    options.strict_drum_timing = true;
    // The fields are density, articulation and pattern in that order. Pattern 0 leaves the choice
    // to the style, which gives 2 for "pop-ballad".
    const KeyboardSettings keyboard{2, 1, 0};
    const KeyboardOptions k = keyboard_options_for(options, keyboard, style("pop-ballad"));
    EXPECT_EQ(k.variation_seed, 15u);
    EXPECT_EQ(k.pickup_chance, 0.2f);
    EXPECT_EQ(k.looseness, options.humanize);
    EXPECT_EQ(k.subdivision, 0.5f);
    EXPECT_TRUE(k.quantized);
    EXPECT_EQ(k.articulation, 1);
    EXPECT_EQ(k.pattern, 2);
    EXPECT_EQ(k.density, 2);
    // An explicit style pattern wins over the style's.
    EXPECT_EQ(keyboard_options_for(options, {0, 0, 4}, style("pop-ballad")).pattern, 4);
}

TEST(KeysOptions, SourceMatchesSong) {
    const sequencer::Song song = testing::default_song();
    KeyboardOptions options;
    auto comping = compose_keyboard_comping(song, song.tempo_bpm, options);
    ASSERT_TRUE(comping.has_value());
    EXPECT_TRUE(keys_source_matches_song(*comping, song));
    sequencer::Song edited = song;
    // Only the label changes, so the written chord text counts even when the other fields of the
    // chord stay the same.
    edited.chords[1].label = "D9";
    EXPECT_FALSE(keys_source_matches_song(*comping, edited));
    sequencer::Song longer = song;
    // The song's own length stays as it was; one extra tick on a chord is enough to break the
    // match.
    longer.chords.back().length_ticks += 1;
    EXPECT_FALSE(keys_source_matches_song(*comping, longer));
}

// A catalogue style with no keys family of its own (category 14) takes the family of the first
// word of its id; every family word lands on its own comping family and pattern.
TEST(KeysOptions, FamilyWordsOfWordedStyles) {
    struct Case {
        const char* id;
        int family;
        int pattern;
    };
    // "swing" lands on family 13, the same as an id without a family word. The closing "jazz" row
    // shows that the word needs nothing after it.
    const Case cases[] = {
        {"pop-night", 1, 1},         {"blues-night", 7, 1},    {"funk-night", 7, 1},
        {"metal-night", 5, 4},       {"country-night", 10, 2}, {"jazz-night", 2, 3},
        {"rock-night", 0, 1},        {"indie-night", 0, 1},    {"punk-night", 0, 1},
        {"alternative-night", 0, 1}, {"swing-night", 13, 1},   {"jazz", 2, 3},
    };
    for (const Case& c : cases) {
        StyleManifest worded = style("pop");
        worded.genre_category = 14;
        worded.id.value = c.id;
        EXPECT_EQ(keys_pattern_family(worded), c.family) << c.id;
        EXPECT_EQ(keys_style_pattern(worded), c.pattern) << c.id;
    }
    // Categories 3 and 4 comp as family 7; the others keep their own number.
    for (const auto& [category, family] :
         std::vector<std::pair<std::uint8_t, int>>{{3, 7}, {4, 7}, {5, 5}, {6, 10}, {12, 12}}) {
        StyleManifest manifest = style("pop");
        // The id is the same in these rows, so the differing families come from the category
        // number.
        manifest.genre_category = category;
        EXPECT_EQ(keys_pattern_family(manifest), family) << int{category};
    }
}

// A stored keys source is reused only for the song it was made from: any change of clock, meter,
// meter map or written harmony makes it stale.
TEST(KeysOptions, SourceGoesStaleOnEveryClockOrHarmonyChange) {
    const sequencer::Song song = testing::default_song();
    KeyboardOptions options;
    const auto comping = compose_keyboard_comping(song, song.tempo_bpm, options);
    ASSERT_TRUE(comping.has_value());
    const struct {
        const char* name;
        void (*change)(sequencer::Song&);
    } cases[] = {
        {"length", [](sequencer::Song& s) { s.length_ticks += 960; }},
        {"resolution", [](sequencer::Song& s) { s.ticks_per_quarter = 480; }},
        {"numerator", [](sequencer::Song& s) { s.time_signature.numerator = 3; }},
        {"denominator", [](sequencer::Song& s) { s.time_signature.denominator = 8; }},
        {"meter map",
         [](sequencer::Song& s) {
             // The point restates the song's own signature at tick 0. The source still goes stale,
             // because a song with a meter map does not equal one without.
             s.meter_points = {sequencer::MeterPoint{0, s.time_signature, {}, 0}};
         }},
        {"chord count", [](sequencer::Song& s) { s.chords.pop_back(); }},
        {"chord start", [](sequencer::Song& s) { s.chords[2].start_tick += 1; }},
    };
    for (const auto& c : cases) {
        sequencer::Song edited = song;
        c.change(edited);
        EXPECT_FALSE(keys_source_matches_song(*comping, edited)) << c.name;
    }
    // The unedited song still matches, so the refusals above come from the edits.
    EXPECT_TRUE(keys_source_matches_song(*comping, song));
    // A span that lost its grip no longer stands for the chord written there.
    KeyboardComping silenced = *comping;
    silenced.harmony[1].notes.clear();
    EXPECT_FALSE(keys_source_matches_song(silenced, song));
}

} // namespace
} // namespace arranger
