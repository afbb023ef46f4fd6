/*
 * Checks the progress bar from its number formatting down to its painted vertices, and the
 * connection indicator that places a busy bar above an icon and a caption. Most tests draw a bar
 * in a harness frame, then read back the response, the widget record, the stored fill transition
 * or the vertices of a known colour. The transition lives in the context under an id derived from
 * the bar's, so successive frames of one harness share it and a fresh harness starts without it.
 * Time moves only with the harness, which makes the animation values exact enough to compare.
 */
#include "rudez/components/connection_indicator.hpp"
#include "rudez/components/progress_bar.hpp"

#include "rudez/theme.hpp"
#include "rudez/ui/animation.hpp"
#include "rudez/ui/harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace rudez {
namespace {

// A fixed salt and rectangle give the child the same id in each frame, so state stored under it is
// found again.
UiOptions region(std::string_view salt, Rect rect) {
    UiOptions o;
    o.id_salt = salt;
    o.max_rect = rect;
    return o;
}

TEST(Progress, PercentagesAndFormats) {
    struct Case {
        float progress;
        int percent;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Rounds to the nearest percent, with a half going up (0.005 gives 1), but holds 99 until the
    // progress really reaches 1: 0.996 would round to 100. Values outside 0 to 1 are clamped, and
    // NaN counts as 0.
    const Case cases[] = {{0.0f, 0},    {0.004f, 0},  {0.005f, 1},  {0.5f, 50},
                          {0.994f, 99}, {0.995f, 99}, {0.996f, 99}, {1.0f, 100},
                          {1.5f, 100},  {-0.5f, 0},   {nan, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(progress_percent(c.progress), c.percent) << c.progress;

    struct Format {
        std::optional<LanguageCode> language;
        const char* text;
    };
    // German, French, Spanish and Russian put a no-break space before the sign, so that a line
    // break cannot part it from the number. No language at all gives the plain form.
    const Format formats[] = {
        {LanguageCode::En, "99%"},       {LanguageCode::ZhCn, "99%"},
        {LanguageCode::ZhHant, "99%"},   {LanguageCode::Ja, "99%"},
        {LanguageCode::Ko, "99%"},       {LanguageCode::Pt, "99%"},
        {LanguageCode::De, "99\u00A0%"}, {LanguageCode::Fr, "99\u00A0%"},
        {LanguageCode::Es, "99\u00A0%"}, {LanguageCode::Ru, "99\u00A0%"},
        {std::nullopt, "99%"},
    };
    for (const Format& f : formats)
        EXPECT_EQ(format_percent(f.language, 99), f.text);
    EXPECT_EQ(format_percent(LanguageCode::En, 100), "100%");
}

TEST(Progress, GradientBand) {
    ColouredMesh mesh;
    // Stop positions are fractions of the width. On a band from x = 10 to 110, 0.5 lands on 60,
    // while -0.5 and 2.0 would land on -40 and 210 and are clamped to the edges.
    const GradientStop stops[] = {{-0.5f, Color32::hex(0x111111)},
                                  {0.5f, Color32::hex(0x222222)},
                                  {2.0f, Color32::hex(0x333333)}};
    add_gradient_band(mesh, {{10.0f, 0.0f}, {110.0f, 4.0f}}, stops);
    ASSERT_EQ(mesh.vertices.size(), 6u);
    const float xs[] = {10.0f, 10.0f, 60.0f, 60.0f, 110.0f, 110.0f};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(mesh.vertices[i].pos.x, xs[i]);
        // Each stop adds two vertices, the top one first.
        EXPECT_EQ(mesh.vertices[i].pos.y, i % 2 == 0 ? 0.0f : 4.0f);
    }
    // Two triangles join each pair of neighbouring stops. The second pair repeats the first with
    // every index raised by 2, so the middle vertices are shared.
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5}));
}

