/*
 * Draws one window of a score as a paper sheet: chord names along the top and, below them, the
 * notes as fret numbers on four strings or as rhythm glyphs. The entry point at the end checks its
 * input, gathers the shared measurements into one Sheet, then paints from back to front: ground,
 * chords, beat ticks, selection, playhead, notes. Tablature is tried first, and the rhythm lane
 * takes over when it does not fit. Ticks become x positions through window_x, which pins those
 * outside the window to its edges, so chords and selections are cut off there.
 */
#include "player_kit/panel/chords_rhythm.hpp"

#include "player_kit/panel/tablature.hpp"

#include <rudez/ui/context.hpp>
#include <rudez_studio/components/instrument/label_fonts.hpp>
#include <rudez_studio/components/instrument/materials.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace player_kit {

using rudez::Color32;
using rudez::Rect;
using rudez::Vec2;
namespace studio = rudez_studio;

namespace {

constexpr Color32 paper = Color32::hex(0xEEE3C7);
constexpr Color32 ink = Color32::hex(0x252B29);
constexpr Color32 red = Color32::hex(0x9E321D);
constexpr Color32 rule = Color32::hex(0xA29474);

// A premultiplied colour from linear-light components.
Color32 linear(float r, float g, float b, float a) noexcept {
    // Applies the sRGB transfer curve to each colour channel: 0.588 encodes to about 0.791 and is
    // stored as 202. Alpha is coverage rather than light, so it is scaled without the curve.
    const auto to = [](float l) {
        const float c = l <= 0.0031308f ? l * 12.92f : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f;
        return static_cast<std::uint8_t>(std::clamp(std::round(c * 255.0f), 0.0f, 255.0f));
    };
    return {to(r), to(g), to(b),
            static_cast<std::uint8_t>(std::clamp(std::round(a * 255.0f), 0.0f, 255.0f))};
}

player::Tick effective_end(const player::ScoreNote& n) noexcept {
    return n.release && *n.release < n.end ? *n.release : n.end;
}

} // namespace

// Needs we > ws, since the window's length is the divisor and the clamp needs ordered bounds. With
// a window of 0 to 1920 ticks over x 10 to 202, tick 480 lands at 58 and tick 3000 at 202.
float window_x(player::Tick t, player::Tick ws, player::Tick we, float x0, float x1) noexcept {
    const player::Tick c = std::clamp(t, ws, we);
    return x0 + static_cast<float>(c - ws) * (x1 - x0) / static_cast<float>(we - ws);
}

float chord_strip_bottom(float y0, float h) noexcept {
    return y0 + std::clamp(0.37f * h, 21.0f, 30.0f);
}

float chord_label_size(float h) noexcept {
    return h < 52.0f ? 16.0f : 19.0f;
}

// Both searches rely on score.notes being sorted by start. The result is a view into the score, so
// it must not outlive it. It covers starts from ws up to but not including we; a note that began
// before ws is left out even if it still sounds.
std::span<const player::ScoreNote> window_notes(const player::PreparedScore& score, player::Tick ws,
                                                player::Tick we) noexcept {
    const auto by_start = [](const player::ScoreNote& n, player::Tick t) { return n.start < t; };
    const auto first = std::lower_bound(score.notes.begin(), score.notes.end(), ws, by_start);
    const auto last = std::lower_bound(first, score.notes.end(), we, by_start);
    return {first, last};
}

// Groups greedily from left to right. Distance is measured from the first note of a cluster, not
// from the previous note, so a run of close notes cannot chain into one wide cluster: at x 0, 6
// and 12 with a threshold of 10, the first two join and the third starts anew. Clusters hold
// indices into notes, so they are meaningful only with the same span.
std::vector<RhythmCluster> rhythm_clusters(std::span<const player::ScoreNote> notes,
                                           player::Tick we,
                                           const std::function<float(player::Tick)>& x_of,
                                           float threshold) {
    std::vector<RhythmCluster> out;
    for (std::size_t i = 0; i < notes.size();) {
        RhythmCluster c{i, 1, i};
        const float x = x_of(notes[i].start);
        std::size_t j = i + 1;
        while (j < notes.size() && notes[j].start < we && x_of(notes[j].start) - x < threshold) {
            // On equal velocity the later note becomes the loudest.
            if (notes[j].velocity >= notes[c.loudest].velocity)
                c.loudest = j;
            ++j;
        }
        c.count = j - i;
        out.push_back(c);
        i = j;
    }
    return out;
}

namespace {

// What every layer of one sheet shares: where it lies, the window of the take it shows and
// the playhead within it.
struct Sheet {
    rudez::Context& ctx;
    const player::PreparedScore& score;
    rudez::Painter p; // clipped to the sheet
    player::Tick ws, we, at, tpq;
    float x0, y0, x1, y1;
    float ys; // the chord strip's bottom
    bool playing;

