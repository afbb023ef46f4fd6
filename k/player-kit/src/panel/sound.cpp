/*
 * Draws the sound panel: a name plate on the left and, on the right, either the plug-in insert
 * panel or the sound library. The library reads its programs from a background loader kept in the
 * context per role, matches the current patch against them and shows the result on a screen with a
 * popup list, an encoder and a bypass button. List and encoder only record a choice; it is written
 * to the patch at the end of the pass, so everything drawn before agrees with one match.
 */
#include "player_kit/panel/sound.hpp"

#include "player_kit/panel/insert.hpp"
#include "player_kit/panel/instrument.hpp"
#include "player_kit/panel/rack_toggle.hpp"
#include "player_kit/panel/sound_choice.hpp"
#include "widgets/controls.hpp"

#include <rack/bass/loader.hpp>
#include <rudez/menu/behavior_menu.hpp>
#include <rudez/menu/containers.hpp>
#include <rudez/theme.hpp>
#include <rudez/ui/context.hpp>
#include <rudez/ui/picture.hpp>
#include <rudez_studio/components/instrument/controls.hpp>
#include <rudez_studio/components/instrument/input.hpp>
#include <rudez_studio/components/instrument/label_fonts.hpp>
#include <rudez_studio/components/instrument/materials.hpp>
#include <rudez_studio/components/instrument/readouts.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace player_kit {

using rudez::Color32;
using rudez::Rect;
namespace studio = rudez_studio;
using namespace panel_detail;

using LoaderHandle = std::shared_ptr<rack::LocalProgramsLoader>;

std::string_view track_sound_label(const PlayerView& view) {
    return translate(view, "dry");
}

// A direct patch needs no search and gets the default match. Otherwise the first equal entry wins,
// so a duplicate further down is not reported.
SoundMatch match_sound(const rack::PatchSource& patch,
                       std::span<const rack::InstrumentProgram> entries) noexcept {
    if (std::holds_alternative<rack::DirectPatch>(patch))
        return {};
    // Equality of the sources compares the kind and then the id text or all 32 key bytes.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].patch == patch)
            return {SoundMatch::Kind::Found, i};
    // The index means nothing here, so callers must check the kind before using it.
    return {SoundMatch::Kind::Unavailable, 0};
}

// Position 0 stands for the direct sound and 1 to n for the list entries. One pointer gesture is
// applied at most, with a double click ahead of a click and a click ahead of a drag; a key step
// then moves the result by one more, within 0 to n.
int step_program_encoder(int p, int n, const EncoderInput& in) noexcept {
    int next = p;
    if (in.double_clicked) {
        next = 0;
    } else if (in.clicked) {
        // Taking the remainder by n + 1 includes position 0 in the cycle: with three entries, 3
        // goes back to 0.
        next = (p + 1) % (n + 1);
    } else if (in.dragged) {
        // Nine points make one step, and right and up both count as forward: dx 20 with dy -7
        // gives 27 / 9 = 3 steps. The distance is counted from the start of the drag, not from the
        // current position.
        const float steps = std::round((in.dx - in.dy) / 9.0f);
        const float moved =
            static_cast<float>(in.drag_start) + (std::isfinite(steps) ? steps : 0.0f);
        // Clamping before the cast keeps the float within the range of positions, so a huge drag
        // cannot overflow the int.
        next = static_cast<int>(std::clamp(moved, 0.0f, static_cast<float>(n)));
    }
    if (in.key_step > 0.0f)
        next = std::min(next + 1, n);
    else if (in.key_step < 0.0f)
        next = std::max(next - 1, 0);
    return next;
}

