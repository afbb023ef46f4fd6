#pragma once
// Where a note's sound starts, for tests that judge an instrument's timing by its audio.
//
// The first frame louder than 100 dB below the attack's peak: later than the first nonzero
// frame only by the faint leading taps of a linear-phase filter (the half-band interpolator's
// lie below -120 dB of a bass attack), which no listener hears and no host aligns to, and far
// earlier than any level that depends on how fast the attack rises.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>

namespace player_testing {

/// The first frame of `x` above -100 dB of its peak within the first `attack` frames; x.size()
/// when nothing sounds there.
inline std::size_t first_sound(std::span<const float> x, std::size_t attack) {
    float peak = 0.0f;
    for (const float v : x.first(std::min(attack, x.size())))
        peak = std::max(peak, std::fabs(v));
    const float floor = peak * 1e-5f;
    std::size_t i = 0;
    while (i < x.size() && !(peak > 0.0f && std::fabs(x[i]) > floor))
        ++i;
    return i;
}

} // namespace player_testing