    [[nodiscard]] float x(player::Tick t) const noexcept { return window_x(t, ws, we, x0, x1); }
};

void paint_sheet_ground(const rudez::Painter& p, Rect rect) {
    p.rect_filled(rect, 1.0f, paper);
    const studio::GradientStop shade[] = {{0.0f, {0, 0, 0, 0x36}},
                                          {0.12f, Color32::transparent()},
                                          {0.6f, {0x25, 0x25, 0x25, 0x25}},
                                          {1.0f, {0, 0, 0, 0x16}}};
    studio::paint_gradient_rect(p, rect, false, shade);
}

// The chords along the top, the one under the playhead marked; each label as wide as its
// text, within its chord.
void paint_chord_strip(const Sheet& s, float label_size) {
    for (const player::ScoreChord& chord : s.score.chords) {
        if (!(chord.end > s.ws && chord.start < s.we))
            continue;
        const float xs = s.x(chord.start), xe = s.x(chord.end);
        const bool current = chord.start <= s.at && s.at < chord.end;
        if (current) {
            s.p.rect_filled({{xs, s.y0}, {xe, s.y1}}, 0.0f, linear(0.588f, 0.392f, 0.168f, 0.65f));
            s.p.line({xs, s.y0 + 1.0f}, {xe, s.y0 + 1.0f}, 2.0f, red);
        }
        s.p.line({xs, s.y0 + 3.0f}, {xs, s.y1 - 3.0f}, 1.0f, rule);
        // The side padding is 8% of the chord's width up to 11: a chord 100 wide gets 8, one 200
        // wide gets 11. The label's box below ends at xe - pad at the latest, so it stays inside
        // the chord.
        const float pad = std::min(0.08f * (xe - xs), 11.0f);
        const rudez::FontId font{"proportional", label_size};
        const float width =
            rudez::text_size(chord.label, label_size, s.ctx.font_for(font, chord.label)).x;
        studio::paint_fitted_label(
            s.ctx, s.p,
            {{xs + pad, s.y0 + 1.0f}, {std::min(xs + pad + width + 0.3f, xe - pad), s.ys - 1.0f}},
            chord.label, font, current ? red : ink);
    }
}

void paint_beat_ticks(const Sheet& s) {
    // Rounds up, so a window ending in part of a beat still gets that beat's tick: 3600 ticks at
    // 480 to the quarter give 8. Counting starts at ws, which therefore has to fall on a beat.
    const player::Tick beats = (s.we - s.ws + s.tpq - 1) / s.tpq;
    for (player::Tick k = 0; k < beats; ++k) {
        const float x = s.x(s.ws + k * s.tpq);
        s.p.line({x, s.y1 - 4.0f}, {x, s.y1}, 1.0f, rule);
    }
}

// The selected beats shaded, each edge a red bar with a tab pointing inwards.
void paint_selection(const Sheet& s, const player::Beats& selection) {
    const float a = s.x(static_cast<player::Tick>(selection.first) * s.tpq);
    const float b = s.x(static_cast<player::Tick>(selection.end) * s.tpq);
    // A selection wholly outside the window has both ends pinned to the same edge, leaving no
    // width to draw.
    if (!(b > a))
        return;
    s.p.rect_filled({{a, s.y0}, {b, s.y1}}, 0.0f, linear(0.37f, 0.1355f, 0.0109f, 0.37f));
    for (const auto& [edge, inward] : {std::pair{a, 4.0f}, std::pair{b, -4.0f}}) {
        s.p.line({edge, s.y0}, {edge, s.y1}, 2.0f, red);
        s.p.rect_filled({{edge + inward - 4.0f, s.y0}, {edge + inward + 4.0f, s.y0 + 4.0f}}, 0.0f,
                        red);
    }
}

void paint_playhead(const Sheet& s) {
    const float x = s.x(s.at);
    s.p.line({x, s.ys}, {x, s.y1 - 2.0f}, 1.6f, red);
    const Vec2 tri[] = {{x - 4.0f, s.ys}, {x + 4.0f, s.ys}, {x, s.ys + 4.0f}};
    s.p.convex_filled(tri, red);
}

// The chord under the playhead, if any (the last one to hold it).
const player::ScoreChord* chord_at(const player::PreparedScore& score, player::Tick at) noexcept {
    const player::ScoreChord* found = nullptr;
    for (const player::ScoreChord& c : score.chords)
        if (c.start <= at && at < c.end)
            found = &c;
    return found;
}

// The bass part as fret numbers on four strings; false, drawing nothing, when a note cannot
// be placed there.
bool paint_tablature_lane(const Sheet& s, std::span<const player::ScoreNote> notes,
                          float lane_bottom) {
    const LaneMetrics m = tablature_metrics(lane_bottom - s.ys);
    const rudez::FontId mono{"monospace", m.font_size};
    ImFont* face = s.ctx.font_for(mono, "0123456789");
    const float digit = rudez::text_size("0", m.font_size, face).x;
    const auto placed = show_tablature(
        notes, s.x0, s.x1, [&](player::Tick t) { return s.x(t); }, digit);
    // This must be settled before the first stroke: the caller falls back to the rhythm lane on
    // the same sheet, and string lines already drawn would stay under it.
    if (!placed)
        return false;
    const float cy = (s.ys + lane_bottom) / 2.0f;
    for (int i = 0; i < 4; ++i) {
        // Lane 0 is the lowest string: with a spacing of 10 around cy 50 the strings fall at 65,
        // 55, 45 and 35. Rounding and adding a half then centres each thin line on a pixel row
        // when one unit is one pixel.
        const float y = std::round((1.5f - static_cast<float>(i)) * m.spacing + cy) + 0.5f;
        s.p.line({s.x0 + 3.0f, y}, {s.x1 - 3.0f, y}, 0.75f,
                 linear(0.1427f, 0.0918f, 0.0433f, 0.65f));
    }
    const player::ScoreChord* current_chord = chord_at(s.score, s.at);
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const player::ScoreNote& n = notes[i];
        const TabPlacement& t = (*placed)[i];
        const float y = (1.5f - static_cast<float>(n.lane)) * m.spacing + cy;
        // A sounding note sits in a red box; the other notes of the chord under the playhead
        // on warmer paper than the rest.
        const bool sounding = s.playing && n.start <= s.at && s.at < effective_end(n);
        Color32 text = n.velocity < 55 ? Color32::hex(0x7D573B) : ink;
        if (sounding) {
            const float bh = m.font_size + 0.7f;
            s.p.rect_filled(
                {{t.centre - t.width / 2, y - bh / 2}, {t.centre + t.width / 2, y + bh / 2}}, 4.0f,
                red);
            text = Color32::hex(0xFFEFD0);
        } else {
            const bool in_chord = s.playing && current_chord != nullptr &&
                                  current_chord->start <= n.start && n.start < current_chord->end;
            // Slightly less than the string spacing, so the patch hides the string behind the
            // number without touching the patches on neighbouring strings.
            const float bh = m.spacing - 0.4f;
            s.p.rect_filled(
                {{t.centre - t.width / 2, y - bh / 2}, {t.centre + t.width / 2, y + bh / 2}}, 0.0f,
                in_chord ? Color32::hex(0xF1DAB0) : Color32::hex(0xEEE4CC));
        }
        const std::string label = std::to_string(t.fret);
        const Vec2 size = rudez::text_size(label, m.font_size, face);
        s.p.text({t.centre - size.x / 2.0f, y - size.y / 2.0f}, label, m.font_size, text, face);
    }
    return true;
}