namespace {

/// The list's scroll position and the height its rows took in the last pass.
struct ListScroll {
    float offset = 0.0f;
    float content = 0.0f;
};

constexpr float list_max_height = 228.0f;
constexpr float list_min_size = 64.0f;
constexpr float wheel_step = 24.0f; // points per wheel step

/// A vertical scroll area at most `max_height` high (never below 64 × 64) over `body`, scrolled
/// by the wheel while the pointer is over it; rows outside it are clipped and sense nothing.
void scroll_area(rudez::Ui& ui, rudez::Id id, float max_height,
                 const std::function<void(rudez::Ui&)>& body) {
    rudez::Context& ctx = ui.ctx();
    ListScroll& scroll = ctx.data().get_temp_or_insert<ListScroll>(id);
    const Rect avail = ui.available_rect();
    // The height comes from the rows measured in the last pass, so a new list opens at 64 points.
    // std::clamp needs max_height to be no less than that minimum.
    const float height = std::clamp(scroll.content, list_min_size, max_height);
    const Rect view{avail.min,
                    {std::max(avail.max.x, avail.min.x + list_min_size), avail.min.y + height}};
    if (const auto pointer = ctx.pointer_pos(); pointer && view.contains(*pointer))
        for (const rudez::Event& event : ctx.input().events())
            if (const auto* wheel = std::get_if<rudez::WheelEvent>(&event))
                scroll.offset -= wheel->lines.y * wheel_step;
    // The offset is clamped even when the wheel is still, which pulls the view back after the list
    // shrinks. With 300 points of content in a height of 228, the offset ends at 72.
    scroll.offset = std::clamp(scroll.offset, 0.0f, std::max(scroll.content - height, 0.0f));
    rudez::UiOptions options;
    options.id = id;
    // The rows are laid out from a point moved up by the offset and with practically unlimited
    // height, so they can take their full size; the clip rectangle then cuts them to the view.
    options.max_rect = Rect{{view.min.x, view.min.y - scroll.offset}, {view.max.x, 1.0e6f}};
    rudez::Ui inner = ui.child(options);
    inner.set_clip_rect(view.intersect(ui.clip_rect()));
    body(inner);
    const float content = std::max(inner.min_rect().height(), 0.0f);
    // This pass was laid out with the old height, so a changed one asks for another pass to
    // settle.
    if (content != scroll.content) {
        scroll.content = content;
        ctx.request_repaint();
    }
    // The parent gives up only the visible size, not the full height of the rows.
    ui.allocate_space(view.size());
}

rudez::Id presets_id(rudez::Context& ctx, std::uint8_t role) {
    return voice_panel_id(ctx, role).with("presets");
}

// The sound library of the plug-in: screen, encoder and bypass.
void show_sound_library(rudez::Ui& ui, Rect inner, float Q, const PlayerView& view, EditState& edit,
                        UiAction& action) {
    rudez::Context& ctx = ui.ctx();
    const auto role = static_cast<std::uint8_t>(view.defaults.role);
    const rudez::Id cache = presets_id(ctx, role);
    // The loader is started once per role and then reused on every pass until a refresh removes
    // it.
    if (ctx.data().get_temp<LoaderHandle>(cache) == nullptr)
        ctx.data().insert_temp(
            cache, LoaderHandle(rack::spawn_local_programs_loader(rack::ProgramFamily::Bass)));
    // This copy of the handle keeps the loader alive through the pass, even if the refresh below
    // drops the stored one.
    const LoaderHandle loader = *ctx.data().get_temp<LoaderHandle>(cache);
    const bool loading = loader && !loader->published() && loader->running();
    // While the loader is still running, a repaint is requested every 40 ms so that its result
    // appears without any input.
    if (loading)
        ctx.request_repaint_after(0.040);
    std::shared_ptr<const rack::ProgramList> list = loader ? loader->programs() : nullptr;
    // An empty list stands in until programs are there, so the code below needs no null checks.
    // The shared pointer also keeps the entries alive until the choice is applied.
    if (!list)
        list = std::make_shared<const rack::ProgramList>();
    const rack::ProgramList& entries = *list;
    // This is a reference into the edit state, so the assignment at the end changes the setting
    // itself.
    rack::PatchSource& patch = edit.settings.sound.patch;
    const SoundMatch match = match_sound(patch, entries);

    const float L = inner.min.x, T = inner.min.y, R = inner.max.x, B = inner.max.y;
    const Color32 accent = accent_of(view);
    const rudez::Painter panel = ui.painter().with_clip(inner);
    const std::string_view source_key = patch.index() == 1   ? "factorySounds"
                                        : patch.index() == 2 ? "yourSounds"
                                                             : "dry";
    plain_label(ui, panel,
                rect(L + 12.0f, T + (B - T) / 2.0f + 17.0f, Q - 12.0f, T + (B - T) / 2.0f + 34.0f),
                translate(view, source_key), 12.0f, accent);

    // The width W is shared out from the right: for W = 300 the screen covers 0 to 192, the
    // encoder about 201 to 254 and the bypass button about 261 to 300.
    const float G = Q + 20.0f, H = R - 20.0f, W = H - G, S1 = H - 0.36f * W;
    const float J = T + 6.0f, K = B - 6.0f, cy = (J + K) / 2.0f;
    const float hh = std::min(0.56f * (K - J), 95.0f) / 2.0f;
    const Rect D = rect(G, cy - hh, S1, cy + hh);
    std::string screen_text;
    switch (match.kind) {
    case SoundMatch::Kind::Unavailable:
        // A patch with no match may simply not be loaded yet, so it is called unavailable only
        // once loading has ended.
        screen_text = translate(view, loading ? "thinking" : "unavailableTone");
        break;
    case SoundMatch::Kind::Found:
        screen_text = entries[match.index].name;
        break;
    case SoundMatch::Kind::Direct:
        screen_text = track_sound_label(view);
        break;
    }
    const rudez::Painter sp = ui.painter().with_clip(grown(D, 4.0f));
    studio::paint_display_screen(sp, D, accent);
    const rudez::Response screen =
        ui.interact(D, ui.id().with("sound-library"), rudez::Sense::clicks());
    const std::string choose(translate(view, "chooseVoice"));
    ui.widget_info(screen, rudez::WidgetKind::ComboBox, fmt::format("{} · {}", choose, screen_text),
                   std::nullopt, std::nullopt, choose);
    plain_label(ui, sp, rect(D.min.x + 9.0f, D.min.y + 6.0f, D.max.x - 9.0f, D.min.y + 22.0f),
                choose, 11.0f, colours::cream);
    const Rect text_rect = rect(D.min.x + 20.0f, D.min.y + 27.0f, D.max.x - 20.0f, D.max.y - 5.0f);
    plain_label(ui, sp, text_rect, screen_text, 21.0f,
                screen.hovered || screen.has_focus ? colours::amber : colours::mint);
    const float m = text_rect.center().y;
    for (const float side : {-4.0f, 4.0f})
        sp.line({D.max.x - 14.0f + side, m - 2.0f}, {D.max.x - 14.0f, m + 2.0f}, 1.4f,
                colours::cream);
    if (screen.hovered)
        ctx.set_cursor(rudez::CursorIcon::PointingHand);

    // Empty means no choice was made, -1 asks for the direct sound, and other values are list
    // indices. The encoder writes after the popup list, so it wins if both choose in one pass.
    std::optional<int> choice;
    const rudez::Theme theme = rudez::theme_for_ui(ui);
    const rudez::MenuPopup placed = control_popup(ui, screen, screen.id.with("popup"));
    rudez::MenuConfig config{placed.popup, false, placed.close, rudez::menu_popup_style(theme)};
    // The style is copied first so that the menu's changes stay within the popup.
    auto style = std::make_shared<rudez::Style>(*ctx.style());
    config.style_modifier(*style);
    bool refresh = false;
    rudez::show_root_popup(ui, placed, config, std::move(style), [&](rudez::Ui& content) {
        content.set_min_width(std::max(235.0f, D.width()));
        std::uint8_t user_section = 0;
        scroll_area(content, content.id().with("sound-list"), list_max_height,
                    [&](rudez::Ui& rows) {
                        show_sound_choice_list(rows, view, patch, choice, entries, user_section);
                    });
        if (content.button(translate(view, "refreshBank")).clicked) {
            refresh = true;
            rudez::close_menu(content);
        }
    });
    // Removing the handle makes the next pass start a new loader; this pass goes on with the list
    // it already holds.
    if (refresh)
        ctx.data().remove_temp<LoaderHandle>(cache);

    const int n = static_cast<int>(entries.size());
    // List indices are shifted by one to make room for the direct sound at 0. A patch that was not
    // found also shows as 0, and it stays as it is until the encoder really moves.
    const int p = match.kind == SoundMatch::Kind::Found ? static_cast<int>(match.index) + 1 : 0;
    // An empty list has nothing to step through, and p / n below would divide by zero.
    if (n > 0) {
        const Rect E = rect(S1 + 9.0f, J, H - 0.153f * W, K);
        const rudez::Id eid = ui.id().with("program-encoder");
        const rudez::Response enc = ui.interact(E, eid, rudez::Sense::click_and_drag());
        ui.widget_info(enc, rudez::WidgetKind::Slider, choose, std::nullopt, std::to_string(p),
                       choose);
        const float diameter = std::clamp(std::min(K - J, E.width()) - 28.0f, 32.0f, 68.0f);
        const PanelStyle ps = panel_style_for_view(view);
        const rudez::Painter ep = ui.painter().with_clip(inner);
        studio::paint_knob(ctx, ep, rect(E.min.x, J, E.max.x, K), 7,
                           {ps.label, ps.highlight, ps.accent}, true, diameter,
                           static_cast<float>(p) / static_cast<float>(n));
        if (enc.has_focus)
            ep.circle_stroke({E.center().x, cy}, diameter / 2.0f + 2.0f, 1.0f, colours::amber);
        const rudez::Id start_id = eid.with("starting-value");
        EncoderInput in;
        in.double_clicked = enc.double_clicked;
        in.clicked = enc.clicked;
        in.dragged = enc.dragged;
        if (enc.dragged) {
            // The position at the start of the drag is stored because dx and dy are totals since
            // the press. From 2, a drag of 18 points gives 4 and stays there; adding the same two
            // steps to the current p would move on to 6 in the next pass.
            if (enc.drag_started || ctx.data().get_temp<int>(start_id) == nullptr)
                ctx.data().insert_temp(start_id, p);
            in.drag_start = *ctx.data().get_temp<int>(start_id);
            if (enc.pointer_pos && enc.press_origin) {
                in.dx = enc.pointer_pos->x - enc.press_origin->x;
                in.dy = enc.pointer_pos->y - enc.press_origin->y;
            }
        } else {
            // Once the drag is over the stored start is removed, so the next drag takes a fresh
            // one.
            ctx.data().remove_temp<int>(start_id);
        }
        // Only the sign of this value counts: step_program_encoder moves one position whatever its
        // size.
        in.key_step = studio::control_animation_value(ui, enc);
        const int next = step_program_encoder(p, n, in);
        if (enc.hovered)
            ctx.set_cursor(rudez::CursorIcon::ResizeVertical);
        // Comparing with p avoids rewriting the patch when the encoder has not moved; subtracting
        // one turns position 0 into the choice -1.
        if (next != p)
            choice = next - 1;
    }

    const Rect Bp = rect(H - 0.153f * W + 7.0f, J, H, K);
    const float bx = Bp.center().x;
    const rudez::Response byp =
        ui.interact(Bp, ui.id().with("bypass-program"), rudez::Sense::clicks());
    bool& bypass = edit.settings.sound.bypass;
    const std::string bypass_text(translate(view, "fxBypass"));
    ui.widget_info(byp, rudez::WidgetKind::Checkbox, bypass_text, bypass, std::nullopt,
                   bypass_text);
    studio::paint_round_control(panel, !bypass, byp.pressed, {bx, cy});
    // The lamp lights only when the effect is not bypassed and the patch was found in the list.
    studio::paint_lamp(panel, colours::mint, !bypass && match.kind == SoundMatch::Kind::Found,
                       {bx, cy - 29.0f}, 3.6f);
    const float bw = Bp.width();
    plain_label(ui, panel, rect(bx - bw / 2.0f, cy + 24.0f, bx + bw / 2.0f, cy + 42.0f),
                bypass_text, 12.0f,
                byp.hovered || bypass || byp.has_focus ? colours::amber : colours::cream);
    if (byp.hovered)
        ctx.set_cursor(rudez::CursorIcon::PointingHand);
    if (byp.clicked) {
        bypass = !bypass;
        action = plain_action(UiCode::ControlsChanged);
    }

    if (choice) {
        // An index outside the list, including -1, selects the direct patch, so no entry is read
        // out of bounds.
        const bool inside = *choice >= 0 && static_cast<std::size_t>(*choice) < entries.size();
        patch = inside ? entries[static_cast<std::size_t>(*choice)].patch
                       : rack::PatchSource{rack::DirectPatch{}};
        // Choosing a sound also switches it on, even if the bypass button was clicked in the same
        // pass.
        bypass = false;
        action = plain_action(UiCode::ControlsChanged);
    }
}

} // namespace

