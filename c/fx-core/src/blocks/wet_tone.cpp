/*
 * Filters a stereo wet signal with a low cut and a high cut, then adjusts its width. Processing
 * raises the running flag, which makes later parameter changes glide; a reset clears it, so the
 * next ones apply at once.
 */
#include "fx/blocks/wet_tone.hpp"

#include <algorithm>
#include <cmath>

namespace fx {

namespace {

constexpr double width_smoothing_ms = 12.0;

// A non-finite target is ignored, so the current value survives.
void settle(dsp::SmoothedValue& value) {
    if (std::isfinite(value.target)) {
        value.current = value.target;
    }
}

} // namespace

WetToneStage new_wet_tone_stage(float sample_rate) {
    const double rate =
        std::isfinite(sample_rate) ? std::max(double{sample_rate}, 8000.0) : 48000.0;
    return {dsp::new_cut_filter_pair(rate), dsp::new_smoothed_value(1.0, width_smoothing_ms, rate),
            false};
}

// A non-finite width keeps the old target. Width runs from 0 (mono) through 1 (unchanged) to 2
// (doubled side signal).
void set_wet_tone_stage(WetToneStage& stage, double low_cut, double high_cut, double width) {
    dsp::set_cut_filter_pair(stage.cuts, stage.running, low_cut, high_cut);
    if (std::isfinite(width)) {
        stage.width.target = std::clamp(width, 0.0, 2.0);
        if (!stage.running) {
            stage.width.current = stage.width.target;
        }
    }
}

void reset_wet_tone_stage(WetToneStage& stage) {
    dsp::reset_cut_filter_pair(stage.cuts);
    settle(stage.width);
    stage.running = false;
}

dsp::StereoFrame process_wet_tone_stage(WetToneStage& stage, dsp::StereoFrame frame) {
    stage.running = true;
    frame = dsp::run_cut_filter(stage.cuts.low_cut, frame, true);
    frame = dsp::run_cut_filter(stage.cuts.high_cut, frame, false);
    const double w = dsp::advance_smoothed_value(stage.width);
    if (w == 1.0) {
        return frame;
    }
    if (w == 0.0) {
        const double mid = (frame.left + frame.right) / 2.0;
        return {mid, mid};
    }
    // Adding e on one side and subtracting it on the other keeps the mid: left 1, right 0 and
    // width 2 give e = 0.5, so 1.5 and −0.5.
    const double e = (w - 1.0) * (frame.left - frame.right) / 2.0;
    return {frame.left + e, frame.right - e};
}

std::pair<float, float> process_wet_tone_stage_f32(WetToneStage& stage, float left, float right) {
    const dsp::StereoFrame out = process_wet_tone_stage(stage, {left, right});
    return {static_cast<float>(out.left), static_cast<float>(out.right)};
}

} // namespace fx
