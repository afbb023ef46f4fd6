// The player body drawn in a real window under Xvfb and read back: positions and colours
// checked by numbers, computed from the same layout rules the panels follow.

#include "panel/panel_fixture.hpp"

#include "player_kit/panel/chords_editor.hpp"
#include "player_kit/panel/chords_rhythm.hpp"
#include "player_kit/panel/display.hpp"
#include "player_kit/panel/layout.hpp"
#include "player_kit/panel/tablature.hpp"
#include "player_kit/panel/transport.hpp"
#include "player_kit/panel/view.hpp"

#include <rudez/fonts.hpp>
#include <rudez/sdl/window.hpp>
#include <rudez_studio/components/instrument/label_fonts.hpp>
#include <rudez_studio/components/instrument/materials.hpp>
#include <rudez_testing/window_fixture.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace player_kit {
namespace {

using namespace player_kit::testing;
using rudez::Color32;
using rudez::Rect;
using rudez::Vec2;

constexpr int width = 1080, height = 614;

// Where the body's parts land for a body of 1080 × 614 points (inner [14, 1, 1066, 613]).
struct Geometry {
    float x0 = 14, y0 = 1, x1 = 1066, y1 = 613;
    float band = transport_band_height(612);
    float pane = phrase_pane_default(y1 - (y0 + band + 1));
    float primary_top = y1 - pane;
    float margin = chords_margin(pane);
    float header_bottom = primary_top + 2 * margin + 26;
    Rect display{{x0 + 23, header_bottom + 3}, {x1 - 23, y1 - 2 * margin}};
    // The transport's control area.
    float left = x0 + 0.335f * (x1 - x0) + 5;
    float w = (x1 - 8) - left;
    float cy = (y0 + y0 + band) / 2;
    float top = cy - 34;
    float column_centre(float a, float b) const { return left + (a + b) / 2 * w; }
};

class PanelDisplay : public rudez_testing::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        window_ = open_window(width, height, false);
        ASSERT_TRUE(window_);
        rudez::install_fonts(window_->context());
        rudez_studio::install_panel_fonts(window_->context());
        view.score = score_of(4);
    }
    void TearDown() override { window_.reset(); }

    // Draws until the glyphs have arrived, then reads the pixels back.
    void draw(std::vector<rudez::Event> events = {}) {
        rudez::RawInput raw;
        raw.screen_size = {static_cast<float>(width), static_cast<float>(height)};
        raw.time = time_ += 0.5;
        raw.events = std::move(events);
        for (int i = 0; i < 6; ++i) {
            last_ = window_->frame_with(raw, [&](rudez::Ui& ui) {
                action = show_player_view(ui, {{0, 0}, {width, height}}, view, edit);
            });
            raw.events.clear();
            raw.time = time_ += 0.5;
            if (last_.repaint_after > 0.0)
                break;
        }
        pixels_ = window_->read_back();
    }
    Color32 at(float x, float y) const {
        const int px = static_cast<int>(x), py = static_cast<int>(y);
        const std::size_t i =
            (static_cast<std::size_t>(py) * width + static_cast<std::size_t>(px)) * 4;
        return {pixels_[i], pixels_[i + 1], pixels_[i + 2], pixels_[i + 3]};
    }
    // The pixel of the 3 × 3 around (x, y) that `score` likes best.
    template <class F> int best(float x, float y, F score) const {
        int top = -1000;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                top = std::max(top,
                               score(at(x + static_cast<float>(dx), y + static_cast<float>(dy))));
        return top;
    }
    const rudez::WidgetRecord* widget(std::string_view label) const {
        for (const auto& w : last_.widgets)
            if (w.label == label)
                return &w;
        return nullptr;
    }
    /// The pixels of one frame of `build`, drawn until its glyphs and pictures have settled.
    std::vector<std::uint8_t> drawn(const std::function<void(rudez::Ui&)>& build) {
        rudez::RawInput raw;
        raw.screen_size = {static_cast<float>(width), static_cast<float>(height)};
        for (int i = 0; i < 3; ++i) {
            raw.time = time_ += 0.5;
            window_->frame_with(raw, build);
        }
        return window_->read_back();
    }
    void click(Vec2 p) {
        draw({rudez::PointerMoved{p},
              rudez::PointerButtonEvent{p, rudez::PointerButton::Primary, true, {}}});
        draw({rudez::PointerButtonEvent{p, rudez::PointerButton::Primary, false, {}},
              rudez::PointerMoved{{2, 2}}});
    }

    PlayerView view = english_view();
    EditState edit = edit_with("C | F | G", 100);
    UiAction action;
    Geometry g;

