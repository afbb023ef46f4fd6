/*
 * Finds bar positions on a TickClock, for a single tick or for a range walked piece by piece. Both
 * ways pick the clock segment that holds the tick, let segment_bar_position work out the bar and
 * offset, and add the segment's meter data. A BarCursor keeps its place as a tick and a segment
 * index, which only move forward.
 */
#include "sequencer/timing/entry/bars.hpp"

#include <algorithm>

namespace sequencer {

std::expected<BarPosition, TimingError> bar_position_at_tick(const TickClock& clock, Tick tick) {
    // A tick equal to the length is allowed, so the very end of the clock has a position too.
    if (tick > clock.length_ticks()) {
        return std::unexpected(
            TimingError{TimingError::InvalidRange{tick, tick, clock.length_ticks()}});
    }
    const auto index = meter_point_index_at(clock, tick);
    if (!index) {
        return std::unexpected(
            TimingError{base::Internal{"a nonempty clock has its canonical point at zero"}});
    }
    const ClockSegment& segment = clock.segments()[*index];
    const auto position = segment_bar_position(segment, tick);
    if (!position)
        return std::unexpected(position.error());
    return BarPosition{position->bar,       position->offset_ticks, segment.meter,
                       segment.beat_groups, segment.unit_ticks,     segment.bar_ticks};
}

std::expected<BarCursor, TimingError> BarCursor::over(const TickClock& clock, Tick start,
                                                      Tick end) {
    // An empty range is accepted and yields no pieces.
    if (start > end || end > clock.length_ticks()) {
        return std::unexpected(
            TimingError{TimingError::InvalidRange{start, end, clock.length_ticks()}});
    }
    const auto index = meter_point_index_at(clock, start);
    return BarCursor(clock.shared_segments(), clock.length_ticks(), start, end, index.value_or(0));
}

BarCursor BarCursor::whole(const TickClock& clock) {
    return BarCursor(clock.shared_segments(), clock.length_ticks(), 0, clock.length_ticks(), 0);
}

std::optional<BarPiece> BarCursor::next_bar_position() {
    if (next_tick_ >= end_tick_)
        return std::nullopt;
    const auto& segments = *segments_;
    // A tick on a boundary belongs to the segment that starts there, hence the <= test.
    while (segment_index_ + 1 < segments.size() &&
           segments[segment_index_ + 1].start_tick <= next_tick_) {
        ++segment_index_;
    }
    const ClockSegment& segment = segments[segment_index_];
    // A built clock checked the bar ordinal of its end, and ordinals grow with the tick, so a
    // range inside the clock cannot fail here; ending the walk keeps even a broken invariant
    // harmless.
    const auto position = segment_bar_position(segment, next_tick_);
    if (!position)
        return std::nullopt;

    const Tick segment_end = segment_index_ + 1 < segments.size()
                                 ? segments[segment_index_ + 1].start_tick
                                 : length_ticks_;
    const Tick bar_end =
        base::saturating_add(next_tick_, segment.bar_ticks - position->offset_ticks);
    // The nearest limit ends the piece. Within one segment of 3840-tick bars starting at 0, the
    // range 1000 to 5000 gives 1000–3840 and then 3840–5000.
    const Tick piece_end = std::min({end_tick_, segment_end, bar_end});

    BarPiece piece{next_tick_, piece_end,
                   BarPosition{position->bar, position->offset_ticks, segment.meter,
                               segment.beat_groups, segment.unit_ticks, segment.bar_ticks}};
    next_tick_ = piece_end;
    return piece;
}

} // namespace sequencer
