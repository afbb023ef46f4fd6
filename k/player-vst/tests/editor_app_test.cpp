/*
 * Drives the plug-in's editor application frame by frame and checks which calls reach the host, as
 * a list of text. The two editor operations are replaced by scripted ones: a test queues results,
 * each interface run takes one from the front, and the application turns it into edits queued in
 * the hub. The host's handler sees those edits only when delivered() flushes the hub. The script
 * is global, so the fixture resets it before each test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <optional>
#include <thread>
#include <vector>

#include "player_vst/editor_app.hpp"
#include "player_vst/surface/client.hpp"
#include "player_vst_testing/vst_fixtures.hpp"
#include "rudez/ui/harness.hpp"
#include "rudez/ui/id.hpp"

namespace {

using namespace player_vst_testing;
using player_shell::EditorInterfaceResult;

/// What the controller's two editor operations answer in the tests, and what they were asked.
struct Script {
    std::deque<EditorInterfaceResult> results;
    int interface_runs = 0;
    bool throw_in_interface = false;
    struct Applied {
        bool first;
        std::uint8_t appearance;
    };
    std::vector<Applied> applied;
};
Script script;

void scripted_apply(player_shell::PlayerController&, rudez::Context&, bool first,
                    std::uint8_t appearance) {
    script.applied.push_back({first, appearance});
}

EditorInterfaceResult scripted_run(player_shell::PlayerController&, rudez::Ui& ui) {
    ++script.interface_runs;
    // The run is counted before the throw, and the throw comes before a result is taken, so a
    // failed run still shows in interface_runs.
    if (script.throw_in_interface)
        throw std::runtime_error("interface failed");
    (void)ui.button("knob");
    // With no result left a run reports nothing, so a test scripts only the frames it cares about.
    if (script.results.empty())
        return {};
    EditorInterfaceResult r = script.results.front();
    script.results.pop_front();
    return r;
}

// The three stream and state operations stay the real ones; only the two that need an editor are
// scripted. The entries are positional and must follow the order of the struct's fields.
const PluginOperations scripted_operations{
    controller_operations().open_plugin_stream,
    controller_operations().encode_plugin_state,
    controller_operations().load_plugin_state,
    &scripted_apply,
    &scripted_run,
};

class EditorApplication : public ::testing::Test {
protected:
    void SetUp() override {
        script = Script{};
        auto made = create_shared_controller(small_steps_source());
        ASSERT_TRUE(made.has_value());
        shared = std::move(*made);
        // Replaced before the application is made, so it never sees the real operations. The table
        // has static lifetime, so the pointer outlives every fixture.
        shared.operations = &scripted_operations;
        hub = std::make_shared<EditorHub>();
        ASSERT_EQ(hub->store_component_handler(&handler), vst3::kResultOk);
        // With false in the sink, edits wait in the hub until a flush.
        app.emplace(shared, EditSink{hub, false});
    }
    void TearDown() override {
        app.reset();
        // The handler is declared after the hub and so is destroyed first. Shutting down here
        // makes the hub drop its reference while the handler still exists.
        hub->shut_down();
    }
    /// One frame of the application with the primary button held or not.
    void frame(bool held) {
        std::vector<rudez::Event> events;
        events.emplace_back(rudez::PointerButtonEvent{
            {5.0f, 5.0f}, rudez::PointerButton::Primary, held, rudez::Modifiers{}});
        harness.frame(events, [&](rudez::Ui& ui) { app->frame(ui); });
    }
    std::vector<std::string> delivered() {
        hub->flush_param_edits();
        // Taking the list out leaves it empty, so each call returns only what arrived since the
        // one before.
        return std::exchange(handler.calls, {});
    }

    SharedController shared;
    std::shared_ptr<EditorHub> hub;
    RecordingHandler handler;
    rudez::Harness harness;
    std::optional<PlayerEditorApp> app;
};

// A result with no change flags that sets the volume to the given value.
EditorInterfaceResult level(float value) {
    return EditorInterfaceResult{0, true, value};
}

TEST_F(EditorApplication, AVolumeDragIsOneGestureEndedWhenTheButtonIsReleased) {
    // Frame one gives begin and perform 0.5. Frame two finds the gesture open and gives only
    // perform 0.25. Frame three has no level and the button up, which gives the end.
    script.results = {level(0.5f), level(0.25f), EditorInterfaceResult{}};
    frame(true);
    EXPECT_TRUE(app->gesture_open());
    frame(true);
    frame(false);
    EXPECT_FALSE(app->gesture_open());
    EXPECT_EQ(delivered(), (std::vector<std::string>{"begin 0", "perform 0 0.500000",
                                                     "perform 0 0.250000", "end 0"}));
    // A click that sets the level at once, released in the same frame: a whole gesture.
    script.results = {level(1.0f)};
    frame(false);
    EXPECT_EQ(delivered(), (std::vector<std::string>{"begin 0", "perform 0 1.000000", "end 0"}));
}

TEST_F(EditorApplication, ChangedValuesAskTheHostToRereadThemFirst) {
    script.results = {EditorInterfaceResult{player_shell::editor_values_changed, true, 0.5f}};
    frame(false);
    EXPECT_EQ(delivered(),
              (std::vector<std::string>{"restart 4", "begin 0", "perform 0 0.500000", "end 0"}));
}

TEST_F(EditorApplication, ADragStillOpenWhenTheEditorClosesEndsOnExit) {
    script.results = {level(0.5f)};
    frame(true);
    EXPECT_TRUE(app->gesture_open());
    // The button was never released, so the end has to come from here; without it the host would
    // be left with an open gesture.
    app->on_exit();
    EXPECT_FALSE(app->gesture_open());
    EXPECT_EQ(delivered(), (std::vector<std::string>{"begin 0", "perform 0 0.500000", "end 0"}));
    app->on_exit(); // nothing open: nothing more
    EXPECT_TRUE(delivered().empty());
}

TEST_F(EditorApplication, ADiscardedPassQueuesNothing) {
    // One result for each pass: the discarded pass takes the first and the repeated pass the
    // second.
    script.results = {level(0.5f), level(0.5f)};
    bool discarded = false;
    harness.frame({}, [&](rudez::Ui& ui) {
        if (!discarded) {
            // The flag limits the request to the first pass; otherwise the repeated pass would ask
            // to be discarded as well.
            discarded = true;
            ui.ctx().request_discard("test");
        }
        app->frame(ui);
    });
    EXPECT_EQ(script.interface_runs, 2);
    // Only the pass that stays reports: one gesture.
    EXPECT_EQ(delivered(), (std::vector<std::string>{"begin 0", "perform 0 0.500000", "end 0"}));
}

TEST_F(EditorApplication, APoisonedControllerIsLeftAlone) {
    script.throw_in_interface = true;
    frame(false); // the failure stays inside and poisons the controller
    EXPECT_TRUE(shared.holder->poisoned);
    script.throw_in_interface = false;
    script.results = {level(0.5f)};
    frame(false);
    // A result was waiting, yet the count stays at the one failed run: a poisoned controller is
    // not asked again.
    EXPECT_EQ(script.interface_runs, 1);
    app->before_frame(harness.ctx());
    EXPECT_TRUE(script.applied.empty());
    EXPECT_TRUE(delivered().empty());
}

TEST_F(EditorApplication, TheContextIsPreparedOnceAndForEachHostAppearance) {
    rudez::Context& ctx = harness.ctx();
    // Five calls give three applications: the first prepares the context, the second does nothing,
    // the third carries dark, the fourth nothing and the fifth light.
    app->before_frame(ctx);
    app->before_frame(ctx);
    // The host's finish arrives as a temporary value in the context's data, true for dark and
    // false for light.
    ctx.data().insert_temp<bool>(rudez::Id::make(host_finish_key), true);
    app->before_frame(ctx);
    app->before_frame(ctx); // taken once
    ctx.data().insert_temp<bool>(rudez::Id::make(host_finish_key), false);
    app->before_frame(ctx);
    ASSERT_EQ(script.applied.size(), 3u);
    EXPECT_TRUE(script.applied[0].first);
    EXPECT_EQ(script.applied[0].appearance, player_shell::host_appearance_unchanged);
    EXPECT_FALSE(script.applied[1].first);
    EXPECT_EQ(script.applied[1].appearance, player_shell::host_appearance_dark);
    EXPECT_EQ(script.applied[2].appearance, player_shell::host_appearance_light);
}

TEST_F(EditorApplication, RepaintsForChangedIndicatorsPlayingAndEvery300Ms) {
    frame(false);
    EXPECT_FALSE(app->needs_repaint());
    shared.output_level->set_target(0.3f);
    EXPECT_TRUE(app->needs_repaint());
    // A true answer also takes note of the values it saw, so asking again without a change gives
    // false.
    EXPECT_FALSE(app->needs_repaint());
    shared.output_level->set_host_tempo(true, 96.0);
    EXPECT_TRUE(app->needs_repaint());
    shared.output_level->set_playing(true);
    EXPECT_TRUE(app->needs_repaint());
    EXPECT_TRUE(app->needs_repaint()); // playing keeps it painting
    shared.output_level->set_playing(false);
    // Stopping is itself a change and earns one more repaint, after which the editor rests.
    EXPECT_TRUE(app->needs_repaint());
    EXPECT_FALSE(app->needs_repaint());
    // Nothing changes during the wait, so only the elapsed time can explain the next answer.
    std::this_thread::sleep_for(idle_repaint_interval);
    EXPECT_TRUE(app->needs_repaint());
}

} // namespace