private:
    std::unique_ptr<rudez::sdl::SdlWindow> window_;
    rudez::FrameOutput last_;
    std::vector<std::uint8_t> pixels_;
    double time_ = 0.0;
};

bool near(Color32 a, Color32 b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}
int blue_over_red(Color32 c) {
    return c.b - c.r;
}
int mint_hue(Color32 c) {
    return c.g - c.r;
}
int amber_hue(Color32 c) {
    return std::min(c.r - c.b, c.g - c.b);
}
int redness(Color32 c) {
    return c.r - std::max(c.g, c.b);
}

TEST_F(PanelDisplay, BandAndPaneHeights) {
    draw();
    // Down a column near the right edge: the blue transport face, then the grey body, then
    // the paper of the chords view inside the lower pane.
    const float x = 1040;
    float band_end = 0;
    for (float y = 10; y < 200; ++y)
        if (blue_over_red(at(x, y)) < 15) {
            band_end = y;
            break;
        }
    EXPECT_NEAR(band_end, g.y0 + g.band, 2.0f);
    float paper = 0;
    for (float y = 200; y < 612; ++y)
        if (const Color32 c = at(x, y); c.r > 150 && c.g > 140 && c.b > 110 && c.r - c.b > 20) {
            paper = y;
            break;
        }
    EXPECT_NEAR(paper, g.display.min.y, 1.5f);
}

TEST_F(PanelDisplay, PlayRingAndTempoSegments) {
    const float cx = g.column_centre(0.0f, 0.153f), cb = g.top + 24.5f;
    draw();
    // The faded ring over the button's body, as the kit's draw path blends it (a faded colour
    // whose channels exceed its alpha saturates there).
    const Color32 stopped = rudez::lay_over(Color32::hex(0x121717),
                                            rudez::from_straight_packed(rudez::to_straight_packed(
                                                rudez_studio::fade(colours::mint, 0.46f))));
    EXPECT_TRUE(near(at(cx + 20.4f, cb), stopped, 6)) << int(at(cx + 20.4f, cb).g);
    view.playing = true;
    draw();
    EXPECT_TRUE(near(at(cx + 20.4f, cb), colours::amber, 6)) << int(at(cx + 20.4f, cb).r);

    // Segment a (top) and g (middle) of each digit cell: "100" lights a of the zeros only,
    // " 96" lights a of both digits and g of both, and nothing in the first cell.
    const float wx = g.column_centre(0.438f, 0.628f), wy = g.top + 25.5f, b = 6.5f;
    const auto lit = [&](int cell, float qy) {
        const float x = wx + static_cast<float>(cell - 1) * 19.0f + (0.0f - 0.06f * qy) * b;
        return best(x, wy + qy * b, [](Color32 c) { return int(c.r); }) > 180;
    };
    view.playing = false;
    draw();
    EXPECT_FALSE(lit(0, -1));
    EXPECT_TRUE(lit(1, -1));
    EXPECT_TRUE(lit(2, -1));
    EXPECT_FALSE(lit(1, 0));
    edit.settings.bpm = 96;
    draw();
    EXPECT_FALSE(lit(0, -1));
    EXPECT_FALSE(lit(0, 0));
    EXPECT_TRUE(lit(1, -1));
    EXPECT_TRUE(lit(1, 0));
    EXPECT_TRUE(lit(2, 0));
}

