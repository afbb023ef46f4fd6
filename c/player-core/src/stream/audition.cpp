/*
 * Plays short preview notes on top of an audio block that already holds sound. render_audition
 * pops requests from the ring, hands them to start_audition_note, then renders the instrument in
 * chunks and adds the result to the block. Each slot counts down the frames of its note, while the
 * set's remaining count covers the notes plus a two-second tail; once that reaches zero, the
 * instrument is reset and later calls cost next to nothing. With a queue given, note starts and
 * stops are also posted as pending events.
 */
#include "player/stream/audition.hpp"

#include <algorithm>

namespace player {

namespace {

// Must equal the constant of the same name in insert.cpp, which exempts this channel from the
// sustain pedal.
constexpr std::uint8_t audition_channel = 15;
constexpr std::size_t audition_chunk_frames = 128;
constexpr std::size_t requests_per_block = 16;
constexpr float audition_level = 0.82f;

void post(InsertBlockContext* queue, const PendingEvent& event) noexcept {
    if (queue != nullptr)
        push_pending_event(*queue, event);
}

void stop_slot(AuditionSet& set, AuditionSlot& slot, std::uint64_t time,
               InsertBlockContext* queue) noexcept {
    // The instrument and the event both read the slot's note, so it is cleared only after them.
    trigger_instrument_note(set.instrument, *slot.note, false);
    post(queue, {time, audition_channel, PendingKind::NoteOff, slot.note->pitch, 0});
    slot.note.reset();
    slot.frames_left = 0;
}

} // namespace

bool is_valid_audition_note(PartRole role, const AuditionNote& note) noexcept {
    if (note.duration_ms < 25 || note.duration_ms > 2500 || note.velocity < 1 ||
        note.velocity > 127)
        return false;
    switch (role) {
    case PartRole::Keys:
        return note.key >= 21 && note.key <= 108;
    case PartRole::Bass:
        return note.lane <= 3 && note.key >= 28 && note.key <= 67;
    case PartRole::Drums:
        return note.key >= 35 && note.key <= 59;
    case PartRole::Guitar:
        return note.lane <= 5 && note.key >= 40 && note.key <= 88;
    }
    return false;
}

// Guitar notes take the slot of their lane and bass notes share slot 0, so a new bass note cuts
// the previous one. Other roles rotate through the slots, except that a key still sounding gets
// its own slot again and is restarted rather than doubled.
void start_audition_note(AuditionSet& set, const AuditionNote& request,
                         InsertBlockContext* queue) noexcept {
    const PartRole role = set.instrument.role;
    std::size_t index = 0;
    if (role == PartRole::Guitar) {
        index = request.lane;
    } else if (role != PartRole::Bass) {
        index = static_cast<std::size_t>(set.started % audition_slot_count);
        for (std::size_t i = 0; i < audition_slot_count; ++i)
            if (set.slots[i].note && set.slots[i].note->pitch == request.key) {
                index = i;
                break;
            }
    }
    if (index >= audition_slot_count)
        return;
    AuditionSlot& slot = set.slots[index];
    // The note-off is posted at frame 0 before the new note-on at frame 0; push_pending_event
    // keeps that order for equal times.
    if (slot.note)
        stop_slot(set, slot, 0, queue);

    ScoreNote note;
    note.pitch = request.key;
    note.velocity = request.velocity;
    note.lane = request.lane;
    // The bank's sample variations take turns.
    note.take = static_cast<std::uint8_t>(set.started % (role == PartRole::Drums ? 4 : 3));
    // Cycles through 3 to 6: with started at 5, 5 % 4 + 3 gives 4.
    if (role == PartRole::Guitar)
        note.lift = static_cast<std::uint8_t>(set.started % 4 + 3);
    trigger_instrument_note(set.instrument, note, true);
    post(queue, {0, audition_channel, PendingKind::NoteOn, note.pitch, note.velocity});

    const std::uint64_t rate = set.instrument.sample_rate;
    // Multiplying first keeps the fraction of a second: 48000 * 250 / 1000 is 12000 frames.
    const std::uint64_t frames = rate * request.duration_ms / 1000;
    slot.note = note;
    slot.frames_left = frames;
    // For those 12000 frames the set runs at least 12000 + 96000 = 108000 frames. Taking the
    // maximum keeps a short note from cutting the time of a longer one.
    set.remaining = std::max(set.remaining, frames + 2 * rate);
    ++set.started;
}

void render_audition(AuditionSet& set, AuditionRing& ring, std::span<float> left,
                     std::span<float> right, InsertBlockContext* queue) noexcept {
    if (ring.size() > 0) {
        std::array<AuditionNote, requests_per_block> requests{};
        const std::size_t taken = ring.pop(requests);
        for (std::size_t i = 0; i < taken; ++i)
            start_audition_note(set, requests[i], queue);
    }
    const std::size_t n = std::min(left.size(), right.size());
    if (set.remaining == 0 || n == 0)
        return;

    std::array<float, audition_chunk_frames> scratch_l{};
    std::array<float, audition_chunk_frames> scratch_r{};
    std::size_t p = 0;
    while (p < n && set.remaining > 0) {
        // A chunk never runs past the earliest note end, so every note stops on its frame.
        std::uint64_t chunk = std::min<std::uint64_t>(n - p, audition_chunk_frames);
        for (const AuditionSlot& slot : set.slots)
            if (slot.note)
                chunk = std::min(chunk, slot.frames_left);
        // With 300 frames to fill and 200 left on a note, the chunks are 128, 72 and 100, and the
        // note stops at frame 200.
        chunk = std::min(chunk, set.remaining);
        const auto c = static_cast<std::size_t>(chunk);
        render_instrument(set.instrument, std::span(scratch_l).first(c),
                          std::span(scratch_r).first(c));
        for (std::size_t i = 0; i < c; ++i) {
            left[p + i] = std::clamp(left[p + i] + audition_level * scratch_l[i], -1.0f, 1.0f);
            right[p + i] = std::clamp(right[p + i] + audition_level * scratch_r[i], -1.0f, 1.0f);
        }
        p += c;
        for (AuditionSlot& slot : set.slots) {
            if (!slot.note)
                continue;
            slot.frames_left -= chunk;
            // p has already moved past the chunk, so it is the note's end within the block. It may
            // equal n; collect_insert_note_events then updates its state but sends the close with
            // the next block.
            if (slot.frames_left == 0)
                stop_slot(set, slot, p, queue);
        }
        set.remaining -= chunk;
    }
    if (set.remaining == 0)
        reset_instrument(set.instrument, true);
}

// Empties the ring and silences the set without posting note-offs. An idle set returns early,
// leaving its instrument alone.
void discard_audition(AuditionSet& set, AuditionRing& ring) noexcept {
    std::array<AuditionNote, audition_ring_capacity> dropped{};
    static_cast<void>(ring.pop(dropped));
    if (set.remaining == 0)
        return;
    for (AuditionSlot& slot : set.slots) {
        slot.note.reset();
        slot.frames_left = 0;
    }
    set.remaining = 0;
    reset_instrument(set.instrument, true);
}

} // namespace player
