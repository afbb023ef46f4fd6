#include "fx/resonance/analyzer.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/filters.hpp"
#include "effect_values.hpp"
#include "test_support/alloc_counter.hpp"

namespace {

using effect_test::signal;

constexpr double bin_48k = 48000.0 / 2048.0;

/// A flat spectrum of 1025 bins at `background` power with peaks (bin, dB) on it.
struct Spectrum {
    std::vector<double> power;
    std::vector<double> cumulative;
};

Spectrum spectrum(double background, std::initializer_list<std::pair<int, double>> peaks) {
    Spectrum s;
    s.power.assign(1025, background);
    for (const auto& [bin, db] : peaks) {
        s.power[static_cast<std::size_t>(bin)] = std::pow(10.0, db / 10.0);
    }
    s.cumulative.assign(1, 0.0);
    for (const double p : s.power) {
        s.cumulative.push_back(s.cumulative.back() + p);
    }
    return s;
}

fx::ResonanceSettings settings(double maximum_cut = 10.0, double floor = -48.0) {
    return {1400.0, 5800.0, 9.0, floor, maximum_cut, 14.0};
}

fx::ResonancePeaks pick(const Spectrum& s, const fx::ResonanceSettings& st) {
    return fx::pick_resonance_peaks(s.power, s.cumulative, st, bin_48k);
}

std::vector<double> frequencies(const fx::ResonancePeaks& peaks) {
    std::vector<double> out;
    for (const auto& p : peaks) {
        if (p.cut > 0.0) {
            out.push_back(std::round(p.frequency / bin_48k));
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ResonancePeaks, AProminentPeakGetsItsCut) {
    // 3 kHz is bin 128; −20 dBFS over a −40 dB floor of bins.
    const auto peaks = pick(spectrum(1e-4, {{128, -20.0}}), settings());
    EXPECT_EQ(peaks[0].frequency, 3000.0);
    EXPECT_NEAR(peaks[0].cut, (20.0 - 9.0) * 0.65, 1e-12);
    EXPECT_EQ(peaks[1], fx::ResonancePeak{});
    // Within 12 dB of the floor the cut fades: 8/12 of it at −40 dBFS over −60.
    const auto faded = pick(spectrum(1e-6, {{128, -40.0}}), settings(20.0));
    EXPECT_NEAR(faded[0].cut, (20.0 - 9.0) * 0.65 * 8.0 / 12.0, 1e-12);
    // The maximum cut caps it.
    EXPECT_NEAR(pick(spectrum(1e-6, {{128, -20.0}}), settings())[0].cut, 10.0, 1e-12);
}

TEST(ResonancePeaks, NothingQualifies) {
    const struct {
        Spectrum s;
        fx::ResonanceSettings st;
    } cases[] = {
        {spectrum(1e-3, {}), settings()},                // flat: no strict maximum
        {spectrum(1e-4, {{128, -20.0}}), settings(0.0)}, // maximum cut 0
        {spectrum(1e-9, {{128, -55.0}}), settings()},    // below the floor
        {spectrum(1e-4, {{40, -10.0}}), settings()},     // below the detection band
        {spectrum(1e-4, {{129, -33.0}}), settings()},    // not prominent enough
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pick(c.s, c.st), fx::ResonancePeaks{});
    }
    fx::ResonanceSettings inverted = settings();
    inverted.detection_low = 5000.0;
    inverted.detection_high = 2000.0;
    EXPECT_EQ(pick(spectrum(1e-4, {{128, -20.0}}), inverted), fx::ResonancePeaks{});
}

TEST(ResonancePeaks, CloserThanTheSpacingTheStrongerWins) {
    // Bins 128 and 132 lie 94 Hz apart, inside 3000 / (1.6 × 14) ≈ 134 Hz.
    EXPECT_EQ(frequencies(pick(spectrum(1e-6, {{128, -20.0}, {132, -30.0}}), settings(18.0))),
              (std::vector<double>{128}));
    EXPECT_EQ(frequencies(pick(spectrum(1e-6, {{128, -30.0}, {132, -20.0}}), settings(18.0))),
              (std::vector<double>{132}));
}

TEST(ResonancePeaks, AFifthPeakTakesTheWeakestSlotOnlyWhenDeeper) {
    // Bins far enough apart that no peak lies in another's background; a −60 dB floor of bins
    // and a detector floor of −75 dBFS, so each cut is 0.65 × (L + 51).
    fx::ResonanceSettings st = settings(18.0, -75.0);
    st.detection_low = 300.0;
    st.detection_high = 12500.0;
    const auto weaker = pick(
        spectrum(1e-6, {{40, -30.0}, {60, -32.0}, {90, -28.0}, {130, -34.0}, {190, -40.0}}), st);
    EXPECT_EQ(frequencies(weaker), (std::vector<double>{40, 60, 90, 130}));
    EXPECT_NEAR(weaker[3].cut, 0.65 * 17.0, 1e-9);
    const auto deeper = pick(
        spectrum(1e-6, {{40, -30.0}, {60, -32.0}, {90, -28.0}, {130, -34.0}, {190, -26.0}}), st);
    EXPECT_EQ(frequencies(deeper), (std::vector<double>{40, 60, 90, 190}));
    EXPECT_EQ(std::round(deeper[3].frequency / bin_48k), 190.0); // took the weakest slot
    EXPECT_NEAR(deeper[3].cut, 0.65 * 25.0, 1e-9);
}

TEST(ResonanceLayout, SizesFromTheRate) {
    const struct {
        float rate;
        std::uint64_t d;
        double r;
        std::uint64_t n;
    } cases[] = {{48000.0f, 1, 48000.0, 2048},  {44100.0f, 1, 44100.0, 2048},
                 {96000.0f, 2, 48000.0, 2048},  {8000.0f, 1, 8000.0, 256},
                 {192000.0f, 5, 38400.0, 1024}, {384000.0f, 10, 38400.0, 1024},
                 {30.0f, 1, 30.0, 1},           {50.0f, 1, 50.0, 2}};
    for (const auto& c : cases) {
        const fx::ResonanceLayout layout = fx::plan_resonance_layout(c.rate);
        EXPECT_EQ(layout.decimation, c.d) << c.rate;
        EXPECT_EQ(layout.analysis_rate, c.r) << c.rate;
        EXPECT_EQ(layout.size, c.n) << c.rate;
    }
    const auto size = fx::resonance_storage_size(fx::plan_resonance_layout(48000.0f));
    ASSERT_TRUE(size.has_value());
    // Ring, window, two buffers, power, cumulative, two twiddle tables, swaps, the state.
    const std::uint64_t heap =
        16 * 2048 + 3 * 4 * 2048 + 8 * 1025 + 8 * 1026 + 2 * 4 * 2047 + 8 * 992;
    EXPECT_EQ(*size, (fx::StorageSize{heap + sizeof(fx::ResonanceState), 10}));
}

// The planned storage counts one allocation per buffer the analyser really allocates, at the
// rates a graph runs at; the empty tables of a one-point analysis count none.
TEST(ResonanceLayout, PlannedAllocationsMatchTheAnalysersBuffers) {
    const auto values =
        effect_test::defaults<fx::resonance_parameter_count>(fx::EffectNodeKind::Resonance);
    for (const float rate : {48000.0f, 8000.0f, 192000.0f, 384000.0f}) {
        const fx::ResonanceLayout layout = fx::plan_resonance_layout(rate);
        const auto size = fx::resonance_storage_size(layout);
        ASSERT_TRUE(size.has_value()) << rate;
        const std::size_t allocations = test_support::count_allocations(
            [&] { static_cast<void>(fx::instantiate_resonance(layout, values)); });
        // The state block itself is the caller's.
        EXPECT_EQ(size->allocations, allocations + 1) << rate;
    }
    const auto one_point = fx::resonance_storage_size(fx::plan_resonance_layout(30.0f));
    ASSERT_TRUE(one_point.has_value());
    EXPECT_EQ(*one_point, (fx::StorageSize{sizeof(fx::ResonanceState) + 16 + 3 * 4 + 8 + 16, 7}));
}

fx::ResonanceValues defaults() {
    return effect_test::defaults<fx::resonance_parameter_count>(fx::EffectNodeKind::Resonance);
}

fx::ResonanceState make(const fx::ResonanceValues& v, float rate = 48000.0f) {
    return fx::instantiate_resonance(fx::plan_resonance_layout(rate), v);
}

std::pair<float, float> run(fx::ResonanceState& s, float l, float r) {
    std::pair<float, float> out;
    const std::size_t allocations =
        test_support::count_allocations([&] { out = fx::process_resonance(s, l, r); });
    EXPECT_EQ(allocations, 0u);
    return out;
}

float tone(double bin, double amplitude, int n) {
    return static_cast<float>(
        amplitude * std::sin(2.0 * std::numbers::pi * bin * static_cast<double>(n) / 2048.0));
}

TEST(ResonanceAnalyser, PowerIsScaledToFullScaleAndChannelsSeparate) {
    fx::ResonanceAnalyser a = fx::new_resonance_analyser(fx::plan_resonance_layout(48000.0f));
    std::vector<int> completed;
    for (int n = 0; n < 4000; ++n) {
        if (fx::push_resonance_analyser(a, tone(100, 1.0, n), tone(300, 0.5, n), settings())) {
            completed.push_back(n);
        }
    }
    ASSERT_GE(completed.size(), 3u);
    // 2048 frames to fill, 64 frames of copying, then the transform; then one every 512.
    EXPECT_GT(completed[0], 2048 + 64);
    EXPECT_EQ(completed[1] - completed[0], 512);
    EXPECT_EQ(completed[2] - completed[1], 512);
    EXPECT_NEAR(a.power[100], 1.0, 1e-5);
    EXPECT_NEAR(a.power[300], 0.25, 1e-5);
    EXPECT_NEAR(a.power[99], 0.25, 1e-5); // the Hann window's neighbours, −6 dB
    EXPECT_LT(a.power[200], 1e-9);
    EXPECT_NEAR(a.cumulative[1025], 1.5 + 0.375, 1e-4);

    const fx::ResonanceAnalyser high =
        fx::new_resonance_analyser(fx::plan_resonance_layout(96000.0f));
    EXPECT_EQ(high.anti_alias[0][0].cutoff, 18720.0);
    EXPECT_EQ(high.anti_alias[1][5].cutoff, 18720.0);
}

TEST(ResonanceAnalyser, EachChannelHasItsOwnAntiAliasFilterWhenDecimating) {
    // At 96 kHz the analyser filters and halves each channel: a tone on the left alone and the
    // same tone on the right alone must analyse alike.
    const auto analysed = [](bool on_left) {
        fx::ResonanceAnalyser a = fx::new_resonance_analyser(fx::plan_resonance_layout(96000.0f));
        EXPECT_EQ(a.layout.decimation, 2u);
        bool completed = false;
        for (int n = 0; n < 12000; ++n) {
            const float x = static_cast<float>(
                0.5 * std::sin(2.0 * std::numbers::pi * 100.0 * static_cast<double>(n) / 4096.0));
            completed =
                fx::push_resonance_analyser(a, on_left ? x : 0.0f, on_left ? 0.0f : x, settings())
                    .has_value() ||
                completed;
        }
        EXPECT_TRUE(completed);
        return a.power;
    };
    const auto left = analysed(true);
    const auto right = analysed(false);
    EXPECT_NEAR(left[100], 0.25, 0.01);
    for (std::size_t k = 0; k < left.size(); ++k)
        ASSERT_NEAR(right[k], left[k], 1e-9) << k;
}

TEST(ResonanceSuppressor, TheFourDeepestPeaksTakeTheNotchesAndNoneIsForced) {
    fx::ResonanceValues v = defaults();
    v[0] = 300.0;
    v[1] = 12500.0;
    fx::ResonanceState s = make(v);
    // Bin-centred tones leak nothing into one another's backgrounds, so each cut is the
    // maximum faded by its distance from the −48 dBFS floor: 9.2, 2.5, 7.5, 5.8 and 4.2 dB.
    const std::array<std::pair<double, double>, 5> tones{
        {{40, -37.0}, {60, -45.0}, {90, -39.0}, {130, -41.0}, {190, -43.0}}};
    for (int n = 0; n < 2048 + 64 + 300; ++n) {
        float x = 0.0f;
        for (const auto& [bin, db] : tones) {
            x += tone(bin, std::pow(10.0, db / 20.0), n);
        }
        run(s, x, x);
    }
    std::vector<double> taken;
    for (const fx::ResonanceNotch& notch : s.notches) {
        EXPECT_TRUE(notch.matched);
        EXPECT_FALSE(notch.forced);
        taken.push_back(std::round(notch.target_frequency / bin_48k));
    }
    std::sort(taken.begin(), taken.end());
    EXPECT_EQ(taken, (std::vector<double>{40, 90, 130, 190}));
}

TEST(ResonanceSuppressor, MatchedNotchesAgeAndANewPeakHurriesTheShallowestReleasingNotch) {
    fx::ResonanceState s = make(defaults()); // persistence 18 ms, hop 10.67 ms
    const double hop_ms = 250.0 / bin_48k;
    fx::apply_resonance_peaks(s, {{{3000.0, 6.0}}});
    const fx::ResonanceNotch& first = s.notches[0];
    EXPECT_EQ(first.target_frequency, 3000.0);
    EXPECT_EQ(first.target_depth, 0.0); // not yet persistent
    fx::apply_resonance_peaks(s, {{{3010.0, 6.0}}});
    EXPECT_EQ(first.target_frequency, 3010.0);
    EXPECT_EQ(first.age, hop_ms);
    EXPECT_EQ(first.target_depth, 0.0);
    fx::apply_resonance_peaks(s, {{{3020.0, 6.0}}});
    EXPECT_EQ(first.age, 2.0 * hop_ms);
    EXPECT_NEAR(first.target_depth, 1.0 - std::pow(10.0, -0.3), 1e-12);
    EXPECT_FALSE(s.notches[1].matched);

    // Four releasing notches and no free one: the shallowest is hurried, the peak waits.
    const std::array<double, 4> depths{0.5, 0.3, 0.2, 0.4};
    for (std::size_t i = 0; i < 4; ++i) {
        s.notches[i].target_frequency = 1500.0 + 1000.0 * static_cast<double>(i);
        s.notches[i].frequency = s.notches[i].target_frequency;
        s.notches[i].depth = depths[i];
        s.notches[i].matched = false;
    }
    fx::apply_resonance_peaks(s, {{{5800.0, 8.0}}});
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(s.notches[i].forced, i == 2) << i;
        EXPECT_NE(s.notches[i].target_frequency, 5800.0) << i;
    }
    run(s, 0.0f, 0.0f);
    EXPECT_EQ(s.notches[2].depth, 0.2 - 0.2 * s.fast_release);
    EXPECT_EQ(s.notches[1].depth, 0.3 - 0.3 * s.release);
}

// New peaks take free notches deepest first, equal cuts in their slot order; with fewer free
// notches than peaks the shallow ones wait.
TEST(ResonanceSuppressor, FreeNotchesTakeTheDeepestPeaksFirst) {
    const fx::ResonancePeaks peaks{{{1000.0, 2.0}, {2000.0, 8.0}, {3000.0, 5.0}, {4000.0, 5.0}}};
    fx::ResonanceState all_free = make(defaults());
    fx::apply_resonance_peaks(all_free, peaks);
    const double deepest_first[] = {2000.0, 3000.0, 4000.0, 1000.0};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(all_free.notches[i].target_frequency, deepest_first[i]) << i;
    }
    // Two notches still releasing: only the two deepest peaks find room.
    fx::ResonanceState two_free = make(defaults());
    for (const std::size_t i : {0u, 1u}) {
        two_free.notches[i].frequency = 500.0;
        two_free.notches[i].target_frequency = 500.0;
        two_free.notches[i].depth = 0.5;
    }
    fx::apply_resonance_peaks(two_free, peaks);
    EXPECT_EQ(two_free.notches[2].target_frequency, 2000.0);
    EXPECT_EQ(two_free.notches[3].target_frequency, 3000.0);
}

