#pragma once
// The octave pitch detector: tracks the fundamental of a bass. Both channels are band-limited
// and decimated to 3–6 kHz; a running normalised autocorrelation of the stereo pair over a
// 36 ms window is kept for every candidate lag, and every 3.5 ms the clearest period is picked
// with parabolic refinement and a guard against reporting a sub-harmonic. The work per sample
// is bounded and nothing allocates.

#include <array>
#include <cstdint>

#include "dsp/filters.hpp"
#include "fx/dynamics/detectors.hpp"

namespace fx {

inline constexpr std::size_t octave_ring_size = 512;
inline constexpr std::size_t octave_lag_count = 276; // lags 0..275; M ≤ 274 at every rate

struct OctaveLag {
    double cross = 0.0;
    double energy_now = 0.0;
    double energy_lagged = 0.0;
};

struct OctaveDetection {
    enum class Kind : std::uint8_t { NotAnalysed, NoPitch, Pitch };
    Kind kind = Kind::NotAnalysed;
    double frequency = 0.0;
    double clarity = 0.0;
    friend bool operator==(const OctaveDetection&, const OctaveDetection&) = default;
};

struct OctaveDetector {
    std::uint64_t decimation = 1;                                    // D = max(1, ⌊fs / 3000⌋)
    double rate = 48000.0;                                           // c = fs / D
    double tracking_cap = 920.0;                                     // min(0.28 c, 920) Hz
    std::array<dsp::StateVariableFilter, 2> high_pass;               // 12 Hz
    std::array<std::array<dsp::StateVariableFilter, 4>, 2> low_pass; // 8th order at the cap
    std::array<std::array<double, 2>, octave_ring_size> ring{};
    std::size_t write_index = 0;
    std::size_t count = 0; // 0..512
    std::array<OctaveLag, octave_lag_count> lags{};
    std::size_t window = 0;  // W = round(0.036 c)
    std::size_t hop = 1;     // H = max(1, round(0.0035 c))
    std::size_t max_lag = 0; // M = ⌈c / 22⌉ + 1
    std::uint64_t decimation_countdown = 1;
    std::size_t hop_countdown = 1;
    std::array<PitchCandidate, octave_lag_count / 2> peaks{}; // of the last estimate, by lag
    std::size_t peak_count = 0;
};

[[nodiscard]] OctaveDetector new_octave_detector(float sample_rate);

void reset_octave_detector(OctaveDetector& detector);

/// One sample pair; both are replaced by their band-limited versions. `upper` is the upper
/// tracking limit in Hz.
[[nodiscard]] OctaveDetection detect_octave_pitch(OctaveDetector& detector, double& left,
                                                  double& right, double upper);

} // namespace fx
