/*
 * Turns MIDI numbers into keys and shapes lists of keys into a hand. Keys are built here through
 * note_from_midi, so frequency, octave and pitch class stay in step with the number. A caller
 * gathers keys with push_distinct_note, may narrow them with close_hand_gaps, and ends with
 * finish_hand, which sorts before it reads the span off the two ends.
 */
#include "voicing/voicing/hand.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace voicing {

KeyNote note_from_midi(std::int16_t midi) noexcept {
    const int m = midi;
    // Integer division truncates toward zero, so negatives are rounded down by hand: for −1, −(12
    // / 12) − 1 gives octave −2.
    const int octave = (m >= 0 ? m / 12 : -((-m + 11) / 12)) - 1;
    const int pitch_class = ((m % 12) + 12) % 12;
    return KeyNote{
        .frequency = 440.0f * std::exp2(static_cast<float>(m - 69) / 12.0f),
        .midi = midi,
        .octave = static_cast<std::int8_t>(octave),
        .pitch_class = static_cast<std::uint8_t>(pitch_class),
    };
}

std::optional<KeyNote> nearest_note_in_range(KeyRange range, std::uint8_t pitch_class,
                                             int target) noexcept {
    std::optional<KeyNote> best;
    int best_distance = 0;
    // A reversed range never enters the loop and gives an empty result.
    for (int m = range.low; m <= range.high; ++m) {
        if (((m % 12) + 12) % 12 != pitch_class)
            continue;
        const int distance = std::abs(m - target);
        // Ascending order keeps the lower key on a tie.
        if (!best || distance < best_distance) {
            best = note_from_midi(static_cast<std::int16_t>(m));
            best_distance = distance;
        }
    }
    return best;
}

void push_distinct_note(std::vector<KeyNote>& notes, KeyNote note) {
    if (std::ranges::none_of(notes, [&](const KeyNote& n) { return n.midi == note.midi; }))
        notes.push_back(note);
}

void close_hand_gaps(std::vector<KeyNote>& notes, KeyRange range) {
    std::ranges::stable_sort(notes, {}, &KeyNote::midi);
    for (std::size_t j = 1; j < notes.size(); ++j) {
        // A gap of at least 15 leaves at least 3 after the drop, so the note stays above its
        // neighbour and the order holds.
        while (notes[j].midi - notes[j - 1].midi >= 15) {
            const int lowered = notes[j].midi - 12;
            if (lowered < range.low || lowered > range.high)
                break;
            notes[j] = note_from_midi(static_cast<std::int16_t>(lowered));
        }
    }
}

KeyboardHand finish_hand(std::vector<KeyNote> notes) {
    std::ranges::stable_sort(notes, {}, &KeyNote::midi);
    KeyboardHand hand{std::move(notes), 0};
    if (!hand.notes.empty())
        hand.span = static_cast<std::int16_t>(hand.notes.back().midi - hand.notes.front().midi);
    return hand;
}

} // namespace voicing
