/*
 * Checks bass line generation from the bottom up: placing a pitch on the fretboard, choosing the
 * nearest pitch of a class, picking chord tones for walking, and then whole lines built from
 * charts. Charts hold labelled sections and loose spans timed in seconds, and the generator merges
 * both into one list of notes ordered by time. Most chart tests fix the tempo through a shared
 * helper, so their expected note counts follow from beats of half a second. The remaining tests
 * cover error conversion, note sorting and the preset table that supplies the options.
 */
#include <cstdint>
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

// Starts from the mode's preset and then overrides its tempo, which may be absent or different. At
// 120 BPM a beat lasts 0.5 s, and the chart tests below count notes on that basis.
BassLineOptions line_options(BassLineMode mode) {
    BassLineOptions options = bass_line_options_for_mode(static_cast<std::uint8_t>(mode));
    options.tempo_bpm = 120.0f;
    return options;
}

// The expected pairs are string then fret, with string 1 the lowest. Pitch 40 can be played at
// frets 12, 7 and 2 on strings 1 to 3, and the lowest fret wins. An empty pair means the pitch has
// no position under that setting.
TEST(BassPosition, LowestFretThenLowestString) {
    const BassLineOptions options = line_options(BassLineMode::neutral);
    struct Case {
        std::int16_t pitch;
        bool open;
        std::optional<std::pair<int, int>> string_fret;
    };
    const Case cases[] = {
        {40, true, std::pair{3, 2}},  // of string 1 fret 12, string 2 fret 7, string 3 fret 2
        {33, true, std::pair{2, 0}},  // the open A beats string 1 fret 5
        {33, false, std::pair{1, 5}}, // open strings barred
        {28, false, std::nullopt},    // only the open low E sounds 28
        {27, true, std::nullopt},     // below the tuning
        {56, true, std::nullopt},     // above fret 12 of the G string
        {-1, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pitch);
        BassLineOptions o = options;
        o.allow_open_strings = c.open;
        const auto position = bass_position_for_pitch(c.pitch, o);
        // Presence is compared before anything is dereferenced, so a case expecting no position
        // ends at the check below.
        ASSERT_EQ(position.has_value(), c.string_fret.has_value());
        if (!position)
            continue;
        EXPECT_EQ(position->pitch.midi, c.pitch);
        EXPECT_EQ(position->string, c.string_fret->first);
        EXPECT_EQ(position->fret, c.string_fret->second);
    }
    // Two strings tuned alike offer the same fret twice: the lower-numbered string keeps it.
    BassLineOptions doubled = options;
    // Both strings are tuned to pitch class 4 in octave 1, which is MIDI 28, so fret 0 fits on
    // either one and only the string number can decide.
    doubled.tuning = {{4, 1}, {4, 1}};
    doubled.allow_open_strings = true;
    const auto e1 = bass_position_for_pitch(28, doubled);
    ASSERT_TRUE(e1.has_value());
    EXPECT_EQ(e1->string, 1);
    EXPECT_EQ(e1->fret, 0);
}

// Candidates are the pitches of the class within low to high, both ends included, as the last case
// shows with a range holding just 40. The previous pitch may lie outside the range: from 0 the
// nearest D in 28 to 55 is still 38.
TEST(NearestPitchOfClass, NearestToPreviousLowerOnTies) {
    const BassLineOptions options = line_options(BassLineMode::neutral);
    struct Case {
        std::uint8_t pitch_class;
        std::int16_t previous, low, high, expected;
    };
    const Case cases[] = {
        {2, 40, 28, 55, 38},                     // 38 is 2 away, 50 is 10
        {2, 44, 28, 55, 38},                     // 38 and 50 both 6 away: the lower wins
        {2, 47, 28, 55, 50}, {2, 0, 28, 55, 38}, // no distance limit
        {4, 40, 40, 40, 40},
    };
    for (const auto& c : cases) {
        const auto pitch =
            nearest_pitch_of_class(c.pitch_class, c.previous, c.low, c.high, options);
        ASSERT_TRUE(pitch.has_value());
        EXPECT_EQ(*pitch, c.expected) << int(c.pitch_class) << " from " << c.previous;
    }
    // The first range is reversed. The second is valid but falls between two Ds, 38 and 50, so it
    // holds none. Both give the same error.
    for (const auto& [low, high] : {std::pair<std::int16_t, std::int16_t>{41, 40}, {39, 49}}) {
        const auto pitch = nearest_pitch_of_class(2, 40, low, high, options);
        ASSERT_FALSE(pitch.has_value());
        EXPECT_EQ(pitch.error().message(), "no bass position found");
    }
    // A pitch no string can sound is passed over: with open strings barred, the low E (28)
    // gives way to the E an octave up, and a range holding only it has no pitch at all.
    BassLineOptions fretted = options;
    fretted.allow_open_strings = false;
    const auto up = nearest_pitch_of_class(4, 28, 28, 55, fretted);
    ASSERT_TRUE(up.has_value());
    EXPECT_EQ(*up, 40);
    // The next E above 28 is 40, one past this range, so barring the open string leaves no
    // candidate.
    const auto none = nearest_pitch_of_class(4, 28, 28, 39, fretted);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().message(), "no bass position found");
}

