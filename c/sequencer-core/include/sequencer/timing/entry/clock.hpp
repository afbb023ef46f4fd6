#pragma once
// Meters and the tick clock: a validated meter map that answers, for any tick, which bar it lies
// in, how far into that bar it is and which meter and beat grouping are in force.
//
// Musical time is unsigned 64-bit ticks. A clock is immutable once built; its segments are
// shared (never copied) by the clocks, cursors and positions made from it, so nothing derived
// from a clock can outlive the data it reads.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "base/ticks.hpp"
#include "sequencer/song_error.hpp"

namespace sequencer {

using base::Tick;

struct TimeSignature {
    std::uint8_t numerator = 4;
    std::uint8_t denominator = 4;

    /// "TimeSignature { numerator: 5, denominator: 4 }"
    [[nodiscard]] std::string debug_text() const;
    friend bool operator==(const TimeSignature&, const TimeSignature&) = default;
};

/// The rule every meter passes before any tick arithmetic is done with it: numerator 1..=32,
/// denominator a power of two in 1..=32. The numerator is checked first.
[[nodiscard]] std::expected<void, SongError> validate_time_signature(std::uint8_t numerator,
                                                                     std::uint8_t denominator);

/// A meter change of the meter map.
struct MeterPoint {
    Tick start_tick = 0;
    TimeSignature meter;
    /// How the bar's units group into beats (3 2 for 5/8); empty means no grouping.
    std::vector<std::uint8_t> beat_groups;
    /// How far into a bar start_tick lies; 0 means a bar starts there.
    Tick phase_ticks = 0;

    friend bool operator==(const MeterPoint&, const MeterPoint&) = default;
};

/// One meter region of a clock. Bar first_bar + k of the segment begins at
/// start_tick - phase_ticks + k * bar_ticks.
struct ClockSegment {
    Tick start_tick = 0;
    TimeSignature meter;
    std::vector<std::uint8_t> beat_groups;
    Tick phase_ticks = 0;
    Tick unit_ticks = 0;
    Tick bar_ticks = 0;
    Tick first_bar = 0;

    friend bool operator==(const ClockSegment&, const ClockSegment&) = default;
};

/// A source-song range performed at a performance range of the same length.
struct TimelineSpan {
    Tick source_start = 0;
    Tick source_end = 0;
    Tick performance_start = 0;
    Tick performance_end = 0;

    friend bool operator==(const TimelineSpan&, const TimelineSpan&) = default;
};

inline constexpr std::size_t max_clock_segments = 65536;
inline constexpr std::size_t max_timeline_spans = 65536;

struct TimingError {
    struct InvalidMeter {
        TimeSignature meter;
        friend bool operator==(const InvalidMeter&, const InvalidMeter&) = default;
    };
    struct ZeroResolution {
        friend bool operator==(const ZeroResolution&, const ZeroResolution&) = default;
    };
    struct InexactResolution {
        TimeSignature meter;
        std::uint16_t ticks_per_quarter = 0;
        friend bool operator==(const InexactResolution&, const InexactResolution&) = default;
    };
    struct ZeroLength {
        friend bool operator==(const ZeroLength&, const ZeroLength&) = default;
    };
    struct TooManyMeterPoints {
        friend bool operator==(const TooManyMeterPoints&, const TooManyMeterPoints&) = default;
    };
    struct PointOutOfRange {
        std::size_t index = 0;
        Tick length_ticks = 0;
        friend bool operator==(const PointOutOfRange&, const PointOutOfRange&) = default;
    };
    struct UnorderedPoints {
        std::size_t index = 0;
        friend bool operator==(const UnorderedPoints&, const UnorderedPoints&) = default;
    };
    struct InvalidBeatGroups {
        std::size_t index = 0;
        friend bool operator==(const InvalidBeatGroups&, const InvalidBeatGroups&) = default;
    };
    struct InvalidPhase {
        std::size_t index = 0;
        Tick phase_ticks = 0;
        Tick bar_ticks = 0;
        friend bool operator==(const InvalidPhase&, const InvalidPhase&) = default;
    };
    struct InvalidRange {
        Tick start = 0;
        Tick end = 0;
        Tick length_ticks = 0;
        friend bool operator==(const InvalidRange&, const InvalidRange&) = default;
    };
    struct InvalidSpanCount {
        friend bool operator==(const InvalidSpanCount&, const InvalidSpanCount&) = default;
    };
    struct InvalidSpan {
        std::size_t index = 0;
        std::string reason;
        friend bool operator==(const InvalidSpan&, const InvalidSpan&) = default;
    };
    struct ArithmeticOverflow {
        friend bool operator==(const ArithmeticOverflow&, const ArithmeticOverflow&) = default;
    };

