/*
 * Pins down the timing clock from its smallest parts upward: meter validation and tick arithmetic,
 * building a clock from points, looking up positions, cutting and rearranging clocks, walking them
 * bar by bar, and comparing them. Small helpers build points and clocks and turn a result into a
 * text, so refusals are checked by their exact message. Most cases use 960 ticks per quarter,
 * where a 4/4 bar has 3840 ticks and a 3/4 bar 2880, and many share a timeline of 15360 ticks,
 * which is four 4/4 bars.
 */
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sequencer/model/song.hpp"
#include "sequencer/timing/entry/bars.hpp"
#include "sequencer/timing/entry/clock.hpp"

namespace sequencer {
namespace {

constexpr TimeSignature four_four{4, 4};
constexpr TimeSignature three_four{3, 4};

// The phase comes before the groups here, the reverse of the order in MeterPoint, because more
// cases set a phase alone.
MeterPoint point(Tick start, TimeSignature meter, Tick phase = 0,
                 std::vector<std::uint8_t> groups = {}) {
    return MeterPoint{start, meter, std::move(groups), phase};
}

// For clocks that are expected to build, numbered from bar 0. EXPECT is used because the fatal
// ASSERT macros need a function returning void.
TickClock clock_of(TimeSignature initial, Tick length, const std::vector<MeterPoint>& points,
                   std::uint16_t tpq = 960) {
    auto clock = build_clock(initial, tpq, length, points, 0);
    EXPECT_TRUE(clock.has_value()) << clock.error().message();
    return std::move(*clock);
}

// The display text of a failure, or "ok": never reads the error of a result that succeeded.
template <class T> std::string message_of(const std::expected<T, TimingError>& r) {
    return r ? "ok" : r.error().message();
}

std::string clock_error(TimeSignature initial, std::uint16_t tpq, Tick length,
                        const std::vector<MeterPoint>& points) {
    return message_of(build_clock(initial, tpq, length, points, 0));
}

// The case 0/3 is wrong in both parts and must name the numerator, which fixes the order of the
// checks. An empty expected text marks a meter that must be accepted.
TEST(TimeSignatureRule, ChecksNumeratorFirstThenDenominator) {
    struct Case {
        std::uint8_t numerator, denominator;
        const char* expected;
    };
    const Case cases[] = {
        {0, 3, "time-signature numerator 0 must be in 1..=32"},
        {33, 4, "time-signature numerator 33 must be in 1..=32"},
        {32, 32, ""},
        {1, 1, ""},
        {4, 3, "time-signature denominator 3 must be a power of two in 1..=32"},
        {4, 0, "time-signature denominator 0 must be a power of two in 1..=32"},
        {4, 64, "time-signature denominator 64 must be a power of two in 1..=32"},
    };
    for (const Case& c : cases) {
        const auto result = validate_time_signature(c.numerator, c.denominator);
        if (*c.expected == '\0') {
            // The unary plus promotes the 8-bit values to int, so they print as numbers instead of
            // characters.
            EXPECT_TRUE(result.has_value()) << +c.numerator << "/" << +c.denominator;
            continue;
        }
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, SongError::Kind::InvalidSongModel);
        EXPECT_EQ(result.error().text(), c.expected);
        EXPECT_EQ(result.error().message(), std::string("invalid song model: ") + c.expected);
    }
}

TEST(SongErrorDisplay, PrefixesThePayloadByVariant) {
    EXPECT_EQ(SongError::invalid_chord("x: bad").message(), "invalid chord: x: bad");
    // Formats the error object itself, so this covers its fmt formatter as well as message().
    EXPECT_EQ(fmt::format("wrapped: {}", SongError::invalid_song_model("m")),
              "wrapped: invalid song model: m");
    // The extra parentheses keep the comma inside the braces from being read as a macro argument
    // separator.
    EXPECT_EQ((TimeSignature{5, 4}).debug_text(), "TimeSignature { numerator: 5, denominator: 4 }");
}

// The unit is 4 * resolution / denominator. For 7/8 at 24 that is 96 / 8 = 12 ticks, and seven
// units make a bar of 84.
TEST(MeterTicks, UnitAndBarTicks) {
    EXPECT_EQ(meter_ticks(4, 4, 960), (MeterTicks{960, 3840}));
    EXPECT_EQ(meter_ticks(6, 8, 960), (MeterTicks{480, 2880}));
    EXPECT_EQ(meter_ticks(7, 8, 24), (MeterTicks{12, 84}));
}

// Some cases break two rules at once to fix the order: 0/4 at resolution 0 reports the meter, not
// the resolution. 6/8 at 25 fails because 100 / 8 is not whole.
TEST(MeterTicks, RefusalsInCheckOrder) {
    struct Case {
        std::uint8_t numerator, denominator;
        std::uint16_t tpq;
        const char* expected;
    };
    const Case cases[] = {
        {6, 8, 25,
         "meter TimeSignature { numerator: 6, denominator: 8 } has fractional denominator-unit "
         "ticks at resolution 25"},
        {6, 8, 0, "quarter-note resolution must be nonzero"},
        {0, 4, 0, "invalid time signature TimeSignature { numerator: 0, denominator: 4 }"},
        {33, 4, 960, "invalid time signature TimeSignature { numerator: 33, denominator: 4 }"},
        {4, 3, 960, "invalid time signature TimeSignature { numerator: 4, denominator: 3 }"},
        {4, 64, 960, "invalid time signature TimeSignature { numerator: 4, denominator: 64 }"},
    };
    for (const Case& c : cases) {
        const auto result = meter_ticks(c.numerator, c.denominator, c.tpq);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message(), c.expected);
    }
    const auto inexact = meter_ticks(6, 8, 25);
    ASSERT_FALSE(inexact);
    EXPECT_EQ(inexact.error().debug_text(),
              "InexactResolution { meter: TimeSignature { numerator: 6, denominator: 8 }, "
              "ticks_per_quarter: 25 }");
}

