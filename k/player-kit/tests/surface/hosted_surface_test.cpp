/*
 * Tests how a plugin editor's picture is fitted, shown and driven from a region of the interface.
 * Each harness frame lays out the region, runs `show_hosted_surface` against a recording editor
 * and leaves behind the sizes, focus changes and inputs that the editor was asked to take. State
 * carries over between frames in the `CompanionWindow`, so many tests run one frame to set up a
 * hover, press or focus, clear the recorded inputs, and check what the next frame adds. Pure
 * helpers such as `fit_surface` and `surface_key_index` are also called directly, and the pixel
 * test uploads through a texture store of its own.
 */
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "player_kit/surface/hosted.hpp"
#include "rudez/ui/harness.hpp"

namespace {

using namespace player_kit;
namespace in = vst3_host::embedded_input;
using rudez::Vec2;

/// Records what the surface asks of the editor; frames are handed out as queued.
struct RecordingEditor final : SurfaceEditor {
    struct Resize {
        std::uint32_t width, height;
        float scale;
    };
    std::deque<std::pair<std::uint64_t, vst3_host::EditorFrame>> frames; // serial, frame
    std::vector<Resize> resizes;
    std::vector<bool> focus_calls;
    std::vector<vst3_host::EmbeddedInput> inputs;
    std::int32_t cursor = 0;

    // Hands out at most one queued frame per call and writes its serial back through
    // `last_serial`. A front frame whose serial equals `last_serial` is not popped, so it also
    // holds back the frames queued behind it; tests therefore give each frame a new serial.
    std::optional<vst3_host::EditorFrame> take_frame(std::uint64_t& last_serial) override {
        if (frames.empty() || frames.front().first == last_serial)
            return std::nullopt;
        auto [serial, frame] = std::move(frames.front());
        frames.pop_front();
        last_serial = serial;
        return frame;
    }
    void resize(std::uint32_t w, std::uint32_t h, float s) override {
        resizes.push_back({w, h, s});
    }
    void focus(bool f) override { focus_calls.push_back(f); }
    void send(const vst3_host::EmbeddedInput& i) override { inputs.push_back(i); }
    std::int32_t cursor_shape() const override { return cursor; }

    // Copies out the recorded inputs of one kind in the order they were sent. The result is a
    // snapshot: later frames or `inputs.clear()` do not change it.
    template <class T> std::vector<T> sent() const {
        std::vector<T> out;
        for (const auto& i : inputs)
            if (const auto* t = std::get_if<T>(&i))
                out.push_back(*t);
        return out;
    }
};

HostedSurfaceOptions companion_options(Vec2 natural = {800.0f, 500.0f}) {
    HostedSurfaceOptions o;
    o.id_text = "player-companion";
    o.natural_size = natural;
    o.language = 0;
    return o;
}

/// A region of 640 × 400 points holding the surface, optionally with a focusable field at
/// its right that the test can focus.
struct SurfaceHarness {
    // The window is wider than the region, so a pointer at x = 700 is outside the surface but
    // still within the window.
    rudez::Harness h{Vec2{800.0f, 400.0f}};
    CompanionWindow surface;
    RecordingEditor editor;
    HostedSurfaceOptions options = companion_options();
    rudez::Response response;
    // A fixed id lets a test request focus for the field by name, without having to click it.
    rudez::Id field_id = rudez::Id::make("elsewhere");
    // With the natural size of 800 × 500 this region gives 800 / 640 = 500 / 400 = 1.25 on both
    // axes, the factor behind the editor coordinates expected below.
    rudez::Rect region{{0.0f, 0.0f}, {640.0f, 400.0f}};

