/*
 * Pins down what the icons draw. An icon is laid out on a grid of 20 units a side, fitted into a
 * rectangle and turned into a list of shapes, which the tests compare, hash or measure; only the
 * last test goes through a painter. The hand-written definitions run the same canvas operations as
 * the icons and so check the coordinates, while the tests on rounding, minimum sizes and point
 * counts check the operations themselves. A canvas writes to a list that the caller owns, so that
 * list has to outlive it.
 */
#include "rudez/primitives/icons.hpp"

#include "rudez/ui/harness.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <set>
#include <utility>

namespace rudez {
namespace {

constexpr float pi = std::numbers::pi_v<float>;
const Color32 ink = Color32::hex(0x202020);
// Forty points over 20 grid units makes one unit two points, so grid coordinates double in the
// resulting shapes.
const Rect square{{0.0f, 0.0f}, {40.0f, 40.0f}};

// Runs a hand-written drawing on the same square and colour as the icon it is compared with;
// another square or opacity would change the shapes. The canvas is used without a check because
// this square is never degenerate.
std::vector<IconShape> expected(const std::function<void(IconCanvas&)>& draw) {
    std::vector<IconShape> shapes;
    std::optional<IconCanvas> c = make_icon_canvas(square, ink, &shapes);
    draw(*c);
    return shapes;
}

// Lets points be written in braces. The span refers to the list's own storage, which lasts until
// the call returns, so nothing may keep it longer. The last argument is the corner radius.
void line(IconCanvas& c, std::initializer_list<Vec2> p, float r) {
    icon_polyline(c, std::span<const Vec2>(p.begin(), p.size()), r);
}
// As above for a closed path: the last point joins the first and must not be repeated.
void outline(IconCanvas& c, std::initializer_list<Vec2> p, float r) {
    icon_outline(c, std::span<const Vec2>(p.begin(), p.size()), r);
}

// The icons whose drawings are fixed (the menus' icons, the waveform and the check mark),
// written out from their definitions.
TEST(Icons, ExactDefinitions) {
    // The drawing is kept as a function, so it can be run on a canvas and its shapes compared one
    // by one with those of the icon. The order of the calls counts as well, since shapes are
    // matched by position.
    struct Case {
        Icon icon;
        std::function<void(IconCanvas&)> draw;
    };
    const Case cases[] = {
        {Icon::House,
         [](IconCanvas& c) {
             line(c, {{3, 9.2f}, {10, 3}, {17, 9.2f}}, 0.38f);
             // Walls and doorway in one open path. It starts and ends at y = 8, just under the
             // roof line, and the doorway is 2.8 units wide, from 8.6 to 11.4, centred on 10.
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
        {Icon::Magnifier,
         [](IconCanvas& c) {
             icon_circle(c, 8.6f, 8.6f, 5.1f);
             // The handle starts where the ring is: on the diagonal the ring passes 8.6 + 5.1 ×
             // 0.707, about 12.2, so the stroke at 12.3 touches it without showing inside the
             // glass.
             icon_segment(c, 12.3f, 12.3f, 17, 17, 1.42f);
         }},
        {Icon::DotsHorizontal,
         [](IconCanvas& c) {
             for (float x : {5.0f, 10.0f, 15.0f})
                 icon_dot(c, x, 10, 1.25f);
         }},
        {Icon::Plus,
         [](IconCanvas& c) {
             icon_segment(c, 10, 4, 10, 16, 1.42f);
             icon_segment(c, 4, 10, 16, 10, 1.42f);
         }},
        {Icon::Waveform, // six upright strokes about the middle line
         [](IconCanvas& c) {
             // The strokes stand 2.6 units apart, and the two ends of each add up to 20, which
             // centres them on y = 10.
             icon_segment(c, 3, 8.5f, 3, 11.5f, 1.42f);
             icon_segment(c, 5.6f, 6, 5.6f, 14, 1.42f);
             icon_segment(c, 8.2f, 3.5f, 8.2f, 16.5f, 1.42f);
             icon_segment(c, 10.8f, 7, 10.8f, 13, 1.42f);
             icon_segment(c, 13.4f, 5, 13.4f, 15, 1.42f);
             icon_segment(c, 16, 8.5f, 16, 11.5f, 1.42f);
         }},
        {Icon::Play,
         [](IconCanvas& c) {
             const Vec2 p[] = {{6, 3.9f}, {16.2f, 10}, {6, 16.1f}};
             icon_fill(c, p, 1.15f);
         }},
        {Icon::Record,
         [](IconCanvas& c) {
             icon_dot(c, 10, 10, 4.6f);
             // With a stroke of 1.42 the ring's inner edge is at 7.2 − 0.71 = 6.49, which leaves a
             // gap of almost 1.9 units around the disc.
             icon_circle(c, 10, 10, 7.2f);
         }},
        {Icon::Envelope,
         [](IconCanvas& c) {
             icon_rect_inner(c, 2.4f, 4.4f, 17.6f, 15.6f, 1.8f);
             line(c, {{3, 5.2f}, {10, 10.8f}, {17, 5.2f}}, 0.38f);
         }},
        {Icon::OpenFolder,
         [](IconCanvas& c) {
             line(c,
                  {{2.6f, 15.8f},
                   {2.6f, 4.4f},
                   {7.6f, 4.4f},
                   {9.4f, 6.2f},
                   {15.8f, 6.2f},
                   {15.8f, 8.6f}},
                  1.3f);
             // The front flap begins at the point where the open path of the back begins, so the
             // two meet at the lower left corner.
             outline(c, {{2.6f, 15.8f}, {5, 8.8f}, {17.6f, 8.8f}, {15.2f, 15.8f}}, 1.2f);
         }},
        {Icon::PagePlus,
         [](IconCanvas& c) {
             // The slanted edge from (11.8, 2.8) to (15.5, 6.5) cuts off the corner; the small
             // path after it draws the fold inside that cut.
             outline(c, {{4.5f, 2.8f}, {11.8f, 2.8f}, {15.5f, 6.5f}, {15.5f, 17.2f}, {4.5f, 17.2f}},
                     1.3f);
             line(c, {{11.6f, 3}, {11.6f, 6.7f}, {15.3f, 6.7f}}, 0.8f);
             icon_segment(c, 10, 9.2f, 10, 14.4f, 1.42f);
             icon_segment(c, 7.4f, 11.8f, 12.6f, 11.8f, 1.42f);
         }},
        {Icon::FloppyDisk,
         [](IconCanvas& c) {
             outline(c, {{3.2f, 3.2f}, {14, 3.2f}, {16.8f, 6}, {16.8f, 16.8f}, {3.2f, 16.8f}},
                     0.45f);
             icon_rect(c, 6.2f, 3.2f, 12.8f, 7.8f, 0.5f);
             icon_rect(c, 5.8f, 11.8f, 14.2f, 16.8f, 0.5f);
         }},
        {Icon::Undo,
         [](IconCanvas& c) {
             line(c, {{7, 4.2f}, {3.2f, 8}, {7, 11.8f}}, 0.38f);
             icon_segment(c, 3.2f, 8, 12, 8, 1.42f);
             // The arguments after the canvas are a step count, the centre, the radius and the two
             // angles. With y growing downwards, −pi / 2 is the top: the arc runs from (12, 8)
             // round the right side to (12, 16), where the two straight strokes end.
             icon_arc(c, 10, 12, 12, 4, -pi / 2, pi / 2);
             icon_segment(c, 8.5f, 16, 12, 16, 1.42f);
         }},
        {Icon::Redo,
         [](IconCanvas& c) {
             line(c, {{13, 4.2f}, {16.8f, 8}, {13, 11.8f}}, 0.38f);
             icon_segment(c, 16.8f, 8, 8, 8, 1.42f);
             // The mirror image of the previous icon, x becoming 20 − x. The angle decreases here,
             // so that the arc goes from the top (8, 8) round the left side to (8, 16); an
             // increasing angle would pass on the right.
             icon_arc(c, 10, 8, 12, 4, -pi / 2, -3 * pi / 2);
             icon_segment(c, 8, 16, 11.5f, 16, 1.42f);
         }},
        {Icon::Copy,
         [](IconCanvas& c) {
             icon_rect_inner(c, 7, 7, 16.6f, 16.8f, 2);
             // The sheet behind is an open path that starts and ends on the edges of the front
             // one, at (13, 7) and (7, 13), so no line crosses the front sheet.
             line(c, {{13, 7}, {13, 3.4f}, {3.4f, 3.4f}, {3.4f, 13}, {7, 13}}, 0.38f);
         }},
        {Icon::ClockwiseArrow,
         [](IconCanvas& c) {
             // The arc covers 5.14 of the 6.28 radians and leaves a gap on the right. Its end at
             // angle 5.66 is about (15.2, 6.3), next to the arrowhead's corner at (15.3, 6.4).
             icon_arc(c, 20, 10, 10, 6.4f, 0.52f, 5.66f);
             line(c, {{15.3f, 2.7f}, {15.3f, 6.4f}, {11.6f, 6.4f}}, 0.38f);
         }},
        {Icon::Palette,
         [](IconCanvas& c) {
             std::vector<Vec2> p;
             // Three quarters of the large circle, from the bottom (10, 17.2) over the left and
             // the top to the right-hand end (17.2, 10). Both ends are included: 21 points.
             for (int j = 0; j <= 20; ++j) {
                 const float a = pi / 2 + 3 * pi / 2 * static_cast<float>(j) / 20.0f;
                 p.push_back({10 + 7.2f * std::cos(a), 10 + 7.2f * std::sin(a)});
             }
             // A small arc from (17.2, 10) to (15, 12.2). It starts at 1 because step 0 would
             // repeat the last point of the large circle.
             for (int j = 1; j <= 7; ++j) {
                 const float a = pi / 2 * static_cast<float>(j) / 7.0f;
                 p.push_back({15 + 2.2f * std::cos(a), 10 + 2.2f * std::sin(a)});
             }
             // Curves the other way, from (13.4, 12.2) to (11.8, 13.8), to form the notch. Step 0
             // is kept because its point is new, joined to the previous arc by a short straight
             // edge.
             for (int j = 0; j <= 7; ++j) {
                 const float a = -pi / 2 - pi / 2 * static_cast<float>(j) / 7.0f;
                 p.push_back({13.4f + 1.6f * std::cos(a), 13.8f + 1.6f * std::sin(a)});
             }
             // Leads from (11.8, 15.4) back towards (10, 17.2). It stops at 6, as step 7 would
             // land on the very first point, and the outline closes itself.
             for (int j = 0; j <= 6; ++j) {
                 const float a = pi / 2 * static_cast<float>(j) / 7.0f;
                 p.push_back({10 + 1.8f * std::cos(a), 15.4f + 1.8f * std::sin(a)});
             }
             // 21 + 7 + 8 + 7 points; a shared point counted twice would show here.
             ASSERT_EQ(p.size(), 43u);
             icon_outline(c, p, 0.15f);
             for (Vec2 d : {Vec2{6.4f, 10.6f}, {7.4f, 6.8f}, {11.2f, 5.8f}, {14, 8.2f}})
                 icon_dot(c, d.x, d.y, 1.05f);
         }},
        {Icon::Stop, [](IconCanvas& c) { icon_rect_fill(c, 5, 5, 15, 15, 2.2f); }},
        {Icon::RepeatOnce,
         [](IconCanvas& c) {
             line(c, {{14.4f, 2.8f}, {16.6f, 5}, {14.4f, 7.2f}}, 0.38f);
             line(c, {{3.4f, 8.6f}, {3.4f, 5}, {16.6f, 5}}, 1.6f);
             // The lower half is the upper one turned by 180 degrees about (10, 10): (16.6, 5)
             // becomes (3.4, 15), and so on. The last path of this icon, the digit, has no
             // counterpart.
             line(c, {{5.6f, 17.2f}, {3.4f, 15}, {5.6f, 12.8f}}, 0.38f);
             line(c, {{16.6f, 11.4f}, {16.6f, 15}, {3.4f, 15}}, 1.6f);
             line(c, {{9.1f, 8.8f}, {10.3f, 7.9f}, {10.3f, 12.1f}}, 0.38f);
         }},
        {Icon::Shuffle,
         [](IconCanvas& c) {
             line(c, {{3.2f, 6.2f}, {6.8f, 6.2f}, {13.2f, 13.8f}, {16.6f, 13.8f}}, 0.38f);
             line(c, {{14.2f, 11.4f}, {16.6f, 13.8f}, {14.2f, 16.2f}}, 0.38f);
             // This strand is broken where the two cross: it stops at (8.4, 11.9) and resumes at
             // (11.6, 8.1), the same distance on either side of (10, 10), through which the
             // unbroken strand runs.
             line(c, {{3.2f, 13.8f}, {6.8f, 13.8f}, {8.4f, 11.9f}}, 0.38f);
             line(c, {{11.6f, 8.1f}, {13.2f, 6.2f}, {16.6f, 6.2f}}, 0.38f);
             line(c, {{14.2f, 3.8f}, {16.6f, 6.2f}, {14.2f, 8.6f}}, 0.38f);
         }},
        {Icon::BeamedNotes,
         [](IconCanvas& c) {
             line(c, {{8, 14}, {8, 4.2f}, {16, 3}, {16, 13}}, 0.38f);
             icon_segment(c, 8, 7.2f, 16, 6, 1.42f);
             // The right edge of the note head is at 5.6 + 2.3 = 7.9, on the stem at x = 8; the
             // second head reaches 15.9 for its stem at 16.
             icon_dot(c, 5.6f, 14.5f, 2.3f);
             icon_dot(c, 13.6f, 13.5f, 2.3f);
         }},
        {Icon::SpeakerTwoWaves,
         [](IconCanvas& c) {
             outline(c, {{3.5f, 8}, {6.8f, 8}, {11, 4.5f}, {11, 15.5f}, {6.8f, 12}, {3.5f, 12}},
                     0.45f);
             // Both waves share the centre (11.5, 10) and differ only in radius. They open to the
             // right, 0.8 radians to each side of the horizontal.
             icon_arc(c, 8, 11.5f, 10, 3, -0.8f, 0.8f);
             icon_arc(c, 10, 11.5f, 10, 5.3f, -0.8f, 0.8f);
         }},
        {Icon::Headphones,
         [](IconCanvas& c) {
             // From pi to 2 × pi by way of the top. The ends, (3.4, 10.2) and (16.6, 10.2), are
             // where the two straight sides begin.
             icon_arc(c, 14, 10, 10.2f, 6.6f, pi, 2 * pi);
             icon_segment(c, 3.4f, 10.2f, 3.4f, 14, 1.42f);
             icon_segment(c, 16.6f, 10.2f, 16.6f, 14, 1.42f);
             icon_rect(c, 3.4f, 10.8f, 6.4f, 16, 1.4f);
             icon_rect(c, 13.6f, 10.8f, 16.6f, 16, 1.4f);
         }},
        {Icon::CheckMark,
         [](IconCanvas& c) {
             line(c, {{4, 10.2f}, {8, 14.2f}, {16, 6}}, 0.38f);
         }},
        {Icon::QuestionCircle,
         [](IconCanvas& c) {
             icon_circle(c, 10, 10, 7.2f);
             // A point on a cubic Bézier curve for t from 0 to 1: at 0 it is the first point, at 1
             // the last. The third parameter has a doubled name because the canvas already uses
             // the single letter.
             auto bez = [](Vec2 a, Vec2 b, Vec2 cc, Vec2 d, float t) {
                 const float u = 1 - t;
                 return a * (u * u * u) + b * (3 * u * u * t) + cc * (3 * u * t * t) +
                        d * (t * t * t);
             };
             std::vector<Vec2> p;
             for (int k = 0; k <= 11; ++k)
                 p.push_back(bez({7.8f, 7.7f}, {7.9f, 5.2f}, {12.3f, 5.2f}, {12.2f, 7.8f},
                                 static_cast<float>(k) / 11.0f));
             // Starts at 1 because the first curve already ends at (12.2, 7.8). That makes 12 + 10
             // = 22 points, with none repeated at the joint.
             for (int m = 1; m <= 10; ++m)
                 p.push_back(bez({12.2f, 7.8f}, {12.1f, 9.5f}, {10, 9.6f}, {10, 11.4f},
                                 static_cast<float>(m) / 10.0f));
             ASSERT_EQ(p.size(), 22u);
             icon_polyline(c, p, 0.15f);
             icon_dot(c, 10, 14, 0.92f);
         }},
        {Icon::Stopwatch,
         [](IconCanvas& c) {
             icon_segment(c, 7.6f, 2.8f, 12.4f, 2.8f, 1.42f);
             icon_segment(c, 10, 2.8f, 10, 4.6f, 1.42f);
             icon_segment(c, 14.6f, 5.4f, 16, 4, 1.42f);
             // The top of this circle is at 11 − 6.2 = 4.8, so the short stem that ends at 4.6
             // reaches its stroke.
             icon_circle(c, 10, 11, 6.2f);
             icon_segment(c, 10, 11, 12.6f, 8.4f, 1.42f);
         }},
    };
    // Must be raised with each case added to the table.
    ASSERT_EQ(std::size(cases), 25u);
    for (const Case& c : cases) {
        const std::vector<IconShape> want = expected(c.draw);
        const int id = static_cast<int>(c.icon);
        const std::vector<IconShape> got = icon_shapes(c.icon, square, ink);
        // Counts and kinds are asserted, not merely expected, because the loops below index both
        // lists by the size of the wanted one.
        ASSERT_EQ(got.size(), want.size()) << id;
        for (std::size_t i = 0; i < want.size(); ++i) {
            ASSERT_EQ(got[i].kind, want[i].kind) << id << " shape " << i;
            ASSERT_EQ(got[i].points.size(), want[i].points.size()) << id << " shape " << i;
            for (std::size_t j = 0; j < want[i].points.size(); ++j) {
                // A small tolerance on coordinates in points allows for rounding when the icon and
                // its definition reach the same place by slightly different arithmetic.
                EXPECT_NEAR(got[i].points[j].x, want[i].points[j].x, 1e-4f) << id;
                EXPECT_NEAR(got[i].points[j].y, want[i].points[j].y, 1e-4f) << id;
            }
            EXPECT_FLOAT_EQ(got[i].width, want[i].width) << id;
            EXPECT_FLOAT_EQ(got[i].radius, want[i].radius) << id;
        }
    }
}

TEST(Icons, EveryIconDrawsInsideItsSquareAndDiffers) {
    // Holds what has been drawn so far, as kinds and points. Widths, radii and colours are left
    // out, so two icons that differed only in those would count as the same drawing.
    std::set<std::vector<std::pair<int, std::vector<std::pair<float, float>>>>> seen;
    for (int id = 0; id < icon_count; ++id) {
        const std::vector<IconShape> shapes = icon_shapes(static_cast<Icon>(id), square, ink);
        ASSERT_FALSE(shapes.empty()) << id;
        std::vector<std::pair<int, std::vector<std::pair<float, float>>>> key;
        for (const IconShape& s : shapes) {
            // A stroke reaches half its width beyond its points; circles and discs their radius.
            float reach = s.width / 2.0f;
            if (s.kind == IconShape::Kind::Disc || s.kind == IconShape::Kind::Circle)
                reach += s.radius;
            // These two kinds are taken to stay within their corner points, so nothing is added
            // for them.
            if (s.kind == IconShape::Kind::RectInner || s.kind == IconShape::Kind::RectFill)
                reach = 0.0f;
            std::vector<std::pair<float, float>> pts;
            for (Vec2 p : s.points) {
                EXPECT_GE(p.x - reach, 0.0f) << id;
                EXPECT_GE(p.y - reach, 0.0f) << id;
                EXPECT_LE(p.x + reach, 40.0f) << id;
                EXPECT_LE(p.y + reach, 40.0f) << id;
                // Rounded to hundredths of a point, so that noise in the last digits cannot make
                // two equal drawings look different.
                pts.emplace_back(std::round(p.x * 100.0f), std::round(p.y * 100.0f));
            }
            key.emplace_back(static_cast<int>(s.kind), std::move(pts));
        }
        // Insertion reports false when an equal key is already present, which means an earlier
        // icon draws the same thing.
        EXPECT_TRUE(seen.insert(std::move(key)).second) << id << " draws what another draws";
    }
}

// Shapes reduced to one number: kinds, point counts, coordinates, widths and radii to 1/4096 of
// a point, and colours. Finer differences than that cannot show on screen.
std::uint64_t shapes_digest(const std::vector<IconShape>& shapes) {
    std::uint64_t h = 0xcbf29ce484222325u; // FNV-1a over little-endian 64-bit words
    // Feeds a number in byte by byte, lowest first, by shifts and not by reading memory, so the
    // result does not depend on the machine's byte order. Negative coordinates work too: the shift
    // keeps the sign and the mask takes one byte.
    const auto mix = [&h](std::int64_t v) {
        for (int i = 0; i < 8; ++i) {
            h ^= static_cast<std::uint64_t>(v >> (8 * i)) & 0xffu;
            h *= 0x100000001b3u;
        }
    };
    // Rounds to the nearest 1/4096, so 0.5 becomes 2048. Tiny differences in float arithmetic
    // usually vanish here, though a value close to the middle between two steps can still go
    // either way.
    const auto quantised = [&mix](float f) { mix(std::llround(static_cast<double>(f) * 4096.0)); };
    for (const IconShape& s : shapes) {
        mix(static_cast<std::int64_t>(s.kind));
        // The count keeps shapes apart: without it, points moving from one shape to the next could
        // feed in much the same numbers.
        mix(static_cast<std::int64_t>(s.points.size()));
        for (Vec2 p : s.points) {
            quantised(p.x);
            quantised(p.y);
        }
        quantised(s.width);
        quantised(s.radius);
        for (std::uint8_t channel : {s.colour.r, s.colour.g, s.colour.b, s.colour.a})
            mix(channel);
    }
    return h;
}

// Every name against the number menus and stored tables hold for it, and against the digest of
// what that number drew (at an offset square, in an opaque colour) before icons had names: a
// renumbered or redrawn icon shows here.
TEST(Icons, NamesKeepTheirNumbersAndDrawings) {
    // One row per icon. The number is written out, and not taken from the enumeration, so that
    // inserting a name in the middle fails here instead of shifting the icons in stored data.
    struct Named {
        Icon icon;
        int number;
        std::uint64_t digest;
    };
    // A new icon gets a new row with the next free number. A digest changes only together with a
    // deliberate change to the drawing, and holds only for the square and colour used in the loop
    // below.
    const Named names[] = {
        {Icon::House, 0, 0x1bcda9aed981bb99u},
        {Icon::Magnifier, 1, 0x06284fc18b4fdcdfu},
        {Icon::ChevronLeft, 2, 0x96eb1068f0da531cu},
        {Icon::ChevronRight, 3, 0x6b4a283f345f57b0u},
        {Icon::ChevronUp, 4, 0x387963eac45ea34cu},
        {Icon::ChevronDown, 5, 0xf772a4323e8517e4u},
        {Icon::DoubleChevronLeft, 6, 0x594ce5d54b336951u},
        {Icon::DoubleChevronRight, 7, 0x55484ee06dca7915u},
        {Icon::ChevronsUpDown, 8, 0xa580d21e9ec1d4d1u},
        {Icon::ArrowLeft, 9, 0xebbc95bc8085641cu},
        {Icon::ArrowRight, 10, 0x1c5096a62ad920acu},
        {Icon::ArrowUp, 11, 0x4eb6055f78726458u},
        {Icon::ArrowDown, 12, 0x7d28377ec74f1698u},
        {Icon::ArrowUpRight, 13, 0xc5a93dad70c78c7bu},
        {Icon::ArrowDownLeft, 14, 0xa47bb3208925b4ebu},
        {Icon::CornerArrowDownRight, 15, 0x1f04b193f98cda03u},
        {Icon::CornerArrowUpLeft, 16, 0x1d5e0ef10b04ae63u},
        {Icon::ArrowOutOfBox, 17, 0x56dd84db469844d8u},
        {Icon::DotsHorizontal, 18, 0x83cee1f585c7c7e2u},
        {Icon::DotsVertical, 19, 0x88f810435379820bu},
        {Icon::MoveArrows, 20, 0xcce3846d85d1d81du},
        {Icon::GripVertical, 21, 0xd28ef68516e250aau},
        {Icon::GripHorizontal, 22, 0x1c8623d7ab2f8deau},
        {Icon::DiagonalArrowsOut, 23, 0xba20d0ea0caac3aau},
        {Icon::DiagonalArrowsIn, 24, 0xde12137426ed4beau},
        {Icon::FrameCorners, 25, 0x56c4f7b294253b81u},
        {Icon::OverlappingSquares, 26, 0xaeecd21214b0ff71u},
        {Icon::ArrowIntoBracket, 27, 0x6fd92782ff09f0c4u},
        {Icon::ArrowOutOfBracket, 28, 0x6cfea73087778e57u},
        {Icon::Compass, 29, 0xb41f75a3939b9950u},
        {Icon::GridOfFour, 30, 0x04f3de11cae06e6du},
        {Icon::PanelLeftSidebar, 31, 0x48d7a30dfcf62cbau},
        {Icon::PanelRightSidebar, 32, 0x8cbf2f09f218b62au},
        {Icon::PanelTopBar, 33, 0xf30195093a5ccadau},
        {Icon::PanelBottomBar, 34, 0x7595587ff6d81362u},
        {Icon::SplitPanelLeftRight, 35, 0x3cfee12a51fd2182u},
        {Icon::SplitPanelUpDown, 36, 0xd304e52a3ae54dceu},
        {Icon::ThreeColumns, 37, 0x8885c6dab5514c72u},
        {Icon::ThreeRows, 38, 0x3aa1a724844029f2u},
        {Icon::BulletedList, 39, 0xe7e424b5827e5c0fu},
        {Icon::IndentedList, 40, 0x1797414da812b395u},
        {Icon::ColumnBoard, 41, 0x7c7a614bf0b9eb21u},
        {Icon::Table, 42, 0x6e6857bc3d420c22u},
        {Icon::LayerStack, 43, 0x4ad2bb42fdeb66ceu},
        {Icon::ZoomIn, 44, 0xd0d4aef808ca6a48u},
        {Icon::ZoomOut, 45, 0x437178060021f51au},
        {Icon::Crosshair, 46, 0xb3e29f2fa5353bbdu},
        {Icon::Pin, 47, 0x6ad1e78b4bd7876au},
        {Icon::PinStruckThrough, 48, 0xa25cd425fb7fd24du},
        {Icon::ApplicationWindow, 49, 0x30dd6fa60caa90f1u},
        {Icon::Folder, 50, 0x4bceca5204ac868bu},
        {Icon::OpenFolder, 51, 0x08b9dafbfbb89abfu},
        {Icon::FolderPlus, 52, 0xe65e6415c013b264u},
        {Icon::Page, 53, 0x5daa5a29c4383e8bu},
        {Icon::PageText, 54, 0xc5633ce1b11e8283u},
        {Icon::PagePlus, 55, 0xfd0a951d34dd160bu},
        {Icon::PageCode, 56, 0x82a092d5ddcf124bu},
        {Icon::PageMusic, 57, 0x5e6d0012255a5d10u},
        {Icon::PagePicture, 58, 0x46a50179debe525au},
        {Icon::PageZip, 59, 0xa944ee9c66f782a0u},
        {Icon::PageCheck, 60, 0x293e554205cb9022u},
        {Icon::DownloadToTray, 61, 0xad512bad969777c4u},
        {Icon::UploadFromTray, 62, 0xc2bb0351685f0074u},
        {Icon::ArrowIntoPage, 63, 0xc01a148129e53a69u},
        {Icon::ArrowOutOfPage, 64, 0x3342012712e07463u},
        {Icon::FloppyDisk, 65, 0x0f20001b2656665du},
        {Icon::ArchiveBox, 66, 0x3045a149101c938eu},
        {Icon::InboxTray, 67, 0xa2022a375cee768eu},
        {Icon::Clipboard, 68, 0x442809a2959ee55cu},
        {Icon::ClipboardCheck, 69, 0x36e8f57c2debea15u},
        {Icon::PaperClip, 70, 0xb25cc3b02652e7bbu},
        {Icon::ChainLink, 71, 0x9ff304ffb4cd022au},
        {Icon::BrokenChainLink, 72, 0xb3432f6bafc78ff3u},
        {Icon::Bookmark, 73, 0x4beba29b81dfe4e8u},
        {Icon::Plus, 74, 0x8342cc973412c931u},
        {Icon::Minus, 75, 0xef79b0fbcbb007bdu},
        {Icon::Cross, 76, 0x1fd7387ed675f125u},
        {Icon::Undo, 77, 0x039c82852cca17dau},
        {Icon::Redo, 78, 0x2a41eed9ff5f34bau},
        {Icon::Copy, 79, 0x74b7e04a31c35a13u},
        {Icon::CopyPlus, 80, 0xe77941461fabe939u},
        {Icon::Bin, 81, 0x48ee25eab835e8efu},
        {Icon::Pencil, 82, 0x9f85b233c8ba40acu},
        {Icon::Scissors, 83, 0xc0eb5bf7c3963df7u},
        {Icon::Eraser, 84, 0xd68169c63c5a9a1bu},
        {Icon::MagicWand, 85, 0x8c98215594a28e66u},
        {Icon::DieFive, 86, 0x1e37f5ef7c7a726fu},
        {Icon::BoxDashedDivider, 87, 0xc7f940af10777497u},
        {Icon::BoxArrowsToCentre, 88, 0xa7b1d1db962fdec1u},
        {Icon::BoxPlusColumn, 89, 0xf316a35f8026859eu},
        {Icon::BoxMinusColumn, 90, 0xa12131965ed15d73u},
        {Icon::Funnel, 91, 0xb7b897b5c566879eu},
        {Icon::ArrowsUpDown, 92, 0x528b8f68f3646919u},
        {Icon::ClockwiseArrow, 93, 0x055c9f4e4abe5a22u},
        {Icon::TextAlignLeft, 94, 0xfc64639d2ffd134du},
        {Icon::TextAlignCentre, 95, 0xab59d4ace956da29u},
        {Icon::TextAlignRight, 96, 0x1ec0186248b0762du},
        {Icon::LetterT, 97, 0x972b692aab5250a8u},
        {Icon::Palette, 98, 0xb51473a08445e1b8u},
        {Icon::Drop, 99, 0x74c38e5d1dbbea91u},
        {Icon::SlidersVertical, 100, 0x3873274564c2f32du},
        {Icon::SlidersHorizontal, 101, 0xd11bc70b02b0b0d3u},
        {Icon::Waveform, 102, 0xe4262d472a64fd9fu},
        {Icon::LevelBars, 103, 0xb2319199e5482bf5u},
        {Icon::Play, 104, 0x1206e06ac5849069u},
        {Icon::Pause, 105, 0xead1e7a774415a54u},
        {Icon::Stop, 106, 0x79c9c61a126c62aeu},
        {Icon::Record, 107, 0x44f58a069fb4def5u},
        {Icon::SkipToStart, 108, 0x9e97a39683635675u},
        {Icon::SkipToEnd, 109, 0x730aaca6a1e5507du},
        {Icon::Rewind, 110, 0xec3dc5f7721b868cu},
        {Icon::FastForward, 111, 0x3d47a02f40adb079u},
        {Icon::Repeat, 112, 0x86b4cb599962a34bu},
        {Icon::RepeatOnce, 113, 0xa51d83cf1bb40fd9u},
        {Icon::Shuffle, 114, 0xa26fa9177d07eeb7u},
        {Icon::BeamedNotes, 115, 0x70e21aa66a8a1eeeu},
        {Icon::SpeakerTwoWaves, 116, 0xa7543ea5b8b8b0d2u},
        {Icon::SpeakerOneWave, 117, 0xc10abdb44851e307u},
        {Icon::SpeakerCrossed, 118, 0xf6493820b14b1b5au},
        {Icon::Microphone, 119, 0xa8331a9091b77e0cu},
        {Icon::MicrophoneStruckThrough, 120, 0x6c2ce969983e478bu},
        {Icon::Headphones, 121, 0xc955c6ecef3d923bu},
        {Icon::LoudspeakerCabinet, 122, 0x560735dbcd63a9cau},
        {Icon::PianoKeys, 123, 0xf86c90e063d36c0du},
        {Icon::Metronome, 124, 0xa8454024334be967u},
        {Icon::CornerArrowToPlus, 125, 0x4220e7cc7867fd36u},
        {Icon::TuningFork, 126, 0x256584d79b31ecb5u},
        {Icon::FivePinConnector, 127, 0xa86fcc726d0ca181u},
        {Icon::JackCable, 128, 0xb7ebbd920a75064cu},
        {Icon::VideoCamera, 129, 0xa99919478c3b8bdeu},
        {Icon::PhotoCamera, 130, 0x4b291c8ed395fa91u},
        {Icon::CheckMark, 131, 0x98c8369dfbcbb4d0u},
        {Icon::InfoCircle, 132, 0x5508eed0d3dfca07u},
        {Icon::WarningTriangle, 133, 0xee91ee771dc1ffb3u},
        {Icon::ExclamationCircle, 134, 0x928387f4424800afu},
        {Icon::Eye, 135, 0xd1f3c88d1b00966bu},
        {Icon::EyeStruckThrough, 136, 0xd0ecda35b2d4719cu},
        {Icon::PadlockClosed, 137, 0x097d3dcca3826cd0u},
        {Icon::PadlockOpen, 138, 0x7edc4df77b29f78cu},
        {Icon::CheckCircle, 139, 0x8c1957a6f8c6816du},
        {Icon::CrossCircle, 140, 0x6d952ff533ed61c8u},
        {Icon::QuestionCircle, 141, 0xdac43a537f38c563u},
        {Icon::MinusCircle, 142, 0x1655d47a2136a0d5u},
        {Icon::PlusCircle, 143, 0x52512244915be91cu},
        {Icon::Prohibited, 144, 0x6e0cf2a57479950eu},
        {Icon::Shield, 145, 0x9a91ced0311791c5u},
        {Icon::ShieldCheck, 146, 0xa447d2c3e0096f04u},
        {Icon::ShieldExclamation, 147, 0xe82ecdb5176fe48cu},
        {Icon::Key, 148, 0xd894232ea55a2298u},
        {Icon::Fingerprint, 149, 0x1aa36c722ba4937du},
        {Icon::RosetteCheck, 150, 0x8c962417646b5f65u},
        {Icon::Spinner, 151, 0x85c2e8ecd392cfabu},
        {Icon::Hourglass, 152, 0xa570a8dc6cc94a71u},
        {Icon::CommandKey, 153, 0x3d6a17937a1197b5u},
        {Icon::TerminalPrompt, 154, 0xdc9cef1760cc21d8u},
        {Icon::CodeSlashes, 155, 0x120c6eac814bd0a4u},
        {Icon::Braces, 156, 0xaaf510f91cfbd2b1u},
        {Icon::SquareBrackets, 157, 0x807e2cd0a3338579u},
        {Icon::Beetle, 158, 0x340abc540bbd9959u},
        {Icon::ProcessorChip, 159, 0xa319f44f9be489f0u},
        {Icon::MemoryModule, 160, 0xea11f7e6d679271au},
        {Icon::DiskDrive, 161, 0x6eea666e2254c2c6u},
        {Icon::Database, 162, 0x80ae1793401a01c7u},
        {Icon::ServerRack, 163, 0xce9020309dd5cb17u},
        {Icon::UsbTrident, 164, 0x36586950de7aeb5bu},
        {Icon::PowerPlug, 165, 0x517a9e374b75ff8du},
        {Icon::CableWithConnectors, 166, 0x6e562a88aeead0e7u},
        {Icon::Wireless, 167, 0x5607e05b76ef770au},
        {Icon::WirelessStruckThrough, 168, 0xaedd1ac0840dc54du},
        {Icon::BroadcastWaves, 169, 0x7d7cab0a8a0f8625u},
        {Icon::HierarchyTree, 170, 0xc44ebacdcf4ffba4u},
        {Icon::Branch, 171, 0xf5b67a60a7c97ac2u},
        {Icon::Commit, 172, 0x2b5c676d7e94c1ddu},
        {Icon::Merge, 173, 0x96b6b865501b2572u},
        {Icon::BinaryDigits, 174, 0x3b8c3a4a2932cfbfu},
        {Icon::QrCode, 175, 0xb2d0ab01df492ed7u},
        {Icon::LinkedRings, 176, 0xbd681f98d9274448u},
        {Icon::PulseLine, 177, 0x691db7a7851f6bf2u},
        {Icon::TrendUp, 178, 0xbb5f0297536a82dcu},
        {Icon::TrendDown, 179, 0x4c91d539fe28dc74u},
        {Icon::BarChart, 180, 0x4ed9eb936ca58927u},
        {Icon::LineChart, 181, 0xc2a93eb42456f550u},
        {Icon::PieChart, 182, 0x39c77db14350cf42u},
        {Icon::Gauge, 183, 0xb217f47355eb6c29u},
        {Icon::Percent, 184, 0x0d3034e0c9183019u},
        {Icon::Dollar, 185, 0xe5ae48b9cfa848a9u},
        {Icon::CoinStacks, 186, 0xe5a71ba4402164cau},
        {Icon::Card, 187, 0xf430bcc07057f1cau},
        {Icon::Receipt, 188, 0x4708f028c85c3bc9u},
        {Icon::Wallet, 189, 0x68962ead8c257b13u},
        {Icon::Calculator, 190, 0xd32b3c7c1f7c419du},
        {Icon::BalanceScale, 191, 0xbf1d755960f55929u},
        {Icon::Toolbox, 192, 0x4cf724aa7b84207bu},
        {Icon::Parcel, 193, 0xeeaa6641801b9fb9u},
        {Icon::ShoppingBag, 194, 0x2594de230ca8e4fcu},
        {Icon::Gear, 195, 0x7f08e528106aa87cu},
        {Icon::Globe, 196, 0xb2922ecd776ee7beu},
        {Icon::Clock, 197, 0xa689eaeae786ba60u},
        {Icon::Stopwatch, 198, 0x8758e8f43b526bf9u},
        {Icon::Calendar, 199, 0x9f6e584260400663u},
        {Icon::Sun, 200, 0x4dd7060fd2287afcu},
        {Icon::Moon, 201, 0x92fd4dff46df48cdu},
        {Icon::Monitor, 202, 0xa0fb5321bfa722fcu},
        {Icon::Laptop, 203, 0x3adcc4759087ab9du},
        {Icon::Phone, 204, 0xbfbd778e1de383e1u},
        {Icon::Keyboard, 205, 0x12e15ebd44df2e90u},
        {Icon::Printer, 206, 0xa7cfac26ace1ba71u},
        {Icon::Cloud, 207, 0xcf6de60402274c3cu},
        {Icon::CloudArrowUp, 208, 0xcfaa214a63a8d0f8u},
        {Icon::CloudArrowDown, 209, 0xaf805a0f933c5c98u},
        {Icon::LightningBolt, 210, 0x9f89cfe85f05210fu},
        {Icon::PowerSymbol, 211, 0x4f94f2aba973def2u},
        {Icon::Battery, 212, 0xd109c7651bca0dfeu},
        {Icon::Bell, 213, 0xc5c42ec640251bacu},
        {Icon::BellStruckThrough, 214, 0x901ab30effc09913u},
        {Icon::Tag, 215, 0xcdf72f77d0479ceeu},
        {Icon::Hash, 216, 0xe9a7119cdcc465cbu},
        {Icon::SparklePlus, 217, 0xd85199282d3df2c8u},
        {Icon::Star, 218, 0xc894772ebcd53527u},
        {Icon::Heart, 219, 0x550f1f15f9faf04cu},
        {Icon::Person, 220, 0xd2abd3f763d5667du},
        {Icon::TwoPersons, 221, 0xe73390c2a5f0f4bbu},
        {Icon::PersonPlus, 222, 0x9f6aa993c2ee61ebu},
        {Icon::Envelope, 223, 0x3eb81bf8e32e3a0eu},
        {Icon::PaperPlane, 224, 0x0436a8114638f9fdu},
        {Icon::SpeechBubble, 225, 0x6ff01f9459f6f179u},
        {Icon::Flag, 226, 0xb2971c14c2d77ab7u},
        {Icon::AwardRibbon, 227, 0x2a1a43849611e9cdu},
        {Icon::Flame, 228, 0x19de5a95c04f557fu},
        {Icon::LightBulb, 229, 0xd0c8bc08897edccau},
    };
    // One row for each number below the count. With the checks that each number is in range and
    // occurs once, this proves that the names cover 0 to icon_count − 1 without a gap.
    ASSERT_EQ(std::size(names), static_cast<std::size_t>(icon_count));
    std::set<int> numbers;
    // Its side of 48 points gives a unit of 2.4, and its corner is away from the origin with
    // different x and y, so a lost offset or swapped axes would change the digests. Changing this
    // rectangle would change the digests in the table.
    const Rect offset_square{{3.0f, 5.0f}, {51.0f, 53.0f}};
    for (const Named& n : names) {
        const int number = static_cast<int>(n.icon);
        EXPECT_EQ(number, n.number);
        EXPECT_LT(number, icon_count) << n.number;
        EXPECT_TRUE(numbers.insert(number).second) << n.number << " has two names";
        // The colour is part of the digest in two ways: its channels are hashed, and its opacity
        // decides whether open strokes get end discs. It therefore has to stay opaque and exactly
        // as it is.
        EXPECT_EQ(shapes_digest(icon_shapes(n.icon, offset_square, Color32{200, 120, 40, 255})),
                  n.digest)
            << n.number;
    }
}

TEST(Icons, NothingForUnknownIdsOrDegenerateRects) {
    // Values past the last icon can still arrive as plain numbers cast to the type; they have to
    // give an empty list and not a read past a table.
    for (int id = icon_count; id <= 255; ++id)
        EXPECT_TRUE(icon_shapes(static_cast<Icon>(id), square, ink).empty()) << id;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The cases are zero width, corners the wrong way round, neither side a number, both sides
    // infinite, infinity beside not-a-number, and a negative width. None leaves a finite positive
    // side to size the icon by.
    const Rect degenerate[] = {{{0, 0}, {0, 20}},    {{10, 10}, {0, 0}},   {{0, 0}, {nan, nan}},
                               {{0, 0}, {inf, inf}}, {{0, 0}, {inf, nan}}, {{0, 0}, {-5, 20}}};
    for (const Rect& r : degenerate)
        EXPECT_TRUE(icon_shapes(Icon::House, r, ink).empty()) << r.max.x << "x" << r.max.y;

    // One side that is not a number leaves the other to size the icon.
    EXPECT_FALSE(icon_shapes(Icon::House, {{0, 0}, {nan, 20}}, ink).empty());

    // A wide rectangle centres the square: (10, 0)–(30, 20).
    const std::optional<IconCanvas> c = make_icon_canvas({{0, 0}, {40, 20}}, ink, nullptr);
    ASSERT_TRUE(c);
    // The shorter side, 20, sets the unit: 20 / 20 = 1. The remaining 40 − 20 points of width are
    // halved, which puts the origin at 10.
    EXPECT_EQ(c->origin_x, 10.0f);
    EXPECT_EQ(c->origin_y, 0.0f);
    EXPECT_EQ(c->unit, 1.0f);
    EXPECT_FLOAT_EQ(c->stroke_width, 1.42f);
}

// Each canvas operation adds shapes to the canvas's output; a canvas without one (as when an
// icon is only measured) takes every operation and draws nothing.
TEST(Icons, OperationsDrawOnlyWhereTheCanvasHasAnOutput) {
    // Four corners in grid units, enough for the open line as well as for the closed shapes, which
    // need at least three.
    const Vec2 path[] = {{4, 4}, {20, 4}, {20, 20}, {4, 20}};
    using Op = std::function<void(IconCanvas&)>;
    // The entries that use the path refer to it and do not copy it, so it has to be declared
    // before this table and live as long.
    const std::pair<const char*, Op> ops[] = {
        {"polyline", [&](IconCanvas& c) { icon_polyline(c, path, 2.0f); }},
        {"outline", [&](IconCanvas& c) { icon_outline(c, path, 2.0f); }},
        {"fill", [&](IconCanvas& c) { icon_fill(c, path, 2.0f); }},
        {"segment", [](IconCanvas& c) { icon_segment(c, 4, 4, 20, 20, 2); }},
        {"arc", [](IconCanvas& c) { icon_arc(c, 8, 12, 12, 6, 0.0f, 3.0f); }},
        {"ellipse arc", [](IconCanvas& c) { icon_ellipse_arc(c, 8, 12, 12, 6, 4, 0.0f, 3.0f); }},
        {"bezier", [](IconCanvas& c) { icon_bezier(c, 8, 4, 4, 8, 20, 16, 20, 20, 4); }},
        {"ellipse", [](IconCanvas& c) { icon_ellipse(c, 12, 12, 12, 6, 4); }},
        {"rect", [](IconCanvas& c) { icon_rect(c, 4, 4, 20, 16, 2); }},
        {"inner rect", [](IconCanvas& c) { icon_rect_inner(c, 4, 4, 20, 16, 2); }},
        {"filled rect", [](IconCanvas& c) { icon_rect_fill(c, 4, 4, 20, 16, 2); }},
        {"circle", [](IconCanvas& c) { icon_circle(c, 12, 12, 6); }},
        {"dot", [](IconCanvas& c) { icon_dot(c, 12, 12, 2); }},
    };
    // Each operation runs twice, first with a list to show that it does draw with these arguments,
    // then without one. The first run is what gives the second its meaning.
    for (const auto& [name, op] : ops) {
        std::vector<IconShape> shapes;
        std::optional<IconCanvas> drawn = make_icon_canvas(square, ink, &shapes);
        ASSERT_TRUE(drawn);
        op(*drawn);
        EXPECT_FALSE(shapes.empty()) << name;
        std::optional<IconCanvas> blind = make_icon_canvas(square, ink, nullptr);
        ASSERT_TRUE(blind);
        // An operation that wrote without looking at the output pointer would crash here.
        op(*blind);
        EXPECT_EQ(blind->out, nullptr) << name;
    }
}

TEST(Icons, TranslucentStrokesEndFlatAndSmallIconsKeepMinimums) {
    // Check mark: a path with two end discs when opaque, none when translucent.
    EXPECT_EQ(icon_shapes(Icon::CheckMark, square, ink).size(), 3u);
    // A disc on the end of a translucent stroke would blend over it a second time and show as a
    // darker spot, so only the path remains.
    const std::vector<IconShape> faint =
        icon_shapes(Icon::CheckMark, square, Color32{10, 10, 10, 128});
    ASSERT_EQ(faint.size(), 1u);
    EXPECT_EQ(faint[0].kind, IconShape::Kind::Path);
    // Segments keep their round ends: the plus is two 14-point capsules either way.
    for (const IconShape& s : icon_shapes(Icon::Plus, square, Color32{10, 10, 10, 128})) {
        // A segment is a single filled polygon with its round ends included, so nothing overlaps
        // inside it and it needs no other form when translucent.
        EXPECT_EQ(s.kind, IconShape::Kind::Fill);
        EXPECT_EQ(s.points.size(), 14u);
    }

    const Rect tiny{{0, 0}, {6, 6}}; // unit 0.3
    // At this size the dots would shrink below what can be seen well, so the radius has a floor of
    // 0.75 points.
    for (const IconShape& s : icon_shapes(Icon::DotsHorizontal, tiny, ink))
        EXPECT_FLOAT_EQ(s.radius, 0.75f); // 1.25 × 0.3 would be 0.375
    // The scaled stroke would be 1.42 × 0.3 = 0.426 points wide, a half-width of 0.213; the floor
    // of 0.45 applies instead. The first shape is the upright bar, whose centre lies at 10 × 0.3 =
    // 3.
    const std::vector<IconShape> plus = icon_shapes(Icon::Plus, tiny, ink);
    ASSERT_FALSE(plus.empty());
    // Half-width 0.45: the capsule of (10, 4)–(10, 16) spans x = 3 ± 0.45.
    float lo = 1e9f, hi = -1e9f;
    // Finds the leftmost and rightmost point of the bar. The starting values lie far outside the
    // drawing, so the first point replaces both.
    for (Vec2 p : plus[0].points) {
        lo = std::min(lo, p.x);
        hi = std::max(hi, p.x);
    }
    EXPECT_NEAR(lo, 3.0f - 0.45f, 1e-5f);
    EXPECT_NEAR(hi, 3.0f + 0.45f, 1e-5f);

    std::vector<IconShape> shapes;
    // A unit is 100 points here, which is what turns the radii below into 500 and 1.3 points.
    std::optional<IconCanvas> big = make_icon_canvas({{0, 0}, {2000, 2000}}, ink, &shapes);
    icon_rect(*big, 1, 1, 19, 19, 5.0f);   // 500 points, clamped
    icon_rect(*big, 1, 1, 19, 19, 0.013f); // 1.3 points rounds to 1
    // Rectangle radii end up as whole points, at most 127. The indices follow the order of the two
    // calls, each of which adds one shape.
    EXPECT_EQ(shapes[0].radius, 127.0f);
    EXPECT_EQ(shapes[1].radius, 1.0f);
}

TEST(Icons, CornerRounding) {
    // A right angle at the origin with legs of 10: the fillet runs from (0, -1) to (1, 0) on a
    // circle of radius 1 around (1, -1).
    const Vec2 right[] = {{0, -10}, {0, 0}, {10, 0}};
    // The path is open, so its two ends are kept: 2 + 6 = 8 points. At a right angle the fillet
    // starts as far from the corner as its radius, here 1 along either leg.
    const std::vector<Vec2> r = round_icon_corners(right, false, 1.0f);
    ASSERT_EQ(r.size(), 8u); // the ends stay, the corner becomes six points
    EXPECT_EQ(r.front(), (Vec2{0, -10}));
    EXPECT_EQ(r.back(), (Vec2{10, 0}));
    EXPECT_NEAR(r[1].x, 0.0f, 1e-5f);
    EXPECT_NEAR(r[1].y, -1.0f, 1e-5f);
    EXPECT_NEAR(r[6].x, 1.0f, 1e-5f);
    EXPECT_NEAR(r[6].y, 0.0f, 1e-5f);
    // Checks that the points between the two ends of the fillet lie on the circle too; a straight
    // cut across the corner would pass the checks above.
    for (int i = 1; i <= 6; ++i)
        EXPECT_NEAR(std::hypot(r[i].x - 1.0f, r[i].y + 1.0f), 1.0f, 1e-5f);

    // A short leg limits the fillet to 45 % of it.
    const Vec2 short_leg[] = {{0, -1}, {0, 0}, {10, 0}};
    // A radius of 5 would have to start 5 units before the corner, but the leg is only 1 long, so
    // the fillet starts at 0.45. The long leg is cut by the same amount. Staying below half a leg
    // keeps the fillets at its two ends from overlapping.
    const std::vector<Vec2> s = round_icon_corners(short_leg, false, 5.0f);
    EXPECT_NEAR(s[1].y, -0.45f, 1e-5f);
    EXPECT_NEAR(s[6].x, 0.45f, 1e-5f);

    // Nearly straight stays sharp; so do tiny radii and short lists.
    const Vec2 straight[] = {{0, 0}, {5, 0.1f}, {10, 0}};
    // The direction turns by only about 0.04 radians here, so the middle point is left as it is
    // and the count stays at three.
    EXPECT_EQ(round_icon_corners(straight, false, 1.0f).size(), 3u);
    EXPECT_EQ(round_icon_corners(right, false, 0.02f).size(), 3u);
    // Two points have no corner to round even when the path is called closed, so they come back
    // unchanged.
    EXPECT_EQ(round_icon_corners(std::span(right, 2), true, 1.0f).size(), 2u);
    // A closed triangle rounds all three corners.
    EXPECT_EQ(round_icon_corners(right, true, 0.5f).size(), 18u);
}

// An outline or a fill encloses an area only with three corners or more, an open line needs two
// ends: fewer points draw nothing rather than a shape the painter would have to guess at.
TEST(Icons, ClosedShapesNeedThreePoints) {
    const Vec2 triangle[] = {{2, 2}, {18, 2}, {10, 16}};
    // Takes the first none, one or two points of the triangle. Only the last of these is a line,
    // and the other two must leave the list empty.
    for (std::size_t count = 0; count <= 2; ++count) {
        std::vector<IconShape> shapes;
        std::optional<IconCanvas> c = make_icon_canvas(square, ink, &shapes);
        ASSERT_TRUE(c);
        icon_polyline(*c, std::span<const Vec2>(triangle, count), 0.0f);
        if (count < 2) {
            EXPECT_TRUE(shapes.empty()) << count;
            continue;
        }
        ASSERT_EQ(shapes.size(), 3u); // the line and its two round ends
        EXPECT_EQ(shapes[0].kind, IconShape::Kind::Path);
        // A radius of 0 and a path without inner corners add no points: the line keeps just its
        // two ends.
        EXPECT_EQ(shapes[0].points.size(), 2u);
    }
    // Fill and outline share the same limit, so both run through the same counts, each time with a
    // fresh list that shows only what that one call drew.
    for (const bool fill : {false, true}) {
        for (std::size_t count = 0; count <= 3; ++count) {
            std::vector<IconShape> shapes;
            std::optional<IconCanvas> c = make_icon_canvas(square, ink, &shapes);
            ASSERT_TRUE(c);
            const std::span<const Vec2> points(triangle, count);
            if (fill)
                icon_fill(*c, points, 0.0f);
            else
                icon_outline(*c, points, 1.0f);
            if (count < 3) {
                EXPECT_TRUE(shapes.empty()) << fill << " " << count;
                continue;
            }
            ASSERT_EQ(shapes.size(), 1u) << fill;
            EXPECT_EQ(shapes[0].kind, fill ? IconShape::Kind::Fill : IconShape::Kind::Closed);
            // The fill is given radius 0 and keeps its three sharp corners; the outline is given
            // radius 1 and gets 3 × 6 points.
            EXPECT_EQ(shapes[0].points.size(), fill ? 3u : 18u); // rounded: six per corner
        }
    }
}

TEST(Icons, PaintDrawsTheShapes) {
    Harness h;
    const FrameOutput out = h.frame({}, [](Ui& ui) {
        paint_icon(Icon::Gear, ui.painter(), {{10, 10}, {34, 34}}, ink);
        // The number 240 lies past the last icon. Its square starts at x = 40, well to the right
        // of the gear's, so anything drawn for it would break the limit on x below.
        paint_icon(static_cast<Icon>(240), ui.painter(), {{40, 10}, {64, 34}}, ink);
    });
    // Without this the loop below could pass by having no vertices to look at.
    ASSERT_GT(out.vertex_count(), 0u);
    for (const DrawList& list : out.lists)
        for (const Vertex& v : list.vertices) {
            // One point of slack on either side of the gear's square, from 10 to 34, leaves room
            // for the soft edge that the painter may add around shapes.
            EXPECT_GE(v.pos.x, 9.0f);
            EXPECT_LE(v.pos.x, 35.0f);
        }
}

} // namespace
} // namespace rudez