TEST(ResonanceSuppressor, APeakShorterThanThePersistenceIsNeverCut) {
    for (const double persistence : {100.0, 0.0}) {
        fx::ResonanceValues v = defaults();
        v[6] = persistence;
        v[8] = 8.0; // a short release, so the silence after the burst frees the notches soon
        fx::ResonanceState s = make(v);
        double deepest = 0.0;
        for (int n = 0; n < 12000; ++n) {
            const float x = n < 960 ? tone(128, 0.3, n) : 0.0f; // 20 ms of 3 kHz
            run(s, x, x);
            for (const fx::ResonanceNotch& notch : s.notches) {
                deepest = std::max(deepest, notch.depth);
            }
        }
        if (persistence > 0.0) {
            EXPECT_EQ(deepest, 0.0);
        } else {
            EXPECT_GT(deepest, 0.1);
        }
        // Silence lets every notch fade out and become free again.
        for (const fx::ResonanceNotch& notch : s.notches) {
            EXPECT_EQ(notch.depth, 0.0);
            EXPECT_EQ(notch.target_frequency, 0.0);
        }
    }
}

TEST(ResonanceSuppressor, MixAndListen) {
    fx::ResonanceValues v = defaults();
    v[0] = 1400.0;
    v[2] = 18.0;
    v[6] = 0.0;
    v[9] = 0.0;
    fx::ResonanceState dry = make(v);
    v[9] = 0.5;
    v[10] = 1.0;
    fx::ResonanceState removed = make(v);
    double removed_energy = 0.0;
    for (int n = 0; n < 20000; ++n) {
        const float x = tone(128, 0.5, n) + 0.1f * signal(n, 0);
        ASSERT_EQ(run(dry, x, -x), (std::pair{x, -x})) << n;
        const auto [l, r] = run(removed, x, -x);
        removed_energy += double{l} * l;
        if (n < 2048) {
            // No notch yet: nothing is removed.
            ASSERT_EQ(l, 0.0f) << n;
        }
    }
    EXPECT_GT(removed_energy, 1.0);
}

