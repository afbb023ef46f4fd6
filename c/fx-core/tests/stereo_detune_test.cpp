#include "fx/spatial/detune.hpp"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "effect_values.hpp"
#include "test_support/alloc_counter.hpp"

namespace {

using effect_test::signal;

enum : std::size_t {
    dry_level = 0,
    wet_level = 1,
    voice_a_detune = 2,
    voice_b_detune = 3,
    voice_a_delay = 4,
    voice_a_level = 5,
    wet_low_cut = 10,
    drift_depth = 12,
    voice_input = 16,
};

fx::StereoDetuneValues defaults() {
    return effect_test::defaults<fx::stereo_detune_parameter_count>(
        fx::EffectNodeKind::StereoDetune);
}

fx::StereoDetuneState make(const fx::StereoDetuneValues& v, double rate = 48000.0) {
    return fx::instantiate_stereo_detune(*fx::plan_stereo_detune_layout(rate), v);
}

std::pair<float, float> run(fx::StereoDetuneState& s, float l, float r) {
    std::pair<float, float> out;
    const std::size_t allocations =
        test_support::count_allocations([&] { out = fx::process_stereo_detune(s, l, r); });
    EXPECT_EQ(allocations, 0u);
    return out;
}

/// A line holding `samples` of a 100-sample period taken from one table, so that windows a
/// whole number of periods apart are bit-identical.
fx::HistoryBuffer periodic_line(std::size_t samples) {
    std::array<float, 100> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = static_cast<float>(
            0.6 * std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / 100.0) +
            0.3 * std::sin(6.0 * std::numbers::pi * static_cast<double>(i) / 100.0 + 1.0));
    }
    fx::HistoryBuffer line = fx::new_history_buffer(samples);
    for (std::size_t n = 0; n < samples; ++n) {
        fx::push_history(line, table[n % 100]);
    }
    return line;
}

TEST(DetuneSplice, SilenceReturnsTheExpectedDelay) {
    const fx::HistoryBuffer silent = fx::new_history_buffer(4000);
    const fx::DetuneReader reader{silent, silent, 0, 0.0f};
    EXPECT_EQ(fx::search_detune_alignment(reader, 600.0, 900.0, 500.0, 777.7, 48000.0), 777.7);
}

TEST(DetuneSplice, TiesKeepTheExpectedDelay) {
    fx::HistoryBuffer steady = fx::new_history_buffer(4000);
    for (int n = 0; n < 4000; ++n) {
        fx::push_history(steady, 0.25f);
    }
    const fx::DetuneReader reader{steady, steady, 1, 0.0f};
    EXPECT_EQ(fx::search_detune_alignment(reader, 600.0, 900.0, 500.0, 777.7, 48000.0), 777.7);
}

TEST(DetuneSplice, APeriodicSignalLandsOnAWholePeriod) {
    const fx::HistoryBuffer line = periodic_line(4000);
    const fx::HistoryBuffer other = fx::new_history_buffer(4000);
    const fx::DetuneReader reader{line, other, 0, 0.0f};
    // Whole periods from the reference: 600, 700, 800, 900.
    const auto off_period = [](double delay) {
        const double periods = (delay - 500.0) / 100.0;
        return std::abs(periods - std::round(periods)) * 100.0;
    };
    const struct {
        double lo, hi, expected;
    } refined[] = {{620.0, 900.0, 760.0}, {613.0, 757.0, 690.0}, {640.0, 880.0, 830.0}};
    for (const auto& c : refined) {
        const double got =
            fx::search_detune_alignment(reader, c.lo, c.hi, 500.0, c.expected, 48000.0);
        EXPECT_GE(got, c.lo);
        EXPECT_LE(got, c.hi);
        EXPECT_LT(off_period(got), 0.25) << c.lo << " " << got;
    }
    // The period at 700 lies between the fine grid's points (the nearest are 0.35 and 0.43
    // away here): the parabola through the best and its neighbours finds it.
    const double between = fx::search_detune_alignment(reader, 601.1, 899.1, 500.0, 700.0, 48000.0);
    EXPECT_NEAR(between, 700.0, 0.1);
    // There the expected delay is itself on the period; from an expected delay off it, the
    // grid's best misses the period at 800 by 0.23 and only the parabola lands within 0.1.
    EXPECT_LT(off_period(fx::search_detune_alignment(reader, 601.1, 899.1, 500.0, 690.0, 48000.0)),
              0.1);
    // A best on an end of the interval comes back without refinement.
    EXPECT_EQ(fx::search_detune_alignment(reader, 700.0, 790.0, 500.0, 750.0, 48000.0), 700.0);
    EXPECT_EQ(fx::search_detune_alignment(reader, 610.0, 800.0, 500.0, 780.0, 48000.0), 800.0);
    // The blend moves the read toward the other (silent) line: the shape, and so the landing,
    // stays.
    const fx::DetuneReader blended{line, other, 0, 0.5f};
    EXPECT_LT(off_period(fx::search_detune_alignment(blended, 620.0, 900.0, 500.0, 760.0, 48000.0)),
              0.25);
}

