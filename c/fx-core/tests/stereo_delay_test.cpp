/*
 * Checks the stereo delay by feeding it samples one frame at a time and comparing outputs and
 * internal state with values worked out by hand. A test takes the default values, overwrites some
 * slots, builds a state from them and then calls the process function in a loop. The tempo goes in
 * with every frame, while changed values arrive through the setter between frames. Many checks use
 * exact float equality, so even a rounding change in the signal path can fail them.
 */
#include "fx/delay/stereo_delay.hpp"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "effect_values.hpp"
#include "test_support/alloc_counter.hpp"

namespace {

using effect_test::signal;

// Slots in the values array. The enum is unscoped so that a name can index the array without a
// cast; slot 3 has no name here, and the tests leave it at its default.
enum : std::size_t {
    left_ms = 0,
    right_ms = 1,
    feedback = 2,
    low_cut = 4,
    high_cut = 5,
    mod_rate = 6,
    mod_depth = 7,
    right_phase = 8,
    duck_depth = 9,
    duck_recovery = 10,
    width = 11,
    dry_wet = 12,
    left_beats = 13,
    right_beats = 14,
};

// Returns a new array on each call, so a test can overwrite slots without affecting another.
fx::StereoDelayValues defaults() {
    return effect_test::defaults<fx::stereo_delay_parameter_count>(fx::EffectNodeKind::StereoDelay);
}

// Dereferences the planned layout without checking it, so the rate must be one the planner
// accepts. A rate such as 1e300 yields an error instead and must not be passed here.
fx::StereoDelayState make(const fx::StereoDelayValues& v, double rate = 48000.0) {
    return fx::instantiate_stereo_delay(*fx::plan_stereo_delay_layout(rate), v);
}

TEST(StereoDelay, LayoutHoldsTwoSecondsAndTheModulation) {
    const auto layout = fx::plan_stereo_delay_layout(48000.0);
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->lengths, (std::array<std::uint64_t, 2>{96291, 96291}));
    // A rate too large for the storage comes back as an error value, before anything is
    // instantiated.
    EXPECT_EQ(fx::plan_stereo_delay_layout(1e300).error(), fx::StorageError::capacity_overflow());
}

// Both delays are whole numbers of samples, which is what allows exact comparison: an interpolated
// read between samples would not return the input bit for bit. The cuts stay at their defaults, so
// the match also shows that the first repeat is not filtered.
TEST(StereoDelay, WithoutFeedbackOrModulationTheWetIsTheDelayedInput) {
    fx::StereoDelayValues v = defaults();
    v[feedback] = 0.0;
    v[mod_depth] = 0.0;
    v[dry_wet] = 1.0;
    v[left_ms] = 2.0;  // 96 samples
    v[right_ms] = 3.5; // 168 samples
    fx::StereoDelayState s = make(v);
    std::vector<float> l;
    std::vector<float> r;
    for (int n = 0; n < 400; ++n) {
        l.push_back(signal(n, 0));
        r.push_back(signal(n, 1));
        const auto [a, b] = fx::process_stereo_delay(s, l.back(), r.back(), 120.0);
        // Until the delay has elapsed the line still holds its initial zeros. Frame 96 is the
        // first to return l[0], and on the right frame 168 returns r[0]; the unequal times would
        // expose swapped channels.
        ASSERT_EQ(a, n < 96 ? 0.0f : l[n - 96]) << n;
        ASSERT_EQ(b, n < 168 ? 0.0f : r[n - 168]) << n;
    }
}

TEST(StereoDelay, DryWetZeroIsExactAndTheLinesStillFill) {
    fx::StereoDelayValues v = defaults();
    v[dry_wet] = 0.0;
    fx::StereoDelayState s = make(v);
    for (int n = 0; n < 1000; ++n) {
        const auto out = fx::process_stereo_delay(s, signal(n, 0), signal(n, 1), 120.0);
        ASSERT_EQ(out, (std::pair{signal(n, 0), signal(n, 1)}));
    }
    // Well before the first repeat the lines hold the input itself.
    for (int k = 1; k < 900; k += 97) {
        // After 1000 pushes the newest sample, n = 999, sits at delay 1, so delay k holds input
        // 1000 - k; k = 98 reads n = 902. Whole delays make the cubic read return the stored
        // sample itself.
        EXPECT_EQ(fx::read_history_cubic(s.left, k), signal(1000 - k, 0)) << k;
        EXPECT_EQ(fx::read_history_cubic(s.right, k), signal(1000 - k, 1)) << k;
    }
}

