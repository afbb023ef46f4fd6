/*
 * Lays out and runs the transport strip: product badge, play and stop, new take, take comparison,
 * tempo, indicators and output level. Each control gets a Column, handles its input, paints itself
 * and describes itself to the widget info. Tempo and level are written straight into the edit
 * state and announced through action, whereas the buttons only set action. There is one action for
 * the whole strip, so when two controls act in the same frame the one drawn later replaces the
 * earlier one's. The helper functions below the controls hold the arithmetic for dragging, digits
 * and meter dots.
 */
#include "player_kit/panel/transport.hpp"

#include "player_kit/panel/indicators.hpp"

#include <rudez/ui/context.hpp>
#include <rudez_studio/components/instrument/controls.hpp>
#include <rudez_studio/components/instrument/label_fonts.hpp>
#include <rudez_studio/components/instrument/materials.hpp>
#include <rudez_studio/components/instrument/readouts.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "player/chart/grid.hpp"

namespace player_kit {

using rudez::Color32;
using rudez::Rect;
using rudez::Vec2;
namespace studio = rudez_studio;

namespace {

// The tempo well offers exactly the tempos the chart reader accepts.
constexpr float slowest_tempo = player::min_chart_bpm;
// Both limits bound drag_tempo, while the arrow keys in tempo() clamp to the same chart constants
// directly.
constexpr float fastest_tempo = player::max_chart_bpm;

constexpr Color32 divider_colour = Color32::hex(0x333C4D);

// One control's strip, 68 units tall, with the bottom 18 kept for the caption. cy is expected to
// be top + 34, which is how show_transport_panel fills it.
struct Column {
    float x0, x1, top, cy;
    float cx() const noexcept { return (x0 + x1) / 2.0f; }
    Rect rect() const noexcept { return {{x0, top}, {x1, top + 68.0f}}; }
    Rect caption() const noexcept { return {{x0, top + 50.0f}, {x1, top + 68.0f}}; }
};

void caption(rudez::Ui& ui, const rudez::Painter& p, const PanelStyle& style, Rect rect,
             std::string_view text, Color32 colour, float size = 12.0f) {
    studio::paint_fitted_label(ui.ctx(), p, rect, text,
                               studio::pick_label_font(ui, style.label_family, text, size, false),
                               colour);
}

// Shortens widget_info for controls that have no selected state, leaving that argument empty.
void describe(rudez::Ui& ui, const rudez::Response& r, rudez::WidgetKind kind, std::string label,
              std::optional<std::string> value = std::nullopt,
              std::optional<std::string> tooltip = std::nullopt) {
    ui.widget_info(r, kind, std::move(label), std::nullopt, std::move(value), std::move(tooltip));
}

// Only asks for the change. The same PlayOrStop code is sent in both states, and symbol, ring and
// text follow view.playing, so they switch when the view does.
void play_stop(rudez::Ui& ui, const Column& col, const PanelStyle& style, const PlayerView& view,
               UiAction& action) {
    const std::string text(translate(view, view.playing ? "stop" : "play"));
    const rudez::Response r =
        ui.interact(col.rect(), ui.id().with("start-stop"), rudez::Sense::clicks());
    const rudez::Painter p = ui.painter().with_clip({{col.x0, col.top}, {col.x1, col.top + 68.0f}});
    const float cx = col.cx(), cb = col.top + 24.5f;
    p.circle_filled({cx, cb + 2.0f}, 25.0f, {0, 0, 0, 0x92});
    p.circle_filled({cx, cb}, 24.0f, Color32::hex(0x121717));
    p.circle_stroke({cx, cb}, 22.6f, 1.25f, Color32::hex(0x889490));
    const Color32 ring = view.playing ? colours::amber : colours::mint;
    p.circle_stroke({cx, cb}, 20.4f, 2.6f,
                    studio::fade(ring, view.playing || r.hovered ? 1.0f : 0.46f));
    // The cap sinks by 1.3 units while pressed. The face and the symbol are placed relative to it,
    // so they move along, while the ring and the shadow stay put.
    const Vec2 cap{cx, r.pressed ? cb + 1.3f : cb};
    p.circle_filled(cap, 18.5f, Color32::hex(0x151917));
    const Vec2 face{cap.x, cap.y - 0.95f};
    p.circle_filled(face, 17.0f, view.playing ? Color32::hex(0x6C381D) : Color32::hex(0x16524C));
    p.circle_stroke(face, 16.4f, 1.0f, {54, 54, 54, 54});
    if (view.playing) {
        p.rect_filled({{cap.x - 7.0f, cap.y - 7.0f}, {cap.x + 7.0f, cap.y + 7.0f}}, 1.0f,
                      colours::amber);
    } else {
        const Vec2 tri[] = {
            {cap.x - 5.0f, cap.y - 9.0f}, {cap.x + 9.0f, cap.y}, {cap.x - 5.0f, cap.y + 9.0f}};
        p.convex_filled(tri, colours::mint);
    }
    caption(ui, p, style, col.caption(), text, colours::cream);
    if (r.clicked)
        action = plain_action(UiCode::PlayOrStop);
    describe(ui, r, rudez::WidgetKind::Button, text, std::nullopt, text);
}

void new_take(rudez::Ui& ui, const Column& col, const PanelStyle& style, const PlayerView& view,
              UiAction& action) {
    const std::string text(translate(view, "take"));
    const rudez::Response r =
        ui.interact(col.rect(), ui.id().with("next-take"), rudez::Sense::clicks());
    const rudez::Painter p = ui.painter().with_clip(col.rect());
    const Vec2 c{col.cx(), col.top + 24.5f};
    studio::paint_glow_dot(ui.ctx(), p, r.pressed, 9, c, 19.5f);
    // The lamp is lit while the view is busy, not just under the pointer, so it also shows work in
    // progress.
    studio::paint_lamp(p, colours::amber, r.hovered || view.busy, c, 4.6f);
    caption(ui, p, style, col.caption(), text, colours::cream);
    if (r.clicked)
        action = plain_action(UiCode::NewTake);
    describe(ui, r, rudez::WidgetKind::Button, text, std::nullopt, text);
}

// Index 0 is A and anything else counts as B. A click asks for the other side: 1 when A is active,
// 0 otherwise. The edit state is read-only here, so the lever moves once the caller has acted on
// the request.
void take_lever(rudez::Ui& ui, const Column& col, const PanelStyle& style, const PlayerView& view,
                const EditState& edit, UiAction& action) {
    const rudez::Response r = ui.interact(col.rect(), ui.id().with("flip"), rudez::Sense::clicks());
    const rudez::Painter p = ui.painter().with_clip(col.rect());
    const bool take_a = edit.take_index == 0;
    studio::paint_round_control(p, take_a, r.pressed, {col.cx(), col.cy});
    const Rect a{{col.x0, col.top}, {col.x1, col.top + 16.0f}};
    const Rect b{{col.x0, col.top + 52.0f}, {col.x1, col.top + 68.0f}};
    caption(ui, p, style, a, "A", take_a ? colours::amber : colours::cream);
    caption(ui, p, style, b, "B", take_a ? colours::cream : colours::amber);
    studio::paint_lamp(p, colours::amber, take_a, {col.cx() + 13.0f, a.center().y}, 2.6f);
    studio::paint_lamp(p, colours::amber, !take_a, {col.cx() + 13.0f, b.center().y}, 2.6f);
    if (r.clicked)
        action = compare_action(static_cast<std::uint8_t>(take_a ? 1 : 0));
    describe(ui, r, rudez::WidgetKind::Button, std::string(translate(view, "compare")),
             std::nullopt, std::string(translate(view, "lever")));
}

// Has two modes that share the well and its digits. While the host sets the tempo the whole column
// is a button that sends FollowHost; otherwise the well can be dragged, double-clicked or stepped
// with the arrow keys to edit the player's own tempo.
void tempo(rudez::Ui& ui, const Column& col, const PanelStyle& style, const PlayerView& view,
           EditState& edit, UiAction& action) {
    rudez::Context& ctx = ui.ctx();
    const rudez::Painter p = ui.painter().with_clip(col.rect());
    const float width = std::min(col.x1 - col.x0 - 8.0f, 94.0f);
    const Vec2 wc{col.cx(), col.top + 25.5f};
    const Rect well{{wc.x - width / 2.0f, wc.y - 21.0f}, {wc.x + width / 2.0f, wc.y + 21.0f}};
    studio::paint_recessed_well(p, well, Color32::hex(0x16150F));
    const bool following = view.follow_host && view.host_tempo.has_value();
    const std::string digits = tempo_digits(shown_tempo(view, edit));
    // Cells are 19 units apart with index 1 in the middle, so three characters sit at -19, 0 and
    // +19. tempo_digits pads short numbers to keep that alignment.
    for (std::size_t i = 0; i < digits.size(); ++i)
        studio::paint_seven_segment_char(p, static_cast<char32_t>(digits[i]), colours::amber,
                                         {wc.x + (static_cast<float>(i) - 1.0f) * 19.0f, wc.y},
                                         6.5f);
    if (following) {
        const std::string text = follow_host_text(view);
        caption(ui, p, style, col.caption(), translate(view, "host"), colours::mint);
        studio::paint_lamp(p, colours::mint, true, {well.min.x + 7.0f, wc.y}, 2.0f);
        const rudez::Response r =
            ui.interact(col.rect(), ui.id().with("linked-tempo"), rudez::Sense::clicks());
        if (r.hovered)
            ctx.set_cursor(rudez::CursorIcon::PointingHand);
        if (r.clicked)
            action = plain_action(UiCode::FollowHost);
        describe(ui, r, rudez::WidgetKind::Button, text, std::nullopt, text);
        // Leaving here keeps drags and arrow keys from changing settings.bpm while the host's
        // tempo is followed.
        return;
    }
    const std::string name(translate(view, "tempo"));
    caption(ui, p, style, col.caption(), name, colours::cream);
    const rudez::Id id = ui.id().with("tempo");
    const rudez::Response r = ui.interact(well, id, rudez::Sense::click_and_drag());
    const rudez::Id drag_id = id.with("bpm-drag");
    if (r.dragged || r.double_clicked) {
        float value = static_cast<float>(edit.settings.bpm);
        // Later frames of a drag continue from the unrounded value in temporary storage, because
        // settings.bpm holds whole numbers. Moving right by 1 unit per frame from 120 gives 120.4,
        // then 120.8, which rounds to 121; starting from the rounded 120 each time would never get
        // there. The first frame skips the stored value, which may belong to an earlier drag.
        if (!r.drag_started)
            if (const float* stored = ctx.data().get_temp<float>(drag_id))
                value = *stored;
        if (r.dragged) {
            value = drag_tempo(value, r.drag_delta.x, r.drag_delta.y);
            // std::clamp lets NaN through, so a value that is not finite is replaced here before
            // it is stored and carried into the following frames.
            if (!std::isfinite(value))
                value = static_cast<float>(edit.settings.bpm);
            ctx.data().insert_temp(drag_id, value);
        }
        // A double click restores the default tempo and takes precedence over a drag in the same
        // frame. The clamp to 0 to 65535 keeps the conversion to std::uint16_t defined.
        const std::uint16_t next =
            r.double_clicked
                ? view.defaults.default_bpm
                : static_cast<std::uint16_t>(std::clamp(std::round(value), 0.0f, 65535.0f));
        // Small movements that round to the same whole tempo send no action.
        if (next != edit.settings.bpm) {
            edit.settings.bpm = next;
            action = plain_action(UiCode::ControlsChanged);
        }
    }
    if (r.has_focus) {
        const auto step = [&](rudez::Key key, int by) {
            for (int n = take_plain_presses(ctx, key); n > 0; --n) {
                // The sum is formed and clamped as int, so stepping down cannot wrap around in the
                // unsigned setting.
                edit.settings.bpm =
                    static_cast<std::uint16_t>(std::clamp(static_cast<int>(edit.settings.bpm) + by,
                                                          static_cast<int>(player::min_chart_bpm),
                                                          static_cast<int>(player::max_chart_bpm)));
                action = plain_action(UiCode::ControlsChanged);
            }
        };
        step(rudez::Key::ArrowUp, 1);
        step(rudez::Key::ArrowDown, -1);
    }
    describe(ui, r, rudez::WidgetKind::DragValue, fmt::format("{} {}", name, edit.settings.bpm),
             std::nullopt, name);
}

void output(rudez::Ui& ui, const Column& col, const PanelStyle& style, const PlayerView& view,
            EditState& edit, UiAction& action) {
    rudez::Context& ctx = ui.ctx();
    const Rect knob{{col.x0, col.top + 1.0f}, {col.x1, col.top + 47.0f}};
    // Kept so that the several ways of changing the level below can share one comparison at the
    // end.
    const float old = edit.level;
    const rudez::Response r =
        ui.interact(knob, ui.id().with("gain"), rudez::Sense::click_and_drag());
    // A double click resets to 0.85 and takes precedence over a drag in the same frame.
    if (r.double_clicked)
        edit.level = 0.85f;
    else if (r.dragged)
        edit.level = drag_level(edit.level, r.drag_delta.x, r.drag_delta.y);
    if (r.has_focus) {
        for (const auto& [key, by] :
             {std::pair{rudez::Key::ArrowDown, -0.025f}, std::pair{rudez::Key::ArrowUp, 0.025f}})
            for (int n = take_plain_presses(ctx, key); n > 0; --n)
                edit.level = std::clamp(edit.level + by, 0.0f, 1.0f);
    }
    // Dragging further against either end leaves the level as it was and so sends nothing.
    if (!(edit.level == old))
        action = plain_action(UiCode::OutputLevel);

    const rudez::Painter p = ui.painter().with_clip(col.rect());
    const studio::ControlPalette palette{style.label, style.highlight, style.accent};
    studio::paint_knob(ctx, p, knob, style.knob_kind, palette, true, 38.0f, edit.level);
    const Vec2 c = knob.center();
    const int lit = lit_level_dots(view.peak, !view.audio_unavailable);
    for (int i = 0; i <= 16; ++i) {
        const float t = static_cast<float>(i) / 16.0f;
        // The 17 dots run from 2.33 to 7.1 radians. As y grows downwards, the arc starts at the
        // lower left, passes over the top and ends at the lower right.
        const float a = 2.33f + 4.77f * t;
        // Dots from index lit onwards are dark. Among the lit ones, 0 to 13 take the accent and
        // the last three turn amber.
        const Color32 colour = i >= lit  ? Color32::hex(0x142426)
                               : i <= 13 ? style.accent
                                         : colours::amber;
        p.circle_filled({c.x + 25.0f * std::cos(a), c.y + 25.0f * std::sin(a)}, 1.35f, colour);
    }
    const std::string text(translate(view, "gain"));
    caption(ui, p, style, {{col.x0, col.top + 49.0f}, {col.x1, col.top + 65.0f}}, text,
            colours::cream, 11.5f);
    describe(ui, r, rudez::WidgetKind::Slider, text, fmt::format("{}", edit.level), text);
}

} // namespace

// Uses the host's tempo only when it is followed, present and finite; in every other case the
// player's own setting is shown. Rounding and clamping come before the cast, as a float outside
// the range of std::uint16_t has no defined conversion.
std::uint16_t shown_tempo(const PlayerView& view, const EditState& edit) noexcept {
    if (view.follow_host && view.host_tempo && std::isfinite(*view.host_tempo))
        return static_cast<std::uint16_t>(std::clamp(std::round(*view.host_tempo), 0.0f, 65535.0f));
    return edit.settings.bpm;
}

std::string tempo_digits(std::uint16_t tempo) {
    // Right-aligned to three characters, so 96 becomes " 96" and the units stay in the rightmost
    // cell.
    return fmt::format("{:>3}", tempo);
}

float drag_tempo(float value, float dx, float dy) noexcept {
    // Dragging up raises the tempo, since dy is negative in that direction, and sideways movement
    // counts at 0.4. From 120, dx = 10 and dy = -5 give 120 + 5 + 4 = 129 before the limits apply.
    return std::clamp(value - dy + 0.4f * dx, slowest_tempo, fastest_tempo);
}

float drag_level(float level, float dx, float dy) noexcept {
    // Right and up both raise the level, and 135 units cover the full range: 27 units to the right
    // add 0.2.
    return std::clamp(level + (dx - dy) / 135.0f, 0.0f, 1.0f);
}

int lit_level_dots(float level, bool audio_available) noexcept {
    // The negated comparison treats NaN as silence, which also keeps it away from the square root.
    if (!audio_available || !(level > 0.0004f))
        return 0;
    const float root = std::sqrt(level);
    int lit = 0;
    // The square root spreads quiet levels over more dots. A level of 0.25 has root 0.5, which
    // exceeds 0/16 to 7/16 and lights 8 dots. A level of exactly 1 lights 16, as the last dot
    // needs more than 1.
    for (int i = 0; i <= 16; ++i)
        lit += root > static_cast<float>(i) / 16.0f;
    return lit;
}

std::string follow_host_text(const PlayerView& view) {
    return fmt::format("{}   {:.2f} BPM", translate(view, "host"), view.host_tempo.value_or(0.0f));
}

// Counts the presses of one key without modifiers and removes them from the input, so later
// readers in the frame do not act on them again. Releases, other keys and presses with a modifier
// stay in the queue. The count lets several presses within one frame each have their effect.
int take_plain_presses(rudez::Context& ctx, rudez::Key key) {
    int n = 0;
    std::erase_if(ctx.input().mutable_events(), [&](const rudez::Event& event) {
        const auto* k = std::get_if<rudez::KeyEvent>(&event);
        if (k == nullptr || !k->pressed || k->key != key || !(k->modifiers == rudez::Modifiers{}))
            return false;
        ++n;
        return true;
    });
    return n;
}

void show_transport_panel(rudez::Ui& ui, Rect rect, const PlayerView& view, EditState& edit,
                          UiAction& action) {
    if (!studio::is_drawable(rect))
        return;
    const PanelStyle style = panel_style_for_view(view);
    const rudez::Painter p = ui.painter().with_clip(rect);
    studio::paint_panel_surface_picture({style.face, 0}, ui.ctx(), p, rect,
                                        ui.id().with("transport-face"));
    const float w = rect.width();
    const float x0 = rect.min.x, y0 = rect.min.y, y1 = rect.max.y;
    show_product_badge(ui, {{x0 + 2.0f, y0 + 2.0f}, {x0 + 0.335f * w - 2.0f, y1 - 2.0f}}, view);
    p.line({x0 + 0.335f * w, y0 + 6.0f}, {x0 + 0.335f * w, y1 - 6.0f}, 1.0f, divider_colour);
    // The badge takes the left 33.5 percent of the strip; the columns share what remains, less a
    // margin of 5 on the left and 8 on the right.
    const float left = x0 + 0.335f * w + 5.0f;
    const float width = (rect.max.x - 8.0f) - left;
    const float cy = rect.center().y;
    // Takes the start and end as fractions of the control area. With a width of 500, column(0,
    // 0.153) is 76.5 units wide. The top lies 34 above the centre, which centres the 68 unit
    // column.
    const auto column = [&](float a, float b) {
        return Column{left + a * width, left + b * width, cy - 34.0f, cy};
    };
    play_stop(ui, column(0.0f, 0.153f), style, view, action);
    new_take(ui, column(0.153f, 0.31f), style, view, action);
    take_lever(ui, column(0.31f, 0.426f), style, view, edit, action);
    tempo(ui, column(0.438f, 0.628f), style, view, edit, action);
    const Column ind = column(0.648f, 0.847f);
    show_indicators(ui, {{ind.x0 + 3.0f, ind.top + 3.0f}, {ind.x1 - 3.0f, ind.top + 65.0f}}, view);
    output(ui, column(0.86f, 1.0f), style, view, edit, action);
    // The first line stands by the right edge of the take lever, the second in the gap between
    // tempo, ending at 0.628, and the indicators, starting at 0.648.
    for (float at : {0.425f, 0.637f})
        p.line({left + at * width, y0 + 11.0f}, {left + at * width, y1 - 11.0f}, 1.0f,
               divider_colour);
}

} // namespace player_kit