/// A line of a smooth signal without a period in reach, scaled by `amplitude`, in which the
/// 8 ms window at delay 500 comes back at delay 987 and nowhere else.
fx::HistoryBuffer repeated_window_line(double amplitude) {
    const auto g = [](double x) {
        const double w = 2.0 * std::numbers::pi * x;
        return 0.3 * std::sin(w / 37.3) + 0.2 * std::sin(w / 91.7 + 1.0) +
               0.25 * std::sin(w / 143.1 + 2.0);
    };
    constexpr std::size_t samples = 4000;
    fx::HistoryBuffer line = fx::new_history_buffer(samples);
    for (std::size_t n = 0; n < samples; ++n) {
        const auto d = static_cast<double>(samples - n); // its delay once the line is full
        const double x = d >= 987.0 && d < 1387.0 ? d - 487.0 : d;
        fx::push_history(line, static_cast<float>(amplitude * g(x)));
    }
    return line;
}

// The search compares the 8 ms windows themselves (32 reads 12 samples apart at 48 kHz): it
// finds the one place the reference window repeats, at any level the detector hears; a window
// too quiet to judge keeps the expected delay.
TEST(DetuneSplice, TheSearchLandsWhereTheWindowRepeats) {
    const fx::HistoryBuffer other = fx::new_history_buffer(4000);
    // The window energy is about 3e-10 at an amplitude of 1e-5 and grows with its square; the
    // search trusts 1e-8 and more.
    const struct {
        double amplitude;
        bool found;
    } cases[] = {{1.0, true}, {0.01, true}, {1e-4, true}, {4e-5, false}, {1e-5, false}};
    for (const auto& c : cases) {
        const fx::HistoryBuffer line = repeated_window_line(c.amplitude);
        const fx::DetuneReader reader{line, other, 0, 0.0f};
        const double got =
            fx::search_detune_alignment(reader, 880.0, 1150.0, 500.0, 1010.0, 48000.0);
        if (c.found) {
            EXPECT_NEAR(got, 987.0, 0.25) << c.amplitude;
        } else {
            EXPECT_EQ(got, 1010.0) << c.amplitude;
        }
    }
}

TEST(StereoDetune, OffsetGrowsByTheRatioAndJumpsAtTheLimit) {
    fx::StereoDetuneValues v = defaults();
    v[drift_depth] = 0.0;
    fx::StereoDetuneState s = make(v);
    const double sigma = 1.0 - std::exp2(-9.0 / 1200.0);
    EXPECT_NEAR(sigma, 0.0051851, 1e-7);
    const fx::DetuneVoice& a = s.voices[0];
    int jumped = -1;
    for (int n = 0; n < 92000 && jumped < 0; ++n) {
        run(s, 0.0f, 0.0f);
        if (a.fading) {
            jumped = n;
        } else {
            ASSERT_NEAR(a.offset, (n + 1) * sigma, 1e-6) << n;
        }
    }
    EXPECT_EQ(jumped, 91277);
    EXPECT_GE(91277 * sigma, 473.28);
    EXPECT_LT(91276 * sigma, 473.28);
    // A silent line lands on the expected delay: 0.65 of the limit back past the base.
    EXPECT_NEAR(a.offset, -0.65 * 473.28 + sigma, 1e-9);
    EXPECT_NEAR(a.fade_from, 816.0 + 91278 * sigma, 1e-6);
}

