/*
 * Builds the panel hardware's textures in code and paints plates with them. The two makers turn a
 * kind or style number into an RGBA image by fixed arithmetic, cached() keeps the finished print
 * in the context under a family and number, and studio_material_texture lays it out in tiles.
 * paint_panel_surface stacks fill, texture, gradient and edge lines in that order; the picture
 * variant hands the same painting to the toolkit with a key made from the finish. Shades are
 * written with alpha already multiplied in, so translucent white is four equal bytes.
 */
#include "rudez_studio/components/instrument/materials.hpp"

#include <rudez/ui/picture.hpp>

#include <rudez/ui/context.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace rudez_studio {
namespace {

// Cuts off the fraction after clamping, so a caller that wants the nearest value must add 0.5 or
// round first, as lerp and fade do.
std::uint8_t channel(float v) noexcept {
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

float linear_from_srgb(std::uint8_t v) noexcept {
    const float c = static_cast<float>(v) / 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// Inverse of linear_from_srgb. A negative input takes the straight-line branch, so std::pow never
// sees a negative base, and channel then makes it 0.
std::uint8_t srgb_from_linear(float l) noexcept {
    const float c = l <= 0.0031308f ? l * 12.92f : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f;
    return channel(std::round(c * 255.0f));
}

// The surface materials' noise: one 32-bit LCG run through the whole image.
struct Noise {
    // With a fixed seed an image has the same pixels each time it is built. Changing the seed, or
    // the number or order of next() calls, changes the material.
    std::uint32_t x = 0x9FBE9u;
    float next() noexcept {
        x = x * 1664525u + 1013904223u;
        // Takes the top eight bits, because the low bits of such a generator repeat with short
        // periods. Bytes 0 to 255 map to -1 up to 0.9921875.
        return static_cast<float>(x >> 24) / 128.0f - 1.0f;
    }
};

// Does no bounds check: x and y must lie inside the image, and pixels must already be sized. Both
// makers allocate before they loop.
void put(rudez::RgbaImage& image, int x, int y, Color32 c) {
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                            static_cast<std::size_t>(x)) *
                           4;
    image.pixels[at] = c.r;
    image.pixels[at + 1] = c.g;
    image.pixels[at + 2] = c.b;
    image.pixels[at + 3] = c.a;
}

// Light above zero, shadow below: white or black of that strength.
Color32 signed_shade(float v) noexcept {
    // A strength of 24.7 gives {24, 24, 24, 24}. Zero goes to the black case and comes out fully
    // transparent.
    if (v > 0.0f) {
        const auto a = static_cast<std::uint8_t>(std::min(v, 255.0f));
        return {a, a, a, a};
    }
    return {0, 0, 0, static_cast<std::uint8_t>(std::min(-v, 255.0f))};
}

// Radii are fractions of half the image width. `face` is where the skirt ends and the top begins,
// and `ridges` counts the waves round the rim, 0 giving a plain circle. `b` selects the ringed
// top; only then does `a` matter, choosing weaker highlights. `offset` is the brightness added to
// a top without rings.
struct CapRow {
    std::uint32_t base;
    float face;
    int ridges;
    float offset;
    bool a;
    bool b;
};
// Indexed directly by style number, so the order of the rows is part of the meaning and must agree
// with the cases in skirt_colour.
constexpr CapRow cap_rows[cap_style_count] = {
    {0x232426, 0.74f, 29, -0.065f, true, false}, {0x232426, 0.89f, 29, -0.065f, true, false},
    {0xF4E0AE, 0.62f, 11, -0.12f, false, false}, {0xECBD74, 0.82f, 52, -0.12f, false, true},
    {0xC7CBD0, 0.82f, 52, -0.12f, false, true},  {0xFFEDD1, 0.74f, 29, -0.12f, false, false},
    {0x384150, 0.74f, 52, -0.065f, true, true},  {0xB2B6B5, 0.62f, 52, -0.12f, false, true},
    {0xDC5133, 0.89f, 52, -0.12f, false, false}, {0xBFC4C5, 0.89f, 0, -0.12f, false, true},
    {0x232426, 0.89f, 11, -0.065f, true, false}, {0x257E74, 0.77f, 15, -0.065f, true, false},
    {0x852C46, 0.77f, 15, -0.065f, true, false}, {0xED9B27, 0.89f, 52, -0.12f, false, false},
    {0xEEE2DC, 0.68f, 21, -0.12f, false, false}, {0xCD8D65, 0.68f, 52, -0.12f, false, true},
};

// Indexes cap_rows unchecked, so the style must be in range; make_cap_material tests it first.
Color32 skirt_colour(int style) noexcept {
    switch (style) {
    case 4:
    case 5:
    case 8:
    case 11:
    case 12:
    case 13:
    case 14:
        return rgb(cap_rows[style].base);
    case 9:
        return rgb(0xADB3B6);
    default:
        return rgb(0x202123);
    }
}

// The family keeps equal numbers apart, so surface 3 and cap 3 get separate cache entries.
rudez::Id material_id(const char* family, int kind) {
    return rudez::Id::make("studio-hardware")
        .with(std::string_view(family))
        .with(static_cast<std::uint64_t>(kind));
}

// The maker is passed as a function so that it runs only on a miss; a hit skips the whole pixel
// loop.
rudez::Print cached(rudez::Context& ctx, const char* family, int kind,
                    rudez::RgbaImage (*make)(int)) {
    const rudez::Id id = material_id(family, kind);
    if (const auto* print = ctx.data().get_temp<rudez::Print>(id))
        return *print;
    rudez::Print print = rudez::make_print("rack material", id.value, make(kind));
    ctx.data().insert_temp(id, print);
    return print;
}

} // namespace

// Mixes the stored bytes, alpha included, and rounds to nearest: 100 towards 200 at 0.25 is 125.
// An x outside 0 to 1 extrapolates, and channel clamps the result.
Color32 lerp(Color32 c, Color32 t, float x) noexcept {
    const auto mix1 = [x](std::uint8_t a, std::uint8_t b) {
        return channel(static_cast<float>(a) * (1.0f - x) + static_cast<float>(b) * x + 0.5f);
    };
    return {mix1(c.r, t.r), mix1(c.g, t.g), mix1(c.b, t.b), mix1(c.a, t.a)};
}

// Colour is scaled in linear light but alpha directly, so opaque white at 0.5 becomes 188 in the
// colour channels and 128 in alpha.
Color32 fade(Color32 c, float x) noexcept {
    return {srgb_from_linear(linear_from_srgb(c.r) * x),
            srgb_from_linear(linear_from_srgb(c.g) * x),
            srgb_from_linear(linear_from_srgb(c.b) * x),
            channel(std::round(static_cast<float>(c.a) * x))};
}

// Finite corners matter to the callers: with an infinite width, a gradient stop at position 0
// would multiply to NaN.
bool is_drawable(Rect rect) noexcept {
    return std::isfinite(rect.min.x) && std::isfinite(rect.min.y) && std::isfinite(rect.max.x) &&
           std::isfinite(rect.max.y) && rect.is_positive();
}

// Each stop adds two vertices, one on either side of the rectangle, and each stop after the first
// joins to the one before with two triangles. Stops are taken in the order given, without sorting.
// Fewer than two give an empty mesh.
rudez::ColouredMesh gradient_mesh(Rect rect, bool horizontal, std::span<const GradientStop> stops) {
    rudez::ColouredMesh mesh;
    if (stops.size() < 2)
        return mesh;
    for (const GradientStop& stop : stops) {
        const float t = stop.position;
        if (horizontal) {
            const float x = rect.min.x + t * rect.width();
            mesh.vertices.push_back({{x, rect.min.y}, stop.colour});
            mesh.vertices.push_back({{x, rect.max.y}, stop.colour});
        } else {
            const float y = rect.min.y + t * rect.height();
            mesh.vertices.push_back({{rect.min.x, y}, stop.colour});
            mesh.vertices.push_back({{rect.max.x, y}, stop.colour});
        }
        // Index of this stop's first vertex. For the second stop i is 2, giving triangles 0, 1, 2
        // and 2, 1, 3.
        const auto i = static_cast<std::uint32_t>(mesh.vertices.size() - 2);
        if (i >= 2)
            mesh.indices.insert(mesh.indices.end(), {i - 2, i - 1, i, i, i - 1, i + 1});
    }
    return mesh;
}

void paint_gradient_rect(const Painter& painter, Rect rect, bool horizontal,
                         std::span<const GradientStop> stops) {
    if (!is_drawable(rect))
        return;
    painter.mesh(gradient_mesh(rect, horizontal, stops));
}

rudez::RgbaImage make_surface_material(int kind) {
    rudez::RgbaImage image;
    if (kind < 0 || kind >= surface_material_count)
        return image;
    // The cells of kinds 2 and 5 repeat every six pixels, which fits 96 exactly 16 times but does
    // not divide 256, so a wider image would show a seam between tiles.
    image.width = (kind == 2 || kind == 3 || kind == 5) ? 96 : 256;
    image.height = 96;
    image.pixels.assign(static_cast<std::size_t>(image.width * image.height) * 4, 0);
    const auto w = static_cast<float>(image.width);
    Noise noise;
    for (int y = 0; y < image.height; ++y) {
        // Drawn once per row before its pixels, this value also starts the running average, so
        // each row gets its own tone.
        const float n_row = noise.next();
        float g = n_row;
        for (int x = 0; x < image.width; ++x) {
            const float n = noise.next();
            // A running average along x turns the noise into horizontal streaks. The weights add
            // up to 1, so g stays within the noise's range.
            g = 0.91f * g + 0.09f * n;
            float v = 0.0f;
            switch (kind) {
            case 0:
                v = 11.0f * n;
                break;
            case 1:
                v = 24.0f * g + 6.0f * n + 8.0f * n_row;
                break;
            case 2: {
                constexpr float t[3] = {54.0f, -44.0f, -130.0f};
                // Three-pixel blocks alternate like a chessboard, shaded by column or by row.
                // Pixel (4, 1) is in an odd block, so k is 1 and the shade -44; (3, 4) is in an
                // even one, so k is 3 and the shade 54.
                const int k = ((x / 3 + y / 3) % 2 == 0) ? x : y;
                v = 26.0f * n + t[k % 3];
                break;
            }
            case 3: {
                constexpr float a[4] = {26.0f, 2.0f, -56.0f, -82.0f};
                constexpr float b[3] = {32.0f, -9.0f, -66.0f};
                v = 12.0f * n + a[x % 4] + b[y % 3];
                break;
            }
            case 4:
                // The inner cosine completes one turn over the width, so the wave bends back to
                // the same phase where tiles meet side by side.
                v = 16.0f * std::sin(2.4f * std::cos(2.0f * std::numbers::pi_v<float> *
                                                     static_cast<float>(x) / w) +
                                     1.76f * static_cast<float>(y) + 0.43f * n) +
                    12.0f * n + 60.0f * g + 12.0f * n_row;
                break;
            case 5: {
                // Offsets from the middle of a 6 by 6 cell run from -2.5 to 2.5. The distance test
                // picks a dark dot of 12 pixels, and the next one a light lip just below it.
                const float dx = static_cast<float>(x % 6) - 2.5f;
                const float dy = static_cast<float>(y % 6) - 2.5f;
                Color32 c = rgba(0x0000002D);
                if (dx * dx + dy * dy < 4.0f)
                    c = rgba(0x08090AFF);
                else if (std::fabs(dx) < 1.8f && dy > 1.0f)
                    c = rgba(0x18181818);
                put(image, x, y, c);
                // This kind writes finished colours, so it goes to the next pixel without passing
                // through signed_shade.
                continue;
            }
            default:
                v = std::clamp(36.0f * g + 19.0f * n, -32.0f, 21.0f);
                break;
            }
            put(image, x, y, signed_shade(v));
        }
    }
    return image;
}

// Works in polar coordinates about the image centre, finds the band each pixel falls in from the
// rim inwards, and turns that band's brightness s into a mix with white or black. Pixels beyond
// the rim stay transparent.
rudez::RgbaImage make_cap_material(int style) {
    rudez::RgbaImage image;
    if (style < 0 || style >= cap_style_count)
        return image;
    const CapRow& row = cap_rows[style];
    const Color32 base = rgb(row.base);
    const Color32 skirt = skirt_colour(style);
    image.width = 136;
    image.height = 136;
    image.pixels.assign(136u * 136u * 4u, 0);
    for (int py = 0; py < 136; ++py) {
        for (int px = 0; px < 136; ++px) {
            const float u = (static_cast<float>(px) + 0.5f) / 68.0f - 1.0f;
            const float v = (static_cast<float>(py) + 0.5f) / 68.0f - 1.0f;
            const float r = std::hypot(u, v);
            const float theta = std::atan2(v, u);
            const float ridge = std::cos(static_cast<float>(row.ridges) * theta);
            // The rim radius waves with the ridges: 0.922 to 0.998 for eleven ridges, 0.973 to
            // 0.997 otherwise.
            const float e = row.ridges == 11 ? 0.96f + 0.038f * ridge : 0.985f + 0.012f * ridge;
            if (r >= e)
                continue;
            const float c1 = std::cos(theta + 0.7f);
            const float c2 = std::cos(theta - 0.9f);
            // Rows grow downwards, so this is brightest at the top and a little to the left.
            const float light = -0.42f * u - 0.9f * v;
            // An even power makes both signs of the cosine positive, giving two opposite
            // highlights; the higher the power, the narrower they are.
            const float c1_12 = std::pow(c1, 12.0f);
            const float c2_6 = std::pow(c2, 6.0f);
            float s = 0.0f;
            Color32 colour = base;
            // The order of the tests matters. In a groove of style 10 this band starts at 0.887,
            // inside the face radius of 0.89, and the edge wins. The ring of style 9 also lies
            // beyond its face radius, so it must come before the skirt test.
            if (r > e - 0.035f) {
                s = 0.48f * light - 0.2f;
                colour = skirt;
            } else if (style == 9 && r >= 0.89f && r < 0.93f) {
                s = -0.7f;
                colour = skirt;
            } else if (r > row.face) {
                s = 0.19f * ridge + 0.44f * light + 0.11f * c1_12 - 0.2f;
                colour = skirt;
            } else if (r > row.face - 0.045f) {
                s = 0.65f * light + 0.07f;
            } else if (row.b) {
                // Fine concentric rings, about 4.5 pixels apart.
                const float k = 0.037f * std::cos(95.0f * r);
                float d = 0.0f;
                if (style == 9)
                    d = 0.46f * c1_12 - 0.26f * std::sin(4.0f * theta + 0.35f) + 0.11f;
                else if (row.a)
                    d = 0.18f * c1_12 + 0.09f * c2_6 - 0.19f;
                else
                    d = 0.49f * c1_12 + 0.19f * c2_6 - 0.19f;
                s = k + 0.13f * light + d;
            } else {
                s = 0.15f * light + 0.11f * (1.0f - r) + row.offset;
            }
            // The sign of s picks the target and its size the amount: -0.7 takes the colour 70% of
            // the way to black.
            put(image, px, py,
                lerp(colour, s >= 0.0f ? white : black, std::min(std::fabs(s), 1.0f)));
        }
    }
    return image;
}

rudez::Print surface_material(rudez::Context& ctx, int kind) {
    return cached(ctx, "surface", kind, make_surface_material);
}

rudez::Print cap_material(rudez::Context& ctx, CapStyle style) {
    return cached(ctx, "cap", style, make_cap_material);
}

// The negated comparisons also reject a NaN tile size, which would pass a plain `<= 0` test.
std::vector<Tile> material_tiles(Rect rect, Vec2 tile, Rect visible) {
    std::vector<Tile> tiles;
    if (!is_drawable(rect) || !(tile.x > 0.0f) || !(tile.y > 0.0f))
        return tiles;
    // Only the tiles that meet the visible part are made; the grid still starts at the
    // rectangle's corner, so the picture is the same however it is clipped.
    const auto span = [](float from, float to, float start, float end, float size) {
        // First column or row touched, and one past the last. For a plate from 0 to 600 with tiles
        // of 256, a view from 300 to 400 gives 1 and 2, so just the second tile.
        const double lo = std::floor((static_cast<double>(std::max(from, start)) - start) / size);
        const double hi = std::ceil((static_cast<double>(std::min(to, end)) - start) / size);
        // Bounds the index before the cast, since converting an out-of-range double to int is
        // undefined.
        constexpr double most = 1 << 20;
        return std::pair{static_cast<int>(std::clamp(lo, 0.0, most)),
                         static_cast<int>(std::clamp(hi, 0.0, most))};
    };
    const auto [c0, c1] = span(visible.min.x, visible.max.x, rect.min.x, rect.max.x, tile.x);
    const auto [r0, r1] = span(visible.min.y, visible.max.y, rect.min.y, rect.max.y, tile.y);
    for (int row = r0; row < r1; ++row) {
        for (int col = c0; col < c1; ++col) {
            const Vec2 min{rect.min.x + static_cast<float>(col) * tile.x,
                           rect.min.y + static_cast<float>(row) * tile.y};
            const Vec2 max{std::min(min.x + tile.x, rect.max.x),
                           std::min(min.y + tile.y, rect.max.y)};
            // A tile cut by the far edge shows a matching part of the picture instead of squeezing
            // it: 88 units left of 256 give a uv of 0.34375.
            tiles.push_back({{min, max}, {(max.x - min.x) / tile.x, (max.y - min.y) / tile.y}});
        }
    }
    return tiles;
}

// The range check comes before the cache lookup, so an unknown kind draws nothing and leaves no
// entry behind. One image pixel covers one unit of the layout.
void studio_material_texture(int kind, rudez::Context& ctx, const Painter& painter, Rect rect) {
    if (!painter.is_visible() || !is_drawable(rect) || kind < 0 || kind >= surface_material_count)
        return;
    const rudez::Print print = surface_material(ctx, kind);
    const auto image = rudez::print_image(print, 0);
    const rudez::TextureHandle texture = rudez::print_texture(print, ctx, 1.0f);
    if (!texture || !image)
        return;
    const Vec2 tile{static_cast<float>(image->width), static_cast<float>(image->height)};
    for (const Tile& t : material_tiles(rect, tile, painter.clip_rect()))
        painter.image(*texture, t.rect, {{0.0f, 0.0f}, t.uv_max}, white);
}

void paint_panel_surface(PanelFinish finish, rudez::Context& ctx, const Painter& painter,
                         Rect rect) {
    if (!is_drawable(rect))
        return;
    const Painter p = painter.with_clip(rect);
    const Color32 c = finish.colour;
    p.rect_filled(rect, 0.0f, c);
    studio_material_texture(finish.material, ctx, p, rect);
    const GradientStop stops[] = {{0.0f, rudez::scale(lerp(c, white, 0.115f), 0.65f)},
                                  {0.18f, rudez::scale(c, 0.55f)},
                                  {0.8f, rudez::scale(c, 0.52f)},
                                  {1.0f, rudez::scale(lerp(c, black, 0.3f), 0.53f)}};
    paint_gradient_rect(p, rect, false, stops);
    const float x0 = rect.min.x, x1 = rect.max.x, y0 = rect.min.y, y1 = rect.max.y;
    // Lines of width 1 centred on a half unit fill exactly one row or column inside the plate.
    // They come last so that the gradient does not cover them.
    p.line({x0, y0 + 0.5f}, {x1, y0 + 0.5f}, 1.0f, rgba(0x39393939));
    p.line({x0, y1 - 1.5f}, {x1, y1 - 1.5f}, 1.0f, rgba(0x00000041));
    p.line({x0, y1 - 0.5f}, {x1, y1 - 0.5f}, 1.0f, rgba(0x000000C5));
    p.line({x0 + 0.5f, y0}, {x0 + 0.5f, y1}, 1.0f, rgba(0x16161616));
    p.line({x1 - 0.5f, y0}, {x1 - 0.5f, y1}, 1.0f, rgba(0x00000050));
}

// Gives each colour byte its own eight bits above the material: colour 183F59 with alpha FF and
// material 1 makes 0x183F59FF01. A new field that alters the plate's look must be added here too,
// or a kept picture would not be told of the change.
std::uint64_t finish_key(PanelFinish finish) noexcept {
    const Color32 c = finish.colour;
    return std::uint64_t{c.r} << 32 | std::uint64_t{c.g} << 24 | std::uint64_t{c.b} << 16 |
           std::uint64_t{c.a} << 8 | finish.material;
}

void paint_panel_surface_picture(PanelFinish finish, rudez::Context& ctx, const Painter& painter,
                                 Rect rect, rudez::Id picture) {
    if (!is_drawable(rect))
        return;
    rudez::paint_picture(ctx, painter, picture, rect, finish_key(finish),
                         [&](const Painter& q) { paint_panel_surface(finish, ctx, q, rect); });
}

} // namespace rudez_studio
