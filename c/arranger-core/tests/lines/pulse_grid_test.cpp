#include <cstdint>
#include <optional>

#include <gtest/gtest.h>

#include "bassline/feel_clock.hpp"

namespace arranger::detail {
namespace {

TEST(PulseGrid, PulsesOfTheMeters) {
    struct Case {
        std::uint8_t numerator, denominator;
        bool dotted;
        double pulse;
        std::int64_t pulses;
        double bar_length;
    };
    const Case cases[] = {
        {4, 4, false, 1.0, 4, 4.0},      // quarters
        {2, 2, false, 2.0, 2, 4.0},      // halves
        {7, 8, false, 0.5, 7, 3.5},      // eighths
        {3, 8, false, 0.5, 3, 1.5},      // three eighths, not one dotted pulse
        {6, 8, true, 1.5, 2, 3.0},       // dotted quarters
        {9, 8, true, 1.5, 3, 4.5},       // dotted quarters
        {12, 16, true, 0.75, 4, 3.0},    // dotted eighths
        {6, 4, false, 1.0, 6, 6.0},      // dotted only from eighths on
        {32, 32, false, 0.125, 32, 4.0}, // the largest meter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.numerator} << "/" << int{c.denominator});
        const auto grid = pulse_grid(c.numerator, c.denominator);
        ASSERT_TRUE(grid.has_value());
        EXPECT_EQ(grid->dotted, c.dotted);
        EXPECT_EQ(grid->pulse, c.pulse);
        EXPECT_EQ(grid->pulses, c.pulses);
        EXPECT_EQ(grid->bar_length, c.bar_length);
    }
    // The meter rule of the song model: numerator 1..=32, denominator a power of two up to 32.
    for (const auto& [numerator, denominator] :
         {std::pair<int, int>{0, 4}, {33, 4}, {4, 0}, {4, 6}, {4, 64}}) {
        EXPECT_FALSE(
            pulse_grid(static_cast<std::uint8_t>(numerator), static_cast<std::uint8_t>(denominator))
                .has_value())
            << numerator << "/" << denominator;
    }
}

TEST(PulseGrid, BarsTouchedByABeatRange) {
    const PulseGrid four_four = *pulse_grid(4, 4);
    struct Case {
        double start, end;
        std::int64_t first, last;
    };
    const Case cases[] = {
        {0.0, 4.0, 0, 0},          // ends on the bar line: the next bar is not touched
        {0.0, 4.001, 0, 1},        // just past it
        {3.0, 9.0, 0, 2},          // three bars
        {-1.0, 2.0, -1, 0},        // before beat 0
        {5.0, 5.0000000001, 1, 1}, // shorter than the bar-line tolerance
        {4.0, 4.0, 1, 0},          // empty: no bar at all
    };
    for (const Case& c : cases) {
        const auto bars = bars_touched(four_four, c.start, c.end);
        ASSERT_TRUE(bars.has_value()) << c.start << ".." << c.end;
        EXPECT_EQ(bars->first, c.first) << c.start << ".." << c.end;
        EXPECT_EQ(bars->last, c.last) << c.start << ".." << c.end;
    }
    EXPECT_FALSE(bars_touched(four_four, 0.0, 4e19).has_value());
    EXPECT_FALSE(bars_touched(four_four, -4e19, 0.0).has_value());
}

} // namespace
} // namespace arranger::detail
