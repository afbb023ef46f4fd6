/*
 * Exercises a clock that converts between seconds and beats, built either from a tempo with the
 * time of beat 0 or from a list of beat times. Construction gives an optional, and so does each
 * conversion, so a refused input shows up as an empty result. The cases move from plain
 * conversions to the limits of single precision, then to the rules for a valid list, and finally
 * to who keeps the list alive.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "rhythm/clock/beats.hpp"

namespace {

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();

TEST(BeatClock, TempoConvertsBothWays) {
    // At 120 BPM a beat lasts half a second and beat 0 sits at 1 second. Time 2 is therefore beat
    // (2 - 1) / 0.5 = 2, and beat 4 is 1 + 4 * 0.5 = 3 seconds.
    const auto clock = rhythm::new_beat_clock(120.0f, 1.0f);
    ASSERT_TRUE(clock.has_value());
    EXPECT_EQ(rhythm::beat_at_time(*clock, 2.0f), 2.0);
    EXPECT_EQ(rhythm::beat_at_time(*clock, 0.0f), -2.0);
    EXPECT_EQ(rhythm::time_at_beat(*clock, 4.0), 3.0f);
    EXPECT_EQ(rhythm::time_at_beat(*clock, -2.0), 0.0f);

    // EXPECT_FALSE on an optional asks whether it is empty; a present beat of 0.0 would still
    // count as true.
    EXPECT_FALSE(rhythm::beat_at_time(*clock, nan_f));
    EXPECT_FALSE(rhythm::beat_at_time(*clock, inf_f));
    EXPECT_FALSE(rhythm::time_at_beat(*clock, std::numeric_limits<double>::infinity()));
    // Seconds beyond what a float holds.
    EXPECT_FALSE(rhythm::time_at_beat(*clock, 1e39));
    // Half a second per beat turns 6e38 into 3e38 seconds, which a float still holds, although the
    // beat number itself would not fit in one.
    EXPECT_TRUE(rhythm::time_at_beat(*clock, 6e38).has_value());
    // At 60 BPM a beat is a second: the narrowing limit itself, the smallest double that
    // rounds to infinity as a float, gives nothing; the double below it the largest float.
    const auto second_beats = rhythm::new_beat_clock(60.0f, 0.0f);
    ASSERT_TRUE(second_beats.has_value());
    constexpr double limit = 0x1.ffffffp127;
    EXPECT_FALSE(rhythm::time_at_beat(*second_beats, limit));
    EXPECT_FALSE(rhythm::time_at_beat(*second_beats, -limit));
    EXPECT_EQ(rhythm::time_at_beat(*second_beats, std::nextafter(limit, 0.0)),
              std::numeric_limits<float>::max());

    // A positive subnormal tempo is slow, not invalid; its far beats overflow.
    const auto slow = rhythm::new_beat_clock(std::numeric_limits<float>::denorm_min(), 0.0f);
    ASSERT_TRUE(slow.has_value());
    // One beat at the smallest tempo lasts more than 1e46 seconds, so beat 1 is already out of
    // range.
    EXPECT_FALSE(rhythm::time_at_beat(*slow, 1.0));

    const float bad[][2] = {{0.0f, 0.0f},  {-120.0f, 0.0f}, {nan_f, 0.0f},
                            {inf_f, 0.0f}, {120.0f, nan_f}, {120.0f, -inf_f}};
    for (const auto& b : bad)
        EXPECT_FALSE(rhythm::new_beat_clock(b[0], b[1])) << b[0] << b[1];
}

TEST(BeatClock, BeatMapInterpolatesAndExtrapolates) {
    const std::vector<float> times{0.0f, 0.5f, 1.5f};
    const auto clock = rhythm::new_beat_clock(times);
    ASSERT_TRUE(clock.has_value());
    // The index in the list is the beat number. Time 1.0 is halfway between beats 1 and 2. Outside
    // the list the nearest interval goes on: 2.5 is one last interval (1.0 s) past beat 2, and
    // -0.5 one first interval (0.5 s) before beat 0.
    const std::pair<float, double> to_beat[] = {
        {1.0f, 1.5}, {2.5f, 3.0}, {-0.5f, -1.0}, {0.0f, 0.0},
        {0.5f, 1.0}, {1.5f, 2.0}, {0.25f, 0.5},
    };
    for (const auto& [t, b] : to_beat)
        EXPECT_EQ(rhythm::beat_at_time(*clock, t), b) << t;
    const std::pair<double, float> to_time[] = {
        {1.5, 1.0f},   {0.0, 0.0f},  {2.0, 1.5f},   {3.0, 2.5f},
        {-1.0, -0.5f}, {0.5, 0.25f}, {1e30, 1e30f},
    };
    for (const auto& [b, t] : to_time)
        EXPECT_EQ(rhythm::time_at_beat(*clock, b), t) << b;

    EXPECT_FALSE(rhythm::beat_at_time(*clock, nan_f));
    EXPECT_FALSE(rhythm::time_at_beat(*clock, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(rhythm::time_at_beat(*clock, 1e300));

    // A time so far from the map that its distance overflows single precision.
    const auto wide = rhythm::new_beat_clock(std::vector<float>{-3e38f, 0.0f});
    ASSERT_TRUE(wide.has_value());
    EXPECT_FALSE(rhythm::beat_at_time(*wide, 3e38f));
}

TEST(BeatClock, BeatMapValidation) {
    std::vector<float> longest(rhythm::max_beat_map_times);
    for (std::size_t i = 0; i < longest.size(); ++i)
        longest[i] = static_cast<float>(i) * 0.5f;
    EXPECT_TRUE(rhythm::new_beat_clock(longest).has_value());
    // The extra time keeps the list increasing, so its length alone is the reason for the refusal.
    longest.push_back(1e9f);
    EXPECT_FALSE(rhythm::new_beat_clock(longest));

    const std::vector<float> bad[] = {
        {},
        {1.0f},
        {0.0f, 1.0f, 1.0f},
        {0.0f, nan_f, 2.0f},
        {0.0f, 1.0f, inf_f},
        {0.0f, 2.0f, 1.0f},
        // Increasing, but the gap overflows single precision.
        {-3e38f, 3e38f},
    };
    for (const auto& times : bad)
        EXPECT_FALSE(rhythm::new_beat_clock(times)) << times.size();
}

TEST(BeatClock, OutlivesTheListItWasBuiltFrom) {
    std::optional<rhythm::BeatClock> clock;
    {
        std::vector<float> times{0.0f, 0.5f, 1.5f};
        clock = rhythm::new_beat_clock(times);
        // Overwriting the source before it is destroyed makes a clock that still referred to it
        // give different answers.
        times.assign({9.0f, 10.0f, 11.0f});
    }
    ASSERT_TRUE(clock.has_value());
    // The map is held through a shared pointer, so the copy must keep the times alive after the
    // original is reset.
    const rhythm::BeatClock copy = *clock;
    clock.reset();
    EXPECT_EQ(rhythm::beat_at_time(copy, 1.0f), 1.5);

    // A hand-built map without enough times answers nothing instead of reading past it.
    const rhythm::BeatClock empty{rhythm::BeatClock::BeatMap{}};
    EXPECT_FALSE(rhythm::beat_at_time(empty, 1.0f));
    EXPECT_FALSE(rhythm::time_at_beat(empty, 1.0));
    // The pointer's arguments are a count and a value: a list of one time, 0.0, which has no
    // interval to measure a beat by.
    const rhythm::BeatClock one{
        rhythm::BeatClock::BeatMap{std::make_shared<const std::vector<float>>(1, 0.0f)}};
    EXPECT_FALSE(rhythm::beat_at_time(one, 1.0f));
}

} // namespace
