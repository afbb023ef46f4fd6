/*
 * Places widgets one after another along the layout direction. A widget measures its text, takes
 * space at the cursor, gets a Response from the Context, paints through painter() and then files a
 * record. A child starts from the parent's free space or a given rectangle, and the parent makes
 * room for it when end_child is called. Parent and child share one style until style_mut makes a
 * copy.
 */
#include "rudez/ui/ui.hpp"

#include "rudez/ui/context.hpp"

#include <algorithm>

namespace rudez {
namespace {

// An unknown name yields a default FontId. The override replaces the family alone; the size still
// comes from the text style.
FontId text_style_font(const Style& style, const char* name) {
    auto it = style.text_styles.find(name);
    if (it == style.text_styles.end())
        return FontId{};
    return FontId{style.override_font_family.value_or(it->second.family), it->second.size};
}

} // namespace

// min_rect_ starts empty at the top left corner and grows as space is taken. The context, parent
// and list are held as plain pointers, not owned.
Ui::Ui(Context& ctx, Id id, Rect max_rect, Rect clip_rect, std::shared_ptr<const Style> style,
       ImDrawList* list, const Ui* parent)
    : ctx_(&ctx), id_(id), parent_(parent), max_rect_(max_rect),
      clip_rect_(clip_rect), min_rect_{max_rect.min, max_rect.min}, cursor_(max_rect.min),
      style_(std::move(style)), list_(list) {}

Rect Ui::available_rect() const noexcept {
    return {cursor_, max_rect_.max};
}

// Widens but does not narrow: with max_rect_ 100 wide, asking for 150 widens it to 150, while 50
// leaves it at 100. The negated test also turns away NaN.
void Ui::set_min_width(float width) noexcept {
    if (!(width > 0.0f))
        return;
    max_rect_.max.x = std::max(max_rect_.max.x, max_rect_.min.x + width);
    min_rect_.max.x = std::max(min_rect_.max.x, min_rect_.min.x + width);
}

Style& Ui::style_mut() {
    // Copies when the style is not yet this Ui's own or when someone else, such as a child, holds
    // it too, so edits stay local. A reference from an earlier call may then point at the old
    // copy.
    if (!own_style_ || style_.use_count() > 1) {
        style_ = std::make_shared<Style>(*style_);
        own_style_ = true;
    }
    // Sound because the object was created as a non-const Style just above or in an earlier call.
    return const_cast<Style&>(*style_);
}

Ui Ui::child(const UiOptions& options) {
    const Id child_id = options.id                ? *options.id
                        : options.id_salt.empty() ? next_auto_id()
                                                  : id_.with(options.id_salt);
    Ui c(*ctx_, child_id, options.max_rect.value_or(available_rect()), clip_rect_, style_, list_,
         this);
    c.layout_ = options.layout.value_or(layout_);
    // Restrictions pass down: a child cannot re-enable or show what its parent disabled or hid,
    // and a sizing pass also makes it invisible.
    c.enabled_ = enabled_ && !options.disabled;
    c.sizing_pass_ = sizing_pass_ || options.sizing_pass;
    c.visible_ = visible_ && !options.invisible && !c.sizing_pass_;
    return c;
}

void Ui::end_child(const Ui& child) {
    const Rect used = child.min_rect();
    min_rect_ = min_rect_.union_with(used);
    const Vec2 spacing = style_->spacing.item_spacing;
    // The parent's layout decides the axis. The max keeps a child placed higher up from pulling
    // the cursor back: with the cursor at 40, a child ending at 20 leaves it at 40.
    if (layout_ == Layout::TopDown)
        cursor_.y = std::max(cursor_.y, used.max.y + spacing.y);
    else
        cursor_.x = std::max(cursor_.x, used.max.x + spacing.x);
}

// Spacing moves the cursor but not min_rect_: at y 10 with height 20 and spacing 4, min_rect_
// reaches 30 and the next item starts at 34.
Rect Ui::allocate_space(Vec2 size) {
    const Rect rect = Rect::from_min_size(cursor_, size);
    min_rect_ = min_rect_.union_with(rect);
    const Vec2 spacing = style_->spacing.item_spacing;
    if (layout_ == Layout::TopDown)
        cursor_.y = rect.max.y + spacing.y;
    else
        cursor_.x = rect.max.x + spacing.x;
    return rect;
}

Response Ui::allocate_response(Vec2 size, Sense sense, std::string_view id_salt) {
    const Id id = id_salt.empty() ? next_auto_id() : id_.with(id_salt);
    return interact(allocate_space(size), id, sense);
}

Response Ui::interact(Rect rect, Id id, Sense sense) {
    return ctx_->interact(*this, rect, id, sense);
}

void Ui::widget_info(const Response& response, WidgetKind kind, std::string label,
                     std::optional<bool> selected, std::optional<std::string> value,
                     std::optional<std::string> tooltip) {
    if (sizing_pass_)
        return;
    // Has to come before the record below, which moves the tooltip away.
    if (tooltip && response.hovered)
        ctx_->offer_tooltip(response, *tooltip);
    ctx_->add_widget_record({response.id, kind, std::move(label), response.rect, response.enabled,
                             response.has_focus, selected, std::move(value), std::move(tooltip)});
}

Painter Ui::painter() const noexcept {
    if (!visible_ || list_ == nullptr)
        return Painter();
    return Painter(list_, clip_rect_, enabled_ ? 1.0f : style_->visuals.disabled_alpha);
}

Response Ui::label(std::string_view text) {
    const FontId font = text_style_font(*style_, "body");
    ImFont* im_font = ctx_->font_for(font, text);
    const Response response =
        allocate_response(text_size(text, font.size, im_font), Sense::hover());
    const Visuals& v = style_->visuals;
    painter().text(response.rect.min, text, font.size,
                   v.override_text_color.value_or(v.widgets.noninteractive.fg_stroke.color),
                   im_font);
    widget_info(response, WidgetKind::Label, std::string(text));
    return response;
}

Response Ui::button(std::string_view text) {
    const FontId font = text_style_font(*style_, "button");
    ImFont* im_font = ctx_->font_for(font, text);
    const float size = font.size;
    const Spacing& spacing = style_->spacing;
    const Vec2 label = text_size(text, size, im_font);
    // The padded label or the minimum interactive size, whichever is larger on each axis.
    const Vec2 want{std::max(label.x + 2.0f * spacing.button_padding.x, spacing.interact_size.x),
                    std::max(label.y + 2.0f * spacing.button_padding.y, spacing.interact_size.y)};
    const Response response = allocate_response(want, Sense::clicks());
    const WidgetStates& w = style_->visuals.widgets;
    // Disabled is tested first, so such a button keeps the resting look, faded by painter().
    const WidgetVisuals& look = !response.enabled                      ? w.inactive
                                : response.pressed || response.dragged ? w.active
                                : response.hovered                     ? w.hovered
                                                                       : w.inactive;
    const Painter p = painter();
    // Shrinking by a negative amount enlarges the drawn body; the allocated rectangle stays the
    // same, so neighbours do not move.
    const Rect body = response.rect.shrink(-look.expansion);
    p.rect_filled(body, look.rounding, look.weak_bg_fill);
    p.rect_stroke(body, look.rounding, look.bg_stroke.width, look.bg_stroke.color);
    const Vec2 at = response.rect.center() - label * 0.5f;
    p.text(at, text, size, look.fg_stroke.color, im_font);
    widget_info(response, WidgetKind::Button, std::string(text));
    return response;
}

} // namespace rudez