    std::variant<InvalidMeter, ZeroResolution, InexactResolution, ZeroLength, TooManyMeterPoints,
                 PointOutOfRange, UnorderedPoints, InvalidBeatGroups, InvalidPhase, InvalidRange,
                 InvalidSpanCount, InvalidSpan, ArithmeticOverflow, base::Internal>
        value;

    [[nodiscard]] std::string message() const;
    /// Field by field: "InvalidPhase { index: 0, phase_ticks: 2880, bar_ticks: 2880 }".
    [[nodiscard]] std::string debug_text() const;
    friend bool operator==(const TimingError&, const TimingError&) = default;
};

struct MeterTicks {
    /// One denominator note: 4 * ticks_per_quarter / denominator.
    Tick unit_ticks = 0;
    /// numerator * unit_ticks.
    Tick bar_ticks = 0;
    friend bool operator==(const MeterTicks&, const MeterTicks&) = default;
};

[[nodiscard]] std::expected<MeterTicks, TimingError>
meter_ticks(std::uint8_t numerator, std::uint8_t denominator, std::uint16_t ticks_per_quarter);

/// A built meter timeline. Only build_clock (and the functions built on it) make one, so every
/// clock in existence has passed its checks: segments start at tick 0, start ticks strictly
/// increase, and no bar ordinal up to length_ticks overflows.
class TickClock {
public:
    [[nodiscard]] const std::vector<ClockSegment>& segments() const { return *segments_; }
    /// The segments as shared, so that cursors and positions can keep them alive.
    [[nodiscard]] const std::shared_ptr<const std::vector<ClockSegment>>& shared_segments() const {
        return segments_;
    }
    [[nodiscard]] Tick length_ticks() const { return length_ticks_; }
    /// The meter given to build_clock, kept even when a point at tick 0 overrides it.
    [[nodiscard]] TimeSignature initial_meter() const { return initial_meter_; }
    [[nodiscard]] std::uint16_t ticks_per_quarter() const { return ticks_per_quarter_; }

private:
    TickClock(std::shared_ptr<const std::vector<ClockSegment>> segments, Tick length_ticks,
              TimeSignature initial_meter, std::uint16_t ticks_per_quarter)
        : segments_(std::move(segments)), length_ticks_(length_ticks),
          initial_meter_(initial_meter), ticks_per_quarter_(ticks_per_quarter) {}

    friend std::expected<TickClock, TimingError> build_clock(TimeSignature, std::uint16_t, Tick,
                                                             std::span<const MeterPoint>, Tick);

    std::shared_ptr<const std::vector<ClockSegment>> segments_;
    Tick length_ticks_ = 0;
    TimeSignature initial_meter_;
    std::uint16_t ticks_per_quarter_ = 0;
};

/// Builds a clock from an initial meter, a resolution, a timeline length, the meter points
/// (strictly increasing start ticks) and the ordinal of the first bar.
[[nodiscard]] std::expected<TickClock, TimingError>
build_clock(TimeSignature initial_meter, std::uint16_t ticks_per_quarter, Tick length_ticks,
            std::span<const MeterPoint> points, Tick first_bar);

/// Index of the last segment whose start tick is at most `tick`.
[[nodiscard]] std::optional<std::size_t> meter_point_index_at(const TickClock& clock, Tick tick);

struct SegmentPosition {
    Tick bar = 0;
    Tick offset_ticks = 0;
    friend bool operator==(const SegmentPosition&, const SegmentPosition&) = default;
};

/// Bar ordinal and offset of `tick` in a segment's bar counting. A tick before the segment's
/// start is refused (Internal); a bar ordinal past 64 bits is ArithmeticOverflow.
[[nodiscard]] std::expected<SegmentPosition, TimingError>
segment_bar_position(const ClockSegment& segment, Tick tick);

/// The clock of start..end, re-based at tick 0 and keeping the bar ordinals of `clock`.
[[nodiscard]] std::expected<TickClock, TimingError> clock_for_span(const TickClock& clock,
                                                                   Tick start, Tick end);

/// The clock of a performed timeline: the source ranges of `spans` laid end to end, bars
/// numbered afresh from 0.
[[nodiscard]] std::expected<TickClock, TimingError>
performance_clock(const TickClock& clock, std::span<const TimelineSpan> spans);

/// Whether the segments of two clocks agree once segments that only restate the running meter
/// are dropped from both.
[[nodiscard]] bool clock_positions_agree(const TickClock& a, const TickClock& b);

/// Same initial meter, resolution and length, and clock_positions_agree.
[[nodiscard]] bool clocks_equivalent(const TickClock& a, const TickClock& b);

/// The clock's canonical meter map: its non-redundant segments as meter points.
[[nodiscard]] std::vector<MeterPoint> clock_meter_points(const TickClock& clock);

} // namespace sequencer
