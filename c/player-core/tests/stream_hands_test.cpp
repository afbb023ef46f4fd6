/*
 * Checks how the hands, the record of which notes and pedal a part is holding, follow single score
 * events and jumps to another position. apply_part_event takes an event kind, a note index and a
 * block offset, updates the slots, plays the instrument and posts what happened to the context.
 * resync_hands instead compares what is held with what the score has sounding at a tick and posts
 * only the differences. Expected event lists are compared in order, since the order of pedal and
 * note events decides what keeps ringing.
 */
#include <gtest/gtest.h>

#include <variant>
#include <vector>

#include "player/stream/hands.hpp"
#include "stream_fixtures.hpp"

namespace {

using namespace stream_test;

PendingEvent on(std::uint64_t time, std::uint8_t channel, std::uint8_t key,
                std::uint8_t velocity = 100) {
    return {time, channel, PendingKind::NoteOn, key, velocity};
}
PendingEvent off(std::uint64_t time, std::uint8_t channel, std::uint8_t key) {
    return {time, channel, PendingKind::NoteOff, key, 0};
}
// A sustain event carries the pedal state, 0 or 1, in the field that holds the key for notes.
PendingEvent sustain(std::uint64_t time, std::uint8_t channel, std::uint8_t state) {
    return {time, channel, PendingKind::Sustain, state, 0};
}

TEST(Hands, OverlappingNotesOnOneStringReplaceEachOther) {
    auto score = score_of(PartRole::Guitar, {note(0, 960, 52, 2), note(480, 1920, 55, 2)});
    PreparedInstrument guitar = font_instrument(PartRole::Guitar);
    Hands hands;
    InsertBlockContext q;
    apply_part_event(hands, guitar, *score, ScoreEventKind::NoteOn, 0, 1, &q);
    apply_part_event(hands, guitar, *score, ScoreEventKind::NoteOn, 1, 2, &q);
    // Note 0 no longer holds the string, so its late note-off must do nothing; acting on it would
    // cut off note 1, which plays in the same slot.
    apply_part_event(hands, guitar, *score, ScoreEventKind::NoteOff, 0, 3, &q);
    EXPECT_EQ(events_of(q), (std::vector<PendingEvent>{on(1, 3, 52), off(2, 3, 52), on(2, 3, 55)}));
    ASSERT_TRUE(hands.slots[2].note);
    EXPECT_EQ(hands.slots[2].note->pitch, 55);
}

// How much sound follows the end of a bass note with a lift, ended either way.
float tail_after(bool own_note_off) {
    // Both notes use string 1 and key 40, and only the first has a lift, so any noise can come
    // from that note alone.
    auto score = score_of(PartRole::Bass,
                          {note(0, 960, 40, 1, 100, 3), note(960, 1920, 40, 1, 100, std::nullopt)});
    PreparedInstrument bass = font_instrument(PartRole::Bass);
    Hands hands;
    apply_part_event(hands, bass, *score, ScoreEventKind::NoteOn, 0, 0, nullptr);
    if (own_note_off) {
        apply_part_event(hands, bass, *score, ScoreEventKind::NoteOff, 0, 0, nullptr);
    } else {
        // The replacing note has no lift, so its own end adds no noise either.
        apply_part_event(hands, bass, *score, ScoreEventKind::NoteOn, 1, 0, nullptr);
        apply_part_event(hands, bass, *score, ScoreEventKind::NoteOff, 1, 0, nullptr);
    }
    std::vector<float> l(24000), r(24000);
    render_instrument(bass, l, r);
    // Measures the last 4800 of the 24000 frames, when the released note itself has faded below
    // the 1e-4 the replaced case allows; what is left is the release noise.
    return peak_of(std::vector<float>(l.end() - 4800, l.end()));
}

TEST(Hands, ReleaseNoiseOnlyWhenANoteEndsByItsOwnNoteOff) {
    EXPECT_GT(tail_after(true), 0.01f);
    EXPECT_LT(tail_after(false), 1e-4f);
}

TEST(Hands, ResyncIntoAChordStrikesExactlyWhatSounds) {
    auto score = score_of(PartRole::Keys, {
                                              note(0, 1920, 60),   // sounds through 960
                                              note(0, 960, 64),    // ends at 960: not struck
                                              note(480, 1440, 67), // sounds
                                              note(960, 1920, 71), // starts at 960: the cursor's
                                          });
    PreparedInstrument piano = piano_instrument();
    Hands hands;
    InsertBlockContext q;
    // A note is struck if it starts before tick 960 and ends after it. One that starts exactly
    // there is left to the cursor, whose own note-on would otherwise strike it twice.
    resync_hands(hands, piano, *score, 960.0, &q);
    EXPECT_EQ(events_of(q), (std::vector<PendingEvent>{on(0, 7, 60), on(0, 7, 67)}));
}

TEST(Hands, ResyncWithinASustainedPassageChangesNothing) {
    auto score = score_of(PartRole::Keys, {note(0, 3840, 60), note(0, 3840, 64)}, 3840,
                          {{ScoreEventKind::PedalDown, std::nullopt, 0}});
    PreparedInstrument piano = piano_instrument();
    Hands hands;
    // Starting from empty hands, this strikes both notes and puts the pedal down; no context is
    // given because only the second resync is examined.
    resync_hands(hands, piano, *score, 100.0, nullptr);
    ASSERT_EQ(hands.pedal, 1);
    InsertBlockContext q;
    resync_hands(hands, piano, *score, 2000.0, &q);
    EXPECT_EQ(q.count, 0u);
    EXPECT_EQ(hands.pedal, 1);
    // On keys the slot index is the pitch.
    EXPECT_TRUE(hands.slots[60].note && hands.slots[64].note);
}

TEST(Hands, ResyncLiftsThePedalBeforeReleasing) {
    auto score = score_of(PartRole::Keys, {note(0, 960, 60), note(960, 1920, 62)}, 3840,
                          {{ScoreEventKind::PedalDown, std::nullopt, 0},
                           {ScoreEventKind::PedalUp, std::nullopt, 1000},
                           {ScoreEventKind::PedalDown, std::nullopt, 1100}});
    PreparedInstrument piano = piano_instrument();
    Hands hands;
    resync_hands(hands, piano, *score, 100.0, nullptr);
    InsertBlockContext q;
    // The pedal is down at tick 100 and again at 1500, yet it is lifted and pressed anew: with it
    // down, the released 60 would keep ringing under 62.
    resync_hands(hands, piano, *score, 1500.0, &q);
    EXPECT_EQ(events_of(q), (std::vector<PendingEvent>{sustain(0, 7, 0), off(0, 7, 60),
                                                       on(0, 7, 62), sustain(0, 7, 1)}));
}

TEST(Hands, DrumResyncKeepsAndReleasesButNeverStrikes) {
    // At tick 500 the three notes cover the three cases: 36 is held and still sounds, 38 is held
    // but ended at 200, and 42 sounds but was never struck.
    auto score = score_of(PartRole::Drums,
                          {note(0, 1000, 36, 36), note(0, 200, 38, 38), note(100, 1000, 42, 42)});
    PreparedInstrument kit = silent_instrument(PartRole::Drums);
    Hands hands;
    apply_part_event(hands, kit, *score, ScoreEventKind::NoteOn, 0, 0, nullptr);
    apply_part_event(hands, kit, *score, ScoreEventKind::NoteOn, 1, 0, nullptr);
    InsertBlockContext q;
    resync_hands(hands, kit, *score, 500.0, &q);
    EXPECT_EQ(events_of(q), (std::vector<PendingEvent>{off(0, 9, 38)}));
    EXPECT_TRUE(hands.slots[36].note);
    // A drum that should sound but is not held stays unstruck, since a hit in the middle of its
    // note would be heard at the wrong time.
    EXPECT_FALSE(hands.slots[42].note);
}

// The part's pedal reaches the piano itself, so released keys keep ringing only while it is down.
TEST(Hands, ThePedalGoesDownAndUpOnThePiano) {
    PreparedInstrument piano = piano_instrument();
    // A reference into the instrument and not a copy, so the checks below see the pedal change.
    const auto& synth = std::get<PianoInstrument>(piano.voice).synth;
    Hands hands;
    InsertBlockContext q;
    set_sustain_pedal(hands, 1, piano, 0, &q);
    EXPECT_TRUE(synth.pedal);
    set_sustain_pedal(hands, 0, piano, 10, &q);
    EXPECT_FALSE(synth.pedal);
    EXPECT_EQ(events_of(q), (std::vector<PendingEvent>{sustain(0, 7, 1), sustain(10, 7, 0)}));
}

TEST(Hands, PedalRepeatsPostNothingAndCutsReleaseEverything) {
    auto score = score_of(PartRole::Keys, {note(0, 960, 60), note(0, 960, 64)});
    PreparedInstrument piano = piano_instrument();
    Hands hands;
    InsertBlockContext q;
    // The hands start with the pedal up, so asking for 0 changes nothing and posts nothing.
    set_sustain_pedal(hands, 0, piano, 0, &q);
    EXPECT_EQ(q.count, 0u);
    apply_part_event(hands, piano, *score, ScoreEventKind::PedalDown, 0, 1, &q);
    apply_part_event(hands, piano, *score, ScoreEventKind::PedalDown, 0, 2, &q);
    apply_part_event(hands, piano, *score, ScoreEventKind::NoteOn, 0, 3, &q);
    apply_part_event(hands, piano, *score, ScoreEventKind::NoteOn, 1, 3, &q);
    // The cut lifts the pedal before the note-offs, so the released keys do not go on ringing. The
    // repeated pedal-down at offset 2 is missing from the list, as the pedal was already down.
    apply_part_event(hands, piano, *score, ScoreEventKind::Cut, 0, 9, &q);
    EXPECT_EQ(events_of(q),
              (std::vector<PendingEvent>{sustain(1, 7, 1), on(3, 7, 60), on(3, 7, 64),
                                         sustain(9, 7, 0), off(9, 7, 60), off(9, 7, 64)}));
    EXPECT_EQ(hands.pedal, 0);
    for (const HandSlot& slot : hands.slots)
        EXPECT_FALSE(slot.note);
}

} // namespace
