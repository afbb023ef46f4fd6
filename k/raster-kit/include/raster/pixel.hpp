#pragma once
// The one blend every pixel of the rasteriser goes through: premultiplied source-over on 8-bit
// channels, dividing by 255 with one fixed rounding rule. Pixels are four bytes in the target's
// byte order; the blend treats them alike and only needs alpha in byte 3.

#include <cstdint>
#include <span>

namespace raster {

/// How many pixels a routine handles per step; chosen once per renderer. Every level writes
/// identical pixels.
enum class SimdLevel : std::uint8_t { portable = 0, sse41 = 1, avx2 = 2 };

/// The rule: AVX2 counts only together with SSE4.1.
[[nodiscard]] constexpr SimdLevel choose_simd_level(bool has_sse41, bool has_avx2) noexcept {
    if (has_sse41 && has_avx2)
        return SimdLevel::avx2;
    return has_sse41 ? SimdLevel::sse41 : SimdLevel::portable;
}

/// The level this processor (and its operating system) supports.
[[nodiscard]] SimdLevel detect_simd_level() noexcept;

/// Nearest integer to x / 255, halves up, for 0 ≤ x ≤ 65025.
[[nodiscard]] constexpr std::uint32_t div255(std::uint32_t x) noexcept {
    return ((x + 128) * 257) >> 16;
}

/// The byte product of two bytes.
[[nodiscard]] constexpr std::uint8_t mul(std::uint32_t a, std::uint32_t b) noexcept {
    return static_cast<std::uint8_t>(div255(a * b));
}

/// A channel value of nominally 0 ..= 1 as a byte: clamped, × 255 + 0.5, truncated; NaN gives 0.
[[nodiscard]] inline std::uint8_t unit_to_byte(float c) noexcept {
    if (!(c > 0.0f))
        return 0;
    if (c >= 1.0f)
        return 255;
    return static_cast<std::uint8_t>(c * 255.0f + 0.5f);
}

[[nodiscard]] constexpr std::uint32_t byte_of(std::uint32_t pixel, int i) noexcept {
    return (pixel >> (8 * i)) & 0xffu;
}

/// Premultiplied source-over: each byte min(255, s + div255(d × (255 − s_alpha))).
[[nodiscard]] constexpr std::uint32_t over(std::uint32_t s, std::uint32_t d) noexcept {
    const std::uint32_t keep = 255 - byte_of(s, 3);
    std::uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t v = byte_of(s, i) + div255(byte_of(d, i) * keep);
        out |= (v > 255 ? 255u : v) << (8 * i);
    }
    return out;
}

/// The byte product of two pixels, channel by channel (a texel tinted by a vertex colour).
[[nodiscard]] constexpr std::uint32_t mul_pixels(std::uint32_t a, std::uint32_t b) noexcept {
    std::uint32_t out = 0;
    for (int i = 0; i < 4; ++i)
        out |= std::uint32_t{mul(byte_of(a, i), byte_of(b, i))} << (8 * i);
    return out;
}

/// Premultiplies a straight-alpha colour (alpha in byte 3) once, on its way in.
[[nodiscard]] constexpr std::uint32_t premultiply(std::uint32_t straight) noexcept {
    const std::uint32_t a = byte_of(straight, 3);
    return std::uint32_t{mul(byte_of(straight, 0), a)} |
           std::uint32_t{mul(byte_of(straight, 1), a)} << 8 |
           std::uint32_t{mul(byte_of(straight, 2), a)} << 16 | a << 24;
}

/// Exchanges bytes 0 and 2 (red and blue).
[[nodiscard]] constexpr std::uint32_t swap_red_blue(std::uint32_t pixel) noexcept {
    return (pixel & 0xff00ff00u) | (pixel & 0xffu) << 16 | (pixel >> 16 & 0xffu);
}

/// Replaces every destination pixel by source over destination. The spans must have the same
/// length (a different length blends nothing). Layers over the canvas and the canvas over the
/// target both go through it.
void blend_row_over(SimdLevel level, std::span<const std::uint32_t> source,
                    std::span<std::uint32_t> destination) noexcept;

} // namespace raster
