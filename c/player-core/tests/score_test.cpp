/*
 * Checks finalize_score, the queries on a score, the notes picked for export and the texts of
 * audio file errors. The score_of helper here leaves its score raw, so a test that needs sorted
 * notes, note events, pedal marks or longest_note has to call finalize_score first, which changes
 * the score in place. The shape lookup, region comparison and export tests run on raw scores.
 */
#include <gtest/gtest.h>

#include "player/audio_file_error.hpp"
#include "player/parts/score.hpp"
#include "player/stream/export_notes.hpp"

namespace {

using namespace player;

ScoreNote note(Tick start, Tick end, std::uint8_t pitch, std::uint8_t lane = 0,
               std::uint8_t velocity = 90) {
    // The values are positional, so their order has to follow the order of ScoreNote's members.
    return ScoreNote{std::nullopt, start, end, std::nullopt, std::nullopt, pitch,
                     velocity,     lane,  0};
}

PreparedScore score_of(PartRole role, std::vector<ScoreNote> notes,
                       std::vector<ScoreEvent> events = {}) {
    PreparedScore s;
    s.role = role;
    s.length = 3840;
    s.notes = std::move(notes);
    s.events = std::move(events);
    return s;
}

TEST(FinalizeScore, CutsSortsAndAddsEvents) {
    PreparedScore s =
        score_of(PartRole::Drums,
                 {note(960, 2000, 38), note(0, 5000, 36), note(0, 300, 36, 1), note(480, 1500, 36)},
                 {{ScoreEventKind::PedalDown, std::nullopt, 480}});
    ASSERT_TRUE(finalize_score(s));
    // Same key and start: only the last in (start, lane, pitch) order survives; an overlap ends
    // at the next onset of its key.
    ASSERT_EQ(s.notes.size(), 3u);
    // The two hits of 36 at tick 0 differ in lane, and lane 1 sorts last, so the 300-tick one
    // stays and the 5000-tick one goes.
    EXPECT_EQ(s.notes[0], note(0, 300, 36, 1));
    EXPECT_EQ(s.notes[1], note(480, 1500, 36));
    EXPECT_EQ(s.notes[2], note(960, 2000, 38));
    // 2000 - 960 = 1040, just ahead of 1500 - 480 = 1020; the dropped 5000-tick hit doesn't count.
    EXPECT_EQ(s.longest_note, 1040u);
    // Note events carry the index of their note in the sorted list, so reordering the notes
    // afterwards would break them. Events run in tick order, and at tick 480 the note-on comes
    // before the pedal.
    const std::vector<ScoreEvent> events = {
        {ScoreEventKind::NoteOn, 0, 0},    {ScoreEventKind::NoteOff, 0, 300},
        {ScoreEventKind::NoteOn, 1, 480},  {ScoreEventKind::PedalDown, std::nullopt, 480},
        {ScoreEventKind::NoteOn, 2, 960},  {ScoreEventKind::NoteOff, 1, 1500},
        {ScoreEventKind::NoteOff, 2, 2000}};
    EXPECT_EQ(s.events, events);
    EXPECT_EQ(s.pedal, (std::vector<PedalMark>{{480, true}}));
}

TEST(FinalizeScore, GuitarKeysIncludeTheString) {
    PreparedScore s = score_of(PartRole::Guitar, {note(0, 960, 52, 1), note(0, 960, 52, 2)});
    ASSERT_TRUE(finalize_score(s));
    EXPECT_EQ(s.notes.size(), 2u); // the same pitch on two strings rings on both
    // For a guitar the lane is the string, and 6 is out of range.
    PreparedScore bad = score_of(PartRole::Guitar, {note(0, 960, 52, 6)});
    const auto r = finalize_score(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Invalid string");
}

TEST(FinalizeScore, RefusesNotesOffTheClock) {
    // Each note breaks one rule: pitch goes up to 127, velocity runs from 1 to 127, and a start
    // must lie before the score's length, so 3840 is one tick too late.
    for (const ScoreNote& bad :
         {note(0, 10, 128), note(0, 10, 60, 0, 0), note(0, 10, 60, 0, 128), note(3840, 3900, 60)}) {
        PreparedScore s = score_of(PartRole::Keys, {bad});
        const auto r = finalize_score(s);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), "Invalid note on the performance clock");
    }
    // Every note gone: events keep the pedal and cut events, longest 0.
    PreparedScore empty =
        score_of(PartRole::Keys, {note(100, 100, 60)}, {{ScoreEventKind::Cut, std::nullopt, 10}});
    // A note of zero length is dropped without an error, unlike the notes above.
    ASSERT_TRUE(finalize_score(empty));
    EXPECT_TRUE(empty.notes.empty());
    EXPECT_EQ(empty.longest_note, 0u);
    EXPECT_EQ(empty.events.size(), 1u);
    // A cut also counts as a pedal release, so it leaves a mark with the pedal up.
    EXPECT_EQ(empty.pedal, (std::vector<PedalMark>{{10, false}}));
}

