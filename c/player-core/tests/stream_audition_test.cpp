/*
 * Follows an audition note from request to sound: which requests are accepted, how a queued one is
 * started in a slot, when it ends, and how it is mixed into the output. Tests of rendered sound
 * push a request into the ring and then call render_audition, which starts it, counts down the
 * set's remaining frames and adds the audio to what the buffers already hold. Slot and program
 * choice is tested through start_audition_note with silent instruments, where the slots and posted
 * events show the result. A set keeps its state between blocks, so the order of the render calls
 * matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "player/stream/audition.hpp"
#include "stream_fixtures.hpp"

namespace {

using namespace stream_test;

// The defaults lie inside the limits of every role tested, so a case can vary one field and leave
// the verdict to that field alone, provided the key suits the role.
AuditionNote request(std::uint8_t key, std::uint16_t ms = 100, std::uint8_t lane = 0,
                     std::uint8_t velocity = 100) {
    return {ms, key, lane, velocity, 0};
}

// Queues one audition note, as the interface thread does.
void queue(AuditionRing& ring, const AuditionNote& note) {
    // A failed ASSERT returns from this helper only, so the calling test would carry on without
    // its note.
    ASSERT_EQ(ring.push(std::span(&note, 1)), 1u);
}

// The instrument is moved in and belongs to the set from then on; a test that needs it again has
// to make a twin.
AuditionSet set_for(PreparedInstrument instrument) {
    return AuditionSet{{}, std::move(instrument), 0, 0};
}

TEST(AuditionNote, ValidityByRole) {
    // Pairs of cases sit on both sides of each limit, and the limits are inclusive: 25 to 2500 ms,
    // velocity 1 to 127, bass keys 28 to 67, guitar 40 to 88, keys 21 to 108, drums 35 to 59. The
    // lane counts only where it means a string, 0 to 3 on bass and 0 to 5 on guitar; keys accept
    // lane 200 and drums lane 99.
    const struct {
        PartRole role;
        AuditionNote note;
        bool valid;
    } cases[] = {
        {PartRole::Bass, request(40, 24), false},
        {PartRole::Bass, request(40, 25), true},
        {PartRole::Bass, request(40, 2500), true},
        {PartRole::Bass, request(40, 2501), false},
        {PartRole::Bass, request(40, 100, 0, 0), false},
        {PartRole::Bass, request(40, 100, 0, 1), true},
        {PartRole::Bass, request(40, 100, 0, 127), true},
        {PartRole::Bass, request(40, 100, 0, 128), false},
        {PartRole::Bass, request(40, 100, 3), true},
        {PartRole::Bass, request(40, 100, 4), false},
        {PartRole::Bass, request(27), false},
        {PartRole::Bass, request(28), true},
        {PartRole::Bass, request(67), true},
        {PartRole::Bass, request(68), false},
        {PartRole::Guitar, request(39), false},
        {PartRole::Guitar, request(40, 100, 5), true},
        {PartRole::Guitar, request(40, 100, 6), false},
        {PartRole::Guitar, request(88), true},
        {PartRole::Guitar, request(89), false},
        {PartRole::Keys, request(20), false},
        {PartRole::Keys, request(21, 100, 200), true},
        {PartRole::Keys, request(108), true},
        {PartRole::Keys, request(109), false},
        {PartRole::Drums, request(34), false},
        {PartRole::Drums, request(35, 100, 99), true},
        {PartRole::Drums, request(59), true},
        {PartRole::Drums, request(60), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_valid_audition_note(c.role, c.note), c.valid)
            << int(c.role) << " key " << int(c.note.key) << " lane " << int(c.note.lane) << " ms "
            << c.note.duration_ms << " velocity " << int(c.note.velocity);
}

TEST(Audition, A25MsNoteLastsExactly1200FramesThenTwoSecondsOfTail) {
    // At 48000 frames per second, 25 ms is 25 * 48 = 1200 frames.
    AuditionSet set = set_for(font_instrument(PartRole::Bass));
    AuditionRing ring;
    queue(ring, request(40, 25));
    std::vector<float> l(96000), r(96000);
    InsertBlockContext q;
    // One frame short of the end, so the note-on is the single event posted.
    render_audition(set, ring, std::span(l).first(1199), std::span(r).first(1199), &q);
    EXPECT_EQ(q.count, 1u) << "still sounding after 1199 frames";
    render_audition(set, ring, std::span(l).first(1), std::span(r).first(1), &q);
    // The end falls on the boundary after this one-frame block, so it is posted now with offset 1,
    // the block's length, and not at offset 0 of the next block.
    EXPECT_EQ(events_of(q).back(), (PendingEvent{1, 15, PendingKind::NoteOff, 40, 0}));
    // The tail is 96000 frames long; stopping one frame before its end leaves remaining at 1.
    render_audition(set, ring, std::span(l).first(95999), std::span(r).first(95999), nullptr);
    EXPECT_EQ(set.remaining, 1u);
    // Rendering adds to the buffer, so the old tail has to be cleared before silence can be
    // checked.
    std::fill(l.begin(), l.end(), 0.0f);
    render_audition(set, ring, l, r, nullptr);
    EXPECT_EQ(set.remaining, 0u) << "reset 96000 frames after the note's end";
    // Frame 0 is still the last frame of the tail, which is why the check for silence starts at 1.
    for (std::size_t i = 1; i < l.size(); ++i)
        ASSERT_EQ(l[i], 0.0f) << "idle after the reset: " << i;
}

// The voice keeps sounding for the whole note, over the blocks of a stream: the instrument is
// only reset once the tail is over, never between blocks while a note still plays.
TEST(Audition, ANoteSoundsUntilItsEndOverManyBlocks) {
    AuditionSet set = set_for(font_instrument(PartRole::Bass));
    AuditionRing ring;
    queue(ring, request(40, 100)); // 4800 frames
    std::vector<float> l(4800), r(4800);
    for (std::size_t at = 0; at < l.size(); at += 480)
        render_audition(set, ring, std::span(l).subspan(at, 480), std::span(r).subspan(at, 480),
                        nullptr);
    float late_peak = 0.0f;
    // Only the last 800 of the 4800 frames are measured, so a note cut off at an earlier block
    // boundary would fail here.
    for (std::size_t i = 4000; i < l.size(); ++i)
        late_peak = std::max(late_peak, std::fabs(l[i]));
    EXPECT_GT(late_peak, 1e-3f);
}

// Discarding stops a sounding audition at once: its notes are gone and the next block is silent.
TEST(Audition, DiscardStopsASoundingNote) {
    AuditionSet set = set_for(font_instrument(PartRole::Bass));
    AuditionRing ring;
    // 1000 ms is 48000 frames, so the note is far from its end after the 480 frames rendered
    // below.
    queue(ring, request(40, 1000));
    std::vector<float> l(480), r(480);
    render_audition(set, ring, l, r, nullptr);
    ASSERT_GT(set.remaining, 0u);
    discard_audition(set, ring);
    EXPECT_EQ(set.remaining, 0u);
    for (const AuditionSlot& slot : set.slots)
        EXPECT_FALSE(slot.note);
    std::fill(l.begin(), l.end(), 0.0f);
    render_audition(set, ring, l, r, nullptr);
    for (const float x : l)
        ASSERT_EQ(x, 0.0f);
}

TEST(Audition, SlotsAndPrograms) {
    AuditionSet bass = set_for(silent_instrument(PartRole::Bass));
    InsertBlockContext q;
    // Both requests use lane 0, hence the same slot: the second note first ends the first one, and
    // the note-off for 40 comes before the note-on for 43.
    start_audition_note(bass, request(40), &q);
    start_audition_note(bass, request(43), &q);
    EXPECT_EQ(events_of(q), (std::vector<PendingEvent>{{0, 15, PendingKind::NoteOn, 40, 100},
                                                       {0, 15, PendingKind::NoteOff, 40, 0},
                                                       {0, 15, PendingKind::NoteOn, 43, 100}}));
    start_audition_note(bass, request(45), nullptr);
    start_audition_note(bass, request(47), nullptr);
    // Key 47 is the fourth note on this set (40, 43, 45, 47), so the cycle of three programs has
    // come back to 0.
    EXPECT_EQ(bass.slots[0].note->take, 0) << "programs cycle 0, 1, 2, 0";
    EXPECT_EQ(bass.slots[0].note->pitch, 47);

    AuditionSet drums = set_for(silent_instrument(PartRole::Drums));
    std::vector<std::uint8_t> takes;
    for (std::uint8_t key = 36; key < 41; ++key) {
        start_audition_note(drums, request(key), nullptr);
        // The slot is found by its pitch, so the test does not depend on where a drum note is
        // placed. Five keys show that drums cycle through four programs.
        for (const auto& slot : drums.slots)
            if (slot.note && slot.note->pitch == key)
                takes.push_back(slot.note->take);
    }
    EXPECT_EQ(takes, (std::vector<std::uint8_t>{0, 1, 2, 3, 0}));

    AuditionSet keys = set_for(silent_instrument(PartRole::Keys));
    // These requests carry lane 0 too, yet different keys land in different slots: for keys the
    // lane does not choose the slot.
    start_audition_note(keys, request(60), nullptr);
    start_audition_note(keys, request(60), nullptr);
    EXPECT_EQ(keys.slots[0].note->pitch, 60) << "the same key reuses its slot";
    EXPECT_FALSE(keys.slots[1].note);
    for (std::uint8_t key = 61; key < 77; ++key)
        start_audition_note(keys, request(key), nullptr);
    // 17 notes started: slots taken in turn, the 17th different key (76) back in slot 1.
    EXPECT_EQ(keys.slots[1].note->pitch, 76);

    AuditionSet guitar = set_for(silent_instrument(PartRole::Guitar));
    // On guitar the lane is the string and picks the slot, here 4.
    start_audition_note(guitar, request(50, 100, 4), nullptr);
    ASSERT_TRUE(guitar.slots[4].note);
    EXPECT_EQ(guitar.slots[4].note->lift, 3) << "guitar notes end with a release noise";
    EXPECT_FALSE(bass.slots[0].note->lift);
}

TEST(Audition, ANoteEndingInsideABlockStopsOnItsFrame) {
    AuditionSet set = set_for(silent_instrument(PartRole::Bass, 20000));
    AuditionRing ring;
    queue(ring, request(40, 30)); // 600 frames at 20 kHz
    std::vector<float> l(512), r(512);
    InsertBlockContext first;
    render_audition(set, ring, l, r, &first);
    EXPECT_EQ(first.count, 1u);
    InsertBlockContext second;
    // The first block covers frames 0 to 511, so the end at frame 600 is at offset 600 - 512 = 88
    // of this one.
    render_audition(set, ring, l, r, &second);
    EXPECT_EQ(events_of(second),
              (std::vector<PendingEvent>{{88, 15, PendingKind::NoteOff, 40, 0}}));
}

TEST(Audition, MixedAt082AndLimited) {
    AuditionSet set = set_for(font_instrument(PartRole::Bass));
    AuditionRing ring;
    const AuditionNote note = request(40, 500, 0, 127);
    queue(ring, note);
    std::vector<float> quiet(4800, 0.0f), quiet_r(4800, 0.0f);
    // Mixed into zeros, this leaves the audition's own contribution in quiet, as a reference for
    // the loud mix. The note lasts 24000 frames, so no release falls inside the 4800 compared.
    render_audition(set, ring, quiet, quiet_r, nullptr);

    // A new set starts the same note from the same state, so both renders can be compared sample
    // by sample.
    AuditionSet again = set_for(font_instrument(PartRole::Bass));
    queue(ring, note);
    std::vector<float> loud(4800, 0.9f), loud_r(4800, 0.9f);
    render_audition(again, ring, loud, loud_r, nullptr);
    for (std::size_t i = 0; i < loud.size(); ++i) {
        ASSERT_LE(std::fabs(loud[i]), 1.0f);
        // The limit applies to the sum: 0.9 plus a contribution of 0.3 gives 1.0, while 0.9 plus
        // 0.05 passes unchanged as 0.95.
        ASSERT_EQ(loud[i], std::clamp(0.9f + quiet[i], -1.0f, 1.0f)) << i;
    }
    // The same note on a twin instrument, unscaled.
    PreparedInstrument alone = font_instrument(PartRole::Bass);
    // Key, lane and velocity match the request above; the times are 0 because the note is
    // triggered by hand and no score plays it.
    ScoreNote same = stream_test::note(0, 0, 40, 0, 127);
    trigger_instrument_note(alone, same, true);
    std::vector<float> direct(4800), direct_r(4800);
    render_instrument(alone, direct, direct_r);
    EXPECT_GT(peak_of(direct), 0.1f);
    // Exact equality holds because the mix adds a single scaled value to zero, so no rounding from
    // a second operand comes in.
    for (std::size_t i = 0; i < direct.size(); ++i)
        ASSERT_EQ(quiet[i], 0.82f * direct[i]) << i;
}

} // namespace
