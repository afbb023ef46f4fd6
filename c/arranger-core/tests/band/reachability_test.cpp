#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "arranger/band/bass_touch.hpp"
#include "arranger/band/section_arrangement/reachability.hpp"
#include "band_fixtures.hpp"
#include "witness_fixtures.hpp"

namespace arranger {
namespace {

using testing::line_note;
using testing::performed;

// A section plan of a built-in catalogue style (its bass is repairable) with a finger bass.
AccompanimentPlan section_plan(std::vector<BassNote> bass) {
    AccompanimentPlan plan = testing::small_plan();
    const CapturedStyle style = testing::captured("modern-hip-hop");
    plan.style_id = style.id;
    plan.manifest = style.manifest;
    plan.timbre = style.timbre;
    plan.timbre->bass.family = static_cast<std::uint8_t>(BassInstrumentFamily::Finger);
    plan.bass = std::move(bass);
    return plan;
}

std::vector<BassNote> quarter_line() {
    const std::uint8_t pitches[] = {40, 43, 45, 47, 45, 43, 40, 43};
    std::vector<BassNote> line;
    for (std::size_t i = 0; i < 8; ++i)
        line.push_back(line_note(i * 480, pitches[i], BassStepKind::Root, 400));
    return line;
}

// 16 notes 60 ticks apart; with passing tones between roots some of them can go.
std::vector<BassNote> hurried_line(bool passing_tones) {
    const std::uint8_t pitches[] = {40, 43, 45, 47, 40, 45, 43, 48};
    std::vector<BassNote> line;
    for (std::size_t i = 0; i < 16; ++i) {
        const BassStepKind role =
            passing_tones && i % 2 == 1 ? BassStepKind::PassingTone : BassStepKind::Root;
        line.push_back(line_note(i * 60 + 5, pitches[i % 8], role, 10));
    }
    return line;
}

// Source "a" (one bar) played three times.
const std::vector<sequencer::PerformedPart> three_plays = {performed("A", "a", 0, 3840, 0),
                                                           performed("A", "a", 3840, 3840, 1),
                                                           performed("A", "a", 7680, 3840, 2)};

std::map<std::string, std::vector<BassNote>> ceiling_of(const PlannedSections& planned) {
    std::map<std::string, std::vector<BassNote>> out;
    for (const auto& [key, plan] : planned) {
        out[key] = plan.bass;
        for (BassNote& note : out[key])
            note.duration = note.duration * 3 / 4; // only lengths may differ
    }
    return out;
}

TEST(SourceReachability, ReferenceMustBeTheWrittenLine) {
    const sequencer::Song song = testing::default_song(100.0f);
    const PlannedSections planned = {{"a", section_plan(quarter_line())}};
    auto ceiling = ceiling_of(planned);
    struct Case {
        const char* name;
        std::map<std::string, std::vector<BassNote>> reference;
        std::string error;
    };
    auto longer = ceiling;
    longer["a"].push_back(line_note(3600, 40));
    auto louder = ceiling;
    louder["a"][4].velocity = 91;
    const Case cases[] = {
        {"missing", {}, "invalid generation options: missing maximum-clock source reference"},
        {"one note more", longer,
         "invalid generation options: source a: reference changes note "
         "count"},
        {"note 4 changed", louder,
         "invalid generation options: source a: maximum clock changes "
         "written note 4"},
    };
    for (const Case& c : cases) {
        PlannedSections plans = planned;
        EXPECT_EQ(testing::error_text(check_source_reachability(song, song.tempo_bpm, three_plays,
                                                                false, plans, 130.0f, c.reference)),
                  c.error)
            << c.name;
        EXPECT_EQ(plans, planned) << c.name;
    }
}

TEST(SourceReachability, ThreePlaysShareOneWitness) {
    const sequencer::Song song = testing::default_song(100.0f);
    PlannedSections planned = {{"a", section_plan(quarter_line())}};
    const PlannedSections before = planned;
    auto result = check_source_reachability(song, song.tempo_bpm, three_plays, false, planned,
                                            130.0f, ceiling_of(planned));
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_TRUE(result->report.empty());
    ASSERT_EQ(result->bass.size(), 24u);
    EXPECT_EQ(result->bass[8].tick, 3840u);
    EXPECT_EQ(result->bass[8].section_id, "performance-section:A:2");
    EXPECT_EQ(result->bass[23].tick, 7680u + 7 * 480);
    for (std::size_t i = 0; i < 24; ++i)
        EXPECT_EQ(result->bass[i].pitch, quarter_line()[i % 8].pitch) << i;
    EXPECT_EQ(planned, before);
}

TEST(SourceReachability, NoRealisationChangesNoPlan) {
    const sequencer::Song song = testing::default_song(100.0f);
    PlannedSections planned = {{"a", section_plan(hurried_line(false))}};
    const PlannedSections before = planned;
    auto result = check_source_reachability(song, song.tempo_bpm, three_plays, false, planned,
                                            120.0f, ceiling_of(planned));
    ASSERT_FALSE(result.has_value());
    // No lock kept the line from a witness: the refusal says so.
    EXPECT_EQ(result.error().kind, AccompanimentError::Kind::InvalidOptions);
    const std::string prefix = "invalid generation options: source-canonical bass admission has "
                               "no common witness after ";
    EXPECT_EQ(result.error().message().substr(0, prefix.size()), prefix);
    EXPECT_EQ(planned, before);
}

TEST(SourceReachability, OmissionsChosenAtTheCeilingHoldAtTheSongTempo) {
    const sequencer::Song song = testing::default_song(100.0f);
    const PlannedSections written = {{"a", section_plan(hurried_line(true))}};
    PlannedSections planned = written;
    auto result = check_source_reachability(song, song.tempo_bpm, three_plays, false, planned,
                                            120.0f, ceiling_of(planned));
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result->report,
              (std::vector<std::string>{
                  "Bass source a: omitted 2 weak source ornaments (first indices [7, 15]) for a "
                  "common linked-copy fingering; required arrivals remain present."}));
    EXPECT_EQ(planned.at("a").bass.size(), 14u);
    EXPECT_EQ(result->bass.size(), 42u);

