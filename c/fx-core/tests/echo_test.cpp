/*
 * Checks the stereo echo from its storage plan to its output, mostly by sending an impulse or a
 * test signal through one frame at a time and reading both the samples and the echo's own fields.
 * A layout is planned from capacity and rate, an echo is built on it, and later settings move
 * targets that the processing then glides towards. Whether a frame has already been processed
 * matters: a fresh or reset echo takes a new delay or offset at once, a running one glides.
 * Several tests therefore run a frame before they change anything.
 */
#include "fx/delay/engine.hpp"

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "effect_values.hpp"
#include "test_support/alloc_counter.hpp"

namespace {

using effect_test::signal;

// The plan is dereferenced without a check, so the capacity and rate must be ones that can be
// planned; a capacity of 1e30 ms is not.
fx::Echo make(double capacity_ms, const fx::EchoSettings& settings, double rate = 48000.0) {
    return fx::instantiate_echo(*fx::plan_echo_layout(capacity_ms, rate), settings);
}

/// One frame in, one frame out, with the interposer watching.
std::pair<float, float> run(fx::Echo& echo, float l, float r) {
    // The one-sample spans point at the by-value parameters, so processing overwrites l and r in
    // place and the returned pair is the output frame.
    std::size_t allocations = test_support::count_allocations(
        [&] { fx::process_echo(echo, std::span(&l, 1), std::span(&r, 1)); });
    EXPECT_EQ(allocations, 0u);
    return {l, r};
}

// Leaves nothing but the delayed input in the output: no feedback, fully wet, and a time constant
// of 0 so that delays jump. The delay is given in samples and converted, so 100 samples at 48 kHz
// become about 2.083 ms.
fx::EchoSettings dry_line(double delay_samples, double rate = 48000.0) {
    fx::EchoSettings s;
    s.delay_ms = delay_samples * 1000.0 / rate;
    s.feedback = 0.0;
    s.dry_wet = 1.0;
    s.time_constant_ms = 0.0;
    return s;
}

// The expected lengths are the capacity in samples plus 4: 1400 ms at 48 kHz is 67200 + 4 = 67204.
// A capacity below 1 ms counts as 1 ms, hence 52 for 0.5 ms, and no history is shorter than 16,
// where 1 ms at 8 kHz would give 12.
TEST(Echo, LayoutFromCapacity) {
    const struct {
        double ms, rate;
        std::uint64_t h;
    } cases[] = {{1.0, 48000.0, 52},
                 {0.5, 48000.0, 52},
                 {1.0, 8000.0, 16},
                 {0.0, 500.0, 16},
                 {1400.0, 48000.0, 67204}};
    for (const auto& c : cases) {
        const auto layout = fx::plan_echo_layout(c.ms, c.rate);
        ASSERT_TRUE(layout.has_value()) << c.ms;
        EXPECT_EQ(layout->history_length, c.h) << c.ms << " " << c.rate;
        // Four bytes a sample, in one allocation for each of the two channels.
        EXPECT_EQ(layout->bytes_per_channel, 4 * c.h);
        EXPECT_EQ(layout->total_bytes, 8 * c.h);
        EXPECT_EQ(layout->allocation_count, 2u);
    }
    // The same impossible capacity comes back as a storage error from the planner and as a message
    // from the constructor.
    EXPECT_EQ(fx::plan_echo_layout(1e30, 48000.0).error(), fx::StorageError::capacity_overflow());
    const auto refused = fx::new_echo(1e30, 48000.0);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "echo histories must have an addressable storage layout");
    const auto made = fx::new_echo(1400.0, 48000.0);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->delay, 350.0 * 48.0);
}

