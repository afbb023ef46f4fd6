/*
 * A stereo delay computed one frame per call, with an LFO moving the read points, filtered and
 * crossfed feedback, ducking of the wet signal and a width control. compute turns changed
 * parameters into coefficients, so both callers run it before copying the new values in.
 * process_stereo_delay reads both lines, filters what it read, writes the new frame and then mixes
 * the output. Clearing started makes the next frame restart the delay crossfades at the wanted
 * times.
 */
#include "fx/delay/stereo_delay.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "fx/helpers.hpp"
#include "fx/spatial/buffer.hpp"

namespace fx {

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;

enum Slot : std::size_t {
    left_ms = 0,
    right_ms = 1,
    feedback = 2,
    crossfeed = 3,
    low_cut_hz = 4,
    high_cut_hz = 5,
    mod_rate = 6,
    mod_depth = 7,
    right_phase = 8,
    duck_depth = 9,
    duck_recovery = 10,
    width = 11,
    dry_wet = 12,
    left_beats = 13,
    right_beats = 14,
};

bool changed(double stored, double next) {
    return !(stored == next) || std::isnan(next);
}

void compute(StereoDelayState& s, const StereoDelayValues& old,
             std::span<const double, stereo_delay_parameter_count> v, bool all) {
    const double fs = s.sample_rate;
    // A frequency of 0 stores a coefficient of exactly 0, which filter_feedback takes as low cut
    // off.
    if (all || changed(old[low_cut_hz], v[low_cut_hz])) {
        s.low_cut = v[low_cut_hz] == 0.0
                        ? 0.0f
                        : static_cast<float>(1.0 - std::exp(-two_pi * v[low_cut_hz] / fs));
    }
    if (all || changed(old[high_cut_hz], v[high_cut_hz])) {
        s.high_cut = static_cast<float>(exact_one_pole_coefficient(v[high_cut_hz], fs));
    }
    if (all || changed(old[right_phase], v[right_phase])) {
        // Degrees to radians; sine and cosine are kept so that the audio path can shift the right
        // LFO without another trigonometric call.
        const double phi = v[right_phase] * std::numbers::pi / 180.0;
        s.right_phase_sin = std::sin(phi);
        s.right_phase_cos = std::cos(phi);
    }
    if (all || changed(old[duck_depth], v[duck_depth])) {
        s.ducking_factor = static_cast<float>(std::pow(10.0, v[duck_depth] / 20.0) - 1.0);
    }
    if (all || changed(old[duck_recovery], v[duck_recovery])) {
        s.ducking_release = static_cast<float>(1.0 - std::exp(-1000.0 / (v[duck_recovery] * fs)));
    }
}

struct Reads {
    float wet = 0.0f;
    float feedback = 0.0f;
};

// The wet path gets the cubic read and the feedback path the linear one. At weight 1 the fade is
// over, so the old position need not be read.
Reads read_channel(const HistoryBuffer& line, DelayCrossfade<double>& fade, double requested,
                   double offset) {
    const CrossfadeStep<double> step = step_delay_crossfade(fade, requested);
    const ModulatedRead b = read_history_modulated(offset, line, step.current);
    if (step.weight == 1.0f) {
        return {b.cubic, b.linear};
    }
    const ModulatedRead a = read_history_modulated(offset, line, step.previous);
    return {a.cubic + step.weight * (b.cubic - a.cubic),
            a.linear + step.weight * (b.linear - a.linear)};
}

float filter_feedback(StereoDelayState& s, std::size_t c, float f) {
    if (s.low_cut != 0.0f) {
        // The state tracks the low frequencies, and subtracting it leaves the highs. When the cut
        // is off the state is held at 0, so switching it on starts from rest.
        s.low_cut_state[c] =
            flush_subnormal(s.low_cut_state[c] + s.low_cut * (f - s.low_cut_state[c]));
        f -= s.low_cut_state[c];
    } else {
        s.low_cut_state[c] = 0.0f;
    }
    s.high_cut_state[c] =
        flush_subnormal(s.high_cut_state[c] + s.high_cut * (f - s.high_cut_state[c]));
    return s.high_cut_state[c];
}

} // namespace

// Coefficient that puts a one-pole low-pass at half power at the given frequency. h equals 1 -
// cos(2 pi f / fs), written with a squared sine to avoid cancellation at low frequencies. A
// quarter of the sample rate gives h = 1 and a result of about 0.732.
double exact_one_pole_coefficient(double frequency, double sample_rate) {
    const double sine = std::sin(std::numbers::pi * frequency / sample_rate);
    const double h = 2.0 * sine * sine;
    return std::sqrt((2.0 + h) * h) - h;
}

std::expected<StereoHistoryLayout, StorageError> plan_stereo_delay_layout(double sample_rate) {
    return plan_stereo_history_layout(2006.0, 2006.0, sample_rate);
}

