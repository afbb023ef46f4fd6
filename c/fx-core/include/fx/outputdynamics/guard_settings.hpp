#pragma once
// The settings of the output peak guard, the last stage of the bass amp rack. They travel with
// every rack state and rack preset, so they are a small record of their own that the rack's data
// model can use before any processor exists.

#include <cstdint>

namespace fx {

enum class PeakGuardMode : std::uint8_t {
    live = 0,     // a sample-peak guard without latency
    true_peak = 1 // the look-ahead true-peak limiter (384 frames of latency)
};

/// The ceiling's default: the single-precision value nearest to 20·log10(0.95) dB.
inline constexpr float default_guard_ceiling_db = -0.445528f;

struct PeakGuardSettings {
    float ceiling_db = default_guard_ceiling_db; // dB, -18 .. 0
    float release_ms = 60.0f;                    // ms, 5 .. 1000
    float hold_ms = 0.0f;                        // ms, 0 .. 100
    float adaptive_percent = 0.0f;               // percent, 0 .. 100
    PeakGuardMode mode = PeakGuardMode::live;

    friend bool operator==(const PeakGuardSettings&, const PeakGuardSettings&) = default;
};

/// Every user of the settings clamps through this before use: a number that is not finite
/// takes its default, a finite one is clamped to its range. The mode is left as it is.
void clamp_peak_guard_settings(PeakGuardSettings& settings) noexcept;

} // namespace fx
