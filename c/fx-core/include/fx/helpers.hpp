#pragma once
// Small computations several effects share: delay lengths planned at 48 kHz scaled to the
// running rate, line layouts with a guard length, a bounded gain, and the two snapping
// variants of the smoothing step with the groups of smoothers stepped together.

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "dsp/smoothing.hpp"

namespace fx {

/// 0 for a subnormal value (zero exponent field), the value otherwise: recursive states are
/// flushed in code, never by the processor's flush-to-zero mode.
[[nodiscard]] double flush_subnormal(double value);
[[nodiscard]] float flush_subnormal(float value);

/// What a level or pitch tracker analyses of a sample: the sample, or silence when it is not
/// finite or lies more than 40 dB over full scale. No playing comes near that; a fault sample
/// that a tracker followed would keep it off the playing for seconds, or for good where the
/// tracker feeds a free-running oscillator. The signal path itself keeps the sample.
[[nodiscard]] double analysed_sample(double x);

/// A choice parameter as its whole number within 0..=maximum (NaN or negative gives 0).
[[nodiscard]] std::uint8_t choice_value(double value, std::uint8_t maximum);

/// Marks each value that differs from its stored one (a NaN always differs); true when any
/// does.
template <std::size_t N>
bool mark_changed_values(const std::array<double, N>& values, const std::array<double, N>& stored,
                         std::array<bool, N>& changed) {
    bool any = false;
    for (std::size_t i = 0; i < N; ++i) {
        changed[i] = !(values[i] == stored[i]);
        any = any || changed[i];
    }
    return any;
}

/// A frame count: rounded half away from zero, saturating; negative or NaN gives 0.
[[nodiscard]] std::uint64_t rounded_frames(double frames);

/// Per count max(1, round((n + 5) × fs / 48000)), rounding half away from zero and saturating
/// (negative or NaN gives 0 before the floor of 1).
[[nodiscard]] std::array<std::uint64_t, 4>
scale_delays_from_48k_guarded(const std::array<std::uint64_t, 4>& counts, double sample_rate);

/// Per count max(1, round(n × fs / 48000)).
[[nodiscard]] std::array<std::uint64_t, 4>
scale_delays_from_48k(const std::array<std::uint64_t, 4>& counts, double sample_rate);

struct GuardedLine {
    std::uint64_t length = 0;       // n + x
    std::uint64_t sample_count = 0; // n + x + 1
    std::uint64_t byte_size = 0;    // 4 × (n + x) + 4
};

struct GuardedLines {
    std::array<GuardedLine, 4> lines;
    bool overflow = false; // some n + x wrapped or exceeded 2^61 − 2; the caller reports it
};

[[nodiscard]] GuardedLines plan_guarded_lines(const std::array<std::uint64_t, 4>& lengths,
                                              std::uint64_t extra);

/// Per channel: 0 when the sample or its product with g is not a number (NaN), 0 for an
/// infinite sample, else clamp(sample × g, −1e6, 1e6).
[[nodiscard]] std::pair<float, float> apply_bounded_gain(float left, float right, float gain);

/// One smoothing step; then, when the target is exactly 0 and the value is below 1e-9
/// (negative values included), value and target become exactly 0. For gains that must reach
/// true silence.
double step_smoothed_gain(dsp::SmoothedValue& value);

/// One smoothing step; then the value is set to the target when the target is finite and
/// within 1e-7 of it. Returned as float.
float step_smoothed_value_snapping(dsp::SmoothedValue& value);

/// Five smoothers with the plain step.
std::array<double, 5> step_smoother_group(std::array<dsp::SmoothedValue, 5>& group);

/// Four gains with step_smoothed_gain.
std::array<double, 4> step_smoothed_gain_group(std::array<dsp::SmoothedValue, 4>& group);

/// Five or three values with step_smoothed_value_snapping.
std::array<float, 5> step_snapping_group(std::array<dsp::SmoothedValue, 5>& group);
std::array<float, 3> step_snapping_group(std::array<dsp::SmoothedValue, 3>& group);

} // namespace fx
