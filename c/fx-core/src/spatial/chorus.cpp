/*
 * Runs a chorus of up to four voices that read modulated taps from a left and a right delay
 * history. Settings are clamped, converted to per-sample targets, and then approached by smoothers
 * and a tap crossfade while audio runs. Each frame advances the oscillators and smoothers, sums
 * the voices, stores the input, and passes the sum through the tone stage before mixing it with
 * the dry signal. The running flag decides whether a change glides or takes effect at once, and a
 * reset clears it.
 */
#include "fx/spatial/chorus.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

#include "fx/helpers.hpp"

namespace fx {

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;
constexpr double smoothing_ms = 18.0;
constexpr double longest_tap_ms = 78.0; // base 48 + spread 18 + excursion 12
constexpr std::array<double, 4> voice_phase_offsets{0.0, 0.5, 0.25, 0.75};
// Fractions of the tap spread added to the base delay. The first two voices take both ends of the
// spread, and the third and fourth fill in at one and two thirds.
constexpr std::array<double, 4> voice_tap_offsets{0.0, 1.0, 1.0 / 3.0, 2.0 / 3.0};

double clamp_or(double value, double low, double high, double fallback) {
    // std::clamp would let a NaN through, so non-finite values are swapped for the fallback first.
    return std::isfinite(value) ? std::clamp(value, low, high) : fallback;
}

double normalized_rate(float sample_rate) {
    return std::isfinite(sample_rate) ? std::clamp(double{sample_rate}, 8000.0, 384000.0) : 48000.0;
}

void set_target(dsp::SmoothedValue& value, double target) {
    // A non-finite target is dropped and the previous one stays, since one NaN would otherwise
    // remain in the smoother's state.
    if (std::isfinite(target)) {
        value.target = target;
    }
}

double rate_hz(const StereoChorusSettings& s, double tempo) {
    if (s.cycle_beats > 0.0) {
        // Tempo counts beats per minute, so a four-beat cycle at 120 gives 120 / 240 = 0.5 Hz.
        return std::clamp(tempo / (s.cycle_beats * 60.0), 0.02, 12.0);
    }
    return s.rate;
}

// Jumps every smoother to its target and rebuilds the tap crossfade at the target delays, keeping
// its duration. It has to run after the targets are written, or it would settle on the old ones.
void settle(StereoChorus& chorus) {
    for (dsp::SmoothedValue* v : {&chorus.rate, &chorus.dry_wet, &chorus.wet_gain}) {
        v->current = v->target;
    }
    for (dsp::SmoothedValue& v : chorus.shape) {
        v.current = v.target;
    }
    for (dsp::SmoothedValue& v : chorus.voice_gains) {
        v.current = v.target;
    }
    const DelayPair taps{chorus.base_target, chorus.spread_target};
    chorus.taps = new_delay_crossfade(taps, chorus.taps.duration);
}

// Turns the stored settings into units the audio loop uses directly: cycles per sample, delays in
// samples, phases in cycles and linear gain. At 48 kHz a base delay of 9 ms becomes 432 samples,
// and a right phase of 90 degrees becomes 0.25. Expects settings that are already clamped and a
// sample rate that is already set.
void apply_settings(StereoChorus& chorus) {
    const StereoChorusSettings& s = chorus.settings;
    const double fs = chorus.sample_rate;
    set_target(chorus.rate, rate_hz(s, chorus.tempo) / fs);
    const double base = s.base_delay * fs / 1000.0;
    const double spread = s.tap_spread * fs / 1000.0;
    if (std::isfinite(base)) {
        // Base and spread get no smoother of their own; process_stereo_chorus hands these targets
        // to the tap crossfade, which blends two fixed taps instead of sliding one and bending the
        // pitch.
        chorus.base_target = base;
    }
    if (std::isfinite(spread)) {
        chorus.spread_target = spread;
    }
    set_target(chorus.shape[0], s.excursion * fs / 1000.0);
    set_target(chorus.shape[1], s.voice_phase_spread);
    set_target(chorus.shape[2], s.right_phase / 360.0);
    set_target(chorus.shape[3], s.blend);
    set_target(chorus.shape[4], s.drift * 0.055);
    set_target(chorus.dry_wet, s.dry_wet);
    // Converts decibels to amplitude: 6 dB gives about 1.995 and -18 dB about 0.126.
    set_target(chorus.wet_gain, std::pow(10.0, s.wet_gain * 0.05));
    for (std::size_t k = 0; k < 4; ++k) {
        // With voices at 3 the targets are 1, 1, 1, 0, so changing the count fades voices rather
        // than switching them.
        chorus.voice_gains[k].target = s.voices >= k + 1 ? 1.0 : 0.0;
    }
    if (!chorus.running) {
        settle(chorus);
    }
    set_wet_tone_stage(chorus.tone, s.wet_low_cut, s.wet_high_cut, s.wet_width);
}

} // namespace

