/*
 * Shows the menu of the title bar and maps keyboard shortcuts to the same actions.
 * show_title_toolbar draws the menu, tries the shortcut table and leaves the chosen action in the
 * controller's queue, without carrying it out itself.
 */
#include "player_shell/toolbar.hpp"

#include "rudez/language.hpp"

namespace player_shell {

namespace {

using player_kit::UiCode;

rudez::Modifiers exact_modifiers(const rudez::Shortcut& keys) {
    // The command modifier is Ctrl on this platform; the input reports both.
    const bool ctrl = keys.ctrl || keys.command;
    return rudez::Modifiers{keys.alt, ctrl, keys.shift, ctrl, keys.mac_cmd};
}

} // namespace

std::array<ShortcutEntry, 4> shortcut_table(const MenuBarInputs& in) {
    using rudez::Key;
    return {{
        {player_kit::plain_action(UiCode::Redo),
         {.shift = true, .command = true, .key = Key::Z},
         in.can_redo},
        {player_kit::plain_action(UiCode::Undo), {.command = true, .key = Key::Z}, in.can_undo},
        {player_kit::plain_action(UiCode::Save), {.command = true, .key = Key::S}, in.ready},
        {player_kit::plain_action(UiCode::Open), {.command = true, .key = Key::O}, true},
    }};
}

bool handle_shortcuts(rudez::Context& ctx, const ShortcutEntry& entry) {
    const UiCode code = entry.action.code;
    // Undo and redo share the Z key and differ only by Shift, so their modifiers must match
    // exactly; otherwise Ctrl+Shift+Z could also count as undo.
    if (code == UiCode::Undo || code == UiCode::Redo)
        return ctx.input().take_key_events(exact_modifiers(entry.keys), entry.keys.key);
    return rudez::consume_shortcut(ctx.input(), entry.keys);
}

void show_title_toolbar(PlayerController& controller, rudez::Ui& ui) {
    rudez::Context& ctx = ui.ctx();
    MenuBarInputs inputs = menu_bar_inputs(controller, rudez::active_language(ctx));
    rudez::UiOptions options;
    options.id_salt = "title-toolbar";
    options.layout = rudez::Layout::LeftToRight;
    ui.scope(options, [&](rudez::Ui& bar) { show_app_menu_bar(bar, inputs); });
    // A focused widget keeps its keys, so Ctrl+Z in a text field is not taken here. Disabled
    // entries are skipped before their keys are consumed.
    if (!ctx.focused() && !controller.guide_open)
        for (const ShortcutEntry& entry : shortcut_table(inputs))
            if (entry.enabled && handle_shortcuts(ctx, entry))
                inputs.action = entry.action;
    // There is one slot: a new action replaces a waiting one, and None leaves it alone.
    if (inputs.action.code != UiCode::None)
        controller.queued_action = inputs.action;
}

} // namespace player_shell
