#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "arranger/bassline/bass_patterns.hpp"
#include "arranger/bassline/jazz/walking.hpp"
#include "arranger/bassline/pitch_rules.hpp"
#include "harmony/note/pitch.hpp"

namespace arranger {
namespace {

BassLineOptions walking_options() {
    BassLineOptions options = bass_line_options_for_mode(7);
    options.tempo_bpm = 120.0f;
    return options;
}

BassLineChart loose(std::vector<ChordSpan> spans) {
    BassLineChart chart;
    chart.loose_spans = std::move(spans);
    return chart;
}

int pitch(const LineNote& note) {
    return note.position.pitch.midi;
}

std::vector<BassStepKind> roles(const std::vector<LineNote>& notes) {
    std::vector<BassStepKind> result;
    for (const auto& n : notes)
        result.push_back(n.role);
    return result;
}

TEST(WalkingBass, SeedSetsTheStartingDirection) {
    // From the starting pitch 36 the C chord is entered on C2; seed 0 then walks up to E2,
    // seed 1 (which also starts its tone counter one further on) down to G1.
    for (const auto& [seed, second] : {std::pair<std::uint64_t, int>{0, 40}, {1, 31}}) {
        const auto notes =
            generate_walking_bass(loose({{"C", 0.0f, 2.0f}}), walking_options(), seed);
        ASSERT_TRUE(notes.has_value());
        ASSERT_EQ(notes->size(), 4U);
        EXPECT_EQ(pitch((*notes)[0]), 36);
        EXPECT_EQ(pitch((*notes)[1]), second) << "seed " << seed;
    }
}

TEST(WalkingBass, EntryOnATritoneFromTheStartTakesTheLowerPitch) {
    // F# lies six semitones either side of the starting pitch 36: F#1 (30) and F#2 (42).
    const auto notes = generate_walking_bass(loose({{"F#", 0.0f, 2.0f}}), walking_options(), 0);
    ASSERT_TRUE(notes.has_value());
    ASSERT_FALSE(notes->empty());
    EXPECT_EQ(pitch(notes->front()), 30);
}

TEST(WalkingStep, MayLandOnTheTopOfTheRange) {
    const auto g = harmony::parse_chord_symbol("G");
    ASSERT_TRUE(g.has_value());
    // From D3 walking up with the root as target, G3 (55) is the top of the range and the best
    // step: a chord tone five semitones up.
    const auto step = choose_walking_step(*g, 50, 1, 0, 28, 55, walking_options());
    ASSERT_TRUE(step.has_value());
    EXPECT_EQ(*step, 55);
}

TEST(WalkingStep, RepeatsTheTargetAtTheFloorRatherThanTurnAround) {
    const auto c = harmony::parse_chord_symbol("C");
    ASSERT_TRUE(c.has_value());
    // From C2 (36) at the floor of the range, walking down with the root as target: nothing
    // lies below, and repeating C2 weighs exactly as much as turning up a major third to E2,
    // so the lower pitch, the repeat, is kept.
    const auto step = choose_walking_step(*c, 36, -1, 0, 36, 55, walking_options());
    ASSERT_TRUE(step.has_value());
    EXPECT_EQ(*step, 36);
}

TEST(WalkingBass, StaysInRangeWithConsistentRolesAndTimes) {
    const char* progression[] = {"Dm7",   "G7",  "Cmaj7",  "A7",     "Dm7",    "G7",  "Em7", "A7b9",
                                 "Fmaj7", "Bb7", "Ebmaj7", "Abmaj7", "Dbmaj7", "Gb7", "B7",  "E7"};
    BassLineChart chart;
    float t = 0.0f;
    for (const char* chord : progression) {
        chart.loose_spans.push_back({chord, t, t + 2.0f});
        t += 2.0f;
    }
    for (std::uint64_t seed = 0; seed < 4; ++seed) {
        SCOPED_TRACE(seed);
        const auto notes = generate_walking_bass(chart, walking_options(), seed);
        ASSERT_TRUE(notes.has_value());
        ASSERT_EQ(notes->size(), 64U);
        for (std::size_t i = 0; i < notes->size(); ++i) {
            const LineNote& note = (*notes)[i];
            EXPECT_GE(pitch(note), 28);
            EXPECT_LE(pitch(note), 55);
            EXPECT_EQ(note.articulation, BassArticulation::Finger);
            EXPECT_EQ(note.start, 0.5f * static_cast<float>(i));
            // The end beat becomes seconds in double precision, then a float.
            EXPECT_EQ(note.end, static_cast<float>((static_cast<double>(i) + 0.91) * 0.5));
            const std::size_t beat = i % 4;
            EXPECT_EQ(note.accent, beat == 0);
            EXPECT_EQ(note.velocity, (beat == 0 ? 0.91f : 0.83f) * 0.88f);
            if (beat == 0) {
                EXPECT_EQ(note.role, BassStepKind::Root);
            } else if (beat == 3 && i + 1 < notes->size()) {
                EXPECT_EQ(note.role, BassStepKind::Approach);
                // The approach leads by one or two semitones into the next chord's entry.
                const int step = std::abs(pitch((*notes)[i + 1]) - pitch(note));
                EXPECT_TRUE(step == 1 || step == 2) << i;
            } else {
                // Steps are named by their class over the root; one landing on the root (or on
                // a sixth or seventh) counts as a passing tone.
                const auto chord = harmony::parse_chord_symbol(progression[i / 4]);
                const int interval_class = ((pitch(note) - chord->root) % 12 + 12) % 12;
                const BassStepKind expected =
                    (interval_class == 3 || interval_class == 4)   ? BassStepKind::Third
                    : (interval_class >= 6 && interval_class <= 8) ? BassStepKind::Fifth
                                                                   : BassStepKind::PassingTone;
                EXPECT_EQ(note.role, expected) << i;
                EXPECT_LE(std::abs(pitch(note) - pitch((*notes)[i - 1])), 7);
            }
        }
    }
}

TEST(WalkingBass, ApproachTakesBestOrSecondBestBySeed) {
    // C for two beats, then F: the entry C2 (36) is followed by the approach to F2 (41), whose
    // candidates sorted by distance from 36 are 39, 40, 42, 43.
    for (const auto& [seed, approach] :
         {std::pair<std::uint64_t, int>{0, 39}, {1, 40}, {2, 39}, {3, 40}}) {
        const auto notes = generate_walking_bass(loose({{"C", 0.0f, 1.0f}, {"F", 1.0f, 2.0f}}),
                                                 walking_options(), seed);
        ASSERT_TRUE(notes.has_value());
        ASSERT_EQ(notes->size(), 4U);
        EXPECT_EQ(pitch((*notes)[1]), approach) << "seed " << seed;
        EXPECT_EQ((*notes)[1].role, BassStepKind::Approach);
        EXPECT_EQ(pitch((*notes)[2]), 41);
        EXPECT_EQ((*notes)[2].role, BassStepKind::Root);
    }
}

TEST(WalkingBass, ApproachRepeatsWhenNoCandidateIsPlayable) {
    // Open strings only: 28, 33, 38 and 43 sound. The approach to A1 (33) has no playable
    // neighbour, so the approach beat repeats E1.
    BassLineOptions options = walking_options();
    options.max_fret = 0;
    const auto notes =
        generate_walking_bass(loose({{"E", 0.0f, 1.0f}, {"A", 1.0f, 2.0f}}), options, 0);
    ASSERT_TRUE(notes.has_value());
    ASSERT_EQ(notes->size(), 4U);
    EXPECT_EQ(pitch((*notes)[0]), 28);
    EXPECT_EQ(pitch((*notes)[1]), 28);
    EXPECT_EQ((*notes)[1].role, BassStepKind::Approach);
    EXPECT_EQ(pitch((*notes)[2]), 33);
}

TEST(WalkingBass, RepeatedChordsMergeOnlyInOneSectionWithoutGap) {
    using R = BassStepKind;
    const std::vector<R> whole{R::Root,  R::Fifth, R::Fifth, R::Third,
                               R::Fifth, R::Fifth, R::Fifth, R::Fifth};
    BassLineChart one_section;
    one_section.sections.push_back({"A", {{"C", 0.0f, 2.0f}, {"C", 2.0f, 4.0f}}, 0});
    const auto merged = generate_walking_bass(one_section, walking_options(), 0);
    ASSERT_TRUE(merged.has_value());
    ASSERT_EQ(merged->size(), 8U);
    EXPECT_EQ((*merged)[0].role, R::Root);
    for (std::size_t i = 1; i < 8; ++i) {
        EXPECT_NE((*merged)[i].role, R::Root);
        EXPECT_NE((*merged)[i].role, R::Approach);
    }
    EXPECT_EQ((*merged)[7].section_label, std::optional<std::string>("A"));

    BassLineChart two_sections;
    two_sections.sections.push_back({"A", {{"C", 0.0f, 2.0f}}, 0});
    two_sections.sections.push_back({"B", {{"C", 2.0f, 4.0f}}, 1});
    const auto split = generate_walking_bass(two_sections, walking_options(), 0);
    ASSERT_TRUE(split.has_value());
    ASSERT_EQ(split->size(), 8U);
    EXPECT_EQ((*split)[3].role, R::Approach);
    EXPECT_EQ((*split)[4].role, R::Root);
    EXPECT_EQ((*split)[4].section_label, std::optional<std::string>("B"));
    EXPECT_EQ((*split)[4].groove_role, 1);

    BassLineChart gap;
    gap.sections.push_back({"A", {{"C", 0.0f, 2.0f}, {"C", 2.1f, 4.1f}}, 0});
    const auto apart = generate_walking_bass(gap, walking_options(), 0);
    ASSERT_TRUE(apart.has_value());
    const auto kinds = roles(*apart);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), R::Root), 2);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), R::Approach), 0);
    // The second chord starts off the grid: its entry at 2.1 s, then the beats from 2.5 s.
    EXPECT_EQ((*apart)[4].start, 2.1f);
    EXPECT_EQ((*apart)[5].start, 2.5f);
}

