/*
 * The loudness of the input moves the cutoff of a resonant filter, one per channel. A filtered
 * copy of the input feeds the envelope detectors, the envelopes become cutoffs between a minimum
 * and a maximum, and the input itself then runs through the swept filter and a second filter that
 * guards the low end. Creation derives all coefficients from the rate the filters settle on, and
 * the setter later renews only those whose parameters differ. Direction and listen glide to their
 * targets; other changes apply at once.
 */
#include "fx/dynamics/envelope_filter.hpp"

#include <algorithm>
#include <cmath>

#include "fx/helpers.hpp"

namespace fx {

namespace {

constexpr double protection_q = 0.7071067811865476;

double time_coefficient(double ms, double sample_rate) {
    // The float cast limits the result to single precision although it is returned as a double.
    return static_cast<float>(1.0 - std::exp(-1000.0 / (ms * sample_rate)));
}

double linear(double db) {
    return std::pow(10.0, 0.05 * db);
}

void set_cutoff_range(EnvelopeFilterState& s, double base, double span) {
    const double fs = s.sweep[0].sample_rate;
    // The filters run at 8000 Hz or more, so 0.45·fs is at least 3600 and the clamp bounds stay in
    // order.
    s.minimum_cutoff = std::clamp(base, 20.0, 0.45 * fs);
    // The span is in octaves: 200 Hz and 4 give 3200 Hz. The cap keeps the sweep below half the
    // sample rate.
    const double top = std::pow(2.0, span) * s.minimum_cutoff;
    s.maximum_cutoff = std::isnan(top) ? 0.45 * fs : std::min(0.45 * fs, top);
}

} // namespace

EnvelopeFilterState instantiate_envelope_filter(const EnvelopeFilterParameters& v,
                                                float sample_rate) {
    EnvelopeFilterState s;
    const dsp::StateVariableFilter filter = dsp::new_state_variable_filter(sample_rate);
    // The filters settle the rate (at least 8000 Hz); everything else derives from theirs.
    const double fs = filter.sample_rate;
    s.sample_rate = static_cast<float>(fs);
    s.sweep = {filter, filter};
    s.protection = {filter, filter};
    for (dsp::StateVariableFilter& p : s.protection) {
        dsp::set_state_variable_filter(p, v[6], protection_q);
    }
    s.sidechain_cuts = dsp::new_cut_filter_pair(fs);
    dsp::set_cut_filter_pair(s.sidechain_cuts, false, v[13], v[14]);
    set_cutoff_range(s, v[0], v[1]);
    // Factor for an 8 ms peak decay, about 0.9974 at 48000 Hz. Only the small distance from 1 is
    // rounded to float, which keeps more digits than rounding the factor.
    s.peak_decay = 1.0 + static_cast<double>(static_cast<float>(std::expm1(-1000.0 / (8.0 * fs))));
    s.attack_coefficient = time_coefficient(v[9], fs);
    s.release_coefficient = time_coefficient(v[10], fs);
    s.rms_coefficient = time_coefficient(v[16], fs);
    s.wet_trim = linear(v[7]);
    s.sensitivity = linear(v[8]);
    s.direction = dsp::new_smoothed_value(v[5], 5.0, fs);
    s.listen = dsp::new_smoothed_value(v[17], 4.0, fs);
    s.values = v;
    return s;
}

void set_envelope_filter_parameters(EnvelopeFilterState& s, const EnvelopeFilterParameters& v) {
    // A NaN never compares equal, so with one present the work below runs on each call.
    if (s.values == v) {
        return;
    }
    const auto differs = [&](std::size_t i) { return !(s.values[i] == v[i]); };
    const double fs = s.sample_rate;
    if (differs(9)) {
        s.attack_coefficient = time_coefficient(v[9], fs);
    }
    if (differs(10)) {
        s.release_coefficient = time_coefficient(v[10], fs);
    }
    if (differs(16)) {
        s.rms_coefficient = time_coefficient(v[16], fs);
    }
    if (differs(13) || differs(14)) {
        dsp::set_cut_filter_pair(s.sidechain_cuts, true, v[13], v[14]);
    }
    if (differs(6)) {
        for (dsp::StateVariableFilter& p : s.protection) {
            dsp::set_state_variable_filter(p, v[6], protection_q);
        }
    }
    if (differs(0) || differs(1)) {
        set_cutoff_range(s, v[0], v[1]);
    }
    if (differs(8)) {
        s.sensitivity = linear(v[8]);
    }
    if (differs(7)) {
        s.wet_trim = linear(v[7]);
    }
    // A target that is not finite is ignored and the previous one stays; otherwise the glide could
    // carry NaN into later samples.
    if (std::isfinite(v[5])) {
        s.direction.target = v[5];
    }
    if (std::isfinite(v[17])) {
        s.listen.target = v[17];
    }
    // Must come last, since differs compares against the old values. Entries without a derived
    // form, such as 2 to 4, reach the audio through this copy.
    s.values = v;
}

std::array<float, 2> process_envelope_filter(EnvelopeFilterState& s, float left, float right) {
    const std::array<double, 2> x{left, right};
    // Only the detector signal goes through the cuts; the swept filter receives x as it came in.
    dsp::StereoFrame side{analysed_sample(x[0]), analysed_sample(x[1])};
    side = dsp::run_cut_filter(s.sidechain_cuts.low_cut, side, true);
    side = dsp::run_cut_filter(s.sidechain_cuts.high_cut, side, false);
    const std::array<double, 2> sidechain{side.left, side.right};
    const auto& v = s.values;

    const EnvelopeBallistics ballistics{v[15], s.peak_decay, s.attack_coefficient,
                                        s.release_coefficient, s.rms_coefficient};
    std::array<double, 2> envelope{};
    for (std::size_t c = 0; c < 2; ++c) {
        envelope[c] = follow_envelope_filter_level(s.detectors[c], sidechain[c], ballistics);
    }
    // Linking needs both envelopes, so the cutoffs wait for a second loop.
    const double larger = std::max(envelope[0], envelope[1]);
    // Advanced once per stereo frame, so both channels use the same value and the glide does not
    // run at double speed.
    const double direction = dsp::advance_smoothed_value(s.direction);
    const EnvelopeSweep sweep{v[11],           v[12], s.sensitivity, direction, s.minimum_cutoff,
                              s.maximum_cutoff};
    std::array<double, 2> cutoff{};
    for (std::size_t c = 0; c < 2; ++c) {
        cutoff[c] = envelope_filter_cutoff(envelope[c], larger, sweep);
        s.cutoffs[c] = static_cast<float>(cutoff[c]);
    }
    // Fades the low-end protection out for small v[6]: 10 gives 0.5, and 20 or more gives full
    // strength.
    const double low_end = std::min(v[6] / 20.0, 1.0);
    const double listen = dsp::advance_smoothed_value(s.listen);
    const EnvelopeVoicing voicing{v[2], v[3], v[4], s.wet_trim, low_end, listen};
    std::array<float, 2> out{};
    for (std::size_t c = 0; c < 2; ++c) {
        out[c] = filter_envelope_channel(s.sweep[c], s.protection[c], x[c], cutoff[c], voicing,
                                         sidechain[c]);
    }
    return out;
}

void reset_envelope_filter(EnvelopeFilterState& s) {
    for (auto* filters : {&s.sweep, &s.protection}) {
        for (dsp::StateVariableFilter& f : *filters) {
            dsp::clear_state_variable_filter(f);
        }
    }
    s.detectors = {};
    s.cutoffs = {};
    dsp::reset_cut_filter_pair(s.sidechain_cuts);
    // Jumps to the target, so no unfinished glide is heard after a reset.
    s.direction.current = s.direction.target;
    s.listen.current = s.listen.target;
}

} // namespace fx
