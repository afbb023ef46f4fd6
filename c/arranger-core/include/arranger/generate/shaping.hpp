#pragma once
// How the options' intensity shapes the hits of a generated part: the gate shortens notes, the
// accent offset lifts accented hits and the plain offset lowers the others, the velocity scale
// follows the square root of the intensity. The weights come from the part's pattern.

#include <cstdint>

namespace arranger {

struct ShapingWeights {
    float gate = 0.0f;   // B: how much a low intensity shortens a note
    float accent = 0.0f; // A: how far accented and plain hits move apart
};

struct HitShaping {
    float gate_factor = 1.0f;    // G = 1 − B × (1 − I)
    float accent_offset = 0.0f;  // P = A × (I − 0.5)
    float plain_offset = 0.0f;   // Q = −0.5 × P
    float velocity_scale = 1.0f; // S = √I × 0.6 + 0.4
};

/// The drum pattern's weights; patterns outside 1..=9 take pattern 0's.
[[nodiscard]] ShapingWeights drum_shaping_weights(std::uint8_t drum_pattern) noexcept;

/// The bass pattern's weights; patterns 0, 5 and any other value share one pair.
[[nodiscard]] ShapingWeights bass_shaping_weights(std::uint8_t bass_pattern) noexcept;

[[nodiscard]] HitShaping shape_hits(ShapingWeights weights, float intensity) noexcept;

} // namespace arranger
