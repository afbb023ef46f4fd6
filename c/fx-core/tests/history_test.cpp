/*
 * Checks the delay history: how long a line must be, how samples are pushed into the ring, and how
 * delayed values are read with linear or cubic interpolation. It also covers crossfades between
 * delays, where stepping a fade yields a previous delay, a current delay and a weight that the
 * crossfaded reads then blend. Many tests fill a line with a counting ramp, so the expected value
 * at a delay is simple arithmetic. Reads take a const line; pushing and clearing alter it.
 */
#include "fx/history/buffer.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "test_support/alloc_counter.hpp"

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// A line of `length` holding 1, 2, 3, … as written, so the value at delay k is count + 1 − k.
fx::HistoryBuffer ramp(std::uint64_t length, int count) {
    // Once count exceeds length the ring has wrapped and only the last length values remain; the
    // delay formula still holds for those.
    fx::HistoryBuffer b = fx::new_history_buffer(length);
    for (int i = 1; i <= count; ++i) {
        fx::push_history(b, static_cast<float>(i));
    }
    return b;
}

TEST(HistorySizing, Lengths) {
    const struct {
        double ms;
        double rate;
        std::uint64_t length;
    } cases[] = {
        {0.0, 48000.0, 3},
        {2006.0, 48000.0, 96291},
        {1.0, 44100.0, 48},
        {78.0, 44100.0, 3443},
        {-5.0, 48000.0, 3},
        {nan, 48000.0, 3},
        {std::numeric_limits<double>::infinity(), 48000.0, 3},
    };
    for (const auto& c : cases) {
        // The delay in samples is rounded up and 3 are added: 1 ms at 44.1 kHz is 44.1, so 45 + 3
        // = 48. Negative, NaN and infinite times count as no delay and leave the 3.
        EXPECT_EQ(fx::history_length(c.ms, c.rate), c.length) << c.ms;
    }
    // 2^61 samples no longer fit a byte count.
    EXPECT_EQ(fx::history_length(std::ldexp(1.0, 61), 1000.0).error(),
              fx::StorageError::capacity_overflow());
    // 2^61 − 4096 is exactly representable as a double, so the expected length holds to the last
    // sample this close to the limit.
    EXPECT_EQ(fx::history_length(std::ldexp(1.0, 61) - 4096.0, 1000.0),
              (std::uint64_t{1} << 61) - 4096 + 3);
}

TEST(HistorySizing, LayoutsAndTheirStorage) {
    const auto stereo = fx::plan_stereo_history_layout(2006.0, 0.0, 48000.0);
    ASSERT_TRUE(stereo.has_value());
    EXPECT_EQ(stereo->lengths, (std::array<std::uint64_t, 2>{96291, 3}));
    // Four bytes per sample: 96291 · 4 = 385164, and the storage total adds 12 for the second
    // line.
    EXPECT_EQ(stereo->bytes, (std::array<std::uint64_t, 2>{385164, 12}));
    EXPECT_EQ(stereo->sample_rate, 48000.0);
    EXPECT_EQ(fx::history_layout_storage(*stereo), (fx::StorageSize{385176, 2}));
    // One line that is too long fails the plan for both.
    EXPECT_EQ(fx::plan_stereo_history_layout(1.0, std::ldexp(1.0, 80), 48000.0).error(),
              fx::StorageError::capacity_overflow());

    const auto eight = fx::plan_history_layout<8>({1, 2, 3, 4, 5, 6, 7, 8}, 8000.0);
    ASSERT_TRUE(eight.has_value());
    EXPECT_EQ(eight->lengths, (std::array<std::uint64_t, 8>{11, 19, 27, 35, 43, 51, 59, 67}));
    EXPECT_EQ(fx::history_layout_storage(*eight)->allocations, 8u);
    const auto lines = fx::allocate_histories(*eight);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(lines[i].length, eight->lengths[i]);
        EXPECT_EQ(lines[i].samples.size(), eight->lengths[i]);
    }

    const auto [left, right] = fx::allocate_stereo_history(*stereo);
    EXPECT_EQ(left.length, 96291u);
    EXPECT_EQ(right.length, 3u);
    EXPECT_EQ(left.nonzero_count, 0u);
    EXPECT_EQ(left.write_position, 0u);
    EXPECT_TRUE(
        std::all_of(left.samples.begin(), left.samples.end(), [](float s) { return s == 0.0f; }));
}

