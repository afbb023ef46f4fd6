/*
 * Computes three instrument surfaces pixel by pixel and paints them as textures. The painting
 * function builds the picture of a kind when none is cached, loads it as a texture and keeps the
 * handle in the context's data, so later calls only draw it. Each pixel depends on its column
 * fraction u, its row fraction v and a noise value j from a fixed seed, so a kind comes out the
 * same on every run. The fretboard is grain from edge to edge, while body and pickguard are cut
 * out along an outline with transparent surroundings.
 */
#include "player_kit/stage/finish.hpp"

#include <rudez_studio/components/instrument/materials.hpp>

#include <algorithm>
#include <cmath>

namespace player_kit {

using rudez::Color32;

namespace {

// The cast drops the fraction, so 254.9 gives 254. mix_towards rounds beforehand; shade does not.
std::uint8_t channel_of(float v) noexcept {
    // Clamped first, so that NaN and huge values never reach the conversion.
    return static_cast<std::uint8_t>(std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 255.0f));
}

/// Each channel times x, clamped, opaque.
Color32 shade(Color32 c, float x) noexcept {
    return {channel_of(static_cast<float>(c.r) * x), channel_of(static_cast<float>(c.g) * x),
            channel_of(static_cast<float>(c.b) * x), 255};
}

/// target × t + colour × (1 − t) per channel, to the nearest integer, opaque.
Color32 mix_towards(Color32 c, Color32 target, float t) noexcept {
    const auto one = [t](std::uint8_t a, std::uint8_t b) {
        return channel_of(std::round(static_cast<float>(b) * t + static_cast<float>(a) * (1 - t)));
    };
    return {one(c.r, target.r), one(c.g, target.g), one(c.b, target.b), 255};
}

// Sines fed into sines bend the grain lines. The factor c lies around 0.9, and j, which is in
// [-0.5, 0.5), moves it by at most 0.065. Any kind but Fretboard takes the second colour.
Color32 wood_grain(FinishKind kind, float u, float v, float j) noexcept {
    const float d = std::sin(1.3f * v + 3.4f * u);
    const float e = 0.009f * std::sin(11.0f * v + 10.8f * u) + 0.033f * d;
    const float f = 58.0f * (v + e);
    const float g = std::sin(std::sin(2.2f * v + 0.86f * u) + f);
    const float c = 0.13f * j + 0.075f * std::sin(7.3f * g + 6.7f * f) + 0.055f * g + 0.9f;
    if (kind == FinishKind::Fretboard)
        return shade(Color32::hex(0xE5B769), c + 0.04f * std::cos(4.0f * u + 39.0f * v));
    return shade(Color32::hex(0x219687), c + 0.08f * std::sin(12.0f * e + 88.0f * u));
}

float square(float x) noexcept {
    return x * x;
}

/// The outline's left edge in a row, as a column fraction.
float left_edge(FinishKind kind, float e) noexcept {
    if (kind == FinishKind::Body) {
        const float k = e < 0.0f ? 0.265f : 0.174f;
        const float a = std::abs(e);
        return 0.225f + 0.17f * std::exp(-square(14.0f * (a - 0.328f))) -
               k * std::exp(-square(10.0f * (a - 0.538f)));
    }
    return 0.12f * e * e + 0.019f * std::cos(10.0f * e) + 0.06f;
}

// d is the depth inside the outline, negative outside. The bands are tested from the outside in,
// so each test relies on the earlier ones having returned.
Color32 outlined(FinishKind kind, float u, float v, float j) noexcept {
    const float e = v - 0.5f;
    const float l = left_edge(kind, e);
    // Slope of the edge by a forward difference. Dividing the horizontal gap by sqrt(s² + 1) makes
    // it roughly the perpendicular distance, so the border bands keep their width where the edge
    // slants.
    const float s = (left_edge(kind, std::min(e + 0.002f, 0.5f)) - l) / 0.002f * 2.45f;
    float d = (u - l) / std::sqrt(s * s + 1.0f);
    const bool plate = kind == FinishKind::Pickguard;
    if (plate) {
        // The even powers describe a rounded box: ends is 1 on its border and smaller inside.
        // Taking the smaller depth each time makes the plate the intersection of all three shapes.
        const float ends = std::pow((u - 0.54f) / 0.45f, 8.0f) + std::pow(e / 0.51f, 6.0f);
        d = std::min(d, 0.05f * (1.0f - std::min(ends, 3.0f)));
        d = std::min(d, 0.39f * (0.421f - 0.055f * std::sin(6.1f * u - 0.74f) - std::abs(e)));
    }
    if (d < -0.016f)
        return Color32::transparent();
    // Soft shadow: alpha rises from 0 at d = -0.016 to 191 at the edge, so d = -0.008 gives 95.
    if (d < 0.0f)
        return {0, 0, 0, channel_of((d / 0.016f + 1.0f) * 191.0f)};
    if (d < 0.003f)
        return Color32::hex(0x301D17);
    if (d < 0.009f)
        return plate ? Color32::hex(0xF5DEAE) : Color32::hex(0x9FD8C7);
    if (d < 0.012f)
        return Color32::hex(0x1C191A);
    Color32 base;
    float q = 0.67f;
    if (plate) {
        const float m =
            3.7f * std::cos(11.0f * v - 2.0f * u) + 2.8f * std::sin(16.0f * u + 5.0f * v);
        const float a =
            std::cos(5.0f * m + 68.0f * u - 14.0f * v) + std::sin(4.0f * m + 101.0f * v) + j;
        base = shade(Color32::hex(0x562A1C), 0.68f * std::max(a, 0.0f) + 0.45f + 0.21f * j);
        q = 0.25f;
    } else {
        base = wood_grain(kind, u, v, j);
    }
    // Darker downwards and towards the edge; the edge term is zero from d = 1/5.5, about 0.18,
    // inwards.
    const Color32 colour =
        shade(base, 1.05f - 0.27f * v - q * square(std::max(1.0f - 5.5f * d, 0.0f)) -
                        0.06f * std::tanh(21.0f * (0.26f * u + v - 0.13f)));
    // The three highlights add up to at most 0.68, so t remains a valid mixing weight.
    const float t = 0.11f * std::exp(-square(10.0f * (u - 0.37f - 0.3f * v))) +
                    0.42f * std::exp(-square(208.0f * (d - 0.018f))) +
                    0.15f * std::max(1.0f - std::abs(3.0f * j), 0.0f);
    return mix_towards(colour, Color32::hex(0xFFEFDA), t);
}

bool known(FinishKind kind) noexcept {
    return kind == FinishKind::Fretboard || kind == FinishKind::Body ||
           kind == FinishKind::Pickguard;
}

} // namespace

