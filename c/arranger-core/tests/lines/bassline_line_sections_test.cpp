#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "arranger/bassline/bass_line.hpp"
#include "arranger/bassline/bass_line_sections.hpp"
#include "arranger/bassline/bass_patterns.hpp"
#include "arranger/bassline/jazz/walking.hpp"
#include "arranger/bassline/pitch_rules.hpp"

namespace arranger {
namespace {

BassLineOptions options_for(BassLineMode mode, std::uint8_t subdivision = 1) {
    BassLineOptions options = bass_line_options_for_mode(static_cast<std::uint8_t>(mode));
    options.tempo_bpm = 120.0f;
    options.swing = 0.0f;
    options.subdivision = subdivision;
    return options;
}

TEST(BassLineSection, StepCountRoundsNearIntegersAndIsCapped) {
    struct Case {
        const char* name;
        float end;
        std::uint64_t max_slots;
        std::size_t notes;
    };
    const Case cases[] = {
        {"two seconds at 4 steps a second", 2.0f, 64, 8},
        // A hair longer than 2 s (float noise) still gives 8, not 9.
        {"within the tolerance", 2.0000002f, 64, 8},
        {"2.2 s rounds up", 2.2f, 64, 9},
        {"capped by the slot limit", 2.0f, 4, 4},
        {"capped above the tolerance", 2.2f, 4, 4},
        {"shorter than a step", 0.05f, 64, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BassLineOptions options = options_for(BassLineMode::rock_eighth_drive, 2);
        options.max_slots = c.max_slots;
        const auto notes =
            generate_bass_line_section({"E", 0.0f, c.end}, options, std::nullopt, loose_span_role);
        ASSERT_TRUE(notes.has_value());
        EXPECT_EQ(notes->size(), c.notes);
    }
    // Late in a song the times round to coarser floats, and the tolerance grows with them: a
    // two-second chord 1000 s in, a float step long, still gets 8 steps.
    BassLineOptions options = options_for(BassLineMode::rock_eighth_drive, 2);
    options.max_slots = 64;
    const auto late = generate_bass_line_section({"E", 1000.0f, std::nextafter(1002.0f, 2000.0f)},
                                                 options, std::nullopt, loose_span_role);
    ASSERT_TRUE(late.has_value());
    EXPECT_EQ(late->size(), 8U);
}

// Without a tempo the cells follow the beat map: one per beat that starts inside the span (a
// beat on the span's end belongs to the next chord), never fewer than the pattern's rows.
TEST(BassLineSection, WithoutATempoEveryMappedBeatInsideTheSpanGetsACell) {
    BassLineOptions options = options_for(BassLineMode::rock_eighth_drive, 2);
    options.tempo_bpm.reset();
    for (int beat = 0; beat <= 8; ++beat)
        options.beat_times.push_back(0.25f * static_cast<float>(beat));
    struct Case {
        float start, end;
        std::size_t notes;
    };
    const Case cases[] = {{0.0f, 2.0f, 8}, {0.5f, 2.5f, 6}, {0.5f, 1.0f, 4}, {0.25f, 1.75f, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.start << " to " << c.end);
        const auto notes = generate_bass_line_section({"E", c.start, c.end}, options, std::nullopt,
                                                      loose_span_role);
        ASSERT_TRUE(notes.has_value());
        EXPECT_EQ(notes->size(), c.notes);
    }
}

TEST(BassLineSection, SlotCapBudget) {
    // 64 s at four steps a second asks for 256 slots: the largest cap gives them all, and a
    // cap beyond it is refused rather than trusted.
    struct Case {
        std::uint64_t max_slots;
        std::optional<std::size_t> notes;
    };
    const Case cases[] = {{256, 256}, {257, std::nullopt}, {0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.max_slots);
        BassLineOptions options = options_for(BassLineMode::rock_eighth_drive, 2);
        options.max_slots = c.max_slots;
        const auto notes =
            generate_bass_line_section({"E", 0.0f, 64.0f}, options, std::nullopt, 10);
        ASSERT_EQ(notes.has_value(), c.notes.has_value());
        if (c.notes) {
            EXPECT_EQ(notes->size(), *c.notes);
        } else {
            EXPECT_EQ(notes.error().message(), "invalid bass timing");
        }
    }
}

TEST(BassLineSection, PatternNotesCarryTheSection) {
    const auto notes = generate_bass_line_section(
        {"A", 0.0f, 2.0f}, options_for(BassLineMode::rock_eighth_drive, 2), "Chorus", 4);
    ASSERT_TRUE(notes.has_value());
    ASSERT_EQ(notes->size(), 8U);
    // Anchor: A1 on the open A string; rows Root, Root, Fifth, Root.
    const int expected[] = {33, 33, 40, 33, 33, 33, 40, 33};
    for (std::size_t i = 0; i < 8; ++i) {
        const LineNote& n = (*notes)[i];
        EXPECT_EQ(n.position.pitch.midi, expected[i]) << i;
        EXPECT_EQ(n.start, 0.25f * static_cast<float>(i));
        EXPECT_EQ(n.end, n.start + 0.25f * (i % 4 == 0 ? 0.78f : 0.72f));
        EXPECT_EQ(n.articulation, BassArticulation::Pick);
        EXPECT_EQ(n.accent, i % 4 == 0);
        EXPECT_EQ(n.section_label, std::optional<std::string>("Chorus"));
        EXPECT_EQ(n.groove_role, 4);
    }
}

TEST(BassLineSection, ReversedChordLastsTenMilliseconds) {
    const auto notes = generate_bass_line_section(
        {"E", 1.0f, 0.5f}, options_for(BassLineMode::neutral), std::nullopt, loose_span_role);
    ASSERT_TRUE(notes.has_value());
    ASSERT_EQ(notes->size(), 1U);
    EXPECT_EQ((*notes)[0].start, 0.5f);
    EXPECT_EQ((*notes)[0].end, 0.51f);
}

TEST(BassLineSection, OwnSwingDelaysOddSteps) {
    BassLineOptions options = options_for(BassLineMode::rock_eighth_drive, 2);
    options.swing = 0.1f;
    const auto notes =
        generate_bass_line_section({"E", 0.0f, 2.0f}, options, std::nullopt, loose_span_role);
    ASSERT_TRUE(notes.has_value());
    ASSERT_EQ(notes->size(), 8U);
    for (std::size_t i = 0; i < 8; ++i) {
        const float t0 = 0.25f * static_cast<float>(i);
        const float gate = i % 4 == 0 ? 0.78f : 0.72f;
        const float start = i % 2 == 1 ? t0 + 0.1f * 0.25f : t0;
        EXPECT_EQ((*notes)[i].start, start) << i;
        EXPECT_EQ((*notes)[i].end, start + 0.25f * gate) << i;
    }
    // One cell per beat is never swung by the line's own swing.
    options.subdivision = 1;
    const auto straight =
        generate_bass_line_section({"E", 0.0f, 2.0f}, options, std::nullopt, loose_span_role);
    ASSERT_TRUE(straight.has_value());
    EXPECT_EQ((*straight)[1].start, 0.5f);
}

TEST(BassLineSection, GrooveFeelMovesOffBeats) {
    BassLineOptions options = options_for(BassLineMode::rock_eighth_drive, 2);
    options.groove = rhythm::GrooveFeel::swing(2.0f);
    const auto notes =
        generate_bass_line_section({"E", 0.0f, 1.0f}, options, std::nullopt, loose_span_role);
    ASSERT_TRUE(notes.has_value());
    ASSERT_EQ(notes->size(), 4U);
    // The off-beat eighth at 0.25 s is felt at 2/3 of the beat; its end (0.43 s, beat 0.86)
    // is in the second half and moves to 0.4533 s.
    EXPECT_EQ((*notes)[1].start, 1.0f / 3.0f);
    EXPECT_NEAR((*notes)[1].end, 0.453333f, 1e-5);
    EXPECT_EQ((*notes)[2].start, 0.5f);

    // With one cell per beat the feel leaves the times alone.
    options.subdivision = 1;
    const auto beats =
        generate_bass_line_section({"E", 0.0f, 1.0f}, options, std::nullopt, loose_span_role);
    ASSERT_TRUE(beats.has_value());
    EXPECT_EQ((*beats)[1].start, 0.5f);
}

TEST(BassLineSection, TwoBeatModeUsesTheMeterGrid) {
    const auto notes = generate_bass_line_section(
        {"C", 0.0f, 2.0f}, options_for(BassLineMode::country_two_beat), std::nullopt, 10);
    ASSERT_TRUE(notes.has_value());
    ASSERT_EQ(notes->size(), 2U);
    EXPECT_EQ((*notes)[0].role, BassStepKind::Root);
    EXPECT_EQ((*notes)[0].end, 0.68f);
    EXPECT_EQ((*notes)[1].role, BassStepKind::Fifth);
    EXPECT_EQ((*notes)[1].position.pitch.pitch_class, 7);
    EXPECT_EQ((*notes)[1].start, 1.0f);
    EXPECT_EQ((*notes)[1].end, 1.62f);
}

TEST(BassLineSection, WalkingModeHandsTheChordToTheWalk) {
    const BassLineOptions options = options_for(BassLineMode::jazz_walking);
    const auto notes = generate_bass_line_section({"F", 0.0f, 2.0f}, options, "Bridge", 5);
    ASSERT_TRUE(notes.has_value());
    BassLineChart chart;
    chart.loose_spans.push_back({"F", 0.0f, 2.0f});
    auto walk = generate_walking_bass(chart, options, 0);
    ASSERT_TRUE(walk.has_value());
    for (auto& note : *walk) {
        note.section_label = "Bridge";
        note.groove_role = 5;
    }
    EXPECT_EQ(*notes, *walk);
}

TEST(BassLineSection, Errors) {
    struct Case {
        const char* name;
        ChordSpan span;
        BassLineOptions options;
    };
    BassLineOptions bad_swing = options_for(BassLineMode::neutral);
    bad_swing.groove = rhythm::GrooveFeel::swing(3.5f);
    BassLineOptions nan_intensity = options_for(BassLineMode::neutral);
    nan_intensity.intensity = std::numeric_limits<float>::quiet_NaN();
    // At 1e-37 BPM a beat lasts 6e38 s: an off-beat swung later lands past the largest float.
    BassLineOptions glacial = options_for(BassLineMode::rock_eighth_drive, 2);
    glacial.tempo_bpm = 1e-37f;
    glacial.groove = rhythm::GrooveFeel::swing(2.0f);
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"infinite end", {"C", 0.0f, inf}, options_for(BassLineMode::neutral)},
        {"NaN start",
         {"C", std::numeric_limits<float>::quiet_NaN(), 1.0f},
         options_for(BassLineMode::neutral)},
        {"NaN intensity", {"C", 0.0f, 1.0f}, nan_intensity},
        {"swing ratio 3.5", {"C", 0.0f, 1.0f}, bad_swing},
        // So far along that 10 ms is below a float's step: the note would last no time.
        {"a chord of no length 1e7 s in", {"C", 1e7f, 1e7f}, options_for(BassLineMode::neutral)},
        {"a felt time past the float range", {"C", 2.4e38f, 3.3e38f}, glacial},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto notes = generate_bass_line_section(c.span, c.options, std::nullopt, 10);
        ASSERT_FALSE(notes.has_value());
        EXPECT_EQ(notes.error().message(), "invalid bass timing");
    }
    BassLineOptions ratio_three = options_for(BassLineMode::neutral);
    ratio_three.groove = rhythm::GrooveFeel::swing(3.0f);
    EXPECT_TRUE(
        generate_bass_line_section({"C", 0.0f, 1.0f}, ratio_three, std::nullopt, 10).has_value());

