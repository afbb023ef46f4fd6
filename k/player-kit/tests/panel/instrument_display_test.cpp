// The instrument area drawn in a real window under Xvfb, driven by injected pointer input and
// read back: where the band starts, which lamps are lit and where the puck sits, by numbers
// computed from the same rules the panels follow.

#include "panel/panel_fixture.hpp"

#include "player_kit/panel/gesture.hpp"
#include "player_kit/panel/insert.hpp"
#include "player_kit/panel/instrument.hpp"
#include "player_kit/panel/sound.hpp"

#include <rudez/fonts.hpp>
#include <rudez/sdl/window.hpp>
#include <rudez_studio/components/instrument/label_fonts.hpp>
#include <rudez_testing/window_fixture.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace player_kit {
namespace {

using namespace player_kit::testing;
using rudez::Color32;
using rudez::Rect;
using rudez::Vec2;

constexpr int width = 1000;

class InstrumentDisplay : public rudez_testing::WindowTest {
protected:
    void open(int height) {
        height_ = height;
        window_ = open_window(width, height, false);
        ASSERT_TRUE(window_);
        rudez::install_fonts(window_->context());
        rudez_studio::install_panel_fonts(window_->context());
        edit.settings = player::new_settings(view.defaults);
    }
    void TearDown() override { window_.reset(); }

    // Draws until the glyphs have arrived, then reads the pixels back.
    UiAction draw(std::vector<rudez::Event> events = {}) {
        rudez::RawInput raw;
        raw.screen_size = {static_cast<float>(width), static_cast<float>(height_)};
        raw.time = time_ += 0.5;
        raw.events = std::move(events);
        UiAction first = plain_action(UiCode::None);
        for (int i = 0; i < 6; ++i) {
            UiAction action = plain_action(UiCode::None);
            last_ = window_->frame_with(raw, [&](rudez::Ui& ui) {
                rudez::UiOptions o;
                o.id_salt = "area";
                o.max_rect = Rect{{0, 0}, {width, static_cast<float>(height_)}};
                rudez::Ui inner = ui.child(o);
                show_instrument_area(inner, view, edit, action);
                ui.end_child(inner);
            });
            if (i == 0)
                first = action;
            raw.events.clear();
            raw.time = time_ += 0.5;
            if (last_.repaint_after > 0.0)
                break;
        }
        pixels_ = window_->read_back();
        return first;
    }
    Color32 at(float x, float y) const {
        return pixel(pixels_, width, static_cast<int>(x), static_cast<int>(y));
    }
    // The largest green channel around (x, y): a lit lamp or a lit label.
    int green_near(Vec2 p) const {
        int top = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                top = std::max<int>(
                    top, at(p.x + static_cast<float>(dx), p.y + static_cast<float>(dy)).g);
        return top;
    }
    Rect widget(std::string_view label) const {
        for (const auto& w : last_.widgets)
            if (w.label == label)
                return w.rect;
        ADD_FAILURE() << label;
        return {};
    }
    UiAction press(Vec2 p) {
        return draw({rudez::PointerMoved{p},
                     rudez::PointerButtonEvent{p, rudez::PointerButton::Primary, true, {}}});
    }
    UiAction release(Vec2 p) {
        return draw({rudez::PointerButtonEvent{p, rudez::PointerButton::Primary, false, {}},
                     rudez::PointerMoved{{2, 2}}});
    }
    UiAction click(Vec2 p) {
        time_ += 1.0; // never a double click with the previous one
        const UiAction a = press(p);
        const UiAction b = release(p);
        return b.code != UiCode::None ? b : a;
    }

