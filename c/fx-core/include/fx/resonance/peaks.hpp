#pragma once
// What counts as a resonance: a narrow peak of the analysis spectrum that is a strict local
// maximum above the detector floor, inside the detection band, prominent against the mean
// power of the bins around it, and not too close to a stronger peak already chosen. At most
// four are kept; they drive the suppressor's notches.

#include <array>
#include <span>

namespace fx {

/// What the peak search reads; the suppressor fills it from its parameters after clamping.
struct ResonanceSettings {
    double detection_low = 0.0;  // Hz
    double detection_high = 0.0; // Hz
    double prominence = 0.0;     // dB over the background
    double floor = 0.0;          // dBFS
    double maximum_cut = 0.0;    // dB, at least 0
    double notch_q = 1.0;
};

struct ResonancePeak {
    double frequency = 0.0; // Hz
    double cut = 0.0;       // dB; 0 = empty slot
    friend bool operator==(const ResonancePeak&, const ResonancePeak&) = default;
};

using ResonancePeaks = std::array<ResonancePeak, 4>;

/// `power` holds n bins of width `bin_width` Hz, scaled so that a full-scale sine centred on a
/// bin reads 1; `cumulative` holds its n + 1 prefix sums (cumulative[0] = 0). Allocates
/// nothing.
[[nodiscard]] ResonancePeaks pick_resonance_peaks(std::span<const double> power,
                                                  std::span<const double> cumulative,
                                                  const ResonanceSettings& settings,
                                                  double bin_width);

} // namespace fx