// Where the rhythm lane's glyphs sit and how big they are.
struct RhythmLane {
    float q;      // scale of every glyph
    float v;      // the note heads' centre line
    float lane_h; // the lane's height
    std::function<float(player::Tick)> x_of;
};

// One glyph: a head (hollow for a long note), a stem, a flag for a short one and an accent
// over a loud one; red while one of its notes sounds.
void paint_rhythm_cluster(const Sheet& s, const RhythmLane& lane,
                          std::span<const player::ScoreNote> notes, const RhythmCluster& c) {
    const float q = lane.q, v = lane.v;
    // Stem height, shade, flag and accent come from the loudest note alone, the position from the
    // first, and the red and the hollow head from any note in the cluster.
    const player::ScoreNote& rep = notes[c.loudest];
    const float x = lane.x_of(notes[c.first].start);
    bool sounding = false, long_note = false;
    for (std::size_t k = c.first; k < c.first + c.count; ++k) {
        sounding = sounding || (notes[k].start <= s.at && s.at < notes[k].end);
        long_note = long_note || notes[k].end - notes[k].start >= s.tpq + s.tpq / 2;
    }
    Color32 colour = red;
    if (!(s.playing && sounding)) {
        // Louder notes are more opaque: velocity 0 gives 0.38 and 127 very nearly 1. The colour
        // parts are multiplied by l as well because linear expects premultiplied values.
        const float l = static_cast<float>(rep.velocity) / 205.0f + 0.38f;
        colour = linear(0.0185f * l, 0.0242f * l, 0.0222f * l, l);
    }
    // The stem grows from 8q at velocity 0 to 18q at 127, so 64 gives about 13q. It is cut short
    // where needed so that its tip stays 1 below the chord strip.
    const float z =
        std::min((std::min(static_cast<float>(rep.velocity) / 127.0f, 1.0f) * 10.0f + 8.0f) * q,
                 v - s.ys - 1.0f);
    const float stem = x + 3.45f * q;
    s.p.line({stem, v - z}, {stem, v - 0.6f}, 1.3f, colour);
    const rudez::Vec2 radii{4.1f * q, 2.75f * q};
    std::vector<Vec2> ellipse;
    for (int k = 0; k < 20; ++k) {
        const float a = static_cast<float>(k) * 2.0f * 3.14159265f / 20.0f;
        ellipse.push_back({x + radii.x * std::cos(a), v + radii.y * std::sin(a)});
    }
    if (long_note)
        s.p.polyline(ellipse, true, 1.5f, colour);
    else
        s.p.convex_filled(ellipse, colour);
    // The flag needs 5 units free to the right of the stem and a note shorter than an eighth, that
    // is under 240 ticks at 480 to the quarter.
    if (stem + 5.0f < s.x1 && rep.end - rep.start < s.tpq / 2) {
        const Vec2 flag[] = {{stem, v - z},
                             {stem + 3.0f * q, v - z + 2.7f * q},
                             {stem + 4.0f * q, v - z + 5.5f * q}};
        s.p.polyline(flag, false, 1.65f, colour);
    }
    if (lane.lane_h > 27.0f && rep.velocity > 103) {
        const Vec2 accent[] = {
            {x - 3.0f, s.ys + 0.5f}, {x + 3.0f, s.ys + 2.4f}, {x - 3.0f, s.ys + 4.3f}};
        s.p.polyline(accent, false, 1.3f, colour);
    }
}

