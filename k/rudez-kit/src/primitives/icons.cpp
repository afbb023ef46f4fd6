/*
 * Turns icon drawings given in grid units into a list of shapes in target coordinates, then
 * replays that list on a painter. make_icon_canvas fits a square canvas into a rectangle, and the
 * icon_ calls map points through its origin and unit and append to the list behind its out
 * pointer. The shape calls add nothing when out is null. Corner rounding and curve sampling run in
 * grid units before the mapping, so they scale with the icon. List order is paint order, so later
 * shapes cover earlier ones.
 */
#include "rudez/primitives/icons.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace rudez {

// Uses the shorter side of rect and centres the square, so a 48 by 24 rectangle gives a side of 24
// with 12 units free at the left and right. The canvas keeps the out pointer without owning it, so
// the vector must outlive the canvas.
std::optional<IconCanvas> make_icon_canvas(Rect rect, Color32 colour,
                                           std::vector<IconShape>* out) noexcept {
    float side = rect.width();
    // Comparing with NaN yields false, so a NaN width needs its own test or the height would never
    // replace it.
    if (std::isnan(side) || rect.height() < side)
        side = rect.height();
    // An empty, negative or infinite size yields no canvas, so callers must check the result
    // before drawing.
    if (!std::isfinite(side) || !(side > 0.0f))
        return std::nullopt;
    const Vec2 centre = rect.center();
    IconCanvas c;
    c.out = out;
    c.origin_x = centre.x - side / 2.0f;
    c.origin_y = centre.y - side / 2.0f;
    c.unit = side / icon_grid;
    c.stroke_width = side / icon_grid * icon_stroke_units;
    c.stroke_colour = colour;
    c.fill_colour = colour;
    return c;
}

// Replaces each usable corner with six points on an arc tangent to both of its edges. Radius and
// points share one unit. A corner that is too flat, too sharp or too small to round keeps its
// original point, as do both ends of an open path.
std::vector<Vec2> round_icon_corners(std::span<const Vec2> points, bool closed, float radius) {
    if (points.size() < 3 || radius <= 0.02f)
        return {points.begin(), points.end()};
    const std::size_t n = points.size();
    std::vector<Vec2> out;
    out.reserve(n * 6);
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 p = points[i];
        if (!closed && (i == 0 || i == n - 1)) {
            out.push_back(p);
            continue;
        }
        const Vec2 a = points[(i + n - 1) % n];
        const Vec2 b = points[(i + 1) % n];
        const Vec2 pa = a - p, pb = b - p;
        const float la = std::hypot(pa.x, pa.y), lb = std::hypot(pb.x, pb.y);
        // A repeated point has no edge direction, and the divisions by length below would blow up.
        if (la < 0.0001f || lb < 0.0001f) {
            out.push_back(p);
            continue;
        }
        const Vec2 u = pa * (1.0f / la), v = pb * (1.0f / lb);
        // Rounding error can push the dot product slightly past 1, where acos returns NaN.
        const float cos_t = std::clamp(u.x * v.x + u.y * v.y, -1.0f, 1.0f);
        const float theta = std::acos(cos_t);
        const float tan_h = std::tan(theta / 2.0f), sin_h = std::sin(theta / 2.0f);
        const Vec2 bis = u + v;
        const float lbis = std::hypot(bis.x, bis.y);
        // Leaves corners within about 5 degrees of straight or of folding back on themselves,
        // where the tangent or the bisector length nears zero and the arc becomes unstable.
        if (std::fabs(cos_t) > 0.996f || std::fabs(tan_h) < 0.0001f || std::fabs(sin_h) < 0.0001f ||
            lbis < 0.0001f) {
            out.push_back(p);
            continue;
        }
        // The arc touches each edge at distance d from the corner. Taking at most 45% of an edge
        // keeps the arcs at its two ends from overlapping. With a right angle, radius 2 and edges
        // of 10 and 4, d is min(2, 4.5, 1.8) = 1.8, and the radius shrinks to 1.8 as well.
        const float d = std::min({radius / tan_h, 0.45f * la, 0.45f * lb});
        const float r = tan_h * d;
        if (r < 0.03f) {
            out.push_back(p);
            continue;
        }
        // The arc centre lies on the bisector at r / sin(theta / 2) from the corner; bis is not
        // unit length, hence the division by lbis.
        const Vec2 centre = p + bis * (1.0f / lbis * r / sin_h);
        const Vec2 s = p + u * d - centre, e = p + v * d - centre;
        const float start = std::atan2(s.y, s.x);
        float sweep = std::atan2(e.y, e.x) - start;
        const float pi = std::numbers::pi_v<float>;
        // atan2 jumps at plus or minus pi, so the raw difference may go the long way round. From
        // 170 to -170 degrees it is -340, which becomes 20 after adding a full turn.
        if (sweep > pi)
            sweep -= 2.0f * pi;
        else if (sweep < -pi)
            sweep += 2.0f * pi;
        for (int k = 0; k <= 5; ++k) {
            const float angle = start + sweep * static_cast<float>(k) / 5.0f;
            out.push_back({centre.x + r * std::cos(angle), centre.y + r * std::sin(angle)});
        }
    }
    return out;
}

