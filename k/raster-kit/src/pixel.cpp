#include "raster/pixel.hpp"

#include <immintrin.h>

namespace raster {

SimdLevel detect_simd_level() noexcept {
    // The compiler's run-time check covers the operating system's support for the wider
    // registers as well as the processor's.
    __builtin_cpu_init();
    return choose_simd_level(__builtin_cpu_supports("sse4.1") != 0,
                             __builtin_cpu_supports("avx2") != 0);
}

namespace {

// One pixel, with the two shortcuts that give the same bytes as the formula.
inline std::uint32_t over_pixel(std::uint32_t s, std::uint32_t d) noexcept {
    const std::uint32_t alpha = s >> 24;
    if (alpha == 255)
        return s;
    if (alpha == 0) {
        std::uint32_t out = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint32_t v = byte_of(s, i) + byte_of(d, i);
            out |= (v > 255 ? 255u : v) << (8 * i);
        }
        return out;
    }
    return over(s, d);
}

void blend_portable(const std::uint32_t* s, std::uint32_t* d, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i)
        d[i] = over_pixel(s[i], d[i]);
}

// The rounded division by 255 on 16-bit lanes: (m + (m >> 8)) >> 8 with m = x + 128.
__attribute__((target("sse4.1"))) inline __m128i div255_epu16(__m128i x) noexcept {
    const __m128i m = _mm_add_epi16(x, _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(m, _mm_srli_epi16(m, 8)), 8);
}

// Two pixels per step: bytes widened to 16-bit lanes, scaled by 255 minus their own pixel's
// source alpha, rounded, narrowed, and added to the source with saturation.
__attribute__((target("sse4.1"))) void blend_sse41(const std::uint32_t* s, std::uint32_t* d,
                                                   std::size_t n) noexcept {
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m128i src = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + i));
        const __m128i dst = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + i));
        const __m128i src16 = _mm_cvtepu8_epi16(src);
        const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(src16, 0xff), 0xff);
        const __m128i keep = _mm_sub_epi16(_mm_set1_epi16(255), alpha);
        const __m128i scaled = div255_epu16(_mm_mullo_epi16(_mm_cvtepu8_epi16(dst), keep));
        const __m128i out = _mm_adds_epu8(src, _mm_packus_epi16(scaled, scaled));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + i), out);
    }
    for (; i < n; ++i)
        d[i] = over_pixel(s[i], d[i]);
}

__attribute__((target("avx2"))) inline __m256i div255_epu16_avx2(__m256i x) noexcept {
    const __m256i m = _mm256_add_epi16(x, _mm256_set1_epi16(128));
    return _mm256_srli_epi16(_mm256_add_epi16(m, _mm256_srli_epi16(m, 8)), 8);
}

// Four pixels per step, as the SSE4.1 form.
__attribute__((target("avx2"))) void blend_avx2(const std::uint32_t* s, std::uint32_t* d,
                                                std::size_t n) noexcept {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m256i src16 = _mm256_cvtepu8_epi16(src);
        const __m256i alpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(src16, 0xff), 0xff);
        const __m256i keep = _mm256_sub_epi16(_mm256_set1_epi16(255), alpha);
        const __m256i scaled =
            div255_epu16_avx2(_mm256_mullo_epi16(_mm256_cvtepu8_epi16(dst), keep));
        // packus works within 128-bit halves: gather the two 8-byte results into the low half.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(scaled, scaled), 0xd8);
        const __m128i out = _mm_adds_epu8(src, _mm256_castsi256_si128(packed));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), out);
    }
    for (; i < n; ++i)
        d[i] = over_pixel(s[i], d[i]);
}

} // namespace

void blend_row_over(SimdLevel level, std::span<const std::uint32_t> source,
                    std::span<std::uint32_t> destination) noexcept {
    if (source.size() != destination.size())
        return;
    switch (level) {
    case SimdLevel::avx2:
        blend_avx2(source.data(), destination.data(), source.size());
        return;
    case SimdLevel::sse41:
        blend_sse41(source.data(), destination.data(), source.size());
        return;
    case SimdLevel::portable:
        break;
    }
    blend_portable(source.data(), destination.data(), source.size());
}

} // namespace raster