TEST(HistoryBuffer, NonzeroCountStaysExact) {
    fx::HistoryBuffer b = fx::new_history_buffer(8);
    for (int i = 0; i < 5; ++i) {
        fx::push_history(b, 0.5f);
    }
    EXPECT_EQ(b.nonzero_count, 5u);
    EXPECT_EQ(b.write_position, 5u);
    for (int i = 0; i < 3; ++i) {
        fx::push_history(b, 0.0f);
    }
    EXPECT_EQ(b.nonzero_count, 5u);
    EXPECT_EQ(b.write_position, 0u); // wrapped
    // These zeros overwrite the five 0.5 samples from the start of the ring, so the count must
    // fall by one for each non-zero value lost.
    for (int i = 0; i < 5; ++i) {
        fx::push_history(b, 0.0f);
    }
    EXPECT_EQ(b.nonzero_count, 0u);
    fx::push_history(b, -1.0f);
    fx::push_history(b, 2.0f);
    fx::clear_history(b);
    EXPECT_EQ(b.nonzero_count, 0u);
    EXPECT_EQ(b.write_position, 0u);
    EXPECT_EQ(b.samples, std::vector<float>(8, 0.0f));
}

TEST(HistoryBuffer, AnEmptyLineIgnoresWritesAndReadsSilence) {
    // With length 0 there is no slot to write and no position to wrap to, so both pushes and reads
    // need their own early way out.
    fx::HistoryBuffer b = fx::new_history_buffer(0);
    for (const float x : {0.5f, -1.0f, 2.0f}) {
        fx::push_history(b, x);
    }
    EXPECT_EQ(b.nonzero_count, 0u);
    EXPECT_EQ(b.write_position, 0u);
    EXPECT_TRUE(b.samples.empty());
    EXPECT_EQ(fx::read_history_linear(b, 0.0f, 3.0), 0.0f);
    EXPECT_EQ(fx::read_history_cubic(b, 2.5), 0.0f);
}

TEST(HistoryBuffer, LinearReads) {
    const fx::HistoryBuffer b = ramp(16, 20); // wrapped; delay k holds 21 − k
    EXPECT_EQ(fx::read_history_linear(b, 0.375f, 0.0), 0.375f);
    EXPECT_EQ(fx::read_history_linear(b, 0.375f, 1.0), 20.0f);
    // Delay 0 is the input passed in, not yet stored, and delay 1 the newest stored sample.
    // Halfway between 10 and 20 lies 15.
    EXPECT_EQ(fx::read_history_linear(b, 10.0f, 0.5), 15.0f);
    EXPECT_EQ(fx::read_history_linear(b, 0.0f, 2.5), 18.5f);
    EXPECT_EQ(fx::read_history_linear(b, 0.0f, 15.0), 6.0f);
}

TEST(HistoryBuffer, CubicReads) {
    // Whole delays return the stored sample exactly, also across the wrap.
    fx::HistoryBuffer b = fx::new_history_buffer(13);
    for (int i = 0; i < 30; ++i) {
        fx::push_history(b, static_cast<float>(std::sin(0.9 * i) * 3.0));
    }
    // The cubic uses delays k − 1 to k + 2. Starting at 2 and stopping while k + 2 is under 13
    // keeps all four points inside the line.
    for (std::uint64_t k = 2; k + 2 < 13; ++k) {
        const float stored = fx::read_history_linear(b, 0.0f, static_cast<double>(k));
        EXPECT_EQ(fx::read_history_cubic(b, static_cast<double>(k)), stored) << k;
    }
    // Between samples: the Catmull-Rom polynomial, computed here in double.
    const auto at = [&](double k) { return double{fx::read_history_linear(b, 0.0f, k)}; };
    for (const double d : {2.25, 3.5, 7.8, 10.999}) {
        const double k = std::floor(d);
        const double t = d - k;
        // Linear reads at whole delays return stored samples, so they supply the four points
        // without interpolation of their own.
        const double ym1 = at(k - 1), y0 = at(k), y1 = at(k + 1), y2 = at(k + 2);
        const double expected =
            y0 +
            0.5 * t *
                (y1 - ym1 + t * (2 * ym1 - 5 * y0 + 4 * y1 - y2 + t * (3 * (y0 - y1) + y2 - ym1)));
        EXPECT_NEAR(fx::read_history_cubic(b, d), expected, 1e-5) << d;
    }
    // A straight ramp is reproduced exactly by the cubic.
    const fx::HistoryBuffer r = ramp(32, 40);
    EXPECT_FLOAT_EQ(fx::read_history_cubic(r, 5.5), 35.5f);
}