// Brings each setting into range and replaces non-finite ones with defaults. The upper limits for
// base delay, tap spread and excursion add up to the 78 ms the histories are planned for, so
// raising one means raising longest_tap_ms too.
StereoChorusSettings clamp_stereo_chorus_settings(const StereoChorusSettings& s) {
    StereoChorusSettings c;
    c.rate = clamp_or(s.rate, 0.02, 12.0, 0.65);
    c.cycle_beats = clamp_or(s.cycle_beats, 0.0, 16.0, 0.0);
    c.base_delay = clamp_or(s.base_delay, 2.0, 48.0, 9.0);
    c.excursion = clamp_or(s.excursion, 0.0, 12.0, 3.2);
    c.tap_spread = clamp_or(s.tap_spread, 0.0, 18.0, 7.0);
    c.voice_phase_spread = clamp_or(s.voice_phase_spread, 0.0, 1.0, 0.9);
    c.right_phase = clamp_or(s.right_phase, 0.0, 180.0, 110.0);
    c.blend = clamp_or(s.blend, 0.0, 1.0, 0.0);
    c.drift = clamp_or(s.drift, 0.0, 1.0, 0.18);
    c.wet_low_cut = clamp_or(s.wet_low_cut, 0.0, 2400.0, 120.0);
    c.wet_high_cut = clamp_or(s.wet_high_cut, 0.0, 20000.0, 9600.0);
    c.wet_width = clamp_or(s.wet_width, 0.0, 2.0, 1.0);
    c.wet_gain = clamp_or(s.wet_gain, -18.0, 12.0, 0.0);
    c.dry_wet = clamp_or(s.dry_wet, 0.0, 1.0, 0.36);
    c.voices = std::clamp<std::uint8_t>(s.voices, 1, 4);
    return c;
}

StereoChorusSettings
stereo_chorus_settings_from_values(std::span<const double, stereo_chorus_parameter_count> v) {
    StereoChorusSettings s;
    // Bounded before the cast because converting an out-of-range double to an 8-bit integer is
    // undefined. Fractions are cut off, so 2.9 means 2 voices, and the closing clamp narrows the
    // result to 1 to 4.
    const double voices = std::isfinite(v[0]) ? std::clamp(v[0], 0.0, 255.0) : 3.0;
    s.voices = static_cast<std::uint8_t>(voices);
    s.rate = v[1];
    s.excursion = v[2];
    s.base_delay = v[3];
    s.tap_spread = v[4];
    s.voice_phase_spread = v[5];
    s.right_phase = v[6];
    s.blend = v[7];
    s.drift = v[8];
    s.wet_low_cut = v[9];
    s.wet_high_cut = v[10];
    s.wet_width = v[11];
    s.wet_gain = v[12];
    s.dry_wet = v[13];
    s.cycle_beats = v[14];
    return clamp_stereo_chorus_settings(s);
}

std::string StereoChorusError::message() const {
    return "bounded chorus storage";
}

std::string StereoChorusError::debug_text() const {
    return message() + " (" + storage.debug_text() + ")";
}

