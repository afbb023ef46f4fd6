#pragma once
// One channel of the graph's Phaser: 2..12 second-order all-pass stages (Q 1) whose common
// centre a sine oscillator sweeps between 200 and 2000 Hz, mixed with the dry signal. The
// "feedback" adds a scaled copy of the input to the wet path; there is no loop. Single
// precision throughout.

#include <cstddef>
#include <vector>

namespace fx {

struct PhaserHalf {
    // Per stage: previous input, input two back, previous output, output two back.
    std::vector<float> x1;
    std::vector<float> x2;
    std::vector<float> y1;
    std::vector<float> y2;
    std::size_t stages = 2; // 2..12
    float phase = 0.0f;     // radians, [0, 2π)
    float rate = 0.3f;      // Hz, 0.01..16
    float depth = 0.8f;     // 0..1
    float feedback = 0.5f;  // −0.95..0.95
    float mix = 0.6f;       // 0..1
    float sample_rate = 48000.0f;
};

/// Four zeroed buffers of `stages` values (clamped to 2..12), phase 0, default rate, depth,
/// feedback and mix. Allocates.
[[nodiscard]] PhaserHalf new_phaser_half(std::size_t stages, float sample_rate);

/// Zeroes the four buffers and the phase.
void clear_phaser_half(PhaserHalf& half);

float process_phaser(PhaserHalf& half, float x);

} // namespace fx
