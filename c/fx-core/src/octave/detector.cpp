/*
 * Estimates the pitch of a stereo signal by normalised autocorrelation. Each sample is
 * band-limited, every decimation-th one enters a ring, and running sums per lag are updated from
 * it. Once per hop the sums are turned into a list of peaks, from which one pitch is chosen and
 * then checked against its harmonics. The ring, the sums, count and write_index describe the same
 * stretch of signal and have to advance or be cleared together.
 */
#include "fx/octave/detector.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "fx/multiband/crossover.hpp"
#include "fx/spatial/buffer.hpp"

namespace fx {

namespace {

constexpr double high_pass_hz = 12.0;
constexpr double peak_threshold = 0.55;

std::size_t round_count(double x) {
    return static_cast<std::size_t>(std::max(std::round(x), 0.0));
}

} // namespace

OctaveDetector new_octave_detector(float sample_rate) {
    OctaveDetector d;
    const float ratio = std::floor(sample_rate / 3000.0f);
    std::uint64_t factor = 0;
    // Converting a float beyond the integer range is undefined, so huge ratios saturate. A NaN or
    // negative rate leaves the factor at 0, which the max below raises to 1.
    if (ratio >= 18446744073709551616.0f) {
        factor = std::numeric_limits<std::uint64_t>::max();
    } else if (ratio > 0.0f) {
        factor = static_cast<std::uint64_t>(ratio);
    }
    // At 44100 Hz the factor is 14 and the rate 3150 Hz, giving a low-pass corner of 882 Hz, a
    // window of 113 frames and a hop of 11.
    d.decimation = std::max<std::uint64_t>(factor, 1);
    d.rate = double{sample_rate} / static_cast<double>(d.decimation);
    d.tracking_cap = std::min(0.28 * d.rate, 920.0);
    for (std::size_t c = 0; c < 2; ++c) {
        d.high_pass[c] = dsp::new_state_variable_filter(sample_rate);
        dsp::set_state_variable_filter(d.high_pass[c], high_pass_hz, crossover_q);
        d.low_pass[c] = new_butterworth_8(sample_rate, d.tracking_cap);
    }
    d.window = round_count(0.036 * d.rate);
    d.hop = std::max<std::size_t>(round_count(0.0035 * d.rate), 1);
    d.max_lag =
        std::min(static_cast<std::size_t>(std::ceil(d.rate / 22.0)) + 1, octave_lag_count - 1);
    d.decimation_countdown = d.decimation;
    d.hop_countdown = 1;
    return d;
}

void reset_octave_detector(OctaveDetector& d) {
    for (std::size_t c = 0; c < 2; ++c) {
        d.high_pass[c].ic1eq = 0.0;
        d.high_pass[c].ic2eq = 0.0;
        for (dsp::StateVariableFilter& section : d.low_pass[c]) {
            section.ic1eq = 0.0;
            section.ic2eq = 0.0;
        }
    }
    d.ring = {};
    d.lags = {};
    d.write_index = 0;
    d.count = 0;
    d.decimation_countdown = d.decimation;
    d.hop_countdown = 1;
    d.peak_count = 0;
}

namespace {

double band_limit(OctaveDetector& d, std::size_t c, double x) {
    dsp::StateVariableFilter& hp = d.high_pass[c];
    const dsp::StateVariableOutputs out = dsp::step_state_variable_filter(hp, x, true);
    return run_butterworth_lowpass(d.low_pass[c], x - hp.k * out.band - out.low);
}

// Returns the frame j steps before write_index. Adding the ring size first keeps the unsigned
// subtraction from wrapping for j up to that size.
const std::array<double, 2>& back(const OctaveDetector& d, std::size_t j) {
    return d.ring[(d.write_index + octave_ring_size - j) % octave_ring_size];
}

// Expects the new frame to be stored at write_index already, with count and write_index not yet
// advanced, so count is the number of earlier frames that may be read.
void update_lags(OctaveDetector& d) {
    const auto& now = d.ring[d.write_index];
    const double now_energy = now[0] * now[0] + now[1] * now[1];
    const std::size_t n = std::min(d.max_lag, d.count);
    for (std::size_t j = 1; j <= n; ++j) {
        const auto& s = back(d, j);
        OctaveLag& lag = d.lags[j];
        lag.cross += now[0] * s[0] + now[1] * s[1];
        lag.energy_now += now_energy;
        lag.energy_lagged += s[0] * s[0] + s[1] * s[1];
        // Once a full window has been summed for this lag, the pair that drops out is subtracted,
        // which spares summing the whole window again for each frame.
        if (d.count >= j + d.window) {
            const auto& o = back(d, d.window);
            const auto& oj = back(d, d.window + j);
            lag.cross -= o[0] * oj[0] + o[1] * oj[1];
            lag.energy_now -= o[0] * o[0] + o[1] * o[1];
            lag.energy_lagged -= oj[0] * oj[0] + oj[1] * oj[1];
        }
    }
}

double nsdf(const OctaveLag& lag) {
    const double denominator = lag.energy_now + lag.energy_lagged;
    if (denominator <= 1e-10) {
        return 0.0;
    }
    // Equal signals give 1. The clamp absorbs rounding error left in the running sums.
    return std::clamp(2.0 * lag.cross / denominator, -1.0, 1.0);
}

OctaveDetection estimate(OctaveDetector& d, double upper) {
    const std::size_t settle = round_count(0.012 * d.rate);
    // Limits the search while the ring fills: at 3000 Hz settle is 36, so 60 frames allow lags up
    // to min(24, 40).
    const std::size_t v =
        std::min({d.count > settle ? d.count - settle : 0, d.max_lag, 2 * d.count / 3});
    d.peak_count = 0;
    if (v < 3) {
        return {OctaveDetection::Kind::NoPitch};
    }
    double best = 0.0;
    for (std::size_t j = 2; j + 1 <= v; ++j) {
        const double f = nsdf(d.lags[j - 1]);
        const double e = nsdf(d.lags[j]);
        const double g = nsdf(d.lags[j + 1]);
        if (!(e >= peak_threshold && f < e && g < e)) {
            continue;
        }
        // Fits a parabola through the three points; both neighbours are strictly lower, so the
        // divisor is never zero. Values 0.8, 0.9, 0.7 give a delta of -0.167, which moves lag 30
        // to 29.83 and lifts the clarity to about 0.904.
        const double delta = std::clamp(0.5 * (f - g) / (f - 2.0 * e + g), -0.5, 0.5);
        const PitchCandidate peak{true, d.rate / (static_cast<double>(j) + delta),
                                  std::min(1.0, e - 0.25 * (f - g) * delta)};
        d.peaks[d.peak_count++] = peak;
        best = std::max(best, peak.clarity);
    }
    const PitchCandidate* chosen = nullptr;
    for (std::size_t i = 0; i < d.peak_count; ++i) {
        const PitchCandidate& p = d.peaks[i];
        const double relative = p.frequency / d.rate;
        // Peaks are stored from short to long lag, so the first to pass has the highest frequency.
        // The bar is close to 0.993 of the best clarity for low pitches and eases to 0.943 from
        // about 0.27 of the rate upwards.
        const double needed = (0.993 - std::min(9.0 * std::pow(relative, 4.0), 0.05)) * best;
        if (p.clarity >= needed) {
            chosen = &p;
            break;
        }
    }
    if (chosen == nullptr) {
        return {OctaveDetection::Kind::NoPitch};
    }
    OctaveDetection result{OctaveDetection::Kind::Pitch, chosen->frequency, chosen->clarity};
    // A clear peak at a whole multiple means the guard above settled on a sub-harmonic.
    if (result.frequency <= upper) {
        const std::span<const PitchCandidate> candidates(d.peaks.data(), d.peak_count);
        if (const auto harmonic =
                find_octave_harmonic(candidates, upper, result.frequency, result.clarity)) {
            result.frequency = harmonic->frequency;
            result.clarity = harmonic->clarity;
        }
    }
    return result;
}

} // namespace

// Replaces left and right with their band-limited versions on every call. The filters need each
// sample, even when the result is empty because no estimate is due.
OctaveDetection detect_octave_pitch(OctaveDetector& d, double& left, double& right, double upper) {
    left = band_limit(d, 0, left);
    right = band_limit(d, 1, right);
    if (--d.decimation_countdown != 0) {
        return {};
    }
    d.decimation_countdown = d.decimation;
    d.ring[d.write_index] = {left, right};
    update_lags(d);
    d.count = std::min(d.count + 1, octave_ring_size);
    d.write_index = (d.write_index + 1) % octave_ring_size;
    if (--d.hop_countdown != 0) {
        return {};
    }
    d.hop_countdown = d.hop;
    return estimate(d, upper);
}

} // namespace fx
