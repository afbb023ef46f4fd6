/*
 * Checks how a drum fill is laid in just before a point: where its strokes fall, which drums they
 * hit and which earlier hits give way. Most tests send a small song, a style engine, options and a
 * fill point through plan_performance_fills, which changes the score vector in place, and compare
 * the resulting hits with expected ones. One test asks choose_fill_slots and catalog_fill_slots
 * directly, to see the slots without any planning. Part of the choice is drawn from the variation
 * seed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arranger/generate/performance/catalog_fills.hpp"
#include "arranger/generate/performance/policy.hpp"
#include "generate_fixtures.hpp"

namespace arranger {
namespace {

using testing::drum_hit;
using testing::song_in;
using testing::ticks_of;

// Pattern 1 has no fill of its own and draws a tom run or a snare run by seed. Tests that use it
// unchanged therefore check ticks, or the last slot, which is strong in both runs.
StyleEngine rock() {
    StyleEngine e;
    e.drum_pattern = 1;
    e.fill_density = 1.0f;
    return e;
}

// Takes the first section unchecked, so the song needs at least one. The default window is one
// quarter: a fill into 3840 may start at 2880.
FillPoint point_in(const sequencer::Song& song, base::Tick point, base::Tick window = 960) {
    return FillPoint{song.sections[0], point, window};
}

// The window runs back from the point, stops at the section start and is split into four equal
// steps: a point of 3840 gives 2880 + i * 240. A thinned fill keeps its later slots, so it still
// leads into the point.
TEST(PerformanceFills, WindowsAndHitCounts) {
    const auto song = song_in(4, 4, {"C", "F"});
    struct Case {
        const char* name;
        base::Tick point;
        float fill_density;
        float fill_level;
        std::vector<base::Tick> ticks;
    };
    // With a one-tick window all four slots round down to tick 0 (3 * 1 / 4 = 0), and a single hit
    // remains. Density sets how many positions exist, and the level how many of them play: 0.5
    // leaves two of four.
    const Case cases[] = {
        {"one-tick window", 1, 1.0f, 1.0f, {0}},
        {"zero window", 0, 1.0f, 1.0f, {}},
        {"fill level 0 still plays the last slot", 3840, 1.0f, 0.0f, {3600}},
        {"fill density 0 gives two positions", 3840, 0.0f, 1.0f, {3360, 3600}},
        {"fill density 1 gives four", 3840, 1.0f, 1.0f, {2880, 3120, 3360, 3600}},
        {"half the fill level", 3840, 1.0f, 0.5f, {3360, 3600}},
    };
    for (const Case& c : cases) {
        auto engine = rock();
        engine.fill_density = c.fill_density;
        auto options = default_generation_options();
        options.fill_level = c.fill_level;
        std::vector<DrumHit> score;
        plan_performance_fills(song, engine, options, score, point_in(song, c.point));
        EXPECT_EQ(ticks_of(score), c.ticks) << c.name;
        // A stroke may end on the point but not ring past it, so the one at 3600 has at most 240
        // ticks.
        for (const DrumHit& h : score) {
            EXPECT_TRUE(h.fill);
            EXPECT_LE(h.tick + h.length, c.point) << c.name;
            EXPECT_EQ(h.section_id, "section-a");
        }
    }
    std::vector<DrumHit> score;
    // The one-tick case again, to see which of the colliding slots wins. The accent is read as the
    // mark of the fourth, and its length is cut to the one tick left before the point.
    plan_performance_fills(song, rock(), default_generation_options(), score, point_in(song, 1));
    ASSERT_EQ(score.size(), 1u);
    EXPECT_EQ(score[0].length, 1u);
    EXPECT_TRUE(score[0].accent) << "the fourth slot";
    EXPECT_EQ(score[0].variant, stroke::strong);
    EXPECT_EQ(score[0].velocity, 100);
    EXPECT_EQ(score[0].chord_id, "chord-1");
}

// Under a swing feel a fill is swung onto the feel once its whole window fits in the section,
// including a point exactly one window after the section start; a window the section start cuts
// short stays straight.
TEST(PerformanceFills, SwingSwingsFillsWhoseWholeWindowFitsTheSection) {
    const auto song = song_in(4, 4, {"C", "F"});
    auto engine = rock();
    engine.groove_feel = rhythm::GrooveFeel::swing(2.0f);
    struct Case {
        base::Tick point;
        std::vector<base::Tick> ticks;
    };
    // A ratio of 2 stretches the first half of a beat from 480 to 640 ticks and squeezes the
    // second to 320, so offsets 240, 480 and 720 become 320, 640 and 800. At 959 the window is one
    // tick short and keeps 959 * i / 4, rounded down.
    const Case cases[] = {
        {3840, {2880, 3200, 3520, 3680}},
        {960, {0, 320, 640, 800}},
        {959, {0, 239, 479, 719}},
    };
    for (const Case& c : cases) {
        auto options = default_generation_options();
        options.fill_level = 1.0f;
        std::vector<DrumHit> score;
        plan_performance_fills(song, engine, options, score, point_in(song, c.point));
        EXPECT_EQ(ticks_of(score), c.ticks) << c.point;
    }
}

TEST(PerformanceFills, ReplacedHits) {
    const auto song = song_in(4, 4, {"C"});
    // Order matters here: kept hits stay in the order given and the fill is appended, so the
    // expected ticks are not sorted. Tick 3000 lies between two fill strokes, and 2000 before the
    // window.
    const std::vector<DrumHit> groove = {
        drum_hit(2880, KitPiece::ClosedHat), drum_hit(2880, KitPiece::Kick),
        drum_hit(3120, KitPiece::ClosedHat, 90, 0, true), drum_hit(3000, KitPiece::ClosedHat),
        drum_hit(3360, KitPiece::PedalHat), drum_hit(3600, KitPiece::Snare),
        drum_hit(2000, KitPiece::Snare),
        // Under fill strokes: plain ride and open hat, a
        // strong and a choked hat, a ride of another fill.
        drum_hit(3360, KitPiece::Ride), drum_hit(3600, KitPiece::OpenHat),
        drum_hit(3360, KitPiece::ClosedHat, 90, stroke::strong),
        drum_hit(3600, KitPiece::ClosedHat, 90, stroke::choke),
        drum_hit(3120, KitPiece::Ride, 90, 0, false, true)};
    auto options = default_generation_options();
    options.fill_level = 1.0f;
    auto policy = groove;
    // Three hits stay: the kick at 2880 and the pedal hat at 3360, both played by the feet, and
    // the snare at 2000, which comes before the first onset. The hat at 3000 goes although no
    // stroke shares its tick.
    plan_performance_fills(song, rock(), options, policy, point_in(song, 3840));
    // Without a recipe every hand stroke from the first onset on gives way.
    EXPECT_EQ(ticks_of(policy),
              (std::vector<base::Tick>{2880, 3360, 2000, 2880, 3120, 3360, 3600}));

    StyleEngine catalog = rock();
    catalog.catalog_recipe = BuiltinStyle::ClassicRock;
    auto kept = groove;
    // Only the plain closed hat at 2880, the ride at 3360 and the open hat at 3600 go. The hat at
    // 3000 has no stroke on its tick, and the snare at 3600 is not a time-keeping stroke. Nine
    // kept hits and four new ones make thirteen ticks.
    plan_performance_fills(song, catalog, options, kept, point_in(song, 3840));
    // A catalogue style only loses plain time-keeping strokes under a fill stroke.
    EXPECT_EQ(ticks_of(kept), (std::vector<base::Tick>{2880, 3120, 3000, 3360, 3600, 2000, 3360,
                                                       3600, 3120, 2880, 3120, 3360, 3600}));
}

TEST(PerformanceFills, SlotChoice) {
    auto options = default_generation_options();
    StyleEngine swing;
    swing.drum_pattern = 9;
    // Engine and point are the same in both calls, so the change of the second slot from Tom3 to
    // Tom2 comes from the seed alone.
    options.variation_seed = default_variation_seed + 1;
    FillSet a = choose_fill_slots(swing, options, 3840);
    EXPECT_EQ(a[1].kit_piece, KitPiece::Tom3);
    EXPECT_EQ(a[3].level, 0.66f);
    options.variation_seed = default_variation_seed;
    FillSet b = choose_fill_slots(swing, options, 3840);
    EXPECT_EQ(b[1].kit_piece, KitPiece::Tom2);
    EXPECT_EQ(b[3].kit_piece, KitPiece::Tom1);

    StyleEngine family;
    family.drum_pattern = 8;
    family.phrase_recipe = 3;
    const FillSet phrase = choose_fill_slots(family, options, 3840);
    EXPECT_EQ(phrase[0].level, 0.38f);
    EXPECT_EQ(phrase[3].level, 0.66f);
    EXPECT_TRUE(phrase[3].accent);

    // Soul-table styles end a fill on a snare or an open hat, cinematic ones on a tom.
    for (std::uint64_t point = 0; point < 32; ++point) {
        // Seed and style stay fixed while the point changes, so the rule for the last slot is
        // tried on 32 separate fills.
        const FillSet funk = catalog_fill_slots(static_cast<BuiltinStyle>(19), 5, point);
        EXPECT_TRUE(funk[3].kit_piece == KitPiece::Snare || funk[3].kit_piece == KitPiece::OpenHat);
        const FillSet cinematic = catalog_fill_slots(static_cast<BuiltinStyle>(51), 5, point);
        EXPECT_EQ(cinematic[3].kit_piece, KitPiece::Tom1);
    }
}

// A catalogue style's fill plays its own slots, in order, wherever the recipe puts the fill:
// a cinematic fill ends on a tom, a soul-table one on a snare or an open hat.
TEST(PerformanceFills, CatalogueStylesPlayTheirOwnSlots) {
    const auto song = song_in(4, 4, {"C", "F"});
    auto options = default_generation_options();
    options.fill_level = 1.0f;
    for (const BuiltinStyle kind : {BuiltinStyle::Funk, BuiltinStyle::Cinematic}) {
        for (const base::Tick point : {base::Tick{1920}, base::Tick{3840}}) {
            StyleEngine engine = rock();
            engine.catalog_recipe = kind;
            std::vector<DrumHit> score;
            plan_performance_fills(song, engine, options, score, point_in(song, point));
            // The expected slots need the same seed and point as the planned fill, or the two
            // draws could differ. Score and slot indices line up only when all four slots play
            // into an empty score, hence the size check first.
            const FillSet slots = catalog_fill_slots(kind, options.variation_seed, point);
            ASSERT_EQ(score.size(), 4u) << style_id_text(kind) << " at " << point;
            for (std::size_t i = 0; i < 4; ++i) {
                EXPECT_EQ(score[i].kit_piece, slots[i].kit_piece)
                    << style_id_text(kind) << " at " << point << " slot " << i;
                EXPECT_EQ(score[i].accent, slots[i].accent)
                    << style_id_text(kind) << " at " << point << " slot " << i;
            }
            if (kind == BuiltinStyle::Cinematic) {
                EXPECT_EQ(score[3].kit_piece, KitPiece::Tom1) << point;
            } else {
                EXPECT_TRUE(score[3].kit_piece == KitPiece::Snare ||
                            score[3].kit_piece == KitPiece::OpenHat)
                    << point;
            }
        }
    }
}

// Each hit as its drum and its stroke: "Tom2 plain", "Snare ghost".
std::vector<std::string> played_strokes(const std::vector<DrumHit>& score) {
    std::vector<std::string> played;
    for (const DrumHit& hit : score) {
        // Ending the chain in "other" keeps a stroke such as a choke from passing for one of the
        // three expected kinds.
        const char* name = hit.variant == stroke::ghost    ? "ghost"
                           : hit.variant == stroke::strong ? "strong"
                           : hit.variant == stroke::plain  ? "plain"
                                                           : "other";
        played.push_back(std::string(debug_name(hit.kit_piece)) + " " + name);
    }
    return played;
}

// A straight style without a recipe plays its drum pattern's own four-stroke fill: the drums it
// moves across and the stroke of each (ghosted, plain or accented), leading into the point.
TEST(PerformanceFills, EachDrumPatternPlaysItsOwnFill) {
    const auto song = song_in(4, 4, {"C"});
    struct Case {
        std::uint8_t pattern;
        std::vector<std::string> fill;
    };
    const Case cases[] = {
        {2, {"Snare ghost", "ClosedHat plain", "Snare ghost", "Snare strong"}},
        {4, {"Snare strong", "Tom3 plain", "Tom2 plain", "Tom1 strong"}},
        {5, {"ClosedHat plain", "Snare plain", "Tom2 plain", "Snare strong"}},
        {6, {"Tom3 plain", "Tom2 plain", "Tom1 plain", "Tom1 strong"}},
        {7, {"Snare strong", "Snare plain", "Tom1 plain", "Snare strong"}},
        {8, {"Snare ghost", "Snare plain", "Snare ghost", "Snare strong"}},
    };
    for (const Case& c : cases) {
        StyleEngine engine = rock();
        engine.drum_pattern = c.pattern;
        auto options = default_generation_options();
        options.fill_level = 1.0f;
        std::vector<DrumHit> score;
        plan_performance_fills(song, engine, options, score, point_in(song, 3840));
        EXPECT_EQ(ticks_of(score), (std::vector<base::Tick>{2880, 3120, 3360, 3600}))
            << int{c.pattern};
        EXPECT_EQ(played_strokes(score), c.fill) << "pattern " << int{c.pattern};
        // Every stroke sounds; the accented last one is the loudest.
        ASSERT_EQ(score.size(), 4u);
        // Equal velocities are allowed, since patterns 4 and 7 also open with a strong stroke.
        for (const DrumHit& hit : score) {
            EXPECT_GT(hit.velocity, 0) << int{c.pattern};
            EXPECT_LE(hit.velocity, score.back().velocity) << int{c.pattern};
        }
    }
}

// Patterns without a fill of their own draw, fill by fill, between a tom run and a snare run.
TEST(PerformanceFills, PatternsWithoutAFillOfTheirOwnDrawATomOrASnareRun) {
    const auto song = song_in(4, 4, {"C"});
    // The runs differ in their second and fourth strokes, so no fill can count as both. The tom
    // run is the same fill that pattern 4 plays.
    const std::vector<std::string> toms = {"Snare strong", "Tom3 plain", "Tom2 plain",
                                           "Tom1 strong"};
    const std::vector<std::string> snares = {"Snare strong", "Snare plain", "Tom2 plain",
                                             "Snare strong"};
    const std::uint8_t patterns[] = {0, 1, 10, 200};
    for (const std::uint8_t pattern : patterns) {
        StyleEngine engine = rock();
        engine.drum_pattern = pattern;
        int tom_runs = 0;
        int snare_runs = 0;
        for (std::uint64_t seed = 0; seed < 16; ++seed) {
            auto options = default_generation_options();
            options.fill_level = 1.0f;
            options.variation_seed = seed;
            std::vector<DrumHit> score;
            plan_performance_fills(song, engine, options, score, point_in(song, 3840));
            const std::vector<std::string> played = played_strokes(score);
            tom_runs += played == toms;
            snare_runs += played == snares;
        }
        // A sum of 16 means no seed gave anything but these two runs. At least three of each rules
        // out a draw stuck on one side.
        EXPECT_EQ(tom_runs + snare_runs, 16) << int{pattern};
        EXPECT_GE(tom_runs, 3) << int{pattern};
        EXPECT_GE(snare_runs, 3) << int{pattern};
    }
}

TEST(PerformanceFills, ThreeSlotFillsForSwing) {
    const auto song = song_in(4, 4, {"C"});
    StyleEngine swing;
    swing.drum_pattern = 9;
    swing.fill_density = 1.0f;
    auto options = default_generation_options();
    options.fill_level = 1.0f;
    std::vector<DrumHit> score;
    // Three strokes share the window, so the step is 960 / 3 = 320 ticks. The test sets no swing
    // feel for this: the triplet spacing comes with pattern 9.
    plan_performance_fills(song, swing, options, score, point_in(song, 3840));
    EXPECT_EQ(ticks_of(score), (std::vector<base::Tick>{2880, 3200, 3520}));
}

} // namespace
} // namespace arranger
