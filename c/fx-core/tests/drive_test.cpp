#include "fx/distortion/drive.hpp"
#include "fx/modulation/phasers.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "test_support/alloc_counter.hpp"

namespace {

TEST(Drive, Curves) {
    const struct {
        std::uint8_t curve;
        float drive_db;
        float x;
        float want;
    } cases[] = {
        {0, 0.0f, 1.0f, 2.0f / 3.0f}, // full scale
        {0, 0.0f, -0.5f, -0.5f + 0.125f / 3.0f},
        {9, 0.0f, 1.0f, 2.0f / 3.0f}, // unknown curves are the cubic
        {1, 0.0f, 0.5f, std::tanh(0.5f)},
        {1, 60.0f, 1.0f, std::tanh(3.0f)}, // clamped to ±3 before the curve
        {2, 0.0f, 1.7f, 1.0f},
        {2, 0.0f, -0.25f, -0.25f},
        {3, 0.0f, 0.5f, 1.0f - std::exp(-1.0f)},
        {3, 0.0f, -0.5f, std::exp(-1.0f) - 1.0f},
    };
    for (const auto& c : cases) {
        const fx::DriveState state{std::pow(10.0f, c.drive_db / 20.0f), 1.0f, c.curve};
        EXPECT_FLOAT_EQ(fx::process_drive(state, c.x), c.want)
            << static_cast<int>(c.curve) << " " << c.x;
    }
    // Inputs past the ±3 clamp all give the same output, times the output gain.
    const fx::DriveState loud{1.0f, 2.5f, 1};
    EXPECT_EQ(fx::process_drive(loud, 3.0f), fx::process_drive(loud, 40.0f));
    EXPECT_FLOAT_EQ(fx::process_drive(loud, 5.0f), 2.5f * std::tanh(3.0f));
}

TEST(SlewSaturator, FollowsSmallStepsAndLimitsLargeOnes) {
    fx::SlewSaturator s{1.0f, 0.5f, 0.0f};
    // A step of at most 0.001 is followed exactly.
    EXPECT_FLOAT_EQ(fx::process_slew_saturator(s, 0.0008f),
                    0.8f * (0.9f * std::tanh(0.0008f) + 0.1f * 0.0008f));
    EXPECT_EQ(s.state, 0.0008f);
    // A rising step of 1 moves by 1.5·d/(2d + 1) = 0.5 (asymmetry 0.5), a falling one by 0.5·d/3.
    s.state = 0.0f;
    (void)fx::process_slew_saturator(s, 1.0f);
    EXPECT_FLOAT_EQ(s.state, 0.5f);
    s.state = 0.0f;
    (void)fx::process_slew_saturator(s, -1.0f);
    EXPECT_FLOAT_EQ(s.state, -0.5f / 3.0f);
}

TEST(Phaser, MixZeroIsTheInputAndDepthZeroRestsAt1100Hz) {
    fx::PhaserHalf dry = fx::new_phaser_half(6, 48000.0f);
    dry.mix = 0.0f;
    for (int n = 0; n < 1000; ++n) {
        const float x = static_cast<float>(std::sin(0.05 * n));
        ASSERT_EQ(fx::process_phaser(dry, x), x);
    }
    // Depth 0: every stage is a fixed all-pass at 1100 Hz, a phase of −π there; two stages
    // give the input back in phase, so the wet path alone reproduces a 1100 Hz sine.
    fx::PhaserHalf half = fx::new_phaser_half(2, 48000.0f);
    half.depth = 0.0f;
    half.feedback = 0.0f;
    half.mix = 1.0f;
    double error = 0.0;
    for (int n = 0; n < 48000; ++n) {
        const float x = static_cast<float>(std::sin(2.0 * std::numbers::pi * 1100.0 * n / 48000));
        const float y = fx::process_phaser(half, x);
        if (n > 24000) {
            error = std::max(error, std::fabs(double{y} - x));
        }
    }
    EXPECT_LT(error, 1e-3);
}

TEST(Phaser, PhaseWrapsAndClearEqualsFresh) {
    fx::PhaserHalf half = fx::new_phaser_half(4, 48000.0f);
    half.rate = 16.0f;
    (void)fx::process_phaser(half, 0.0f);
    EXPECT_NEAR(half.phase, 2.0 * std::numbers::pi * 16.0 / 48000.0, 1e-7); // ≈ 0.0021 rad
    const std::size_t allocations = test_support::count_allocations([&] {
        for (int n = 0; n < 100000; ++n) {
            (void)fx::process_phaser(half, static_cast<float>(std::sin(0.01 * n)));
            ASSERT_GE(half.phase, 0.0f);
            ASSERT_LE(half.phase, 2.0f * std::numbers::pi_v<float>);
        }
        fx::clear_phaser_half(half);
    });
    EXPECT_EQ(allocations, 0u);
    fx::PhaserHalf fresh = fx::new_phaser_half(4, 48000.0f);
    fresh.rate = 16.0f;
    for (int n = 0; n < 500; ++n) {
        const float x = static_cast<float>(std::cos(0.3 * n));
        ASSERT_EQ(fx::process_phaser(half, x), fx::process_phaser(fresh, x));
    }
    EXPECT_EQ(fx::new_phaser_half(0, 48000.0f).x1.size(), 2u);
    EXPECT_EQ(fx::new_phaser_half(40, 48000.0f).y2.size(), 12u);
}

} // namespace
