// The mesh rasteriser's body, included once per instruction-set build. The including file
// defines RASTER_BUILD (the build's namespace) and RASTER_TARGET (its function attribute).
// Every function here has internal linkage and the build's target, so no code compiled for a
// wider instruction set is ever shared with the portable build; all builds perform the same
// float operations in the same order (no fused multiply-add anywhere), and write the same
// pixels.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace raster::RASTER_BUILD {
namespace {

__extension__ typedef __int128 Wide;

constexpr Wide i64_min = std::numeric_limits<std::int64_t>::min();
constexpr Wide i64_max = std::numeric_limits<std::int64_t>::max();

RASTER_TARGET inline bool fits_i64(Wide v) {
    return v >= i64_min && v <= i64_max;
}

template <int Shift>
RASTER_TARGET TriangleEdges setup(std::int64_t x0, std::int64_t y0, std::int64_t x1,
                                  std::int64_t y1, Float2 p0, Float2 p1, Float2 p2) {
    constexpr std::int64_t scale = std::int64_t{1} << Shift;
    constexpr std::int64_t half = scale / 2;
    const Float2 p[3] = {p0, p1, p2};
    std::int64_t X[3], Y[3];
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < 2; ++c) {
            const float f = p[k][static_cast<std::size_t>(c)];
            if (!std::isfinite(f))
                return {};
            const double d = static_cast<double>(f) * static_cast<double>(scale);
            if (std::fabs(d) > 4503599627370496.0) // 2^52
                return {};
            (c == 0 ? X : Y)[k] = static_cast<std::int64_t>(d);
        }
    }
    const Wide area = Wide{X[1] - X[0]} * (Y[2] - Y[0]) - Wide{Y[1] - Y[0]} * (X[2] - X[0]);
    if (area < 1)
        return {};

    // Floor division by the scale is an arithmetic shift; the box stays inside the clip box.
    const auto box = [](std::int64_t v, std::int64_t lo, std::int64_t hi) {
        return std::min(std::max(v >> Shift, lo), hi);
    };
    const std::int64_t min_x = std::min({X[0], X[1], X[2]});
    const std::int64_t max_x = std::max({X[0], X[1], X[2]});
    const std::int64_t min_y = std::min({Y[0], Y[1], Y[2]});
    const std::int64_t max_y = std::max({Y[0], Y[1], Y[2]});
    TriangleEdges t;
    t.bx0 = box(min_x - half, x0, x1);
    t.bx1 = box(max_x + half, x0, x1);
    t.by0 = box(min_y - half, y0, y1);
    t.by1 = box(max_y + half, y0, y1);
    if (t.bx1 - t.bx0 <= 0 || t.by1 - t.by0 <= 0)
        return {};
    t.inv_area = 1.0f / static_cast<float>(area);
    if (std::isinf(t.inv_area) || t.inv_area == 0.0f)
        return {};

    const Wide sx = Wide{t.bx0} * scale + half;
    const Wide sy = Wide{t.by0} * scale + half;
    const Wide w = std::max<std::int64_t>(t.bx1 - t.bx0, 1);
    const Wide h = std::max<std::int64_t>(t.by1 - t.by0, 1);
    constexpr int from[3] = {1, 2, 0};
    constexpr int to[3] = {2, 0, 1};
    for (int k = 0; k < 3; ++k) {
        const int s = from[k];
        const int e = to[k];
        const Wide a = Wide{scale} * (Y[s] - Y[e]);
        const Wide b = Wide{scale} * (X[e] - X[s]);
        const Wide c = (sx - X[s]) * (Y[s] - Y[e]) + (sy - Y[s]) * (X[e] - X[s]);
        if (!fits_i64(a) || !fits_i64(b) || !fits_i64(c))
            return {};
        const Wide aw = a * w;
        const Wide bh = b * h;
        const Wide low = c + std::min<Wide>(0, aw) + std::min<Wide>(0, bh) - 1;
        const Wide high = c + std::max<Wide>(0, aw) + std::max<Wide>(0, bh);
        if (!fits_i64(low) || !fits_i64(high))
            return {};
        t.edges[static_cast<std::size_t>(k)] = {static_cast<std::int64_t>(a),
                                                static_cast<std::int64_t>(b),
                                                static_cast<std::int64_t>(c)};
        t.exclusive[static_cast<std::size_t>(k)] = Y[e] < Y[s] || (Y[e] == Y[s] && X[e] >= X[s]);
    }
    t.valid = true;
    return t;
}

