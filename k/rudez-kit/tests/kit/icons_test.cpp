#include "rudez/primitives/icons.hpp"

#include "rudez/ui/harness.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <set>

namespace rudez {
namespace {

constexpr float pi = std::numbers::pi_v<float>;
const Color32 ink = Color32::hex(0x202020);
const Rect square{{0.0f, 0.0f}, {40.0f, 40.0f}};

std::vector<IconShape> expected(const std::function<void(IconCanvas&)>& draw) {
    std::vector<IconShape> shapes;
    std::optional<IconCanvas> c = make_icon_canvas(square, ink, &shapes);
    draw(*c);
    return shapes;
}

void line(IconCanvas& c, std::initializer_list<Vec2> p, float r) {
    icon_polyline(c, std::span<const Vec2>(p.begin(), p.size()), r);
}
void outline(IconCanvas& c, std::initializer_list<Vec2> p, float r) {
    icon_outline(c, std::span<const Vec2>(p.begin(), p.size()), r);
}

// The icons whose drawings are fixed (the menus' icons, the level bars and the check mark),
// written out from their definitions.
TEST(Icons, ExactDefinitions) {
    struct Case {
        int id;
        std::function<void(IconCanvas&)> draw;
    };
    const Case cases[] = {
        {0,
         [](IconCanvas& c) {
             line(c, {{3, 9.2f}, {10, 3}, {17, 9.2f}}, 0.38f);
             line(c,
                  {{5, 8},
                   {5, 16.8f},
                   {8.6f, 16.8f},
                   {8.6f, 12},
                   {11.4f, 12},
                   {11.4f, 16.8f},
                   {15, 16.8f},
                   {15, 8}},
                  0.38f);
         }},
        {1,
         [](IconCanvas& c) {
             icon_circle(c, 8.6f, 8.6f, 5.1f);
             icon_segment(c, 12.3f, 12.3f, 17, 17, 1.42f);
         }},
        {18,
         [](IconCanvas& c) {
             for (float x : {5.0f, 10.0f, 15.0f})
                 icon_dot(c, x, 10, 1.25f);
         }},
        {74,
         [](IconCanvas& c) {
             icon_segment(c, 10, 4, 10, 16, 1.42f);
             icon_segment(c, 4, 10, 16, 10, 1.42f);
         }},
        {102, // level bars: six upright strokes about the middle line
         [](IconCanvas& c) {
             icon_segment(c, 3, 8.5f, 3, 11.5f, 1.42f);
             icon_segment(c, 5.6f, 6, 5.6f, 14, 1.42f);
             icon_segment(c, 8.2f, 3.5f, 8.2f, 16.5f, 1.42f);
             icon_segment(c, 10.8f, 7, 10.8f, 13, 1.42f);
             icon_segment(c, 13.4f, 5, 13.4f, 15, 1.42f);
             icon_segment(c, 16, 8.5f, 16, 11.5f, 1.42f);
         }},
        {104,
         [](IconCanvas& c) {
             const Vec2 p[] = {{6, 3.9f}, {16.2f, 10}, {6, 16.1f}};
             icon_fill(c, p, 1.15f);
         }},
        {107,
         [](IconCanvas& c) {
             icon_dot(c, 10, 10, 4.6f);
             icon_circle(c, 10, 10, 7.2f);
         }},
        {223,
         [](IconCanvas& c) {
             icon_rect_inner(c, 2.4f, 4.4f, 17.6f, 15.6f, 1.8f);
             line(c, {{3, 5.2f}, {10, 10.8f}, {17, 5.2f}}, 0.38f);
         }},
        {51,
         [](IconCanvas& c) {
             line(c,
                  {{2.6f, 15.8f},
                   {2.6f, 4.4f},
                   {7.6f, 4.4f},
                   {9.4f, 6.2f},
                   {15.8f, 6.2f},
                   {15.8f, 8.6f}},
                  1.3f);
             outline(c, {{2.6f, 15.8f}, {5, 8.8f}, {17.6f, 8.8f}, {15.2f, 15.8f}}, 1.2f);
         }},
        {55,
         [](IconCanvas& c) {
             outline(c, {{4.5f, 2.8f}, {11.8f, 2.8f}, {15.5f, 6.5f}, {15.5f, 17.2f}, {4.5f, 17.2f}},
                     1.3f);
             line(c, {{11.6f, 3}, {11.6f, 6.7f}, {15.3f, 6.7f}}, 0.8f);
             icon_segment(c, 10, 9.2f, 10, 14.4f, 1.42f);
             icon_segment(c, 7.4f, 11.8f, 12.6f, 11.8f, 1.42f);
         }},
        {65,
         [](IconCanvas& c) {
             outline(c, {{3.2f, 3.2f}, {14, 3.2f}, {16.8f, 6}, {16.8f, 16.8f}, {3.2f, 16.8f}},
                     0.45f);
             icon_rect(c, 6.2f, 3.2f, 12.8f, 7.8f, 0.5f);
             icon_rect(c, 5.8f, 11.8f, 14.2f, 16.8f, 0.5f);
         }},
        {77,
         [](IconCanvas& c) {
             line(c, {{7, 4.2f}, {3.2f, 8}, {7, 11.8f}}, 0.38f);
             icon_segment(c, 3.2f, 8, 12, 8, 1.42f);
             icon_arc(c, 10, 12, 12, 4, -pi / 2, pi / 2);
             icon_segment(c, 8.5f, 16, 12, 16, 1.42f);
         }},
        {78,
         [](IconCanvas& c) {
             line(c, {{13, 4.2f}, {16.8f, 8}, {13, 11.8f}}, 0.38f);
             icon_segment(c, 16.8f, 8, 8, 8, 1.42f);
             icon_arc(c, 10, 8, 12, 4, -pi / 2, -3 * pi / 2);
             icon_segment(c, 8, 16, 11.5f, 16, 1.42f);
         }},
        {79,
         [](IconCanvas& c) {
             icon_rect_inner(c, 7, 7, 16.6f, 16.8f, 2);
             line(c, {{13, 7}, {13, 3.4f}, {3.4f, 3.4f}, {3.4f, 13}, {7, 13}}, 0.38f);
         }},
        {93,
         [](IconCanvas& c) {
             icon_arc(c, 20, 10, 10, 6.4f, 0.52f, 5.66f);
             line(c, {{15.3f, 2.7f}, {15.3f, 6.4f}, {11.6f, 6.4f}}, 0.38f);
         }},
        {98,
         [](IconCanvas& c) {
             std::vector<Vec2> p;
             for (int j = 0; j <= 20; ++j) {
                 const float a = pi / 2 + 3 * pi / 2 * static_cast<float>(j) / 20.0f;
                 p.push_back({10 + 7.2f * std::cos(a), 10 + 7.2f * std::sin(a)});
             }
             for (int j = 1; j <= 7; ++j) {
                 const float a = pi / 2 * static_cast<float>(j) / 7.0f;
                 p.push_back({15 + 2.2f * std::cos(a), 10 + 2.2f * std::sin(a)});
             }
             for (int j = 0; j <= 7; ++j) {
                 const float a = -pi / 2 - pi / 2 * static_cast<float>(j) / 7.0f;
                 p.push_back({13.4f + 1.6f * std::cos(a), 13.8f + 1.6f * std::sin(a)});
             }
             for (int j = 0; j <= 6; ++j) {
                 const float a = pi / 2 * static_cast<float>(j) / 7.0f;
                 p.push_back({10 + 1.8f * std::cos(a), 15.4f + 1.8f * std::sin(a)});
             }
             ASSERT_EQ(p.size(), 43u);
             icon_outline(c, p, 0.15f);
             for (Vec2 d : {Vec2{6.4f, 10.6f}, {7.4f, 6.8f}, {11.2f, 5.8f}, {14, 8.2f}})
                 icon_dot(c, d.x, d.y, 1.05f);
         }},
        {106, [](IconCanvas& c) { icon_rect_fill(c, 5, 5, 15, 15, 2.2f); }},
        {113,
         [](IconCanvas& c) {
             line(c, {{14.4f, 2.8f}, {16.6f, 5}, {14.4f, 7.2f}}, 0.38f);
             line(c, {{3.4f, 8.6f}, {3.4f, 5}, {16.6f, 5}}, 1.6f);
             line(c, {{5.6f, 17.2f}, {3.4f, 15}, {5.6f, 12.8f}}, 0.38f);
             line(c, {{16.6f, 11.4f}, {16.6f, 15}, {3.4f, 15}}, 1.6f);
             line(c, {{9.1f, 8.8f}, {10.3f, 7.9f}, {10.3f, 12.1f}}, 0.38f);
         }},
        {114,
         [](IconCanvas& c) {
             line(c, {{3.2f, 6.2f}, {6.8f, 6.2f}, {13.2f, 13.8f}, {16.6f, 13.8f}}, 0.38f);
             line(c, {{14.2f, 11.4f}, {16.6f, 13.8f}, {14.2f, 16.2f}}, 0.38f);
             line(c, {{3.2f, 13.8f}, {6.8f, 13.8f}, {8.4f, 11.9f}}, 0.38f);
             line(c, {{11.6f, 8.1f}, {13.2f, 6.2f}, {16.6f, 6.2f}}, 0.38f);
             line(c, {{14.2f, 3.8f}, {16.6f, 6.2f}, {14.2f, 8.6f}}, 0.38f);
         }},
        {115,
         [](IconCanvas& c) {
             line(c, {{8, 14}, {8, 4.2f}, {16, 3}, {16, 13}}, 0.38f);
             icon_segment(c, 8, 7.2f, 16, 6, 1.42f);
             icon_dot(c, 5.6f, 14.5f, 2.3f);
             icon_dot(c, 13.6f, 13.5f, 2.3f);
         }},
        {116,
         [](IconCanvas& c) {
             outline(c, {{3.5f, 8}, {6.8f, 8}, {11, 4.5f}, {11, 15.5f}, {6.8f, 12}, {3.5f, 12}},
                     0.45f);
             icon_arc(c, 8, 11.5f, 10, 3, -0.8f, 0.8f);
             icon_arc(c, 10, 11.5f, 10, 5.3f, -0.8f, 0.8f);
         }},
        {121,
         [](IconCanvas& c) {
             icon_arc(c, 14, 10, 10.2f, 6.6f, pi, 2 * pi);
             icon_segment(c, 3.4f, 10.2f, 3.4f, 14, 1.42f);
             icon_segment(c, 16.6f, 10.2f, 16.6f, 14, 1.42f);
             icon_rect(c, 3.4f, 10.8f, 6.4f, 16, 1.4f);
             icon_rect(c, 13.6f, 10.8f, 16.6f, 16, 1.4f);
         }},
        {131,
         [](IconCanvas& c) {
             line(c, {{4, 10.2f}, {8, 14.2f}, {16, 6}}, 0.38f);
         }},
        {141,
         [](IconCanvas& c) {
             icon_circle(c, 10, 10, 7.2f);
             auto bez = [](Vec2 a, Vec2 b, Vec2 cc, Vec2 d, float t) {
                 const float u = 1 - t;
                 return a * (u * u * u) + b * (3 * u * u * t) + cc * (3 * u * t * t) +
                        d * (t * t * t);
             };
             std::vector<Vec2> p;
             for (int k = 0; k <= 11; ++k)
                 p.push_back(bez({7.8f, 7.7f}, {7.9f, 5.2f}, {12.3f, 5.2f}, {12.2f, 7.8f},
                                 static_cast<float>(k) / 11.0f));
             for (int m = 1; m <= 10; ++m)
                 p.push_back(bez({12.2f, 7.8f}, {12.1f, 9.5f}, {10, 9.6f}, {10, 11.4f},
                                 static_cast<float>(m) / 10.0f));
             ASSERT_EQ(p.size(), 22u);
             icon_polyline(c, p, 0.15f);
             icon_dot(c, 10, 14, 0.92f);
         }},
        {198,
         [](IconCanvas& c) {
             icon_segment(c, 7.6f, 2.8f, 12.4f, 2.8f, 1.42f);
             icon_segment(c, 10, 2.8f, 10, 4.6f, 1.42f);
             icon_segment(c, 14.6f, 5.4f, 16, 4, 1.42f);
             icon_circle(c, 10, 11, 6.2f);
             icon_segment(c, 10, 11, 12.6f, 8.4f, 1.42f);
         }},
    };
    ASSERT_EQ(std::size(cases), 25u);
    for (const Case& c : cases) {
        const std::vector<IconShape> want = expected(c.draw);
        const std::vector<IconShape> got =
            icon_shapes(static_cast<std::uint8_t>(c.id), square, ink);
        ASSERT_EQ(got.size(), want.size()) << c.id;
        for (std::size_t i = 0; i < want.size(); ++i) {
            ASSERT_EQ(got[i].kind, want[i].kind) << c.id << " shape " << i;
            ASSERT_EQ(got[i].points.size(), want[i].points.size()) << c.id << " shape " << i;
            for (std::size_t j = 0; j < want[i].points.size(); ++j) {
                EXPECT_NEAR(got[i].points[j].x, want[i].points[j].x, 1e-4f) << c.id;
                EXPECT_NEAR(got[i].points[j].y, want[i].points[j].y, 1e-4f) << c.id;
            }
            EXPECT_FLOAT_EQ(got[i].width, want[i].width) << c.id;
            EXPECT_FLOAT_EQ(got[i].radius, want[i].radius) << c.id;
        }
    }
}

TEST(Icons, EveryIconDrawsInsideItsSquareAndDiffers) {
    std::set<std::vector<std::pair<int, std::vector<std::pair<float, float>>>>> seen;
    for (int id = 0; id < icon_count; ++id) {
        const std::vector<IconShape> shapes =
            icon_shapes(static_cast<std::uint8_t>(id), square, ink);
        ASSERT_FALSE(shapes.empty()) << id;
        std::vector<std::pair<int, std::vector<std::pair<float, float>>>> key;
        for (const IconShape& s : shapes) {
            // A stroke reaches half its width beyond its points; circles and discs their radius.
            float reach = s.width / 2.0f;
            if (s.kind == IconShape::Kind::Disc || s.kind == IconShape::Kind::Circle)
                reach += s.radius;
            if (s.kind == IconShape::Kind::RectInner || s.kind == IconShape::Kind::RectFill)
                reach = 0.0f;
            std::vector<std::pair<float, float>> pts;
            for (Vec2 p : s.points) {
                EXPECT_GE(p.x - reach, 0.0f) << id;
                EXPECT_GE(p.y - reach, 0.0f) << id;
                EXPECT_LE(p.x + reach, 40.0f) << id;
                EXPECT_LE(p.y + reach, 40.0f) << id;
                pts.emplace_back(std::round(p.x * 100.0f), std::round(p.y * 100.0f));
            }
            key.emplace_back(static_cast<int>(s.kind), std::move(pts));
        }
        EXPECT_TRUE(seen.insert(std::move(key)).second) << id << " draws what another draws";
    }
}

TEST(Icons, NothingForUnknownIdsOrDegenerateRects) {
    for (int id = icon_count; id <= 255; ++id)
        EXPECT_TRUE(icon_shapes(static_cast<std::uint8_t>(id), square, ink).empty()) << id;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Rect degenerate[] = {{{0, 0}, {0, 20}},    {{10, 10}, {0, 0}},   {{0, 0}, {nan, nan}},
                               {{0, 0}, {inf, inf}}, {{0, 0}, {inf, nan}}, {{0, 0}, {-5, 20}}};
    for (const Rect& r : degenerate)
        EXPECT_TRUE(icon_shapes(0, r, ink).empty()) << r.max.x << "x" << r.max.y;

    // One side that is not a number leaves the other to size the icon.
    EXPECT_FALSE(icon_shapes(0, {{0, 0}, {nan, 20}}, ink).empty());

    // A wide rectangle centres the square: (10, 0)–(30, 20).
    const std::optional<IconCanvas> c = make_icon_canvas({{0, 0}, {40, 20}}, ink, nullptr);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->origin_x, 10.0f);
    EXPECT_EQ(c->origin_y, 0.0f);
    EXPECT_EQ(c->unit, 1.0f);
    EXPECT_FLOAT_EQ(c->stroke_width, 1.42f);
}

TEST(Icons, TranslucentStrokesEndFlatAndSmallIconsKeepMinimums) {
    // Check mark: a path with two end discs when opaque, none when translucent.
    EXPECT_EQ(icon_shapes(131, square, ink).size(), 3u);
    const std::vector<IconShape> faint = icon_shapes(131, square, Color32{10, 10, 10, 128});
    ASSERT_EQ(faint.size(), 1u);
    EXPECT_EQ(faint[0].kind, IconShape::Kind::Path);
    // Segments keep their round ends: the plus is two 14-point capsules either way.
    for (const IconShape& s : icon_shapes(74, square, Color32{10, 10, 10, 128})) {
        EXPECT_EQ(s.kind, IconShape::Kind::Fill);
        EXPECT_EQ(s.points.size(), 14u);
    }

    const Rect tiny{{0, 0}, {6, 6}}; // unit 0.3
    for (const IconShape& s : icon_shapes(18, tiny, ink))
        EXPECT_FLOAT_EQ(s.radius, 0.75f); // 1.25 × 0.3 would be 0.375
    const std::vector<IconShape> plus = icon_shapes(74, tiny, ink);
    ASSERT_FALSE(plus.empty());
    // Half-width 0.45: the capsule of (10, 4)–(10, 16) spans x = 3 ± 0.45.
    float lo = 1e9f, hi = -1e9f;
    for (Vec2 p : plus[0].points) {
        lo = std::min(lo, p.x);
        hi = std::max(hi, p.x);
    }
    EXPECT_NEAR(lo, 3.0f - 0.45f, 1e-5f);
    EXPECT_NEAR(hi, 3.0f + 0.45f, 1e-5f);

    std::vector<IconShape> shapes;
    std::optional<IconCanvas> big = make_icon_canvas({{0, 0}, {2000, 2000}}, ink, &shapes);
    icon_rect(*big, 1, 1, 19, 19, 5.0f);   // 500 points, clamped
    icon_rect(*big, 1, 1, 19, 19, 0.013f); // 1.3 points rounds to 1
    EXPECT_EQ(shapes[0].radius, 127.0f);
    EXPECT_EQ(shapes[1].radius, 1.0f);
}

TEST(Icons, CornerRounding) {
    // A right angle at the origin with legs of 10: the fillet runs from (0, -1) to (1, 0) on a
    // circle of radius 1 around (1, -1).
    const Vec2 right[] = {{0, -10}, {0, 0}, {10, 0}};
    const std::vector<Vec2> r = round_icon_corners(right, false, 1.0f);
    ASSERT_EQ(r.size(), 8u); // the ends stay, the corner becomes six points
    EXPECT_EQ(r.front(), (Vec2{0, -10}));
    EXPECT_EQ(r.back(), (Vec2{10, 0}));
    EXPECT_NEAR(r[1].x, 0.0f, 1e-5f);
    EXPECT_NEAR(r[1].y, -1.0f, 1e-5f);
    EXPECT_NEAR(r[6].x, 1.0f, 1e-5f);
    EXPECT_NEAR(r[6].y, 0.0f, 1e-5f);
    for (int i = 1; i <= 6; ++i)
        EXPECT_NEAR(std::hypot(r[i].x - 1.0f, r[i].y + 1.0f), 1.0f, 1e-5f);

    // A short leg limits the fillet to 45 % of it.
    const Vec2 short_leg[] = {{0, -1}, {0, 0}, {10, 0}};
    const std::vector<Vec2> s = round_icon_corners(short_leg, false, 5.0f);
    EXPECT_NEAR(s[1].y, -0.45f, 1e-5f);
    EXPECT_NEAR(s[6].x, 0.45f, 1e-5f);

    // Nearly straight stays sharp; so do tiny radii and short lists.
    const Vec2 straight[] = {{0, 0}, {5, 0.1f}, {10, 0}};
    EXPECT_EQ(round_icon_corners(straight, false, 1.0f).size(), 3u);
    EXPECT_EQ(round_icon_corners(right, false, 0.02f).size(), 3u);
    EXPECT_EQ(round_icon_corners(std::span(right, 2), true, 1.0f).size(), 2u);
    // A closed triangle rounds all three corners.
    EXPECT_EQ(round_icon_corners(right, true, 0.5f).size(), 18u);
}

TEST(Icons, PaintDrawsTheShapes) {
    Harness h;
    const FrameOutput out = h.frame({}, [](Ui& ui) {
        paint_icon(195, ui.painter(), {{10, 10}, {34, 34}}, ink);
        paint_icon(240, ui.painter(), {{40, 10}, {64, 34}}, ink);
    });
    ASSERT_GT(out.vertex_count(), 0u);
    for (const DrawList& list : out.lists)
        for (const Vertex& v : list.vertices) {
            EXPECT_GE(v.pos.x, 9.0f);
            EXPECT_LE(v.pos.x, 35.0f);
        }
}

} // namespace
} // namespace rudez
