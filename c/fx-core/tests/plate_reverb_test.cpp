/*
 * Checks the plate reverb from two sides. The first group of tests reads planned lengths, settings
 * and buffer contents straight from the layout and the reverb, mostly through helpers that also
 * fail when a setter or a processed frame allocates. The second group treats the reverb as a black
 * box: it feeds a unit impulse into both channels with the mix fully wet, then measures arrival
 * times, decay, brightness, stereo correlation and echo density. Settings go in before the first
 * frame unless a test is about changing them later, because diffusion changes glide once
 * processing has begun.
 */
#include "fx/reverb/dattorro.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "effect_values.hpp"
#include "test_support/alloc_counter.hpp"

namespace {

using effect_test::signal;
using Lengths4 = std::array<std::uint64_t, 4>;
using Lengths2 = std::array<std::uint64_t, 2>;

// The result is dereferenced unchecked, so the rate must be one for which a reverb can be built.
fx::PlateReverb make(double rate = 48000.0) {
    return *fx::new_plate_reverb(rate);
}

// Only the processing call is counted, so allocations made by the test itself do not matter. A
// failed count is reported without ending the test, and the frame is still returned.
std::pair<float, float> run(fx::PlateReverb& reverb, float l, float r) {
    std::pair<float, float> out;
    const std::size_t allocations =
        test_support::count_allocations([&] { out = fx::process_plate_reverb(reverb, l, r); });
    EXPECT_EQ(allocations, 0u);
    return out;
}

// Damping is fixed at 0.2 here; a test that needs another value has to set it afterwards.
void set_all(fx::PlateReverb& reverb, double decay, double dry_wet, double predelay,
             double input_diffusion, double tank_diffusion) {
    const std::size_t allocations = test_support::count_allocations([&] {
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
    // 200 ms is 9600 samples at 48 kHz; the other 3072 are a margin that scales with the rate, 512
    // samples at 8 kHz.
    EXPECT_EQ(layout->predelay_length, 12672u);
    // 925 + (925 + 4 × 5 − 20) + 10645 + 3180 + 12672 samples.
    EXPECT_EQ(layout->storage, (fx::StorageSize{4 * 28347, 17}));
    // Four bytes for each float sample. The 17 above matches the number of delay buffers: 4 input
    // diffusers, 4 tank all-passes, 4 tank lines, 2 outputs per side and the predelay.
    EXPECT_EQ(fx::plate_reverb_storage_bytes(48000.0), 4u * 28347u);
    EXPECT_FLOAT_EQ(layout->lfo_increments[3], 0.00121f);
    const fx::PlateReverb reverb = make();
    // A tank all-pass is longer than its nominal delay to leave room for the modulated read: 142 +
    // 4 of excursion + 1 = 147.
    EXPECT_EQ(reverb.tank_all_passes[0].line.length, 147u);
    EXPECT_EQ(reverb.predelay_line.length, 12672u);
}

TEST(PlateReverb, LengthsScaleWithTheClampedRate) {
    const auto low = *fx::plan_plate_reverb_layout(8000.0);
    EXPECT_EQ(low.excursion, 1u);           // round(0.667)
    EXPECT_EQ(low.tank_all_passes[1], 18u); // round(17.83)
    EXPECT_EQ(low.predelay_length, 512u + 1600u);
    // 1000 Hz is raised to the 8 kHz limit and so plans the same lengths, while a rate that is not
    // a number falls back to 48 kHz.
    EXPECT_EQ(fx::plan_plate_reverb_layout(1000.0)->predelay_length, low.predelay_length);
    EXPECT_EQ(fx::plan_plate_reverb_layout(NAN)->sample_rate, 48000.0);
    const auto high = *fx::plan_plate_reverb_layout(1e9);
    EXPECT_EQ(high.sample_rate, 384000.0);
    EXPECT_EQ(high.tank_lines[1], 8u * 4453u);
    // Lengths grow eightfold at 384 kHz while the phase increments shrink eightfold, which keeps
    // the modulation speed in hertz unchanged.
    EXPECT_FLOAT_EQ(high.lfo_increments[0], 0.00053f / 8.0f);
}

TEST(PlateReverb, PredelayHoldsTheMonoSumBack) {
    for (const double ms : {0.0, 200.0, 500.0}) {
        fx::PlateReverb reverb = make();
        // Without diffusion the first diffuser stores the predelayed sum itself.
        set_all(reverb, 0.0, 1.0, ms, 0.0, 0.0);
        // 500 ms clamps to 200 ms, so both cases expect frame 9600.
        const int expected = ms == 0.0 ? 0 : 9600;
        // The input 1.0 and 0.5 averages to 0.75. The diffuser writes one slot per frame and
        // wraps, so frame 9600 lands in slot 9600 % 147 = 45. The value stays there until the slot
        // is overwritten 147 frames later; the run is long enough to see that only with no
        // predelay.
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
        // The second and fourth lines are fed through the decay gain, so a decay of 0 must leave
        // them exactly zero, not merely quiet.
        ASSERT_EQ(reverb.tank_lines[1].nonzero_count, 0u) << n;
        ASSERT_EQ(reverb.tank_lines[3].nonzero_count, 0u) << n;
    }
    // These checks keep the test from passing on a reverb that is simply silent.
    EXPECT_GT(reverb.tank_lines[0].nonzero_count, 0u);
    EXPECT_GT(reverb.tank_lines[2].nonzero_count, 0u);
    EXPECT_GT(energy, 1.0);
}

TEST(PlateReverb, DryWetEnds) {
    fx::PlateReverb reverb = make();
    set_all(reverb, 0.9, 0.0, 0.0, 1.0, 1.0);
    for (int n = 0; n < 6000; ++n) {
        // Exact equality: at a mix of 0 the wet path must not disturb even the last bit of the
        // input.
        ASSERT_EQ(run(reverb, signal(n, 0), signal(n, 1)), (std::pair{signal(n, 0), signal(n, 1)}));
    }
    // Fully wet: the dry impulse is gone; the wet path needs time to answer.
    fx::PlateReverb wet = make();
    set_all(wet, 0.9, 1.0, 0.0, 1.0, 1.0);
    EXPECT_EQ(run(wet, 1.0f, 1.0f), (std::pair{0.0f, 0.0f}));
    // The predelay that is not a number leaves the old one in place. The mix applies on the very
    // next frame without a glide, and the tank has not answered yet, so only half of the dry input
    // is heard.
    fx::set_plate_parameters(wet, 0.9, 0.5, NAN);
    EXPECT_EQ(run(wet, 1.0f, -1.0f), (std::pair{0.5f, -0.5f}));
}

TEST(PlateReverb, SettersClampAndIgnoreNonFinite) {
    fx::PlateReverb reverb = make();
    // Checks the damping a new reverb starts with, before any setter has run.
    EXPECT_FLOAT_EQ(reverb.damping_coefficient,
                    1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * 7200.0f / 48000.0f));
    fx::set_plate_damping(reverb, 2.0);
    EXPECT_EQ(reverb.damping, 0.999f);
    fx::set_plate_damping(reverb, NAN);
    EXPECT_EQ(reverb.damping, 0.999f);
    fx::set_plate_parameters(reverb, 3.0, -1.0, 900.0);
    // Decay stops just short of 1, so the tank's loop always loses some energy.
    EXPECT_EQ(reverb.decay, 0.999f);
    EXPECT_EQ(reverb.dry_wet, 0.0f);
    EXPECT_EQ(reverb.predelay_ms, 200.0f);
    // Decay stays at 0.999, which shows that a non-finite value is skipped and not clamped to an
    // end of the range.
    fx::set_plate_parameters(reverb, NAN, INFINITY, NAN);
    EXPECT_EQ(reverb.decay, 0.999f);
    // Diffusion applies at once before the first frame and glides afterwards.
    fx::set_plate_diffusion(reverb, 0.5, 7.0);
    EXPECT_EQ(reverb.input_diffusion.current, 0.5f);
    EXPECT_EQ(reverb.tank_diffusion.current, 1.0f);
    run(reverb, 0.0f, 0.0f);
    fx::set_plate_diffusion(reverb, 0.0, NAN);
    // The setter moves only the target; the current value waits for the next frame.
    EXPECT_EQ(reverb.input_diffusion.current, 0.5f);
    run(reverb, 0.0f, 0.0f);
    // One smoothing step towards 0 with a time constant of 864 samples, 18 ms at 48 kHz: 0.5
    // becomes about 0.49942.
    EXPECT_FLOAT_EQ(reverb.input_diffusion.current,
                    0.5f - 0.5f * (1.0f - std::exp(-1.0f / 864.0f)));
}

// Each tank line's modulation LFO advances by its increment every sample and wraps once past a
// full turn, so its phase is the start plus the elapsed angle modulo 2π.
TEST(PlateReverb, ModulationPhasesRunForwardAndWrap) {
    fx::PlateReverb reverb = make();
    set_all(reverb, 0.8, 0.5, 10.0, 0.7, 0.5);
    // A copy, taken before processing moves the phases.
    const std::array<float, 4> starts = reverb.lfo_phases;
    constexpr int frames = 20000; // several turns for the fastest LFO
    for (int n = 0; n < frames; ++n) {
        run(reverb, signal(n, 0), signal(n, 1));
    }
    const double two_pi = 2.0 * std::numbers::pi;
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_GT(reverb.lfo_increments[i], 0.0f) << i;
        // For the last LFO, 20000 frames at 0.00121 make 24.2 radians, nearly four turns.
        const double expected =
            std::fmod(double{starts[i]} + frames * double{reverb.lfo_increments[i]}, two_pi);
        // The tolerance covers the rounding that builds up over 20000 single-precision additions.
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
        test_support::count_allocations([&] { fx::reset_plate_reverb(used); });
    EXPECT_EQ(allocations, 0u);
    for (int n = 0; n < 20000; ++n) {
        ASSERT_EQ(run(used, 0.0f, 0.0f), (std::pair{0.0f, 0.0f})) << n;
    }
    // The silent run has moved the modulation phases and write positions, so this reset must
    // restore those as well as clear the buffers. The settings are not applied again: they have to
    // survive a reset for the comparison to hold.
    fx::reset_plate_reverb(used);
    fx::PlateReverb fresh = make(44100.0);
    set_all(fresh, 0.95, 0.6, 35.0, 0.7, 0.5);
    for (int n = 0; n < 30000; ++n) {
        ASSERT_EQ(run(used, signal(n, 0), signal(n, 1)), run(fresh, signal(n, 0), signal(n, 1)))
            << n;
    }
}

// The fully wet answer to a unit impulse on both channels.
struct Answer {
    // Both channels get one entry per frame, so the measurements below may index the right one by
    // the left one's size.
    std::vector<float> left;
    std::vector<float> right;
};

// Diffusion keeps the values a new reverb starts with. Equal inputs of 1 make a mono sum of 1.
Answer impulse_answer(double decay, double damping, double predelay_ms, int frames,
                      double rate = 48000.0) {
    fx::PlateReverb reverb = make(rate);
    fx::set_plate_parameters(reverb, decay, 1.0, predelay_ms);
    fx::set_plate_damping(reverb, damping);
    Answer a;
    for (int n = 0; n < frames; ++n) {
        const float x = n == 0 ? 1.0f : 0.0f;
        const auto [l, r] = fx::process_plate_reverb(reverb, x, x);
        a.left.push_back(l);
        a.right.push_back(r);
    }
    return a;
}

// Returns -1 for total silence. Comparing with exact zero works because the buffers start out as
// true zeros.
std::ptrdiff_t first_sound(const std::vector<float>& x) {
    const auto it = std::find_if(x.begin(), x.end(), [](float v) { return v != 0.0f; });
    return it == x.end() ? -1 : it - x.begin();
}

// Energy of both channels in consecutive windows, in dB.
std::vector<double> window_levels(const Answer& a, std::size_t window) {
    std::vector<double> out;
    // An incomplete window at the end is dropped, and the window must be at least one frame long.
    for (std::size_t start = 0; start + window <= a.left.size(); start += window) {
        double e = 0.0;
        for (std::size_t n = start; n < start + window; ++n)
            e += double{a.left[n]} * a.left[n] + double{a.right[n]} * a.right[n];
        // A silent window gives minus infinity, which still compares as below any finite limit.
        out.push_back(10.0 * std::log10(e));
    }
    return out;
}

// Energy of the first difference over the energy: larger for brighter sound.
double brightness(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double e = 0.0;
    double d = 0.0;
    for (std::size_t n = from; n < to; ++n) {
        e += double{x[n]} * x[n];
        // Reads the sample before the range, so from must be at least 1.
        d += (double{x[n]} - x[n - 1]) * (double{x[n]} - x[n - 1]);
    }
    // A constant gives 0 and a signal alternating between +1 and -1 gives 4; silence has no
    // meaningful result.
    return d / e;
}

TEST(PlateReverbSound, TheFirstReflectionsArriveAfterThePredelayAndTheShortestTankLines) {
    // The sum enters the tank's first and third lines; the left taps the first (672 samples
    // at 48 kHz), the right the third (1800).
    struct Case {
        double rate;
        double predelay_ms;
        std::ptrdiff_t left;
        std::ptrdiff_t right;
    };
    // Each arrival is predelay plus line length, because the diffusers pass part of the signal
    // without delay. At 44.1 kHz, 672 scales to 617.4 and 1800 to 1653.75, which round to 617 and
    // 1654.
    const Case cases[] = {
        {48000.0, 0.0, 672, 1800},
        {48000.0, 50.0, 2400 + 672, 2400 + 1800},
        {48000.0, 200.0, 9600 + 672, 9600 + 1800},
        {44100.0, 50.0, 2205 + 617, 2205 + 1654},
    };
    for (const Case& c : cases) {
        const Answer a = impulse_answer(0.8, 0.4, c.predelay_ms, 14000, c.rate);
        EXPECT_EQ(first_sound(a.left), c.left) << c.rate << " " << c.predelay_ms;
        EXPECT_EQ(first_sound(a.right), c.right) << c.rate << " " << c.predelay_ms;
    }
}

TEST(PlateReverbSound, DecaySetsHowLongTheTailRings) {
    // Reverberation time from the energy fall between 0.5 s and 3 s.
    struct Case {
        double decay;
        double shortest_s;
        double longest_s;
    };
    const Case cases[] = {{0.9, 3.3, 4.2}, {0.5, 0.7, 0.95}};
    for (const Case& c : cases) {
        const std::vector<double> levels =
            window_levels(impulse_answer(c.decay, 0.0, 0.0, 144000), 24000);
        for (std::size_t w = 1; w < levels.size(); ++w)
            EXPECT_LT(levels[w], levels[w - 1] - 3.0) << c.decay << " " << w;
        // Windows 1 and 5 start 2 s apart; window 0 is left out because it holds the onset. A fall
        // of 32 dB would give 16 dB per second and a reverberation time of 3.75 s.
        const double db_per_second = (levels[1] - levels[5]) / 2.0;
        const double rt60 = 60.0 / db_per_second;
        EXPECT_GT(rt60, c.shortest_s) << c.decay;
        EXPECT_LT(rt60, c.longest_s) << c.decay;
    }
    // Without decay nothing comes round the tank a second time: after the first 0.5 s only
    // the all-passes' vanishing residue is left.
    const std::vector<double> none = window_levels(impulse_answer(0.0, 0.0, 0.0, 48000), 24000);
    // Confirms that the reverb did sound before the next line asks for near silence.
    EXPECT_GT(none[0], -6.0);
    EXPECT_LT(none[1], -100.0);
}

TEST(PlateReverbSound, DampingDarkensAndShortensTheTail) {
    const Answer open = impulse_answer(0.9, 0.0, 0.0, 48000);
    const Answer damped = impulse_answer(0.9, 0.9, 0.0, 48000);
    // Only the second half second is compared, where the sound has passed the damping many times.
    for (const auto& [a, b] :
         {std::pair{&open.left, &damped.left}, std::pair{&open.right, &damped.right}})
        EXPECT_LT(brightness(*b, 24000, 48000), 0.2 * brightness(*a, 24000, 48000));
    EXPECT_LT(window_levels(damped, 24000)[1], window_levels(open, 24000)[1] - 4.0);
}

TEST(PlateReverbSound, AMonoSourceComesBackAsTwoDifferentSides) {
    const Answer a = impulse_answer(0.9, 0.4, 0.0, 48000);
    double ll = 0.0;
    double rr = 0.0;
    double lr = 0.0;
    for (std::size_t n = 0; n < a.left.size(); ++n) {
        ll += double{a.left[n]} * a.left[n];
        rr += double{a.right[n]} * a.right[n];
        lr += double{a.left[n]} * a.right[n];
    }
    // The normalised correlation is 1 for identical sides and -1 for inverted ones; near 0 they
    // are unrelated.
    EXPECT_LT(std::fabs(lr / std::sqrt(ll * rr)), 0.3);
    // Both sides carry the tail at about the same level.
    EXPECT_NEAR(10.0 * std::log10(ll / rr), 0.0, 2.0);
}

TEST(PlateReverbSound, DiffusionSmearsTheEarlyReflectionsIntoADenseWash) {
    // Peak over RMS of the first 100 ms after the left side's first reflection: a few sharp
    // echoes without diffusion, a dense wash with it.
    const auto crest = [](double input, double tank) {
        fx::PlateReverb reverb = make();
        fx::set_plate_parameters(reverb, 0.8, 1.0, 0.0);
        fx::set_plate_diffusion(reverb, input, tank);
        double peak = 0.0;
        double energy = 0.0;
        for (int n = 0; n < 672 + 4800; ++n) {
            const float x = n == 0 ? 1.0f : 0.0f;
            const float l = fx::process_plate_reverb(reverb, x, x).first;
            if (n >= 672) {
                peak = std::max(peak, double{std::fabs(l)});
                energy += double{l} * l;
            }
        }
        // One lone spike in 4800 samples would score the square root of 4800, about 69, and k
        // equal echoes the square root of 4800 / k. The limit of 25 below thus stands for fewer
        // than eight equal echoes, and 10 for 48.
        return peak / std::sqrt(energy / 4800.0);
    };
    const double none = crest(0.0, 0.0);
    const double tank_only = crest(0.0, 1.0);
    const double input_only = crest(1.0, 0.0);
    const double both = crest(1.0, 1.0);
    EXPECT_GT(none, 25.0);
    EXPECT_LT(tank_only, 0.75 * none);
    EXPECT_LT(input_only, 0.3 * none);
    EXPECT_LT(both, input_only);
    EXPECT_LT(both, 10.0);
}

} // namespace