TEST(BuildClock, PlainFourFourTimeline) {
    const TickClock clock = clock_of(four_four, 15360, {});
    ASSERT_EQ(clock.segments().size(), 1u);
    const ClockSegment& segment = clock.segments()[0];
    EXPECT_EQ(segment.start_tick, 0u);
    EXPECT_EQ(segment.first_bar, 0u);
    EXPECT_EQ(segment.bar_ticks, 3840u);

    struct Case {
        Tick tick, bar, offset;
    };
    // The end tick 15360 is a valid position, at the start of bar 4, although the timeline holds
    // only bars 0 to 3.
    for (const Case c : {Case{0, 0, 0}, Case{3839, 0, 3839}, Case{3840, 1, 0}, Case{15360, 4, 0}}) {
        const auto position = bar_position_at_tick(clock, c.tick);
        ASSERT_TRUE(position.has_value());
        EXPECT_EQ(position->bar, c.bar) << c.tick;
        EXPECT_EQ(position->offset_ticks, c.offset) << c.tick;
        EXPECT_EQ(position->meter, four_four);
    }
    // One tick past the end is refused, and the error shows the single tick as an empty range.
    const auto past = bar_position_at_tick(clock, 15361);
    ASSERT_FALSE(past.has_value());
    EXPECT_EQ(past.error().message(), "range 15361..15361 is outside timeline 0..15360");
}

TEST(BuildClock, PointAtZeroReplacesInitialMeterButClockRecordsIt) {
    const TickClock clock = clock_of(four_four, 15360, {point(0, three_four, 0, {2, 1})});
    ASSERT_EQ(clock.segments().size(), 1u);
    EXPECT_EQ(clock.segments()[0].meter, three_four);
    EXPECT_EQ(clock.initial_meter(), four_four);
    // Tick 2880 is one full 3/4 bar, so it opens bar 1; under the replaced 4/4 it would still lie
    // in bar 0.
    const auto position = bar_position_at_tick(clock, 2880);
    EXPECT_EQ(position->bar, 1u);
    EXPECT_EQ(position->beat_groups, (std::vector<std::uint8_t>{2, 1}));
}

