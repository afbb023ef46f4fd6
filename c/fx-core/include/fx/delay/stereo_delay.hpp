#pragma once
// The stereo delay: two feedback lines with their own times (milliseconds or beats of the
// tempo), crossfed and filtered repeats, one sine modulating both read positions, ducking of
// the wet signal by the input level and a mid/side width. A time change is crossfaded over
// 24 ms with a smoothstep so the repeats never click or pitch-sweep.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <utility>

#include "fx/history/buffer.hpp"

namespace fx {

inline constexpr std::size_t stereo_delay_parameter_count = 15;

/// Values in descriptor order: left and right delay (ms), feedback, crossfeed, feedback low
/// cut and high cut (Hz), modulation rate (Hz), depth (ms), right phase (°), ducking depth
/// (dB), ducking recovery (ms), wet width, dry/wet, left and right time in beats (0 = ms).
using StereoDelayValues = std::array<double, stereo_delay_parameter_count>;

struct StereoDelayState {
    HistoryBuffer left;
    HistoryBuffer right;
    double sample_rate = 48000.0;
    std::uint64_t fade_duration = 0; // round(24 ms × fs)
    DelayCrossfade<double> left_fade;
    DelayCrossfade<double> right_fade;
    std::array<float, 2> low_cut_state{};
    std::array<float, 2> high_cut_state{};
    double lfo_phase = 0.0;
    double right_phase_sin = 0.0;
    double right_phase_cos = 1.0;
    StereoDelayValues values{};
    float ducking_envelope = 0.0f;
    float ducking_attack = 0.0f;  // fixed 3 ms
    float ducking_release = 0.0f; // from the recovery time
    float ducking_factor = 0.0f;  // 10^(depth/20) − 1
    float low_cut = 0.0f;         // 0 when the low cut is off
    float high_cut = 0.0f;        // exact −3 dB one-pole coefficient
    bool started = false;
};

/// Two lines of 2006 ms (2000 of delay and 6 of modulation) at the rate.
[[nodiscard]] std::expected<StereoHistoryLayout, StorageError>
plan_stereo_delay_layout(double sample_rate);

[[nodiscard]] StereoDelayState
instantiate_stereo_delay(const StereoHistoryLayout& layout,
                         std::span<const double, stereo_delay_parameter_count> values);

/// Clears lines, filters, envelope and phase; the next frame adopts the delays without a fade.
void reset_stereo_delay(StereoDelayState& state);

/// Recomputes the coefficients whose own values changed, then stores all values.
void set_stereo_delay_parameters(StereoDelayState& state,
                                 std::span<const double, stereo_delay_parameter_count> values);

std::pair<float, float> process_stereo_delay(StereoDelayState& state, float left, float right,
                                             double tempo);

/// a = √((2 + h)·h) − h with h = 2·sin²(π·f/fs): the one-pole low-pass that is exactly −3 dB
/// at f.
[[nodiscard]] double exact_one_pole_coefficient(double frequency, double sample_rate);

} // namespace fx
