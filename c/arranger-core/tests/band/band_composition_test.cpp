/*
 * Composes whole band arrangements and checks that the finished plans can be played. Each test
 * builds a chart and options, runs them through one compose helper, and passes the plan to a
 * common check that verifies the guitar, keyboard and drum parts separately. Several tests compose
 * the same input twice and require equal results, so composing must not depend on hidden state.
 * The other tests vary one thing at a time, such as the meter, the playback instructions or the
 * keyboard pattern. A plan must be tested for null before it is used, because a refused
 * arrangement has none.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "../guitar/guitar_fixtures.hpp"
#include "arranger/band/compose.hpp"
#include "arranger/band/validation/plan.hpp"
#include "arranger/guitar/catalog/score/physical.hpp"
#include "arranger/guitar/comping_lane.hpp"
#include "arranger/keys/projection.hpp"
#include "arranger/playability/drum_recovery/witness.hpp"

namespace arranger {
namespace {

// The sanitizer build sweeps one style per family; the optimised build every built-in style.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool whole_catalogue = false;
#else
// The expected number of styles in the sweep depends on this flag too, so the two must change
// together.
constexpr bool whole_catalogue = true;
#endif

// The pointers stay valid for the whole run, because they refer to the shared registry, which is a
// static object.
std::vector<const StyleManifest*> swept_styles() {
    const StyleRegistry& registry = **builtin_style_registry();
    std::vector<const StyleManifest*> styles;
    std::set<StyleFamily> families;
    for (const StyleId& id : registry.ids) {
        const StyleManifest& manifest = registry.registered.at(id);
        // The insert stands on the left so that it runs for each style. It succeeds for the first
        // style of a family, and that one represents the family in the reduced sweep.
        if (families.insert(capture_style_manifest(id, manifest).family).second || whole_catalogue)
            styles.push_back(&manifest);
    }
    return styles;
}

// A take's options as the session builds them, with both chord instruments on.
GenerationOptions band_options(std::uint8_t density) {
    // One density drives both bass and drums. Normalising comes last so that it sees the guitar
    // and keyboard settings as well.
    GenerationOptions options = default_generation_options();
    options.bass_density = density;
    options.drum_density = density;
    options.guitar = guitar_fixtures::catalog_options(4);
    options.keyboard = KeyboardSettings{};
    return normalize_generation_options(options);
}

// The song is compiled with an empty sequence, and the performed version goes to the composer
// beside the original. If compiling fails, the failure is recorded and the original song stands
// in, so the helper still returns a result.
BandArrangement compose(const sequencer::Song& song, const StyleManifest& manifest,
                        const GenerationOptions& options) {
    const sequencer::PerformanceSequence sequence;
    auto performed = sequencer::compile_performance(song, sequence);
    EXPECT_TRUE(performed.has_value());
    return compose_band(song, sequence, performed ? performed->song : song, song.tempo_bpm,
                        manifest, options, nullptr);
}

// Every part of the finished plan passes its own independent check.
void expect_playable(const sequencer::Song& song, const AccompanimentPlan& plan,
                     const std::string& name) {
    // A failed ASSERT in this helper leaves the helper but not the calling test, so a sweep goes
    // on with its next case.
    EXPECT_EQ(plan.schema_version, keyboard_capture_schema) << name;
    EXPECT_TRUE(validate_accompaniment_plan(plan).has_value()) << name;
    // The captures are optional, so their presence is asserted before they are dereferenced.
    ASSERT_TRUE(plan.guitar_capture.has_value()) << name;
    const auto guitar = reverify_guitar_admission(plan.guitar_capture->performance);
    // The streamed message is evaluated only when the check fails, which is why error() may be
    // written here although a successful result has no error.
    EXPECT_TRUE(guitar.has_value()) << name << ": " << fmt_guitar_error(guitar.error());
    ASSERT_TRUE(plan.keyboard_capture.has_value()) << name;
    const auto keys = project_keyboard_part(*plan.keyboard_capture);
    EXPECT_TRUE(keys.has_value()) << name << ": " << keys.error().message();
    // The witness is built first and then verified against the same drums, tempo and limits;
    // different arguments in the two calls would test a different claim.
    const auto witness =
        build_drum_recovery_witness(55, 70, song, song.tempo_bpm, plan.drums, song.tempo_bpm);
    ASSERT_TRUE(witness.has_value()) << name << ": " << witness.error().message();
    EXPECT_TRUE(verify_drum_recovery_witness(55, 70, song, song.tempo_bpm, plan.drums,
                                             song.tempo_bpm, *witness)
                    .has_value())
        << name;
}

TEST(BandComposition, EveryStyleAtItsPreferredTempo) {
    // Guards the sweep itself: a style that dropped out of the registry would otherwise just make
    // the loop shorter and the test would still pass.
    EXPECT_EQ(swept_styles().size(), whole_catalogue ? 54u : style_family_count);
    for (const StyleManifest* manifest : swept_styles()) {
        const sequencer::Song song = guitar_fixtures::default_chart(manifest->preferred_bpm);
        // Runs densities 0, 1 and 2 for each style, and the name carries the density so that a
        // failure shows which one broke.
        for (std::uint8_t density = 0; density <= 2; ++density) {
            const std::string name = manifest->id.value + " density " + std::to_string(density);
            const BandArrangement result = compose(song, *manifest, band_options(density));
            // The refusal is read only when there is no plan, so the message explains why
            // composing was refused.
            ASSERT_NE(result.plan(), nullptr) << name << ": " << result.refusal()->message();
            expect_playable(song, *result.plan(), name);
            // Options are built afresh for the second run, so building them must be repeatable
            // too.
            EXPECT_EQ(compose(song, *manifest, band_options(density)), result) << name;
        }
    }
}

TEST(BandComposition, SevenEightChartWithChartPulse) {
    const StyleManifest& pop = guitar_fixtures::registered_style("pop");
    const sequencer::Song song = guitar_fixtures::default_chart_in(7, 8, pop.preferred_bpm);
    GenerationOptions options = band_options(1);
    // A default pulse is enough to turn the feature on; the capture checked below shows that it
    // reached the plan.
    options.chart_pulse = ChartPulse{};
    const BandArrangement result = compose(song, pop, options);
    ASSERT_NE(result.plan(), nullptr) << result.refusal()->message();
    EXPECT_TRUE(result.plan()->chart_capture.has_value());
    expect_playable(song, *result.plan(), "pop in 7/8");
    EXPECT_EQ(compose(song, pop, options), result);
}

TEST(BandComposition, OneBassAndOneDrumsInstruction) {
    const StyleManifest& pop = guitar_fixtures::registered_style("pop");
    sequencer::Song song = guitar_fixtures::default_chart(pop.preferred_bpm);
    // The instructions go with song schema 3, so the version is raised before they are added.
    song.schema_version = 3;
    // The two instructions use different lanes and do not overlap in time: the bass hold covers
    // 1920 ticks, and the drum shot covers 240 and starts later.
    song.playback_instructions = {
        {3840, 5760, sequencer::PlaybackKind::hold(true), sequencer::InstructionLane::Bass},
        {7680, 7920, sequencer::PlaybackKind::shot(), sequencer::InstructionLane::Drums}};
    const BandArrangement result = compose(song, pop, band_options(1));
    ASSERT_NE(result.plan(), nullptr) << result.refusal()->message();
    ASSERT_TRUE(result.plan()->rhythm_controls.has_value());
    EXPECT_TRUE(result.plan()->rhythm_controls->capture.has_value());
    expect_playable(song, *result.plan(), "pop with played bass and drums");
    EXPECT_EQ(compose(song, pop, band_options(1)), result);
}

// The keyboard comps in one of four pattern families; a block naming another one comps the
// style's own, exactly as a block that names none.
TEST(BandComposition, AKeyboardStylePatternBeyondTheFourFamiliesCompsTheStyles) {
    for (const char* id : {"pop", "rock", "jazz", "bossa-nova"}) {
        const StyleManifest& style = guitar_fixtures::registered_style(id);
        const sequencer::Song song = guitar_fixtures::default_chart(style.preferred_bpm);
        GenerationOptions own = band_options(1);
        // Pattern 0 names no family, so this result is the style's own comping and serves as the
        // reference.
        own.keyboard = KeyboardSettings{1, 0, 0};
        const BandArrangement expected = compose(song, style, own);
        ASSERT_NE(expected.plan(), nullptr) << id << ": " << expected.refusal()->message();
        // 5 lies just past the known patterns and 255 is the largest value the byte can hold, so
        // both ends of the unknown range are tried.
        for (const std::uint8_t pattern : {std::uint8_t{5}, std::uint8_t{255}}) {
            GenerationOptions options = own;
            options.keyboard = KeyboardSettings{1, 0, pattern};
            const BandArrangement result = compose(song, style, options);
            ASSERT_NE(result.plan(), nullptr)
                << id << " " << int{pattern} << ": " << result.refusal()->message();
            expect_playable(song, *result.plan(), id);
            // The compings are compared, not the whole arrangements, since the options of the two
            // runs differ in the pattern.
            EXPECT_EQ(result.plan()->keyboard_capture->compings,
                      expected.plan()->keyboard_capture->compings)
                << id << " " << int{pattern};
        }
    }
}

// A Silence on the comping lane stops the guitar under it, whether or not another instruction
// shares the lane: no guitar note sounds into it and the strokes around it stay proven.
TEST(BandComposition, AComppingSilenceStopsTheGuitarWithOrWithoutAShot) {
    using sequencer::InstructionLane;
    using sequencer::PlaybackKind;
    const StyleManifest& pop = guitar_fixtures::registered_style("pop");
    // The Silence ends at 7680 and the Shot starts at 11520, so they share the lane without
    // touching.
    const sequencer::PlaybackInstruction silence{4800, 7680, PlaybackKind::silence(),
                                                 InstructionLane::Comping};
    const sequencer::PlaybackInstruction shot{11520, 12480, PlaybackKind::shot(),
                                              InstructionLane::Comping};
    const sequencer::Song plain = guitar_fixtures::default_chart(pop.preferred_bpm);
    const BandArrangement open = compose(plain, pop, band_options(1));
    ASSERT_NE(open.plan(), nullptr) << open.refusal()->message();
    // Counts notes that overlap the Silence, not just those that start in it. A note from 4000 to
    // 5000 counts, while one ending exactly at 4800 or starting at 7680 does not.
    const auto sounding_in = [&](const GuitarPerformance& part) {
        return std::ranges::count_if(part.notes, [&](const GuitarNote& n) {
            return n.onset < silence.end_tick && n.end > silence.start_tick;
        });
    };
    // Without this check the test could pass on a chart whose guitar happens to rest there anyway.
    ASSERT_GT(sounding_in(open.plan()->guitar_capture->performance), 0)
        << "the Silence falls on sounding guitar notes";

    const struct {
        const char* name;
        std::vector<sequencer::PlaybackInstruction> instructions;
    } cases[] = {{"the Silence alone", {silence}}, {"the Silence beside a Shot", {silence, shot}}};
    for (const auto& c : cases) {
        // Each case starts from a fresh copy of the plain song, so instructions do not carry over
        // from one case to the next.
        sequencer::Song song = plain;
        song.schema_version = 3;
        song.playback_instructions = c.instructions;
        const BandArrangement result = compose(song, pop, band_options(1));
        ASSERT_NE(result.plan(), nullptr) << c.name << ": " << result.refusal()->message();
        expect_playable(song, *result.plan(), c.name);
        const GuitarPerformance& part = result.plan()->guitar_capture->performance;
        EXPECT_EQ(sounding_in(part), 0) << c.name;
        // The Silence must also be recorded in the guitar part with its exact start and end, so a
        // gap in the notes alone is not enough.
        EXPECT_TRUE(std::ranges::any_of(part.instructions, [&](const GuitarInstruction& i) {
            return i.kind == control_silence && i.start == silence.start_tick &&
                   i.end == silence.end_tick;
        })) << c.name;
        // Dropping the whole guitar part would also leave the Silence empty, so some notes must
        // remain.
        EXPECT_FALSE(part.notes.empty()) << c.name;
    }
}

} // namespace
} // namespace arranger
