#include "rudez/fonts.hpp"
#include "rudez/sdl/window.hpp"
#include "rudez/shell/window_shell.hpp"
#include "rudez/translation.hpp"
#include "rudez/ui/picture.hpp"
#include "rudez_testing/window_fixture.hpp"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

// Last: the window system's headers define short macro names.
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

// Mesa and SDL keep allocations until exit that LeakSanitizer would report.
extern "C" const char* __lsan_default_options() {
    return "detect_leaks=0";
}

namespace rudez::sdl {
namespace {

class Display : public rudez_testing::WindowTest {
protected:
    static std::unique_ptr<SdlWindow> small_window(int w, int h) {
        return open_window(w, h, false);
    }

    static RawInput input_of(int w, int h) {
        RawInput raw;
        raw.screen_size = {static_cast<float>(w), static_cast<float>(h)};
        return raw;
    }
};

TEST_F(Display, TranslucentFillOverOpaqueReadsBackAsLayOver) {
    auto window = small_window(64, 48);
    ASSERT_TRUE(window);
    const struct {
        Color32 under;
        Color32 over;
    } cases[] = {
        {Color32::hex(0x2850A0), {64, 0, 32, 128}},
        {Color32::hex(0xF4F5FA), {10, 20, 30, 40}},
        {Color32::hex(0x0E0F14), {200, 150, 100, 230}},
        {Color32::hex(0x808080), Color32::from_straight(79, 93, 240, 36)},
    };
    for (const auto& c : cases) {
        window->frame_with(input_of(64, 48), [&](Ui& ui) {
            ui.painter().rect_filled(ui.max_rect(), 0.0f, c.under);
            ui.painter().rect_filled({{8.0f, 8.0f}, {56.0f, 40.0f}}, 0.0f, c.over);
        });
        const auto pixels = window->read_back();
        ASSERT_EQ(pixels.size(), 64u * 48u * 4u);
        const Color32 want = lay_over(c.under, c.over);
        const std::size_t at = (24u * 64u + 32u) * 4u;
        EXPECT_NEAR(pixels[at], want.r, 1);
        EXPECT_NEAR(pixels[at + 1], want.g, 1);
        EXPECT_NEAR(pixels[at + 2], want.b, 1);
        const std::size_t outside = (2u * 64u + 2u) * 4u;
        EXPECT_NEAR(pixels[outside], c.under.r, 1);
    }
}

// The icon the window system holds for the window titled `title`: width, height, then one
// ARGB value per pixel; empty when there is none.
std::vector<unsigned long> window_icon(const char* title) {
    for (Uint32 id = 1; id < 64; ++id) {
        SDL_Window* window = SDL_GetWindowFromID(id);
        if (window == nullptr || std::string_view(SDL_GetWindowTitle(window)) != title)
            continue;
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
            return {};
        ::Display* display = info.info.x11.display;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned long> icon;
        if (XGetWindowProperty(display, info.info.x11.window,
                               XInternAtom(display, "_NET_WM_ICON", False), 0, LONG_MAX, False,
                               XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
            format == 32 && data != nullptr) {
            const auto* values = reinterpret_cast<const unsigned long*>(data);
            icon.assign(values, values + count);
        }
        if (data != nullptr)
            XFree(data);
        return icon;
    }
    return {};
}

TEST_F(Display, WindowIconIsHandedOverInStraightAlphaRoundedToTheNearest) {
    auto window = small_window(16, 16);
    ASSERT_TRUE(window);
    window->set_title("icon test");
    // Premultiplied pixels in; straight ones out, rounded to the nearest step and held at 255.
    struct Case {
        std::array<std::uint8_t, 4> premultiplied;
        std::uint32_t argb;
    };
    const Case cases[] = {
        {{1, 127, 128, 128}, 0x8002FDFF},  // 1.99, 253.01 and 255 straight
        {{0, 0, 0, 0}, 0x00000000},        // nothing to divide by: left as it is
        {{250, 200, 10, 200}, 0xC8FFFF0D}, // more colour than cover: held at 255
        {{200, 100, 0, 255}, 0xFFC86400},  // opaque: as it is
    };
    RgbaImage image;
    image.width = static_cast<int>(std::size(cases));
    image.height = 1;
    for (const Case& c : cases)
        image.pixels.insert(image.pixels.end(), c.premultiplied.begin(), c.premultiplied.end());
    window->set_icon(image);
    const std::vector<unsigned long> icon = window_icon("icon test");
    ASSERT_EQ(icon.size(), 2 + std::size(cases));
    EXPECT_EQ(icon[0], std::size(cases));
    EXPECT_EQ(icon[1], 1u);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(icon[2 + i] & 0xFFFFFFFFu, cases[i].argb) << "pixel " << i;
}

TEST_F(Display, AnImageThatCannotBeAnIconLeavesTheIconAsItWas) {
    auto window = small_window(16, 16);
    ASSERT_TRUE(window);
    window->set_title("kept icon");
    RgbaImage two;
    two.width = 2;
    two.height = 1;
    two.pixels = {10, 20, 30, 255, 40, 50, 60, 255};
    window->set_icon(two);
    const std::vector<unsigned long> kept = window_icon("kept icon");
    ASSERT_EQ(kept.size(), 4u);
    struct Case {
        const char* what;
        int width, height;
        std::size_t bytes;
    };
    const Case cases[] = {
        {"no columns", 0, 3, 0},    {"no rows", 3, 0, 0},     {"negative width", -1, 2, 8},
        {"short pixels", 2, 2, 12}, {"long pixels", 1, 1, 8}, {"both empty", 0, 0, 0},
    };
    for (const Case& c : cases) {
        RgbaImage bad;
        bad.width = c.width;
        bad.height = c.height;
        bad.pixels.assign(c.bytes, 128);
        window->set_icon(bad);
        EXPECT_EQ(window_icon("kept icon"), kept) << c.what;
    }
}

TEST_F(Display, TextIsDrawnThroughThePremultipliedAtlas) {
    auto window = small_window(120, 40);
    ASSERT_TRUE(window);
    window->frame_with(input_of(120, 40), [](Ui& ui) {
        ui.painter().text({4.0f, 4.0f}, "Hello", 26.0f, Color32::opaque(255, 255, 255));
    });
    const auto pixels = window->read_back();
    int bright = 0, coloured = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        bright += pixels[i] > 200 ? 1 : 0;
        // White text on black: every pixel stays grey, so the atlas coverage went to all
        // channels alike.
        coloured +=
            std::abs(pixels[i] - pixels[i + 1]) > 1 || std::abs(pixels[i] - pixels[i + 2]) > 1;
    }
    EXPECT_GT(bright, 20);
    EXPECT_EQ(coloured, 0);
}

TEST_F(Display, APictureIsDrawnOnceIntoATextureAndShownUprightFromIt) {
    auto window = small_window(64, 48);
    ASSERT_TRUE(window);
    const Color32 ground = Color32::hex(0x202830);
    const Color32 red = Color32::hex(0xD02010);
    const Color32 blue = Color32::hex(0x1040C0);
    const Color32 glaze = Color32::from_straight(40, 200, 90, 128);
    int drawn = 0;
    const auto blocks = [&](const Painter& p) {
        ++drawn;
        p.rect_filled({{8.0f, 8.0f}, {32.0f, 20.0f}}, 0.0f, red); // the top block
        p.rect_filled({{8.0f, 20.0f}, {32.0f, 40.0f}}, 0.0f, blue);
        p.rect_filled({{32.0f, 8.0f}, {56.0f, 40.0f}}, 0.0f, glaze);
    };
    FrameOutput out;
    for (int i = 0; i < 3; ++i)
        out = window->frame_with(input_of(64, 48), [&](Ui& ui) {
            ui.painter().rect_filled(ui.max_rect(), 0.0f, ground);
            paint_picture(ui.ctx(), ui.painter(), Id::make("blocks"),
                          {{4.0f, 4.0f}, {60.0f, 44.0f}}, 1, blocks);
        });
    // Made once, then every frame shows it as one textured rectangle over the ground.
    EXPECT_EQ(drawn, 1);
    EXPECT_EQ(out.vertex_count(), 8u);

    const auto pixels = window->read_back();
    ASSERT_EQ(pixels.size(), 64u * 48u * 4u);
    const auto at = [&](int x, int y) { return pixel(pixels, 64, x, y); };
    expect_near(at(20, 12), red, 1, "top block");
    expect_near(at(20, 30), blue, 1, "block below it");
    expect_near(at(44, 24), lay_over(ground, glaze), 1, "translucent block over the ground");
    expect_near(at(6, 6), ground, 1, "the picture's empty corner");
    expect_near(at(2, 2), ground, 1, "outside the picture");

    // Nothing to draw into: no picture.
    EXPECT_EQ(window->textures().draw_picture(0, 4, {}, 1.0f, DrawList{}), nullptr);
    EXPECT_EQ(window->textures().draw_picture(4, 0, {}, 1.0f, DrawList{}), nullptr);
}

// A clip set inside a picture holds where the picture stands, away from the screen's corner: what
// is drawn past it is cut at the clip's own edge.
TEST_F(Display, AClipInsideAPictureCutsAtItsOwnEdge) {
    auto window = small_window(64, 48);
    ASSERT_TRUE(window);
    const Color32 ground = Color32::hex(0x202830);
    const Color32 red = Color32::hex(0xD02010);
    const auto clipped = [&](const Painter& p) {
        p.with_clip({{8.0f, 8.0f}, {20.0f, 30.0f}})
            .rect_filled({{8.0f, 8.0f}, {40.0f, 40.0f}}, 0.0f, red);
    };
    for (int i = 0; i < 2; ++i)
        (void)window->frame_with(input_of(64, 48), [&](Ui& ui) {
            ui.painter().rect_filled(ui.max_rect(), 0.0f, ground);
            paint_picture(ui.ctx(), ui.painter(), Id::make("clipped"),
                          {{4.0f, 4.0f}, {60.0f, 44.0f}}, 1, clipped);
        });
    const auto pixels = window->read_back();
    ASSERT_EQ(pixels.size(), 64u * 48u * 4u);
    const auto at = [&](int x, int y) { return pixel(pixels, 64, x, y); };
    expect_near(at(14, 20), red, 1, "inside the clip");
    expect_near(at(22, 20), ground, 1, "right of the clip");
    expect_near(at(14, 32), ground, 1, "below the clip");
}

// A texture needs a side of at least one pixel and four bytes for each of its pixels: anything
// less is refused rather than read past its end.
TEST_F(Display, TextureUploadRefusesSizesTheBytesDoNotFill) {
    auto window = small_window(16, 16);
    ASSERT_TRUE(window);
    const std::vector<std::uint8_t> bytes(64, 0xFF);
    GlTextureStore& store = window->textures();
    const auto upload = [&](int w, int h, std::size_t n) {
        return store.upload("test", w, h, std::span(bytes).first(n), {});
    };
    EXPECT_EQ(upload(4, 0, 64), nullptr);
    EXPECT_EQ(upload(0, 4, 64), nullptr);
    EXPECT_EQ(upload(-4, -4, 64), nullptr);
    EXPECT_EQ(upload(4, 4, 63), nullptr);
    const TextureHandle made = upload(4, 4, 64);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->width(), 4);
    EXPECT_EQ(made->height(), 4);
}

// The monitor a window is on is the X server's screen, whole.
TEST_F(Display, TheMonitorSizeIsTheScreensSize) {
    auto window = small_window(16, 16);
    ASSERT_TRUE(window);
    const std::optional<Vec2> monitor = window->monitor_size();
    ASSERT_TRUE(monitor.has_value());
    EXPECT_EQ(*monitor, (Vec2{1280.0f, 1024.0f})); // the test server's screen
}

// Further windows open from the main window only: a window asked for inside a further window is
// drawn inside it, and a further window asked directly for one of its own refuses, so that
// no window outlives the frame of the window that owns the others.
TEST_F(Display, FurtherWindowsOpenFromTheMainWindowOnly) {
    auto main = small_window(64, 48);
    ASSERT_TRUE(main);
    const SecondWindowOptions outer{Id::make("display.outer"), "Outer", {80, 60}, {10, 10}};
    const SecondWindowOptions nested{Id::make("display.nested"), "Nested", {40, 30}, {10, 10}};
    bool outer_ran = false, nested_ran = false;
    main->frame([&](Ui& ui) {
        show_second_window(ui.ctx(), outer, [&](Ui& inner) {
            outer_ran = true;
            show_second_window(inner.ctx(), nested, [&](Ui&) { nested_ran = true; });
        });
    });
    EXPECT_TRUE(outer_ran);
    EXPECT_TRUE(nested_ran); // as a layer of the outer window
    SdlWindow* second = main->second_window(outer.id);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->title(), "Outer");
    EXPECT_EQ(second->second_window(nested.id), nullptr);
    EXPECT_EQ(main->second_window(nested.id), nullptr);