std::expected<StereoHistoryLayout, StorageError> plan_stereo_chorus_layout(float sample_rate) {
    return plan_stereo_history_layout(longest_tap_ms, longest_tap_ms, normalized_rate(sample_rate));
}

StereoChorus instantiate_stereo_chorus(const StereoHistoryLayout& layout,
                                       const StereoChorusSettings& settings) {
    StereoChorus chorus;
    const double fs = layout.sample_rate;
    auto [left, right] = allocate_stereo_history(layout);
    chorus.left = std::move(left);
    chorus.right = std::move(right);
    chorus.sample_rate = fs;
    const dsp::SmoothedValue zero = dsp::new_smoothed_value(0.0, smoothing_ms, fs);
    chorus.voice_gains.fill(zero);
    chorus.shape.fill(zero);
    chorus.rate = zero;
    chorus.dry_wet = zero;
    chorus.wet_gain = zero;
    // The crossfade lasts 24 ms, or 1152 samples at 48 kHz. It has to exist before apply_settings,
    // because settle reuses its duration.
    chorus.taps =
        new_delay_crossfade(DelayPair{}, static_cast<std::uint64_t>(std::round(0.024 * fs)));
    chorus.tone = new_wet_tone_stage(static_cast<float>(fs));
    chorus.settings = clamp_stereo_chorus_settings(settings);
    apply_settings(chorus);
    return chorus;
}

std::expected<StereoChorus, StereoChorusError> new_stereo_chorus(const StereoChorusSettings& s,
                                                                 float sample_rate) {
    const auto layout = plan_stereo_chorus_layout(sample_rate);
    if (!layout) {
        return std::unexpected(StereoChorusError{layout.error()});
    }
    return instantiate_stereo_chorus(*layout, s);
}

void set_stereo_chorus_parameters(StereoChorus& chorus, const StereoChorusSettings& settings) {
    const StereoChorusSettings clamped = clamp_stereo_chorus_settings(settings);
    // Comparing after the clamp means that two out-of-range requests landing on the same limit
    // count as no change.
    if (clamped == chorus.settings) {
        return;
    }
    chorus.settings = clamped;
    apply_settings(chorus);
}

void sync_stereo_chorus_tempo(StereoChorus& chorus, double tempo) {
    if (!(std::isfinite(tempo) && tempo > 0.0) || tempo == chorus.tempo) {
        return;
    }
    chorus.tempo = tempo;
    // Among the targets, tempo affects the rate alone, so the rest are left untouched. With
    // cycle_beats at 0 this writes the same free-running rate again.
    set_target(chorus.rate, rate_hz(chorus.settings, tempo) / chorus.sample_rate);
    if (!chorus.running) {
        chorus.rate.current = chorus.rate.target;
    }
}

float read_chorus_voice(const CrossfadeStep<DelayPair>& step,
                        const std::array<const HistoryBuffer*, 2>& lines, std::size_t line,
                        std::size_t voice, double modulation) {
    assert(line < 2 && voice < 4 && "chorus voice read outside its lines");
    // The assert vanishes in release builds, so the index is also capped to stay inside the
    // arrays.
    const HistoryBuffer& h = *lines[std::min<std::size_t>(line, 1)];
    const double offset = voice_tap_offsets[std::min<std::size_t>(voice, 3)];
    const double current = step.current.spread * offset + step.current.base + modulation;
    // Once the fade is complete the old tap no longer counts, which saves a cubic read. Before
    // that both taps get the same modulation, and a weight of 0.25 yields three quarters of the
    // old one.
    if (step.weight == 1.0f) {
        return read_history_cubic(h, current);
    }
    const double previous = step.previous.spread * offset + step.previous.base + modulation;
    const float a = read_history_cubic(h, previous);
    const float b = read_history_cubic(h, current);
    return a + step.weight * (b - a);
}