TEST(Echo, SettingsAreClampedAndNonFiniteFallsBack) {
    fx::EchoSettings s;
    s.delay_ms = 1000.0; // beyond a 1 ms capacity
    s.feedback = 3.0;
    s.feedback_low_pass = 10.0;
    fx::Echo echo = make(1.0, s);
    // 1000 ms would be 48000 samples, but a 1 ms capacity has H = 52 and so stops at 50.
    EXPECT_EQ(echo.delay, 50.0); // H − 2
    EXPECT_EQ(echo.feedback.current, 0.98);
    // The 10 Hz low-pass is raised to 200 Hz, a coefficient of about 0.0258.
    EXPECT_DOUBLE_EQ(echo.low_pass_coefficient,
                     1.0 - std::exp(-2.0 * std::numbers::pi * 200.0 / 48000.0));
    s.delay_ms = 0.0;
    fx::set_echo_parameters(echo, s);
    // A delay of zero becomes one sample. The target is read here because the change has not been
    // processed yet.
    EXPECT_EQ(echo.delay_target, 1.0);
    s.delay_ms = NAN;
    s.feedback = INFINITY;
    s.dry_wet = NAN;
    fx::Echo defaults = make(1400.0, s);
    EXPECT_EQ(defaults.delay_target, 350.0 * 48.0);
    EXPECT_EQ(defaults.feedback.target, 0.35);
    EXPECT_EQ(defaults.wet.target, 0.25);
}

// A running echo given a non-finite value in any field plays exactly as with that field's
// default: a NaN glide time constant glides over 80 ms like the default and never reaches the
// output as NaN.
TEST(Echo, NonFiniteSettingsOfARunningEchoPlayAsTheirDefaults) {
    const fx::EchoSettings defaults;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        double fx::EchoSettings::*field;
    } fields[] = {
        {"delay", &fx::EchoSettings::delay_ms},
        {"feedback", &fx::EchoSettings::feedback},
        {"dry/wet", &fx::EchoSettings::dry_wet},
        {"feedback low-pass", &fx::EchoSettings::feedback_low_pass},
        {"time constant", &fx::EchoSettings::time_constant_ms},
    };
    for (const auto& f : fields) {
        for (const double bad : {nan, inf, -inf}) {
            fx::EchoSettings start;
            start.delay_ms = 100.0;
            start.feedback = 0.6;
            start.dry_wet = 0.5;
            start.feedback_low_pass = 2000.0;
            start.time_constant_ms = 10.0;
            fx::Echo given = make(1000.0, start);
            fx::Echo reference = make(1000.0, start);
            // These frames fill the histories and set both echoes running, so the change below
            // glides instead of applying at once.
            for (int n = 0; n < 2000; ++n) {
                run(given, signal(n, 0), signal(n, 1));
                run(reference, signal(n, 0), signal(n, 1));
            }
            // The delay moves as well, so that the glide is heard.
            fx::EchoSettings changed = start;
            changed.delay_ms = 200.0;
            // Written after the new delay, so that when the delay is the field under test the bad
            // value replaces the 200 ms.
            changed.*f.field = bad;
            fx::EchoSettings fallback = changed;
            fallback.*f.field = defaults.*f.field;
            fx::set_echo_parameters(given, changed);
            fx::set_echo_parameters(reference, fallback);
            // Going from 100 to 200 ms is 4800 samples, at least 9600 frames at half a sample a
            // frame. With the delay itself bad, the fallback of 350 ms is 12000 samples away and
            // the glide takes up the whole run.
            for (int n = 0; n < 24000; ++n) {
                const auto got = run(given, signal(n, 0), signal(n, 1));
                const auto want = run(reference, signal(n, 0), signal(n, 1));
                // Equality alone would accept the same infinity from both echoes.
                ASSERT_TRUE(std::isfinite(got.first) && std::isfinite(got.second))
                    << f.name << " " << bad << " frame " << n;
                ASSERT_EQ(got, want) << f.name << " " << bad << " frame " << n;
            }
        }
    }
}

