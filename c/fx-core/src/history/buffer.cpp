/*
 * Circular sample lines with fractional-delay reads. A line is sized in milliseconds, allocated as
 * zeros, then fed through push_history; the reads leave it unchanged. The write position marks the
 * next slot to fill, so delay 1 is the newest stored sample and a delay equal to the length is the
 * oldest. The read functions build on one another: whole-delay lookups feed linear and cubic
 * interpolation, which in turn feed the modulated, pattern and crossfaded reads.
 */
#include "fx/history/buffer.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace fx {

namespace {

constexpr std::uint64_t length_limit = std::uint64_t{1} << 61;

// Whole part of a delay, saturating: negative or NaN gives 0.
std::uint64_t whole_delay(double d) {
    // Written as a negated test so that NaN takes this branch and never reaches the cast.
    if (!(d > 0.0)) {
        return 0;
    }
    if (d >= 18446744073709551616.0) {
        return UINT64_MAX;
    }
    return static_cast<std::uint64_t>(d);
}

// The sample at delay k. Callers' sizing keeps k within the line; a larger k is reduced modulo
// the length so memory stays safe.
float at_delay(const HistoryBuffer& b, std::uint64_t k) {
    if (b.length == 0) {
        return 0.0f;
    }
    assert(k <= b.length + b.write_position && "history read outside the line");
    const std::uint64_t r = k % b.length;
    // Limits the position so that the index below stays inside the samples even if write_position
    // is out of range.
    const std::uint64_t wp = std::min(b.write_position, b.length - 1);
    // Steps back r slots and wraps past the start: with length 8, position 2 and delay 3, the
    // index is 2 + 8 - 3 = 7.
    return b.samples[wp >= r ? wp - r : wp + b.length - r];
}

// Two-point read between whole delays k and k + 1 (d ≥ 1).
float linear_at(const HistoryBuffer& b, double d) {
    const std::uint64_t k = whole_delay(d);
    const auto t = static_cast<float>(d - static_cast<double>(k));
    const float s0 = at_delay(b, k);
    const float s1 = at_delay(b, k + 1);
    return s0 + (s1 - s0) * t;
}

} // namespace

// Rounds up and adds 3 samples, leaving room for interpolation to read past the whole delay: 10 ms
// at 48 kHz gives 480 + 3 = 483. A negative, zero or non-finite product gives the minimum of 3.
std::expected<std::uint64_t, StorageError> history_length(double ms, double sample_rate) {
    const double product = ms * sample_rate / 1000.0;
    const double whole = (std::isfinite(product) && product > 0.0) ? std::ceil(product) : 0.0;
    if (whole >= static_cast<double>(length_limit - 3)) {
        return std::unexpected(StorageError::capacity_overflow());
    }
    return static_cast<std::uint64_t>(whole) + 3;
}

std::expected<StereoHistoryLayout, StorageError>
plan_stereo_history_layout(double left_ms, double right_ms, double sample_rate) {
    return plan_history_layout<2>({left_ms, right_ms}, sample_rate);
}

HistoryBuffer new_history_buffer(std::uint64_t length) {
    HistoryBuffer buffer;
    buffer.samples.assign(static_cast<std::size_t>(length), 0.0f);
    buffer.length = length;
    return buffer;
}

std::pair<HistoryBuffer, HistoryBuffer> allocate_stereo_history(const StereoHistoryLayout& layout) {
    HistoryBuffer left = new_history_buffer(layout.lengths[0]);
    HistoryBuffer right = new_history_buffer(layout.lengths[1]);
    return {std::move(left), std::move(right)};
}

// All three resets belong together: nonzero_count must match the samples, and these are now all
// zero.
void clear_history(HistoryBuffer& buffer) {
    std::fill(buffer.samples.begin(), buffer.samples.end(), 0.0f);
    buffer.nonzero_count = 0;
    buffer.write_position = 0;
}

void push_history(HistoryBuffer& buffer, float x) {
    if (buffer.length == 0) {
        return;
    }
    assert(buffer.write_position < buffer.length && "history write position outside the line");
    if (buffer.write_position >= buffer.length) {
        buffer.write_position = 0;
    }
    float& slot = buffer.samples[buffer.write_position];
    // Keeps nonzero_count equal to the number of nonzero samples by adding the new one and
    // removing the one it replaces, without scanning the line. This has to happen before the slot
    // is overwritten.
    buffer.nonzero_count += static_cast<std::uint64_t>(x != 0.0f);
    buffer.nonzero_count -= static_cast<std::uint64_t>(slot != 0.0f);
    slot = x;
    if (++buffer.write_position == buffer.length) {
        buffer.write_position = 0;
    }
}

