#pragma once
// Stereo motion: the tremolo modulates each channel's level with a shaped LFO (the right
// channel at a phase offset); the auto-pan moves the stereo position around a centre with the
// same LFO. The faded stereo chorus wraps the stereo chorus at its defaults with a 12 ms fade,
// so the rack can switch it in and out without clicks.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <utility>

#include "dsp/smoothing.hpp"
#include "fx/spatial/chorus.hpp"

namespace fx {

enum class StereoMotionMode : std::uint8_t {
    Tremolo = 0,
    AutoPan = 1,
};

inline constexpr std::size_t stereo_motion_parameter_count = 7;

/// Values in descriptor order: rate (Hz), depth, waveform shape, symmetry, right phase (°,
/// tremolo) or balance (−1..1, auto-pan), dry/wet, cycle in beats (0 = Hz).
struct StereoMotion {
    double phase = 0.0; // cycles, [0, 1)
    std::array<double, stereo_motion_parameter_count> values{};
    float sample_rate = 48000.0f;
    StereoMotionMode mode = StereoMotionMode::Tremolo;
};

[[nodiscard]] StereoMotion
instantiate_stereo_motion(std::span<const double, stereo_motion_parameter_count> values,
                          float sample_rate, StereoMotionMode mode);
void reset_stereo_motion(StereoMotion& motion);
void set_stereo_motion_parameters(StereoMotion& motion,
                                  std::span<const double, stereo_motion_parameter_count> values);

/// The two channel gains of one phase: tremolo gains from stereo_motion_lfo_gain, auto-pan
/// (√(1 − p), √(1 + p)) for p = clamp(balance + depth·w, −1, 1).
[[nodiscard]] std::pair<float, float> stereo_motion_gains(const StereoMotion& motion, double phi);

/// One frame; with a cycle in beats b ≠ 0 the rate is clamp(tempo / 60 / b, 0.02, 30) Hz.
std::pair<float, float> process_stereo_motion(StereoMotion& motion, float left, float right,
                                              double tempo);

struct FadedStereoChorus {
    dsp::SmoothedValue fade; // level 0 (fallback) .. 1 (chorus); the owner sets the target
    StereoChorus chorus;
    bool processed = false;
};

/// The chorus at its defaults; rate 48000 when not finite, else clamped to 8000..384000.
[[nodiscard]] std::expected<FadedStereoChorus, StereoChorusError>
new_faded_stereo_chorus(float sample_rate);

/// Steps the fade (snapping to 0 below 1e-9 when the target is 0), runs the chorus active
/// while the level is not 0, and returns the fallback pair at level 0, the chorus at level 1
/// and fallback + (chorus − fallback)·level between.
std::pair<float, float> process_faded_stereo_chorus(FadedStereoChorus& faded, float left,
                                                    float right, float fallback_left,
                                                    float fallback_right);

} // namespace fx
