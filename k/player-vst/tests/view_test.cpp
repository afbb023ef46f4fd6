/*
 * Plays the host against the plug-in's editor view: it creates the view, attaches it to a surface
 * or window, resizes it, and checks the answers and reference counts. Each fixture test gets its
 * own plug-in instance and view, and teardown expects the fixture to hold the view's last
 * reference. A fake frame records what the view asks of its host, while frames drawn on the
 * editor's thread are fetched by polling with a serial that marks the last one seen. A surface or
 * frame must outlive the view's use of it, so tests close the view or take the frame back first.
 * The last test needs an X server.
 */
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "player_vst/view.hpp"
#include "player_vst_testing/vst_fixtures.hpp"
#include "test_support/xvfb.hpp"
#include "vst3/gui.hpp"
#include "vst3_host/editor/embedded.hpp"

namespace vst3 {
// Rectangles compare and print by their four sides in the tests.
bool operator==(const ViewRect& a, const ViewRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// GoogleTest finds this and the comparison above by argument-dependent lookup, so both must stay
// in the rectangle's own namespace.
void PrintTo(const ViewRect& r, std::ostream* os) {
    *os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}
} // namespace vst3

namespace {

using namespace player_vst_testing;
using namespace std::chrono_literals;

/// The host's frame with a run loop: it records resize requests and timers; the test fires the
/// timers itself, as the host's user-interface thread would.
class TestFrame final : public vst3::IPlugFrame, public vst3::IRunLoop {
public:
    // Clearing `with_run_loop` hides only the run loop, which lets a test offer the view a frame
    // that has no timers.
    vst3::tresult queryInterface(const char* iid, void** obj) override {
        *obj = nullptr;
        // Each answer is cast to its base before it is stored as a void pointer, because the two
        // bases lie at different addresses within the object.
        if (vst3::uid_equals(iid, vst3::FUnknown::iid) ||
            vst3::uid_equals(iid, vst3::IPlugFrame::iid))
            *obj = static_cast<vst3::IPlugFrame*>(this);
        else if (with_run_loop && vst3::uid_equals(iid, vst3::IRunLoop::iid))
            *obj = static_cast<vst3::IRunLoop*>(this);
        if (*obj == nullptr)
            return vst3::kNoInterface;
        // The caller receives its own reference with the pointer and has to release it; the tests
        // later read the balance from `refs`.
        addRef();
        return vst3::kResultOk;
    }
    // Counting never deletes, since the frames are local variables of the tests.
    vst3::uint32 addRef() override { return static_cast<vst3::uint32>(++refs); }
    vst3::uint32 release() override { return static_cast<vst3::uint32>(--refs); }
    // Only records the wish and does not call the view's onSize, so a test decides itself when and
    // how the host answers.
    vst3::tresult resizeView(vst3::IPlugView*, vst3::ViewRect* rect) override {
        resizes.push_back(*rect);
        return vst3::kResultOk;
    }
    // Event handlers are refused, which leaves the timer as the one run loop service this host
    // offers.
    vst3::tresult registerEventHandler(vst3::IEventHandler*, vst3::FileDescriptor) override {
        return vst3::kResultFalse;
    }
    vst3::tresult unregisterEventHandler(vst3::IEventHandler*) override {
        return vst3::kResultFalse;
    }
    // Takes a reference for as long as the timer is listed, so the raw pointer in `timers` stays
    // valid; unregisterTimer gives it back.
    vst3::tresult registerTimer(vst3::ITimerHandler* handler, vst3::TimerInterval ms) override {
        handler->addRef();
        timers.push_back({handler, ms});
        return vst3::kResultOk;
    }
    vst3::tresult unregisterTimer(vst3::ITimerHandler* handler) override {
        for (auto it = timers.begin(); it != timers.end(); ++it)
            if (it->first == handler) {
                // The release comes before the erase, which invalidates the iterator, and the
                // return leaves the loop before it could be advanced. One call removes one entry.
                it->first->release();
                timers.erase(it);
                ++unregistered;
                return vst3::kResultOk;
            }
        return vst3::kResultFalse;
    }

