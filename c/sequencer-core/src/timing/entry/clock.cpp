/*
 * Turns a list of meter changes into a clock made of segments, and works out which bar and offset
 * a tick falls on. build_clock validates the points and numbers the first bar of a segment from
 * the one before it, using segment_bar_position for the arithmetic. clock_for_span and
 * performance_clock cut an existing clock back into points and send them through build_clock
 * again, so derived clocks obey the same rules. The comparisons and clock_meter_points first drop
 * segments that merely repeat what is already running. Failures come back as TimingError values.
 */
#include "sequencer/timing/entry/clock.hpp"

#include "base/debug_text.hpp"
#include "base/overloaded.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "sequencer/timing/entry/bars.hpp"

namespace sequencer {

namespace {

using base::Overloaded;

// Wraps one error alternative so that a check can return it directly, whatever the success type of
// the function is, because std::unexpected converts to an std::expected with the same error type.
std::unexpected<TimingError> fail(auto variant) {
    return std::unexpected(TimingError{std::move(variant)});
}

// An empty list is valid and stands for no grouping. Otherwise the groups must be nonzero and add
// up to the numerator: for 6, {3, 3} passes, {3, 2} fails on its sum, and {0, 6} fails on the zero
// although its sum is right.
bool beat_groups_valid(const std::vector<std::uint8_t>& groups, std::uint8_t numerator) {
    if (groups.empty())
        return true;
    // Since a group counts at least one, more groups than the numerator could not sum to it, so
    // the list is refused before the loop.
    if (groups.size() > numerator)
        return false;
    unsigned sum = 0;
    for (const std::uint8_t g : groups) {
        if (g == 0)
            return false;
        sum += g;
    }
    return sum == numerator;
}

// Appends a point to a span's meter map; the cap matches the clock's segment bound.
std::expected<void, TimingError> push_point(std::vector<MeterPoint>& points, MeterPoint point) {
    // Testing before the push stops the list at the cap even when many spans repeat a long meter
    // map. build_clock would notice the excess only after it had all been collected.
    if (points.size() >= max_clock_segments)
        return fail(TimingError::TooManyMeterPoints{});
    points.push_back(std::move(point));
    return {};
}

// The meter map of start..end of `clock`, placed at `offset` on the target timeline: an opening
// point carrying the phase of `start` in its bar, then every segment that begins inside.
std::expected<void, TimingError> collect_span_meter_points(const TickClock& clock, Tick start,
                                                           Tick end, Tick offset,
                                                           std::vector<MeterPoint>& points) {
    // The segment running at `start` may have begun earlier, so its meter, groups and phase are
    // looked up rather than copied. In plain 4/4 at 960 ticks per quarter, start 5000 gives phase
    // 1160, because bar 1 began at 3840.
    auto opening = bar_position_at_tick(clock, start);
    if (!opening)
        return std::unexpected(std::move(opening.error()));
    if (auto pushed =
            push_point(points, MeterPoint{offset, opening->meter, std::move(opening->beat_groups),
                                          opening->offset_ticks});
        !pushed) {
        return pushed;
    }
    // Only the segments beginning strictly inside the range; found by bisection so that many
    // spans over a long meter map stay cheap.
    const auto& segments = clock.segments();
    // upper_bound passes over a segment that begins exactly at `start`, because the opening point
    // already stands for it. A second point at the same offset would fail the strictly increasing
    // check in build_clock.
    auto first = std::upper_bound(
        segments.begin(), segments.end(), start,
        [](Tick t, const ClockSegment& segment) { return t < segment.start_tick; });
    for (auto it = first; it != segments.end() && it->start_tick < end; ++it) {
        const ClockSegment& segment = *it;
        // The subtraction cannot wrap, since the bisection leaves only segments later than
        // `start`. With start 3840 and offset 0, a segment at 5000 moves to 1160.
        const auto moved = base::checked_add(segment.start_tick - start, offset);
        if (!moved)
            return fail(TimingError::ArithmeticOverflow{});
        if (auto pushed = push_point(points, MeterPoint{*moved, segment.meter, segment.beat_groups,
                                                        segment.phase_ticks});
            !pushed) {
            return pushed;
        }
    }
    return {};
}

// A segment that only restates the running meter: the first when it is the initial meter
// unchanged, a later one when it continues its predecessor's bars with the same grouping.
bool segment_is_redundant(const TickClock& clock, std::size_t index) {
    const auto& segments = clock.segments();
    const ClockSegment& segment = segments[index];
    // The initial meter has neither phase nor groups, so a first segment that carries either of
    // them adds information and is kept.
    if (index == 0) {
        return segment.meter == clock.initial_meter() && segment.phase_ticks == 0 &&
               segment.beat_groups.empty();
    }
    const ClockSegment& previous = segments[index - 1];
    if (segment.meter != previous.meter || segment.beat_groups != previous.beat_groups) {
        return false;
    }
    // Equal meter and groups are not enough; the phase must also match where the running count
    // stands. After a plain 4/4 start at 960, a 4/4 point at 5000 is redundant with phase 1160 but
    // not with phase 100. Looking at the direct predecessor suffices, because a redundant
    // predecessor itself continues the count before it.
    const auto position = segment_bar_position(previous, segment.start_tick);
    return position && position->offset_ticks == segment.phase_ticks;
}

// The result points into the clock's own segments, so the clock must outlive it.
std::vector<const ClockSegment*> significant_segments(const TickClock& clock) {
    std::vector<const ClockSegment*> kept;
    for (std::size_t i = 0; i < clock.segments().size(); ++i) {
        if (!segment_is_redundant(clock, i))
            kept.push_back(&clock.segments()[i]);
    }
    return kept;
}

} // namespace

std::string TimeSignature::debug_text() const {
    return fmt::format("TimeSignature {{ numerator: {}, denominator: {} }}", numerator,
                       denominator);
}

// The visitor has a handler for each alternative, so a new alternative needs one here and in
// debug_text before the code compiles. Point and span indexes count from zero in the list that was
// being checked.
std::string TimingError::message() const {
    return std::visit(
        Overloaded{
            [](const InvalidMeter& e) {
                return fmt::format("invalid time signature {}", e.meter.debug_text());
            },
            [](const ZeroResolution&) {
                return std::string("quarter-note resolution must be nonzero");
            },
            [](const InexactResolution& e) {
                return fmt::format(
                    "meter {} has fractional denominator-unit ticks at resolution {}",
                    e.meter.debug_text(), e.ticks_per_quarter);
            },
            [](const ZeroLength&) { return std::string("timeline length must be nonzero"); },
            [](const TooManyMeterPoints&) {
                return fmt::format("meter-point count exceeds {}", max_clock_segments);
            },
            [](const PointOutOfRange& e) {
                return fmt::format("meter point {} must start before timeline end {}", e.index,
                                   e.length_ticks);
            },
            [](const UnorderedPoints& e) {
                return fmt::format(
                    "meter points must have strictly increasing start ticks (point {})", e.index);
            },
            [](const InvalidBeatGroups& e) {
                return fmt::format(
                    "meter point {} groups must be positive and sum to the numerator", e.index);
            },
            [](const InvalidPhase& e) {
                return fmt::format("meter point {} phase {} must be less than bar length {}",
                                   e.index, e.phase_ticks, e.bar_ticks);
            },
            [](const InvalidRange& e) {
                return fmt::format("range {}..{} is outside timeline 0..{}", e.start, e.end,
                                   e.length_ticks);
            },
            [](const InvalidSpanCount&) {
                return fmt::format("remapping needs 1..={} spans", max_timeline_spans);
            },
            [](const InvalidSpan& e) {
                return fmt::format("remapping span {}: {}", e.index, e.reason);
            },
            [](const ArithmeticOverflow&) {
                return std::string("bar ordinal exceeds the integer timeline range");
            },
            [](const base::Internal& e) { return e.message(); },
        },
        value);
}

// Prints the alternative's name with its fields in a struct-like form; the doubled braces in the
// format strings come out as single ones. Free-text reasons go through debug_quote, while numbers
// are printed as they are.
std::string TimingError::debug_text() const {
    return std::visit(
        Overloaded{
            [](const InvalidMeter& e) {
                return fmt::format("InvalidMeter {{ meter: {} }}", e.meter.debug_text());
            },
            [](const ZeroResolution&) { return std::string("ZeroResolution"); },
            [](const InexactResolution& e) {
                return fmt::format("InexactResolution {{ meter: {}, ticks_per_quarter: {} }}",
                                   e.meter.debug_text(), e.ticks_per_quarter);
            },
            [](const ZeroLength&) { return std::string("ZeroLength"); },
            [](const TooManyMeterPoints&) { return std::string("TooManyMeterPoints"); },
            [](const PointOutOfRange& e) {
                return fmt::format("PointOutOfRange {{ index: {}, length_ticks: {} }}", e.index,
                                   e.length_ticks);
            },
            [](const UnorderedPoints& e) {
                return fmt::format("UnorderedPoints {{ index: {} }}", e.index);
            },
            [](const InvalidBeatGroups& e) {
                return fmt::format("InvalidBeatGroups {{ index: {} }}", e.index);
            },
            [](const InvalidPhase& e) {
                return fmt::format("InvalidPhase {{ index: {}, phase_ticks: {}, bar_ticks: {} }}",
                                   e.index, e.phase_ticks, e.bar_ticks);
            },
            [](const InvalidRange& e) {
                return fmt::format("InvalidRange {{ start: {}, end: {}, length_ticks: {} }}",
                                   e.start, e.end, e.length_ticks);
            },
            [](const InvalidSpanCount&) { return std::string("InvalidSpanCount"); },
            [](const InvalidSpan& e) {
                return fmt::format("InvalidSpan {{ index: {}, reason: {} }}", e.index,
                                   base::debug_quote(e.reason));
            },
            [](const ArithmeticOverflow&) { return std::string("ArithmeticOverflow"); },
            [](const base::Internal& e) {
                return fmt::format("Internal {{ reason: {} }}", base::debug_quote(e.reason));
            },
        },
        value);
}

// Splits a whole note of four quarters by the denominator to get the unit, then multiplies by the
// numerator to get the bar. For 6/8 at 960 that is 3840 / 8 = 480 ticks per unit and 480 * 6 =
// 2880 per bar.
std::expected<MeterTicks, TimingError> meter_ticks(std::uint8_t numerator, std::uint8_t denominator,
                                                   std::uint16_t ticks_per_quarter) {
    const TimeSignature meter{numerator, denominator};
    // This has to precede the modulo below, which a zero denominator would break. It also means
    // that a bad meter is reported ahead of a zero resolution when both are present.
    if (!validate_time_signature(numerator, denominator)) {
        return fail(TimingError::InvalidMeter{meter});
    }
    if (ticks_per_quarter == 0)
        return fail(TimingError::ZeroResolution{});
    const Tick whole = Tick{4} * ticks_per_quarter;
    // Units must be whole ticks, or bar lines could not be placed exactly. 6/8 at resolution 25
    // gives 100 / 8, which leaves 4, and is refused.
    if (whole % denominator != 0) {
        return fail(TimingError::InexactResolution{meter, ticks_per_quarter});
    }
    const Tick unit = whole / denominator;
    return MeterTicks{unit, unit * numerator};
}

// Checks go from the whole clock to the single points: initial meter and resolution, length, point
// count, then the points in order. The first failure decides the error. `first_bar` numbers the
// segment at tick zero, and later segments count on from there.
std::expected<TickClock, TimingError>
build_clock(TimeSignature initial_meter, std::uint16_t ticks_per_quarter, Tick length_ticks,
            std::span<const MeterPoint> points, Tick first_bar) {
    const auto initial =
        meter_ticks(initial_meter.numerator, initial_meter.denominator, ticks_per_quarter);
    if (!initial)
        return std::unexpected(initial.error());
    if (length_ticks == 0)
        return fail(TimingError::ZeroLength{});

    // Without a point at tick zero, a segment in the initial meter is put in front, and it counts
    // toward the cap. With a cap of 65536, that many points fit if the first is at zero; if they
    // start at tick 1, they need 65537 segments and are refused.
    const bool implicit_first = points.empty() || points.front().start_tick != 0;
    if (!points.empty() && points.size() + (implicit_first ? 1 : 0) > max_clock_segments) {
        return fail(TimingError::TooManyMeterPoints{});
    }

    std::vector<ClockSegment> segments;
    segments.reserve(points.size() + 1);
    if (implicit_first) {
        segments.push_back(ClockSegment{
            0, initial_meter, {}, 0, initial->unit_ticks, initial->bar_ticks, first_bar});
    }

    for (std::size_t i = 0; i < points.size(); ++i) {
        const MeterPoint& point = points[i];
        // A point on the end tick is refused as well, since its segment would cover no ticks.
        if (point.start_tick >= length_ticks) {
            return fail(TimingError::PointOutOfRange{i, length_ticks});
        }
        // Equal starts are refused along with reversed ones. This keeps the segments nonempty and
        // sorted, which the bisection in meter_point_index_at depends on.
        if (i > 0 && points[i - 1].start_tick >= point.start_tick) {
            return fail(TimingError::UnorderedPoints{i});
        }
        const auto ticks =
            meter_ticks(point.meter.numerator, point.meter.denominator, ticks_per_quarter);
        if (!ticks)
            return std::unexpected(ticks.error());
        if (!beat_groups_valid(point.beat_groups, point.meter.numerator)) {
            return fail(TimingError::InvalidBeatGroups{i});
        }
        // The phase is a position inside one bar, so a 6/8 bar of 2880 ticks accepts 0 to 2879.
        if (point.phase_ticks >= ticks->bar_ticks) {
            return fail(TimingError::InvalidPhase{i, point.phase_ticks, ticks->bar_ticks});
        }

        // This value stands only for a point that opens the clock at zero; with a segment already
        // present it is replaced by a number counted from that segment.
        Tick point_first_bar = first_bar;
        if (!segments.empty()) {
            const ClockSegment& last = segments.back();
            const auto position = segment_bar_position(last, point.start_tick);
            if (!position)
                return std::unexpected(position.error());
            // A point continues the running bar only when it lands on a bar line, or restates
            // the running meter exactly where the running count already is.
            const bool continues =
                position->offset_ticks == 0 ||
                (point.meter == last.meter && point.phase_ticks == position->offset_ticks);
            if (continues) {
                point_first_bar = position->bar;
            } else {
                // The change cuts the running bar short, so the segment opens the next one. A 3/4
                // point at 5000 in 4/4 at 960 lies 1160 ticks into bar 1 and therefore starts bar
                // 2.
                const auto next = base::checked_add(position->bar, 1);
                if (!next)
                    return fail(TimingError::ArithmeticOverflow{});
                point_first_bar = *next;
            }
        }
        segments.push_back(ClockSegment{point.start_tick, point.meter, point.beat_groups,
                                        point.phase_ticks, ticks->unit_ticks, ticks->bar_ticks,
                                        point_first_bar});
    }

    if (segments.empty() || segments.front().start_tick != 0) {
        return fail(base::Internal{"a nonempty clock has its canonical point at zero"});
    }
    // Bar ordinals grow with the tick, so checking the end once covers every tick of the clock.
    if (const auto end = segment_bar_position(segments.back(), length_ticks); !end) {
        return std::unexpected(end.error());
    }

    return TickClock(std::make_shared<const std::vector<ClockSegment>>(std::move(segments)),
                     length_ticks, initial_meter, ticks_per_quarter);
}

// Finds the first segment that starts after the tick and steps back one. With segments at 0 and
// 5000, tick 4999 gives index 0 and tick 5000 gives 1. The result is empty when no segment starts
// at or before the tick; the clock's length is not checked here.
std::optional<std::size_t> meter_point_index_at(const TickClock& clock, Tick tick) {
    const auto& segments = clock.segments();
    const auto after = std::upper_bound(
        segments.begin(), segments.end(), tick,
        [](Tick t, const ClockSegment& segment) { return t < segment.start_tick; });
    if (after == segments.begin())
        return std::nullopt;
    return static_cast<std::size_t>(after - segments.begin()) - 1;
}

// Adds the phase to the ticks elapsed since the segment start, then divides by the bar length: the
// quotient counts bars past first_bar and the remainder is the offset. With phase 1160 and
// 3840-tick bars, 2680 ticks later the sum is 3840, so the position is first_bar + 1 at offset 0.
std::expected<SegmentPosition, TimingError> segment_bar_position(const ClockSegment& segment,
                                                                 Tick tick) {
    if (tick < segment.start_tick) {
        return fail(base::Internal{"tick lies before the segment start"});
    }
    if (segment.bar_ticks == 0)
        return fail(base::Internal{"segment has no bar length"});
    // Phase plus elapsed ticks may pass 64 bits before the division brings it back.
    const base::uint128 x =
        static_cast<base::uint128>(segment.phase_ticks) + (tick - segment.start_tick);
    // The bar number is summed in the wide type too, so that it can be compared with tick_max
    // before it is narrowed to Tick.
    const base::uint128 bar = static_cast<base::uint128>(segment.first_bar) + x / segment.bar_ticks;
    if (bar > base::tick_max)
        return fail(TimingError::ArithmeticOverflow{});
    return SegmentPosition{static_cast<Tick>(bar), static_cast<Tick>(x % segment.bar_ticks)};
}

// Cuts out start..end as a clock whose tick zero is `start`, keeping the source's bar numbers and
// phase. From plain 4/4 at 960, the range 5000..7680 opens in bar 1 with phase 1160, and its tick
// 2680 reaches bar 2.
std::expected<TickClock, TimingError> clock_for_span(const TickClock& clock, Tick start, Tick end) {
    // Reversed ranges are refused first, so that end - start below cannot wrap around.
    if (end < start || end > clock.length_ticks()) {
        return fail(TimingError::InvalidRange{start, end, clock.length_ticks()});
    }
    if (start == end)
        return fail(TimingError::ZeroLength{});
    const auto position = bar_position_at_tick(clock, start);
    if (!position)
        return std::unexpected(position.error());
    std::vector<MeterPoint> points;
    if (auto collected = collect_span_meter_points(clock, start, end, 0, points); !collected) {
        return std::unexpected(std::move(collected.error()));
    }
    return build_clock(position->meter, clock.ticks_per_quarter(), end - start, points,
                       position->bar);
}

// Lays the spans end to end on a new timeline and numbers its bars from zero. Source ranges may
// repeat, overlap or jump backwards; only the performance ranges have to follow one another
// without a gap.
std::expected<TickClock, TimingError> performance_clock(const TickClock& clock,
                                                        std::span<const TimelineSpan> spans) {
    if (spans.empty() || spans.size() > max_timeline_spans) {
        return fail(TimingError::InvalidSpanCount{});
    }
    Tick expected_start = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const TimelineSpan& span = spans[i];
        if (span.source_start > span.source_end || span.source_end > clock.length_ticks()) {
            return fail(TimingError::InvalidRange{span.source_start, span.source_end,
                                                  clock.length_ticks()});
        }
        if (span.source_start == span.source_end ||
            span.performance_start >= span.performance_end) {
            return fail(
                TimingError::InvalidSpan{i, "source and performance spans must be nonempty"});
        }
        if (span.performance_start != expected_start) {
            return fail(TimingError::InvalidSpan{
                i, "performance spans must be contiguous and start at zero"});
        }
        // Both differences are positive here because the checks above have refused reversed and
        // empty ranges, so unsigned subtraction is exact.
        if (span.source_end - span.source_start != span.performance_end - span.performance_start) {
            return fail(TimingError::InvalidSpan{i, "source and performance lengths must match"});
        }
        expected_start = span.performance_end;
    }

