#include <gtest/gtest.h>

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

} // namespace
} // namespace arranger
