/*
 * Draws the player for one frame and deals with the action that comes out of it. show_player lays
 * out the toolbar and the guide, turns the controller into a read-only PlayerView, and lets the
 * body draw from that view and the edit state. The resulting action is then either applied here
 * through ContextActionHost or returned for the caller to carry out. Actions may also be queued on
 * the controller, and a queued one goes ahead of the body's.
 */
#include "player_shell/player.hpp"

#include <array>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "player_kit/texts.hpp"
#include "player_shell/actions.hpp"
#include "player_shell/appearance.hpp"
#include "player_shell/toolbar.hpp"
#include "rudez/language.hpp"
#include "rudez/theme.hpp"
#include "rudez/ui/fonts.hpp"
#include "rudez/ui/line_break.hpp"

namespace player_shell {

namespace {

using player_kit::UiAction;
using player_kit::UiCode;

constexpr float toolbar_panel_height = 28.0f;
constexpr float guide_width = 340.0f;
constexpr float guide_margin = 14.0f;
constexpr float guide_heading = 16.0f; // points
constexpr float guide_body = 13.0f;

// Kept in the context's temporary data between frames, so the guide's frame can be painted before
// its content is laid out.
struct GuideHeight {
    float value = 300.0f; // until the content has been measured once
};

/// Text wrapped to `width`, one label per line. Each line is allocated at its real extent, so
/// a line that did not fit would show in the label's rectangle.
void guide_text(rudez::Ui& ui, std::string_view text, rudez::Color32 colour, float size,
                float width) {
    const rudez::FontId font{rudez::proportional_family, size};
    ImFont* im = ui.ctx().font_for(font, text);
    // Grows to enclose the lines, so that the whole text is reported as one label rather than one
    // per line.
    std::optional<rudez::Rect> used;
    for (std::string_view line : rudez::wrap_text(text, width, size, im)) {
        const rudez::Vec2 extent = rudez::text_size(line, size, im);
        const rudez::Rect r = ui.allocate_space(extent);
        // Space is allocated even when nothing is painted, so the measured height does not depend
        // on visibility.
        if (ui.is_visible())
            ui.painter().text(r.min, line, size, colour, im);
        used = used ? rudez::Rect{{std::min(used->min.x, r.min.x), std::min(used->min.y, r.min.y)},
                                  {std::max(used->max.x, r.max.x), std::max(used->max.y, r.max.y)}}
                    : r;
    }
    const rudez::Response whole = ui.interact(*used, ui.next_auto_id(), rudez::Sense::hover());
    ui.widget_info(whole, rudez::WidgetKind::Label, std::string(text));
}

// Both fields are catalogue keys that are translated while drawing, not texts to show.
struct GuideEntry {
    const char* title;
    const char* text;
};
constexpr std::array<GuideEntry, 5> guide_entries{{
    {"chords", "hint"},
    {"manual", "press"},
    {"expression", "guidePad"},
    {"take", "choose"},
    {"compare", "guideAB"},
}};

/// The frame's action once the body has run: the queued one wins, a dropped pass has none.
UiAction choose_frame_action(PlayerController& c, const rudez::Context& ctx,
                             const UiAction& body_action) {
    // This check comes first so that a queued action is not used up by a discarded pass and is
    // still there for the pass that is kept.
    if (ctx.will_discard())
        return UiAction{};
    // Taking the action also clears it, so it runs once. The body's action for this frame is
    // dropped.
    if (c.queued_action.code != UiCode::None)
        return std::exchange(c.queued_action, UiAction{});
    return body_action;
}

} // namespace

bool ContextActionHost::pointer_held() const {
    return ctx_.button_down(rudez::PointerButton::Primary);
}

void ContextActionHost::set_language(std::uint8_t language) {
    // The range is checked before the cast, so a number with no matching language changes nothing.
    if (language < rudez::language_count)
        rudez::set_language(ctx_, static_cast<rudez::LanguageCode>(language));
}

bool ContextActionHost::dark_style() const {
    return rudez::theme_for_context(ctx_).dark;
}

void ContextActionHost::apply_appearance(bool dark) {
    // The namespace is needed: the bare name would find this member first and hide the free
    // function.
    player_shell::apply_appearance(ctx_, dark);
}

void ContextActionHost::request_repaint() {
    ctx_.request_repaint();
}

// Gathers what the body needs into one value, so that drawing does not reach into the controller.
// Absent parts get neutral values: no output level gives a peak of 0 and not playing, no runtime
// gives position 0, and a tempo of 0 leaves host_tempo empty.
player_kit::PlayerView build_player_view(const PlayerController& c, rudez::Context& ctx) {
    player_kit::PlayerView view;
    const player::OutputLevel* level = c.output_level.get();
    const float tempo = level != nullptr ? level->host_tempo_bpm() : 0.0f;
    if (tempo > 0.0f)
        view.host_tempo = tempo;
    view.defaults = player::bass_profile();
    view.app = c.app;
    view.catalogue = player_kit::app_catalogue(rudez::active_language(ctx));
    view.score = c.session.score();
    const auto& runtime = c.session.runtime();
    view.position = runtime && runtime->status ? runtime->status->play_position() : 0.0;
    view.slot = c.slot_status;
    view.output_routes = c.output_routes;
    view.peak = level != nullptr ? level->peak_level() : 0.0f;
    view.playing = level != nullptr && level->is_playing();
    view.busy = c.session.pending() || c.file_job.has_value();
    view.host_mode = c.host_mode;
    view.follow_host = c.follow_host && c.follow_host->load() != 0;
    view.audio_unavailable = c.audio_unavailable;
    view.dark = rudez::theme_for_context(ctx).dark;
    // Chosen last because it depends on the slot, busy, audio and playing fields set above.
    view.status_key = player_kit::choose_status_key(view.slot, c.status_key, view.busy,
                                                    view.audio_unavailable, view.playing);
    return view;
}

void show_guide_window(PlayerController& c, rudez::Ui& ui) {
    if (!c.guide_open)
        return;
    rudez::Context& ctx = ui.ctx();
    const rudez::Catalogue catalogue = player_kit::app_catalogue(rudez::active_language(ctx));
    const rudez::Theme theme = rudez::theme_for_ui(ui);
    const rudez::Id id = rudez::Id::make("ostel-guide");
    // The frame is painted before the content, at the height the content took last frame.
    GuideHeight& height = ctx.data().get_temp_or_insert<GuideHeight>(id.with("height"));
    rudez::LayerOptions options;
    options.id = id;
    options.pos = {ui.max_rect().min.x + 48.0f, ui.max_rect().min.y + 72.0f};
    options.size = rudez::Vec2{guide_width, height.value};
    options.order = rudez::LayerOptions::Order::Foreground;
    bool close = false;
    ctx.show_layer(options, [&](rudez::Ui& window) {
        const rudez::Rect frame = window.max_rect();
        window.painter().rect_filled(frame, 8.0f, theme.raised);
        window.painter().rect_stroke(frame, 8.0f, 1.0f, theme.border);
        rudez::UiOptions inner_options;
        inner_options.max_rect = frame.shrink(guide_margin);
        // The content may run past the frame's bottom, so its full height can be measured even
        // while the frame is still too short.
        inner_options.max_rect->max.y = std::numeric_limits<float>::max();
        rudez::Ui inner = window.child(inner_options);
        rudez::UiOptions row;
        row.layout = rudez::Layout::LeftToRight;
        inner.scope(row, [&](rudez::Ui& title) {
            // The title wraps at 340 - 28 - 32 = 280, which leaves 32 of the 312 inside the
            // margins for the close button.
            guide_text(title, rudez::translate(catalogue, "guide"), theme.text, guide_heading,
                       guide_width - 2.0f * guide_margin - 32.0f);
            close = title.button("\u00d7").clicked;
        });
        guide_text(inner, c.app.product_name, theme.text, guide_heading, inner.max_rect().width());
        for (const GuideEntry& entry : guide_entries) {
            inner.allocate_space({0.0f, 8.0f});
            guide_text(inner, rudez::translate(catalogue, entry.title), theme.text, guide_body,
                       inner.max_rect().width());
            guide_text(inner, rudez::translate(catalogue, entry.text), theme.muted, guide_body,
                       inner.max_rect().width());
        }
        // Measured from the top of the frame to the end of the content plus the lower margin: a
        // top of 72 and an end of 400 give 342 for the next frame. This corrects the starting
        // value of 300 after one frame.
        height.value = inner.min_rect().max.y - frame.min.y + guide_margin;
        window.end_child(inner);
    });
    if (close)
        c.guide_open = false;
}

// Returns an action that the caller must carry out, or an empty one if there is none or it was
// applied here. When applied is given, it receives the code of an action applied here and stays
// None for a returned one.
UiAction show_player(PlayerController& c, rudez::Ui& ui, const player_kit::PlayerBody& body,
                     UiCode* applied) {
    if (applied != nullptr)
        *applied = UiCode::None;
    rudez::Context& ctx = ui.ctx();
    rudez::Rect area = ui.available_rect();
    if (c.host_mode) {
        rudez::UiOptions panel;
        panel.id_salt = "instrument-menus";
        panel.layout = rudez::Layout::LeftToRight;
        panel.max_rect = rudez::Rect{area.min, {area.max.x, area.min.y + toolbar_panel_height}};
        ui.scope(panel, [&](rudez::Ui& toolbar) { show_title_toolbar(c, toolbar); });
        // The limit keeps the area from turning inside out when the window is shorter than the
        // toolbar.
        area.min.y = std::min(area.max.y, area.min.y + toolbar_panel_height);
    }
    show_guide_window(c, ui);
    const player_kit::PlayerView view = build_player_view(c, ctx);
    rudez::UiOptions options;
    options.max_rect = area;
    // A parked document waits for the answer to its own session request, so the controls are
    // locked until then.
    options.disabled = c.pending_document.has_value();
    const UiAction body_action = ui.scope(options, [&](rudez::Ui& region) {
        return player_kit::show_status_and_body(c.body_action, region, view, c.edit, body);
    });
    UiAction action = choose_frame_action(c, ctx, body_action);
    // Actions are dropped while a document is parked, including a queued one, which
    // choose_frame_action has already removed.
    if (action.code == UiCode::None || c.pending_document)
        return UiAction{};
    switch (action.code) {
    case UiCode::Reconnect:
    case UiCode::OutputRoute:
    case UiCode::PluginChoice:
        return action;
    case UiCode::Save:
    case UiCode::ExportWav:
        // With an insert slot present, saving and WAV export are left to the caller; without one
        // they are applied here like the remaining actions.
        if (c.slot_status)
            return action;
        break;
    default:
        break;
    }
    ContextActionHost host(ctx);
    apply_ui_action(c, host, action);
    if (applied != nullptr)
        *applied = action.code;
    return UiAction{};
}

} // namespace player_shell
