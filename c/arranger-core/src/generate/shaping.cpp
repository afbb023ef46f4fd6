/*
 * Supplies fixed gate and accent weights for drum and bass patterns and turns a weight pair plus
 * an intensity into the factors that shape hits. The lookups accept any pattern number, falling
 * back to a default pair.
 */
#include "arranger/generate/shaping.hpp"

#include <array>
#include <cmath>

namespace arranger {

ShapingWeights drum_shaping_weights(std::uint8_t drum_pattern) noexcept {
    constexpr std::array<ShapingWeights, 10> weights = {{{.gate = 0.16f, .accent = 0.2f},
                                                         {.gate = 0.18f, .accent = 0.24f},
                                                         {.gate = 0.18f, .accent = 0.32f},
                                                         {.gate = 0.1f, .accent = 0.2f},
                                                         {.gate = 0.16f, .accent = 0.22f},
                                                         {.gate = 0.12f, .accent = 0.18f},
                                                         {.gate = 0.16f, .accent = 0.2f},
                                                         {.gate = 0.18f, .accent = 0.24f},
                                                         {.gate = 0.12f, .accent = 0.22f},
                                                         {.gate = 0.1f, .accent = 0.2f}}};
    return drum_pattern < weights.size() ? weights[drum_pattern] : weights[0];
}

ShapingWeights bass_shaping_weights(std::uint8_t bass_pattern) noexcept {
    switch (bass_pattern) {
    case 1:
        return {.gate = 0.16f, .accent = 0.22f};
    case 2:
        return {.gate = 0.24f, .accent = 0.32f};
    case 3:
    case 7:
        return {.gate = 0.08f, .accent = 0.16f};
    case 4:
        return {.gate = 0.20f, .accent = 0.22f};
    case 6:
        return {.gate = 0.12f, .accent = 0.18f};
    default:
        return {.gate = 0.14f, .accent = 0.18f};
    }
}

// Intensity must not be negative, or the square root gives NaN. At 0.5 the accent offsets vanish.
// With gate 0.16 and accent 0.2, intensity 1 gives gate factor 1, accent offset 0.1, plain offset
// -0.05 and velocity scale 1, while intensity 0 gives 0.84, -0.1, 0.05 and 0.4. Plain hits move
// the opposite way by half as much, so contrast grows with intensity.
HitShaping shape_hits(ShapingWeights weights, float intensity) noexcept {
    const float accent_offset = weights.accent * (intensity - 0.5f);
    return HitShaping{
        .gate_factor = 1.0f - weights.gate * (1.0f - intensity),
        .accent_offset = accent_offset,
        .plain_offset = -0.5f * accent_offset,
        .velocity_scale = std::sqrt(intensity) * 0.6f + 0.4f,
    };
}

} // namespace arranger