// 4/4 at 960 with a change at 5000, which lies 1160 ticks into bar 1.
TEST(BuildClock, ChangeOffTheBarLineStartsANewBar) {
    const TickClock clock = clock_of(four_four, 15360, {point(5000, three_four)});
    ASSERT_EQ(clock.segments().size(), 2u);
    EXPECT_EQ(clock.segments()[1].first_bar, 2u);
    struct Case {
        Tick tick, bar, offset;
        TimeSignature meter;
    };
    // The new bar 2 starts at 5000, so bar 3 starts at 5000 + 2880 = 7880. At the end, 10360 ticks
    // have passed since the change: three bars and 1720 ticks, hence bar 5.
    for (const Case c : {Case{4999, 1, 1159, four_four}, Case{5000, 2, 0, three_four},
                         Case{7879, 2, 2879, three_four}, Case{7880, 3, 0, three_four},
                         Case{15360, 5, 1720, three_four}}) {
        const auto position = bar_position_at_tick(clock, c.tick);
        ASSERT_TRUE(position.has_value());
        EXPECT_EQ(position->bar, c.bar) << c.tick;
        EXPECT_EQ(position->offset_ticks, c.offset) << c.tick;
        EXPECT_EQ(position->meter, c.meter) << c.tick;
    }
}

TEST(BuildClock, RestatingTheRunningMeterContinuesTheBarAndIsRedundant) {
    const TickClock plain = clock_of(four_four, 15360, {});
    // Bar 1 starts at 3840, so phase 1160 is exactly where the count stands at 5000. The point
    // gets its own segment but no new bar number, and bar 2 still begins at 7680.
    const TickClock restated = clock_of(four_four, 15360, {point(5000, four_four, 1160)});
    ASSERT_EQ(restated.segments().size(), 2u);
    EXPECT_EQ(restated.segments()[1].first_bar, 1u);
    EXPECT_EQ(bar_position_at_tick(restated, 5000)->bar, 1u);
    EXPECT_EQ(bar_position_at_tick(restated, 7680)->bar, 2u);
    EXPECT_TRUE(clock_positions_agree(plain, restated));
    EXPECT_TRUE(clocks_equivalent(plain, restated));
    EXPECT_TRUE(clock_meter_points(restated).empty());

    // A different phase breaks the running count: not redundant.
    const TickClock shifted = clock_of(four_four, 15360, {point(5000, four_four, 100)});
    EXPECT_EQ(shifted.segments()[1].first_bar, 2u);
    EXPECT_FALSE(clock_positions_agree(plain, shifted));
    EXPECT_EQ(clock_meter_points(shifted), (std::vector<MeterPoint>{point(5000, four_four, 100)}));
}

