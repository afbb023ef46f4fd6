/*
 * Shapes single samples: process_drive is a memoryless gain and curve, while
 * process_slew_saturator chases its input with limited steps and so depends on the order of calls.
 */
#include "fx/distortion/drive.hpp"

#include <algorithm>
#include <cmath>

namespace fx {

float process_drive(const DriveState& state, float x) {
    const float v = std::clamp(x * state.drive_gain, -3.0f, 3.0f);
    const float c = std::clamp(v, -1.0f, 1.0f);
    float y = 0.0f;
    switch (state.curve) {
    case 1:
        y = std::tanh(v);
        break;
    case 2:
        y = c;
        break;
    case 3:
        y = v > 0.0f ? 1.0f - std::exp(-2.0f * v) : std::exp(2.0f * v) - 1.0f;
        break;
    default:
        y = c - c * c * c / 3.0f;
        break;
    }
    return y * state.output_gain;
}

float process_slew_saturator(SlewSaturator& saturator, float x) {
    const float v = x * saturator.gain;
    const float d = v - saturator.state;
    if (std::fabs(d) > 0.001f) {
        const float sign = d > 0.0f ? 1.0f : -1.0f;
        // The step nears half the scale factor for large d. With asymmetry 0.2, d = 1 moves the
        // state by 0.4 and d = -1 by about -0.27.
        saturator.state += (sign * saturator.asymmetry + 1.0f) * d / (2.0f * std::fabs(d) + 1.0f);
    } else {
        saturator.state = v;
    }
    return (std::tanh(saturator.state) * 0.9f + 0.1f * v) * 0.8f;
}

} // namespace fx