    PlayerView view = english_view();
    EditState edit;
    int height_ = 0;

private:
    std::unique_ptr<rudez::sdl::SdlWindow> window_;
    rudez::FrameOutput last_;
    std::vector<std::uint8_t> pixels_;
    double time_ = 0.0;
};

TEST_F(InstrumentDisplay, BandStartsAtItsComputedHeight) {
    struct Case {
        int h;
        float band;
    };
    for (const Case c : {Case{200, 140}, Case{400, 189.2f}, Case{600, 235}}) {
        open(c.h);
        draw();
        // Left of the mood dial the band's blue face begins where the stage well ends.
        float found = 0;
        for (float y = 1; y < static_cast<float>(c.h); ++y)
            if (const Color32 px = at(4, y); px.b - px.r > 40) {
                found = y;
                break;
            }
        EXPECT_NEAR(found, static_cast<float>(c.h) - c.band, 1.0f) << c.h;
        // The three separators in #333C4D at 22.5 %, 51.4 % and 76.5 % of the width.
        const float mid = static_cast<float>(c.h) - c.band / 2;
        for (const float x : {225.0f, 514.0f, 765.0f}) {
            int best = 1000;
            for (int dx = -1; dx <= 1; ++dx) {
                const Color32 px = at(x + static_cast<float>(dx), mid);
                best = std::min(best, std::abs(px.r - 0x33) + std::abs(px.g - 0x3C) +
                                          std::abs(px.b - 0x4D));
            }
            EXPECT_LE(best, 12) << c.h << " at " << x;
        }
        TearDown();
    }
}

TEST_F(InstrumentDisplay, DialClicksCycleTheScenesAndLightTheirLamps) {
    open(400);
    draw();
    const Rect dial = widget("Mood");
    const Vec2 c = dial.center();
    const float rho = dial.width() / 2.15f;
    const auto lamp = [&](int i) {
        const float th = static_cast<float>(i - 1) * 1.21f - std::numbers::pi_v<float> / 2;
        return Vec2{c.x + 1.5f * rho * std::cos(th), c.y + 1.5f * rho * std::sin(th)};
    };
    struct Step {
        std::uint8_t scene;
        float density, effort;
    };
    for (const Step s : {Step{1, 0.42f, 0.76f}, Step{2, 0.26f, 0.44f}, Step{0, 0.64f, 0.55f}}) {
        EXPECT_EQ(click(c).code, UiCode::ControlsChanged);
        EXPECT_EQ(edit.settings.scene, s.scene);
        EXPECT_EQ(edit.settings.density, s.density);
        EXPECT_EQ(edit.settings.effort, s.effort);
        draw(); // the lamps of a frame show the scene it began with
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(green_near(lamp(i)) > 150, i == s.scene)
                << "scene " << int(s.scene) << " lamp " << i << " g " << green_near(lamp(i));
    }
}

TEST_F(InstrumentDisplay, PadPressMovesThePuck) {
    open(400);
    draw();
    const float ys = 400 - 189.2f;
    const GestureGeometry g = gesture_geometry({{225, ys}, {514, 400}}, 0, 0);
    struct Case {
        float tx, ty; // where in the value area, 0..1 from its left and bottom
    };
    for (const Case k : {Case{0.25f, 0.75f}, Case{0.9f, 0.1f}}) {
        const float x0 = g.pad.min.x + g.inset, x1 = g.pad.max.x - g.inset;
        const float y0 = g.pad.min.y + g.inset, y1 = g.pad.max.y - g.inset;
        const Vec2 p{x0 + k.tx * (x1 - x0), y1 - k.ty * (y1 - y0)};
        EXPECT_EQ(press(p).code, UiCode::ControlsChanged);
        release(p);
        EXPECT_NEAR(edit.settings.density, k.tx, 1e-4f);
        EXPECT_NEAR(edit.settings.effort, k.ty, 1e-4f);
        // The cream cap sits on the pointer; a puck radius to the side lies the pad's face.
        const Color32 cap = at(p.x, p.y);
        EXPECT_GT(cap.r, 190) << k.tx;
        EXPECT_GT(cap.r - cap.b, 25) << k.tx;
        const Color32 face = at(p.x + g.puck_radius + 7, p.y - g.puck_radius - 7);
        EXPECT_LT(face.r, 120) << k.tx;
    }
}

TEST_F(InstrumentDisplay, TechniqueLeverChangesTheHandOncePerRow) {
    open(400);
    draw();
    const Rect lever = widget("Technique");
    const float T = lever.min.y, s = lever.height() / 4;
    const float row_left = lever.center().x + 3.5f + 18;
    const auto lamp_lit = [&](int i) {
        return green_near({row_left + 9, T + (static_cast<float>(i) + 0.5f) * s}) > 150;
    };
    EXPECT_TRUE(lamp_lit(0));
    const float x = lever.center().x;
    press({x, T + 2});
    int changes = 0;
    for (float y = T + 12; y <= lever.max.y + 20; y += 10)
        changes += draw({rudez::PointerMoved{{x, y}}}).code == UiCode::ControlsChanged;
    release({x, lever.max.y + 20});
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(edit.settings.hand, player::HandPosition::Third);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(lamp_lit(i), i == 3) << i;
}

// The insert panel alone in a window of its own size.
class InsertPanelDisplay : public rudez_testing::WindowTest {
protected:
    static constexpr int panel_width = 800, panel_height = 140;
    std::vector<std::uint8_t> drawn(const PlayerView& view) {
        if (!window_) {
            window_ = open_window(panel_width, panel_height, false);
            if (!window_)
                return {};
            rudez::install_fonts(window_->context());
            rudez_studio::install_panel_fonts(window_->context());
        }
        rudez::RawInput raw;
        raw.screen_size = {static_cast<float>(panel_width), static_cast<float>(panel_height)};
        for (int i = 0; i < 4; ++i) {
            raw.time = time_ += 0.5;
            window_->frame_with(raw, [&](rudez::Ui& ui) {
                UiAction action = plain_action(UiCode::None);
                show_plugin_insert_panel(ui, {{0, 0}, {panel_width, panel_height}}, view, action);
            });
        }
        return window_->read_back();
    }
    void TearDown() override { window_.reset(); }

private:
    std::unique_ptr<rudez::sdl::SdlWindow> window_;
    double time_ = 0.0;
};

TEST_F(InsertPanelDisplay, TheSourceDisplaySitsInADarkGreenWell) {
    // For an 800 × 140 panel the display between the editor button and the bypass spans
    // [151, 665.4] × [31.6, 108.4]: its corners, away from the centred texts, are the well's
    // own colour once a slot is reported, and that colour dimmed like every control of the
    // panel before the application reports one.
    PlayerView loaded = english_view();
    loaded.slot = InsertSlotSummary{};
    loaded.slot->loaded_name = "Plate Echo";
    PlayerView empty = english_view();
    const std::pair<const PlayerView*, Color32> cases[] = {{&loaded, Color32::hex(0x0D1514)},
                                                           {&empty, Color32::hex(0x171B1B)}};
    for (const auto& [view, well] : cases) {
        const std::vector<std::uint8_t> pixels = drawn(*view);
        ASSERT_FALSE(pixels.empty());
        for (const auto& [x, y] :
             {std::pair{155, 36}, std::pair{660, 36}, std::pair{155, 103}, std::pair{660, 103}}) {
            const Color32 c = pixel(pixels, panel_width, x, y);
            EXPECT_EQ(rudez::to_straight_packed(c), rudez::to_straight_packed(well))
                << x << ", " << y << ": " << int(c.r) << " " << int(c.g) << " " << int(c.b);
        }
    }
}

// The plug-in's sound face over an empty preset folder, drawn in a window of its own size.
class SoundFaceDisplay : public rudez_testing::WindowTest {
protected:
    static constexpr int face_width = 1000, face_height = 200;
    void SetUp() override {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        folder_ = std::filesystem::temp_directory_path() /
                  ("ostinel-sound-face-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_ / "Tarnel Software/Pummaro/presets");
        ::setenv("PUMMARO_DATA_HOME", folder_.c_str(), 1);
        window_ = open_window(face_width, face_height, false);
        ASSERT_TRUE(window_);
        rudez::install_fonts(window_->context());
        rudez_studio::install_panel_fonts(window_->context());
    }
    void TearDown() override {
        window_.reset();
        ::unsetenv("PUMMARO_DATA_HOME");
        std::filesystem::remove_all(folder_);
    }

    // The pixels of the patch-source label under the face's name (the rectangle the face
    // gives it: from 12 points inside the face's left plate, 17 to 34 points below its middle)
    // with `patch` chosen and `texts` as the catalogue.
    std::vector<std::uint8_t> source_label(const rack::PatchSource& patch,
                                           const rudez::Catalogue& texts) {
        PlayerView view = english_view();
        view.host_mode = true;
        view.catalogue = texts;
        EditState edit;
        edit.settings = player::new_settings(view.defaults);
        edit.settings.sound.patch = patch;
        rudez::RawInput raw;
        raw.screen_size = {static_cast<float>(face_width), static_cast<float>(face_height)};
        for (int i = 0; i < 4; ++i) {
            raw.time = time_ += 0.5;
            window_->frame_with(raw, [&](rudez::Ui& ui) {
                UiAction action = plain_action(UiCode::None);
                show_sound_panel(ui, {{0, 0}, {face_width, face_height}}, view, edit, action);
            });
        }
        const std::vector<std::uint8_t> all = window_->read_back();
        std::vector<std::uint8_t> out;
        for (int y = 117; y < 134; ++y)
            out.insert(out.end(), all.begin() + (y * face_width + 27) * 4,
                       all.begin() + (y * face_width + 246) * 4);
        return out;
    }

private:
    std::filesystem::path folder_;
    std::unique_ptr<rudez::sdl::SdlWindow> window_;
    double time_ = 0.0;
};

/// The English texts with `key` reading `text` instead.
struct ChangedTexts {
    std::vector<rudez::CatalogueEntry> entries;
    ChangedTexts(std::string_view key, std::string_view text) {
        const rudez::Catalogue english = app_catalogue(rudez::LanguageCode::En);
        entries.assign(english.default_entries.begin(), english.default_entries.end());
        for (rudez::CatalogueEntry& e : entries)
            if (e.key == key)
                e.value = text;
    }
    rudez::Catalogue catalogue() const { return {entries, {}, rudez::LanguageCode::En}; }
};

// Under the face's name the sound library says where the chosen sound comes from: the label
// of a source changes with that source's own text and with no other source's.
TEST_F(SoundFaceDisplay, TheSourceLabelShowsTheTextOfThePatchesSource) {
    struct Case {
        const char* name;
        rack::PatchSource patch;
        std::string_view key;
    };
    const Case cases[] = {
        {"direct", rack::DirectPatch{}, "dry"},
        {"factory", rack::FactoryPatch{"no such program"}, "factorySounds"},
        {"user", rack::UserPatch{{1, 2, 3}}, "yourSounds"},
    };
    const rudez::Catalogue english = app_catalogue(rudez::LanguageCode::En);
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> shown = source_label(c.patch, english);
        for (const std::string_view key : {"dry", "factorySounds", "yourSounds"}) {
            const ChangedTexts changed(key, "Elsewhere");
            const bool differs = source_label(c.patch, changed.catalogue()) != shown;
            EXPECT_EQ(differs, key == c.key) << c.name << " with " << key << " changed";
        }
    }
}

} // namespace
} // namespace player_kit