    // Returns the layout for one frame. It reads `region` and `options` when it runs, so a test
    // can change them between frames, and it overwrites `response` each time. The lambda captures
    // `this`, so it must not outlive the harness.
    std::function<void(rudez::Ui&)> build() {
        return [this](rudez::Ui& root) {
            rudez::UiOptions left;
            left.max_rect = region;
            root.scope(left, [&](rudez::Ui& ui) {
                response = show_hosted_surface(surface, ui, editor, options);
            });
            (void)root.interact(rudez::Rect{{660.0f, 10.0f}, {780.0f, 40.0f}}, field_id,
                                rudez::Sense::clicks());
        };
    }
    void frame(std::vector<rudez::Event> events = {}) { h.frame(std::move(events), build()); }
};

rudez::PointerButtonEvent button(Vec2 pos, bool pressed) {
    return {pos, rudez::PointerButton::Primary, pressed, {}};
}

// Checks the fit as a chain: `k` enlarges the region until the natural size fits on both axes, and
// the scale shrinks by the same factor. For 640 × 400 and 800 × 500, k is 1.25, the size is 800 ×
// 500 and the scale is 1 / 1.25 = 0.8. A region with room to spare keeps k at 1 and is given its
// own size.
TEST(SurfaceFit, ScalesAndSizes) {
    struct Case {
        Vec2 region, natural;
        // The display factor counts only between 1 and 2: the rows with 3.0 and 0.75 expect scales
        // of 2.0 and 1.0.
        float display;
        float k, scale;
        std::uint32_t width, height;
        // Differs from `k` once the size has been rounded. In the last row k is 3000 / 320 =
        // 9.375, and 220 × 9.375 = 2062.5 becomes 2063, so the vertical factor is 2063 / 220.
        // Pointer positions then match the size really asked for.
        float to_editor;
    };
    const Case cases[] = {
        // Smaller than the editor: the editor keeps its size and renders at a lower scale.
        {{640, 400}, {800, 500}, 1.0f, 1.25f, 0.8f, 800, 500, 1.25f},
        {{1000, 700}, {800, 500}, 1.0f, 1.0f, 1.0f, 1000, 700, 1.0f},
        {{1000, 700}, {800, 500}, 2.0f, 1.0f, 2.0f, 1000, 700, 1.0f},
        {{500, 300}, {0, 0}, 3.0f, 1.0f, 2.0f, 500, 300, 1.0f},
        {{500, 300}, {0, 0}, 0.75f, 1.0f, 1.0f, 500, 300, 1.0f},
        // A tiny region never asks for a scale below 0.5.
        {{320, 220}, {3000, 2000}, 1.0f, 9.375f, 0.5f, 3000, 2063, 2063.0f / 220.0f},
    };
    for (const Case& c : cases) {
        const SurfaceFit fit = fit_surface(c.region, c.natural, c.display);
        EXPECT_FLOAT_EQ(fit.k, c.k);
        EXPECT_FLOAT_EQ(fit.scale, c.scale);
        EXPECT_EQ(fit.width, c.width);
        EXPECT_EQ(fit.height, c.height);
        EXPECT_FLOAT_EQ(fit.to_editor.y, c.to_editor);
    }
}

TEST(SurfaceFit, EditorSizesStayWithinUnsigned32Bits) {
    // A region laid out backwards and an editor reporting a negative size ask for nothing
    // rather than a size wrapped around to billions; sizes past 2^32 stop at its maximum.
    struct Case {
        const char* name;
        Vec2 region, natural;
        std::uint32_t width, height;
    };
    // In the negative rows both sides are below zero, so -20 / -10 gives a harmless-looking factor
    // of 2 and only the product, -20, shows the size is unusable. 4294967040 is 2^32 - 256, the
    // last float before 2^32, and must pass through exactly. In the last row k is 1e10 / 300,
    // which takes both sides past the maximum.
    const Case cases[] = {
        {"negative", {-10, -30}, {-20, -60}, 0, 0},
        {"negative and partly fractional", {-10, -0.25f}, {-20, -0.5f}, 0, 0},
        {"largest float below 2^32", {1, 1}, {4294967040.0f, 0}, 4294967040u, 4294967040u},
        {"past 2^32", {500, 300}, {5e9f, 1e10f}, 4294967295u, 4294967295u},
    };
    for (const Case& c : cases) {
        const SurfaceFit fit = fit_surface(c.region, c.natural, 1.0f);
        EXPECT_EQ(fit.width, c.width) << c.name;
        EXPECT_EQ(fit.height, c.height) << c.name;
    }
}

TEST(HostedSurface, AsksForTheNaturalSizeAtALowerScaleAndScalesThePointer) {
    SurfaceHarness s;
    s.frame({rudez::PointerMoved{{100.0f, 40.0f}}});
    EXPECT_EQ(s.response.rect.width(), 640.0f);
    // A fatal check, because the lines after it index into the vector and would read past its end
    // if no resize had been recorded.
    ASSERT_EQ(s.editor.resizes.size(), 1u);
    EXPECT_EQ(s.editor.resizes[0].width, 800u);
    EXPECT_EQ(s.editor.resizes[0].height, 500u);
    EXPECT_FLOAT_EQ(s.editor.resizes[0].scale, 0.8f);
    s.frame({rudez::PointerMoved{{100.0f, 40.0f}}});
    EXPECT_EQ(s.editor.resizes.size(), 1u); // unchanged: not asked again
    const auto moves = s.editor.sent<in::PointerMoved>();
    ASSERT_FALSE(moves.empty());
    // 100 × 1.25 = 125 and 40 × 1.25 = 50: the editor receives positions in its own size, not in
    // points of the region.
    EXPECT_FLOAT_EQ(moves.back().x, 125.0f);
    EXPECT_FLOAT_EQ(moves.back().y, 50.0f);
}

TEST(HostedSurface, SendsAppearanceLanguageAndModeOnceUntilReset) {
    SurfaceHarness s;
    s.options.language = 7;
    s.frame();
    // The first frame sends these three in a fixed order, ahead of any other input, so they can be
    // checked by position.
    ASSERT_GE(s.editor.inputs.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<in::Appearance>(s.editor.inputs[0]));
    ASSERT_TRUE(std::holds_alternative<in::Language>(s.editor.inputs[1]));
    EXPECT_EQ(std::get<in::Language>(s.editor.inputs[1]).code, 7);
    ASSERT_TRUE(std::holds_alternative<in::Mode>(s.editor.inputs[2]));
    EXPECT_EQ(std::get<in::Mode>(s.editor.inputs[2]).value, 0);
    s.editor.inputs.clear();
    s.frame();
    EXPECT_TRUE(s.editor.sent<in::Language>().empty());
    // Resetting empties the remembered values, which is what makes the next frame send everything
    // again, as a newly opened editor would need.
    rudez::reset_companion_window(s.surface, s.h.ctx());
    EXPECT_EQ(s.surface.last_sent_dark, std::nullopt);
    EXPECT_EQ(s.surface.last_sent_display, std::nullopt);
    EXPECT_EQ(s.surface.last_sent_language, std::nullopt);
    s.frame();
    EXPECT_EQ(s.editor.sent<in::Language>().size(), 1u);
    EXPECT_EQ(s.editor.sent<in::Mode>().size(), 1u);
}

TEST(HostedSurface, SendsTheModeAgainOnlyWhenItChanges) {
    SurfaceHarness s;
    s.options.mode = 2;
    s.frame();
    s.frame();
    // No mode (3) is sent as 0, and a mode the editor already has is not sent again.
    for (const std::uint8_t mode :
         {std::uint8_t{1}, std::uint8_t{1}, std::uint8_t{3}, std::uint8_t{0}, std::uint8_t{2}}) {
        // The comparison is made on the value as sent, not on the option: 3 goes out as 0, so the
        // 0 that follows it counts as unchanged. The options 2, 2, 1, 1, 3, 0, 2 thus produce 2,
        // 1, 0, 2.
        s.options.mode = mode;
        s.frame();
    }
    std::vector<std::int32_t> sent;
    for (const in::Mode& m : s.editor.sent<in::Mode>())
        sent.push_back(m.value);
    // The extra parentheses keep the preprocessor from splitting the macro argument at the commas
    // inside the braces.
    EXPECT_EQ(sent, (std::vector<std::int32_t>{2, 1, 0, 2}));
    EXPECT_EQ(s.surface.last_sent_display, std::optional<std::uint8_t>(2));
}

TEST(HostedSurface, PlaceholderUntilAWholeFrameArrives) {
    SurfaceHarness s;
    s.frame();
    EXPECT_FALSE(s.surface.texture.has_value());
    s.editor.frames.push_back({1, {0, 10, {}}});                           // a zero side
    s.editor.frames.push_back({2, {2, 2, std::vector<std::uint8_t>(15)}}); // too few bytes
    // Two frames, because the recording editor gives out one queued picture per call and both bad
    // ones have to be taken.
    s.frame();
    s.frame();
    EXPECT_FALSE(s.surface.texture.has_value());
    // Rejected pictures still move the serial on, so an unusable one is not taken again and cannot
    // block its successors.
    EXPECT_EQ(s.surface.last_frame_serial, 2u);
    // 2 × 2 pixels at four bytes each need exactly 16 bytes, one more than the rejected picture
    // had.
    s.editor.frames.push_back({3, {2, 2, std::vector<std::uint8_t>(16, 200)}});
    s.frame();
    ASSERT_TRUE(s.surface.texture.has_value());
    EXPECT_EQ((*s.surface.texture)->width(), 2);
    const rudez::TextureHandle shown = *s.surface.texture;
    s.frame(); // no new frame: the texture stays
    EXPECT_EQ(*s.surface.texture, shown);
    // A picture of another size replaces the texture; 3 × 1 × 4 = 12 bytes.
    s.editor.frames.push_back({4, {3, 1, std::vector<std::uint8_t>(12, 9)}});
    s.frame();
    EXPECT_EQ((*s.surface.texture)->width(), 3);
    rudez::reset_companion_window(s.surface, s.h.ctx());
    EXPECT_FALSE(s.surface.texture.has_value());
}

/// Keeps the pixels of every upload, so that a test can see what the texture holds.
struct KeepingStore final : rudez::TextureStore {
    struct Upload {
        std::string name;
        int width = 0, height = 0;
        std::vector<std::uint8_t> pixels;
    };
    // A texture without pixels of its own: it answers the size and id queries, while the bytes
    // stay in `uploads` for the test.
    struct Kept final : rudez::Texture {
        std::uint64_t id_ = 0;
        int w = 0, h = 0;
        std::uint64_t id() const noexcept override { return id_; }
        int width() const noexcept override { return w; }
        int height() const noexcept override { return h; }
    };
    std::vector<Upload> uploads;