TEST(Echo, FractionalDelayReadsBetweenTwoSamples) {
    for (const double d : {1.0, 10.0, 10.25, 37.5}) {
        fx::Echo echo = make(10.0, dry_line(d));
        std::vector<float> out;
        for (int n = 0; n < 60; ++n) {
            out.push_back(run(echo, n == 0 ? 1.0f : 0.0f, 0.0f).first);
        }
        const int m = static_cast<int>(d);
        const double f = d - m;
        for (int n = 0; n < 60; ++n) {
            // The impulse splits linearly over two frames: a delay of 10.25 gives 0.75 at frame 10
            // and 0.25 at frame 11. Whole delays have f = 0 and give a single 1.
            const double want = n == m ? 1.0 - f : (n == m + 1 ? f : 0.0);
            EXPECT_FLOAT_EQ(out[n], static_cast<float>(want)) << d << " " << n;
        }
    }
}

TEST(Echo, PingPongWithMonoFeedAlternatesFromTheLeftLine) {
    fx::EchoSettings s = dry_line(100.0);
    s.feedback = 0.5;
    s.ping_pong = true;
    for (const int input_channel : {0, 1}) {
        fx::Echo echo = make(50.0, s);
        echo.mono_feed = true;
        std::vector<float> l;
        std::vector<float> r;
        for (int n = 0; n < 500; ++n) {
            const float x = n == 0 ? 1.0f : 0.0f;
            const auto out =
                run(echo, input_channel == 0 ? x : 0.0f, input_channel == 1 ? x : 0.0f);
            if (n == 0) {
                // The mono feed is the mean of both inputs, (1 + 0) / 2 = 0.5, written to the left
                // line whichever channel carried the impulse.
                EXPECT_EQ(echo.left.samples[0], 0.5f);
                EXPECT_EQ(echo.right.samples[0], 0.0f);
            }
            l.push_back(out.first);
            r.push_back(out.second);
        }
        // Energy per delay period: the echoes take turns, left first.
        for (int period = 1; period <= 4; ++period) {
            // Period 1 covers frames 100 to 199, period 2 frames 200 to 299. Summing over the
            // whole period still counts an echo that the feedback path has spread over several
            // frames.
            double el = 0.0;
            double er = 0.0;
            for (int n = period * 100; n < period * 100 + 100; ++n) {
                el += l[n] * l[n];
                er += r[n] * r[n];
            }
            if (period % 2 == 1) {
                EXPECT_GT(el, 0.0) << period;
                EXPECT_EQ(er, 0.0) << period;
            } else {
                EXPECT_EQ(el, 0.0) << period;
                EXPECT_GT(er, 0.0) << period;
            }
        }
        EXPECT_EQ(l[100], 0.5f);
    }
}

TEST(Echo, DelayChangesGlideAtMostHalfASamplePerFrame) {
    fx::EchoSettings s = dry_line(100.0);
    s.time_constant_ms = 10.0; // steep enough for the half-sample limit to bind
    fx::Echo echo = make(50.0, s);
    // One processed frame makes the echo running; without it the new delay would apply at once and
    // there would be no glide to measure.
    run(echo, 0.0f, 0.0f);
    s.delay_ms = 2000.0 / 48.0;
    std::size_t allocations =
        test_support::count_allocations([&] { fx::set_echo_parameters(echo, s); });
    EXPECT_EQ(allocations, 0u);
    // Setting parameters moves the target only; the delay itself changes in processing.
    EXPECT_EQ(echo.delay, 100.0);
    double before = echo.delay;
    double largest = 0.0;
    for (int n = 0; n < 20000; ++n) {
        run(echo, signal(n, 0), signal(n, 1));
        largest = std::max(largest, std::abs(echo.delay - before));
        before = echo.delay;
    }
    // 10 ms are 480 frames, so an unlimited exponential glide over 1900 samples would start near 4
    // samples a frame. The limit makes it at least 3800 frames long, and the rest of the 20000 let
    // it settle.
    EXPECT_EQ(largest, 0.5);
    EXPECT_NEAR(echo.delay, 2000.0, 1e-6);
    // A time constant of 0 jumps at once.
    s.delay_ms = 300.0 / 48.0;
    s.time_constant_ms = 0.0;
    fx::set_echo_parameters(echo, s);
    run(echo, 0.0f, 0.0f);
    EXPECT_EQ(echo.delay, 300.0);
}