TEST(HistoryBuffer, ModulatedReadsStayInsideTheirRange) {
    const fx::HistoryBuffer b = ramp(64, 100); // delay k holds 101 − k
    const struct {
        double offset;
        double delay;
    } cases[] = {{0.0, 10.0}, {3.5, 13.5}, {-3.5, 6.5}, {50.0, 18.0}, {-50.0, 2.0}};
    // With a base delay of 10 the offset is limited to 8 either way, giving 2 and 18 for ±50. At
    // delay 2 the cubic's nearest point is delay 1, the newest stored sample.
    for (const auto& c : cases) {
        const fx::ModulatedRead read = fx::read_history_modulated(c.offset, b, 10.0);
        EXPECT_FLOAT_EQ(read.cubic, static_cast<float>(101.0 - c.delay)) << c.offset;
        EXPECT_FLOAT_EQ(read.linear, static_cast<float>(101.0 - c.delay)) << c.offset;
    }
}

TEST(HistoryBuffer, PatternTaps) {
    const fx::HistoryBuffer b = ramp(64, 100);
    fx::PatternTaps taps{};
    taps[2] = {4.0, 10.5, 1.0f};
    taps[3] = {4.0, 10.0, 0.25f};
    EXPECT_EQ(fx::read_pattern_tap(taps, b, 2), 90.5f);
    // Delay 4 holds 97 and delay 10 holds 91, so a quarter of the way gives 95.5.
    EXPECT_EQ(fx::read_pattern_tap(taps, b, 3), 97.0f + 0.25f * (91.0f - 97.0f));
    const fx::CrossfadeStep<std::uint64_t> step{2, 3, 0.5f};
    // Here the step's delays are tap indices: each tap is first blended by its own weight, then
    // the two results, 90.5 and 95.5, are blended to 93.
    EXPECT_EQ(fx::read_crossfaded_tap(taps, b, step), 90.5f + 0.5f * (95.5f - 90.5f));
}

TEST(DelayCrossfade, ChangesWaitForTheRunningFade) {
    fx::DelayCrossfade<double> fade = fx::new_delay_crossfade(10.0, 4);
    EXPECT_EQ(fx::step_delay_crossfade(fade, 10.0).weight, 1.0f);

    // The weight is (3 − 2x) · x² for x = 0, 0.25, 0.5 and 0.75: a fade starts at weight 0 and
    // takes four steps here.
    const float weights[] = {0.0f, (3.0f - 2.0f * 0.25f) * 0.0625f, 0.5f,
                             (3.0f - 2.0f * 0.75f) * 0.5625f};
    for (const float w : weights) {
        // The second request (30) arrives during the fade and is ignored until it ends.
        const auto step = fx::step_delay_crossfade(fade, w == 0.0f ? 20.0 : 30.0);
        EXPECT_EQ(step.previous, 10.0);
        EXPECT_EQ(step.current, 20.0);
        EXPECT_EQ(step.weight, w);
    }
    // The fade to 20 has ended, so the request for 30 is accepted now and starts from 20.
    const auto next = fx::step_delay_crossfade(fade, 30.0);
    EXPECT_EQ(next.previous, 20.0);
    EXPECT_EQ(next.current, 30.0);
    EXPECT_EQ(next.weight, 0.0f);
    for (int i = 0; i < 3; ++i) {
        (void)fx::step_delay_crossfade(fade, 30.0);
    }
    // After a finished fade previous and current are the same delay, so a read gives that delay
    // whatever the weight.
    const auto settled = fx::step_delay_crossfade(fade, 30.0);
    EXPECT_EQ(settled.previous, 30.0);
    EXPECT_EQ(settled.weight, 1.0f);

    fx::DelayCrossfade<fx::DelayPair> pair = fx::new_delay_crossfade(fx::DelayPair{9, 7}, 2);
    EXPECT_EQ(fx::step_delay_crossfade(pair, fx::DelayPair{9, 8}).previous, (fx::DelayPair{9, 7}));

    // With a duration of 0 the fraction would divide by zero; the change must take effect at once
    // at full weight.
    fx::DelayCrossfade<double> instant = fx::new_delay_crossfade(1.0, 0);
    const auto jump = fx::step_delay_crossfade(instant, 5.0);
    EXPECT_EQ(jump.current, 5.0);
    EXPECT_EQ(jump.weight, 1.0f);
}

