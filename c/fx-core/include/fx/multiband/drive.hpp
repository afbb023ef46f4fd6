#pragma once
// The graph's harmonic drive: each channel split into low, mid and high bands, each band
// saturated at four times the rate with its own drive, curve, mix and level, its wet mix
// lowered while the band's level jumps (transient protection), and the bands recombined with a
// parallel mix, an output gain and a monitor that can solo a band or play only what the drive
// adds. The dry band signals are delayed by the oversampler's 42 frames.

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "dsp/smoothing.hpp"
#include "fx/distortion/saturation.hpp"
#include "fx/multiband/crossover.hpp"
#include "fx/oversample/engine.hpp"

namespace fx {

/// The 21 parameter values in descriptor order: low crossover (Hz), high crossover (Hz),
/// parallel mix, output gain (dB), drive compensation, drive monitor (0..4), then per band
/// (low, mid, high) drive (dB), curve (0..2), drive mix, band level (dB), transient protection.
using HarmonicDriveValues = std::array<double, 21>;

/// The descriptor defaults.
[[nodiscard]] HarmonicDriveValues default_harmonic_drive_values();

enum class HarmonicCurve : std::uint8_t {
    algebraic = 0, // u / √(u² + 1)
    cubic = 1,     // c − c³/3, c = clamp(u, ±1)
    biased = 2,    // the algebraic curve shifted by 0.42, re-centred and re-scaled to slope 1
};

enum class DriveMonitor : std::uint8_t {
    all = 0,
    difference = 1, // only what the drive adds
    low_solo = 2,
    mid_solo = 3,
    high_solo = 4,
};

struct HarmonicDriveBand {
    std::array<Oversampler, 2> oversamplers; // left, right; four times
    std::array<std::pair<float, float>, four_times_dry_delay> dry{};
    std::array<float, four_times_dry_delay> transients{};
    std::array<dsp::SmoothedValue, 3> curve_weights; // 4 ms
    HarmonicCurve curve = HarmonicCurve::algebraic;
    std::array<float, 2> high_pass{}; // 5 Hz DC removal, per channel
    double drive_db = 0.0;
    float drive_gain = 1.0f;
    float compensation_gain = 1.0f; // 10^(−compensation·drive/20)
    float mix = 0.0f;
    float level_gain = 1.0f;
    float protection = 0.0f;
    float fast_envelope = 0.0f;
    float slow_envelope = 0.0f;
    float fast_coefficient = 0.0f;      // 0.6 ms
    float slow_coefficient = 0.0f;      // 24 ms
    float high_pass_coefficient = 0.0f; // 5 Hz
};

struct HarmonicDrive {
    std::array<HarmonicDriveBand, 3> bands; // low, mid, high
    ThreeBandCrossovers crossovers;
    std::array<ThreeBandSplitter, 2> splitters;        // left, right
    std::array<dsp::SmoothedValue, 5> monitor_weights; // 4 ms
    std::size_t position = 0;                          // modulo 42
    HarmonicDriveValues stored{};
    float sample_rate = 48000.0f;
    float parallel_mix = 1.0f;
    float output_gain = 1.0f;
};

/// Allocates the six oversamplers and applies the values.
[[nodiscard]] HarmonicDrive instantiate_harmonic_drive(const HarmonicDriveValues& values,
                                                       float sample_rate);

/// Nothing happens when no value differs from the stored ones (a NaN always differs);
/// otherwise only what depends on the changed values is recomputed.
void set_harmonic_drive_parameters(HarmonicDrive& state, const HarmonicDriveValues& values);

std::pair<float, float> process_harmonic_drive(HarmonicDrive& state, float left, float right);

/// Clears the crossovers, every band's oversamplers, rings, envelopes and high-pass memories,
/// and the position; the curve and monitor weights jump to their targets.
void reset_harmonic_drive(HarmonicDrive& state);

} // namespace fx