void show_sound_panel(rudez::Ui& ui, Rect r, const PlayerView& view, EditState& edit,
                      UiAction& action) {
    if (!studio::is_drawable(r))
        return;
    rudez::Context& ctx = ui.ctx();
    const rudez::Painter p = ui.painter().with_clip(r);
    const Rect I = rect(r.min.x + 15.0f, r.min.y + 8.0f, r.max.x - 15.0f, r.max.y - 8.0f);
    const float L = I.min.x, T = I.min.y, R = I.max.x, B = I.max.y;
    // The name plate takes the left quarter of the inner area: 100 points of 400.
    const float Q = L + 0.25f * (R - L);
    const PanelStyle style = panel_style_for_view(view);
    // The plates change only with the size and the panel colour: one picture for all three.
    const studio::PanelFinish plate{Color32::hex(0x1B1C1D), 1};
    const studio::PanelFinish face{style.face, 0};
    const studio::PanelFinish library{colours::library_plate, 1};
    rudez::paint_picture(ctx, p, ui.id().with("sound-face"), r, studio::finish_key(face),
                         [&](const rudez::Painter& q) {
                             studio::paint_panel_surface(plate, ctx, q, r);
                             // The outer plate is painted even when the inner area is too small;
                             // the same test after the picture then ends the whole panel.
                             if (!studio::is_drawable(I))
                                 return;
                             studio::paint_engraved_line(q, grown(I, 2.0f));
                             studio::paint_panel_surface(face, ctx, q, rect(L, T, Q, B));
                             studio::paint_panel_surface(library, ctx, q, rect(Q, T, R, B));
                         });
    if (!studio::is_drawable(I))
        return;
    for (const rudez::Vec2 at :
         {rudez::Vec2{L + 11.0f, T + 11.0f}, rudez::Vec2{L + 11.0f, B - 11.0f},
          rudez::Vec2{R - 11.0f, T + 11.0f}, rudez::Vec2{R - 11.0f, B - 11.0f}})
        studio::paint_screw_head(p, at, 0.5f);
    const std::string_view model =
        rack_model_label(static_cast<std::uint8_t>(view.defaults.role), view.catalogue);
    const float cx = (L + Q) / 2.0f, cy = (T + B) / 2.0f - 8.0f, hw = ((Q - L) - 24.0f) / 2.0f;
    const rudez::FontId font = studio::pick_label_font(ui, "script", model, 32.0f, false);
    const Rect label = rect(cx - hw, cy - 22.5f, cx + hw, cy + 22.5f);
    // The shadow is drawn first, moved 1 point right and 2 down, so the cream text lies on top of
    // it.
    studio::paint_fitted_label(ctx, p, moved(label, 1.0f, 2.0f), model, font,
                               Color32::hex(0x16181A));
    studio::paint_fitted_label(ctx, p, label, model, font, colours::cream);
    // Outside host mode the right side holds the insert panel, and the early return keeps the
    // sound library from being drawn or loaded.
    if (!view.host_mode) {
        plain_label(
            ui, p,
            rect(L + 12.0f, T + (B - T) / 2.0f + 17.0f, Q - 12.0f, T + (B - T) / 2.0f + 34.0f),
            "VST3", 12.0f, colours::mint);
        show_plugin_insert_panel(ui, rect(Q + 4.0f, T, R, B), view, action);
        return;
    }
    show_sound_library(ui, I, Q, view, edit, action);
}

} // namespace player_kit
