/*
 * Drives a block of samples in place through a gliding input gain, a selectable curve run inside
 * the oversampler, a DC blocker, a tone shelf and an output level. configure_drive_stage clamps
 * settings and sets targets, and process_drive_stage_block moves the gains towards them. The
 * filters and several curves carry memories from block to block, so blocks must arrive in order;
 * reset_drive_stage clears those memories and keeps the settings.
 */
#include "fx/distortion/drive_stage.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fx {

namespace {

// At 48000 Hz, 8 ms spans 384 samples and gives a step of about 0.0026. A span near zero returns
// 1, an immediate jump.
float smoothing_coefficient(float ms, float sample_rate) {
    const float samples = ms / 1000.0f * sample_rate;
    return samples <= 1.19e-7f ? 1.0f : 1.0f - std::exp(-1.0f / samples);
}

// Infinities take the fallback as well, not the nearer limit.
float clamped(float value, float low, float high, float fallback) {
    return std::isfinite(value) ? std::clamp(value, low, high) : fallback;
}

float oversampling_factor(OversamplingMode mode) {
    switch (mode) {
    case OversamplingMode::off:
        return 1.0f;
    case OversamplingMode::two_times:
        return 2.0f;
    case OversamplingMode::four_times:
        break;
    }
    return 4.0f;
}

// The cleared curve states. The anti-aliased tanh remembers the biased input of silence, so
// that silence in gives exactly 0 out from the first sample on.
void clear_curve_states(DriveStage& stage) {
    stage.tube_previous = 0.0f;
    stage.fuzz_memories.fill(0.0f);
    stage.slew.state = 0.0f;
    // Reads the stored bias, so stage.settings has to be up to date before this runs.
    stage.tanh_previous = stage.settings.bias;
}

// ln cosh u, written so that it neither overflows nor cancels for large |u|.
double log_cosh(double u) {
    const double a = std::fabs(u);
    return a + std::log(1.0 + std::exp(-2.0 * a)) - std::numbers::ln2;
}

// Approaches 1 above and -1 below, starting with slope 2 upwards and 1.4 downwards.
float asymmetric_exponential(float u) {
    return u >= 0.0f ? 1.0f - std::exp(-2.0f * u) : std::exp(1.4f * u) - 1.0f;
}

// Holds a reference to the stage, so curve memories carry on from one span to the next.
struct CurveShaper {
    DriveStage& stage;

