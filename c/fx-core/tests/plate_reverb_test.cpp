#include "fx/reverb/dattorro.hpp"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "effect_values.hpp"
#include "testing/alloc_counter.hpp"

namespace {

using effect_test::signal;
using Lengths4 = std::array<std::uint64_t, 4>;
using Lengths2 = std::array<std::uint64_t, 2>;

fx::PlateReverb make(double rate = 48000.0) {
    return *fx::new_plate_reverb(rate);
}

std::pair<float, float> run(fx::PlateReverb& reverb, float l, float r) {
    std::pair<float, float> out;
    const std::size_t allocations =
        testing_support::count_allocations([&] { out = fx::process_plate_reverb(reverb, l, r); });
    EXPECT_EQ(allocations, 0u);
    return out;
}

void set_all(fx::PlateReverb& reverb, double decay, double dry_wet, double predelay,
             double input_diffusion, double tank_diffusion) {
    const std::size_t allocations = testing_support::count_allocations([&] {
        fx::set_plate_parameters(reverb, decay, dry_wet, predelay);
        fx::set_plate_diffusion(reverb, input_diffusion, tank_diffusion);
        fx::set_plate_damping(reverb, 0.2);
    });
    EXPECT_EQ(allocations, 0u);
}

TEST(PlateReverb, LengthsAt48kAreTheTable) {
    const auto layout = fx::plan_plate_reverb_layout(48000.0);
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->input_diffusers, (Lengths4{147, 112, 384, 282}));
    EXPECT_EQ(layout->tank_all_passes, (Lengths4{142, 107, 379, 277}));
    EXPECT_EQ(layout->excursion, 4u);
    EXPECT_EQ(layout->tank_lines, (Lengths4{672, 4453, 1800, 3720}));
    EXPECT_EQ(layout->left_outputs, (Lengths2{677, 913}));
    EXPECT_EQ(layout->right_outputs, (Lengths2{677, 913}));
    EXPECT_EQ(layout->predelay_length, 12672u);
    // 925 + (925 + 4 × 5 − 20) + 10645 + 3180 + 12672 samples.
    EXPECT_EQ(layout->storage, (fx::StorageSize{4 * 28347, 17}));
    EXPECT_EQ(fx::plate_reverb_storage_bytes(48000.0), 4u * 28347u);
    EXPECT_FLOAT_EQ(layout->lfo_increments[3], 0.00121f);
    const fx::PlateReverb reverb = make();
    EXPECT_EQ(reverb.tank_all_passes[0].line.length, 147u);
    EXPECT_EQ(reverb.predelay_line.length, 12672u);
}

TEST(PlateReverb, LengthsScaleWithTheClampedRate) {
    const auto low = *fx::plan_plate_reverb_layout(8000.0);
    EXPECT_EQ(low.excursion, 1u);           // round(0.667)
    EXPECT_EQ(low.tank_all_passes[1], 18u); // round(17.83)
    EXPECT_EQ(low.predelay_length, 512u + 1600u);
    EXPECT_EQ(fx::plan_plate_reverb_layout(1000.0)->predelay_length, low.predelay_length);
    EXPECT_EQ(fx::plan_plate_reverb_layout(NAN)->sample_rate, 48000.0);
    const auto high = *fx::plan_plate_reverb_layout(1e9);
    EXPECT_EQ(high.sample_rate, 384000.0);
    EXPECT_EQ(high.tank_lines[1], 8u * 4453u);
    EXPECT_FLOAT_EQ(high.lfo_increments[0], 0.00053f / 8.0f);
}

TEST(PlateReverb, PredelayHoldsTheMonoSumBack) {
    for (const double ms : {0.0, 200.0, 500.0}) {
        fx::PlateReverb reverb = make();
        // Without diffusion the first diffuser stores the predelayed sum itself.
        set_all(reverb, 0.0, 1.0, ms, 0.0, 0.0);
        const int expected = ms == 0.0 ? 0 : 9600;
        for (int n = 0; n <= 9700; ++n) {
            run(reverb, n == 0 ? 1.0f : 0.0f, n == 0 ? 0.5f : 0.0f);
            const fx::HistoryBuffer& first = reverb.input_diffusers[0].line;
            if (n == expected) {
                ASSERT_EQ(first.nonzero_count, 1u) << ms;
                ASSERT_EQ(first.samples[n % first.length], 0.75f) << ms;
            } else if (n < expected || n >= expected + 147) {
                ASSERT_EQ(first.nonzero_count, 0u) << ms << " " << n;
            }
        }
    }
}

TEST(PlateReverb, WithoutDecayNothingCirculates) {
    fx::PlateReverb reverb = make();
    set_all(reverb, 0.0, 1.0, 20.0, 0.8, 0.7);
    double energy = 0.0;
    for (int n = 0; n < 24000; ++n) {
        const auto [l, r] = run(reverb, signal(n, 0), signal(n, 1));
        energy += l * l + r * r;
        ASSERT_EQ(reverb.tank_lines[1].nonzero_count, 0u) << n;
        ASSERT_EQ(reverb.tank_lines[3].nonzero_count, 0u) << n;
    }
    EXPECT_GT(reverb.tank_lines[0].nonzero_count, 0u);
    EXPECT_GT(reverb.tank_lines[2].nonzero_count, 0u);
    EXPECT_GT(energy, 1.0);
}

