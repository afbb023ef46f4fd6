#pragma once
// The sample-peak guard: a per-frame gain that never lets the larger of the two samples pass
// the ceiling. It drops at once, holds, then releases; frequent limiting slows the release
// (up to six times) so that dense material does not pump.

#include <cstdint>
#include <utility>

#include "fx/outputdynamics/guard_settings.hpp"

namespace fx {

struct SamplePeakGuard {
    float sample_rate = 48000.0f;          // 1000..=768000
    float ceiling = 0.95f;                 // linear, 0.01..=1
    float release_coefficient = 0.0f;      // per frame
    float slow_release_coefficient = 0.0f; // six times the release time
    std::uint32_t hold_length = 0;         // frames
    float adaptive = 0.0f;                 // 0..=1
    float averaging_coefficient = 0.0f;    // 120 ms
    float averaged_level = 0.0f;           // how hard the guard has been working, 0..=1
    std::uint32_t hold_remaining = 0;      // frames
    float gain = 1.0f;
};

/// Clamps a copy of the settings; a rate that is not finite is 48000, others are clamped to
/// 1000..=768000. Gain 1, nothing held.
[[nodiscard]] SamplePeakGuard new_sample_peak_guard(PeakGuardSettings settings, float sample_rate);

/// Re-derives ceiling, release, hold and adaptive amount from the stored rate, keeping the
/// gain; a running hold is cut down to the new length and adaptive 0 forgets the average.
void configure_sample_peak_guard(SamplePeakGuard& guard, PeakGuardSettings settings);

/// Sets a linear ceiling (not finite: 0.95; clamped 0.01..=1) and a release in ms (not
/// finite: 60; clamped 1..=5000) directly.
void set_sample_peak_limits(SamplePeakGuard& guard, float ceiling, float release_ms);

/// One frame: both samples × the guard's gain, each clamped to ±ceiling. Non-finite samples
/// count as 0.
[[nodiscard]] std::pair<float, float> process_sample_peak_guard(SamplePeakGuard& guard, float left,
                                                                float right);

/// Gain 1, hold and average cleared; the settings stay.
void reset_sample_peak_guard(SamplePeakGuard& guard);

} // namespace fx
