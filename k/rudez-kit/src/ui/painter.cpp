/*
 * Draws shapes, text and images into an ImGui draw list, and measures and shortens text. The
 * drawing methods share one pattern: return early when there is no list or nothing would show,
 * push the painter's clip, add the shape in a colour faded by the opacity, then pop the clip. Text
 * takes an extra step afterwards that widens glyph quads thinner than a pixel.
 */
#include "rudez/ui/painter.hpp"

#include "rudez/ui/glyph_quads.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace rudez {
namespace {

ImVec2 im(Vec2 v) {
    return ImVec2(v.x, v.y);
}

constexpr const char* ellipsis = "\u2026";

// Byte length of the UTF-8 character that starts with `lead`.
std::size_t utf8_length(unsigned char lead) noexcept {
    // The high bits of the lead byte give the length: 0xE2 shifted right by four is 0xE, so three
    // bytes.
    if (lead < 0x80)
        return 1;
    if ((lead >> 5) == 0x6)
        return 2;
    if ((lead >> 4) == 0xE)
        return 3;
    if ((lead >> 3) == 0x1E)
        return 4;
    return 1; // a stray byte counts alone
}

} // namespace

Color32 Painter::faded(Color32 c) const noexcept {
    if (opacity_ >= 1.0f)
        return c;
    // Opacity of 1 or more has already returned, so the clamp matters for negative values.
    return scale(c, std::clamp(opacity_, 0.0f, 1.0f));
}

void Painter::push_clip() const {
    // The final true intersects this clip with the one already on the list, so drawing cannot
    // escape an enclosing clip. Each push needs its matching pop_clip.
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

void Painter::rect_filled_bottom_rounded(Rect rect, float rounding, Color32 fill) const {
    if (list_ == nullptr || fill.a == 0 || !rect.is_positive())
        return;
    push_clip();
    list_->AddRectFilled(im(rect.min), im(rect.max), to_straight_packed(faded(fill)), rounding,
                         rounding > 0.0f ? ImDrawFlags_RoundCornersBottom
                                         : ImDrawFlags_RoundCornersNone);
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
    // Written as a negated comparison so that a NaN radius is rejected too.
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
    // Zero segments lets ImGui choose the count from the radius.
    list_->AddCircle(im(center), radius, to_straight_packed(faded(color)), 0, width);
    pop_clip();
}

void Painter::mesh(const ColouredMesh& mesh) const {
    if (list_ == nullptr || mesh.vertices.empty() || mesh.indices.empty())
        return;
    push_clip();
    // ImGui's shapes sample a texture; the white pixel leaves the vertex colours unchanged.
    const ImVec2 white = ImGui::GetFontTexUvWhitePixel();
    list_->PrimReserve(static_cast<int>(mesh.indices.size()),
                       static_cast<int>(mesh.vertices.size()));
    // Read after PrimReserve, which may start a new vertex offset and reset the counter, and
    // before PrimWriteVtx, which advances it. Mesh indices count from zero, so with a base of 40,
    // index 2 becomes 42.
    const auto base = static_cast<ImDrawIdx>(list_->_VtxCurrentIdx);
    for (const ColouredMesh::Vertex& v : mesh.vertices)
        list_->PrimWriteVtx(im(v.pos), white, to_straight_packed(faded(v.colour)));
    for (std::uint32_t index : mesh.indices)
        list_->PrimWriteIdx(static_cast<ImDrawIdx>(base + index));
    pop_clip();
}

void Painter::polyline(std::span<const Vec2> points, bool closed, float width,
                       Color32 color) const {
    if (list_ == nullptr || color.a == 0 || width <= 0.0f || points.size() < 2)
        return;
    std::vector<ImVec2> pts;
    pts.reserve(points.size());
    for (Vec2 p : points)
        pts.push_back(im(p));
    push_clip();
    list_->AddPolyline(pts.data(), static_cast<int>(pts.size()), to_straight_packed(faded(color)),
                       closed ? ImDrawFlags_Closed : ImDrawFlags_None, width);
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
    // ImGui does not check the shape: the points must outline a convex polygon in order.
    list_->AddConvexPolyFilled(pts.data(), static_cast<int>(pts.size()),
                               to_straight_packed(faded(fill)));
    pop_clip();
}

namespace {

// Leaves spans of at least one pixel alone; a thinner one becomes the whole pixel holding its
// middle. At 2 pixels per point, 10.2 to 10.6 covers 0.8 pixels, its middle falls in pixel 20, and
// the result is 10.0 to 10.5.
void widen_to_pixel(float& low, float& high, float pixels_per_point) noexcept {
    if ((high - low) * pixels_per_point >= 1.0f)
        return;
    const float pixel = std::floor((low + high) / 2.0f * pixels_per_point);
    low = pixel / pixels_per_point;
    high = (pixel + 1.0f) / pixels_per_point;
}

} // namespace

// Edits vertices already in the list, from first_vertex to its end. That index must be the start
// of a glyph, because the loop steps by four.
void keep_glyphs_visible(ImDrawList& list, int first_vertex, float pixels_per_point) noexcept {
    if (!(pixels_per_point > 0.0f))
        return;
    // The toolkit writes each glyph as four vertices: top left, top right, bottom right,
    // bottom left. The texture coordinates stay, so the pixel samples the glyph's middle.
    for (int i = first_vertex; i + 4 <= list.VtxBuffer.Size; i += 4) {
        ImDrawVert* q = &list.VtxBuffer[i];
        // Four vertices that do not form an upright rectangle in the expected corner order are
        // left as they are.
        if (q[0].pos.y != q[1].pos.y || q[1].pos.x != q[2].pos.x || q[2].pos.y != q[3].pos.y ||
            q[3].pos.x != q[0].pos.x)
            continue;
        float x0 = q[0].pos.x, x1 = q[1].pos.x, y0 = q[0].pos.y, y1 = q[2].pos.y;
        widen_to_pixel(x0, x1, pixels_per_point);
        widen_to_pixel(y0, y1, pixels_per_point);
        q[0].pos = {x0, y0};
        q[1].pos = {x1, y0};
        q[2].pos = {x1, y1};
        q[3].pos = {x0, y1};
    }
}

void Painter::text(Vec2 pos, std::string_view text, float size, Color32 color, ImFont* font) const {
    if (list_ == nullptr || color.a == 0 || text.empty())
        return;
    ImFont* f = font != nullptr ? font : ImGui::GetFont();
    push_clip();
    // Every family and size has an atlas of its own.
    list_->PushTextureID(f->ContainerAtlas->TexID);
    // Marks where this text begins, so that earlier shapes in the list are not touched.
    const int first_vertex = list_->VtxBuffer.Size;
    list_->AddText(f, size, im(pos), to_straight_packed(faded(color)), text.data(),
                   text.data() + text.size());
    // Text between two atlas sizes is drawn scaled down a little.
    if (ImGui::GetCurrentContext() != nullptr)
        keep_glyphs_visible(*list_, first_vertex, ImGui::GetIO().DisplayFramebufferScale.x);
    list_->PopTextureID();
    pop_clip();
}

void Painter::image(const Texture& texture, Rect rect, Rect uv, Color32 tint) const {
    if (list_ == nullptr || tint.a == 0 || !rect.is_positive())
        return;
    push_clip();
    // ImGui's texture handle may be a pointer type, so the numeric id is widened to pointer size
    // before the cast.
    list_->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture.id())),
                    im(rect.min), im(rect.max), im(uv.min), im(uv.max),
                    to_straight_packed(faded(tint)));
    pop_clip();
}

