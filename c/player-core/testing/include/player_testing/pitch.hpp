#pragma once
// The precise fundamental of a held note, for tests that judge an instrument by its pitch.
//
// The signal is turned against a complex tone at the expected frequency and averaged over one
// period of it, which cancels the note's harmonics and leaves its fundamental as a slowly
// turning phasor; the phase's slope is the distance from the expected frequency. A few tenths
// of a second of a bass note give its pitch to a small fraction of a cent, whatever its
// harmonics and its decay.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <optional>
#include <span>
#include <vector>

namespace player_testing {

/// The equal-tempered frequency of a MIDI key, A4 = 440 Hz.
inline double key_frequency(int key) {
    return 440.0 * std::exp2((key - 69) / 12.0);
}

/// The distance of `hz` from `reference` in cents.
inline double cents_between(double hz, double reference) {
    return 1200.0 * std::log2(hz / reference);
}

/// The fundamental near `expected` (within about a quarter tone) of a note that sounds
/// throughout `x`; none when `x` holds fewer than four of its periods or no sound.
inline std::optional<double> fundamental_near(std::span<const float> x, double rate,
                                              double expected) {
    const auto period = static_cast<std::size_t>(std::lround(rate / expected));
    if (period == 0 || x.size() < 4 * period)
        return std::nullopt;
    const double w = 2.0 * std::numbers::pi * expected / rate;
    // Moving sum of the turned signal over one period, read every quarter period.
    std::vector<std::complex<double>> turned(x.size());
    for (std::size_t n = 0; n < x.size(); ++n)
        turned[n] = static_cast<double>(x[n]) * std::polar(1.0, -w * static_cast<double>(n));
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < period; ++n)
        sum += turned[n];
    std::vector<double> times, phases;
    const std::size_t hop = std::max<std::size_t>(1, period / 4);
    for (std::size_t start = 0;; ++start) {
        if (start % hop == 0) {
            if (std::abs(sum) == 0.0)
                return std::nullopt;
            double phase = std::arg(sum);
            if (!phases.empty()) { // unwrap against the previous reading
                while (phase - phases.back() > std::numbers::pi)
                    phase -= 2.0 * std::numbers::pi;
                while (phase - phases.back() < -std::numbers::pi)
                    phase += 2.0 * std::numbers::pi;
            }
            times.push_back(static_cast<double>(start));
            phases.push_back(phase);
        }
        if (start + period >= x.size())
            break;
        sum += turned[start + period] - turned[start];
    }
    // Least-squares slope of the phase: radians per sample.
    const auto count = static_cast<double>(times.size());
    double mt = 0.0, mp = 0.0;
    for (std::size_t i = 0; i < times.size(); ++i) {
        mt += times[i] / count;
        mp += phases[i] / count;
    }
    double num = 0.0, den = 0.0;
    for (std::size_t i = 0; i < times.size(); ++i) {
        num += (times[i] - mt) * (phases[i] - mp);
        den += (times[i] - mt) * (times[i] - mt);
    }
    if (den == 0.0)
        return std::nullopt;
    return expected + num / den * rate / (2.0 * std::numbers::pi);
}

} // namespace player_testing
