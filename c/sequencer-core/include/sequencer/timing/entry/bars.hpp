#pragma once
// Bar positions on a tick clock, and the walk over the bars of a tick range.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "sequencer/timing/entry/clock.hpp"

namespace sequencer {

/// Where a tick lies. The beat groups are a copy, so a position never depends on the clock
/// it came from.
struct BarPosition {
    Tick bar = 0;
    /// Ticks since the bar began.
    Tick offset_ticks = 0;
    TimeSignature meter;
    std::vector<std::uint8_t> beat_groups;
    Tick unit_ticks = 0;
    Tick bar_ticks = 0;

    friend bool operator==(const BarPosition&, const BarPosition&) = default;
};

/// The position of `tick` in 0..=length_ticks; the length itself counts in the last segment
/// (for a timeline ending on a bar line it is offset 0 of the bar after the last).
[[nodiscard]] std::expected<BarPosition, TimingError> bar_position_at_tick(const TickClock& clock,
                                                                           Tick tick);

/// A stretch of ticks that never crosses a bar line, a segment start or the end of the range,
/// with the bar position of its start.
struct BarPiece {
    Tick start_tick = 0;
    /// Exclusive.
    Tick end_tick = 0;
    BarPosition position;

    friend bool operator==(const BarPiece&, const BarPiece&) = default;
};

/// Walks the bars of a tick range. It shares the clock's segments, so it stays valid whatever
/// happens to the clock it was made from.
class BarCursor {
public:
    /// A cursor over start..end (end <= the clock's length, start <= end), starting at the
    /// segment in force at `start`; anything else is InvalidRange.
    [[nodiscard]] static std::expected<BarCursor, TimingError> over(const TickClock& clock,
                                                                    Tick start, Tick end);
    /// A cursor over the whole clock, 0..length_ticks.
    [[nodiscard]] static BarCursor whole(const TickClock& clock);

    /// The next piece, or none at the end of the range.
    [[nodiscard]] std::optional<BarPiece> next_bar_position();

    [[nodiscard]] Tick next_tick() const { return next_tick_; }
    [[nodiscard]] Tick end_tick() const { return end_tick_; }
    [[nodiscard]] std::size_t segment_index() const { return segment_index_; }

private:
    BarCursor(std::shared_ptr<const std::vector<ClockSegment>> segments, Tick length_ticks,
              Tick next_tick, Tick end_tick, std::size_t segment_index)
        : segments_(std::move(segments)), length_ticks_(length_ticks), next_tick_(next_tick),
          end_tick_(end_tick), segment_index_(segment_index) {}

    std::shared_ptr<const std::vector<ClockSegment>> segments_;
    Tick length_ticks_ = 0;
    Tick next_tick_ = 0;
    Tick end_tick_ = 0;
    std::size_t segment_index_ = 0;
};

} // namespace sequencer
