#include "fx/gate/noise_gate.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/alloc_counter.hpp"

namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

float db(float value) {
    return std::pow(10.0f, value / 20.0f);
}

// Processes `count` copies of one sample, one sample per block, returning the last output.
float run(fx::NoiseGate& gate, float x, int count) {
    float y = 0.0f;
    for (int n = 0; n < count; ++n) {
        y = x;
        fx::process_gate_block(gate, {&y, 1});
    }
    return y;
}

TEST(NoiseGate, ConfigureClampsInPlaceAndDerives) {
    fx::NoiseGate gate = fx::new_gate(nan);
    EXPECT_EQ(gate.sample_rate, 1000.0f);
    gate = fx::new_gate(48000.0f);
    fx::NoiseGateSettings s{nan, 30.0f, -1.0f, 5000.0f, nan, 200.0f, 0.0f};
    fx::configure_gate(gate, s);
    const fx::NoiseGateSettings expected{-50.0f, 24.0f, 0.0f, 2000.0f, 80.0f, 120.0f, 0.1f};
    EXPECT_EQ(s.threshold_db, expected.threshold_db);
    EXPECT_EQ(s.hysteresis_db, expected.hysteresis_db);
    EXPECT_EQ(s.attack_ms, expected.attack_ms);
    EXPECT_EQ(s.hold_ms, expected.hold_ms);
    EXPECT_EQ(s.release_ms, expected.release_ms);
    EXPECT_EQ(s.range_db, expected.range_db);
    EXPECT_EQ(s.detector_decay_ms, expected.detector_decay_ms);
    EXPECT_EQ(gate.hold_length, 96000u);
    EXPECT_EQ(gate.attack_coefficient, 1.0f);
    EXPECT_EQ(gate.floor_gain, 0.0f);
    EXPECT_EQ(gate.fade_step, 1.0f / 3840.0f);
    EXPECT_FLOAT_EQ(gate.close_level, db(-74.0f));
}

TEST(NoiseGate, HysteresisKeepsEitherState) {
    fx::NoiseGate open = fx::new_gate(48000.0f);
    (void)run(open, 0.5f, 10);
    ASSERT_TRUE(open.open);
    EXPECT_EQ(run(open, db(-52.0f), 48000), db(-52.0f));
    EXPECT_TRUE(open.open);
    EXPECT_EQ(open.gain, 1.0f);

    fx::NoiseGate closed = fx::new_gate(48000.0f);
    (void)run(closed, db(-52.0f), 4 * 48000);
    EXPECT_FALSE(closed.open);
    EXPECT_NEAR(closed.gain, db(-80.0f), 1e-6f);
}

TEST(NoiseGate, HoldKeepsTheGainOpenFor960Samples) {
    fx::NoiseGate gate = fx::new_gate(48000.0f); // hold 20 ms
    (void)run(gate, 0.5f, 100);
    int held = 0;
    for (int n = 0; n < 48000; ++n) {
        (void)run(gate, 0.0f, 1);
        if (gate.level < gate.close_level) {
            if (gate.gain != 1.0f) {
                break;
            }
            ++held;
        }
    }
    EXPECT_EQ(held, 960);
}

// The fade lasts the release time in whole frames; a release shorter than half a frame cuts to
// silence on the first frame below the close level.
TEST(NoiseGate, FullRangeFadesInAStraightLineToExactlyZero) {
    const struct {
        float release_ms;
        float frames;
    } cases[] = {{80.0f, 3840.0f}, {1.0f, 48.0f}, {0.0f, 1.0f}, {0.01f, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.release_ms);
        fx::NoiseGate gate = fx::new_gate(48000.0f);
        fx::NoiseGateSettings s;
        s.range_db = 120.0f;
        s.hold_ms = 0.0f;
        s.release_ms = c.release_ms;
        fx::configure_gate(gate, s);
        (void)run(gate, 0.5f, 100);
        // Wait until the detector falls below the close level; then the fade starts.
        while (gate.gain == 1.0f) {
            (void)run(gate, 0.0f, 1);
        }
        std::vector<float> gains{gate.gain};
        EXPECT_NEAR(gains[0], 1.0f - 1.0f / c.frames, 1e-6f);
        for (int n = 0; n < 4000; ++n) {
            (void)run(gate, 0.0f, 1);
            gains.push_back(gate.gain);
        }
        for (std::size_t i = 1; i < gains.size() && gains[i] > 0.0f; ++i) {
            ASSERT_NEAR(gains[i - 1] - gains[i], 1.0f / c.frames, 1e-6f) << i;
        }
        EXPECT_EQ(gains.back(), 0.0f);
        EXPECT_EQ(run(gate, 1e-5f, 10), 0.0f);
    }
}

