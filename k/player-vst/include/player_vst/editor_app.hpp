#pragma once
// What an open editor's thread reaches of the plug-in: the controller (under its lock) that
// draws the player's interface, the output indicators that decide when to repaint, and the
// edit sink through which the user's Volume gestures wait for the host's thread.

#include <chrono>
#include <memory>

#include "player_vst/hub.hpp"
#include "player_vst/plugin.hpp"
#include "rudez/child/editor.hpp"

namespace player_vst {

/// An idle editor repaints at least this often, so that slow changes still show.
inline constexpr std::chrono::milliseconds idle_repaint_interval{300};
inline constexpr std::uint32_t volume_param_id = 0;

class PlayerEditorApp final : public rudez::child::EditorApp {
public:
    PlayerEditorApp(SharedController shared, EditSink sink);

    void before_frame(rudez::Context& context) override;
    void frame(rudez::Ui& ui) override;
    bool needs_repaint() override;
    void on_exit() override;

    [[nodiscard]] bool gesture_open() const noexcept { return gesture_open_; }

private:
    using Clock = std::chrono::steady_clock;
    struct Indicators {
        bool playing = false;
        float gain = 0.0f;
        float peak = 0.0f;
        float host_tempo = 0.0f;
        friend bool operator==(const Indicators&, const Indicators&) = default;
    };
    Indicators read_indicators() const noexcept;
    void end_gesture();

    SharedController shared_;
    EditSink sink_;
    Clock::time_point last_frame_;
    Indicators snapshot_;
    bool gesture_open_ = false;
    bool context_applied_ = false;
};

} // namespace player_vst