TEST_F(PanelDisplay, PlayButtonCastsItsShadowDownwards) {
    // A dark disc a point wider than the button's body and 2 points lower: it shows as a rim
    // below the body and not above it. Two points mirrored about the body's centre, just outside
    // the body: the lower one is shaded, the upper one is the bare face.
    const float cx = g.column_centre(0.0f, 0.153f), cb = g.top + 24.5f;
    draw();
    const float dx = 12.0f, dy = 2.0f + std::sqrt(24.5f * 24.5f - dx * dx);
    for (const float side : {-1.0f, 1.0f}) {
        const Color32 below = at(cx + side * dx, cb + dy);
        const Color32 above = at(cx + side * dx, cb - dy);
        const int lit_below = below.r + below.g + below.b;
        const int lit_above = above.r + above.g + above.b;
        EXPECT_GT(lit_above, 60) << side;
        EXPECT_LT(lit_below * 10, lit_above * 7) << side << ": " << lit_below << " " << lit_above;
    }
}

TEST_F(PanelDisplay, LevelRingDots) {
    const float kx = g.column_centre(0.86f, 1.0f), ky = g.top + 24.0f;
    const auto count = [&] {
        int n = 0;
        for (int i = 0; i <= 16; ++i) {
            const float a = 2.33f + 4.77f * static_cast<float>(i) / 16.0f;
            n += best(kx + 25.0f * std::cos(a), ky + 25.0f * std::sin(a), mint_hue) > 80;
        }
        return n;
    };
    view.peak = 0.25f;
    draw();
    EXPECT_EQ(count(), 8);
    view.audio_unavailable = true;
    draw();
    EXPECT_EQ(count(), 0);
}

TEST_F(PanelDisplay, ChartTextColour) {
    const auto colours_in_field = [&] {
        std::pair<int, int> n{0, 0};
        const Rect field{{g.x0 + 23 + 87, g.primary_top + 2 * g.margin + 1},
                         {g.x0 + 23 + 87 + 120, g.primary_top + 2 * g.margin + 25}};
        for (float y = field.min.y; y < field.max.y; ++y)
            for (float x = field.min.x; x < field.max.x; ++x) {
                const Color32 c = at(x, y);
                n.first += mint_hue(c) > 60 && c.g > 150;
                n.second += amber_hue(c) > 60 && c.r > 150 && c.r - c.g > 30;
            }
        return n;
    };
    draw();
    auto [mint, amber] = colours_in_field();
    EXPECT_GT(mint, 20);
    EXPECT_EQ(amber, 0);
    edit.chart_text = "C | F | Am";
    draw();
    std::tie(mint, amber) = colours_in_field();
    EXPECT_EQ(mint, 0);
    EXPECT_GT(amber, 20);
}

TEST_F(PanelDisplay, PianoRollNotesAndPlayhead) {
    draw();
    const rudez::WidgetRecord* toggle = widget("Show individual notes");
    ASSERT_NE(toggle, nullptr);
    click(toggle->rect.center());
    view.playing = true;
    view.position = 2.5; // the playhead at tick 2400
    draw();
    ASSERT_NE(widget("Show chords and rhythm"), nullptr) << "note detail is on";
    const Rect d = g.display;
    const float ys = d.min.y + std::clamp(0.38f * d.height(), 18.0f, 27.0f);
    const RollRows rows = roll_rows(*view.score, ys, d.max.y);
    const auto map = [&](player::Tick t) { return window_x(t, 0, 16 * tpq, d.min.x, d.max.x); };
    // Bar 2's second note: pitch 47 from tick 4800, mint at its row, nothing half a row above.
    const float x = map(4800 + 480);
    EXPECT_GT(best(x, rows.centre(47), mint_hue), 60);
    EXPECT_LT(at(x, rows.centre(47) - rows.row / 2).g, 90);
    EXPECT_GT(amber_hue(at(map(2400), d.min.y + 2)), 80) << "the amber playhead";
    EXPECT_LT(amber_hue(at(map(2400) + 12, d.min.y + 2)), 40);
}