    bool direct_ran = false;
    EXPECT_FALSE(second->show_window(nested, [&](Ui&) { direct_ran = true; }));
    EXPECT_FALSE(direct_ran);
    EXPECT_EQ(second->second_window(nested.id), nullptr);
}

TEST_F(Display, RunnerSavesPersistedEntriesAndWorkersWakeIt) {
    char pattern[] = "/tmp/rudez-runner-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern;
    const Id key = Id::make("rudez.language.selection");
    RunOptions options;
    options.window.width = 200;
    options.window.height = 120;
    options.window.min_width = 1;
    options.window.min_height = 1;
    options.state_path = dir / "app" / "interface.ini";

    int frames = 0;
    std::thread worker;
    options.setup = [&](Context& ctx) { ctx.data().insert_persisted<std::string>(key, "ko"); };
    auto first = run_native(options, [&](Ui& ui) {
        ++frames;
        if (frames == 1) {
            // Nothing else asks for a frame: only the worker's wake-up brings the second.
            worker = std::thread([signal = ui.ctx().repaint_signal()] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                signal->request();
            });
        } else {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        }
    });
    worker.join();
    ASSERT_TRUE(first) << first.error();
    EXPECT_GE(frames, 2);

    std::optional<std::string> restored;
    options.setup = [&](Context& ctx) { restored = ctx.data().get_persisted<std::string>(key); };
    auto second = run_native(options, [](Ui&) {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    });
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(restored, "ko");
    std::filesystem::remove_all(dir);
}