// Indexes in the messages count from zero, so the third point is reported as point 2. The seven
// groups of one fail for 6/8 because there are more groups than units.
TEST(BuildClock, MeterPointRefusals) {
    constexpr TimeSignature six_eight{6, 8};
    struct Case {
        const char* name;
        std::vector<MeterPoint> points;
        const char* expected;
    };
    const Case cases[] = {
        {"phase equal to the bar",
         {point(0, six_eight, 2880)},
         "meter point 0 phase 2880 must be less than bar length 2880"},
        {"groups 3 3", {point(0, six_eight, 0, {3, 3})}, "ok"},
        {"groups 3 2",
         {point(0, six_eight, 0, {3, 2})},
         "meter point 0 groups must be positive and sum to the numerator"},
        {"groups 0 6",
         {point(0, six_eight, 0, {0, 6})},
         "meter point 0 groups must be positive and sum to the numerator"},
        {"seven groups",
         {point(0, six_eight, 0, {1, 1, 1, 1, 1, 1, 1})},
         "meter point 0 groups must be positive and sum to the numerator"},
        {"equal starts",
         {point(0, four_four), point(960, three_four), point(960, four_four)},
         "meter points must have strictly increasing start ticks (point 2)"},
        {"point at the length",
         {point(0, four_four), point(15360, three_four)},
         "meter point 1 must start before timeline end 15360"},
        {"bad point meter",
         {point(0, four_four), point(960, TimeSignature{0, 4})},
         "invalid time signature TimeSignature { numerator: 0, denominator: 4 }"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clock_error(four_four, 960, 15360, c.points), c.expected) << c.name;
    }
    // These calls are wrong in two ways each, to fix the order: a zero length is reported before a
    // bad point meter, and a bad initial meter before a zero length.
    EXPECT_EQ(clock_error(four_four, 960, 0, {point(0, TimeSignature{4, 3})}),
              "timeline length must be nonzero");
    EXPECT_EQ(clock_error(TimeSignature{4, 3}, 960, 0, {}),
              "invalid time signature TimeSignature { numerator: 4, denominator: 3 }");
    EXPECT_EQ(clock_error(four_four, 0, 15360, {}), "quarter-note resolution must be nonzero");
}

// With a point at tick zero, 65536 points fill the cap exactly. Moving them all one tick later
// makes the clock add an opening segment of its own, which is one too many; the length grows too,
// so that the last point stays in range.
TEST(BuildClock, SegmentCountLimit) {
    std::vector<MeterPoint> points;
    for (Tick t = 0; t < 65536; ++t)
        points.push_back(point(t, four_four));
    EXPECT_EQ(clock_error(four_four, 960, 65536, points), "ok");
    for (MeterPoint& p : points)
        p.start_tick += 1;
    EXPECT_EQ(clock_error(four_four, 960, 65537, points), "meter-point count exceeds 65536");
}

// The timeline is one bar long, so its end tick lies one bar past the first. Starting at tick_max
// - 1 that bar number just fits, while starting at tick_max it does not.
TEST(BuildClock, BarOrdinalOverflowIsRefused) {
    const std::vector<MeterPoint> none;
    const auto near_max = build_clock(four_four, 960, 3840, none, base::tick_max - 1);
    EXPECT_TRUE(near_max.has_value());
    const auto past = build_clock(four_four, 960, 3840, none, base::tick_max);
    ASSERT_FALSE(past.has_value());
    EXPECT_EQ(past.error().message(), "bar ordinal exceeds the integer timeline range");
}

TEST(SegmentBarPosition, RefusesATickBeforeTheSegment) {
    const ClockSegment segment{1000, four_four, {}, 0, 960, 3840, 0};
    EXPECT_EQ(message_of(segment_bar_position(segment, 999)), "tick lies before the segment start");
    EXPECT_EQ(segment_bar_position(segment, 1000 + 3840), (SegmentPosition{1, 0}));
    // Phase plus elapsed ticks past 64 bits still divides correctly.
    const ClockSegment wide{0, four_four, {}, 3839, 960, 3840, 0};
    // 3839 + tick_max equals 3840 + (tick_max - 1), so the expected values can be written without
    // leaving the Tick range.
    EXPECT_EQ(segment_bar_position(wide, base::tick_max),
              (SegmentPosition{(base::tick_max / 3840) + 1, (base::tick_max - 1) % 3840}));
}

