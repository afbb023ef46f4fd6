#pragma once
// A 2x interpolator for signals made at half the rate they are played at: each input sample
// becomes two output samples, filtered by a linear-phase half-band FIR (51 taps, Kaiser window,
// beta 9) so the images of the input's spectrum above its own Nyquist frequency are removed.
//
// Relative to the output rate, the response is flat within 0.001 dB up to 0.18 and falls to
// at least 90 dB below it from 0.32 on; the delay is 25 output samples (12.5 input samples).
// Every other tap of a half-band filter is zero, so one of the two output phases is the input
// itself, delayed, and the other is a 26-tap sum. State carries across calls; processing
// neither allocates nor locks.

#include <array>
#include <cstddef>
#include <span>

namespace dsp {

inline constexpr std::size_t half_band_taps = 51;
/// Output samples between an input sample and its image at the output.
inline constexpr std::size_t half_band_delay = (half_band_taps - 1) / 2;

/// The prototype low-pass at the output rate, unity gain at 0 Hz: its centre tap is 0.5, the
/// other taps at even distances from it are 0.
[[nodiscard]] std::array<double, half_band_taps> half_band_kernel() noexcept;

class HalfBandInterpolator {
public:
    HalfBandInterpolator() noexcept;

    /// Writes 2 × input.size() samples (as many as fit) into output.
    void process(std::span<const float> input, std::span<float> output) noexcept;
    /// Forgets every input seen: the next output starts from silence.
    void reset() noexcept;

private:
    static constexpr std::size_t phase_taps = (half_band_taps + 1) / 2;
    std::array<float, phase_taps> taps_{};        // the summing phase, twice the kernel's taps
    std::array<float, 2 * phase_taps> history_{}; // the last inputs, written twice for a window
    std::size_t position_ = 0;                    // where the newest input goes
};

} // namespace dsp