    // Starts at 1 for the test's own hold: 2 means that the view keeps one reference, and 1 that
    // it has let go.
    int refs = 1;
    bool with_run_loop = true;
    // Counts successful removals only; a handler that is not listed leaves it unchanged.
    int unregistered = 0;
    std::vector<vst3::ViewRect> resizes;
    std::vector<std::pair<vst3::ITimerHandler*, vst3::TimerInterval>> timers;
};

/// A FrameSurface over the host side of the program's own embedding.
struct FakeSurface {
    // Must stay declared before `surface`, whose initialiser dereferences it: members are
    // initialised in declaration order.
    std::shared_ptr<vst3_host::EmbeddedSurface> embedded =
        vst3_host::new_embedded_surface([] {}, 1.0f);
    vst3::FrameSurface surface = vst3_host::make_frame_surface(*embedded);
};

/// A plug-in instance and one editor view of it.
class EditorView : public ::testing::Test {
protected:
    void SetUp() override {
        view = plugin.controller->createView("editor");
        ASSERT_NE(view, nullptr);
        void* obj = nullptr;
        // The query adds a second reference to the count the view itself uses, so the fixture
        // holds two until teardown.
        ASSERT_EQ(view->queryInterface(vst3::IPlugViewContentScaleSupport::iid.data(), &obj),
                  vst3::kResultOk);
        scale = static_cast<vst3::IPlugViewContentScaleSupport*>(obj);
    }
    // Runs before the fixture's members are destroyed, so the view goes while its plug-in still
    // exists. The null checks cover a setup that stopped early and a test that released the
    // pointers itself. `scale` goes first, because the view's own release must be the one that
    // reaches 0; a reference leaked by a test shows up here.
    void TearDown() override {
        if (scale != nullptr)
            scale->release();
        if (view != nullptr) {
            EXPECT_EQ(view->release(), 0u);
        }
    }
    vst3::ViewRect size() {
        vst3::ViewRect r{};
        EXPECT_EQ(view->getSize(&r), vst3::kResultOk);
        return r;
    }

