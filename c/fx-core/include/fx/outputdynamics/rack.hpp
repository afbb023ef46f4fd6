#pragma once
// The last stage of the bass amp rack: keeps the output under a ceiling in one of two modes,
// `live` (the sample-peak guard, no latency) or `truePeak` (the look-ahead true-peak limiter,
// 384 frames of latency, with true-peak metering of the result). In `truePeak` mode the output
// is always 384 frames late, limited or not, so switching the limiting on or off never jumps
// in latency. It also carries the master output level that the rack's chain ramps and applies
// in front of it.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "fx/loudness/meter.hpp"
#include "fx/outputdynamics/guard_settings.hpp"
#include "fx/outputdynamics/limiter.hpp"
#include "fx/outputdynamics/sample_guard.hpp"

namespace fx {

struct DelayedGuardFrame {
    float left = 0.0f;
    float right = 0.0f;
    std::uint8_t limit = 0; // whether the limiter's output replaces the frame
};

struct TruePeakPath {
    std::array<DelayedGuardFrame, limiter_latency> ring{};
    TruePeakLimiter limiter;
    std::array<TruePeakMeter, 2> meters;
    std::uint64_t position = 0;
};

struct PeakGuard {
    SamplePeakGuard sample_guard;
    std::unique_ptr<TruePeakPath> true_peak; // allocated once, at construction
    float level_current = 1.0f;
    float level_target = 1.0f;
    float level_coefficient = 1.0f; // 15 ms
    PeakGuardSettings settings;     // the mode included
    bool active = true;
};

struct PeakGuardReading {
    std::optional<float> true_peak; // linear; only when the true-peak path ran
    float smallest_gain = 1.0f;
    friend bool operator==(const PeakGuardReading&, const PeakGuardReading&) = default;
};

/// Default settings in `live` mode, active, output level 1. Allocates.
[[nodiscard]] PeakGuard new_peak_guard(float sample_rate);

/// Clamps the settings; a finite output level becomes the level target. A mode change clears
/// the true-peak path; changed numbers (or mode) reconfigure the guard and the limiter; a
/// changed active flag restarts the sample-peak guard. Unchanged settings touch nothing.
void configure_peak_guard(PeakGuard& guard, bool active, PeakGuardSettings settings,
                          float output_level);

/// Restarts the guard and clears the true-peak path; the level jumps to its target.
void reset_peak_guard(PeakGuard& guard);

/// The frames the guard delays its output by: the limiter's look-ahead in `truePeak` mode
/// (limiting or not, active or not), none in `live` mode.
[[nodiscard]] std::uint32_t peak_guard_latency(const PeakGuard& guard) noexcept;

/// Processes min(left, right length) frames in place.
PeakGuardReading process_peak_guard_block(PeakGuard& guard, std::span<float> left,
                                          std::span<float> right, bool bypass);

} // namespace fx