// The tick just before the change belongs to the old segment and the change tick itself to the new
// one. The end of the timeline still resolves to the last segment.
TEST(MeterPointIndex, LastSegmentStartingAtOrBeforeTheTick) {
    const TickClock clock = clock_of(four_four, 15360, {point(5000, three_four)});
    EXPECT_EQ(meter_point_index_at(clock, 0), std::optional<std::size_t>(0));
    EXPECT_EQ(meter_point_index_at(clock, 4999), std::optional<std::size_t>(0));
    EXPECT_EQ(meter_point_index_at(clock, 5000), std::optional<std::size_t>(1));
    EXPECT_EQ(meter_point_index_at(clock, 15360), std::optional<std::size_t>(1));
}

TEST(ClockForSpan, KeepsBarOrdinalsAndPhase) {
    const TickClock clock = clock_of(four_four, 15360, {});
    const auto bar_one = clock_for_span(clock, 3840, 7680);
    ASSERT_TRUE(bar_one.has_value());
    EXPECT_EQ(bar_one->length_ticks(), 3840u);
    EXPECT_EQ(bar_one->segments()[0].first_bar, 1u);
    EXPECT_EQ(bar_one->segments()[0].phase_ticks, 0u);

    // Tick 5000 lies 1160 ticks into bar 1, so the cut clock opens with that phase. Its local tick
    // 2680 completes the 3840-tick bar and must read as bar 2, as in the source.
    const auto mid_bar = clock_for_span(clock, 5000, 7680);
    ASSERT_TRUE(mid_bar.has_value());
    EXPECT_EQ(mid_bar->segments()[0].phase_ticks, 1160u);
    EXPECT_EQ(bar_position_at_tick(*mid_bar, 2680)->bar, 2u);

    EXPECT_EQ(message_of(clock_for_span(clock, 7680, 3840)),
              "range 7680..3840 is outside timeline 0..15360");
    EXPECT_EQ(message_of(clock_for_span(clock, 0, 15361)),
              "range 0..15361 is outside timeline 0..15360");
    // An empty range inside the timeline is refused as a zero length, not as a range outside it.
    EXPECT_EQ(message_of(clock_for_span(clock, 960, 960)), "timeline length must be nonzero");
}

TEST(ClockForSpan, CarriesChangesInsideTheSpan) {
    const TickClock clock = clock_of(four_four, 15360, {point(5000, three_four)});
    const auto span = clock_for_span(clock, 3840, 9000);
    ASSERT_TRUE(span.has_value());
    ASSERT_EQ(span->segments().size(), 2u);
    // The change at 5000 moves to 5000 - 3840 = 1160. It falls inside bar 1, so it starts bar 2,
    // the same number as in the source clock.
    EXPECT_EQ(span->segments()[1].start_tick, 1160u);
    EXPECT_EQ(span->segments()[1].first_bar, 2u);
}

TEST(PerformanceClock, SpansNumberBarsAfresh) {
    const TickClock clock = clock_of(four_four, 15360, {});
    // Plays the first two bars twice. The second pass opens exactly on a bar line in the same
    // meter, so numbering runs on to bars 2 and 3 and its opening point is dropped as redundant.
    const std::vector<TimelineSpan> twice{{0, 7680, 0, 7680}, {0, 7680, 7680, 15360}};
    const auto performed = performance_clock(clock, twice);
    ASSERT_TRUE(performed.has_value());
    EXPECT_EQ(performed->length_ticks(), 15360u);
    EXPECT_EQ(bar_position_at_tick(*performed, 7680)->bar, 2u);
    EXPECT_EQ(bar_position_at_tick(*performed, 15359)->bar, 3u);
    EXPECT_TRUE(clock_meter_points(*performed).empty());
}