// The bass part as compact rhythm notation: notes too close to draw apart share a glyph, drawn
// for the loudest of them.
void paint_rhythm_lane(const Sheet& s, std::span<const player::ScoreNote> notes,
                       float lane_bottom) {
    const float lane_h = lane_bottom - s.ys;
    const float q = std::clamp(lane_h / 29.0f, 0.68f, 1.0f);
    const float beat = std::clamp(s.x(s.ws + s.tpq) - s.x(s.ws), 18.0f, 66.0f);
    const float offset = 0.19f * beat;
    const float xr = s.x1 - 7.5f;
    // Heads sit 8.5q below the middle of the lane to leave room for stems, but no closer than
    // 5.85q to its bottom: a lane 29 high gives q = 1 and heads 23 below the strip. The lambda
    // captures locals by reference, so lane must not leave this function. Past xr it returns the
    // same x, so notes crowded at the right edge fall into one cluster.
    const RhythmLane lane{q,
                          std::min((s.ys + s.y1 - 2.0f) / 2.0f + 8.5f * q, lane_bottom - 5.85f * q),
                          lane_h, [&](player::Tick t) { return std::min(s.x(t) + offset, xr); }};
    // A head is 8.2q wide, so the 10.5q minimum keeps neighbouring heads from overlapping.
    const float threshold = std::max(0.13f * beat, 10.5f * q);
    for (const RhythmCluster& c : rhythm_clusters(notes, s.we, lane.x_of, threshold))
        paint_rhythm_cluster(s, lane, notes, c);
}

} // namespace

LaneDrawing show_chords_rhythm_view(rudez::Ui& ui, const WindowRecord& record,
                                    const rudez::Painter& painter, const PlayerView& view) {
    const Rect rect = record.rect;
    // A window without length must be turned away here, because window_x divides by it.
    if (record.score == nullptr || !studio::is_drawable(rect) ||
        record.window_end <= record.window_start)
        return LaneDrawing::None;
    const player::PreparedScore& score = *record.score;
    const float h = rect.height();
    const Sheet s{ui.ctx(),
                  score,
                  painter.with_clip(rect),
                  record.window_start,
                  record.window_end,
                  record.playhead,
                  std::max<player::Tick>(score.ticks_per_quarter, 1),
                  rect.min.x,
                  rect.min.y,
                  rect.max.x,
                  rect.max.y,
                  chord_strip_bottom(rect.min.y, h),
                  view.playing};

    paint_sheet_ground(s.p, rect);
    paint_chord_strip(s, chord_label_size(h));
    paint_beat_ticks(s);
    if (record.selection)
        paint_selection(s, *record.selection);
    if (s.playing)
        paint_playhead(s);

    // The tablature where the lane has room for it and every note a place on it, else rhythm.
    const float lane_bottom = s.y1 - 2.0f;
    const auto notes = window_notes(score, s.ws, s.we);
    // Without notes the tablature is not tried; the rhythm lane then draws no glyphs, yet the
    // result is still Rhythm.
    if (lane_bottom - s.ys >= tablature_min_lane && !notes.empty() &&
        paint_tablature_lane(s, notes, lane_bottom))
        return LaneDrawing::Tablature;
    paint_rhythm_lane(s, notes, lane_bottom);
    return LaneDrawing::Rhythm;
}

} // namespace player_kit