// Intervals are judged by their place within the octave but returned unfolded. So 14 goes as a
// second (14 - 12 = 2) and 17 as a fourth, while 21 stays as 21 beside the 9 it doubles. A chord
// made only of dropped intervals gives an empty list, which callers must allow for.
TEST(WalkingTones, DropsSecondsAndFourths) {
    const auto tones = [](std::vector<std::uint8_t> intervals) {
        harmony::ChordSymbol chord;
        chord.intervals = std::move(intervals);
        return walking_tones(chord);
    };
    EXPECT_EQ(tones({0, 4, 7, 10, 14}), (std::vector<std::int16_t>{0, 4, 7, 10}));
    EXPECT_EQ(tones({0, 5, 7}), (std::vector<std::int16_t>{0, 7}));
    EXPECT_EQ(tones({0, 3, 6, 9, 21}), (std::vector<std::int16_t>{0, 3, 6, 9, 21}));
    EXPECT_TRUE(tones({2, 5, 17}).empty());
}

// The error carries just the chord text, and its kind selects the prefix placed in front.
TEST(BassErrorFromChordError, KeepsTextAndPrefix) {
    using Kind = harmony::HarmonyError::Kind;
    struct Case {
        Kind kind;
        const char* message;
    };
    const Case cases[] = {
        {Kind::InvalidRoot, "invalid root: Hm"},
        {Kind::InvalidChordName, "invalid chord name: Hm"},
        {Kind::UnsupportedChordQuality, "unsupported chord quality: Hm"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bass_error_from_chord_error({c.kind, "Hm"}).message(), c.message);
    }
}

TEST(GenerateBassLine, EmptyChartIsAValidEmptyLine) {
    const auto line = generate_bass_line({}, line_options(BassLineMode::rock_eighth_drive));
    ASSERT_TRUE(line.has_value());
    EXPECT_TRUE(line->empty());
}

TEST(GenerateBassLine, ChartsWithoutCellsGiveEmptyLines) {
    // 0.1 s .. 0.9 s at 120 BPM lies between the two-beat grid's cells on beats 0 and 2.
    BassLineChart chart;
    chart.sections.push_back({"Intro", {{"C", 0.1f, 0.9f}}, 0});
    const auto line = generate_bass_line(chart, line_options(BassLineMode::country_two_beat));
    ASSERT_TRUE(line.has_value());
    EXPECT_TRUE(line->empty());
}

// The A lasts 1 s, two beats, hence two notes. The first is the open A at 33, and the groove role
// marks it as coming from a span outside any section.
TEST(GenerateBassLine, OnlyLooseSpansStillSound) {
    BassLineChart chart;
    chart.loose_spans.push_back({"A", 0.0f, 1.0f});
    const auto line = generate_bass_line(chart, line_options(BassLineMode::neutral));
    ASSERT_TRUE(line.has_value());
    ASSERT_EQ(line->size(), 2U);
    EXPECT_EQ((*line)[0].position.pitch.midi, 33);
    EXPECT_EQ((*line)[0].groove_role, loose_span_role);
}

TEST(GenerateBassLine, WalkingModeWalksTheWholeChart) {
    // One walk over both sections: the last beat of the first chord approaches the second,
    // which a walk per chord could not do.
    BassLineChart chart;
    chart.sections.push_back({"A", {{"C", 0.0f, 2.0f}}, 0});
    chart.sections.push_back({"B", {{"F", 2.0f, 4.0f}}, 1});
    const BassLineOptions options = line_options(BassLineMode::jazz_walking);
    const auto line = generate_bass_line(chart, options);
    ASSERT_TRUE(line.has_value());
    // Calling the walking generator directly with the same chart and options shows that this mode
    // hands over the whole chart and returns the walk unchanged.
    const auto walk = generate_walking_bass(chart, options, 0);
    ASSERT_TRUE(walk.has_value());
    EXPECT_EQ(*line, *walk);
    // Four seconds make eight beats with one note each, so index 3 is the last beat over C and
    // index 4 the first over F.
    ASSERT_EQ(line->size(), 8U);
    EXPECT_EQ((*line)[3].role, BassStepKind::Approach);
    EXPECT_EQ((*line)[4].section_label, std::optional<std::string>("B"));
}

