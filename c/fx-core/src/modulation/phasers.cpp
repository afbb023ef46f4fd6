/*
 * Sends each sample through a chain of second-order all-pass stages tuned to one centre frequency
 * that a sine sweeps, then blends the result with the input. new_phaser_half must size the
 * per-stage histories first, because process_phaser runs no more stages than the shortest of them
 * holds.
 */
#include "fx/modulation/phasers.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fx {

PhaserHalf new_phaser_half(std::size_t stages, float sample_rate) {
    PhaserHalf half;
    half.stages = std::clamp<std::size_t>(stages, 2, 12);
    half.x1.assign(half.stages, 0.0f);
    half.x2.assign(half.stages, 0.0f);
    half.y1.assign(half.stages, 0.0f);
    half.y2.assign(half.stages, 0.0f);
    half.sample_rate = sample_rate;
    return half;
}

void clear_phaser_half(PhaserHalf& half) {
    std::fill(half.x1.begin(), half.x1.end(), 0.0f);
    std::fill(half.x2.begin(), half.x2.end(), 0.0f);
    std::fill(half.y1.begin(), half.y1.end(), 0.0f);
    std::fill(half.y2.begin(), half.y2.end(), 0.0f);
    half.phase = 0.0f;
}

float process_phaser(PhaserHalf& half, float x) {
    constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;
    const float s = std::sin(half.phase);
    // The sweep spans 200 to 2000 Hz at depth 1. At depth 0 the sine drops out and the centre
    // rests at 1100 Hz.
    const float centre =
        ((0.5f * s + 0.5f) * half.depth + (1.0f - half.depth) * 0.5f) * 1800.0f + 200.0f;
    const float w = two_pi * centre / half.sample_rate;
    const float alpha = std::sin(w) / 2.0f;
    const float m = 1.0f / (1.0f + alpha);
    const float cosine = std::cos(w);
    float in = x;
    const std::size_t n =
        std::min({half.stages, half.x1.size(), half.x2.size(), half.y1.size(), half.y2.size()});
    for (std::size_t i = 0; i < n; ++i) {
        const float y = (1.0f - alpha) * m * (in - half.y2[i]) -
                        2.0f * cosine * m * (half.x1[i] - half.y1[i]) + half.x2[i];
        // The older history slot must take the previous value before the newer one is overwritten.
        half.x2[i] = half.x1[i];
        half.x1[i] = in;
        half.y2[i] = half.y1[i];
        half.y1[i] = y;
        in = y;
    }
    half.phase += two_pi * half.rate / half.sample_rate;
    if (half.phase > two_pi) {
        half.phase -= two_pi;
    }
    return (0.3f * half.feedback * x + in) * half.mix + (1.0f - half.mix) * x;
}

} // namespace fx
