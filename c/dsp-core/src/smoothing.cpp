/*
 * Moves a value towards its target by a fixed fraction per call, giving an exponential ramp.
 */
#include "dsp/smoothing.hpp"

#include <cmath>

namespace dsp {

// A zero or non-finite time leaves the coefficient at 1, which means an immediate jump.
SmoothedValue new_smoothed_value(double initial, double smoothing_ms, double sample_rate) {
    const double start = std::isfinite(initial) ? initial : 0.0;
    double coefficient = 1.0;
    if (std::isfinite(smoothing_ms) && std::isfinite(sample_rate)) {
        const double n = std::fmax(sample_rate, 1.0) * std::fmax(smoothing_ms, 0.0) / 1000.0;
        // expm1 keeps the coefficient accurate for long smoothing times, where 1 − e^(−1/n)
        // would cancel.
        if (std::isfinite(n) && n > 2.220446049250313e-16) {
            coefficient = -std::expm1(-1.0 / n);
        }
    }
    return {start, start, coefficient};
}

double advance_smoothed_value(SmoothedValue& value) {
    if (value.coefficient == 1.0) {
        value.current = value.target;
        return value.current;
    }
    const double difference = value.target - value.current;
    // Finite values of opposite sign can overflow the difference, such as 1e308 and -1e308; the
    // weighted sum then still gives a finite result.
    if (std::isfinite(difference)) {
        value.current = value.current + value.coefficient * difference;
    } else {
        value.current =
            value.coefficient * value.target + (1.0 - value.coefficient) * value.current;
    }
    return value.current;
}

} // namespace dsp