// The loose G sounds before the section although sections are handled first, so the merged notes
// must be sorted. Indexes 0 and 1 belong to G, 2 and 3 to C.
TEST(GenerateBassLine, SectionsThenLooseSpansInTimeOrder) {
    BassLineChart chart;
    // The trailing 3 is the section's groove role and must reappear on its notes, while loose
    // notes have no label and carry the loose span role instead.
    chart.sections.push_back({"Verse", {{"C", 1.0f, 2.0f}}, 3});
    chart.loose_spans.push_back({"G", 0.0f, 1.0f});
    const auto line = generate_bass_line(chart, line_options(BassLineMode::neutral));
    ASSERT_TRUE(line.has_value());
    // Mode 0 at 120 BPM with one cell per beat: two notes per chord.
    ASSERT_EQ(line->size(), 4U);
    EXPECT_EQ((*line)[0].position.pitch.pitch_class, 7);
    EXPECT_EQ((*line)[0].section_label, std::nullopt);
    EXPECT_EQ((*line)[0].groove_role, loose_span_role);
    EXPECT_EQ((*line)[2].position.pitch.pitch_class, 0);
    EXPECT_EQ((*line)[2].section_label, std::optional<std::string>("Verse"));
    EXPECT_EQ((*line)[2].groove_role, 3);
    for (std::size_t i = 1; i < line->size(); ++i) {
        EXPECT_LE((*line)[i - 1].start, (*line)[i].start);
    }
}

// The valid C before the bad chord and the valid G after it yield nothing: the caller gets an
// error, not a partial line. The expected error is built from the parser's own, so the test does
// not depend on its wording.
TEST(GenerateBassLine, FirstChordErrorEndsTheLine) {
    BassLineChart chart;
    chart.sections.push_back({"A", {{"C", 0.0f, 1.0f}, {"Xq", 1.0f, 2.0f}}, 0});
    chart.loose_spans.push_back({"G", 2.0f, 3.0f});
    const auto line = generate_bass_line(chart, line_options(BassLineMode::neutral));
    ASSERT_FALSE(line.has_value());
    const auto parsed = harmony::parse_chord_symbol("Xq");
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(line.error(), bass_error_from_chord_error(parsed.error()));
}

// Velocity serves as a tag to tell the notes apart. The note starting at 0 comes first, then the
// one ending at 1.5, and the two identical spans keep their input order, 0.1 before 0.3.
TEST(SortLineNotesByBeat, StableByStartThenEnd) {
    const auto note = [](float start, float end, float velocity) {
        LineNote n;
        n.start = start;
        n.end = end;
        n.velocity = velocity;
        return n;
    };
    std::vector<LineNote> notes{note(1.0f, 2.0f, 0.1f), note(0.0f, 1.0f, 0.2f),
                                note(1.0f, 2.0f, 0.3f), note(1.0f, 1.5f, 0.4f)};
    sort_line_notes_by_beat(notes);
    std::vector<float> order;
    for (const auto& n : notes)
        order.push_back(n.velocity);
    EXPECT_EQ(order, (std::vector<float>{0.2f, 0.4f, 0.1f, 0.3f}));

    // The end only breaks ties: a long note that starts first stays before a short later one.
    std::vector<LineNote> long_first{note(0.0f, 2.0f, 0.1f), note(1.0f, 1.1f, 0.2f)};
    sort_line_notes_by_beat(long_first);
    EXPECT_EQ(long_first[0].velocity, 0.1f);
    EXPECT_EQ(long_first[1].velocity, 0.2f);
}

TEST(BassPatternPresets, TableAndOptions) {
    const auto presets = bass_pattern_presets();
    const char* ids[] = {"neutral",          "rock_eighth_drive", "funk_octave_ghost",
                         "walking_jazz",     "metal_low_pedal",   "pop_pocket",
                         "country_two_beat", "jazz_walking"};
    // A preset's index is its mode number, so reordering the table would change what every stored
    // number selects.
    for (std::size_t i = 0; i < presets.size(); ++i)
        EXPECT_EQ(presets[i].id, ids[i]);
    EXPECT_EQ(presets[6].display_name, "Country Root-Fifth");
    EXPECT_EQ(presets[0].preset_tempo, std::nullopt);

    // The options are taken straight from the preset here, without the helper, so the tempo
    // checked below is the preset's own 104.
    const BassLineOptions funk = bass_line_options_for_mode(2);
    EXPECT_EQ(funk.mode, BassLineMode::funk_octave_ghost);
    EXPECT_EQ(funk.max_slots, 96U);
    EXPECT_EQ(funk.max_fret, 14);
    EXPECT_EQ(funk.subdivision, 4);
    EXPECT_FLOAT_EQ(funk.swing, 0.04f);
    EXPECT_FLOAT_EQ(funk.intensity, 1.0f);
    EXPECT_EQ(funk.tempo_bpm, std::optional<float>(104.0f));
    EXPECT_EQ(funk.tuning, fret::standard_bass_tuning());

    EXPECT_EQ(bass_line_options_for_mode(4).tuning, fret::five_string_bass_tuning());
    EXPECT_EQ(bass_line_options_for_mode(7).max_slots, 256U);

    // An unknown pattern is the neutral one, mode 0.
    const BassLineOptions unknown = bass_line_options_for_mode(8);
    EXPECT_EQ(unknown.mode, BassLineMode::neutral);
    EXPECT_EQ(unknown.max_slots, 32U);
    EXPECT_FLOAT_EQ(unknown.intensity, 0.85f);
    // Comparing addresses shows that an unknown number returns the table's first entry itself, not
    // a copy with equal values.
    EXPECT_EQ(&bass_pattern_preset(200), &presets[0]);
}

} // namespace
} // namespace arranger