// Playhead positions over bars of C, F, G, C and the bar whose chord is current: a chord ends
// where the next begins, and the playhead wraps at the end of the take.
struct CurrentChordCase {
    double position; // beats
    int current;     // bar
};
constexpr CurrentChordCase current_chord_cases[] = {{2.5, 0}, {4.0, 1}, {11.75, 2}, {17.0, 0}};

TEST_F(PanelDisplay, PianoRollMarksOnlyTheChordUnderThePlayhead) {
    // The current chord gets the accent strip edge, every other chord the plain grey one.
    draw();
    const rudez::WidgetRecord* toggle = widget("Show individual notes");
    ASSERT_NE(toggle, nullptr);
    click(toggle->rect.center());
    const Rect d = g.display;
    const float ys = d.min.y + std::clamp(0.38f * d.height(), 18.0f, 27.0f);
    const auto map = [&](player::Tick t) { return window_x(t, 0, 16 * tpq, d.min.x, d.max.x); };
    for (const CurrentChordCase& c : current_chord_cases) {
        view.playing = true;
        view.position = c.position;
        draw();
        ASSERT_NE(widget("Show chords and rhythm"), nullptr) << "note detail is on";
        for (int bar = 0; bar < 4; ++bar) {
            // A quarter beat into the bar: clear of its label and of the playhead.
            const float x = map(static_cast<player::Tick>(bar) * 4 * tpq + tpq / 4);
            const int hue = best(x, ys, mint_hue);
            if (bar == c.current)
                EXPECT_GT(hue, 80) << "position " << c.position << ", bar " << bar;
            else
                EXPECT_LT(hue, 40) << "position " << c.position << ", bar " << bar;
        }
    }
}

TEST_F(PanelDisplay, ChordsViewMarksOnlyTheChordUnderThePlayhead) {
    // The current chord gets a red line along the top of its column.
    const Rect d = g.display;
    const auto map = [&](player::Tick t) { return window_x(t, 0, 16 * tpq, d.min.x, d.max.x); };
    for (const CurrentChordCase& c : current_chord_cases) {
        view.playing = true;
        view.position = c.position;
        draw();
        ASSERT_NE(widget("Show individual notes"), nullptr) << "the chords view is shown";
        for (int bar = 0; bar < 4; ++bar) {
            // Three beats into the bar: past its label and clear of the playhead.
            const float x = map(static_cast<player::Tick>(bar) * 4 * tpq + 3 * tpq);
            const int red = best(x, d.min.y + 1, redness);
            if (bar == c.current)
                EXPECT_GT(red, 80) << "position " << c.position << ", bar " << bar;
            else
                EXPECT_LT(red, 30) << "position " << c.position << ", bar " << bar;
        }
    }
}

TEST_F(PanelDisplay, TablatureBoxesOnTheirStrings) {
    view.playing = true;
    view.position = 5.5; // inside the note at beat 5, on string 1
    draw();
    const Rect d = g.display;
    const float ys = chord_strip_bottom(d.min.y, d.height());
    const float lane_bottom = d.max.y - 2;
    ASSERT_GE(lane_bottom - ys, tablature_min_lane);
    const LaneMetrics m = tablature_metrics(lane_bottom - ys);
    const float cy = (ys + lane_bottom) / 2;
    const auto map = [&](player::Tick t) { return window_x(t, 0, 16 * tpq, d.min.x, d.max.x); };
    const float playhead = map(5 * tpq + tpq / 2);
    const auto red_on_row = [&](int string, float from, float to) {
        const float y = (1.5f - static_cast<float>(string)) * m.spacing + cy;
        int n = 0;
        for (float x = from; x < to; ++x)
            if (std::abs(x - playhead) > 3)
                n += redness(at(x, y)) > 80;
        return n;
    };
    const float onset = map(5 * tpq);
    EXPECT_GT(red_on_row(1, onset - 15, onset + 30), 5) << "the sounding note's box";
    EXPECT_EQ(red_on_row(1, map(8 * tpq), map(8 * tpq) + 30), 0) << "a silent note's box";
    EXPECT_EQ(red_on_row(3, d.min.x + 2, d.max.x - 2), 0) << "nothing on an empty string";
}

