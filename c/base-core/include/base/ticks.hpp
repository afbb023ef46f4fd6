#pragma once
// Tick arithmetic shared by every library. Musical time is unsigned 64-bit ticks; each rule
// picks the behaviour its domain needs: checked (overflow is an error the caller reports),
// saturating (sums clamp at the maximum, differences stop at 0), or float conversions that
// saturate with negative and NaN inputs giving 0. Nothing here wraps silently.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace base {

using Tick = std::uint64_t;

__extension__ typedef unsigned __int128 uint128;

inline constexpr Tick tick_max = std::numeric_limits<Tick>::max();

[[nodiscard]] constexpr std::optional<Tick> checked_add(Tick a, Tick b) noexcept {
    Tick r = 0;
    if (__builtin_add_overflow(a, b, &r))
        return std::nullopt;
    return r;
}

[[nodiscard]] constexpr std::optional<Tick> checked_sub(Tick a, Tick b) noexcept {
    if (b > a)
        return std::nullopt;
    return a - b;
}

[[nodiscard]] constexpr std::optional<Tick> checked_mul(Tick a, Tick b) noexcept {
    Tick r = 0;
    if (__builtin_mul_overflow(a, b, &r))
        return std::nullopt;
    return r;
}

[[nodiscard]] constexpr Tick saturating_add(Tick a, Tick b) noexcept {
    Tick r = 0;
    return __builtin_add_overflow(a, b, &r) ? tick_max : r;
}

/// Differences of ticks stop at 0.
[[nodiscard]] constexpr Tick saturating_sub(Tick a, Tick b) noexcept {
    return a > b ? a - b : 0;
}

[[nodiscard]] constexpr Tick saturating_mul(Tick a, Tick b) noexcept {
    Tick r = 0;
    return __builtin_mul_overflow(a, b, &r) ? tick_max : r;
}

/// floor(a * b / d) without intermediate overflow; nullopt when d is 0 or the quotient does
/// not fit in 64 bits.
[[nodiscard]] constexpr std::optional<Tick> mul_div_floor(Tick a, Tick b, Tick d) noexcept {
    if (d == 0)
        return std::nullopt;
    const uint128 q = static_cast<uint128>(a) * b / d;
    if (q > tick_max)
        return std::nullopt;
    return static_cast<Tick>(q);
}

/// ceil(a * b / d) without intermediate overflow; nullopt when d is 0 or the quotient does
/// not fit in 64 bits.
[[nodiscard]] constexpr std::optional<Tick> mul_div_ceil(Tick a, Tick b, Tick d) noexcept {
    if (d == 0)
        return std::nullopt;
    const uint128 p = static_cast<uint128>(a) * b;
    const uint128 q = p / d + (p % d != 0 ? 1 : 0);
    if (q > tick_max)
        return std::nullopt;
    return static_cast<Tick>(q);
}

/// A float already rounded as its rule wants, converted to ticks: negative and NaN give 0,
/// values at or past 2^64 give the maximum. Never undefined behaviour.
[[nodiscard]] inline Tick saturating_tick_from(double v) noexcept {
    if (!(v > 0.0))
        return 0; // also NaN
    // 2^64 is exactly representable; anything at or above it saturates.
    if (v >= 18446744073709551616.0)
        return tick_max;
    return static_cast<Tick>(v);
}

/// Round half away from zero, then saturate into ticks.
[[nodiscard]] inline Tick round_to_tick(double v) noexcept {
    return saturating_tick_from(std::round(v));
}

/// Round up, then saturate into ticks.
[[nodiscard]] inline Tick ceil_to_tick(double v) noexcept {
    return saturating_tick_from(std::ceil(v));
}

/// A float converted to ticks only if it is finite, non-negative and fits: the checked form,
/// for rules where an unrepresentable value is an error rather than a clamp.
[[nodiscard]] inline std::optional<Tick> checked_tick_from(double v) noexcept {
    if (!std::isfinite(v) || v < 0.0 || v >= 18446744073709551616.0)
        return std::nullopt;
    return static_cast<Tick>(v);
}

/// A float converted to signed 64 bits, saturating at both ends; NaN gives 0. For values the
/// caller has already rounded as its rule wants.
[[nodiscard]] inline std::int64_t saturating_i64(double v) noexcept {
    if (std::isnan(v))
        return 0;
    // -2^63 and 2^63 are exact in a double; 2^63 is the first value past the range.
    if (v >= 9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::max();
    if (v <= -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

/// A float converted to signed 64 bits only if it is finite and inside the range.
[[nodiscard]] inline std::optional<std::int64_t> checked_i64(double v) noexcept {
    if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0))
        return std::nullopt;
    return static_cast<std::int64_t>(v);
}

/// m milliseconds at b BPM and q ticks per quarter, as the exact quotient m × b × q / 60000 in
/// double precision, multiplied in that order so that every caller gets the same bits.
[[nodiscard]] constexpr double ms_tick_quotient(double ms, double bpm,
                                                double ticks_per_quarter) noexcept {
    return ms * bpm * ticks_per_quarter / 60000.0;
}

/// Milliseconds to ticks, rounded up and saturated: ceil(m × b × q / 60000).
[[nodiscard]] inline Tick ms_to_ticks_ceil(double ms, double bpm,
                                           double ticks_per_quarter) noexcept {
    return ceil_to_tick(ms_tick_quotient(ms, bpm, ticks_per_quarter));
}

} // namespace base