Vec2 text_size(std::string_view text, float size, ImFont* font) {
    ImFont* f = font != nullptr ? font : ImGui::GetFont();
    // The huge width limit and a wrap width of zero keep lines from being cut or wrapped; only
    // newlines start another line.
    const ImVec2 s = f->CalcTextSizeA(size, 1.0e9f, 0.0f, text.data(), text.data() + text.size());
    return {s.x, s.y};
}

// Text that fits is returned unchanged. Otherwise the result is the longest prefix that fits
// together with the ellipsis, or the ellipsis alone, even if that is itself wider than max_width.
std::string elide_text(std::string_view text, float max_width, float size, ImFont* font) {
    if (text_size(text, size, font).x <= max_width)
        return std::string(text);
    // Widths grow with the prefix, so the longest fitting prefix is found by bisection over
    // character boundaries.
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i < text.size();) {
        // The min keeps a character cut off at the end of the text from reaching past it.
        i = std::min(text.size(), i + utf8_length(static_cast<unsigned char>(text[i])));
        ends.push_back(i);
    }
    std::size_t lo = 0, hi = ends.size(); // prefixes of ends[lo-1] fit; try up to hi
    while (lo < hi) {
        // Rounding up guarantees progress: with lo 2 and hi 3, mid is 3, while rounding down would
        // give 2 and repeat forever when that prefix fits.
        const std::size_t mid = (lo + hi + 1) / 2;
        std::string candidate(text.substr(0, ends[mid - 1]));
        candidate += ellipsis;
        if (text_size(candidate, size, font).x <= max_width)
            lo = mid;
        else
            hi = mid - 1;
    }
    // With lo at 0 no character fits, and ends[lo - 1] would be out of range.
    std::string out(text.substr(0, lo == 0 ? 0 : ends[lo - 1]));
    out += ellipsis;
    return out;
}

} // namespace rudez
