#pragma once
// A region of the interface: where widgets go (rect, clip, layout cursor), how they look (a
// shared Style) and what they inherit (enabled, invisible, sizing pass, tags). Regions nest;
// every Ui lives for the pass that builds it.

#include "rudez/ui/id.hpp"
#include "rudez/ui/painter.hpp"
#include "rudez/ui/response.hpp"
#include "rudez/ui/style.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

namespace rudez {

class Context;

enum class Layout : std::uint8_t { TopDown, LeftToRight };

struct UiOptions {
    std::string_view id_salt;     // the child's id is the parent's id with these bytes
    std::optional<Id> id;         // or exactly this id
    std::optional<Rect> max_rect; // absent: the rest of the parent's available rect
    std::optional<Layout> layout; // absent: the parent's
    bool disabled = false;        // widgets inside sense nothing and are drawn faded
    bool invisible = false;       // widgets are laid out and sense nothing, nothing is drawn
    bool sizing_pass = false;     // a pass that only measures: invisible as well
};

class Ui {
public:
    Ui(Context& ctx, Id id, Rect max_rect, Rect clip_rect, std::shared_ptr<const Style> style,
       ImDrawList* list, const Ui* parent);

    Context& ctx() const noexcept { return *ctx_; }
    Id id() const noexcept { return id_; }
    const Ui* parent() const noexcept { return parent_; }

    Rect max_rect() const noexcept { return max_rect_; }
    Rect clip_rect() const noexcept { return clip_rect_; }
    void set_clip_rect(Rect clip) noexcept { clip_rect_ = clip; }
    /// The part of the max rect not used yet by the layout.
    Rect available_rect() const noexcept;
    /// The union of everything allocated so far (its size is what a sizing pass measures).
    Rect min_rect() const noexcept { return min_rect_; }
    Vec2 cursor() const noexcept { return cursor_; }
    Layout layout() const noexcept { return layout_; }

    bool is_enabled() const noexcept { return enabled_; }
    bool is_visible() const noexcept { return visible_; }
    bool is_sizing_pass() const noexcept { return sizing_pass_; }
    void disable() noexcept { enabled_ = false; }
    /// Puts back an enabled state read earlier with is_enabled (a row drawn disabled for a
    /// moment restores its region afterwards).
    void set_enabled(bool enabled) noexcept { enabled_ = enabled; }
    /// Widens the region to at least `width` points: its max rect and what it counts as used.
    void set_min_width(float width) noexcept;
    void set_invisible() noexcept { visible_ = false; }
    /// Lays out without drawing or sensing, to measure.
    void begin_sizing_pass() noexcept {
        sizing_pass_ = true;
        visible_ = false;
    }

    const Style& style() const noexcept { return *style_; }
    const std::shared_ptr<const Style>& style_ptr() const noexcept { return style_; }
    void set_style(std::shared_ptr<const Style> style) noexcept { style_ = std::move(style); }
    /// This region's own copy of its style, made on first change.
    Style& style_mut();

    /// Attaches a tag seen by this region and every region nested in it.
    template <class T> void set_tag(std::string name, std::shared_ptr<const T> value) {
        tags_.push_back({std::move(name), typeid(T), std::move(value)});
    }
    /// The nearest tag of this name holding a T, walking up through the parents.
    template <class T> std::shared_ptr<const T> find_tag(std::string_view name) const {
        for (const Ui* ui = this; ui != nullptr; ui = ui->parent_)
            for (auto it = ui->tags_.rbegin(); it != ui->tags_.rend(); ++it)
                if (it->name == name && it->type == typeid(T))
                    return std::static_pointer_cast<const T>(it->value);
        return nullptr;
    }

    /// A nested region (its layout starts at this region's cursor unless given a rect). The
    /// parent allocates what the child used when `end_child` is called with it.
    Ui child(const UiOptions& options);
    void end_child(const Ui& child);
    /// Runs `content` in a child region, allocates what it used and returns what it returns.
    template <class F> decltype(auto) scope(const UiOptions& options, F&& content) {
        Ui inner = child(options);
        struct Finish {
            Ui& outer;
            Ui& inner;
            ~Finish() { outer.end_child(inner); }
        } finish{*this, inner};
        return std::forward<F>(content)(inner);
    }

    /// Takes space at the cursor and advances it by the size plus the item spacing.
    Rect allocate_space(Vec2 size);
    Response allocate_response(Vec2 size, Sense sense, std::string_view id_salt = {});
    /// Interaction of a widget with the given id over a rect of this region.
    Response interact(Rect rect, Id id, Sense sense);
    /// Records what the widget is for assistive technology and for tests.
    void widget_info(const Response& response, WidgetKind kind, std::string label,
                     std::optional<bool> selected = std::nullopt,
                     std::optional<std::string> value = std::nullopt,
                     std::optional<std::string> tooltip = std::nullopt);

    Painter painter() const noexcept;

    /// A next id for auto-numbered widgets of this region.
    Id next_auto_id() noexcept { return id_.with(static_cast<std::uint64_t>(++auto_id_count_)); }

    // Small widgets the kit's own tests and panels build on.
    Response label(std::string_view text);
    Response button(std::string_view text);

    ImDrawList* draw_list() const noexcept { return list_; }

private:
    struct Tag {
        std::string name;
        std::type_index type;
        std::shared_ptr<const void> value;
    };

    Context* ctx_;
    Id id_;
    const Ui* parent_;
    Rect max_rect_;
    Rect clip_rect_;
    Rect min_rect_;
    Vec2 cursor_;
    Layout layout_ = Layout::TopDown;
    bool enabled_ = true;
    bool visible_ = true;
    bool sizing_pass_ = false;
    bool own_style_ = false;
    std::shared_ptr<const Style> style_;
    std::vector<Tag> tags_;
    ImDrawList* list_;
    std::uint32_t auto_id_count_ = 0;
};

} // namespace rudez
