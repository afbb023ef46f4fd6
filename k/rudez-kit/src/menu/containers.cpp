#include "rudez/menu/containers.hpp"

#include <imgui.h>

#include <cmath>

namespace rudez {
namespace {

struct PopupMemory {
    std::optional<Id> open;
    std::uint64_t opened_pass = 0;
    std::uint64_t opened_frame = 0;
    std::uint64_t kept_pass = 0;
};

struct MenuState {
    std::optional<Id> open_item;
    std::uint64_t shown_pass = 0;
};

struct PopupFrameMemo {
    std::uint64_t last_frame = 0;
    std::optional<Rect> rect;
};

Id memory_id() {
    return Id::make("rudez-popup-memory");
}

Id state_id(Id menu) {
    return menu.with("menu_state");
}

PopupMemory& memory(Context& ctx) {
    return ctx.data().get_temp_or_insert<PopupMemory>(memory_id());
}

/// Lays out and paints one popup frame holding `content`; returns the frame's rectangle.
/// `place` turns the frame's last known size (zero before it was measured) into its top left.
Rect show_frame(Ui& owner, Id popup, const std::function<Vec2(Vec2)>& place,
                const Style& frame_style, const MenuConfig& config,
                std::shared_ptr<const Style> content_style,
                const std::function<void(Ui&)>& content) {
    Context& ctx = owner.ctx();
    auto& memo = ctx.data().get_temp_or_insert<PopupFrameMemo>(popup.with("rudez-menu-popup"));
    const bool sizing = memo.last_frame + 1 < ctx.frame_number();
    memo.last_frame = ctx.frame_number();
    if (sizing)
        ctx.request_discard("size the new popup");
    const Rect screen = ctx.input().screen_rect();
    const Vec2 pos = place(memo.rect ? memo.rect->size() : Vec2{});
    const float stroke = frame_style.visuals.window_stroke.width;
    const Margin& m = frame_style.spacing.menu_margin;
    const Vec2 lead{m.left + stroke, m.top + stroke};
    const Vec2 trail{m.right + stroke, m.bottom + stroke};
    const float width = content_style->spacing.menu_width;
    Rect frame;
    LayerOptions layer;
    layer.id = popup.with("rudez-layer");
    layer.pos = screen.min;
    layer.size = screen.size();
    layer.order = LayerOptions::Order::Menu;
    ctx.show_layer(layer, [&](Ui& area) {
        ImDrawList* list = area.draw_list();
        // The frame is painted under the content once the content's size is known.
        list->ChannelsSplit(2);
        list->ChannelsSetCurrent(1);
        const Vec2 inner = pos + lead;
        Ui ui(ctx, popup, {inner, {inner.x + width, std::max(inner.y, screen.max.y)}}, screen,
              content_style, list, &owner);
        if (sizing)
            ui.begin_sizing_pass();
        ui.set_tag<MenuConfig>(menu_config_tag, std::make_shared<const MenuConfig>(config));
        content(ui);
        frame = {pos, ui.min_rect().max + trail};
        list->ChannelsSetCurrent(0);
        if (!sizing) {
            const Painter p(list, screen, 1.0f);
            const Visuals& v = frame_style.visuals;
            paint_shadow(p, frame, v.menu_rounding, v.popup_shadow);
            p.rect_filled(frame, v.menu_rounding, v.window_fill);
            if (stroke > 0.0f)
                p.rect_stroke(frame.shrink(stroke * 0.5f - 0.5f), v.menu_rounding, stroke,
                              v.window_stroke.color);
        }
        list->ChannelsMerge();
    });
    memo.rect = frame;
    return frame;
}

/// Whether a ray from the pointer along its motion in this frame meets the rectangle.
bool moving_towards(Context& ctx, Vec2 from, Rect target) {
    if (pointer_rests(ctx))
        return false;
    const Vec2 d = ctx.pointer_delta();
    float t_min = 0.0f;
    float t_max = std::numeric_limits<float>::infinity();
    const float o[2] = {from.x, from.y};
    const float dir[2] = {d.x, d.y};
    const float lo[2] = {target.min.x, target.min.y};
    const float hi[2] = {target.max.x, target.max.y};
    for (int axis = 0; axis < 2; ++axis) {
        if (dir[axis] == 0.0f) {
            if (o[axis] < lo[axis] || o[axis] > hi[axis])
                return false;
            continue;
        }
        float t0 = (lo[axis] - o[axis]) / dir[axis];
        float t1 = (hi[axis] - o[axis]) / dir[axis];
        if (t0 > t1)
            std::swap(t0, t1);
        t_min = std::max(t_min, t0);
        t_max = std::min(t_max, t1);
        if (t_min > t_max)
            return false;
    }
    return true;
}

} // namespace

std::shared_ptr<const MenuConfig> find_menu_config(const Ui& ui) {
    return ui.find_tag<MenuConfig>(menu_config_tag);
}

bool is_inside_menu(const Ui& ui) {
    const auto config = find_menu_config(ui);
    return config != nullptr && !config->bar;
}

std::optional<Id> menu_root_id(const Ui& ui) {
    const auto config = find_menu_config(ui);
    if (config == nullptr || config->bar)
        return std::nullopt;
    return config->menu;
}

bool is_popup_open(Context& ctx, Id popup) {
    const PopupMemory& m = memory(ctx);
    return m.open == popup && m.kept_pass + 1 >= ctx.pass_number();
}

std::optional<Id> open_popup_id(Context& ctx) {
    const PopupMemory& m = memory(ctx);
    if (m.open && m.kept_pass + 1 >= ctx.pass_number())
        return m.open;
    return std::nullopt;
}

void open_popup(Context& ctx, Id popup) {
    PopupMemory& m = memory(ctx);
    if (m.open == popup && m.kept_pass + 1 >= ctx.pass_number())
        return;
    m.open = popup;
    m.opened_pass = ctx.pass_number();
    m.opened_frame = ctx.frame_number();
    m.kept_pass = ctx.pass_number();
}

void close_popup(Context& ctx, Id popup) {
    PopupMemory& m = memory(ctx);
    if (m.open == popup)
        m.open.reset();
}

void toggle_popup(Context& ctx, Id popup) {
    if (is_popup_open(ctx, popup))
        close_popup(ctx, popup);
    else
        open_popup(ctx, popup);
}

void keep_popup_open(Context& ctx, Id popup) {
    PopupMemory& m = memory(ctx);
    if (m.open == popup)
        m.kept_pass = ctx.pass_number();
}

std::uint64_t popup_opened_pass(Context& ctx) {
    return memory(ctx).opened_pass;
}

std::optional<Id> read_open_item(Context& ctx, Id menu) {
    const MenuState* s = ctx.data().get_temp<MenuState>(state_id(menu));
    const std::uint64_t pass = ctx.pass_number();
    if (s == nullptr || !s->open_item || s->shown_pass + 1 < pass)
        return std::nullopt;
    const MenuState* item = ctx.data().get_temp<MenuState>(state_id(*s->open_item));
    if (item == nullptr || item->shown_pass + 1 < pass)
        return std::nullopt;
    return s->open_item;
}

void set_open_item(Context& ctx, Id menu, Id item) {
    ctx.data().get_temp_or_insert<MenuState>(state_id(menu)).open_item = item;
    mark_menu_shown(ctx, item);
}

void clear_open_item(Context& ctx, Id menu) {
    if (MenuState* s = ctx.data().get_temp_mut<MenuState>(state_id(menu)))
        s->open_item.reset();
}

void mark_menu_shown(Context& ctx, Id menu) {
    ctx.data().get_temp_or_insert<MenuState>(state_id(menu)).shown_pass = ctx.pass_number();
}

MenuPopup menu_row_interaction(Ui& ui, const Response& heading, Id popup, CloseBehavior inherited) {
    MenuPopup out{popup, heading.rect, inherited};
    if (heading.clicked) {
        toggle_popup(ui.ctx(), popup);
        // The click that opened (or closed) it must not count as a click on the popup.
        out.close = CloseBehavior::IgnoreClicks;
    }
    return out;
}

bool show_root_popup(Ui& owner, const MenuPopup& popup, const MenuConfig& config,
                     std::shared_ptr<const Style> content_style,
                     const std::function<void(Ui&)>& content) {
    Context& ctx = owner.ctx();
    if (!is_popup_open(ctx, popup.popup))
        return false;
    keep_popup_open(ctx, popup.popup);
    mark_menu_shown(ctx, popup.popup);
    const Rect screen = ctx.input().screen_rect();
    const Rect anchor = popup.anchor;
    auto place = [&](Vec2 size) {
        Vec2 pos{anchor.min.x, anchor.max.y};
        // Moved back onto the screen when it does not fit below and right of its heading.
        if (pos.x + size.x > screen.max.x)
            pos.x = std::max(screen.min.x, screen.max.x - size.x);
        // Above the heading when it fits there: a popup over its own heading would take the
        // click meant to close it.
        if (pos.y + size.y > screen.max.y)
            pos.y = anchor.min.y - size.y >= screen.min.y
                        ? anchor.min.y - size.y
                        : std::max(screen.min.y, screen.max.y - size.y);
        return pos;
    };
    const Style frame_style = *content_style;
    const Rect frame = show_frame(owner, popup.popup, place, frame_style, config,
                                  std::move(content_style), content);
    if (owner.is_sizing_pass() || !is_popup_open(ctx, popup.popup))
        return true;
    PopupMemory& m = memory(ctx);
    if (ctx.input().key_pressed(Key::Escape)) {
        close_popup(ctx, popup.popup);
        return true;
    }
    // Clicks count from the pass after the popup opened; the opening click's own release, met
    // again by a rerun pass of the same frame, does not count either.
    const auto release = ctx.primary_release_pos();
    if (!release || ctx.pass_number() <= m.opened_pass || ctx.frame_number() <= m.opened_frame ||
        read_open_item(ctx, popup.popup))
        return true;
    switch (popup.close) {
    case CloseBehavior::CloseOnClick:
        close_popup(ctx, popup.popup);
        break;
    case CloseBehavior::CloseOnClickOutside:
        if (!frame.contains(*release))
            close_popup(ctx, popup.popup);
        break;
    case CloseBehavior::IgnoreClicks:
        break;
    }
    return true;
}

bool pointer_rests(const Context& ctx) {
    const Vec2 moved = ctx.pointer_delta();
    return moved.x == 0.0f && moved.y == 0.0f;
}

bool show_submenu(Ui& ui, const Response& row, Id submenu, const MenuConfig& config,
                  std::shared_ptr<const Style> content_style, SubmenuHold hold,
                  const std::function<void(Ui&)>& content) {
    Context& ctx = ui.ctx();
    const auto parent = menu_root_id(ui);
    if (!parent)
        return false;
    const Vec2 half_spacing = ui.style().spacing.item_spacing * 0.5f;
    const Rect hover_rect{row.rect.min - half_spacing, row.rect.max + half_spacing};
    const auto pointer = ctx.pointer_pos();
    const auto open_item = read_open_item(ctx, *parent);
    bool open = open_item == submenu;
    if (!ui.is_enabled()) {
        if (open)
            clear_open_item(ctx, *parent);
        return false;
    }
    if (!ui.is_sizing_pass()) {
        const bool row_hovered = pointer && hover_rect.contains(*pointer);
        if (!open && ((row_hovered && !open_item) || row.clicked)) {
            set_open_item(ctx, *parent, submenu);
            open = true;
        } else if (open && row.keyboard_activated) {
            clear_open_item(ctx, *parent);
            open = false;
        }
        if (open && pointer && !row_hovered && hold != SubmenuHold::Open) {
            const auto parent_rect = popup_rect(ctx, *parent);
            const auto own_rect = popup_rect(ctx, submenu);
            const bool over_parent = parent_rect && parent_rect->contains(*pointer);
            const bool over_own = own_rect && own_rect->contains(*pointer);
            if (over_parent && !over_own) {
                if (own_rect && moving_towards(ctx, *pointer, *own_rect)) {
                    ctx.request_repaint();
                } else {
                    clear_open_item(ctx, *parent);
                    open = false;
                }
            }
        }
    }
    if (!open || hold == SubmenuHold::Shut)
        return false;
    mark_menu_shown(ctx, submenu);
    const bool deepest = !read_open_item(ctx, submenu);

    // The frame's total margins come from the style of the menu that holds the row: the
    // submenu sits half its horizontal margins plus 2 to the right of the row, and its anchor
    // reaches half its vertical margins above the row, which puts its first row level with it.
    const Style& frame_style = ui.style();
    const float stroke = frame_style.visuals.window_stroke.width;
    const Margin& m = frame_style.spacing.menu_margin;
    const float gap = (m.left + m.right + 2.0f * stroke) * 0.5f + 2.0f;
    const float rise = (m.top + m.bottom + 2.0f * stroke) * 0.5f;
    const Rect screen = ctx.input().screen_rect();
    auto place = [&](Vec2 size) {
        Vec2 pos{row.rect.max.x + gap, row.rect.min.y - rise};
        if (pos.x + size.x > screen.max.x)
            pos.x = std::max(screen.min.x, row.rect.min.x - gap - size.x);
        if (pos.y + size.y > screen.max.y)
            pos.y = std::max(screen.min.y, screen.max.y - size.y);
        return pos;
    };
    const Rect frame =
        show_frame(ui, submenu, place, frame_style, config, std::move(content_style), content);

    // As for the root popup, clicks count from the pass after the root popup opened: a popup
    // moved up to fit the screen can open a submenu under the pointer that opened it, and that
    // click's release, met again by a rerun pass of the same frame, must not close the chain.
    const PopupMemory& memo = memory(ctx);
    const auto release = ctx.primary_release_pos();
    if (!release || !deepest || ui.is_sizing_pass() || read_open_item(ctx, *parent) != submenu ||
        ctx.pass_number() <= memo.opened_pass || ctx.frame_number() <= memo.opened_frame)
        return true;
    const auto parent_rect = popup_rect(ctx, *parent);
    const bool in_parent = parent_rect && parent_rect->contains(*release);
    const bool in_own = frame.contains(*release);
    const bool outside = !in_own && !in_parent;
    const bool inside = in_own && !row.rect.contains(*release);
    if ((config.close == CloseBehavior::CloseOnClick && (outside || inside)) ||
        (config.close == CloseBehavior::CloseOnClickOutside && outside))
        close_menu(ui);
    return true;
}

void close_menu(Ui& ui) {
    // Closing the root popup is enough: the open items of its menus are forgotten once those
    // menus are not shown in a pass.
    memory(ui.ctx()).open.reset();
}

std::optional<Rect> popup_rect(Context& ctx, Id popup) {
    const auto* memo = ctx.data().get_temp<PopupFrameMemo>(popup.with("rudez-menu-popup"));
    if (memo == nullptr)
        return std::nullopt;
    return memo->rect;
}

void paint_shadow(const Painter& painter, Rect rect, float rounding, const Shadow& shadow) {
    if (shadow.color.a == 0 || !painter.is_visible())
        return;
    const Rect base{rect.min + shadow.offset - Vec2{shadow.spread, shadow.spread},
                    rect.max + shadow.offset + Vec2{shadow.spread, shadow.spread}};
    if (!(shadow.blur > 0.0f)) {
        painter.rect_filled(base, rounding, shadow.color);
        return;
    }
    // Nested layers, each a step of the blur wider, sum to a linear fade across the blur
    // width: each adds 1/n of the alpha, so the centre reaches the full colour.
    constexpr int steps = 12;
    const float share = 1.0f / static_cast<float>(steps);
    for (int i = 0; i < steps; ++i) {
        const float grow =
            shadow.blur * 0.5f - shadow.blur * (static_cast<float>(i) + 0.5f) * share;
        const Rect r = base.shrink(-grow);
        if (!r.is_positive())
            continue;
        painter.rect_filled(r, std::max(0.0f, rounding + grow), scale(shadow.color, share));
    }
}

} // namespace rudez
