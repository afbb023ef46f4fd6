/*
 * Shapes bass notes in the kick-lock, muted and connected modes and checks the results against
 * worked numbers. The section form is mostly reached through the helper touched, which takes its
 * notes by value and returns the edited copy; the plan form reads its mode from the plan's
 * bass_hand option and edits the plan in place. Both limit a connected note by the time the hand
 * needs to shift, given per note key in the section form and derived from the fingering in the
 * plan form. The plan form also validates the plan it has shaped.
 */
#include <gtest/gtest.h>

#include <vector>

#include "arranger/band/bass_touch.hpp"
#include "arranger/band/validation/plan.hpp"
#include "band_fixtures.hpp"

namespace arranger {
namespace {

using testing::default_song;

BassNote note(base::Tick tick, base::Tick duration = 960, std::uint8_t velocity = 100,
              BassArticulation articulation = BassArticulation::Finger, bool accent = false) {
    BassNote n;
    n.tick = tick;
    n.duration = duration;
    n.pitch = 45;
    n.velocity = velocity;
    n.articulation = articulation;
    n.accent = accent;
    return n;
}

DrumHit kick(base::Tick tick) {
    DrumHit hit;
    hit.tick = tick;
    hit.kit_piece = KitPiece::Kick;
    hit.velocity = 90;
    return hit;
}

std::vector<BassNote> touched(std::vector<BassNote> notes, std::uint8_t mode,
                              const std::vector<DrumHit>& drums = {},
                              const SectionTransitionWitness& witness = {}) {
    apply_section_bass_touch(default_song(120.0f), 120.0f, 0, notes, drums, mode, witness);
    return notes;
}

// A locked note gets an accent and goes from velocity 100 to 111; from 120 it stops at the MIDI
// maximum, 127. An unlocked note goes from 100 to 88, with 1 as the floor, and keeps 3/5 of its
// length: 960 becomes 576 and 10 becomes 6. For a 1-tick note that share rounds down to 0, so the
// length is held at 1.
TEST(BassTouch, KickLockWindowIs28MsAtTheSongTempo) {
    // 960 x 120 x 0.028 / 60 = 53.76: W = 54 ticks.
    const struct {
        const char* name;
        BassNote in;
        base::Tick duration;
        std::uint8_t velocity;
        bool accent;
    } cases[] = {
        {"54 after the kick", note(1014), 960, 111, true},
        {"54 before the kick", note(906), 960, 111, true},
        {"55 after the kick", note(1015), 576, 88, false},
        {"locked 120", note(960, 960, 120), 960, 127, true},
        {"unlocked 10", note(2000, 10, 10), 6, 1, false},
        {"unlocked 1-tick note", note(2000, 1, 100), 1, 88, false},
    };
    for (const auto& c : cases) {
        // The later kick comes first, so finding the one at 960 cannot rest on ascending order.
        // The note at 2000 is 1000 ticks from one kick and 1040 from the other, and is unlocked.
        const auto out = touched({c.in}, bass_touch_kick_lock, {kick(3000), kick(960)});
        EXPECT_EQ(out[0].duration, c.duration) << c.name;
        EXPECT_EQ(out[0].velocity, c.velocity) << c.name;
        EXPECT_EQ(out[0].accent, c.accent) << c.name;
    }
}

// Three separate things exempt a note: a ghost step kind, a missing pitch, or a ghost
// articulation. The fourth note has none of them and shows that the mode did act in this call.
TEST(BassTouch, OnlyPitchedNonGhostNotesAreShaped) {
    BassNote ghost_step = note(0);
    ghost_step.step_kind = BassStepKind::GhostNote;
    BassNote rest = note(960);
    rest.pitch.reset();
    const std::vector<BassNote> in{ghost_step, rest, note(1920, 960, 100, BassArticulation::Ghost),
                                   note(2880)};
    // No kick at all: every shaped note is shortened and softened.
    const auto out = touched(in, bass_touch_kick_lock);
    EXPECT_EQ(out[0], in[0]);
    EXPECT_EQ(out[1], in[1]);
    EXPECT_EQ(out[2], in[2]);
    EXPECT_EQ(out[3].duration, 576u);
    EXPECT_EQ(out[3].velocity, 88);
}

// Muting takes a plain note from velocity 100 to 92 and stops at 1 for a velocity of 5. The
// picked, accented note keeps its articulation and comes out louder, at 104, and its length stays
// at 1 tick where a share of it would round down to 0.
TEST(BassTouch, MutedNotesAreShortAndPalmMuted) {
    const auto out =
        touched({note(0), note(960, 1, 100, BassArticulation::Pick, true), note(1920, 960, 5)},
                bass_touch_muted);
    EXPECT_EQ(out[0].duration, 384u); // 576 capped at 2 x 960 / 5
    EXPECT_EQ(out[0].articulation, BassArticulation::PalmMute);
    EXPECT_EQ(out[0].velocity, 92);
    EXPECT_EQ(out[1].duration, 1u);
    EXPECT_EQ(out[1].articulation, BassArticulation::Pick);
    EXPECT_EQ(out[1].velocity, 104);
    EXPECT_EQ(out[2].velocity, 1);
}

// The expected 465 is 31/32 of the 480 ticks between attacks, so a small gap remains before the
// next note. The plain note turns Legato at that length; the picked one gets the same length but
// keeps Pick.
TEST(BassTouch, ConnectedNotesReachIntoTheNextAttack) {
    const auto out =
        touched({note(0, 200), note(480, 200, 100, BassArticulation::Pick, true), note(960, 200)},
                bass_touch_connected);
    EXPECT_EQ(out[0].articulation, BassArticulation::Legato);
    EXPECT_EQ(out[0].duration, 465u);
    EXPECT_EQ(out[0].velocity, 93);
    EXPECT_EQ(out[1].articulation, BassArticulation::Pick);
    EXPECT_EQ(out[1].duration, 465u);
    EXPECT_EQ(out[1].velocity, 98);
    // The last note has no next note.
    EXPECT_EQ(out[2].duration, 200u);

    // The song's chords are 3840 ticks long, so 3900 falls in the next one. In the second row the
    // first note ends at 200, and 1161 - 200 = 961 is one tick more than a quarter. Whole notes
    // are compared, so velocity and articulation must stay as well.
    const struct {
        const char* name;
        std::vector<BassNote> in;
    } untouched[] = {
        {"next in another chord", {note(3600, 200), note(3900, 200)}},
        {"more than a quarter after the end", {note(0, 200), note(1161, 200)}},
        {"same tick", {note(480, 200), note(480, 200)}},
    };
    for (const auto& c : untouched)
        EXPECT_EQ(touched(c.in, bass_touch_connected), c.in) << c.name;
    BassNote rest = note(480, 200);
    rest.pitch.reset();
    EXPECT_EQ(touched({note(0, 200), rest}, bass_touch_connected)[0].duration, 200u);
}

TEST(BassTouch, SectionShiftsShortenTheRoom) {
    SectionTransitionWitness witness;
    witness.source_id = "a";
    // The keys run parallel to the notes, and a shift is looked up by source id and key together.
    // Key 9 has an entry only under "b", so the third note of source "a" keeps its full interval.
    witness.keys = {7, 8, 9};
    witness.shifts[{"a", 7}] = 100;
    witness.shifts[{"a", 8}] = 900;
    witness.shifts[{"b", 9}] = 1;
    const auto out = touched({note(0, 200), note(480, 200), note(960, 200), note(1440, 200)},
                             bass_touch_connected, {}, witness);
    // The length is the smaller of 31/32 of the interval and the room: 465 against 380 gives 380.
    // The Legato limit of 432 is 9/10 of the 480-tick interval.
    EXPECT_EQ(out[0].duration, 380u); // room 480 - 100, below 432: no legato
    EXPECT_EQ(out[0].articulation, BassArticulation::Finger);
    EXPECT_EQ(out[1].duration, 200u); // the shift is longer than the interval: room 0
    EXPECT_EQ(out[2].duration, 465u); // no entry for this source
    EXPECT_EQ(out[2].articulation, BassArticulation::Legato);

    // Ticks counted from a section that starts in the second bar.
    std::vector<BassNote> notes{note(3600, 200), note(3900, 200)};
    apply_section_bass_touch(default_song(120.0f), 120.0f, 3840, notes, {}, bass_touch_connected,
                             {});
    EXPECT_EQ(notes[0].duration, 200u); // 3840 + 3900 is in the third chord
    // The next attack is now at 3840 + 3840 = 7680, exactly the end of the second chord. Of the
    // 240-tick interval, 31/32 is 232.5, rounded down to 232.
    notes = {note(3600, 200), note(3840, 200)};
    apply_section_bass_touch(default_song(120.0f), 120.0f, 3840, notes, {}, bass_touch_connected,
                             {});
    EXPECT_EQ(notes[0].duration, 232u); // an attack on the chord's end still connects
}

// A section seam inside a chord ends the connection as a chord's end does, in the section form
// and in the plan form: the note before the seam keeps its length when the next attack is past
// the seam, and an attack exactly on the seam is still reached.
TEST(BassTouch, ConnectedNotesStopAtASectionSeamInsideAChord) {
    sequencer::Song song = default_song(120.0f);
    // The seam at 1920 lies inside the first chord, which ends at 3840. An attack at 1980 is
    // therefore in the same chord, and only the section rule can stop the connection.
    song.sections = {{"a", "A", 0, 1920}, {"b", "B", 1920, song.length_ticks}};
    const struct {
        const char* name;
        base::Tick next;
        base::Tick duration;
    } cases[] = {
        {"next attack past the seam", 1980, 200},
        {"next attack on the seam", 1920, 465},
    };
    for (const auto& c : cases) {
        std::vector<BassNote> notes{note(1440, 200), note(c.next, 200)};
        apply_section_bass_touch(song, song.tempo_bpm, 0, notes, {}, bass_touch_connected, {});
        EXPECT_EQ(notes[0].duration, c.duration) << "section form, " << c.name;

        AccompanimentPlan plan = testing::small_plan();
        plan.tempo_bpm = 120.0f;
        plan.options.bass_hand = bass_touch_connected;
        plan.bass = {note(1440, 200), note(c.next, 200)};
        ASSERT_TRUE(apply_plan_bass_touch(song, song.tempo_bpm, plan, nullptr).has_value());
        EXPECT_EQ(plan.bass[0].duration, c.duration) << "plan form, " << c.name;
    }
}

AccompanimentPlan touch_plan(std::uint8_t mode) {
    AccompanimentPlan plan = testing::small_plan();
    plan.tempo_bpm = 120.0f;
    plan.options.bass_hand = mode;
    plan.bass = {note(0, 200), note(480, 200), note(960, 200)};
    return plan;
}

TEST(BassTouch, PlanFormUsesTheFingeringWitnessAndValidates) {
    const sequencer::Song song = default_song(120.0f);
    BassReachabilityWitness witness;
    witness.hand.shift_ms_per_fret = 18;
    const auto at = [](bool fretted, std::uint8_t fret) {
        FretCandidate c;
        c.fretted = fretted;
        c.fret = fret;
        return BassPlacement{0, 0, 0, c};
    };
    // Placements match the bass notes by position. Going from fret 5 to an open string at fret 0
    // counts as five frets, whereas starting from an open string, as in the second list, costs
    // nothing.
    witness.fingering.placements = {at(true, 5), at(false, 0)};

    AccompanimentPlan plan = touch_plan(bass_touch_connected);
    ASSERT_TRUE(apply_plan_bass_touch(song, song.tempo_bpm, plan, &witness).has_value());
    // 18 ms x 5 frets at 120 BPM, 960 per quarter: ceil(172.8) = 173; room 307.
    EXPECT_EQ(plan.bass[0].duration, 307u);
    EXPECT_EQ(plan.bass[0].articulation, BassArticulation::Finger);
    // The witness holds no position for note 2: room 0.
    EXPECT_EQ(plan.bass[1].duration, 200u);

    witness.fingering.placements = {at(false, 0), at(true, 5), at(true, 5)};
    plan = touch_plan(bass_touch_connected);
    ASSERT_TRUE(apply_plan_bass_touch(song, song.tempo_bpm, plan, &witness).has_value());
    EXPECT_EQ(plan.bass[0].duration, 465u); // open string: the whole interval
    EXPECT_EQ(plan.bass[1].duration, 465u); // no shift between equal frets

    plan = touch_plan(bass_touch_muted);
    plan.bass[0].velocity = 0; // shaping lifts it to 1, the rest of the plan must still hold
    // A length of zero makes the plan invalid whatever the touch does to the notes. The plan form
    // must hand back the validator's own error, and the last check rules out that both texts
    // merely report success.
    plan.length_ticks = 0;
    EXPECT_EQ(testing::error_text(apply_plan_bass_touch(song, song.tempo_bpm, plan, nullptr)),
              testing::error_text(validate_accompaniment_plan(plan)));
    EXPECT_NE(testing::error_text(validate_accompaniment_plan(plan)), "<ok>");
}

TEST(BassTouch, LockedBassOrModeZeroLeavesThePlanAlone) {
    const sequencer::Song song = default_song(120.0f);
    AccompanimentPlan locked = touch_plan(bass_touch_muted);
    locked.options.bass_locked = true;
    locked.length_ticks = 0; // invalid, but not validated
    AccompanimentPlan none = touch_plan(bass_touch_none);
    none.length_ticks = 0;
    // Looping over pointers lets the calls work on the plans themselves and not on copies. Both
    // have an invalid zero length, so success shows that validation was skipped along with the
    // shaping.
    for (AccompanimentPlan* plan : {&locked, &none}) {
        const AccompanimentPlan before = *plan;
        EXPECT_TRUE(apply_plan_bass_touch(song, song.tempo_bpm, *plan, nullptr).has_value());
        EXPECT_EQ(*plan, before);
    }
}

} // namespace
} // namespace arranger