TEST(StereoDetune, AStillVoiceFadesToItsNewDelayAndStays) {
    fx::StereoDetuneValues v = defaults();
    v[drift_depth] = 0.0;
    v[voice_a_detune] = 0.0;
    fx::StereoDetuneState s = make(v);
    for (int n = 0; n < 100; ++n) {
        run(s, signal(n, 0), signal(n, 1));
    }
    EXPECT_EQ(s.voices[0].offset, 0.0);
    v[voice_a_delay] = 20.0;
    fx::set_stereo_detune_parameters(s, v);
    run(s, 0.0f, 0.0f);
    EXPECT_TRUE(s.voices[0].fading);
    EXPECT_EQ(s.voices[0].fade_from, 816.0);
    EXPECT_EQ(s.voices[0].base, 960.0);
    for (int n = 1; n < 288; ++n) {
        run(s, 0.0f, 0.0f);
    }
    EXPECT_FALSE(s.voices[0].fading);
    for (int n = 0; n < 5000; ++n) {
        run(s, 0.0f, 0.0f);
        ASSERT_EQ(s.voices[0].offset, 0.0);
        ASSERT_FALSE(s.voices[0].fading);
    }
}

TEST(StereoDetune, LevelsAndVoiceInput) {
    fx::StereoDetuneValues v = defaults();
    v[wet_level] = 0.0;
    fx::StereoDetuneState dry_only = make(v);
    v[dry_level] = 0.0;
    fx::StereoDetuneState silent = make(v);
    for (int n = 0; n < 5000; ++n) {
        ASSERT_EQ(run(dry_only, signal(n, 0), signal(n, 1)),
                  (std::pair{signal(n, 0), signal(n, 1)}));
        const auto [l, r] = run(silent, signal(n, 0), signal(n, 1));
        ASSERT_EQ(l, 0.0f);
        ASSERT_EQ(r, 0.0f);
    }
    fx::StereoDetuneState s = make(defaults());
    fx::StereoDetuneValues w = defaults();
    w[voice_input] = 1.0;
    fx::set_stereo_detune_parameters(s, w);
    run(s, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(s.voice_input, s.c5);
    float before = s.voice_input;
    for (int n = 0; n < 5000; ++n) {
        run(s, 0.0f, 0.0f);
        ASSERT_GE(s.voice_input, before);
        before = s.voice_input;
    }
    // Single-precision steps stall a few millionths short of the target.
    EXPECT_NEAR(s.voice_input, 1.0f, 1e-5f);
}

TEST(StereoDetune, LowCutZeroSwitchesTheFilterOffAndClearsIt) {
    fx::StereoDetuneState s = make(defaults());
    for (int n = 0; n < 1000; ++n) {
        run(s, signal(n, 0), signal(n, 1));
    }
    EXPECT_NE(s.low_cut_filters[0].ic1eq, 0.0);
    fx::StereoDetuneValues v = defaults();
    v[wet_low_cut] = 0.0;
    std::size_t allocations =
        test_support::count_allocations([&] { fx::set_stereo_detune_parameters(s, v); });
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(s.low_cut, 0.0);
    EXPECT_EQ(s.low_cut_filters[0].ic1eq, 0.0);
    EXPECT_EQ(s.low_cut_filters[1].ic2eq, 0.0);
    run(s, 1.0f, 1.0f);
    EXPECT_EQ(s.low_cut_filters[0].ic1eq, 0.0);
}

TEST(StereoDetune, ResetEqualsAFreshDetune) {
    fx::StereoDetuneValues v = defaults();
    v[voice_b_detune] = -31.0;
    fx::StereoDetuneState used = make(v, 44100.0);
    for (int n = 0; n < 60000; ++n) {
        run(used, signal(n, 0), signal(n, 1));
    }
    const std::size_t allocations =
        test_support::count_allocations([&] { fx::reset_stereo_detune(used); });
    EXPECT_EQ(allocations, 0u);
    fx::StereoDetuneState fresh = make(v, 44100.0);
    for (int n = 0; n < 60000; ++n) {
        ASSERT_EQ(run(used, signal(n, 0), signal(n, 1)), run(fresh, signal(n, 0), signal(n, 1)))
            << n;
    }
}

} // namespace
