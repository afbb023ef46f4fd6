/*
 * Draws the effect insert panel, with an editor button, a display that also opens the plug-in
 * choice, and a bypass button. Clicks do not change the slot here: each one writes a choice into
 * the caller's action, and the next view shows the result. What the display says is worked out
 * separately by a function that paints nothing, from the slot and whether the display has hover or
 * focus.
 */
#include "player_kit/panel/insert.hpp"

#include "widgets/controls.hpp"

#include <rudez/ui/context.hpp>
#include <rudez_studio/components/instrument/controls.hpp>

#include <algorithm>

namespace player_kit {

using rudez::Color32;
using rudez::Rect;
namespace studio = rudez_studio;
using namespace panel_detail;

// Caption and main text are chosen by separate orders of priority, so they can speak of different
// things. A bypassed slot with a stored name shows the bypass caption above that name, while a
// relink text takes the main line even when hovering changes the caption.
InsertDisplay insert_display(const PlayerView& view, const std::optional<InsertSlotSummary>& slot,
                             bool attention) {
    const InsertSlotSummary none;
    // Binds to the slot or to the empty summary without a copy, so none has to live as long as s.
    const InsertSlotSummary& s = slot ? *slot : none;
    const bool connected = s.loaded_name.has_value() && !s.bypassed;
    InsertDisplay d;
    // Busy picks the wording even while hovered, but amber follows attention alone: a busy slot
    // nobody points at keeps the cream caption.
    if (attention || s.busy) {
        d.caption_key = s.busy ? "vstFind" : "chooseVst";
        d.caption_amber = attention;
    } else if (s.relink_text) {
        d.caption_key = s.status_key ? *s.status_key : "vstRelink";
    } else if (s.bypassed) {
        d.caption_key = "fxBypass";
    } else {
        // Bypass was handled above, so connected here depends only on whether a name is loaded.
        d.caption_key = connected ? "vstReady" : "chooseVst";
    }
    d.main_amber = s.relink_text.has_value() || s.status_key.has_value();
    if (s.relink_text)
        d.main_text = *s.relink_text;
    else if (s.status_key)
        d.main_text = std::string(translate(view, *s.status_key));
    else if (s.stored_name)
        d.main_text = *s.stored_name;
    else if (s.loaded_name)
        d.main_text = *s.loaded_name;
    else
        d.main_text = std::string(translate(view, "dry"));
    return d;
}

void show_plugin_insert_panel(rudez::Ui& outer, Rect r, const PlayerView& view, UiAction& action) {
    if (!studio::is_drawable(r))
        return;
    // Nothing here can act before the application reports a slot: draw the controls disabled.
    const bool was_enabled = outer.is_enabled();
    // The enabled state belongs to the caller's ui and is put back on the last line. A new return
    // between here and there would have to restore it as well.
    if (!view.slot)
        outer.disable();
    rudez::Ui& ui = outer;
    rudez::Context& ctx = ui.ctx();
    const InsertSlotSummary none;
    const InsertSlotSummary& s = view.slot ? *view.slot : none;
    const bool loaded = s.loaded_name.has_value();
    const bool connected = loaded && !s.bypassed;
    // For a rect of 600 by 120 at the origin, a = 22, b = 578, t = 6 and u = 114. The editor
    // column is then about 89 wide and the bypass column 76.5. The display lies between them from
    // about 123 to 489, with h = 34 as half its height, because 64.8 is raised to the minimum of
    // 68 before halving.
    const float a = r.min.x + 22.0f, b = r.max.x - 22.0f, t = r.min.y + 6.0f, u = r.max.y - 6.0f;
    const float cy = (t + u) / 2.0f;
    const float w = std::clamp(0.16f * (b - a), 76.0f, 117.0f);
    const float h = std::clamp(0.6f * (u - t), 68.0f, 91.0f) / 2.0f;
    const Rect E = rect(a, t, a + w, u);
    const Rect D = rect(a + w + 12.0f, cy - h, b - 0.86f * w - 12.0f, cy + h);
    const Rect P = rect(b - 0.86f * w, t, b, u);
    const rudez::Painter p = ui.painter().with_clip(r);
    const PanelStyle style = panel_style_for_view(view);
    // Does two jobs: it sets the pointing cursor on hover and returns the translated tip. Dropping
    // a call to it therefore also loses the hand cursor for that control.
    const auto tip = [&](const rudez::Response& resp, std::string_view key) {
        if (resp.hovered)
            ctx.set_cursor(rudez::CursorIcon::PointingHand);
        return std::string(translate(view, key));
    };

    // Editor button.
    const rudez::Response er =
        ui.interact(E, ui.id().with("native-editor"), rudez::Sense::clicks());
    const float ex = E.center().x;
    studio::paint_glow_dot(ctx, p, er.pressed, style.knob_kind, {ex, cy - 5.0f}, 19.0f);
    plain_label(ui, p, rect(ex - w / 2.0f, cy + 21.5f, ex + w / 2.0f, cy + 38.5f),
                translate(view, "openEffect"), 12.0f,
                er.hovered || er.has_focus ? colours::amber : colours::cream);
    // Only a busy slot holds this click back; the bypass button tests for a loaded name instead.
    if (er.clicked && !s.busy)
        action = plugin_choice_action(open_editor_choice);
    {
        // The description gets a copy with its own enabled flag, so it agrees with the click test
        // above while the real response stays as it was.
        rudez::Response info = er;
        info.enabled = er.enabled && !s.busy;
        ui.widget_info(info, rudez::WidgetKind::Button, std::string(translate(view, "openEffect")),
                       std::nullopt, std::nullopt, tip(er, "openEffect"));
    }

    // Display.
    const rudez::Response dr = ui.interact(D, ui.id().with("vst-source"), rudez::Sense::clicks());
    studio::paint_recessed_well(p, D, Color32::hex(0x0D1514));
    // The display must be interacted with first, since its hover and focus decide the caption.
    const InsertDisplay shown = insert_display(view, view.slot, dr.hovered || dr.has_focus);
    const float zx = D.center().x, zy = D.center().y, X = (D.width() - 24.0f) / 2.0f;
    plain_label(ui, p, rect(zx - X, zy - 23.0f, zx + X, zy - 7.0f),
                translate(view, shown.caption_key), 12.0f,
                shown.caption_amber ? colours::amber : colours::cream);
    plain_label(ui, p, rect(zx - X, zy - 5.0f, zx + X, zy + 25.0f), shown.main_text, 21.0f,
                shown.main_amber ? colours::amber : colours::mint);
    if (dr.clicked && !s.busy)
        action = plugin_choice_action(choose_plugin_choice);
    {
        rudez::Response info = dr;
        info.enabled = dr.enabled && !s.busy;
        ui.widget_info(info, rudez::WidgetKind::Button, std::string(translate(view, "chooseVst")),
                       std::nullopt, shown.main_text, tip(dr, "chooseVst"));
    }

    // Bypass button.
    const rudez::Response br = ui.interact(P, ui.id().with("vst-bypass"), rudez::Sense::clicks());
    const float px = P.center().x, pw = P.width();
    // Knob and lamp show that the effect is in use, the reverse of the bypassed value given to the
    // checkbox below. Loaded and not bypassed means lamp on and box unchecked.
    studio::paint_round_control(p, connected, br.pressed, {px, cy});
    studio::paint_lamp(p, colours::mint, connected, {px, cy - 29.0f}, 3.6f);
    plain_label(ui, p, rect(px - pw / 2.0f, cy + 24.0f, px + pw / 2.0f, cy + 42.0f),
                translate(view, "fxBypass"), 12.0f,
                s.bypassed || br.hovered || br.has_focus ? colours::amber : colours::cream);
    if (br.clicked && loaded)
        action = plugin_choice_action(toggle_bypass_choice);
    {
        rudez::Response info = br;
        info.enabled = br.enabled && loaded;
        ui.widget_info(info, rudez::WidgetKind::Checkbox, std::string(translate(view, "fxBypass")),
                       s.bypassed, std::nullopt, tip(br, "fxBypass"));
    }
    outer.set_enabled(was_enabled);
}

} // namespace player_kit
