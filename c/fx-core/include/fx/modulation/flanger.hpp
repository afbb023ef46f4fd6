#pragma once
// The flanger: a short modulated delay per channel with low-passed feedback. The right
// channel's sine runs at a phase offset; the depth is limited so the read never comes closer
// than 2 samples to the write.

#include <array>
#include <expected>
#include <span>
#include <utility>

#include "fx/history/buffer.hpp"

namespace fx {

inline constexpr std::size_t flanger_parameter_count = 8;

/// Values in descriptor order: rate (Hz), base delay (ms), depth (ms), feedback, feedback
/// low-pass (Hz), right phase (°), invert (0 or 1), dry/wet.
struct FlangerState {
    HistoryBuffer left;
    HistoryBuffer right;
    double sample_rate = 48000.0;
    std::array<float, 2> feedback_state{};
    double lfo_phase = 0.0;
    double right_phase_sin = 0.0;
    double right_phase_cos = 1.0;
    std::array<double, flanger_parameter_count> values{};
    float lowpass = 1.0f; // exact one-pole coefficient at "Feedback lowpass"
};

/// Two 20 ms lines (12 ms base delay plus 8 ms depth).
[[nodiscard]] std::expected<StereoHistoryLayout, StorageError>
plan_flanger_layout(double sample_rate);

[[nodiscard]] FlangerState
instantiate_flanger(const StereoHistoryLayout& layout,
                    std::span<const double, flanger_parameter_count> values);
void reset_flanger(FlangerState& state);
void set_flanger_parameters(FlangerState& state,
                            std::span<const double, flanger_parameter_count> values);
std::pair<float, float> process_flanger(FlangerState& state, float left, float right);

/// One channel (0 left, 1 right) at delay base + depth × modulation samples: returns the cubic
/// read, negated when inverted, and writes the input plus the low-passed linear read times the
/// feedback. A channel of 2 or more asserts in debug builds and is clamped.
float process_flanger_channel(FlangerState& state, std::size_t c, double base, double depth,
                              double modulation, float input);

} // namespace fx