    rudez::TextureHandle upload(const std::string& name, int width, int height,
                                std::span<const std::uint8_t> rgba,
                                rudez::TextureOptions) override {
        // The bytes are copied because a span owns nothing and the caller's buffer may be gone
        // once this call returns.
        uploads.push_back({name, width, height, {rgba.begin(), rgba.end()}});
        auto t = std::make_shared<Kept>();
        // Taken after the push, so ids start at 1 and differ for each upload.
        t->id_ = uploads.size();
        t->w = width;
        t->h = height;
        return t;
    }
};

// The editor hands over straight-alpha RGBA; the texture holds every pixel premultiplied,
// rounded to the nearest value, with its alpha kept.
TEST(HostedSurface, EveryPixelOfAFrameIsPremultiplied) {
    // The test needs to see the uploaded bytes, so it builds its own context around this store and
    // skips the harness and the layout.
    auto store = std::make_shared<KeepingStore>();
    rudez::Context ctx(store);
    CompanionWindow surface;
    RecordingEditor editor;
    const std::vector<std::uint8_t> straight = {
        200, 100, 50,  255, // opaque: unchanged
        200, 100, 50,  128, // about half: 100.4 → 100, 50.2 → 50, 25.1 → 25
        255, 255, 255, 0,   // transparent: black
        10,  20,  30,  1,   // nearly transparent: rounds to 0
        255, 128, 1,   254, // nearly opaque: 254, 127.498 → 127, 0.996 → 1
        90,  180, 255, 51,  // one fifth: 18, 36, 51
    };
    editor.frames.push_back({1, {3, 2, straight}});
    upload_surface_frame(surface, ctx, "player-companion", editor);
    ASSERT_EQ(store->uploads.size(), 1u);
    const KeepingStore::Upload& u = store->uploads[0];
    EXPECT_EQ(u.name, "rudez-hosted-player-companion");
    EXPECT_EQ(u.width, 3);
    EXPECT_EQ(u.height, 2);
    EXPECT_EQ(u.pixels, (std::vector<std::uint8_t>{
                            200, 100, 50, 255, //
                            100, 50,  25, 128, //
                            0,   0,   0,  0,   //
                            0,   0,   0,  1,   //
                            254, 127, 1,  254, //
                            18,  36,  51, 51,  //
                        }));
    ASSERT_TRUE(surface.texture.has_value());
    EXPECT_EQ((*surface.texture)->height(), 2);

    // Bytes past the frame's width × height × 4 are not part of the picture.
    std::vector<std::uint8_t> longer(20, 255);
    // Marks the first byte past the 2 × 2 × 4 = 16 that belong to the picture. If the upload ran
    // on into the surplus, the result would be longer than 16 bytes and hold a value other than
    // 255.
    longer[16] = 1;
    // Serial 2 differs from the one just taken; repeating 1 would make the editor return no frame
    // and no second upload would follow.
    editor.frames.push_back({2, {2, 2, longer}});
    upload_surface_frame(surface, ctx, "player-companion", editor);
    ASSERT_EQ(store->uploads.size(), 2u);
    EXPECT_EQ(store->uploads[1].pixels, std::vector<std::uint8_t>(16, 255));
}

TEST(HostedSurface, ADragThatLeavesTheRegionKeepsMovingAndDeliversTheRelease) {
    SurfaceHarness s;
    s.frame({rudez::PointerMoved{{100.0f, 100.0f}}});
    s.frame({button({100.0f, 100.0f}, true)});
    EXPECT_TRUE(s.surface.grab);
    // Drops the hover and the press, so the counts below cover just the drag and the release.
    s.editor.inputs.clear();
    s.frame({rudez::PointerMoved{{700.0f, 300.0f}}});
    const auto moves = s.editor.sent<in::PointerMoved>();
    ASSERT_EQ(moves.size(), 1u);
    // 700 × 1.25 = 875, beyond the editor's width of 800: positions during a drag are not clamped
    // to the region.
    EXPECT_FLOAT_EQ(moves[0].x, 875.0f);
    s.frame({button({700.0f, 300.0f}, false)});
    const auto buttons = s.editor.sent<in::Button>();
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_FALSE(buttons[0].pressed);
    EXPECT_FALSE(s.surface.grab);
    // Released outside: the pointer has now left the region.
    ASSERT_EQ(s.editor.sent<in::Leave>().size(), 1u);
    // The order matters: the release has to come before the leave, so that the editor ends its
    // drag while it still has the pointer.
    EXPECT_TRUE(std::holds_alternative<in::Leave>(s.editor.inputs.back()));
}

TEST(HostedSurface, ThePointerShowsTheCursorTheEditorAsksFor) {
    struct Case {
        std::int32_t shape;
        rudez::CursorIcon icon;
    };
    const Case cases[] = {
        {0, rudez::CursorIcon::Default},
        {1, rudez::CursorIcon::PointingHand},
        {2, rudez::CursorIcon::Text},
        {3, rudez::CursorIcon::ResizeVertical},
        {4, rudez::CursorIcon::ResizeHorizontal},
        {5, rudez::CursorIcon::Grab},
        {6, rudez::CursorIcon::Grabbing},
        // Shapes the editor has no name for show the arrow.
        {7, rudez::CursorIcon::Default},
        {-1, rudez::CursorIcon::Default},
    };
    for (const Case& c : cases) {
        // A new harness for each shape, so neither hover state nor a cursor from the previous case
        // can carry over.
        SurfaceHarness s;
        s.editor.cursor = c.shape;
        s.frame({rudez::PointerMoved{{100.0f, 100.0f}}});
        s.frame();
        EXPECT_EQ(s.h.last().cursor, c.icon) << c.shape;
    }
}

TEST(HostedSurface, TheEditorsCursorStaysOnlyWhileThePointerIsOverOrHeld) {
    SurfaceHarness s;
    s.editor.cursor = 6;
    s.frame({rudez::PointerMoved{{700.0f, 300.0f}}});
    s.frame();
    EXPECT_EQ(s.h.last().cursor, rudez::CursorIcon::Default) << "outside the region";
    s.frame({rudez::PointerMoved{{100.0f, 100.0f}}});
    s.frame({button({100.0f, 100.0f}, true)});
    // The press made over the region holds the pointer, so the same position that showed the arrow
    // before now shows the editor's cursor.
    s.frame({rudez::PointerMoved{{700.0f, 300.0f}}});
    EXPECT_EQ(s.h.last().cursor, rudez::CursorIcon::Grabbing) << "dragged out of the region";
    s.frame({button({700.0f, 300.0f}, false)});
    s.frame();
    EXPECT_EQ(s.h.last().cursor, rudez::CursorIcon::Default) << "released outside";
}

TEST(HostedSurface, OnlyPressesInsideTheRegionReachTheEditor) {
    // The region sits away from the window's corner, so there is room on every side but below.
    struct Case {
        const char* name;
        Vec2 at;
        bool forwarded;
    };
    // The edges belong to the region, including the right one at x = 640. Positions are measured
    // from its top-left corner: a press at (100, 50) becomes (0, 0), while one at x = 60 would
    // come out negative and must not be forwarded.
    const Case cases[] = {
        {"left of the region", {60.0f, 200.0f}, false},
        {"above the region", {300.0f, 20.0f}, false},
        {"above and left", {60.0f, 20.0f}, false},
        {"right of the region", {700.0f, 200.0f}, false},
        {"on the top-left corner", {100.0f, 50.0f}, true},
        {"on the right edge", {640.0f, 200.0f}, true},
        {"inside", {300.0f, 200.0f}, true},
    };
    for (const Case& c : cases) {
        SurfaceHarness s;
        s.region = rudez::Rect{{100.0f, 50.0f}, {640.0f, 400.0f}};
        s.frame({rudez::PointerMoved{c.at}});
        s.frame({button(c.at, true)});
        EXPECT_EQ(s.surface.grab, c.forwarded) << c.name;
        s.frame({button(c.at, false)});
        const auto buttons = s.editor.sent<in::Button>();
        // A forwarded press brings its release along, which makes two; a press outside must leave
        // no stray release either.
        EXPECT_EQ(buttons.size(), c.forwarded ? 2u : 0u) << c.name;
        if (c.forwarded && !buttons.empty()) {
            EXPECT_TRUE(buttons[0].pressed) << c.name;
            EXPECT_GE(buttons[0].x, 0.0f) << c.name;
            EXPECT_GE(buttons[0].y, 0.0f) << c.name;
        }
    }
}

TEST(HostedSurface, WheelUnitsAreScaledLikePositions) {
    SurfaceHarness s;
    s.frame({rudez::PointerMoved{{100.0f, 100.0f}}});
    s.editor.inputs.clear();
    // Lines and pages are first turned into points, 48 and 240 here, and then scaled like a
    // position. The events keep their order and sign, which lets the checks below go by index.
    s.frame({rudez::WheelEvent{{0.0f, 1.0f}, {}, rudez::WheelUnit::Line},
             rudez::WheelEvent{{0.0f, -1.0f}, {}, rudez::WheelUnit::Page},
             rudez::WheelEvent{{2.0f, 0.0f}, {}, rudez::WheelUnit::Point}});
    const auto scrolls = s.editor.sent<in::Scroll>();
    ASSERT_EQ(scrolls.size(), 3u);
    EXPECT_FLOAT_EQ(scrolls[0].y, 60.0f);   // 48 × 1.25
    EXPECT_FLOAT_EQ(scrolls[1].y, -300.0f); // 240 × 1.25
    EXPECT_FLOAT_EQ(scrolls[2].x, 2.5f);
}

TEST(HostedSurface, MovesAndWheelOutsideTheRegionStayWithTheInterface) {
    SurfaceHarness s;
    s.frame({rudez::PointerMoved{{100.0f, 100.0f}}});
    s.frame({rudez::PointerMoved{{700.0f, 100.0f}}});
    // Cleared after the pointer has left, so the earlier hover and its leave do not count against
    // the checks.
    s.editor.inputs.clear();
    s.frame({rudez::PointerMoved{{720.0f, 120.0f}},
             rudez::WheelEvent{{0.0f, 1.0f}, {}, rudez::WheelUnit::Line}});
    EXPECT_TRUE(s.editor.sent<in::PointerMoved>().empty());
    EXPECT_TRUE(s.editor.sent<in::Scroll>().empty());
    // Back over the region, both reach the editor again.
    s.frame({rudez::PointerMoved{{100.0f, 100.0f}},
             rudez::WheelEvent{{0.0f, 1.0f}, {}, rudez::WheelUnit::Line}});
    EXPECT_EQ(s.editor.sent<in::PointerMoved>().size(), 1u);
    EXPECT_EQ(s.editor.sent<in::Scroll>().size(), 1u);
}

TEST(HostedSurface, HoverDoesNotTakeFocusFromAFocusedFieldButAClickDoes) {
    SurfaceHarness s;
    s.frame();
    // The request is followed by a frame before the focus is checked, so that the field is laid
    // out again while it holds the focus.
    s.h.ctx().request_focus(s.field_id);
    s.frame();
    ASSERT_EQ(s.h.ctx().focused(), s.field_id);
    s.frame({rudez::PointerMoved{{100.0f, 100.0f}}});
    s.frame({rudez::KeyEvent{rudez::Key::A, true, false, {}}});
    // Hovering alone must not call `focus` at all, not even with false, and the key stays away
    // from the editor while the field has the keyboard.
    EXPECT_TRUE(s.editor.focus_calls.empty());
    EXPECT_TRUE(s.editor.sent<in::Key>().empty());
    s.frame({button({100.0f, 100.0f}, true)});
    s.frame({button({100.0f, 100.0f}, false)});
    ASSERT_FALSE(s.editor.focus_calls.empty());
    EXPECT_TRUE(s.editor.focus_calls.back());
    EXPECT_EQ(s.h.ctx().focused(), s.response.id);
}

TEST(HostedSurface, KeysByIndexAndTextAsCodePoints) {
    SurfaceHarness s;
    s.frame({rudez::PointerMoved{{100.0f, 100.0f}}});
    s.editor.inputs.clear();
    s.frame({rudez::KeyEvent{rudez::Key::Tab, true, false, rudez::Modifiers::shift_only()},
             rudez::KeyEvent{rudez::Key::B, true, false, {}}, rudez::TextEvent{"B\u00e9"}});
    const auto keys = s.editor.sent<in::Key>();
    // Tab arrives as a key with its modifiers. B is not forwarded as a key and reaches the editor
    // just through the text event, so it is not typed twice.
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].key, 5);
    EXPECT_TRUE(keys[0].pressed);
    EXPECT_TRUE(keys[0].modifiers.shift);
    const auto texts = s.editor.sent<in::Text>();
    // Text is split by code point, not by byte: é takes two bytes in UTF-8 but arrives as the
    // single value 0xe9.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].code_point, 66u);
    EXPECT_EQ(texts[1].code_point, 0xe9u);
    EXPECT_EQ(surface_key_index(rudez::Key::Num0), 19);
    EXPECT_EQ(surface_key_index(rudez::Key::Num9), 28);
    EXPECT_EQ(surface_key_index(rudez::Key::Z), 34);
    EXPECT_EQ(surface_key_index(rudez::Key::F1), std::nullopt);
}