    std::vector<MeterPoint> points;
    for (const TimelineSpan& span : spans) {
        if (auto collected = collect_span_meter_points(clock, span.source_start, span.source_end,
                                                       span.performance_start, points);
            !collected) {
            return std::unexpected(std::move(collected.error()));
        }
    }
    // front() and back() are valid: there is at least one span, and a collected span adds at least
    // its opening point.
    return build_clock(points.front().meter, clock.ticks_per_quarter(),
                       spans.back().performance_end, points, 0);
}

// Compares what remains once restating segments are dropped, so clocks built from different point
// lists can still agree. Bar numbers, length and resolution take no part.
bool clock_positions_agree(const TickClock& a, const TickClock& b) {
    const auto left = significant_segments(a);
    const auto right = significant_segments(b);
    if (left.size() != right.size())
        return false;
    for (std::size_t i = 0; i < left.size(); ++i) {
        const ClockSegment& x = *left[i];
        const ClockSegment& y = *right[i];
        if (x.start_tick != y.start_tick || x.phase_ticks != y.phase_ticks || x.meter != y.meter ||
            x.beat_groups != y.beat_groups) {
            return false;
        }
    }
    return true;
}

// The initial meter is compared separately because a first segment that merely restates it is
// dropped: a plain 4/4 clock and a plain 3/4 clock both reduce to an empty segment list.
bool clocks_equivalent(const TickClock& a, const TickClock& b) {
    return a.initial_meter() == b.initial_meter() &&
           a.ticks_per_quarter() == b.ticks_per_quarter() && a.length_ticks() == b.length_ticks() &&
           clock_positions_agree(a, b);
}

// Turns a clock back into points, leaving out those that only restate the running meter, so a
// plain clock yields an empty list. The bar numbers of the segments are not carried over.
std::vector<MeterPoint> clock_meter_points(const TickClock& clock) {
    std::vector<MeterPoint> points;
    for (const ClockSegment* segment : significant_segments(clock)) {
        points.push_back(MeterPoint{segment->start_tick, segment->meter, segment->beat_groups,
                                    segment->phase_ticks});
    }
    return points;
}

} // namespace sequencer
