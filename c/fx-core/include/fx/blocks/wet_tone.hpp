#pragma once
// The finishing stage of every wet path (echo, plate reverb, stereo chorus, pattern delay): a
// low cut, a high cut and a stereo width, all gliding so that switching a filter or moving the
// width never clicks. Settings apply at once until the first frame after creation or reset,
// and glide afterwards.

#include <utility>

#include "dsp/filters.hpp"
#include "dsp/smoothing.hpp"

namespace fx {

struct WetToneStage {
    dsp::CutFilterPair cuts;  // low cut, then high cut, and the sample rate
    dsp::SmoothedValue width; // 0 mono, 1 unchanged, 2 doubled side; 12 ms
    bool running = false;     // set by the first processed frame, cleared by reset
};

/// Rate raised to at least 8000 (48000 when not finite); both cuts off, width 1.
[[nodiscard]] WetToneStage new_wet_tone_stage(float sample_rate);

/// Cutoffs in Hz (0 switches that filter off); a finite width is clamped to 0..=2, a
/// non-finite one leaves the width as it was.
void set_wet_tone_stage(WetToneStage& stage, double low_cut, double high_cut, double width);

/// Clears the filter states and settles every smoother at its target.
void reset_wet_tone_stage(WetToneStage& stage);

[[nodiscard]] dsp::StereoFrame process_wet_tone_stage(WetToneStage& stage, dsp::StereoFrame frame);
/// Computed in double, returned as float.
[[nodiscard]] std::pair<float, float> process_wet_tone_stage_f32(WetToneStage& stage, float left,
                                                                 float right);

} // namespace fx
