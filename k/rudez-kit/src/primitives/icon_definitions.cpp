// The drawings of the icons, by id, on the 20 × 20 grid.

#include "rudez/primitives/icons.hpp"

#include <cmath>
#include <initializer_list>
#include <numbers>

namespace rudez {
namespace {

constexpr float pi = std::numbers::pi_v<float>;
using Points = std::initializer_list<Vec2>;

std::span<const Vec2> span_of(Points p) {
    return {p.begin(), p.size()};
}

// n + 1 points on an arc, both ends included.
void add_arc(std::vector<Vec2>& out, float cx, float cy, float r, float a0, float a1, int n,
             bool skip_first = false) {
    for (int i = skip_first ? 1 : 0; i <= n; ++i) {
        const float a = a0 + (a1 - a0) * static_cast<float>(i) / static_cast<float>(n);
        out.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
}

void add_bezier(std::vector<Vec2>& out, Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, int n,
                bool skip_first = false) {
    for (int i = skip_first ? 1 : 0; i <= n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n), u = 1.0f - t;
        const float a = u * u * u, b = 3.0f * u * u * t, d = 3.0f * u * t * t, e = t * t * t;
        out.push_back(
            {a * p0.x + b * p1.x + d * p2.x + e * p3.x, a * p0.y + b * p1.y + d * p2.y + e * p3.y});
    }
}

// Short names for the canvas operations, so that each icon reads as its drawing.
struct Ink {
    IconCanvas& c;

