/*
 * Builds the menu bar and its popups anew on each frame from a MenuBarInputs value.
 * menu_bar_inputs first reads the controller and works out what is available; show_app_menu_bar
 * then draws the popups, and each popup function lists its rows. The rows do not change the player
 * themselves: each is drawn with a UiAction and the shared in.action, which carries the choice
 * back to the caller. The controller is reached through a const pointer, so it has to outlive the
 * inputs.
 */
#include "player_shell/menus.hpp"

#include <algorithm>
#include <string>

#include "player_kit/menu.hpp"
#include "player_kit/panel/rack_toggle.hpp"
#include "player_kit/texts.hpp"
#include "rudez/language.hpp"
#include "rudez/menu/behavior_bar.hpp"
#include "rudez/primitives/icon.hpp"
#include "rudez/theme.hpp"

namespace player_shell {

namespace {

using player_kit::UiAction;
using player_kit::UiCode;
using rudez::Icon;
using rudez::Key;
using rudez::Shortcut;

constexpr Shortcut command_key(Key key, bool shift = false) {
    return Shortcut{.shift = shift, .command = true, .key = key};
}

rudez::MenuRow row_of(std::string_view label, Icon icon, bool enabled = true, bool checked = false,
                      std::optional<Shortcut> shortcut = std::nullopt) {
    rudez::MenuRow row = rudez::new_menu_label(label);
    row.icon = icon;
    row.enabled = enabled;
    row.checked = checked;
    row.shortcut = shortcut;
    return row;
}

// Looks up the player's own words in the catalogue held by the inputs. Standard words such as
// those for undo or the file menu come from kit_text below, which uses the language of the UI
// context instead.
std::string_view text(const MenuBarInputs& in, std::string_view key) {
    return rudez::translate(in.catalogue, key);
}

std::string_view kit_text(const rudez::Ui& ui, std::string_view key) {
    return rudez::kit_text(rudez::lookup_language(ui.ctx()), key);
}

// The shared way to draw a row, so that menu rows all report through in.action.
void row(rudez::Ui& ui, MenuBarInputs& in, const rudez::MenuRow& r, const UiAction& action) {
    player_kit::show_menu_row_closing(ui, r, action, in.action);
}

void language_menu_items(rudez::Ui& ui, const rudez::MenuContext& menu, MenuBarInputs& in) {
    rudez::show_menu_body(ui, menu, [&](rudez::Ui& rows) {
        // The index serves both as the language code sent in the action and as the place in
        // language_names, so that table must keep the order of rudez::LanguageCode.
        for (std::size_t code = 0; code < language_names.size(); ++code) {
            const bool checked = static_cast<std::size_t>(in.catalogue.active) == code;
            row(rows, in, row_of(language_names[code], Icon::Globe, true, checked),
                player_kit::language_action(static_cast<std::uint8_t>(code)));
        }
    });
}

// Lists the commands for the insert slot. The numbers given to choice are command codes, not row
// positions: the rows run 0, 1, 2, 5, 3, 4, so moving a row must not renumber it. The first four
// are disabled while the slot is busy.
void plugin_menu_items(rudez::Ui& ui, const rudez::MenuContext& menu, MenuBarInputs& in) {
    // Without a slot status an empty summary is used, so the lines below need no null check.
    const player_kit::InsertSlotSummary slot =
        in.controller->slot_status.value_or(player_kit::InsertSlotSummary{});
    const bool free = !slot.busy;
    const auto choice = [](std::uint8_t command) {
        return player_kit::plugin_choice_action(command);
    };
    rudez::show_menu_body(ui, menu, [&](rudez::Ui& rows) {
        row(rows, in, row_of(text(in, "openEffect"), Icon::Headphones, free), choice(0));
        row(rows, in, row_of(text(in, "chooseVst"), Icon::OpenFolder, free), choice(1));
        row(rows, in, row_of(text(in, "vstBundle"), Icon::OpenFolder, free), choice(2));
        row(rows, in, row_of(text(in, "vstReturn"), Icon::ClockwiseArrow, free), choice(5));
        player_kit::menu_separator(rows);
        row(rows, in,
            row_of(text(in, "fxBypass"), Icon::SpeakerTwoWaves, slot.loaded_name.has_value(),
                   slot.bypassed),
            choice(3));
        // Removal is also offered when just a stored name exists, so an insert that is remembered
        // but not loaded can still be cleared. Bypass needs a loaded one.
        row(rows, in,
            row_of(text(in, "vstRemove"), Icon::Stop,
                   slot.loaded_name.has_value() || slot.stored_name.has_value()),
            choice(4));
    });
}

} // namespace

// Counts whole quarter notes and drops a part beat at the end: 7900 ticks at 480 per quarter give
// 16. A missing score or a zero resolution gives 0, which also avoids dividing by zero.
std::uint16_t total_beats(const player::PreparedScore* score) noexcept {
    if (score == nullptr || score->ticks_per_quarter == 0)
        return 0;
    const player::Tick beats = score->length / score->ticks_per_quarter;
    // The limit is applied before the cast; otherwise 65536 beats would wrap round to 0.
    return static_cast<std::uint16_t>(std::min<player::Tick>(beats, 65535));
}

// Takes the state that the menus need for one frame. The pointer to the controller is borrowed,
// and the flags are a snapshot, so the inputs should be rebuilt rather than kept.
MenuBarInputs menu_bar_inputs(const PlayerController& c,
                              std::optional<rudez::LanguageCode> language) {
    MenuBarInputs in;
    in.controller = &c;
    in.catalogue = player_kit::app_catalogue(language);
    const bool slot_searching = c.slot_status && c.slot_status->busy;
    // Ready means that no preparation, file job or slot work is under way. Undo and redo depend on
    // it too, so history cannot be stepped from the menu while a result is still outstanding.
    in.ready = !c.session.pending() && !c.file_job && !slot_searching;
    in.can_undo = in.ready && !c.history.undo.empty();
    in.can_redo = in.ready && !c.history.redo.empty();
    in.selection = c.edit.selection;
    in.beats = total_beats(c.session.score().get());
    // The last two beats, with the end equal to the beat count: 16 beats give 14 to 16. Below two
    // beats the start stays at 0 instead of going negative, and performance_menu_items disables
    // the row.
    in.ending_range = {static_cast<std::uint16_t>(in.beats >= 2 ? in.beats - 2 : 0), in.beats};
    return in;
}

// New and Open stay enabled while work is under way, whereas saving and both exports wait until
// the inputs are ready.
void file_menu_items(rudez::Ui& ui, const rudez::MenuContext& menu, MenuBarInputs& in) {
    rudez::show_menu_body(ui, menu, [&](rudez::Ui& rows) {
        row(rows, in, row_of(text(in, "new"), Icon::PagePlus),
            player_kit::plain_action(UiCode::NewPerformance));
        row(rows, in, row_of(text(in, "open"), Icon::OpenFolder, true, false, command_key(Key::O)),
            player_kit::plain_action(UiCode::Open));
        row(rows, in,
            row_of(text(in, "save"), Icon::FloppyDisk, in.ready, false, command_key(Key::S)),
            player_kit::plain_action(UiCode::Save));
        player_kit::menu_separator(rows);
        row(rows, in, row_of(text(in, "wav"), Icon::PageMusic, in.ready),
            player_kit::plain_action(UiCode::ExportWav));
        row(rows, in, row_of(text(in, "midi"), Icon::BeamedNotes, in.ready),
            player_kit::plain_action(UiCode::ExportMidi));
    });
}

void edit_menu_items(rudez::Ui& ui, const rudez::MenuContext& menu, MenuBarInputs& in) {
    // There are two takes, 0 and 1, so comparing means going to the one not being edited.
    const std::uint8_t other = in.controller->edit.take_index == 0 ? 1 : 0;
    rudez::show_menu_body(ui, menu, [&](rudez::Ui& rows) {
        row(rows, in,
            row_of(kit_text(rows, "action.undo"), Icon::Undo, in.can_undo, false,
                   command_key(Key::Z)),
            player_kit::plain_action(UiCode::Undo));
        // Redo shares its key with undo and differs by Shift alone, so the shift flag must stay
        // set here.
        row(rows, in,
            row_of(kit_text(rows, "action.redo"), Icon::Redo, in.can_redo, false,
                   command_key(Key::Z, true)),
            player_kit::plain_action(UiCode::Redo));
        player_kit::menu_separator(rows);
        row(rows, in, row_of(text(in, "copy"), Icon::Copy, in.ready),
            player_kit::plain_action(UiCode::CopyTake));
        row(rows, in, row_of(text(in, "compare"), Icon::ClockwiseArrow, in.ready),
            player_kit::compare_action(other));
        row(rows, in, row_of(text(in, "reset"), Icon::Undo),
            player_kit::plain_action(UiCode::Reset));
    });
}

void performance_menu_items(rudez::Ui& ui, const rudez::MenuContext& menu, MenuBarInputs& in) {
    const PlayerController& c = *in.controller;
    // The output level may be absent, in which case the row offers Play.
    const bool playing = c.output_level && c.output_level->is_playing();
    const std::uint8_t style = player_kit::style_choice(c.edit.settings);
    rudez::show_menu_body(ui, menu, [&](rudez::Ui& rows) {
        rudez::show_menu_popup(
            rows, text(in, "notch"), [&](rudez::Ui& sub, const rudez::MenuContext& ids) {
                rudez::show_menu_body(sub, ids, [&](rudez::Ui& style_rows) {
                    player_kit::show_style_choices(style_rows, in.catalogue, style, in.action);
                });
            });
        player_kit::menu_separator(rows);
        row(rows, in,
            row_of(text(in, playing ? "stop" : "play"), playing ? Icon::Stop : Icon::Play),
            player_kit::plain_action(UiCode::PlayOrStop));
        if (c.host_mode) {
            const bool follow = c.follow_host && c.follow_host->load() != 0;
            row(rows, in, row_of(text(in, "host"), Icon::Stopwatch, true, follow),
                player_kit::plain_action(UiCode::FollowHost));
        }
        player_kit::menu_separator(rows);
        // An empty selection stands for the whole piece, so this row is checked when nothing is
        // selected and its action carries nullopt.
        row(rows, in, row_of(text(in, "all"), Icon::BeamedNotes, true, !in.selection),
            player_kit::select_beats_action(std::nullopt));
        // The check compares the selection with the range itself, so choosing the same two beats
        // by other means checks the row as well.
        row(rows, in,
            row_of(text(in, "ending"), Icon::RepeatOnce, in.beats >= 2,
                   in.selection == in.ending_range),
            player_kit::select_beats_action(in.ending_range));
        row(rows, in, row_of(text(in, "take"), Icon::Shuffle),
            player_kit::plain_action(UiCode::NewTake));
    });
}

void settings_menu_items(rudez::Ui& ui, const rudez::MenuContext& menu, MenuBarInputs& in) {
    const PlayerController& c = *in.controller;
    rudez::show_menu_body(ui, menu, [&](rudez::Ui& rows) {
        // In host mode the rows for reconnecting, plug-ins and output routing are left out
        // together with their separator. Standalone, the last two also need a slot status or
        // output routes to be present.
        if (!c.host_mode) {
            row(rows, in, row_of(text(in, "retry"), Icon::Headphones),
                player_kit::plain_action(UiCode::Reconnect));
            if (c.slot_status)
                rudez::show_menu_popup(rows, "VST3",
                                       [&](rudez::Ui& sub, const rudez::MenuContext& ids) {
                                           plugin_menu_items(sub, ids, in);
                                       });
            if (c.output_routes)
                row(rows, in, row_of(text(in, "route"), Icon::SpeakerTwoWaves),
                    player_kit::plain_action(UiCode::OutputRoute));
            player_kit::menu_separator(rows);
        }
        row(rows, in, row_of(text(in, "finish"), Icon::Palette),
            player_kit::plain_action(UiCode::Appearance));
        rudez::show_menu_popup(rows, text(in, "language"),
                               [&](rudez::Ui& sub, const rudez::MenuContext& ids) {
                                   language_menu_items(sub, ids, in);
                               });
    });
}

void help_menu_items(rudez::Ui& ui, const rudez::MenuContext& menu, MenuBarInputs& in) {
    rudez::show_menu_body(ui, menu, [&](rudez::Ui& rows) {
        row(rows, in, row_of(text(in, "guide"), Icon::QuestionCircle),
            player_kit::plain_action(UiCode::Guide));
    });
}

// Draws the bar with its five menus and then the rack toggle. After it returns, the caller finds
// the chosen action in in.action.
void show_app_menu_bar(rudez::Ui& ui, MenuBarInputs& in) {
    const rudez::Theme theme = rudez::theme_for_ui(ui);
    rudez::show_menu_bar(
        ui,
        [&](rudez::Ui& bar) {
            // Adapts a popup function to the two-argument callback that the menu needs. The
            // function pointer is captured by value because the parameter is gone once this lambda
            // returns, while the inputs are captured by reference so that the action reaches the
            // caller.
            const auto body =
                [&](void (*items)(rudez::Ui&, const rudez::MenuContext&, MenuBarInputs&)) {
                    return [&in, items](rudez::Ui& m, const rudez::MenuContext& ids) {
                        items(m, ids, in);
                    };
                };
            rudez::show_menu_popup(bar, kit_text(bar, "menu.file"), body(file_menu_items));
            rudez::show_menu_popup(bar, kit_text(bar, "menu.edit"), body(edit_menu_items));
            rudez::show_menu_popup(bar, text(in, "session"), body(performance_menu_items));
            rudez::show_menu_popup(bar, text(in, "settings"), body(settings_menu_items));
            rudez::show_menu_popup(bar, kit_text(bar, "menu.help"), body(help_menu_items));
            player_kit::show_rack_toggle(bar, static_cast<std::uint8_t>(player::PartRole::Bass),
                                         in.catalogue);
        },
        rudez::menu_bar_style(theme));
}

} // namespace player_shell
