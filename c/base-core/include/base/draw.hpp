#pragma once
// Deterministic draws. Every random-looking choice in the engine is a pure function of a seed,
// an index and a per-purpose salt, so the same inputs always give the same band and no state
// is carried between choices.

#include <cstdint>
#include <string_view>

namespace base {

inline constexpr std::uint64_t golden_gamma = 0x9e3779b97f4a7c15ULL;

/// The SplitMix64 finaliser (wrapping 64-bit arithmetic).
[[nodiscard]] constexpr std::uint64_t splitmix64(std::uint64_t z) noexcept {
    z ^= z >> 30;
    z *= 0xbf58476d1ce4e5b9ULL;
    z ^= z >> 27;
    z *= 0x94d049bb133111ebULL;
    z ^= z >> 31;
    return z;
}

/// The mixed word of a draw: splitmix64(seed ^ (index * golden_gamma) ^ salt).
[[nodiscard]] constexpr std::uint64_t draw_bits(std::uint64_t seed, std::uint64_t index,
                                                std::uint64_t salt) noexcept {
    return splitmix64(seed ^ (index * golden_gamma) ^ salt);
}

/// The top 53 bits of a mixed word as a double in [0, 1).
[[nodiscard]] constexpr double unit_from_bits(std::uint64_t z) noexcept {
    return static_cast<double>(z >> 11) * 0x1.0p-53;
}

/// A seeded draw in [0, 1).
[[nodiscard]] constexpr double draw_unit(std::uint64_t seed, std::uint64_t index,
                                         std::uint64_t salt) noexcept {
    return unit_from_bits(draw_bits(seed, index, salt));
}

/// A seeded choice among n values: floor(u * n), always < n for n > 0; 0 when n is 0.
[[nodiscard]] constexpr std::uint64_t draw_choice(std::uint64_t seed, std::uint64_t index,
                                                  std::uint64_t salt, std::uint64_t n) noexcept {
    if (n == 0)
        return 0;
    const double u = draw_unit(seed, index, salt);
    const auto c = static_cast<std::uint64_t>(u * static_cast<double>(n));
    return c < n ? c : n - 1; // u * n can round up to n for huge n
}

/// A four-letter tag read as a big-endian 32-bit word.
[[nodiscard]] constexpr std::uint32_t tag_word(std::string_view tag) noexcept {
    std::uint32_t w = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto c = i < tag.size() ? static_cast<unsigned char>(tag[i]) : 0u;
        w = (w << 8) | c;
    }
    return w;
}

/// A salt: the tag word (plus an optional index added to the word first) shifted left by 23.
/// "FILL" gives 0x2324a626000000.
[[nodiscard]] constexpr std::uint64_t salt(std::string_view tag, std::uint64_t add = 0) noexcept {
    return (static_cast<std::uint64_t>(tag_word(tag)) + add) << 23;
}

} // namespace base
