#pragma once
// The graph's per-channel Drive processor (gain, one of four clipping curves, output gain) and
// the slew-limited saturation curve that the drive stage also uses. All arithmetic is single
// precision.

#include <cstdint>

namespace fx {

struct DriveState {
    float drive_gain = 1.0f;  // linear, 10^(drive dB / 20); drive −24..60 dB
    float output_gain = 1.0f; // 0..4
    std::uint8_t curve = 0;   // 0 cubic, 1 tanh, 2 hard clip, 3 exponential; others as 0
};

/// v = clamp(x·drive, −3, 3), c = clamp(v, −1, 1), shaped by the curve, times the output gain.
[[nodiscard]] float process_drive(const DriveState& state, float x);

/// An asymmetric slew limiter followed by a soft tanh.
struct SlewSaturator {
    float gain = 1.0f;
    float asymmetry = 0.0f; // > 0 lets rising edges through faster than falling ones
    float state = 0.0f;     // the limited signal
};

/// v = x·gain; a step above 0.001 moves the state by (sign·asymmetry + 1)·d/(2|d| + 1), a
/// smaller one is followed exactly; output 0.8·(0.9·tanh(state) + 0.1·v). The caller clamps
/// x to ±3.
float process_slew_saturator(SlewSaturator& saturator, float x);

} // namespace fx
