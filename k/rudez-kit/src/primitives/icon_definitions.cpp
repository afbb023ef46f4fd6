// The drawings of the icons on the 20 × 20 grid, one named entry each, grouped by kind.

#include "rudez/primitives/icons.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <numbers>
#include <span>

namespace rudez {
namespace {

// Angles below are in radians. With y growing downwards they turn clockwise on screen: 0 points
// right, pi / 2 down, pi left and 1.5 pi up.
constexpr float pi = std::numbers::pi_v<float>;
using Points = std::initializer_list<Vec2>;

// The span borrows the array behind the braces, which lives until the end of the calling
// expression. Use it within that call and do not store it.
std::span<const Vec2> span_of(Points p) {
    return {p.begin(), p.size()};
}

// n + 1 points on an arc, both ends included.
void add_arc(std::vector<Vec2>& out, float cx, float cy, float r, float a0, float a1, int n,
             bool skip_first = false) {
    // Skipping the first point lets a piece continue a path whose last point is already its start,
    // without a double. With n = 8 the loop adds 9 points, or 8 when skipping. n must be above
    // zero, since it is the divisor below.
    for (int i = skip_first ? 1 : 0; i <= n; ++i) {
        // Steps evenly from a0 to a1, so the order of the two sets the direction: from pi to 2 pi
        // with n = 8, point 4 lies at 1.5 pi, the top of the circle. A smaller a1 runs the arc
        // anticlockwise.
        const float a = a0 + (a1 - a0) * static_cast<float>(i) / static_cast<float>(n);
        out.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
}

// Samples a cubic curve at n + 1 evenly spaced parameters. The curve starts at p0 and ends at p3;
// p1 and p2 pull it towards them and set its direction at the two ends, but are not points of the
// path.
void add_bezier(std::vector<Vec2>& out, Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, int n,
                bool skip_first = false) {
    for (int i = skip_first ? 1 : 0; i <= n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n), u = 1.0f - t;
        // The four weights sum to 1 for any t, so the result is a weighted mean of the points. At
        // t = 0.5 they are 0.125, 0.375, 0.375 and 0.125; at t = 0 the first is 1, which gives p0
        // exactly.
        const float a = u * u * u, b = 3.0f * u * u * t, d = 3.0f * u * t * t, e = t * t * t;
        out.push_back(
            {a * p0.x + b * p1.x + d * p2.x + e * p3.x, a * p0.y + b * p1.y + d * p2.y + e * p3.y});
    }
}

// Short names for the canvas operations, so that each icon reads as its drawing.
struct Ink {
    // Borrowed: the canvas must outlive the Ink. icon_shapes keeps both on its stack for the
    // length of one drawing.
    IconCanvas& c;

    // A braced list of points picks this overload over the vector one below, since making a vector
    // would need a conversion. It alone has a default for r; a path built in a vector must pass
    // its own.
    void pl(Points p, float r = 0.38f) { icon_polyline(c, span_of(p), r); }
    void pl(const std::vector<Vec2>& p, float r) { icon_polyline(c, p, r); }
    // The shape closes from the last point back to the first, so list a corner once and do not
    // repeat the start at the end. Use pl for a path that stays open.
    void ol(Points p, float r = 0.45f) { icon_outline(c, span_of(p), r); }
    void ol(const std::vector<Vec2>& p, float r) { icon_outline(c, p, r); }
    void fl(Points p, float r) { icon_fill(c, span_of(p), r); }
    // The default w of 1.42 is what most strokes rely on; calls that spell out 1.42 draw the same
    // as those that leave it off.
    void sg(float x1, float y1, float x2, float y2, float w = 1.42f) {
        icon_segment(c, x1, y1, x2, y2, w);
    }
    // The count comes first here, while add_arc takes it last. Both take floats and ints that
    // convert to each other, so swapped arguments still compile.
    void arc(int n, float cx, float cy, float r, float a0, float a1) {
        icon_arc(c, n, cx, cy, r, a0, a1);
    }
    void earc(int n, float cx, float cy, float rx, float ry, float a0, float a1) {
        icon_ellipse_arc(c, n, cx, cy, rx, ry, a0, a1);
    }
    // The count comes first, then the four points of the curve as plain coordinates in the order
    // start, two controls, end.
    void bez(int n, float x0, float y0, float x1, float y1, float x2, float y2, float x3,
             float y3) {
        icon_bezier(c, n, x0, y0, x1, y1, x2, y2, x3, y3);
    }
    void ell(int n, float cx, float cy, float rx, float ry) { icon_ellipse(c, n, cx, cy, rx, ry); }
    void rc(float x1, float y1, float x2, float y2, float r) { icon_rect(c, x1, y1, x2, y2, r); }
    // Goes to another canvas function than rc, so the two are not interchangeable even with equal
    // corners. Here r may be left out, while rc and rf need it.
    void ri(float x1, float y1, float x2, float y2, float r = 2.0f) {
        icon_rect_inner(c, x1, y1, x2, y2, r);
    }
    void rf(float x1, float y1, float x2, float y2, float r) {
        icon_rect_fill(c, x1, y1, x2, y2, r);
    }
    void ci(float cx, float cy, float r) { icon_circle(c, cx, cy, r); }
    void dt(float cx, float cy, float r) { icon_dot(c, cx, cy, r); }

