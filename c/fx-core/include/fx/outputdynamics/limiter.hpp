#pragma once
// The look-ahead true-peak limiter. It holds the signal back by 384 frames, plans one gain per
// channel for every 128-frame block from a bound on the inter-sample peaks of the look-ahead
// window, and applies the planned gains to the delayed signal along a ramp inside each block
// (from the block's gain to the next block's), so that the band-limited peaks of the output
// stay under the ceiling. Its latency is exactly 384 frames.

#include <array>
#include <cstdint>
#include <utility>

#include "fx/loudness/reconstruction.hpp"

namespace fx {

inline constexpr std::uint64_t limiter_latency = 384;
inline constexpr std::uint64_t limiter_block = 128;

struct TruePeakLimiterSettings {
    float input_trim_db = 0.0f;    // dB, −24..24
    float ceiling_db = -1.0f;      // dBTP, −24..0
    float release_ms = 75.0f;      // ms, 5..1000
    float hold_ms = 0.0f;          // ms, 0..200
    float program_release = 0.35f; // 0..1
    float transient_link = 1.0f;   // 0..1: 1 gives both channels the lower gain
    float release_link = 1.0f;     // 0..1: 1 holds the faster-releasing side back
    float gain_contour = 0.65f;    // 0 linear ramp in a block .. 1 smootherstep
    friend bool operator==(const TruePeakLimiterSettings&,
                           const TruePeakLimiterSettings&) = default;
};

/// A clamped copy; a non-finite value takes its default.
[[nodiscard]] TruePeakLimiterSettings clamp_limiter_settings(TruePeakLimiterSettings settings);

/// One block's plan: required and planned end gains per channel.
struct LimiterSlot {
    float required_left = 1.0f;
    float required_right = 1.0f;
    float end_left = 1.0f;
    float end_right = 1.0f;
};

struct TruePeakLimiter {
    TruePeakReconstructor estimator;
    TruePeakLimiterSettings settings;
    // (trimmed left, trimmed right, left × ramp weight, right × ramp weight)
    std::array<ReconstructionFrame, limiter_latency> ring{};
    std::array<LimiterSlot, 8> slots{}; // block number modulo 8
    std::uint64_t frame = 0;
    float gain_left = 1.0f;
    float gain_right = 1.0f;
    std::uint32_t hold_left = 0; // blocks
    std::uint32_t hold_right = 0;
    float program_left = 0.0f;
    float program_right = 0.0f;
    float sample_rate = 48000.0f;
    float block_ms = 128000.0f / 48000.0f;
    float program_coefficient = 0.0f;
    float trim_current = 1.0f;
    float trim_target = 1.0f;
    float trim_coefficient = 0.0f; // 6 ms
    float ceiling = 1.0f;          // linear, with a cos(π/16) margin
};

[[nodiscard]] TruePeakLimiter instantiate_limiter(const TruePeakLimiterSettings& settings,
                                                  float sample_rate);

/// Clamps and stores the settings; a changed trim glides over 6 ms, a changed ceiling is
/// recomputed at once.
void set_limiter_parameters(TruePeakLimiter& limiter, const TruePeakLimiterSettings& settings);

/// Clears the estimator, the delay, the plans and the gains; the trim jumps to its target.
void reset_limiter(TruePeakLimiter& limiter);

/// One frame in, one frame out 384 frames later; the first 384 outputs are silence.
std::pair<float, float> process_limiter(TruePeakLimiter& limiter, float left, float right);

} // namespace fx
