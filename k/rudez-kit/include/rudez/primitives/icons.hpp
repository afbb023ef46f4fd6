#pragma once
// The kit's 230 line icons, drawn from code on a 20 × 20 grid in one colour the caller picks,
// so they scale to any size and follow the theme. Widgets call paint_icon with an Icon every
// frame; the values 230–255 are valid and draw nothing.
//
// An icon is first built as a list of shapes in screen points (icon_shapes), which
// paint_icon hands to the painter; tests and tools read the list directly.

#include "rudez/primitives/icon.hpp"
#include "rudez/ui/color.hpp"
#include "rudez/ui/geometry.hpp"
#include "rudez/ui/painter.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace rudez {

inline constexpr float icon_grid = 20.0f;         // grid units across an icon
inline constexpr float icon_stroke_units = 1.42f; // the stroke width in grid units

/// One shape of an icon, in screen points.
struct IconShape {
    enum class Kind : std::uint8_t {
        Path,      // open stroked path
        Closed,    // closed stroked path
        Fill,      // filled convex polygon
        Disc,      // filled circle: points[0] is the centre
        Circle,    // stroked circle: points[0] is the centre
        Rect,      // rounded rectangle stroked centred on its edge: points are min, max
        RectInner, // rounded rectangle stroked inside its edge
        RectFill,  // filled rounded rectangle
    };
    Kind kind = Kind::Path;
    std::vector<Vec2> points;
    float width = 0.0f;  // stroke width in points (0 for fills and discs)
    float radius = 0.0f; // circle radius, or rectangle corner radius, in points
    Color32 colour;
    friend bool operator==(const IconShape&, const IconShape&) = default;
};

/// Where one icon goes: grid point (x, y) is at (origin_x + x × unit, origin_y + y × unit).
struct IconCanvas {
    std::vector<IconShape>* out = nullptr; // the shapes are added here; absent draws nothing
    float origin_x = 0.0f;
    float origin_y = 0.0f;
    float stroke_width = 0.0f; // points
    Color32 stroke_colour;
    float unit = 0.0f; // points per grid unit
    Color32 fill_colour;
};

/// The canvas for an icon centred in `rect` (a square of the shorter side); absent when that
/// side is not a positive finite number.
std::optional<IconCanvas> make_icon_canvas(Rect rect, Color32 colour,
                                           std::vector<IconShape>* out) noexcept;

// Canvas operations; coordinates, radii and widths in grid units, angles in radians from +x
// towards +y (clockwise on screen).
void icon_polyline(IconCanvas& c, std::span<const Vec2> points, float corner_radius);
void icon_outline(IconCanvas& c, std::span<const Vec2> points, float corner_radius);
void icon_fill(IconCanvas& c, std::span<const Vec2> points, float corner_radius);
void icon_segment(IconCanvas& c, float x1, float y1, float x2, float y2, float width);
void icon_arc(IconCanvas& c, int segments, float cx, float cy, float radius, float start,
              float end);
void icon_ellipse_arc(IconCanvas& c, int segments, float cx, float cy, float rx, float ry,
                      float start, float end);
void icon_bezier(IconCanvas& c, int segments, float x0, float y0, float x1, float y1, float x2,
                 float y2, float x3, float y3);
void icon_ellipse(IconCanvas& c, int count, float cx, float cy, float rx, float ry);
void icon_rect(IconCanvas& c, float x1, float y1, float x2, float y2, float corner_radius);
void icon_rect_inner(IconCanvas& c, float x1, float y1, float x2, float y2, float corner_radius);
void icon_rect_fill(IconCanvas& c, float x1, float y1, float x2, float y2, float corner_radius);
void icon_circle(IconCanvas& c, float cx, float cy, float radius);
void icon_dot(IconCanvas& c, float cx, float cy, float radius);

/// Replaces each corner of the path by a six-point fillet of `radius` (grid units), taking at
/// most 45 % of either leg; nearly straight or folded corners stay sharp. An open path keeps
/// its two ends.
std::vector<Vec2> round_icon_corners(std::span<const Vec2> points, bool closed, float radius);
std::vector<Vec2> map_icon_points(const IconCanvas& c, std::span<const Vec2> points);
/// Strokes an open screen-space path; an opaque colour also gets round ends.
void stroke_icon_path(IconCanvas& c, std::vector<Vec2> points);

/// The shapes of `icon` drawn into `rect` in `colour`; empty for the values 230–255 and for
/// rectangles without a positive finite side.
std::vector<IconShape> icon_shapes(Icon icon, Rect rect, Color32 colour);
void paint_icon(Icon icon, const Painter& painter, Rect rect, Color32 colour);
/// Draws shapes built by icon_shapes.
void paint_icon_shapes(const Painter& painter, std::span<const IconShape> shapes);

} // namespace rudez
