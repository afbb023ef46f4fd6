#pragma once
// The graph's stereo saturation: each channel driven into a blend of an algebraic and a cubic
// soft clipper at four times the rate, a one-pole wet low cut and high cut, an output gain and
// a dry/wet mix whose dry copy is delayed by the oversampler's 42 frames. A bias makes the
// curve asymmetric; its output for silence is subtracted so that silence stays silent.

#include <array>
#include <cstddef>
#include <utility>

#include "fx/oversample/engine.hpp"

namespace fx {

/// Frames the graph counts for the saturation and the harmonic drive.
inline constexpr std::size_t four_times_dry_delay = 42;

/// The eight parameter values in descriptor order.
struct SaturationValues {
    double drive_db = 7.0;            // −12..36
    double bias = 0.0;                // −0.65..0.65
    double curve = 0.25;              // 0 algebraic .. 1 cubic
    double wet_low_cut = 15.0;        // Hz, 0..3000 (0 = off)
    double wet_high_cut = 18000.0;    // Hz, 1000..0.45·fs
    double drive_compensation = 0.45; // 0..1
    double output_gain_db = 0.0;      // −30..18
    double dry_wet = 1.0;             // 0..1
};

struct SaturationChannel {
    Oversampler oversampler; // four times, per-sample form
    std::array<float, four_times_dry_delay> dry{};
    float low_cut_state = 0.0f;
    float high_cut_state = 0.0f;
};

struct Saturation {
    std::array<SaturationChannel, 2> channels;
    std::size_t position = 0;     // modulo 42
    std::array<double, 8> stored; // NaN until the first application
    float sample_rate = 48000.0f;
    float drive_gain = 1.0f;
    float output_gain = 1.0f;
    float curve_offset = 0.0f;
    float low_cut_coefficient = 0.0f;
    float high_cut_coefficient = 1.0f;
};

/// Allocates the oversamplers, then applies the values.
[[nodiscard]] Saturation instantiate_saturation(const SaturationValues& values, float sample_rate);

/// Recomputes only what depends on values that changed (a NaN always counts as changed).
void set_saturation_parameters(Saturation& state, const SaturationValues& values);

std::pair<float, float> process_saturation(Saturation& state, float left, float right);

/// Zeroes the oversamplers, dry rings, filter states and the position; parameters stay.
void reset_saturation(Saturation& state);

} // namespace fx