    void operator()(std::span<float> samples) const {
        const float b = stage.settings.bias;
        switch (stage.settings.curve) {
        case DriveCurve::tanh_antialiased: {
            const float offset = std::tanh(b);
            for (float& s : samples) {
                const float u = s + b;
                const float p = stage.tanh_previous;
                float value = 0.0f;
                // Outputs the mean of tanh between the previous and current input, found as the
                // difference of its integral ln cosh over the distance. When the two nearly
                // coincide, that quotient would approach 0 / 0, so tanh of the midpoint is used.
                if (std::fabs(u - p) > 0.0001f) {
                    // Computed in double: the quotient of two nearby values of ln cosh would
                    // otherwise keep only a few significant bits.
                    value =
                        static_cast<float>((log_cosh(u) - log_cosh(p)) / (double{u} - double{p}));
                } else {
                    value = std::tanh((u + p) / 2.0f);
                }
                s = value - offset;
                stage.tanh_previous = u;
            }
            break;
        }
        case DriveCurve::tube:
            for (float& s : samples) {
                float f = s + stage.tube_offset;
                f = f <= 0.0f ? f * 1.2f : f * 0.8f;
                float y = 0.0f;
                // Outside ±2 an exponential closes in on the limit of 2: f = 3 gives about 1.865.
                if (f > 2.0f) {
                    y = 2.0f - std::exp(1.0f - f);
                } else if (f < -2.0f) {
                    y = std::exp(1.0f + f) - 2.0f;
                } else {
                    const float f3 = f * f * f;
                    y = f - f3 / 12.0f + f3 * f * f / 120.0f;
                }
                // tube_previous holds y before the addition, so this is a single echo of one
                // sample and not a loop.
                s = y + 0.1f * stage.tube_previous;
                stage.tube_previous = y;
            }
            break;
        case DriveCurve::fuzz: {
            const dsp::BiquadCoefficientsF32& c = stage.peaking;
            auto& m = stage.fuzz_memories;
            for (float& s : samples) {
                float x = std::tanh(s);
                // tanh maps infinities to ±1, so this catches NaN before it enters the filter
                // memories.
                if (!std::isfinite(x)) {
                    x = 0.0f;
                }
                float y = c.b0 * x + c.b1 * m[0] + c.b2 * m[1] - c.a1 * m[2] - c.a2 * m[3];
                if (std::isfinite(y)) {
                    // Memories are the last two inputs, then the last two outputs, newest first.
                    // The braces read the old values before the array is overwritten.
                    m = {x, m[0], y, m[2]};
                } else {
                    m.fill(0.0f);
                    y = 0.0f;
                }
                s = 0.85f * std::tanh(3.2f * y);
            }
            break;
        }
        case DriveCurve::slew:
            for (float& s : samples) {
                s = process_slew_saturator(stage.slew, std::clamp(s, -3.0f, 3.0f));
            }
            break;
        case DriveCurve::asymmetric_exponential: {
            const float offset = asymmetric_exponential(b);
            for (float& s : samples) {
                s = asymmetric_exponential(s + b) - offset;
            }
            break;
        }
        case DriveCurve::cubic:
            for (float& s : samples) {
                const float c = std::clamp(s, -1.0f, 1.0f);
                // The factor 1.5 brings a full-scale input of 1 back to 1, as 1 - 1/3 is 2/3.
                s = 1.5f * (c - c * c * c / 3.0f);
            }
            break;
        default:
            for (float& s : samples) {
                const float c = std::clamp(s, -2.5f, 2.5f);
                s = c - c * c * c / 24.0f;
            }
            break;
        }
    }
};

} // namespace

DriveStage new_drive_stage(DriveStageSettings settings, float sample_rate) {
    DriveStage stage;
    stage.oversampler = new_oversampler(settings.oversampling);
    stage.sample_rate = std::isfinite(sample_rate) ? std::max(sample_rate, 8000.0f) : 48000.0f;
    // Stored ahead of the configure call, so that it sees no change of mode for an oversampler
    // already built in it.
    stage.settings.oversampling = settings.oversampling;
    stage.settings.curve = settings.curve;
    stage.peaking = dsp::design_peaking_eq_f32(750.0f, 0.0f, stage.sample_rate, 0.9f);
    stage.shelf = dsp::design_high_shelf_f32(2400.0f, 0.0f, stage.sample_rate, 0.707f);
    stage.dc_pole = 1.0f - 2.0f * std::numbers::pi_v<float> * 10.0f / stage.sample_rate;
    stage.input_gain.coefficient = smoothing_coefficient(8.0f, stage.sample_rate);
    stage.output_level.coefficient = smoothing_coefficient(8.0f, stage.sample_rate);
    stage.tone.coefficient = smoothing_coefficient(20.0f, stage.sample_rate);
    configure_drive_stage(stage, settings);
    clear_curve_states(stage);
    stage.input_gain.current = stage.input_gain.target;
    stage.output_level.current = stage.output_level.target;
    stage.tone.current = stage.tone.target;
    return stage;
}