// A time in beats lasts beats × 60000 / tempo ms: half a beat at 90 is 333.3 ms. Four beats at 40
// would be 6000 ms and are held at the 2000 ms limit, and 0 beats falls back to the time in ms,
// 340 by default.
TEST(StereoDelay, TimesInBeatsFollowTheTempo) {
    const struct {
        double beats, tempo, ms;
    } cases[] = {{1.0, 120.0, 500.0},
                 {4.0, 40.0, 2000.0},
                 {0.5, 90.0, 1000.0 / 3.0},
                 {2.0, 300.0, 400.0},
                 {0.0, 120.0, 340.0}};
    for (const auto& c : cases) {
        fx::StereoDelayValues v = defaults();
        v[left_beats] = c.beats;
        v[right_beats] = c.beats;
        fx::StereoDelayState s = make(v);
        // The tempo is only known once a frame is processed, so one silent frame is needed before
        // the delay time can be read.
        fx::process_stereo_delay(s, 0.0f, 0.0f, c.tempo);
        EXPECT_NEAR(s.left_fade.current, c.ms * 48.0, 1e-9) << c.beats << " at " << c.tempo;
        // A step equal to the duration means that no fade is running: the first frame takes its
        // time at once instead of fading towards it.
        EXPECT_EQ(s.left_fade.step, s.left_fade.duration);
    }
}

TEST(StereoDelay, TimeChangeFadesAndFurtherChangesWait) {
    for (const double rate : {48000.0, 44100.0}) {
        // 24 ms is 1152 frames at 48 kHz; at 44.1 kHz it is 1058.4, rounded to 1058.
        const auto duration = static_cast<std::uint64_t>(std::round(0.024 * rate));
        fx::StereoDelayValues v = defaults();
        fx::StereoDelayState s = make(v, rate);
        EXPECT_EQ(s.fade_duration, duration);
        // Plays a frame at the default time first, so that the change below has a settled delay to
        // fade away from.
        fx::process_stereo_delay(s, 0.1f, 0.1f, 120.0);
        v[left_ms] = 500.0;
        fx::set_stereo_delay_parameters(s, v);
        fx::process_stereo_delay(s, 0.1f, 0.1f, 120.0);
        EXPECT_DOUBLE_EQ(s.left_fade.previous, 340.0 * rate * 0.001);
        EXPECT_DOUBLE_EQ(s.left_fade.current, 500.0 * rate * 0.001);
        // Asks for 800 ms while the fade to 500 ms is running. The request has to wait, because a
        // fade in progress keeps its target.
        v[left_ms] = 800.0;
        fx::set_stereo_delay_parameters(s, v);
        // The frame that began the fade was its first step, so duration - 1 more complete it: 1 +
        // 1151 = 1152 at 48 kHz.
        for (std::uint64_t i = 1; i < duration; ++i) {
            fx::process_stereo_delay(s, 0.1f, 0.1f, 120.0);
            ASSERT_DOUBLE_EQ(s.left_fade.current, 500.0 * rate * 0.001) << i;
        }
        EXPECT_EQ(s.left_fade.step, duration);
        // The first frame after the completed fade picks up the waiting 800 ms.
        fx::process_stereo_delay(s, 0.1f, 0.1f, 120.0);
        EXPECT_DOUBLE_EQ(s.left_fade.current, 800.0 * rate * 0.001);
        EXPECT_EQ(s.right_fade.step, s.right_fade.duration); // the right line never moved
    }
}

TEST(StereoDelay, WidthDuckingAndLowCut) {
    fx::StereoDelayValues v = defaults();
    v[width] = 0.0;
    v[dry_wet] = 1.0;
    fx::StereoDelayState s = make(v);
    // The run must outlast the 340 ms delay, 16320 frames, or it would compare nothing but
    // silence.
    for (int n = 0; n < 30000; ++n) {
        const auto [l, r] = fx::process_stereo_delay(s, signal(n, 0), signal(n, 1), 120.0);
        ASSERT_EQ(l, r) << n;
    }
    EXPECT_EQ(s.ducking_factor, 0.0f);
    v[duck_depth] = 30.0;
    v[low_cut] = 0.0;
    fx::set_stereo_delay_parameters(s, v);
    // The wet gain is 1 / (envelope × factor + 1). For 30 dB the factor is 10^(30/20) - 1 = 30.62,
    // so an envelope of 1 gives 1 / 31.62.
    EXPECT_FLOAT_EQ(s.ducking_factor, static_cast<float>(std::pow(10.0, 1.5) - 1.0));
    EXPECT_EQ(s.low_cut, 0.0f);
    fx::process_stereo_delay(s, 0.5f, 0.5f, 120.0);
    // With the low cut off, the filter memory must read exactly zero even after a non-zero frame.
    EXPECT_EQ(s.low_cut_state, (std::array<float, 2>{0.0f, 0.0f}));
    // Full-scale input drives the envelope to 1: the wet path is 30 dB down.
    for (int n = 0; n < 20000; ++n) {
        // The two sides have opposite signs, so their sum is zero; an envelope that followed the
        // plain sum would never rise.
        fx::process_stereo_delay(s, 1.0f, -1.0f, 120.0);
    }
    EXPECT_NEAR(20.0 * std::log10(1.0 / (s.ducking_envelope * s.ducking_factor + 1.0)), -30.0,
                1e-3);
}

