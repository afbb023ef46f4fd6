#pragma once

// Whether every glyph a drawing shows leaves ink: a texture store that keeps the font atlases'
// coverage and every picture's drawing, and a rasteriser of glyph quads alone that follows the
// renderer's rules: a pixel is drawn when its centre lies inside the quad (left and top edges
// in, right and bottom edges out) and inside the clip rectangle, and it samples the atlas
// bilinearly with clamped edges at the texture coordinate of that centre.

#include "rudez/ui/context.hpp"
#include "rudez/ui/geometry.hpp"
#include "rudez/ui/platform.hpp"
#include "rudez_testing/draw_digest.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace rudez_testing {

/// A texture store that keeps the coverage of every font atlas it is given and the drawing of
/// every picture (which never reaches the frame's own lists).
class InkStore final : public rudez::TextureStore {
public:
    struct Atlas {
        std::string name; // "rudez-font-atlas <family> <size>"
        int width = 0, height = 0;
        std::vector<std::uint8_t> coverage; // alpha, rows top down
    };
    struct Picture {
        float pixels_per_point = 1.0f;
        rudez::DrawList list;
    };
    std::map<std::uint64_t, Atlas> atlases; // by texture id
    std::vector<Picture> pictures;          // in the order they were made

    rudez::TextureHandle upload(const std::string& name, int width, int height,
                                std::span<const std::uint8_t> rgba,
                                rudez::TextureOptions) override {
        rudez::TextureHandle t = made(width, height);
        if (name.starts_with("rudez-font-atlas")) {
            Atlas& a = atlases[t->id()];
            a.name = name;
            a.width = width;
            a.height = height;
            a.coverage.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
            for (std::size_t i = 0; i < a.coverage.size(); ++i)
                a.coverage[i] = rgba[4 * i + 3];
        }
        return t;
    }
    rudez::TextureHandle draw_picture(int width, int height, rudez::Vec2, float pixels_per_point,
                                      const rudez::DrawList& list) override {
        if (width <= 0 || height <= 0)
            return nullptr;
        pictures.push_back({pixels_per_point, list});
        return made(width, height);
    }

private:
    rudez::TextureHandle made(int width, int height) { return maker_.make(width, height); }
    TextureMaker maker_;
};

/// One glyph quad of a list: where it is drawn, from which atlas, and its ink.
struct GlyphInk {
    rudez::Rect quad; // in points
    rudez::Rect uv;   // in the atlas
    std::string atlas;
    float ink = 0.0f;      // the most coverage × opacity of any pixel it draws, 0 … 1
    float in_atlas = 0.0f; // the most coverage of its atlas cell, 0 … 1
    bool clipped = false;  // the clip rectangle cuts it
};

/// The coverage of one texel, 0 … 1; texels past the edges repeat the edge.
inline float coverage_at(const InkStore::Atlas& a, int x, int y) {
    const auto xi = static_cast<std::size_t>(std::clamp(x, 0, a.width - 1));
    const auto yi = static_cast<std::size_t>(std::clamp(y, 0, a.height - 1));
    return static_cast<float>(a.coverage[yi * static_cast<std::size_t>(a.width) + xi]) / 255.0f;
}

/// The coverage a bilinear sample at (u, v) reads.
inline float sample_coverage(const InkStore::Atlas& a, float u, float v) {
    const float tx = u * static_cast<float>(a.width) - 0.5f;
    const float ty = v * static_cast<float>(a.height) - 0.5f;
    const float fx = std::floor(tx), fy = std::floor(ty);
    const int x = static_cast<int>(fx), y = static_cast<int>(fy);
    const float wx = tx - fx, wy = ty - fy;
    const float top = coverage_at(a, x, y) * (1.0f - wx) + coverage_at(a, x + 1, y) * wx;
    const float bottom = coverage_at(a, x, y + 1) * (1.0f - wx) + coverage_at(a, x + 1, y + 1) * wx;
    return top * (1.0f - wy) + bottom * wy;
}

