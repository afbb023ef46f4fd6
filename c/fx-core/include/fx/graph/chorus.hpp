#pragma once
// The mono multi-voice chorus core of the graph's Chorus node (one per channel) and of the
// rack's chorus module: up to four modulated Catmull-Rom taps read from one delay buffer, each
// voice at its own base delay (1, 1.27, 1.54, 1.81 times the base) and LFO phase, averaged and
// mixed with the dry signal. Depth and mix glide; everything else switches at once.

#include <cstdint>
#include <span>
#include <vector>

namespace fx {

struct ChorusSettings {
    std::uint64_t voices = 3; // 1..=4
    float rate = 0.8f;        // Hz, 0.01..=16
    float depth = 0.5f;       // 0..=1
    float spread = 0.7f;      // voice phase spread, 0..=1
    float mix = 0.35f;        // dry/wet, 0..=1
    float base_delay = 14.0f; // ms, 1..=30
    float excursion = 6.0f;   // ms, 0..=12
    friend bool operator==(const ChorusSettings&, const ChorusSettings&) = default;
};

/// Voices 0 → 1 and above 4 → 4; each non-finite value takes its default, then its range.
void clamp_chorus_settings(ChorusSettings& settings);

/// A one-pole glide in single precision.
struct ChorusGlide {
    float current = 0.0f;
    float target = 0.0f;
    float coefficient = 1.0f;
};

struct ChorusCore {
    std::vector<float> buffer; // C samples, fixed at creation
    std::uint64_t nonzero = 0; // samples in the buffer that are not 0
    std::size_t position = 0;  // where the next sample is written
    ChorusSettings settings;
    float phase = 0.0f; // LFO, radians, [0, 2π)
    float sample_rate = 48000.0f;
    ChorusGlide depth; // 25 ms
    ChorusGlide mix;   // 15 ms
};

/// C = ⌈0.06 × max(fs, 1000)⌉ + 8 samples (single precision): the core's own buffer.
[[nodiscard]] std::size_t chorus_core_length(float sample_rate);

/// A core with its own zeroed buffer of chorus_core_length samples. Allocates.
[[nodiscard]] ChorusCore new_chorus(ChorusSettings settings, float sample_rate);

/// A core over a planned buffer of `length` samples (the graph plans its own length).
/// Allocates. A length below 7 would leave no delay range: it is raised to 7.
[[nodiscard]] ChorusCore instantiate_chorus(std::size_t length, ChorusSettings settings,
                                            float sample_rate);

/// Depth and mix glide to the new values; the rest switches at once.
void set_chorus_parameters(ChorusCore& core, ChorusSettings& settings);

/// As set_chorus_parameters, but depth and mix jump.
void configure_chorus_immediately(ChorusCore& core, ChorusSettings& settings);

/// In place, one sample after another. No allocation.
void process_chorus_block(ChorusCore& core, std::span<float> samples);

/// Zeroes the buffer, its count, the position and the phase; depth and mix settle.
void reset_chorus(ChorusCore& core);

} // namespace fx
