/*
 * Does byte-wise arithmetic on colours whose channels are stored premultiplied by alpha. Straight
 * colours are converted on the way in and out, and blending works on the stored channels directly.
 * Results are rounded and kept within 0..255.
 */
#include "rudez/ui/color.hpp"

#include <algorithm>
#include <cmath>

namespace rudez {
namespace {

std::uint8_t clamp_byte(double v) noexcept {
    return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
}

// Adding 127 before the division rounds to nearest: 200 at alpha 128 gives 25727 / 255 = 100.
std::uint8_t premultiply(std::uint8_t c, std::uint8_t a) noexcept {
    return static_cast<std::uint8_t>((c * a + 127) / 255);
}

// Alpha must not be 0. The way back is lossy, as 100 at alpha 128 returns 199 rather than 200, and
// the cap covers channels larger than their alpha.
std::uint8_t unpremultiply(std::uint8_t c, std::uint8_t a) noexcept {
    return static_cast<std::uint8_t>(std::min(255, (c * 255 + a / 2) / a));
}

} // namespace

Color32 Color32::from_straight(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                               std::uint8_t a) noexcept {
    return {premultiply(r, a), premultiply(g, a), premultiply(b, a), a};
}

// Red ends up in the lowest byte and alpha in the highest. Full transparency has no recoverable
// colour and packs to 0.
std::uint32_t to_straight_packed(Color32 c) noexcept {
    if (c.a == 0)
        return 0;
    std::uint32_t r = c.r, g = c.g, b = c.b;
    if (c.a != 255) {
        r = unpremultiply(c.r, c.a);
        g = unpremultiply(c.g, c.a);
        b = unpremultiply(c.b, c.a);
    }
    return r | (g << 8) | (b << 16) | (static_cast<std::uint32_t>(c.a) << 24);
}

Color32 from_straight_packed(std::uint32_t packed) noexcept {
    return Color32::from_straight(
        static_cast<std::uint8_t>(packed), static_cast<std::uint8_t>(packed >> 8),
        static_cast<std::uint8_t>(packed >> 16), static_cast<std::uint8_t>(packed >> 24));
}

// Source-over for premultiplied colours: the lower one is weakened by the upper one's alpha, then
// the upper one is added. The cap matters for an upper channel larger than its alpha.
Color32 lay_over(Color32 under, Color32 over) noexcept {
    const int keep = 255 - over.a;
    auto channel = [keep](std::uint8_t u, std::uint8_t o) {
        return static_cast<std::uint8_t>(std::min(255, (u * keep + 127) / 255 + o));
    };
    return {channel(under.r, over.r), channel(under.g, over.g), channel(under.b, over.b),
            channel(under.a, over.a)};
}

// Ignores both alphas and returns an opaque colour. At x = 0 the result has the channels of a, at
// x = 1 those of b.
Color32 mix(Color32 a, Color32 b, float x) noexcept {
    auto channel = [x](std::uint8_t ca, std::uint8_t cb) {
        return clamp_byte(std::round(static_cast<double>(cb) * x +
                                     static_cast<double>(ca) * (1.0 - static_cast<double>(x))));
    };
    return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b), 255};
}

Color32 mix_colours(Color32 a, Color32 b, float t) noexcept {
    if (!(t >= 0.0f))
        t = 0.0f; // NaN too
    t = std::min(t, 1.0f);
    auto channel = [t](std::uint8_t ca, std::uint8_t cb) {
        return clamp_byte(std::round(static_cast<double>(ca) * (1.0 - static_cast<double>(t)) +
                                     static_cast<double>(cb) * static_cast<double>(t)));
    };
    const std::uint8_t alpha = channel(a.a, b.a);
    if (alpha == 0)
        return Color32::transparent();
    const std::uint8_t r = channel(a.r, b.r), g = channel(a.g, b.g), bl = channel(a.b, b.b);
    if (alpha == 255)
        return {r, g, bl, 255};
    return Color32::from_straight(r, g, bl, alpha);
}

// Scales alpha together with the colour channels, so a premultiplied colour fades evenly: 255 ×
// 0.14 + 0.5 floors to 36.
Color32 scale(Color32 c, float x) noexcept {
    auto channel = [x](std::uint8_t v) {
        return clamp_byte(std::floor(static_cast<double>(v) * x + 0.5));
    };
    return {channel(c.r), channel(c.g), channel(c.b), channel(c.a)};
}

} // namespace rudez