TEST(PreparedScoreQueries, PedalAndShapes) {
    PreparedScore s = score_of(PartRole::Keys, {},
                               {{ScoreEventKind::PedalDown, std::nullopt, 100},
                                {ScoreEventKind::PedalUp, std::nullopt, 200}});
    ASSERT_TRUE(finalize_score(s));
    EXPECT_FALSE(pedal_down_at(s, 100.0)); // a mark at the tick is not yet in force
    EXPECT_TRUE(pedal_down_at(s, 100.5));
    // The release at 200 follows the same rule as the press: it takes effect only after its own
    // tick, so the pedal is still down here.
    EXPECT_TRUE(pedal_down_at(s, 200.0));
    EXPECT_FALSE(pedal_down_at(s, 5000.0));
    EXPECT_FALSE(pedal_down_at(s, 0.0));

    PreparedScore g = score_of(PartRole::Guitar, {});
    g.shapes = {GuitarShape{0, 960}, GuitarShape{1920, 3840}};
    g.shapes[1].strings[0] = {true, 3};
    // Positions are in beats of 960 ticks and wrap around the score's 3840: 0.5 is tick 480, 4.5
    // is 4320 - 3840 = 480 again, and -1.5 is -1440 + 3840 = 2400, inside the second shape.
    EXPECT_EQ(guitar_shape_at(g, 0.5)->end, 960u);
    EXPECT_FALSE(guitar_shape_at(g, 1.5)); // a gap
    EXPECT_EQ(guitar_shape_at(g, 2.5)->strings[0].fret, 3);
    EXPECT_EQ(guitar_shape_at(g, 4.5)->end, 960u); // past the end wraps to the start
    EXPECT_EQ(guitar_shape_at(g, -1.5)->start, 1920u);
    for (const double odd :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        EXPECT_EQ(guitar_shape_at(g, odd)->start, 0u); // read as tick 0
}

TEST(PreparedScoreQueries, RegionComparison) {
    PreparedScore a = score_of(PartRole::Bass, {note(0, 100, 40), note(1920, 2000, 43)});
    PreparedScore b = a;
    b.notes[0].velocity = 20;
    b.notes[0].end = 900;
    EXPECT_FALSE(scores_differ_in_region(a, b, std::nullopt)); // durations, velocities ignored
    // This note starts at 1920, the first tick of beat 2, so the window 0 to 2 ends just before it
    // and 2 to 4 begins with it.
    b.notes[1].pitch = 45;
    EXPECT_TRUE(scores_differ_in_region(a, b, std::nullopt));
    EXPECT_FALSE(scores_differ_in_region(a, b, BeatWindow{0, 2}));
    EXPECT_TRUE(scores_differ_in_region(a, b, BeatWindow{2, 4}));
    b = a;
    // An eighth of a quarter is 960 / 8 = 120 ticks, so the limit is 60 and a shift of 59 stays
    // inside it.
    b.notes[0].start = 59; // under half an eighth of a quarter away: the same onset
    EXPECT_FALSE(scores_differ_in_region(a, b, std::nullopt));
    // A window where a has no note: no difference whatever b holds.
    EXPECT_FALSE(scores_differ_in_region(a, score_of(PartRole::Bass, {note(1000, 1100, 50)}),
                                         BeatWindow{1, 2}));
    b = a;
    b.chords = {{"Am7", 0, 3840}};
    // This window holds no note of a either, yet the chord difference counts, so the lack of notes
    // must not end the comparison before the chords are looked at.
    EXPECT_TRUE(scores_differ_in_region(a, b, BeatWindow{1, 2}));
    b = a;
    b.role = PartRole::Keys;
    EXPECT_TRUE(scores_differ_in_region(a, b, std::nullopt));
}

TEST(ExportNotes, GuitarTakesOneString) {
    const PreparedScore g = score_of(PartRole::Guitar, {note(0, 10, 40, 0), note(0, 10, 45, 1)});
    // For a guitar the second argument picks the string, leaving just the 45; for a bass it has no
    // effect and both notes come out.
    EXPECT_EQ(collect_export_notes(g, 1), (std::vector<ExportNote>{{0, 10, 45, 90}}));
    const PreparedScore b = score_of(PartRole::Bass, {note(0, 10, 40, 0), note(0, 10, 45, 1)});
    EXPECT_EQ(collect_export_notes(b, 1).size(), 2u);
}

TEST(AudioFileError, Texts) {
    using E = AudioFileError;
    // In LimitExceeded the value found comes before the limit, and the text prints them in that
    // order.
    const struct {
        E error;
        const char* text;
    } cases[] = {
        {E{E::Io{"No such file or directory"}}, "io error: No such file or directory"},
        {E{E::Decode{"bad header"}}, "decode failed: bad header"},
        {E{E::Encode{"disk full"}}, "encode failed: disk full"},
        {E{E::UnsupportedChannelLayout{"5.1"}}, "unsupported channel layout: 5.1"},
        {E{E::InvalidInput{"no frames"}}, "invalid input: no frames"},
        {E{E::LimitExceeded{"frames", 12, 10}}, "audio frames exceeds its limit (12 > 10)"},
        {E{E::AllocationFailed{"render buffer", 4096}},
         "audio allocation failed for render buffer (4096 bytes requested)"},
        {E{E::BackendUnavailable{"no encoder"}}, "backend unavailable: no encoder"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.error.message(), c.text);
}

} // namespace