    Instance plugin;
    vst3::IPlugView* view = nullptr;
    vst3::IPlugViewContentScaleSupport* scale = nullptr;
};

TEST(EditorViewSizes, PhysicalAndLogicalSides) {
    // A physical side is the logical side times the scale, rounded and kept between 1 and the
    // largest 32-bit value. A scale that is not a number counts as 1, so 1080 stays 1080.
    EXPECT_EQ(player_vst::physical_side(1080, 2.0f), 2160u);
    EXPECT_EQ(player_vst::physical_side(3, 1.5f), 5u); // 4.5 rounds away from zero
    EXPECT_EQ(player_vst::physical_side(0, 1.0f), 1u);
    EXPECT_EQ(player_vst::physical_side(1080, std::numeric_limits<float>::quiet_NaN()), 1080u);
    EXPECT_EQ(player_vst::physical_side(4294967295u, 4.0f), 4294967295u);
    // The way back divides: 2160 / 2 = 1080, while 1 / 4 = 0.25 is raised to 1 so that a side
    // never vanishes.
    EXPECT_EQ(player_vst::logical_side(2160, 2.0f), 1080u);
    EXPECT_EQ(player_vst::logical_side(1, 4.0f), 1u);
    // Out-of-range scales are clamped to 0.5 to 4 here and infinity becomes 1, whereas
    // setContentScaleFactor refuses such values.
    EXPECT_EQ(player_vst::view_scale(10.0f), 4.0f);
    EXPECT_EQ(player_vst::view_scale(0.1f), 0.5f);
    EXPECT_EQ(player_vst::view_scale(std::numeric_limits<float>::infinity()), 1.0f);
}

// The view name is matched with its case, so "Editor" creates nothing.
TEST_F(EditorView, CreatedOnlyAsTheEditorAndOnlyWhileThePluginIsInitialised) {
    EXPECT_EQ(plugin.controller->createView("Editor"), nullptr);
    EXPECT_EQ(plugin.controller->createView(nullptr), nullptr);
    ASSERT_EQ(plugin.component->terminate(), vst3::kResultOk);
    EXPECT_EQ(plugin.controller->createView("editor"), nullptr);
    // The fixture's view was created before terminate and still exists, but it can no longer open.
    // The surface is a good one, so the answer is kResultFalse and not kInvalidArgument.
    FakeSurface surface;
    EXPECT_EQ(view->attached(&surface.surface, vst3::kPlatformTypeFrameSurface),
              vst3::kResultFalse);
    ASSERT_EQ(plugin.component->initialize(nullptr), vst3::kResultOk);
    vst3::IPlugView* again = plugin.controller->createView("editor");
    ASSERT_NE(again, nullptr);
    // A new view carries exactly one reference, the creator's.
    EXPECT_EQ(again->release(), 0u);
}

TEST_F(EditorView, InterfacesAndPlainAnswers) {
    void* obj = nullptr;
    EXPECT_EQ(view->queryInterface(vst3::FUnknown::iid.data(), &obj), vst3::kResultOk);
    EXPECT_EQ(obj, view);
    // Gives back the reference from the query, without which teardown would not reach 0.
    static_cast<vst3::FUnknown*>(obj)->release();
    // `obj` still holds the view's address from the query before, so the null check proves that a
    // refused query clears it.
    EXPECT_EQ(view->queryInterface(vst3::IPlugFrame::iid.data(), &obj), vst3::kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(view->queryInterface(nullptr, &obj), vst3::kInvalidArgument);
    EXPECT_EQ(view->queryInterface(vst3::IPlugView::iid.data(), nullptr), vst3::kInvalidArgument);

    // The type names are spelled out so that the test pins the exact strings a host passes. An
    // unknown name gives kResultFalse, a null one kInvalidArgument.
    EXPECT_EQ(view->isPlatformTypeSupported("X11EmbedWindowID"), vst3::kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported("TarnelFrameSurface"), vst3::kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported("HWND"), vst3::kResultFalse);
    EXPECT_EQ(view->isPlatformTypeSupported(nullptr), vst3::kInvalidArgument);
    EXPECT_EQ(view->onWheel(1.0f), vst3::kResultFalse);
    EXPECT_EQ(view->onKeyDown(u'a', 0, 0), vst3::kResultFalse);
    EXPECT_EQ(view->onKeyUp(u'a', 0, 0), vst3::kResultFalse);
    EXPECT_EQ(view->canResize(), vst3::kResultTrue);
    EXPECT_EQ(view->onFocus(1), vst3::kResultOk);
    EXPECT_EQ(view->getSize(nullptr), vst3::kInvalidArgument);
    EXPECT_EQ(view->onSize(nullptr), vst3::kInvalidArgument);
    EXPECT_EQ(view->checkSizeConstraint(nullptr), vst3::kInvalidArgument);
    EXPECT_EQ(view->removed(), vst3::kResultOk); // nothing open: still fine
}

TEST_F(EditorView, SizeBeforeAnyAttachIsTheDefault) {
    EXPECT_EQ(size(), (vst3::ViewRect{0, 0, 1080, 670}));
}

TEST_F(EditorView, OnSizeLimits) {
    struct Case {
        vst3::ViewRect rect;
        vst3::tresult result;
        vst3::ViewRect size_after;
    };
    // The cases run in order on one view, so a refused size must leave the one before it. They pin
    // two limits: a side of at most 8192, and an area of at most 4096 × 4096 = 16777216 pixels,
    // which 8192 × 2048 also meets exactly. 4097 × 4096 breaks the area and 8193 × 10 the side.
    // The last width is 4294967295, more than a signed 32-bit subtraction can hold.
    const Case cases[] = {
        {{0, 0, 4096, 4096}, vst3::kResultOk, {0, 0, 4096, 4096}},
        {{0, 0, 4097, 4096}, vst3::kInvalidArgument, {0, 0, 4096, 4096}},
        {{0, 0, 8193, 10}, vst3::kInvalidArgument, {0, 0, 4096, 4096}},
        {{10, 0, 5, 300}, vst3::kResultOk, {0, 0, 1, 300}}, // right < left: width 1
        {{0, 0, 8192, 2048}, vst3::kResultOk, {0, 0, 8192, 2048}},
        {{std::numeric_limits<vst3::int32>::min(), 0, std::numeric_limits<vst3::int32>::max(), 1},
         vst3::kInvalidArgument,
         {0, 0, 8192, 2048}},
    };
    for (const Case& c : cases) {
        // onSize takes a pointer to a mutable rectangle, so each constant case is copied first.
        vst3::ViewRect r = c.rect;
        EXPECT_EQ(view->onSize(&r), c.result) << c.rect.right;
        EXPECT_EQ(size(), c.size_after) << c.rect.right;
    }
}

TEST_F(EditorView, ContentScaleAsksTheHostOncePerChange) {
    TestFrame frame;
    ASSERT_EQ(view->setFrame(&frame), vst3::kResultOk);
    // One reference is the test's and one the view's.
    EXPECT_EQ(frame.refs, 2);
    EXPECT_EQ(scale->setContentScaleFactor(2.0f), vst3::kResultOk);
    // The same factor again changes nothing, so the host sees a single request, for 1080 × 2 =
    // 2160 by 670 × 2 = 1340.
    EXPECT_EQ(scale->setContentScaleFactor(2.0f), vst3::kResultOk);
    ASSERT_EQ(frame.resizes.size(), 1u);
    EXPECT_EQ(frame.resizes[0], (vst3::ViewRect{0, 0, 2160, 1340}));
    EXPECT_EQ(size(), (vst3::ViewRect{0, 0, 2160, 1340}));

    // The host answers with the physical size: the logical size stays.
    vst3::ViewRect physical{0, 0, 2160, 1340};
    EXPECT_EQ(view->onSize(&physical), vst3::kResultOk);
    // At scale 2 the host's 2160 × 1340 was taken as 1080 × 670 logical, so going back to 1 gives
    // those sides and not doubled ones.
    EXPECT_EQ(scale->setContentScaleFactor(1.0f), vst3::kResultOk);
    EXPECT_EQ(size(), (vst3::ViewRect{0, 0, 1080, 670}));

    // The first two lie just outside 0.5 to 4; a refused factor must leave both scale and size as
    // they were.
    for (float bad : {0.49f, 4.01f, std::numeric_limits<float>::quiet_NaN(),
                      std::numeric_limits<float>::infinity()})
        EXPECT_EQ(scale->setContentScaleFactor(bad), vst3::kInvalidArgument) << bad;
    EXPECT_EQ(size(), (vst3::ViewRect{0, 0, 1080, 670}));

    // `frame` dies at the end of this test, before teardown releases the view, so the view must
    // drop its pointer here.
    ASSERT_EQ(view->setFrame(nullptr), vst3::kResultOk);
    EXPECT_EQ(frame.refs, 1);
}

TEST_F(EditorView, SizeConstraintEnlargesToTheMinimum) {
    ASSERT_EQ(scale->setContentScaleFactor(1.5f), vst3::kResultOk);
    vst3::ViewRect small{0, 0, 100, 100};
    EXPECT_EQ(view->checkSizeConstraint(&small), vst3::kResultOk);
    // The minimum is kept in logical units, 800 × 548, and scaled: 800 × 1.5 = 1200 and 548 × 1.5
    // = 822.
    EXPECT_EQ(small, (vst3::ViewRect{0, 0, 1200, 822}));
    vst3::ViewRect large{5, 7, 3000, 2000}; // no maximum
    EXPECT_EQ(view->checkSizeConstraint(&large), vst3::kResultOk);
    EXPECT_EQ(large, (vst3::ViewRect{5, 7, 3000, 2000}));
    const vst3::int32 top = std::numeric_limits<vst3::int32>::max() - 10;
    // An empty rectangle whose left side is 10 below the largest integer: left + 1200 would
    // overflow, so the right side stops at the maximum and the width ends up as 10. The height has
    // room and still gets its 822.
    vst3::ViewRect edge{top, 0, top, 0};
    EXPECT_EQ(view->checkSizeConstraint(&edge), vst3::kResultOk);
    EXPECT_EQ(edge.right, std::numeric_limits<vst3::int32>::max());
    EXPECT_EQ(edge.bottom, 822);
}

TEST_F(EditorView, AttachRefusesABadSurfaceOrType) {
    FakeSurface ok;
    // Each copy differs from a good surface in one field, so each refusal can be put down to that
    // field alone.
    vst3::FrameSurface version2 = ok.surface;
    version2.version = 2;
    vst3::FrameSurface no_wait = ok.surface;
    no_wait.wait_events = nullptr;
    EXPECT_EQ(view->attached(&version2, "TarnelFrameSurface"), vst3::kInvalidArgument);
    EXPECT_EQ(view->attached(&no_wait, "TarnelFrameSurface"), vst3::kInvalidArgument);
    EXPECT_EQ(view->attached(nullptr, "TarnelFrameSurface"), vst3::kInvalidArgument);
    EXPECT_EQ(view->attached(&ok.surface, "HWND"), vst3::kInvalidArgument);
    EXPECT_EQ(view->attached(&ok.surface, nullptr), vst3::kInvalidArgument);
    // Nothing was opened: no frame ever arrives.
    std::this_thread::sleep_for(50ms);
    std::uint64_t serial = 0;
    EXPECT_FALSE(vst3_host::take_surface_frame(*ok.embedded, serial).has_value());
}

/// Waits for a frame newer than `serial`, as long as a loaded machine may need for it.
std::optional<vst3_host::EditorFrame> next_frame(vst3_host::EmbeddedSurface& surface,
                                                 std::uint64_t& serial) {
    // 6000 tries 10 ms apart give up after about a minute; a frame that is ready returns without
    // any sleep.
    for (int i = 0; i < 6000; ++i) {
        if (auto frame = vst3_host::take_surface_frame(surface, serial))
            return frame;
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

/// Closes the view when it goes, as a host closes an editor before it frees the surface the
/// editor draws on: a check that ends the test early must not leave the editor thread drawing on
/// a freed surface.
struct CloseFirst {
    explicit CloseFirst(vst3::IPlugView* v) : view(v) {}
    vst3::IPlugView* view;
    // A copy would close the view when the copy's own scope ends, in the middle of a session.
    CloseFirst(const CloseFirst&) = delete;
    CloseFirst& operator=(const CloseFirst&) = delete;
    // Harmless after an explicit removed, which answers kResultOk when nothing is open. The
    // pointer holds no reference, so the view must still exist here.
    ~CloseFirst() { (void)view->removed(); }
};

TEST_F(EditorView, EmbeddedSessionOnTheProgramsFrameSurface) {
    TestFrame host_frame;
    RecordingHandler handler;
    ASSERT_EQ(plugin.controller->setComponentHandler(&handler), vst3::kResultOk);
    ASSERT_EQ(view->setFrame(&host_frame), vst3::kResultOk);
    EXPECT_TRUE(host_frame.timers.empty()); // no editor yet

    FakeSurface surface;
    // Declared after the surface, the handler and the host frame, and so destroyed before them:
    // closing can still unregister the timer and stop the drawing while all three exist.
    const CloseFirst closes{view};
    ASSERT_EQ(view->attached(&surface.surface, "TarnelFrameSurface"), vst3::kResultOk);
    // An open view refuses a second attach and keeps its session; the single timer below confirms
    // that nothing was registered twice.
    EXPECT_EQ(view->attached(&surface.surface, "TarnelFrameSurface"), vst3::kResultFalse);
    ASSERT_EQ(host_frame.timers.size(), 1u);
    EXPECT_EQ(host_frame.timers[0].second, 16u);

    std::uint64_t serial = 0;
    auto first = next_frame(*surface.embedded, serial);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->width, 1080u);
    EXPECT_EQ(first->height, 670u);
    // Four bytes a pixel with no padding between rows: 1080 × 670 × 4 = 2894400.
    ASSERT_EQ(first->pixels.size(), 1080u * 670u * 4u);
    // Straight alpha: a pixel without cover is all zeros, and an edge pixel over the empty
    // canvas keeps its colour at full strength, brighter than its alpha.
    bool brighter_than_alpha = false;
    // With premultiplied colour no channel can exceed its alpha, so one brighter pixel is enough
    // to tell the two forms apart.
    for (std::size_t i = 0; i < first->pixels.size(); i += 4) {
        const std::uint8_t* p = &first->pixels[i];
        if (p[3] == 0)
            ASSERT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 0) << i;
        else if (p[3] < 255 && std::max({p[0], p[1], p[2]}) > p[3])
            brighter_than_alpha = true;
    }
    EXPECT_TRUE(brighter_than_alpha);

    // Input reaches the editor: the host's light appearance goes through the surface into the
    // controller, and the next frame is lighter.
    const auto mean = [](const vst3_host::EditorFrame& f) {
        // Adds the three colour bytes but divides by all four, so pure white gives 191.25. Both
        // frames compared share that factor, and the order between them holds.
        double sum = 0.0;
        for (std::size_t i = 0; i < f.pixels.size(); i += 4)
            sum += f.pixels[i] + f.pixels[i + 1] + f.pixels[i + 2];
        return sum / static_cast<double>(f.pixels.size());
    };
    vst3_host::push_surface_event(
        *surface.embedded,
        vst3_host::surface_event_for(vst3_host::embedded_input::Appearance{false}));
    std::optional<vst3_host::EditorFrame> light;
    // Frames drawn before the event took effect may still arrive, so the loop watches the
    // controller's state. The lock is taken after the wait for a frame, since holding it meanwhile
    // could block the editor.
    for (int i = 0; i < 200; ++i) {
        light = next_frame(*surface.embedded, serial);
        ASSERT_TRUE(light.has_value());
        std::lock_guard lock(plugin.holder->mutex);
        if (plugin.holder->controller.host_appearance == 0)
            break;
    }
    {
        // The loop can also end by running out of tries, so the state is checked once more.
        std::lock_guard lock(plugin.holder->mutex);
        EXPECT_EQ(plugin.holder->controller.host_appearance, 0);
    }
    // The frame that ended the loop may have been drawn before the change; the one after it is
    // compared.
    light = next_frame(*surface.embedded, serial);
    ASSERT_TRUE(light.has_value());
    EXPECT_GT(mean(*light), mean(*first));

    // A resize from the host reaches the editor's frames.
    vst3::ViewRect smaller{0, 0, 900, 600};
    ASSERT_EQ(view->onSize(&smaller), vst3::kResultOk);
    std::optional<vst3_host::EditorFrame> resized;
    // Frames of the old size can still be on their way, so up to 200 are passed over until the new
    // width shows.
    for (int i = 0; i < 200; ++i) {
        resized = next_frame(*surface.embedded, serial);
        ASSERT_TRUE(resized.has_value());
        if (resized->width == 900)
            break;
    }
    EXPECT_EQ(resized->width, 900u);
    EXPECT_EQ(resized->height, 600u);

    // Edits the editor queues reach the host's handler from the timer, on this thread.
    const EditSink sink{plugin.core->hub, false};
    submit_param_edit(sink, {ParamEditKind::Begin, 0, 0.0});
    submit_param_edit(sink, {ParamEditKind::Perform, 0, 0.5});
    submit_param_edit(sink, {ParamEditKind::End, 0, 0.0});
    // The three edits above are only queued; the handler hears of them when the timer fires. The
    // test calls the registered handler directly, and the calls must come out in the order they
    // were submitted.
    host_frame.timers[0].first->onTimer();
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"begin 0", "perform 0 0.500000", "end 0"}));

