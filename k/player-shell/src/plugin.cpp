#include "player_shell/plugin.hpp"

#include <string_view>
#include <utility>

#include "player/model/document/file.hpp"
#include "player_kit/panel/layout.hpp"
#include "player_shell/appearance.hpp"
#include "player_shell/player.hpp"

namespace player_shell {

namespace {

/// A change of the level seen by a pass that the toolkit discarded, kept for the pass that
/// stays.
struct UnreportedValues {
    bool changed = false;
};
const rudez::Id unreported_values_id = rudez::Id::make("player-editor-values");

player_kit::UiAction player_panels(rudez::Ui& ui, const player_kit::PlayerView& view,
                                   player_kit::EditState& edit) {
    return player_kit::show_player_view(ui, ui.max_rect(), view, edit);
}

} // namespace

namespace {

/// Takes the session's results until its newest request is answered or the deadline passes.
void await_session(PlayerController& c, std::chrono::steady_clock::time_point deadline) {
    update_controller(c);
    while (c.session.pending()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return;
        (void)player::wait_for_session_result(c.session, left);
        update_controller(c);
    }
}

/// The session's score answers its newest request: nothing pending, nothing failed since.
bool holds_newest_take(const PlayerController& c) {
    return !c.session.pending() && c.session.score() &&
           c.session.prepared_revision() == c.session.revision();
}

} // namespace

std::optional<player::StreamConsumer>
open_plugin_stream(PlayerController& c, std::uint32_t sample_rate, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // A time-out is no failure by itself: whatever the session holds then is judged below.
    await_session(c, deadline);
    if (!holds_newest_take(c))
        return std::nullopt;
    std::shared_ptr<player::AudioRuntime> previous = c.session.runtime();
    auto consumer = player::set_audio_clock(c.session, sample_rate);
    if (!consumer)
        return std::nullopt;
    // The stream is handed over once its instruments and program are published to it, so the
    // host's first block already plays the take. When they cannot be made at this rate, the
    // session goes back to the stream it had, which plays on, and the next setup starts clean.
    await_session(c, deadline);
    if (holds_newest_take(c))
        return std::move(*consumer);
    player::restore_audio_runtime(c.session, std::move(previous));
    await_session(c, deadline);
    return std::nullopt;
}

std::optional<std::string> encode_plugin_state(PlayerController& c) {
    update_controller(c);
    auto encoded = player::encode_document(c.document, player::bass_profile());
    if (!encoded)
        return std::nullopt;
    return std::move(*encoded);
}

bool load_plugin_state(PlayerController& c, std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto document = player::parse_document_bytes(text, player::bass_profile());
    if (!document)
        return false;
    const player::Document loaded = *document;
    if (!load_document(c, std::move(*document), NoInsert{}))
        return false;
    // The host reads its state back right after setting it, so a document waiting for the
    // session's take is seen through here, as long as the stream's wait would last.
    const auto deadline = std::chrono::steady_clock::now() + plugin_stream_wait;
    while (c.pending_document) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        (void)player::wait_for_session_result(c.session, left);
        update_controller(c);
    }
    return c.document == loaded;
}

void apply_editor_context(PlayerController& c, rudez::Context& ctx, bool first_frame,
                          std::uint8_t host_appearance) {
    if (first_frame)
        install_app_appearance(ctx);
    if (host_appearance == host_appearance_light || host_appearance == host_appearance_dark)
        c.host_appearance = host_appearance;
    if (c.host_appearance == host_appearance_light || c.host_appearance == host_appearance_dark)
        apply_appearance(ctx, c.host_appearance == host_appearance_dark);
}

EditorInterfaceResult run_editor_interface(PlayerController& c, rudez::Ui& ui) {
    return run_editor_interface(c, ui, player_panels);
}

EditorInterfaceResult run_editor_interface(PlayerController& c, rudez::Ui& ui,
                                           const player_kit::PlayerBody& body) {
    rudez::Context& ctx = ui.ctx();
    const float before = c.output_level->target();
    update_controller(c);
    player_kit::UiCode applied = player_kit::UiCode::None;
    (void)show_player(c, ui, body, &applied);
    // Nothing else the player can do needs the plug-in's application: the actions it hands
    // back (reconnect, output route, plug-in choice) have no object here.
    EditorInterfaceResult result;
    result.level = c.output_level->target();
    result.level_changed = applied == player_kit::UiCode::OutputLevel;
    UnreportedValues& unreported =
        ctx.data().get_temp_or_insert<UnreportedValues>(unreported_values_id);
    if (!(result.level == before) && !result.level_changed)
        unreported.changed = true;
    if (!ctx.will_discard()) {
        if (unreported.changed)
            result.changed = editor_values_changed;
        unreported.changed = false;
    }
    return result;
}

} // namespace player_shell
