/*
 * Derives gain reduction for a stereo signal from a filtered copy of it and applies that reduction
 * to the input after a lookahead delay. For each frame, process_expander runs the cut filters,
 * tracks peak and mean-square levels per channel, and updates three gain states: left, right, and
 * one driven by the louder of the two. Input and filtered signal then pass through one ring
 * together, so they stay aligned when blended. Parameters arrive as an indexed array, and the
 * setter recomputes only the coefficients whose source value changed.
 */
#include "fx/dynamics/expander.hpp"

#include <algorithm>
#include <cmath>

#include "fx/helpers.hpp"

namespace fx {

namespace {

// t = 0 gives exactly 1 (no smoothing); expm1 keeps long times precise.
double time_coefficient(double ms, double sample_rate) {
    if (ms == 0.0) {
        return 1.0;
    }
    // The time is in milliseconds: 10 ms at 48000 Hz is 480 samples, giving 1 − e^(−1/480), about
    // 0.00208 per sample.
    return -std::expm1(-1000.0 / (ms * sample_rate));
}

// Adds the lookahead to the hold, because the level is measured that many frames before the
// matching audio leaves the ring. A 10 ms hold at 48000 Hz with 240 lookahead frames gives 480 +
// 240 = 720. A sum that overflows saturates at UINT64_MAX instead of wrapping to a short hold.
std::uint64_t hold_frames(std::size_t lookahead, double hold_ms, double sample_rate) {
    const std::uint64_t frames = rounded_frames(0.001 * hold_ms * sample_rate);
    std::uint64_t total = 0;
    return __builtin_add_overflow(frames, std::uint64_t{lookahead}, &total) ? UINT64_MAX : total;
}

void store_curve(ExpanderSettings& s, const ExpanderParameters& v) {
    s.threshold_db = v[0];
    s.hysteresis_db = v[4];
    s.ratio = v[1];
    s.knee_db = v[2];
    s.maximum_attenuation_db = v[3];
}

} // namespace

std::size_t expander_lookahead_frames(std::uint8_t selection) {
    constexpr std::array<std::size_t, 4> frames{0, 96, 240, 480};
    // Selections above 3 use the last entry, 480 frames.
    return frames[std::min<std::size_t>(selection, 3)];
}

LookaheadRing new_lookahead_ring(std::uint8_t selection) {
    LookaheadRing ring;
    ring.frames = expander_lookahead_frames(selection);
    // Four floats per frame: input left and right, then filtered left and right.
    ring.values.assign(4 * ring.frames, 0.0f);
    return ring;
}

std::array<float, 4> push_lookahead_ring(LookaheadRing& ring, const std::array<float, 4>& values) {
    if (ring.frames == 0) {
        return values;
    }
    float* slot = &ring.values[4 * ring.position];
    // The old frame must be copied out before the slot is overwritten. With 96 frames, a frame
    // pushed now comes back exactly 96 calls later.
    const std::array<float, 4> delayed{slot[0], slot[1], slot[2], slot[3]};
    std::copy(values.begin(), values.end(), slot);
    ring.position = (ring.position + 1) % ring.frames;
    return delayed;
}

ExpanderState instantiate_expander(std::uint8_t lookahead_selection, const ExpanderParameters& v,
                                   float sample_rate) {
    ExpanderState s;
    s.sample_rate = sample_rate;
    s.cuts = dsp::new_cut_filter_pair(s.sample_rate);
    dsp::set_cut_filter_pair(s.cuts, false, v[11], v[12]);
    s.ring = new_lookahead_ring(lookahead_selection);
    ExpanderSettings& set = s.settings;
    store_curve(set, v);
    set.attack_coefficient = time_coefficient(v[5], s.sample_rate);
    set.release_coefficient = time_coefficient(v[7], s.sample_rate);
    // Needs the ring to exist already, as its length is part of the hold.
    set.hold_frames = hold_frames(s.ring.frames, v[6], s.sample_rate);
    // Stored as the factor kept per sample, so a time of 0 gives 0 and the peak follows the signal
    // at once.
    set.peak_decay = 1.0 - time_coefficient(v[8], s.sample_rate);
    set.rms_coefficient = time_coefficient(v[10], s.sample_rate);
    s.listen = dsp::new_smoothed_value(v[14], 4.0, s.sample_rate);
    s.values = v;
    return s;
}

void set_expander_parameters(ExpanderState& s, const ExpanderParameters& v) {
    if (s.values == v) {
        return;
    }
    // Written as a negated equality so that NaN counts as changed.
    const auto differs = [&](std::size_t i) { return !(s.values[i] == v[i]); };
    ExpanderSettings& set = s.settings;
    if (differs(11) || differs(12)) {
        dsp::set_cut_filter_pair(s.cuts, true, v[11], v[12]);
    }
    if (differs(5)) {
        set.attack_coefficient = time_coefficient(v[5], s.sample_rate);
    }
    if (differs(7)) {
        set.release_coefficient = time_coefficient(v[7], s.sample_rate);
    }
    if (differs(6)) {
        set.hold_frames = hold_frames(s.ring.frames, v[6], s.sample_rate);
    }
    if (differs(8)) {
        set.peak_decay = 1.0 - time_coefficient(v[8], s.sample_rate);
    }
    if (differs(10)) {
        set.rms_coefficient = time_coefficient(v[10], s.sample_rate);
    }
    store_curve(set, v);
    // A non-finite listen value leaves the previous target in place.
    if (std::isfinite(v[14])) {
        s.listen.target = v[14];
    }
    // Must come last, since differs compares against the old values.
    s.values = v;
}

std::array<float, 2> process_expander(ExpanderState& s, float left, float right) {
    dsp::StereoFrame side{left, right};
    side = dsp::run_cut_filter(s.cuts.low_cut, side, true);
    side = dsp::run_cut_filter(s.cuts.high_cut, side, false);
    const std::array<double, 2> sidechain{side.left, side.right};
    const auto& v = s.values;
    const double blend = v[9];
    std::array<double, 2> level_db{};
    for (std::size_t c = 0; c < 2; ++c) {
        const double x = sidechain[c];
        double& peak = s.peaks[c];
        double& ms = s.mean_squares[c];
        // Rises instantly to a new peak and decays exponentially between peaks.
        peak = std::max(std::fabs(x), peak * s.settings.peak_decay);
        ms += (x * x - ms) * s.settings.rms_coefficient;
        // Both limits mean −240 dB, one for an amplitude and one for its square. Snapping to zero
        // keeps long decays from lingering in tiny numbers.
        if (peak < 1e-12) {
            peak = 0.0;
        }
        if (ms < 1e-24) {
            ms = 0.0;
        }
        // Moves from pure peak at 0 to pure RMS at 1, and skips the square root when it isn't
        // needed.
        const double level = blend == 0.0 ? peak : peak + (std::sqrt(ms) - peak) * blend;
        level_db[c] = 20.0 * std::log10(std::max(level, 1e-12));
    }
    update_expander_gain(s.gains[0], s.settings, level_db[0]);
    update_expander_gain(s.gains[1], s.settings, level_db[1]);
    update_expander_gain(s.gains[2], s.settings, std::max(level_db[0], level_db[1]));

    const std::array<float, 4> delayed = push_lookahead_ring(
        s.ring, {left, right, static_cast<float>(sidechain[0]), static_cast<float>(sidechain[1])});
    // Advanced ahead of the early returns, as are the detectors, gains and ring, so state stays
    // continuous whichever output path is taken.
    const double w = dsp::advance_smoothed_value(s.listen);
    const double dry_wet = v[15];
    if (w == 1.0) {
        return {delayed[2], delayed[3]};
    }
    if (w == 0.0 && dry_wet == 0.0) {
        return {delayed[0], delayed[1]};
    }
    const double linked = s.gains[2].reduction;
    std::array<float, 2> out{};
    for (std::size_t c = 0; c < 2; ++c) {
        // v[13] sets the channel link: 1 uses only the shared reduction, 0 only the channel's own.
        // With linked 12 dB, own 6 dB and a link of 0.5, the result is 12 + (6 − 12) · 0.5 = 9 dB,
        // a gain of about 0.355.
        const double reduction = linked + (s.gains[c].reduction - linked) * (1.0 - v[13]);
        const double gain = std::pow(10.0, reduction / -20.0);
        const double y = delayed[c] * (1.0 + (gain - 1.0) * dry_wet);
        out[c] = static_cast<float>(y + (delayed[c + 2] - y) * w);
    }
    return out;
}

void reset_expander(ExpanderState& s) {
    s.gains = {};
    s.peaks = {};
    s.mean_squares = {};
    dsp::reset_cut_filter_pair(s.cuts);
    std::fill(s.ring.values.begin(), s.ring.values.end(), 0.0f);
    s.ring.position = 0;
    // Ends any listen ramp in progress; settings and parameter values survive the reset.
    s.listen.current = s.listen.target;
}

} // namespace fx
