/*
 * Draws the chord panel: a header row with title, chart text field, apply button and note-detail
 * switch, above the score display or a status text. The field edits the chart text in place, and
 * that text counts as unsaved while it differs from the chart in the settings. This one comparison
 * decides the field's colour, the button's caption and what a click on the button asks for.
 * Nothing is applied here: the panel only writes an action for the caller to carry out. The switch
 * keeps its state in the context's temporary data.
 */
#include "player_kit/panel/chords_editor.hpp"

#include "player_kit/panel/display.hpp"

#include <base/utf8.hpp>
#include <player/chart/grid.hpp>
#include <rudez/fonts.hpp>
#include <rudez/ui/context.hpp>
#include <rudez_studio/components/instrument/label_fonts.hpp>
#include <rudez_studio/components/instrument/readouts.hpp>

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace player_kit {

using rudez::Color32;
using rudez::Rect;
using rudez::Vec2;
namespace studio = rudez_studio;

namespace {

// The field edits the std::string in place: the toolkit asks for more room as the text grows,
// and an edit past the chart reader's limit is cut back to whole characters within it (typing
// and pasting alike), so the field never holds a chart the reader refuses for its length.
int chart_callback(ImGuiInputTextCallbackData* data) {
    auto* text = static_cast<std::string*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        // Dear ImGui asks for this when the text outgrows the buffer. Resizing may move the
        // string's storage, so the new pointer has to be handed back.
        text->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = text->data();
    } else if (data->EventFlag == ImGuiInputTextFlags_CallbackEdit) {
        const std::string_view now(data->Buf, static_cast<std::size_t>(data->BufTextLen));
        const std::size_t keep = chart_limit_bytes(now, player::max_chart_bytes);
        // DeleteChars updates the widget's own length and cursor; shortening the string directly
        // would leave them out of step.
        if (keep < now.size())
            data->DeleteChars(static_cast<int>(keep), static_cast<int>(now.size() - keep));
    }
    return 0;
}

ImU32 im_colour(Color32 c) {
    return rudez::to_straight_packed(c);
}

} // namespace

std::size_t chart_limit_bytes(std::string_view text, std::size_t limit) noexcept {
    std::size_t at = 0;
    while (at < text.size()) {
        // Steps by whole characters, so the cut never splits one. With "aé" (1 + 2 bytes) and a
        // limit of 2, the second step would reach 3, so 1 is returned.
        const std::size_t next = at + base::decode_utf8(text, at).length;
        if (next > limit)
            break;
        at = next;
    }
    return at;
}

bool chart_dirty(const EditState& edit) noexcept {
    // Only the edited text is trimmed, so spaces around an unchanged chart don't make it dirty.
    return base::trim_whitespace(edit.chart_text) != std::string_view(edit.settings.chart);
}

float chords_margin(float h) noexcept {
    // The margin grows by a quarter of the height above 92, held between 2 and 6: height 100 gives
    // 2, 108 gives 4, and from 116 on it is 6.
    return std::clamp((h - 92.0f) / 4.0f, 2.0f, 6.0f);
}

std::string apply_button_caption(const PlayerView& view, const EditState& edit) {
    // Unsaved text comes before a selection, in the same order as the button's click is handled.
    if (chart_dirty(edit))
        return std::string(translate(view, "apply"));
    if (edit.selection)
        return fmt::format("{}   {}\u2013{}    \u00D7", translate(view, "selection"),
                           edit.selection->first + 1, edit.selection->end);
    return std::string(translate(view, "all"));
}

