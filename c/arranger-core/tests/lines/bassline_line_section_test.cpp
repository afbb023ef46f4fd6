#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "arranger/bassline/bass_patterns.hpp"
#include "arranger/bassline/lines/line_section.hpp"

namespace arranger {
namespace {

BassLineOptions two_beat(std::uint8_t numerator, std::uint8_t denominator) {
    BassLineOptions options = bass_line_options_for_mode(6);
    options.tempo_bpm = 120.0f;
    options.numerator = numerator;
    options.denominator = denominator;
    return options;
}

struct GridCell {
    float start, end;
    BassStepKind role;
};

TEST(LineSectionGrid, OneCellPerOneOrTwoPulses) {
    using R = BassStepKind;
    struct Case {
        const char* name;
        std::uint8_t numerator, denominator;
        float span_end;
        std::vector<GridCell> cells;
    };
    const Case cases[] = {
        // Two cells of two pulses: Root for 0.68 of them, Fifth for 0.62.
        {"4/4", 4, 4, 2.0f, {{0.0f, 0.68f, R::Root}, {1.0f, 1.62f, R::Fifth}}},
        {"3/4",
         3,
         4,
         1.5f,
         {{0.0f, 0.34f, R::Root}, {0.5f, 0.81f, R::Fifth}, {1.0f, 1.31f, R::Fifth}}},
        // Compound: two dotted-quarter pulses.
        {"6/8", 6, 8, 1.5f, {{0.0f, 0.51f, R::Root}, {0.75f, 1.215f, R::Fifth}}},
        // Seven eighths in cells of 2, 2, 2 and 1; the last is cut at the span's end.
        {"7/8",
         7,
         8,
         1.75f,
         {{0.0f, 0.34f, R::Root},
          {0.5f, 0.81f, R::Fifth},
          {1.0f, 1.31f, R::Fifth},
          {1.5f, 1.655f, R::Fifth}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cells =
            plan_line_section_grid(two_beat(c.numerator, c.denominator), 0.0f, c.span_end);
        ASSERT_TRUE(cells.has_value());
        ASSERT_EQ(cells->size(), c.cells.size());
        for (std::size_t i = 0; i < c.cells.size(); ++i) {
            EXPECT_EQ((*cells)[i].start, c.cells[i].start) << i;
            EXPECT_EQ((*cells)[i].end, c.cells[i].end) << i;
            EXPECT_EQ((*cells)[i].role, c.cells[i].role) << i;
            EXPECT_EQ((*cells)[i].accent, i == 0) << i;
        }
    }
}

TEST(LineSectionGrid, SpanInsideABarKeepsOnlyItsCells) {
    // 1.1 s .. 3 s in 4/4 at 120 BPM: the cell on beat 2 of bar 0 starts before the span; bar 1
    // gives its downbeat at 2 s (Root) and its beat 2 at 3 s, which is the span's end.
    const auto cells = plan_line_section_grid(two_beat(4, 4), 1.1f, 3.0f);
    ASSERT_TRUE(cells.has_value());
    ASSERT_EQ(cells->size(), 1U);
    EXPECT_EQ((*cells)[0].start, 2.0f);
    EXPECT_EQ((*cells)[0].role, BassStepKind::Root);
}

TEST(LineSectionGrid, RoundedBoundaryGivesItsDownbeatToOneSpan) {
    // At 100 BPM bar 8 starts at 19.2 s, which a float holds as 19.2000008 s: 1.3e-6 beats late.
    // The span ending there must not claim the downbeat, and the span starting there must keep
    // it.
    BassLineOptions options = two_beat(4, 4);
    options.tempo_bpm = 100.0f;
    const float bar_8 = static_cast<float>(8 * 2.4);
    const auto before = plan_line_section_grid(options, static_cast<float>(7 * 2.4), bar_8);
    const auto after = plan_line_section_grid(options, bar_8, static_cast<float>(9 * 2.4));
    ASSERT_TRUE(before.has_value());
    ASSERT_TRUE(after.has_value());
    ASSERT_EQ(before->size(), 2U);
    ASSERT_EQ(after->size(), 2U);
    EXPECT_EQ((*before)[1].role, BassStepKind::Fifth);
    EXPECT_LT((*before)[1].end, bar_8);
    EXPECT_EQ((*after)[0].start, bar_8);
    EXPECT_EQ((*after)[0].role, BassStepKind::Root);
    EXPECT_TRUE((*after)[0].accent);
}

TEST(LineSectionGrid, RefusesBadMetersAndClocks) {
    struct Case {
        const char* name;
        BassLineOptions options;
        float start, end;
    };
    BassLineOptions no_clock = two_beat(4, 4);
    no_clock.tempo_bpm.reset();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"denominator 64", two_beat(4, 64), 0.0f, 2.0f},
        {"denominator 3", two_beat(4, 3), 0.0f, 2.0f},
        {"numerator 0", two_beat(0, 4), 0.0f, 2.0f},
        {"numerator 33", two_beat(33, 4), 0.0f, 2.0f},
        {"no clock", no_clock, 0.0f, 2.0f},
        {"empty span", two_beat(4, 4), 1.0f, 1.0f},
        {"reversed span", two_beat(4, 4), 2.0f, 1.0f},
        {"start not a number", two_beat(4, 4), nan, 2.0f},
        {"end not a number", two_beat(4, 4), 0.0f, nan},
        {"endless span", two_beat(4, 4), 0.0f, inf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cells = plan_line_section_grid(c.options, c.start, c.end);
        ASSERT_FALSE(cells.has_value());
        EXPECT_EQ(cells.error().message(), "invalid bass timing");
    }
}

TEST(LineSectionGrid, BarBudget) {
    // 1/4 has one pulse a bar, so a span may cover at most 1,000,000 bars: at 60 BPM a bar
    // is a second.
    BassLineOptions options = two_beat(1, 4);
    options.tempo_bpm = 60.0f;
    EXPECT_TRUE(plan_line_section_grid(options, 0.0f, 1'000'000.0f).has_value());
    const auto past = plan_line_section_grid(options, 0.0f, 1'000'001.0f);
    ASSERT_FALSE(past.has_value());
    EXPECT_EQ(past.error().message(), "invalid bass timing");
}

TEST(ExpandLinePattern, RowsCycleAndEndsStayInTheSpan) {
    const auto rows = line_pattern_rows(BassLineMode::rock_eighth_drive);
    const auto cells = expand_line_pattern(rows, 1.0f, 2.0f, 0.25f, 2, 5);
    ASSERT_EQ(cells.size(), 3U);
    EXPECT_EQ(cells[0].start, 1.5f);
    EXPECT_EQ(cells[0].end, 1.5f + 0.25f * 0.72f);
    EXPECT_EQ(cells[0].role, BassStepKind::Fifth);
    // Slot 4 takes row 0 again and is cut at the span's end.
    EXPECT_EQ(cells[2].start, 2.0f);
    EXPECT_EQ(cells[2].end, 2.0f);
    EXPECT_TRUE(cells[2].accent);
    EXPECT_TRUE(line_pattern_rows(BassLineMode::jazz_walking).empty());
    EXPECT_TRUE(expand_line_pattern({}, 0.0f, 1.0f, 0.5f, 0, 2).empty());
}

TEST(BassPositionScoring, MetricsAndPreferences) {
    BassLineOptions options = bass_line_options_for_mode(0);
    const auto at = [&](int string, int fret) {
        for (const auto& p : fret::positions_of_pitch_class(options.tuning, 4, 12)) {
            if (p.string == string && p.fret == fret)
                return p;
        }
        return fret::FretPosition{};
    };
    // Summed in single precision in the order fret, metric, string, open string: -0.27 is
    // one ulp away.
    EXPECT_EQ(score_bass_position(at(1, 0), BassPositionMetric::Height, 0, options),
              0.08f + -0.35f);
    EXPECT_EQ(score_bass_position(at(3, 2), BassPositionMetric::Distance, 40, options), 0.48f);
    EXPECT_EQ(score_bass_position(at(2, 7), BassPositionMetric::Distance, 40, options), 1.0f);
    EXPECT_EQ(score_bass_position(at(1, 12), BassPositionMetric::Distance, 40, options), 1.52f);

    const auto lowest = nearest_bass_position(4, options, BassPositionMetric::Height, 0);
    ASSERT_TRUE(lowest.has_value());
    EXPECT_EQ(lowest->string, 1);
    EXPECT_EQ(lowest->fret, 0);
    const auto near40 = nearest_bass_position(4, options, BassPositionMetric::Distance, 40);
    ASSERT_TRUE(near40.has_value());
    EXPECT_EQ(near40->string, 3);
    EXPECT_EQ(near40->fret, 2);
    // Two strings tuned alike, with no preference for the low one, score the same: the
    // lower-numbered string keeps the tie.
    BassLineOptions doubled = options;
    doubled.tuning = {{4, 1}, {4, 1}};
    doubled.prefer_low_strings = false;
    const auto tie = nearest_bass_position(4, doubled, BassPositionMetric::Distance, 40);
    ASSERT_TRUE(tie.has_value());
    EXPECT_EQ(tie->string, 1);
    EXPECT_EQ(tie->fret, 12);

    // Without open strings nothing sounds below fret 1; on open strings only, nothing sounds.
    options.allow_open_strings = false;
    options.max_fret = 0;
    const auto none = nearest_bass_position(4, options, BassPositionMetric::Height, 0);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().message(), "no bass position found");
}

TEST(ShapeLineSectionNotes, PitchByRole) {
    const BassLineOptions options = bass_line_options_for_mode(0);
    using R = BassStepKind;
    // The anchor is E2 (string 3, fret 2) for every case so the targets are easy to follow.
    const auto anchor = *nearest_bass_position(4, options, BassPositionMetric::Distance, 40);
    const auto chord = [](std::uint8_t root, std::uint8_t bass, std::vector<std::uint8_t> iv) {
        harmony::ChordSymbol c;
        c.root = root;
        c.bass = bass;
        c.intervals = std::move(iv);
        return c;
    };
    struct Case {
        const char* name;
        harmony::ChordSymbol chord;
        R role;
        int pitch;
    };
    const Case cases[] = {
        {"root is the slash bass", chord(0, 4, {0, 4, 7}), R::Root, 40},
        {"sustain like root", chord(4, 12, {0, 4, 7}), R::Sustain, 40},
        {"fifth of a diminished triad", chord(4, 12, {0, 3, 6}), R::Fifth, 46},
        // Caug: G#, nearest to the anchor plus eight (48).
        {"fifth of an augmented triad", chord(0, 12, {0, 4, 8}), R::Fifth, 44},
        // No interval in 6..=8: the root's class at the anchor, even under a slash bass.
        {"fifth falls back to the root", chord(0, 4, {0, 4}), R::Fifth, 36},
        // A sixth is no fifth: C6 without its fifth falls back to the root as well.
        {"a sixth is not taken for the fifth", chord(0, 12, {0, 4, 9}), R::Fifth, 36},
        {"octave of the bass", chord(4, 12, {0, 4, 7}), R::Octave, 52},
        {"third of a minor triad", chord(4, 12, {0, 3, 7}), R::Third, 43},
        {"third of a sus4 is the fourth", chord(4, 12, {0, 5, 7}), R::Third, 45},
        {"third of a sus2 is the second", chord(4, 12, {0, 2, 7}), R::Third, 42},
        {"passing tone a tone up", chord(4, 12, {0, 4, 7}), R::PassingTone, 42},
        // Over Bb the passing C is placed near the anchor plus two (42): C2 (36) and C3 (48)
        // are both six away, and the lower fret wins.
        {"passing tone placed near the anchor plus two", chord(10, 12, {0, 4, 7}), R::PassingTone,
         36},
        // A semitone under the root, placed near the anchor plus two.
        {"approach", chord(4, 12, {0, 4, 7}), R::Approach, 39},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto note = shape_line_section_notes(
            c.chord, anchor, 0.8f, c.role, BassArticulation::Finger, false, options, 1.0f, 1.5f);
        ASSERT_TRUE(note.has_value());
        EXPECT_EQ(note->position.pitch.midi, c.pitch);
        EXPECT_EQ(note->velocity, 0.8f * 0.85f);
        EXPECT_EQ(note->end, 1.5f);
    }
}

TEST(ShapeLineSectionNotes, GhostStaysOnTheAnchorShortAndSoft) {
    BassLineOptions options = bass_line_options_for_mode(2);
    options.intensity = 1.2f;
    const auto anchor = *nearest_bass_position(9, options, BassPositionMetric::Height, 0);
    harmony::ChordSymbol chord;
    chord.root = 2;
    chord.intervals = {0, 4, 7};
    const auto ghost =
        shape_line_section_notes(chord, anchor, 0.38f, BassStepKind::GhostNote,
                                 BassArticulation::Ghost, false, options, 1.0f, 1.2f);
    ASSERT_TRUE(ghost.has_value());
    EXPECT_EQ(ghost->position, anchor);
    EXPECT_EQ(ghost->end, 1.02f);
    EXPECT_EQ(ghost->velocity, 0.38f * 1.2f * 0.5f);
    // Velocities are kept in 0..=1.
    const auto loud = shape_line_section_notes(chord, anchor, 0.94f, BassStepKind::Root,
                                               BassArticulation::Pick, true, options, 1.0f, 1.2f);
    ASSERT_TRUE(loud.has_value());
    EXPECT_EQ(loud->velocity, 1.0f);
    EXPECT_TRUE(loud->accent);
}

TEST(ApplyFeelToTime, SwingsSimpleMetersOnly) {
    BassLineOptions options = two_beat(4, 4);
    const auto clock = section_feel_clock(options);
    ASSERT_TRUE(clock.has_value());
    // The off-beat eighth at 0.25 s (beat 0.5) moves to 2/3 of the beat at 2:1.
    const auto felt = apply_feel_to_time(*clock, options, rhythm::GrooveFeel::swing(2.0f), 0.25f);
    ASSERT_TRUE(felt.has_value());
    EXPECT_EQ(*felt, 1.0f / 3.0f);
    options.numerator = 6;
    options.denominator = 8;
    const auto compound =
        apply_feel_to_time(*clock, options, rhythm::GrooveFeel::swing(2.0f), 0.25f);
    ASSERT_TRUE(compound.has_value());
    EXPECT_EQ(*compound, 0.25f);
    const auto bad = apply_feel_to_time(*clock, options, rhythm::GrooveFeel::swing(3.5f), 0.25f);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message(), "invalid bass timing");
}

} // namespace
} // namespace arranger