TEST(WalkingBass, OneBeatChordGetsOnlyItsEntry) {
    const auto notes = generate_walking_bass(
        loose({{"C", 0.0f, 0.5f}, {"F", 0.5f, 1.0f}, {"G", 1.0f, 2.0f}}), walking_options(), 0);
    ASSERT_TRUE(notes.has_value());
    ASSERT_EQ(notes->size(), 4U);
    // C and F last one beat each: entries only, no approach although a chord follows.
    const auto kinds = roles(*notes);
    EXPECT_EQ(kinds[0], BassStepKind::Root);
    EXPECT_EQ(kinds[1], BassStepKind::Root);
    EXPECT_EQ(kinds[2], BassStepKind::Root);
    EXPECT_NE(kinds[3], BassStepKind::Approach);
}

TEST(WalkingBass, HalfNotesWhenSubdivisionIsZero) {
    BassLineOptions options = walking_options();
    options.subdivision = 0;
    const auto notes = generate_walking_bass(loose({{"C", 0.0f, 4.0f}}), options, 0);
    ASSERT_TRUE(notes.has_value());
    ASSERT_EQ(notes->size(), 4U);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ((*notes)[i].start, static_cast<float>(i));
        EXPECT_EQ((*notes)[i].end, static_cast<float>((2.0 * static_cast<double>(i) + 1.82) * 0.5));
    }
}