struct BarFrame {
    Response response;
    std::optional<TransitionValue> fill; // the fill transition's value at the frame's time
};

// Draws one bar at (0, 0)–(200, 100) and reads its fill transition back.
BarFrame draw(Harness& h, const ProgressBar& bar) {
    BarFrame out;
    h.frame({}, [&](Ui& ui) {
        Ui area = ui.child(region("area", {{0.0f, 0.0f}, {200.0f, 100.0f}}));
        out.response = show_progress_bar(area, bar);
        // Has to follow the same path as the bar's own id: area, salt, then "fill". Otherwise no
        // transition is found and `fill` stays empty.
        const Id widget = area.id().with(bar.id_salt);
        // What is stored describes the transition, not its current value, so it is evaluated at
        // this frame's time. The bar must be shown first, as that is what updates it.
        if (const auto* s =
                ui.ctx().data().get_temp<TransitionState>(transition_id(widget.with("fill"))))
            out.fill = transition_value_at(*s, ui.ctx().time());
        ui.end_child(area);
    });
    return out;
}

TEST(Progress, FillFallsAtOnceAndGrowsOverAFifthOfASecond) {
    Harness h;
    ProgressBar bar;
    bar.progress = 0.8f;
    draw(h, bar);
    // A fall is not animated: the new value is there in the frame that brings it.
    bar.progress = 0.3f;
    BarFrame f = draw(h, bar);
    ASSERT_TRUE(f.fill);
    EXPECT_FALSE(f.fill->animating);
    EXPECT_FLOAT_EQ(f.fill->value, 0.3f);

    // Growth starts from the 0.3 now shown, so this frame only begins the transition.
    bar.progress = 0.8f;
    f = draw(h, bar);
    EXPECT_TRUE(f.fill->animating);
    // Each frame moves the clock by 1/60 s itself, which is taken off here.
    h.advance(0.1 - 1.0 / 60.0); // the next frame is 0.1 s after the change
    f = draw(h, bar);
    // Halfway through the 0.2 s a cubic ease-out has covered 1 - 0.5³ = 0.875 of the way from 0.3
    // to 0.8, which is 0.7375.
    EXPECT_NEAR(f.fill->value, 0.3f + 0.5f * 0.875f, 1e-4f);
    h.advance(0.2);
    f = draw(h, bar);
    EXPECT_FALSE(f.fill->animating);

    bar.progress = 0.5f;
    draw(h, bar);
    // Growth to exactly 1 is the exception: a finished bar shows full at once instead of easing
    // from 0.5.
    bar.progress = 1.0f;
    f = draw(h, bar);
    EXPECT_FALSE(f.fill->animating);
    EXPECT_EQ(f.fill->value, 1.0f);
}

// Growth eases only on a live bar: a disabled bar, or one under reduced motion, shows the new
// fill on the frame it is given, with nothing left animating.
TEST(Progress, GrowthShowsAtOnceWhenDisabledOrMotionIsReduced) {
    for (const bool disabled : {false, true})
        for (const bool reduce : {false, true}) {
            // A new harness for each combination, so that no transition carries over from the one
            // before.
            Harness h;
            Theme theme = builtin_dark_theme();
            theme.reduce_motion = reduce;
            install_theme(theme, h.ctx(), false);
            ProgressBar bar;
            std::optional<TransitionValue> fill;
            // Does what `draw` does, but can disable the area, which has to happen before the bar
            // is shown in it.
            const auto frame = [&] {
                h.frame({}, [&](Ui& ui) {
                    Ui area = ui.child(region("area", {{0.0f, 0.0f}, {200.0f, 100.0f}}));
                    if (disabled)
                        area.disable();
                    (void)show_progress_bar(area, bar);
                    const Id widget = area.id().with(bar.id_salt);
                    if (const auto* s = ui.ctx().data().get_temp<TransitionState>(
                            transition_id(widget.with("fill"))))
                        fill = transition_value_at(*s, ui.ctx().time());
                    ui.end_child(area);
                });
            };
            // The first frame gives the bar a fill to grow from; only the second can start an
            // animation.
            bar.progress = 0.2f;
            frame();
            bar.progress = 0.8f;
            frame();
            ASSERT_TRUE(fill) << disabled << reduce;
            // Either condition alone is enough to turn the easing off.
            const bool eases = !disabled && !reduce;
            EXPECT_EQ(fill->animating, eases) << disabled << reduce;
            if (!eases)
                EXPECT_FLOAT_EQ(fill->value, 0.8f) << disabled << reduce;
            else
                EXPECT_LT(fill->value, 0.8f);
        }
}

