#pragma once
// Level normalisation of a cabinet impulse response: its median magnitude between about
// 150 Hz and 4 kHz becomes 1, with the peak gain limited to 3.5.

#include <cstddef>
#include <cstdint>
#include <span>

namespace fx {

/// The bins (of 257 from 0 to the Nyquist frequency) whose median sets the level, first and
/// last inclusive, at max(rate, 8000).
struct MedianBand {
    std::size_t first = 0;
    std::size_t last = 0;
    friend bool operator==(const MedianBand&, const MedianBand&) = default;
};
[[nodiscard]] MedianBand cabinet_median_band(std::uint32_t sample_rate);

/// In place. A response whose largest magnitude is at most 2^−23 (or an empty one) is left
/// alone.
void normalize_cabinet_response(std::span<float> response, std::uint32_t sample_rate);

} // namespace fx
