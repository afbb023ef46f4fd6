/*
 * Draws the title bar across the top of the root area and lets the user move or maximize the
 * window with it. show_title_bar paints the background, then splits the row: the brand at the
 * left, the toolbar in the width that remains, and the window controls in a fixed width at the
 * right. The shadow and the border line are painted after these. The function does not close the
 * window but returns the controls' result to its caller, and it copies the rectangles out when a
 * layout is passed.
 */
#include "player_shell/title_bar.hpp"

#include <algorithm>

#include "player_shell/toolbar.hpp"
#include "rudez/ui/fonts.hpp"

namespace player_shell {

namespace {

constexpr float margin_left = 14.0f;
constexpr float margin_right = 12.0f;
constexpr float margin_y = 9.0f;
constexpr float row_height = 26.0f; // 44 less the margins
constexpr float controls_width = 55.0f;
constexpr float corner = 10.0f;
constexpr float mark_size = 27.0f;

// Allocates a box as wide as the text and as tall as the row, and centres the text vertically in
// it: text 16 high in the 26 high row starts 5 below the top.
rudez::Response text_item(rudez::Ui& ui, std::string_view text, rudez::Color32 colour,
                          bool strong) {
    const rudez::FontId font{rudez::proportional_family, strong ? 14.0f : 12.0f};
    ImFont* im = ui.ctx().font_for(font, text);
    const rudez::Vec2 size = rudez::text_size(text, font.size, im);
    const rudez::Response r = ui.allocate_response({size.x, row_height}, rudez::Sense::hover());
    // Only the painting is skipped when nothing is visible; the space and the label are still
    // registered, so the layout stays the same.
    if (ui.is_visible())
        ui.painter().text({r.rect.min.x, r.rect.center().y - size.y * 0.5f}, text, font.size,
                          colour, im);
    ui.widget_info(r, rudez::WidgetKind::Label, std::string(text));
    return r;
}

} // namespace

// Red alone decides: from 128 up the highlight is the strong one with alpha 110, below that the
// faint one with alpha 14.
rudez::Color32 title_highlight(rudez::Color32 fill) noexcept {
    return fill.r >= 128 ? rudez::Color32{110, 110, 110, 110} : rudez::Color32{14, 14, 14, 14};
}

bool show_title_bar(rudez::Ui& root, const rudez::ShellMetrics& metrics,
                    const rudez::WindowControlLabels& labels, const Brand& brand,
                    PlayerController& controller, TitleBarLayout* layout) {
    rudez::Context& ctx = root.ctx();
    const rudez::Rect area = root.available_rect();
    const rudez::Rect panel{area.min, {area.max.x, area.min.y + title_bar_height}};
    const rudez::WindowState state = rudez::viewport_window_state(ctx);
    // A maximized or fullscreen window fills its area, where rounded corners would leave gaps.
    const float rounding = state.maximized || state.fullscreen ? 0.0f : corner;
    TitleBarLayout placed;
    placed.panel = panel;
    placed.rounding = rounding;

    const rudez::Painter painter = root.painter();
    painter.rect_filled(panel, rounding, metrics.background);
    if (rounding > 0.0f) // square bottom corners
        painter.rect_filled({{panel.min.x, panel.center().y}, panel.max}, 0.0f, metrics.background);

    rudez::UiOptions bar_options;
    bar_options.id = rudez::Id::make(title_bar_id);
    bar_options.max_rect = panel;
    bool close = false;
    root.scope(bar_options, [&](rudez::Ui& bar) {
        const rudez::Rect content{{panel.min.x + margin_left, panel.min.y + margin_y},
                                  {panel.max.x - margin_right, panel.max.y - margin_y}};
        bar.style_mut().spacing.interact_size.y = row_height;
        // Registered before the row, so everything drawn later lies above it.
        const rudez::Response drag =
            bar.interact(content, rudez::Id::make(title_drag_id), rudez::Sense::click_and_drag());
        rudez::set_window_drag_area(ctx, drag);
        if (rudez::NativeWindow* window = ctx.window()) {
            const bool maximized = window->is_maximized();
            // Tested before the drag, so a double click toggles the size and does not also start a
            // move.
            if (drag.double_clicked) {
                window->set_maximized(!maximized);
            } else if (drag.drag_started && ctx.button_down(rudez::PointerButton::Primary)) {
                // The toolkit's drag ends before the native move begins, so the two do not both
                // follow the pointer.
                ctx.stop_dragging();
                window->begin_drag_move();
            }
        }

        const float spacing = bar.style().spacing.item_spacing.x;
        // An 800 wide panel has 774 of content; with a spacing of 8 the row gets 774 - (8 + 55) =
        // 711. The lower bound keeps a very narrow window from giving a negative width.
        const float w = std::max(content.width() - (spacing + controls_width), 0.0f);
        const rudez::Rect row{content.min, {content.min.x + w, content.min.y + row_height}};
        placed.row = row;
        // The clip reaches a margin above and below the row, so the 27 high mark is not cut off at
        // the row's 26.
        const rudez::Rect clip = bar.clip_rect().intersect(
            {{row.min.x, row.min.y - margin_y}, {content.max.x, row.max.y + margin_y}});

        rudez::UiOptions brand_options;
        brand_options.id_salt = "brand";
        brand_options.max_rect = row;
        brand_options.layout = rudez::Layout::LeftToRight;
        rudez::Ui brand_ui = bar.child(brand_options);
        brand_ui.set_clip_rect(clip);
        // Both the pointer and the image behind it may be empty; the brand is then text alone.
        if (brand.mark && *brand.mark) {
            const rudez::Rect r = brand_ui.allocate_space({mark_size, mark_size});
            if (brand_ui.is_visible())
                brand_ui.painter().image(**brand.mark, r, {{0.0f, 0.0f}, {1.0f, 1.0f}},
                                         rudez::Color32{255, 255, 255, 255});
        }
        text_item(brand_ui, brand.product_name, metrics.text, true);
        text_item(brand_ui, brand.badge, metrics.weak_text, false);
        const rudez::Rect used = brand_ui.min_rect();
        placed.brand = used;

        const float used_w = std::min(w, std::max(used.width(), 0.0f));
        const float gap = used_w > 0.0f ? spacing : 0.0f;
        // With a row 711 wide and a brand of 150, the toolbar starts 150 + 8 = 158 into the row. A
        // brand of 705 would put it at 713, so it is held at 711 and the toolbar has no width
        // left.
        const float x2 = std::min(row.min.x + used_w + gap, row.min.x + w);
        rudez::UiOptions tool_options;
        tool_options.id_salt = "toolbar";
        tool_options.max_rect = rudez::Rect{{x2, row.min.y}, row.max};
        tool_options.layout = rudez::Layout::LeftToRight;
        rudez::Ui tools = bar.child(tool_options);
        rudez::Rect tool_clip = clip;
        // Clipping from the toolbar's own start keeps its widgets from painting over the brand.
        tool_clip.min.x = std::max(clip.min.x, x2);
        tools.set_clip_rect(tool_clip);
        placed.toolbar = tools.max_rect();
        show_title_toolbar(controller, tools);

        rudez::UiOptions controls_options;
        controls_options.id_salt = "window-controls";
        // The row was sized for this: 711 + 8 = 719, which leaves the 55 of controls_width up to
        // 774.
        controls_options.max_rect =
            rudez::Rect{{row.max.x + spacing, content.min.y}, {content.max.x, content.max.y}};
        controls_options.layout = rudez::Layout::LeftToRight;
        bar.scope(controls_options, [&](rudez::Ui& controls) {
            const rudez::NativeWindow* window = ctx.window();
            // Read again, since a double click above may just have changed it. Without a native
            // window the controls are drawn as focused and not maximized.
            const bool maximized = window != nullptr && window->is_maximized();
            const bool focused = window == nullptr || window->is_focused();
            close = rudez::show_window_controls(controls, metrics, maximized, focused, labels);
        });
    });

    // The two top corners follow the panel's rounding, the two bottom ones stay square like the
    // fill.
    const std::array<std::uint8_t, 4> radius{static_cast<std::uint8_t>(rounding),
                                             static_cast<std::uint8_t>(rounding), 0, 0};
    rudez::paint_soft_shadow(painter, panel, radius, title_highlight(metrics.background));
    painter.line({panel.min.x, panel.max.y}, panel.max, 1.0f, metrics.border);
    if (layout != nullptr)
        *layout = placed;
    return close;
}

} // namespace player_shell