TEST(Progress, HeaderRowAndAccessibility) {
    struct Case {
        const char* name;
        ProgressBar bar;
        // The bar moves down by 21 points when there is a header row for a label or a percentage,
        // and starts at 0 without one.
        float bar_top;
        std::optional<std::string> value;
        std::string label;
    };
    ProgressBar plain;
    plain.progress = 0.42f;
    plain.height = 6.0f;
    ProgressBar with_percent = plain;
    with_percent.show_percentage = true;
    ProgressBar labelled = plain;
    labelled.label = "Rendering";
    ProgressBar accessible = labelled;
    // Takes the label's place in the widget record only; the visible label still opens the header
    // row.
    accessible.accessible_label = "Export progress";
    // Copied from the bar that shows its percentage. Being busy removes that text, and with it the
    // header row, and leaves the record without a value.
    ProgressBar busy = with_percent;
    busy.busy = true;
    // A bar without height still reports its widget and value, so accessibility does not depend on
    // anything being painted.
    ProgressBar flat = plain;
    flat.height = 0.0f;
    const Case cases[] = {
        {"plain", plain, 0.0f, "42", ""},
        {"percentage", with_percent, 21.0f, "42", ""},
        {"label", labelled, 21.0f, "42", "Rendering"},
        {"accessible label", accessible, 21.0f, "42", "Export progress"},
        {"busy shows no percentage", busy, 0.0f, std::nullopt, ""},
        {"zero height", flat, 0.0f, "42", ""},
    };
    for (const Case& c : cases) {
        Harness h;
        const BarFrame f = draw(h, c.bar);
        SCOPED_TRACE(c.name);
        // The response covers the bar alone, not the header: with a label and a height of 6 it
        // runs from y = 21 to 27.
        EXPECT_EQ(f.response.rect, (Rect{{0.0f, c.bar_top}, {200.0f, c.bar_top + c.bar.height}}));
        const WidgetRecord* record = nullptr;
        // Found by kind, because several of the cases have an empty label.
        for (const WidgetRecord& r : h.last().widgets)
            if (r.kind == WidgetKind::Progress)
                record = &r;
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->value, c.value);
        EXPECT_EQ(record->label, c.label);
    }
}

// The label shares the header row with the value text and shows, elided, once 12 points are
// left for it.
TEST(Progress, TheLabelShowsOnceTwelvePointsAreLeftForIt) {
    // No percentage is shown here, so the label has the full width to itself and the limit can be
    // tested directly: 11.5 points hide it, 12 show it.
    const struct {
        float width;
        bool shown;
    } cases[] = {{11.5f, false}, {12.0f, true}, {40.0f, true}};
    for (const auto& c : cases) {
        Harness h;
        ProgressBar bar;
        bar.progress = 0.4f;
        bar.label = "Rendering";
        Color32 ink;
        const FrameOutput out = h.frame({}, [&](Ui& ui) {
            Ui area = ui.child(region("area", {{0.0f, 0.0f}, {c.width, 100.0f}}));
            // Read from the area's own theme, as the text is later recognised by this colour
            // alone.
            ink = theme_for_ui(area).text;
            (void)show_progress_bar(area, bar);
            ui.end_child(area);
        });
        // Only whether some vertex has the text colour matters; how many there are depends on the
        // elided glyphs.
        std::size_t inked = 0;
        for (const DrawList& list : out.lists)
            inked +=
                static_cast<std::size_t>(std::ranges::count_if(list.vertices, [&](const Vertex& v) {
                    return from_straight_packed(v.color) == ink;
                }));
        EXPECT_EQ(inked > 0, c.shown) << c.width;
    }
}