TEST(StereoDelay, FeedbackLowCutThinsTheRepeatsOfALowTone) {
    // 100 ms of a 50 Hz tone, then silence: the repeats a second later still carry it with the
    // low cut off, and have lost nearly all of it with a 500 Hz low cut.
    auto late_repeats = [](double cut_hz) {
        fx::StereoDelayValues v = defaults();
        v[dry_wet] = 1.0;
        v[mod_depth] = 0.0;
        v[low_cut] = cut_hz;
        fx::StereoDelayState s = make(v);
        // One-pole coefficient for the cutoff: 500 Hz at 48 kHz gives 1 - exp(-0.06545) = 0.0634,
        // and 0 Hz stands for off.
        const float expected =
            cut_hz == 0.0
                ? 0.0f
                : static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * cut_hz / 48000.0));
        EXPECT_FLOAT_EQ(s.low_cut, expected) << cut_hz;
        double sum = 0.0;
        for (int n = 0; n < 96000; ++n) {
            const float x = n < 4800 ? 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi *
                                                                          50.0 * n / 48000.0))
                                     : 0.0f;
            const auto [l, r] = fx::process_stereo_delay(s, x, x, 120.0);
            // Only the second second is summed. At 340 ms a third trip through the line starts at
            // frame 48960, so what is measured has been through the feedback path.
            if (n >= 48000)
                sum += double{l} * l + double{r} * r;
        }
        // 48000 frames of two channels make 96000 values, so this is their RMS level.
        return std::sqrt(sum / 96000.0);
    };
    const double open = late_repeats(0.0);
    const double cut = late_repeats(500.0);
    // Guards the ratio below, which would say nothing if the repeats had already died away.
    EXPECT_GT(open, 1e-3);
    EXPECT_LT(cut, 0.1 * open);

    // Moving only the low cut later takes effect too.
    fx::StereoDelayValues v = defaults();
    v[low_cut] = 0.0;
    fx::StereoDelayState s = make(v);
    v[low_cut] = 500.0;
    fx::set_stereo_delay_parameters(s, v);
    EXPECT_GT(s.low_cut, 0.06f);
}

TEST(StereoDelay, RightRepeatsModulationLeadsTheLeftByThePhaseInDegrees) {
    // A ramp through equal 100 ms lines: each output is the ramp read back at the modulated delay,
    // so the modulation offset of each side can be read off its repeats. A 4 Hz modulation has a
    // 12000-sample period, so a right phase of p degrees is the left's sweep p/360 of it earlier.
    constexpr double slope = 1e-5;
    constexpr int base = 4800;
    constexpr int period = 12000;
    const struct {
        double degrees;
        int lead;
    } cases[] = {{0.0, 0}, {45.0, 1500}, {90.0, 3000}, {180.0, 6000}};
    for (const auto& c : cases) {
        fx::StereoDelayValues v = defaults();
        v[left_ms] = 100.0;
        v[right_ms] = 100.0;
        v[feedback] = 0.0;
        v[mod_rate] = 4.0;
        v[mod_depth] = 2.0; // 96 samples
        v[right_phase] = c.degrees;
        v[dry_wet] = 1.0;
        fx::StereoDelayState s = make(v);
        std::vector<double> left;
        std::vector<double> right;
        // Two periods are recorded after the base because the comparison looks up to 6000 frames
        // ahead, to index 22799 of 28800.
        for (int n = 0; n < base + 2 * period; ++n) {
            const auto x = static_cast<float>(slope * n);
            const auto [l, r] = fx::process_stereo_delay(s, x, x, 120.0);
            // The ramp read at delay d gives slope × (n - d), so l / slope is n - d and this
            // leaves d - base, the modulation offset in samples.
            left.push_back(n - base - l / slope);
            right.push_back(n - base - r / slope);
        }
        double swing = 0.0;
        // The longest delay is 4896 samples, so from frame 5000 each read falls on the ramp and
        // not on the silence before it.
        for (int n = base + 200; n < base + period; ++n) {
            swing = std::max(swing, std::fabs(left[static_cast<std::size_t>(n)]));
            ASSERT_NEAR(right[static_cast<std::size_t>(n)],
                        left[static_cast<std::size_t>(n + c.lead)], 0.05)
                << c.degrees << "° at " << n;
        }
        EXPECT_NEAR(swing, 96.0, 0.05) << c.degrees;
    }
}

