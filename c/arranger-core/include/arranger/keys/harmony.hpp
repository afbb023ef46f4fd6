#pragma once
// The written harmony of the keys part: one close-position grip per chord, chosen across the
// song by voice leading. "N.C." chords are rests with an empty grip.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/ticks.hpp"
#include "harmony/note/pitch.hpp"
#include "rhythm/feel/groove.hpp"
#include "sequencer/model/song.hpp"
#include "sequencer/song_error.hpp"
#include "sequencer/timing/entry/clock.hpp"
#include "sequencer/timing/instructions.hpp"

namespace arranger {

/// A failure of the keys part: an English text, or the song's, clock's or groove's failure it
/// passes on, shown as it stands.
struct KeysError {
    base::Cause<sequencer::SongError, sequencer::TimingError, sequencer::PlaybackInstructionError,
                rhythm::GrooveError>
        cause = std::string();
    [[nodiscard]] std::string message() const { return cause.message(); }
    friend bool operator==(const KeysError&, const KeysError&) = default;
};

/// Ascending MIDI numbers, no repeats; within one octave above the bottom note, except that a
/// single pitch class is doubled an octave up. Empty for a rest.
using KeyboardShape = std::vector<std::uint8_t>;

struct KeyboardHarmonySpan {
    std::string label;   // the chord event's label
    KeyboardShape notes; // the chosen grip; empty for a rest
    base::Tick start = 0;
    base::Tick end = 0; // start + length, saturating
    friend bool operator==(const KeyboardHarmonySpan&, const KeyboardHarmonySpan&) = default;
};

inline constexpr std::size_t max_keyboard_harmonies = 65536;

/// The grips a chord text allows, in a fixed order; the full chord reader first, the keyboard
/// voicing search for texts it does not accept.
[[nodiscard]] std::expected<std::vector<KeyboardShape>, KeysError>
voice_keyboard_chord(std::string_view text);

/// Appends the grips of a pitch-class set (bottom notes 54 ..= 67), skipping ones already there.
void keyboard_chord_shapes(std::vector<harmony::PitchClass> pitch_classes,
                           std::vector<KeyboardShape>& shapes);

/// How far the hand moves between two grips; 0 into or out of a rest.
[[nodiscard]] std::uint64_t keyboard_voice_leading_cost(const KeyboardShape& a,
                                                        const KeyboardShape& b) noexcept;

/// One span per chord event, in song order, chosen by least total cost.
[[nodiscard]] std::expected<std::vector<KeyboardHarmonySpan>, KeysError>
plan_keyboard_harmony(const sequencer::Song& song);

} // namespace arranger