// The x of the busy band's brightest stop, from the frame's vertices in the highlight colour.
std::optional<float> band_centre(const FrameOutput& out, Color32 highlight) {
    for (const DrawList& list : out.lists)
        for (const Vertex& v : list.vertices)
            if (from_straight_packed(v.color) == highlight)
                return v.pos.x;
    return std::nullopt;
}

TEST(Progress, BusyBandSweepsUnlessMotionIsReduced) {
    for (const bool reduce : {false, true}) {
        Harness h;
        Theme theme = builtin_dark_theme();
        theme.reduce_motion = reduce;
        install_theme(theme, h.ctx(), false);
        // Must equal the colour the bar mixes for its brightest stop, the accent taken 30% toward
        // white; with any other mix no vertex matches and the assertion on `x` fails.
        const Color32 highlight = mix(theme.accent, Color32::hex(0xFFFFFF), 0.3f);
        ProgressBar bar;
        bar.busy = true;
        std::vector<float> centres;
        for (int i = 0; i < 3; ++i) {
            draw(h, bar);
            const std::optional<float> x = band_centre(h.last(), highlight);
            ASSERT_TRUE(x) << reduce;
            centres.push_back(*x);
            // Leaves time between the frames for the sweep to move; under reduced motion the same
            // wait must change nothing.
            h.advance(0.3);
        }
        if (reduce) {
            // The middle of the 200-point bar that `draw` lays out.
            for (float x : centres)
                EXPECT_NEAR(x, 100.0f, 1e-3f); // stands still in the middle
        } else {
            EXPECT_NE(centres[0], centres[1]);
            EXPECT_NE(centres[1], centres[2]);
            EXPECT_LE(h.last().repaint_after, 0.016); // a running sweep keeps repainting
        }
    }
}

TEST(Progress, ATrackWithNoAreaPaintsNothingAndKeepsNoState) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The NaN rectangles matter because every ordered comparison with NaN is false: a check that
    // only asks whether a side is at most 0 would let them through.
    const Rect empty[] = {
        {{10.0f, 10.0f}, {10.0f, 16.0f}},  // no width
        {{10.0f, 10.0f}, {110.0f, 10.0f}}, // no height
        {{110.0f, 16.0f}, {10.0f, 10.0f}}, // inverted
        {{10.0f, 10.0f}, {nan, 16.0f}},    {{10.0f, 10.0f}, {110.0f, nan}},
    };
    const Theme theme = builtin_dark_theme();
    for (const bool busy : {false, true}) {
        for (const Rect& rect : empty) {
            SCOPED_TRACE(::testing::Message()
                         << (busy ? "busy " : "") << rect.min.x << "," << rect.min.y << " "
                         << rect.max.x << "," << rect.max.y);
            Harness h;
            ProgressBar bar;
            bar.progress = 0.6f;
            bar.busy = busy;
            // The track is painted directly here, without the widget around it, so the test
            // supplies the id and can look for the state under it.
            const Id widget = Id::make("collapsed bar");
            const FrameOutput out = h.frame({}, [&](Ui& ui) {
                paint_progress_track(bar, ui, rect, widget, theme, theme.accent);
            });
            EXPECT_EQ(out.vertex_count(), 0u);
            // No fill animation starts and a busy band does not keep the frames coming.
            EXPECT_EQ(h.ctx().data().get_temp<TransitionState>(transition_id(widget.with("fill"))),
                      nullptr);
            // Infinity means that no further frame is asked for.
            EXPECT_EQ(out.repaint_after, std::numeric_limits<double>::infinity());
        }
    }
    // The same bars in a real rectangle do paint, and the busy one asks for the next frame.
    for (const bool busy : {false, true}) {
        // The counterpart to the loop above: it shows that the empty results there come from the
        // rectangles and not from the bar settings or the way the track is called.
        Harness h;
        ProgressBar bar;
        bar.progress = 0.6f;
        bar.busy = busy;
        const FrameOutput out = h.frame({}, [&](Ui& ui) {
            paint_progress_track(bar, ui, {{10.0f, 10.0f}, {110.0f, 16.0f}},
                                 Id::make("collapsed bar"), theme, theme.accent);
        });
        EXPECT_GT(out.vertex_count(), 4u) << busy; // the track and the fill or band
        if (busy) {
            EXPECT_LT(out.repaint_after, 0.1);
        }
    }
}

