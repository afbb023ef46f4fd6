#include "rudez/components/split_pane.hpp"

#include "rudez/ui/harness.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace rudez {
namespace {

UiOptions region(Rect rect) {
    UiOptions o;
    o.id_salt = "area";
    o.max_rect = rect;
    return o;
}

TEST(SplitPane, Bounds) {
    struct Case {
        float available, min_primary, min_secondary, lo, hi;
    };
    const Case cases[] = {
        {400.0f, 100.0f, 200.0f, 100.0f, 200.0f},
        {200.0f, 150.0f, 100.0f, 120.0f, 120.0f}, // shared in proportion
        {0.0f, 150.0f, 100.0f, 0.0f, 0.0f},
        {300.0f, 100.0f, 200.0f, 100.0f, 100.0f}, // exactly enough
    };
    for (const Case& c : cases) {
        SplitPane config;
        config.min_primary = c.min_primary;
        config.min_secondary = c.min_secondary;
        const SplitBounds b = split_bounds(config, c.available);
        EXPECT_FLOAT_EQ(b.lo, c.lo) << c.available;
        EXPECT_FLOAT_EQ(b.hi, c.hi) << c.available;
    }
}

// Draws a pane over `area` and records where its two panes went.
struct Panes {
    Rect primary;
    Rect secondary;
};

Panes draw(Harness& h, const SplitPane& config, Rect area, std::vector<Event> events = {}) {
    Panes out;
    h.frame(std::move(events), [&](Ui& ui) {
        Ui inner = ui.child(region(area));
        show_split_pane(
            inner, config, [&](Ui& p) { out.primary = p.max_rect(); },
            [&](Ui& s) { out.secondary = s.max_rect(); });
        ui.end_child(inner);
    });
    return out;
}

SplitPane pane(SplitSide side, float extent, float min_primary, float min_secondary) {
    SplitPane config;
    config.id = Id::make("split");
    config.default_extent = extent;
    config.min_primary = min_primary;
    config.min_secondary = min_secondary;
    config.side = side;
    config.remember = true;
    return config;
}

TEST(SplitPane, LayoutPerSide) {
    const Rect area{{0.0f, 0.0f}, {408.0f, 408.0f}};
    struct Case {
        SplitSide side;
        Rect primary;
        Rect secondary;
    };
    const Case cases[] = {
        {SplitSide::Left, {{0, 0}, {200, 408}}, {{208, 0}, {408, 408}}},
        {SplitSide::Right, {{208, 0}, {408, 408}}, {{0, 0}, {200, 408}}},
        {SplitSide::Top, {{0, 0}, {408, 200}}, {{0, 208}, {408, 408}}},
        {SplitSide::Bottom, {{0, 208}, {408, 408}}, {{0, 0}, {408, 200}}},
    };
    for (const Case& c : cases) {
        Harness h;
        // An extent of 250 shows as 200: the secondary pane keeps its 200.
        const Panes p = draw(h, pane(c.side, 250.0f, 100.0f, 200.0f), area);
        EXPECT_EQ(p.primary, c.primary) << static_cast<int>(c.side);
        EXPECT_EQ(p.secondary, c.secondary) << static_cast<int>(c.side);
    }

    Harness h;
    Panes p = draw(h, pane(SplitSide::Left, 10.0f, 150.0f, 100.0f), {{0, 0}, {208, 50}});
    EXPECT_EQ(p.primary, (Rect{{0, 0}, {120, 50}}));
    p = draw(h, pane(SplitSide::Left, 10.0f, 150.0f, 100.0f), {{0, 0}, {5, 50}});
    EXPECT_EQ(p.primary, (Rect{{0, 0}, {0, 50}})); // the divider is the whole pane
    EXPECT_EQ(p.secondary, (Rect{{5, 0}, {5, 50}}));
}

TEST(SplitPane, NonFiniteRememberedExtentStartsAtTheDefault) {
    Harness h;
    const SplitPane config = pane(SplitSide::Left, 150.0f, 100.0f, 100.0f);
    h.frame({}, [&](Ui& ui) {
        Ui inner = ui.child(region({{0, 0}, {408, 100}}));
        h.ctx().data().insert_temp(inner.id().with(config.id.value).with("size"),
                                   std::numeric_limits<float>::quiet_NaN());
        ui.end_child(inner);
    });
    EXPECT_EQ(draw(h, config, {{0, 0}, {408, 100}}).primary.max.x, 150.0f);
}

PointerButtonEvent button(Vec2 at, bool pressed) {
    return {at, PointerButton::Primary, pressed, {}};
}

TEST(SplitPane, DraggingTowardTheSecondaryPaneGrowsThePrimary) {
    const Rect area{{0.0f, 0.0f}, {408.0f, 408.0f}};
    struct Case {
        SplitSide side;
        Vec2 divider; // centre of the divider at extent 150
        Vec2 step;    // 30 points toward the secondary pane
    };
    const Case cases[] = {
        {SplitSide::Left, {154, 200}, {30, 0}},
        {SplitSide::Right, {254, 200}, {-30, 0}},
        {SplitSide::Top, {200, 154}, {0, 30}},
        {SplitSide::Bottom, {200, 254}, {0, -30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.side));
        Harness h;
        const SplitPane config = pane(c.side, 150.0f, 100.0f, 100.0f);
        auto extent = [&](const Panes& p) {
            return c.side == SplitSide::Left || c.side == SplitSide::Right ? p.primary.width()
                                                                           : p.primary.height();
        };
        draw(h, config, area, {PointerMoved{c.divider}});
        draw(h, config, area, {button(c.divider, true)});
        EXPECT_EQ(extent(draw(h, config, area, {PointerMoved{c.divider + c.step}})), 180.0f);
        // The release frame moves the divider to the release position.
        const Vec2 release = c.divider + c.step * 2.0f;
        EXPECT_EQ(extent(draw(h, config, area, {PointerMoved{release}, button(release, false)})),
                  210.0f);
        // After it, motion moves nothing.
        EXPECT_EQ(extent(draw(h, config, area, {PointerMoved{c.divider}})), 210.0f);
        // Far past the minimum of the secondary pane: clamped.
        const Vec2 at = c.divider + c.step * 2.0f;
        draw(h, config, area, {button(at, true)});
        EXPECT_EQ(extent(draw(h, config, area, {PointerMoved{at + c.step * 10.0f}})), 300.0f);
        draw(h, config, area, {button(at + c.step * 10.0f, false)});
    }
}

// Once the drag is clamped, more motion past the limit, and the release out there, leave the
// pane at its limit, and that is the extent remembered for the frames after.
TEST(SplitPane, ADividerHeldPastItsLimitStaysThere) {
    const Rect area{{0.0f, 0.0f}, {408.0f, 100.0f}};
    const SplitPane config = pane(SplitSide::Left, 150.0f, 100.0f, 100.0f);
    const struct {
        float x;     // the pointer's way past the limit, in two steps
        float limit; // primary width there
    } cases[] = {{260.0f, 300.0f}, {-120.0f, 100.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        Harness h;
        const Vec2 at{154, 50};
        draw(h, config, area, {PointerMoved{at}});
        draw(h, config, area, {button(at, true)});
        const Vec2 past = at + Vec2{c.x, 0};
        EXPECT_EQ(draw(h, config, area, {PointerMoved{past}}).primary.width(), c.limit);
        const Vec2 further = past + Vec2{c.x, 0};
        EXPECT_EQ(draw(h, config, area, {PointerMoved{further}}).primary.width(), c.limit);
        EXPECT_EQ(draw(h, config, area, {PointerMoved{further}}).primary.width(), c.limit);
        EXPECT_EQ(draw(h, config, area, {button(further, false)}).primary.width(), c.limit);
        EXPECT_EQ(draw(h, config, area).primary.width(), c.limit);
    }
}

// A divider disabled in the middle of a drag lets go of it: the release that follows, wherever it
// lands, moves the divider no further.
TEST(SplitPane, ADividerDisabledMidDragIgnoresTheRelease) {
    const Rect area{{0.0f, 0.0f}, {408.0f, 100.0f}};
    const SplitPane config = pane(SplitSide::Left, 150.0f, 100.0f, 100.0f);
    Harness h;
    bool disabled = false;
    const auto frame = [&](std::vector<Event> events) {
        Panes out;
        h.frame(std::move(events), [&](Ui& ui) {
            Ui inner = ui.child(region(area));
            if (disabled)
                inner.disable();
            show_split_pane(
                inner, config, [&](Ui& p) { out.primary = p.max_rect(); },
                [&](Ui& s) { out.secondary = s.max_rect(); });
            ui.end_child(inner);
        });
        return out.primary.width();
    };
    const Vec2 at{154, 50};
    frame({PointerMoved{at}});
    frame({button(at, true)});
    EXPECT_EQ(frame({PointerMoved{at + Vec2{30, 0}}}), 180.0f);
    disabled = true;
    const Vec2 release = at + Vec2{60, 0};
    EXPECT_EQ(frame({PointerMoved{release}, button(release, false)}), 180.0f);
    disabled = false;
    EXPECT_EQ(frame({}), 180.0f);
}

// While the button is held, the divider follows the pointer only once it has gone past the drag
// threshold: a hand that trembles on the press leaves the panes as they were.
TEST(SplitPane, AHeldDividerFollowsOnlyPastTheDragThreshold) {
    const Rect area{{0.0f, 0.0f}, {408.0f, 100.0f}};
    const SplitPane config = pane(SplitSide::Left, 150.0f, 100.0f, 100.0f);
    Harness h;
    const Vec2 at{154, 50};
    draw(h, config, area, {PointerMoved{at}});
    draw(h, config, area, {button(at, true)});
    const Vec2 near = at + Vec2{drag_threshold - 2.0f, 0};
    EXPECT_EQ(draw(h, config, area, {PointerMoved{near}}).primary.width(), 150.0f);
    EXPECT_EQ(draw(h, config, area, {PointerMoved{near}}).primary.width(), 150.0f);
    const Vec2 past = at + Vec2{drag_threshold + 4.0f, 0};
    EXPECT_EQ(draw(h, config, area, {PointerMoved{past}}).primary.width(),
              150.0f + drag_threshold + 4.0f);
    draw(h, config, area, {button(past, false)});
}

TEST(SplitPane, DoubleClickRestoresTheDefault) {
    Harness h;
    const Rect area{{0.0f, 0.0f}, {408.0f, 100.0f}};
    SplitPane config = pane(SplitSide::Left, 500.0f, 100.0f, 100.0f); // clamped to 300
    Vec2 at{304, 50};
    draw(h, config, area, {PointerMoved{at}});
    draw(h, config, area, {button(at, true)});
    draw(h, config, area, {PointerMoved{{204, 50}}, button({204, 50}, false)});
    EXPECT_EQ(draw(h, config, area).primary.width(), 200.0f);
    at = {204, 50};
    draw(h, config, area, {PointerMoved{at}, button(at, true)});
    draw(h, config, area, {button(at, false)});
    draw(h, config, area, {button(at, true)});
    const Panes p = draw(h, config, area, {button(at, false)});
    EXPECT_EQ(p.primary.width(), 300.0f);
}

TEST(SplitPane, DividerLine) {
    const Theme theme = builtin_dark_theme();
    const Rect area{{0.0f, 0.0f}, {408.0f, 100.0f}};
    const SplitPane config = pane(SplitSide::Left, 150.0f, 100.0f, 100.0f);
    // The horizontal extent of the vertices in a colour.
    auto extent_of = [](const FrameOutput& out, Color32 colour) {
        float lo = 1e9f, hi = -1e9f;
        for (const DrawList& list : out.lists)
            for (const Vertex& v : list.vertices)
                if (from_straight_packed(v.color) == colour) {
                    lo = std::min(lo, v.pos.x);
                    hi = std::max(hi, v.pos.x);
                }
        return hi - lo;
    };
    Harness h;
    install_theme(theme, h.ctx(), false);
    draw(h, config, area);
    const float idle = extent_of(h.last(), theme.border);
    EXPECT_NEAR(extent_of(h.last(), mix_colours(theme.border, theme.muted, 0.35f)), 2.0f - 1.0f,
                1e-3f); // the narrow grip
    draw(h, config, area, {PointerMoved{{154, 20}}});
    const Color32 hover_line = mix_colours(theme.border, theme.accent, 0.55f);
    // The toolkit draws a whole-point line as a textured quad one point wider on each side, and
    // other widths as a solid core one point narrower than the line inside its fringe; filled
    // rectangles likewise keep their colour half a point inside each edge.
    EXPECT_NEAR(idle, 1.0f + 2.0f, 1e-3f);
    EXPECT_NEAR(extent_of(h.last(), hover_line), 1.5f - 1.0f, 1e-3f);
    EXPECT_EQ(h.last().cursor, CursorIcon::ResizeHorizontal);
    EXPECT_NEAR(extent_of(h.last(), theme.accent), 3.0f - 1.0f, 1e-3f); // the wide grip
}

} // namespace
} // namespace rudez