TEST(ResonanceSuppressor, DetectionBandSpansAtLeastASemitone) {
    fx::ResonanceValues v = defaults();
    v[0] = 5000.0;
    v[1] = 1000.0;
    const fx::ResonanceState s = make(v);
    EXPECT_EQ(s.settings.detection_high, 1000.0);
    EXPECT_EQ(s.settings.detection_low, 1000.0 / 1.059463094359);
    v[1] = 40000.0;
    EXPECT_EQ(make(v).settings.detection_high, 12500.0);
    EXPECT_EQ(make(v, 8000.0f).settings.detection_high, 0.42 * 8000.0);
}

TEST(ResonanceSuppressor, ResetEqualsAFreshSuppressor) {
    fx::ResonanceValues v = defaults();
    v[6] = 0.0;
    fx::ResonanceState used = make(v, 96000.0f);
    for (int n = 0; n < 30000; ++n) {
        const float x = tone(64, 0.4, n) + 0.2f * signal(n, 1);
        run(used, x, 0.5f * x);
    }
    const std::size_t allocations = test_support::count_allocations([&] {
        fx::reset_resonance(used);
        fx::set_resonance_parameters(used, v);
    });
    EXPECT_EQ(allocations, 0u);
    fx::ResonanceState fresh = make(v, 96000.0f);
    for (int n = 0; n < 30000; ++n) {
        const float x = tone(64, 0.4, n) + 0.2f * signal(n, 1);
        ASSERT_EQ(run(used, x, 0.5f * x), run(fresh, x, 0.5f * x)) << n;
    }
}