std::vector<Vec2> map_icon_points(const IconCanvas& c, std::span<const Vec2> points) {
    std::vector<Vec2> out;
    out.reserve(points.size());
    for (Vec2 p : points)
        out.push_back({c.origin_x + p.x * c.unit, c.origin_y + p.y * c.unit});
    return out;
}

// Expects points already mapped to target coordinates, unlike the icon_ calls, which take grid
// units.
void stroke_icon_path(IconCanvas& c, std::vector<Vec2> points) {
    if (c.out == nullptr || points.size() < 2)
        return;
    // Both ends are copied here because points is moved into the shape before the end discs are
    // added.
    const Vec2 first = points.front(), last = points.back();
    c.out->push_back(
        {IconShape::Kind::Path, std::move(points), c.stroke_width, 0.0f, c.stroke_colour});
    // Round ends would show as darker blobs where a translucent stroke overlaps them.
    if (c.stroke_colour.a == 255) {
        const float r = c.stroke_width / 2.0f;
        c.out->push_back({IconShape::Kind::Disc, {first}, 0.0f, r, c.fill_colour});
        c.out->push_back({IconShape::Kind::Disc, {last}, 0.0f, r, c.fill_colour});
    }
}

void icon_polyline(IconCanvas& c, std::span<const Vec2> points, float corner_radius) {
    const std::vector<Vec2> rounded = round_icon_corners(points, false, corner_radius);
    stroke_icon_path(c, map_icon_points(c, rounded));
}

namespace {

// Fill shapes are painted with convex_filled, so a filled outline should be convex.
void closed_path(IconCanvas& c, std::span<const Vec2> points, float corner_radius, bool fill) {
    if (c.out == nullptr)
        return;
    const std::vector<Vec2> rounded = round_icon_corners(points, true, corner_radius);
    if (rounded.size() < 3)
        return;
    if (fill)
        c.out->push_back(
            {IconShape::Kind::Fill, map_icon_points(c, rounded), 0.0f, 0.0f, c.fill_colour});
    else
        c.out->push_back({IconShape::Kind::Closed, map_icon_points(c, rounded), c.stroke_width,
                          0.0f, c.stroke_colour});
}

float rect_corner(const IconCanvas& c, float corner_radius) {
    return std::clamp(std::round(corner_radius * c.unit), 0.0f, 127.0f);
}

void rect_shape(IconCanvas& c, IconShape::Kind kind, float x1, float y1, float x2, float y2,
                float corner_radius) {
    if (c.out == nullptr)
        return;
    // Stores two opposite corners instead of an outline; paint_icon_shapes rebuilds the rectangle
    // from them.
    const Vec2 corners[2] = {{x1, y1}, {x2, y2}};
    const bool fill = kind == IconShape::Kind::RectFill;
    c.out->push_back({kind, map_icon_points(c, corners), fill ? 0.0f : c.stroke_width,
                      rect_corner(c, corner_radius), fill ? c.fill_colour : c.stroke_colour});
}

} // namespace

