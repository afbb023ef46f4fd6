// The dynamics modules: gate, comp and limiter.

#include <cmath>

#include "bass/modules/processors.hpp"

namespace rack::modules {

namespace {

/// 10^(dB/20), or 0 when the value is not finite.
float decibels_to_gain(float db) noexcept {
    // For example, 0 dB gives 1 and -20 dB gives 0.1.
    return std::isfinite(db) ? std::pow(10.0f, db / 20.0f) : 0.0f;
}

} // namespace

// Gate ----------------------------------------------------------------------------------------

GateModule::GateModule(float sample_rate) : gate_(fx::new_gate(sample_rate)) {}

// The mode control picks between two sets of hysteresis, attack, hold and detector decay,
// switching at 0.5. Threshold and release come straight from their controls, and the range is 90
// dB in both modes.
void GateModule::configure(const ModuleValues& values, const ModuleDescriptor& descriptor) {
    const float threshold = read_control(values, descriptor, "threshold");
    const float release = read_control(values, descriptor, "release");
    // Hard opens fast and closes at once for tight slap lines; Soft holds and breathes.
    const bool hard = read_control(values, descriptor, "mode") >= 0.5f;
    fx::NoiseGateSettings settings{
        .threshold_db = threshold,
        .hysteresis_db = hard ? 1.0f : 5.0f,
        .attack_ms = hard ? 0.3f : 1.5f,
        .hold_ms = hard ? 0.0f : 35.0f,
        .release_ms = release,
        .range_db = 90.0f,
        .detector_decay_ms = hard ? 8.0f : 22.0f,
    };
    fx::configure_gate(gate_, settings);
}

// Works in place on a single channel. The gate keeps its state in gate_, so consecutive blocks
// continue one another.
void GateModule::process_mono(std::span<float> samples) noexcept {
    fx::process_gate_block(gate_, samples);
}

void GateModule::reset() noexcept {
    fx::reset_gate(gate_);
}

// Comp ----------------------------------------------------------------------------------------

CompModule::CompModule(float sample_rate)
    : compressor_(fx::new_compressor(fx::CompressorSettings{.threshold_db = -20.0f,
                                                            .ratio = 4.0f,
                                                            .attack_ms = 10.0f,
                                                            .release_ms = 120.0f,
                                                            .knee_db = 6.0f,
                                                            .makeup_db = 0.0f},
                                     sample_rate)) {}

void CompModule::configure(const ModuleValues& values, const ModuleDescriptor& descriptor) {
    const auto control = [&](std::string_view id) { return read_control(values, descriptor, id); };
    // 0 leaves the signal dry and 1 gives only the compressed copy. Without the clamp, frame would
    // extrapolate: a blend of 1.5 would add one and a half times the compressed copy and subtract
    // half the dry signal.
    blend_ = std::clamp(control("blend"), 0.0f, 1.0f);
    // Turned into a linear factor once here, so that frame needs no power function per sample. A
    // makeup of 0 dB gives 1.
    makeup_gain_ = decibels_to_gain(control("makeup"));
    // The module applies its own makeup to the compressed copy only, so the channels get none.
    fx::configure_compressor_channels(compressor_, fx::CompressorSettings{
                                                       .threshold_db = control("threshold"),
                                                       .ratio = control("ratio"),
                                                       .attack_ms = control("attack"),
                                                       .release_ms = control("release"),
                                                       .knee_db = control("knee_scale") * 6.0f,
                                                       .makeup_db = 0.0f,
                                                   });
    // These settings shape the detector and the release. The blend passed here comes from the
    // rms_mix control and is separate from blend_, which mixes the dry and compressed signals in
    // frame.
    fx::set_compressor_parameters(compressor_, fx::CompressorOptions{
                                                   .low_cut_hz = control("key_hp"),
                                                   .high_cut_hz = control("key_lp"),
                                                   .rms_ms = control("rms_time"),
                                                   .blend = control("rms_mix"),
                                                   .reduction_limit_db = control("range"),
                                                   .hold_ms = control("hold"),
                                                   .program_release = control("program"),
                                                   .stereo_link = control("stereo_link"),
                                                   .listen = control("listen") >= 0.5f,
                                               });
    // The channels control acts as a switch: anything below 0.5 selects a width of 0, the rest a
    // width of 1.
    fx::set_compressor_input_width(compressor_, control("channels") < 0.5f ? 0.0f : 1.0f);
}

// Advances the compressor by one sample pair, so it must be called exactly once per frame, in
// order. With an input of 0.5, a gain of 0.5, no makeup and a blend of 0.5, the result is 0.5 +
// 0.5 * (0.25 - 0.5) = 0.375.
std::pair<float, float> CompModule::frame(float left, float right) noexcept {
    const fx::CompressorFrame f = fx::process_compressor(compressor_, left, right);
    // A parallel mix of the dry detector input and its compressed, made-up copy.
    const float yl =
        f.input_left + blend_ * (f.gain_left * makeup_gain_ * f.input_left - f.input_left);
    const float yr =
        f.input_right + blend_ * (f.gain_right * makeup_gain_ * f.input_right - f.input_right);
    // The share of the sidechain signal in the output. At exactly 0 or 1 one signal is returned
    // alone, so a NaN in the other can't leak in through a multiplication by 0. In between they
    // crossfade: 0.4 and a sidechain of 0.8 at a share of 0.25 give 0.5.
    const float m = f.listen;
    if (m == 0.0f)
        return {yl, yr};
    if (m == 1.0f)
        return {f.sidechain_left, f.sidechain_right};
    return {yl + (f.sidechain_left - yl) * m, yr + (f.sidechain_right - yr) * m};
}

// Feeds the sample to both sides and keeps the left result, so the compressor moves one step per
// sample just as it does in stereo.
void CompModule::process_mono(std::span<float> samples) noexcept {
    for (float& x : samples)
        x = frame(x, x).first;
}

void CompModule::process_stereo(std::span<float> left, std::span<float> right) noexcept {
    // Any samples beyond the shorter channel stay as they were.
    const std::size_t n = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < n; ++i)
        std::tie(left[i], right[i]) = frame(left[i], right[i]);
}

