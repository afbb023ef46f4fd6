/*
 * Checks two passes over a list of drum hits: one that adds extra strokes chosen by variation
 * seed, pattern and density, and one that shifts, trims and varies hits already in the list. Both
 * read the song for its chords and sections and change the caller's vector in place. Songs come
 * from the shared fixtures, with 3840 ticks to a 4/4 bar. Added strokes are compared with exact
 * ticks and velocities, while humanized placement is mostly held to bounds, because its shift
 * depends on a seed.
 */
#include <gtest/gtest.h>

#include "arranger/generate/performance/embellish.hpp"
#include "arranger/generate/placement.hpp"
#include "generate_fixtures.hpp"

namespace arranger {
namespace {

using testing::drum_hit;
using testing::song_in;
using testing::ticks_of;

// All other engine fields keep their defaults, so a test built on this varies the style by pattern
// number alone.
StyleEngine drums_with(std::uint8_t drum_pattern) {
    StyleEngine e;
    e.drum_pattern = drum_pattern;
    return e;
}

// The seed is given as a distance from the default one because the strokes depend on it: with
// pattern 1 at density 1, distance 0 adds nothing, while 1 and 2 add kicks at different places.
GenerationOptions seeded(std::uint64_t above_default, std::uint8_t density = 1) {
    auto o = default_generation_options();
    o.variation_seed = default_variation_seed + above_default;
    o.drum_density = density;
    return o;
}

TEST(DrumEmbellish, StrokePlaceByVariationPatternAndDensity) {
    struct Case {
        const char* name;
        std::uint8_t numerator;
        std::uint8_t pattern;
        std::uint64_t above_default;
        std::uint8_t density;
        std::vector<base::Tick> added;
        KitPiece piece;
    };
    // Ticks count from the start of the song. The v1 stroke sits 1200 ticks into its bar, so the
    // second bar has it at 3840 + 1200 = 5040. The funk stroke sits 3120 into the bar, past the
    // 2880 ticks of a 3/4 bar, so that row expects nothing. The jazz row at level 0 fills the
    // second bar only: 3840 + 2640 = 6480.
    const Case cases[] = {
        {"default seed", 4, 1, 0, 1, {}, KitPiece::Kick},
        {"v1", 4, 1, 1, 1, {1200, 5040}, KitPiece::Kick},
        {"v2", 4, 1, 2, 1, {2640, 6480}, KitPiece::Kick},
        {"v2 funk", 4, 2, 2, 1, {3120, 6960}, KitPiece::Snare},
        {"v2 funk in 3/4", 3, 2, 2, 1, {}, KitPiece::Snare},
        {"level 0", 4, 1, 1, 0, {}, KitPiece::Kick},
        {"post-rock tom", 4, 6, 1, 1, {1200, 5040}, KitPiece::Tom1},
        {"train pair at level 2", 4, 8, 0, 2, {1680, 3600, 5520, 7440}, KitPiece::Snare},
        {"train at level 1", 4, 8, 1, 1, {1200, 5040}, KitPiece::Snare},
        {"jazz swing every other bar at level 0", 4, 9, 2, 0, {6480}, KitPiece::Snare},
        {"jazz swing default seed", 4, 9, 0, 2, {}, KitPiece::Snare},
    };
    for (const Case& c : cases) {
        const auto song = song_in(c.numerator, 4, {"Am7", "D7"});
        std::vector<DrumHit> hits;
        embellish_drums(song, drums_with(c.pattern), seeded(c.above_default, c.density), hits);
        EXPECT_EQ(ticks_of(hits), c.added) << c.name;
        // A row that expects no strokes does not enter this loop, so the piece it names is not
        // compared.
        for (const DrumHit& h : hits) {
            EXPECT_EQ(h.kit_piece, c.piece) << c.name;
            EXPECT_EQ(h.length, 120u) << c.name;
            EXPECT_EQ(h.velocity, 1) << c.name << ": an empty bar gives velocity 1";
            EXPECT_EQ(h.section_id, "section-a");
            EXPECT_FALSE(h.accent || h.fill);
        }
    }
}

TEST(DrumEmbellish, VelocityRoomAndCrowding) {
    const auto song = song_in(4, 4, {"Am7"});
    // Pattern 1 with seed distance 1 tries a single kick at tick 1200 of this one-bar song, so the
    // rows need to vary only the hits around it.
    const auto engine = drums_with(1);
    struct Case {
        const char* name;
        std::vector<DrumHit> existing;
        std::optional<std::uint8_t> velocity; // none: no stroke added
    };
    // The velocity is 62 % of a reference hit, rounded to nearest: 100 gives 62, and 90 gives
    // 55.8, so 56. With no kick in the bar the reference comes from the other pieces, where the
    // snare at 127 is marked as a ghost and passed over. The gap is tested on both sides: 1260 and
    // 1140 are 60 ticks off and block the stroke, 1261 and 1139 are 61 off and let it in.
    const Case cases[] = {
        {"62 % of the loudest kick",
         {drum_hit(0, KitPiece::Kick, 100), drum_hit(1920, KitPiece::Kick, 60)},
         62},
        {"else the loudest non-ghost",
         {drum_hit(960, KitPiece::Snare, 90), drum_hit(0, KitPiece::Snare, 127, 1)},
         56},
        {"a kick within 60 ticks", {drum_hit(1260, KitPiece::Kick, 100)}, std::nullopt},
        {"a kick 61 ticks away", {drum_hit(1261, KitPiece::Kick, 100)}, 62},
        {"a kick on the stroke's own tick", {drum_hit(1200, KitPiece::Kick, 100)}, std::nullopt},
        {"a kick 60 ticks before", {drum_hit(1140, KitPiece::Kick, 100)}, std::nullopt},
        {"a kick 61 ticks before", {drum_hit(1139, KitPiece::Kick, 100)}, 62},
        {"only the stroke's own piece crowds it", {drum_hit(1200, KitPiece::Snare, 100)}, 62},
    };
    for (const Case& c : cases) {
        // The pass edits the vector it is given, so it gets a copy and the row's own hits stay
        // intact for the size checks.
        auto hits = c.existing;
        embellish_drums(song, engine, seeded(1), hits);
        if (!c.velocity) {
            EXPECT_EQ(hits.size(), c.existing.size()) << c.name;
            continue;
        }
        // The stroke is appended, not sorted in: in the first row it follows the kick at 1920
        // although its own tick is 1200.
        ASSERT_EQ(hits.size(), c.existing.size() + 1) << c.name;
        EXPECT_EQ(hits.back().tick, 1200u);
        EXPECT_EQ(hits.back().velocity, *c.velocity) << c.name;
    }
    // Near a chord end the stroke stops there.
    auto two_chords = song_in(4, 4, {"Am7"});
    // The change at 1250 comes 50 ticks after the stroke starts, so its usual 120 ticks are cut to
    // 50 and it belongs to the first chord.
    two_chords.chords[0].length_ticks = 1250;
    two_chords.chords.push_back(two_chords.chords[0]);
    two_chords.chords[1].id = "chord-2";
    two_chords.chords[1].start_tick = 1250;
    two_chords.chords[1].length_ticks = 3840 - 1250;
    std::vector<DrumHit> hits;
    embellish_drums(two_chords, engine, seeded(1), hits);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].length, 50u);
    EXPECT_EQ(hits[0].chord_id, "chord-1");