// The amplitude of the `hz` component of `x` (a whole number of its cycles long).
double amplitude_at(const std::vector<float>& x, double hz, double rate = 48000.0) {
    double re = 0.0;
    double im = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(n) / rate;
        re += x[n] * std::cos(phase);
        im += x[n] * std::sin(phase);
    }
    return 2.0 * std::hypot(re, im) / static_cast<double>(x.size());
}

TEST(ResonanceSound, ASteadyResonanceIsCutByTheMaximumAndItsNeighboursKept) {
    // A 3 kHz resonance far above the detector floor is cut by the maximum cut; a 1 kHz tone,
    // below the detection band, passes. Mix and difference listening apportion the removed
    // part; the right channel at half the level gets the same treatment.
    struct Case {
        double maximum_cut;
        double mix;
        double listen;
        double resonance; // amplitude of the 3 kHz tone heard, input 0.1
        double neighbour; // amplitude of the 1 kHz tone heard, input 0.1
    };
    const double cut10 = std::pow(10.0, -10.0 / 20.0);
    const double cut4 = std::pow(10.0, -4.0 / 20.0);
    const Case cases[] = {
        {10.0, 1.0, 0.0, 0.1 * cut10, 0.1},
        {4.0, 1.0, 0.0, 0.1 * cut4, 0.1},
        {10.0, 0.5, 0.0, 0.1 * (1.0 - 0.5 * (1.0 - cut10)), 0.1},
        {10.0, 1.0, 1.0, 0.1 * (1.0 - cut10), 0.0},
        {10.0, 0.5, 1.0, 0.05 * (1.0 - cut10), 0.0},
        {0.0, 1.0, 0.0, 0.1, 0.1},
    };
    for (const Case& c : cases) {
        fx::ResonanceValues v = defaults();
        v[2] = c.maximum_cut;
        v[9] = c.mix;
        v[10] = c.listen;
        fx::ResonanceState s = make(v);
        std::vector<float> left;
        std::vector<float> right;
        for (int n = 0; n < 72000; ++n) {
            const float x = tone(128, 0.1, n) + tone(1024.0 / 24.0, 0.1, n);
            const auto [l, r] = run(s, x, 0.5f * x);
            if (n >= 24000) {
                left.push_back(l);
                right.push_back(r);
            }
        }
        SCOPED_TRACE(testing::Message()
                     << "cut " << c.maximum_cut << " mix " << c.mix << " listen " << c.listen);
        EXPECT_NEAR(amplitude_at(left, 3000.0), c.resonance, 2e-4);
        EXPECT_NEAR(amplitude_at(left, 1000.0), c.neighbour, 2e-3);
        EXPECT_NEAR(amplitude_at(right, 3000.0), 0.5 * c.resonance, 1e-4);
        EXPECT_NEAR(amplitude_at(right, 1000.0), 0.5 * c.neighbour, 1e-3);
    }
}

