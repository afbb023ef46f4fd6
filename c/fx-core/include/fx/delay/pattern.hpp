#pragma once
// The pattern delay: eight taps at multiples of one base time (free, or a note division of the
// tempo), each with its own level and pan. One tap, chosen by index, is fed back through a
// low-cut/high-cut pair, soft-clipped and cross-fed between the channels; the wet sum ducks
// under the input and passes the shared wet tone stage. Tap time changes crossfade between the
// old and new positions (24 ms smoothstep) instead of sweeping, so they never bend the pitch.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <utility>

#include "dsp/filters.hpp"
#include "fx/blocks/wet_tone.hpp"
#include "fx/history/buffer.hpp"

namespace fx {

inline constexpr std::size_t pattern_delay_parameter_count = 38;
inline constexpr std::size_t pattern_delay_tap_count = 8;

/// Values in the node's order: dry/wet, base time (ms), timing division, feedback, feedback
/// tap, crossfeed, feedback low cut and high cut (Hz), wet low cut and high cut (Hz), ducking
/// depth (dB) and recovery (ms), stereo width, wet trim (dB), then per tap A..H its time
/// factor, level and pan.
using PatternDelayValues = std::array<double, pattern_delay_parameter_count>;

struct PatternDelay {
    std::array<DelayCrossfade<double>, pattern_delay_tap_count> taps; // delays in samples
    std::array<double, 8> applied_slow{}; // the slow values last applied; NaN = never
    HistoryBuffer left;
    HistoryBuffer right;
    DelayCrossfade<std::uint64_t> feedback_tap;
    PatternDelayValues values{};
    double sample_rate = 48000.0;
    std::uint64_t crossfade_length = 0; // round(24 ms × fs)
    dsp::CutFilterPair feedback_filters;
    std::uint64_t refresh_countdown = 0; // frames until the slow values are compared again
    WetToneStage tone;
    float envelope = 0.0f;
    float attack = 0.0f;   // 4 ms
    float recovery = 0.0f; // from the ducking recovery time
    float ducking_amount = 0.0f;
    float trim = 1.0f;
    bool running = false;
};

/// Two histories of 6000 ms each: the longest tap is 4 × 1500 ms.
[[nodiscard]] std::expected<StereoHistoryLayout, StorageError>
plan_pattern_delay_layout(double sample_rate);

/// Allocates both zeroed histories; slow values are applied on the first frame.
[[nodiscard]] PatternDelay
instantiate_pattern_delay(const StereoHistoryLayout& layout,
                          std::span<const double, pattern_delay_parameter_count> values,
                          double sample_rate);

/// Copies the values; they take effect in the next frame.
void set_pattern_delay_parameters(PatternDelay& delay,
                                  std::span<const double, pattern_delay_parameter_count> values);

/// One frame; a tempo that is not positive and finite counts as 120 BPM.
[[nodiscard]] std::pair<float, float> process_pattern_delay(PatternDelay& delay, float left,
                                                            float right, double tempo);

/// Clears histories, filters, envelope and the wet tone stage; every tap is placed again
/// without a crossfade on the next frame.
void reset_pattern_delay(PatternDelay& delay);

/// v for |v| ≤ 1, else sign(v) × (2 − 1/|v|): the feedback never exceeds ±2.
[[nodiscard]] double clip_pattern_feedback(double v);

} // namespace fx