// The sign is flipped because the chain's meters count reduction as positive: a stored -4 dB is
// reported as 4.
float CompModule::gain_reduction_db() const noexcept {
    return -compressor_.gain_reduction_db;
}

// blend_ and makeup_gain_ are settings and keep their values.
void CompModule::reset() noexcept {
    fx::reset_compressor(compressor_);
}

// Limiter -------------------------------------------------------------------------------------

LimiterModule::LimiterModule(float sample_rate)
    : stage_(fx::new_comp_stage(fx::CompStageSettings{.enabled = false,
                                                      .compressor = {},
                                                      .sample_ceiling = 0.95f,
                                                      .guard_release_ms = 60.0f},
                                sample_rate)) {}

// Passes the compressor part of the stage as disabled and sets only the ceiling and the guard's
// release. The threshold control becomes a linear ceiling, so -20 dB gives 0.1.
void LimiterModule::configure(const ModuleValues& values, const ModuleDescriptor& descriptor) {
    fx::configure_comp_stage(
        stage_,
        fx::CompStageSettings{
            .enabled = false,
            .compressor = {},
            .sample_ceiling = decibels_to_gain(read_control(values, descriptor, "threshold")),
            .guard_release_ms = read_control(values, descriptor, "release"),
        });
    // Applied after the stage, so a positive level can lift the output above the ceiling: a sample
    // leaving the stage at 0.1 with a level of 20 dB ends at 1.0.
    output_gain_ = decibels_to_gain(read_control(values, descriptor, "level"));
}

void LimiterModule::process_stereo(std::span<float> left, std::span<float> right) noexcept {
    const std::size_t n = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto [l, r] = fx::process_comp_stage(stage_, left[i], right[i]);
        left[i] = l * output_gain_;
        right[i] = r * output_gain_;
    }
}

// Reads the gain as it stands after the last processed sample, not the lowest of the block. A gain
// of 0.5 reports about 6 dB; zero or a value that isn't finite reports 60, since no finite
// logarithm exists for it.
float LimiterModule::gain_reduction_db() const noexcept {
    const float gain = stage_.guard.gain;
    if (gain > 0.0f && std::isfinite(gain))
        return -20.0f * std::log10(gain);
    return 60.0f;
}

// Clears the stage's state only; output_gain_ stays as last configured.
void LimiterModule::reset() noexcept {
    fx::reset_comp_stage(stage_);
}

} // namespace rack::modules