RASTER_TARGET inline std::optional<EdgeSpan> span_of(const std::int64_t* e, const std::int64_t* a,
                                                     std::int64_t width) {
    std::uint64_t first = 0;
    std::uint64_t end = static_cast<std::uint64_t>(std::max<std::int64_t>(width, 0));
    for (int k = 0; k < 3; ++k) {
        if (e[k] < 0) {
            if (a[k] <= 0)
                return std::nullopt;
            const std::uint64_t d = static_cast<std::uint64_t>(a[k]);
            const std::uint64_t n = 0 - static_cast<std::uint64_t>(e[k]);
            first = std::max(first, n / d + (n % d != 0 ? 1 : 0));
        } else if (a[k] < 0) {
            const std::uint64_t d = 0 - static_cast<std::uint64_t>(a[k]);
            end = std::min(end, static_cast<std::uint64_t>(e[k]) / d + 1);
        }
    }
    if (first >= end)
        return std::nullopt;
    return EdgeSpan{first, end};
}

RASTER_TARGET inline AttributePlane plane(const TriangleEdges& t, const Float4& v0,
                                          const Float4& v1, const Float4& v2) {
    const auto weighted = [&](std::int64_t c0, std::int64_t c1, Float4& out) {
        const float w0 = static_cast<float>(c0) * t.inv_area;
        const float w1 = static_cast<float>(c1) * t.inv_area;
        const float w2 = (1.0f - w0) - w1;
        for (std::size_t i = 0; i < 4; ++i)
            out[i] = (w0 * v0[i] + w1 * v1[i]) + w2 * v2[i];
    };
    const EdgeFunction& e0 = t.edges[0];
    const EdgeFunction& e1 = t.edges[1];
    AttributePlane p;
    Float4 right{}, down{};
    weighted(e0.origin, e1.origin, p.base);
    weighted(e0.origin + e0.step_x, e1.origin + e1.step_x, right);
    weighted(e0.origin + e0.step_y, e1.origin + e1.step_y, down);
    for (std::size_t i = 0; i < 4; ++i) {
        p.ddx[i] = right[i] - p.base[i];
        p.ddy[i] = down[i] - p.base[i];
    }
    return p;
}

RASTER_TARGET inline Float4 unit_colour(std::uint32_t c) {
    return {static_cast<float>(byte_of(c, 0)) / 255.0f, static_cast<float>(byte_of(c, 1)) / 255.0f,
            static_cast<float>(byte_of(c, 2)) / 255.0f, static_cast<float>(byte_of(c, 3)) / 255.0f};
}

RASTER_TARGET inline std::uint32_t bytes_of(const Float4& c) {
    return std::uint32_t{unit_to_byte(c[0])} | std::uint32_t{unit_to_byte(c[1])} << 8 |
           std::uint32_t{unit_to_byte(c[2])} << 16 | std::uint32_t{unit_to_byte(c[3])} << 24;
}