TEST(ConnectionIndicator, CardLayout) {
    Harness h;
    const Theme theme = builtin_dark_theme();
    h.frame({}, [&](Ui& ui) {
        show_connection_indicator(ui, {{0.0f, 0.0f}, {240.0f, 160.0f}}, 8.0f, theme, Icon::Gear,
                                  "Connecting");
    });
    // The caption also serves as the label of the bar's record, which is how the bar is found.
    const WidgetRecord* bar = h.widget("Connecting");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->kind, WidgetKind::Progress);
    EXPECT_EQ(bar->rect, (Rect{{0.0f, 0.0f}, {240.0f, 3.0f}}));
    // No value, as for any busy bar: the indicator does not claim a known progress.
    EXPECT_EQ(bar->value, std::nullopt);

    // Starts inside out, so that the first vertex joined to it sets both corners.
    Rect icon{{1e9f, 1e9f}, {-1e9f, -1e9f}};
    Rect caption = icon;
    for (const DrawList& list : h.last().lists)
        for (const Vertex& v : list.vertices) {
            const Color32 c = from_straight_packed(v.color);
            // The colour tells the parts apart: strong accent for the icon, muted for the caption.
            // Vertices of other colours, such as the bar's, are skipped.
            Rect* box = c == theme.accent_strong ? &icon : c == theme.muted ? &caption : nullptr;
            if (box != nullptr)
                *box = box->union_with({v.pos, v.pos});
        }
    // The gear reaches 7.2 of 10 half-units out, plus its stroke and anti-aliasing.
    EXPECT_GE(icon.min.x, 110.0f);
    // The icon has to fit a 20-point square centred at (120, 67), and 120 is half the card's width
    // of 240.
    EXPECT_LE(icon.max.x, 130.0f);
    EXPECT_GE(icon.min.y, 57.0f);
    EXPECT_LE(icon.max.y, 77.0f);
    EXPECT_NEAR(icon.center().x, 120.0f, 0.5f);
    EXPECT_NEAR(icon.center().y, 67.0f, 0.5f);
    // The tolerance is wider than for the icon because the ink of a word is seldom centred exactly
    // in its line. The caption's centre lies 27 points below the icon's.
    EXPECT_NEAR(caption.center().x, 120.0f, 1.5f);
    EXPECT_NEAR(caption.center().y, 94.0f, 2.5f);
}

TEST(ConnectionIndicator, OutOfViewDrawsNothing) {
    Harness h;
    const FrameOutput out = h.frame({}, [&](Ui& ui) {
        show_connection_indicator(ui, {{0.0f, 2000.0f}, {240.0f, 2160.0f}}, 8.0f,
                                  builtin_dark_theme(), Icon::Gear, "Connecting");
    });
    EXPECT_EQ(out.vertex_count(), 0u);
    // The widget is not recorded either, so an indicator out of view leaves neither paint nor an
    // accessibility entry.
    EXPECT_EQ(h.widget("Connecting"), nullptr);
}

} // namespace
} // namespace rudez
