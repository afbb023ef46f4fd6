#pragma once

// What the fingerprint tests of the kit and the interfaces built on it fold of a frame: every
// vertex, index, command, texture upload and picture the toolkit hands the renderer, with
// coordinates quantised to 1/64 point (texture coordinates to 2^-20) so that the digest follows
// what is drawn, not the last bit of a float.

#include "rudez/ui/color.hpp"
#include "rudez/ui/context.hpp"
#include "rudez/ui/geometry.hpp"
#include "rudez/ui/platform.hpp"
#include "rudez/ui/response.hpp"
#include "test_support/digest.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>

namespace rudez_testing {

/// The FNV-1a digest with the kit's geometry and colours.
struct DrawDigest : test_support::Digest {
    void add_point(rudez::Vec2 p) {
        add_grid(p.x, 64.0);
        add_grid(p.y, 64.0);
    }
    /// A unit-range pair (texture coordinates, directions) on the 2^-20 grid.
    void add_unit(rudez::Vec2 p) {
        add_grid(p.x, 1048576.0);
        add_grid(p.y, 1048576.0);
    }
    void add_rect(rudez::Rect r) {
        add_point(r.min);
        add_point(r.max);
    }
    void add_colour(rudez::Color32 c) {
        add(std::uint64_t{c.r} << 24 | std::uint64_t{c.g} << 16 | std::uint64_t{c.b} << 8 | c.a);
    }
};

/// Texture ids in the order a case first meets them, so that the digest does not depend on
/// how many textures the store handed out before.
struct TextureOrder {
    std::map<std::uint64_t, std::uint64_t> seen;
    std::uint64_t of(std::uint64_t id) { return seen.emplace(id, seen.size() + 1).first->second; }
};

inline void fold_list(DrawDigest& d, const rudez::DrawList& list, TextureOrder& textures) {
    d.add(list.vertices.size());
    for (const rudez::Vertex& v : list.vertices) {
        d.add_point(v.pos);
        d.add_unit(v.uv);
        d.add(v.color);
    }
    d.add(list.indices.size());
    for (const std::uint16_t i : list.indices)
        d.add(i);
    d.add(list.commands.size());
    for (const rudez::DrawCommand& c : list.commands) {
        d.add_rect(c.clip);
        d.add(textures.of(c.texture));
        d.add(c.index_offset);
        d.add(c.index_count);
        d.add(c.vertex_offset);
    }
}

/// The textures of a test store: handles with ids from 1 in the order they are made, and no
/// pixels.
class TextureMaker {
public:
    rudez::TextureHandle make(int width, int height) {
        auto t = std::make_shared<Made>();
        t->id_ = next_id_++;
        t->w = width;
        t->h = height;
        return t;
    }

private:
    struct Made final : rudez::Texture {
        std::uint64_t id_ = 0;
        int w = 0, h = 0;
        std::uint64_t id() const noexcept override { return id_; }
        int width() const noexcept override { return w; }
        int height() const noexcept override { return h; }
    };
    std::uint64_t next_id_ = 1;
};

/// A texture store that folds what it is given: every upload's pixels (the materials, the font
/// atlases) and every picture's drawing, which never reach the frame's own draw lists.
class RecordingStore final : public rudez::TextureStore {
public:
    DrawDigest digest;
    TextureOrder textures;
    int pictures = 0;

    rudez::TextureHandle upload(const std::string& name, int width, int height,
                                std::span<const std::uint8_t> rgba,
                                rudez::TextureOptions options) override {
        digest.add_text(name);
        digest.add(static_cast<std::uint64_t>(width) << 32 | static_cast<std::uint32_t>(height));
        digest.add_bytes(rgba);
        digest.add(options.linear_magnify + 2U * options.linear_minify + 4U * options.clamp_edges);
        return made(width, height);
    }
    rudez::TextureHandle draw_picture(int width, int height, rudez::Vec2 origin,
                                      float pixels_per_point,
                                      const rudez::DrawList& list) override {
        if (width <= 0 || height <= 0)
            return nullptr;
        ++pictures;
        digest.add(static_cast<std::uint64_t>(width) << 32 | static_cast<std::uint32_t>(height));
        digest.add_point(origin);
        digest.add_grid(pixels_per_point, 1024.0);
        fold_list(digest, list, textures);
        return made(width, height);
    }

private:
    rudez::TextureHandle made(int width, int height) { return maker_.make(width, height); }
    TextureMaker maker_;
};

/// A whole frame: its lists, size, density, repaint request and passes, why passes were
/// discarded, the widget records and the cursor.
inline void fold_frame(DrawDigest& d, const rudez::FrameOutput& out, TextureOrder& textures) {
    d.add(out.lists.size());
    for (const rudez::DrawList& list : out.lists)
        fold_list(d, list, textures);
    d.add_point(out.screen_size);
    d.add_grid(out.pixels_per_point, 1024.0);
    d.add_grid(out.repaint_after, 1024.0);
    d.add(static_cast<std::uint64_t>(out.passes));
    for (const std::string& reason : out.discard_reasons)
        d.add_text(reason);
    d.add(out.widgets.size());
    for (const rudez::WidgetRecord& w : out.widgets) {
        d.add(w.id.value);
        d.add(static_cast<std::uint64_t>(w.kind));
        d.add_text(w.label);
        d.add_rect(w.rect);
        d.add(w.enabled + 2U * w.focused + 4U * w.selected.has_value() +
              8U * w.selected.value_or(false));
        d.add_text(w.value.value_or("\x01"));
        d.add_text(w.tooltip.value_or("\x01"));
    }
    d.add(static_cast<std::uint64_t>(out.cursor));
}

} // namespace rudez_testing