// A frame that changes what the next one draws (state changed after the widgets were drawn)
// is followed by more frames, with no input and no repaint asked for, until the drawing stops
// changing; then the runner waits.
TEST_F(Display, RunnerDrawsUntilTheDrawingSettlesThenWaits) {
    RunOptions options;
    options.window.width = 200;
    options.window.height = 120;
    options.window.min_width = 1;
    options.window.min_height = 1;
    std::vector<float> drawn; // where each frame drew the square
    std::atomic<int> frames{0};
    float x = 10.0f;
    std::thread quitter([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (frames.load() < 4 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // room for a stray frame
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    });
    auto ran = run_native(options, [&](Ui& ui) {
        ui.painter().rect_filled({{x, 10.0f}, {x + 20.0f, 30.0f}}, 0.0f, Color32::hex(0xE04030));
        if (ui.ctx().pass_index() != 0)
            return;
        drawn.push_back(x);
        x = std::min(x + 40.0f, 90.0f); // shown only by a later frame
        frames.store(static_cast<int>(drawn.size()));
    });
    quitter.join();
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(drawn, (std::vector<float>{10.0f, 50.0f, 90.0f, 90.0f}));
}

// Once the window is told to quit, the runner builds no further frame: the application's frame
// function is not called again after the quit it asked for.
TEST_F(Display, RunnerBuildsNoFrameAfterTheQuit) {
    RunOptions options;
    options.window.width = 200;
    options.window.height = 120;
    options.window.min_width = 1;
    options.window.min_height = 1;
    int frames = 0;
    auto ran = run_native(options, [&](Ui& ui) {
        if (ui.ctx().pass_index() != 0)
            return; // a frame that runs twice counts once
        ++frames;
        ui.ctx().request_repaint(); // the next frame is wanted at once
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    });
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(frames, 1);
}

TEST_F(Display, EveryKitTextOfEveryLanguageHasItsGlyphs) {
    auto window = small_window(1080, 694);
    ASSERT_TRUE(window);
    Context& ctx = window->context();
    install_fonts(ctx);
    const Catalogue& kit = kit_catalogue();
    const std::vector<std::string_view> texts = every_text(kit);
    auto build = [&](Ui& ui) {
        for (std::string_view text : texts)
            ui.label(text);
    };
    FrameOutput out;
    for (int i = 0; i < 4; ++i) {
        out = window->frame_with(input_of(1080, 694), build);
        if (out.repaint_after > 0.0)
            break;
    }
    EXPECT_GT(out.repaint_after, 0.0) << "glyphs still arriving";
    int missing = 0;
    for (std::string_view text : texts) {
        const char* p = text.data();
        while (p < text.data() + text.size()) {
            unsigned int c = 0;
            p += ImTextCharFromUtf8(&c, p, text.data() + text.size());
            if (!ctx.has_glyph(FontId{"proportional", 14.0f}, c) && ++missing < 10)
                ADD_FAILURE() << "no glyph for U+" << std::hex << c << " in " << text;
        }
    }
    EXPECT_EQ(missing, 0);
    // And it reached the screen: the top rows hold text.
    const auto pixels = window->read_back();
    int lit = 0;
    for (std::size_t i = 0; i < 1080u * 40u * 4u; i += 4)
        lit += pixels[i] > 128 ? 1 : 0;
    EXPECT_GT(lit, 100);
}

} // namespace
} // namespace rudez::sdl
