/*
 * Computes stereo compressor gains frame by frame; the audio itself is not scaled here, as the
 * gains are returned next to the width-adjusted input. The sidechain detector turns a frame into
 * left and right levels, which become decibels, then a static curve target, then a gain eased
 * towards that target. Three channels share one set of settings: a linked one fed by the louder
 * side, and two per side ones that run while the stereo link is below 1. The started flag is
 * raised by processing and cleared by a reset. While it is down, most parameter changes land at
 * once, afterwards they glide.
 */
#include "fx/blocks/compressor.hpp"

#include <algorithm>
#include <cmath>

#include "fx/helpers.hpp"

namespace fx {

namespace {

// The finite test has to come before the clamp, because std::clamp returns a NaN unchanged and
// would let an infinity become a range limit instead of the fallback.
float finite_within(float value, float fallback, float lo, float hi) {
    return std::clamp(std::isfinite(value) ? value : fallback, lo, hi);
}

// One-pole coefficient of a time constant in seconds.
float one_pole(double seconds, double sample_rate) {
    // Fraction of the remaining distance covered per sample: 10 ms at 48000 Hz gives 1 −
    // exp(−1/480) ≈ 0.0021. The floor of one microsecond keeps a zero time from dividing by zero.
    return static_cast<float>(1.0 - std::exp(-1.0 / (std::max(seconds, 0.000001) * sample_rate)));
}

// Takes milliseconds where one_pole takes seconds, and stays in double. There is no floor on the
// time, so callers must pass a positive value; the setter clamps it to 1..80.
double rms_coefficient(double ms, double sample_rate) {
    return 1.0 - std::exp(-1000.0 / (ms * sample_rate));
}

float sanitised(float x) {
    return std::isfinite(x) ? x : 0.0f;
}

// The smaller of two values, a NaN first one yielding the second.
float smaller(float a, float b) {
    return std::isnan(a) ? b : std::min(a, b);
}

// A NaN second value is dropped too, since std::max returns its first argument when the comparison
// is false.
float larger(float a, float b) {
    return std::isnan(a) ? b : std::max(a, b);
}

} // namespace

// The cleaned values are written back through the reference, so the caller's settings change as
// well. Non-finite fields take the default before clamping. The rate must already be stored in the
// channel, because the coefficients are derived from it.
void configure_compressor_channel(CompressorChannel& channel, CompressorSettings& settings) {
    const CompressorSettings d;
    settings.threshold_db = finite_within(settings.threshold_db, d.threshold_db, -120.0f, 0.0f);
    settings.ratio = finite_within(settings.ratio, d.ratio, 1.0f, 100.0f);
    settings.attack_ms = finite_within(settings.attack_ms, d.attack_ms, 0.01f, 1000.0f);
    settings.release_ms = finite_within(settings.release_ms, d.release_ms, 1.0f, 5000.0f);
    settings.knee_db = finite_within(settings.knee_db, d.knee_db, 0.0f, 48.0f);
    settings.makeup_db = finite_within(settings.makeup_db, d.makeup_db, -24.0f, 48.0f);
    channel.settings = settings;
    const double fs = channel.sample_rate;
    channel.attack_coefficient = one_pole(settings.attack_ms / 1000.0, fs);
    channel.release_coefficient = one_pole(settings.release_ms / 1000.0, fs);
    // Four times the release time, the far end of the program-dependent release;
    // compute_compressor_gain moves between this and the normal coefficient.
    channel.slow_release_coefficient = one_pole(4.0 * settings.release_ms / 1000.0, fs);
    channel.program_coefficient = one_pole(0.12, fs);
    channel.makeup_gain = std::pow(10.0f, settings.makeup_db / 20.0f);
}

CompressorChannel new_compressor_channel(CompressorSettings settings, float sample_rate) {
    CompressorChannel channel;
    channel.sample_rate = std::max(sample_rate, 1000.0f);
    // std::max(NaN, 1000) returns its first argument, so a NaN rate passes the floor above and
    // needs this separate test.
    if (std::isnan(sample_rate)) {
        channel.sample_rate = 1000.0f;
    }
    configure_compressor_channel(channel, settings);
    return channel;
}

// A reduction limit of 0 means no limit, and a program release of 0 keeps the plain release. The
// hold becomes frames: 10 ms at 48000 Hz is 480.
void set_compressor_channel_limits(CompressorChannel& channel, float reduction_limit, float hold_ms,
                                   float program_release, float sample_rate) {
    channel.reduction_limit = finite_within(reduction_limit, 0.0f, 0.0f, 72.0f);
    const double hold = finite_within(hold_ms, 0.0f, 0.0f, 500.0f);
    channel.hold_length = rounded_frames(double{sample_rate} * hold * 0.001);
    // A shortened hold also cuts a hold in progress, so the gain doesn't stay frozen for the old
    // length.
    channel.hold_remaining = std::min(channel.hold_remaining, channel.hold_length);
    channel.program_release = finite_within(program_release, 0.0f, 0.0f, 1.0f);
}

// The floor of 0.000001 equals −120 dB, so silence gives a finite level, the same one that
// non-finite input gets.
float compressor_level_db(float level) {
    if (!std::isfinite(level)) {
        return -120.0f;
    }
    return 20.0f * std::log10(std::max(level, 0.000001f));
}

// Advances the channel by one sample, so it must run once per frame. Gains are in dB and zero or
// below: with threshold −20, ratio 4, no knee and level −8, over is 12, slope −0.75 and the target
// −9 dB.
float compute_compressor_gain(CompressorChannel& channel, float level_db) {
    const CompressorSettings& s = channel.settings;
    const float over = level_db - s.threshold_db;
    const float slope = 1.0f / s.ratio - 1.0f;
    const float half_knee = s.knee_db / 2.0f;
    float target = 0.0f;
    if (s.knee_db > 0.0f && half_knee > std::fabs(over)) {
        // This quadratic meets both straight parts. With ratio 4 and a 6 dB knee it gives 0 at
        // over = −3, −0.5625 at 0 and −2.25 at 3, which is slope · over.
        target = slope * (over + half_knee) * (over + half_knee) / (2.0f * s.knee_db);
    } else if (over > 0.0f) {
        target = slope * over;
    }
    if (channel.reduction_limit > 0.0f) {
        // std::max would pass a NaN first argument through and it would stay in gain_db, so a NaN
        // target becomes the limit itself.
        target = std::isnan(target) ? -channel.reduction_limit
                                    : std::max(target, -channel.reduction_limit);
    }
    if (channel.program_release > 0.0f) {
        // Slowly follows how deep the compression is, from 0 at no reduction to 1 at 12 dB or
        // more; a steady −6 dB target settles at 0.5.
        channel.program_level += (std::clamp(target / -12.0f, 0.0f, 1.0f) - channel.program_level) *
                                 channel.program_coefficient;
    } else {
        channel.program_level = 0.0f;
    }
    float c = 0.0f;
    // The gain still has to fall, or has just arrived. Equality counts as attack, so a steady loud
    // signal keeps rearming the hold and the countdown starts when the target rises above the
    // gain.
    if (target < 0.0f && channel.gain_db >= target) {
        c = channel.attack_coefficient;
        channel.hold_remaining = channel.hold_length;
    } else if (channel.hold_remaining > 0) {
        // The coefficient stays 0 here, which freezes the gain until the hold runs out.
        --channel.hold_remaining;
    } else {
        // Long, deep compression moves the release towards the slow coefficient. With both program
        // values at 1 it is fully the slow one, with either at 0 the normal one.
        c = channel.release_coefficient +
            channel.program_release * channel.program_level *
                (channel.slow_release_coefficient - channel.release_coefficient);
    }
    channel.gain_db += (target - channel.gain_db) * c;
    return channel.gain_db;
}

void reset_compressor_channel(CompressorChannel& channel) {
    channel.gain_db = 0.0f;
    channel.program_level = 0.0f;
    channel.hold_remaining = 0;
}

// Starts as a pure peak detector: blend 0 ignores the 12 ms mean square.
CompressorSidechain new_compressor_sidechain(double sample_rate) {
    CompressorSidechain sidechain;
    sidechain.cuts = dsp::new_cut_filter_pair(sample_rate);
    sidechain.sample_rate = sample_rate;
    sidechain.rms_coefficient =
        dsp::new_smoothed_value(rms_coefficient(12.0, sample_rate), 12.0, sample_rate);
    sidechain.blend = dsp::new_smoothed_value(0.0, 12.0, sample_rate);
    return sidechain;
}

// With smooth set only targets move and detection glides to them; otherwise the current values
// jump too. A NaN blend leaves the earlier target in place.
void set_compressor_sidechain(CompressorSidechain& sidechain, bool smooth, float low_cut,
                              float high_cut, float rms_ms, float blend) {
    dsp::set_cut_filter_pair(sidechain.cuts, smooth, low_cut, high_cut);
    const double time = finite_within(rms_ms, 12.0f, 1.0f, 80.0f);
    const double coefficient = rms_coefficient(time, sidechain.sample_rate);
    if (std::isfinite(coefficient)) {
        sidechain.rms_coefficient.target = coefficient;
    }
    if (!std::isnan(blend)) {
        sidechain.blend.target = std::clamp(blend, 0.0f, 1.0f);
    }
    if (!smooth) {
        sidechain.rms_coefficient.current = sidechain.rms_coefficient.target;
        sidechain.blend.current = sidechain.blend.target;
    }
}

void reset_compressor_sidechain(CompressorSidechain& sidechain) {
    sidechain.rms_coefficient.current = sidechain.rms_coefficient.target;
    sidechain.blend.current = sidechain.blend.target;
    dsp::reset_cut_filter_pair(sidechain.cuts);
    sidechain.mean_square_left = 0.0;
    sidechain.mean_square_right = 0.0;
}

// Returns the filtered signals along with their levels. Both smoothed values advance once per
// frame and are shared by the two sides, so left and right always use the same weighting.
SidechainLevels detect_compressor_sidechain(CompressorSidechain& sidechain, float left,
                                            float right) {
    dsp::StereoFrame frame{sanitised(left), sanitised(right)};
    frame = dsp::run_cut_filter(sidechain.cuts.low_cut, frame, true);
    frame = dsp::run_cut_filter(sidechain.cuts.high_cut, frame, false);
    const double c = dsp::advance_smoothed_value(sidechain.rms_coefficient);
    const double b = dsp::advance_smoothed_value(sidechain.blend);
    const auto level = [c, b](double x, double& ms) {
        // The mean square is updated even at blend 0, so raising the blend later starts from a
        // current RMS value rather than a stale one.
        ms += c * (x * x - ms);
        // Ends the exponential decay at an exact zero instead of letting a tiny remainder linger.
        if (ms < 1e-24) {
            ms = 0.0;
        }
        const double magnitude = std::fabs(x);
        return b == 0.0 ? magnitude : magnitude + b * (std::sqrt(ms) - magnitude);
    };
    const double level_left = level(frame.left, sidechain.mean_square_left);
    const double level_right = level(frame.right, sidechain.mean_square_right);
    return {static_cast<float>(frame.left), static_cast<float>(frame.right),
            static_cast<float>(level_left), static_cast<float>(level_right)};
}

Compressor new_compressor(CompressorSettings settings, float sample_rate) {
    const float fs =
        std::isfinite(sample_rate) ? std::clamp(sample_rate, 8000.0f, 384000.0f) : 48000.0f;
    Compressor c;
    c.sidechain = new_compressor_sidechain(fs);
    c.linked = new_compressor_channel(settings, fs);
    c.left = new_compressor_channel(settings, fs);
    c.right = new_compressor_channel(settings, fs);
    c.stereo_link = dsp::new_smoothed_value(1.0, 16.0, fs);
    c.listen = dsp::new_smoothed_value(0.0, 8.0, fs);
    c.input_width = dsp::new_smoothed_value(1.0, 12.0, fs);
    return c;
}

// Comparing with the linked channel is enough, since all three are configured together.
void configure_compressor_channels(Compressor& compressor, CompressorSettings settings) {
    if (settings == compressor.linked.settings) {
        return;
    }
    for (CompressorChannel* channel : {&compressor.linked, &compressor.left, &compressor.right}) {
        // configure_compressor_channel writes into its argument, so every channel gets a fresh
        // copy of the request.
        CompressorSettings copy = settings;
        configure_compressor_channel(*channel, copy);
    }
}

// Equal options return early, which makes repeated calls cheap. Before the first processed frame
// the link and listen values snap to their targets.
void set_compressor_parameters(Compressor& compressor, const CompressorOptions& options) {
    if (compressor.options && *compressor.options == options) {
        return;
    }
    compressor.options = options;
    set_compressor_sidechain(compressor.sidechain, compressor.started, options.low_cut_hz,
                             options.high_cut_hz, options.rms_ms, options.blend);
    if (!std::isnan(options.stereo_link)) {
        compressor.stereo_link.target = std::clamp(options.stereo_link, 0.0f, 1.0f);
    }
    compressor.listen.target = options.listen ? 1.0 : 0.0;
    if (!compressor.started) {
        compressor.stereo_link.current = compressor.stereo_link.target;
        compressor.listen.current = compressor.listen.target;
    }
    for (CompressorChannel* channel : {&compressor.linked, &compressor.left, &compressor.right}) {
        set_compressor_channel_limits(*channel, options.reduction_limit_db, options.hold_ms,
                                      options.program_release, channel->sample_rate);
    }
}

void set_compressor_input_width(Compressor& compressor, float width) {
    compressor.input_width.target = width;
    if (!compressor.started) {
        compressor.input_width.current = width;
    }
}

CompressorFrame process_compressor(Compressor& c, float left, float right) {
    c.started = true;
    CompressorFrame out;
    const double w = dsp::advance_smoothed_value(c.input_width);
    if (w != 1.0) {
        const double mid = (double{left} + double{right}) / 2.0;
        // Scales the side signal around the mid: left 1, right 0 and width 0.5 give 0.75 and 0.25.
        // Width 0 yields the exact mid on both sides.
        if (w != 0.0) {
            left = static_cast<float>(mid + (left - mid) * w);
            right = static_cast<float>(mid + (right - mid) * w);
        } else {
            left = static_cast<float>(mid);
            right = static_cast<float>(mid);
        }
    }
    out.input_left = left;
    out.input_right = right;

    const SidechainLevels sc = detect_compressor_sidechain(c.sidechain, left, right);
    out.sidechain_left = sc.left;
    out.sidechain_right = sc.right;

    // Unlinking starts every side from the linked gain so the gains never jump.
    const double before = c.stereo_link.current;
    const double k = dsp::advance_smoothed_value(c.stereo_link);
    // The side channels are not stepped while the link is exactly 1, so their state is out of date
    // by now. The limit 0.99999997 lies just below the point where a double rounds to 1.0f, so the
    // copy is made as the link leaves 1 and not on later frames.
    if (static_cast<float>(before) == 1.0f && k < 0.99999997) {
        for (CompressorChannel* side : {&c.left, &c.right}) {
            side->gain_db = c.linked.gain_db;
            side->program_level = c.linked.program_level;
            side->hold_remaining = c.linked.hold_remaining;
        }
    }
    const float linked = compute_compressor_gain(
        c.linked, compressor_level_db(larger(sc.level_left, sc.level_right)));
    float applied_left = linked;
    float applied_right = linked;
    if (k != 1.0) {
        const float gl = compute_compressor_gain(c.left, compressor_level_db(sc.level_left));
        const float gr = compute_compressor_gain(c.right, compressor_level_db(sc.level_right));
        // At k = 0.5, a side gain of −2 dB and a linked gain of −6 dB give −4 dB. The reported
        // reduction is the deeper of the two sides.
        applied_left = static_cast<float>(gl + k * (linked - gl));
        applied_right = static_cast<float>(gr + k * (linked - gr));
        c.gain_reduction_db = smaller(applied_left, applied_right);
    } else {
        c.gain_reduction_db = linked;
    }
    // Any channel's makeup would do, as the three hold the same settings; it is applied after the
    // reduction is reported, so the meter value excludes it.
    out.gain_left = std::pow(10.0f, applied_left / 20.0f) * c.linked.makeup_gain;
    out.gain_right = std::pow(10.0f, applied_right / 20.0f) * c.linked.makeup_gain;

    const double listen = dsp::advance_smoothed_value(c.listen);
    // A glide towards 0 approaches it without landing, so the last remainder is cut and the frame
    // reports an exact 0.
    if (c.listen.target == 0.0 && listen < 1e-8) {
        c.listen.current = 0.0;
        c.listen.target = 0.0;
    }
    out.listen = static_cast<float>(c.listen.current);
    return out;
}

// Clears the running state but keeps settings, options and targets. Lowering started lets the next
// parameter change take effect without a glide.
void reset_compressor(Compressor& c) {
    c.started = false;
    for (CompressorChannel* channel : {&c.linked, &c.left, &c.right}) {
        reset_compressor_channel(*channel);
    }
    reset_compressor_sidechain(c.sidechain);
    for (dsp::SmoothedValue* v : {&c.stereo_link, &c.listen, &c.input_width}) {
        v->current = v->target;
    }
    c.gain_reduction_db = 0.0f;
}

} // namespace fx