TEST(Echo, OffsetDelaysOneChannelAndGlidesOnceRunning) {
    fx::Echo echo = make(50.0, dry_line(100.0));
    fx::set_echo_offset(echo, 1.0); // 48 samples later on the right
    std::vector<float> l;
    std::vector<float> r;
    for (int n = 0; n < 200; ++n) {
        const auto out = run(echo, n == 0 ? 1.0f : 0.0f, n == 0 ? 1.0f : 0.0f);
        l.push_back(out.first);
        r.push_back(out.second);
    }
    EXPECT_EQ(l[100], 1.0f);
    // The offset was set before the first frame and so holds from the start: 100 + 48 = 148.
    EXPECT_EQ(r[148], 1.0f);
    fx::set_echo_offset(echo, NAN);
    // A NaN offset leaves the earlier target of 48 samples in place.
    EXPECT_EQ(echo.offset_target, 48.0);
    fx::set_echo_offset(echo, -500.0); // clamped to −100 ms, reached a quarter sample at a time
    EXPECT_EQ(echo.offset_target, -4800.0);
    run(echo, 0.0f, 0.0f);
    EXPECT_EQ(echo.offset, 47.75);
}

TEST(Echo, ResetGivesExactSilenceAndTheNextDelayAppliesAtOnce) {
    fx::EchoSettings s;
    s.feedback = 0.9;
    fx::Echo echo = make(1400.0, s);
    fx::set_echo_offset(echo, 20.0);
    for (int n = 0; n < 30000; ++n) {
        run(echo, signal(n, 0), signal(n, 1));
    }
    std::size_t allocations = test_support::count_allocations([&] { fx::reset_echo(echo); });
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(echo.left.nonzero_count, 0u);
    s.delay_ms = 100.0;
    fx::configure_echo(echo, {100.0f, 0.9f, 0.25f, 4500.0f, 80.0f, false});
    // The configured time constant is 80 ms, yet 100 ms × 48 = 4800 samples is reached without a
    // frame, because the reset echo no longer counts as running.
    EXPECT_EQ(echo.delay, 4800.0);
    // The run is longer than the 4800-sample delay, so anything left in the histories where the
    // echo reads would be heard.
    for (int n = 0; n < 20000; ++n) {
        ASSERT_EQ(run(echo, 0.0f, 0.0f), (std::pair{0.0f, 0.0f})) << n;
    }
}

TEST(Echo, ConfigureImmediatelySnapsWhileConfigureGlides) {
    fx::Echo echo = make(1400.0, {});
    run(echo, 0.0f, 0.0f);
    fx::configure_echo(echo, {100.0f, 0.5f, 1.0f, 4500.0f, 80.0f, true});
    // Gliding values still stand at their old place until frames are processed, here the default
    // 0.35, while the ping-pong switch takes effect immediately.
    EXPECT_EQ(echo.feedback.current, 0.35);
    EXPECT_TRUE(echo.ping_pong);
    fx::configure_echo_immediately(echo, {100.0f, 0.5f, 1.0f, 4500.0f, 80.0f, true});
    EXPECT_EQ(echo.feedback.current, 0.5);
    EXPECT_EQ(echo.wet.current, 1.0);
    EXPECT_EQ(echo.delay, 4800.0);
}

TEST(Echo, RunsAreBitIdentical) {
    fx::EchoSettings s;
    s.feedback = 0.7;
    s.ping_pong = true;
    fx::Echo a = make(200.0, s);
    fx::Echo b = make(200.0, s);
    // The default 350 ms does not fit a 200 ms capacity and is cut to about 9600 samples, so 20000
    // frames take the signal round the crossed feedback path twice.
    for (int n = 0; n < 20000; ++n) {
        ASSERT_EQ(run(a, signal(n, 0), signal(n, 1)), run(b, signal(n, 0), signal(n, 1)));
    }
}

} // namespace