/// The glyph quads of `list` (textured rectangles on a font atlas, written as the toolkit
/// writes text: four vertices top left, top right, bottom right, bottom left, indices
/// 0 1 2 0 2 3), each rasterised alone at `pixels_per_point`.
inline std::vector<GlyphInk> glyph_inks(const rudez::DrawList& list, const InkStore& store,
                                        float pixels_per_point) {
    std::vector<GlyphInk> out;
    const float k = pixels_per_point;
    for (const rudez::DrawCommand& cmd : list.commands) {
        const auto atlas = store.atlases.find(cmd.texture);
        if (atlas == store.atlases.end())
            continue;
        const InkStore::Atlas& a = atlas->second;
        for (std::uint32_t i = cmd.index_offset; i + 6 <= cmd.index_offset + cmd.index_count;
             i += 6) {
            const std::uint32_t base = cmd.vertex_offset + list.indices[i];
            const std::uint16_t* n = &list.indices[i];
            if (n[1] != n[0] + 1 || n[2] != n[0] + 2 || n[3] != n[0] || n[4] != n[0] + 2 ||
                n[5] != n[0] + 3 || base + 4 > list.vertices.size())
                continue;
            const rudez::Vertex* q = &list.vertices[base];
            if (q[0].pos.y != q[1].pos.y || q[1].pos.x != q[2].pos.x || q[2].pos.y != q[3].pos.y ||
                q[3].pos.x != q[0].pos.x || !(q[0].uv.x < q[1].uv.x) || !(q[0].uv.y < q[2].uv.y))
                continue;
            GlyphInk g;
            g.quad = {q[0].pos, q[2].pos};
            g.uv = {q[0].uv, q[2].uv};
            g.atlas = a.name;
            g.clipped = g.quad.min.x < cmd.clip.min.x || g.quad.min.y < cmd.clip.min.y ||
                        g.quad.max.x > cmd.clip.max.x || g.quad.max.y > cmd.clip.max.y;
            // The cell's own coverage, texel by texel.
            const int cx0 = static_cast<int>(std::floor(g.uv.min.x * static_cast<float>(a.width)));
            const int cx1 = static_cast<int>(std::ceil(g.uv.max.x * static_cast<float>(a.width)));
            const int cy0 = static_cast<int>(std::floor(g.uv.min.y * static_cast<float>(a.height)));
            const int cy1 = static_cast<int>(std::ceil(g.uv.max.y * static_cast<float>(a.height)));
            for (int y = std::max(cy0, 0); y < std::min(cy1, a.height); ++y)
                for (int x = std::max(cx0, 0); x < std::min(cx1, a.width); ++x)
                    g.in_atlas = std::max(g.in_atlas, coverage_at(a, x, y));
            // The pixels whose centres the quad and the clip hold.
            const float opacity = static_cast<float>(q[0].color >> 24) / 255.0f;
            const float x0 = std::max(g.quad.min.x, cmd.clip.min.x) * k;
            const float x1 = std::min(g.quad.max.x, cmd.clip.max.x) * k;
            const float y0 = std::max(g.quad.min.y, cmd.clip.min.y) * k;
            const float y1 = std::min(g.quad.max.y, cmd.clip.max.y) * k;
            for (float py = std::ceil(y0 - 0.5f); py + 0.5f < y1; py += 1.0f)
                for (float px = std::ceil(x0 - 0.5f); px + 0.5f < x1; px += 1.0f) {
                    const float s = (px + 0.5f - g.quad.min.x * k) / (g.quad.width() * k);
                    const float t = (py + 0.5f - g.quad.min.y * k) / (g.quad.height() * k);
                    const float u = g.uv.min.x + s * (g.uv.max.x - g.uv.min.x);
                    const float v = g.uv.min.y + t * (g.uv.max.y - g.uv.min.y);
                    g.ink = std::max(g.ink, sample_coverage(a, u, v) * opacity);
                }
            out.push_back(std::move(g));
        }
    }
    return out;
}

} // namespace rudez_testing
