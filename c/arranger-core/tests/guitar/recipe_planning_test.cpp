/*
 * Plans guitar parts from small charts and compares the finished part or the refusal with fixed
 * expectations. The table tests send each result through `outcome`, which turns success, planning
 * errors and failed checks into one string. Times are in ticks, 960 to a beat and 3840 to a 4/4
 * bar. Refusal texts are compared in full, so rewording a message in the planner breaks these
 * tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "arranger/guitar/admission/verifier.hpp"
#include "arranger/guitar/catalog/score/physical.hpp"
#include "arranger/guitar/planning/recipe.hpp"
#include "guitar_fixtures.hpp"

namespace arranger {
namespace {

using namespace guitar_fixtures;

// Every part a planner hands out must pass the verifier and the re-verification of its witness.
std::string outcome(const GuitarResult<GuitarPerformance>& r) {
    // A planning refusal keeps its own text without a prefix, so a prefixed result tells that the
    // planner did deliver a part and a later check rejected it.
    if (!r)
        return r.error().message();
    if (auto witness = verify_guitar_performance(*r); !witness)
        return "unverified: " + witness.error().message();
    if (auto again = reverify_guitar_admission(*r); !again)
        return "unproven: " + again.error().message();
    return "ok";
}

TEST(RecipeGuitar, DefaultChartUnderPopIsVerified) {
    const StyleManifest& pop = registered_style("pop");
    const sequencer::Song chart = default_chart();
    const auto p = plan_catalog_guitar(chart, chart.tempo_bpm, pop, GuitarOptions{});
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_EQ(p->schema_revision, 1u);
    EXPECT_EQ(p->policy_revision, 1u);
    EXPECT_EQ(p->witness.policy_revision, 1u);
    // The ceiling follows the style's fastest tempo, not the tempo of this chart.
    EXPECT_EQ(p->witness.tempo_ceiling, pop.maximum_bpm);
    ASSERT_EQ(p->sources.size(), 1u);
    EXPECT_EQ(p->sources[0].pattern_family, 0u);
    EXPECT_EQ(p->sources[0].pulse_scale, 3u);
    EXPECT_EQ(p->sources[0].chart_pulse, no_chart_pulse);
    EXPECT_EQ(p->spans.size(), 4u);
    EXPECT_FALSE(p->notes.empty());
    EXPECT_EQ(p->witness.note_count, p->notes.size());
    EXPECT_TRUE(verify_guitar_performance(*p));
    EXPECT_TRUE(reverify_guitar_admission(*p));
}

TEST(RecipeGuitar, NoChordSpansAndSilencesBecomeRests) {
    // Each chord fills one bar, so "N.C." covers 3840 to 7680 and the E7 bar starts at 11520. The
    // three real chords are the ones that get a span.
    sequencer::Song song = chart_song({"Am7", "N.C.", "Fmaj7", "E7"});
    song.schema_version = 3;
    // Silences the first two beats of the E7 bar, 11520 + 1920 = 13440. The E7 span stays, because
    // the second half of the bar can still be played.
    song.playback_instructions.push_back(
        {11520, 13440, sequencer::PlaybackKind::silence(), sequencer::InstructionLane::Comping});
    // A silence on the bass lane is not the guitar's to keep.
    song.playback_instructions.push_back(
        {0, 1920, sequencer::PlaybackKind::silence(), sequencer::InstructionLane::Bass});
    const auto p =
        plan_catalog_guitar(song, song.tempo_bpm, registered_style("pop"), GuitarOptions{});
    ASSERT_EQ(outcome(p), "ok");
    EXPECT_EQ(p->spans.size(), 3u);
    ASSERT_GE(p->rests.size(), 2u);
    EXPECT_EQ(p->rests[0], (GuitarRest{3840, 7680, rest_no_chord}));
    EXPECT_EQ(p->rests[1], (GuitarRest{11520, 13440, rest_authored}));
    // A note may touch the silence at either edge but not reach into it: ending at 11520 or
    // starting at 13440 is allowed.
    for (const GuitarNote& note : p->notes)
        EXPECT_TRUE(note.end <= 11520 || note.onset >= 13440);
    // A rest before 3840 would mean that the bass silence, which starts at 0, had leaked into the
    // guitar part. The first note at onset 0 checks the same thing from the other side.
    for (const GuitarRest& rest : p->rests)
        EXPECT_GE(rest.start, 3840u);
    ASSERT_FALSE(p->notes.empty());
    EXPECT_EQ(p->notes.front().onset, 0u);
    EXPECT_TRUE(reverify_guitar_admission(*p));
}

TEST(RecipeGuitar, Refusals) {
    // The two edited styles set one tempo limit each, so that the tests know its exact value. The
    // preferred tempo is clamped along with the limit to keep it inside the narrowed range.
    StyleManifest capped = registered_style("pop");
    capped.maximum_bpm = 176.0f;
    capped.preferred_bpm = std::min(capped.preferred_bpm, 176.0f);
    StyleManifest floored = registered_style("pop");
    floored.minimum_bpm = 90.0f;
    floored.preferred_bpm = std::max(floored.preferred_bpm, 90.0f);
    GuitarOptions mode_five;
    mode_five.playing_mode = 5;
    GuitarOptions loud;
    loud.intensity = 2.0f;
    struct Case {
        const char* name;
        sequencer::Song song;
        StyleManifest style;
        GuitarOptions options;
        std::string result;
    };
    // The tempo limits are inclusive: 176 under `capped` and 90 under `floored` are planned, while
    // 180 and 89 are refused with the same text.
    const Case cases[] = {
        {"bebop",
         default_chart(180.0f),
         registered_style("bebop"),
         {},
         "guitar style bebop: fast bebop chordal policy not yet authored"},
        {"explicit playing mode", default_chart(), registered_style("pop"), mode_five,
         "guitar options: explicit playing modes require catalog planning"},
        {"options out of range", default_chart(), registered_style("pop"), loud,
         "guitar options: intensity/fill must be finite in0..=1"},
        {"above the style",
         default_chart(180.0f),
         capped,
         {},
         "guitar song: song tempo outside captured style range"},
        {"at the style maximum", default_chart(176.0f), capped, {}, "ok"},
        {"below the style",
         default_chart(89.0f),
         floored,
         {},
         "guitar song: song tempo outside captured style range"},
        {"at the style minimum", default_chart(90.0f), floored, {}, "ok"},
        {"electronic family",
         default_chart(),
         registered_style("house"),
         {},
         "guitar style house: electronic-family guitar texture not yet authored; no silent "
         "generic fallback"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome(plan_catalog_guitar(c.song, c.song.tempo_bpm, c.style, c.options)),
                  c.result)
            << c.name;
}

TEST(RecipeGuitar, MeterOtherThanFourFourIsRefused) {
    // A 3/4 bar has three beats of 960 ticks, hence 2880 per chord, so the chord lengths agree
    // with the time signature set below.
    sequencer::Song song = chart_song({"Am7", "D7"}, 100.0f, 2880);
    song.time_signature = {3, 4};
    EXPECT_EQ(outcome(plan_catalog_guitar(song, song.tempo_bpm, registered_style("pop"),
                                          GuitarOptions{})),
              "guitar currently supports phase-aware 4/4; encountered 3/4");
}

// A 4/4 bar may name its single group of four beats; any other grouping is refused.
TEST(RecipeGuitar, OnlyTheUniformFourBeatGroupingIsPlanned) {
    const struct {
        std::vector<std::uint8_t> groups;
        const char* result;
    } cases[] = {
        {{4}, "ok"},
        {{2, 2}, "guitar control: authored nonuniform beat grouping not yet supported"},
        {{3, 1}, "guitar control: authored nonuniform beat grouping not yet supported"},
    };
    for (const auto& c : cases) {
        sequencer::Song song = default_chart();
        song.schema_version = 3;
        // The meter point at tick 0 states 4/4 in each row, so only the grouping varies. Both {2,
        // 2} and {3, 1} add up to four beats and are still refused, so a correct sum is not
        // enough.
        song.meter_points = {{0, {4, 4}, c.groups, 0}};
        EXPECT_EQ(outcome(plan_catalog_guitar(song, song.tempo_bpm, registered_style("pop"),
                                              GuitarOptions{})),
                  c.result)
            << c.groups.size();
    }
}

} // namespace
} // namespace arranger