    PlannedSections again = written;
    auto second = check_source_reachability(song, song.tempo_bpm, three_plays, false, again, 120.0f,
                                            ceiling_of(again));
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, *result);
    EXPECT_EQ(again, planned);
}

TEST(SourceReachability, PreservedSourcesAreNeverRepaired) {
    const sequencer::Song song = testing::default_song(100.0f);
    AccompanimentPlan locked = section_plan(hurried_line(true));
    locked.options.bass_locked = true;
    AccompanimentPlan family_style = section_plan(hurried_line(true));
    family_style.manifest->engine.catalog_recipe.reset();
    family_style.manifest->recipe_revision = 3;
    for (const AccompanimentPlan& plan : {locked, family_style}) {
        PlannedSections planned = {{"a", plan}};
        auto result = check_source_reachability(song, song.tempo_bpm, three_plays, false, planned,
                                                120.0f, ceiling_of(planned));
        ASSERT_TRUE(result.has_value()) << result.error().message();
        EXPECT_TRUE(result->report.empty());
        EXPECT_EQ(planned.at("a"), plan);
        EXPECT_FALSE(source_bass_of_plan(plan, {}).editable);
    }
    EXPECT_TRUE(source_bass_of_plan(section_plan({}), {}).editable);
}

TEST(SourceReachability, TouchShapesTheWrittenBack) {
    const sequencer::Song song = testing::default_song(100.0f);
    PlannedSections planned = {{"a", section_plan(quarter_line())}};
    planned.at("a").options.bass_hand = bass_touch_muted;
    auto result = check_source_reachability(song, song.tempo_bpm, three_plays, false, planned,
                                            130.0f, ceiling_of(planned));
    ASSERT_TRUE(result.has_value()) << result.error().message();
    ASSERT_EQ(planned.at("a").bass.size(), 8u);
    EXPECT_NE(planned.at("a").bass, quarter_line());
    for (std::size_t i = 0; i < 24; ++i)
        EXPECT_EQ(result->bass[i].duration, planned.at("a").bass[i % 8].duration) << i;
}

TEST(SourceReachability, HandShiftAndReportLine) {
    const sequencer::Song song = testing::default_song(120.0f);
    FretCandidate from;
    from.fret = 5;
    from.hand_position = 3;
    FretCandidate to;
    to.hand_position = 7;
    EXPECT_EQ(hand_shift_ticks(song, song.tempo_bpm, 18, from, to), 139u);
    from.fret = 0;
    EXPECT_EQ(hand_shift_ticks(song, song.tempo_bpm, 18, from, to), 0u);

    std::vector<std::uint64_t> omitted;
    for (std::uint64_t i = 0; i < 20; ++i)
        omitted.push_back(3 * i);
    EXPECT_EQ(omitted_ornaments_line("verse", omitted),
              "Bass source verse: omitted 20 weak source ornaments (first indices [0, 3, 6, 9, "
              "12, 15, 18, 21, 24, 27, 30, 33, 36, 39, 42, 45]) for a common linked-copy "
              "fingering; required arrivals remain present.");
    EXPECT_FALSE(omitted_ornaments_line("verse", {}).has_value());
}

