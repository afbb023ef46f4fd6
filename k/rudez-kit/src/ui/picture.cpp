#include "rudez/ui/picture.hpp"

#include "draw_copy.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

namespace rudez {
namespace {

struct Picture {
    Rect rect;
    float pixels_per_point = 0.0f;
    std::uintptr_t font_texture = 0;
    std::uint64_t version = 0;
    Rect placed;
    TextureHandle texture; // none: the store draws no pictures, the content is painted live
    bool same(const Picture& o) const noexcept {
        return rect == o.rect && pixels_per_point == o.pixels_per_point &&
               font_texture == o.font_texture && version == o.version;
    }
};

// The largest picture side in pixels; larger drawing is painted live.
constexpr float max_side = 8192.0f;

/// The texture the screen's list draws shapes with: that of the current font's atlas, whose
/// white pixel and line texels the shared tessellation data refers to.
ImTextureID screen_texture(const ImDrawList& screen) {
    return screen._CmdHeader.TextureId;
}

DrawList record(const Painter& painter, Rect placed,
                const std::function<void(const Painter&)>& content) {
    const ImDrawList& screen = *painter.draw_list();
    ImDrawList list(screen._Data);
    list._ResetForNewFrame();
    // The same tessellation as the screen's list (anti-aliased lines and fills).
    list.Flags = screen.Flags;
    list.PushClipRect({placed.min.x, placed.min.y}, {placed.max.x, placed.max.y});
    // The atlas whose white pixel and line texels the shared tessellation data points into.
    list.PushTextureID(screen_texture(screen));
    content(Painter(&list, placed, 1.0f));
    list.PopTextureID();
    list.PopClipRect();
    return copy_draw_list(list);
}

} // namespace

void paint_picture(Context& ctx, const Painter& painter, Id id, Rect rect, std::uint64_t version,
                   const std::function<void(const Painter&)>& content) {
    if (!painter.is_visible() || !rect.is_positive())
        return;
    const float ppp = ctx.pixels_per_point();
    const float x0 = std::floor(rect.min.x * ppp), y0 = std::floor(rect.min.y * ppp);
    const float x1 = std::ceil(rect.max.x * ppp), y1 = std::ceil(rect.max.y * ppp);
    if (!(x1 - x0 <= max_side && y1 - y0 <= max_side)) { // NaN too
        content(painter);
        return;
    }
    Picture want;
    want.rect = rect;
    want.pixels_per_point = ppp;
    want.font_texture = reinterpret_cast<std::uintptr_t>(screen_texture(*painter.draw_list()));
    want.version = version;
    want.placed = {{x0 / ppp, y0 / ppp}, {x1 / ppp, y1 / ppp}};
    const Picture* kept = ctx.data().get_temp<Picture>(id);
    if (kept == nullptr || !kept->same(want)) {
        const DrawList list = record(painter, want.placed, content);
        want.texture = ctx.textures().draw_picture(
            static_cast<int>(x1 - x0), static_cast<int>(y1 - y0), want.placed.min, ppp, list);
        ctx.data().insert_temp(id, want);
        kept = ctx.data().get_temp<Picture>(id);
    }
    if (kept->texture)
        painter.image(*kept->texture, kept->placed, {{0.0f, 0.0f}, {1.0f, 1.0f}},
                      {255, 255, 255, 255});
    else
        content(painter);
}

} // namespace rudez
