/*
 * Runs the player's interface for the editor and turns its volume changes into parameter edits for
 * the host. before_frame passes the host's appearance to the controller, and frame runs the
 * interface under the controller's lock, then submits edits once that lock is free. An open volume
 * gesture can span several frames, so its flag is shared by frame, needs_repaint and on_exit. The
 * playing state, levels and tempo are read from the shared output level without the controller's
 * lock.
 */
#include "player_vst/editor_app.hpp"

#include <mutex>
#include <optional>
#include <utility>

#include "player_vst/surface/client.hpp"
#include "rudez/ui/id.hpp"
#include "rudez/ui/ui.hpp"

namespace player_vst {

namespace {

/// Runs `f` on the controller under its lock; skipped when the lock is poisoned, and a failure
/// inside poisons it (the controller may be left half-changed) without leaving the thread.
template <class F> void with_controller(ControllerHolder& holder, F&& f) {
    std::lock_guard lock(holder.mutex);
    if (holder.poisoned)
        return;
    try {
        f(holder.controller);
    } catch (...) {
        holder.poisoned = true;
    }
}

bool any_button_held(const rudez::Context& ctx) {
    return ctx.button_down(rudez::PointerButton::Primary) ||
           ctx.button_down(rudez::PointerButton::Secondary) ||
           ctx.button_down(rudez::PointerButton::Middle);
}

} // namespace

PlayerEditorApp::PlayerEditorApp(SharedController shared, EditSink sink)
    : shared_(std::move(shared)), sink_(std::move(sink)), last_frame_(Clock::now()),
      snapshot_(read_indicators()) {}

PlayerEditorApp::Indicators PlayerEditorApp::read_indicators() const noexcept {
    const player::OutputLevel& level = *shared_.output_level;
    return Indicators{level.is_playing(), level.target(), level.peak_level(),
                      level.host_tempo_bpm()};
}

// The controller is called on the first frame and afterwards only when an appearance is waiting.
// The first call happens even without one, carrying the unchanged code, because the controller
// must set up the context once.
void PlayerEditorApp::before_frame(rudez::Context& context) {
    const rudez::Id key = rudez::Id::make(host_finish_key);
    std::optional<bool> appearance;
    if (const bool* stored = context.data().get_temp<bool>(key)) {
        appearance = *stored;
        // Taken out so that one message from the host is applied once and not again on every
        // frame.
        context.data().remove_temp<bool>(key);
    }
    if (!appearance && context_applied_)
        return;
    const std::uint8_t byte = !appearance   ? player_shell::host_appearance_unchanged
                              : *appearance ? player_shell::host_appearance_dark
                                            : player_shell::host_appearance_light;
    const bool first = !context_applied_;
    with_controller(*shared_.holder, [&](player_shell::PlayerController& c) {
        shared_.operations->apply_editor_context(c, context, first, byte);
    });
    context_applied_ = true;
}

void PlayerEditorApp::frame(rudez::Ui& ui) {
    last_frame_ = Clock::now();
    std::optional<player_shell::EditorInterfaceResult> result;
    with_controller(*shared_.holder, [&](player_shell::PlayerController& c) {
        result = shared_.operations->run_editor_interface(c, ui);
    });
    const rudez::Context& ctx = ui.ctx();
    // There is no result when the controller was poisoned or the interface threw. A pass the
    // toolkit will discard reports nothing to the host either.
    if (!result || ctx.will_discard())
        return;
    if ((result->changed & player_shell::editor_values_changed) != 0)
        submit_param_edit(sink_, {ParamEditKind::Restart, 0, 0.0});
    if (result->level_changed) {
        // A drag over three frames gives Begin, Perform, Perform, Perform, End. A change made with
        // no button held, such as by a key, gives Begin, Perform and End within this one call.
        if (!gesture_open_) {
            submit_param_edit(sink_, {ParamEditKind::Begin, volume_param_id, 0.0});
            gesture_open_ = true;
        }
        submit_param_edit(
            sink_, {ParamEditKind::Perform, volume_param_id, static_cast<double>(result->level)});
    }
    if (gesture_open_ && !any_button_held(ctx))
        end_gesture();
}

bool PlayerEditorApp::needs_repaint() {
    const Indicators now = read_indicators();
    const bool changed = !(now == snapshot_);
    // Stored before the answer, so a change in the indicators asks for one repaint and not for
    // endless ones.
    snapshot_ = now;
    return now.playing || changed || gesture_open_ ||
           Clock::now() - last_frame_ >= idle_repaint_interval;
}

void PlayerEditorApp::on_exit() {
    // An editor closed in the middle of a drag still submits the End that matches its Begin.
    if (gesture_open_)
        end_gesture();
}

void PlayerEditorApp::end_gesture() {
    submit_param_edit(sink_, {ParamEditKind::End, volume_param_id, 0.0});
    gesture_open_ = false;
}

} // namespace player_vst
