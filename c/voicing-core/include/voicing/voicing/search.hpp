#pragma once
// Ranked two-hand keyboard voicings of one chord symbol: a left hand (the bass, optionally its
// fifth and octave) and a right hand stacked from a root anchor near middle C, one candidate per
// inversion. Pure: the same chord text and request always give the same list.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "harmony/note/pitch.hpp"
#include "voicing/voicing/hand.hpp"

namespace voicing {

/// The caller's limits; every field is read.
struct KeyboardVoicingRequest {
    std::uint64_t result_limit = 1;   // clamped to 1..=64
    std::uint64_t notes_per_hand = 1; // left: 1..=3 notes, right: 1..=8 (and the chord's tones)
    KeyRange keyboard_range;
    KeyRange left_range;
    KeyRange right_range;
    bool add_fifth = false;  // the left hand adds the chord's perfect fifth
    bool add_octave = false; // the left hand adds the bass an octave up
    bool close_gaps = false; // the right hand narrows gaps over 14 semitones where it can
};

struct KeyboardVoicing {
    std::string chord_text; // the parsed chord's canonical text
    KeyboardHand left;
    KeyboardHand right;
    std::vector<std::uint8_t> sounded_pitch_classes; // ascending, each once
    std::vector<std::uint8_t> missing_pitch_classes; // essential classes nothing sounds
    std::uint64_t inversion = 0;                     // 0..=3
    float score = 0.0f;                              // lower is better
    friend bool operator==(const KeyboardVoicing&, const KeyboardVoicing&) = default;
};

/// Why no voicing came back. The kinds carry no texts of their own: the caller words them.
struct VoicingError {
    /// The chord text did not parse; the reader's own error.
    struct Harmony {
        harmony::HarmonyError error;
        friend bool operator==(const Harmony&, const Harmony&) = default;
    };
    /// A range is malformed, or a hand's range does not meet the keyboard's.
    struct InvalidRange {
        friend bool operator==(const InvalidRange&, const InvalidRange&) = default;
    };
    /// A hand could not be formed, or no candidate produced a right hand.
    struct NoVoicing {
        friend bool operator==(const NoVoicing&, const NoVoicing&) = default;
    };
    std::variant<Harmony, InvalidRange, NoVoicing> value;
    friend bool operator==(const VoicingError&, const VoicingError&) = default;
};

/// The chord's voicings, best first (ties keep inversion order), at most the clamped limit.
[[nodiscard]] std::expected<std::vector<KeyboardVoicing>, VoicingError>
voice_chord(std::string_view chord_text, const KeyboardVoicingRequest& request);

/// A voicing's cost: 12 per missing essential class, 0.8 per semitone of right span over 15,
/// 0.5 per semitone of left span over 12, 0.08 per semitone of the right hand's mean away from
/// MIDI 64, and one point per inversion.
[[nodiscard]] float score_keyboard_voicing(const KeyboardHand& left, const KeyboardHand& right,
                                           std::size_t missing_count,
                                           std::uint64_t inversion) noexcept;

} // namespace voicing