// The clamped values are also written back into the caller's settings.
void configure_drive_stage(DriveStage& stage, DriveStageSettings& settings) {
    const float fs = stage.sample_rate;
    const float factor = oversampling_factor(settings.oversampling);
    settings.drive_db = clamped(settings.drive_db, -24.0f, 60.0f, 12.0f);
    settings.bias = clamped(settings.bias, -0.5f, 0.5f, 0.0f);
    settings.tone = clamped(settings.tone, 0.0f, 1.0f, 0.5f);
    // The sample rate is at least 8000, so 0.45 fs is at least 3600 and stays above the lower
    // limit, as std::clamp requires.
    settings.shelf_frequency = clamped(settings.shelf_frequency, 200.0f, 0.45f * fs, 2400.0f);
    settings.shelf_depth_db = clamped(settings.shelf_depth_db, 0.0f, 24.0f, 12.0f);
    settings.output_level = clamped(settings.output_level, 0.0f, 4.0f, 1.0f);
    settings.peak_gain_db = clamped(settings.peak_gain_db, -24.0f, 12.0f, 0.0f);
    // This filter runs at the oversampled rate, hence the factor here and in its design below.
    settings.peak_frequency =
        clamped(settings.peak_frequency, 100.0f, std::min(0.45f * fs * factor, 8000.0f), 750.0f);

    // Compared before stage.settings is overwritten; the clearing waits until after, because it
    // needs the new bias.
    const bool curve_changed = settings.curve != stage.settings.curve;
    if (settings.oversampling != stage.settings.oversampling) {
        set_oversampler_mode(stage.oversampler, settings.oversampling);
    }
    stage.settings = settings;
    if (curve_changed) {
        clear_curve_states(stage);
    }
    stage.tube_offset = settings.bias;
    stage.peaking = dsp::design_peaking_eq_f32(settings.peak_frequency, settings.peak_gain_db,
                                               fs * factor, 0.9f);
    stage.input_gain.target = std::pow(10.0f, settings.drive_db / 20.0f);
    stage.output_level.target = settings.output_level;
    stage.tone.target = settings.tone;
}

void process_drive_stage_block(DriveStage& stage, std::span<float> samples) {
    if (samples.empty()) {
        return;
    }
    GlidingGain& in = stage.input_gain;
    for (float& s : samples) {
        in.current += (in.target - in.current) * in.coefficient;
        s *= in.current;
    }

    process_oversampled_block(stage.oversampler, samples, CurveShaper{stage});

    // The tone moves once per block by the whole block's worth of smoothing steps.
    GlidingGain& tone = stage.tone;
    const float count = static_cast<float>(std::min<std::size_t>(samples.size(), 2147483647u));
    // Closed form of count one-pole steps. With 20 ms at 48000 Hz, 480 samples leave about 61% of
    // the distance.
    tone.current =
        tone.target + (tone.current - tone.target) * std::pow(1.0f - tone.coefficient, count);
    const DriveStageSettings& s = stage.settings;
    // Tone 0.5 is flat, and 0 and 1 reach the full depth down or up: 0.75 with 12 dB gives +6 dB.
    stage.shelf = dsp::design_high_shelf_f32(s.shelf_frequency,
                                             (tone.current - 0.5f) * 2.0f * s.shelf_depth_db,
                                             stage.sample_rate, 0.707f);

    const dsp::BiquadCoefficientsF32& c = stage.shelf;
    auto& m = stage.shelf_memories;
    GlidingGain& out = stage.output_level;
    for (float& x : samples) {
        // Removes the constant offset that asymmetric curves add; at 48000 Hz dc_pole is about
        // 0.9987.
        float y = x - stage.dc_previous_input + stage.dc_pole * stage.dc_previous_output;
        if (std::isfinite(y)) {
            stage.dc_previous_input = x;
            stage.dc_previous_output = y;
        } else {
            // A non-finite sample would otherwise stay in the blocker's memories and silence
            // the stage for good.
            stage.dc_previous_input = 0.0f;
            stage.dc_previous_output = 0.0f;
            y = 0.0f;
        }
        float shelved = c.b0 * y + c.b1 * m[0] + c.b2 * m[1] - c.a1 * m[2] - c.a2 * m[3];
        if (std::isfinite(shelved)) {
            m = {y, m[0], shelved, m[2]};
        } else {
            m.fill(0.0f);
            shelved = 0.0f;
        }
        out.current += (out.target - out.current) * out.coefficient;
        x = out.current * shelved;
    }
}

void reset_drive_stage(DriveStage& stage) {
    clear_oversampler(stage.oversampler);
    clear_curve_states(stage);
    stage.shelf_memories.fill(0.0f);
    stage.dc_previous_input = 0.0f;
    stage.dc_previous_output = 0.0f;
    // Gains jump to their targets so the first block after a reset has no ramp left over.
    stage.input_gain.current = stage.input_gain.target;
    stage.output_level.current = stage.output_level.target;
    stage.tone.current = stage.tone.target;
}

} // namespace fx