StereoDelayState
instantiate_stereo_delay(const StereoHistoryLayout& layout,
                         std::span<const double, stereo_delay_parameter_count> values) {
    StereoDelayState s;
    auto [left, right] = allocate_stereo_history(layout);
    s.left = std::move(left);
    s.right = std::move(right);
    s.sample_rate = layout.sample_rate;
    s.fade_duration = static_cast<std::uint64_t>(std::round(24.0 * s.sample_rate / 1000.0));
    s.left_fade = new_delay_crossfade(0.0, s.fade_duration);
    s.right_fade = new_delay_crossfade(0.0, s.fade_duration);
    s.ducking_attack = static_cast<float>(1.0 - std::exp(-1000.0 / (3.0 * s.sample_rate)));
    // The flag forces all coefficients, because s.values does not hold the parameters yet.
    compute(s, s.values, values, true);
    std::copy(values.begin(), values.end(), s.values.begin());
    return s;
}

void reset_stereo_delay(StereoDelayState& s) {
    clear_history(s.left);
    clear_history(s.right);
    s.low_cut_state = {};
    s.high_cut_state = {};
    s.ducking_envelope = 0.0f;
    s.lfo_phase = 0.0;
    s.started = false;
}

void set_stereo_delay_parameters(StereoDelayState& s,
                                 std::span<const double, stereo_delay_parameter_count> values) {
    compute(s, s.values, values, false);
    std::copy(values.begin(), values.end(), s.values.begin());
}

std::pair<float, float> process_stereo_delay(StereoDelayState& s, float xl, float xr,
                                             double tempo) {
    const StereoDelayValues& v = s.values;
    const double fs = s.sample_rate;
    const double theta = two_pi * s.lfo_phase;
    s.lfo_phase += v[mod_rate] / fs;
    if (s.lfo_phase >= 1.0) {
        s.lfo_phase -= 1.0;
    }
    // Peak shift in samples: a depth of 2 ms at 48000 Hz is 96.
    const double m = fs * v[mod_depth] * 0.001;
    const double sine = std::sin(theta);
    const double cosine = std::cos(theta);
    const double offset_left = m * sine;
    // This is sin(theta + phase) expanded with the stored sine and cosine.
    const double offset_right = m * (sine * s.right_phase_cos + cosine * s.right_phase_sin);

    const double dl = tempo_synced_delay_samples(v[left_ms], v[left_beats], tempo, fs);
    const double dr = tempo_synced_delay_samples(v[right_ms], v[right_beats], tempo, fs);
    if (!s.started) {
        s.left_fade = new_delay_crossfade(dl, s.fade_duration);
        s.right_fade = new_delay_crossfade(dr, s.fade_duration);
        s.started = true;
    }
    const Reads left = read_channel(s.left, s.left_fade, dl, offset_left);
    const Reads right = read_channel(s.right, s.right_fade, dr, offset_right);

    const float gl = filter_feedback(s, 0, left.feedback);
    const float gr = filter_feedback(s, 1, right.feedback);
    const auto g = static_cast<float>(v[feedback]);
    const auto c = static_cast<float>(v[crossfeed]);
    // Both lines were read before either is written, so the feedback does not depend on channel
    // order.
    push_history(s.left, flush_subnormal((c * gr + (1.0f - c) * gl) * g + xl));
    push_history(s.right, flush_subnormal((c * gl + (1.0f - c) * gr) * g + xr));

    float p = std::isnan(xl) ? std::fabs(xr) : std::max(std::fabs(xl), std::fabs(xr));
    // Two NaN inputs count as full level, which keeps NaN out of the envelope.
    p = std::isnan(p) ? 1.0f : std::min(p, 1.0f);
    const float coefficient = p > s.ducking_envelope ? s.ducking_attack : s.ducking_release;
    s.ducking_envelope =
        flush_subnormal(s.ducking_envelope + (p - s.ducking_envelope) * coefficient);

    // Tested after the lines, filters and envelope were updated, so a dry setting leaves them
    // running.
    if (v[dry_wet] == 0.0) {
        return {xl, xr};
    }
    const float k = 1.0f / (s.ducking_envelope * s.ducking_factor + 1.0f);
    float wl = left.wet * k;
    float wr = right.wet * k;
    // Width scales the side part: 0 gives mono and 1 would change nothing. With 0.8 and 0.2 at
    // width 0.5, mid is 0.5 and side 0.15, giving 0.65 and 0.35.
    if (v[width] != 1.0) {
        const float mid = (wl + wr) * 0.5f;
        const float side = (wl - wr) * 0.5f * static_cast<float>(v[width]);
        wl = mid + side;
        wr = mid - side;
    }
    const auto mix = static_cast<float>(v[dry_wet]);
    return {xl * (1.0f - mix) + wl * mix, xr * (1.0f - mix) + wr * mix};
}

} // namespace fx