TEST(WalkingBass, Errors) {
    struct Case {
        const char* name;
        BassLineChart chart;
        BassLineOptions options;
        const char* message;
    };
    BassLineOptions loud = walking_options();
    loud.intensity = 1.3f;
    BassLineOptions negative = walking_options();
    negative.intensity = -0.1f;
    BassLineOptions no_number = walking_options();
    no_number.intensity = std::numeric_limits<float>::quiet_NaN();
    BassLineOptions endless = walking_options();
    endless.intensity = std::numeric_limits<float>::infinity();
    BassLineOptions bad_swing = walking_options();
    bad_swing.groove = rhythm::GrooveFeel::swing(0.5f);
    BassLineOptions no_clock = walking_options();
    no_clock.tempo_bpm.reset();
    const Case cases[] = {
        {"intensity above 1.25", loose({{"C", 0.0f, 1.0f}}), loud, "invalid bass timing"},
        {"negative intensity", loose({{"C", 0.0f, 1.0f}}), negative, "invalid bass timing"},
        {"intensity not a number", loose({{"C", 0.0f, 1.0f}}), no_number, "invalid bass timing"},
        {"infinite intensity", loose({{"C", 0.0f, 1.0f}}), endless, "invalid bass timing"},
        {"swing ratio below 1", loose({{"C", 0.0f, 1.0f}}), bad_swing, "invalid bass timing"},
        {"no tempo and no beat map", loose({{"C", 0.0f, 1.0f}}), no_clock, "invalid bass timing"},
        {"overlap", loose({{"C", 0.0f, 1.0f}, {"F", 0.9f, 2.0f}}), walking_options(),
         "invalid bass timing"},
        {"negative start", loose({{"C", -1.0f, 1.0f}}), walking_options(), "invalid bass timing"},
        {"end before start", loose({{"C", 1.0f, 0.5f}}), walking_options(), "invalid bass timing"},
        {"beyond the beat limit", loose({{"C", 0.0f, 6e11f}}), walking_options(),
         "invalid bass timing"},
        {"unreadable chord", loose({{"C", 0.0f, 1.0f}, {"Xq", 1.0f, 2.0f}}), walking_options(),
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto notes = generate_walking_bass(c.chart, c.options, 0);
        ASSERT_FALSE(notes.has_value());
        if (c.message != nullptr) {
            EXPECT_EQ(notes.error().message(), c.message);
        } else {
            const auto unreadable = harmony::parse_chord_symbol("Xq");
            ASSERT_FALSE(unreadable);
            EXPECT_EQ(notes.error(), bass_error_from_chord_error(unreadable.error()));
        }
    }
    // Intensity runs from 0 to 1.25, both ends included.
    for (const float intensity : {0.0f, 1.25f}) {
        BassLineOptions o = walking_options();
        o.intensity = intensity;
        EXPECT_TRUE(generate_walking_bass(loose({{"C", 0.0f, 1.0f}}), o, 0).has_value())
            << intensity;
    }
    // Chords that only touch, or overlap by no more than the tolerance, are fine.
    for (const float f_start : {1.0f, 0.999995f, 1.0f - 1e-5f}) {
        EXPECT_TRUE(generate_walking_bass(loose({{"C", 0.0f, 1.0f}, {"F", f_start, 2.0f}}),
                                          walking_options(), 0)
                        .has_value())
            << f_start;
    }
}

TEST(WalkingBeatTimes, BeatBudgets) {
    const auto clock = *rhythm::new_beat_clock(60.0f, 0.0f);
    struct Case {
        const char* name;
        std::size_t notes_so_far;
        float end;
        bool ok;
    };
    const Case cases[] = {
        {"65536 beats", 0, 65536.0f, true},
        {"65537 beats", 0, 65537.0f, false},
        {"65536 notes before a one-beat chord", 65536, 1.0f, true},
        {"65536 notes before a two-beat chord", 65536, 2.0f, false},
        {"65537 notes before a one-beat chord", 65537, 1.0f, false},
        {"65534 notes and two more beats", 65534, 3.0f, true},
        {"65535 notes and two more beats", 65535, 3.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto beats = walking_beat_times(clock, c.notes_so_far, 0.0f, c.end, 1.0);
        ASSERT_EQ(beats.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(beats->beats.size(), static_cast<std::size_t>(c.end));
            EXPECT_DOUBLE_EQ(beats->end_beat, c.end);
        } else {
            EXPECT_EQ(beats.error().message(), "invalid bass timing");
        }
    }
    // The budget bounds the chord's length in beats: a full-budget chord that starts between
    // beats still fits, with its start and every one of the 65536 beats after it.
    const auto off_grid = walking_beat_times(clock, 0, 0.5f, 65536.5f, 1.0);
    ASSERT_TRUE(off_grid.has_value());
    EXPECT_EQ(off_grid->beats.size(), 65537U);
    EXPECT_DOUBLE_EQ(off_grid->beats.back(), 65536.0);
}

TEST(WalkingBeatTimes, BeatMagnitudeLimit) {
    // At 60 BPM a beat is a second. The float nearest 1e12 lies just below it; a chord ending
    // there is accepted, one ending on the next float past 1e12 is refused although both
    // chords are 65536 beats long.
    const auto clock = *rhythm::new_beat_clock(60.0f, 0.0f);
    const float limit = 1e12f;
    const float below = std::nextafter(limit, 0.0f);
    const float above = std::nextafter(limit, 2e12f);
    const auto inside = walking_beat_times(clock, 0, below, limit, 1.0);
    ASSERT_TRUE(inside.has_value());
    EXPECT_EQ(inside->beats.size(), 65536U);
    const auto past = walking_beat_times(clock, 0, limit, above, 1.0);
    ASSERT_FALSE(past.has_value());
    EXPECT_EQ(past.error().message(), "invalid bass timing");
}

TEST(WalkingBeatTimes, OffGridStartsAndHalfNoteSteps) {
    const auto clock = *rhythm::new_beat_clock(60.0f, 0.0f);
    const auto beats = walking_beat_times(clock, 0, 0.5f, 5.0f, 2.0);
    ASSERT_TRUE(beats.has_value());
    EXPECT_EQ(beats->beats, (std::vector<double>{0.5, 2.0, 4.0}));
}

TEST(ApproachCandidates, NearestFirstThenAlongTheDirection) {
    const BassLineOptions options = walking_options();
    // Target 40 from 38: 39 and 41 are 1 and 3 away, 38 and 42 are 0 and 4 away.
    EXPECT_EQ(approach_candidates(40, 38, 1, 28, 55, options),
              (std::vector<std::int16_t>{38, 39, 41, 42}));
    // From 40 itself every candidate ties in pairs: up-walks approach from below.
    EXPECT_EQ(approach_candidates(40, 40, 1, 28, 55, options),
              (std::vector<std::int16_t>{39, 41, 38, 42}));
    EXPECT_EQ(approach_candidates(40, 40, -1, 28, 55, options),
              (std::vector<std::int16_t>{41, 39, 42, 38}));
    // 27 is out of range and 28 is 8 semitones from 36.
    EXPECT_EQ(approach_candidates(29, 36, 1, 28, 55, options), (std::vector<std::int16_t>{31, 30}));
    // A neck with more frets can play 56 and 57, but they lie above the range.
    BassLineOptions long_neck = options;
    long_neck.max_fret = 24;
    EXPECT_EQ(approach_candidates(55, 55, 1, 28, 55, long_neck),
              (std::vector<std::int16_t>{54, 53}));
    EXPECT_EQ(approach_candidates(55, 55, 1, 28, 57, long_neck),
              (std::vector<std::int16_t>{54, 56, 53, 57}));
}

TEST(CollectWalkingChords, SortsByStartAndMergesRepeats) {
    BassLineChart chart;
    chart.sections.push_back({"A", {{"G7", 2.0f, 3.0f}, {"Dm7", 0.0f, 1.0f}}, 0});
    chart.sections.push_back({"A", {{"Dm7", 1.0f, 2.0f}}, 0});
    const auto chords = collect_walking_chords(chart);
    ASSERT_TRUE(chords.has_value());
    ASSERT_EQ(chords->size(), 2U);
    EXPECT_EQ((*chords)[0].span, (ChordSpan{"Dm7", 0.0f, 2.0f}));
    EXPECT_EQ((*chords)[1].span.label, "G7");
    EXPECT_EQ((*chords)[1].symbol.root, 7);
}

} // namespace
} // namespace arranger
