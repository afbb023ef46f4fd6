/*
 * Exercises the operations through which a plug-in host drives the player: opening a stream,
 * saving and loading state, and running the editor's interface. The tests share one controller
 * whose worker prepares takes in the background, and a gate can hold that worker at a known point.
 * Results reach the controller through update_controller or an editor frame, so a test that loads
 * a document has to keep pumping one of them until it is installed.
 */
#include <gtest/gtest.h>

#include "player/model/document/file.hpp"
#include "player_shell/plugin.hpp"
#include "rudez/theme.hpp"
#include "rudez/ui/harness.hpp"
#include "shell_fixtures.hpp"

namespace {

using namespace shell_test;

// The span borrows the string's bytes. A temporary passed in lives to the end of the full
// expression, which is enough for a call that takes the span as an argument.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class PluginOperations : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so the tests may dereference the
    // controller without checking it. The gate is shared with the worker's steps and lets a test
    // pause a preparation.
    void SetUp() override {
        auto made = new_player_controller(player_kit::ostinel_app_info(), true,
                                          engine::ListenerHandle{}, small_steps(gate));
        ASSERT_TRUE(made.has_value()) << made.error().message();
        controller.emplace(std::move(*made));
    }
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    std::optional<PlayerController> controller;
};

TEST_F(PluginOperations, AStreamOpensOnceTheFirstTakeIsReady) {
    // Straight after the start the first take is still on its way: the wait covers it.
    auto stream = open_plugin_stream(*controller, 48000);
    ASSERT_TRUE(stream.has_value());
    EXPECT_TRUE(controller->session.runtime());
    EXPECT_EQ(controller->session.runtime()->sample_rate, 48000u);
    // The take is ready by now, so this refusal comes from the sample rate alone.
    EXPECT_FALSE(open_plugin_stream(*controller, 15999).has_value());
}

TEST_F(PluginOperations, NoStreamWhileTheCurrentTakeIsNotPrepared) {
    ASSERT_TRUE(open_plugin_stream(*controller, 48000).has_value());
    // The gate has to be closed before the edit, since the edit is what sets the worker preparing
    // a new take.
    gate->hold = true;
    Settings edited = controller->edit.settings;
    edited.chart = "fail";
    replace_edit_settings(*controller, edited);
    gate->held.acquire(); // the worker waits at the gate: the wait times out
    // With the worker known to be held, the 5 ms wait cannot be met, so the result does not depend
    // on how fast the machine is.
    EXPECT_FALSE(open_plugin_stream(*controller, 48000, std::chrono::milliseconds(5)).has_value());
    gate->release.release();
    // The failed take is no current one either.
    EXPECT_FALSE(open_plugin_stream(*controller, 48000).has_value());
}

TEST_F(PluginOperations, StateRoundTrips) {
    ASSERT_TRUE(open_plugin_stream(*controller, 48000).has_value());
    controller->output_level->set_target(0.5f);
    const auto state = encode_plugin_state(*controller);
    ASSERT_TRUE(state.has_value());
    // Encoding first writes the output's current level into the document, so the copy taken next
    // carries 0.5 as well.
    EXPECT_EQ(controller->document.level, 0.5f);
    const Document saved = controller->document;

    // Moves the controller away from the saved state, so that getting 0.5 back proves the load and
    // not a value that was never changed.
    controller->output_level->set_target(0.2f);
    update_controller(*controller);
    ASSERT_TRUE(load_plugin_state(*controller, bytes_of(*state)));
    // The document may wait for its take, and update_controller installs it once the result has
    // arrived. The loop gives up after 200 waits of up to 50 ms, about 10 seconds.
    for (int i = 0; i < 200 && controller->pending_document; ++i) {
        (void)wait_for_session_result(controller->session, std::chrono::milliseconds(50));
        update_controller(*controller);
    }
    EXPECT_EQ(controller->document, saved);
    EXPECT_EQ(controller->output_level->target(), 0.5f);

    // Empty input and JSON cut off in the middle are both refused with false.
    EXPECT_FALSE(load_plugin_state(*controller, bytes_of("")));
    EXPECT_FALSE(load_plugin_state(*controller, bytes_of("{\"version\":")));
}

} // namespace

