/*
 * Draws and operates a window's own frame: the three control buttons, the drag area, the resize
 * grips along the edges, a soft shadow line and the status bar, and opens second windows. The
 * parts share state through records in the context's temporary store. Drawing code stamps a
 * rectangle with the current frame number, and the readers treat a record from another frame as
 * absent. So show_window_controls has to run before handle_window_edge_resize in a frame, or the
 * grips would take presses meant for the buttons. Without a native window the state reads as
 * neither maximized nor fullscreen, and the window commands are skipped.
 */
#include "rudez/shell/window_shell.hpp"

#include "rudez/translation.hpp"
#include "rudez/ui/painter.hpp"

#include <algorithm>
#include <cmath>

namespace rudez {
namespace {

// These sizes depend on each other: the circle centres fall at 6.5, 27.5 and 48.5 from the left,
// and the last circle ends at 48.5 + 6.5 = 55, exactly the group width. Change one and the others
// must follow.
constexpr float control_group_width = 55.0f;
constexpr float control_group_height = 26.0f;
constexpr float control_radius = 6.5f;
constexpr float control_step = 21.0f;
// Corners reach further than edges, so a diagonal resize is easier to hit; resize_grip_at tests
// them first for that reason.
constexpr float corner_grip = 12.0f;
constexpr float edge_grip = 7.0f;

// Black at the given alpha, premultiplied.
constexpr Color32 black(std::uint8_t alpha) noexcept {
    return {0, 0, 0, alpha};
}

// Uncoloured controls share one grey whatever their kind. The maximize case leaves the switch for
// the final return, so every path yields a colour.
Color32 control_colour(WindowControl kind, bool coloured) noexcept {
    if (!coloured)
        return Color32::hex(0x55555C);
    switch (kind) {
    case WindowControl::Close:
        return Color32::hex(0xFF5F57);
    case WindowControl::Minimize:
        return Color32::hex(0xFEBC2E);
    case WindowControl::MaximizeRestore:
        break;
    }
    return Color32::hex(0x28C840);
}

// A held button shows at 80 % opacity.
Color32 pressed_colour(Color32 c) noexcept {
    // Colours are premultiplied, so fading means scaling the channels along with alpha: 0xFF
    // becomes 204 and 0x5F (95) becomes 76. The fixed alpha 0xCC is 80 % of 255, which holds only
    // for an opaque input.
    auto channel = [](std::uint8_t v) {
        return static_cast<std::uint8_t>(std::clamp(std::round(v * 0.8), 0.0, 255.0));
    };
    return {channel(c.r), channel(c.g), channel(c.b), 0xCC};
}

// Draws the symbol around the circle's centre `c`; the offsets are in the same units as
// control_radius and stay well inside it.
void paint_pictogram(const Painter& painter, WindowControl kind, bool maximized, Vec2 c) {
    const Color32 ink = black(0x91);
    switch (kind) {
    case WindowControl::Minimize:
        painter.line({c.x - 2.65f, c.y}, {c.x + 2.65f, c.y}, 1.2f, ink);
        return;
    case WindowControl::Close:
        painter.line({c.x - 2.25f, c.y - 2.25f}, {c.x + 2.25f, c.y + 2.25f}, 1.1f, ink);
        painter.line({c.x - 2.25f, c.y + 2.25f}, {c.x + 2.25f, c.y - 2.25f}, 1.1f, ink);
        return;
    case WindowControl::MaximizeRestore:
        break;
    }
    // Two arrowheads: pointing out to the corners to maximize, in to the centre to restore.
    const Vec2 grow[2][3] = {{{-2.45f, -0.55f}, {-2.45f, -2.45f}, {-0.55f, -2.45f}},
                             {{2.45f, 0.55f}, {2.45f, 2.45f}, {0.55f, 2.45f}}};
    // The middle point of each triangle is its right angle: at 2.45 from the centre it points
    // outwards, at 0.55 inwards. All four triangles list their points clockwise on screen; keep
    // that order when editing them.
    const Vec2 shrink[2][3] = {{{-0.55f, -2.45f}, {-0.55f, -0.55f}, {-2.45f, -0.55f}},
                               {{0.55f, 2.45f}, {0.55f, 0.55f}, {2.45f, 0.55f}}};
    const auto& shapes = maximized ? shrink : grow;
    for (const auto& triangle : shapes) {
        const Vec2 points[3] = {c + triangle[0], c + triangle[1], c + triangle[2]};
        painter.convex_filled(points, ink);
    }
}

// The id is kept beside the rectangle so that window_drag_holes can later ask the context what
// covers the area.
struct WindowDragArea {
    std::uint64_t frame = 0;
    Rect rect;
    Id id;
};

// Remembers the frame in which a resize was last started, so that a second run of that frame can
// recognise its own press.
struct ResizeSent {
    std::uint64_t frame = 0;
};

} // namespace

// The system frame is turned off because the program draws its own, and transparency lets the
// rounded corners show what lies behind the window.
ViewportOptions viewport_options_with_title(std::string_view title) {
    ViewportOptions options;
    options.title = std::string(title);
    options.transparent = true;
    options.decorations = false;
    return options;
}

ShellMetrics read_shell_metrics(Context& ctx) {
    const Visuals& v = ctx.style()->visuals;
    // The values are filled in by position, so their order must match the fields of ShellMetrics.
    // An override text colour, when set, wins over the colour of non-interactive widgets.
    return {v.panel_fill, v.override_text_color.value_or(v.widgets.noninteractive.fg_stroke.color),
            v.weak_text_color, v.selection.bg_fill, v.widgets.noninteractive.bg_stroke.color};
}

WindowState viewport_window_state(Context& ctx) {
    const NativeWindow* window = ctx.window();
    if (window == nullptr)
        return {};
    return {window->is_maximized(), window->is_fullscreen()};
}

WindowInputState window_input_state(Context& ctx) {
    const WindowState state = viewport_window_state(ctx);
    return {ctx.pointer_pos(), state.maximized, state.fullscreen, ctx.primary_pressed()};
}

bool pointer_button_down(Context& ctx, PointerButton button) {
    return ctx.button_down(button);
}

WindowControlLabels window_control_labels(LanguageCode language) {
    return {std::string(kit_text(language, "window.close")),
            std::string(kit_text(language, "window.minimize")),
            std::string(kit_text(language, "window.maximize")),
            std::string(kit_text(language, "window.restore"))};
}

// The id comes from the kind alone and not from the surrounding Ui, so it stays the same wherever
// the controls are placed. Two groups in one context would therefore share ids.
Id window_control_id(WindowControl kind) noexcept {
    return Id::make("tarnel-window-control").with(static_cast<std::uint64_t>(kind));
}

// Minimize and maximize act on the native window here, while a click on close is only reported
// through the return value, leaving the caller to decide what closing means.
bool show_window_controls(Ui& ui, const ShellMetrics& metrics, bool maximized, bool coloured,
                          const WindowControlLabels& labels) {
    Context& ctx = ui.ctx();
    const Response group =
        ui.allocate_response({control_group_width, control_group_height}, Sense::hover());
    const float left = group.rect.min.x;
    const float cy = group.rect.center().y;
    const std::optional<Vec2> pointer = ctx.pointer_pos();
    // The pointer anywhere over the group reveals all three symbols, not just the one beneath it.
    const bool over_group = pointer && group.rect.contains(*pointer);
    const Painter painter = ui.painter();

    bool close = false;
    std::optional<Rect> controls;
    const WindowControl order[3] = {WindowControl::Minimize, WindowControl::MaximizeRestore,
                                    WindowControl::Close};
    for (int i = 0; i < 3; ++i) {
        const WindowControl kind = order[i];
        const Vec2 centre{left + control_radius + control_step * static_cast<float>(i), cy};
        // Each hit area is 20 wide and as tall as the group, larger than the 13 wide circle. With
        // a step of 21 neighbouring areas stay 1 apart and never overlap.
        const Rect hit{{centre.x - 10.0f, centre.y - 13.0f}, {centre.x + 10.0f, centre.y + 13.0f}};
        // The union is wider than the allocated group: it runs from 6.5 - 10 = -3.5 to 48.5 + 10 =
        // 58.5. That is why it is recorded instead of the group's rectangle.
        controls = controls ? controls->union_with(hit) : hit;

        const Response r = ui.interact(hit, window_control_id(kind), Sense::clicks());
        const std::string& label = kind == WindowControl::Close      ? labels.close
                                   : kind == WindowControl::Minimize ? labels.minimize
                                   : maximized                       ? labels.restore
                                                                     : labels.maximize;
        ui.widget_info(r, WidgetKind::Button, label, std::nullopt, std::nullopt,
                       r.hovered ? std::optional<std::string>(label) : std::nullopt);

        Color32 fill = control_colour(kind, coloured);
        if (r.pressed)
            fill = pressed_colour(fill);
        painter.circle_filled(centre, control_radius, fill);
        painter.circle_stroke(centre, control_radius, 0.75f, black(coloured ? 0x24 : 0x18));
        // The focus ring is hidden while the window itself is not focused, even if the button
        // still holds the focus.
        const bool ring = ctx.window_focused() && r.has_focus;
        if (ring)
            painter.circle_stroke(centre, 5.5f, 1.5f, metrics.accent);
        if (r.hovered || over_group || ring)
            paint_pictogram(painter, kind, maximized, centre);

        if (r.clicked) {
            NativeWindow* window = ctx.window();
            switch (kind) {
            case WindowControl::Close:
                close = true;
                break;
            case WindowControl::Minimize:
                if (window != nullptr)
                    window->minimize();
                break;
            case WindowControl::MaximizeRestore:
                // Toggles against the state the caller passed in, so the click does what the drawn
                // symbol and label announced.
                if (window != nullptr)
                    window->set_maximized(!maximized);
                break;
            }
        }
    }
    // The loop has run three times by now, so `controls` holds a value.
    ctx.data().insert_temp(Id::make(window_controls_rect_key),
                           WindowControlsRect{ctx.frame_number(), *controls});
    return close;
}

void set_window_drag_area(Context& ctx, const Response& area) {
    ctx.data().insert_temp(Id::make("rudez-window-drag-area"),
                           WindowDragArea{ctx.frame_number(), area.rect, area.id});
}

std::optional<Rect> window_controls_rect(Context& ctx) {
    const auto* record =
        ctx.data().get_temp<WindowControlsRect>(Id::make(window_controls_rect_key));
    // A record from an earlier frame means the controls have not been drawn in this one, and their
    // old place must not block anything.
    if (record == nullptr || record->frame != ctx.frame_number())
        return std::nullopt;
    return record->rect;
}

std::optional<Rect> window_drag_area(Context& ctx) {
    const auto* record = ctx.data().get_temp<WindowDragArea>(Id::make("rudez-window-drag-area"));
    if (record == nullptr || record->frame != ctx.frame_number())
        return std::nullopt;
    return record->rect;
}

// Gives the parts of the drag area that the context reports as covered, where a press should not
// move the window. Empty when no area was set in this frame.
std::vector<Rect> window_drag_holes(Context& ctx) {
    const auto* record = ctx.data().get_temp<WindowDragArea>(Id::make("rudez-window-drag-area"));
    if (record == nullptr || record->frame != ctx.frame_number())
        return {};
    return ctx.covered_parts(record->id);
}

// Takes an 800 by 600 content at the origin: (10, 5) is NorthWest, (5, 300) is West, and (10, 300)
// is nothing, being within the corner's 12 but beyond the edge's 7. Points outside the content
// also match the nearest side, since no outer limit is tested.
std::optional<ResizeDirection> resize_grip_at(Rect content, Vec2 p) noexcept {
    const float left = content.min.x, top = content.min.y;
    const float right = content.max.x, bottom = content.max.y;
    if (p.x <= left + corner_grip) {
        if (p.y <= top + corner_grip)
            return ResizeDirection::NorthWest;
        if (p.y >= bottom - corner_grip)
            return ResizeDirection::SouthWest;
    } else if (p.x >= right - corner_grip) {
        if (p.y <= top + corner_grip)
            return ResizeDirection::NorthEast;
        if (p.y >= bottom - corner_grip)
            return ResizeDirection::SouthEast;
    }
    // Reached also by points in the left or right corner column that were not near the top or
    // bottom.
    if (p.x <= left + edge_grip)
        return ResizeDirection::West;
    if (p.x >= right - edge_grip)
        return ResizeDirection::East;
    if (p.y <= top + edge_grip)
        return ResizeDirection::North;
    if (p.y >= bottom - edge_grip)
        return ResizeDirection::South;
    return std::nullopt;
}

CursorIcon resize_cursor(ResizeDirection direction) noexcept {
    switch (direction) {
    case ResizeDirection::East:
    case ResizeDirection::West:
        return CursorIcon::ResizeHorizontal;
    case ResizeDirection::North:
    case ResizeDirection::South:
        return CursorIcon::ResizeVertical;
    case ResizeDirection::NorthEast:
    case ResizeDirection::SouthWest:
        return CursorIcon::ResizeNeSw;
    case ResizeDirection::NorthWest:
    case ResizeDirection::SouthEast:
        break;
    }
    return CursorIcon::ResizeNwSe;
}

// Shows the resize cursor while the pointer hovers over a grip and hands the resize to the native
// window on a press.
void handle_window_edge_resize(Context& ctx) {
    const WindowInputState state = window_input_state(ctx);
    if (state.maximized || state.fullscreen || !state.pointer)
        return;
    const Vec2 p = *state.pointer;
    // A drag already under way keeps its cursor when it crosses an edge; a fresh press still goes
    // on.
    if (!state.primary_pressed && ctx.is_dragging())
        return;
    // The controls sit close to the window's edge and win over the grips where both overlap.
    if (const std::optional<Rect> r = window_controls_rect(ctx))
        if (p.x >= r->min.x && p.x <= r->max.x && p.y >= r->min.y && p.y <= r->max.y)
            return;
    const std::optional<ResizeDirection> direction = resize_grip_at(ctx.input().screen_rect(), p);
    if (!direction)
        return;
    ctx.set_cursor(resize_cursor(*direction));
    if (!state.primary_pressed)
        return;
    // A frame that runs twice (a discarded pass) still sends one command for its press.
    ResizeSent& sent = ctx.data().get_temp_or_insert(Id::make("rudez-resize-sent"), ResizeSent{});
    if (sent.frame == ctx.frame_number())
        return;
    // `sent` is a reference, so this updates the stored record before the command goes out.
    sent.frame = ctx.frame_number();
    // The same press may have begun a drag inside the program, which must end before the window
    // manager takes the pointer over.
    ctx.stop_dragging();
    if (NativeWindow* window = ctx.window())
        window->begin_resize(*direction);
}

// Weakens a premultiplied colour to 55 % of its alpha while keeping its hue. For {64, 0, 0, 128}
// the straight red is 64 * 255 / 128 = 127.5, rounded to 128, and the new alpha is 70. A fully
// transparent colour gives nothing, which also avoids dividing by zero.
std::optional<Color32> soft_shadow_colour(Color32 colour) noexcept {
    if (colour.a == 0)
        return std::nullopt;
    std::uint8_t r = colour.r, g = colour.g, b = colour.b;
    if (colour.a < 255) {
        auto straight = [a = colour.a](std::uint8_t c) {
            return static_cast<std::uint8_t>(std::clamp(c * 255.0 / a + 0.5, 0.0, 255.0));
        };
        r = straight(r);
        g = straight(g);
        b = straight(b);
    }
    const double scaled = std::clamp(std::round(colour.a * 0.55), 0.0, 255.0);
    const auto alpha = static_cast<std::uint8_t>(std::max(scaled, 1.0));
    if (alpha == 255)
        return Color32::opaque(r, g, b);
    return Color32::from_straight(r, g, b, alpha);
}

void paint_soft_shadow(const Painter& painter, Rect rect, CornerRadius radius, Color32 colour) {
    const std::optional<Color32> ink = soft_shadow_colour(colour);
    if (!ink || rect.width() <= 4.0f || rect.height() <= 3.0f)
        return;
    // The ends are pulled in by the corner radii, at least 2, so the straight line does not run
    // out over the rounding. A 100 wide rectangle with radii of 8 gets a line from 8 to 92.
    const float x0 = rect.min.x + std::max(static_cast<float>(radius[0]), 2.0f);
    const float x1 = rect.max.x - std::max(static_cast<float>(radius[1]), 2.0f);
    if (x1 - x0 <= 2.0f)
        return;
    painter.line({x0, rect.min.y + 1.0f}, {x1, rect.min.y + 1.0f}, 1.0f, *ink);
}

// Places the detail text first, at the right, and gives the status text what remains. The
// measurements go to `layout`, which may be null.
Response show_status_bar(Ui& ui, const StatusBarContent& content, StatusBarLayout* layout) {
    Context& ctx = ui.ctx();
    const Theme theme = theme_for_ui(ui);
    const WindowState state = viewport_window_state(ctx);
    // A window that fills the screen has square corners, so the bar must too.
    const float rounding = state.maximized || state.fullscreen ? 0.0f : 10.0f;

    const Rect area = ui.available_rect();
    const Rect panel{{area.min.x, area.max.y - status_bar_height}, area.max};
    const Response response = ui.interact(panel, content.id, Sense::hover());
    const Painter painter = ui.painter();
    painter.rect_filled_bottom_rounded(panel, rounding, theme.surface);

    // The contents sit inside the panel's margins (14 left, 12 right).
    const float left = panel.min.x + 14.0f;
    const float right = panel.max.x - 12.0f;
    const float top = panel.min.y;
    const float bottom = top + std::min(panel.height(), status_bar_height);
    const float cy = (top + bottom) * 0.5f;
    const Rect inner{{left, top}, {right, bottom}};

    StatusBarLayout placed;
    placed.panel = panel;
    const Rect visible = inner.intersect(ui.clip_rect());
    // Gates only the painting and the detail's response; the panel, the status text's response and
    // the layout are handled even when nothing can be seen.
    const bool shown = ui.is_visible() && visible.is_positive();

    // Detail text: monospace, never more than half the bar.
    const FontId detail_font{monospace_family, 11.0f};
    ImFont* detail_im = ctx.font_for(detail_font, content.detail_text);
    const float natural_detail = text_size(content.detail_text, detail_font.size, detail_im).x;
    const float avail = right - left;
    // With 400 available and a detail text 250 wide, w is 200 and the gap 8. After the 14 kept for
    // the dot, the status text gets 400 - 14 - 200 - 8 = 178. An empty detail takes no gap.
    const float w = std::min(std::max(avail, 0.0f) / 2.0f, std::max(natural_detail, 0.0f));
    const float gap = w > 0.0f ? std::min(avail - w, 8.0f) : 0.0f;
    placed.detail_width = w;
    placed.gap = gap;

    const float x0 = left + 14.0f;
    const float x1 = right - w - gap;
    const float a = std::max(x1 - x0, 0.0f);
    placed.status_width = a;

    const FontId status_font{proportional_family, 11.5f};
    ImFont* status_im = ctx.font_for(status_font, content.status_text);
    const float natural_status = text_size(content.status_text, status_font.size, status_im).x;
    std::string status;
    // In 4 units or less not even a shortened text is worth drawing, so `status` stays empty and
    // status_cut false.
    if (a > 4.0f) {
        status = elide_text(content.status_text, a, status_font.size, status_im);
        placed.status_cut = status.size() != content.status_text.size();
    }
    // The half unit of slack keeps rounding in the measured width from counting as a cut. The full
    // text is then offered while the pointer is anywhere over the bar.
    const bool cut = natural_status > a + 0.5f;
    const Response text_area = ui.interact(inner, content.id.with("status-text"), Sense::hover());
    ui.widget_info(text_area, WidgetKind::Label, content.status_text, std::nullopt, std::nullopt,
                   cut && response.hovered ? std::optional<std::string>(content.status_text)
                                           : std::nullopt);

    if (shown) {
        if (w > 0.0f) {
            const Rect detail_rect{{right - w, top}, {right, bottom}};
            const std::string detail =
                elide_text(content.detail_text, w, detail_font.size, detail_im);
            const float h = text_size(detail, detail_font.size, detail_im).y;
            painter.with_clip(detail_rect)
                .text({detail_rect.min.x, cy - h * 0.5f}, detail, detail_font.size, theme.muted,
                      detail_im);
            const Response detail_area =
                ui.interact(detail_rect, content.id.with("performance"), Sense::hover());
            ui.widget_info(detail_area, WidgetKind::Label, content.detail_text);
        }
        painter.circle_filled({left + 3.5f, cy}, 3.2f, theme.muted);
        if (!status.empty()) {
            const float h = text_size(status, status_font.size, status_im).y;
            painter.with_clip(Rect{{x0, top}, {x1, bottom}})
                .text({x0, cy - h * 0.5f}, status, status_font.size,
                      mix_colours(theme.text, theme.muted, 0.35f), status_im);
        }
    }
    // Drawn after the fill so that the border stays on top of it.
    painter.line(panel.min, {panel.max.x, panel.min.y}, 1.0f, theme.border);
    if (layout != nullptr)
        *layout = placed;
    return response;
}

// Tries a real window first. Without a host, or when the host declines, the content appears as a
// centred foreground layer inside the current window.
void show_second_window(Context& ctx, const SecondWindowOptions& options,
                        const std::function<void(Ui&)>& content) {
    if (WindowHost* host = ctx.window_host();
        host != nullptr && host->show_window(options, content))
        return;
    const Rect screen = ctx.input().screen_rect();
    constexpr float margin = 16.0f;
    // The lower limit of 1 keeps the bounds in order for std::clamp, whose result is undefined
    // when the upper one is smaller. On an 800 by 600 screen the room is 768 by 568, so a wish for
    // 1000 by 500 becomes 768 by 500, placed at (16, 50).
    const Vec2 room{std::max(screen.width() - 2.0f * margin, 1.0f),
                    std::max(screen.height() - 2.0f * margin, 1.0f)};
    const Vec2 size{std::clamp(options.inner_size.x, 1.0f, room.x),
                    std::clamp(options.inner_size.y, 1.0f, room.y)};
    const Vec2 pos{screen.min.x + (screen.width() - size.x) * 0.5f,
                   screen.min.y + (screen.height() - size.y) * 0.5f};
    ctx.show_layer({options.id, pos, size, LayerOptions::Order::Foreground}, content);
}

std::optional<Vec2> shell_monitor_size(Context& ctx) {
    if (const WindowHost* host = ctx.window_host())
        return host->monitor_size();
    return std::nullopt;
}

} // namespace rudez