std::pair<float, float> process_stereo_chorus(StereoChorus& chorus, bool active, float left,
                                              float right) {
    chorus.running = true;
    const double r = dsp::advance_smoothed_value(chorus.rate);
    const double theta = chorus.lfo_phase;
    chorus.lfo_phase = theta + r;
    // One subtraction is enough because a frame advances the phase by far less than a whole cycle.
    if (chorus.lfo_phase >= 1.0) {
        chorus.lfo_phase -= 1.0;
    }
    const double delta = chorus.drift_phase;
    chorus.drift_phase += 0.17 / chorus.sample_rate;
    if (chorus.drift_phase >= 1.0) {
        chorus.drift_phase -= 1.0;
    }
    // The smoothers and the crossfade advance even when the effect is inactive, so they do not lag
    // behind when it returns.
    const auto [excursion, spread, right_phase, blend, drift] = step_smoother_group(chorus.shape);
    const std::array<double, 4> gains = step_smoothed_gain_group(chorus.voice_gains);
    const double m = step_smoothed_gain(chorus.dry_wet);
    const double mix = active ? m : 0.0;
    const double wet_gain = dsp::advance_smoothed_value(chorus.wet_gain);
    const CrossfadeStep<DelayPair> step =
        step_delay_crossfade(chorus.taps, DelayPair{chorus.base_target, chorus.spread_target});

    float acc_left = 0.0f;
    float acc_right = 0.0f;
    if (mix != 0.0) {
        const double total = gains[0] + gains[1] + gains[2] + gains[3];
        const double s = std::sin(two_pi * delta);
        const double c = std::cos(two_pi * delta);
        // Quarter-cycle steps of one slow oscillator, so the voices drift in different directions
        // at any moment.
        const std::array<double, 4> drift_factors{s, c, -s, -c};
        const std::array<const HistoryBuffer*, 2> lines{&chorus.left, &chorus.right};
        const auto lfo = [blend](double phi) {
            // Runs from 0 to 1, so excursion can lengthen a tap but not pull it below its base.
            double l = 0.5 + 0.5 * std::sin(two_pi * phi);
            if (blend != 0.0) {
                // A triangle in step with the sine: 0.5 at phase 0, 1 at 0.25 and 0 at 0.75.
                // Rounding lets it accept phases outside 0 to 1.
                const double tau = 2.0 * std::fabs((phi + 0.25) - std::round(phi + 0.25));
                l += (tau - l) * blend;
            }
            return l;
        };
        for (std::size_t i = 0; i < 4; ++i) {
            // Skipping silent voices also prevents a division by zero, since total is 0 when all
            // four gains are.
            if (gains[i] == 0.0) {
                continue;
            }
            const double phi = theta + spread * voice_phase_offsets[i] + drift_factors[i] * drift;
            const auto weight = static_cast<float>(gains[i] / total);
            acc_left += read_chorus_voice(step, lines, 0, i, lfo(phi) * excursion) * weight;
            acc_right +=
                read_chorus_voice(step, lines, 1, i, lfo(phi + right_phase) * excursion) * weight;
        }
    }
    // Stored after the voices have read, so taps see earlier frames. This happens at zero mix too,
    // which keeps recent audio ready for when the wet signal comes back.
    push_history(chorus.left, flush_subnormal(left));
    push_history(chorus.right, flush_subnormal(right));
    const auto [tl, tr] = process_wet_tone_stage_f32(chorus.tone, acc_left, acc_right);
    if (mix == 0.0) {
        return {left, right};
    }
    const auto g = static_cast<float>(wet_gain);
    const float wl = tl * g;
    const float wr = tr * g;
    if (mix == 1.0) {
        return {wl, wr};
    }
    const auto k = static_cast<float>(mix);
    return {left + (wl - left) * k, right + (wr - right) * k};
}

void reset_stereo_chorus(StereoChorus& chorus) {
    clear_history(chorus.left);
    clear_history(chorus.right);
    chorus.lfo_phase = 0.0;
    chorus.drift_phase = 0.0;
    reset_wet_tone_stage(chorus.tone);
    // Cleared before apply_settings so that it settles every smoother at once instead of gliding
    // from the old values.
    chorus.running = false;
    apply_settings(chorus);
}

} // namespace fx
