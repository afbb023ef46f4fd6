// The stage drawn in a real window under Xvfb and read back by numbers: the note markers at
// their computed fret positions, and the finish pictures as uploaded.

#include "panel/panel_fixture.hpp"

#include "player_kit/stage/action.hpp"
#include "player_kit/stage/finish.hpp"
#include "player_kit/stage/neck.hpp"

#include <rudez/fonts.hpp>
#include <rudez/sdl/window.hpp>
#include <rudez_testing/window_fixture.hpp>

#include <gtest/gtest.h>

#include <functional>

namespace player_kit {
namespace {

using namespace player_kit::testing;
using rudez::Color32;
using rudez::Rect;
using rudez::Vec2;

class StageDisplay : public rudez_testing::WindowTest {
protected:
    void open(int w, int h) {
        width_ = w;
        height_ = h;
        window_ = open_window(w, h, false);
        ASSERT_TRUE(window_);
        rudez::install_fonts(window_->context());
    }
    void TearDown() override { window_.reset(); }

    // Four frames `step` seconds apart, the events in the first.
    void draw(const std::function<void(rudez::Ui&)>& build, std::vector<rudez::Event> events = {},
              double step = 0.5) {
        rudez::RawInput raw;
        raw.screen_size = {static_cast<float>(width_), static_cast<float>(height_)};
        raw.time = time_ += step;
        raw.events = std::move(events);
        for (int i = 0; i < 4; ++i) {
            window_->frame_with(raw, build);
            raw.events.clear();
            raw.time = time_ += step;
        }
        pixels_ = window_->read_back();
    }
    Color32 at(float x, float y) const { return pixel(pixels_, width_, int(x), int(y)); }
    // The most glow-like pixel of the 3 × 3 around (x, y): green and blue well above red.
    int glow(float x, float y) const {
        int top = -1000;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const Color32 c = at(x + float(dx), y + float(dy));
                top = std::max(top, std::min(c.g - c.r, c.b - c.r));
            }
        return top;
    }

