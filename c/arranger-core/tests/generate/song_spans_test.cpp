#include <gtest/gtest.h>

#include <cmath>

#include "arranger/generate/song_spans.hpp"

namespace arranger {
namespace {

TEST(SongSpans, BarTicksOfTheInitialMeter) {
    struct Case {
        std::uint8_t numerator, denominator;
        std::uint16_t ticks_per_quarter;
        base::Tick bar;
    };
    const Case cases[] = {
        {4, 4, 960, 3840}, {2, 1, 960, 7680}, {7, 8, 960, 3360}, {3, 16, 960, 720},
        {5, 32, 96, 60},   {4, 4, 0, 0},      {4, 0, 960, 0}, // a meter the song validation
                                                              // refuses: no bar rather than a
                                                              // division by 0
    };
    for (const Case& c : cases) {
        sequencer::Song song;
        song.time_signature = {c.numerator, c.denominator};
        song.ticks_per_quarter = c.ticks_per_quarter;
        EXPECT_EQ(song_bar_ticks(song), c.bar)
            << int(c.numerator) << "/" << int(c.denominator) << " at " << c.ticks_per_quarter;
    }
}

// A level as a velocity byte: rounded half away from zero, at least 1 (also for NaN), at most
// 127; the same in single and double precision.
TEST(SongSpans, VelocityBytesRoundAndClamp) {
    struct Case {
        double level;
        std::uint8_t velocity;
    };
    const Case cases[] = {
        {64.0, 64}, {64.5, 65},   {64.49, 64},  {1.0, 1},     {0.5, 1},          {0.49, 1},
        {-3.0, 1},  {126.5, 127}, {127.0, 127}, {300.0, 127}, {std::nan(""), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(velocity_from_double(c.level), c.velocity) << c.level;
        EXPECT_EQ(velocity_from_float(static_cast<float>(c.level)), c.velocity) << c.level;
    }
}

} // namespace
} // namespace arranger
