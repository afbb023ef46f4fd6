/*
 * These functions do the per-channel arithmetic of dynamics effects: level detection, gain laws,
 * filter sweeps, and two small pitch and tone helpers. They own no memory; filters, envelopes and
 * counters come in by reference and advance by one step per call, so each channel needs its own.
 * Stereo linking follows one pattern: the caller measures both channels first, then passes the
 * linked or larger value, and a link of 0 to 1 slides from the channel's own value to it.
 */
#include "fx/dynamics/detectors.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "fx/helpers.hpp"

namespace fx {

float shape_transient_channel(float fast, float slow, float linked_fast, float linked_slow,
                              float link, float attack_gain_db, float sustain_gain_db,
                              float output_gain, float x) {
    const float f = fast + (linked_fast - fast) * link;
    const float s = slow + (linked_slow - slow) * link;
    // Difference of the envelopes relative to their mean, so it does not depend on loudness. f =
    // 0.2 and s = 0.1 give about 0.67, which turns an attack gain of 6 dB into 4 dB. The small
    // constant prevents 0/0 in silence.
    const float t = 2.0f * (f - s) / (f + s + 1e-4f);
    // At most one of onset and decay is above 0, since they take opposite signs of t.
    const float onset = std::min(1.0f, std::max(t, 0.0f));
    const float decay = std::min(1.0f, std::max(-t, 0.0f));
    return x * output_gain *
           std::pow(10.0f, 0.05f * (decay * sustain_gain_db + onset * attack_gain_db));
}

float detect_de_esser_band(dsp::StateVariableFilter& filter, float& mean_square,
                           float rms_coefficient, float x) {
    const dsp::StateVariableOutputs out = dsp::step_state_variable_filter(filter, x, true);
    const float band = static_cast<float>(filter.k * out.band);
    mean_square = flush_subnormal(mean_square + (band * band - mean_square) * rms_coefficient);
    return band;
}

float process_de_esser_channel(CompressorChannel& channel, float mean_square,
                               float larger_mean_square, const DeEsserMix& mix, float x,
                               float band) {
    // Linking mixes mean squares, not levels. With a full link both channels compute from the same
    // level.
    const float squared = mean_square + (larger_mean_square - mean_square) * mix.stereo_link;
    const float level = std::sqrt(std::max(squared, 0.0f));
    const float gain_db = compute_compressor_gain(channel, compressor_level_db(level));
    const float linear = std::pow(10.0f, gain_db / 20.0f) * channel.makeup_gain;
    // A NaN gain becomes the floor, the strongest reduction permitted.
    const float g = std::isnan(linear) ? mix.floor : std::max(mix.floor, linear);
    // Blend 1 takes the reduction out of the band alone; blend 0 turns down the whole signal, so g
    // = 0.5 fully wet gives x/2.
    const float y = x + (g - 1.0f) * (mix.blend * band + (1.0f - mix.blend) * x) * mix.dry_wet;
    return y + (band - y) * mix.listen;
}

float process_dynamic_eq_channel(dsp::StateVariableFilter& bell, float amount, float larger_amount,
                                 const DynamicEqBand& band, double x, double detector_band) {
    const double linked = amount + (larger_amount - amount) * band.stereo_link;
    const double depth = std::fabs(band.range_db);
    // A NaN amount counts as the full depth. Otherwise a range of -6 dB with 4 dB linked and a
    // static gain of 2 dB sets the bell to -2 dB.
    const double moved = std::isnan(linked) ? depth : std::min(depth, linked);
    const double sign = band.range_db > 0.0 ? 1.0 : (band.range_db < 0.0 ? -1.0 : 0.0);
    const double mix = dsp::set_state_variable_bell(bell, band.frequency, band.q,
                                                    band.static_gain_db + sign * moved);
    const dsp::StateVariableOutputs out = dsp::step_state_variable_filter(bell, x, x == 0.0);
    const double y = x + mix * bell.k * out.band;
    return static_cast<float>(y + (detector_band - y) * band.listen);
}

double follow_envelope_filter_level(EnvelopeDetector& d, double sidechain,
                                    const EnvelopeBallistics& b) {
    const double decayed = d.peak * b.peak_decay;
    const double magnitude = std::fabs(sidechain);
    // The peak jumps up at once and falls by a fixed factor per sample.
    d.peak = std::isnan(magnitude) ? decayed : std::max(magnitude, decayed);
    d.mean_square += (sidechain * sidechain - d.mean_square) * b.rms;
    const double level = d.peak + (std::sqrt(std::max(d.mean_square, 0.0)) - d.peak) * b.blend;
    d.envelope += (level - d.envelope) * (d.envelope < level ? b.attack : b.release);
    // Tiny values snap to 0 so that long decays do not run into slow subnormal numbers. The mean
    // square uses 1e-30 because it is a squared level.
    if (d.envelope < 1e-15) {
        d.envelope = 0.0;
    }
    if (d.peak < 1e-15) {
        d.peak = 0.0;
    }
    if (d.mean_square < 1e-30) {
        d.mean_square = 0.0;
    }
    return d.envelope;
}

double envelope_filter_cutoff(double envelope, double larger_envelope, const EnvelopeSweep& s) {
    double u = envelope + (larger_envelope - envelope) * s.stereo_link;
    // Maps any level into 0 to 1, with one half where the envelope equals the sensitivity. The
    // sensitivity must be above 0, or silence would give 0/0.
    u = u / (s.sensitivity + u);
    // Shape fades from the plain curve to a smoothstep, which is flatter at both ends.
    u += (u * u * (3.0 - 2.0 * u) - u) * s.shape;
    // Direction 1 turns u into 1 - u, so louder input lowers the cutoff. The sweep is even in
    // octaves: 200 to 3200 Hz at one half gives 200·√16 = 800 Hz.
    return s.minimum * std::pow(s.maximum / s.minimum, u + (1.0 - 2.0 * u) * s.direction);
}

float filter_envelope_channel(dsp::StateVariableFilter& sweep, dsp::StateVariableFilter& protection,
                              double x, double cutoff, const EnvelopeVoicing& v, double sidechain) {
    dsp::set_state_variable_filter(sweep, cutoff, v.resonance);
    const dsp::StateVariableOutputs main = dsp::step_state_variable_filter(sweep, x, true);
    const double band = sweep.k * main.band;
    const double high = x - band - main.low;
    // Morph -1 is low-pass, 0 band-pass and 1 high-pass.
    const double shaped = band + ((v.morph < 0.0 ? main.low : high) - band) * std::fabs(v.morph);
    // The wet path is held as its difference from the dry input, so the second filter can remove
    // the low part of the change and leave the dry lows intact.
    const double delta = shaped * v.wet_trim - x;
    const dsp::StateVariableOutputs guard =
        dsp::step_state_variable_filter(protection, delta, true);
    const double guard_band = protection.k * guard.band;
    // Comes after both filters have been stepped, so they hold current states when the mix rises;
    // the input passes unchanged.
    if (v.dry_wet == 0.0 && v.listen == 0.0) {
        return static_cast<float>(x);
    }
    double y = x + v.dry_wet * (delta - v.low_end * (guard_band + guard.low));
    y += (sidechain - y) * v.listen;
    return static_cast<float>(y);
}

void update_expander_gain(ExpanderGainState& state, const ExpanderSettings& s, double level_db) {
    const double t = s.threshold_db;
    double reference = t;
    if (level_db >= t) {
        state.open = true;
        // Each frame above the threshold refills the hold. With a threshold of -40 and a
        // hysteresis of 6 the gate opens at -40 and starts counting down only below -46.
        state.hold_remaining = s.hold_frames;
        reference = t - s.hysteresis_db;
    } else if (state.open && level_db >= t - s.hysteresis_db) {
        state.hold_remaining = s.hold_frames;
        reference = t - s.hysteresis_db;
    } else if (state.open) {
        // Applies a shortened hold time to a countdown already running.
        state.hold_remaining = std::min(state.hold_remaining, s.hold_frames);
        if (state.hold_remaining > 0) {
            // Held: the target and the applied reduction stay where they are.
            --state.hold_remaining;
            return;
        }
        state.open = false;
    }
    const double below = reference - level_db;
    const double half_knee = s.knee_db / 2.0;
    double r = below;
    // With a knee of 0 this test takes all values up to 0 and the next cannot succeed, so there is
    // no division by zero.
    if (below <= -half_knee) {
        r = 0.0;
    } else if (below < half_knee) {
        r = (below + half_knee) * (below + half_knee) / (2.0 * s.knee_db);
    }
    const double target = (s.ratio - 1.0) * r;
    // A level of minus infinity at ratio 1 gives 0·∞ = NaN, which is stored as the maximum here;
    // the ratio test below still keeps the applied reduction at 0.
    state.target_reduction =
        std::isnan(target) ? s.maximum_attenuation_db : std::min(s.maximum_attenuation_db, target);
    const double g =
        s.ratio == 1.0 ? 0.0 : std::min(state.target_reduction, s.maximum_attenuation_db);
    // Less reduction means opening, which uses the attack rate.
    state.reduction += (g - state.reduction) *
                       (g < state.reduction ? s.attack_coefficient : s.release_coefficient);
}

std::optional<PitchCandidate> find_octave_harmonic(std::span<const PitchCandidate> candidates,
                                                   double limit, double frequency, double clarity) {
    for (const PitchCandidate& c : candidates) {
        if (!c.is_peak) {
            continue;
        }
        // Ends the search at the first peak not above the limit, so candidates must come in
        // falling order of frequency.
        if (!(c.frequency > limit)) {
            return std::nullopt;
        }
        const double ratio = c.frequency / frequency;
        // Accepts near-integer multiples from 2 up: for 110 Hz, 331 Hz has ratio 3.01 and passes,
        // while 300 Hz has 2.73 and does not.
        if (ratio >= 1.95 && std::fabs(ratio - std::round(ratio)) < 0.05 &&
            c.clarity >= 0.965 * clarity) {
            return c;
        }
    }
    return std::nullopt;
}

double harmonic_sine(double phase, double frequency, double sample_rate, double amount) {
    const double s = std::sin(2.0 * std::numbers::pi * phase);
    // Fades out the fifth harmonic before it nears half the sample rate: full up to 0.08 of the
    // rate, gone at 0.092, which is 3840 and 4416 Hz at 48000.
    const double w = std::clamp((0.46 - 5.0 * frequency / sample_rate) / 0.06, 0.0, 1.0);
    // The polynomials in s are the sines of three and five times the angle, so one sine call is
    // enough.
    return s + amount * (s * (3.0 - 4.0 * s * s) / 4.0 +
                         0.1 * w * s * (16.0 * s * s * s * s - 20.0 * s * s + 5.0));
}

} // namespace fx
