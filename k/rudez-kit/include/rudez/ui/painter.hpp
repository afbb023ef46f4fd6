#pragma once
// Drawing into a layer's draw list, clipped to a region. Colours are premultiplied; the painter
// converts them to the draw list's straight alpha.

#include "rudez/ui/color.hpp"
#include "rudez/ui/geometry.hpp"
#include "rudez/ui/platform.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct ImDrawList;
struct ImFont;

namespace rudez {

/// Triangles with a colour per vertex and no texture.
struct ColouredMesh {
    struct Vertex {
        Vec2 pos;
        Color32 colour; // premultiplied
    };
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices; // three per triangle, into vertices
};

class Painter {
public:
    /// A painter that draws nothing (invisible regions, sizing passes).
    Painter() = default;
    Painter(ImDrawList* list, Rect clip, float opacity) noexcept
        : list_(list), clip_(clip), opacity_(opacity) {}

    bool is_visible() const noexcept { return list_ != nullptr; }
    Rect clip_rect() const noexcept { return clip_; }
    Painter with_clip(Rect clip) const noexcept {
        return Painter(list_, clip_.intersect(clip), opacity_);
    }
    Painter with_opacity(float opacity) const noexcept {
        return Painter(list_, clip_, opacity_ * opacity);
    }

    void rect_filled(Rect rect, float rounding, Color32 fill) const;
    /// A filled rectangle whose two bottom corners alone are rounded.
    void rect_filled_bottom_rounded(Rect rect, float rounding, Color32 fill) const;
    void rect_stroke(Rect rect, float rounding, float width, Color32 color) const;
    void line(Vec2 a, Vec2 b, float width, Color32 color) const;
    void circle_filled(Vec2 center, float radius, Color32 fill) const;
    void circle_stroke(Vec2 center, float radius, float width, Color32 color) const;
    /// A stroked path through the points, closed back to the first when `closed`.
    void polyline(std::span<const Vec2> points, bool closed, float width, Color32 color) const;
    /// A convex polygon, its points in order.
    void convex_filled(std::span<const Vec2> points, Color32 fill) const;
    void mesh(const ColouredMesh& mesh) const;
    /// Text at `pos` (its top left) in `font` at `size` points; nullptr is the default font.
    void text(Vec2 pos, std::string_view text, float size, Color32 color,
              ImFont* font = nullptr) const;
    void image(const Texture& texture, Rect rect, Rect uv, Color32 tint) const;

    ImDrawList* draw_list() const noexcept { return list_; }

private:
    Color32 faded(Color32 c) const noexcept;
    void push_clip() const;
    void pop_clip() const;

    ImDrawList* list_ = nullptr;
    Rect clip_;
    float opacity_ = 1.0f;
};

/// The size of `text` at `size` points in `font` (nullptr: the default font).
Vec2 text_size(std::string_view text, float size, ImFont* font = nullptr);

/// The longest prefix of `text` (whole UTF-8 characters) that, with "…" after it, is at most
/// `max_width` wide; `text` itself when it fits.
std::string elide_text(std::string_view text, float max_width, float size, ImFont* font);

} // namespace rudez
