#pragma once
// History buffers: the fixed-length circular f32 delay lines of every delay-based effect. Their
// lengths are planned at compilation from a maximum delay, they are allocated zeroed at
// instantiation and never grow; each frame an effect reads them at fractional delays and then
// writes one sample. Delay changes never jump: a smoothstep crossfade blends the old read into
// the new one.
//
// Delay convention: the sample at delay k (k ≥ 1) was written k writes ago, so delay 1 is the
// newest sample. Effects read before they write within a frame.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "fx/blocks/storage.hpp"

namespace fx {

struct HistoryBuffer {
    std::vector<float> samples;       // fixed at creation, zeroed
    std::uint64_t length = 0;         // samples.size()
    std::uint64_t nonzero_count = 0;  // elements not exactly 0.0, kept exact by every write
    std::uint64_t write_position = 0; // the index the next write fills, 0..length
};

/// The planned lines of one effect, in the effect's order, and the rate they were planned at.
template <std::size_t Lines> struct HistoryLayout {
    std::array<std::uint64_t, Lines> lengths{}; // samples per line
    std::array<std::uint64_t, Lines> bytes{};   // 4 per sample
    double sample_rate = 0.0;
};
using StereoHistoryLayout = HistoryLayout<2>;

/// ceil(ms × fs / 1000) + 3 samples (a non-finite or negative product counts as 0); a length
/// reaching 2^61 gives CapacityOverflow. The 3 extra samples cover the cubic read.
[[nodiscard]] std::expected<std::uint64_t, StorageError> history_length(double ms,
                                                                        double sample_rate);

template <std::size_t Lines>
[[nodiscard]] std::expected<HistoryLayout<Lines>, StorageError>
plan_history_layout(const std::array<double, Lines>& maximum_ms, double sample_rate) {
    HistoryLayout<Lines> layout;
    layout.sample_rate = sample_rate;
    for (std::size_t i = 0; i < Lines; ++i) {
        const auto length = history_length(maximum_ms[i], sample_rate);
        if (!length) {
            return std::unexpected(length.error());
        }
        layout.lengths[i] = *length;
        layout.bytes[i] = *length * 4;
    }
    return layout;
}

/// The two-line family: left and right maxima.
[[nodiscard]] std::expected<StereoHistoryLayout, StorageError>
plan_stereo_history_layout(double left_ms, double right_ms, double sample_rate);

/// The storage a layout reports: its bytes and one allocation per line.
template <std::size_t Lines>
[[nodiscard]] std::expected<StorageSize, StorageError>
history_layout_storage(const HistoryLayout<Lines>& layout) {
    StorageSize total;
    for (std::size_t i = 0; i < Lines; ++i) {
        const auto sum = sum_storage_sizes({total, StorageSize{layout.bytes[i], 1}});
        if (!sum) {
            return std::unexpected(sum.error());
        }
        total = *sum;
    }
    return total;
}

/// A zeroed line of `length` samples, write position and nonzero count 0. Allocates.
[[nodiscard]] HistoryBuffer new_history_buffer(std::uint64_t length);

/// The allocation families: one zeroed buffer per planned line, in the layout's order.
template <std::size_t Lines>
[[nodiscard]] std::array<HistoryBuffer, Lines> allocate_histories(const HistoryLayout<Lines>& l) {
    std::array<HistoryBuffer, Lines> lines;
    for (std::size_t i = 0; i < Lines; ++i) {
        lines[i] = new_history_buffer(l.lengths[i]);
    }
    return lines;
}

/// Left, then right.
[[nodiscard]] std::pair<HistoryBuffer, HistoryBuffer>
allocate_stereo_history(const StereoHistoryLayout& layout);

/// Every sample 0, nonzero count 0, write position 0; no allocation.
void clear_history(HistoryBuffer& buffer);

/// Writes x at the write position and advances it, keeping the nonzero count exact.
void push_history(HistoryBuffer& buffer, float x);

/// Linear read at delay d ≥ 0, where x is this frame's input (not yet written): below one
/// sample it blends x toward the newest sample.
[[nodiscard]] float read_history_linear(const HistoryBuffer& buffer, float x, double d);

/// Four-point Catmull-Rom read at delay d (expected d ≥ 2); exact at whole delays.
[[nodiscard]] float read_history_cubic(const HistoryBuffer& buffer, double d);

struct ModulatedRead {
    float cubic = 0.0f;
    float linear = 0.0f;
};

/// Reads at d + clamp(offset, 2 − d, d − 2). A base delay below 2 samples (or NaN) is a
/// caller's fault: it asserts in debug builds and reads at 2.
[[nodiscard]] ModulatedRead read_history_modulated(double offset, const HistoryBuffer& buffer,
                                                   double d);

/// One row of an eight-tap table.
struct PatternTap {
    double previous = 1.0; // delay in samples, ≥ 1
    double current = 1.0;
    float weight = 1.0f; // fade from previous to current
};
using PatternTaps = std::array<PatternTap, 8>;

/// The linear read of tap `index`, faded between its previous and current delays. An index of
/// 8 or more asserts in debug builds and reads tap 7.
[[nodiscard]] float read_pattern_tap(const PatternTaps& taps, const HistoryBuffer& buffer,
                                     std::size_t index);

/// A de-clicking fade between two delays (or tap indices, or delay pairs) for one line or tap.
template <class Delay> struct DelayCrossfade {
    Delay previous{};           // being faded out
    Delay current{};            // being faded in
    std::uint64_t step = 0;     // frames elapsed
    std::uint64_t duration = 0; // frames of a whole fade; finished when step == duration
};

template <class Delay> struct CrossfadeStep {
    Delay previous{};
    Delay current{};
    float weight = 1.0f; // smoothstep of the elapsed fraction; 1 reads `current` alone
};

/// A base and a tap spread faded together.
struct DelayPair {
    double base = 0.0;
    double spread = 0.0;
    friend bool operator==(const DelayPair&, const DelayPair&) = default;
};

/// The smoothstep weight (3 - 2x) * x^2 of a fade that has run the fraction x of its length.
/// x^2 is formed first: the other grouping rounds differently in the last place for many x.
[[nodiscard]] inline float crossfade_weight(float x) {
    return (3.0f - 2.0f * x) * (x * x);
}

/// A finished fade resting on `first`.
template <class Delay>
[[nodiscard]] DelayCrossfade<Delay> new_delay_crossfade(Delay first, std::uint64_t duration) {
    return {first, first, duration, duration};
}

/// One frame of a fade. A finished fade with a new request starts fading from the delay faded
/// in; a request arriving during a fade waits until that fade has ended.
template <class Delay>
CrossfadeStep<Delay> step_delay_crossfade(DelayCrossfade<Delay>& fade, const Delay& requested) {
    if (fade.step >= fade.duration) {
        if (requested == fade.current) {
            return {requested, requested, 1.0f};
        }
        fade.previous = fade.current;
        fade.current = requested;
        fade.step = 0;
        if (fade.duration == 0) {
            // A zero-length fade would divide by zero: switch at once.
            fade.previous = requested;
            return {requested, requested, 1.0f};
        }
    }
    const float x = static_cast<float>(fade.step) / static_cast<float>(fade.duration);
    ++fade.step;
    return {fade.previous, fade.current, crossfade_weight(x)};
}

/// Cubic reads at the previous and current delays mixed by the weight; weight 1 reads only the
/// current delay.
[[nodiscard]] float read_crossfaded_cubic(const HistoryBuffer& buffer,
                                          const CrossfadeStep<double>& step);

/// The same with pattern-tap reads at the previous and current tap indices.
[[nodiscard]] float read_crossfaded_tap(const PatternTaps& taps, const HistoryBuffer& buffer,
                                        const CrossfadeStep<std::uint64_t>& step);

/// The cubic crossfade with the previous delay multiplied by `previous_scale` and the current
/// one by `current_scale` before reading.
[[nodiscard]] float read_crossfaded_scaled(const HistoryBuffer& buffer,
                                           const CrossfadeStep<double>& step, double previous_scale,
                                           double current_scale);

} // namespace fx
