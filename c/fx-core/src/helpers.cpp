/*
 * Numeric helpers that keep delays, samples and gains within range, and step smoothed values one
 * at a time or as a group. Conversions to integers handle NaN, negative and oversized input before
 * the cast, because casting such values is undefined. The smoother steps change the value passed
 * in and snap it to its target once it is close enough, so each call moves the state on by one
 * step.
 */
#include "fx/helpers.hpp"

#include <algorithm>
#include <cmath>

namespace fx {

namespace {

// A delay line needs at least one frame, so a result that rounds to 0 becomes 1.
std::uint64_t rounded_count(double value) {
    return std::max<std::uint64_t>(1, rounded_frames(value));
}

// Out cannot be deduced from the arguments, which is why the callers spell out all the template
// arguments.
template <std::size_t N, class Step, class Out>
std::array<Out, N> step_all(std::array<dsp::SmoothedValue, N>& group, Step step) {
    std::array<Out, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        out[i] = step(group[i]);
    }
    return out;
}

} // namespace

// The negated test sends NaN to 0 along with negative values. The fraction is cut off, not
// rounded: with a maximum of 3, 2.9 gives 2 and 7.0 gives 3.
std::uint8_t choice_value(double value, std::uint8_t maximum) {
    if (!(value >= 0.0)) {
        return 0;
    }
    return static_cast<std::uint8_t>(std::min(value, static_cast<double>(maximum)));
}

// Halves round away from zero, so 2.5 gives 3. NaN and negative input give 0, and values from 2^64
// upwards saturate.
std::uint64_t rounded_frames(double frames) {
    const double r = std::round(frames);
    if (!(r > 0.0)) {
        return 0;
    }
    return r >= 18446744073709551616.0 ? UINT64_MAX : static_cast<std::uint64_t>(r);
}

double flush_subnormal(double value) {
    return std::fpclassify(value) == FP_SUBNORMAL ? 0.0 : value;
}

float flush_subnormal(float value) {
    return std::fpclassify(value) == FP_SUBNORMAL ? 0.0f : value;
}

// A sample beyond the limit is dropped to 0, not clamped: 100 passes, 150 becomes 0. NaN fails the
// comparison and also gives 0.
double analysed_sample(double x) {
    constexpr double most = 100.0; // 40 dB over full scale
    return std::fabs(x) <= most ? x : 0.0;
}

// Adds 5 frames at 48 kHz before scaling, so the margin grows with the rate: 1000 at 96 kHz gives
// 2010, where the plain version gives 2000.
std::array<std::uint64_t, 4>
scale_delays_from_48k_guarded(const std::array<std::uint64_t, 4>& counts, double sample_rate) {
    std::array<std::uint64_t, 4> out{};
    for (std::size_t i = 0; i < 4; ++i) {
        out[i] = rounded_count((static_cast<double>(counts[i]) + 5.0) * sample_rate / 48000.0);
    }
    return out;
}

std::array<std::uint64_t, 4> scale_delays_from_48k(const std::array<std::uint64_t, 4>& counts,
                                                   double sample_rate) {
    std::array<std::uint64_t, 4> out{};
    for (std::size_t i = 0; i < 4; ++i) {
        out[i] = rounded_count(static_cast<double>(counts[i]) * sample_rate / 48000.0);
    }
    return out;
}

GuardedLines plan_guarded_lines(const std::array<std::uint64_t, 4>& lengths, std::uint64_t extra) {
    // With length at most 2^61 - 2, both length + 1 and 4 * length + 4 fit in 64 bits.
    constexpr std::uint64_t limit = (std::uint64_t{1} << 61) - 2;
    GuardedLines plan;
    for (std::size_t i = 0; i < 4; ++i) {
        std::uint64_t length = 0;
        if (__builtin_add_overflow(lengths[i], extra, &length) || length > limit) {
            // The line keeps its default entry and the remaining lines are still planned, so
            // callers must check overflow before using the plan.
            plan.overflow = true;
            continue;
        }
        // The last value is four times the second: length 105 gives {105, 106, 424}.
        plan.lines[i] = {length, length + 1, 4 * length + 4};
    }
    return plan;
}

std::pair<float, float> apply_bounded_gain(float left, float right, float gain) {
    // A NaN product (a NaN gain, or 0 × infinity) is silenced like a non-finite sample: the
    // bound exists to keep every node output finite.
    const auto bounded = [gain](float x) {
        const float y = x * gain;
        // A finite sample whose product overflows to infinity is clamped to the bound, while an
        // infinite sample gives 0.
        return std::isfinite(x) && !std::isnan(y) ? std::clamp(y, -1e6f, 1e6f) : 0.0f;
    };
    return {bounded(left), bounded(right)};
}

// Ends a fade to zero exactly. Storing 0 in current makes the next step start from true zero
// instead of a tiny remainder.
double step_smoothed_gain(dsp::SmoothedValue& value) {
    const double v = dsp::advance_smoothed_value(value);
    if (value.target == 0.0 && v < 1e-9) {
        value.current = 0.0;
        value.target = 0.0;
        return 0.0;
    }
    return v;
}

float step_smoothed_value_snapping(dsp::SmoothedValue& value) {
    const double v = dsp::advance_smoothed_value(value);
    if (std::isfinite(value.target) && std::fabs(v - value.target) < 1e-7) {
        value.current = value.target;
    }
    // Returning current instead of v lets a snap show in the same step that made it.
    return static_cast<float>(value.current);
}

std::array<double, 5> step_smoother_group(std::array<dsp::SmoothedValue, 5>& group) {
    return step_all<5, double (*)(dsp::SmoothedValue&), double>(group,
                                                                &dsp::advance_smoothed_value);
}

std::array<double, 4> step_smoothed_gain_group(std::array<dsp::SmoothedValue, 4>& group) {
    return step_all<4, double (*)(dsp::SmoothedValue&), double>(group, &step_smoothed_gain);
}

std::array<float, 5> step_snapping_group(std::array<dsp::SmoothedValue, 5>& group) {
    return step_all<5, float (*)(dsp::SmoothedValue&), float>(group, &step_smoothed_value_snapping);
}

std::array<float, 3> step_snapping_group(std::array<dsp::SmoothedValue, 3>& group) {
    return step_all<3, float (*)(dsp::SmoothedValue&), float>(group, &step_smoothed_value_snapping);
}

} // namespace fx