    std::unique_ptr<rudez::sdl::SdlWindow> window_;
    std::vector<std::uint8_t> pixels_;
    int width_ = 0;
    int height_ = 0;
    double time_ = 0.0;
};

TEST_F(StageDisplay, MarkersOfSoundingNotesAtTheirFrets) {
    open(800, 240);
    // At beat 1: string 1 fingered at fret 5, string 3 open. An unfingered D3 (50) is shown
    // where it can be played on the strings without a fingered marker.
    auto score = std::make_shared<player::PreparedScore>();
    score->ticks_per_quarter = static_cast<std::uint16_t>(tpq);
    score->length = 8 * tpq;
    score->notes = {bass_note(tpq, tpq, 38, 90, 1, 5), bass_note(tpq, tpq, 43, 90, 3, 0),
                    bass_note(tpq, tpq, 50, 90, 2, std::nullopt)};
    StageInput input;
    input.score = score;
    input.position = 1.25;
    input.accent = Color32::hex(0x48D7BC);
    const Rect rect{{0, 0}, {800, 240}};
    draw(
        [&](rudez::Ui& ui) { show_stage_action(input, ui, rect, ui.id().with("player-contact")); });

    const NeckGeometry g = neck_geometry(rect.shrink(1), score.get());
    const float n = std::clamp(0.34f * g.spacing, 4.0f, 10.0f);
    // String 1, fret 5: a glowing disc, above its fret number.
    const Color32 disc = at(g.marker_x(5), g.string_y[1] - 0.8f * n);
    EXPECT_NEAR(disc.r, 0x59, 1);
    EXPECT_NEAR(disc.g, 0xF4, 1);
    EXPECT_NEAR(disc.b, 0xCE, 1);
    // String 3, open: a glowing ring left of the nut, and the lamps of both strings.
    EXPECT_GT(glow(g.marker_x(0) + n, g.string_y[3]), 100);
    for (const std::size_t k : {1u, 3u})
        EXPECT_GT(glow(799.0f - 27.0f, g.string_y[k]), 100) << k;
    // String 0 has no note and no lamp; neither have the frets around the marker.
    EXPECT_LT(glow(799.0f - 27.0f, g.string_y[0] - 5.0f), 40);
    EXPECT_LT(glow(g.marker_x(7), g.string_y[1] - 0.8f * n), 40);
    // The unfingered D3 on the D string at fret 12, ringed; on the E string it would need fret
    // 22, past the twelve shown, so nothing is drawn there.
    const float p = std::clamp(0.35f * g.spacing, 6.0f, 10.0f);
    EXPECT_GT(glow(g.marker_x(12) + p, g.string_y[2]), 100);
    EXPECT_LT(glow(g.marker_x(12) + p, g.string_y[0]), 40);
}

TEST_F(StageDisplay, HoverRingsTheTouchedPosition) {
    open(800, 240);
    StageInput input;
    input.accent = Color32::hex(0x48D7BC);
    const Rect rect{{0, 0}, {800, 240}};
    const NeckGeometry g = neck_geometry(rect.shrink(1), nullptr);
    const Vec2 p{g.marker_x(3), g.string_y[2]};
    const auto build = [&](rudez::Ui& ui) {
        show_stage_action(input, ui, rect, ui.id().with("player-contact"));
    };
    draw(build, {rudez::PointerMoved{p}});
    // The white hit ring of radius 8 around the hovered position.
    const Color32 ring = at(p.x + 8.0f, p.y + 0.5f);
    EXPECT_GT(std::min({ring.r, ring.g, ring.b}), 150);
}

TEST_F(StageDisplay, ATouchFlashesItsMarkerBriefly) {
    // A press on an empty stage sounds the position and lights its marker for a moment; a
    // fraction of a second later the marker is gone, whether or not the press is held.
    open(800, 240);
    StageInput input;
    input.accent = Color32::hex(0x48D7BC);
    const Rect rect{{0, 0}, {800, 240}};
    const NeckGeometry g = neck_geometry(rect.shrink(1), nullptr);
    const float n = std::clamp(0.34f * g.spacing, 4.0f, 10.0f);
    const Vec2 p{g.marker_x(5), g.string_y[1]};
    std::optional<player::AuditionNote> sounded;
    const auto build = [&](rudez::Ui& ui) {
        if (auto note = show_stage_action(input, ui, rect, ui.id().with("player-contact")))
            sounded = note;
    };
    const auto marker_glow = [&] { return glow(g.marker_x(5), g.string_y[1] - 0.8f * n); };
    // Pressed, then three frames within 0.06 s.
    draw(build, {rudez::PointerMoved{p}}, 0.02);
    draw(build, {rudez::PointerButtonEvent{p, rudez::PointerButton::Primary, true, {}}}, 0.02);
    ASSERT_TRUE(sounded.has_value());
    EXPECT_EQ(sounded->key, bass_open_notes[1] + 5);
    EXPECT_GT(marker_glow(), 100) << "the flash of the touch";
    // Still held, 0.28 s after the touch: past the flash.
    draw(build, {}, 0.05);
    EXPECT_LT(marker_glow(), 40) << "still held";
    // Released, with the pointer off the stage.
    draw(build,
         {rudez::PointerButtonEvent{p, rudez::PointerButton::Primary, false, {}},
          rudez::PointerMoved{{900, 300}}},
         0.5);
    EXPECT_LT(marker_glow(), 40) << "released";
}

TEST_F(StageDisplay, FinishPixelsWithinOne) {
    open(finish_width, finish_height);
    struct Case {
        FinishKind kind;
        int row, column;
        Color32 want;
    };
    const Rect whole{{0, 0}, {float(finish_width), float(finish_height)}};
    for (const Case c : {
             Case{FinishKind::Fretboard, 10, 100, {186, 148, 85, 255}},
             Case{FinishKind::Fretboard, 96, 360, {208, 166, 95, 255}},
             Case{FinishKind::Body, 96, 500, {28, 100, 91, 255}},
             Case{FinishKind::Body, 96, 166, {159, 216, 199, 255}},
             Case{FinishKind::Pickguard, 96, 360, {83, 68, 59, 255}},
             Case{FinishKind::Pickguard, 40, 200, {51, 35, 28, 255}},
         }) {
        draw(
            [&](rudez::Ui& ui) { paint_instrument_finish(ui.ctx(), ui.painter(), whole, c.kind); });
        expect_near(at(float(c.column), float(c.row)), c.want, 1, "finish");
    }
}

TEST_F(StageDisplay, PicturesLookAsTheNeckDrawnAnew) {
    // The stage of the program's window, once through its pictures and once drawn part by
    // part, while notes sound on two strings and the pointer rests on a third.
    open(1080, 360);
    auto score = std::make_shared<player::PreparedScore>();
    score->ticks_per_quarter = static_cast<std::uint16_t>(tpq);
    score->length = 8 * tpq;
    score->notes = {bass_note(0, 4 * tpq, 38, 90, 1, 5), bass_note(0, 4 * tpq, 43, 90, 3, 0),
                    bass_note(0, 4 * tpq, 50, 90, 2, std::nullopt)};
    StageInput input;
    input.score = score;
    input.position = 1.25;
    input.accent = Color32::hex(0x48D7BC);
    const Rect rect{{12, 18}, {1068, 340}};
    const NeckGeometry g = neck_geometry(rect.shrink(1), score.get());
    const Vec2 over{g.marker_x(7), g.string_y[0]};
    const auto drawn = [&](NeckDrawing how) {
        draw(
            [&](rudez::Ui& ui) {
                StageContact contact;
                contact.contact = true;
                contact.pointer = over;
                paint_stage_neck(ui.ctx(), ui.painter().with_clip(rect), rect.shrink(1), input,
                                 contact, how);
            },
            {rudez::PointerMoved{over}});
        return pixels_;
    };
    const std::vector<std::uint8_t> anew = drawn(NeckDrawing::Live);
    const std::vector<std::uint8_t> pictured = drawn(NeckDrawing::Pictures);
    expect_drawn_alike(anew, pictured, width_, "the neck");
    // And the picture is the neck: the fretboard's binding, a string and the lit marker.
    expect_near(at(g.nut + 40.0f, g.top - 1.0f), Color32::hex(0xF2D492), 1, "binding");
    EXPECT_GT(glow(g.marker_x(5), g.string_y[1] - 8.0f), 100);
}

} // namespace
} // namespace player_kit