// Here x is the sample at delay 0, not yet pushed. Below one sample the read blends x with the
// newest stored one: x = 1, newest = 0 and d = 0.25 give 0.75.
float read_history_linear(const HistoryBuffer& buffer, float x, double d) {
    if (d < 1.0) {
        const float newest = at_delay(buffer, 1);
        return x + (newest - x) * static_cast<float>(d);
    }
    return linear_at(buffer, d);
}

float read_history_cubic(const HistoryBuffer& buffer, double d) {
    const std::uint64_t k = whole_delay(d);
    const auto t = static_cast<float>(d - static_cast<double>(k));
    // The subtraction would wrap at k = 0, so the point is repeated there. At k = 1 it lands on
    // delay 0, the slot that will be written next, so a delay of at least 2 is needed for four
    // points of real history.
    const float ym1 = at_delay(buffer, k == 0 ? 0 : k - 1);
    const float y0 = at_delay(buffer, k);
    const float y1 = at_delay(buffer, k + 1);
    const float y2 = at_delay(buffer, k + 2);
    // Cubic Hermite curve through y0 at t = 0 and y1 at t = 1. c1 and c3_part are the slopes at
    // those two ends, each half the difference of the neighbouring points.
    const float c1 = 0.5f * (y1 - ym1);
    const float c3_part = 0.5f * (y2 - y0);
    const float c2 = 3.0f * (y1 - y0) - 2.0f * c1 - c3_part;
    const float c3 = c3_part + c1 - 2.0f * (y1 - y0);
    return ((c3 * t + c2) * t + c1) * t + y0;
}

ModulatedRead read_history_modulated(double offset, const HistoryBuffer& buffer, double d) {
    assert(d >= 2.0 && "modulated history read needs a base delay of at least 2 samples");
    // This must come before the clamp, whose lower bound 2 - d would exceed its upper bound d - 2
    // for a smaller d. NaN is also replaced by 2.
    if (!(d >= 2.0)) {
        d = 2.0;
    }
    // The swing is symmetric and never takes the delay below 2, so the result lies in [2, 2d - 2].
    // For d = 10, an offset of -12 gives 2 and +12 gives 18. The line must be long enough for that
    // upper end.
    const double delay = d + std::clamp(offset, 2.0 - d, d - 2.0);
    return {read_history_cubic(buffer, delay), linear_at(buffer, delay)};
}

float read_pattern_tap(const PatternTaps& taps, const HistoryBuffer& buffer, std::size_t index) {
    assert(index < taps.size() && "pattern tap index outside the table");
    const PatternTap& tap = taps[std::min(index, taps.size() - 1)];
    // At full weight the previous delay has no share, so one read is enough.
    if (tap.weight == 1.0f) {
        return linear_at(buffer, tap.current);
    }
    const float a = linear_at(buffer, tap.previous);
    const float b = linear_at(buffer, tap.current);
    return a + tap.weight * (b - a);
}

float read_crossfaded_cubic(const HistoryBuffer& buffer, const CrossfadeStep<double>& step) {
    return read_crossfaded_scaled(buffer, step, 1.0, 1.0);
}

// Fades between two taps, each of which may itself be fading between two delays, so one call can
// take four linear reads.
float read_crossfaded_tap(const PatternTaps& taps, const HistoryBuffer& buffer,
                          const CrossfadeStep<std::uint64_t>& step) {
    if (step.weight == 1.0f) {
        return read_pattern_tap(taps, buffer, static_cast<std::size_t>(step.current));
    }
    const float a = read_pattern_tap(taps, buffer, static_cast<std::size_t>(step.previous));
    const float b = read_pattern_tap(taps, buffer, static_cast<std::size_t>(step.current));
    return a + step.weight * (b - a);
}

// Each delay has its own scale, applied before the read: a previous delay of 100 with scale 1.5 is
// read at 150.
float read_crossfaded_scaled(const HistoryBuffer& buffer, const CrossfadeStep<double>& step,
                             double previous_scale, double current_scale) {
    if (step.weight == 1.0f) {
        return read_history_cubic(buffer, step.current * current_scale);
    }
    const float a = read_history_cubic(buffer, step.previous * previous_scale);
    const float b = read_history_cubic(buffer, step.current * current_scale);
    return a + step.weight * (b - a);
}

} // namespace fx
