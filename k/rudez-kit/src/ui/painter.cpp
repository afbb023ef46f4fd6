#include "rudez/ui/painter.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace rudez {
namespace {

ImVec2 im(Vec2 v) {
    return ImVec2(v.x, v.y);
}

} // namespace

Color32 Painter::faded(Color32 c) const noexcept {
    if (opacity_ >= 1.0f)
        return c;
    return scale(c, std::clamp(opacity_, 0.0f, 1.0f));
}

void Painter::push_clip() const {
    list_->PushClipRect(im(clip_.min), im(clip_.max), true);
}
void Painter::pop_clip() const {
    list_->PopClipRect();
}

void Painter::rect_filled(Rect rect, float rounding, Color32 fill) const {
    if (list_ == nullptr || fill.a == 0 || !rect.is_positive())
        return;
    push_clip();
    list_->AddRectFilled(im(rect.min), im(rect.max), to_straight_packed(faded(fill)), rounding);
    pop_clip();
}

void Painter::rect_stroke(Rect rect, float rounding, float width, Color32 color) const {
    if (list_ == nullptr || color.a == 0 || width <= 0.0f)
        return;
    push_clip();
    list_->AddRect(im(rect.min), im(rect.max), to_straight_packed(faded(color)), rounding, 0,
                   width);
    pop_clip();
}

void Painter::line(Vec2 a, Vec2 b, float width, Color32 color) const {
    if (list_ == nullptr || color.a == 0 || width <= 0.0f)
        return;
    push_clip();
    list_->AddLine(im(a), im(b), to_straight_packed(faded(color)), width);
    pop_clip();
}

void Painter::circle_filled(Vec2 center, float radius, Color32 fill) const {
    if (list_ == nullptr || fill.a == 0 || !(radius > 0.0f))
        return;
    push_clip();
    list_->AddCircleFilled(im(center), radius, to_straight_packed(faded(fill)));
    pop_clip();
}

void Painter::circle_stroke(Vec2 center, float radius, float width, Color32 color) const {
    if (list_ == nullptr || color.a == 0 || !(radius > 0.0f) || width <= 0.0f)
        return;
    push_clip();
    list_->AddCircle(im(center), radius, to_straight_packed(faded(color)), 0, width);
    pop_clip();
}

void Painter::convex_filled(std::span<const Vec2> points, Color32 fill) const {
    if (list_ == nullptr || fill.a == 0 || points.size() < 3)
        return;
    std::vector<ImVec2> pts;
    pts.reserve(points.size());
    for (Vec2 p : points)
        pts.push_back(im(p));
    push_clip();
    list_->AddConvexPolyFilled(pts.data(), static_cast<int>(pts.size()),
                               to_straight_packed(faded(fill)));
    pop_clip();
}

void Painter::text(Vec2 pos, std::string_view text, float size, Color32 color, ImFont* font) const {
    if (list_ == nullptr || color.a == 0 || text.empty())
        return;
    push_clip();
    list_->AddText(font != nullptr ? font : ImGui::GetFont(), size, im(pos),
                   to_straight_packed(faded(color)), text.data(), text.data() + text.size());
    pop_clip();
}

void Painter::image(const Texture& texture, Rect rect, Rect uv, Color32 tint) const {
    if (list_ == nullptr || tint.a == 0 || !rect.is_positive())
        return;
    push_clip();
    list_->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture.id())),
                    im(rect.min), im(rect.max), im(uv.min), im(uv.max),
                    to_straight_packed(faded(tint)));
    pop_clip();
}

Vec2 text_size(std::string_view text, float size, ImFont* font) {
    ImFont* f = font != nullptr ? font : ImGui::GetFont();
    const ImVec2 s = f->CalcTextSizeA(size, 1.0e9f, 0.0f, text.data(), text.data() + text.size());
    return {s.x, s.y};
}

} // namespace rudez