    EXPECT_EQ(view->removed(), vst3::kResultOk);
    EXPECT_TRUE(host_frame.timers.empty());
    EXPECT_EQ(host_frame.unregistered, 1);
    EXPECT_EQ(host_frame.refs, 1); // removed lets the frame go

    // A closed view opens again, at its kept size.
    FakeSurface again;
    // Closes the second session before `again` is freed; `closes` then finds the view already
    // closed.
    const CloseFirst closes_again{view};
    ASSERT_EQ(view->attached(&again.surface, "TarnelFrameSurface"), vst3::kResultOk);
    // The new surface gets a serial of its own, because the old one belongs to the first surface's
    // frames.
    std::uint64_t again_serial = 0;
    auto reopened = next_frame(*again.embedded, again_serial);
    ASSERT_TRUE(reopened.has_value());
    EXPECT_EQ(reopened->width, 900u);
    // Terminating the plug-in closes the open editor.
    ASSERT_EQ(plugin.component->terminate(), vst3::kResultOk);
    // A last frame from before the closing may still be waiting. It is taken and dropped, and only
    // a frame that comes in the 100 ms after it would show an editor still drawing.
    std::this_thread::sleep_for(50ms);
    (void)vst3_host::take_surface_frame(*again.embedded, again_serial);
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(vst3_host::take_surface_frame(*again.embedded, again_serial).has_value());
    EXPECT_EQ(view->attached(&again.surface, "TarnelFrameSurface"), vst3::kResultFalse);
    // The handler is local to this test, so the controller must let go of it before it is
    // destroyed.
    ASSERT_EQ(plugin.controller->setComponentHandler(nullptr), vst3::kResultOk);
}

