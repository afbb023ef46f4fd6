/*
 * Shows the loaded plug-in's own editor in a second window beside the main one. Each call of
 * show_companion_editor_window compares the slot's attached editor with the one remembered in
 * PluginHostState, resets the window state when they differ, fits the window to the monitor and
 * draws the contents. A close request comes back from the contents as a bool and is acted on once
 * drawing has finished.
 */
#include "player_shell/companion.hpp"

#include <algorithm>
#include <cmath>

#include "rudez/language.hpp"
#include "rudez/shell/window_shell.hpp"

namespace player_shell {

CompanionWindowSize companion_window_size(vst3_host::EditorSize editor,
                                          std::optional<rudez::Vec2> monitor) {
    CompanionWindowSize out;
    out.natural = {std::clamp(static_cast<float>(editor.width), 600.0f, 1700.0f),
                   std::clamp(static_cast<float>(editor.height), 340.0f, 1060.0f)};
    // Without a monitor size, the room is that of a 1440 x 900 screen less the same margins. An
    // editor of 1600 x 1000 then gets across 0.855 and down 0.805, so the scale is 0.805, inner is
    // about 1288 x 805 and min_inner 960 x 600.
    const rudez::Vec2 room = monitor ? rudez::Vec2{monitor->x - 72.0f, monitor->y - 95.0f}
                                     : rudez::Vec2{1368.0f, 805.0f};
    const float across = room.x / out.natural.x;
    const float down = room.y / out.natural.y;
    const float fit = std::isnan(across) ? down : std::min(across, down);
    out.scale = std::clamp(fit, 0.5f, 1.0f);
    out.inner = {out.natural.x * out.scale, out.natural.y * out.scale};
    out.min_inner = {0.6f * out.natural.x, 0.6f * out.natural.y};
    return out;
}

rudez::Id companion_viewport_id(rudez::Id main_window, std::string_view name) {
    return rudez::Id::make("companion-editor").with(main_window.value).with(name);
}

bool show_companion_contents(rudez::Ui& root, rudez::CompanionWindow& surface, bool& first_show,
                             player_kit::SurfaceEditor& editor, std::uint8_t language,
                             rudez::Vec2 natural) {
    rudez::Context& ctx = root.ctx();
    if (ctx.close_requested())
        return true;
    // The flag is cleared even when there is no native window, so raising is tried once per editor
    // and does not pull the window forward on every frame.
    if (first_show) {
        first_show = false;
        if (rudez::NativeWindow* window = ctx.window())
            window->raise();
    }
    player_kit::HostedSurfaceOptions options;
    options.id_text = "player-companion";
    options.natural_size = {std::max(natural.x, 0.0f), std::max(natural.y, 0.0f)};
    options.placeholder_icon = rudez::Icon::SlidersVertical;
    options.language = language;
    options.mode = 3;
    (void)player_kit::show_hosted_surface(surface, root, editor, options);
    // Redrawn at least every 25 ms, so that the editor's new frames show.
    ctx.request_repaint_after(0.025);
    return false;
}

void show_companion_editor_window(PluginHostState& host, rudez::Context& ctx) {
    player::PluginInsertSlot& slot = host.slot.slot;
    // Holding a shared pointer keeps the editor alive until this call ends, whatever happens to
    // the slot meanwhile.
    std::shared_ptr<vst3_host::EmbeddedEditor> editor;
    if (slot.loaded && slot.loaded->embedded && slot.loaded->embedded->attached())
        editor = slot.loaded->embedded;
    if (!editor) {
        if (host.companion_editor) {
            host.companion_editor.reset();
            rudez::reset_companion_window(host.companion, ctx);
        }
        return;
    }
    // Ownership is compared rather than addresses, so a new editor that reuses an expired one's
    // memory is still seen as new.
    const std::weak_ptr<vst3_host::EmbeddedEditor> current = editor;
    const bool same = host.companion_editor && !host.companion_editor->owner_before(current) &&
                      !current.owner_before(*host.companion_editor);
    if (!same) {
        host.companion_editor = current;
        rudez::reset_companion_window(host.companion, ctx);
        host.first_show = true;
    }
    const std::string title = slot.loaded->plugin.descriptor().name;
    const CompanionWindowSize size = companion_window_size(vst3_host::embedded_editor_size(*editor),
                                                           rudez::shell_monitor_size(ctx));
    const rudez::SecondWindowOptions options{companion_viewport_id(main_window_id, title), title,
                                             size.inner, size.min_inner, true};
    const std::uint8_t language =
        static_cast<std::uint8_t>(rudez::active_language(ctx).value_or(rudez::LanguageCode::En));
    // The callback captures locals by reference, so it must run before show_second_window returns.
    // Closing waits until after that call because the callback is still drawing the editor.
    bool close = false;
    player_kit::EmbeddedSurfaceEditor surface_editor(*editor);
    rudez::show_second_window(ctx, options, [&](rudez::Ui& root) {
        close = show_companion_contents(root, host.companion, host.first_show, surface_editor,
                                        language, size.natural);
    });
    if (close) {
        player::close_insert_editor(slot);
        rudez::reset_companion_window(host.companion, ctx);
        host.companion_editor.reset();
        ctx.request_repaint();
    }
}

} // namespace player_shell
