/*
 * Splits a stereo signal into three bands, drives each through a blend of three curves at four
 * times the sample rate, and sums the results with an equally delayed dry copy. Creation and
 * updates turn the flat value array into gains, mixes and smoothing targets, so the per-sample
 * code converts no decibels. An update compares the new values with state.stored and refreshes
 * only what they affect. Each processing call advances the filters, envelopes and weights by one
 * sample, and state.position indexes the dry and transient rings of all three bands.
 */
#include "fx/multiband/drive.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

#include "fx/helpers.hpp"

namespace fx {

namespace {

constexpr std::size_t band_base = 6;
constexpr std::size_t band_stride = 5;

float db_gain(double db) {
    return static_cast<float>(std::pow(10.0, db / 20.0));
}

// Turns a time constant into a per-sample smoothing coefficient: 0.0006 s at 48000 Hz gives 1 -
// exp(-1/28.8), about 0.034.
float one_pole(double seconds, double fs) {
    return static_cast<float>(1.0 - std::exp(-1.0 / (seconds * fs)));
}

void set_weight_targets(std::span<dsp::SmoothedValue> weights, std::size_t chosen) {
    for (std::size_t i = 0; i < weights.size(); ++i) {
        weights[i].target = i == chosen ? 1.0 : 0.0;
    }
}

void apply_band(HarmonicDriveBand& band, const double* v, double compensation, bool first) {
    const HarmonicCurve curve = static_cast<HarmonicCurve>(choice_value(v[1], 2));
    // The first call has to set the weight targets even when the requested curve equals the one
    // the band was constructed with.
    if (first || curve != band.curve) {
        band.curve = curve;
        set_weight_targets(band.curve_weights, static_cast<std::size_t>(curve));
    }
    if (first || !(v[0] == band.drive_db)) {
        band.drive_db = v[0];
        band.drive_gain = db_gain(v[0]);
    }
    // Lowers the wet signal by a share of the drive: 8 dB with a compensation of 0.55 gives -4.4
    // dB. Recomputed on each call because compensation can change while the drive stays put.
    band.compensation_gain = db_gain(-compensation * v[0]);
    band.mix = static_cast<float>(v[2]);
    band.level_gain = db_gain(v[3]);
    band.protection = static_cast<float>(v[4]);
}

HarmonicDriveBand new_harmonic_drive_band(const double* v, float sample_rate, double compensation) {
    HarmonicDriveBand band;
    for (Oversampler& os : band.oversamplers) {
        os = new_oversampler(OversamplingMode::four_times, 1);
    }
    for (dsp::SmoothedValue& w : band.curve_weights) {
        w = dsp::new_smoothed_value(0.0, 4.0, sample_rate);
    }
    const double fs = sample_rate;
    band.fast_coefficient = one_pole(0.0006, fs);
    band.slow_coefficient = one_pole(0.024, fs);
    band.high_pass_coefficient =
        static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * 5.0 / fs));
    // Sets the smoothers' targets, so they must be built before this call. The loop below then
    // jumps to those targets, and a new band starts without a fade.
    apply_band(band, v, compensation, true);
    for (dsp::SmoothedValue& w : band.curve_weights) {
        w.current = w.target;
    }
    return band;
}

float algebraic(float u) {
    return u / std::sqrt(u * u + 1.0f);
}

// All three curves have unit slope at zero, so quiet signals keep nearly the same gain whichever
// is chosen. The third is the first shifted by 0.42: subtracting 0.42/sqrt(1.1764), about 0.38723,
// maps zero back to zero, and the factor 1.2759466 restores the slope lost to the shift. Clamping
// holds the cubic at its peak of 2/3 once the input passes 1.
float shape(float u, const std::array<float, 3>& w) {
    const float c = std::clamp(u, -1.0f, 1.0f);
    const float b = u + 0.42f;
    return w[0] * algebraic(u) + w[1] * (c - c * c * c / 3.0f) +
           w[2] * ((b / std::sqrt(b * b + 1.0f) - 0.38723248f) * 1.2759466f);
}

} // namespace

HarmonicDriveValues default_harmonic_drive_values() {
    return {180.0, 2800.0, 1.0,  0.0, 0.55, 0.0, //
            3.0,   0.0,    0.22, 0.0, 0.3,       //
            8.0,   1.0,    0.45, 0.0, 0.4,       //
            4.0,   2.0,    0.2,  0.0, 0.2};
}

HarmonicDrive instantiate_harmonic_drive(const HarmonicDriveValues& values, float sample_rate) {
    HarmonicDrive state;
    state.sample_rate = sample_rate;
    state.crossovers = clamp_three_band_crossovers(sample_rate, values[0], values[1]);
    for (ThreeBandSplitter& s : state.splitters) {
        s = new_three_band_splitter(state.crossovers, sample_rate);
    }
    for (std::size_t b = 0; b < 3; ++b) {
        state.bands[b] =
            new_harmonic_drive_band(&values[band_base + band_stride * b], sample_rate, values[4]);
    }
    for (dsp::SmoothedValue& w : state.monitor_weights) {
        w = dsp::new_smoothed_value(0.0, 4.0, sample_rate);
    }
    set_weight_targets(state.monitor_weights, choice_value(values[5], 4));
    for (dsp::SmoothedValue& w : state.monitor_weights) {
        w.current = w.target;
    }
    state.parallel_mix = static_cast<float>(values[2]);
    state.output_gain = db_gain(values[3]);
    state.stored = values;
    return state;
}

