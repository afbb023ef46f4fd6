#pragma once
// The envelope filter: a level detector on a band-limited sidechain sweeps a resonant
// state-variable filter between a base cutoff and a ceiling some octaves away, morphing from
// low-pass through band-pass to high-pass, with the low end kept dry below a crossover.

#include <array>

#include "dsp/filters.hpp"
#include "dsp/smoothing.hpp"
#include "fx/dynamics/detectors.hpp"

namespace fx {

/// Base cutoff, Sweep span, Resonance, Dry/wet, Filter morph, Sweep direction, Low-end
/// protection, Wet trim, Sensitivity, Attack, Release, Envelope shape, Stereo link, Sidechain
/// low cut, Sidechain high cut, Peak/RMS blend, RMS average, Listen to sidechain.
using EnvelopeFilterParameters = std::array<double, 18>;

struct EnvelopeFilterState {
    EnvelopeFilterParameters values{};
    std::array<dsp::StateVariableFilter, 2> protection;
    std::array<dsp::StateVariableFilter, 2> sweep;
    std::array<EnvelopeDetector, 2> detectors{};
    double minimum_cutoff = 20.0;
    double maximum_cutoff = 20.0;
    dsp::CutFilterPair sidechain_cuts;
    double peak_decay = 0.0; // 8 ms
    double attack_coefficient = 1.0;
    double release_coefficient = 1.0;
    double rms_coefficient = 1.0;
    double wet_trim = 1.0;          // linear
    double sensitivity = 1.0;       // linear
    dsp::SmoothedValue direction;   // 5 ms
    dsp::SmoothedValue listen;      // 4 ms
    std::array<float, 2> cutoffs{}; // the last frame's, for display
    float sample_rate = 48000.0f;
};

[[nodiscard]] EnvelopeFilterState
instantiate_envelope_filter(const EnvelopeFilterParameters& values, float sample_rate);
void set_envelope_filter_parameters(EnvelopeFilterState& state,
                                    const EnvelopeFilterParameters& values);
[[nodiscard]] std::array<float, 2> process_envelope_filter(EnvelopeFilterState& state, float left,
                                                           float right);
void reset_envelope_filter(EnvelopeFilterState& state);

} // namespace fx
