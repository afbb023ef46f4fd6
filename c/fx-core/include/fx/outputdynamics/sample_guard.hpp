#pragma once
// The sample-peak guard: a per-frame gain never above what keeps the larger of the two samples
// at the ceiling, held for a hold time and released with a release time that slows down (up
// to six times) when the guard limits often (adaptive release). No latency.

#include <cstdint>
#include <utility>

#include "fx/outputdynamics/guard_settings.hpp"

namespace fx {

struct SamplePeakGuard {
    float sample_rate = 48000.0f; // 1000..768000
    float ceiling = 0.95f;        // linear, 0.01..1
    float release_coefficient = 0.0f;
    float slow_release_coefficient = 0.0f;
    std::uint32_t hold_length = 0;      // frames
    float adaptive = 0.0f;              // 0..1
    float averaging_coefficient = 0.0f; // 120 ms
    float averaged_level = 0.0f;        // how hard the guard has been limiting, 0..1
    std::uint32_t hold_remaining = 0;
    float gain = 1.0f;
};

/// Clamps a copy of the settings; rate 48000 when not finite, else clamped 1000..768000.
[[nodiscard]] SamplePeakGuard new_sample_peak_guard(PeakGuardSettings settings, float sample_rate);

/// Re-applies ceiling, release, hold and adaptive amount, keeping the gain; the hold remaining
/// is cut down to the new hold length; adaptive 0 clears the averaged level.
void configure_sample_peak_guard(SamplePeakGuard& guard, PeakGuardSettings settings);

std::pair<float, float> process_sample_peak_guard(SamplePeakGuard& guard, float left, float right);

} // namespace fx