    // So it does near a section end.
    auto two_sections = song_in(4, 4, {"Am7"});
    // The single chord still covers the whole bar here, so the section end alone must cut the
    // stroke: 1230 - 1200 = 30.
    two_sections.sections[0].end_tick = 1230;
    two_sections.sections.push_back(two_sections.sections[0]);
    two_sections.sections[1].id = "section-b";
    two_sections.sections[1].start_tick = 1230;
    two_sections.sections[1].end_tick = 3840;
    // The kick left at 1200 by the chord case would otherwise crowd out the new stroke.
    hits.clear();
    embellish_drums(two_sections, engine, seeded(1), hits);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].length, 30u);
    EXPECT_EQ(hits[0].section_id, "section-a");
}

TEST(DrumEmbellish, EachBarsStrokeTakesItsLevelFromItsOwnBar) {
    const auto song = song_in(4, 4, {"Am7", "D7"});
    // Only the second bar has a kick, and 120 x 0.62 = 74.4 gives 74 there. A level taken from the
    // whole song would give the first bar 74 as well. The given hit stays at index 0 and the
    // strokes follow it in bar order.
    std::vector<DrumHit> hits = {drum_hit(3840, KitPiece::Kick, 120)};
    embellish_drums(song, drums_with(1), seeded(1), hits);
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[1].tick, 1200u);
    EXPECT_EQ(hits[1].velocity, 1) << "the first bar is empty";
    EXPECT_EQ(hits[2].tick, 5040u);
    EXPECT_EQ(hits[2].velocity, 74) << "62 % of the second bar's kick";
}