TEST(PerformanceClock, Refusals) {
    const TickClock clock = clock_of(four_four, 15360, {});
    struct Case {
        std::vector<TimelineSpan> spans;
        const char* expected;
    };
    const Case cases[] = {
        {{}, "remapping needs 1..=65536 spans"},
        {{{0, 7680, 0, 7680}, {0, 7680, 7000, 14680}},
         "remapping span 1: performance spans must be contiguous and start at zero"},
        {{{7680, 3840, 0, 3840}}, "range 7680..3840 is outside timeline 0..15360"},
        {{{0, 15361, 0, 15361}}, "range 0..15361 is outside timeline 0..15360"},
        {{{0, 0, 0, 0}}, "remapping span 0: source and performance spans must be nonempty"},
        {{{0, 960, 0, 480}}, "remapping span 0: source and performance lengths must match"},
    };
    for (const Case& c : cases) {
        const auto performed = performance_clock(clock, c.spans);
        ASSERT_FALSE(performed.has_value());
        EXPECT_EQ(performed.error().message(), c.expected);
    }
}

// Every span opens a meter point of its own, so the span limit and the meter-point limit meet:
// the most spans are accepted, one more is refused, and a span adding a change inside it on top
// of the most opening points is refused with the meter-point count.
TEST(PerformanceClock, SpanAndMeterPointLimits) {
    const TickClock clock = clock_of(four_four, 15360, {point(5000, three_four)});
    // Appends `count` spans of one tick each after the given ones, all reading source tick 0..1,
    // so that the performance ranges stay contiguous.
    const auto one_tick_spans = [](std::vector<TimelineSpan> spans, std::size_t count) {
        Tick at = spans.empty() ? 0 : spans.back().performance_end;
        for (std::size_t i = 0; i < count; ++i, ++at)
            spans.push_back({0, 1, at, at + 1});
        return spans;
    };
    const auto most = performance_clock(clock, one_tick_spans({}, max_timeline_spans));
    ASSERT_TRUE(most.has_value()) << most.error().message();
    EXPECT_EQ(most->length_ticks(), max_timeline_spans);

    const auto too_many = performance_clock(clock, one_tick_spans({}, max_timeline_spans + 1));
    ASSERT_FALSE(too_many.has_value());
    EXPECT_EQ(too_many.error().message(), "remapping needs 1..=65536 spans");

    // The first span crosses the change at 5000 and yields two points; the other 65535 yield one
    // each. The span count is still allowed, but the 65537 points are not.
    const auto crowded =
        performance_clock(clock, one_tick_spans({{0, 6000, 0, 6000}}, max_clock_segments - 1));
    ASSERT_FALSE(crowded.has_value());
    EXPECT_EQ(crowded.error().message(), "meter-point count exceeds 65536");
}

// A span starting mid-bar on a changed meter: its opening point carries that phase.
TEST(PerformanceClock, MidBarSpanKeepsItsPhase) {
    const TickClock clock = clock_of(four_four, 15360, {point(5000, three_four)});
    const std::vector<TimelineSpan> spans{{0, 3840, 0, 3840}, {6000, 9000, 3840, 6840}};
    const auto performed = performance_clock(clock, spans);
    ASSERT_TRUE(performed.has_value());
    const auto points = clock_meter_points(*performed);
    ASSERT_EQ(points.size(), 1u);
    // Source tick 6000 lies 1000 ticks after the 3/4 change at 5000, hence the phase. The opening
    // 4/4 point is missing from the list because it only restates the initial meter.
    EXPECT_EQ(points[0], point(3840, three_four, 1000));
    // The span opens on a bar line of the running count, so numbering continues there.
    EXPECT_EQ(bar_position_at_tick(*performed, 3840)->bar, 1u);
    // With phase 1000, the first bar of the second span has 1880 ticks left, so the next bar line
    // is at 3840 + 1880 = 5720.
    EXPECT_EQ(bar_position_at_tick(*performed, 5720)->bar, 2u);
}

