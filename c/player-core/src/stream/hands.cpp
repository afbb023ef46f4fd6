/*
 * Tracks which notes and pedal state a part currently holds, and turns score events into
 * instrument calls paired with announcements. apply_part_event handles normal playback, going
 * through strike, release_hand_slot and set_sustain_pedal, which update the shared Hands state.
 * resync_hands is for a changed position: it compares what is held with what the score wants there
 * and changes just the difference. Announcements go to a block queue, a sink, or both.
 */
#include "player/stream/hands.hpp"

#include <algorithm>
#include <limits>

namespace player {

namespace {

// A guitar string holds one note at a time, so its lane is the slot; for the other roles each
// pitch has a slot and chords can overlap.
std::size_t slot_key(PartRole role, const ScoreNote& note) noexcept {
    return role == PartRole::Guitar ? note.lane : note.pitch;
}

std::uint8_t pedal_channel(PartRole role) noexcept {
    switch (role) {
    case PartRole::Keys:
        return 7;
    case PartRole::Bass:
        return 0;
    case PartRole::Drums:
        return 9;
    case PartRole::Guitar:
        return 1;
    }
    return 0;
}

void strike(Hands& hands, PreparedInstrument& instrument, const ScoreNote& note, std::uint64_t time,
            Announcer queue) noexcept {
    const std::size_t slot = slot_key(instrument.role, note);
    if (slot >= hands.slots.size())
        return;
    // The old note ends before the new one starts on the same slot, so its note-off cannot fall on
    // the new note.
    release_hand_slot(hands, slot, instrument, false, time, queue);
    trigger_instrument_note(instrument, note, true);
    const std::uint8_t channel = announcement_channel(instrument.role, note);
    // The channel is stored with the note so that the later note-off goes out where the note-on
    // did.
    hands.slots[slot] = HandSlot{note, channel};
    queue.announce({time, channel, PendingKind::NoteOn, note.pitch, note.velocity});
}

} // namespace

void Announcer::announce(const PendingEvent& event) const noexcept {
    if (queue_ != nullptr)
        push_pending_event(*queue_, event);
    if (sink_ != nullptr)
        sink_->note_event(event);
}

// Guitar strings get a channel each, lane 0 on 1 and lane 5 on 6; other roles use the channel of
// their pedal.
std::uint8_t announcement_channel(PartRole role, const ScoreNote& note) noexcept {
    if (role == PartRole::Guitar)
        return static_cast<std::uint8_t>(1 + note.lane);
    return pedal_channel(role);
}

void release_hand_slot(Hands& hands, std::size_t slot, PreparedInstrument& instrument,
                       bool with_release_noise, std::uint64_t time, Announcer queue) noexcept {
    if (slot >= hands.slots.size())
        return;
    HandSlot& held = hands.slots[slot];
    if (!held.note)
        return;
    // Copied because the slot is emptied before the instrument is called, and because the lift
    // value may be dropped for this release without touching the score.
    ScoreNote note = *held.note;
    held.note.reset();
    if (!with_release_noise)
        note.lift.reset();
    trigger_instrument_note(instrument, note, false);
    queue.announce({time, held.channel, PendingKind::NoteOff, note.pitch, 0});
}

void set_sustain_pedal(Hands& hands, std::uint8_t state, PreparedInstrument& instrument,
                       std::uint64_t time, Announcer queue) noexcept {
    // An unchanged state is neither applied nor announced, so callers may set the pedal freely.
    if (state == hands.pedal)
        return;
    hands.pedal = state;
    set_instrument_pedal(instrument, state != 0);
    queue.announce({time, pedal_channel(instrument.role), PendingKind::Sustain, state, 0});
}

void release_all_hands(Hands& hands, PreparedInstrument& instrument, bool hard, std::uint64_t time,
                       Announcer queue) noexcept {
    // The pedal goes up before the notes are released, for the same reason as in resync_hands.
    set_sustain_pedal(hands, 0, instrument, time, queue);
    for (std::size_t slot = 0; slot < hands.slots.size(); ++slot)
        release_hand_slot(hands, slot, instrument, false, time, queue);
    reset_instrument(instrument, hard);
}

void apply_part_event(Hands& hands, PreparedInstrument& instrument, const PreparedScore& score,
                      ScoreEventKind kind, std::size_t note_index, std::uint64_t time,
                      Announcer queue) noexcept {
    switch (kind) {
    case ScoreEventKind::NoteOn:
        // Events without a note arrive with an index equal to the note count, and this check
        // ignores them.
        if (note_index < score.notes.size())
            strike(hands, instrument, score.notes[note_index], time, queue);
        break;
    case ScoreEventKind::NoteOff: {
        if (note_index >= score.notes.size())
            break;
        const ScoreNote& note = score.notes[note_index];
        // If a string went from pitch 64 to 67, the late note-off for 64 finds 67 in the slot and
        // must leave it sounding.
        const std::size_t slot = slot_key(instrument.role, note);
        // A slot already taken by another key means this note was replaced.
        if (slot >= hands.slots.size() || !hands.slots[slot].note ||
            hands.slots[slot].note->pitch != note.pitch)
            break;
        release_hand_slot(hands, slot, instrument, true, time, queue);
        break;
    }
    case ScoreEventKind::Cut:
        release_all_hands(hands, instrument, true, time, queue);
        break;
    case ScoreEventKind::PedalDown:
        set_sustain_pedal(hands, 1, instrument, time, queue);
        break;
    case ScoreEventKind::PedalUp:
        set_sustain_pedal(hands, 0, instrument, time, queue);
        break;
    }
}

// Works out the note wanted in each slot at the position, then lifts the pedal if needed, keeps or
// releases what is held, strikes what is missing and sets the pedal last. Everything is announced
// at time 0.
void resync_hands(Hands& hands, PreparedInstrument& instrument, const PreparedScore& score,
                  double position, Announcer queue) noexcept {
    constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    std::array<std::size_t, 128> wanted;
    wanted.fill(none);

    // Notes are sorted by start, so those that ended for certain form a prefix.
    const auto& notes = score.notes;
    // Start plus the longest note is an upper bound on a note's end and grows with the start, as
    // the binary search requires. With a longest note of 960 and position 5000, notes starting at
    // 4040 or earlier are skipped.
    const auto first = std::partition_point(notes.begin(), notes.end(), [&](const ScoreNote& n) {
        return static_cast<double>(base::saturating_add(n.start, score.longest_note)) <= position;
    });
    // A note starting exactly at the position is left out, because the cursor still has its
    // note-on event ahead and would strike it twice. Where several notes share a slot, the last
    // one in score order wins.
    for (auto it = first; it != notes.end() && static_cast<double>(it->start) < position; ++it) {
        const std::size_t slot = slot_key(instrument.role, *it);
        if (slot < wanted.size() && static_cast<double>(it->end) > position)
            wanted[slot] = static_cast<std::size_t>(it - notes.begin());
    }
    const std::uint8_t new_pedal = pedal_down_at(score, position) ? 1 : 0;

    // The pedal stays down across the move only if the score has it down there too and every held
    // note carries on.
    if (hands.pedal != 0) {
        bool lift = new_pedal == 0;
        for (std::size_t slot = 0; slot < hands.slots.size() && !lift; ++slot) {
            const auto& held = hands.slots[slot].note;
            if (held && (wanted[slot] == none || notes[wanted[slot]].pitch != held->pitch))
                lift = true;
        }
        // Lifted first, so that the notes released below do not ring on.
        if (lift)
            set_sustain_pedal(hands, 0, instrument, 0, queue);
    }

    for (std::size_t slot = 0; slot < hands.slots.size(); ++slot) {
        HandSlot& held = hands.slots[slot];
        if (!held.note)
            continue;
        if (wanted[slot] != none && notes[wanted[slot]].pitch == held.note->pitch) {
            // The same pitch keeps sounding without a new strike, but the slot takes over the
            // score's note so that its release uses that note's values. Clearing the wanted entry
            // keeps the loop below from striking it again.
            held.note = notes[wanted[slot]];
            wanted[slot] = none;
        } else {
            release_hand_slot(hands, slot, instrument, false, 0, queue);
        }
    }
    // Drum hits already under way are not struck again in the middle; other roles restart their
    // missing notes.
    if (instrument.role != PartRole::Drums)
        for (std::size_t slot = 0; slot < wanted.size(); ++slot)
            if (wanted[slot] != none)
                apply_part_event(hands, instrument, score, ScoreEventKind::NoteOn, wanted[slot], 0,
                                 queue);
    set_sustain_pedal(hands, new_pedal, instrument, 0, queue);
}

} // namespace player
