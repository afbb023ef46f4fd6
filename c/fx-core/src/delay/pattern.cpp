/*
 * A multi-tap stereo delay computed one frame per call, whose tap times are multiples of a base
 * time or of a tempo-synced beat division. The setter merely stores parameters:
 * process_pattern_delay reads the tap values directly, while apply_slow_values refreshes filters,
 * ducking and trim at intervals. The taps are summed for the wet output, and one chosen tap
 * returns through the cut filters, crossfeed and a soft clipper into the history. A cleared
 * running flag makes the next frame start its crossfades at their targets instead of fading.
 */
#include "fx/delay/pattern.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <tuple>

#include "fx/helpers.hpp"

namespace fx {

namespace {

enum : std::size_t {
    dry_wet = 0,
    base_time = 1,
    timing_division = 2,
    feedback = 3,
    feedback_tap = 4,
    crossfeed = 5,
    feedback_low_cut = 6,
    feedback_high_cut = 7,
    wet_low_cut = 8,
    wet_high_cut = 9,
    ducking_depth = 10,
    ducking_recovery = 11,
    stereo_width = 12,
    wet_trim = 13,
    // From here the values come in threes per tap: time factor, level, pan. Tap 2 uses slots 20,
    // 21 and 22.
    first_tap = 14,
};

constexpr double history_ms = 6000.0;
// Lengths in beats. Entry 0 stands for no division, where base_time applies.
constexpr std::array<double, 8> division_beats{0.0, 1.0,   0.75,      2.0 / 3.0,
                                               0.5, 0.375, 1.0 / 3.0, 0.25};

void snap_cut(dsp::CutFilter& filter) {
    filter.coefficient.current = filter.coefficient.target;
    filter.enable.current = filter.enable.target;
    filter.state_left = 0.0;
    filter.state_right = 0.0;
}

void apply_slow_values(PatternDelay& d) {
    const auto& v = d.values;
    const std::array<double, 8> slow{v[feedback_low_cut], v[feedback_high_cut], v[wet_low_cut],
                                     v[wet_high_cut],     v[ducking_depth],     v[ducking_recovery],
                                     v[stereo_width],     v[wet_trim]};
    // Written as a negated equality so that NaN counts as changed; filling applied_slow with NaN
    // thus forces a full refresh.
    const auto changed = [&](std::size_t i) { return !(slow[i] == d.applied_slow[i]); };
    bool any = false;
    for (std::size_t i = 0; i < slow.size(); ++i) {
        any = any || changed(i);
    }
    if (!any) {
        return;
    }
    if (changed(0) || changed(1)) {
        dsp::set_cut_filter_pair(d.feedback_filters, d.running, slow[0], slow[1]);
    }
    if (changed(2) || changed(3) || changed(6)) {
        set_wet_tone_stage(d.tone, slow[2], slow[3], slow[6]);
    }
    if (changed(4)) {
        // For 12 dB this is about 2.98, so the divisor at full envelope is 3.98, a cut of 12 dB.
        d.ducking_amount = static_cast<float>(std::pow(10.0, slow[4] / 20.0) - 1.0);
    }
    if (changed(5)) {
        d.recovery = static_cast<float>(1.0 - std::exp(-1000.0 / (slow[5] * d.sample_rate)));
    }
    if (changed(7)) {
        d.trim = static_cast<float>(std::pow(10.0, slow[7] / 20.0));
    }
    d.applied_slow = slow;
}

double base_delay_samples(const PatternDelay& d, double tempo) {
    const double division = std::round(d.values[timing_division]);
    double base = d.values[base_time];
    if (division >= 1.0) {
        const double bpm = std::isfinite(tempo) && tempo > 0.0 ? tempo : 120.0;
        // Division 2 at 120 bpm is 0.75 * 60000 / 120 = 375 ms, or 18000 samples at 48000 Hz.
        base = division_beats[static_cast<std::size_t>(std::min(division, 7.0))] * 60000.0 / bpm;
    }
    base = std::isnan(base) ? 360.0 : std::clamp(base, 20.0, 1500.0);
    return base * d.sample_rate * 0.001;
}

} // namespace

// Passes magnitudes up to 1 unchanged, then bends towards 2: an input of 4 gives 1.75. Value and
// slope both match at 1, so the curve has no corner.
double clip_pattern_feedback(double v) {
    const double a = std::abs(v);
    if (!(a > 1.0)) {
        return v;
    }
    return std::copysign(2.0 - 1.0 / a, v);
}

std::expected<StereoHistoryLayout, StorageError> plan_pattern_delay_layout(double sample_rate) {
    return plan_stereo_history_layout(history_ms, history_ms, sample_rate);
}

PatternDelay
instantiate_pattern_delay(const StereoHistoryLayout& layout,
                          std::span<const double, pattern_delay_parameter_count> values,
                          double sample_rate) {
    PatternDelay d;
    std::tie(d.left, d.right) = allocate_stereo_history(layout);
    d.sample_rate = sample_rate;
    d.crossfade_length = static_cast<std::uint64_t>(std::max(std::round(0.024 * sample_rate), 0.0));
    for (auto& tap : d.taps) {
        tap = new_delay_crossfade(0.0, d.crossfade_length);
    }
    d.feedback_tap = new_delay_crossfade<std::uint64_t>(0, d.crossfade_length);
    d.applied_slow.fill(std::numeric_limits<double>::quiet_NaN());
    std::copy(values.begin(), values.end(), d.values.begin());
    d.feedback_filters = dsp::new_cut_filter_pair(sample_rate);
    d.tone = new_wet_tone_stage(static_cast<float>(sample_rate));
    d.attack = static_cast<float>(1.0 - std::exp(-1000.0 / (4.0 * sample_rate)));
    return d;
}

void set_pattern_delay_parameters(PatternDelay& delay,
                                  std::span<const double, pattern_delay_parameter_count> values) {
    std::copy(values.begin(), values.end(), delay.values.begin());
}

std::pair<float, float> process_pattern_delay(PatternDelay& d, float left, float right,
                                              double tempo) {
    if (d.refresh_countdown > 0) {
        --d.refresh_countdown;
    } else {
        // At 48000 Hz the slow values are looked at once in 24 frames, or 0.5 ms.
        const auto period =
            static_cast<std::uint64_t>(std::max(std::floor(d.sample_rate / 2000.0), 1.0));
        d.refresh_countdown = period - 1;
        apply_slow_values(d);
    }

    const double base = base_delay_samples(d, tempo);
    std::array<CrossfadeStep<double>, pattern_delay_tap_count> steps;
    PatternTaps positions;
    for (std::size_t k = 0; k < pattern_delay_tap_count; ++k) {
        const double target = d.values[first_tap + 3 * k] * base;
        if (!d.running) {
            d.taps[k] = new_delay_crossfade(target, d.crossfade_length);
        }
        // All taps are stepped even when silent, so their fades stay in time and the feedback tap
        // below can use any of them.
        steps[k] = step_delay_crossfade(d.taps[k], target);
        positions[k] = {steps[k].previous, steps[k].current, steps[k].weight};
    }
    const double wanted_tap = std::trunc(d.values[feedback_tap]);
    assert((!(wanted_tap < 0.0) && wanted_tap <= 7.0) && "feedback tap outside A..H");
    const auto tap_index = static_cast<std::uint64_t>(std::clamp(wanted_tap, 0.0, 7.0));
    if (!d.running) {
        d.feedback_tap = new_delay_crossfade(tap_index, d.crossfade_length);
        // Set only here because the tap loop above and the feedback tap both test it.
        d.running = true;
    }
    const CrossfadeStep<std::uint64_t> feedback_step =
        step_delay_crossfade(d.feedback_tap, tap_index);

    float sum_left = 0.0f;
    float sum_right = 0.0f;
    for (std::size_t k = 0; k < pattern_delay_tap_count; ++k) {
        const auto level = static_cast<float>(d.values[first_tap + 3 * k + 1]);
        if (level == 0.0f) {
            continue;
        }
        const float tl = read_crossfaded_cubic(d.left, steps[k]);
        const float tr = read_crossfaded_cubic(d.right, steps[k]);
        const auto pan = static_cast<float>(d.values[first_tap + 3 * k + 2]);
        const float a = std::abs(pan);
        // Panning folds both channels into the chosen side: at pan -0.5 the left gets half of its
        // own signal plus about 0.35 of the sum, and the right keeps half of its own.
        const float centre = (tl + tr) * 0.70710677f * a;
        if (pan < 0.0f) {
            sum_left += level * ((1.0f - a) * tl + centre);
            sum_right += level * (1.0f - a) * tr;
        } else {
            sum_left += level * (1.0f - a) * tl;
            sum_right += level * ((1.0f - a) * tr + centre);
        }
    }

    dsp::StereoFrame fed{read_crossfaded_tap(positions, d.left, feedback_step),
                         read_crossfaded_tap(positions, d.right, feedback_step)};
    fed = dsp::run_cut_filter(d.feedback_filters.low_cut, fed, true);
    fed = dsp::run_cut_filter(d.feedback_filters.high_cut, fed, false);
    const double c = d.values[crossfeed];
    // Crossfeed 0 keeps the channels apart, 0.5 sends the same mix to both and 1 swaps them.
    const double vl = c * fed.right + (1.0 - c) * fed.left;
    const double vr = c * fed.left + (1.0 - c) * fed.right;
    const double gain = d.values[feedback];
    // Clipping comes before the gain, so the echo returned to the line stays within 2 * gain in
    // size; the input is added after the clipper.
    push_history(d.left,
                 flush_subnormal(static_cast<float>(left + clip_pattern_feedback(vl) * gain)));
    push_history(d.right,
                 flush_subnormal(static_cast<float>(right + clip_pattern_feedback(vr) * gain)));

    // std::max would return a NaN first argument, so a NaN on the left is replaced by the right; a
    // NaN on the right already loses the comparison.
    const float louder =
        std::isnan(left) ? std::abs(right) : std::max(std::abs(left), std::abs(right));
    const float level = std::min(louder, 1.0f);
    d.envelope += (level - d.envelope) * (level > d.envelope ? d.attack : d.recovery);
    d.envelope = flush_subnormal(d.envelope);

    const auto [wl, wr] = process_wet_tone_stage_f32(d.tone, sum_left, sum_right);
    const auto m = static_cast<float>(d.values[dry_wet]);
    // The dry exit comes after the envelope, history and tone stage have run, so raising the mix
    // later meets up-to-date state.
    if (m == 0.0f) {
        return {left, right};
    }
    const float g = d.trim / (d.ducking_amount * d.envelope + 1.0f);
    return {left * (1.0f - m) + wl * g * m, right * (1.0f - m) + wr * g * m};
}

void reset_pattern_delay(PatternDelay& d) {
    clear_history(d.left);
    clear_history(d.right);
    snap_cut(d.feedback_filters.low_cut);
    snap_cut(d.feedback_filters.high_cut);
    reset_wet_tone_stage(d.tone);
    // The taps are not cleared here: the next frame rebuilds them because running is false.
    d.running = false;
    d.envelope = 0.0f;
    d.refresh_countdown = 0;
    d.applied_slow.fill(std::numeric_limits<double>::quiet_NaN());
}

} // namespace fx