    void pl(Points p, float r = 0.38f) { icon_polyline(c, span_of(p), r); }
    void pl(const std::vector<Vec2>& p, float r) { icon_polyline(c, p, r); }
    void ol(Points p, float r = 0.45f) { icon_outline(c, span_of(p), r); }
    void ol(const std::vector<Vec2>& p, float r) { icon_outline(c, p, r); }
    void fl(Points p, float r) { icon_fill(c, span_of(p), r); }
    void sg(float x1, float y1, float x2, float y2, float w = 1.42f) {
        icon_segment(c, x1, y1, x2, y2, w);
    }
    void arc(int n, float cx, float cy, float r, float a0, float a1) {
        icon_arc(c, n, cx, cy, r, a0, a1);
    }
    void earc(int n, float cx, float cy, float rx, float ry, float a0, float a1) {
        icon_ellipse_arc(c, n, cx, cy, rx, ry, a0, a1);
    }
    void bez(int n, float x0, float y0, float x1, float y1, float x2, float y2, float x3,
             float y3) {
        icon_bezier(c, n, x0, y0, x1, y1, x2, y2, x3, y3);
    }
    void ell(int n, float cx, float cy, float rx, float ry) { icon_ellipse(c, n, cx, cy, rx, ry); }
    void rc(float x1, float y1, float x2, float y2, float r) { icon_rect(c, x1, y1, x2, y2, r); }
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
        ol({{4.5f, 2.8f}, {11.8f, 2.8f}, {15.5f, 6.5f}, {15.5f, 17.2f}, {4.5f, 17.2f}}, 1.3f);
        pl({{11.6f, 3.0f}, {11.6f, 6.7f}, {15.3f, 6.7f}}, 0.8f);
    }
    void folder() {
        ol({{2.6f, 15.8f}, {2.6f, 4.4f}, {7.6f, 4.4f}, {9.4f, 6.2f}, {17.4f, 6.2f}, {17.4f, 15.8f}},
           1.2f);
    }
    void panel() { ri(2.5f, 3.5f, 17.5f, 16.5f); }
    void ring() { ci(10.0f, 10.0f, 7.2f); }
    void strike() { sg(3.5f, 3.5f, 16.5f, 16.5f); }
    void tray() { pl({{3.0f, 12.5f}, {3.0f, 16.5f}, {17.0f, 16.5f}, {17.0f, 12.5f}}, 1.2f); }
    void speaker() {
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
        pl({{13.0f, 7.0f}, {13.0f, 3.4f}, {3.4f, 3.4f}, {3.4f, 13.0f}, {7.0f, 13.0f}}, 0.38f);
    }
    void repeat_arrows() {
        pl({{14.4f, 2.8f}, {16.6f, 5.0f}, {14.4f, 7.2f}}, 0.38f);
        pl({{3.4f, 8.6f}, {3.4f, 5.0f}, {16.6f, 5.0f}}, 1.6f);
        pl({{5.6f, 17.2f}, {3.4f, 15.0f}, {5.6f, 12.8f}}, 0.38f);
        pl({{16.6f, 11.4f}, {16.6f, 15.0f}, {3.4f, 15.0f}}, 1.6f);
    }
    void microphone() {
        rc(7.5f, 2.8f, 12.5f, 12.0f, 2.5f);
        arc(12, 10.0f, 9.5f, 5.0f, 0.0f, pi);
        sg(10.0f, 14.5f, 10.0f, 17.0f);
        sg(7.0f, 17.0f, 13.0f, 17.0f);
    }
    void eye() {
        std::vector<Vec2> p;
        add_bezier(p, {2.5f, 10.0f}, {6.0f, 4.5f}, {14.0f, 4.5f}, {17.5f, 10.0f}, 10);
        add_bezier(p, {17.5f, 10.0f}, {14.0f, 15.5f}, {6.0f, 15.5f}, {2.5f, 10.0f}, 10, true);
        p.pop_back(); // the outline closes itself
        ol(p, 0.3f);
        ci(10.0f, 10.0f, 2.6f);
    }
    void padlock_body() {
        ri(4.0f, 9.0f, 16.0f, 17.0f, 1.8f);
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
        for (float r : {3.6f, 7.0f, 10.4f})
            arc(12, 10.0f, 15.5f, r, pi + 0.75f, 2.0f * pi - 0.75f);
        dt(10.0f, 15.5f, 1.2f);
    }
    void cloud() {
        std::vector<Vec2> p;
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
        arc(8, 10.0f, 15.5f, 2.0f, 0.0f, pi);
    }
    void person(float cx, float head_y, float head_r, float body_r) {
        ci(cx, head_y, head_r);
        arc(14, cx, 17.5f, body_r, pi, 2.0f * pi);
    }
};

bool icons_0_29(Ink& k, int id) {
    switch (id) {
    case 0:
        k.pl({{3.0f, 9.2f}, {10.0f, 3.0f}, {17.0f, 9.2f}}, 0.38f);
        k.pl({{5.0f, 8.0f},
              {5.0f, 16.8f},
              {8.6f, 16.8f},
              {8.6f, 12.0f},
              {11.4f, 12.0f},
              {11.4f, 16.8f},
              {15.0f, 16.8f},
              {15.0f, 8.0f}},
             0.38f);
        return true;
    case 1:
        k.ci(8.6f, 8.6f, 5.1f);
        k.sg(12.3f, 12.3f, 17.0f, 17.0f, 1.42f);
        return true;
    case 2:
        k.pl({{12.5f, 4.5f}, {7.0f, 10.0f}, {12.5f, 15.5f}});
        return true;
    case 3:
        k.pl({{7.5f, 4.5f}, {13.0f, 10.0f}, {7.5f, 15.5f}});
        return true;
    case 4:
        k.pl({{4.5f, 12.5f}, {10.0f, 7.0f}, {15.5f, 12.5f}});
        return true;
    case 5:
        k.pl({{4.5f, 7.5f}, {10.0f, 13.0f}, {15.5f, 7.5f}});
        return true;
    case 6:
        k.pl({{10.0f, 5.0f}, {5.0f, 10.0f}, {10.0f, 15.0f}});
        k.pl({{15.5f, 5.0f}, {10.5f, 10.0f}, {15.5f, 15.0f}});
        return true;
    case 7:
        k.pl({{4.5f, 5.0f}, {9.5f, 10.0f}, {4.5f, 15.0f}});
        k.pl({{10.0f, 5.0f}, {15.0f, 10.0f}, {10.0f, 15.0f}});
        return true;
    case 8:
        k.pl({{6.0f, 7.5f}, {10.0f, 3.5f}, {14.0f, 7.5f}});
        k.pl({{6.0f, 12.5f}, {10.0f, 16.5f}, {14.0f, 12.5f}});
        return true;
    case 9:
        k.sg(16.0f, 10.0f, 4.0f, 10.0f);
        k.pl({{9.0f, 5.0f}, {4.0f, 10.0f}, {9.0f, 15.0f}});
        return true;
    case 10:
        k.sg(4.0f, 10.0f, 16.0f, 10.0f);
        k.pl({{11.0f, 5.0f}, {16.0f, 10.0f}, {11.0f, 15.0f}});
        return true;
    case 11:
        k.sg(10.0f, 16.0f, 10.0f, 4.0f);
        k.pl({{5.0f, 9.0f}, {10.0f, 4.0f}, {15.0f, 9.0f}});
        return true;
    case 12:
        k.sg(10.0f, 4.0f, 10.0f, 16.0f);
        k.pl({{5.0f, 11.0f}, {10.0f, 16.0f}, {15.0f, 11.0f}});
        return true;
    case 13:
        k.sg(5.0f, 15.0f, 15.0f, 5.0f);
        k.pl({{7.5f, 5.0f}, {15.0f, 5.0f}, {15.0f, 12.5f}});
        return true;
    case 14:
        k.sg(15.0f, 5.0f, 5.0f, 15.0f);
        k.pl({{5.0f, 7.5f}, {5.0f, 15.0f}, {12.5f, 15.0f}});
        return true;
    case 15:
        k.pl({{5.0f, 3.5f}, {5.0f, 12.0f}, {16.0f, 12.0f}}, 1.6f);
        k.pl({{12.5f, 8.5f}, {16.0f, 12.0f}, {12.5f, 15.5f}});
        return true;
    case 16:
        k.pl({{15.0f, 16.5f}, {15.0f, 8.0f}, {4.0f, 8.0f}}, 1.6f);
        k.pl({{7.5f, 4.5f}, {4.0f, 8.0f}, {7.5f, 11.5f}});
        return true;
    case 17:
        k.pl({{9.0f, 4.0f}, {4.0f, 4.0f}, {4.0f, 16.0f}, {16.0f, 16.0f}, {16.0f, 11.0f}}, 1.2f);
        k.sg(10.0f, 10.0f, 16.0f, 4.0f);
        k.pl({{11.5f, 4.0f}, {16.0f, 4.0f}, {16.0f, 8.5f}});
        return true;
    case 18:
        k.dt(5.0f, 10.0f, 1.25f);
        k.dt(10.0f, 10.0f, 1.25f);
        k.dt(15.0f, 10.0f, 1.25f);
        return true;
    case 19:
        k.dt(10.0f, 5.0f, 1.25f);
        k.dt(10.0f, 10.0f, 1.25f);
        k.dt(10.0f, 15.0f, 1.25f);
        return true;
    case 20:
        k.sg(10.0f, 3.0f, 10.0f, 17.0f);
        k.sg(3.0f, 10.0f, 17.0f, 10.0f);
        k.pl({{7.8f, 5.2f}, {10.0f, 3.0f}, {12.2f, 5.2f}});
        k.pl({{7.8f, 14.8f}, {10.0f, 17.0f}, {12.2f, 14.8f}});
        k.pl({{5.2f, 7.8f}, {3.0f, 10.0f}, {5.2f, 12.2f}});
        k.pl({{14.8f, 7.8f}, {17.0f, 10.0f}, {14.8f, 12.2f}});
        return true;
    case 21:
        for (float y : {5.0f, 10.0f, 15.0f})
            for (float x : {7.5f, 12.5f})
                k.dt(x, y, 1.2f);
        return true;
    case 22:
        for (float y : {7.5f, 12.5f})
            for (float x : {5.0f, 10.0f, 15.0f})
                k.dt(x, y, 1.2f);
        return true;
    case 23:
        k.sg(11.5f, 8.5f, 16.0f, 4.0f);
        k.pl({{12.0f, 4.0f}, {16.0f, 4.0f}, {16.0f, 8.0f}});
        k.sg(8.5f, 11.5f, 4.0f, 16.0f);
        k.pl({{4.0f, 12.0f}, {4.0f, 16.0f}, {8.0f, 16.0f}});
        return true;
    case 24:
        k.sg(16.0f, 4.0f, 11.5f, 8.5f);
        k.pl({{11.5f, 4.5f}, {11.5f, 8.5f}, {15.5f, 8.5f}});
        k.sg(4.0f, 16.0f, 8.5f, 11.5f);
        k.pl({{4.5f, 11.5f}, {8.5f, 11.5f}, {8.5f, 15.5f}});
        return true;
    case 25:
        k.pl({{3.5f, 7.5f}, {3.5f, 3.5f}, {7.5f, 3.5f}});
        k.pl({{12.5f, 3.5f}, {16.5f, 3.5f}, {16.5f, 7.5f}});
        k.pl({{16.5f, 12.5f}, {16.5f, 16.5f}, {12.5f, 16.5f}});
        k.pl({{7.5f, 16.5f}, {3.5f, 16.5f}, {3.5f, 12.5f}});
        return true;
    case 26:
        k.rc(3.5f, 3.5f, 12.5f, 12.5f, 1.0f);
        k.rc(7.5f, 7.5f, 16.5f, 16.5f, 1.0f);
        return true;
    case 27:
        k.pl({{12.0f, 3.5f}, {16.0f, 3.5f}, {16.0f, 16.5f}, {12.0f, 16.5f}}, 1.2f);
        k.sg(3.5f, 10.0f, 12.0f, 10.0f);
        k.pl({{8.5f, 6.5f}, {12.0f, 10.0f}, {8.5f, 13.5f}});
        return true;
    case 28:
        k.pl({{8.0f, 3.5f}, {4.0f, 3.5f}, {4.0f, 16.5f}, {8.0f, 16.5f}}, 1.2f);
        k.sg(8.0f, 10.0f, 16.5f, 10.0f);
        k.pl({{13.0f, 6.5f}, {16.5f, 10.0f}, {13.0f, 13.5f}});
        return true;
    case 29:
        k.ring();
        k.ol({{12.8f, 7.2f}, {11.0f, 11.0f}, {7.2f, 12.8f}, {9.0f, 9.0f}}, 0.3f);
        return true;
    default:
        return false;
    }
}

bool icons_30_49(Ink& k, int id) {
    switch (id) {
    case 30:
        k.ri(3.0f, 3.0f, 9.0f, 9.0f, 1.5f);
        k.ri(11.0f, 3.0f, 17.0f, 9.0f, 1.5f);
        k.ri(3.0f, 11.0f, 9.0f, 17.0f, 1.5f);
        k.ri(11.0f, 11.0f, 17.0f, 17.0f, 1.5f);
        return true;
    case 31:
        k.panel();
        k.sg(7.5f, 4.0f, 7.5f, 16.0f);
        return true;
    case 32:
        k.panel();
        k.sg(12.5f, 4.0f, 12.5f, 16.0f);
        return true;
    case 33:
        k.panel();
        k.sg(3.0f, 8.0f, 17.0f, 8.0f);
        return true;
    case 34:
        k.panel();
        k.sg(3.0f, 12.0f, 17.0f, 12.0f);
        return true;
    case 35:
        k.panel();
        k.sg(10.0f, 4.0f, 10.0f, 16.0f);
        k.pl({{6.5f, 8.0f}, {4.8f, 10.0f}, {6.5f, 12.0f}});
        k.pl({{13.5f, 8.0f}, {15.2f, 10.0f}, {13.5f, 12.0f}});
        return true;
    case 36:
        k.panel();
        k.sg(3.0f, 10.0f, 17.0f, 10.0f);
        k.pl({{8.0f, 6.5f}, {10.0f, 5.0f}, {12.0f, 6.5f}});
        k.pl({{8.0f, 13.5f}, {10.0f, 15.0f}, {12.0f, 13.5f}});
        return true;
    case 37:
        k.panel();
        k.sg(7.5f, 4.0f, 7.5f, 16.0f);
        k.sg(12.5f, 4.0f, 12.5f, 16.0f);
        return true;
    case 38:
        k.panel();
        k.sg(3.0f, 7.8f, 17.0f, 7.8f);
        k.sg(3.0f, 12.2f, 17.0f, 12.2f);
        return true;
    case 39:
        for (float y : {5.5f, 10.0f, 14.5f}) {
            k.dt(4.5f, y, 1.1f);
            k.sg(8.0f, y, 16.5f, y);
        }
        return true;
    case 40:
        k.sg(3.5f, 5.0f, 16.5f, 5.0f);
        k.sg(7.5f, 8.3f, 16.5f, 8.3f);
        k.sg(7.5f, 11.7f, 16.5f, 11.7f);
        k.sg(3.5f, 15.0f, 16.5f, 15.0f);
        return true;
    case 41:
        k.ri(2.5f, 3.0f, 7.0f, 17.0f, 1.2f);
        k.ri(7.8f, 3.0f, 12.2f, 12.5f, 1.2f);
        k.ri(13.0f, 3.0f, 17.5f, 14.5f, 1.2f);
        return true;
    case 42:
        k.panel();
        k.sg(3.0f, 8.0f, 17.0f, 8.0f);
        k.sg(3.0f, 12.2f, 17.0f, 12.2f);
        k.sg(8.0f, 4.0f, 8.0f, 16.0f);
        return true;
    case 43:
        k.ol({{10.0f, 3.0f}, {17.0f, 6.8f}, {10.0f, 10.6f}, {3.0f, 6.8f}});
        k.pl({{3.0f, 10.2f}, {10.0f, 14.0f}, {17.0f, 10.2f}});
        k.pl({{3.0f, 13.6f}, {10.0f, 17.4f}, {17.0f, 13.6f}});
        return true;
    case 44:
        k.magnifier();
        k.sg(6.2f, 8.6f, 11.0f, 8.6f);
        k.sg(8.6f, 6.2f, 8.6f, 11.0f);
        return true;
    case 45:
        k.magnifier();
        k.sg(6.2f, 8.6f, 11.0f, 8.6f);
        return true;
    case 46:
        k.ci(10.0f, 10.0f, 5.6f);
        k.sg(10.0f, 2.5f, 10.0f, 6.0f);
        k.sg(10.0f, 14.0f, 10.0f, 17.5f);
        k.sg(2.5f, 10.0f, 6.0f, 10.0f);
        k.sg(14.0f, 10.0f, 17.5f, 10.0f);
        k.dt(10.0f, 10.0f, 1.0f);
        return true;
    case 47:
        k.pin();
        return true;
    case 48:
        k.pin();
        k.sg(3.0f, 3.0f, 17.0f, 17.0f);
        return true;
    case 49:
        k.panel();
        k.sg(3.0f, 7.6f, 17.0f, 7.6f);
        k.dt(5.2f, 5.6f, 0.7f);
        k.dt(7.4f, 5.6f, 0.7f);
        return true;
    default:
        return false;
    }
}

bool icons_50_73(Ink& k, int id) {
    switch (id) {
    case 50:
        k.folder();
        return true;
    case 51:
        k.pl(
            {{2.6f, 15.8f}, {2.6f, 4.4f}, {7.6f, 4.4f}, {9.4f, 6.2f}, {15.8f, 6.2f}, {15.8f, 8.6f}},
            1.3f);
        k.ol({{2.6f, 15.8f}, {5.0f, 8.8f}, {17.6f, 8.8f}, {15.2f, 15.8f}}, 1.2f);
        return true;
    case 52:
        k.folder();
        k.sg(10.0f, 8.6f, 10.0f, 13.4f);
        k.sg(7.6f, 11.0f, 12.4f, 11.0f);
        return true;
    case 53:
        k.page();
        return true;
    case 54:
        k.page();
        k.sg(7.2f, 10.0f, 12.8f, 10.0f);
        k.sg(7.2f, 13.0f, 12.8f, 13.0f);
        return true;
    case 55:
        k.ol({{4.5f, 2.8f}, {11.8f, 2.8f}, {15.5f, 6.5f}, {15.5f, 17.2f}, {4.5f, 17.2f}}, 1.3f);
        k.pl({{11.6f, 3.0f}, {11.6f, 6.7f}, {15.3f, 6.7f}}, 0.8f);
        k.sg(10.0f, 9.2f, 10.0f, 14.4f, 1.42f);
        k.sg(7.4f, 11.8f, 12.6f, 11.8f, 1.42f);
        return true;
    case 56:
        k.page();
        k.pl({{8.6f, 9.4f}, {7.0f, 11.5f}, {8.6f, 13.6f}});
        k.pl({{11.4f, 9.4f}, {13.0f, 11.5f}, {11.4f, 13.6f}});
        return true;
    case 57:
        k.page();
        k.pl({{10.5f, 14.0f}, {10.5f, 8.8f}, {12.8f, 9.6f}});
        k.dt(9.2f, 14.2f, 1.4f);
        return true;
    case 58:
        k.page();
        k.pl({{6.8f, 14.6f}, {9.0f, 11.8f}, {10.8f, 13.6f}, {11.8f, 12.6f}, {13.4f, 14.6f}});
        k.dt(8.2f, 9.0f, 1.0f);
        return true;
    case 59:
        k.page();
        k.sg(8.6f, 5.0f, 10.0f, 5.0f);
        k.sg(10.0f, 7.2f, 11.4f, 7.2f);
        k.sg(8.6f, 9.4f, 10.0f, 9.4f);
        k.sg(10.0f, 11.6f, 11.4f, 11.6f);
        k.rc(8.6f, 13.0f, 11.4f, 15.6f, 0.6f);
        return true;
    case 60:
        k.page();
        k.pl({{7.0f, 12.0f}, {9.2f, 14.2f}, {13.0f, 10.2f}});
        return true;
    case 61:
        k.tray();
        k.sg(10.0f, 3.0f, 10.0f, 12.5f);
        k.pl({{6.5f, 9.0f}, {10.0f, 12.5f}, {13.5f, 9.0f}});
        return true;
    case 62:
        k.tray();
        k.sg(10.0f, 12.5f, 10.0f, 3.0f);
        k.pl({{6.5f, 6.5f}, {10.0f, 3.0f}, {13.5f, 6.5f}});
        return true;
    case 63:
        k.page();
        k.sg(2.5f, 12.0f, 10.0f, 12.0f);
        k.pl({{7.5f, 9.5f}, {10.0f, 12.0f}, {7.5f, 14.5f}});
        return true;
    case 64:
        k.page();
        k.sg(10.0f, 12.0f, 17.5f, 12.0f);
        k.pl({{15.0f, 9.5f}, {17.5f, 12.0f}, {15.0f, 14.5f}});
        return true;
    case 65:
        k.ol({{3.2f, 3.2f}, {14.0f, 3.2f}, {16.8f, 6.0f}, {16.8f, 16.8f}, {3.2f, 16.8f}}, 0.45f);
        k.rc(6.2f, 3.2f, 12.8f, 7.8f, 0.5f);
        k.rc(5.8f, 11.8f, 14.2f, 16.8f, 0.5f);
        return true;
    case 66:
        k.ri(2.5f, 3.5f, 17.5f, 7.5f, 1.0f);
        k.ol({{3.5f, 7.5f}, {16.5f, 7.5f}, {16.5f, 16.5f}, {3.5f, 16.5f}}, 1.2f);
        k.sg(8.0f, 10.8f, 12.0f, 10.8f);
        return true;
    case 67:
        k.ol({{2.8f, 11.0f},
              {5.4f, 4.0f},
              {14.6f, 4.0f},
              {17.2f, 11.0f},
              {17.2f, 16.0f},
              {2.8f, 16.0f}});
        k.pl({{2.8f, 11.0f},
              {7.0f, 11.0f},
              {8.2f, 13.0f},
              {11.8f, 13.0f},
              {13.0f, 11.0f},
              {17.2f, 11.0f}});
        return true;
    case 68:
        k.ri(4.0f, 3.8f, 16.0f, 17.4f, 1.8f);
        k.rc(7.2f, 2.4f, 12.8f, 5.4f, 1.0f);
        return true;
    case 69:
        k.ri(4.0f, 3.8f, 16.0f, 17.4f, 1.8f);
        k.rc(7.2f, 2.4f, 12.8f, 5.4f, 1.0f);
        k.pl({{7.0f, 11.4f}, {9.2f, 13.6f}, {13.0f, 9.6f}});
        return true;
    case 70: {
        // One wire bent back twice.
        std::vector<Vec2> p{{13.5f, 6.5f}, {13.5f, 13.5f}};
        add_arc(p, 10.75f, 13.5f, 2.75f, 0.0f, pi, 8, true);
        p.push_back({8.0f, 5.0f});
        add_arc(p, 10.0f, 5.0f, 2.0f, pi, 2.0f * pi, 8, true);
        p.push_back({12.0f, 12.5f});
        k.pl(p, 0.15f);
        return true;
    }
    case 71:
        k.rc(2.5f, 7.0f, 11.0f, 13.0f, 3.0f);
        k.rc(9.0f, 7.0f, 17.5f, 13.0f, 3.0f);
        return true;
    case 72:
        k.rc(2.5f, 7.0f, 9.0f, 13.0f, 3.0f);
        k.rc(11.0f, 7.0f, 17.5f, 13.0f, 3.0f);
        k.sg(10.0f, 3.0f, 10.0f, 5.0f);
        k.sg(10.0f, 15.0f, 10.0f, 17.0f);
        return true;
    case 73:
        k.ol({{5.0f, 3.0f}, {15.0f, 3.0f}, {15.0f, 17.0f}, {10.0f, 13.0f}, {5.0f, 17.0f}});
        return true;
    default:
        return false;
    }
}

bool icons_74_99(Ink& k, int id) {
    switch (id) {
    case 74:
        k.sg(10.0f, 4.0f, 10.0f, 16.0f, 1.42f);
        k.sg(4.0f, 10.0f, 16.0f, 10.0f, 1.42f);
        return true;
    case 75:
        k.sg(4.0f, 10.0f, 16.0f, 10.0f);
        return true;
    case 76:
        k.sg(5.0f, 5.0f, 15.0f, 15.0f);
        k.sg(15.0f, 5.0f, 5.0f, 15.0f);
        return true;
    case 77:
        k.pl({{7.0f, 4.2f}, {3.2f, 8.0f}, {7.0f, 11.8f}}, 0.38f);
        k.sg(3.2f, 8.0f, 12.0f, 8.0f, 1.42f);
        k.arc(10, 12.0f, 12.0f, 4.0f, -pi / 2.0f, pi / 2.0f);
        k.sg(8.5f, 16.0f, 12.0f, 16.0f, 1.42f);
        return true;
    case 78:
        k.pl({{13.0f, 4.2f}, {16.8f, 8.0f}, {13.0f, 11.8f}}, 0.38f);
        k.sg(16.8f, 8.0f, 8.0f, 8.0f, 1.42f);
        k.arc(10, 8.0f, 12.0f, 4.0f, -pi / 2.0f, -3.0f * pi / 2.0f);
        k.sg(8.0f, 16.0f, 11.5f, 16.0f, 1.42f);
        return true;
    case 79:
        k.copy();
        return true;
    case 80:
        k.copy();
        k.sg(11.8f, 9.4f, 11.8f, 14.4f);
        k.sg(9.3f, 11.9f, 14.3f, 11.9f);
        return true;
    case 81:
        k.sg(3.0f, 5.0f, 17.0f, 5.0f);
        k.pl({{7.5f, 5.0f}, {7.5f, 3.0f}, {12.5f, 3.0f}, {12.5f, 5.0f}});
        k.ol({{4.8f, 5.0f}, {15.2f, 5.0f}, {14.2f, 17.0f}, {5.8f, 17.0f}});
        k.sg(8.6f, 8.5f, 8.6f, 13.8f);
        k.sg(11.4f, 8.5f, 11.4f, 13.8f);
        return true;
    case 82:
        k.ol({{13.5f, 3.0f}, {17.0f, 6.5f}, {7.0f, 16.5f}, {3.0f, 17.0f}, {3.5f, 13.0f}});
        k.sg(11.5f, 5.0f, 15.0f, 8.5f);
        return true;
    case 83:
        k.ci(6.0f, 14.0f, 2.4f);
        k.ci(14.0f, 14.0f, 2.4f);
        k.sg(7.5f, 12.2f, 14.5f, 3.0f);
        k.sg(12.5f, 12.2f, 5.5f, 3.0f);
        return true;
    case 84:
        k.ol({{11.0f, 3.5f}, {17.0f, 9.5f}, {10.5f, 16.0f}, {6.5f, 16.0f}, {3.0f, 12.5f}});
        k.sg(7.0f, 7.5f, 13.0f, 13.5f);
        k.sg(10.5f, 16.0f, 17.0f, 16.0f);
        return true;
    case 85:
        k.sg(3.5f, 16.5f, 12.5f, 7.5f);
        k.sg(14.5f, 2.5f, 14.5f, 5.5f);
        k.sg(13.0f, 4.0f, 16.0f, 4.0f);
        k.dt(17.0f, 8.5f, 0.8f);
        k.dt(9.5f, 3.5f, 0.8f);
        return true;
    case 86:
        k.ri(3.0f, 3.0f, 17.0f, 17.0f, 2.5f);
        for (Vec2 p :
             {Vec2{7.0f, 7.0f}, {13.0f, 7.0f}, {10.0f, 10.0f}, {7.0f, 13.0f}, {13.0f, 13.0f}})
            k.dt(p.x, p.y, 1.15f);
        return true;
    case 87:
        k.ri(2.5f, 2.5f, 17.5f, 17.5f);
        k.sg(10.0f, 5.0f, 10.0f, 7.0f);
        k.sg(10.0f, 9.0f, 10.0f, 11.0f);
        k.sg(10.0f, 13.0f, 10.0f, 15.0f);
        return true;
    case 88:
        k.ri(2.5f, 2.5f, 17.5f, 17.5f);
        k.sg(5.0f, 10.0f, 8.5f, 10.0f);
        k.pl({{7.0f, 8.3f}, {8.5f, 10.0f}, {7.0f, 11.7f}});
        k.sg(15.0f, 10.0f, 11.5f, 10.0f);
        k.pl({{13.0f, 8.3f}, {11.5f, 10.0f}, {13.0f, 11.7f}});
        return true;
    case 89:
        k.ri(2.5f, 2.5f, 17.5f, 17.5f);
        k.sg(12.0f, 3.0f, 12.0f, 17.0f);
        k.sg(7.0f, 7.5f, 7.0f, 12.5f);
        k.sg(4.5f, 10.0f, 9.5f, 10.0f);
        return true;
    case 90:
        k.ri(2.5f, 2.5f, 17.5f, 17.5f);
        k.sg(12.0f, 3.0f, 12.0f, 17.0f);
        k.sg(4.5f, 10.0f, 9.5f, 10.0f);
        return true;
    case 91:
        k.ol({{3.0f, 4.0f},
              {17.0f, 4.0f},
              {11.5f, 10.5f},
              {11.5f, 16.0f},
              {8.5f, 14.5f},
              {8.5f, 10.5f}});
        return true;
    case 92:
        k.sg(7.0f, 16.0f, 7.0f, 4.0f);
        k.pl({{4.0f, 7.0f}, {7.0f, 4.0f}, {10.0f, 7.0f}});
        k.sg(13.0f, 4.0f, 13.0f, 16.0f);
        k.pl({{10.0f, 13.0f}, {13.0f, 16.0f}, {16.0f, 13.0f}});
        return true;
    case 93:
        k.arc(20, 10.0f, 10.0f, 6.4f, 0.52f, 5.66f);
        k.pl({{15.3f, 2.7f}, {15.3f, 6.4f}, {11.6f, 6.4f}}, 0.38f);
        return true;
    case 94:
        k.sg(3.5f, 5.0f, 16.5f, 5.0f);
        k.sg(3.5f, 8.3f, 12.0f, 8.3f);
        k.sg(3.5f, 11.7f, 16.5f, 11.7f);
        k.sg(3.5f, 15.0f, 12.0f, 15.0f);
        return true;
    case 95:
        k.sg(3.5f, 5.0f, 16.5f, 5.0f);
        k.sg(6.0f, 8.3f, 14.0f, 8.3f);
        k.sg(3.5f, 11.7f, 16.5f, 11.7f);
        k.sg(6.0f, 15.0f, 14.0f, 15.0f);
        return true;
    case 96:
        k.sg(3.5f, 5.0f, 16.5f, 5.0f);
        k.sg(8.0f, 8.3f, 16.5f, 8.3f);
        k.sg(3.5f, 11.7f, 16.5f, 11.7f);
        k.sg(8.0f, 15.0f, 16.5f, 15.0f);
        return true;
    case 97:
        k.sg(4.0f, 4.0f, 16.0f, 4.0f);
        k.sg(10.0f, 4.0f, 10.0f, 16.5f);
        k.sg(7.5f, 16.5f, 12.5f, 16.5f);
        return true;
    case 98: {
        std::vector<Vec2> p;
        for (int j = 0; j <= 20; ++j) {
            const float a = pi / 2.0f + 3.0f * pi / 2.0f * static_cast<float>(j) / 20.0f;
            p.push_back({10.0f + 7.2f * std::cos(a), 10.0f + 7.2f * std::sin(a)});
        }
        for (int j = 1; j <= 7; ++j) {
            const float a = pi / 2.0f * static_cast<float>(j) / 7.0f;
            p.push_back({15.0f + 2.2f * std::cos(a), 10.0f + 2.2f * std::sin(a)});
        }
        for (int j = 0; j <= 7; ++j) {
            const float a = -pi / 2.0f - pi / 2.0f * static_cast<float>(j) / 7.0f;
            p.push_back({13.4f + 1.6f * std::cos(a), 13.8f + 1.6f * std::sin(a)});
        }
        for (int j = 0; j <= 6; ++j) {
            const float a = pi / 2.0f * static_cast<float>(j) / 7.0f;
            p.push_back({10.0f + 1.8f * std::cos(a), 15.4f + 1.8f * std::sin(a)});
        }
        k.ol(p, 0.15f);
        k.dt(6.4f, 10.6f, 1.05f);
        k.dt(7.4f, 6.8f, 1.05f);
        k.dt(11.2f, 5.8f, 1.05f);
        k.dt(14.0f, 8.2f, 1.05f);
        return true;
    }
    case 99: {
        std::vector<Vec2> p{{10.0f, 2.8f}};
        add_arc(p, 10.0f, 12.0f, 5.0f, -0.55f, pi + 0.55f, 12);
        k.ol(p, 0.45f);
        return true;
    }
    default:
        return false;
    }
}

bool icons_100_130(Ink& k, int id) {
    switch (id) {
    case 100:
        k.sg(5.0f, 3.5f, 5.0f, 16.5f);
        k.sg(10.0f, 3.5f, 10.0f, 16.5f);
        k.sg(15.0f, 3.5f, 15.0f, 16.5f);
        k.rf(3.2f, 10.2f, 6.8f, 12.8f, 0.8f);
        k.rf(8.2f, 5.2f, 11.8f, 7.8f, 0.8f);
        k.rf(13.2f, 12.2f, 16.8f, 14.8f, 0.8f);
        return true;
    case 101:
        k.sg(3.5f, 5.0f, 16.5f, 5.0f);
        k.sg(3.5f, 10.0f, 16.5f, 10.0f);
        k.sg(3.5f, 15.0f, 16.5f, 15.0f);
        k.rf(10.2f, 3.2f, 12.8f, 6.8f, 0.8f);
        k.rf(5.2f, 8.2f, 7.8f, 11.8f, 0.8f);
        k.rf(12.2f, 13.2f, 14.8f, 16.8f, 0.8f);
        return true;
    case 102: {
        const float xs[] = {3.0f, 5.6f, 8.2f, 10.8f, 13.4f, 16.0f};
        const float hs[] = {1.5f, 4.0f, 6.5f, 3.0f, 5.0f, 1.5f};
        for (int i = 0; i < 6; ++i)
            k.sg(xs[i], 10.0f - hs[i], xs[i], 10.0f + hs[i]);
        return true;
    }
    case 103:
        k.sg(4.5f, 16.5f, 4.5f, 12.0f);
        k.sg(8.2f, 16.5f, 8.2f, 9.0f);
        k.sg(11.8f, 16.5f, 11.8f, 6.0f);
        k.sg(15.5f, 16.5f, 15.5f, 3.5f);
        return true;
    case 104:
        k.fl({{6.0f, 3.9f}, {16.2f, 10.0f}, {6.0f, 16.1f}}, 1.15f);
        return true;
    case 105:
        k.rf(5.0f, 4.0f, 8.6f, 16.0f, 1.2f);
        k.rf(11.4f, 4.0f, 15.0f, 16.0f, 1.2f);
        return true;
    case 106:
        k.rf(5.0f, 5.0f, 15.0f, 15.0f, 2.2f);
        return true;
    case 107:
        k.dt(10.0f, 10.0f, 4.6f);
        k.ci(10.0f, 10.0f, 7.2f);
        return true;
    case 108:
        k.fl({{15.0f, 4.5f}, {15.0f, 15.5f}, {7.0f, 10.0f}}, 0.9f);
        k.sg(5.0f, 4.5f, 5.0f, 15.5f);
        return true;
    case 109:
        k.fl({{5.0f, 4.5f}, {13.0f, 10.0f}, {5.0f, 15.5f}}, 0.9f);
        k.sg(15.0f, 4.5f, 15.0f, 15.5f);
        return true;
    case 110:
        k.fl({{10.0f, 5.0f}, {10.0f, 15.0f}, {2.5f, 10.0f}}, 0.8f);
        k.fl({{17.5f, 5.0f}, {17.5f, 15.0f}, {10.0f, 10.0f}}, 0.8f);
        return true;
    case 111:
        k.fl({{2.5f, 5.0f}, {10.0f, 10.0f}, {2.5f, 15.0f}}, 0.8f);
        k.fl({{10.0f, 5.0f}, {17.5f, 10.0f}, {10.0f, 15.0f}}, 0.8f);
        return true;
    case 112:
        k.repeat_arrows();
        return true;
    case 113:
        k.repeat_arrows();
        k.pl({{9.1f, 8.8f}, {10.3f, 7.9f}, {10.3f, 12.1f}}, 0.38f);
        return true;
    case 114:
        k.pl({{3.2f, 6.2f}, {6.8f, 6.2f}, {13.2f, 13.8f}, {16.6f, 13.8f}}, 0.38f);
        k.pl({{14.2f, 11.4f}, {16.6f, 13.8f}, {14.2f, 16.2f}}, 0.38f);
        k.pl({{3.2f, 13.8f}, {6.8f, 13.8f}, {8.4f, 11.9f}}, 0.38f);
        k.pl({{11.6f, 8.1f}, {13.2f, 6.2f}, {16.6f, 6.2f}}, 0.38f);
        k.pl({{14.2f, 3.8f}, {16.6f, 6.2f}, {14.2f, 8.6f}}, 0.38f);
        return true;
    case 115:
        k.pl({{8.0f, 14.0f}, {8.0f, 4.2f}, {16.0f, 3.0f}, {16.0f, 13.0f}}, 0.38f);
        k.sg(8.0f, 7.2f, 16.0f, 6.0f, 1.42f);
        k.dt(5.6f, 14.5f, 2.3f);
        k.dt(13.6f, 13.5f, 2.3f);
        return true;
    case 116:
        k.speaker();
        k.arc(8, 11.5f, 10.0f, 3.0f, -0.8f, 0.8f);
        k.arc(10, 11.5f, 10.0f, 5.3f, -0.8f, 0.8f);
        return true;
    case 117:
        k.speaker();
        k.arc(8, 11.5f, 10.0f, 3.0f, -0.8f, 0.8f);
        return true;
    case 118:
        k.speaker();
        k.sg(13.5f, 7.8f, 17.5f, 12.2f);
        k.sg(17.5f, 7.8f, 13.5f, 12.2f);
        return true;
    case 119:
        k.microphone();
        return true;
    case 120:
        k.microphone();
        k.strike();
        return true;
    case 121:
        k.arc(14, 10.0f, 10.2f, 6.6f, pi, 2.0f * pi);
        k.sg(3.4f, 10.2f, 3.4f, 14.0f, 1.42f);
        k.sg(16.6f, 10.2f, 16.6f, 14.0f, 1.42f);
        k.rc(3.4f, 10.8f, 6.4f, 16.0f, 1.4f);
        k.rc(13.6f, 10.8f, 16.6f, 16.0f, 1.4f);
        return true;
    case 122:
        k.ri(4.0f, 2.5f, 16.0f, 17.5f, 1.8f);
        k.ci(10.0f, 12.2f, 3.0f);
        k.dt(10.0f, 6.2f, 1.2f);
        return true;
    case 123:
        k.ri(2.5f, 3.5f, 17.5f, 16.5f, 1.2f);
        k.sg(7.5f, 11.0f, 7.5f, 16.0f);
        k.sg(12.5f, 11.0f, 12.5f, 16.0f);
        k.rf(6.2f, 4.0f, 8.8f, 11.0f, 0.4f);
        k.rf(11.2f, 4.0f, 13.8f, 11.0f, 0.4f);
        return true;
    case 124:
        k.ol({{7.5f, 3.0f}, {12.5f, 3.0f}, {15.5f, 17.0f}, {4.5f, 17.0f}});
        k.sg(10.0f, 13.0f, 14.5f, 5.5f);
        k.sg(6.0f, 13.0f, 14.0f, 13.0f);
        return true;
    case 125:
        k.pl({{3.5f, 12.0f}, {3.5f, 5.0f}, {11.0f, 5.0f}}, 1.6f);
        k.pl({{8.5f, 2.5f}, {11.0f, 5.0f}, {8.5f, 7.5f}});
        k.sg(14.0f, 11.0f, 14.0f, 17.0f);
        k.sg(11.0f, 14.0f, 17.0f, 14.0f);
        return true;
    case 126:
        k.pl({{7.0f, 3.0f}, {7.0f, 9.5f}, {13.0f, 9.5f}, {13.0f, 3.0f}}, 1.6f);
        k.sg(10.0f, 9.5f, 10.0f, 17.0f);
        return true;
    case 127:
        k.ring();
        for (int i = 0; i < 5; ++i) {
            const float a = -pi / 2.0f + 2.0f * pi * static_cast<float>(i) / 5.0f;
            k.dt(10.0f + 4.2f * std::cos(a), 10.0f + 4.2f * std::sin(a), 1.0f);
        }
        return true;
    case 128:
        k.sg(3.0f, 17.0f, 8.5f, 11.5f);
        k.ol({{8.0f, 10.0f}, {10.0f, 12.0f}, {15.0f, 7.0f}, {13.0f, 5.0f}});
        k.sg(14.0f, 6.0f, 17.0f, 3.0f);
        return true;
    case 129:
        k.ri(2.5f, 5.5f, 13.0f, 14.5f, 1.8f);
        k.ol({{13.0f, 8.8f}, {17.5f, 6.2f}, {17.5f, 13.8f}, {13.0f, 11.2f}});
        return true;
    case 130:
        k.ol({{2.5f, 6.0f},
              {6.5f, 6.0f},
              {8.0f, 4.0f},
              {12.0f, 4.0f},
              {13.5f, 6.0f},
              {17.5f, 6.0f},
              {17.5f, 16.0f},
              {2.5f, 16.0f}});
        k.ci(10.0f, 10.8f, 3.2f);
        return true;
    default:
        return false;
    }
}

bool icons_131_152(Ink& k, int id) {
    switch (id) {
    case 131:
        k.pl({{4.0f, 10.2f}, {8.0f, 14.2f}, {16.0f, 6.0f}}, 0.38f);
        return true;
    case 132:
        k.ring();
        k.sg(10.0f, 9.0f, 10.0f, 14.0f);
        k.dt(10.0f, 6.2f, 0.92f);
        return true;
    case 133:
        k.ol({{10.0f, 3.0f}, {17.5f, 16.5f}, {2.5f, 16.5f}}, 1.0f);
        k.sg(10.0f, 8.0f, 10.0f, 12.0f);
        k.dt(10.0f, 14.3f, 0.92f);
        return true;
    case 134:
        k.ring();
        k.sg(10.0f, 5.8f, 10.0f, 11.0f);
        k.dt(10.0f, 14.0f, 0.92f);
        return true;
    case 135:
        k.eye();
        return true;
    case 136:
        k.eye();
        k.strike();
        return true;
    case 137:
        k.padlock_body();
        k.sg(13.5f, 7.0f, 13.5f, 9.0f);
        return true;
    case 138:
        k.padlock_body();
        return true;
    case 139:
        k.ring();
        k.pl({{6.6f, 10.2f}, {9.0f, 12.6f}, {13.6f, 7.8f}});
        return true;
    case 140:
        k.ring();
        k.sg(7.4f, 7.4f, 12.6f, 12.6f);
        k.sg(12.6f, 7.4f, 7.4f, 12.6f);
        return true;
    case 141: {
        k.ci(10.0f, 10.0f, 7.2f);
        std::vector<Vec2> p;
        add_bezier(p, {7.8f, 7.7f}, {7.9f, 5.2f}, {12.3f, 5.2f}, {12.2f, 7.8f}, 11);
        add_bezier(p, {12.2f, 7.8f}, {12.1f, 9.5f}, {10.0f, 9.6f}, {10.0f, 11.4f}, 10, true);
        k.pl(p, 0.15f);
        k.dt(10.0f, 14.0f, 0.92f);
        return true;
    }
    case 142:
        k.ring();
        k.sg(6.5f, 10.0f, 13.5f, 10.0f);
        return true;
    case 143:
        k.ring();
        k.sg(6.5f, 10.0f, 13.5f, 10.0f);
        k.sg(10.0f, 6.5f, 10.0f, 13.5f);
        return true;
    case 144:
        k.ring();
        k.sg(4.9f, 4.9f, 15.1f, 15.1f);
        return true;
    case 145:
        k.shield();
        return true;
    case 146:
        k.shield();
        k.pl({{7.0f, 10.0f}, {9.2f, 12.2f}, {13.0f, 8.2f}});
        return true;
    case 147:
        k.shield();
        k.sg(10.0f, 6.5f, 10.0f, 11.0f);
        k.dt(10.0f, 13.6f, 0.92f);
        return true;
    case 148:
        k.ci(6.5f, 13.5f, 3.5f);
        k.sg(9.0f, 11.0f, 16.5f, 3.5f);
        k.sg(14.0f, 6.0f, 16.0f, 8.0f);
        k.sg(12.0f, 8.0f, 13.5f, 9.5f);
        return true;
    case 149:
        k.arc(14, 10.0f, 11.0f, 6.8f, pi + 0.3f, 2.0f * pi - 0.3f);
        k.arc(12, 10.0f, 11.0f, 4.6f, pi, 2.0f * pi + 0.5f);
        k.arc(8, 10.0f, 11.0f, 2.4f, pi - 0.3f, 2.0f * pi);
        k.sg(10.0f, 11.0f, 10.0f, 16.0f);
        return true;
    case 150: {
        std::vector<Vec2> p;
        for (int i = 0; i < 16; ++i) {
            const float a = 2.0f * pi * static_cast<float>(i) / 16.0f;
            const float r = i % 2 == 0 ? 6.8f : 5.6f;
            p.push_back({10.0f + r * std::cos(a), 10.0f + r * std::sin(a)});
        }
        k.ol(p, 0.3f);
        k.pl({{7.4f, 10.2f}, {9.2f, 12.0f}, {12.6f, 8.4f}});
        return true;
    }
    case 151:
        for (int i = 0; i < 8; ++i) {
            const float a = 2.0f * pi * static_cast<float>(i) / 8.0f;
            k.sg(10.0f + 3.2f * std::cos(a), 10.0f + 3.2f * std::sin(a), 10.0f + 7.0f * std::cos(a),
                 10.0f + 7.0f * std::sin(a));
        }
        return true;
    case 152:
        k.sg(4.5f, 3.0f, 15.5f, 3.0f);
        k.sg(4.5f, 17.0f, 15.5f, 17.0f);
        k.ol({{6.0f, 3.0f}, {14.0f, 3.0f}, {10.0f, 10.0f}}, 0.6f);
        k.ol({{10.0f, 10.0f}, {14.0f, 17.0f}, {6.0f, 17.0f}}, 0.6f);
        return true;
    default:
        return false;
    }
}

bool icons_153_176(Ink& k, int id) {
    switch (id) {
    case 153:
        for (Vec2 p : {Vec2{6.0f, 6.0f}, {14.0f, 6.0f}, {6.0f, 14.0f}, {14.0f, 14.0f}})
            k.ci(p.x, p.y, 2.2f);
        k.sg(8.2f, 6.0f, 8.2f, 14.0f);
        k.sg(11.8f, 6.0f, 11.8f, 14.0f);
        k.sg(6.0f, 8.2f, 14.0f, 8.2f);
        k.sg(6.0f, 11.8f, 14.0f, 11.8f);
        return true;
    case 154:
        k.panel();
        k.pl({{6.0f, 7.5f}, {8.8f, 10.0f}, {6.0f, 12.5f}});
        k.sg(10.5f, 12.8f, 14.0f, 12.8f);
        return true;
    case 155:
        k.pl({{6.5f, 5.5f}, {2.5f, 10.0f}, {6.5f, 14.5f}});
        k.pl({{13.5f, 5.5f}, {17.5f, 10.0f}, {13.5f, 14.5f}});
        k.sg(11.5f, 4.0f, 8.5f, 16.0f);
        return true;
    case 156:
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
        return true;
    case 157:
        k.pl({{7.5f, 3.0f}, {4.5f, 3.0f}, {4.5f, 17.0f}, {7.5f, 17.0f}});
        k.pl({{12.5f, 3.0f}, {15.5f, 3.0f}, {15.5f, 17.0f}, {12.5f, 17.0f}});
        return true;
    case 158:
        k.ell(16, 10.0f, 11.5f, 4.5f, 5.5f);
        k.sg(10.0f, 7.0f, 10.0f, 16.5f);
        k.arc(8, 10.0f, 5.8f, 2.5f, pi, 2.0f * pi);
        k.sg(5.5f, 9.0f, 2.5f, 7.5f);
        k.sg(5.5f, 12.0f, 2.5f, 12.0f);
        k.sg(5.5f, 15.0f, 2.5f, 16.5f);
        k.sg(14.5f, 9.0f, 17.5f, 7.5f);
        k.sg(14.5f, 12.0f, 17.5f, 12.0f);
        k.sg(14.5f, 15.0f, 17.5f, 16.5f);
        return true;
    case 159:
        k.ri(5.0f, 5.0f, 15.0f, 15.0f, 1.5f);
        k.rc(8.0f, 8.0f, 12.0f, 12.0f, 0.5f);
        for (float v : {8.0f, 12.0f}) {
            k.sg(v, 2.5f, v, 5.0f);
            k.sg(v, 15.0f, v, 17.5f);
            k.sg(2.5f, v, 5.0f, v);
            k.sg(15.0f, v, 17.5f, v);
        }
        return true;
    case 160:
        k.ri(2.5f, 6.0f, 17.5f, 13.0f, 1.0f);
        k.rf(5.0f, 8.0f, 7.0f, 10.5f, 0.3f);
        k.rf(9.0f, 8.0f, 11.0f, 10.5f, 0.3f);
        k.rf(13.0f, 8.0f, 15.0f, 10.5f, 0.3f);
        for (float x : {4.5f, 7.5f, 10.0f, 12.5f, 15.5f})
            k.sg(x, 13.0f, x, 15.0f);
        return true;
    case 161:
        k.ri(2.5f, 6.0f, 17.5f, 14.0f, 1.8f);
        k.dt(14.0f, 10.0f, 1.0f);
        k.sg(5.5f, 10.0f, 10.0f, 10.0f);
        return true;
    case 162:
        k.ell(24, 10.0f, 5.0f, 6.5f, 2.2f);
        k.sg(3.5f, 5.0f, 3.5f, 15.0f);
        k.sg(16.5f, 5.0f, 16.5f, 15.0f);
        k.earc(12, 10.0f, 15.0f, 6.5f, 2.2f, 0.0f, pi);
        k.earc(12, 10.0f, 10.0f, 6.5f, 2.2f, 0.0f, pi);
        return true;
    case 163:
        k.ri(3.0f, 3.0f, 17.0f, 9.0f, 1.5f);
        k.ri(3.0f, 11.0f, 17.0f, 17.0f, 1.5f);
        k.dt(6.0f, 6.0f, 0.9f);
        k.dt(6.0f, 14.0f, 0.9f);
        k.sg(10.0f, 6.0f, 14.0f, 6.0f);
        k.sg(10.0f, 14.0f, 14.0f, 14.0f);
        return true;
    case 164:
        k.sg(10.0f, 16.0f, 10.0f, 4.0f);
        k.pl({{8.0f, 5.5f}, {10.0f, 3.0f}, {12.0f, 5.5f}});
        k.pl({{10.0f, 13.0f}, {5.5f, 10.0f}, {5.5f, 7.5f}}, 0.6f);
        k.pl({{10.0f, 11.5f}, {14.5f, 9.0f}, {14.5f, 7.5f}}, 0.6f);
        k.dt(5.5f, 7.0f, 1.1f);
        k.rf(13.5f, 5.8f, 15.5f, 7.8f, 0.2f);
        k.dt(10.0f, 16.0f, 1.4f);
        return true;
    case 165:
        k.ol({{5.0f, 7.0f}, {15.0f, 7.0f}, {14.0f, 11.0f}, {10.0f, 14.0f}, {6.0f, 11.0f}}, 0.8f);
        k.sg(7.5f, 3.0f, 7.5f, 7.0f);
        k.sg(12.5f, 3.0f, 12.5f, 7.0f);
        k.sg(10.0f, 14.0f, 10.0f, 17.5f);
        return true;
    case 166:
        k.rc(2.5f, 3.0f, 7.0f, 8.0f, 1.0f);
        k.rc(13.0f, 12.0f, 17.5f, 17.0f, 1.0f);
        k.bez(12, 4.75f, 8.0f, 4.75f, 14.0f, 15.25f, 6.0f, 15.25f, 12.0f);
        return true;
    case 167:
        k.wifi();
        return true;
    case 168:
        k.wifi();
        k.strike();
        return true;
    case 169:
        k.dt(10.0f, 10.0f, 1.6f);
        k.arc(8, 10.0f, 10.0f, 4.0f, -0.7f, 0.7f);
        k.arc(8, 10.0f, 10.0f, 4.0f, pi - 0.7f, pi + 0.7f);
        k.arc(10, 10.0f, 10.0f, 7.2f, -0.7f, 0.7f);
        k.arc(10, 10.0f, 10.0f, 7.2f, pi - 0.7f, pi + 0.7f);
        return true;
    case 170:
        k.rc(7.5f, 2.5f, 12.5f, 6.5f, 1.0f);
        k.rc(2.5f, 13.5f, 7.5f, 17.5f, 1.0f);
        k.rc(12.5f, 13.5f, 17.5f, 17.5f, 1.0f);
        k.sg(10.0f, 6.5f, 10.0f, 10.0f);
        k.pl({{5.0f, 13.5f}, {5.0f, 10.0f}, {15.0f, 10.0f}, {15.0f, 13.5f}}, 0.6f);
        return true;
    case 171:
        k.ci(6.0f, 4.5f, 1.8f);
        k.ci(6.0f, 15.5f, 1.8f);
        k.ci(14.0f, 6.5f, 1.8f);
        k.sg(6.0f, 6.3f, 6.0f, 13.7f);
        k.bez(10, 14.0f, 8.3f, 14.0f, 11.5f, 6.0f, 11.5f, 6.0f, 13.7f);
        return true;
    case 172:
        k.ci(10.0f, 10.0f, 3.0f);
        k.sg(2.5f, 10.0f, 7.0f, 10.0f);
        k.sg(13.0f, 10.0f, 17.5f, 10.0f);
        return true;
    case 173:
        k.ci(6.0f, 4.5f, 1.8f);
        k.ci(6.0f, 15.5f, 1.8f);
        k.ci(14.0f, 15.5f, 1.8f);
        k.sg(6.0f, 6.3f, 6.0f, 13.7f);
        k.bez(10, 6.0f, 6.3f, 6.0f, 11.0f, 14.0f, 9.0f, 14.0f, 13.7f);
        return true;
    case 174:
        k.sg(5.5f, 3.5f, 5.5f, 8.5f);
        k.ell(12, 12.5f, 6.0f, 2.2f, 2.6f);
        k.ell(12, 6.5f, 14.0f, 2.2f, 2.6f);
        k.sg(12.5f, 11.5f, 12.5f, 16.5f);
        return true;
    case 175:
        k.ri(2.5f, 2.5f, 8.0f, 8.0f, 1.0f);
        k.ri(12.0f, 2.5f, 17.5f, 8.0f, 1.0f);
        k.ri(2.5f, 12.0f, 8.0f, 17.5f, 1.0f);
        k.rf(12.0f, 12.0f, 14.2f, 14.2f, 0.3f);
        k.rf(15.3f, 15.3f, 17.5f, 17.5f, 0.3f);
        k.rf(15.3f, 12.0f, 17.5f, 14.2f, 0.3f);
        return true;
    case 176:
        k.ci(7.0f, 8.0f, 3.8f);
        k.ci(13.0f, 8.0f, 3.8f);
        k.ci(10.0f, 13.0f, 3.8f);
        return true;
    default:
        return false;
    }
}

bool icons_177_194(Ink& k, int id) {
    switch (id) {
    case 177:
        k.pl({{2.5f, 10.0f},
              {6.0f, 10.0f},
              {8.0f, 5.0f},
              {11.0f, 15.0f},
              {13.0f, 10.0f},
              {17.5f, 10.0f}});
        return true;
    case 178:
        k.pl({{2.5f, 15.0f}, {7.5f, 10.0f}, {10.5f, 13.0f}, {17.0f, 6.5f}});
        k.pl({{12.5f, 6.5f}, {17.0f, 6.5f}, {17.0f, 11.0f}});
        return true;
    case 179:
        k.pl({{2.5f, 5.0f}, {7.5f, 10.0f}, {10.5f, 7.0f}, {17.0f, 13.5f}});
        k.pl({{12.5f, 13.5f}, {17.0f, 13.5f}, {17.0f, 9.0f}});
        return true;
    case 180:
        k.ri(3.0f, 10.0f, 6.5f, 17.0f, 0.6f);
        k.ri(8.25f, 5.0f, 11.75f, 17.0f, 0.6f);
        k.ri(13.5f, 8.0f, 17.0f, 17.0f, 0.6f);
        return true;
    case 181:
        k.pl({{3.0f, 3.0f}, {3.0f, 17.0f}, {17.0f, 17.0f}});
        k.pl({{5.5f, 13.5f}, {9.0f, 9.5f}, {12.0f, 12.0f}, {16.5f, 6.0f}});
        return true;
    case 182:
        k.ring();
        k.sg(10.0f, 10.0f, 10.0f, 2.8f);
        k.sg(10.0f, 10.0f, 16.2f, 13.6f);
        return true;
    case 183:
        k.arc(16, 10.0f, 12.5f, 7.0f, pi, 2.0f * pi);
        k.sg(10.0f, 12.5f, 13.5f, 7.5f);
        k.dt(10.0f, 12.5f, 1.2f);
        return true;
    case 184:
        k.sg(15.0f, 4.0f, 5.0f, 16.0f);
        k.ci(6.0f, 6.0f, 2.0f);
        k.ci(14.0f, 14.0f, 2.0f);
        return true;
    case 185:
        k.bez(12, 14.0f, 6.2f, 12.5f, 4.2f, 6.0f, 4.6f, 6.5f, 8.0f);
        k.bez(12, 6.5f, 8.0f, 7.2f, 10.5f, 14.0f, 9.2f, 13.6f, 12.5f);
        k.bez(12, 13.6f, 12.5f, 13.4f, 15.6f, 8.0f, 16.0f, 6.0f, 13.8f);
        k.sg(10.0f, 2.5f, 10.0f, 17.5f);
        return true;
    case 186:
        k.ell(16, 7.5f, 5.0f, 4.5f, 1.8f);
        k.earc(10, 7.5f, 8.0f, 4.5f, 1.8f, 0.0f, pi);
        k.earc(10, 7.5f, 11.0f, 4.5f, 1.8f, 0.0f, pi);
        k.sg(3.0f, 5.0f, 3.0f, 11.0f);
        k.sg(12.0f, 5.0f, 12.0f, 11.0f);
        k.ell(16, 12.5f, 12.0f, 4.5f, 1.8f);
        k.earc(10, 12.5f, 15.0f, 4.5f, 1.8f, 0.0f, pi);
        k.sg(8.0f, 12.0f, 8.0f, 15.0f);
        k.sg(17.0f, 12.0f, 17.0f, 15.0f);
        return true;
    case 187:
        k.ri(2.5f, 4.5f, 17.5f, 15.5f, 1.8f);
        k.sg(3.0f, 8.0f, 17.0f, 8.0f);
        k.sg(5.5f, 12.5f, 8.5f, 12.5f);
        return true;
    case 188:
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
        return true;
    case 189:
        k.ri(2.5f, 5.0f, 17.5f, 16.5f, 1.8f);
        k.pl({{4.0f, 5.0f}, {13.0f, 2.8f}, {14.0f, 5.0f}});
        k.rc(11.5f, 9.0f, 17.5f, 12.5f, 1.0f);
        k.dt(13.8f, 10.75f, 0.8f);
        return true;
    case 190:
        k.ri(4.0f, 2.5f, 16.0f, 17.5f, 1.8f);
        k.rc(6.5f, 5.0f, 13.5f, 8.0f, 0.5f);
        for (float y : {11.0f, 14.5f})
            for (float x : {7.5f, 10.0f, 12.5f})
                k.dt(x, y, 0.8f);
        return true;
    case 191:
        k.sg(10.0f, 3.0f, 10.0f, 16.5f);
        k.sg(6.0f, 16.5f, 14.0f, 16.5f);
        k.sg(4.0f, 5.5f, 16.0f, 5.5f);
        k.arc(8, 4.0f, 10.5f, 2.2f, 0.0f, pi);
        k.arc(8, 16.0f, 10.5f, 2.2f, 0.0f, pi);
        k.sg(4.0f, 5.5f, 1.8f, 10.5f);
        k.sg(4.0f, 5.5f, 6.2f, 10.5f);
        k.sg(16.0f, 5.5f, 13.8f, 10.5f);
        k.sg(16.0f, 5.5f, 18.2f, 10.5f);
        return true;
    case 192:
        k.ri(2.5f, 7.0f, 17.5f, 16.5f, 1.8f);
        k.pl({{7.0f, 7.0f}, {7.0f, 4.0f}, {13.0f, 4.0f}, {13.0f, 7.0f}}, 0.6f);
        k.sg(3.0f, 11.0f, 17.0f, 11.0f);
        k.rf(8.8f, 10.0f, 11.2f, 12.4f, 0.4f);
        return true;
    case 193:
        k.ol({{10.0f, 2.5f},
              {17.0f, 6.0f},
              {17.0f, 14.0f},
              {10.0f, 17.5f},
              {3.0f, 14.0f},
              {3.0f, 6.0f}});
        k.pl({{3.0f, 6.0f}, {10.0f, 9.5f}, {17.0f, 6.0f}});
        k.sg(10.0f, 9.5f, 10.0f, 17.5f);
        return true;
    case 194:
        k.ol({{4.0f, 6.5f}, {16.0f, 6.5f}, {17.0f, 17.0f}, {3.0f, 17.0f}}, 0.8f);
        k.arc(10, 10.0f, 6.5f, 3.0f, pi, 2.0f * pi);
        return true;
    default:
        return false;
    }
}

bool icons_195_212(Ink& k, int id) {
    switch (id) {
    case 195: {
        std::vector<Vec2> p;
        for (int t = 0; t < 8; ++t) {
            const float c = 2.0f * pi * static_cast<float>(t) / 8.0f;
            for (auto [r, da] :
                 {std::pair{5.4f, -0.39f}, {7.2f, -0.2f}, {7.2f, 0.2f}, {5.4f, 0.39f}})
                p.push_back({10.0f + r * std::cos(c + da), 10.0f + r * std::sin(c + da)});
        }
        k.ol(p, 0.3f);
        k.ci(10.0f, 10.0f, 2.6f);
        return true;
    }
    case 196:
        k.ring();
        k.ell(24, 10.0f, 10.0f, 3.2f, 7.2f);
        k.sg(2.8f, 10.0f, 17.2f, 10.0f);
        return true;
    case 197:
        k.ring();
        k.pl({{10.0f, 5.5f}, {10.0f, 10.0f}, {13.0f, 12.0f}});
        return true;
    case 198:
        k.sg(7.6f, 2.8f, 12.4f, 2.8f, 1.42f);
        k.sg(10.0f, 2.8f, 10.0f, 4.6f, 1.42f);
        k.sg(14.6f, 5.4f, 16.0f, 4.0f, 1.42f);
        k.ci(10.0f, 11.0f, 6.2f);
        k.sg(10.0f, 11.0f, 12.6f, 8.4f, 1.42f);
        return true;
    case 199:
        k.ri(2.5f, 4.0f, 17.5f, 17.0f, 1.8f);
        k.sg(3.0f, 8.5f, 17.0f, 8.5f);
        k.sg(6.5f, 2.5f, 6.5f, 5.5f);
        k.sg(13.5f, 2.5f, 13.5f, 5.5f);
        for (float x : {7.0f, 10.0f, 13.0f})
            k.dt(x, 12.5f, 0.8f);
        return true;
    case 200:
        k.ci(10.0f, 10.0f, 3.4f);
        for (int i = 0; i < 8; ++i) {
            const float a = 2.0f * pi * static_cast<float>(i) / 8.0f;
            k.sg(10.0f + 5.2f * std::cos(a), 10.0f + 5.2f * std::sin(a), 10.0f + 7.4f * std::cos(a),
                 10.0f + 7.4f * std::sin(a));
        }
        return true;
    case 201: {
        std::vector<Vec2> p;
        add_arc(p, 10.0f, 10.0f, 7.0f, 0.05f, 4.65f, 20);
        const Vec2 end = p.back(), start = p.front();
        add_bezier(p, end, {6.5f, 8.5f}, {12.0f, 13.0f}, start, 10, true);
        p.pop_back(); // back at the start: the outline closes itself
        k.ol(p, 0.3f);
        return true;
    }
    case 202:
        k.ri(2.5f, 3.0f, 17.5f, 13.5f, 1.8f);
        k.sg(10.0f, 13.5f, 10.0f, 16.5f);
        k.sg(6.5f, 16.8f, 13.5f, 16.8f);
        return true;
    case 203:
        k.ri(4.0f, 4.0f, 16.0f, 12.5f, 1.5f);
        k.sg(2.5f, 15.5f, 17.5f, 15.5f);
        k.sg(4.0f, 12.5f, 2.5f, 15.5f);
        k.sg(16.0f, 12.5f, 17.5f, 15.5f);
        return true;
    case 204:
        k.ri(6.0f, 2.5f, 14.0f, 17.5f, 2.0f);
        k.sg(9.0f, 15.0f, 11.0f, 15.0f);
        return true;
    case 205:
        k.ri(2.0f, 5.0f, 18.0f, 15.0f, 1.5f);
        for (float y : {8.0f, 10.5f})
            for (float x : {5.0f, 8.0f, 11.0f, 15.0f})
                k.dt(x, y, 0.75f);
        k.sg(6.5f, 12.8f, 13.5f, 12.8f);
        return true;
    case 206:
        k.pl({{5.5f, 7.0f}, {5.5f, 3.0f}, {14.5f, 3.0f}, {14.5f, 7.0f}}, 0.6f);
        k.ri(2.5f, 7.0f, 17.5f, 14.0f, 1.5f);
        k.ri(5.5f, 11.5f, 14.5f, 17.0f, 0.8f);
        k.dt(14.6f, 9.6f, 0.7f);
        return true;
    case 207:
        k.cloud();
        return true;
    case 208:
        k.cloud();
        k.sg(10.0f, 14.0f, 10.0f, 9.0f);
        k.pl({{8.0f, 11.0f}, {10.0f, 9.0f}, {12.0f, 11.0f}});
        return true;
    case 209:
        k.cloud();
        k.sg(10.0f, 9.0f, 10.0f, 14.0f);
        k.pl({{8.0f, 12.0f}, {10.0f, 14.0f}, {12.0f, 12.0f}});
        return true;
    case 210:
        k.ol({{11.5f, 2.5f},
              {4.5f, 11.5f},
              {9.5f, 11.5f},
              {8.5f, 17.5f},
              {15.5f, 8.5f},
              {10.5f, 8.5f}});
        return true;
    case 211:
        k.arc(16, 10.0f, 10.5f, 6.3f, -0.97f, 4.11f);
        k.sg(10.0f, 3.0f, 10.0f, 10.0f);
        return true;
    case 212:
        k.ri(2.5f, 6.0f, 16.0f, 14.0f, 1.5f);
        k.sg(17.5f, 8.5f, 17.5f, 11.5f);
        k.rf(4.5f, 8.0f, 10.0f, 12.0f, 0.5f);
        return true;
    default:
        return false;
    }
}

bool icons_213_229(Ink& k, int id) {
    switch (id) {
    case 213:
        k.bell();
        return true;
    case 214:
        k.bell();
        k.sg(3.0f, 3.0f, 17.0f, 17.0f);
        return true;
    case 215:
        k.ol({{3.0f, 3.0f}, {10.0f, 3.0f}, {17.0f, 10.0f}, {10.0f, 17.0f}, {3.0f, 10.0f}}, 0.8f);
        k.dt(6.8f, 6.8f, 1.1f);
        return true;
    case 216:
        k.sg(8.0f, 3.0f, 6.5f, 17.0f);
        k.sg(13.5f, 3.0f, 12.0f, 17.0f);
        k.sg(3.5f, 7.3f, 17.0f, 7.3f);
        k.sg(3.0f, 12.7f, 16.5f, 12.7f);
        return true;
    case 217:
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
        return true;
    case 218: {
        std::vector<Vec2> p;
        for (int i = 0; i < 10; ++i) {
            const float a = -pi / 2.0f + pi * static_cast<float>(i) / 5.0f;
            const float r = i % 2 == 0 ? 7.4f : 3.2f;
            p.push_back({10.0f + r * std::cos(a), 10.6f + r * std::sin(a)});
        }
        k.ol(p, 0.45f);
        return true;
    }
    case 219: {
        std::vector<Vec2> p;
        add_bezier(p, {10.0f, 16.5f}, {4.0f, 12.0f}, {1.8f, 7.5f}, {4.8f, 4.2f}, 10);
        add_bezier(p, {4.8f, 4.2f}, {7.0f, 2.0f}, {9.5f, 3.5f}, {10.0f, 6.0f}, 8, true);
        add_bezier(p, {10.0f, 6.0f}, {10.5f, 3.5f}, {13.0f, 2.0f}, {15.2f, 4.2f}, 8, true);
        add_bezier(p, {15.2f, 4.2f}, {18.2f, 7.5f}, {16.0f, 12.0f}, {10.0f, 16.5f}, 10, true);
        p.pop_back();
        k.ol(p, 0.3f);
        return true;
    }
    case 220:
        k.person(10.0f, 6.5f, 3.4f, 6.0f);
        return true;
    case 221:
        k.ci(7.5f, 7.0f, 2.8f);
        k.arc(12, 7.5f, 17.5f, 5.0f, pi, 2.0f * pi);
        k.ci(13.8f, 6.0f, 2.4f);
        k.arc(10, 14.5f, 16.0f, 4.0f, 3.8f, 2.0f * pi);
        return true;
    case 222:
        k.person(8.0f, 6.5f, 3.3f, 5.6f);
        k.sg(15.5f, 5.0f, 15.5f, 10.0f);
        k.sg(13.0f, 7.5f, 18.0f, 7.5f);
        return true;
    case 223:
        k.ri(2.4f, 4.4f, 17.6f, 15.6f, 1.8f);
        k.pl({{3.0f, 5.2f}, {10.0f, 10.8f}, {17.0f, 5.2f}}, 0.38f);
        return true;
    case 224:
        k.ol({{2.5f, 9.0f}, {17.5f, 2.5f}, {13.0f, 17.5f}, {9.5f, 11.0f}});
        k.sg(9.5f, 11.0f, 17.5f, 2.5f);
        return true;
    case 225:
        k.ol({{2.5f, 4.0f},
              {17.5f, 4.0f},
              {17.5f, 13.5f},
              {9.0f, 13.5f},
              {5.0f, 17.0f},
              {5.5f, 13.5f},
              {2.5f, 13.5f}},
             0.9f);
        return true;
    case 226:
        k.sg(4.0f, 2.5f, 4.0f, 17.5f);
        k.ol({{4.0f, 3.5f}, {16.0f, 3.5f}, {13.5f, 7.5f}, {16.0f, 11.5f}, {4.0f, 11.5f}});
        return true;
    case 227:
        k.ci(10.0f, 7.5f, 5.0f);
        k.pl({{7.0f, 11.5f}, {6.0f, 17.5f}, {10.0f, 15.5f}, {14.0f, 17.5f}, {13.0f, 11.5f}});
        return true;
    case 228: {
        std::vector<Vec2> p;
        add_bezier(p, {10.0f, 17.5f}, {4.0f, 17.5f}, {3.5f, 11.0f}, {7.0f, 7.5f}, 10);
        add_bezier(p, {7.0f, 7.5f}, {9.0f, 5.5f}, {10.0f, 4.0f}, {10.0f, 2.5f}, 8, true);
        add_bezier(p, {10.0f, 2.5f}, {14.0f, 6.0f}, {16.5f, 9.5f}, {15.5f, 13.0f}, 10, true);
        add_bezier(p, {15.5f, 13.0f}, {15.0f, 16.5f}, {12.0f, 17.5f}, {10.0f, 17.5f}, 8, true);
        p.pop_back();
        k.ol(p, 0.3f);
        return true;
    }
    case 229: {
        std::vector<Vec2> p;
        add_arc(p, 10.0f, 8.0f, 5.5f, pi - 0.7f, 2.0f * pi + 0.7f, 16);
        p.push_back({12.3f, 13.2f});
        p.push_back({7.7f, 13.2f});
        k.ol(p, 0.45f);
        k.sg(7.8f, 15.3f, 12.2f, 15.3f);
        k.sg(8.6f, 17.3f, 11.4f, 17.3f);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

std::vector<IconShape> icon_shapes(std::uint8_t icon, Rect rect, Color32 colour) {
    std::vector<IconShape> shapes;
    std::optional<IconCanvas> canvas = make_icon_canvas(rect, colour, &shapes);
    if (!canvas)
        return shapes;
    Ink k{*canvas};
    using Group = bool (*)(Ink&, int);
    constexpr Group groups[] = {icons_0_29,    icons_30_49,   icons_50_73,   icons_74_99,
                                icons_100_130, icons_131_152, icons_153_176, icons_177_194,
                                icons_195_212, icons_213_229};
    for (Group group : groups)
        if (group(k, icon))
            break;
    return shapes;
}

} // namespace rudez