// The skeleton every triangle kind shares: the covered run of each row, with up to two planes
// (colour, texture coordinates) positioned at each covered pixel. Action(pixel, colour, uv).
template <int Shift, bool Colour, bool Uv, class Action>
RASTER_TARGET void scan(const SurfaceBuffer& target, const TriangleSetup& s, Action action) {
    const TriangleEdges t = setup<Shift>(s.x0, s.y0, s.x1, s.y1, s.p0, s.p1, s.p2);
    if (!t.valid)
        return;
    AttributePlane colour{}, uv{};
    if constexpr (Colour)
        colour = plane(t, s.c0, s.c1, s.c2);
    if constexpr (Uv)
        uv = plane(t, {s.uv0[0], s.uv0[1], 0, 0}, {s.uv1[0], s.uv1[1], 0, 0},
                   {s.uv2[0], s.uv2[1], 0, 0});
    const std::int64_t w = t.bx1 - t.bx0;
    const std::int64_t h = t.by1 - t.by0;
    std::int64_t row[3] = {t.edges[0].origin, t.edges[1].origin, t.edges[2].origin};
    const std::int64_t a[3] = {t.edges[0].step_x, t.edges[1].step_x, t.edges[2].step_x};
    Float4 colour_row = colour.base;
    Float4 uv_row = uv.base;
    for (std::int64_t j = 0; j < h; ++j) {
        std::int64_t e[3];
        for (int k = 0; k < 3; ++k)
            e[k] = t.exclusive[static_cast<std::size_t>(k)] ? row[k] - 1 : row[k];
        if (const auto span = span_of(e, a, w)) {
            Float4 c{}, q{};
            const float first = static_cast<float>(span->first);
            for (std::size_t i = 0; i < 4; ++i) {
                if constexpr (Colour)
                    c[i] = first * colour.ddx[i] + colour_row[i];
                if constexpr (Uv)
                    q[i] = first * uv.ddx[i] + uv_row[i];
            }
            std::uint32_t* line = target.pixels +
                                  static_cast<std::uint64_t>(t.by0 + j) * target.width +
                                  static_cast<std::uint64_t>(t.bx0);
            for (std::uint64_t i = span->first; i < span->end; ++i) {
                action(line[i], c, q);
                for (std::size_t ch = 0; ch < 4; ++ch) {
                    if constexpr (Colour)
                        c[ch] += colour.ddx[ch];
                    if constexpr (Uv)
                        q[ch] += uv.ddx[ch];
                }
            }
        }
        for (int k = 0; k < 3; ++k)
            row[k] += t.edges[static_cast<std::size_t>(k)].step_y;
        for (std::size_t i = 0; i < 4; ++i) {
            colour_row[i] += colour.ddy[i];
            uv_row[i] += uv.ddy[i];
        }
    }
}

RASTER_TARGET inline std::uint32_t shade(const Float4& c, std::uint32_t texel) {
    return mul_pixels(bytes_of(c), texel);
}

template <int Shift>
RASTER_TARGET void draw_triangle(FillKind kind, const SurfaceBuffer& target, const TriangleSetup& s,
                                 const RasterTexture* texture) {
    using F = Float4;
    switch (kind) {
    case FillKind::fill_solid:
        scan<Shift, false, false>(target, s,
                                  [&](std::uint32_t& p, const F&, const F&) { p = s.combined; });
        return;
    case FillKind::blend_solid:
        scan<Shift, false, false>(
            target, s, [&](std::uint32_t& p, const F&, const F&) { p = over(s.combined, p); });
        return;
    case FillKind::fill_shaded:
        scan<Shift, true, false>(
            target, s, [&](std::uint32_t& p, const F& c, const F&) { p = shade(c, s.texel); });
        return;
    case FillKind::blend_shaded:
        scan<Shift, true, false>(target, s, [&](std::uint32_t& p, const F& c, const F&) {
            p = over(shade(c, s.texel), p);
        });
        return;
    case FillKind::blend_textured:
        scan<Shift, false, true>(target, s, [&](std::uint32_t& p, const F&, const F& q) {
            p = over(mul_pixels(sample_texture(*texture, q[0], q[1]), s.flat), p);
        });
        return;
    case FillKind::blend_textured_shaded:
        scan<Shift, true, true>(target, s, [&](std::uint32_t& p, const F& c, const F& q) {
            p = over(shade(c, sample_texture(*texture, q[0], q[1])), p);
        });
        return;
    default:
        return;
    }
}

// ---- rectangles -------------------------------------------------------------------------

