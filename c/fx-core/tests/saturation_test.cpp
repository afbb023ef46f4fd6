/*
 * Runs a single-band saturator and a three-band harmonic drive frame by frame and compares their
 * output with closed formulas, a delayed input or a second instance. Both effects are built from a
 * set of values and a rate, then process one stereo pair per call and answer 42 frames late, which
 * is why many checks shift their index by 42. Parameter changes go through a setter on the live
 * instance, and a reset must bring it back to the behaviour of a newly built one. Exact
 * comparisons are used where a path must leave the signal untouched, tolerances where filters or
 * rounding take part.
 */
#include "fx/distortion/saturation.hpp"
#include "fx/multiband/drive.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/alloc_counter.hpp"

namespace {

constexpr float rate = 48000.0f;

// A pure function of the frame number, so a test can recompute an earlier sample instead of
// storing it. It peaks below 0.85 and is about 0.21 at frame 0, so even the first delayed sample
// is distinguishable from silence.
float input(int n) {
    return static_cast<float>(0.6 * std::sin(0.031 * n) + 0.25 * std::sin(0.47 * n + 1.0));
}

TEST(Saturation, DryWetZeroIsTheInput42FramesLate) {
    fx::Saturation sat = fx::instantiate_saturation({.dry_wet = 0.0}, rate);
    for (int n = 0; n < 500; ++n) {
        const auto [l, r] = fx::process_saturation(sat, input(n), -input(n + 7));
        ASSERT_EQ(l, n < 42 ? 0.0f : input(n - 42)) << n;
        // The right channel was fed -input(n + 7), and 42 frames later that is -input(n - 35).
        // Giving the channels different signals exposes a swap or a leak between them.
        ASSERT_EQ(r, n < 42 ? 0.0f : -input(n - 35)) << n;
    }
}

TEST(Saturation, DerivedValues) {
    const struct {
        double drive;
        double compensation;
        double output;
        double want_db;
    } cases[] = {{12.0, 1.0, 0.0, -12.0}, {-6.0, 1.0, 0.0, 0.0}, {10.0, 0.5, 3.0, -2.0}};
    // The output gain in dB is the requested output minus drive times compensation: 3 - 10 * 0.5 =
    // -2. Negative drive is not compensated, so -6 dB of drive yields 0 dB and not +6.
    for (const auto& c : cases) {
        const fx::Saturation sat = fx::instantiate_saturation(
            {.drive_db = c.drive, .drive_compensation = c.compensation, .output_gain_db = c.output},
            rate);
        EXPECT_FLOAT_EQ(sat.output_gain, static_cast<float>(std::pow(10.0, c.want_db / 20.0)))
            << c.drive;
    }
    // Wet low cut 0 Hz switches the filter off: its state stays 0.
    fx::Saturation off = fx::instantiate_saturation({.wet_low_cut = 0.0}, rate);
    EXPECT_EQ(off.low_cut_coefficient, 0.0f);
    for (int n = 0; n < 100; ++n) {
        (void)fx::process_saturation(off, input(n), input(n));
    }
    EXPECT_EQ(off.channels[0].low_cut_state, 0.0f);
}

// The static curve through the whole wet path: a constant input settles (the filters pass DC
// apart from the low cut, switched off here) on the curve's value.
float settled(const fx::SaturationValues& v, float x) {
    fx::Saturation sat = fx::instantiate_saturation(v, rate);
    float y = 0.0f;
    // 4000 frames are about 83 ms, enough to cover the 42 frames of delay and let the filters
    // settle. Callers must switch the wet low cut off, otherwise the constant input would decay
    // toward 0.
    for (int n = 0; n < 4000; ++n) {
        y = fx::process_saturation(sat, x, x).first;
    }
    return y;
}

TEST(Saturation, CurveEndsAndSilence) {
    // Drive and compensation are 0, so the curve sees x unscaled. Curve 0 gives x / sqrt(1 + x^2),
    // about 0.4472 for 0.5, and curve 1 gives x - x^3 / 3, about 0.4583.
    const fx::SaturationValues algebraic{
        .drive_db = 0.0, .curve = 0.0, .wet_low_cut = 0.0, .drive_compensation = 0.0};
    EXPECT_NEAR(settled(algebraic, 0.5f), 0.5 / std::sqrt(1.25), 1e-4);
    fx::SaturationValues cubic = algebraic;
    cubic.curve = 1.0;
    EXPECT_NEAR(settled(cubic, 0.5f), 0.5 - 0.125 / 3.0, 1e-4);
    // Bias 0.5 with silence in: the curve's offset is removed, nothing comes out.
    fx::Saturation sat = fx::instantiate_saturation({.bias = 0.5, .curve = 0.6}, rate);
    // The output must be exactly 0 from the first frame. A low cut alone would not achieve this,
    // as it lets the onset of a constant offset through.
    for (int n = 0; n < 2000; ++n) {
        const auto [l, r] = fx::process_saturation(sat, 0.0f, 0.0f);
        ASSERT_EQ(l, 0.0f);
        ASSERT_EQ(r, 0.0f);
    }
}

TEST(Saturation, ResetEqualsFreshAndRealTimeCallsDoNotAllocate) {
    const fx::SaturationValues v{.drive_db = 18.0, .bias = 0.2, .dry_wet = 0.7};
    fx::Saturation used = fx::instantiate_saturation(v, rate);
    const std::size_t allocations = test_support::count_allocations([&] {
        for (int n = 0; n < 300; ++n) {
            (void)fx::process_saturation(used, input(n), input(n + 3));
        }
        fx::set_saturation_parameters(used, {.drive_db = 3.0});
        // The original values must be restored before the reset, because the instance built below
        // for comparison uses them.
        fx::set_saturation_parameters(used, v);
        fx::reset_saturation(used);
    });
    EXPECT_EQ(allocations, 0u);
    fx::Saturation fresh = fx::instantiate_saturation(v, rate);
    for (int n = 0; n < 300; ++n) {
        ASSERT_EQ(fx::process_saturation(used, input(n), input(n + 1)),
                  fx::process_saturation(fresh, input(n), input(n + 1)));
    }
}

// Values are addressed by position: 2 is the parallel mix and 5 the monitor choice. The per-band
// groups used below lie five apart, as the drive mixes at 8, 13 and 18 show.
fx::HarmonicDriveValues drive_values(double parallel_mix, double monitor) {
    fx::HarmonicDriveValues v = fx::default_harmonic_drive_values();
    v[2] = parallel_mix;
    v[5] = monitor;
    return v;
}

TEST(HarmonicDrive, ParallelMixZeroIsTheDelayedAllPassedInput) {
    fx::HarmonicDrive drive = fx::instantiate_harmonic_drive(drive_values(0.0, 0.0), rate);
    // The split bands add up to the input with its phase shifted, not to the input itself, so a
    // separate splitter supplies the expected signal. Its crossovers must equal the drive's
    // defaults.
    fx::ThreeBandSplitter reference =
        fx::new_three_band_splitter(fx::clamp_three_band_crossovers(rate, 180.0, 2800.0), rate);
    std::vector<float> all_passed;
    for (int n = 0; n < 600; ++n) {
        const fx::ThreeBands b = fx::split_three_bands(reference, input(n));
        all_passed.push_back(static_cast<float>(b.low) + static_cast<float>(b.mid) +
                             static_cast<float>(b.high));
        const auto [l, r] = fx::process_harmonic_drive(drive, input(n), input(n));
        // The sum for frame n has already been stored, so the one from 42 frames earlier can be
        // read back.
        const float want = n < 42 ? 0.0f : all_passed[static_cast<std::size_t>(n - 42)];
        ASSERT_NEAR(l, want, 1e-6f) << n;
        ASSERT_EQ(l, r);
    }
}

TEST(HarmonicDrive, DifferenceMonitorWithoutDriveMixIsSilent) {
    // Monitor 1 outputs what the drive adds to the signal. With the three drive mixes at 0 it adds
    // nothing, and the two paths must cancel exactly, which works only if their delays match.
    fx::HarmonicDriveValues v = drive_values(1.0, 1.0);
    v[8] = v[13] = v[18] = 0.0; // the three drive mixes
    fx::HarmonicDrive drive = fx::instantiate_harmonic_drive(v, rate);
    for (int n = 0; n < 600; ++n) {
        const auto [l, r] = fx::process_harmonic_drive(drive, input(n), -input(n));
        ASSERT_EQ(l, 0.0f) << n;
        ASSERT_EQ(r, 0.0f) << n;
    }
}

TEST(HarmonicDrive, ParametersAndWeights) {
    fx::HarmonicDriveValues v = fx::default_harmonic_drive_values();
    v[0] = 5000.0;
    fx::HarmonicDrive drive = fx::instantiate_harmonic_drive(v, rate);
    // The requested 5000 Hz is pulled down below the high crossover of 2800 Hz. 2800 / 2494.5 is
    // about 1.1225, a distance of one sixth of an octave.
    EXPECT_NEAR(drive.crossovers.low, 2494.5, 0.05);
    EXPECT_EQ(drive.bands[1].curve_weights[1].current, 1.0);
    // A curve change crossfades over 4 ms instead of jumping.
    v[12] = 2.0;
    fx::set_harmonic_drive_parameters(drive, v);
    (void)fx::process_harmonic_drive(drive, 0.1f, 0.1f);
    // A reference, so the checks after the long loop below read the weights as they are then, not
    // a copy taken after the first frame.
    const auto& w = drive.bands[1].curve_weights;
    EXPECT_GT(w[1].current, 0.9);
    EXPECT_LT(w[1].current, 1.0);
    EXPECT_NEAR(w[2].current, 1.0 - w[1].current, 1e-12);
    // 4800 frames are 100 ms, 25 times the crossfade time, so the weights must have landed exactly
    // on 1 and 0.
    for (int n = 0; n < 4800; ++n) {
        (void)fx::process_harmonic_drive(drive, 0.1f, 0.1f);
    }
    EXPECT_EQ(w[2].current, 1.0); // snapped
    EXPECT_EQ(w[1].current, 0.0);
    // Compensation: 10^(−0.55·8/20) for the mid band's 8 dB.
    EXPECT_FLOAT_EQ(drive.bands[1].compensation_gain,
                    static_cast<float>(std::pow(10.0, -0.55 * 8.0 / 20.0)));
}

TEST(HarmonicDrive, MovingOnlyTheOutputGainScalesTheOutput) {
    // Parallel mix 0 passes the all-passed input: an output gain of −6.02 dB halves it.
    const fx::HarmonicDriveValues v = drive_values(0.0, 0.0);
    fx::HarmonicDrive unity = fx::instantiate_harmonic_drive(v, rate);
    fx::HarmonicDrive quieter = fx::instantiate_harmonic_drive(v, rate);
    fx::HarmonicDriveValues moved = v;
    moved[3] = 20.0 * std::log10(0.5);
    fx::set_harmonic_drive_parameters(quieter, moved);
    for (int n = 0; n < 600; ++n) {
        const float a = fx::process_harmonic_drive(unity, input(n), input(n)).first;
        const float b = fx::process_harmonic_drive(quieter, input(n), input(n)).first;
        // Output starts at frame 42 and must already be half as loud there, so a gain glide still
        // running at that point would fail.
        ASSERT_NEAR(b, 0.5f * a, 1e-6f) << n;
    }
}

TEST(HarmonicDrive, BandDriveAndBandLevelRaiseAQuietToneByTheirDecibels) {
    // The mid band alone, fully wet, without loudness compensation: a quiet 1 kHz tone stays in
    // the curve's linear region, so the drive is heard as plain gain, and so is the band's
    // level after the curve; a loud tone is shaped into the curve's ceiling instead.
    const auto level = [](double drive_db, double amplitude, double band_level_db = 0.0) {
        fx::HarmonicDriveValues v = drive_values(1.0, 3.0);
        v[4] = 0.0;            // no compensation
        v[11] = drive_db;      // mid drive
        v[13] = 1.0;           // mid drive mix
        v[14] = band_level_db; // mid level
        v[15] = 0.0;           // no transient protection
        fx::HarmonicDrive drive = fx::instantiate_harmonic_drive(v, rate);
        double energy = 0.0;
        for (int n = 0; n < 9600; ++n) {
            const auto x = static_cast<float>(
                amplitude * std::sin(2.0 * 3.141592653589793 * 1000.0 * n / rate));
            const float y = fx::process_harmonic_drive(drive, x, x).first;
            // The first 4800 frames let filters and delay settle. The other 4800 hold exactly 100
            // periods of 48 frames, so the mean square does not depend on the phase.
            if (n >= 4800) {
                energy += double{y} * y;
            }
        }
        return 10.0 * std::log10(energy / 4800.0);
    };
    // Measuring against an undriven run cancels the level change that the band filters themselves
    // cause at 1 kHz.
    const double clean = level(0.0, 0.005);
    for (const double drive_db : {6.0, 12.0, 20.0}) {
        EXPECT_NEAR(level(drive_db, 0.005) - clean, drive_db, 0.3) << drive_db;
    }
    for (const double band_level_db : {-12.0, -6.0, 6.0}) {
        EXPECT_NEAR(level(0.0, 0.005, band_level_db) - clean, band_level_db, 0.3) << band_level_db;
    }
    // 30 dB on a 0.5 tone would be +16 dBFS; the curve holds it below full scale.
    EXPECT_LT(level(30.0, 0.5), 0.0);
    // The driven tone must still come out clearly louder than the undriven one, which rules out
    // passing the check above by mere silence.
    EXPECT_GT(level(30.0, 0.5), level(0.0, 0.5) + 3.0);
}

TEST(HarmonicDrive, TransientProtectionActs42FramesAfterTheJump) {
    // The mid band alone, fully wet with a strong drive; a loud note starts at frame 300.
    const auto run = [](double protection) {
        fx::HarmonicDriveValues v = drive_values(1.0, 3.0);
        v[11] = 24.0;       // mid drive
        v[13] = 1.0;        // mid drive mix
        v[15] = protection; // mid transient protection
        fx::HarmonicDrive drive = fx::instantiate_harmonic_drive(v, rate);
        std::vector<float> out;
        for (int n = 0; n < 600; ++n) {
            // The sine is not at a zero crossing at frame 300: it starts at about 0.77, which
            // gives the protection a sharp jump to detect.
            const float x = n < 300 ? 0.0f : 0.8f * static_cast<float>(std::sin(0.13 * n));
            out.push_back(fx::process_harmonic_drive(drive, x, x).first);
        }
        return out;
    };
    const std::vector<float> open = run(0.0);
    const std::vector<float> protected_ = run(1.0);
    // The jump enters at frame 300 and leaves at 342. Up to then both runs must match exactly, so
    // protection may not alter the output ahead of the delayed note.
    for (std::size_t n = 0; n < 342; ++n) {
        ASSERT_EQ(open[n], protected_[n]) << n;
    }
    double difference = 0.0;
    for (std::size_t n = 342; n < 400; ++n) {
        difference = std::max(difference, std::fabs(double{open[n]} - protected_[n]));
    }
    EXPECT_GT(difference, 0.05);
}

TEST(HarmonicDrive, ResetEqualsFreshAndRealTimeCallsDoNotAllocate) {
    const fx::HarmonicDriveValues v = drive_values(0.8, 0.0);
    fx::HarmonicDrive used = fx::instantiate_harmonic_drive(v, rate);
    fx::HarmonicDriveValues other = v;
    other[5] = 3.0;
    other[6] = 20.0;
    other[1] = 4000.0;
    const std::size_t allocations = test_support::count_allocations([&] {
        for (int n = 0; n < 300; ++n) {
            (void)fx::process_harmonic_drive(used, input(n), input(n + 3));
        }
        fx::set_harmonic_drive_parameters(used, other);
        (void)fx::process_harmonic_drive(used, 0.3f, 0.2f);
        // One frame under the other values leaves parameters partway through their change. The
        // reset must put them on their targets as well as clear the signal history, since a new
        // instance starts there.
        fx::set_harmonic_drive_parameters(used, v);
        fx::reset_harmonic_drive(used);
    });
    EXPECT_EQ(allocations, 0u);
    fx::HarmonicDrive fresh = fx::instantiate_harmonic_drive(v, rate);
    for (int n = 0; n < 400; ++n) {
        ASSERT_EQ(fx::process_harmonic_drive(used, input(n), input(n + 1)),
                  fx::process_harmonic_drive(fresh, input(n), input(n + 1)))
            << n;
    }
}

} // namespace