void icon_outline(IconCanvas& c, std::span<const Vec2> points, float corner_radius) {
    closed_path(c, points, corner_radius, false);
}

void icon_fill(IconCanvas& c, std::span<const Vec2> points, float corner_radius) {
    closed_path(c, points, corner_radius, true);
}

// Draws a thick line as one filled outline with round ends, so a translucent colour has no
// overlapping caps. The width is in grid units and replaces the canvas stroke width.
void icon_segment(IconCanvas& c, float x1, float y1, float x2, float y2, float width) {
    if (c.out == nullptr)
        return;
    const Vec2 ends[2] = {{x1, y1}, {x2, y2}};
    const std::vector<Vec2> p = map_icon_points(c, ends);
    // The half width never drops below 0.45 target units, which keeps thin segments visible on
    // small icons.
    const float h = std::max(width * 0.5f * c.unit, 0.45f);
    const Vec2 d = p[1] - p[0];
    // Ends that coincide give no direction to build the outline on, so a disc stands in for the
    // segment.
    if (std::hypot(d.x, d.y) < 0.001f) {
        c.out->push_back({IconShape::Kind::Disc, {p[0]}, 0.0f, h, c.fill_colour});
        return;
    }
    const float phi = std::atan2(d.y, d.x);
    const float pi = std::numbers::pi_v<float>;
    std::vector<Vec2> poly;
    poly.reserve(14);
    // Walks a half circle of seven points around the far end, then one around the near end. For a
    // horizontal segment with phi 0, the angles run from -90 to 90 and then from 90 to 270
    // degrees, so the 14 points form one convex loop in a single turning direction.
    for (int end = 1; end >= 0; --end) {
        const float base = end == 1 ? phi - pi / 2.0f : phi + pi / 2.0f;
        for (int k = 0; k <= 6; ++k) {
            const float a = base + static_cast<float>(k) * pi / 6.0f;
            poly.push_back({p[end].x + h * std::cos(a), p[end].y + h * std::sin(a)});
        }
    }
    c.out->push_back({IconShape::Kind::Fill, std::move(poly), 0.0f, 0.0f, c.fill_colour});
}

namespace {

// Needs n of at least 1, since n divides below; both callers raise it first. Angles are in
// radians, and an end below start runs the arc backwards.
void stroke_arc(IconCanvas& c, int n, float cx, float cy, float rx, float ry, float start,
                float end) {
    std::vector<Vec2> points;
    points.reserve(static_cast<std::size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n);
        // Blending this way lands exactly on start at i = 0 and on end at i = n.
        const float a = t * end + (1.0f - t) * start;
        points.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
    }
    stroke_icon_path(c, map_icon_points(c, points));
}

} // namespace

void icon_arc(IconCanvas& c, int segments, float cx, float cy, float radius, float start,
              float end) {
    stroke_arc(c, std::max(segments, 4), cx, cy, radius, radius, start, end);
}

void icon_ellipse_arc(IconCanvas& c, int segments, float cx, float cy, float rx, float ry,
                      float start, float end) {
    stroke_arc(c, std::max(segments, 6), cx, cy, rx, ry, start, end);
}

void icon_bezier(IconCanvas& c, int segments, float x0, float y0, float x1, float y1, float x2,
                 float y2, float x3, float y3) {
    const int n = std::max(segments, 8);
    std::vector<Vec2> points;
    points.reserve(static_cast<std::size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n);
        const float u = 1.0f - t;
        // Cubic Bernstein weights, which sum to 1; at t = 0 just the first is non-zero, so the
        // curve starts exactly at its first control point.
        const float a = u * u * u, b = 3.0f * u * u * t, d = 3.0f * u * t * t, e = t * t * t;
        points.push_back({a * x0 + b * x1 + d * x2 + e * x3, a * y0 + b * y1 + d * y2 + e * y3});
    }
    stroke_icon_path(c, map_icon_points(c, points));
}

