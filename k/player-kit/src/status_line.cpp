/*
 * Shows the status bar with the player's body above it and turns what the user does there into a
 * single action per frame. show_status_and_body is the outer layer: it draws the bar unless in
 * host mode, gives the body the remaining area, scrolling if that is too small, and passes the
 * result through a slot owned by the caller. The slot is needed because the interface may run a
 * frame in several passes, of which only the last one counts.
 */
#include "player_kit/status_line.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "rudez/shell/window_shell.hpp"

namespace player_kit {

namespace {

constexpr double count_limit = 4294967295.0; // the largest 32-bit count
constexpr float wheel_line = 40.0f;          // points the body scrolls per wheel step

/// trunc(clamp(value, 0, 2³² − 1)); NaN counts as 0.
std::uint64_t clamped_count(double value) noexcept {
    // Written as a negation so that NaN, for which every comparison is false, is caught too.
    if (!(value > 0.0))
        return 0;
    return static_cast<std::uint64_t>(std::min(value, count_limit));
}

/// Where a scrolling body stands, kept per region between frames.
struct ScrollOffset {
    rudez::Vec2 offset;
};

} // namespace

std::string status_text(const rudez::Catalogue& catalogue, bool audio_unavailable,
                        std::string_view status_key) {
    const std::string_view first = audio_unavailable ? "device" : "bass";
    const std::string_view second = audio_unavailable ? "retry" : status_key;
    return fmt::format("{}  \u00b7  {}", rudez::translate(catalogue, first),
                       rudez::translate(catalogue, second));
}

std::string position_text(const player::PreparedScore* score, double position) {
    if (score == nullptr)
        return {};
    // Four quarters make a bar and counting starts at 1, so position 9.5 gives 2.375, cut to 2,
    // and shows as bar 03.
    const std::uint64_t bar = clamped_count(position * 0.25) + 1;
    const double quarters =
        static_cast<double>(score->length) / static_cast<double>(score->ticks_per_quarter);
    // A bar that has begun counts in full: 17 quarters give 4.25 and so 5 bars. Should
    // ticks_per_quarter be 0, the quotient is infinite or NaN, which clamped_count turns into its
    // limit or 0.
    const std::uint64_t count = clamped_count(std::ceil(quarters * 0.25));
    return fmt::format("{:02}  /  {:02}", bar, count);
}

BodyLayout body_layout(rudez::Vec2 available, bool host_mode) noexcept {
    const float min_height = host_mode ? host_body_min_height : body_min_height;
    if (available.x >= body_min_width && available.y >= min_height)
        return {false, available};
    // Each axis grows only up to its own minimum, so a window that is merely too low keeps its
    // width if that already reaches body_scroll_width.
    return {true, {std::max(available.x, body_scroll_width), std::max(min_height, available.y)}};
}

// Hands out an action once per frame, in the final pass. If a click comes in pass 0 and that pass
// will be discarded, the slot holds it and None is returned; pass 1 reports None itself, but
// returns the stored click and empties the slot. A later action replaces an earlier one, and the
// first pass drops anything left from a previous frame.
UiAction take_final_pass_action(UiAction& slot, bool first_pass, bool will_discard,
                                const UiAction& action) noexcept {
    if (first_pass)
        slot = UiAction{};
    if (action.code != UiCode::None)
        slot = action;
    if (will_discard)
        return UiAction{};
    UiAction out = slot;
    slot = UiAction{};
    return out;
}

UiAction take_final_pass_action(UiAction& slot, const rudez::Context& ctx,
                                const UiAction& action) noexcept {
    return take_final_pass_action(slot, ctx.pass_index() == 0, ctx.will_discard(), action);
}

UiAction show_scrolling_body(rudez::Ui& ui, const PlayerView& view, EditState& edit,
                             const PlayerBody& body) {
    const rudez::Rect r = ui.available_rect();
    const BodyLayout layout = body_layout(r.size(), view.host_mode);
    if (!body)
        return UiAction{};
    if (!layout.scrolls) {
        rudez::UiOptions options;
        options.max_rect = r;
        return ui.scope(options, [&](rudez::Ui& inner) { return body(inner, view, edit); });
    }
    // A narrow or low window scrolls rather than squeezing the panels. The wheel moves the
    // content once per frame (not once per pass), over the body only.
    rudez::Context& ctx = ui.ctx();
    const rudez::Id scroll_id = ui.id().with("instrument-scroll");
    ScrollOffset& scroll = ctx.data().get_temp_or_insert<ScrollOffset>(scroll_id);
    // Not below zero, because std::clamp further down needs an upper bound no smaller than its
    // lower one.
    const rudez::Vec2 room{std::max(0.0f, layout.content_size.x - r.width()),
                           std::max(0.0f, layout.content_size.y - r.height())};
    const auto pointer = ctx.pointer_pos();
    if (ctx.pass_index() == 0 && pointer && r.contains(*pointer))
        for (const rudez::Event& event : ctx.input().events())
            if (const auto* wheel = std::get_if<rudez::WheelEvent>(&event)) {
                // Shift turns the wheel sideways, as in most desktop scroll areas.
                const rudez::Vec2 lines =
                    wheel->modifiers.shift ? rudez::Vec2{wheel->lines.y, 0.0f} : wheel->lines;
                scroll.offset.x -= lines.x * wheel_line;
                scroll.offset.y -= lines.y * wheel_line;
            }
    // Done in every pass, even without wheel events, since the window may have grown. With an
    // offset of 150 and room shrinking from 200 to 100, the offset falls to 100 and no empty strip
    // appears.
    scroll.offset.x = std::clamp(scroll.offset.x, 0.0f, room.x);
    scroll.offset.y = std::clamp(scroll.offset.y, 0.0f, room.y);
    rudez::UiOptions options;
    options.id_salt = "instrument-scroll";
    // The content keeps its full size and is moved up and left by the offset; the clip rectangle
    // set below confines it to the visible region.
    options.max_rect =
        rudez::Rect{r.min - scroll.offset, r.min - scroll.offset + layout.content_size};
    rudez::Ui area = ui.child(options);
    area.set_clip_rect(r);
    UiAction action = body(area, view, edit);
    ui.end_child(area);
    return action;
}

StatusLineResult show_status_line(rudez::Ui& ui, const PlayerView& view, EditState& edit,
                                  const PlayerBody& body) {
    rudez::Rect area = ui.available_rect();
    if (!view.host_mode) {
        const rudez::StatusBarContent content{
            rudez::Id::make(status_bar_id),
            status_text(view.catalogue, view.audio_unavailable, view.status_key),
            position_text(view.score.get(), view.position),
        };
        const rudez::Response bar = rudez::show_status_bar(ui, content);
        // Without audio the whole bar acts as a button for reconnecting.
        if (view.audio_unavailable) {
            const std::string retry{rudez::translate(view.catalogue, "retry")};
            const rudez::Response click =
                ui.interact(bar.rect, content.id.with("retry"), rudez::Sense::clicks());
            ui.widget_info(click, rudez::WidgetKind::Button, content.status_text, std::nullopt,
                           std::nullopt, click.hovered ? std::optional(retry) : std::nullopt);
            // Returns before the body is shown, so a click on the bar cannot be joined by an
            // action from the body in the same pass.
            if (click.clicked)
                return {true, UiAction{}};
        }
        // The maximum keeps the height from going negative when the area is lower than the bar.
        area.max.y = std::max(area.min.y, area.max.y - rudez::status_bar_height);
    }
    rudez::UiOptions options;
    options.max_rect = area;
    return {false, ui.scope(options, [&](rudez::Ui& inner) {
                return show_scrolling_body(inner, view, edit, body);
            })};
}

UiAction show_status_and_body(UiAction& slot, rudez::Ui& ui, const PlayerView& view,
                              EditState& edit, const PlayerBody& body) {
    const StatusLineResult r = show_status_line(ui, view, edit, body);
    // Reconnecting goes through the slot like any other action, so it too survives a discarded
    // pass and is reported once.
    const UiAction action = r.reconnect ? plain_action(UiCode::Reconnect) : r.action;
    return take_final_pass_action(slot, ui.ctx(), action);
}

} // namespace player_kit
