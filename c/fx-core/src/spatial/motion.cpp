/*
 * Moves a stereo signal by modulating its channel gains with an LFO, either as tremolo or as
 * panning, and wraps the stereo chorus in a fade against a fallback signal. The motion part reads
 * its parameters straight from a stored array on each frame and keeps just a phase between frames.
 * The chorus wrapper runs the chorus on each frame, even when it is faded out, so its delay lines
 * stay current.
 */
#include "fx/spatial/motion.hpp"

#include <algorithm>
#include <cmath>

#include "fx/helpers.hpp"
#include "fx/spatial/buffer.hpp"

namespace fx {

namespace {

enum Slot : std::size_t {
    rate_slot = 0,
    depth_slot = 1,
    shape_slot = 2,
    symmetry_slot = 3,
    // An angle in degrees between the channels in tremolo mode, and otherwise the centre position
    // of the pan.
    phase_or_balance_slot = 4,
    mix_slot = 5,
    beats_slot = 6,
};

} // namespace

StereoMotion instantiate_stereo_motion(std::span<const double, stereo_motion_parameter_count> v,
                                       float sample_rate, StereoMotionMode mode) {
    StereoMotion motion;
    std::copy(v.begin(), v.end(), motion.values.begin());
    motion.sample_rate = sample_rate;
    motion.mode = mode;
    return motion;
}

void reset_stereo_motion(StereoMotion& motion) {
    motion.phase = 0.0;
}

void set_stereo_motion_parameters(StereoMotion& motion,
                                  std::span<const double, stereo_motion_parameter_count> v) {
    std::copy(v.begin(), v.end(), motion.values.begin());
}

std::pair<float, float> stereo_motion_gains(const StereoMotion& motion, double phi) {
    const auto& v = motion.values;
    if (motion.mode == StereoMotionMode::Tremolo) {
        const double shifted = phi + v[phase_or_balance_slot] / 360.0;
        // Subtracting the floor wraps negative phases as well: 0.75 plus 180 degrees is 1.25,
        // which becomes 0.25.
        const double right_phase = shifted - std::floor(shifted);
        return {
            stereo_motion_lfo_gain(phi, v[symmetry_slot], v[shape_slot], v[depth_slot]),
            stereo_motion_lfo_gain(right_phase, v[symmetry_slot], v[shape_slot], v[depth_slot])};
    }
    const double w = shaped_lfo_value(phi, v[symmetry_slot], v[shape_slot]);
    // The clamp keeps both square roots real. At p = 0 both gains are 1, and at p = 1 they are 0
    // and 1.414, so their squares add up to 2 throughout.
    const double p = std::clamp(v[phase_or_balance_slot] + v[depth_slot] * w, -1.0, 1.0);
    return {static_cast<float>(std::sqrt(1.0 - p)), static_cast<float>(std::sqrt(1.0 + p))};
}

std::pair<float, float> process_stereo_motion(StereoMotion& motion, float left, float right,
                                              double tempo) {
    const auto& v = motion.values;
    const double beats = v[beats_slot];
    // One beat at tempo 120 gives 2 Hz. The free-running rate is used without a clamp.
    const double rate = beats != 0.0 ? std::clamp(tempo / 60.0 / beats, 0.02, 30.0) : v[rate_slot];
    const double phi = motion.phase;
    motion.phase += rate / motion.sample_rate;
    if (motion.phase >= 1.0) {
        motion.phase -= 1.0;
    }
    const auto [gl, gr] = stereo_motion_gains(motion, phi);
    const double mix = v[mix_slot];
    // Checked after the phase has advanced, so the LFO keeps its place while the effect is mixed
    // out.
    if (mix == 0.0) {
        return {left, right};
    }
    const auto m = static_cast<float>(mix);
    return {left * (1.0f - m) + gl * left * m, right * (1.0f - m) + gr * right * m};
}

std::expected<FadedStereoChorus, StereoChorusError> new_faded_stereo_chorus(float sample_rate) {
    const float rate =
        std::isfinite(sample_rate) ? std::clamp(sample_rate, 8000.0f, 384000.0f) : 48000.0f;
    auto chorus = new_stereo_chorus(StereoChorusSettings{}, rate);
    if (!chorus) {
        return std::unexpected(chorus.error());
    }
    // The fade starts at 0, so the fallback is heard until its target is raised.
    return FadedStereoChorus{dsp::new_smoothed_value(0.0, 12.0, rate), std::move(*chorus), false};
}

std::pair<float, float> process_faded_stereo_chorus(FadedStereoChorus& faded, float left,
                                                    float right, float fallback_left,
                                                    float fallback_right) {
    faded.processed = true;
    const double level = step_smoothed_gain(faded.fade);
    const auto [cl, cr] = process_stereo_chorus(faded.chorus, level != 0.0, left, right);
    const auto h = static_cast<float>(level);
    // Tested on the float value, so a level too small for single precision also returns the
    // fallback unchanged.
    if (h == 0.0f) {
        return {fallback_left, fallback_right};
    }
    if (h == 1.0f) {
        return {cl, cr};
    }
    return {fallback_left + (cl - fallback_left) * h, fallback_right + (cr - fallback_right) * h};
}

} // namespace fx