// The editor reads a key by its index alone: each of the 35 keys it knows has an index of its
// own, 0..34, and punctuation keys reach it as themselves.
TEST(HostedSurface, EveryForwardedKeyHasItsOwnIndex) {
    // Counts how many keys land on each index. A total of 35 alone would not rule out two keys
    // sharing an index and another index being left empty, so each slot is checked for exactly
    // one.
    std::vector<int> keys_of_index(35, 0);
    int forwarded = 0;
    for (int code = 0; code < rudez::key_slot_count; ++code) {
        const auto index = surface_key_index(static_cast<rudez::Key>(code));
        if (!index)
            continue;
        ++forwarded;
        // Both bounds are fatal checks because the index is used on the vector right after them.
        ASSERT_GE(*index, 0) << code;
        ASSERT_LT(*index, 35) << code;
        ++keys_of_index[static_cast<std::size_t>(*index)];
    }
    EXPECT_EQ(forwarded, 35);
    for (std::size_t i = 0; i < keys_of_index.size(); ++i)
        EXPECT_EQ(keys_of_index[i], 1) << "index " << i;

    SurfaceHarness s;
    s.frame({rudez::PointerMoved{{100.0f, 100.0f}}});
    s.editor.inputs.clear();
    s.frame({rudez::KeyEvent{rudez::Key::Minus, true, false, {}},
             rudez::KeyEvent{rudez::Key::Plus, true, false, {}},
             rudez::KeyEvent{rudez::Key::Period, true, false, {}},
             rudez::KeyEvent{rudez::Key::Comma, true, false, {}}});
    std::vector<std::int32_t> sent;
    for (const auto& k : s.editor.sent<in::Key>())
        sent.push_back(k.key);
    EXPECT_EQ(sent, (std::vector<std::int32_t>{15, 16, 17, 18}));
}

