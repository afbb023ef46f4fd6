#pragma once
// The one-pole smoother behind every gliding value of the effect graph and its processors:
// parameters move toward their targets by a fixed fraction per processed frame, so a control
// change never clicks.

namespace dsp {

struct SmoothedValue {
    double current = 0.0;     // the value in use
    double target = 0.0;      // the value being approached
    double coefficient = 1.0; // fraction of the remaining distance per step, in (0, 1]; 1 = jump
};

/// current = target = initial (0 when not finite); coefficient 1 − e^(−1/n) with
/// n = max(fs, 1) × max(ms, 0) / 1000 samples, or 1 when n is not finite or n ≤ 2^-52.
[[nodiscard]] SmoothedValue new_smoothed_value(double initial, double smoothing_ms,
                                               double sample_rate);

/// One step toward the target; returns the new current value. When target − current overflows,
/// the step takes the weighted-sum form so the value stays finite.
double advance_smoothed_value(SmoothedValue& value);

} // namespace dsp