Rect show_note_detail_switch(rudez::Ui& ui, Rect rect, const PlayerView& view) {
    rudez::Context& ctx = ui.ctx();
    // The switch takes the rightmost 37 units, and the rectangle returned at the end stops 42 from
    // the edge, which leaves a gap of 5 before the button.
    const Rect area{{rect.max.x - 37.0f, rect.min.y}, rect.max};
    const rudez::Id flag_id = note_detail_id(ui, view);
    // A flag never stored counts as off.
    const bool* stored = ctx.data().get_temp<bool>(flag_id);
    bool on = stored != nullptr && *stored;
    const rudez::Response r =
        ui.interact(area, ui.id().with("note-detail-switch"), rudez::Sense::clicks());
    const std::string text(translate(view, on ? "showRhythm" : "showNotes"));
    if (r.clicked) {
        on = !on;
        // Stored under the shared id, so other code asking for the same id sees the new state.
        ctx.data().insert_temp(flag_id, on);
    }
    if (r.hovered)
        ctx.set_cursor(rudez::CursorIcon::PointingHand);
    ui.widget_info(r, rudez::WidgetKind::Checkbox, text, on, std::nullopt, text);
    const Color32 colour = r.hovered || r.has_focus || on ? accent_of(view) : colours::cream;
    const rudez::Painter p = ui.painter().with_clip(rect);
    p.line({area.min.x, rect.min.y + 5.0f}, {area.min.x, rect.max.y - 5.0f}, 1.0f,
           Color32::hex(0x7D7972));
    const Vec2 c = area.center();
    // Draws a bar 2.5 high around y, with a and b measured from the centre of the switch. The
    // three calls make steps falling from upper right to lower left.
    const auto bar = [&](float a, float b, float y) {
        p.rect_filled({{c.x + a, y - 1.25f}, {c.x + b, y + 1.25f}}, 1.0f, colour);
    };
    bar(2.0f, 10.0f, c.y - 5.0f);
    bar(-4.0f, 1.0f, c.y);
    bar(-10.0f, -4.0f, c.y + 5.0f);
    return {rect.min, {rect.max.x - 42.0f, rect.max.y}};
}