TEST(DrumPlacement, AnchorsWindowsAndBounds) {
    // Two chords that change off the grid at 1215.
    auto song = song_in(4, 4, {"Am7"});
    // 1215 is not on a beat, so it is the chord start that must hold an event there.
    song.chords[0].length_ticks = 1215;
    song.chords.push_back(song.chords[0]);
    song.chords[1].id = "chord-2";
    song.chords[1].start_tick = 1215;
    song.chords[1].length_ticks = 3840 - 1215;
    auto settings = rhythm::new_humanize(7, 960, 1.0f, 2.0f);
    ASSERT_TRUE(settings.has_value());

    EXPECT_EQ(humanized_tick(song, *settings, 960), 960u) << "a beat stays";
    EXPECT_EQ(humanized_tick(song, *settings, 1215), 1215u) << "a chord start stays";
    // The upper bound would also pass if nothing ever moved, so the loop records that at least one
    // tick was shifted.
    bool moved = false;
    for (base::Tick t0 = 1100; t0 < 1215; ++t0) {
        const base::Tick placed = humanized_tick(song, *settings, t0);
        EXPECT_LE(placed, 1214u) << "never leaves its chord: " << t0;
        moved = moved || placed != t0;
    }
    EXPECT_TRUE(moved);
    auto still = rhythm::new_humanize(7, 960, 0.0f, 2.0f);
    for (base::Tick t0 : {1100u, 1201u, 3000u})
        EXPECT_EQ(humanized_tick(song, *still, t0), t0);
    // A song with no room at all holds every event at its start.
    sequencer::Song empty = song;
    empty.chords.clear();
    empty.sections.clear();
    empty.length_ticks = 0;
    for (base::Tick t0 : {0u, 500u, 1201u})
        EXPECT_EQ(humanized_tick(empty, *settings, t0), 0u) << t0;
}

TEST(DrumPlacement, PlacesHitsAndReportsBrokenSettings) {
    auto song = song_in(4, 4, {"Am7", "D7"});
    song.sections[0].end_tick = 3840;
    song.sections.push_back({"section-b", "B", 3840, 7680, 1.0f, 2});
    StyleEngine engine;
    engine.humanize_scale = 2.0f;
    engine.drum_velocity_variation = 10;
    auto options = default_generation_options();
    options.humanize = 1.0f;
    // Both hits run from 3700 to 4100, across the section change at 3840, but only the one marked
    // as a fill is cut. Its expected length is worked out from the placed tick because the start
    // may shift while the end is fixed; unshifted it would be 3840 - 3700 = 140.
    std::vector<DrumHit> hits = {drum_hit(3700, KitPiece::Snare, 100, 0, false, true, 400),
                                 drum_hit(3700, KitPiece::Tom1, 100, 0, false, false, 400)};
    ASSERT_TRUE(place_drum_hits(song, engine, options, hits).has_value());
    EXPECT_EQ(hits[0].length, 3840 - hits[0].tick) << "a fill stops at its section's end";
    EXPECT_EQ(hits[1].length, 400u);
    EXPECT_LE(hits[0].tick, 3839u);
    for (const DrumHit& h : hits)
        EXPECT_LE(std::abs(int(h.velocity) - 100), 10);

    // The engine still allows a velocity variation of 10, so an unchanged 90 shows that humanize 0
    // switches off the velocity change along with the timing.
    options.humanize = 0.0f;
    hits = {drum_hit(1210, KitPiece::Snare, 90)};
    ASSERT_TRUE(place_drum_hits(song, engine, options, hits).has_value());
    EXPECT_EQ(hits[0].tick, 1210u) << "humanize 0 moves nothing";
    EXPECT_EQ(hits[0].velocity, 90) << "and keeps the velocity";

    options.humanize = 1.0f;
    options.strict_drum_timing = true;
    hits = {drum_hit(1210, KitPiece::Snare)};
    ASSERT_TRUE(place_drum_hits(song, engine, options, hits).has_value());
    EXPECT_EQ(hits[0].tick, 1210u) << "strict timing moves nothing";

    // An out-of-range humanize is refused even with strict timing still on from the step above,
    // where no hit would move anyway.
    options.humanize = 2.0f;
    auto broken = place_drum_hits(song, engine, options, hits);
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().message(), "invalid generation options: generation options and "
                                        "style performance controls are validated");
    // Exact values are pinned for two pieces, so a change to how the salt is derived shows up
    // here.
    EXPECT_EQ(drum_velocity_salt(KitPiece::Kick), 0x44525569u);
    EXPECT_EQ(drum_velocity_salt(KitPiece::Tom3), 0x4452557Fu);
}

} // namespace
} // namespace arranger