void set_harmonic_drive_parameters(HarmonicDrive& state, const HarmonicDriveValues& values) {
    std::array<bool, 21> changed{};
    if (!mark_changed_values(values, state.stored, changed)) {
        return;
    }
    if (changed[0] || changed[1]) {
        retune_three_band_splitters(state.splitters, state.crossovers, state.sample_rate, values[0],
                                    values[1]);
    }
    state.parallel_mix = static_cast<float>(values[2]);
    if (changed[3]) {
        state.output_gain = db_gain(values[3]);
    }
    if (changed[5]) {
        set_weight_targets(state.monitor_weights, choice_value(values[5], 4));
    }
    for (std::size_t b = 0; b < 3; ++b) {
        const std::size_t base = band_base + band_stride * b;
        // Value 4 feeds the compensation gain of all three bands, so a change there refreshes each
        // of them. The bands' own values start at 6, 11 and 16.
        const bool band_changed =
            changed[4] || std::any_of(changed.begin() + base, changed.begin() + base + band_stride,
                                      [](bool c) { return c; });
        if (band_changed) {
            apply_band(state.bands[b], &values[base], values[4], false);
        }
    }
    state.stored = values;
}

std::pair<float, float> process_harmonic_drive(HarmonicDrive& state, float left, float right) {
    const ThreeBands l = split_three_bands(state.splitters[0], left);
    const ThreeBands r = split_three_bands(state.splitters[1], right);
    const std::array<std::pair<float, float>, 3> split{
        std::pair{static_cast<float>(l.low), static_cast<float>(r.low)},
        std::pair{static_cast<float>(l.mid), static_cast<float>(r.mid)},
        std::pair{static_cast<float>(l.high), static_cast<float>(r.high)}};
    const std::array<float, 5> m = step_snapping_group(state.monitor_weights);
    const std::size_t p = state.position;
    const float mix_p = state.parallel_mix;
    float out_l = 0.0f;
    float out_r = 0.0f;
    for (std::size_t b = 0; b < 3; ++b) {
        HarmonicDriveBand& band = state.bands[b];
        const auto [xl, xr] = split[b];
        const float u = std::max(std::fabs(xl), std::fabs(xr));
        band.fast_envelope =
            flush_subnormal(band.fast_envelope + (u - band.fast_envelope) * band.fast_coefficient);
        band.slow_envelope =
            flush_subnormal(band.slow_envelope + (u - band.slow_envelope) * band.slow_coefficient);
        const float transient = band.transients[p];
        // Share of the fast envelope that rises above the slow one, from 0 to just under 1: 0.5
        // against 0.1 gives 0.4/0.51, about 0.78. The 0.01 prevents division by zero in silence.
        // The value shares the dry sample's slot so that both emerge after the same delay.
        band.transients[p] =
            std::max(band.fast_envelope - band.slow_envelope, 0.0f) / (band.fast_envelope + 0.01f);
        const float mix = (1.0f - transient * band.protection) * band.mix;
        const auto [dl, dr] = band.dry[p];
        band.dry[p] = split[b];
        // Stepped once per sample, outside the lambda, so both channels use the same blend.
        const std::array<float, 3> w = step_snapping_group(band.curve_weights);
        // Monitor choice 0 passes the full sum, 1 only the difference the drive makes, and 2 to 4
        // solo the low, mid or high band.
        const float weight = m[2 + b] + m[0];
        const auto contribution = [&](std::size_t c, float x, float d) {
            float y = oversample_4x_sample(band.oversamplers[c], x,
                                           [&](float s) { return shape(s * band.drive_gain, w); });
            // Subtracting a slow average forms a 5 Hz high-pass, which removes the offset that the
            // asymmetric third curve adds.
            if (band.high_pass_coefficient != 0.0f) {
                band.high_pass[c] = flush_subnormal(
                    band.high_pass[c] + band.high_pass_coefficient * (y - band.high_pass[c]));
                y -= band.high_pass[c];
            }
            // Returns the processed band minus its dry input. The caller scales this by the
            // parallel mix and adds the dry band back, so a mix of 0 leaves just the delayed dry
            // sum.
            return (d + mix * (y * band.compensation_gain - d)) * band.level_gain - d;
        };
        const float cl = contribution(0, xl, dl);
        const float cr = contribution(1, xr, dr);
        out_l += (mix_p * cl + dl) * weight + m[1] * mix_p * cl;
        out_r += (mix_p * cr + dr) * weight + m[1] * mix_p * cr;
    }
    state.position = (p + 1) % four_times_dry_delay;
    return {out_l * state.output_gain, out_r * state.output_gain};
}

// Clears the signal history but keeps parameters and coefficients, and ends any fade still in
// progress.
void reset_harmonic_drive(HarmonicDrive& state) {
    for (ThreeBandSplitter& s : state.splitters) {
        clear_three_band_splitter(s);
    }
    for (HarmonicDriveBand& band : state.bands) {
        for (Oversampler& os : band.oversamplers) {
            clear_oversampler(os);
        }
        band.dry.fill({0.0f, 0.0f});
        band.transients.fill(0.0f);
        band.fast_envelope = 0.0f;
        band.slow_envelope = 0.0f;
        band.high_pass = {0.0f, 0.0f};
        for (dsp::SmoothedValue& w : band.curve_weights) {
            w.current = w.target;
        }
    }
    for (dsp::SmoothedValue& w : state.monitor_weights) {
        w.current = w.target;
    }
    state.position = 0;
}

} // namespace fx