    const auto unreadable = generate_bass_line_section(
        {"Xq", 0.0f, 1.0f}, options_for(BassLineMode::neutral), std::nullopt, 10);
    ASSERT_FALSE(unreadable.has_value());
    const auto chord_error = harmony::parse_chord_symbol("Xq");
    ASSERT_FALSE(chord_error);
    EXPECT_EQ(unreadable.error(), bass_error_from_chord_error(chord_error.error()));

    BassLineOptions no_frets = options_for(BassLineMode::neutral);
    no_frets.tuning.clear();
    const auto nowhere = generate_bass_line_section({"C", 0.0f, 1.0f}, no_frets, std::nullopt, 10);
    ASSERT_FALSE(nowhere.has_value());
    EXPECT_EQ(nowhere.error().message(), "no bass position found");

    // The anchor is found (E on the one open string) but the rock line's fifth, B, lies on no
    // fret up to the fourth: the section fails rather than leaving the step out.
    BassLineOptions short_neck = options_for(BassLineMode::rock_eighth_drive, 2);
    short_neck.tuning.resize(1);
    short_neck.max_fret = 4;
    const auto no_fifth =
        generate_bass_line_section({"E", 0.0f, 1.0f}, short_neck, std::nullopt, 10);
    ASSERT_FALSE(no_fifth.has_value());
    EXPECT_EQ(no_fifth.error().message(), "no bass position found");
    short_neck.max_fret = 7; // B is the seventh fret
    EXPECT_TRUE(
        generate_bass_line_section({"E", 0.0f, 1.0f}, short_neck, std::nullopt, 10).has_value());
}

LineNote line_note(int pitch, BassStepKind role, float start, float end) {
    const BassLineOptions options = bass_line_options_for_mode(3);
    LineNote note;
    note.position = *bass_position_for_pitch(static_cast<std::int16_t>(pitch), options);
    note.role = role;
    note.start = start;
    note.end = end;
    return note;
}

TEST(AddLineConnectingNotes, ApproachBecomesTheNearestNeighbour) {
    const BassLineOptions jazz = bass_line_options_for_mode(3);
    using R = BassStepKind;
    // Preceded by G2 (43): F2 (41) is nearer than D#2 (39).
    std::vector<LineNote> after_g{line_note(43, R::Third, 0.0f, 0.4f),
                                  line_note(45, R::Approach, 0.5f, 0.9f),
                                  line_note(40, R::Root, 1.0f, 1.4f)};
    add_line_connecting_notes(after_g, jazz);
    EXPECT_EQ(after_g[1].position.pitch.midi, 41);
    EXPECT_EQ(after_g[1].start, 0.5f);
    EXPECT_EQ(after_g[1].role, R::Approach);

    // With nothing before it both neighbours are a semitone from E2: the lower one wins.
    std::vector<LineNote> first{line_note(45, R::Approach, 0.5f, 0.9f),
                                line_note(40, R::Root, 1.0f, 1.4f)};
    add_line_connecting_notes(first, jazz);
    EXPECT_EQ(first[0].position.pitch.midi, 39);

    // A gap longer than half the approach plus 10 ms, another mode, or a next note that is not
    // a root leave the line alone.
    std::vector<LineNote> gap{line_note(45, R::Approach, 0.5f, 0.9f),
                              line_note(40, R::Root, 1.125f, 1.4f)};
    add_line_connecting_notes(gap, jazz);
    EXPECT_EQ(gap[0].position.pitch.midi, 45);
    std::vector<LineNote> other_mode = first;
    other_mode[0] = line_note(45, R::Approach, 0.5f, 0.9f);
    add_line_connecting_notes(other_mode, bass_line_options_for_mode(0));
    EXPECT_EQ(other_mode[0].position.pitch.midi, 45);
    std::vector<LineNote> not_root{line_note(45, R::Approach, 0.5f, 0.9f),
                                   line_note(40, R::Fifth, 1.0f, 1.4f)};
    add_line_connecting_notes(not_root, jazz);
    EXPECT_EQ(not_root[0].position.pitch.midi, 45);
    // A root whose pitch class is out of range (a hand-built note) names no neighbour, even
    // when its MIDI number and the class agree modulo 12.
    std::vector<LineNote> unnamed{line_note(45, R::Approach, 0.5f, 0.9f),
                                  line_note(39, R::Root, 1.0f, 1.4f)};
    unnamed[1].position.pitch.pitch_class = 15;
    add_line_connecting_notes(unnamed, jazz);
    EXPECT_EQ(unnamed[0].position.pitch.midi, 45);
}

// A chart of equal chords as the measure grid hands it over: tick times converted to seconds
// in double precision and stored as 32-bit floats.
BassLineChart chart_of_chords(float tempo_bpm, std::uint32_t beats, std::uint32_t beats_per_chord,
                              double beat_quarters) {
    constexpr double ticks_per_quarter = 960.0;
    const auto seconds = [&](std::uint64_t beat) {
        const double tick = static_cast<double>(beat) * beat_quarters * ticks_per_quarter;
        return static_cast<float>(tick / ticks_per_quarter * 60.0 / static_cast<double>(tempo_bpm));
    };
    LineSection section;
    section.label = "Verse";
    section.role = 1;
    for (std::uint32_t beat = 0; beat < beats; beat += beats_per_chord) {
        section.spans.push_back({"G", seconds(beat), seconds(beat + beats_per_chord)});
    }
    BassLineChart chart;
    chart.sections.push_back(std::move(section));
    return chart;
}

TEST(GenerateBassLine, TwoBeatChartKeepsEveryDownbeat) {
    // 32 bars of 4/4 at 100 BPM, a chord per bar: bar starts such as 19.2 s are stored a hair
    // late, and each must still open its bar with the accented root.
    BassLineOptions options = options_for(BassLineMode::country_two_beat);
    options.tempo_bpm = 100.0f;
    const auto line = generate_bass_line(chart_of_chords(100.0f, 32 * 4, 4, 1.0), options);
    ASSERT_TRUE(line.has_value());
    ASSERT_EQ(line->size(), 64U);
    for (std::size_t bar = 0; bar < 32; ++bar) {
        SCOPED_TRACE(bar);
        const LineNote& downbeat = (*line)[2 * bar];
        EXPECT_EQ(downbeat.role, BassStepKind::Root);
        EXPECT_TRUE(downbeat.accent);
        EXPECT_EQ(downbeat.start, static_cast<float>(static_cast<double>(bar) * 2.4));
        EXPECT_EQ((*line)[2 * bar + 1].role, BassStepKind::Fifth);
    }
}

TEST(GenerateBassLine, LongTwoBeatChartsGiveEveryBarItsCells) {
    struct Case {
        float tempo_bpm;
        std::uint8_t numerator, denominator;
        std::uint32_t bars;
        std::uint32_t beats_per_chord; ///< meter units (denominator notes)
        std::size_t cells_per_bar;
    };
    const Case cases[] = {
        {100.0f, 4, 4, 32, 4, 2},  {100.0f, 4, 4, 400, 4, 2}, {72.0f, 4, 4, 300, 8, 2},
        {117.3f, 4, 4, 400, 2, 2}, {133.0f, 4, 4, 500, 4, 2}, {187.0f, 4, 4, 600, 4, 2},
        {90.0f, 3, 4, 400, 3, 3},  {140.0f, 3, 4, 500, 6, 3}, {200.0f, 5, 4, 400, 5, 3},
        {66.0f, 6, 8, 400, 6, 2},  {155.5f, 7, 8, 400, 7, 4}, {240.0f, 12, 8, 600, 12, 2},
        {319.0f, 2, 2, 800, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.tempo_bpm << " BPM, " << int{c.numerator} << "/"
                                          << int{c.denominator} << ", " << c.bars << " bars");
        BassLineOptions options = options_for(BassLineMode::country_two_beat);
        options.tempo_bpm = c.tempo_bpm;
        options.numerator = c.numerator;
        options.denominator = c.denominator;
        const auto chart = chart_of_chords(c.tempo_bpm, c.bars * c.numerator, c.beats_per_chord,
                                           4.0 / c.denominator);
        const auto line = generate_bass_line(chart, options);
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(line->size(), c.bars * c.cells_per_bar);
        std::size_t downbeats = 0;
        for (const LineNote& note : *line) {
            downbeats += note.accent ? 1 : 0;
        }
        EXPECT_EQ(downbeats, c.bars);
    }
}

TEST(GenerateBassLine, WalkingJazzConnectsApproachesAcrossChords) {
    // Each two-beat chord of mode 3 at one cell per beat is Root, Third; with four beats the
    // fourth cell is an approach that must lead chromatically into the next root.
    BassLineChart chart;
    chart.loose_spans = {{"C", 0.0f, 2.0f}, {"F", 2.0f, 4.0f}};
    const auto line = generate_bass_line(chart, options_for(BassLineMode::walking_jazz));
    ASSERT_TRUE(line.has_value());
    ASSERT_EQ(line->size(), 8U);
    EXPECT_EQ((*line)[3].role, BassStepKind::Approach);
    EXPECT_EQ((*line)[4].role, BassStepKind::Root);
    EXPECT_EQ(std::abs((*line)[3].position.pitch.midi - (*line)[4].position.pitch.midi), 1);
}

} // namespace
} // namespace arranger
