/*
 * Shows one page of a score and turns pointer input on it into beat selections. The panel function
 * picks the page, draws page arrows when the score runs past 16 beats, and derives the tick window
 * and playhead. It then either hands that window to show_chords_rhythm_view or draws its own piano
 * roll, depending on a note-detail flag in the context's temporary data. The page and the last
 * selection seen are kept there too, so they carry over between frames. The selection itself is
 * not changed here but sent back through action.
 */
#include "player_kit/panel/display.hpp"

#include "player_kit/panel/chords_rhythm.hpp"

#include <rudez/ui/context.hpp>
#include <rudez_studio/components/instrument/label_fonts.hpp>
#include <rudez_studio/components/instrument/materials.hpp>

#include <algorithm>
#include <cmath>

namespace player_kit {

using rudez::Color32;
using rudez::Rect;
using rudez::Vec2;
namespace studio = rudez_studio;

namespace {

// Wrapped in a struct so that a stored empty selection can be told from nothing stored yet;
// display_page treats the two differently.
struct PagingMemory {
    std::optional<player::Beats> selection;
};

Color32 weighted(Color32 c, float l) noexcept {
    const auto ch = [l](std::uint8_t v) {
        return static_cast<std::uint8_t>(
            std::clamp(std::round(static_cast<float>(v) * l), 0.0f, 255.0f));
    };
    return {ch(c.r), ch(c.g), ch(c.b), ch(255)};
}

} // namespace

// A started beat counts as whole: 1000 ticks at 480 to the quarter make 3 beats. The cap keeps the
// narrowing cast from wrapping, and a score of length 0 gives 0.
std::uint16_t total_beats(const player::PreparedScore& score) noexcept {
    const player::Tick tpq = std::max<player::Tick>(score.ticks_per_quarter, 1);
    const player::Tick beats = score.length / tpq + (score.length % tpq != 0);
    return static_cast<std::uint16_t>(std::min<player::Tick>(beats, 65535));
}

// Returns a half-open range in score beats, whichever way the drag went. On a page starting at
// beat 16 with 16 beats over 160 units from x0 = 0, a press at 35 dragged back to 12 gives cells 3
// and 1, so the range 17 to 20; a plain click gives one beat. n must not be 0, or the n - 1 below
// wraps around.
player::Beats dragged_beats(float press_x, float x, float x0, float width, std::uint16_t first,
                            std::uint16_t n) noexcept {
    const auto index = [&](float at) -> std::uint16_t {
        const float raw = std::floor((at - x0) / width * static_cast<float>(n));
        // A zero width gives an infinite or NaN value, which becomes cell 0. Clamping comes before
        // the cast because converting an out-of-range float to an integer is undefined.
        const float clamped = std::isfinite(raw) ? std::clamp(raw, 0.0f, 65535.0f) : 0.0f;
        return std::min(static_cast<std::uint16_t>(clamped), static_cast<std::uint16_t>(n - 1));
    };
    const std::uint16_t a = index(press_x), b = index(x);
    return {static_cast<std::uint16_t>(first + std::min(a, b)),
            static_cast<std::uint16_t>(first + std::max(a, b) + 1)};
}

rudez::Id note_detail_id(const rudez::Ui& ui, const PlayerView& view) {
    return ui.id().with("note-detail").with(view.app.product_name);
}

// Playback decides the page while it runs, wrapping the position at n: with 40 beats, position
// 41.5 is beat 1. When stopped, the stored page holds unless the selection differs from the
// remembered one. Playback leaves remembered alone, so a selection changed meanwhile still takes
// effect after stopping.
std::uint16_t display_page(std::optional<std::uint16_t> stored, std::uint16_t n, bool playing,
                           double position, bool pointer_down,
                           const std::optional<player::Beats>& selection,
                           std::optional<std::optional<player::Beats>>& remembered) noexcept {
    if (n < 17)
        return 0;
    const std::uint16_t last = static_cast<std::uint16_t>((n - 1) / beats_per_page);
    std::uint16_t page = std::min(stored.value_or(0), last);
    if (playing) {
        const double clamped = std::isfinite(position) ? std::clamp(position, 0.0, 65535.0) : 0.0;
        const auto beat = static_cast<std::uint32_t>(clamped) % n;
        page = static_cast<std::uint16_t>(beat / beats_per_page);
    } else if (!pointer_down) {
        // Reached only with the button up, so a drag in progress does not turn the page under the
        // pointer. Comparing with the remembered selection makes the jump happen once; after that
        // the arrows can leave the selection's page. A cleared selection is remembered without
        // moving the page.
        if (!remembered || *remembered != selection) {
            if (selection)
                page =
                    std::min(static_cast<std::uint16_t>(selection->first / beats_per_page), last);
            remembered = selection;
        }
    }
    return page;
}

// Takes the pitch range from the whole score, not the visible page, so the scale stays put when
// the page turns.
RollRows roll_rows(const player::PreparedScore& score, float ys, float y1) noexcept {
    RollRows rows;
    if (!score.notes.empty()) {
        rows.lowest = 127;
        rows.highest = 0;
        for (const player::ScoreNote& n : score.notes) {
            rows.lowest = std::min(rows.lowest, n.pitch);
            rows.highest = std::max(rows.highest, n.pitch);
        }
    }
    // At least 1, so a score with a single pitch does not divide by zero below. With 63 units of
    // usable height and pitches 40 to 61, one semitone takes 3.
    const float span = static_cast<float>(std::max(rows.highest - rows.lowest, 1));
    rows.row = (y1 - 2.0f - (ys + 3.0f) - 5.0f) / span;
    rows.top = ys + 3.0f + 2.5f;
    return rows;
}

float roll_opacity(std::uint8_t velocity) noexcept {
    return static_cast<float>(velocity) / 223.0f + 0.43f;
}

void show_display_panel(rudez::Ui& ui, Rect rect, const PlayerView& view,
                        const player::PreparedScore& score,
                        const std::optional<player::Beats>& selection, UiAction& action) {
    if (!studio::is_drawable(rect))
        return;
    rudez::Context& ctx = ui.ctx();
    const std::uint16_t n = total_beats(score);
    // The score's length is part of the key, so a score of another length does not pick up this
    // one's stored page.
    const rudez::Id roll = ui.id().with("roll").with(static_cast<std::uint64_t>(score.length));
    std::uint16_t page = 0;
    Rect area = rect;
    if (n >= 17) {
        const std::uint16_t last = static_cast<std::uint16_t>((n - 1) / beats_per_page);
        const std::uint16_t* stored = ctx.data().get_temp<std::uint16_t>(roll);
        auto* memory = ctx.data().get_temp_mut<PagingMemory>(roll.with("last-selection"));
        std::optional<std::optional<player::Beats>> remembered;
        if (memory != nullptr)
            remembered = memory->selection;
        page = display_page(stored ? std::optional(*stored) : std::nullopt, n, view.playing,
                            view.position, ctx.button_down(rudez::PointerButton::Primary),
                            selection, remembered);
        if (remembered)
            ctx.data().insert_temp(roll.with("last-selection"), PagingMemory{*remembered});
        const rudez::Painter p = ui.painter().with_clip(rect);
        for (const int direction : {-1, 1}) {
            const Rect button = direction < 0 ? Rect{rect.min, {rect.min.x + 22.0f, rect.max.y}}
                                              : Rect{{rect.max.x - 22.0f, rect.min.y}, rect.max};
            const int target = static_cast<int>(page) + direction;
            const bool enabled = !view.playing && target >= 0 && target <= static_cast<int>(last);
            rudez::Response r =
                ui.interact(button, roll.with(static_cast<std::uint64_t>(direction + 1)),
                            rudez::Sense::clicks());
            r.enabled = enabled;
            const Vec2 c = button.center();
            const auto d = static_cast<float>(direction);
            const Color32 colour = enabled ? colours::cream : Color32{0x3B, 0x37, 0x30, 0x3D};
            p.line({c.x - 4.0f * d, c.y - 7.0f}, {c.x + 4.0f * d, c.y}, 1.8f, colour);
            p.line({c.x - 4.0f * d, c.y + 7.0f}, {c.x + 4.0f * d, c.y}, 1.8f, colour);
            // Applied after display_page and stored below, so the new page is drawn in this frame
            // and read back in the next.
            if (enabled && r.clicked)
                page = static_cast<std::uint16_t>(target);
            ui.widget_info(r, rudez::WidgetKind::Button,
                           std::string(translate(view, direction < 0 ? "previous" : "next")));
        }
        ctx.data().insert_temp(roll, page);
        area = {{rect.min.x + 24.0f, rect.min.y}, {rect.max.x - 24.0f, rect.max.y}};
    }

    // The 16 here must match beats_per_page, by which display_page counts.
    const std::uint16_t first =
        static_cast<std::uint16_t>(std::min<std::uint32_t>(16u * page, 65535u));
    const std::uint16_t end = static_cast<std::uint16_t>(
        std::min<std::uint32_t>(std::min<std::uint32_t>(first + 16u, 65535u), n));
    if (first >= end)
        return;
    const player::Tick tpq = std::max<player::Tick>(score.ticks_per_quarter, 1);
    const player::Tick ws = static_cast<player::Tick>(first) * tpq;
    // The last page stops at the score's end, not at the end of its beat: 9000 ticks at 480 make
    // 19 beats, so page 1 runs from tick 7680 to 9000 rather than to 9120.
    const player::Tick we = std::min(score.length, static_cast<player::Tick>(end) * tpq);
    if (we <= ws)
        return;
    const double ticks = static_cast<double>(tpq) * view.position;
    // Negative and non-finite positions become 0, and the cap keeps the value below 2 to the power
    // 64 before the cast. The remainder below then wraps the playhead into the score.
    const player::Tick raw = std::isfinite(ticks) && ticks > 0.0
                                 ? static_cast<player::Tick>(std::min(ticks, 1.8e19))
                                 : 0;
    const player::Tick playhead = raw % std::max<player::Tick>(score.length, 1);
    const float x0 = area.min.x, x1 = area.max.x, y0 = area.min.y, y1 = area.max.y;
    const auto map = [&](player::Tick t) { return window_x(t, ws, we, x0, x1); };

    const rudez::Response grid =
        ui.interact(area, ui.id().with("beat-range"), rudez::Sense::click_and_drag());
    // Tested first, so a double click clears the selection even when the same frame also reports a
    // click.
    if (grid.long_pressed || grid.secondary_clicked || grid.double_clicked) {
        action = select_beats_action(std::nullopt);
    } else if (grid.pointer_pos && (grid.clicked || grid.dragged)) {
        const float from = grid.press_origin ? grid.press_origin->x : grid.pointer_pos->x;
        action = select_beats_action(
            dragged_beats(from, grid.pointer_pos->x, x0, x1 - x0, first, end - first));
    }
    if (grid.hovered)
        ctx.set_cursor(rudez::CursorIcon::Text);
    const std::string choose(translate(view, "choose"));
    ui.widget_info(grid, rudez::WidgetKind::Other, choose, std::nullopt, std::nullopt, choose);

    const bool detail = ctx.data().get_temp<bool>(note_detail_id(ui, view)) != nullptr &&
                        *ctx.data().get_temp<bool>(note_detail_id(ui, view));
    const rudez::Painter p = ui.painter().with_clip(area);
    if (!detail) {
        show_chords_rhythm_view(ui, {&score, area, ws, we, playhead, selection}, p, view);
        return;
    }
    const Color32 accent = accent_of(view);
    const float h = area.height();
    const float ys = y0 + std::clamp(0.38f * h, 18.0f, 27.0f);
    for (const player::ScoreChord& chord : score.chords) {
        if (!(chord.end > ws && chord.start < we))
            continue;
        const float left = map(chord.start) + 1.0f, right = map(chord.end) - 1.0f;
        const bool current = chord.start <= playhead && playhead < chord.end;
        if (current)
            p.rect_filled({{left, y0}, {right, ys}}, 1.0f, studio::fade(accent, 0.09f));
        p.line({left, ys}, {right, ys}, current ? 2.0f : 1.0f,
               current ? accent : Color32::hex(0x566669));
        studio::paint_fitted_label(ctx, p, {{left + 1.0f, y0 + 1.0f}, {right - 1.0f, ys - 1.0f}},
                                   chord.label, {"monospace", 16.0f},
                                   current ? accent : colours::cream);
    }
    // The overlap is tested in beats because map pins outside ticks to the edges and would leave
    // bars there.
    if (selection && selection->first < end && selection->end > first) {
        const float a = map(static_cast<player::Tick>(selection->first) * tpq);
        const float b = map(static_cast<player::Tick>(selection->end) * tpq);
        p.rect_filled({{a, y0}, {b, y1}}, 0.0f, studio::fade(colours::amber, 0.155f));
        for (const auto& [edge, inward] : {std::pair{a, 4.0f}, std::pair{b, -4.0f}}) {
            p.line({edge, y0}, {edge, y1}, 2.0f, colours::amber);
            p.rect_filled({{edge + inward - 4.0f, y0}, {edge + inward + 4.0f, y0 + 4.0f}}, 0.0f,
                          colours::amber);
        }
    }
    for (std::uint32_t b = first; b < end; ++b) {
        const float x = map(static_cast<player::Tick>(b) * tpq);
        p.line({x, ys + 3.0f}, {x, y1 - 2.0f}, 1.0f,
               b % 4 == 0 ? Color32::hex(0x5A6769) : Color32::hex(0x283537));
    }
    const RollRows rows = roll_rows(score, ys, y1);
    for (const player::ScoreNote& note : score.notes) {
        // Unlike window_notes, this keeps a note that began on an earlier page and still sounds;
        // map cuts it at the left edge.
        if (!(note.start < we && note.end > ws))
            continue;
        const float xs = map(note.start);
        const float xe = xs + std::max(map(note.end) - xs - 1.0f, 2.0f);
        const float yc = rows.centre(note.pitch);
        Color32 colour = note.take == 1 ? colours::mint : accent;
        if (view.playing && note.start <= playhead && playhead < note.end)
            colour = colours::amber;
        p.rect_filled({{xs, yc - 1.8f}, {xe, yc + 1.8f}}, 1.0f,
                      weighted(colour, roll_opacity(note.velocity)));
    }
    if (view.playing) {
        const float x = map(playhead);
        p.line({x, y0}, {x, y1}, 1.75f, colours::amber);
    }
}

} // namespace player_kit