TEST_F(EditorView, TheTimerNeedsAnEditorAndARunLoop) {
    TestFrame plain;
    plain.with_run_loop = false;
    ASSERT_EQ(view->setFrame(&plain), vst3::kResultOk);
    FakeSurface surface;
    ASSERT_EQ(view->attached(&surface.surface, "TarnelFrameSurface"), vst3::kResultOk);
    EXPECT_TRUE(plain.timers.empty());
    // A frame with a run loop set while the editor is open gets the timer at once.
    TestFrame looped;
    ASSERT_EQ(view->setFrame(&looped), vst3::kResultOk);
    // Setting a new frame releases the one before.
    EXPECT_EQ(plain.refs, 1);
    ASSERT_EQ(looped.timers.size(), 1u);
    // Releasing the last reference of an open view closes it as removed does.
    EXPECT_EQ(scale->release(), 1u);
    // Nulled so that teardown does not release it a second time; the same goes for `view` below.
    scale = nullptr;
    EXPECT_EQ(view->release(), 0u);
    view = nullptr;
    EXPECT_TRUE(looped.timers.empty());
    EXPECT_EQ(looped.refs, 1);
}

} // namespace

namespace {

/// The tests' private X server, started once; empty when there is one.
const std::string& x_server_problem() {
    // Declared before `problem`, whose initialiser moves the started server into it; as a static
    // it keeps running until the program ends.
    static std::unique_ptr<test_support::XvfbServer> server;
    static const std::string problem = [] {
        auto started = test_support::XvfbServer::start(1280, 1024);
        if (!started)
            return started.error();
        server = std::move(*started);
        return std::string{};
    }();
    return problem;
}

// The reply is allocated by xcb and freed by the caller. A failed query counts as 0, just like a
// window without children.
std::uint32_t child_count(xcb_connection_t* c, xcb_window_t window) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
    if (tree == nullptr)
        return 0;
    const std::uint32_t n = static_cast<std::uint32_t>(xcb_query_tree_children_length(tree));
    std::free(tree);
    return n;
}

