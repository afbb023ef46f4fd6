/*
 * Checks how a catalogue style's plan is finished after generation: the tempo ceiling, the
 * admission of the bass against its captured instrument, and the touch that shapes it. Plans come
 * from opening_plan, which generates a real take of one built-in style; the tests then alter a
 * copy of the plan, the manifest or the song so that one rule applies. realize_catalog_style edits
 * its plan argument in place, hence the separate copies.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "arranger/band/bass_touch.hpp"
#include "arranger/band/entry.hpp"
#include "arranger/band/section_arrangement/realisation.hpp"
#include "arranger/band/validation/plan.hpp"
#include "band_fixtures.hpp"

namespace arranger {
namespace {

const StyleId opening{"modern-hip-hop"};

const StyleManifest& opening_manifest() {
    return **lookup_style(**builtin_style_registry(), opening);
}

AccompanimentPlan opening_plan(const sequencer::Song& song) {
    auto plan = generate_accompaniment_for_style(
        song, song.tempo_bpm, opening, default_generation_options(), **builtin_style_registry());
    // EXPECT is used because a GoogleTest ASSERT cannot appear in a function that returns a value.
    // After a failure the caller goes on with an empty plan.
    EXPECT_TRUE(plan.has_value()) << plan.error().message();
    return plan ? *plan : AccompanimentPlan{};
}

// With alt_time 2 a style maximum of 200 gives 160 at song tempo 100, but 170 for a song at 170:
// the ceiling does not drop below the song's own tempo. A NaN maximum yields 320 and not NaN, so
// the results can be compared exactly.
TEST(CatalogRealisation, TempoCeiling) {
    const struct {
        float song;
        std::uint8_t alt_time;
        float maximum;
        float ceiling;
    } cases[] = {
        {100.0f, 0, 200.0f, 200.0f},        {100.0f, 2, 200.0f, 160.0f},
        {170.0f, 2, 200.0f, 170.0f},        {100.0f, 1, 200.0f, 200.0f},
        {100.0f, 0, std::nanf(""), 320.0f}, {200.0f, 0, 200.0f, 200.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(catalog_tempo_ceiling(c.song, c.alt_time, c.maximum), c.ceiling)
            << c.song << " " << int{c.alt_time} << " " << c.maximum;
}

TEST(CatalogRealisation, OpeningTakeIsAdmittedAndTouched) {
    const sequencer::Song song = testing::default_song(opening_manifest().preferred_bpm);
    AccompanimentPlan plan = opening_plan(song);
    ASSERT_FALSE(plan.bass.empty());
    EXPECT_TRUE(validate_accompaniment_plan(plan).has_value());
    // Its bass is a synth: admitted without a hand model.
    ASSERT_TRUE(plan.timbre.has_value());
    EXPECT_EQ(plan.timbre->bass.family, 3);

    // Without a captured instrument the admission cannot choose a hand.
    AccompanimentPlan no_timbre = plan;
    no_timbre.timbre.reset();
    EXPECT_EQ(testing::error_text(
                  realize_catalog_style(song, song.tempo_bpm, no_timbre, opening_manifest())),
              "invalid generation options: new catalog bass requires its captured instrument");
}

TEST(CatalogRealisation, OutsideTheCatalogueOnlyTheTouchApplies) {
    const sequencer::Song song = testing::default_song(opening_manifest().preferred_bpm);
    const AccompanimentPlan fresh = opening_plan(song);

    // A locked bass: the touch leaves it too, and nothing is validated.
    AccompanimentPlan locked = fresh;
    locked.options.bass_locked = true;
    locked.options.bass_hand = bass_touch_muted;
    // Admission refuses a plan without an instrument, as the test above shows. Success with none
    // therefore proves that the locked bass skipped admission.
    locked.timbre.reset();
    const AccompanimentPlan before = locked;
    EXPECT_TRUE(
        realize_catalog_style(song, song.tempo_bpm, locked, opening_manifest()).has_value());
    EXPECT_EQ(locked, before);

    // Recipe revision 3: no admission (no instrument needed), but the touch shapes the bass.
    StyleManifest older = opening_manifest();
    older.recipe_revision = 3;
    AccompanimentPlan touched = fresh;
    touched.options.bass_hand = bass_touch_muted;
    ASSERT_TRUE(realize_catalog_style(song, song.tempo_bpm, touched, older).has_value());
    ASSERT_EQ(touched.bass.size(), fresh.bass.size());
    for (std::size_t i = 0; i < touched.bass.size(); ++i) {
        const BassNote& n = touched.bass[i];
        if (n.pitch && n.step_kind != BassStepKind::GhostNote &&
            n.articulation != BassArticulation::Ghost) {
            // The muted cap is 2/5 of a quarter in whole ticks: 2 x 960 / 5 = 384 at 960 ticks per
            // quarter. Notes without a pitch and both kinds of ghost are left out because the
            // touch does not shape them.
            EXPECT_LE(n.duration, 2u * song.ticks_per_quarter / 5) << i;
        }
    }
}

TEST(CatalogRealisation, MeteredCeilingRefusals) {
    sequencer::Song song = testing::default_song(100.0f);
    song.schema_version = 3;
    song.meter_points.push_back({0, {4, 4}, {}, 0});
    AccompanimentPlan plan = opening_plan(testing::default_song(100.0f));
    plan.timbre->bass.family = 1; // a fingered bass, so the ceiling accompaniment is composed

    // The two refusals are of different kinds: playback instructions are reported as a fault of
    // the song, ALT TIME on a song with a meter map as a fault of the options.
    sequencer::Song instructed = song;
    instructed.playback_instructions.push_back(
        {0, 960, sequencer::PlaybackKind::shot(), sequencer::InstructionLane::Bass});
    AccompanimentPlan a = plan;
    EXPECT_EQ(testing::error_text(
                  realize_catalog_style(instructed, instructed.tempo_bpm, a, opening_manifest())),
              "invalid song model: playback instructions require the shared sound/product control "
              "adapter; they cannot be discarded during meter-aware generation");
    AccompanimentPlan b = plan;
    b.options.alt_time = 1;
    EXPECT_EQ(
        testing::error_text(realize_catalog_style(song, song.tempo_bpm, b, opening_manifest())),
        "invalid generation options: phase-aware ALT TIME needs an explicit scaled meter "
        "map; use normal bar length");
}

} // namespace
} // namespace arranger