TEST(HostedSurface, KeysAndTextReachTheEditorOnlyWhileItHasTheKeyboard) {
    struct Case {
        const char* name;
        bool field_focused; // another widget holds the keyboard focus
        bool clicked;       // the region was clicked before
        Vec2 pointer;       // where the pointer rests while typing
        bool reaches;
    };
    const Case cases[] = {
        {"hovered, nothing focused", false, false, {100.0f, 100.0f}, true},
        {"neither hovered nor focused", false, false, {700.0f, 100.0f}, false},
        {"hovered while a field has the focus", true, false, {100.0f, 100.0f}, false},
        {"focused by a click, pointer gone", false, true, {700.0f, 100.0f}, true},
    };
    for (const Case& c : cases) {
        SurfaceHarness s;
        s.frame();
        if (c.field_focused) {
            s.h.ctx().request_focus(s.field_id);
            s.frame();
        }
        if (c.clicked) {
            // Move and press come in the same frame, so this also relies on the press being judged
            // by the new position, not the previous one.
            s.frame({rudez::PointerMoved{{100.0f, 100.0f}}, button({100.0f, 100.0f}, true)});
            s.frame({button({100.0f, 100.0f}, false)});
        }
        s.frame({rudez::PointerMoved{c.pointer}});
        // Setup is complete here; what follows must come from the typing frame alone.
        s.editor.inputs.clear();
        s.frame({rudez::KeyEvent{rudez::Key::Enter, true, false, {}}, rudez::TextEvent{"a"}});
        EXPECT_EQ(s.editor.sent<in::Key>().size(), c.reaches ? 1u : 0u) << c.name;
        EXPECT_EQ(s.editor.sent<in::Text>().size(), c.reaches ? 1u : 0u) << c.name;
    }
}