void show_chords_editor(rudez::Ui& ui, const PlayerView& view, EditState& edit, UiAction& action) {
    rudez::Context& ctx = ui.ctx();
    const Rect avail = ui.available_rect();
    // Rounds to 1/32, a step that floats hold exactly: 10.02 becomes 10.03125.
    const auto snap = [](float v) { return std::round(v * 32.0f) / 32.0f; };
    const Rect rect{{snap(avail.min.x), snap(avail.min.y)}, {snap(avail.max.x), snap(avail.max.y)}};
    const float x0 = rect.min.x, y0 = rect.min.y, x1 = rect.max.x, y1 = rect.max.y;
    const float d = chords_margin(rect.height());
    const rudez::Painter p = ui.painter();
    studio::paint_display_screen(p, {{x0 + 12.0f, y0 + d}, {x1 - 12.0f, y1 - d}}, accent_of(view));

    const Rect header = show_note_detail_switch(
        ui, {{x0 + 23.0f, y0 + 2.0f * d}, {x1 - 23.0f, y0 + 2.0f * d + 26.0f}}, view);
    const float hx0 = header.min.x, hy0 = header.min.y, hx1 = header.max.x, hy1 = header.max.y;
    const std::string title(translate(view, "chords"));
    studio::paint_fitted_label(ctx, p, {{hx0, hy0}, {hx0 + 74.0f, hy1}}, title,
                               rudez::resolve_font_id(ui, 13.0f), colours::cream);
    const Rect box{{hx0 + 81.0f, hy0}, {hx1 - 175.0f, hy1}};
    p.rect_filled(box, 2.0f, Color32::hex(0x090F0F));

    // The chart field: the toolkit's one-line text field, its state under "ostel-chords".
    const bool dirty = chart_dirty(edit);
    // Inset by 6 from the box on both sides, which is why the item width below is the box width
    // less 12.
    const Rect field{{hx0 + 87.0f, hy0 + 1.0f}, {hx1 - 181.0f, hy1 - 1.0f}};
    bool submitted = false;
    // With no room or no visibility the field is skipped, and submitted stays false.
    if (ui.is_visible() && field.is_positive()) {
        ImFont* mono = ctx.font_for({"monospace", 16.0f}, edit.chart_text);
        ImGui::PushID("ostel-chords");
        // A missing font falls back to the current one, so there is always one push for the later
        // pop.
        ImGui::PushFont(mono != nullptr ? mono : ImGui::GetFont());
        ImGui::PushStyleColor(ImGuiCol_Text, im_colour(dirty ? colours::amber : colours::mint));
        ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
        // Centres the 16-high text by padding: a field 24 high gets 4 above and below.
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                            ImVec2(0.0f, std::max(0.0f, (field.height() - 16.0f) / 2.0f)));
        ImGui::SetCursorScreenPos({field.min.x, field.min.y});
        ImGui::SetNextItemWidth(box.width() - 12.0f);
        const std::string hint(translate(view, "empty"));
        edit.chart_text.reserve(16);
        // The size passed is the capacity plus one, because a string also keeps room for its
        // terminating zero. Growth beyond that goes through the resize callback.
        ImGui::InputTextWithHint(
            "##field", hint.c_str(), edit.chart_text.data(), edit.chart_text.capacity() + 1,
            ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackEdit, chart_callback,
            &edit.chart_text);
        // Leaving the field by clicking elsewhere also deactivates it, so Enter must be down in
        // the same frame to count as submitting.
        submitted = ImGui::IsItemDeactivated() && ctx.input().key_pressed(rudez::Key::Enter);
        ImGui::PopStyleVar();
        ImGui::PopStyleColor(2);
        ImGui::PopFont();
        ImGui::PopID();
    }
    // Hover only: ImGui handles the typing, and this response exists to describe the field through
    // widget_info.
    const rudez::Response field_response =
        ui.interact(field, rudez::Id::make("ostel-chords"), rudez::Sense::hover());
    ui.widget_info(field_response, rudez::WidgetKind::TextEdit, title, std::nullopt,
                   edit.chart_text, std::string(translate(view, "hint")));
    // Enter asks to apply even when the text is unchanged.
    if (submitted)
        action = plain_action(UiCode::ApplyChart);

    const Rect button{{hx1 - 165.0f, hy0}, {hx1, hy1}};
    const rudez::Response r =
        ui.interact(button, ui.id().with("apply-or-range"), rudez::Sense::clicks());
    const std::string text = apply_button_caption(view, edit);
    const Color32 colour = dirty || edit.selection ? colours::amber : colours::cream;
    if (r.hovered || r.has_focus)
        p.line({hx1 - 161.0f, hy1 - 1.0f}, {hx1 - 4.0f, hy1 - 1.0f}, 1.0f, colour);
    studio::paint_fitted_label(ctx, p, button, text, rudez::resolve_font_id(ui, 12.5f), colour);
    if (r.hovered)
        ctx.set_cursor(rudez::CursorIcon::PointingHand);
    ui.widget_info(r, rudez::WidgetKind::Button, text, std::nullopt, std::nullopt,
                   std::string(translate(view, dirty ? "hint" : "choose")));
    // An Enter in the same frame wins over the click. With no unsaved text, the click clears the
    // selection, which suits the cross in the caption.
    if (!submitted && r.clicked)
        action = dirty ? plain_action(UiCode::ApplyChart) : select_beats_action(std::nullopt);

    const Rect display{{x0 + 23.0f, hy1 + 3.0f}, {x1 - 23.0f, y1 - 2.0f * d}};
    if (view.score) {
        // Runs after the field and the button with the same action, so the display can also report
        // one.
        show_display_panel(ui, display, view, *view.score, edit.selection, action);
    } else {
        studio::paint_fitted_label(ctx, p, display, translate(view, view.status_key),
                                   rudez::resolve_font_id(ui, 13.0f), colours::amber);
    }
    // Everything above was placed by absolute position, so the layout learns of the used area only
    // here.
    ui.allocate_space(rect.size());
}

} // namespace player_kit
