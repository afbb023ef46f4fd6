#pragma once
// The graph's multiband compressor: each channel split into low, mid and high bands by the
// three-band splitter, each band compressed by its own stereo compressor whose gains never
// fall more than the band's reduction cap below its makeup, a parallel mix applied to the
// gains, and the bands summed with solo weights that crossfade. It adds no latency.

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "dsp/smoothing.hpp"
#include "fx/blocks/compressor.hpp"
#include "fx/multiband/crossover.hpp"

namespace fx {

inline constexpr std::size_t multiband_parameter_count = 32;
inline constexpr std::size_t multiband_band_parameter_count = 9;

/// The 32 parameter values in descriptor order: low crossover (Hz), high crossover (Hz),
/// parallel mix, stereo link, solo band (0 none, 1 low, 2 mid, 3 high), then per band (low,
/// mid, high) threshold (dBFS), ratio, attack (ms), release (ms), knee (dB), reduction cap
/// (dB), makeup (dB), RMS blend, RMS time (ms).
using MultibandValues = std::array<double, multiband_parameter_count>;

/// One band's nine values, in the order above.
using MultibandBandValues = std::array<double, multiband_band_parameter_count>;

struct MultibandBand {
    Compressor compressor;
    float floor = 1.0f; // 10^((makeup − cap)/20): the lowest gain the band may take
    double cap_db = 0.0;
    double makeup_db = 0.0;
};

struct Multiband {
    std::array<MultibandBand, 3> bands;         // low, mid, high
    ThreeBandCrossovers crossovers;             // as clamped
    std::array<ThreeBandSplitter, 2> splitters; // left, right
    float parallel_mix = 1.0f;
    std::uint8_t solo_band = 0;
    std::array<dsp::SmoothedValue, 3> solo_weights; // 4 ms
    MultibandValues stored{};
    float sample_rate = 48000.0f;
};

/// A band's compressor built from the default settings, then given the band's values and the
/// stereo link.
[[nodiscard]] MultibandBand new_multiband_band(const MultibandBandValues& values, float sample_rate,
                                               double stereo_link);

/// Clamps the crossovers, builds both splitters and the three bands; the solo weights start at
/// their targets.
[[nodiscard]] Multiband instantiate_multiband(const MultibandValues& values, float sample_rate);

/// Nothing happens when no value differs from the stored ones (a NaN always differs);
/// otherwise only what depends on the changed values is reapplied.
void set_multiband_parameters(Multiband& state, const MultibandValues& values);

[[nodiscard]] std::pair<float, float> process_multiband(Multiband& state, float left, float right);

/// Clears both splitters and the three compressors; the solo weights jump to their targets.
void reset_multiband(Multiband& state);

} // namespace fx