TEST(PlateReverb, DryWetEnds) {
    fx::PlateReverb reverb = make();
    set_all(reverb, 0.9, 0.0, 0.0, 1.0, 1.0);
    for (int n = 0; n < 6000; ++n) {
        ASSERT_EQ(run(reverb, signal(n, 0), signal(n, 1)), (std::pair{signal(n, 0), signal(n, 1)}));
    }
    // Fully wet: the dry impulse is gone; the wet path needs time to answer.
    fx::PlateReverb wet = make();
    set_all(wet, 0.9, 1.0, 0.0, 1.0, 1.0);
    EXPECT_EQ(run(wet, 1.0f, 1.0f), (std::pair{0.0f, 0.0f}));
    fx::set_plate_parameters(wet, 0.9, 0.5, NAN);
    EXPECT_EQ(run(wet, 1.0f, -1.0f), (std::pair{0.5f, -0.5f}));
}

TEST(PlateReverb, SettersClampAndIgnoreNonFinite) {
    fx::PlateReverb reverb = make();
    EXPECT_FLOAT_EQ(reverb.damping_coefficient,
                    1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * 7200.0f / 48000.0f));
    fx::set_plate_damping(reverb, 2.0);
    EXPECT_EQ(reverb.damping, 0.999f);
    fx::set_plate_damping(reverb, NAN);
    EXPECT_EQ(reverb.damping, 0.999f);
    fx::set_plate_parameters(reverb, 3.0, -1.0, 900.0);
    EXPECT_EQ(reverb.decay, 0.999f);
    EXPECT_EQ(reverb.dry_wet, 0.0f);
    EXPECT_EQ(reverb.predelay_ms, 200.0f);
    fx::set_plate_parameters(reverb, NAN, INFINITY, NAN);
    EXPECT_EQ(reverb.decay, 0.999f);
    // Diffusion applies at once before the first frame and glides afterwards.
    fx::set_plate_diffusion(reverb, 0.5, 7.0);
    EXPECT_EQ(reverb.input_diffusion.current, 0.5f);
    EXPECT_EQ(reverb.tank_diffusion.current, 1.0f);
    run(reverb, 0.0f, 0.0f);
    fx::set_plate_diffusion(reverb, 0.0, NAN);
    EXPECT_EQ(reverb.input_diffusion.current, 0.5f);
    run(reverb, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(reverb.input_diffusion.current,
                    0.5f - 0.5f * (1.0f - std::exp(-1.0f / 864.0f)));
}

// Each tank line's modulation LFO advances by its increment every sample and wraps once past a
// full turn, so its phase is the start plus the elapsed angle modulo 2π.
TEST(PlateReverb, ModulationPhasesRunForwardAndWrap) {
    fx::PlateReverb reverb = make();
    set_all(reverb, 0.8, 0.5, 10.0, 0.7, 0.5);
    const std::array<float, 4> starts = reverb.lfo_phases;
    constexpr int frames = 20000; // several turns for the fastest LFO
    for (int n = 0; n < frames; ++n) {
        run(reverb, signal(n, 0), signal(n, 1));
    }
    const double two_pi = 2.0 * std::numbers::pi;
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_GT(reverb.lfo_increments[i], 0.0f) << i;
        const double expected =
            std::fmod(double{starts[i]} + frames * double{reverb.lfo_increments[i]}, two_pi);
        EXPECT_NEAR(reverb.lfo_phases[i], expected, 1e-2) << i;
        EXPECT_GE(reverb.lfo_phases[i], 0.0f) << i;
        EXPECT_LE(reverb.lfo_phases[i], static_cast<float>(two_pi)) << i;
    }
}

TEST(PlateReverb, ResetEqualsAFreshReverbAndSilenceIsExact) {
    fx::PlateReverb used = make(44100.0);
    set_all(used, 0.95, 0.6, 35.0, 0.7, 0.5);
    for (int n = 0; n < 30000; ++n) {
        run(used, signal(n, 0), signal(n, 1));
    }
    const std::size_t allocations =
        testing_support::count_allocations([&] { fx::reset_plate_reverb(used); });
    EXPECT_EQ(allocations, 0u);
    for (int n = 0; n < 20000; ++n) {
        ASSERT_EQ(run(used, 0.0f, 0.0f), (std::pair{0.0f, 0.0f})) << n;
    }
    fx::reset_plate_reverb(used);
    fx::PlateReverb fresh = make(44100.0);
    set_all(fresh, 0.95, 0.6, 35.0, 0.7, 0.5);
    for (int n = 0; n < 30000; ++n) {
        ASSERT_EQ(run(used, signal(n, 0), signal(n, 1)), run(fresh, signal(n, 0), signal(n, 1)))
            << n;
    }
}

} // namespace
