/*
 * A stereo echo whose two history lines are read at a gliding fractional delay and fed back
 * through one-pole low-pass filters. plan_echo_layout sizes the lines, instantiate_echo builds
 * them, and the setters write targets that process_echo approaches frame by frame. While its armed
 * flag is unset, as after a reset, a new delay or offset takes effect at once; processing sets the
 * flags and makes later changes glide.
 */
#include "fx/delay/engine.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <numbers>

namespace fx {

namespace {

// Adding the 4 guard frames gives at most 2^61 - 1 frames, so the size at 8 bytes per stereo frame
// is at most 2^64 - 8 and still fits 64 bits.
constexpr std::uint64_t largest_history_count = (std::uint64_t{1} << 61) - 5;
constexpr std::uint64_t minimum_history_count = 12;
constexpr std::uint64_t history_guard = 4;
constexpr double maximum_offset_ms = 100.0;
// In samples per frame: a delay glide alone moves the read point at between 0.5 and 1.5 times
// normal speed, which bounds the pitch bend.
constexpr double delay_step_limit = 0.5;
constexpr double offset_step_limit = 0.25;

/// The larger of x and floor, taking the floor when x is NaN.
float max_or(float x, float floor) {
    return x >= floor ? x : floor;
}

double finite_or(double x, double fallback) {
    return std::isfinite(x) ? x : fallback;
}

// The negated test also catches NaN. Values from 2^64 up are capped first because converting them
// to the integer type is undefined.
std::uint64_t saturating_count(float x) {
    if (!(x > 0.0f)) {
        return 0;
    }
    if (x >= 18446744073709551616.0f) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(x);
}

// One-pole step that covers about 63% of a jump in 15 ms: 48000 Hz gives n = 720 and about
// 0.00139. A non-finite rate yields 1, an immediate jump.
double smoothing_coefficient_15ms(double sample_rate) {
    const double n = std::max(sample_rate, 1.0) * 0.015;
    if (!std::isfinite(n) || n <= 2.220446049250313e-16) {
        return 1.0;
    }
    return 1.0 - std::exp(-1.0 / n);
}

void snap(dsp::SmoothedValue& value) {
    value.current = value.target;
}

} // namespace

std::expected<EchoLayout, StorageError> plan_echo_layout(double capacity_ms, double sample_rate) {
    const float rate = max_or(static_cast<float>(sample_rate), 1000.0f);
    const float capacity = max_or(static_cast<float>(capacity_ms), 1.0f);
    // Example: 1000 ms at 48000 Hz is 48000 frames, stored as 48004, or 192016 bytes per channel.
    const std::uint64_t n = saturating_count(std::ceil(capacity * rate / 1000.0f));
    if (n > largest_history_count) {
        return std::unexpected(StorageError::capacity_overflow());
    }
    EchoLayout layout;
    layout.history_length = std::max(n, minimum_history_count) + history_guard;
    layout.bytes_per_channel = layout.history_length * 4;
    layout.total_bytes = layout.history_length * 8;
    layout.allocation_count = 2;
    layout.sample_rate = sample_rate;
    return layout;
}

std::expected<Echo, std::string> new_echo(double capacity_ms, double sample_rate) {
    const auto layout = plan_echo_layout(capacity_ms, sample_rate);
    if (!layout) {
        return std::unexpected(std::string(echo_layout_error));
    }
    return instantiate_echo(*layout, EchoSettings{});
}

Echo instantiate_echo(const EchoLayout& layout, const EchoSettings& settings) {
    Echo echo;
    echo.left = new_history_buffer(layout.history_length);
    echo.right = new_history_buffer(layout.history_length);
    echo.history_length = layout.history_length;
    echo.sample_rate = layout.sample_rate;
    const double coefficient = smoothing_coefficient_15ms(layout.sample_rate);
    echo.feedback = {0.35, 0.35, coefficient};
    echo.wet = {0.25, 0.25, coefficient};
    const double rate =
        std::isfinite(layout.sample_rate) ? std::max(layout.sample_rate, 8000.0) : 48000.0;
    echo.samples_per_ms = rate / 1000.0;
    echo.offset_coefficient = 1.0 - std::exp(-1.0 / (24.0 * echo.samples_per_ms));
    echo.tone = new_wet_tone_stage(static_cast<float>(layout.sample_rate));
    set_echo_parameters(echo, settings);
    snap(echo.feedback);
    snap(echo.wet);
    echo.delay = echo.delay_target;
    return echo;
}

void set_echo_parameters(Echo& echo, const EchoSettings& settings) {
    const double fs = echo.sample_rate;
    // read_fractional also touches the frame one older than the whole delay, so the longest delay
    // stops 2 short of the length.
    const double longest = static_cast<double>(echo.history_length - 2);
    const double delay_ms = std::max(finite_or(settings.delay_ms, 350.0), 0.0);
    echo.delay_target = std::min(std::max(delay_ms * fs / 1000.0, 1.0), longest);
    const double time_constant =
        std::clamp(finite_or(settings.time_constant_ms, 80.0), 0.0, 5000.0);
    // A time constant of 0 gives exactly 1, which process_echo takes as a jump without the step
    // limit.
    echo.delay_coefficient =
        time_constant > 0.0 ? 1.0 - std::exp(-1.0 / (time_constant / 1000.0 * fs)) : 1.0;
    // The floor of 200 Hz is applied last and wins at very low rates, where 0.45 fs drops below
    // it.
    const double low_pass =
        std::max(std::min(finite_or(settings.feedback_low_pass, 4500.0), 0.45 * fs), 200.0);
    echo.low_pass_coefficient = 1.0 - std::exp(-2.0 * std::numbers::pi * low_pass / fs);
    echo.feedback.target = std::clamp(finite_or(settings.feedback, 0.35), 0.0, 0.98);
    echo.wet.target = std::clamp(finite_or(settings.dry_wet, 0.25), 0.0, 1.0);
    echo.ping_pong = settings.ping_pong;
    if (!echo.delay_armed) {
        echo.delay = echo.delay_target;
    }
}

namespace {

EchoSettings widen(const EchoSettingsF32& s) {
    return {s.delay_ms,          s.feedback,         s.dry_wet,
            s.feedback_low_pass, s.time_constant_ms, s.ping_pong};
}

} // namespace

void configure_echo(Echo& echo, const EchoSettingsF32& settings) {
    set_echo_parameters(echo, widen(settings));
}

void configure_echo_immediately(Echo& echo, const EchoSettingsF32& settings) {
    configure_echo_immediately_f64(echo, widen(settings));
}

void configure_echo_immediately_f64(Echo& echo, const EchoSettings& settings) {
    set_echo_parameters(echo, settings);
    snap(echo.feedback);
    snap(echo.wet);
    echo.delay = echo.delay_target;
}

// The sign picks the side: a negative offset lengthens the left delay and a positive one the
// right. At 48 samples per ms, 10 ms becomes 480 samples. Non-finite input leaves the target as it
// was.
void set_echo_offset(Echo& echo, double offset_ms) {
    if (!std::isfinite(offset_ms)) {
        return;
    }
    echo.offset_target =
        std::clamp(offset_ms, -maximum_offset_ms, maximum_offset_ms) * echo.samples_per_ms;
    if (!echo.offset_armed) {
        echo.offset = echo.offset_target;
    }
}

namespace {

/// (1 − f) × h[w − m] + f × h[w − m − 1], m = ⌊d⌋, with h[w − k] written k frames ago.
double read_fractional(const HistoryBuffer& line, double d) {
    // With h = 16, write position 2 and d = 3.25, this mixes 0.75 of slot 15 with 0.25 of slot 14.
    // Adding h before subtracting keeps the unsigned index from wrapping below zero.
    const std::uint64_t h = line.length;
    const double whole = std::floor(d);
    const double f = d - whole;
    const auto m = static_cast<std::uint64_t>(whole) % h;
    const std::uint64_t near = (line.write_position + h - m) % h;
    const std::uint64_t far = (near + h - 1) % h;
    return (1.0 - f) * double{line.samples[near]} + f * double{line.samples[far]};
}

} // namespace

void process_echo(Echo& echo, std::span<float> left, std::span<float> right) {
    echo.delay_armed = true;
    const std::size_t frames = std::min(left.size(), right.size());
    const double longest = static_cast<double>(echo.history_length - 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double xl = left[i];
        const double xr = right[i];
        if (echo.delay_coefficient < 1.0) {
            echo.delay += std::clamp(echo.delay_coefficient * (echo.delay_target - echo.delay),
                                     -delay_step_limit, delay_step_limit);
        } else {
            echo.delay = echo.delay_target;
        }
        echo.offset_armed = true;
        echo.offset += std::clamp(echo.offset_coefficient * (echo.offset_target - echo.offset),
                                  -offset_step_limit, offset_step_limit);
        double dl = std::min(echo.delay + std::max(-echo.offset, 0.0), longest);
        double dr = std::min(echo.delay + std::max(echo.offset, 0.0), longest);
        // A NaN delay must not reach read_fractional, where it would be converted to an integer.
        dl = std::isnan(dl) ? longest : dl;
        dr = std::isnan(dr) ? longest : dr;
        const double el = read_fractional(echo.left, dl);
        const double er = read_fractional(echo.right, dr);
        // The filters sit in the feedback path alone; the wet output takes el and er as read.
        echo.low_pass_left += (el - echo.low_pass_left) * echo.low_pass_coefficient;
        echo.low_pass_right += (er - echo.low_pass_right) * echo.low_pass_coefficient;
        const double g = dsp::advance_smoothed_value(echo.feedback);
        // Each line is fed the other line's filtered echo, so repeats swap sides. With mono_feed
        // the input enters on the left only.
        if (echo.ping_pong) {
            const double feed = echo.mono_feed ? (xl + xr) * 0.5 : xl;
            push_history(echo.left, static_cast<float>(feed + g * echo.low_pass_right));
            push_history(echo.right,
                         static_cast<float>((echo.mono_feed ? 0.0 : xr) + g * echo.low_pass_left));
        } else {
            push_history(echo.left, static_cast<float>(xl + g * echo.low_pass_left));
            push_history(echo.right, static_cast<float>(xr + g * echo.low_pass_right));
        }
        const double v = dsp::advance_smoothed_value(echo.wet);
        const dsp::StereoFrame t = process_wet_tone_stage(echo.tone, {el, er});
        left[i] = static_cast<float>(t.left * v + xl * (1.0 - v));
        right[i] = static_cast<float>(t.right * v + xr * (1.0 - v));
    }
}

void reset_echo(Echo& echo) {
    clear_history(echo.left);
    clear_history(echo.right);
    echo.low_pass_left = 0.0;
    echo.low_pass_right = 0.0;
    reset_wet_tone_stage(echo.tone);
    echo.delay = echo.delay_target;
    snap(echo.feedback);
    snap(echo.wet);
    echo.offset = echo.offset_target;
    // Disarming lets settings made before the next block apply without a glide.
    echo.offset_armed = false;
    echo.delay_armed = false;
}

} // namespace fx
