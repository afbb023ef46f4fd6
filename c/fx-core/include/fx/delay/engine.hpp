#pragma once
// The echo: a stereo feedback delay with one history line per channel, a fractional delay time
// that glides (at most half a sample per frame, so a time change bends the pitch only gently),
// a one-pole low-pass in the feedback, optional ping-pong routing with a mono feed, a left/right
// offset of up to 100 ms and the shared wet tone stage before the dry/wet crossfade. Storage is
// sized once from a capacity in milliseconds.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "dsp/smoothing.hpp"
#include "fx/blocks/storage.hpp"
#include "fx/blocks/wet_tone.hpp"
#include "fx/history/buffer.hpp"

namespace fx {

/// What a caller sets. Non-finite values fall back to the defaults; everything is clamped when
/// applied (delay to 1..=H − 2 samples, feedback 0..=0.98, dry/wet 0..=1, low-pass
/// 200..=0.45·fs Hz, time constant 0..=5000 ms).
struct EchoSettings {
    double delay_ms = 350.0;
    double feedback = 0.35;
    double dry_wet = 0.25; // 1 = wet only
    double feedback_low_pass = 4500.0;
    double time_constant_ms = 80.0; // delay glide
    bool ping_pong = false;
};

struct EchoSettingsF32 {
    float delay_ms = 350.0f;
    float feedback = 0.35f;
    float dry_wet = 0.25f;
    float feedback_low_pass = 4500.0f;
    float time_constant_ms = 80.0f;
    bool ping_pong = false;
};

struct EchoLayout {
    std::uint64_t history_length = 0;    // H samples per channel
    std::uint64_t bytes_per_channel = 0; // 4H
    std::uint64_t total_bytes = 0;       // 8H
    std::uint64_t allocation_count = 2;
    double sample_rate = 48000.0;
};

inline constexpr const char* echo_layout_error =
    "echo histories must have an addressable storage layout";

/// n = ⌈max(C, 1) × max(fs, 1000) / 1000⌉ in single precision, saturated to an unsigned count;
/// H = max(n, 12) + 4. A count above 2^61 − 5 gives CapacityOverflow.
[[nodiscard]] std::expected<EchoLayout, StorageError> plan_echo_layout(double capacity_ms,
                                                                       double sample_rate);

struct Echo {
    HistoryBuffer left; // both lines share one write position
    HistoryBuffer right;
    std::uint64_t history_length = 0;
    double sample_rate = 48000.0;
    double delay = 1.0; // samples
    double delay_target = 1.0;
    double delay_coefficient = 1.0;
    dsp::SmoothedValue feedback;
    dsp::SmoothedValue wet;
    double low_pass_coefficient = 1.0;
    double low_pass_left = 0.0;
    double low_pass_right = 0.0;
    double samples_per_ms = 48.0;
    double offset = 0.0; // samples; positive delays the right channel
    double offset_target = 0.0;
    double offset_coefficient = 1.0;
    bool offset_armed = false;
    WetToneStage tone;
    bool ping_pong = false;
    bool mono_feed = false; // ping-pong fed by the mono sum, nothing straight into the right line
    bool delay_armed = false;
};

/// Plans and instantiates with the default settings; a refused capacity gives the text
/// `echo_layout_error`.
[[nodiscard]] std::expected<Echo, std::string> new_echo(double capacity_ms, double sample_rate);

/// Allocates both zeroed lines, applies the settings and snaps feedback, wet and delay.
[[nodiscard]] Echo instantiate_echo(const EchoLayout& layout, const EchoSettings& settings);

void set_echo_parameters(Echo& echo, const EchoSettings& settings);
/// Widened, then applied; the smoothers glide.
void configure_echo(Echo& echo, const EchoSettingsF32& settings);
/// Widened and applied, then feedback, wet and delay snap to their targets.
void configure_echo_immediately(Echo& echo, const EchoSettingsF32& settings);
/// The same at full precision (the graph's reset applies its slots' targets).
void configure_echo_immediately_f64(Echo& echo, const EchoSettings& settings);

/// Ignored when not finite; clamped to −100..=100 ms. Takes effect at once until the first
/// frame after creation or reset.
void set_echo_offset(Echo& echo, double offset_ms);

/// min(left, right) frames in place.
void process_echo(Echo& echo, std::span<float> left, std::span<float> right);

void reset_echo(Echo& echo);

} // namespace fx