TEST(ResonanceSound, NotchFiltersFollowAGlidingNotchOnEveryEighthFrame) {
    fx::ResonanceState s = make(defaults());
    fx::ResonanceNotch& notch = s.notches[0];
    notch.frequency = 2000.0;
    notch.target_frequency = 3000.0;
    notch.depth = notch.target_depth = 0.5;
    notch.matched = true;
    for (dsp::StateVariableFilter* filter : {&notch.left, &notch.right})
        dsp::set_state_variable_filter(*filter, 2000.0, s.settings.notch_q);
    // The first frame already retunes; the seven after it keep those coefficients.
    double tuned = 0.0;
    for (int n = 0; n < 40; ++n) {
        run(s, tone(128, 0.1, n), tone(96, 0.1, n));
        if (n % 8 == 0)
            tuned = notch.frequency;
        ASSERT_GT(notch.frequency, 2000.0) << n;
        ASSERT_EQ(notch.left.cutoff, tuned) << n;
        ASSERT_EQ(notch.right.cutoff, tuned) << n;
    }
    EXPECT_GT(tuned, 2000.0);
    EXPECT_LT(tuned, 3000.0);
}

TEST(ResonanceSound, NotchDepthAndFrequencyMoveWithTheirTimeConstants) {
    // After one time constant a notch has covered 1 − 1/e of the way to its target.
    struct Case {
        const char* name;
        double attack_ms;
        double release_ms;
        double from;
        double to;
        bool forced;
        double constant_ms;
    };
    const Case cases[] = {
        {"attack 7 ms", 7.0, 100.0, 0.0, 0.6, false, 7.0},
        {"attack 40 ms", 40.0, 100.0, 0.0, 0.6, false, 40.0},
        {"release 100 ms", 7.0, 100.0, 0.6, 0.0, false, 100.0},
        {"release 20 ms", 7.0, 20.0, 0.6, 0.1, false, 20.0},
        {"hurried release", 7.0, 100.0, 0.6, 0.0, true, 2.5},
        {"hurried, its own release faster", 7.0, 1.0, 0.6, 0.0, true, 1.0},
    };
    for (const Case& c : cases) {
        fx::ResonanceValues v = defaults();
        v[7] = c.attack_ms;
        v[8] = c.release_ms;
        fx::ResonanceState s = make(v);
        fx::ResonanceNotch& notch = s.notches[0];
        notch.frequency = 2000.0;
        notch.target_frequency = 2500.0;
        notch.depth = c.from;
        notch.target_depth = c.to;
        notch.matched = !c.forced;
        notch.forced = c.forced;
        const int frames = static_cast<int>(std::lround(c.constant_ms * 48.0));
        for (int n = 0; n < frames; ++n)
            run(s, 0.0f, 0.0f);
        const double covered = (notch.depth - c.from) / (c.to - c.from);
        EXPECT_NEAR(covered, 1.0 - std::exp(-1.0), 2e-3) << c.name;
    }
    // The frequency glides with 7 ms, whatever the depth does.
    fx::ResonanceState s = make(defaults());
    fx::ResonanceNotch& notch = s.notches[0];
    notch.frequency = 2000.0;
    notch.target_frequency = 2500.0;
    notch.depth = notch.target_depth = 0.3;
    notch.matched = true;
    for (int n = 0; n < 336; ++n)
        run(s, 0.0f, 0.0f);
    EXPECT_NEAR((notch.frequency - 2000.0) / 500.0, 1.0 - std::exp(-1.0), 2e-3);
}

} // namespace