TEST(NoiseGate, AttackZeroOpensOnTheFirstSampleAtTheThreshold) {
    fx::NoiseGate gate = fx::new_gate(48000.0f);
    fx::NoiseGateSettings s;
    s.attack_ms = 0.0f;
    fx::configure_gate(gate, s);
    (void)run(gate, 0.0f, 48000);
    ASSERT_LT(gate.gain, 0.001f);
    const float x = gate.open_level;
    EXPECT_EQ(run(gate, x, 1), x);
    EXPECT_EQ(gate.gain, 1.0f);
}

TEST(NoiseGate, NonFiniteSamplesNeverOpenIt) {
    fx::NoiseGate gate = fx::new_gate(48000.0f);
    std::vector<float> block(4800, nan);
    block[7] = std::numeric_limits<float>::infinity();
    const std::size_t allocations =
        test_support::count_allocations([&] { fx::process_gate_block(gate, block); });
    EXPECT_EQ(allocations, 0u);
    EXPECT_FALSE(gate.open);
    EXPECT_EQ(gate.level, 0.0f);
    EXPECT_LT(gate.gain, 1.0f);
}

TEST(NoiseGate, BlockEqualsSampleBySampleAndResetEqualsFresh) {
    std::vector<float> signal(9600);
    for (std::size_t i = 0; i < signal.size(); ++i) {
        signal[i] = (i / 1200) % 2 ? 0.0f : 0.3f * std::sin(0.05f * static_cast<float>(i));
    }
    fx::NoiseGate used = fx::new_gate(48000.0f);
    std::vector<float> block = signal;
    fx::process_gate_block(used, block);
    const std::size_t allocations = test_support::count_allocations([&] {
        fx::reset_gate(used);
        fx::process_gate_block(used, std::span<float>{});
    });
    EXPECT_EQ(allocations, 0u);
    fx::NoiseGate fresh = fx::new_gate(48000.0f);
    std::vector<float> again = signal;
    fx::process_gate_block(used, again);
    for (std::size_t i = 0; i < signal.size(); ++i) {
        float y = signal[i];
        fx::process_gate_block(fresh, {&y, 1});
        ASSERT_EQ(y, again[i]) << i;
        ASSERT_EQ(block[i], again[i]) << i;
    }
}

// Opening and closing are one-pole glides: after one time constant the gain has covered
// 1 − 1/e of the way to its target, not all of it at once.
TEST(NoiseGate, AttackAndReleaseGlideWithTheirTimeConstants) {
    const float e = std::exp(-1.0f);
    fx::NoiseGate gate = fx::new_gate(48000.0f); // attack 1 ms, release 80 ms, floor −80 dB
    (void)run(gate, 0.0f, 4 * 48000);
    const float floor_gain = gate.gain;
    ASSERT_NEAR(floor_gain, db(-80.0f), 1e-6f);

    // A loud note opens it: 48 samples (1 ms) later the gain is 1 − (1 − floor)/e.
    const float loud = 0.5f;
    const float first = run(gate, loud, 1);
    EXPECT_NEAR(first / loud, floor_gain + (1.0f - floor_gain) * (1.0f - std::exp(-1.0f / 48.0f)),
                1e-5f);
    EXPECT_NEAR(run(gate, loud, 47) / loud, 1.0f - (1.0f - floor_gain) * e, 1e-3f);
    (void)run(gate, loud, 4800);
    const float open = gate.gain;
    ASSERT_NEAR(open, 1.0f, 1e-5f);

    // A quiet tail below the close level: once the detector has fallen and the hold has run
    // out the gain turns down, and 3840 samples (80 ms) later it is floor + (open − floor)/e.
    const float quiet = db(-60.0f);
    float previous = 0.0f;
    float ratio = open;
    int frames = 0;
    while (ratio >= previous && frames < 48000) {
        previous = ratio;
        ratio = run(gate, quiet, 1) / quiet;
        ++frames;
    }
    ASSERT_LT(frames, 48000);
    EXPECT_GT(frames, 960) << "not before the hold has passed";
    EXPECT_GT(ratio, 0.999f) << "the release starts gently";
    EXPECT_NEAR(run(gate, quiet, 3839) / quiet, floor_gain + (open - floor_gain) * e, 1e-3f);
}

} // namespace