// The modulation's cycle position steps by rate / fs a frame and wraps back into [0, 1) at
// the end of every cycle, so it stays exact however long the delay plays.
TEST(StereoDelay, ModulationPhaseStepsByTheRateAndWrapsEachCycle) {
    for (const double rate : {4.0, 0.5}) {
        fx::StereoDelayValues v = defaults();
        v[mod_rate] = rate;
        v[mod_depth] = 2.0;
        fx::StereoDelayState s = make(v);
        const double step = rate / 48000.0;
        // At 4 Hz this is 36000 + 7 frames. The extra seven carry the phase clear of the third
        // wrap, which rounding could otherwise shift past the last frame.
        const int frames = static_cast<int>(3.0 / step) + 7; // three cycles and a bit
        int wraps = 0;
        double previous = s.lfo_phase;
        for (int n = 1; n <= frames; ++n) {
            (void)fx::process_stereo_delay(s, 0.1f, -0.1f, 120.0);
            ASSERT_GE(s.lfo_phase, 0.0) << rate << " " << n;
            ASSERT_LT(s.lfo_phase, 1.0) << rate << " " << n;
            // The phase only moves forward, so a drop can only be a wrap.
            if (s.lfo_phase < previous) {
                ++wraps;
            }
            previous = s.lfo_phase;
        }
        EXPECT_EQ(wraps, 3) << rate;
        EXPECT_NEAR(s.lfo_phase, std::fmod(frames * step, 1.0), 1e-9) << rate;
    }
}

TEST(StereoDelay, ResetEqualsAFreshDelayAndNothingAllocates) {
    fx::StereoDelayValues v = defaults();
    v[left_beats] = 0.75;
    v[dry_wet] = 0.6;
    fx::StereoDelayState used = make(v);
    const fx::StereoDelayState fresh_copy = make(v);
    fx::StereoDelayState fresh = fresh_copy;
    // The states are built outside the counted lambda; processing, setting values and resetting
    // are what must not allocate.
    const std::size_t allocations = test_support::count_allocations([&] {
        for (int n = 0; n < 5000; ++n) {
            fx::process_stereo_delay(used, signal(n, 0), signal(n, 1), 97.0);
        }
        fx::set_stereo_delay_parameters(used, v);
        fx::reset_stereo_delay(used);
    });
    EXPECT_EQ(allocations, 0u);
    for (int n = 0; n < 40000; ++n) {
        // The channels are swapped and the tempo moves from 97 to 133, which takes the left time
        // from about 464 to 338 ms. A reset that kept old samples, or faded from the old time,
        // would differ from the fresh delay.
        ASSERT_EQ(fx::process_stereo_delay(used, signal(n, 1), signal(n, 0), 133.0),
                  fx::process_stereo_delay(fresh, signal(n, 1), signal(n, 0), 133.0))
            << n;
    }
}

// A delay given new values before it plays sounds exactly like one made with them: every
// control that a change recomputes (cuts, right phase, ducking depth and recovery) is heard.
TEST(StereoDelay, ValuesChangedBeforePlayingSoundAsIfMadeWithThem) {
    const struct {
        const char* name;
        std::size_t slot;
        double value;
    } cases[] = {{"low cut", low_cut, 400.0},
                 {"high cut", high_cut, 1500.0},
                 {"right phase", right_phase, 120.0},
                 {"duck depth", duck_depth, 24.0},
                 {"duck recovery", duck_recovery, 40.0}};
    for (const auto& c : cases) {
        fx::StereoDelayValues v = defaults();
        v[left_ms] = 20.0;
        v[right_ms] = 30.0;
        v[mod_depth] = 2.0;
        v[mod_rate] = 3.0;
        // Ducking is already on in the base values, since a change of recovery could not be heard
        // without it.
        v[duck_depth] = 12.0;
        v[dry_wet] = 1.0;
        // Keeps the old values as a control: the case must sound different from this one, or the
        // equality check would pass for a setting with no effect.
        fx::StereoDelayState unchanged = make(v);
        fx::StereoDelayState changed = make(v);
        v[c.slot] = c.value;
        fx::set_stereo_delay_parameters(changed, v);
        fx::StereoDelayState made = make(v);
        // Loud bursts with gaps, so that the ducking both closes and recovers.
        bool heard = false;
        for (int n = 0; n < 24000; ++n) {
            const float gate = (n / 3000) % 2 == 0 ? 1.6f : 0.0f;
            const float l = gate * signal(n, 0);
            const float r = gate * signal(n, 1);
            const auto want = fx::process_stereo_delay(made, l, r, 120.0);
            ASSERT_EQ(fx::process_stereo_delay(changed, l, r, 120.0), want)
                << c.name << " frame " << n;
            // Once a difference is found the short circuit stops feeding the unchanged delay. Its
            // state then falls behind, which is harmless because a single difference is enough.
            heard = heard || fx::process_stereo_delay(unchanged, l, r, 120.0) != want;
        }
        EXPECT_TRUE(heard) << c.name;
    }
}

} // namespace
