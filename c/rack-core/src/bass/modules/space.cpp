// The cabinet and the time-based modules without an engine choice: cab, delay and reverb.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "bass/modules/processors.hpp"

namespace rack::modules {

// Cab -----------------------------------------------------------------------------------------

CabModule::CabModule(std::vector<fx::Convolver> convolvers, std::uint32_t block_size,
                     float sample_rate)
    : convolvers_(std::move(convolvers)), scratch_(std::max<std::uint32_t>(block_size, 1), 0.0f) {
    // The level glides to its target through a one-pole smoother with a 12 ms time constant. At
    // 48000 Hz frames is 576 and the coefficient about 0.0017, so a step is about 63% done after
    // 576 samples.
    const float frames = 0.012f * std::max(sample_rate, 1.0f);
    gain_coefficient_ = 1.0f - std::exp(-1.0f / frames);
}

void CabModule::configure(const ModuleValues& values, const ModuleDescriptor& descriptor) {
    const float voicing = read_control(values, descriptor, "voicing");
    // The cast truncates, so 1.9 selects voicing 1, and a value that is not finite selects 0
    // because converting it to an integer is undefined. process_piece indexes convolvers_ with the
    // result unchecked, so the vector must hold a convolver for each index up to voicing_count -
    // 1.
    const auto v = static_cast<std::size_t>(
        std::isfinite(voicing) ? std::clamp(voicing, 0.0f, static_cast<float>(voicing_count - 1))
                               : 0.0f);
    if (v != current_) {
        // A change during a crossfade starts a new one from the voicing that was fading in.
        crossfading_ = true;
        // The old index has to be saved before current_ is overwritten. Setting remaining_ to the
        // full length restarts the curve at weight 0 for the new voicing.
        previous_ = current_;
        remaining_ = crossfade_length;
        current_ = v;
    }
    const float level = read_control(values, descriptor, "level");
    if (std::isfinite(level))
        gain_target_ = std::clamp(level, 0.0f, 1.0f);
}

// Needs at most scratch_.size() samples, which process_mono sees to. remaining_ and gain_ carry
// over between calls, so a fade or a level glide continues across pieces and blocks.
void CabModule::process_piece(std::span<float> samples) noexcept {
    const std::size_t n = samples.size();
    if (crossfading_ && previous_ != current_ && remaining_ > 0) {
        const auto copy = std::span(scratch_).first(n);
        // Convolution overwrites its span, so the input is copied first and both voicings get the
        // same samples.
        std::copy(samples.begin(), samples.end(), copy.begin());
        fx::process_convolver_block(convolvers_[previous_], samples);
        fx::process_convolver_block(convolvers_[current_], copy);
        constexpr float length = static_cast<float>(crossfade_length);
        // A full remaining_ gives done = 0, so the first sample of the fade is purely the old
        // voicing; halfway, p is 0.5 and both weights are about 0.707.
        const float done = static_cast<float>(crossfade_length - remaining_);
        for (std::size_t i = 0; i < n; ++i) {
            // An equal-power curve: the sum of the squared weights stays 1.
            const float p = std::min((static_cast<float>(i) + done) / length, 1.0f);
            if (p >= 1.0f) {
                // cos(π/2) is not exactly 0 in floats: past the fade only the new voicing sounds.
                samples[i] = copy[i];
                continue;
            }
            const float angle = p * std::numbers::pi_v<float> / 2.0f;
            samples[i] = copy[i] * std::sin(angle) + samples[i] * std::cos(angle);
        }
        // The minimum stops the unsigned counter from wrapping when the piece is longer than what
        // is left of the fade.
        remaining_ -= static_cast<std::uint32_t>(std::min<std::size_t>(remaining_, n));
        crossfading_ = remaining_ > 0;
    } else {
        fx::process_convolver_block(convolvers_[current_], samples);
        crossfading_ = false;
    }
    for (float& x : samples) {
        gain_ += (gain_target_ - gain_) * gain_coefficient_;
        x *= gain_;
    }
}

// The constructor gives scratch_ at least one element, so the step is nonzero and the loop ends.
// With 512 elements, 1200 samples go through as 512, 512 and 176.
void CabModule::process_mono(std::span<float> samples) noexcept {
    // A slice longer than the scratch buffer goes through in pieces rather than partly.
    for (std::size_t start = 0; start < samples.size(); start += scratch_.size())
        process_piece(samples.subspan(start, std::min(scratch_.size(), samples.size() - start)));
}

// Ends a running fade on the voicing that was fading in and puts the gain at its target, so the
// next block starts without a fade or a level glide.
void CabModule::reset() noexcept {
    for (fx::Convolver& convolver : convolvers_)
        fx::reset_convolver(convolver);
    crossfading_ = false;
    remaining_ = 0;
    gain_ = gain_target_;
}

// Delay ---------------------------------------------------------------------------------------

DelayModule::DelayModule(fx::Echo echo) : echo_(std::move(echo)) {}

void DelayModule::configure(const ModuleValues& values, const ModuleDescriptor& descriptor) {
    const auto control = [&](std::string_view id) { return read_control(values, descriptor, id); };
    // "Stereo" echoes each channel itself, "Cross-feed" crosses the feedback, "Ping-Pong" also
    // feeds the crossing lines from the mono sum.
    const float routing = control("routing");
    // Kept as a member because reset applies the same settings again without reading the controls.
    settings_ = fx::EchoSettingsF32{
        .delay_ms = control("time"),
        .feedback = control("feedback"),
        .dry_wet = control("mix"),
        .feedback_low_pass = control("feedback_tone"),
        .time_constant_ms = control("glide"),
        .ping_pong = routing >= 0.5f,
    };
    fx::configure_echo(echo_, settings_);
    // Routing 0 sets neither flag, 1 sets ping_pong alone and 2 sets both. A NaN fails both
    // comparisons and so gives plain stereo.
    echo_.mono_feed = routing >= 1.5f;
    const float offset = control("offset");
    if (std::isfinite(offset))
        fx::set_echo_offset(echo_, offset);
    fx::set_wet_tone_stage(echo_.tone, control("lowcut"), control("highcut"), control("width"));
}

void DelayModule::process_stereo(std::span<float> left, std::span<float> right) noexcept {
    fx::process_echo(echo_, left, right);
}

void DelayModule::reset() noexcept {
    fx::reset_echo(echo_);
    fx::configure_echo_immediately(echo_, settings_);
}

// Reverb --------------------------------------------------------------------------------------

ReverbModule::ReverbModule(fx::PlateReverb reverb) : reverb_(std::move(reverb)) {}

void ReverbModule::configure(const ModuleValues& values, const ModuleDescriptor& descriptor) {
    const auto control = [&](std::string_view id) { return read_control(values, descriptor, id); };
    const float decay = control("decay");
    const float predelay = control("predelay");
    const float mix = control("mix");
    // A value that is not finite leaves the stored one (the plate keeps its field).
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Finite values are clamped before they reach the plate: a decay of 1.2 becomes 0.999 and a
    // predelay of 250 becomes 200.
    fx::set_plate_parameters(reverb_, std::isfinite(decay) ? std::clamp(decay, 0.0f, 0.999f) : nan,
                             std::isfinite(mix) ? std::clamp(mix, 0.0f, 1.0f) : nan,
                             std::isfinite(predelay) ? std::clamp(predelay, 0.0f, 200.0f) : nan);
    fx::set_plate_damping(reverb_, control("damping"));
    fx::set_plate_diffusion(reverb_, control("diffusion"), control("density"));
    fx::set_wet_tone_stage(reverb_.tone, control("lowcut"), control("highcut"), control("width"));
}

void ReverbModule::process_stereo(std::span<float> left, std::span<float> right) noexcept {
    // With channels of unequal length the shorter one sets the count, and the tail of the longer
    // one is left as it came in.
    const std::size_t n = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < n; ++i)
        std::tie(left[i], right[i]) = fx::process_plate_reverb(reverb_, left[i], right[i]);
}

void ReverbModule::reset() noexcept {
    fx::reset_plate_reverb(reverb_);
}

} // namespace rack::modules
