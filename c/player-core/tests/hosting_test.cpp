/*
 * Drives in-app plugin editor hosting against test views and checks what the interface side sees.
 * The smaller tests build a frame over a bare surface and call it as a plugin view would, while
 * the larger ones embed a whole editor from a test bundle. Results come back by three routes: the
 * size held under the surface's lock, a wake counter, and a call log whose lines are counted by
 * exact text. An embedded editor is opened first, then has frames taken and input sent, and is
 * closed last.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "player/hosting.hpp"
#include "vst3_host_testing/hosted.hpp"
#include "vst3_host_testing/size_view.hpp"

namespace {

using namespace player;
using namespace std::chrono_literals;

using vst3_host_testing::SizeView;

// Bundles a surface with the frame built over it. The wake callback captures the this pointer, so
// a Frame must stay where it was built; its atomic member already rules out copying. The counter
// is declared first and is therefore destroyed after the surface and the frame.
struct Frame {
    explicit Frame(float scale) {
        surface = vst3_host::new_embedded_surface([this] { ++wakes; }, scale);
        frame = new_in_app_frame(surface);
    }
    std::atomic<int> wakes{0};
    std::shared_ptr<vst3_host::EmbeddedSurface> surface;
    vst3_host::ComPtr<InAppFrame> frame;
};

// Reads both numbers under one lock so that they belong to the same request. The const_cast is
// needed because locking changes the mutex, although the sizes are only read.
vst3_host::EditorSize requested(const vst3_host::EmbeddedSurface& surface) {
    auto& size = const_cast<vst3_host::EmbeddedSurface&>(surface).size;
    const std::lock_guard guard(size.lock);
    return {size.width, size.height};
}

TEST(InAppFrame, ResizeRequestsBecomeLimitedLogicalSizes) {
    struct Case {
        float scale;
        vst3::ViewRect rect;
        vst3_host::EditorSize size;
    };
    // The limits apply after the division by the scale. At scale 2 a 200 × 100 rectangle is 100 ×
    // 50 logical and is raised to 360 × 260; at scale 1 a 3000 × 2000 one is held to 1600 × 1080.
    const Case cases[] = {
        {1.0f, {0, 0, 3000, 2000}, {1600, 1080}},
        {2.0f, {0, 0, 200, 100}, {360, 260}},
        {2.0f, {0, 0, 1001, 1000}, {501, 500}}, // 500.5 rounds away from zero
        {1.0f, {0, 0, 800, 600}, {800, 600}},
    };
    for (const auto& c : cases) {
        Frame f(c.scale);
        SizeView view;
        auto rect = c.rect;
        EXPECT_EQ(f.frame->resizeView(&view, &rect), vst3::kResultOk);
        EXPECT_EQ(requested(*f.surface), c.size);
        EXPECT_EQ(f.wakes.load(), 1);
        ASSERT_EQ(view.sizes.size(), 1u);
        // The view gets its own physical rectangle back, not the limited one: in the first case
        // right stays 3000 although the surface asks for 1600.
        EXPECT_EQ(view.sizes[0].right, c.rect.right);
    }
}

TEST(InAppFrame, FacesAndCounting) {
    Frame f(1.0f);
    InAppFrame* frame = f.frame.get();
    void* out = nullptr;
    // IRunLoop asked of the IPlugFrame face gives the IRunLoop face, FUnknown the IPlugFrame one.
    auto* plug_face = static_cast<vst3::IPlugFrame*>(frame);
    ASSERT_EQ(plug_face->queryInterface(vst3::IRunLoop::iid.data(), &out), vst3::kResultOk);
    EXPECT_EQ(out, static_cast<vst3::IRunLoop*>(frame));
    // Gives back the reference the query added; without it the counts checked further down would
    // be one too high.
    static_cast<vst3::IRunLoop*>(out)->release();
    auto* loop_face = static_cast<vst3::IRunLoop*>(frame);
    ASSERT_EQ(loop_face->queryInterface(vst3::FUnknown::iid.data(), &out), vst3::kResultOk);
    EXPECT_EQ(out, static_cast<void*>(plug_face));
    static_cast<vst3::IPlugFrame*>(out)->release();
    // Starts from a non-null pointer, so the check below proves that a refused query clears it.
    out = &f;
    EXPECT_EQ(plug_face->queryInterface(vst3::IPlugView::iid.data(), &out), vst3::kNoInterface);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(plug_face->queryInterface(nullptr, &out), vst3::kInvalidArgument);
    EXPECT_EQ(plug_face->queryInterface(vst3::IRunLoop::iid.data(), nullptr),
              vst3::kInvalidArgument);
    // Both faces share one count. The queries above are balanced by their releases, so it stands
    // at 1 here, goes to 2 through one face and back to 1 through the other.
    EXPECT_EQ(loop_face->addRef(), 2u);
    EXPECT_EQ(plug_face->release(), 1u);
    EXPECT_EQ(loop_face->registerEventHandler(nullptr, 3), vst3::kNotImplemented);
    EXPECT_EQ(loop_face->unregisterEventHandler(nullptr), vst3::kNotImplemented);
    EXPECT_EQ(loop_face->registerTimer(nullptr, 10), vst3::kInvalidArgument);
}

TEST(InAppFrame, InitialSizesFromTheViewsReport) {
    struct Case {
        vst3::ViewRect rect;
        float scale;
        vst3_host::EditorSize size;
    };
    // Expected sizes fit two steps: a physical floor, then logical limits. In the last case the
    // width of -400 becomes 360 and the height of 100 becomes 240, and dividing by 0.5 gives 720 ×
    // 480.
    const Case cases[] = {
        {{0, 0, 2000, 1000}, 2.0f, {1000, 500}},
        {{0, 0, 2000, 1000}, 1.0f, {1400, 960}},
        {{0, 0, 100, 100}, 1.0f, {360, 260}},
        {{500, 0, 100, 100}, 0.5f, {720, 480}}, // right < left: raised to 360 physical
    };
    for (const auto& c : cases)
        EXPECT_EQ(initial_embedded_size(c.rect, c.scale), c.size);
}

TEST(EmbedPluginEditor, RefusalsAndAFailedAttach) {
    vst3_host_testing::CallLog log;
    struct Case {
        const char* bundle;
        const char* text;
    };
    const Case cases[] = {
        {"hosted", "plugin editor unavailable: plugin does not provide an editor view"},
        {"editor_x11",
         "plugin editor unavailable: plugin does not support in-app TarnelFrameSurface embedding"},
        {"editor_surface_attach_fails",
         "VST3 ABI call `IPlugView::attached(embedded)` failed with status 1"},
    };
    for (const auto& c : cases) {
        auto editor = embed_plugin_editor(vst3_host_testing::share(c.bundle), {}, 1.0f);
        ASSERT_FALSE(editor) << c.bundle;
        EXPECT_EQ(editor.error().message(), c.text);
    }
    // Of the three bundles, just the failing attach got as far as having a frame set, so one reset
    // is logged. Its view was never attached, so it must not be told that it was removed.
    EXPECT_EQ(log.count("view setFrame null"), 1u);
    EXPECT_EQ(log.count("view removed"), 0u);
    EXPECT_EQ(log.count("view destroyed"), 2u); // every view made was released
}

TEST(EmbedPluginEditor, TheViewDrawsTakesInputAndRunsItsTimerOnTheInterfaceThread) {
    vst3_host_testing::CallLog log;
    std::atomic<int> wakes{0};
    engine::ListenerHandle listener;
    listener.install([&] { ++wakes; });
    auto embedded = embed_plugin_editor(vst3_host_testing::share("editor_surface"), listener, 2.0f);
    ASSERT_TRUE(embedded) << embedded.error().message();
    auto& editor = **embedded;
    EXPECT_EQ(vst3_host::embedded_editor_size(editor), (vst3_host::EditorSize{1000, 500}));
    EXPECT_EQ(log.count("view setContentScaleFactor 2.000000"), 1u);

    // The view presents a 2 × 1 frame from its own thread.
    std::uint64_t serial = 0;
    // Counts the calls to take_embedded_frame, empty ones included, because the log must show the
    // same number of timer calls after the close.
    int takes = 0;
    std::optional<vst3_host::EditorFrame> frame;
    for (int i = 0; i < 200 && !frame; ++i) {
        frame = vst3_host::take_embedded_frame(editor, serial);
        ++takes;
        if (!frame)
            std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 2u);
    EXPECT_EQ(frame->pixels, (std::vector<std::uint8_t>{0xFF, 0, 0, 0x80, 0, 0xFF, 0, 0xFF}));

    // Its 10 ms timer (kept at 16 ms) wakes the interface again and again; the timers run when
    // it takes frames. Waited for rather than counted over a fixed time, which a loaded machine
    // can stretch.
    for (int i = 0; i < 1000 && wakes.load() < 5; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_GE(wakes.load(), 5);
    for (int i = 0; i < 3; ++i, ++takes)
        EXPECT_FALSE(vst3_host::take_embedded_frame(editor, serial)); // no new frame

    vst3_host::send_embedded_input(editor, vst3_host::embedded_input::Key{4, true, {}});
    for (int i = 0; i < 200 && log.count("view event 6 5") == 0; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(log.count("view event 6 5"), 1u);

    vst3_host::close_embedded_editor(editor);
    EXPECT_EQ(log.count("view removed"), 1u);
    EXPECT_EQ(log.count("view timer calls " + std::to_string(takes)), 1u);
    EXPECT_EQ(log.count("view setFrame null"), 1u);
    // A second close must do nothing: the removal count stays at 1.
    vst3_host::close_embedded_editor(editor);
    EXPECT_EQ(log.count("view removed"), 1u);
}

TEST(EmbedPluginEditor, AResizeAfterTheCloseLeavesTheRequestedSize) {
    Frame f(1.0f);
    SizeView view;
    // Cuts the frame off from its surface, as a close does. The 1200 × 900 asked for next lies
    // within the limits and would be stored as it is, so the unchanged 980 × 620 shows that the
    // request no longer reaches the surface, while the view still gets its size.
    vst3_host::detach_frame_core(f.frame->core());
    vst3::ViewRect rect{0, 0, 1200, 900};
    EXPECT_EQ(f.frame->resizeView(&view, &rect), vst3::kResultOk);
    EXPECT_EQ(view.sizes.size(), 1u);
    EXPECT_EQ(requested(*f.surface), (vst3_host::EditorSize{980, 620}));
}

} // namespace
