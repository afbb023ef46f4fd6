#include "player_kit/panel/chords_rhythm.hpp"

#include "player_kit/panel/tablature.hpp"

#include <rudez/ui/context.hpp>
#include <rudez_studio/components/instrument/label_fonts.hpp>
#include <rudez_studio/components/instrument/materials.hpp>

#include <algorithm>
#include <cmath>
#include <string>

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

std::span<const player::ScoreNote> window_notes(const player::PreparedScore& score, player::Tick ws,
                                                player::Tick we) noexcept {
    const auto by_start = [](const player::ScoreNote& n, player::Tick t) { return n.start < t; };
    const auto first = std::lower_bound(score.notes.begin(), score.notes.end(), ws, by_start);
    const auto last = std::lower_bound(first, score.notes.end(), we, by_start);
    return {first, last};
}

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

LaneDrawing show_chords_rhythm_view(rudez::Ui& ui, const WindowRecord& record,
                                    const rudez::Painter& painter, const PlayerView& view) {
    const Rect rect = record.rect;
    if (record.score == nullptr || !studio::is_drawable(rect) ||
        record.window_end <= record.window_start)
        return LaneDrawing::None;
    rudez::Context& ctx = ui.ctx();
    const player::PreparedScore& score = *record.score;
    const player::Tick ws = record.window_start, we = record.window_end;
    const float x0 = rect.min.x, y0 = rect.min.y, x1 = rect.max.x, y1 = rect.max.y;
    const auto map = [&](player::Tick t) { return window_x(t, ws, we, x0, x1); };
    const rudez::Painter p = painter.with_clip(rect);
    const float h = rect.height();
    const player::Tick tpq = std::max<player::Tick>(score.ticks_per_quarter, 1);

    p.rect_filled(rect, 1.0f, paper);
    const studio::GradientStop shade[] = {{0.0f, {0, 0, 0, 0x36}},
                                          {0.12f, Color32::transparent()},
                                          {0.6f, {0x25, 0x25, 0x25, 0x25}},
                                          {1.0f, {0, 0, 0, 0x16}}};
    studio::paint_gradient_rect(p, rect, false, shade);

    const float ys = chord_strip_bottom(y0, h);
    const float label_size = chord_label_size(h);
    const player::Tick at = record.playhead;
    for (const player::ScoreChord& chord : score.chords) {
        if (!(chord.end > ws && chord.start < we))
            continue;
        const float xs = map(chord.start), xe = map(chord.end);
        const bool current = chord.start <= at && at < chord.end;
        if (current) {
            p.rect_filled({{xs, y0}, {xe, y1}}, 0.0f, linear(0.588f, 0.392f, 0.168f, 0.65f));
            p.line({xs, y0 + 1.0f}, {xe, y0 + 1.0f}, 2.0f, red);
        }
        p.line({xs, y0 + 3.0f}, {xs, y1 - 3.0f}, 1.0f, rule);
        const float pad = std::min(0.08f * (xe - xs), 11.0f);
        const rudez::FontId font{"proportional", label_size};
        const float width =
            rudez::text_size(chord.label, label_size, ctx.font_for(font, chord.label)).x;
        studio::paint_fitted_label(
            ctx, p,
            {{xs + pad, y0 + 1.0f}, {std::min(xs + pad + width + 0.3f, xe - pad), ys - 1.0f}},
            chord.label, font, current ? red : ink);
    }
    const player::Tick beats = (we - ws + tpq - 1) / tpq;
    for (player::Tick k = 0; k < beats; ++k) {
        const float x = map(ws + k * tpq);
        p.line({x, y1 - 4.0f}, {x, y1}, 1.0f, rule);
    }
    if (record.selection) {
        const float a = map(static_cast<player::Tick>(record.selection->first) * tpq);
        const float b = map(static_cast<player::Tick>(record.selection->end) * tpq);
        if (b > a) {
            p.rect_filled({{a, y0}, {b, y1}}, 0.0f, linear(0.37f, 0.1355f, 0.0109f, 0.37f));
            for (const auto& [edge, inward] : {std::pair{a, 4.0f}, std::pair{b, -4.0f}}) {
                p.line({edge, y0}, {edge, y1}, 2.0f, red);
                p.rect_filled({{edge + inward - 4.0f, y0}, {edge + inward + 4.0f, y0 + 4.0f}}, 0.0f,
                              red);
            }
        }
    }
    if (view.playing) {
        const float x = map(at);
        p.line({x, ys}, {x, y1 - 2.0f}, 1.6f, red);
        const Vec2 tri[] = {{x - 4.0f, ys}, {x + 4.0f, ys}, {x, ys + 4.0f}};
        p.convex_filled(tri, red);
    }

    const float lane_bottom = y1 - 2.0f;
    const float lane_h = lane_bottom - ys;
    const auto notes = window_notes(score, ws, we);
    if (lane_h >= tablature_min_lane && !notes.empty()) {
        const LaneMetrics m = tablature_metrics(lane_h);
        const rudez::FontId mono{"monospace", m.font_size};
        ImFont* face = ctx.font_for(mono, "0123456789");
        const float digit = rudez::text_size("0", m.font_size, face).x;
        const auto placed = show_tablature(notes, x0, x1, map, digit);
        if (placed) {
            const float cy = (ys + lane_bottom) / 2.0f;
            for (int i = 0; i < 4; ++i) {
                const float y = std::round((1.5f - static_cast<float>(i)) * m.spacing + cy) + 0.5f;
                p.line({x0 + 3.0f, y}, {x1 - 3.0f, y}, 0.75f,
                       linear(0.1427f, 0.0918f, 0.0433f, 0.65f));
            }
            const player::ScoreChord* current_chord = nullptr;
            for (const player::ScoreChord& c : score.chords)
                if (c.start <= at && at < c.end)
                    current_chord = &c;
            for (std::size_t i = 0; i < notes.size(); ++i) {
                const player::ScoreNote& n = notes[i];
                const TabPlacement& t = (*placed)[i];
                const float y = (1.5f - static_cast<float>(n.lane)) * m.spacing + cy;
                const bool sounding = view.playing && n.start <= at && at < effective_end(n);
                Color32 text = n.velocity < 55 ? Color32::hex(0x7D573B) : ink;
                if (sounding) {
                    const float bh = m.font_size + 0.7f;
                    p.rect_filled({{t.centre - t.width / 2, y - bh / 2},
                                   {t.centre + t.width / 2, y + bh / 2}},
                                  4.0f, red);
                    text = Color32::hex(0xFFEFD0);
                } else {
                    const bool in_chord = view.playing && current_chord != nullptr &&
                                          current_chord->start <= n.start &&
                                          n.start < current_chord->end;
                    const float bh = m.spacing - 0.4f;
                    p.rect_filled({{t.centre - t.width / 2, y - bh / 2},
                                   {t.centre + t.width / 2, y + bh / 2}},
                                  0.0f, in_chord ? Color32::hex(0xF1DAB0) : Color32::hex(0xEEE4CC));
                }
                const std::string label = std::to_string(t.fret);
                const Vec2 size = rudez::text_size(label, m.font_size, face);
                p.text({t.centre - size.x / 2.0f, y - size.y / 2.0f}, label, m.font_size, text,
                       face);
            }
            return LaneDrawing::Tablature;
        }
    }

    // Rhythm notation.
    const float q = std::clamp(lane_h / 29.0f, 0.68f, 1.0f);
    const float beat = std::clamp(map(ws + tpq) - map(ws), 18.0f, 66.0f);
    const float offset = 0.19f * beat;
    const float xr = x1 - 7.5f;
    const auto x_of = [&](player::Tick t) { return std::min(map(t) + offset, xr); };
    const float threshold = std::max(0.13f * beat, 10.5f * q);
    const float v = std::min((ys + y1 - 2.0f) / 2.0f + 8.5f * q, lane_bottom - 5.85f * q);
    for (const RhythmCluster& c : rhythm_clusters(notes, we, x_of, threshold)) {
        const player::ScoreNote& rep = notes[c.loudest];
        const float x = x_of(notes[c.first].start);
        bool sounding = false, long_note = false;
        for (std::size_t k = c.first; k < c.first + c.count; ++k) {
            sounding = sounding || (notes[k].start <= at && at < notes[k].end);
            long_note = long_note || notes[k].end - notes[k].start >= tpq + tpq / 2;
        }
        Color32 colour = red;
        if (!(view.playing && sounding)) {
            const float l = static_cast<float>(rep.velocity) / 205.0f + 0.38f;
            colour = linear(0.0185f * l, 0.0242f * l, 0.0222f * l, l);
        }
        const float z =
            std::min((std::min(static_cast<float>(rep.velocity) / 127.0f, 1.0f) * 10.0f + 8.0f) * q,
                     v - ys - 1.0f);
        const float stem = x + 3.45f * q;
        p.line({stem, v - z}, {stem, v - 0.6f}, 1.3f, colour);
        const rudez::Vec2 radii{4.1f * q, 2.75f * q};
        std::vector<Vec2> ellipse;
        for (int k = 0; k < 20; ++k) {
            const float a = static_cast<float>(k) * 2.0f * 3.14159265f / 20.0f;
            ellipse.push_back({x + radii.x * std::cos(a), v + radii.y * std::sin(a)});
        }
        if (long_note)
            p.polyline(ellipse, true, 1.5f, colour);
        else
            p.convex_filled(ellipse, colour);
        if (stem + 5.0f < x1 && rep.end - rep.start < tpq / 2) {
            const Vec2 flag[] = {{stem, v - z},
                                 {stem + 3.0f * q, v - z + 2.7f * q},
                                 {stem + 4.0f * q, v - z + 5.5f * q}};
            p.polyline(flag, false, 1.65f, colour);
        }
        if (lane_h > 27.0f && rep.velocity > 103) {
            const Vec2 accent[] = {
                {x - 3.0f, ys + 0.5f}, {x + 3.0f, ys + 2.4f}, {x - 3.0f, ys + 4.3f}};
            p.polyline(accent, false, 1.3f, colour);
        }
    }
    return LaneDrawing::Rhythm;
}

} // namespace player_kit
