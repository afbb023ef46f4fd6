/*
 * Compares the three-band compressor with results that can be worked out without it. Each test
 * starts from the descriptor defaults, changes entries of one flat value array through band_value,
 * builds a state and, where sound matters, feeds it sample pairs from input. When compression is
 * neutralised, a separate splitter run on the same samples gives the expected output, which works
 * only while both start from cleared filters and use the same crossovers. The other tests read the
 * state's fields directly or compare a reset state with a new one.
 */
#include "fx/multiband/compressor.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "effect_values.hpp"
#include "fx/graph/descriptors.hpp"
#include "test_support/alloc_counter.hpp"

namespace {

constexpr float rate = 48000.0f;

// Positions within the 32 values.
constexpr std::size_t parallel_mix = 2;
constexpr std::size_t stereo_link = 3;
constexpr std::size_t solo = 4;
// Five shared values come first, then nine for each band. Band 1 therefore starts at 14 and its
// cap is at 5 + 9 + 5 = 19; the third band ends the array at 5 + 27 = 32.
std::size_t band_value(std::size_t band, std::size_t i) {
    return 5 + 9 * band + i;
}
// Offsets within one band's nine values. The order must match the descriptors, because the tests
// find a parameter by position alone. The ninth offset has no name here and keeps its default.
enum BandValue : std::size_t { threshold, ratio, attack, release, knee, cap, makeup, blend };

fx::MultibandValues defaults() {
    // A descriptor table that has grown or shrunk is reported here, before shifted positions make
    // other expectations fail in ways that are harder to read.
    EXPECT_EQ(fx::kind_descriptors(fx::EffectNodeKind::Multiband).size(),
              fx::multiband_parameter_count);
    return effect_test::defaults<fx::multiband_parameter_count>(fx::EffectNodeKind::Multiband);
}

// At 48 kHz the three sines lie near 99 Hz, 3.1 kHz and 17.6 kHz, so there is strong content on
// both sides of the default crossovers. The amplitudes add up to 0.95, which stays under full
// scale. The channel number shifts the phase of the lowest sine, so a mix-up of left and right
// would show.
float input(std::size_t n, std::size_t channel) {
    const double t = static_cast<double>(n);
    return static_cast<float>(0.5 * std::sin(0.013 * t + static_cast<double>(channel)) +
                              0.3 * std::sin(0.41 * t) + 0.15 * std::sin(2.3 * t));
}

TEST(Multiband, DescriptorDefaultsReachEveryBand) {
    const fx::Multiband state = fx::instantiate_multiband(defaults(), rate);
    EXPECT_EQ(state.crossovers, (fx::ThreeBandCrossovers{180.0, 2800.0}));
    EXPECT_EQ(state.parallel_mix, 1.0f);
    EXPECT_EQ(state.solo_band, 0);
    const struct {
        fx::CompressorSettings settings;
        float rms_ms;
        float blend;
    } bands[] = {
        {{-24.0f, 2.5f, 24.0f, 160.0f, 6.0f, 0.0f}, 18.0f, 0.8f},
        {{-22.0f, 2.0f, 12.0f, 110.0f, 6.0f, 0.0f}, 12.0f, 0.8f},
        {{-26.0f, 2.5f, 4.0f, 75.0f, 6.0f, 0.0f}, 6.0f, 0.65f},
    };
    for (std::size_t b = 0; b < 3; ++b) {
        const fx::Compressor& c = state.bands[b].compressor;
        // Both detectors of a band are checked, since linked and right each keep their own copy of
        // the settings.
        EXPECT_EQ(c.linked.settings, bands[b].settings) << b;
        EXPECT_EQ(c.right.settings, bands[b].settings) << b;
        // Fatal on purpose: the lines below dereference the optional.
        ASSERT_TRUE(c.options.has_value());
        EXPECT_EQ(c.options->rms_ms, bands[b].rms_ms) << b;
        EXPECT_EQ(c.options->blend, bands[b].blend) << b;
        EXPECT_EQ(c.options->reduction_limit_db, 12.0f) << b;
        EXPECT_EQ(c.options->low_cut_hz, 0.0f) << b;
        EXPECT_EQ(c.options->high_cut_hz, 0.0f) << b;
        EXPECT_FALSE(c.options->listen) << b;
        // The floor is the lowest gain a band may reach, as a linear factor: a 12 dB cap with 0 dB
        // makeup gives 10^(-12/20) = 10^-0.6, about 0.25.
        EXPECT_FLOAT_EQ(state.bands[b].floor, std::pow(10.0f, -0.6f)) << b;
        EXPECT_EQ(state.solo_weights[b].current, 1.0) << b;
    }
}

// The bands of the same input through a splitter of their own.
std::vector<fx::ThreeBands> split(const fx::ThreeBandCrossovers& crossovers, std::size_t frames,
                                  std::size_t channel) {
    // Callers pass the crossovers read back from the compressor's state, so both splitters use the
    // values really in force, after any limiting.
    fx::ThreeBandSplitter splitter = fx::new_three_band_splitter(crossovers, rate);
    std::vector<fx::ThreeBands> out;
    for (std::size_t n = 0; n < frames; ++n) {
        out.push_back(fx::split_three_bands(splitter, input(n, channel)));
    }
    return out;
}

TEST(Multiband, CapsZeroGiveTheMakeupGains) {
    fx::MultibandValues v = defaults();
    const double makeups[] = {6.0, -3.0, 0.0};
    for (std::size_t b = 0; b < 3; ++b) {
        v[band_value(b, threshold)] = -70.0; // far under the signal: any ratio would act
        v[band_value(b, ratio)] = 20.0;
        v[band_value(b, cap)] = 0.0;
        v[band_value(b, makeup)] = makeups[b];
    }
    fx::Multiband state = fx::instantiate_multiband(v, rate);
    // Ratio 20 was requested, but a cap of 0 permits no reduction, so the stored ratio becomes 1
    // and only the makeup gain is left.
    EXPECT_EQ(state.bands[0].compressor.linked.settings.ratio, 1.0f);
    const std::size_t frames = 4000;
    const auto left = split(state.crossovers, frames, 0);
    const auto right = split(state.crossovers, frames, 1);
    for (std::size_t n = 0; n < frames; ++n) {
        const auto [l, r] = fx::process_multiband(state, input(n, 0), input(n, 1));
        const auto expected = [&](const fx::ThreeBands& x) {
            return x.low * std::pow(10.0, 6.0 / 20.0) + x.mid * std::pow(10.0, -3.0 / 20.0) +
                   x.high;
        };
        // With no reduction the output is the sum of the bands, each times its makeup: low by
        // about 1.995 (+6 dB), mid by about 0.708 (-3 dB) and high unchanged.
        ASSERT_NEAR(l, expected(left[n]), 1e-5) << n;
        ASSERT_NEAR(r, expected(right[n]), 1e-5) << n;
    }
}

TEST(Multiband, ParallelMixZeroIsTheAllPassedInput) {
    fx::MultibandValues v = defaults();
    v[parallel_mix] = 0.0;
    for (std::size_t b = 0; b < 3; ++b) {
        v[band_value(b, threshold)] = -60.0;
        v[band_value(b, makeup)] = 12.0; // makeup is part of the gain the mix leaves out
    }
    fx::Multiband state = fx::instantiate_multiband(v, rate);
    const std::size_t frames = 3000;
    const auto left = split(state.crossovers, frames, 0);
    for (std::size_t n = 0; n < frames; ++n) {
        const float l = fx::process_multiband(state, input(n, 0), input(n, 1)).first;
        // Exact equality holds only if the bands are summed in double, in this order, and rounded
        // to float once at the end.
        ASSERT_EQ(l, static_cast<float>(left[n].low + left[n].mid + left[n].high)) << n;
    }
}

TEST(Multiband, ReductionStopsAtTheCapBelowTheMakeup) {
    // A constant full-scale level lives in the low band only: 30 dB over a −30 dB threshold at
    // ratio 20 asks for 28.5 dB of reduction.
    const struct {
        double cap;
        double makeup;
        double gain_db;
    } cases[] = {{12.0, 0.0, -12.0}, {12.0, 4.0, -8.0}, {36.0, 0.0, -28.5}};
    // The first case stops at the 12 dB cap. The second adds 4 dB of makeup after the cap, giving
    // -12 + 4 = -8 dB. In the third the 36 dB cap is never reached, so the full 30 × (1 - 1/20) =
    // 28.5 dB applies.
    for (const auto& c : cases) {
        fx::MultibandValues v = defaults();
        v[band_value(0, threshold)] = -30.0;
        v[band_value(0, ratio)] = 20.0;
        v[band_value(0, attack)] = 1.0;
        v[band_value(0, cap)] = c.cap;
        v[band_value(0, makeup)] = c.makeup;
        fx::Multiband state = fx::instantiate_multiband(v, rate);
        float out = 0.0f;
        // Two seconds at 48 kHz let the splitter filters and the detectors settle, so that the
        // last sample shows the steady gain.
        for (int n = 0; n < 96000; ++n) {
            out = fx::process_multiband(state, 1.0f, 1.0f).first;
        }
        EXPECT_NEAR(20.0 * std::log10(out), c.gain_db, 1e-3) << c.cap << " " << c.makeup;
    }
}

TEST(Multiband, SoloBandCrossfadesTheOthersOut) {
    fx::MultibandValues v = defaults();
    v[parallel_mix] = 0.0;
    fx::Multiband state = fx::instantiate_multiband(v, rate);
    // Solo counts bands from 1, with 0 meaning none, so 2 selects the band at index 1.
    v[solo] = 2.0;
    fx::set_multiband_parameters(state, v);
    // A 4 ms time constant is 192 samples at 48 kHz. Each sample removes the share c of the
    // remaining distance, so a weight going from 1 to 0 stands at (1 - c)^n after n samples, about
    // 0.12 after 400.
    const double c = dsp::new_smoothed_value(0.0, 4.0, rate).coefficient;
    EXPECT_NEAR(c, 1.0 - std::exp(-1.0 / 192.0), 1e-15);
    for (int n = 1; n <= 400; ++n) {
        (void)fx::process_multiband(state, input(n, 0), input(n, 1));
        ASSERT_NEAR(state.solo_weights[0].current, std::pow(1.0 - c, n), 1e-12) << n;
        ASSERT_NEAR(state.solo_weights[2].current, std::pow(1.0 - c, n), 1e-12) << n;
        ASSERT_EQ(state.solo_weights[1].current, 1.0) << n;
    }
    // After a reset the weights stand at their targets: only the mid band plays.
    fx::reset_multiband(state);
    const std::size_t frames = 1000;
    // The fresh splitter starts with empty filters, so this comparison also needs the reset to
    // have cleared the compressor's own splitter.
    const auto left = split(state.crossovers, frames, 0);
    for (std::size_t n = 0; n < frames; ++n) {
        const float l = fx::process_multiband(state, input(n, 0), input(n, 1)).first;
        ASSERT_EQ(l, static_cast<float>(left[n].mid)) << n;
    }
}

TEST(Multiband, ChangesReachOnlyWhatDependsOnThem) {
    fx::MultibandValues v = defaults();
    fx::Multiband state = fx::instantiate_multiband(v, rate);
    v[band_value(1, threshold)] = -40.0;
    v[band_value(1, cap)] = 6.0;
    v[1] = 3100.0;
    // The low crossover is asked to sit just under the high one. It is held two semitones below
    // instead: 3100 / 2^(1/6) is about 2761.8 Hz.
    v[0] = 3000.0;
    fx::set_multiband_parameters(state, v);
    EXPECT_EQ(state.bands[1].compressor.linked.settings.threshold_db, -40.0f);
    EXPECT_FLOAT_EQ(state.bands[1].floor, std::pow(10.0f, -0.3f));
    EXPECT_EQ(state.bands[0].compressor.linked.settings.threshold_db, -24.0f);
    EXPECT_NEAR(state.crossovers.low, 2761.8, 0.05); // a whole tone under the high crossover
    EXPECT_EQ(state.crossovers.high, 3100.0);
    // The stereo link reaches every band.
    v[stereo_link] = 0.5;
    fx::set_multiband_parameters(state, v);
    for (const fx::MultibandBand& band : state.bands) {
        EXPECT_EQ(band.compressor.options->stereo_link, 0.5f);
    }
    // A cap of 0 turns the ratio to 1 and the floor to the makeup gain.
    v[band_value(2, cap)] = 0.0;
    v[band_value(2, makeup)] = -6.0;
    fx::set_multiband_parameters(state, v);
    EXPECT_EQ(state.bands[2].compressor.linked.settings.ratio, 1.0f);
    EXPECT_FLOAT_EQ(state.bands[2].floor, std::pow(10.0f, -0.3f));
    EXPECT_EQ(state.bands[2].compressor.options->reduction_limit_db, 0.0f);
}

// The change of parameters and the reset both run inside the counted section, as they must not
// allocate any more than processing does.
TEST(Multiband, ResetEqualsFreshAndNothingAllocates) {
    fx::MultibandValues v = defaults();
    fx::Multiband used = fx::instantiate_multiband(v, rate);
    fx::MultibandValues changed = v;
    changed[stereo_link] = 0.3;
    changed[solo] = 3.0;
    changed[band_value(0, blend)] = 0.2;
    changed[band_value(2, threshold)] = -50.0;
    changed[0] = 400.0;
    const std::size_t allocations = test_support::count_allocations([&] {
        for (std::size_t n = 0; n < 3000; ++n) {
            // Switching partway leaves filters, detectors and solo weights in mid-movement, which
            // gives the reset real history to erase.
            if (n == 1000) {
                fx::set_multiband_parameters(used, changed);
            }
            (void)fx::process_multiband(used, 4.0f * input(n, 0), 4.0f * input(n, 1));
        }
        fx::reset_multiband(used);
    });
    EXPECT_EQ(allocations, 0u);
    // Built straight from the changed values, so equality shows that the reset also brings
    // smoothed values to their new targets, not back to the old ones.
    fx::Multiband fresh = fx::instantiate_multiband(changed, rate);
    for (std::size_t n = 0; n < 2000; ++n) {
        const auto a = fx::process_multiband(used, 3.0f * input(n, 1), input(n, 0));
        const auto b = fx::process_multiband(fresh, 3.0f * input(n, 1), input(n, 0));
        ASSERT_EQ(a, b) << n;
    }
}

} // namespace
