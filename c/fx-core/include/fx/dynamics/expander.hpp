#pragma once
// The downward expander: signals below the threshold are attenuated by the expansion ratio,
// with a soft knee, hysteresis, hold, a peak/RMS sidechain behind cut filters, stereo linking
// and an optional lookahead that delays the audio behind the sidechain.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/filters.hpp"
#include "dsp/smoothing.hpp"
#include "fx/dynamics/detectors.hpp"

namespace fx {

/// Threshold, Expansion ratio, Knee, Max attenuation, Hysteresis, Attack time, Hold, Release
/// time, Peak decay, Peak/RMS blend, RMS detector time, Sidechain low cut, Sidechain high cut,
/// Stereo link, Listen to sidechain, Dry/wet.
using ExpanderParameters = std::array<double, 16>;

/// Lookahead frames of a selection: 0 → 0, 1 → 96, 2 → 240, 3 → 480, at every sample rate.
/// A selection above 3 counts as 3. Latency compensation and storage planning read this.
[[nodiscard]] std::size_t expander_lookahead_frames(std::uint8_t selection);

struct LookaheadRing {
    std::vector<float> values; // four per frame: left, right, left sidechain, right sidechain
    std::size_t frames = 0;
    std::size_t position = 0;
};

/// Allocates: control side only.
[[nodiscard]] LookaheadRing new_lookahead_ring(std::uint8_t selection);

/// Returns the four values pushed `frames` pushes ago (the input itself when there is no
/// lookahead) and stores the new ones.
std::array<float, 4> push_lookahead_ring(LookaheadRing& ring, const std::array<float, 4>& values);

struct ExpanderState {
    std::array<ExpanderGainState, 3> gains{}; // left, right, linked
    LookaheadRing ring;
    double sample_rate = 48000.0;
    dsp::CutFilterPair cuts;
    std::array<double, 2> peaks{};
    std::array<double, 2> mean_squares{};
    ExpanderSettings settings;
    dsp::SmoothedValue listen; // 4 ms
    ExpanderParameters values{};
};

/// Allocates the lookahead ring: control side only.
[[nodiscard]] ExpanderState instantiate_expander(std::uint8_t lookahead_selection,
                                                 const ExpanderParameters& values,
                                                 float sample_rate);
void set_expander_parameters(ExpanderState& state, const ExpanderParameters& values);
[[nodiscard]] std::array<float, 2> process_expander(ExpanderState& state, float left, float right);
void reset_expander(ExpanderState& state);

} // namespace fx
