#pragma once
// The hand model of a keyboard voicing: keys as MIDI notes, and one hand's notes with its span.

#include <cstdint>
#include <optional>
#include <vector>

namespace voicing {

/// One key.
struct KeyNote {
    float frequency = 0.0f;       // 440 × 2^((m − 69) / 12), informational
    std::int16_t midi = 0;        // m
    std::int8_t octave = 0;       // floor(m / 12) − 1: MIDI 60 is octave 4
    std::uint8_t pitch_class = 0; // m mod 12
    friend bool operator==(const KeyNote&, const KeyNote&) = default;
};

/// The key of a MIDI number; floor division keeps the fields consistent for any number.
[[nodiscard]] KeyNote note_from_midi(std::int16_t midi) noexcept;

/// An inclusive range of MIDI numbers.
struct KeyRange {
    std::int16_t low = 0;
    std::int16_t high = 127;
};

/// The key of `pitch_class` in low ..= high nearest to `target` (the lower one on a tie).
[[nodiscard]] std::optional<KeyNote> nearest_note_in_range(KeyRange range, std::uint8_t pitch_class,
                                                           int target) noexcept;

struct KeyboardHand {
    std::vector<KeyNote> notes; // ascending MIDI, no number twice
    std::int16_t span = 0;      // highest − lowest, 0 when empty
    friend bool operator==(const KeyboardHand&, const KeyboardHand&) = default;
};

/// Appends the key unless the hand already holds that MIDI number.
void push_distinct_note(std::vector<KeyNote>& notes, KeyNote note);

/// Sorts the notes and lowers a note by octaves while it lies 15 or more semitones above its
/// lower neighbour and the lowered key stays inside the range.
void close_hand_gaps(std::vector<KeyNote>& notes, KeyRange range);

/// Sorts the notes by MIDI number (stable) and computes the span.
[[nodiscard]] KeyboardHand finish_hand(std::vector<KeyNote> notes);

} // namespace voicing
