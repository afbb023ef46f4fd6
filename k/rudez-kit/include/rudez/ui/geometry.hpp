#pragma once
// Points and rectangles in logical points (pixels = points × pixels per point).

#include <algorithm>

namespace rudez {

struct Vec2 {
    float x = 0.0f; // points
    float y = 0.0f; // points

    friend constexpr Vec2 operator+(Vec2 a, Vec2 b) noexcept { return {a.x + b.x, a.y + b.y}; }
    friend constexpr Vec2 operator-(Vec2 a, Vec2 b) noexcept { return {a.x - b.x, a.y - b.y}; }
    friend constexpr Vec2 operator*(Vec2 a, float s) noexcept { return {a.x * s, a.y * s}; }
    friend constexpr bool operator==(Vec2, Vec2) noexcept = default;
};

/// An axis-aligned rectangle from `min` (top left) to `max` (bottom right); empty when max < min.
struct Rect {
    Vec2 min;
    Vec2 max;

    static constexpr Rect from_min_size(Vec2 min, Vec2 size) noexcept { return {min, min + size}; }
    /// Large enough for any screen, small enough that sums of its corners stay finite.
    static constexpr Rect everything() noexcept { return {{-1.0e9f, -1.0e9f}, {1.0e9f, 1.0e9f}}; }

    constexpr float width() const noexcept { return max.x - min.x; }
    constexpr float height() const noexcept { return max.y - min.y; }
    constexpr Vec2 size() const noexcept { return {width(), height()}; }
    constexpr Vec2 center() const noexcept {
        return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f};
    }
    constexpr bool is_positive() const noexcept { return max.x > min.x && max.y > min.y; }
    /// Half-open on the far edges, so that two touching rectangles never both hold a point.
    constexpr bool contains(Vec2 p) const noexcept {
        return p.x >= min.x && p.y >= min.y && p.x < max.x && p.y < max.y;
    }
    constexpr Rect intersect(Rect o) const noexcept {
        return {{std::max(min.x, o.min.x), std::max(min.y, o.min.y)},
                {std::min(max.x, o.max.x), std::min(max.y, o.max.y)}};
    }
    constexpr Rect union_with(Rect o) const noexcept {
        return {{std::min(min.x, o.min.x), std::min(min.y, o.min.y)},
                {std::max(max.x, o.max.x), std::max(max.y, o.max.y)}};
    }
    constexpr Rect shrink(float by) const noexcept {
        return {{min.x + by, min.y + by}, {max.x - by, max.y - by}};
    }
    friend constexpr bool operator==(Rect, Rect) noexcept = default;
};

} // namespace rudez
