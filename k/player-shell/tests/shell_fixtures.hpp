#pragma once
// A controller over a real session worker whose take steps make small scores by hand: one note
// per beat, pitched by the take number. A chart of "fail" fails its preparation; `hold` stops
// the next preparation at a gate until the test lets it go.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <semaphore>
#include <string>
#include <thread>

#include "player_shell/actions.hpp"
#include "player_shell/controller.hpp"
#include "player_testing/small_score.hpp"

namespace shell_test {

using namespace player;
using namespace player_shell;
using player_kit::UiAction;
using player_kit::UiCode;

using player_testing::small_score;

struct Gate {
    std::atomic<bool> hold{false};
    std::binary_semaphore held{0};
    std::binary_semaphore release{0};
};

/// Steps that share the gate; they outlive a test's controller through the shared pointer.
inline TakeSteps small_steps(std::shared_ptr<Gate> gate) {
    return TakeSteps{
        [gate](const Settings& take, const InstrumentProfile& profile,
               std::uint32_t number) -> std::expected<PreparedScore, SessionError> {
            if (gate->hold.exchange(false)) {
                gate->held.release();
                gate->release.acquire();
            }
            if (take.chart == "fail")
                return std::unexpected(SessionError{SessionError::Chart{"Unreadable chart"}});
            return small_score(profile.role, number);
        },
        [](const PreparedScore& base, std::uint16_t, std::uint16_t,
           const PreparedScore& variation) -> std::expected<PreparedScore, ScoreError> {
            // A variation of a whole phrase as short as this one sounds like its source: the
            // session then reports it identical, as the real composition would.
            (void)variation;
            return base;
        },
        [](const PreparedScore& score, float, float) -> std::expected<PreparedScore, ScoreError> {
            return score;
        },
    };
}

/// The instant the history reads; tests move it on by hand.
struct TestClock {
    std::shared_ptr<MonotonicInstant> now = std::make_shared<MonotonicInstant>();
    void advance(std::chrono::milliseconds by) { *now += by; }
    std::function<MonotonicInstant()> source() const {
        return [now = now] { return *now; };
    }
};

/// Scripted interface: records what the actions ask of it.
struct ScriptedHost final : player_kit::ActionHost {
    bool pointer = false;
    bool dark = true;
    std::optional<std::uint8_t> language;
    std::optional<bool> appearance;
    int repaints = 0;
    bool pointer_held() const override { return pointer; }
    void set_language(std::uint8_t code) override { language = code; }
    bool dark_style() const override { return dark; }
    void apply_appearance(bool on) override { appearance = on; }
    void request_repaint() override { ++repaints; }
};

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = new_player_controller(player_kit::ostinel_app_info(), false,
                                          engine::ListenerHandle{}, small_steps(gate));
        ASSERT_TRUE(made.has_value()) << made.error().message();
        controller.emplace(std::move(*made));
        controller->clock = clock.source();
        settle();
        ASSERT_FALSE(controller->session.pending());
        ASSERT_TRUE(controller->session.score());
    }

    /// Runs frames until the session has no request in flight.
    void settle() {
        for (int frame = 0; frame < 5000 && controller->session.pending(); ++frame) {
            update_controller(*controller);
            if (controller->session.pending())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(controller->session.pending()) << "the session never finished";
    }

    void act(const UiAction& action) { apply_ui_action(*controller, host, action); }
    void act(UiCode code) { act(player_kit::plain_action(code)); }

    PlayerController& c() { return *controller; }
    bool playing() { return controller->output_level->playing.load() != 0; }

    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    TestClock clock;
    ScriptedHost host;
    std::optional<PlayerController> controller;
};

} // namespace shell_test
