#pragma once
// One-channel 1×, 2× or 4× oversampling so that a nonlinear shaping step does not fold its
// harmonics back: 47-tap half-band interpolators on the way up (one per doubling), a 47-tap
// half-band decimator for 4× → 2× and a 79-tap Kaiser low-pass for the final 2× → 1× step.
// All stages are linear-phase; a unit impulse comes out centred 31 frames later at 2× and
// 42.5 frames later at 4×.
//
// A decimator takes its output right after the first sample of each pair is written, which
// is what centres the response on those latencies (the ring then holds the filter's centre on
// the pair's first sample's phase).

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace fx {

enum class OversamplingMode : std::uint8_t {
    off = 0,
    two_times = 1,
    four_times = 2,
};

/// The largest block the block form handles in one piece (the rack's block); longer blocks are
/// processed in pieces of this size, with the same result.
inline constexpr std::size_t oversampler_block_limit = 1024;

using HalfBandKernel = std::array<float, 24>;
using LowpassKernel79 = std::array<float, 79>;

/// The zeroth-order modified Bessel function as its power series Σ ((x/2)^m / m!)², stopping
/// after the first term below 1e-12 of the sum, or after 23 terms.
[[nodiscard]] double bessel_i0(double x);

/// The 24 odd-offset taps of a Kaiser (β = 8) half-band low-pass whose centre tap is 0.5: tap
/// k is at offset e = 2k − 23 from the centre. Symmetric: tap k equals tap 23 − k.
[[nodiscard]] HalfBandKernel half_band_kernel();

/// A Kaiser (β = 7) windowed sinc with its cutoff at 0.435 of the Nyquist frequency, centre 39;
/// not renormalised (the taps sum to 1 within 1e-4).
[[nodiscard]] LowpassKernel79 lowpass_kernel_79();

struct HalfBandStage {
    std::array<float, 64> decimator_ring{};
    std::array<float, 32> interpolator_ring{};
    std::uint8_t interpolator_position = 0; // the slot the next input fills, modulo 32
    std::uint32_t decimator_position = 0;   // the slot the next input fills, modulo 64
};

struct Oversampler {
    LowpassKernel79 final_taps{};
    std::array<float, 128> final_ring{};
    std::uint8_t final_position = 0; // modulo 128
    // Sized at construction (2× and 4× the block limit) and never grown on the audio thread.
    std::vector<float> scratch_2x;
    std::vector<float> scratch_4x;
    HalfBandKernel half_band{};
    HalfBandStage stage1; // base ↔ 2×
    HalfBandStage stage2; // 2× ↔ 4×
    OversamplingMode mode = OversamplingMode::off;
    std::size_t block_limit = 0; // the scratch buffers' capacity in base-rate frames
};

/// Designs both kernels and zeroes the rings. `block_limit` (at least 1) sizes the scratch
/// buffers of the block form; users of the per-sample form pass 1.
[[nodiscard]] Oversampler new_oversampler(OversamplingMode mode,
                                          std::size_t block_limit = oversampler_block_limit);

/// Zeroes every ring and position; the kernels and scratch sizes stay.
void clear_oversampler(Oversampler& oversampler);

/// Takes the new mode and clears the rings when it differs from the current one.
void set_oversampler_mode(Oversampler& oversampler, OversamplingMode mode);

/// Frames of delay at the base rate: 0, 31 or 42.5.
[[nodiscard]] double oversampler_latency(OversamplingMode mode);

/// For each input (pushed into the 32-entry ring) two outputs: 2·Σ c_k·x[−k], then x[−11].
/// Processes min(input count, output size / 2) inputs.
void interpolate_half_band(HalfBandStage& stage, const HalfBandKernel& c,
                           std::span<const float> input, std::span<float> output);

/// Pushes one sample into the decimator ring.
void push_half_band_decimator(HalfBandStage& stage, float y);

/// 0.5·y[−23] + Σ c_k·y[−2k], with y[0] the newest sample of the decimator ring.
[[nodiscard]] float decimate_half_band_sample(const HalfBandStage& stage, const HalfBandKernel& c);

/// One output per pair of inputs (input.size() / 2 pairs, at most output.size()).
void decimate_half_band_block(HalfBandStage& stage, const HalfBandKernel& c,
                              std::span<const float> input, std::span<float> output);

/// One output per pair of inputs through the 79-tap low-pass.
void decimate_final(Oversampler& oversampler, std::span<const float> input,
                    std::span<float> output);

/// Runs `shaper(std::span<float>)` on the block at the oversampler's rate, in place: directly
/// at the base rate in mode off, else up, shaped, and back down. Blocks longer than the limit
/// go through in pieces.
template <class Shaper>
void process_oversampled_block(Oversampler& os, std::span<float> samples, Shaper&& shaper) {
    if (os.mode == OversamplingMode::off) {
        if (!samples.empty()) {
            shaper(samples);
        }
        return;
    }
    // A default-constructed oversampler has no scratch space: it leaves the block alone.
    assert(os.block_limit > 0 && os.scratch_4x.size() >= 4 * os.block_limit);
    const std::size_t limit = std::min(os.block_limit, os.scratch_4x.size() / 4);
    while (!samples.empty() && limit > 0) {
        const std::size_t n = std::min(samples.size(), limit);
        const std::span<float> piece = samples.first(n);
        const std::span<float> up2 = std::span<float>(os.scratch_2x).first(2 * n);
        interpolate_half_band(os.stage1, os.half_band, piece, up2);
        if (os.mode == OversamplingMode::two_times) {
            shaper(up2);
        } else {
            const std::span<float> up4 = std::span<float>(os.scratch_4x).first(4 * n);
            interpolate_half_band(os.stage2, os.half_band, up2, up4);
            shaper(up4);
            decimate_half_band_block(os.stage2, os.half_band, up4, up2);
        }
        decimate_final(os, up2, piece);
        samples = samples.subspan(n);
    }
}

/// The per-sample 4× form: one sample up to four, each shaped by `shape(float) -> float` in
/// order and written into stage 2's decimator ring, back down to one. Ignores the mode.
template <class Shape> float oversample_4x_sample(Oversampler& os, float x, Shape&& shape) {
    std::array<float, 2> up2{};
    std::array<float, 4> up4{};
    interpolate_half_band(os.stage1, os.half_band, std::span<const float>(&x, 1), up2);
    interpolate_half_band(os.stage2, os.half_band, up2, up4);
    std::array<float, 2> down2{};
    for (std::size_t i = 0; i < 2; ++i) {
        push_half_band_decimator(os.stage2, shape(up4[2 * i]));
        down2[i] = decimate_half_band_sample(os.stage2, os.half_band);
        push_half_band_decimator(os.stage2, shape(up4[2 * i + 1]));
    }
    float out = 0.0f;
    decimate_final(os, down2, std::span<float>(&out, 1));
    return out;
}

} // namespace fx