TEST(BarCursor, PiecesStopAtBarLinesSegmentsAndTheRangeEnd) {
    const TickClock clock = clock_of(four_four, 15360, {point(5000, three_four)});
    auto cursor = BarCursor::over(clock, 1000, 9000);
    ASSERT_TRUE(cursor.has_value());
    std::vector<std::vector<Tick>> pieces;
    while (const auto piece = cursor->next_bar_position()) {
        pieces.push_back({piece->start_tick, piece->end_tick, piece->position.bar,
                          piece->position.offset_ticks, piece->position.bar_ticks});
    }
    // A row holds start, end, bar, offset in the bar, and bar length. The first piece begins
    // mid-bar at offset 1000, the second stops at the change at 5000 before its own bar line at
    // 7680, and the last is cut off by the range end.
    const std::vector<std::vector<Tick>> expected{{1000, 3840, 0, 1000, 3840},
                                                  {3840, 5000, 1, 0, 3840},
                                                  {5000, 7880, 2, 0, 2880},
                                                  {7880, 9000, 3, 0, 2880}};
    EXPECT_EQ(pieces, expected);

    auto plain = BarCursor::over(clock_of(four_four, 15360, {}), 1000, 5000);
    EXPECT_EQ(plain->next_bar_position()->end_tick, 3840u);
    const auto second = plain->next_bar_position();
    EXPECT_EQ(second->start_tick, 3840u);
    EXPECT_EQ(second->end_tick, 5000u);
    EXPECT_EQ(second->position.bar, 1u);
    // Once the range is used up, the cursor yields an empty result, which is what ends the loops
    // over it.
    EXPECT_FALSE(plain->next_bar_position().has_value());

    EXPECT_EQ(message_of(BarCursor::over(clock, 10, 15361)),
              "range 10..15361 is outside timeline 0..15360");
}

TEST(BarCursor, OutlivesTheClockItWasMadeFrom) {
    std::optional<BarCursor> cursor;
    {
        // The clock is destroyed at the end of this block, and the cursor is read only afterwards,
        // so it must keep the segments it needs alive by itself. The clock has two 3/4 bars, and
        // only the second has groups.
        const TickClock clock = clock_of(three_four, 5760, {point(2880, three_four, 0, {2, 1})});
        cursor = BarCursor::whole(clock);
    }
    std::vector<Tick> bars;
    std::size_t grouped = 0;
    while (const auto piece = cursor->next_bar_position()) {
        bars.push_back(piece->position.bar);
        // Bar 0 has no groups and bar 1 has {2, 1}, so the sum over both is 2.
        grouped += piece->position.beat_groups.size();
    }
    EXPECT_EQ(bars, (std::vector<Tick>{0, 1}));
    EXPECT_EQ(grouped, 2u);
}

TEST(ClockComparison, InitialMeterAndGroupsMatter) {
    const TickClock a = clock_of(four_four, 15360, {});
    const TickClock b = clock_of(three_four, 15360, {point(0, four_four)});
    // b's first segment is not the initial meter unchanged, so it survives the comparison.
    EXPECT_FALSE(clock_positions_agree(a, b));
    EXPECT_EQ(clock_meter_points(b), (std::vector<MeterPoint>{point(0, four_four)}));

    // The groups alone make the point at 7680 significant: it sits on a bar line and repeats the
    // running meter.
    const TickClock grouped = clock_of(four_four, 15360, {point(7680, four_four, 0, {2, 2})});
    EXPECT_FALSE(clock_positions_agree(a, grouped));
    EXPECT_FALSE(clocks_equivalent(a, clock_of(four_four, 11520, {})));

    // Alike up to the meter of a later segment.
    const TickClock later_three = clock_of(four_four, 15360, {point(7680, three_four)});
    const TickClock later_two = clock_of(four_four, 15360, {point(7680, TimeSignature{2, 4})});
    // The second clock is built separately from equal points, so equivalence must come from the
    // values and not from shared segments.
    EXPECT_TRUE(
        clocks_equivalent(later_three, clock_of(four_four, 15360, {point(7680, three_four)})));
    EXPECT_FALSE(clock_positions_agree(later_three, later_two));
    EXPECT_FALSE(clocks_equivalent(later_three, later_two));
}

} // namespace
} // namespace sequencer