namespace {

using namespace shell_test;

// Adds an interface harness to the controller, so a test can run editor frames and look at what
// each one reports back to the host.
class EditorOperations : public PluginOperations {
protected:
    /// One editor frame of the player's interface; its result.
    EditorInterfaceResult frame() {
        EditorInterfaceResult result;
        harness.frame({}, [&](rudez::Ui& ui) { result = run_editor_interface(*controller, ui); });
        return result;
    }
    /// A frame whose body sets the level, as the transport's knob does.
    EditorInterfaceResult frame_setting_level(float level) {
        // The body writes the level into the edit state and returns the matching action; both are
        // needed for the frame to take it as the user's own change.
        const player_kit::PlayerBody knob = [level](rudez::Ui&, const player_kit::PlayerView&,
                                                    player_kit::EditState& edit) {
            edit.level = level;
            return player_kit::plain_action(player_kit::UiCode::OutputLevel);
        };
        EditorInterfaceResult result;
        harness.frame({},
                      [&](rudez::Ui& ui) { result = run_editor_interface(*controller, ui, knob); });
        return result;
    }
    rudez::Harness harness;
};

// The appearance is kept in the controller and not in the interface context, so it outlasts an
// editor. The flag is true for a context's first call, where an unchanged appearance means the
// kept one, or dark if the host has not set one.
TEST_F(EditorOperations, TheHostAppearanceIsKeptForTheNextEditor) {
    rudez::Context& ctx = harness.ctx();
    apply_editor_context(*controller, ctx, true, host_appearance_unchanged);
    EXPECT_TRUE(rudez::theme_for_context(ctx).dark); // the interface starts dark
    EXPECT_EQ(controller->host_appearance, host_appearance_unchanged);
    apply_editor_context(*controller, ctx, false, host_appearance_light);
    EXPECT_FALSE(rudez::theme_for_context(ctx).dark);
    // A new editor's context takes the kept appearance.
    rudez::Harness reopened;
    apply_editor_context(*controller, reopened.ctx(), true, host_appearance_unchanged);
    EXPECT_FALSE(rudez::theme_for_context(reopened.ctx()).dark);
    apply_editor_context(*controller, reopened.ctx(), false, host_appearance_dark);
    EXPECT_TRUE(rudez::theme_for_context(reopened.ctx()).dark);
    EXPECT_EQ(controller->host_appearance, host_appearance_dark);
}

TEST_F(EditorOperations, TheUsersLevelIsAGestureAndOtherLevelChangesAskForARereading) {
    ASSERT_TRUE(open_plugin_stream(*controller, 48000).has_value());
    apply_editor_context(*controller, harness.ctx(), true, host_appearance_unchanged);
    EditorInterfaceResult quiet = frame();
    EXPECT_EQ(quiet.changed, 0);
    EXPECT_FALSE(quiet.level_changed);
    EXPECT_EQ(quiet.level, 0.85f);

    // The user's own level, as the transport's knob sets it.
    const EditorInterfaceResult set = frame_setting_level(0.3f);
    EXPECT_TRUE(set.level_changed);
    EXPECT_EQ(set.level, 0.3f);
    // The level is reported as a gesture with its value, so the host is not asked to read its
    // values again as well.
    EXPECT_EQ(set.changed, 0);

    // A document that waited for the session's take brings its own level when it is installed
    // during a frame: the host reads its values again.
    player::Document loaded = controller->document;
    loaded.level = 0.4f;
    // A different chart needs a new take, which keeps the document pending. The closed gate makes
    // sure that this state is still there to be checked.
    loaded.takes[0].chart = "Dm7 | G7 | Cmaj7 | Cmaj7";
    gate->hold = true;
    ASSERT_TRUE(load_document(*controller, loaded, InsertNotProvided{}).has_value());
    ASSERT_TRUE(controller->pending_document.has_value());
    gate->held.acquire();
    gate->release.release();
    bool reread = false;
    // The level reaches the output when the document is installed, which ends the loop. The
    // request to read again may show in a single frame, so it is collected over the rounds.
    for (int i = 0; i < 200 && controller->output_level->target() != 0.4f; ++i) {
        (void)wait_for_session_result(controller->session, std::chrono::milliseconds(50));
        const EditorInterfaceResult r = frame();
        EXPECT_FALSE(r.level_changed);
        reread = reread || (r.changed & editor_values_changed) != 0;
    }
    EXPECT_EQ(controller->output_level->target(), 0.4f);
    EXPECT_TRUE(reread);
    // The host's own automation is no change to report.
    controller->output_level->set_target(0.6f);
    EXPECT_EQ(frame().changed, 0);
}

} // namespace
