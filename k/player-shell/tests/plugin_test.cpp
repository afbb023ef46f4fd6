#include <gtest/gtest.h>

#include "player/session/document/file.hpp"
#include "player_shell/plugin.hpp"
#include "shell_fixtures.hpp"

namespace {

using namespace shell_test;

std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class PluginOperations : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = new_player_controller(player_kit::ostinel_app_info(), true,
                                          engine::ListenerHandle{}, small_steps(gate));
        ASSERT_TRUE(made.has_value()) << made.error();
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
    EXPECT_FALSE(open_plugin_stream(*controller, 15999).has_value());
}

TEST_F(PluginOperations, NoStreamWhileTheCurrentTakeIsNotPrepared) {
    ASSERT_TRUE(open_plugin_stream(*controller, 48000).has_value());
    gate->hold = true;
    Settings edited = controller->edit.settings;
    edited.chart = "fail";
    replace_edit_settings(*controller, edited);
    gate->held.acquire(); // the worker waits at the gate: the wait times out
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
    EXPECT_EQ(controller->document.level, 0.5f);
    const Document saved = controller->document;

    controller->output_level->set_target(0.2f);
    update_controller(*controller);
    ASSERT_TRUE(load_plugin_state(*controller, bytes_of(*state)));
    for (int i = 0; i < 200 && controller->pending_document; ++i) {
        (void)wait_for_session_result(controller->session, std::chrono::milliseconds(50));
        update_controller(*controller);
    }
    EXPECT_EQ(controller->document, saved);
    EXPECT_EQ(controller->output_level->target(), 0.5f);

    EXPECT_FALSE(load_plugin_state(*controller, bytes_of("")));
    EXPECT_FALSE(load_plugin_state(*controller, bytes_of("{\"version\":")));
}

} // namespace