// An unknown kind gives an empty image.
rudez::RgbaImage make_instrument_finish(FinishKind kind) {
    rudez::RgbaImage image;
    if (!known(kind))
        return image;
    image.width = finish_width;
    image.height = finish_height;
    image.pixels.resize(static_cast<std::size_t>(finish_width * finish_height) * 4);
    std::uint32_t state = 19;
    std::size_t i = 0;
    for (int row = 0; row < finish_height; ++row) {
        const float v = static_cast<float>(row) / static_cast<float>(finish_height);
        for (int column = 0; column < finish_width; ++column) {
            const float u = static_cast<float>(column) / static_cast<float>(finish_width);
            state = state * 1664525u + 1013904223u; // wraps modulo 2^32 by design
            // The upper 16 bits, scaled to [-0.5, 0.5). The first step from 19 gives 1045530198,
            // whose upper half is 15953, so j is about -0.257.
            const float j = static_cast<float>(state >> 16) / 65536.0f - 0.5f;
            const Color32 c =
                kind == FinishKind::Fretboard ? wood_grain(kind, u, v, j) : outlined(kind, u, v, j);
            image.pixels[i++] = c.r;
            image.pixels[i++] = c.g;
            image.pixels[i++] = c.b;
            image.pixels[i++] = c.a;
        }
    }
    return image;
}

void paint_instrument_finish(rudez::Context& ctx, const rudez::Painter& painter, rudez::Rect rect,
                             FinishKind kind) {
    if (!known(kind) || !painter.is_visible() || !rudez_studio::is_drawable(rect))
        return;
    // The kind is part of the key, so the finishes do not replace each other.
    const rudez::Id key = rudez::Id::make("ostel-finish").with(static_cast<std::uint64_t>(kind));
    const rudez::TextureHandle* cached = ctx.data().get_temp<rudez::TextureHandle>(key);
    rudez::TextureHandle texture = cached != nullptr ? *cached : nullptr;
    if (!texture) {
        texture = rudez::load_named_texture(ctx, "Instrument finish", make_instrument_finish(kind));
        // A failed load is not stored, so the next call tries again.
        if (!texture)
            return;
        ctx.data().insert_temp(key, texture);
    }
    painter.image(*texture, rect, {{0.0f, 0.0f}, {1.0f, 1.0f}}, rudez_studio::white);
}

} // namespace player_kit
