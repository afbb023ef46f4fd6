#pragma once
// Band splitting from trapezoidal state-variable sections. A rotary crossover is a 4th-order
// Linkwitz-Riley pair built by all-pass complement (low = two cascaded low-passes, high = the
// first section's all-pass minus low), so low + high is an all-passed copy of the input. The
// three-band splitter cascades two of them and passes the low band through the high
// crossover's all-pass as well, so the three bands add up to the input through two all-passes.

#include <array>

#include "dsp/filters.hpp"

namespace fx {

/// Butterworth damping of every crossover section.
inline constexpr double crossover_q = 0.7071067811865476;

struct RotaryCrossover {
    dsp::StateVariableFilter first;
    dsp::StateVariableFilter second; // runs on the first's low-pass output
};

struct BandPair {
    double low = 0.0;
    double high = 0.0;
};

/// Both sections built at the rate and set to `frequency` with the crossover Q.
[[nodiscard]] RotaryCrossover new_rotary_crossover(float sample_rate, double frequency);

/// Retunes both sections, keeping their states.
void set_rotary_crossover(RotaryCrossover& crossover, double frequency);

/// low = low-pass of low-pass; high = x − 2k·band₁ − low (k = 1/Q).
BandPair split_rotary_crossover(RotaryCrossover& crossover, double x);

struct ThreeBandCrossovers {
    double low = 180.0;   // Hz
    double high = 2800.0; // Hz
    friend bool operator==(const ThreeBandCrossovers&, const ThreeBandCrossovers&) = default;
};

/// high = clamp(high, 80, top) with top = min(0.45·clamp(fs, 8000, 384000), 20000) (20000 for
/// a non-finite rate; 2800 for a non-finite high); low = clamp(low, 30, min(high /
/// 1.122462048309373, 18000)) (180 when not finite): low stays a whole tone below high.
[[nodiscard]] ThreeBandCrossovers clamp_three_band_crossovers(float sample_rate, double low,
                                                              double high);

struct ThreeBandSplitter {
    RotaryCrossover low_split;
    RotaryCrossover high_split;
    dsp::StateVariableFilter compensator; // all-pass at the high crossover for the low band
};

struct ThreeBands {
    double low = 0.0;
    double mid = 0.0;
    double high = 0.0;
};

/// The crossovers are used as given (clamp them first).
[[nodiscard]] ThreeBandSplitter new_three_band_splitter(const ThreeBandCrossovers& crossovers,
                                                        float sample_rate);

/// Retunes the five sections, keeping their states.
void set_three_band_splitter(ThreeBandSplitter& splitter, const ThreeBandCrossovers& crossovers);

/// Clamps the pair; when it differs from `crossovers`, retunes both channels' splitters and
/// stores it there.
void retune_three_band_splitters(std::array<ThreeBandSplitter, 2>& splitters,
                                 ThreeBandCrossovers& crossovers, float sample_rate, double low,
                                 double high);

/// Zeroes every section's integrator states.
void clear_three_band_splitter(ThreeBandSplitter& splitter);

ThreeBands split_three_bands(ThreeBandSplitter& splitter, double x);

} // namespace fx