    // Shared parts.
    void page() {
        // The cut corner runs from (11.8, 2.8) to (15.5, 6.5), 3.7 both ways and so at 45 degrees.
        // Page icons add their marks after this part, mostly below the fold.
        ol({{4.5f, 2.8f}, {11.8f, 2.8f}, {15.5f, 6.5f}, {15.5f, 17.2f}, {4.5f, 17.2f}}, 1.3f);
        // The fold's ends sit 0.2 inside the cut corner's ends, so it has to move with them.
        pl({{11.6f, 3.0f}, {11.6f, 6.7f}, {15.3f, 6.7f}}, 0.8f);
    }
    void folder() {
        // The tab is level at 4.4 up to x = 7.6, then slopes to the body's top at 6.2. That leaves
        // a front from 6.2 to 15.8, whose middle, 11, is where FolderPlus centres its plus.
        ol({{2.6f, 15.8f}, {2.6f, 4.4f}, {7.6f, 4.4f}, {9.4f, 6.2f}, {17.4f, 6.2f}, {17.4f, 15.8f}},
           1.2f);
    }
    // The 15 × 13 box behind the window, split and table icons. Their full-length dividers run
    // from 3 to 17 across or from 4 to 16 down, half a unit short of its edges; new dividers
    // should keep to that.
    void panel() { ri(2.5f, 3.5f, 17.5f, 16.5f); }
    // Reaches from 2.8 to 17.2 on both axes. Marks inside it are placed about the centre (10, 10),
    // and a few icons end their lines on its radius of 7.2.
    void ring() { ci(10.0f, 10.0f, 7.2f); }
    // Laid over a finished icon, without cutting a gap in it. The struck-through pin and bell draw
    // their own longer stroke from 3 to 17.
    void strike() { sg(3.5f, 3.5f, 16.5f, 16.5f); }
    // Left open at the top. The walls start at y = 12.5, which is also the lowest point of the
    // download arrow, so the arrow stops level with the rim.
    void tray() { pl({{3.0f, 12.5f}, {3.0f, 16.5f}, {17.0f, 16.5f}, {17.0f, 12.5f}}, 1.2f); }
    void speaker() {
        // Mirrored about y = 10. The wide side of the cone is at x = 11, which leaves the right
        // part of the grid for the waves or the cross.
        ol({{3.5f, 8.0f},
            {6.8f, 8.0f},
            {11.0f, 4.5f},
            {11.0f, 15.5f},
            {6.8f, 12.0f},
            {3.5f, 12.0f}},
           0.45f);
    }
    void magnifier() {
        ci(8.6f, 8.6f, 5.1f);
        // The handle starts at 3.7 right of and below the lens centre, a distance of about 5.23,
        // just past the radius of 5.1. Changing the lens means moving this start too.
        sg(12.3f, 12.3f, 17.0f, 17.0f);
    }
    void pin() {
        ol({{7.0f, 3.0f},
            {13.0f, 3.0f},
            {12.0f, 8.0f},
            {14.5f, 11.0f},
            {5.5f, 11.0f},
            {8.0f, 8.0f}});
        sg(10.0f, 11.0f, 10.0f, 17.5f);
    }
    void copy() {
        ri(7.0f, 7.0f, 16.6f, 16.8f, 2.0f);
        // The back sheet is an open path that stops at (13, 7) and (7, 13), on the front sheet's
        // edges. Its hidden part is left out because these shapes do not cover one another's
        // lines.
        pl({{13.0f, 7.0f}, {13.0f, 3.4f}, {3.4f, 3.4f}, {3.4f, 13.0f}, {7.0f, 13.0f}}, 0.38f);
    }
    void repeat_arrows() {
        // The second arrow is the first turned by half a turn about (10, 10): a point (x, y)
        // becomes (20 - x, 20 - y), so the tip (16.6, 5) becomes (3.4, 15). Change both pairs
        // together. The middle stays free for the digit of RepeatOnce.
        pl({{14.4f, 2.8f}, {16.6f, 5.0f}, {14.4f, 7.2f}}, 0.38f);
        pl({{3.4f, 8.6f}, {3.4f, 5.0f}, {16.6f, 5.0f}}, 1.6f);
        pl({{5.6f, 17.2f}, {3.4f, 15.0f}, {5.6f, 12.8f}}, 0.38f);
        pl({{16.6f, 11.4f}, {16.6f, 15.0f}, {3.4f, 15.0f}}, 1.6f);
    }
    void microphone() {
        // The corner value of 2.5 is half the width of 5, which makes the ends of the capsule
        // round.
        rc(7.5f, 2.8f, 12.5f, 12.0f, 2.5f);
        // The lower half circle, from (15, 9.5) through (10, 14.5) to (5, 9.5). The stem on the
        // next line starts at its lowest point.
        arc(12, 10.0f, 9.5f, 5.0f, 0.0f, pi);
        sg(10.0f, 14.5f, 10.0f, 17.0f);
        sg(7.0f, 17.0f, 13.0f, 17.0f);
    }
    void eye() {
        std::vector<Vec2> p;
        // The upper lid, from the left corner to the right one. Its controls at y = 4.5 lift the
        // middle to 5.875, not to 4.5, since a cubic only leans towards its controls.
        add_bezier(p, {2.5f, 10.0f}, {6.0f, 4.5f}, {14.0f, 4.5f}, {17.5f, 10.0f}, 10);
        // The lower lid runs back from right to left and skips the right corner, which the upper
        // lid has already added. The path then holds 21 points, and the last repeats the first.
        add_bezier(p, {17.5f, 10.0f}, {14.0f, 15.5f}, {6.0f, 15.5f}, {2.5f, 10.0f}, 10, true);
        p.pop_back(); // the outline closes itself
        ol(p, 0.3f);
        ci(10.0f, 10.0f, 2.6f);
    }
    void padlock_body() {
        ri(4.0f, 9.0f, 16.0f, 17.0f, 1.8f);
        // The shackle runs from (6.5, 7) over (10, 3.5) to (13.5, 7). Only its left leg follows
        // here, so this part by itself is the open padlock; PadlockClosed adds the right leg.
        arc(12, 10.0f, 7.0f, 3.5f, pi, 2.0f * pi);
        sg(6.5f, 7.0f, 6.5f, 9.0f);
        dt(10.0f, 13.0f, 1.1f);
    }
    void shield() {
        ol({{10.0f, 2.5f},
            {16.5f, 5.0f},
            {16.0f, 11.0f},
            {10.0f, 17.5f},
            {4.0f, 11.0f},
            {3.5f, 5.0f}},
           0.8f);
    }
    void wifi() {
        // Three arcs about the bottom dot, 3.4 apart. Taking 0.75 off both ends of the upper half
        // circle keeps them centred on straight up and leaves about 94 degrees.
        for (float r : {3.6f, 7.0f, 10.4f})
            arc(12, 10.0f, 15.5f, r, pi + 0.75f, 2.0f * pi - 0.75f);
        dt(10.0f, 15.5f, 1.2f);
    }
    void cloud() {
        std::vector<Vec2> p;
        // Three arcs gathered into one outline, left, top and right, with short straight joins
        // between them. The first starts at (6, 15.5) and the last ends at (14.4, 15.5), so the
        // closing edge becomes the flat base.
        add_arc(p, 6.0f, 12.2f, 3.3f, pi / 2.0f, 1.5f * pi - 0.3f, 8);
        add_arc(p, 10.2f, 9.0f, 4.4f, pi + 0.5f, 2.0f * pi - 0.35f, 10);
        add_arc(p, 14.4f, 12.2f, 3.3f, -pi / 2.0f + 0.4f, pi / 2.0f, 8);
        ol(p, 0.3f);
    }
    void bell() {
        ol({{4.0f, 14.5f},
            {5.5f, 12.5f},
            {5.5f, 8.8f},
            {7.0f, 5.2f},
            {10.0f, 3.6f},
            {13.0f, 5.2f},
            {14.5f, 8.8f},
            {14.5f, 12.5f},
            {16.0f, 14.5f}},
           0.8f);
        // The lower half of a circle centred one unit below the rim, so the clapper hangs free of
        // the bell, from y = 15.5 down to 17.5.
        arc(8, 10.0f, 15.5f, 2.0f, 0.0f, pi);
    }
    void person(float cx, float head_y, float head_r, float body_r) {
        // Head and shoulders share cx, while the shoulders stand on a fixed base at 17.5. Callers
        // must leave a gap between them: Person has its head end at 6.5 + 3.4 = 9.9 and its
        // shoulders start at 17.5 - 6 = 11.5.
        ci(cx, head_y, head_r);
        arc(14, cx, 17.5f, body_r, pi, 2.0f * pi);
    }
};

using DrawIcon = void (*)(Ink&);

// Pairs an icon number with its drawing. The lambdas capture nothing, so they convert to plain
// function pointers and the tables can be read at compile time. The order within a table does not
// matter, as the lookup goes by number.
struct IconDefinition {
    Icon icon;
    DrawIcon draw;
};

// Arrows and chevrons: where to go, what moves.
constexpr IconDefinition arrow_icons[] = {
    {Icon::ChevronLeft,
     [](Ink& k) {
         // Both arms go 5.5 across and 5.5 down, which makes a right angle at the tip.
         // ChevronRight is the mirror image about x = 10, so 12.5 becomes 7.5 and 7 becomes 13;
         // keep the pair in step.
         k.pl({{12.5f, 4.5f}, {7.0f, 10.0f}, {12.5f, 15.5f}});
     }},
    {Icon::ChevronRight,
     [](Ink& k) {
         k.pl({{7.5f, 4.5f}, {13.0f, 10.0f}, {7.5f, 15.5f}});
     }},
    {Icon::ChevronUp,
     [](Ink& k) {
         k.pl({{4.5f, 12.5f}, {10.0f, 7.0f}, {15.5f, 12.5f}});
     }},
    {Icon::ChevronDown,
     [](Ink& k) {
         k.pl({{4.5f, 7.5f}, {10.0f, 13.0f}, {15.5f, 7.5f}});
     }},
    {Icon::DoubleChevronLeft,
     [](Ink& k) {
         k.pl({{10.0f, 5.0f}, {5.0f, 10.0f}, {10.0f, 15.0f}});
         // The same chevron moved 5.5 to the right. DoubleChevronRight uses the same distance.
         k.pl({{15.5f, 5.0f}, {10.5f, 10.0f}, {15.5f, 15.0f}});
     }},
    {Icon::DoubleChevronRight,
     [](Ink& k) {
         k.pl({{4.5f, 5.0f}, {9.5f, 10.0f}, {4.5f, 15.0f}});
         k.pl({{10.0f, 5.0f}, {15.0f, 10.0f}, {10.0f, 15.0f}});
     }},
    {Icon::ChevronsUpDown,
     [](Ink& k) {
         // The two chevrons open towards each other and leave 5 units free between y = 7.5 and
         // 12.5.
         k.pl({{6.0f, 7.5f}, {10.0f, 3.5f}, {14.0f, 7.5f}});
         k.pl({{6.0f, 12.5f}, {10.0f, 16.5f}, {14.0f, 12.5f}});
     }},
    {Icon::ArrowLeft,
     [](Ink& k) {
         k.sg(16.0f, 10.0f, 4.0f, 10.0f);
         // The head's middle point is the end of the shaft, (4, 10), so both strokes meet in the
         // tip. The other straight arrows are built the same way; moving a tip means changing both
         // lines.
         k.pl({{9.0f, 5.0f}, {4.0f, 10.0f}, {9.0f, 15.0f}});
     }},
    {Icon::ArrowRight,
     [](Ink& k) {
         k.sg(4.0f, 10.0f, 16.0f, 10.0f);
         k.pl({{11.0f, 5.0f}, {16.0f, 10.0f}, {11.0f, 15.0f}});
     }},
    {Icon::ArrowUp,
     [](Ink& k) {
         k.sg(10.0f, 16.0f, 10.0f, 4.0f);
         k.pl({{5.0f, 9.0f}, {10.0f, 4.0f}, {15.0f, 9.0f}});
     }},
    {Icon::ArrowDown,
     [](Ink& k) {
         k.sg(10.0f, 4.0f, 10.0f, 16.0f);
         k.pl({{5.0f, 11.0f}, {10.0f, 16.0f}, {15.0f, 11.0f}});
     }},
    {Icon::ArrowUpRight,
     [](Ink& k) {
         k.sg(5.0f, 15.0f, 15.0f, 5.0f);
         // On a diagonal arrow the arms of the head run along the grid axes, here 7.5 left of and
         // below the tip at (15, 5).
         k.pl({{7.5f, 5.0f}, {15.0f, 5.0f}, {15.0f, 12.5f}});
     }},
    {Icon::ArrowDownLeft,
     [](Ink& k) {
         k.sg(15.0f, 5.0f, 5.0f, 15.0f);
         k.pl({{5.0f, 7.5f}, {5.0f, 15.0f}, {12.5f, 15.0f}});
     }},
    {Icon::CornerArrowDownRight,
     [](Ink& k) {
         // Bent shaft and head are separate paths because they pass different values of r: 1.6 for
         // the elbow, the default for the head.
         k.pl({{5.0f, 3.5f}, {5.0f, 12.0f}, {16.0f, 12.0f}}, 1.6f);
         k.pl({{12.5f, 8.5f}, {16.0f, 12.0f}, {12.5f, 15.5f}});
     }},
    {Icon::CornerArrowUpLeft,
     [](Ink& k) {
         // CornerArrowDownRight turned by half a turn about the centre: (5, 3.5) becomes (15,
         // 16.5) and the tip (16, 12) becomes (4, 8).
         k.pl({{15.0f, 16.5f}, {15.0f, 8.0f}, {4.0f, 8.0f}}, 1.6f);
         k.pl({{7.5f, 4.5f}, {4.0f, 8.0f}, {7.5f, 11.5f}});
     }},
    {Icon::ArrowsUpDown,
     [](Ink& k) {
         k.sg(7.0f, 16.0f, 7.0f, 4.0f);
         k.pl({{4.0f, 7.0f}, {7.0f, 4.0f}, {10.0f, 7.0f}});
         k.sg(13.0f, 4.0f, 13.0f, 16.0f);
         k.pl({{10.0f, 13.0f}, {13.0f, 16.0f}, {16.0f, 13.0f}});
     }},
    {Icon::MoveArrows,
     [](Ink& k) {
         k.sg(10.0f, 3.0f, 10.0f, 17.0f);
         k.sg(3.0f, 10.0f, 17.0f, 10.0f);
         // Four equal heads with arms of 2.2, their tips on the ends of the two crossing shafts.
         // The next three lines are this head turned or mirrored to the other ends.
         k.pl({{7.8f, 5.2f}, {10.0f, 3.0f}, {12.2f, 5.2f}});
         k.pl({{7.8f, 14.8f}, {10.0f, 17.0f}, {12.2f, 14.8f}});
         k.pl({{5.2f, 7.8f}, {3.0f, 10.0f}, {5.2f, 12.2f}});
         k.pl({{14.8f, 7.8f}, {17.0f, 10.0f}, {14.8f, 12.2f}});
     }},
    {Icon::DiagonalArrowsOut,
     [](Ink& k) {
         k.sg(11.5f, 8.5f, 16.0f, 4.0f);
         k.pl({{12.0f, 4.0f}, {16.0f, 4.0f}, {16.0f, 8.0f}});
         k.sg(8.5f, 11.5f, 4.0f, 16.0f);
         k.pl({{4.0f, 12.0f}, {4.0f, 16.0f}, {8.0f, 16.0f}});
     }},
    {Icon::DiagonalArrowsIn,
     [](Ink& k) {
         k.sg(16.0f, 4.0f, 11.5f, 8.5f);
         // The shafts have the same ends as in DiagonalArrowsOut; what makes the arrows point
         // inwards is the head at the inner end, (11.5, 8.5), with its arms going outwards.
         k.pl({{11.5f, 4.5f}, {11.5f, 8.5f}, {15.5f, 8.5f}});
         k.sg(4.0f, 16.0f, 8.5f, 11.5f);
         k.pl({{4.5f, 11.5f}, {8.5f, 11.5f}, {8.5f, 15.5f}});
     }},
    {Icon::ArrowOutOfBox,
     [](Ink& k) {
         // The box is open at its upper right, from (9, 4) round to (16, 11), so that the arrow
         // can leave through the missing corner at (16, 4).
         k.pl({{9.0f, 4.0f}, {4.0f, 4.0f}, {4.0f, 16.0f}, {16.0f, 16.0f}, {16.0f, 11.0f}}, 1.2f);
         k.sg(10.0f, 10.0f, 16.0f, 4.0f);
         k.pl({{11.5f, 4.0f}, {16.0f, 4.0f}, {16.0f, 8.5f}});
     }},
    {Icon::ArrowIntoBracket,
     [](Ink& k) {
         k.pl({{12.0f, 3.5f}, {16.0f, 3.5f}, {16.0f, 16.5f}, {12.0f, 16.5f}}, 1.2f);
         k.sg(3.5f, 10.0f, 12.0f, 10.0f);
         // The tip stops at x = 12, four units before the bracket's wall at 16. In
         // ArrowOutOfBracket the wall is on the left and the shaft starts four units from it.
         k.pl({{8.5f, 6.5f}, {12.0f, 10.0f}, {8.5f, 13.5f}});
     }},
    {Icon::ArrowOutOfBracket,
     [](Ink& k) {
         k.pl({{8.0f, 3.5f}, {4.0f, 3.5f}, {4.0f, 16.5f}, {8.0f, 16.5f}}, 1.2f);
         k.sg(8.0f, 10.0f, 16.5f, 10.0f);
         k.pl({{13.0f, 6.5f}, {16.5f, 10.0f}, {13.0f, 13.5f}});
     }},
    {Icon::ClockwiseArrow,
     [](Ink& k) {
         // Sweeps 5.14 radians, about 295 degrees, clockwise from the lower right. It ends near
         // (15.2, 6.3), next to the head's corner at (15.3, 6.4), so a change of the end angle or
         // radius has to move the head as well.
         k.arc(20, 10.0f, 10.0f, 6.4f, 0.52f, 5.66f);
         k.pl({{15.3f, 2.7f}, {15.3f, 6.4f}, {11.6f, 6.4f}}, 0.38f);
     }},
    {Icon::Undo,
     [](Ink& k) {
         k.pl({{7.0f, 4.2f}, {3.2f, 8.0f}, {7.0f, 11.8f}}, 0.38f);
         k.sg(3.2f, 8.0f, 12.0f, 8.0f, 1.42f);
         // The right half circle from (12, 8) through (16, 12) to (12, 16), which joins the ends
         // of the two straight lines at y = 8 and y = 16.
         k.arc(10, 12.0f, 12.0f, 4.0f, -pi / 2.0f, pi / 2.0f);
         k.sg(8.5f, 16.0f, 12.0f, 16.0f, 1.42f);
     }},
    {Icon::Redo,
     [](Ink& k) {
         k.pl({{13.0f, 4.2f}, {16.8f, 8.0f}, {13.0f, 11.8f}}, 0.38f);
         k.sg(16.8f, 8.0f, 8.0f, 8.0f, 1.42f);
         // The angles fall from -pi / 2 to -3 pi / 2, so the half circle bulges to the left
         // through (4, 12). Rising angles from the same start would bulge to the right, as in
         // Undo.
         k.arc(10, 8.0f, 12.0f, 4.0f, -pi / 2.0f, -3.0f * pi / 2.0f);
         k.sg(8.0f, 16.0f, 11.5f, 16.0f, 1.42f);
     }},
    {Icon::CornerArrowToPlus,
     [](Ink& k) {
         k.pl({{3.5f, 12.0f}, {3.5f, 5.0f}, {11.0f, 5.0f}}, 1.6f);
         k.pl({{8.5f, 2.5f}, {11.0f, 5.0f}, {8.5f, 7.5f}});
         k.sg(14.0f, 11.0f, 14.0f, 17.0f);
         k.sg(11.0f, 14.0f, 17.0f, 14.0f);
     }},
};

// Windows, panels and layout.
constexpr IconDefinition layout_icons[] = {
    {Icon::House,
     [](Ink& k) {
         k.pl({{3.0f, 9.2f}, {10.0f, 3.0f}, {17.0f, 9.2f}}, 0.38f);
         // One open path round both walls and the door. The wall tops at y = 8 lie a little under
         // the roof line, which passes x = 5 at about 7.4, so walls and roof do not cross.
         k.pl({{5.0f, 8.0f},
               {5.0f, 16.8f},
               {8.6f, 16.8f},
               {8.6f, 12.0f},
               {11.4f, 12.0f},
               {11.4f, 16.8f},
               {15.0f, 16.8f},
               {15.0f, 8.0f}},
              0.38f);
     }},
    {Icon::Magnifier,
     [](Ink& k) {
         // The same numbers as Ink::magnifier, written out here. ZoomIn and ZoomOut use the shared
         // part, so a change to the lens must be made in both places to keep the three alike.
         k.ci(8.6f, 8.6f, 5.1f);
         k.sg(12.3f, 12.3f, 17.0f, 17.0f, 1.42f);
     }},
    {Icon::ZoomIn,
     [](Ink& k) {
         k.magnifier();
         // Centred on the lens at (8.6, 8.6), with 2.4 to each side.
         k.sg(6.2f, 8.6f, 11.0f, 8.6f);
         k.sg(8.6f, 6.2f, 8.6f, 11.0f);
     }},
    {Icon::ZoomOut,
     [](Ink& k) {
         k.magnifier();
         k.sg(6.2f, 8.6f, 11.0f, 8.6f);
     }},
    {Icon::Crosshair,
     [](Ink& k) {
         k.ci(10.0f, 10.0f, 5.6f);
         // The ticks cross the circle: its top is at 10 - 5.6 = 4.4, and this one runs from 2.5 to
         // 6. None reaches the dot in the centre.
         k.sg(10.0f, 2.5f, 10.0f, 6.0f);
         k.sg(10.0f, 14.0f, 10.0f, 17.5f);
         k.sg(2.5f, 10.0f, 6.0f, 10.0f);
         k.sg(14.0f, 10.0f, 17.5f, 10.0f);
         k.dt(10.0f, 10.0f, 1.0f);
     }},
    {Icon::Compass,
     [](Ink& k) {
         k.ring();
         // A needle that is symmetric about the ring's centre: (12.8, 7.2) lies opposite (7.2,
         // 12.8), and (11, 11) opposite (9, 9).
         k.ol({{12.8f, 7.2f}, {11.0f, 11.0f}, {7.2f, 12.8f}, {9.0f, 9.0f}}, 0.3f);
     }},
    {Icon::DotsHorizontal,
     [](Ink& k) {
         k.dt(5.0f, 10.0f, 1.25f);
         k.dt(10.0f, 10.0f, 1.25f);
         k.dt(15.0f, 10.0f, 1.25f);
     }},
    {Icon::DotsVertical,
     [](Ink& k) {
         k.dt(10.0f, 5.0f, 1.25f);
         k.dt(10.0f, 10.0f, 1.25f);
         k.dt(10.0f, 15.0f, 1.25f);
     }},
    {Icon::GripVertical,
     [](Ink& k) {
         // Three rows of two dots. GripHorizontal below swaps the two lists, which gives two rows
         // of three.
         for (float y : {5.0f, 10.0f, 15.0f})
             for (float x : {7.5f, 12.5f})
                 k.dt(x, y, 1.2f);
     }},
    {Icon::GripHorizontal,
     [](Ink& k) {
         for (float y : {7.5f, 12.5f})
             for (float x : {5.0f, 10.0f, 15.0f})
                 k.dt(x, y, 1.2f);
     }},
    {Icon::FrameCorners,
     [](Ink& k) {
         // Four separate corners with arms of 4 units, which leaves 5 units open in the middle of
         // each side.
         k.pl({{3.5f, 7.5f}, {3.5f, 3.5f}, {7.5f, 3.5f}});
         k.pl({{12.5f, 3.5f}, {16.5f, 3.5f}, {16.5f, 7.5f}});
         k.pl({{16.5f, 12.5f}, {16.5f, 16.5f}, {12.5f, 16.5f}});
         k.pl({{7.5f, 16.5f}, {3.5f, 16.5f}, {3.5f, 12.5f}});
     }},
    {Icon::OverlappingSquares,
     [](Ink& k) {
         k.rc(3.5f, 3.5f, 12.5f, 12.5f, 1.0f);
         // Shifted by 4 both ways and drawn in full, so the edges of both squares show where they
         // overlap; Copy leaves the hidden part out instead.
         k.rc(7.5f, 7.5f, 16.5f, 16.5f, 1.0f);
     }},
    {Icon::GridOfFour,
     [](Ink& k) {
         k.ri(3.0f, 3.0f, 9.0f, 9.0f, 1.5f);
         k.ri(11.0f, 3.0f, 17.0f, 9.0f, 1.5f);
         k.ri(3.0f, 11.0f, 9.0f, 17.0f, 1.5f);
         k.ri(11.0f, 11.0f, 17.0f, 17.0f, 1.5f);
     }},
    {Icon::ApplicationWindow,
     [](Ink& k) {
         k.panel();
         k.sg(3.0f, 7.6f, 17.0f, 7.6f);
         k.dt(5.2f, 5.6f, 0.7f);
         k.dt(7.4f, 5.6f, 0.7f);
     }},
    {Icon::PanelLeftSidebar,
     [](Ink& k) {
         k.panel();
         k.sg(7.5f, 4.0f, 7.5f, 16.0f);
     }},
    {Icon::PanelRightSidebar,
     [](Ink& k) {
         k.panel();
         k.sg(12.5f, 4.0f, 12.5f, 16.0f);
     }},
    {Icon::PanelTopBar,
     [](Ink& k) {
         k.panel();
         k.sg(3.0f, 8.0f, 17.0f, 8.0f);
     }},
    {Icon::PanelBottomBar,
     [](Ink& k) {
         k.panel();
         k.sg(3.0f, 12.0f, 17.0f, 12.0f);
     }},
    {Icon::SplitPanelLeftRight,
     [](Ink& k) {
         k.panel();
         k.sg(10.0f, 4.0f, 10.0f, 16.0f);
         // The tips at 4.8 and 15.2 point away from the divider at 10. SplitPanelUpDown does the
         // same along the other axis.
         k.pl({{6.5f, 8.0f}, {4.8f, 10.0f}, {6.5f, 12.0f}});
         k.pl({{13.5f, 8.0f}, {15.2f, 10.0f}, {13.5f, 12.0f}});
     }},
    {Icon::SplitPanelUpDown,
     [](Ink& k) {
         k.panel();
         k.sg(3.0f, 10.0f, 17.0f, 10.0f);
         k.pl({{8.0f, 6.5f}, {10.0f, 5.0f}, {12.0f, 6.5f}});
         k.pl({{8.0f, 13.5f}, {10.0f, 15.0f}, {12.0f, 13.5f}});
     }},
    {Icon::ThreeColumns,
     [](Ink& k) {
         k.panel();
         // Divides the panel's width of 15 into three columns of 5. ThreeRows has 13 to divide,
         // and its lines at 7.8 and 12.2 give 4.3, 4.4 and 4.3.
         k.sg(7.5f, 4.0f, 7.5f, 16.0f);
         k.sg(12.5f, 4.0f, 12.5f, 16.0f);
     }},
    {Icon::ThreeRows,
     [](Ink& k) {
         k.panel();
         k.sg(3.0f, 7.8f, 17.0f, 7.8f);
         k.sg(3.0f, 12.2f, 17.0f, 12.2f);
     }},
    {Icon::Table,
     [](Ink& k) {
         k.panel();
         k.sg(3.0f, 8.0f, 17.0f, 8.0f);
         k.sg(3.0f, 12.2f, 17.0f, 12.2f);
         k.sg(8.0f, 4.0f, 8.0f, 16.0f);
     }},
    {Icon::ColumnBoard,
     [](Ink& k) {
         // Three columns with a common top at 3, gaps of 0.8 and different lengths.
         k.ri(2.5f, 3.0f, 7.0f, 17.0f, 1.2f);
         k.ri(7.8f, 3.0f, 12.2f, 12.5f, 1.2f);
         k.ri(13.0f, 3.0f, 17.5f, 14.5f, 1.2f);
     }},
    {Icon::LayerStack,
     [](Ink& k) {
         k.ol({{10.0f, 3.0f}, {17.0f, 6.8f}, {10.0f, 10.6f}, {3.0f, 6.8f}});
         // The lower layers show only their front edges. These are the two lower edges of the top
         // rhombus moved down by 3.4, and by 6.8 on the next line: 6.8 and 10.6 become 10.2 and
         // 14, then 13.6 and 17.4.
         k.pl({{3.0f, 10.2f}, {10.0f, 14.0f}, {17.0f, 10.2f}});
         k.pl({{3.0f, 13.6f}, {10.0f, 17.4f}, {17.0f, 13.6f}});
     }},
    {Icon::BulletedList,
     [](Ink& k) {
         for (float y : {5.5f, 10.0f, 14.5f}) {
             k.dt(4.5f, y, 1.1f);
             k.sg(8.0f, y, 16.5f, y);
         }
     }},
    {Icon::IndentedList,
     [](Ink& k) {
         k.sg(3.5f, 5.0f, 16.5f, 5.0f);
         k.sg(7.5f, 8.3f, 16.5f, 8.3f);
         k.sg(7.5f, 11.7f, 16.5f, 11.7f);
         k.sg(3.5f, 15.0f, 16.5f, 15.0f);
     }},
    {Icon::Pin, [](Ink& k) { k.pin(); }},
    {Icon::PinStruckThrough,
     [](Ink& k) {
         k.pin();
         // Longer than Ink::strike by half a unit at each end; BellStruckThrough uses the same
         // stroke.
         k.sg(3.0f, 3.0f, 17.0f, 17.0f);
     }},
};

// Files, pages and storage.
constexpr IconDefinition file_icons[] = {
    {Icon::Folder, [](Ink& k) { k.folder(); }},
    {Icon::OpenFolder,
     [](Ink& k) {
         // The back of the folder is left open and ends at (15.8, 8.6), just above the front's top
         // edge at 8.8. The front starts from the same lower left corner and leans 2.4 to the
         // right.
         k.pl({{2.6f, 15.8f},
               {2.6f, 4.4f},
               {7.6f, 4.4f},
               {9.4f, 6.2f},
               {15.8f, 6.2f},
               {15.8f, 8.6f}},
              1.3f);
         k.ol({{2.6f, 15.8f}, {5.0f, 8.8f}, {17.6f, 8.8f}, {15.2f, 15.8f}}, 1.2f);
     }},
    {Icon::FolderPlus,
     [](Ink& k) {
         k.folder();
         k.sg(10.0f, 8.6f, 10.0f, 13.4f);
         k.sg(7.6f, 11.0f, 12.4f, 11.0f);
     }},
    {Icon::Page, [](Ink& k) { k.page(); }},
    {Icon::PageText,
     [](Ink& k) {
         k.page();
         k.sg(7.2f, 10.0f, 12.8f, 10.0f);
         k.sg(7.2f, 13.0f, 12.8f, 13.0f);
     }},
    {Icon::PagePlus,
     [](Ink& k) {
         // Repeats the two paths of Ink::page with the same numbers. A change to the page's shape
         // must be made here as well, or this icon will differ from the other pages.
         k.ol({{4.5f, 2.8f}, {11.8f, 2.8f}, {15.5f, 6.5f}, {15.5f, 17.2f}, {4.5f, 17.2f}}, 1.3f);
         k.pl({{11.6f, 3.0f}, {11.6f, 6.7f}, {15.3f, 6.7f}}, 0.8f);
         k.sg(10.0f, 9.2f, 10.0f, 14.4f, 1.42f);
         k.sg(7.4f, 11.8f, 12.6f, 11.8f, 1.42f);
     }},
    {Icon::PageCode,
     [](Ink& k) {
         k.page();
         k.pl({{8.6f, 9.4f}, {7.0f, 11.5f}, {8.6f, 13.6f}});
         k.pl({{11.4f, 9.4f}, {13.0f, 11.5f}, {11.4f, 13.6f}});
     }},
    {Icon::PageMusic,
     [](Ink& k) {
         k.page();
         k.pl({{10.5f, 14.0f}, {10.5f, 8.8f}, {12.8f, 9.6f}});
         // The note head's right edge is at 9.2 + 1.4 = 10.6, so it touches the stem at x = 10.5.
         k.dt(9.2f, 14.2f, 1.4f);
     }},
    {Icon::PagePicture,
     [](Ink& k) {
         k.page();
         k.pl({{6.8f, 14.6f}, {9.0f, 11.8f}, {10.8f, 13.6f}, {11.8f, 12.6f}, {13.4f, 14.6f}});
         k.dt(8.2f, 9.0f, 1.0f);
     }},
    {Icon::PageZip,
     [](Ink& k) {
         k.page();
         // Four teeth, 2.2 apart, alternate left and right of x = 10, which they share as an end.
         // The pull starts 1.4 below the last one.
         k.sg(8.6f, 5.0f, 10.0f, 5.0f);
         k.sg(10.0f, 7.2f, 11.4f, 7.2f);
         k.sg(8.6f, 9.4f, 10.0f, 9.4f);
         k.sg(10.0f, 11.6f, 11.4f, 11.6f);
         k.rc(8.6f, 13.0f, 11.4f, 15.6f, 0.6f);
     }},
    {Icon::PageCheck,
     [](Ink& k) {
         k.page();
         k.pl({{7.0f, 12.0f}, {9.2f, 14.2f}, {13.0f, 10.2f}});
     }},
    {Icon::ArrowIntoPage,
     [](Ink& k) {
         k.page();
         // The shaft crosses the page's left edge at 4.5 and ends inside, and the edge is not
         // broken for it. ArrowOutOfPage crosses the right edge at 15.5 in the same way.
         k.sg(2.5f, 12.0f, 10.0f, 12.0f);
         k.pl({{7.5f, 9.5f}, {10.0f, 12.0f}, {7.5f, 14.5f}});
     }},
    {Icon::ArrowOutOfPage,
     [](Ink& k) {
         k.page();
         k.sg(10.0f, 12.0f, 17.5f, 12.0f);
         k.pl({{15.0f, 9.5f}, {17.5f, 12.0f}, {15.0f, 14.5f}});
     }},
    {Icon::DownloadToTray,
     [](Ink& k) {
         k.tray();
         k.sg(10.0f, 3.0f, 10.0f, 12.5f);
         k.pl({{6.5f, 9.0f}, {10.0f, 12.5f}, {13.5f, 9.0f}});
     }},
    {Icon::UploadFromTray,
     [](Ink& k) {
         k.tray();
         k.sg(10.0f, 12.5f, 10.0f, 3.0f);
         // Upload and download have the same shaft; the head alone tells them apart, here with its
         // tip at the top end.
         k.pl({{6.5f, 6.5f}, {10.0f, 3.0f}, {13.5f, 6.5f}});
     }},
    {Icon::FloppyDisk,
     [](Ink& k) {
         k.ol({{3.2f, 3.2f}, {14.0f, 3.2f}, {16.8f, 6.0f}, {16.8f, 16.8f}, {3.2f, 16.8f}}, 0.45f);
         // This box shares the disk's top edge at 3.2 and the one below shares its bottom edge at
         // 16.8, so both have to follow if the outline changes height.
         k.rc(6.2f, 3.2f, 12.8f, 7.8f, 0.5f);
         k.rc(5.8f, 11.8f, 14.2f, 16.8f, 0.5f);
     }},
    {Icon::ArchiveBox,
     [](Ink& k) {
         k.ri(2.5f, 3.5f, 17.5f, 7.5f, 1.0f);
         // The body starts at y = 7.5, where the lid ends, and is one unit narrower on both sides.
         k.ol({{3.5f, 7.5f}, {16.5f, 7.5f}, {16.5f, 16.5f}, {3.5f, 16.5f}}, 1.2f);
         k.sg(8.0f, 10.8f, 12.0f, 10.8f);
     }},
    {Icon::InboxTray,
     [](Ink& k) {
         k.ol({{2.8f, 11.0f},
               {5.4f, 4.0f},
               {14.6f, 4.0f},
               {17.2f, 11.0f},
               {17.2f, 16.0f},
               {2.8f, 16.0f}});
         // The path starts and ends on the outline's side corners, (2.8, 11) and (17.2, 11), and
         // dips by 2 between them.
         k.pl({{2.8f, 11.0f},
               {7.0f, 11.0f},
               {8.2f, 13.0f},
               {11.8f, 13.0f},
               {13.0f, 11.0f},
               {17.2f, 11.0f}});
     }},
    {Icon::Clipboard,
     [](Ink& k) {
         k.ri(4.0f, 3.8f, 16.0f, 17.4f, 1.8f);
         // The clip straddles the board's top edge at 3.8, from 2.4 to 5.4. ClipboardCheck repeats
         // both boxes.
         k.rc(7.2f, 2.4f, 12.8f, 5.4f, 1.0f);
     }},
    {Icon::ClipboardCheck,
     [](Ink& k) {
         k.ri(4.0f, 3.8f, 16.0f, 17.4f, 1.8f);
         k.rc(7.2f, 2.4f, 12.8f, 5.4f, 1.0f);
         k.pl({{7.0f, 11.4f}, {9.2f, 13.6f}, {13.0f, 9.6f}});
     }},
    {Icon::PaperClip,
     [](Ink& k) {
         // One wire bent back twice.
         std::vector<Vec2> p{{13.5f, 6.5f}, {13.5f, 13.5f}};
         // The lower bend, from (13.5, 13.5) through the bottom to (8, 13.5). Its start is already
         // in the path, hence the skip.
         add_arc(p, 10.75f, 13.5f, 2.75f, 0.0f, pi, 8, true);
         p.push_back({8.0f, 5.0f});
         // The upper bend, from (8, 5) over the top to (12, 5). The line before it added its
         // start, so that point is skipped too. The centre and radius have to fit the wire's x
         // positions of 8 and 12.
         add_arc(p, 10.0f, 5.0f, 2.0f, pi, 2.0f * pi, 8, true);
         p.push_back({12.0f, 12.5f});
         k.pl(p, 0.15f);
     }},
    {Icon::ChainLink,
     [](Ink& k) {
         k.rc(2.5f, 7.0f, 11.0f, 13.0f, 3.0f);
         // Overlaps the first link by 2 units, from 9 to 11. In BrokenChainLink those same 2 units
         // are the gap between the links.
         k.rc(9.0f, 7.0f, 17.5f, 13.0f, 3.0f);
     }},
    {Icon::BrokenChainLink,
     [](Ink& k) {
         k.rc(2.5f, 7.0f, 9.0f, 13.0f, 3.0f);
         k.rc(11.0f, 7.0f, 17.5f, 13.0f, 3.0f);
         k.sg(10.0f, 3.0f, 10.0f, 5.0f);
         k.sg(10.0f, 15.0f, 10.0f, 17.0f);
     }},
    {Icon::Bookmark,
     [](Ink& k) {
         k.ol({{5.0f, 3.0f}, {15.0f, 3.0f}, {15.0f, 17.0f}, {10.0f, 13.0f}, {5.0f, 17.0f}});
     }},
};

// Editing: add, remove, copy, change, arrange text.
constexpr IconDefinition editing_icons[] = {
    {Icon::Plus,
     [](Ink& k) {
         k.sg(10.0f, 4.0f, 10.0f, 16.0f, 1.42f);
         k.sg(4.0f, 10.0f, 16.0f, 10.0f, 1.42f);
     }},
    {Icon::Minus, [](Ink& k) { k.sg(4.0f, 10.0f, 16.0f, 10.0f); }},
    {Icon::Cross,
     [](Ink& k) {
         k.sg(5.0f, 5.0f, 15.0f, 15.0f);
         k.sg(15.0f, 5.0f, 5.0f, 15.0f);
     }},
    {Icon::Copy, [](Ink& k) { k.copy(); }},
    {Icon::CopyPlus,
     [](Ink& k) {
         k.copy();
         // The plus is centred on (11.8, 11.9), the middle of the front sheet and not of the grid.
         k.sg(11.8f, 9.4f, 11.8f, 14.4f);
         k.sg(9.3f, 11.9f, 14.3f, 11.9f);
     }},
    {Icon::Bin,
     [](Ink& k) {
         k.sg(3.0f, 5.0f, 17.0f, 5.0f);
         k.pl({{7.5f, 5.0f}, {7.5f, 3.0f}, {12.5f, 3.0f}, {12.5f, 5.0f}});
         // Narrows by one unit on both sides from top to bottom. Its upper edge lies on the lid
         // line at y = 5.
         k.ol({{4.8f, 5.0f}, {15.2f, 5.0f}, {14.2f, 17.0f}, {5.8f, 17.0f}});
         k.sg(8.6f, 8.5f, 8.6f, 13.8f);
         k.sg(11.4f, 8.5f, 11.4f, 13.8f);
     }},
    {Icon::Pencil,
     [](Ink& k) {
         k.ol({{13.5f, 3.0f}, {17.0f, 6.5f}, {7.0f, 16.5f}, {3.0f, 17.0f}, {3.5f, 13.0f}});
         // The pencil's end edge, (13.5, 3) to (17, 6.5), moved 2 left and 2 down, so it stays
         // parallel and ends on both long sides.
         k.sg(11.5f, 5.0f, 15.0f, 8.5f);
     }},
    {Icon::Scissors,
     [](Ink& k) {
         k.ci(6.0f, 14.0f, 2.4f);
         k.ci(14.0f, 14.0f, 2.4f);
         // The blades mirror each other about x = 10 and cross there at about y = 8.9. Each leads
         // from one handle to the opposite upper side.
         k.sg(7.5f, 12.2f, 14.5f, 3.0f);
         k.sg(12.5f, 12.2f, 5.5f, 3.0f);
     }},
    {Icon::Eraser,
     [](Ink& k) {
         k.ol({{11.0f, 3.5f}, {17.0f, 9.5f}, {10.5f, 16.0f}, {6.5f, 16.0f}, {3.0f, 12.5f}});
         // The upper right edge of the outline, moved 4 left and 4 down, which marks off the lower
         // part of the eraser.
         k.sg(7.0f, 7.5f, 13.0f, 13.5f);
         k.sg(10.5f, 16.0f, 17.0f, 16.0f);
     }},
    {Icon::MagicWand,
     [](Ink& k) {
         k.sg(3.5f, 16.5f, 12.5f, 7.5f);
         k.sg(14.5f, 2.5f, 14.5f, 5.5f);
         k.sg(13.0f, 4.0f, 16.0f, 4.0f);
         k.dt(17.0f, 8.5f, 0.8f);
         k.dt(9.5f, 3.5f, 0.8f);
     }},
    {Icon::DieFive,
     [](Ink& k) {
         k.ri(3.0f, 3.0f, 17.0f, 17.0f, 2.5f);
         // Naming Vec2 on the first element fixes the type of the list; the bare braces after it
         // could not be deduced by themselves.
         for (Vec2 p :
              {Vec2{7.0f, 7.0f}, {13.0f, 7.0f}, {10.0f, 10.0f}, {7.0f, 13.0f}, {13.0f, 13.0f}})
             k.dt(p.x, p.y, 1.15f);
     }},
    {Icon::BoxDashedDivider,
     [](Ink& k) {
         k.ri(2.5f, 2.5f, 17.5f, 17.5f);
         // Dashes of 2 with gaps of 2, from 5 to 15, so the pattern is the same from above and
         // below.
         k.sg(10.0f, 5.0f, 10.0f, 7.0f);
         k.sg(10.0f, 9.0f, 10.0f, 11.0f);
         k.sg(10.0f, 13.0f, 10.0f, 15.0f);
     }},
    {Icon::BoxArrowsToCentre,
     [](Ink& k) {
         k.ri(2.5f, 2.5f, 17.5f, 17.5f);
         k.sg(5.0f, 10.0f, 8.5f, 10.0f);
         // The tip stops at 8.5 and its counterpart at 11.5, leaving 3 units free about the
         // centre.
         k.pl({{7.0f, 8.3f}, {8.5f, 10.0f}, {7.0f, 11.7f}});
         k.sg(15.0f, 10.0f, 11.5f, 10.0f);
         k.pl({{13.0f, 8.3f}, {11.5f, 10.0f}, {13.0f, 11.7f}});
     }},
    {Icon::BoxPlusColumn,
     [](Ink& k) {
         k.ri(2.5f, 2.5f, 17.5f, 17.5f);
         k.sg(12.0f, 3.0f, 12.0f, 17.0f);
         k.sg(7.0f, 7.5f, 7.0f, 12.5f);
         k.sg(4.5f, 10.0f, 9.5f, 10.0f);
     }},
    {Icon::BoxMinusColumn,
     [](Ink& k) {
         k.ri(2.5f, 2.5f, 17.5f, 17.5f);
         k.sg(12.0f, 3.0f, 12.0f, 17.0f);
         k.sg(4.5f, 10.0f, 9.5f, 10.0f);
     }},
    {Icon::Funnel,
     [](Ink& k) {
         k.ol({{3.0f, 4.0f},
               {17.0f, 4.0f},
               {11.5f, 10.5f},
               {11.5f, 16.0f},
               {8.5f, 14.5f},
               {8.5f, 10.5f}});
     }},
    {Icon::TextAlignLeft,
     [](Ink& k) {
         k.sg(3.5f, 5.0f, 16.5f, 5.0f);
         // The short lines are 8.5 long and keep the left end at 3.5. TextAlignRight keeps the
         // right end at 16.5 with the same length, and TextAlignCentre uses 8 units about x = 10.
         k.sg(3.5f, 8.3f, 12.0f, 8.3f);
         k.sg(3.5f, 11.7f, 16.5f, 11.7f);
         k.sg(3.5f, 15.0f, 12.0f, 15.0f);
     }},
    {Icon::TextAlignCentre,
     [](Ink& k) {
         k.sg(3.5f, 5.0f, 16.5f, 5.0f);
         k.sg(6.0f, 8.3f, 14.0f, 8.3f);
         k.sg(3.5f, 11.7f, 16.5f, 11.7f);
         k.sg(6.0f, 15.0f, 14.0f, 15.0f);
     }},
    {Icon::TextAlignRight,
     [](Ink& k) {
         k.sg(3.5f, 5.0f, 16.5f, 5.0f);
         k.sg(8.0f, 8.3f, 16.5f, 8.3f);
         k.sg(3.5f, 11.7f, 16.5f, 11.7f);
         k.sg(8.0f, 15.0f, 16.5f, 15.0f);
     }},
    {Icon::LetterT,
     [](Ink& k) {
         k.sg(4.0f, 4.0f, 16.0f, 4.0f);
         k.sg(10.0f, 4.0f, 10.0f, 16.5f);
         k.sg(7.5f, 16.5f, 12.5f, 16.5f);
     }},
    {Icon::Palette,
     [](Ink& k) {
         std::vector<Vec2> p;
         // The palette's outline is one path of four arcs. This first one covers three quarters of
         // the circle, clockwise from the bottom (10, 17.2) past the left and the top to (17.2,
         // 10).
         for (int j = 0; j <= 20; ++j) {
             const float a = pi / 2.0f + 3.0f * pi / 2.0f * static_cast<float>(j) / 20.0f;
             p.push_back({10.0f + 7.2f * std::cos(a), 10.0f + 7.2f * std::sin(a)});
         }
         // Rounds the right end from (17.2, 10) down to (15, 12.2). It starts at j = 1 because j =
         // 0 would repeat the last point of the big arc.
         for (int j = 1; j <= 7; ++j) {
             const float a = pi / 2.0f * static_cast<float>(j) / 7.0f;
             p.push_back({15.0f + 2.2f * std::cos(a), 10.0f + 2.2f * std::sin(a)});
         }
         // The angle falls here, from -pi / 2 to -pi, so this arc runs the other way and cuts a
         // hollow into the shape, from (13.4, 12.2) to (11.8, 13.8).
         for (int j = 0; j <= 7; ++j) {
             const float a = -pi / 2.0f - pi / 2.0f * static_cast<float>(j) / 7.0f;
             p.push_back({13.4f + 1.6f * std::cos(a), 13.8f + 1.6f * std::sin(a)});
         }
         // Leads from (11.8, 15.4) back towards the bottom. It stops at j = 6 of 7, since j = 7
         // would be (10, 17.2), the start of the path, which the outline closes to by itself.
         for (int j = 0; j <= 6; ++j) {
             const float a = pi / 2.0f * static_cast<float>(j) / 7.0f;
             p.push_back({10.0f + 1.8f * std::cos(a), 15.4f + 1.8f * std::sin(a)});
         }
         k.ol(p, 0.15f);
         k.dt(6.4f, 10.6f, 1.05f);
         k.dt(7.4f, 6.8f, 1.05f);
         k.dt(11.2f, 5.8f, 1.05f);
         k.dt(14.0f, 8.2f, 1.05f);
     }},
    {Icon::Drop,
     [](Ink& k) {
         std::vector<Vec2> p{{10.0f, 2.8f}};
         // Runs clockwise from about (14.3, 9.4) through the bottom to (5.7, 9.4). Joined to the
         // tip at (10, 2.8) at both ends, the straight closing edges become the sides of the drop.
         add_arc(p, 10.0f, 12.0f, 5.0f, -0.55f, pi + 0.55f, 12);
         k.ol(p, 0.45f);
     }},
};

// Transport and levels.
constexpr IconDefinition transport_icons[] = {
    {Icon::Play,
     [](Ink& k) {
         // The triangle's box is centred on x = 11.1, while its centre of area is at 9.4, since
         // most of a triangle's area lies near its upright side.
         k.fl({{6.0f, 3.9f}, {16.2f, 10.0f}, {6.0f, 16.1f}}, 1.15f);
     }},
    {Icon::Pause,
     [](Ink& k) {
         k.rf(5.0f, 4.0f, 8.6f, 16.0f, 1.2f);
         k.rf(11.4f, 4.0f, 15.0f, 16.0f, 1.2f);
     }},
    {Icon::Stop, [](Ink& k) { k.rf(5.0f, 5.0f, 15.0f, 15.0f, 2.2f); }},
    {Icon::Record,
     [](Ink& k) {
         k.dt(10.0f, 10.0f, 4.6f);
         k.ci(10.0f, 10.0f, 7.2f);
     }},
    {Icon::SkipToStart,
     [](Ink& k) {
         // The tip at x = 7 stays 2 units away from the bar at 5. SkipToEnd is the mirror image
         // about x = 10.
         k.fl({{15.0f, 4.5f}, {15.0f, 15.5f}, {7.0f, 10.0f}}, 0.9f);
         k.sg(5.0f, 4.5f, 5.0f, 15.5f);
     }},
    {Icon::SkipToEnd,
     [](Ink& k) {
         k.fl({{5.0f, 4.5f}, {13.0f, 10.0f}, {5.0f, 15.5f}}, 0.9f);
         k.sg(15.0f, 4.5f, 15.0f, 15.5f);
     }},
    {Icon::Rewind,
     [](Ink& k) {
         // Two triangles of 7.5 units each; the tip of the right one touches the back of the left
         // one at x = 10. FastForward mirrors them.
         k.fl({{10.0f, 5.0f}, {10.0f, 15.0f}, {2.5f, 10.0f}}, 0.8f);
         k.fl({{17.5f, 5.0f}, {17.5f, 15.0f}, {10.0f, 10.0f}}, 0.8f);
     }},
    {Icon::FastForward,
     [](Ink& k) {
         k.fl({{2.5f, 5.0f}, {10.0f, 10.0f}, {2.5f, 15.0f}}, 0.8f);
         k.fl({{10.0f, 5.0f}, {17.5f, 10.0f}, {10.0f, 15.0f}}, 0.8f);
     }},
    {Icon::Repeat, [](Ink& k) { k.repeat_arrows(); }},
    {Icon::RepeatOnce,
     [](Ink& k) {
         k.repeat_arrows();
         k.pl({{9.1f, 8.8f}, {10.3f, 7.9f}, {10.3f, 12.1f}}, 0.38f);
     }},
    {Icon::Shuffle,
     [](Ink& k) {
         // This line passes through the centre unbroken. The other one stops at (8.4, 11.9) and
         // goes on from (11.6, 8.1), so it seems to run beneath.
         k.pl({{3.2f, 6.2f}, {6.8f, 6.2f}, {13.2f, 13.8f}, {16.6f, 13.8f}}, 0.38f);
         k.pl({{14.2f, 11.4f}, {16.6f, 13.8f}, {14.2f, 16.2f}}, 0.38f);
         k.pl({{3.2f, 13.8f}, {6.8f, 13.8f}, {8.4f, 11.9f}}, 0.38f);
         k.pl({{11.6f, 8.1f}, {13.2f, 6.2f}, {16.6f, 6.2f}}, 0.38f);
         k.pl({{14.2f, 3.8f}, {16.6f, 6.2f}, {14.2f, 8.6f}}, 0.38f);
     }},
    {Icon::SlidersVertical,
     [](Ink& k) {
         k.sg(5.0f, 3.5f, 5.0f, 16.5f);
         k.sg(10.0f, 3.5f, 10.0f, 16.5f);
         k.sg(15.0f, 3.5f, 15.0f, 16.5f);
         // The knobs come after the rails so that they lie on top of them. SlidersHorizontal has
         // the same numbers with x and y exchanged.
         k.rf(3.2f, 10.2f, 6.8f, 12.8f, 0.8f);
         k.rf(8.2f, 5.2f, 11.8f, 7.8f, 0.8f);
         k.rf(13.2f, 12.2f, 16.8f, 14.8f, 0.8f);
     }},
    {Icon::SlidersHorizontal,
     [](Ink& k) {
         k.sg(3.5f, 5.0f, 16.5f, 5.0f);
         k.sg(3.5f, 10.0f, 16.5f, 10.0f);
         k.sg(3.5f, 15.0f, 16.5f, 15.0f);
         k.rf(10.2f, 3.2f, 12.8f, 6.8f, 0.8f);
         k.rf(5.2f, 8.2f, 7.8f, 11.8f, 0.8f);
         k.rf(12.2f, 13.2f, 14.8f, 16.8f, 0.8f);
     }},
    {Icon::Waveform,
     [](Ink& k) {
         // The two arrays are read in pairs and the loop counts to 6, so a new bar needs an entry
         // in both and a higher count. Bars reach equally above and below y = 10: the third goes
         // from 3.5 to 16.5.
         const float xs[] = {3.0f, 5.6f, 8.2f, 10.8f, 13.4f, 16.0f};
         const float hs[] = {1.5f, 4.0f, 6.5f, 3.0f, 5.0f, 1.5f};
         for (int i = 0; i < 6; ++i)
             k.sg(xs[i], 10.0f - hs[i], xs[i], 10.0f + hs[i]);
     }},
    {Icon::LevelBars,
     [](Ink& k) {
         // The four bars stand on one base at 16.5 and grow to the right, with heights of 4.5,
         // 7.5, 10.5 and 13.
         k.sg(4.5f, 16.5f, 4.5f, 12.0f);
         k.sg(8.2f, 16.5f, 8.2f, 9.0f);
         k.sg(11.8f, 16.5f, 11.8f, 6.0f);
         k.sg(15.5f, 16.5f, 15.5f, 3.5f);
     }},
};

// Music, instruments and audio gear.
constexpr IconDefinition instrument_icons[] = {
    {Icon::BeamedNotes,
     [](Ink& k) {
         k.pl({{8.0f, 14.0f}, {8.0f, 4.2f}, {16.0f, 3.0f}, {16.0f, 13.0f}}, 0.38f);
         // The second beam lies 3 below the first at both stems, so it keeps the same slope.
         k.sg(8.0f, 7.2f, 16.0f, 6.0f, 1.42f);
         // The head ends at 5.6 + 2.3 = 7.9, against the stem at x = 8. The other head stands the
         // same way to the stem at 16.
         k.dt(5.6f, 14.5f, 2.3f);
         k.dt(13.6f, 13.5f, 2.3f);
     }},
    {Icon::SpeakerTwoWaves,
     [](Ink& k) {
         k.speaker();
         // Both waves share the centre (11.5, 10), half a unit right of the cone, and open 0.8
         // radians above and below. With radii 3 and 5.3 they reach x = 14.5 and 16.8.
         k.arc(8, 11.5f, 10.0f, 3.0f, -0.8f, 0.8f);
         k.arc(10, 11.5f, 10.0f, 5.3f, -0.8f, 0.8f);
     }},
    {Icon::SpeakerOneWave,
     [](Ink& k) {
         k.speaker();
         k.arc(8, 11.5f, 10.0f, 3.0f, -0.8f, 0.8f);
     }},
    {Icon::SpeakerCrossed,
     [](Ink& k) {
         k.speaker();
         k.sg(13.5f, 7.8f, 17.5f, 12.2f);
         k.sg(17.5f, 7.8f, 13.5f, 12.2f);
     }},
    {Icon::Microphone, [](Ink& k) { k.microphone(); }},
    {Icon::MicrophoneStruckThrough,
     [](Ink& k) {
         k.microphone();
         k.strike();
     }},
    {Icon::Headphones,
     [](Ink& k) {
         // The band ends at (3.4, 10.2) and (16.6, 10.2), exactly where the two side lines start;
         // these also form the outer sides of the ear pads.
         k.arc(14, 10.0f, 10.2f, 6.6f, pi, 2.0f * pi);
         k.sg(3.4f, 10.2f, 3.4f, 14.0f, 1.42f);
         k.sg(16.6f, 10.2f, 16.6f, 14.0f, 1.42f);
         k.rc(3.4f, 10.8f, 6.4f, 16.0f, 1.4f);
         k.rc(13.6f, 10.8f, 16.6f, 16.0f, 1.4f);
     }},
    {Icon::LoudspeakerCabinet,
     [](Ink& k) {
         k.ri(4.0f, 2.5f, 16.0f, 17.5f, 1.8f);
         k.ci(10.0f, 12.2f, 3.0f);
         k.dt(10.0f, 6.2f, 1.2f);
     }},
    {Icon::PianoKeys,
     [](Ink& k) {
         k.ri(2.5f, 3.5f, 17.5f, 16.5f, 1.2f);
         // The key lines start at y = 11, where the filled keys end, and those are centred on the
         // lines at 7.5 and 12.5. Their left and right edges lie 1.3 to either side.
         k.sg(7.5f, 11.0f, 7.5f, 16.0f);
         k.sg(12.5f, 11.0f, 12.5f, 16.0f);
         k.rf(6.2f, 4.0f, 8.8f, 11.0f, 0.4f);
         k.rf(11.2f, 4.0f, 13.8f, 11.0f, 0.4f);
     }},
    {Icon::Metronome,
     [](Ink& k) {
         k.ol({{7.5f, 3.0f}, {12.5f, 3.0f}, {15.5f, 17.0f}, {4.5f, 17.0f}});
         k.sg(10.0f, 13.0f, 14.5f, 5.5f);
         k.sg(6.0f, 13.0f, 14.0f, 13.0f);
     }},
    {Icon::TuningFork,
     [](Ink& k) {
         k.pl({{7.0f, 3.0f}, {7.0f, 9.5f}, {13.0f, 9.5f}, {13.0f, 3.0f}}, 1.6f);
         k.sg(10.0f, 9.5f, 10.0f, 17.0f);
     }},
    {Icon::FivePinConnector,
     [](Ink& k) {
         k.ring();
         for (int i = 0; i < 5; ++i) {
             // Starts at the top with -pi / 2 and goes round in steps of 72 degrees; the first pin
             // is at (10, 5.8).
             const float a = -pi / 2.0f + 2.0f * pi * static_cast<float>(i) / 5.0f;
             k.dt(10.0f + 4.2f * std::cos(a), 10.0f + 4.2f * std::sin(a), 1.0f);
         }
     }},
    {Icon::JackCable,
     [](Ink& k) {
         k.sg(3.0f, 17.0f, 8.5f, 11.5f);
         k.ol({{8.0f, 10.0f}, {10.0f, 12.0f}, {15.0f, 7.0f}, {13.0f, 5.0f}});
         k.sg(14.0f, 6.0f, 17.0f, 3.0f);
     }},
    {Icon::VideoCamera,
     [](Ink& k) {
         k.ri(2.5f, 5.5f, 13.0f, 14.5f, 1.8f);
         // Shares the edge x = 13 with the body, and widens from 2.4 to 7.6 units towards the
         // right.
         k.ol({{13.0f, 8.8f}, {17.5f, 6.2f}, {17.5f, 13.8f}, {13.0f, 11.2f}});
     }},
    {Icon::PhotoCamera,
     [](Ink& k) {
         k.ol({{2.5f, 6.0f},
               {6.5f, 6.0f},
               {8.0f, 4.0f},
               {12.0f, 4.0f},
               {13.5f, 6.0f},
               {17.5f, 6.0f},
               {17.5f, 16.0f},
               {2.5f, 16.0f}});
         k.ci(10.0f, 10.8f, 3.2f);
     }},
};

// Status, answers and safety.
constexpr IconDefinition status_icons[] = {
    {Icon::CheckMark,
     [](Ink& k) {
         k.pl({{4.0f, 10.2f}, {8.0f, 14.2f}, {16.0f, 6.0f}}, 0.38f);
     }},
    {Icon::CheckCircle,
     [](Ink& k) {
         k.ring();
         // Smaller than the plain CheckMark so that it stays clear of the ring.
         k.pl({{6.6f, 10.2f}, {9.0f, 12.6f}, {13.6f, 7.8f}});
     }},
    {Icon::CrossCircle,
     [](Ink& k) {
         k.ring();
         k.sg(7.4f, 7.4f, 12.6f, 12.6f);
         k.sg(12.6f, 7.4f, 7.4f, 12.6f);
     }},
    {Icon::MinusCircle,
     [](Ink& k) {
         k.ring();
         k.sg(6.5f, 10.0f, 13.5f, 10.0f);
     }},
    {Icon::PlusCircle,
     [](Ink& k) {
         k.ring();
         k.sg(6.5f, 10.0f, 13.5f, 10.0f);
         k.sg(10.0f, 6.5f, 10.0f, 13.5f);
     }},
    {Icon::InfoCircle,
     [](Ink& k) {
         k.ring();
         k.sg(10.0f, 9.0f, 10.0f, 14.0f);
         // This dot radius of 0.92 is shared with the exclamation marks and the question mark;
         // change them together.
         k.dt(10.0f, 6.2f, 0.92f);
     }},
    {Icon::ExclamationCircle,
     [](Ink& k) {
         k.ring();
         k.sg(10.0f, 5.8f, 10.0f, 11.0f);
         k.dt(10.0f, 14.0f, 0.92f);
     }},
    {Icon::QuestionCircle,
     [](Ink& k) {
         k.ci(10.0f, 10.0f, 7.2f);
         std::vector<Vec2> p;
         // The hook of the question mark is two curves meeting at (12.2, 7.8), and the second
         // skips that point. The path stays open, so nothing is removed at the end; it stops at
         // (10, 11.4), above the dot.
         add_bezier(p, {7.8f, 7.7f}, {7.9f, 5.2f}, {12.3f, 5.2f}, {12.2f, 7.8f}, 11);
         add_bezier(p, {12.2f, 7.8f}, {12.1f, 9.5f}, {10.0f, 9.6f}, {10.0f, 11.4f}, 10, true);
         k.pl(p, 0.15f);
         k.dt(10.0f, 14.0f, 0.92f);
     }},
    {Icon::WarningTriangle,
     [](Ink& k) {
         k.ol({{10.0f, 3.0f}, {17.5f, 16.5f}, {2.5f, 16.5f}}, 1.0f);
         k.sg(10.0f, 8.0f, 10.0f, 12.0f);
         k.dt(10.0f, 14.3f, 0.92f);
     }},
    {Icon::Prohibited,
     [](Ink& k) {
         k.ring();
         // Reaches 5.1 from the centre both ways, a distance of about 7.21, so its ends lie on the
         // ring of radius 7.2. Ink::strike would stick out beyond it.
         k.sg(4.9f, 4.9f, 15.1f, 15.1f);
     }},
    {Icon::Eye, [](Ink& k) { k.eye(); }},
    {Icon::EyeStruckThrough,
     [](Ink& k) {
         k.eye();
         k.strike();
     }},
    {Icon::PadlockClosed,
     [](Ink& k) {
         k.padlock_body();
         // The right leg, from the shackle's end at (13.5, 7) to the body. This one stroke is the
         // difference from PadlockOpen.
         k.sg(13.5f, 7.0f, 13.5f, 9.0f);
     }},
    {Icon::PadlockOpen, [](Ink& k) { k.padlock_body(); }},
    {Icon::Shield, [](Ink& k) { k.shield(); }},
    {Icon::ShieldCheck,
     [](Ink& k) {
         k.shield();
         k.pl({{7.0f, 10.0f}, {9.2f, 12.2f}, {13.0f, 8.2f}});
     }},
    {Icon::ShieldExclamation,
     [](Ink& k) {
         k.shield();
         k.sg(10.0f, 6.5f, 10.0f, 11.0f);
         k.dt(10.0f, 13.6f, 0.92f);
     }},
    {Icon::Key,
     [](Ink& k) {
         k.ci(6.5f, 13.5f, 3.5f);
         // The shaft starts about 3.54 from the bow's centre, on its circle of 3.5. It follows x +
         // y = 20, and both teeth start on that line: (14, 6) and (12, 8).
         k.sg(9.0f, 11.0f, 16.5f, 3.5f);
         k.sg(14.0f, 6.0f, 16.0f, 8.0f);
         k.sg(12.0f, 8.0f, 13.5f, 9.5f);
     }},
    {Icon::Fingerprint,
     [](Ink& k) {
         // Three arcs about one centre, 2.2 apart in radius. Their ends differ, so the gaps at the
         // bottom do not line up.
         k.arc(14, 10.0f, 11.0f, 6.8f, pi + 0.3f, 2.0f * pi - 0.3f);
         k.arc(12, 10.0f, 11.0f, 4.6f, pi, 2.0f * pi + 0.5f);
         k.arc(8, 10.0f, 11.0f, 2.4f, pi - 0.3f, 2.0f * pi);
         k.sg(10.0f, 11.0f, 10.0f, 16.0f);
     }},
    {Icon::RosetteCheck,
     [](Ink& k) {
         std::vector<Vec2> p;
         // Sixteen points alternate between radius 6.8 and 5.6, which gives eight bumps. The count
         // must stay even, or two points of the same radius would meet where the outline closes.
         for (int i = 0; i < 16; ++i) {
             const float a = 2.0f * pi * static_cast<float>(i) / 16.0f;
             const float r = i % 2 == 0 ? 6.8f : 5.6f;
             p.push_back({10.0f + r * std::cos(a), 10.0f + r * std::sin(a)});
         }
         k.ol(p, 0.3f);
         k.pl({{7.4f, 10.2f}, {9.2f, 12.0f}, {12.6f, 8.4f}});
     }},
    {Icon::Spinner,
     [](Ink& k) {
         // Eight equal spokes, 45 degrees apart, from radius 3.2 to 7. The drawing is still; it
         // has no input for time or phase.
         for (int i = 0; i < 8; ++i) {
             const float a = 2.0f * pi * static_cast<float>(i) / 8.0f;
             k.sg(10.0f + 3.2f * std::cos(a), 10.0f + 3.2f * std::sin(a),
                  10.0f + 7.0f * std::cos(a), 10.0f + 7.0f * std::sin(a));
         }
     }},
    {Icon::Hourglass,
     [](Ink& k) {
         k.sg(4.5f, 3.0f, 15.5f, 3.0f);
         k.sg(4.5f, 17.0f, 15.5f, 17.0f);
         // The two triangles share the point (10, 10) and have their wide sides on the lines at y
         // = 3 and 17.
         k.ol({{6.0f, 3.0f}, {14.0f, 3.0f}, {10.0f, 10.0f}}, 0.6f);
         k.ol({{10.0f, 10.0f}, {14.0f, 17.0f}, {6.0f, 17.0f}}, 0.6f);
     }},
};

// Code and version control.
constexpr IconDefinition code_icons[] = {
    {Icon::CommandKey,
     [](Ink& k) {
         for (Vec2 p : {Vec2{6.0f, 6.0f}, {14.0f, 6.0f}, {6.0f, 14.0f}, {14.0f, 14.0f}})
             k.ci(p.x, p.y, 2.2f);
         // The lines touch the loops at their inner sides: 6 + 2.2 = 8.2 and 14 - 2.2 = 11.8. A
         // change of the loop radius moves all four lines.
         k.sg(8.2f, 6.0f, 8.2f, 14.0f);
         k.sg(11.8f, 6.0f, 11.8f, 14.0f);
         k.sg(6.0f, 8.2f, 14.0f, 8.2f);
         k.sg(6.0f, 11.8f, 14.0f, 11.8f);
     }},
    {Icon::TerminalPrompt,
     [](Ink& k) {
         k.panel();
         k.pl({{6.0f, 7.5f}, {8.8f, 10.0f}, {6.0f, 12.5f}});
         k.sg(10.5f, 12.8f, 14.0f, 12.8f);
     }},
    {Icon::CodeSlashes,
     [](Ink& k) {
         k.pl({{6.5f, 5.5f}, {2.5f, 10.0f}, {6.5f, 14.5f}});
         k.pl({{13.5f, 5.5f}, {17.5f, 10.0f}, {13.5f, 14.5f}});
         k.sg(11.5f, 4.0f, 8.5f, 16.0f);
     }},
    {Icon::Braces,
     [](Ink& k) {
         // The right brace below is this one mirrored about x = 10, so 8 becomes 12 and 3.5
         // becomes 16.5. Edit the points of both together.
         k.pl({{8.0f, 3.0f},
               {6.5f, 3.0f},
               {5.5f, 4.0f},
               {5.5f, 8.5f},
               {3.5f, 10.0f},
               {5.5f, 11.5f},
               {5.5f, 16.0f},
               {6.5f, 17.0f},
               {8.0f, 17.0f}},
              0.6f);
         k.pl({{12.0f, 3.0f},
               {13.5f, 3.0f},
               {14.5f, 4.0f},
               {14.5f, 8.5f},
               {16.5f, 10.0f},
               {14.5f, 11.5f},
               {14.5f, 16.0f},
               {13.5f, 17.0f},
               {12.0f, 17.0f}},
              0.6f);
     }},
    {Icon::SquareBrackets,
     [](Ink& k) {
         k.pl({{7.5f, 3.0f}, {4.5f, 3.0f}, {4.5f, 17.0f}, {7.5f, 17.0f}});
         k.pl({{12.5f, 3.0f}, {15.5f, 3.0f}, {15.5f, 17.0f}, {12.5f, 17.0f}});
     }},
    {Icon::Beetle,
     [](Ink& k) {
         k.ell(16, 10.0f, 11.5f, 4.5f, 5.5f);
         k.sg(10.0f, 7.0f, 10.0f, 16.5f);
         // The upper half circle of the head, from y = 5.8 up to 3.3; the body begins at 11.5 -
         // 5.5 = 6.
         k.arc(8, 10.0f, 5.8f, 2.5f, pi, 2.0f * pi);
         // The legs start at x = 5.5 and 14.5, the body's widest extent of 10 ± 4.5. The lines on
         // the two sides mirror each other.
         k.sg(5.5f, 9.0f, 2.5f, 7.5f);
         k.sg(5.5f, 12.0f, 2.5f, 12.0f);
         k.sg(5.5f, 15.0f, 2.5f, 16.5f);
         k.sg(14.5f, 9.0f, 17.5f, 7.5f);
         k.sg(14.5f, 12.0f, 17.5f, 12.0f);
         k.sg(14.5f, 15.0f, 17.5f, 16.5f);
     }},
    {Icon::HierarchyTree,
     [](Ink& k) {
         k.rc(7.5f, 2.5f, 12.5f, 6.5f, 1.0f);
         k.rc(2.5f, 13.5f, 7.5f, 17.5f, 1.0f);
         k.rc(12.5f, 13.5f, 17.5f, 17.5f, 1.0f);
         k.sg(10.0f, 6.5f, 10.0f, 10.0f);
         // One path joins the top centres of both lower boxes at x = 5 and 15. Its level part at y
         // = 10 is where the stem from the upper box ends.
         k.pl({{5.0f, 13.5f}, {5.0f, 10.0f}, {15.0f, 10.0f}, {15.0f, 13.5f}}, 0.6f);
     }},
    {Icon::Branch,
     [](Ink& k) {
         k.ci(6.0f, 4.5f, 1.8f);
         k.ci(6.0f, 15.5f, 1.8f);
         k.ci(14.0f, 6.5f, 1.8f);
         // Lines stop on the circles and do not enter them: 4.5 + 1.8 = 6.3 and 15.5 - 1.8 = 13.7.
         k.sg(6.0f, 6.3f, 6.0f, 13.7f);
         // Both controls stand straight below or above their ends, so the curve leaves (14, 8.3)
         // and reaches (6, 13.7) upright. Merge uses the same device from the upper left to the
         // lower right.
         k.bez(10, 14.0f, 8.3f, 14.0f, 11.5f, 6.0f, 11.5f, 6.0f, 13.7f);
     }},
    {Icon::Commit,
     [](Ink& k) {
         k.ci(10.0f, 10.0f, 3.0f);
         k.sg(2.5f, 10.0f, 7.0f, 10.0f);
         k.sg(13.0f, 10.0f, 17.5f, 10.0f);
     }},
    {Icon::Merge,
     [](Ink& k) {
         k.ci(6.0f, 4.5f, 1.8f);
         k.ci(6.0f, 15.5f, 1.8f);
         k.ci(14.0f, 15.5f, 1.8f);
         k.sg(6.0f, 6.3f, 6.0f, 13.7f);
         k.bez(10, 6.0f, 6.3f, 6.0f, 11.0f, 14.0f, 9.0f, 14.0f, 13.7f);
     }},
    {Icon::BinaryDigits,
     [](Ink& k) {
         // A one and a zero in the upper row, a zero and a one in the lower.
         k.sg(5.5f, 3.5f, 5.5f, 8.5f);
         k.ell(12, 12.5f, 6.0f, 2.2f, 2.6f);
         k.ell(12, 6.5f, 14.0f, 2.2f, 2.6f);
         k.sg(12.5f, 11.5f, 12.5f, 16.5f);
     }},
    {Icon::QrCode,
     [](Ink& k) {
         k.ri(2.5f, 2.5f, 8.0f, 8.0f, 1.0f);
         k.ri(12.0f, 2.5f, 17.5f, 8.0f, 1.0f);
         k.ri(2.5f, 12.0f, 8.0f, 17.5f, 1.0f);
         k.rf(12.0f, 12.0f, 14.2f, 14.2f, 0.3f);
         k.rf(15.3f, 15.3f, 17.5f, 17.5f, 0.3f);
         k.rf(15.3f, 12.0f, 17.5f, 14.2f, 0.3f);
     }},
    {Icon::LinkedRings,
     [](Ink& k) {
         // The centres lie 6 or about 5.8 apart, less than twice the radius of 3.8, so any two of
         // the rings overlap.
         k.ci(7.0f, 8.0f, 3.8f);
         k.ci(13.0f, 8.0f, 3.8f);
         k.ci(10.0f, 13.0f, 3.8f);
     }},
};

// Devices, connections and power.
constexpr IconDefinition device_icons[] = {
    {Icon::ProcessorChip,
     [](Ink& k) {
         k.ri(5.0f, 5.0f, 15.0f, 15.0f, 1.5f);
         k.rc(8.0f, 8.0f, 12.0f, 12.0f, 0.5f);
         // v serves as x for the leads above and below and as y for those at the sides, so two
         // values give eight leads.
         for (float v : {8.0f, 12.0f}) {
             k.sg(v, 2.5f, v, 5.0f);
             k.sg(v, 15.0f, v, 17.5f);
             k.sg(2.5f, v, 5.0f, v);
             k.sg(15.0f, v, 17.5f, v);
         }
     }},
    {Icon::MemoryModule,
     [](Ink& k) {
         k.ri(2.5f, 6.0f, 17.5f, 13.0f, 1.0f);
         k.rf(5.0f, 8.0f, 7.0f, 10.5f, 0.3f);
         k.rf(9.0f, 8.0f, 11.0f, 10.5f, 0.3f);
         k.rf(13.0f, 8.0f, 15.0f, 10.5f, 0.3f);
         for (float x : {4.5f, 7.5f, 10.0f, 12.5f, 15.5f})
             k.sg(x, 13.0f, x, 15.0f);
     }},
    {Icon::DiskDrive,
     [](Ink& k) {
         k.ri(2.5f, 6.0f, 17.5f, 14.0f, 1.8f);
         k.dt(14.0f, 10.0f, 1.0f);
         k.sg(5.5f, 10.0f, 10.0f, 10.0f);
     }},
    {Icon::Database,
     [](Ink& k) {
         k.ell(24, 10.0f, 5.0f, 6.5f, 2.2f);
         k.sg(3.5f, 5.0f, 3.5f, 15.0f);
         k.sg(16.5f, 5.0f, 16.5f, 15.0f);
         // The front half of an ellipse, since angles from 0 to pi lie below the centre. The top
         // is drawn whole; the base and the band at y = 10 leave out their hidden back halves. The
         // side lines stand at 10 ± 6.5, on the ends of these arcs.
         k.earc(12, 10.0f, 15.0f, 6.5f, 2.2f, 0.0f, pi);
         k.earc(12, 10.0f, 10.0f, 6.5f, 2.2f, 0.0f, pi);
     }},
    {Icon::ServerRack,
     [](Ink& k) {
         k.ri(3.0f, 3.0f, 17.0f, 9.0f, 1.5f);
         k.ri(3.0f, 11.0f, 17.0f, 17.0f, 1.5f);
         k.dt(6.0f, 6.0f, 0.9f);
         k.dt(6.0f, 14.0f, 0.9f);
         k.sg(10.0f, 6.0f, 14.0f, 6.0f);
         k.sg(10.0f, 14.0f, 14.0f, 14.0f);
     }},
    {Icon::Monitor,
     [](Ink& k) {
         k.ri(2.5f, 3.0f, 17.5f, 13.5f, 1.8f);
         k.sg(10.0f, 13.5f, 10.0f, 16.5f);
         k.sg(6.5f, 16.8f, 13.5f, 16.8f);
     }},
    {Icon::Laptop,
     [](Ink& k) {
         k.ri(4.0f, 4.0f, 16.0f, 12.5f, 1.5f);
         k.sg(2.5f, 15.5f, 17.5f, 15.5f);
         // Slanted lines from the screen's lower corners to the ends of the base, so both depend
         // on the corners of the screen.
         k.sg(4.0f, 12.5f, 2.5f, 15.5f);
         k.sg(16.0f, 12.5f, 17.5f, 15.5f);
     }},
    {Icon::Phone,
     [](Ink& k) {
         k.ri(6.0f, 2.5f, 14.0f, 17.5f, 2.0f);
         k.sg(9.0f, 15.0f, 11.0f, 15.0f);
     }},
    {Icon::Keyboard,
     [](Ink& k) {
         k.ri(2.0f, 5.0f, 18.0f, 15.0f, 1.5f);
         for (float y : {8.0f, 10.5f})
             for (float x : {5.0f, 8.0f, 11.0f, 15.0f})
                 k.dt(x, y, 0.75f);
         k.sg(6.5f, 12.8f, 13.5f, 12.8f);
     }},
    {Icon::Printer,
     [](Ink& k) {
         k.pl({{5.5f, 7.0f}, {5.5f, 3.0f}, {14.5f, 3.0f}, {14.5f, 7.0f}}, 0.6f);
         k.ri(2.5f, 7.0f, 17.5f, 14.0f, 1.5f);
         // The sheet crosses the printer's lower edge at 14, from 11.5 to 17, and is drawn over
         // the body without hiding it.
         k.ri(5.5f, 11.5f, 14.5f, 17.0f, 0.8f);
         k.dt(14.6f, 9.6f, 0.7f);
     }},
    {Icon::UsbTrident,
     [](Ink& k) {
         k.sg(10.0f, 16.0f, 10.0f, 4.0f);
         k.pl({{8.0f, 5.5f}, {10.0f, 3.0f}, {12.0f, 5.5f}});
         // The side arms leave the stem at different heights, 13 and 11.5, and end under a dot on
         // the left and a small square on the right.
         k.pl({{10.0f, 13.0f}, {5.5f, 10.0f}, {5.5f, 7.5f}}, 0.6f);
         k.pl({{10.0f, 11.5f}, {14.5f, 9.0f}, {14.5f, 7.5f}}, 0.6f);
         k.dt(5.5f, 7.0f, 1.1f);
         k.rf(13.5f, 5.8f, 15.5f, 7.8f, 0.2f);
         k.dt(10.0f, 16.0f, 1.4f);
     }},
    {Icon::PowerPlug,
     [](Ink& k) {
         k.ol({{5.0f, 7.0f}, {15.0f, 7.0f}, {14.0f, 11.0f}, {10.0f, 14.0f}, {6.0f, 11.0f}}, 0.8f);
         k.sg(7.5f, 3.0f, 7.5f, 7.0f);
         k.sg(12.5f, 3.0f, 12.5f, 7.0f);
         k.sg(10.0f, 14.0f, 10.0f, 17.5f);
     }},
    {Icon::CableWithConnectors,
     [](Ink& k) {
         k.rc(2.5f, 3.0f, 7.0f, 8.0f, 1.0f);
         k.rc(13.0f, 12.0f, 17.5f, 17.0f, 1.0f);
         // Leaves the first plug downwards at (4.75, 8) and enters the second from above at
         // (15.25, 12), both the middle of a plug's edge. The curve is symmetric and passes
         // through (10, 10).
         k.bez(12, 4.75f, 8.0f, 4.75f, 14.0f, 15.25f, 6.0f, 15.25f, 12.0f);
     }},
    {Icon::Wireless, [](Ink& k) { k.wifi(); }},
    {Icon::WirelessStruckThrough,
     [](Ink& k) {
         k.wifi();
         k.strike();
     }},
    {Icon::BroadcastWaves,
     [](Ink& k) {
         k.dt(10.0f, 10.0f, 1.6f);
         // The waves come in pairs, about angle 0 on the right and about pi on the left, each
         // opening 0.7 radians to both sides.
         k.arc(8, 10.0f, 10.0f, 4.0f, -0.7f, 0.7f);
         k.arc(8, 10.0f, 10.0f, 4.0f, pi - 0.7f, pi + 0.7f);
         k.arc(10, 10.0f, 10.0f, 7.2f, -0.7f, 0.7f);
         k.arc(10, 10.0f, 10.0f, 7.2f, pi - 0.7f, pi + 0.7f);
     }},
    {Icon::Cloud, [](Ink& k) { k.cloud(); }},
    {Icon::CloudArrowUp,
     [](Ink& k) {
         k.cloud();
         k.sg(10.0f, 14.0f, 10.0f, 9.0f);
         k.pl({{8.0f, 11.0f}, {10.0f, 9.0f}, {12.0f, 11.0f}});
     }},
    {Icon::CloudArrowDown,
     [](Ink& k) {
         k.cloud();
         k.sg(10.0f, 9.0f, 10.0f, 14.0f);
         k.pl({{8.0f, 12.0f}, {10.0f, 14.0f}, {12.0f, 12.0f}});
     }},
    {Icon::LightningBolt,
     [](Ink& k) {
         // The bolt is the same after half a turn about (10, 10): (11.5, 2.5) answers (8.5, 17.5)
         // and (4.5, 11.5) answers (15.5, 8.5). Move points in such pairs.
         k.ol({{11.5f, 2.5f},
               {4.5f, 11.5f},
               {9.5f, 11.5f},
               {8.5f, 17.5f},
               {15.5f, 8.5f},
               {10.5f, 8.5f}});
     }},
    {Icon::PowerSymbol,
     [](Ink& k) {
         // Runs clockwise from the upper right round the bottom to the upper left. The gap left
         // open is about 1.2 radians wide and centred on straight up, where the line comes
         // through.
         k.arc(16, 10.0f, 10.5f, 6.3f, -0.97f, 4.11f);
         k.sg(10.0f, 3.0f, 10.0f, 10.0f);
     }},
    {Icon::Battery,
     [](Ink& k) {
         k.ri(2.5f, 6.0f, 16.0f, 14.0f, 1.5f);
         k.sg(17.5f, 8.5f, 17.5f, 11.5f);
         // A fixed partial charge: the filled part is 5.5 units wide, and the drawing takes no
         // level.
         k.rf(4.5f, 8.0f, 10.0f, 12.0f, 0.5f);
     }},
};

// Charts, money and goods.
constexpr IconDefinition chart_icons[] = {
    {Icon::PulseLine,
     [](Ink& k) {
         k.pl({{2.5f, 10.0f},
               {6.0f, 10.0f},
               {8.0f, 5.0f},
               {11.0f, 15.0f},
               {13.0f, 10.0f},
               {17.5f, 10.0f}});
     }},
    {Icon::TrendUp,
     [](Ink& k) {
         k.pl({{2.5f, 15.0f}, {7.5f, 10.0f}, {10.5f, 13.0f}, {17.0f, 6.5f}});
         k.pl({{12.5f, 6.5f}, {17.0f, 6.5f}, {17.0f, 11.0f}});
     }},
    {Icon::TrendDown,
     [](Ink& k) {
         // TrendUp mirrored about y = 10: 15 becomes 5, 13 becomes 7 and the tip at 6.5 becomes
         // 13.5.
         k.pl({{2.5f, 5.0f}, {7.5f, 10.0f}, {10.5f, 7.0f}, {17.0f, 13.5f}});
         k.pl({{12.5f, 13.5f}, {17.0f, 13.5f}, {17.0f, 9.0f}});
     }},
    {Icon::BarChart,
     [](Ink& k) {
         // Three bars of 3.5 with gaps of 1.75 between them fill the width from 3 to 17 and stand
         // on one base at 17.
         k.ri(3.0f, 10.0f, 6.5f, 17.0f, 0.6f);
         k.ri(8.25f, 5.0f, 11.75f, 17.0f, 0.6f);
         k.ri(13.5f, 8.0f, 17.0f, 17.0f, 0.6f);
     }},
    {Icon::LineChart,
     [](Ink& k) {
         k.pl({{3.0f, 3.0f}, {3.0f, 17.0f}, {17.0f, 17.0f}});
         k.pl({{5.5f, 13.5f}, {9.0f, 9.5f}, {12.0f, 12.0f}, {16.5f, 6.0f}});
     }},
    {Icon::PieChart,
     [](Ink& k) {
         k.ring();
         k.sg(10.0f, 10.0f, 10.0f, 2.8f);
         // Ends about 7.17 from the centre, on the ring. With the upright line above it marks off
         // a slice of about 120 degrees, a third of the pie.
         k.sg(10.0f, 10.0f, 16.2f, 13.6f);
     }},
    {Icon::Gauge,
     [](Ink& k) {
         k.arc(16, 10.0f, 12.5f, 7.0f, pi, 2.0f * pi);
         k.sg(10.0f, 12.5f, 13.5f, 7.5f);
         k.dt(10.0f, 12.5f, 1.2f);
     }},
    {Icon::Percent,
     [](Ink& k) {
         k.sg(15.0f, 4.0f, 5.0f, 16.0f);
         k.ci(6.0f, 6.0f, 2.0f);
         k.ci(14.0f, 14.0f, 2.0f);
     }},
    {Icon::Dollar,
     [](Ink& k) {
         // The S is three curves laid end to end: one ends where the next starts, at (6.5, 8) and
         // (13.6, 12.5). They are separate strokes, so a shared end has to be changed in both
         // lines.
         k.bez(12, 14.0f, 6.2f, 12.5f, 4.2f, 6.0f, 4.6f, 6.5f, 8.0f);
         k.bez(12, 6.5f, 8.0f, 7.2f, 10.5f, 14.0f, 9.2f, 13.6f, 12.5f);
         k.bez(12, 13.6f, 12.5f, 13.4f, 15.6f, 8.0f, 16.0f, 6.0f, 13.8f);
         k.sg(10.0f, 2.5f, 10.0f, 17.5f);
     }},
    {Icon::CoinStacks,
     [](Ink& k) {
         k.ell(16, 7.5f, 5.0f, 4.5f, 1.8f);
         // Lower coins show only their front halves, 3 units apart, as in Database. The side lines
         // stand at 7.5 ± 4.5.
         k.earc(10, 7.5f, 8.0f, 4.5f, 1.8f, 0.0f, pi);
         k.earc(10, 7.5f, 11.0f, 4.5f, 1.8f, 0.0f, pi);
         k.sg(3.0f, 5.0f, 3.0f, 11.0f);
         k.sg(12.0f, 5.0f, 12.0f, 11.0f);
         k.ell(16, 12.5f, 12.0f, 4.5f, 1.8f);
         k.earc(10, 12.5f, 15.0f, 4.5f, 1.8f, 0.0f, pi);
         k.sg(8.0f, 12.0f, 8.0f, 15.0f);
         k.sg(17.0f, 12.0f, 17.0f, 15.0f);
     }},
    {Icon::Card,
     [](Ink& k) {
         k.ri(2.5f, 4.5f, 17.5f, 15.5f, 1.8f);
         k.sg(3.0f, 8.0f, 17.0f, 8.0f);
         k.sg(5.5f, 12.5f, 8.5f, 12.5f);
     }},
    {Icon::Receipt,
     [](Ink& k) {
         // The torn edge alternates between 17 and 15.8 in steps of 2.2 from right to left, and
         // ends on the left side at x = 4.5.
         k.ol({{4.5f, 2.8f},
               {15.5f, 2.8f},
               {15.5f, 17.0f},
               {13.3f, 15.8f},
               {11.1f, 17.0f},
               {8.9f, 15.8f},
               {6.7f, 17.0f},
               {4.5f, 15.8f}},
              0.3f);
         k.sg(7.5f, 6.5f, 12.5f, 6.5f);
         k.sg(7.5f, 9.5f, 12.5f, 9.5f);
         k.sg(7.5f, 12.5f, 10.5f, 12.5f);
     }},
    {Icon::Wallet,
     [](Ink& k) {
         k.ri(2.5f, 5.0f, 17.5f, 16.5f, 1.8f);
         k.pl({{4.0f, 5.0f}, {13.0f, 2.8f}, {14.0f, 5.0f}});
         k.rc(11.5f, 9.0f, 17.5f, 12.5f, 1.0f);
         k.dt(13.8f, 10.75f, 0.8f);
     }},
    {Icon::Calculator,
     [](Ink& k) {
         k.ri(4.0f, 2.5f, 16.0f, 17.5f, 1.8f);
         k.rc(6.5f, 5.0f, 13.5f, 8.0f, 0.5f);
         for (float y : {11.0f, 14.5f})
             for (float x : {7.5f, 10.0f, 12.5f})
                 k.dt(x, y, 0.8f);
     }},
    {Icon::BalanceScale,
     [](Ink& k) {
         k.sg(10.0f, 3.0f, 10.0f, 16.5f);
         k.sg(6.0f, 16.5f, 14.0f, 16.5f);
         k.sg(4.0f, 5.5f, 16.0f, 5.5f);
         // The pans are lower half circles with ends at 4 ± 2.2 and 16 ± 2.2, which is where the
         // four slanted lines from the beam arrive.
         k.arc(8, 4.0f, 10.5f, 2.2f, 0.0f, pi);
         k.arc(8, 16.0f, 10.5f, 2.2f, 0.0f, pi);
         k.sg(4.0f, 5.5f, 1.8f, 10.5f);
         k.sg(4.0f, 5.5f, 6.2f, 10.5f);
         k.sg(16.0f, 5.5f, 13.8f, 10.5f);
         k.sg(16.0f, 5.5f, 18.2f, 10.5f);
     }},
    {Icon::Toolbox,
     [](Ink& k) {
         k.ri(2.5f, 7.0f, 17.5f, 16.5f, 1.8f);
         k.pl({{7.0f, 7.0f}, {7.0f, 4.0f}, {13.0f, 4.0f}, {13.0f, 7.0f}}, 0.6f);
         k.sg(3.0f, 11.0f, 17.0f, 11.0f);
         k.rf(8.8f, 10.0f, 11.2f, 12.4f, 0.4f);
     }},
    {Icon::Parcel,
     [](Ink& k) {
         k.ol({{10.0f, 2.5f},
               {17.0f, 6.0f},
               {17.0f, 14.0f},
               {10.0f, 17.5f},
               {3.0f, 14.0f},
               {3.0f, 6.0f}});
         // Together with the line below, this makes the three inner edges of the box, meeting at
         // (10, 9.5). Their outer ends are corners of the outline.
         k.pl({{3.0f, 6.0f}, {10.0f, 9.5f}, {17.0f, 6.0f}});
         k.sg(10.0f, 9.5f, 10.0f, 17.5f);
     }},
    {Icon::ShoppingBag,
     [](Ink& k) {
         k.ol({{4.0f, 6.5f}, {16.0f, 6.5f}, {17.0f, 17.0f}, {3.0f, 17.0f}}, 0.8f);
         k.arc(10, 10.0f, 6.5f, 3.0f, pi, 2.0f * pi);
     }},
};

// Settings, time and sky.
constexpr IconDefinition time_icons[] = {
    {Icon::Gear,
     [](Ink& k) {
         std::vector<Vec2> p;
         // Eight teeth of four points each, 32 in all. A tooth goes from the root at radius 5.4 up
         // to 7.2 and back.
         for (int t = 0; t < 8; ++t) {
             const float c = 2.0f * pi * static_cast<float>(t) / 8.0f;
             // Root points sit 0.39 from the tooth's middle. Teeth are pi / 4 apart, about 0.785,
             // so neighbouring roots almost meet; beyond pi / 8, about 0.393, the outline would
             // run back over itself.
             for (auto [r, da] :
                  {std::pair{5.4f, -0.39f}, {7.2f, -0.2f}, {7.2f, 0.2f}, {5.4f, 0.39f}})
                 p.push_back({10.0f + r * std::cos(c + da), 10.0f + r * std::sin(c + da)});
         }
         k.ol(p, 0.3f);
         k.ci(10.0f, 10.0f, 2.6f);
     }},
    {Icon::Globe,
     [](Ink& k) {
         k.ring();
         // As high as the ring, so the meridian touches it at the top and bottom.
         k.ell(24, 10.0f, 10.0f, 3.2f, 7.2f);
         k.sg(2.8f, 10.0f, 17.2f, 10.0f);
     }},
    {Icon::Clock,
     [](Ink& k) {
         k.ring();
         k.pl({{10.0f, 5.5f}, {10.0f, 10.0f}, {13.0f, 12.0f}});
     }},
    {Icon::Stopwatch,
     [](Ink& k) {
         k.sg(7.6f, 2.8f, 12.4f, 2.8f, 1.42f);
         k.sg(10.0f, 2.8f, 10.0f, 4.6f, 1.42f);
         k.sg(14.6f, 5.4f, 16.0f, 4.0f, 1.42f);
         // The dial's centre is one unit below the grid's to make room for the button. Its top is
         // at 11 - 6.2 = 4.8, just under the button's stem.
         k.ci(10.0f, 11.0f, 6.2f);
         k.sg(10.0f, 11.0f, 12.6f, 8.4f, 1.42f);
     }},
    {Icon::Calendar,
     [](Ink& k) {
         k.ri(2.5f, 4.0f, 17.5f, 17.0f, 1.8f);
         k.sg(3.0f, 8.5f, 17.0f, 8.5f);
         k.sg(6.5f, 2.5f, 6.5f, 5.5f);
         k.sg(13.5f, 2.5f, 13.5f, 5.5f);
         for (float x : {7.0f, 10.0f, 13.0f})
             k.dt(x, 12.5f, 0.8f);
     }},
    {Icon::Sun,
     [](Ink& k) {
         k.ci(10.0f, 10.0f, 3.4f);
         for (int i = 0; i < 8; ++i) {
             const float a = 2.0f * pi * static_cast<float>(i) / 8.0f;
             // Rays start 1.8 outside the disc of radius 3.4 and are 2.2 long.
             k.sg(10.0f + 5.2f * std::cos(a), 10.0f + 5.2f * std::sin(a),
                  10.0f + 7.4f * std::cos(a), 10.0f + 7.4f * std::sin(a));
         }
     }},
    {Icon::Moon,
     [](Ink& k) {
         std::vector<Vec2> p;
         // The outer edge of the crescent, about 264 degrees clockwise from (17, 10.3) through the
         // bottom and the left to (9.6, 3).
         add_arc(p, 10.0f, 10.0f, 7.0f, 0.05f, 4.65f, 20);
         // Taken as copies, because add_bezier appends to p: growing the vector would leave
         // references to its elements dangling, and back() would be another point by then.
         const Vec2 end = p.back(), start = p.front();
         add_bezier(p, end, {6.5f, 8.5f}, {12.0f, 13.0f}, start, 10, true);
         p.pop_back(); // back at the start: the outline closes itself
         k.ol(p, 0.3f);
     }},
};

// People, messages and marks.
constexpr IconDefinition people_icons[] = {
    {Icon::Person, [](Ink& k) { k.person(10.0f, 6.5f, 3.4f, 6.0f); }},
    {Icon::TwoPersons,
     [](Ink& k) {
         k.ci(7.5f, 7.0f, 2.8f);
         k.arc(12, 7.5f, 17.5f, 5.0f, pi, 2.0f * pi);
         k.ci(13.8f, 6.0f, 2.4f);
         // The second person's shoulders start at 3.8 radians and not at pi, which leaves out the
         // part that would lie behind the first person.
         k.arc(10, 14.5f, 16.0f, 4.0f, 3.8f, 2.0f * pi);
     }},
    {Icon::PersonPlus,
     [](Ink& k) {
         // Moved 2 units left of the centre to leave room for the plus about x = 15.5.
         k.person(8.0f, 6.5f, 3.3f, 5.6f);
         k.sg(15.5f, 5.0f, 15.5f, 10.0f);
         k.sg(13.0f, 7.5f, 18.0f, 7.5f);
     }},
    {Icon::Envelope,
     [](Ink& k) {
         k.ri(2.4f, 4.4f, 17.6f, 15.6f, 1.8f);
         k.pl({{3.0f, 5.2f}, {10.0f, 10.8f}, {17.0f, 5.2f}}, 0.38f);
     }},
    {Icon::PaperPlane,
     [](Ink& k) {
         k.ol({{2.5f, 9.0f}, {17.5f, 2.5f}, {13.0f, 17.5f}, {9.5f, 11.0f}});
         // The fold joins two corners of the outline, the notch at (9.5, 11) and the nose at
         // (17.5, 2.5); it must follow both.
         k.sg(9.5f, 11.0f, 17.5f, 2.5f);
     }},
    {Icon::SpeechBubble,
     [](Ink& k) {
         k.ol({{2.5f, 4.0f},
               {17.5f, 4.0f},
               {17.5f, 13.5f},
               {9.0f, 13.5f},
               {5.0f, 17.0f},
               {5.5f, 13.5f},
               {2.5f, 13.5f}},
              0.9f);
     }},
    {Icon::Bell, [](Ink& k) { k.bell(); }},
    {Icon::BellStruckThrough,
     [](Ink& k) {
         k.bell();
         k.sg(3.0f, 3.0f, 17.0f, 17.0f);
     }},
    {Icon::Tag,
     [](Ink& k) {
         k.ol({{3.0f, 3.0f}, {10.0f, 3.0f}, {17.0f, 10.0f}, {10.0f, 17.0f}, {3.0f, 10.0f}}, 0.8f);
         k.dt(6.8f, 6.8f, 1.1f);
     }},
    {Icon::Hash,
     [](Ink& k) {
         k.sg(8.0f, 3.0f, 6.5f, 17.0f);
         k.sg(13.5f, 3.0f, 12.0f, 17.0f);
         k.sg(3.5f, 7.3f, 17.0f, 7.3f);
         k.sg(3.0f, 12.7f, 16.5f, 12.7f);
     }},
    {Icon::SparklePlus,
     [](Ink& k) {
         // Eight points about (8, 9): the long ones 6 units away along the axes, the short ones
         // 1.4 off on both axes between them.
         k.ol({{8.0f, 3.0f},
               {9.4f, 7.6f},
               {14.0f, 9.0f},
               {9.4f, 10.4f},
               {8.0f, 15.0f},
               {6.6f, 10.4f},
               {2.0f, 9.0f},
               {6.6f, 7.6f}},
              0.3f);
         k.sg(15.0f, 12.0f, 15.0f, 17.5f);
         k.sg(12.25f, 14.75f, 17.75f, 14.75f);
     }},
    {Icon::Star,
     [](Ink& k) {
         std::vector<Vec2> p;
         for (int i = 0; i < 10; ++i) {
             // Ten points, 36 degrees apart, starting straight up. Even ones are tips at radius
             // 7.4, odd ones notches at 3.2.
             const float a = -pi / 2.0f + pi * static_cast<float>(i) / 5.0f;
             const float r = i % 2 == 0 ? 7.4f : 3.2f;
             // The centre is at y = 10.6 because a five-pointed star reaches less far down than
             // up: it spans about 3.2 to 16.6, close to the middle of the grid.
             p.push_back({10.0f + r * std::cos(a), 10.6f + r * std::sin(a)});
         }
         k.ol(p, 0.45f);
     }},
    {Icon::Heart,
     [](Ink& k) {
         std::vector<Vec2> p;
         // Four curves go round clockwise from the bottom tip: left side, left lobe, right lobe,
         // right side. The right half mirrors the left about x = 10, so their controls change in
         // pairs.
         add_bezier(p, {10.0f, 16.5f}, {4.0f, 12.0f}, {1.8f, 7.5f}, {4.8f, 4.2f}, 10);
         add_bezier(p, {4.8f, 4.2f}, {7.0f, 2.0f}, {9.5f, 3.5f}, {10.0f, 6.0f}, 8, true);
         add_bezier(p, {10.0f, 6.0f}, {10.5f, 3.5f}, {13.0f, 2.0f}, {15.2f, 4.2f}, 8, true);
         add_bezier(p, {15.2f, 4.2f}, {18.2f, 7.5f}, {16.0f, 12.0f}, {10.0f, 16.5f}, 10, true);
         // The last curve ends on the bottom tip, where the path started; the repeated point is
         // dropped because the outline closes itself.
         p.pop_back();
         k.ol(p, 0.3f);
     }},
    {Icon::Flag,
     [](Ink& k) {
         k.sg(4.0f, 2.5f, 4.0f, 17.5f);
         k.ol({{4.0f, 3.5f}, {16.0f, 3.5f}, {13.5f, 7.5f}, {16.0f, 11.5f}, {4.0f, 11.5f}});
     }},
    {Icon::AwardRibbon,
     [](Ink& k) {
         k.ci(10.0f, 7.5f, 5.0f);
         // The ribbon's upper ends, (7, 11.5) and (13, 11.5), are 3 across and 4 down from the
         // medal's centre, exactly on its radius of 5.
         k.pl({{7.0f, 11.5f}, {6.0f, 17.5f}, {10.0f, 15.5f}, {14.0f, 17.5f}, {13.0f, 11.5f}});
     }},
    {Icon::Flame,
     [](Ink& k) {
         std::vector<Vec2> p;
         // Four curves in one direction, bottom to left side to the tip at (10, 2.5) and down the
         // right side. The last one returns to the start, so its end is removed below.
         add_bezier(p, {10.0f, 17.5f}, {4.0f, 17.5f}, {3.5f, 11.0f}, {7.0f, 7.5f}, 10);
         add_bezier(p, {7.0f, 7.5f}, {9.0f, 5.5f}, {10.0f, 4.0f}, {10.0f, 2.5f}, 8, true);
         add_bezier(p, {10.0f, 2.5f}, {14.0f, 6.0f}, {16.5f, 9.5f}, {15.5f, 13.0f}, 10, true);
         add_bezier(p, {15.5f, 13.0f}, {15.0f, 16.5f}, {12.0f, 17.5f}, {10.0f, 17.5f}, 8, true);
         p.pop_back();
         k.ol(p, 0.3f);
     }},
    {Icon::LightBulb,
     [](Ink& k) {
         std::vector<Vec2> p;
         // The glass runs over the top from about (5.8, 11.5) to (14.2, 11.5). The two neck points
         // follow from right to left, and the closing edge leads back to the arc's start, so there
         // is no repeated point to remove.
         add_arc(p, 10.0f, 8.0f, 5.5f, pi - 0.7f, 2.0f * pi + 0.7f, 16);
         p.push_back({12.3f, 13.2f});
         p.push_back({7.7f, 13.2f});
         k.ol(p, 0.45f);
         k.sg(7.8f, 15.3f, 12.2f, 15.3f);
         k.sg(8.6f, 17.3f, 11.4f, 17.3f);
     }},
};

// A new table must be listed here as well. If it is left out, its icons have no drawing and the
// static_assert below stops the build.
constexpr std::span<const IconDefinition> icon_kinds[] = {
    arrow_icons,  layout_icons, file_icons,   editing_icons, transport_icons, instrument_icons,
    status_icons, code_icons,   device_icons, chart_icons,   time_icons,      people_icons};

// Counts the drawings per icon number at compile time, so a forgotten or doubled icon is a build
// error and not an empty or wrong picture at run time. A number of 256 or more would also fail to
// compile, as the index would leave the array.
consteval bool every_number_drawn_once() {
    std::array<int, 256> drawings{};
    for (std::span<const IconDefinition> kind : icon_kinds)
        for (const IconDefinition& d : kind)
            ++drawings[static_cast<std::size_t>(d.icon)];
    for (std::size_t n = 0; n < drawings.size(); ++n)
        if (drawings[n] != (n < static_cast<std::size_t>(icon_count) ? 1 : 0))
            return false;
    return true;
}
static_assert(every_number_drawn_once(), "each icon number below icon_count has one drawing");

// The drawing of every number, so that a lookup is one index; numbers without an icon have none.
consteval std::array<DrawIcon, 256> drawings_by_number() {
    // Starts with null pointers, which remain for the numbers without an icon. The check above
    // ensures that no entry is written twice.
    std::array<DrawIcon, 256> out{};
    for (std::span<const IconDefinition> kind : icon_kinds)
        for (const IconDefinition& d : kind)
            out[static_cast<std::size_t>(d.icon)] = d.draw;
    return out;
}
// Built by the compiler, so there is no set-up at start and no order of initialisation to mind.
constexpr std::array<DrawIcon, 256> icon_drawings = drawings_by_number();

} // namespace

std::vector<IconShape> icon_shapes(Icon icon, Rect rect, Color32 colour) {
    std::vector<IconShape> shapes;
    // The canvas writes into shapes, so shapes is declared first and outlives it. Without a canvas
    // the result is empty, the same as for a number that has no drawing.
    std::optional<IconCanvas> canvas = make_icon_canvas(rect, colour, &shapes);
    if (!canvas)
        return shapes;
    // A null entry draws nothing. The index must be below 256, the size of the table, which has no
    // further check here.
    if (const DrawIcon draw = icon_drawings[static_cast<std::size_t>(icon)]) {
        Ink k{*canvas};
        draw(k);
    }
    return shapes;
}

} // namespace rudez