void icon_ellipse(IconCanvas& c, int count, float cx, float cy, float rx, float ry) {
    const int n = std::max(count, 12);
    std::vector<Vec2> points;
    points.reserve(static_cast<std::size_t>(n));
    // Stops before n because the closed path joins the last point to the first; a repeated start
    // point would add a zero-length edge.
    for (int i = 0; i < n; ++i) {
        const float a =
            2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(n);
        points.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
    }
    closed_path(c, points, 0.0f, false);
}

void icon_rect(IconCanvas& c, float x1, float y1, float x2, float y2, float corner_radius) {
    rect_shape(c, IconShape::Kind::Rect, x1, y1, x2, y2, corner_radius);
}
void icon_rect_inner(IconCanvas& c, float x1, float y1, float x2, float y2, float corner_radius) {
    rect_shape(c, IconShape::Kind::RectInner, x1, y1, x2, y2, corner_radius);
}
void icon_rect_fill(IconCanvas& c, float x1, float y1, float x2, float y2, float corner_radius) {
    rect_shape(c, IconShape::Kind::RectFill, x1, y1, x2, y2, corner_radius);
}

void icon_circle(IconCanvas& c, float cx, float cy, float radius) {
    if (c.out == nullptr)
        return;
    const Vec2 centre[1] = {{cx, cy}};
    c.out->push_back({IconShape::Kind::Circle, map_icon_points(c, centre), c.stroke_width,
                      radius * c.unit, c.stroke_colour});
}

void icon_dot(IconCanvas& c, float cx, float cy, float radius) {
    if (c.out == nullptr)
        return;
    const Vec2 centre[1] = {{cx, cy}};
    // Tiny dots are held at a radius of 0.75: radius 1 at unit 0.5 would give 0.5.
    c.out->push_back({IconShape::Kind::Disc, map_icon_points(c, centre), 0.0f,
                      std::max(radius * c.unit, 0.75f), c.fill_colour});
}

// Reads points without checking their count: discs and circles need one point, rectangles two.
void paint_icon_shapes(const Painter& painter, std::span<const IconShape> shapes) {
    for (const IconShape& s : shapes) {
        switch (s.kind) {
        case IconShape::Kind::Path:
        case IconShape::Kind::Closed:
            painter.polyline(s.points, s.kind == IconShape::Kind::Closed, s.width, s.colour);
            break;
        case IconShape::Kind::Fill:
            painter.convex_filled(s.points, s.colour);
            break;
        case IconShape::Kind::Disc:
            painter.circle_filled(s.points[0], s.radius, s.colour);
            break;
        case IconShape::Kind::Circle:
            painter.circle_stroke(s.points[0], s.radius, s.width, s.colour);
            break;
        case IconShape::Kind::Rect:
            painter.rect_stroke({s.points[0], s.points[1]}, s.radius, s.width, s.colour);
            break;
        case IconShape::Kind::RectInner: {
            // Moves the stroke inwards by half its width and cuts the corner radius by the same
            // amount, so the corners stay concentric. Width 2 and radius 5 give an inset of 1 and
            // a radius of 4.
            const float h = s.width / 2.0f;
            painter.rect_stroke(Rect{s.points[0], s.points[1]}.shrink(h),
                                std::max(s.radius - h, 0.0f), s.width, s.colour);
            break;
        }
        case IconShape::Kind::RectFill:
            painter.rect_filled({s.points[0], s.points[1]}, s.radius, s.colour);
            break;
        }
    }
}

void paint_icon(Icon icon, const Painter& painter, Rect rect, Color32 colour) {
    // Tested first because the shape list is built anew on each call.
    if (!painter.is_visible())
        return;
    const std::vector<IconShape> shapes = icon_shapes(icon, rect, colour);
    paint_icon_shapes(painter, shapes);
}

} // namespace rudez