// Steps where (3 - 2x) * x * x and (3 - 2x) * x^2 round apart in single precision.
TEST(DelayCrossfade, WeightSquaresTheFractionFirst) {
    const struct {
        std::uint64_t step, duration;
        float weight;
    } cases[] = {{1, 5, 0.104000002f},
                 {3, 5, 0.648000002f},
                 {5, 7, 0.801749229f},
                 {9, 10, 0.971999943f},
                 {1, 12, 0.0196759272f}};
    for (const auto& c : cases) {
        fx::DelayCrossfade<double> fade = fx::new_delay_crossfade(10.0, c.duration);
        float weight = 1.0f;
        // The first call starts the fade at fraction 0, so step + 1 calls are needed to reach step
        // / duration. For 1/5 that is (3 − 0.4) · 0.04 = 0.104.
        for (std::uint64_t i = 0; i <= c.step; ++i)
            weight = fx::step_delay_crossfade(fade, 20.0).weight;
        EXPECT_EQ(weight, c.weight) << c.step << "/" << c.duration;
    }
}

TEST(DelayCrossfade, CrossfadedReads) {
    const fx::HistoryBuffer b = ramp(64, 100);
    EXPECT_EQ(fx::read_crossfaded_cubic(b, {4.0, 10.0, 1.0f}), 91.0f);
    // Exact equality works because whole delays read back stored integers and the weight is a
    // power of two.
    EXPECT_EQ(fx::read_crossfaded_cubic(b, {4.0, 10.0, 0.5f}), 97.0f + 0.5f * (91.0f - 97.0f));
    // Each delay has its own factor: 4 · 2 = 8 reads 93 and 10 · 0.5 = 5 reads 96, which blend to
    // 94.5.
    EXPECT_EQ(fx::read_crossfaded_scaled(b, {4.0, 10.0, 0.5f}, 2.0, 0.5),
              93.0f + 0.5f * (96.0f - 93.0f));
}

TEST(HistoryBuffer, RealTimeCallsDoNotAllocate) {
    fx::HistoryBuffer b = fx::new_history_buffer(128);
    fx::DelayCrossfade<double> fade = fx::new_delay_crossfade(10.0, 32);
    fx::PatternTaps taps{};
    float sink = 0.0f;
    const std::size_t allocations = test_support::count_allocations([&] {
        for (int i = 0; i < 300; ++i) {
            // The request changes at frame 100, so the counted calls cover a steady delay, a
            // running fade and the settled state after it.
            const auto step = fx::step_delay_crossfade(fade, i < 100 ? 10.0 : 40.0);
            sink += fx::read_crossfaded_cubic(b, step) + fx::read_history_linear(b, 0.1f, 3.3) +
                    fx::read_history_modulated(1.5, b, 20.0).cubic +
                    fx::read_pattern_tap(taps, b, 1);
            fx::push_history(b, static_cast<float>(i));
        }
        fx::clear_history(b);
    });
    EXPECT_EQ(allocations, 0u);
    // Each read feeds the sum, so a NaN from one of them would remain in it and fail here.
    EXPECT_TRUE(std::isfinite(sink));
}

} // namespace
