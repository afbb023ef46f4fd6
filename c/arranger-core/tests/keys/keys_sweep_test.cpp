/*
 * Sweeps keyboard comping over a small set of charts, crossing each one with patterns 1 to 4 and
 * densities 0 to 2. Each combination is composed, validated, composed again to prove it repeats,
 * and checked for its velocity range. The result then becomes the single source of a capture
 * carrying playback instructions, which must project without error. A failing step names its
 * chart, pattern and density, since one test body covers the whole sweep.
 */
#include <gtest/gtest.h>

#include "arranger/keys/projection.hpp"
#include "arranger/keys/validation.hpp"
#include "keys_fixtures.hpp"

namespace {

using namespace arranger;
using keys_testing::song_of;

struct Chart {
    const char* name;
    std::vector<std::string> chords;
    sequencer::TimeSignature meter;
};

std::vector<Chart> corpus() {
    std::vector<Chart> charts = {
        {"default", {"Am7", "D7", "Fmaj7", "E7"}, {4, 4}},
        {"rests and slashes", {"C/E", "N.C.", "G/B", "Am", "N.C.", "F/C"}, {4, 4}},
        {"three-four", {"Dm7", "G7", "Cmaj7", "A7b9"}, {3, 4}},
        {"seven-eight", {"Em", "C", "D", "B7"}, {7, 8}},
        {"six-eight", {"C", "Am", "F", "G"}, {6, 8}},
    };
    std::vector<std::string> qualities;
    // Building this chart from the quality table means a quality added there joins the sweep
    // without an edit here. The root stays Bb so that only the suffix varies.
    for (const harmony::ChordQuality& q : harmony::chord_qualities())
        qualities.push_back("Bb" + std::string(q.suffix));
    charts.push_back({"every quality", qualities, {4, 4}});
    return charts;
}

TEST(KeysSweep, EveryPatternAndDensityCompsAndProjects) {
    for (const Chart& chart : corpus()) {
        const sequencer::Song song = song_of(chart.chords, chart.meter);
        for (std::uint8_t pattern = 1; pattern <= 4; ++pattern) {
            for (std::uint8_t density = 0; density <= 2; ++density) {
                KeyboardOptions options;
                options.pattern = pattern;
                options.density = density;
                // Density stays below the factor 7, so the twelve combinations get distinct seeds:
                // pattern 1 density 0 adds 7, pattern 4 density 2 adds 30.
                options.variation_seed = 0x5eed + pattern * 7 + density;
                options.pickup_chance = 0.5f;
                options.looseness = 0.6f;
                options.accent_balance = pattern % 2 ? 0.7f : -0.7f;
                // The sum runs from 1 to 6, so the remainder reaches all four values 0 to 3 over
                // the sweep.
                options.articulation = static_cast<std::uint8_t>((pattern + density) % 4);
                const auto comping = compose_keyboard_comping(song, song.tempo_bpm, options);
                ASSERT_TRUE(comping) << chart.name << " pattern " << int{pattern} << " density "
                                     << int{density} << ": " << comping.error().message();
                EXPECT_TRUE(validate_keyboard_comping(*comping));
                // Composing again from the same song, tempo and options must give an equal result,
                // so the seed alone decides any variation.
                EXPECT_EQ(compose_keyboard_comping(song, song.tempo_bpm, options).value(),
                          *comping);
                for (const KeyboardEvent& e : comping->phrasing.events) {
                    EXPECT_GE(e.velocity, 18);
                    EXPECT_LE(e.velocity, 119);
                }

                // One instruction of every kind on the comping lane.
                const base::Tick bar = comping->length / chart.chords.size();
                using sequencer::PlaybackKind;
                // Spans are laid out in bars, taking each chord as an equal share of the length,
                // and neither overlap nor run backwards: 0.5-1, 1-1.25, 1.5-1.75, 2-2.5 and 3-3.5.
                // The last needs a chart of at least four chords to stay inside the comping.
                const std::vector<sequencer::PlaybackInstruction> lane = {
                    {bar / 2, bar, PlaybackKind::hold(true), sequencer::InstructionLane::Comping},
                    {bar, bar + bar / 4, PlaybackKind::hold(false),
                     sequencer::InstructionLane::Comping},
                    {bar + bar / 2, bar + bar * 3 / 4, PlaybackKind::shot(),
                     sequencer::InstructionLane::Comping},
                    {2 * bar, 2 * bar + bar / 2, PlaybackKind::suppress_attacks(),
                     sequencer::InstructionLane::Comping},
                    {3 * bar, 3 * bar + bar / 2, PlaybackKind::silence(),
                     sequencer::InstructionLane::Comping},
                };
                // One segment spans the whole comping from tick 0, and its "src" must match the
                // key the comping is stored under.
                const KeyboardCapture capture{
                    {SourceSegment{"s", "src", 0, comping->length, 0, comping->length, 0}},
                    lane,
                    {{"src", *comping}},
                    comping->length,
                    comping->ticks_per_quarter,
                    1};
                const auto projected = project_keyboard_part(capture);
                ASSERT_TRUE(projected) << chart.name << " pattern " << int{pattern} << " density "
                                       << int{density} << ": " << projected.error().message();
            }
        }
    }
}

} // namespace