// v + 0.5 truncated toward zero into 64 bits, saturating at the top.
RASTER_TARGET inline std::int64_t rect_edge(float v) {
    const float r = v + 0.5f;
    if (r >= 9223372036854775807.0f)
        return std::numeric_limits<std::int64_t>::max();
    if (r <= -9223372036854775807.0f)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

struct PixelRect {
    std::int64_t x0, y0, x1, y1;
};

RASTER_TARGET inline std::optional<PixelRect> pixel_rect(const TriangleSetup& s) {
    for (const float b : s.bbox)
        if (!std::isfinite(b))
            return std::nullopt;
    const PixelRect r{std::max(s.x0, rect_edge(s.bbox[0])), std::max(s.y0, rect_edge(s.bbox[1])),
                      std::min(s.x1, rect_edge(s.bbox[2])), std::min(s.y1, rect_edge(s.bbox[3]))};
    if (r.x1 <= r.x0 || r.y1 <= r.y0)
        return std::nullopt;
    return r;
}

RASTER_TARGET void draw_rect(FillKind kind, const SurfaceBuffer& target, const TriangleSetup& s,
                             const RasterTexture* texture) {
    const auto rect = pixel_rect(s);
    if (!rect)
        return;
    const auto row_of = [&](std::int64_t y) {
        return target.pixels + static_cast<std::uint64_t>(y) * target.width;
    };
    if (kind == FillKind::fill_rect || kind == FillKind::blend_rect) {
        for (std::int64_t y = rect->y0; y < rect->y1; ++y) {
            std::uint32_t* line = row_of(y);
            for (std::int64_t x = rect->x0; x < rect->x1; ++x)
                line[x] = kind == FillKind::fill_rect ? s.combined : over(s.combined, line[x]);
        }
        return;
    }
    const RasterTexture& tex = *texture;
    const float u_min = std::fmin(std::fmin(s.uv0[0], s.uv1[0]), s.uv2[0]);
    const float v_min = std::fmin(std::fmin(s.uv0[1], s.uv1[1]), s.uv2[1]);
    const float u_max = std::fmax(std::fmax(s.uv0[0], s.uv1[0]), s.uv2[0]);
    const float v_max = std::fmax(std::fmax(s.uv0[1], s.uv1[1]), s.uv2[1]);
    const float step_u = (u_max - u_min) / (s.bbox[2] - s.bbox[0]);
    const float step_v = (v_max - v_min) / (s.bbox[3] - s.bbox[1]);
    float start_x = static_cast<float>(rect->x0) - s.bbox[0];
    float start_y = static_cast<float>(rect->y0) - s.bbox[1];
    if (!(start_x >= 0.0f))
        start_x = 0.0f;
    if (!(start_y >= 0.0f))
        start_y = 0.0f;
    const float first_u = (start_x * step_u + u_min) + 0.5f * step_u;
    const float first_v = (start_y * step_v + v_min) + 0.5f * step_v;
    const float m_x = first_u * tex.width_f;
    const float m_y = first_v * tex.height_f;
    const float m_max_x = u_max * tex.width_f;
    const float m_max_y = v_max * tex.height_f;
    const float scale_x = tex.width_f * step_u;
    const float scale_y = tex.height_f * step_v;
    const auto cw = static_cast<std::uint64_t>(rect->x1 - rect->x0);
    const auto ch = static_cast<std::uint64_t>(rect->y1 - rect->y0);

    bool direct = std::isfinite(m_x) && std::isfinite(m_y) && std::isfinite(m_max_x) &&
                  std::isfinite(m_max_y) && m_x >= 0.0f && m_y >= 0.0f && m_max_x >= 0.0f &&
                  m_max_y >= 0.0f && std::isfinite(scale_x) && std::isfinite(scale_y) &&
                  std::fabs(scale_x - 1.0f) < 0.01f && std::fabs(scale_y - 1.0f) < 0.01f;
    if (direct) {
        const float drift_x = static_cast<float>(cw - 1) * std::fabs(scale_x - 1.0f) +
                              std::fabs(m_x - std::floor(m_x) - 0.5f);
        const float drift_y = static_cast<float>(ch - 1) * std::fabs(scale_y - 1.0f) +
                              std::fabs(m_y - std::floor(m_y) - 0.5f);
        direct = drift_x < 0.01f && drift_y < 0.01f;
    }
    std::uint64_t tx = 0, ty = 0;
    if (direct) {
        tx = static_cast<std::uint64_t>(std::floor(m_x));
        ty = static_cast<std::uint64_t>(std::floor(m_y));
        const bool area_fits =
            tex.height == 0 || tex.width <= std::numeric_limits<std::uint64_t>::max() / tex.height;
        direct = tx + cw <= tex.width && ty + ch <= tex.height && area_fits &&
                 tex.width * tex.height <= tex.texels.size();
    }
    if (direct) {
        for (std::uint64_t j = 0; j < ch; ++j) {
            const std::uint32_t* texels = tex.texels.data() + (ty + j) * tex.width + tx;
            std::uint32_t* line = row_of(rect->y0 + static_cast<std::int64_t>(j)) + rect->x0;
            for (std::uint64_t i = 0; i < cw; ++i)
                line[i] = over(mul_pixels(texels[i], s.flat), line[i]);
        }
        return;
    }
    float v = first_v;
    for (std::int64_t y = rect->y0; y < rect->y1; ++y) {
        std::uint32_t* line = row_of(y);
        float u = first_u;
        for (std::int64_t x = rect->x0; x < rect->x1; ++x) {
            line[x] = over(mul_pixels(sample_texture(tex, u, v), s.flat), line[x]);
            u += step_u;
        }
        v += step_v;
    }
}

RASTER_TARGET bool rect_pair(const std::array<RectVertex, 3>& first,
                             const std::array<RectVertex, 3>& second, const Float4& bbox) {
    float u_min = std::numeric_limits<float>::infinity();
    float v_min = u_min;
    float u_max = -u_min;
    float v_max = -u_min;
    for (const RectVertex& v : first) {
        u_min = std::min(u_min, v.uv[0]);
        u_max = std::max(u_max, v.uv[0]);
        v_min = std::min(v_min, v.uv[1]);
        v_max = std::max(v_max, v.uv[1]);
    }
    const std::uint32_t colour = first[0].colour;
    unsigned masks[2] = {0, 0};
    for (int t = 0; t < 2; ++t) {
        for (const RectVertex& v : t == 0 ? first : second) {
            const bool right = v.position[0] == bbox[2];
            const bool bottom = v.position[1] == bbox[3];
            if (!(right || v.position[0] == bbox[0]) || !(bottom || v.position[1] == bbox[1]))
                return false;
            if (v.uv[0] != (right ? u_max : u_min) || v.uv[1] != (bottom ? v_max : v_min))
                return false;
            if (v.colour != colour)
                return false;
            masks[t] |= 1u << (2 * (bottom ? 1 : 0) + (right ? 1 : 0));
        }
    }
    const auto bits = [](unsigned m) { return __builtin_popcount(m); };
    const unsigned shared = masks[0] & masks[1];
    return bits(masks[0]) == 3 && bits(masks[1]) == 3 && (masks[0] | masks[1]) == 15 &&
           (shared == 6 || shared == 9);
}

// ---- the mesh ---------------------------------------------------------------------------

RASTER_TARGET inline std::int64_t pixel_bound(float f, std::int64_t limit) {
    std::int64_t v;
    if (std::isnan(f))
        v = 0;
    else if (f >= 9223372036854775807.0f)
        v = std::numeric_limits<std::int64_t>::max();
    else if (f <= -9223372036854775807.0f)
        v = std::numeric_limits<std::int64_t>::min();
    else
        v = static_cast<std::int64_t>(f);
    return std::clamp<std::int64_t>(v, 0, limit);
}

template <int Shift>
RASTER_TARGET void mesh(const SurfaceBuffer& target, const MeshRequest& m,
                        std::vector<FillKind>* kinds) {
    const std::size_t count = m.indices.size();
    if (m.vertices.empty() || count == 0 || m.texture == nullptr || count % 3 != 0 ||
        target.pixels == nullptr || target.width == 0 || target.height == 0)
        return;
    for (const std::uint32_t index : m.indices)
        if (index >= m.vertices.size())
            return;
    // Only whole rows inside the pixel storage are drawn, whatever the surface claims.
    const auto rows = static_cast<std::int64_t>(
        std::min<std::uint64_t>(target.height, target.pixel_count / target.width));
    const auto width = static_cast<std::int64_t>(target.width);
    TriangleSetup base;
    base.x0 = pixel_bound(m.clip[0], width);
    base.y0 = pixel_bound(m.clip[1], rows);
    base.x1 = pixel_bound(std::ceil(m.clip[2]), width);
    base.y1 = pixel_bound(std::ceil(m.clip[3]), rows);
    if (base.x1 <= base.x0 || base.y1 <= base.y0)
        return;
    const RasterTexture* texture = m.texture;
    const auto note = [&](FillKind kind) {
        if (kinds != nullptr)
            kinds->push_back(kind);
    };
    const auto corner = [&](std::size_t index) {
        const Vertex& v = m.vertices[m.indices[index]];
        return RectVertex{{v.x + m.dx, v.y + m.dy}, {v.u, v.v}, v.colour};
    };

    for (std::size_t i = 0; i < count;) {
        const std::array<RectVertex, 3> tri = {corner(i), corner(i + 1), corner(i + 2)};
        bool finite = true;
        for (const RectVertex& v : tri)
            finite = finite && std::isfinite(v.position[0]) && std::isfinite(v.position[1]);
        if (!finite) {
            i += 3;
            continue;
        }
        Float4 bbox = {std::min({tri[0].position[0], tri[1].position[0], tri[2].position[0]}),
                       std::min({tri[0].position[1], tri[1].position[1], tri[2].position[1]}),
                       std::max({tri[0].position[0], tri[1].position[0], tri[2].position[0]}),
                       std::max({tri[0].position[1], tri[1].position[1], tri[2].position[1]})};
        if (bbox[2] <= bbox[0] || bbox[3] <= bbox[1]) {
            i += 3;
            continue;
        }
        TriangleSetup s = base;
        s.c0 = unit_colour(tri[0].colour);
        s.c1 = unit_colour(tri[1].colour);
        s.c2 = unit_colour(tri[2].colour);
        s.p0 = tri[0].position;
        s.p1 = tri[1].position;
        s.p2 = tri[2].position;
        s.uv0 = tri[0].uv;
        s.uv1 = tri[1].uv;
        s.uv2 = tri[2].uv;
        s.bbox = bbox;
        const auto draw = [&](FillKind kind) {
            note(kind);
            draw_triangle<Shift>(kind, target, s, texture);
        };
        if (!m.triangle_fast_paths) {
            draw(FillKind::blend_textured_shaded);
            i += 3;
            continue;
        }
        const bool uv_equal = s.uv1[0] == s.uv0[0] && s.uv1[1] == s.uv0[1] &&
                              s.uv2[0] == s.uv0[0] && s.uv2[1] == s.uv0[1];
        const bool colour_equal = tri[1].colour == tri[0].colour && tri[2].colour == tri[0].colour;
        bool translucent = true;
        if (uv_equal) {
            s.texel = sample_texture(*texture, s.uv0[0], s.uv0[1]);
            s.texel_f = unit_colour(s.texel);
            if (!colour_equal) {
                const bool opaque = (s.texel >> 24) == 255 && (tri[0].colour >> 24) == 255 &&
                                    (tri[1].colour >> 24) == 255 && (tri[2].colour >> 24) == 255;
                draw(opaque ? FillKind::fill_shaded : FillKind::blend_shaded);
                i += 3;
                continue;
            }
            s.flat = tri[0].colour;
            s.flat_f = s.c0;
            std::uint32_t combined = 0;
            for (std::size_t k = 0; k < 4; ++k) {
                const float product = std::clamp(s.texel_f[k] * s.flat_f[k], 0.0f, 1.0f);
                const float scaled = std::clamp(product * 255.0f + 0.5f, 0.0f, 255.0f);
                combined |= static_cast<std::uint32_t>(scaled) << (8 * k);
            }
            s.combined = combined;
            translucent = (combined >> 24) != 255;
        } else if (colour_equal) {
            s.flat = tri[0].colour;
            s.flat_f = s.c0;
        } else {
            draw(FillKind::blend_textured_shaded);
            i += 3;
            continue;
        }
        if (m.rectangle_fast_path && i + 6 <= count) {
            const std::array<RectVertex, 3> next = {corner(i + 3), corner(i + 4), corner(i + 5)};
            if (rect_pair(tri, next, bbox)) {
                const FillKind kind = !uv_equal     ? FillKind::blend_textured_rect
                                      : translucent ? FillKind::blend_rect
                                                    : FillKind::fill_rect;
                note(kind);
                draw_rect(kind, target, s, texture);
                i += 6;
                continue;
            }
        }
        draw(!uv_equal     ? FillKind::blend_textured
             : translucent ? FillKind::blend_solid
                           : FillKind::fill_solid);
        i += 3;
    }
}

} // namespace

void rasterize_mesh_narrow(const SurfaceBuffer& target, const MeshRequest& m,
                           std::vector<FillKind>* kinds) {
    mesh<8>(target, m, kinds);
}

void rasterize_mesh_wide(const SurfaceBuffer& target, const MeshRequest& m,
                         std::vector<FillKind>* kinds) {
    mesh<2>(target, m, kinds);
}

} // namespace raster::RASTER_BUILD
