#pragma once
// The transient shaper: a fast and a slow envelope per channel; where the fast one leads (an
// attack) the attack gain applies, where the slow one leads (sustain and decay) the sustain
// gain, in proportion to how far they differ. All in f32.

#include <array>

namespace fx {

/// Attack gain, Sustain gain, Fast detector time, Slow detector time, Stereo link, Detector low
/// cut, Output gain, Dry/wet.
using TransientShaperParameters = std::array<double, 8>;

struct TransientChannelState {
    float low_cut = 0.0f; // one-pole low-pass state of the detector's high-pass
    float fast = 0.0f;
    float slow = 0.0f;
};

struct TransientShaperState {
    TransientShaperParameters values{};
    std::array<TransientChannelState, 2> channels{};
    float sample_rate = 48000.0f;
    float fast_coefficient = 0.0f;
    float slow_coefficient = 0.0f;
    float low_cut_coefficient = 0.0f; // 0 switches the detector low cut off
    float output_gain = 1.0f;         // linear, wet path only
};

[[nodiscard]] TransientShaperState
instantiate_transient_shaper(const TransientShaperParameters& values, float sample_rate);
void set_transient_shaper_parameters(TransientShaperState& state,
                                     const TransientShaperParameters& values);
[[nodiscard]] std::array<float, 2> process_transient_shaper(TransientShaperState& state, float left,
                                                            float right);
void reset_transient_shaper(TransientShaperState& state);

} // namespace fx
