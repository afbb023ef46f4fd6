#pragma once
// The de-esser and the dynamic EQ: a band-pass detector at one frequency drives either a
// compressor gain on the band (de-esser) or the gain of a bell at that frequency (dynamic EQ).
// Gain computers run in f32, filters in f64.

#include <array>

#include "dsp/filters.hpp"
#include "fx/blocks/compressor.hpp"

namespace fx {

/// Sibilance frequency, Sibilance Q, Threshold, Ratio, Maximum reduction, Attack, Release,
/// Knee, RMS detector time, Stereo link, Split-band blend, Dry/wet, Listen to sidechain.
using DeEsserParameters = std::array<double, 13>;

struct DeEsserState {
    std::array<dsp::StateVariableFilter, 2> filters;
    std::array<CompressorChannel, 2> channels;
    std::array<float, 2> mean_squares{};
    DeEsserParameters values{}; // the last applied; NaN until the first call
    float sample_rate = 48000.0f;
    float rms_coefficient = 0.0f;
    float floor = 1.0f; // linear gain floor from the maximum reduction
};

[[nodiscard]] DeEsserState instantiate_de_esser(const DeEsserParameters& values, float sample_rate);
/// Applies only what differs from the last applied values.
void set_de_esser_parameters(DeEsserState& state, const DeEsserParameters& values);
[[nodiscard]] std::array<float, 2> process_de_esser(DeEsserState& state, float left, float right);
/// Clears filter states, gains, program levels, holds and mean squares; settings stay.
void reset_de_esser(DeEsserState& state);

/// Frequency, Q, Static gain, Dynamic range, Threshold, Ratio, Knee, Attack time, Release time,
/// Peak/RMS blend, RMS detector time, Stereo link, Listen to sidechain.
using DynamicEqParameters = std::array<double, 13>;

struct DynamicEqState {
    std::array<dsp::StateVariableFilter, 2> detectors;
    std::array<dsp::StateVariableFilter, 2> bells;
    std::array<double, 2> mean_squares{};
    std::array<float, 2> amounts{}; // smoothed dynamic amounts, dB ≥ 0
    DynamicEqParameters values{};   // the last applied; NaN until the first call
    double rms_coefficient = 0.0;
    float sample_rate = 48000.0f;
    float attack_coefficient = 0.0f;
    float release_coefficient = 0.0f;
    float slope = 0.0f; // 1 − 1/ratio
};

[[nodiscard]] DynamicEqState instantiate_dynamic_eq(const DynamicEqParameters& values,
                                                    float sample_rate);
void set_dynamic_eq_parameters(DynamicEqState& state, const DynamicEqParameters& values);
[[nodiscard]] std::array<float, 2> process_dynamic_eq(DynamicEqState& state, float left,
                                                      float right);
void reset_dynamic_eq(DynamicEqState& state);

} // namespace fx