TEST_F(PanelDisplay, TablatureBoxesOfTheChordUnderThePlayheadAreWarmer) {
    // While playing, the silent notes of the current chord sit on warmer boxes than the notes
    // of other chords; stopped, every box is the plain one.
    const Color32 warm = Color32::hex(0xF1DAB0), plain = Color32::hex(0xEEE4CC);
    const Rect d = g.display;
    const float ys = chord_strip_bottom(d.min.y, d.height());
    const float lane_bottom = d.max.y - 2;
    ASSERT_GE(lane_bottom - ys, tablature_min_lane);
    const LaneMetrics m = tablature_metrics(lane_bottom - ys);
    // Inside the boxes of string 1, above their digits.
    const float y = (1.5f - 1.0f) * m.spacing + (ys + lane_bottom) / 2 - 4;
    const auto map = [&](player::Tick t) { return window_x(t, 0, 16 * tpq, d.min.x, d.max.x); };
    const auto box_of_beat = [&](int beat) { return at(map(beat * tpq) + 5, y); };
    view.playing = true;
    view.position = 5.5;
    draw();
    EXPECT_TRUE(near(box_of_beat(6), warm, 4)) << "the current chord";
    EXPECT_TRUE(near(box_of_beat(4), warm, 4)) << "the current chord, already played";
    EXPECT_TRUE(near(box_of_beat(9), plain, 4)) << "the next chord";
    EXPECT_TRUE(near(box_of_beat(1), plain, 4)) << "the chord before";
    view.playing = false;
    draw();
    for (const int beat : {1, 4, 5, 6, 9})
        EXPECT_TRUE(near(box_of_beat(beat), plain, 4)) << "stopped, beat " << beat;
}

TEST_F(PanelDisplay, QuietNotesHaveBrownFretNumbers) {
    // Below velocity 55 a fret number is brown instead of ink: the player sees which notes are
    // ghosted.
    auto score = score_of(4);
    score->notes[9].velocity = 54;
    score->notes[10].velocity = 55;
    score->notes[11].velocity = 127;
    score->notes[12].velocity = 1;
    view.score = score;
    draw();
    const Rect d = g.display;
    const float ys = chord_strip_bottom(d.min.y, d.height());
    const float lane_bottom = d.max.y - 2;
    ASSERT_GE(lane_bottom - ys, tablature_min_lane);
    const LaneMetrics m = tablature_metrics(lane_bottom - ys);
    const float y = (1.5f - 1.0f) * m.spacing + (ys + lane_bottom) / 2;
    const auto map = [&](player::Tick t) { return window_x(t, 0, 16 * tpq, d.min.x, d.max.x); };
    // The darkest pixel of the label of the note at `beat`: the inside of a stroke.
    const auto stroke_of_beat = [&](int beat) {
        Color32 darkest{255, 255, 255, 255};
        const float x0 = map(beat * tpq);
        for (float yy = y - 4; yy <= y + 4; ++yy)
            for (float x = x0; x < x0 + 16; ++x) {
                const Color32 c = at(x, yy);
                if (c.r + c.g + c.b < darkest.r + darkest.g + darkest.b)
                    darkest = c;
            }
        return darkest;
    };
    // Brown 0x7D573B and ink 0x252B29, each a little lighter where the stroke is thin.
    const auto brown = [](Color32 c) { return c.r - c.b > 40 && c.r > 0x70; };
    const auto inked = [](Color32 c) { return std::abs(c.r - c.b) < 15 && c.r < 0x50; };
    EXPECT_TRUE(brown(stroke_of_beat(9))) << "velocity 54";
    EXPECT_TRUE(inked(stroke_of_beat(10))) << "velocity 55";
    EXPECT_TRUE(inked(stroke_of_beat(11))) << "velocity 127";
    EXPECT_TRUE(brown(stroke_of_beat(12))) << "velocity 1";
}