// A connected touch holds each note into the next attack less the time the fretting hand needs
// to move to the next note's position, the longest any play of it needs: 18 ms per position for
// the electric hands, 28 ms for the acoustic one, whose shorter reach moves more often; a synth
// bass has no hand to move. A note that needs no shift connects to 97 % of the gap (465 ticks);
// the section's last note has no next attack to reach.
TEST(SourceReachability, ConnectedTouchLeavesEachNoteItsOwnHandShift) {
    const sequencer::Song song = testing::default_song(100.0f);
    const std::uint8_t pitches[] = {29, 29, 37, 49, 41, 29, 37, 49};
    std::vector<BassNote> line;
    for (std::size_t i = 0; i < 8; ++i)
        line.push_back(line_note(i * 480, pitches[i], BassStepKind::Root, 100));
    const std::vector<sequencer::PerformedPart> one_play = {performed("A", "a", 0, 3840, 0)};
    struct Case {
        BassInstrumentFamily family;
        std::array<base::Tick, 8> durations;
    };
    // At 100 BPM one tick is 0.625 ms: two electric positions are 58 ticks; one, two and three
    // acoustic positions are 45, 90 and 135 ticks.
    const Case cases[] = {
        {BassInstrumentFamily::Finger, {465, 465, 422, 422, 465, 465, 422, 100}},
        {BassInstrumentFamily::Pick, {465, 465, 422, 422, 465, 465, 422, 100}},
        {BassInstrumentFamily::Acoustic, {465, 435, 390, 345, 465, 435, 390, 100}},
        {BassInstrumentFamily::Synth, {465, 465, 465, 465, 465, 465, 465, 100}},
    };
    for (const Case& c : cases) {
        PlannedSections planned = {{"a", section_plan(line)}};
        planned.at("a").timbre->bass.family = static_cast<std::uint8_t>(c.family);
        planned.at("a").options.bass_hand = bass_touch_connected;
        auto result = check_source_reachability(song, song.tempo_bpm, one_play, true, planned,
                                                100.0f, ceiling_of(planned));
        ASSERT_TRUE(result.has_value()) << result.error().message();
        const auto& bass = planned.at("a").bass;
        ASSERT_EQ(bass.size(), 8u);
        ASSERT_EQ(result->bass.size(), 8u);
        for (std::size_t i = 0; i < 8; ++i) {
            const std::string at = std::string(debug_name(c.family)) + " note " + std::to_string(i);
            EXPECT_EQ(bass[i].pitch, pitches[i]) << at;
            EXPECT_EQ(bass[i].duration, c.durations[i]) << at;
            // Only a note that fills nine tenths of the gap or more plays legato.
            EXPECT_EQ(bass[i].articulation == BassArticulation::Legato, c.durations[i] >= 432)
                << at;
            EXPECT_EQ(result->bass[i].duration, c.durations[i]) << at;
        }
    }
}

// A note's hand shift is the longest move to the next note of its own source in any play of it.
// Where two sources meet, here "b" (a preserved source, played as written, high on the neck)
// coming in while "a" still plays so that their notes alternate, the move from a note of "a" to
// the note of "b" after it is no shift of "a" and must not shorten it.
TEST(SourceReachability, HandShiftsAreNotMeasuredAcrossASeamBetweenTwoSources) {
    const sequencer::Song song = testing::default_song(100.0f);
    std::vector<BassNote> a;
    std::vector<BassNote> b;
    for (std::size_t i = 0; i < 8; ++i) {
        a.push_back(line_note(i * 480, 29, BassStepKind::Root, 100));
        b.push_back(line_note(i * 480, 55, BassStepKind::Root, 100));
    }
    const std::vector<sequencer::PerformedPart> overlapping = {performed("A", "a", 0, 3840, 0),
                                                               performed("B", "b", 2160, 3840, 0)};
    PlannedSections planned = {{"a", section_plan(a)}, {"b", section_plan(b)}};
    for (auto& [key, plan] : planned)
        plan.options.bass_hand = bass_touch_connected;
    planned.at("b").manifest->engine.catalog_recipe.reset();
    auto result = check_source_reachability(song, song.tempo_bpm, overlapping, true, planned,
                                            100.0f, ceiling_of(planned));
    ASSERT_TRUE(result.has_value()) << result.error().message();
    const auto& touched = planned.at("a").bass;
    ASSERT_EQ(touched.size(), 8u);
    // Notes 4 to 6 of "a" are each followed by a note of "b" wherever "a" is played: no move of
    // their own is measured, and each reaches 97 % into its next attack.
    for (std::size_t i = 4; i < 7; ++i) {
        EXPECT_EQ(touched[i].duration, 465u) << "note " << i;
        EXPECT_EQ(touched[i].articulation, BassArticulation::Legato) << "note " << i;
    }
    EXPECT_EQ(touched[7].duration, 100u) << "the last note has no next attack";
}

} // namespace
} // namespace arranger
