/*
 * Runs the standalone window's application: it builds the controller, plug-in host and audio
 * output, updates them before each frame and then draws. The update step checks the output,
 * advances the controller and passes a pending plug-in choice to the slot; the drawing step shows
 * the title bar and player and carries out the action they return. The output may be absent at any
 * time, so the plug-in code gets a short-lived adapter or null.
 */
#include "player_shell/app.hpp"

#include <utility>

#include "player_shell/appearance.hpp"
#include "player_shell/companion.hpp"
#include "player_shell/player.hpp"
#include "player_shell/title_bar.hpp"
#include "rudez/language.hpp"
#include "rudez/primitives/atlas.hpp"
#include "rudez/shell/window_shell.hpp"

namespace player_shell {

namespace {

// Brings the application into its state without audio: the output is released, playback is
// switched off and a waiting start is dropped, so nothing begins unasked when audio returns.
void output_failed(PlayerApp& a, std::string_view reason) {
    PlayerController& c = *a.controller;
    a.output.reset();
    c.audio_unavailable = true;
    c.output_level->set_playing(false);
    c.play_pending = false;
    // The status line shows only "Audio unavailable"; the reason goes to the log.
    if (a.diagnostics != nullptr)
        *a.diagnostics << "ostinel: audio output: " << reason << '\n' << std::flush;
}

} // namespace

// The order matters. The file job is finished while its controller still exists, and the plug-in's
// editor is closed before its slot goes. The output is told to drop the insert processor while
// both the plug-in and the output are alive, and it is released only after the plug-in host.
PlayerApp::~PlayerApp() {
    if (controller) {
        player_kit::finish_file_job(controller->file_job);
        controller.reset(); // its session's worker is stopped and joined here
    }
    if (plugins) {
        player::close_insert_editor(plugins->slot.slot);
        if (output && plugins->slot.slot.loaded)
            (void)player::publish_insert_processor(output->insert_producer(), nullptr);
        plugins.reset();
    }
    output.reset();
    mark.reset();
}

// The adapter holds references to the output and the session, so it must be made afresh after
// either is replaced and not kept between frames.
std::optional<AppInsertOutput> app_insert_output(PlayerApp& a) {
    if (!a.output || !a.controller)
        return std::nullopt;
    return std::optional<AppInsertOutput>(std::in_place, *a.output, a.controller->session);
}

void restart_instrument_output(PlayerApp& a) {
    PlayerController& c = *a.controller;
    // A new output has not been given the insert processor yet, so the slot must no longer count
    // as attached.
    if (a.plugins)
        a.plugins->slot.output_attached = false;
    a.output.reset(); // closes its channels and joins its worker
    auto started =
        player::start_instrument_output(player::PartRole::Bass, c.output_level, c.listener);
    // A failed start is no error for the caller: the application goes on without audio until this
    // is called again.
    if (!started) {
        output_failed(a, started.error());
        return;
    }
    a.output.emplace(std::move(*started));
    c.audio_unavailable = false;
}

std::expected<std::unique_ptr<PlayerApp>, ShellError> create_app(rudez::Context& ctx,
                                                                 const player_kit::AppInfo& info,
                                                                 std::span<const std::uint8_t> icon,
                                                                 AppServices services) {
    install_app_appearance(ctx);
    engine::ListenerHandle listener;
    // The callback owns a share of the repaint signal instead of referring to the context, and
    // only asks for a frame, which then picks up the news.
    listener.install([signal = ctx.repaint_signal()] { signal->request(); });
    auto controller = new_player_controller(info, false, listener, std::move(services.steps));
    if (!controller)
        return std::unexpected(std::move(controller.error()));
    // Without a dialog from the caller, the controller keeps the one it was made with.
    if (services.dialog)
        controller->dialog = std::move(services.dialog);
    auto a = std::make_unique<PlayerApp>();
    a->mark = rudez::load_product_mark(ctx, info.product_name, icon);
    a->controller.emplace(std::move(*controller));
    a->app = info;
    a->body = std::move(services.body);
    a->diagnostics = services.diagnostics;
    a->plugins.emplace(new_plugin_host_state(info.product_name, listener));
    // Comes last because it uses the controller and the plug-in host just put in place.
    restart_instrument_output(*a);
    return a;
}

void update_player_app(PlayerApp& a, float display_scale) {
    PlayerController& c = *a.controller;
    // Checked before the controller is updated, so that the update already sees a failed output as
    // unavailable.
    if (a.output) {
        if (auto fault = player::poll_output_health(*a.output, c.session))
            output_failed(a, *fault);
    }
    update_controller(c);
    if (!a.plugins)
        return;
    PluginHostState& host = *a.plugins;
    auto output = app_insert_output(a);
    player::InsertOutput* running = output ? &*output : nullptr;
    // InsertNotProvided leaves the slot alone. A saved state selects its plug-in, and the
    // remaining choice passes an empty state, which selects none.
    if (!std::holds_alternative<InsertNotProvided>(c.pending_insert)) {
        std::optional<player::InsertState> state;
        if (auto* saved = std::get_if<player::InsertState>(&c.pending_insert))
            state = std::move(*saved);
        // Cleared so that the choice is applied once and not again in every frame.
        c.pending_insert = InsertNotProvided{};
        player::select_insert_plugin(host.slot, player::PartRole::Bass, std::move(state), running);
    }
    // Read after the selection, so the frame shows the slot as it now is.
    c.slot_status =
        insert_slot_summary(player::insert_slot_status(host.slot, running, display_scale));
}

void draw_player_app(PlayerApp& a, rudez::Ui& root) {
    rudez::Context& ctx = root.ctx();
    PlayerController& c = *a.controller;
    rudez::ShellMetrics metrics = rudez::read_shell_metrics(ctx);
    metrics.accent = rudez::Color32{a.app.accent[0], a.app.accent[1], a.app.accent[2], 255};
    const rudez::WindowControlLabels labels =
        rudez::window_control_labels(rudez::lookup_language(ctx));
    const Brand brand{a.mark, a.app.product_name, a.app.badge};
    const rudez::Rect area = root.max_rect();
    rudez::UiOptions top;
    top.id_salt = "title";
    // The bar and the player share one edge: with the area's top at 0, the bar covers 0 to 44 and
    // the player begins at 44.
    top.max_rect = rudez::Rect{area.min, {area.max.x, area.min.y + title_bar_height}};
    // The request is only ever set here, so a later frame without a click does not take it back.
    if (root.scope(top,
                   [&](rudez::Ui& bar) { return show_title_bar(bar, metrics, labels, brand, c); }))
        a.close_requested = true;
    rudez::UiOptions body;
    body.id_salt = "player";
    body.max_rect = rudez::Rect{{area.min.x, area.min.y + title_bar_height}, area.max};
    const player_kit::UiAction action =
        root.scope(body, [&](rudez::Ui& region) { return show_player(c, region, a.body); });
    // Handled before the plug-in action, whose adapter must refer to the new output and not to the
    // one just closed.
    if (action.code == player_kit::UiCode::Reconnect)
        restart_instrument_output(a);
    if (a.plugins && action.code != player_kit::UiCode::None) {
        auto output = app_insert_output(a);
        handle_plugin_action(*a.plugins, ctx, output ? &*output : nullptr, c, action);
    }
    // Done after the title bar and the player have been laid out in this frame.
    rudez::handle_window_edge_resize(ctx);
    if (a.plugins)
        show_companion_editor_window(*a.plugins, ctx);
}

} // namespace player_shell