TEST(HostedSurface, LeavingWithoutAButtonSendsOneLeave) {
    SurfaceHarness s;
    s.frame({rudez::PointerMoved{{100.0f, 100.0f}}});
    EXPECT_TRUE(s.surface.pointer_inside);
    s.frame({rudez::PointerMoved{{700.0f, 100.0f}}});
    // A second move outside must not send another leave, as the first one has already cleared
    // `pointer_inside`.
    s.frame({rudez::PointerMoved{{720.0f, 120.0f}}});
    EXPECT_EQ(s.editor.sent<in::Leave>().size(), 1u);
    EXPECT_FALSE(s.surface.pointer_inside);
}

TEST(HostedSurface, PlaceholderTexts) {
    EXPECT_EQ(placeholder_texts(rudez::LanguageCode::En)[0], "Connecting module\u2026");
    EXPECT_EQ(placeholder_texts(rudez::LanguageCode::De)[0], "Modul wird verbunden\u2026");
    EXPECT_EQ(placeholder_texts(rudez::LanguageCode::Ja)[0],
              "\u30e2\u30b8\u30e5\u30fc\u30eb\u306b\u63a5\u7d9a\u4e2d\u2026");
    // For French this entry is expected to be the English word.
    EXPECT_EQ(placeholder_texts(rudez::LanguageCode::Fr)[7], "Close");
}

} // namespace
