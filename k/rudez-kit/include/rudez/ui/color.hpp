#pragma once
// 8-bit colours. The kit's painters speak premultiplied RGBA; the toolkit's draw lists hold
// straight alpha, so colours are converted where they enter a draw list and the renderer
// premultiplies each vertex again before blending.

#include <cstdint>

namespace rudez {

/// A premultiplied 8-bit RGBA colour (an opaque colour is the same in both forms).
struct Color32 {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;

    static constexpr Color32 opaque(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept {
        return {r, g, b, 255};
    }
    /// #RRGGBB as an opaque colour.
    static constexpr Color32 hex(std::uint32_t rgb) noexcept {
        return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                static_cast<std::uint8_t>(rgb), 255};
    }
    /// Premultiplies a straight-alpha colour, rounding each channel.
    static Color32 from_straight(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                 std::uint8_t a) noexcept;
    static constexpr Color32 transparent() noexcept { return {}; }

    constexpr bool is_opaque() const noexcept { return a == 255; }
    friend constexpr bool operator==(Color32, Color32) noexcept = default;
};

/// The straight-alpha form, packed as the toolkit's draw lists want it (R in the low byte).
/// Channels above alpha (not a valid premultiplied colour) saturate at 255.
std::uint32_t to_straight_packed(Color32 c) noexcept;

/// The premultiplied colour of a packed straight-alpha draw-list colour.
Color32 from_straight_packed(std::uint32_t packed) noexcept;

/// The premultiplied over operation: each channel of `under` (alpha too) scaled by
/// (255 − over.a)/255 with integer rounding, plus the channel of `over`, saturating at 255.
Color32 lay_over(Color32 under, Color32 over) noexcept;

/// round(b × x + a × (1 − x)) per colour channel, clamped to 0..255; alpha 255.
Color32 mix(Color32 a, Color32 b, float x) noexcept;

/// Mixes two straight-alpha colours, round(a × (1 − t) + b × t) per channel (alpha too) with
/// t clamped to 0..1; the result is premultiplied (alpha 0 gives transparent black).
Color32 mix_colours(Color32 a, Color32 b, float t) noexcept;

/// Every channel (alpha too) becomes floor(c × x + 0.5), clamped to 0..255.
Color32 scale(Color32 c, float x) noexcept;

} // namespace rudez