TEST_F(PanelDisplay, TheSoundingNotesBoxIsTheWholeLabelBox) {
    // The red box of the note under the playhead covers the same span as the plain box of a
    // silent note with a label as wide: from just after its onset to the label's far side.
    auto score = score_of(4);
    score->notes[5].fret = 12; // beat 5, sounding
    score->notes[7].fret = 12; // beat 7, silent, in the same chord
    view.score = score;
    view.playing = true;
    view.position = 5.5;
    draw();
    const Rect d = g.display;
    const float ys = chord_strip_bottom(d.min.y, d.height());
    const float lane_bottom = d.max.y - 2;
    ASSERT_GE(lane_bottom - ys, tablature_min_lane);
    const LaneMetrics m = tablature_metrics(lane_bottom - ys);
    // Between the string's line and the top of the labels' boxes, clear of the digits.
    const float y = (1.5f - 1.0f) * m.spacing + (ys + lane_bottom) / 2 - 4;
    const auto map = [&](player::Tick t) { return window_x(t, 0, 16 * tpq, d.min.x, d.max.x); };
    // The first and last pixel in [from, to) at least half covered by a box, judged by `covered`.
    const auto span = [&](float from, float to, const std::function<bool(Color32)>& covered) {
        std::pair<float, float> found{-1, -1};
        for (float x = from; x < to; ++x)
            if (covered(at(x, y))) {
                if (found.first < 0)
                    found.first = x;
                found.second = x;
            }
        return found;
    };
    const float sounding_onset = map(5 * tpq), silent_onset = map(7 * tpq);
    // Red 0x9E321D; a silent box in the current chord 0xF1DAB0 on its column's 0xF9F6BA.
    const auto red =
        span(sounding_onset - 6, sounding_onset + 28, [](Color32 c) { return redness(c) > 54; });
    const auto plain =
        span(silent_onset - 6, silent_onset + 28, [](Color32 c) { return c.g < 232; });
    ASSERT_GE(red.first, 0) << "the sounding note's box";
    ASSERT_GE(plain.first, 0) << "the silent note's box";
    EXPECT_GT(plain.second - plain.first, 12) << "a two-digit label";
    EXPECT_NEAR(red.first - sounding_onset, plain.first - silent_onset, 1.0f);
    EXPECT_NEAR(red.second - red.first, plain.second - plain.first, 1.0f);
}

} // namespace
} // namespace player_kit

namespace player_kit {
namespace {

TEST_F(PanelDisplay, PanelFacesThroughTheirPicturesLookAsDrawnAnew) {
    // Every finish the body's faces use, each drawn once layer by layer and once as the picture
    // a frame draws it from.
    const rudez_studio::PanelFinish finishes[] = {{panel_style_for_view(view).face, 0},
                                                  {Color32::hex(0x303433), 1},
                                                  {Color32::hex(0xCAC2AC), 1},
                                                  {Color32::hex(0x1B1C1D), 1},
                                                  {colours::library_plate, 1}};
    const Rect face{{14.0f, 45.5f}, {1066.0f, 142.25f}};
    for (const rudez_studio::PanelFinish& finish : finishes) {
        const std::vector<std::uint8_t> anew = drawn([&](rudez::Ui& ui) {
            rudez_studio::paint_panel_surface(finish, ui.ctx(), ui.painter(), face);
        });
        const std::vector<std::uint8_t> pictured = drawn([&](rudez::Ui& ui) {
            rudez_studio::paint_panel_surface_picture(finish, ui.ctx(), ui.painter(), face,
                                                      ui.id().with("face"));
        });
        expect_drawn_alike(anew, pictured, width, std::to_string(rudez_studio::finish_key(finish)));
    }
}

} // namespace
} // namespace player_kit