TEST_F(EditorView, OpensAsAChildOfTheHostsX11Window) {
    if (!x_server_problem().empty())
        GTEST_SKIP() << "no X server: " << x_server_problem();
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t parent = xcb_generate_id(c);
    xcb_create_window(c, screen->root_depth, parent, screen->root, 0, 0, 1080, 670, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(c, parent);
    // The editor uses a connection of its own, so the parent must have reached the server before
    // the editor names it.
    xcb_flush(c);

    // The host passes the window id itself as the pointer's value, not the address of a variable
    // that holds it.
    void* handle = reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent));
    ASSERT_EQ(view->attached(handle, "X11EmbedWindowID"), vst3::kResultOk);
    // The editor's window already exists when attached returns, so no waiting is needed here,
    // unlike after removed.
    EXPECT_EQ(child_count(c, parent), 1u);
    EXPECT_EQ(view->attached(handle, "X11EmbedWindowID"), vst3::kResultFalse);
    EXPECT_EQ(view->removed(), vst3::kResultOk);
    // The editor's connection is closed by now; the server may take a moment to act on it.
    for (int i = 0; i < 100 && child_count(c, parent) != 0; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(child_count(c, parent), 0u);
    // A window id that does not exist opens nothing.
    void* missing = reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent + 1000));
    EXPECT_EQ(view->attached(missing, "X11EmbedWindowID"), vst3::kResultFalse);
    xcb_destroy_window(c, parent);
    xcb_disconnect(c);
}

} // namespace
