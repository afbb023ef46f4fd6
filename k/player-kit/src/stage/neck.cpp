/*
 * Lays out, hit-tests and paints the bass neck with its body, strings and note markers.
 * neck_geometry turns the rectangle and the score into one NeckGeometry, which painting and
 * hit-testing share, so a touch lands on the fret that is drawn there. Each frame paint_stage_neck
 * first resolves the pointer and the sounding notes into a NeckMoment, then paints from back to
 * front. It does so either directly or through two stored pictures with the moving parts drawn
 * between and over them. The pointer's hit is handed back through StageContact.
 */
#include "player_kit/stage/neck.hpp"

#include "player_kit/stage/finish.hpp"
#include "player_kit/stage/hardware.hpp"

#include <rudez/ui/picture.hpp>
#include <rudez_studio/components/instrument/label_fonts.hpp>
#include <rudez_studio/components/instrument/materials.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace player_kit {

using rudez::Color32;
using rudez::Rect;
using rudez::Vec2;
namespace studio = rudez_studio;

namespace {

constexpr float string_span_factor = 0.62f;
constexpr float body_clip_factor = 0.143f;
constexpr float bridge_half = 14.5f;
constexpr Color32 string_colour = Color32::hex(0xB8AD92);

// Takes corners, whereas centred takes a middle point and half extents.
Rect box(float x0, float y0, float x1, float y1) noexcept {
    return {{x0, y0}, {x1, y1}};
}

Rect centred(Vec2 c, float half_w, float half_h) noexcept {
    return {{c.x - half_w, c.y - half_h}, {c.x + half_w, c.y + half_h}};
}

void mono_label(rudez::Context& ctx, const rudez::Painter& p, Rect r, std::string_view text,
                float size, Color32 colour) {
    studio::paint_fitted_label(ctx, p, r, text, rudez::FontId{"monospace", size}, colour);
}

/// What a string shows at the playhead: a fingered note at a fret, or nothing of its own.
std::optional<int> fingered_marker(std::uint8_t k, const StageInput& input,
                                   const StageContact& contact) {
    const int open = bass_open_notes[k];
    if (contact.last_note && contact.last_note->lane == k && contact.flash > 0.0f &&
        contact.last_note->key >= open)
        return contact.last_note->key - open;
    if (const auto note = find_sounding_note(input, SoundingFilter::on_string(k));
        note && note->fret)
        return *note->fret;
    return std::nullopt;
}

void paint_body(rudez::Context& ctx, const rudez::Painter& painter, const NeckGeometry& g) {
    const Rect r = g.rect;
    const float w = r.width();
    const float x1 = r.max.x, xe = g.neck_end, t = g.top, b = g.bottom, s = g.s, cy = g.cy;
    const Rect body = box(xe - body_clip_factor * w, r.min.y, x1, r.max.y);
    paint_instrument_finish(ctx, painter.with_clip(body), body, FinishKind::Body);

    const Rect guard = box(xe - 52.0f, t - 25.0f, x1 - 32.0f, b + 25.0f);
    paint_instrument_finish(ctx, painter, guard, FinishKind::Pickguard);
    for (const float x : {xe + 10.0f, x1 - 58.0f})
        for (const float y : {t + 9.0f, b - 9.0f})
            paint_stage_screw(painter, {x, y}, 2.8f);
    const float reach = x1 - 32.0f - xe;
    // The width follows the guard between 105 and 168 points or so and is fixed at 20 or 32 beyond
    // that. The lower limit leaves room for the pole pieces, which reach 9 points from the middle.
    const float pickup_w = std::clamp(0.19f * guard.width(), 20.0f, 32.0f);
    for (const float at : {0.31f, 0.67f}) {
        const float cx = xe + at * reach;
        paint_bass_pickup(painter, centred({cx, cy}, pickup_w / 2.0f, (s - 6.0f) / 2.0f),
                          g.string_y);
    }

    // The dark base stands out 2 points on each side of the plate, which shows as a thin border
    // around the bridge.
    const float xb = g.bridge, h = bridge_half;
    painter.rect_filled(box(xb - h - 2.0f, cy - (s + 2.0f) / 2.0f - 2.0f, xb + h + 2.0f,
                            cy + (s + 2.0f) / 2.0f + 2.0f),
                        3.0f, Color32::hex(0x161413));
    paint_metal_plate(painter, box(xb - h, cy - (s + 2.0f) / 2.0f, xb + h, cy + (s + 2.0f) / 2.0f),
                      true);
    for (const float y : g.string_y) {
        paint_metal_plate(painter, centred({xb - 4.0f, y}, 7.5f, 4.0f), false);
        paint_stage_screw(painter, {xb + 6.0f, y}, 3.5f);
    }
}

// Board, shading and nut go first, then the frets with their inlays, so the wires are not dimmed
// by the shading.
void paint_fretboard(rudez::Context& ctx, const rudez::Painter& painter, const NeckGeometry& g) {
    const float xn = g.nut, xe = g.neck_end, t = g.top, b = g.bottom;
    painter.rect_filled(box(xn - 2.0f, t, xe + 6.0f, b + 8.0f), 1.0f, {0, 0, 0, 172});
    painter.rect_filled(box(xn - 2.0f, t - 2.0f, xe + 2.0f, b + 2.0f), 1.0f,
                        Color32::hex(0xF2D492));
    paint_instrument_finish(ctx, painter, box(xn, t, xe, b), FinishKind::Fretboard);
    const studio::GradientStop shading[] = {
        {0.0f, {0, 0, 0, 92}}, {0.55f, Color32::transparent()}, {1.0f, {0, 0, 0, 69}}};
    studio::paint_gradient_rect(painter, box(xn, t, xe, b), false, shading);
    const studio::GradientStop nut[] = {{0.0f, Color32::hex(0x88775F)},
                                        {0.65f, Color32::hex(0xFFF6DF)},
                                        {1.0f, Color32::hex(0x917B59)}};
    studio::paint_gradient_rect(painter, box(xn - 3.0f, t, xn + 2.0f, b), true, nut);

    for (int k = 1; k <= g.frets; ++k) {
        const float x = g.fret_x(k);
        painter.line({x + 1.6f, t}, {x + 1.6f, b}, 3.0f, {0, 0, 0, 110});
        paint_metal_plate(painter, box(x - 1.65f, t, x + 1.65f, b), true);
        // The inlay pattern repeats each octave: single dots at 3, 5, 7, 9, 15, 17, 19 and 21,
        // double dots at 12 and 24.
        const int step = k % 12;
        const bool single = step == 3 || step == 5 || step == 7 || step == 9;
        if (!single && step != 0)
            continue;
        const float x_inlay = g.marker_x(k);
        constexpr Color32 inlay = Color32::hex(0x372922);
        if (single) {
            painter.circle_filled({x_inlay, g.cy}, 4.3f, inlay);
        } else {
            painter.circle_filled({x_inlay, g.cy - g.s / 4.0f}, 4.3f, inlay);
            painter.circle_filled({x_inlay, g.cy + g.s / 4.0f}, 4.3f, inlay);
        }
        // No number over the last 13 % of the board, where the row above it runs into the body's
        // box. With 12 frets, the marker of fret 9 lies at about 78 % of the length and is
        // numbered; that of fret 12 lies at 97 % and keeps only its dots.
        if (x_inlay < xe - 0.13f * (xe - xn))
            mono_label(ctx, painter, box(x_inlay - 11.0f, t - 19.5f, x_inlay + 11.0f, t - 4.5f),
                       std::to_string(k), 10.5f, Color32::hex(0xC9C1AD));
    }
}

// String 0 is the thickest: 3.7, 3.2, 2.7 and 2.2 points for k = 0 to 3. Below a spacing of about
// 16.8 the first term starts to thin the strings, so that they do not fill a low neck.
float string_thickness(const NeckGeometry& g, std::uint8_t k) noexcept {
    return std::min(0.22f * g.spacing, 3.7f - 0.5f * static_cast<float>(k));
}

float string_from(const NeckGeometry& g) noexcept {
    return g.nut - 2.0f;
}

float string_to(const NeckGeometry& g) noexcept {
    return g.rect.max.x - 20.0f;
}

void paint_string_shadow(const rudez::Painter& painter, const NeckGeometry& g, std::uint8_t k) {
    const float y = g.string_y[k], w = string_thickness(g, k);
    // The top comes to 0.11 w + 1.8 below the string's middle. For w = 3.7 that is 2.2, just under
    // the string's lower edge at 1.85, so the shadow shows as a separate line.
    const float shadow_top = y - w / 2.0f + 0.61f * w + 1.8f;
    painter.rect_filled(box(string_from(g), shadow_top, string_to(g), shadow_top + w), 1.0f,
                        {0, 0, 0, 135});
}

void paint_string_glow(const rudez::Painter& painter, const NeckGeometry& g, std::uint8_t k) {
    const float y = g.string_y[k];
    painter.line({string_from(g), y}, {string_to(g), y}, string_thickness(g, k) + 6.0f,
                 studio::fade(neck_glow, 0.18f));
}

/// The string itself over its shadow and glow: its band, its winding and its name.
void paint_string_band(rudez::Context& ctx, const rudez::Painter& painter, const NeckGeometry& g,
                       std::uint8_t k) {
    const float y = g.string_y[k], w = string_thickness(g, k);
    const float from = string_from(g), to = string_to(g);
    const studio::GradientStop body[] = {{0.0f, Color32::hex(0x393730)},
                                         {0.24f, Color32::hex(0xFFFCEB)},
                                         {0.67f, string_colour},
                                         {1.0f, Color32::hex(0x554D3B)}};
    studio::paint_gradient_rect(painter, box(from, y - w / 2.0f, to, y + w / 2.0f), false, body);
    // As the thinnest string is 2.2 points, this depends on the spacing alone: below about 7.7 no
    // string shows its winding, above it all do.
    if (w > 1.7f) {
        // Winding lines only where they can be seen; the painter clips the rest anyway.
        const Rect clip = painter.clip_rect();
        // One step further left than the clip, so that a line starting just outside and leaning in
        // is kept.
        const float start = std::max(from, clip.min.x - 1.93f);
        const float end = std::min(to, clip.max.x);
        // Rounded up to a whole number of steps from the string's start, so the winding stays in
        // place when the clip moves. With from = 28 and a clip starting at 100, start is 98.07,
        // which gives 37 steps and a first line at 99.41.
        const float first = from + std::ceil((start - from) / 1.93f) * 1.93f;
        for (int i = 0;; ++i) {
            // Computed from the index rather than summed up, so rounding errors do not pile up
            // along the string. The negated test below also ends the loop if x or end is NaN.
            const float x = first + static_cast<float>(i) * 1.93f;
            if (!(x <= end))
                break;
            painter.line({x, y - 0.44f * w}, {x + 0.63f, y + 0.44f * w}, 0.48f, {0, 0, 0, 83});
        }
    }
    const float half = (g.spacing - 1.0f) / 2.0f;
    // The box is centred 15 points left of the nut, exactly where marker_x puts fret 0, so a
    // marker for the open string lands on the name.
    mono_label(ctx, painter, box(g.nut - 27.0f, y - half, g.nut - 3.0f, y + half),
               pitch_name(bass_open_notes[k]), 10.5f, Color32::hex(0xD9CEAD));
}

/// What the neck shows of the playhead and the pointer in one frame.
struct NeckMoment {
    std::array<std::optional<int>, 4> fingered; // per string: the fret of its marker note
    std::optional<player::ScoreNote> unfingered;
    std::optional<NeckHit> hit;
    // An unfingered note does not make a string glow, since it may be shown on several strings at
    // once.
    bool glowing(std::uint8_t k) const noexcept {
        return fingered[k].has_value() || (hit && hit->string == k);
    }
};

/// The markers of string k and, on the hit string, the hit marker.
void paint_string_markers(rudez::Context& ctx, const rudez::Painter& painter, const NeckGeometry& g,
                          const NeckMoment& now, std::uint8_t k) {
    const Rect rect = g.rect;
    const float y = g.string_y[k];
    const float n_size = std::clamp(0.34f * g.spacing, 4.0f, 10.0f);
    const float p_size = std::clamp(0.35f * g.spacing, 6.0f, 10.0f);
    const int open = bass_open_notes[k];
    const auto& unfingered = now.unfingered;
    // A fingered note takes precedence. Otherwise the unfingered note appears on each string that
    // can reach its pitch within the drawn frets: a pitch 7 above this open string is shown at
    // fret 7 here, and at other frets on the other strings.
    if (const auto& marker = now.fingered[k]) {
        const int f = *marker;
        const Vec2 c{g.marker_x(f), y};
        painter.circle_filled(c, n_size + 2.3f, Color32::hex(0x151615));
        if (f > 0) {
            painter.circle_filled(c, n_size, neck_glow);
            mono_label(ctx, painter, centred(c, 0.92f * n_size, n_size), std::to_string(f),
                       n_size + 1.0f, Color32::hex(0x171410));
        } else {
            painter.circle_stroke(c, n_size, 2.0f, neck_glow);
        }
        // The x matches the middle of the saddle from paint_body: the bridge lies 23 points in
        // from the right, the saddle 4 further left.
        paint_stage_lamp(painter, neck_glow, {rect.max.x - 27.0f, y}, 2.7f);
    } else if (unfingered && unfingered->pitch >= open && unfingered->pitch - open <= g.frets) {
        const int f = unfingered->pitch - open;
        const Vec2 c{g.marker_x(f), y};
        // For an open string only the ring is drawn, which leaves the string's name readable
        // inside it. The fingered marker above puts a dark disc over the name instead.
        if (f > 0) {
            painter.circle_filled(c, p_size + 1.2f, Color32::hex(0x191514));
            mono_label(ctx, painter, centred(c, 0.95f * p_size, 0.825f * p_size),
                       strip_trailing_digits(pitch_name(unfingered->pitch)), p_size + 1.5f,
                       neck_glow);
        }
        painter.circle_stroke(c, p_size, 1.4f, neck_glow);
    }

    if (now.hit && now.hit->string == k) {
        const NeckHit& hit = *now.hit;
        // Keeps the label, 19.5 points to either side, inside the rectangle. The open-string
        // marker lies only 15 points from the left edge, so its label moves to 21, while the white
        // ring stays at the true place.
        const float c = std::max(g.marker_x(hit.fret), rect.min.x + 21.0f);
        const float m = (g.bottom + rect.max.y) / 2.0f + 1.0f;
        // Fits the label into the strip below the board, at most 19 points high.
        const float hb = std::min(rect.max.y - g.bottom - 3.0f, 19.0f) / 2.0f;
        const Rect label = box(c - 19.5f, m - hb, c + 19.5f, m + hb);
        painter.rect_filled(label, 3.0f, Color32::hex(0x100F10));
        mono_label(ctx, painter, label, pitch_name(hit.note.key), 12.0f, neck_glow);
        painter.circle_stroke({g.marker_x(hit.fret), y}, 8.0f, 1.7f, studio::white);
    }
}

/// Everything of the neck that changes only with its rectangle and its frets, up to the
/// strings: background, body with its hardware, fretboard with frets, and the strings'
/// shadows.
void paint_neck_ground(rudez::Context& ctx, const rudez::Painter& painter, const NeckGeometry& g) {
    const studio::GradientStop background[] = {{0.0f, Color32::hex(0x242027)},
                                               {1.0f, Color32::hex(0x13181A)}};
    studio::paint_gradient_rect(painter, g.rect, false, background);
    paint_body(ctx, painter, g);
    paint_fretboard(ctx, painter, g);
}

} // namespace

// Equal-tempered spacing, divided by whole so that fret 0 falls on the nut and the last fret on
// neck_end. With 12 frets whole is 0.5, and fret 5 lies at 0.251 / 0.5, about half of the length.
// frets must not be 0, or whole would be 0; neck_fret_count gives at least 12.
float NeckGeometry::fret_x(int k) const noexcept {
    const float whole = 1.0f - std::exp2(-static_cast<float>(frets) / 12.0f);
    return nut + (1.0f - std::exp2(-static_cast<float>(k) / 12.0f)) * (neck_end - nut) / whole;
}

// Markers sit between two wires, where a finger would press. Fret 0 has no such space and goes
// halfway into the 30-point margin left of the nut.
float NeckGeometry::marker_x(int f) const noexcept {
    if (f <= 0)
        return nut - 15.0f;
    return (fret_x(f - 1) + fret_x(f)) / 2.0f;
}

// The highest fret used in the score, held between 12 and 24; 12 as well for no score or one
// without frets. A score that goes up to fret 15 gets 15 frets.
int neck_fret_count(const player::PreparedScore* score) noexcept {
    int largest = 0;
    bool any = false;
    if (score != nullptr)
        for (const player::ScoreNote& n : score->notes)
            if (n.fret) {
                largest = std::max(largest, static_cast<int>(*n.fret));
                any = true;
            }
    return any ? std::clamp(largest, 12, 24) : 12;
}

NeckGeometry neck_geometry(Rect rect, const player::PreparedScore* score) noexcept {
    NeckGeometry g;
    g.rect = rect;
    const float w = rect.width(), h = rect.height();
    // The span stops growing at a height of about 235 points. At a height of 200, s is 124 and the
    // spacing 27.9, so the outer strings lie 41.8 from the middle and leave about 20 points to the
    // board's edge.
    g.s = std::min(string_span_factor * h, 146.0f);
    g.spacing = g.s / 4.45f;
    g.cy = (rect.min.y + rect.max.y) / 2.0f + 1.0f;
    for (std::size_t k = 0; k < g.string_y.size(); ++k)
        g.string_y[k] = (1.5f - static_cast<float>(k)) * g.spacing + g.cy;
    g.top = g.cy - g.s / 2.0f;
    g.bottom = g.cy + g.s / 2.0f;
    g.nut = rect.min.x + 30.0f;
    g.neck_end = rect.min.x + 0.735f * w;
    g.bridge = rect.max.x - 23.0f;
    g.frets = neck_fret_count(score);
    return g;
}

// Louder further to the right and with more effort. A pointer in the middle with effort 0.5 has
// reach 0.6, so 25.2 + 28 + 28 rounds to 81.
std::uint8_t touch_velocity(float pointer_x, float x0, float width, float effort) noexcept {
    const float reach = std::clamp((pointer_x - x0) * 0.8f / width + 0.2f, 0.0f, 1.0f);
    const float v = std::round(42.0f * reach + 56.0f * effort + 28.0f);
    // NaN (a zero width, a NaN effort) falls to the quietest touch rather than through a cast.
    return static_cast<std::uint8_t>(std::isnan(v) ? 1.0f : std::clamp(v, 1.0f, 127.0f));
}

std::optional<NeckHit> neck_hit(const NeckGeometry& g, Vec2 pointer, const StageInput& input) {
    std::optional<std::uint8_t> string;
    for (std::uint8_t k = 0; k < g.string_y.size(); ++k)
        if (std::abs(g.string_y[k] - pointer.y) <= 0.51f * g.spacing) {
            string = k;
            break;
        }
    if (!string)
        return std::nullopt;
    int fret = g.frets;
    // Over the body the pointer plucks: it takes the fret of the note now sounding on that string,
    // or the open string if there is none.
    if (pointer.x > g.neck_end) {
        const auto note = find_sounding_note(input, SoundingFilter::on_string(*string));
        fret = note && note->fret ? *note->fret : 0;
    } else {
        // A touch between two wires belongs to the wire on its right, so one between frets 2 and 3
        // gives 3, and one on or left of the nut gives 0. Past the second-to-last wire no test
        // matches and the last fret, set above, remains.
        for (int k = 0; k < g.frets; ++k)
            if (pointer.x <= g.fret_x(k)) {
                fret = k;
                break;
            }
    }
    NeckHit hit;
    hit.string = *string;
    hit.fret = fret;
    hit.note.duration_ms = touch_audition_ms;
    // Capped at 127, the highest MIDI key, before the narrowing cast.
    hit.note.key = static_cast<std::uint8_t>(std::min(bass_open_notes[*string] + fret, 127));
    hit.note.lane = *string;
    hit.note.velocity = touch_velocity(pointer.x, g.rect.min.x, g.rect.width(), input.effort);
    return hit;
}

void paint_stage_neck(rudez::Context& ctx, const rudez::Painter& painter, Rect rect,
                      const StageInput& input, StageContact& contact, NeckDrawing drawing) {
    const NeckGeometry g = neck_geometry(rect, input.score.get());
    NeckMoment now;
    if (contact.contact)
        now.hit = neck_hit(g, contact.pointer, input);
    // Only ever sets the hit; a frame without one leaves contact.hit as it was, so clearing it is
    // up to the caller.
    if (now.hit) {
        contact.hit = true;
        contact.hit_note = now.hit->note;
    }
    now.unfingered = find_sounding_note(input, SoundingFilter::unfingered());
    for (std::uint8_t k = 0; k < g.string_y.size(); ++k)
        now.fingered[k] = fingered_marker(k, input, contact);

    // Both ways must show the same neck. What is added to the ground or to the string bands may
    // depend only on the rectangle and the frets, or a stored picture would go on showing an old
    // state; anything that follows the playhead or pointer belongs in the glows or markers.
    if (drawing == NeckDrawing::Live) {
        paint_neck_ground(ctx, painter, g);
        for (std::uint8_t k = 0; k < g.string_y.size(); ++k) {
            paint_string_shadow(painter, g, k);
            if (now.glowing(k))
                paint_string_glow(painter, g, k);
            paint_string_band(ctx, painter, g, k);
            paint_string_markers(ctx, painter, g, now, k);
        }
        return;
    }

    // Two pictures hold what only the rectangle and the frets change, made once per size: the
    // ground with every string's shadow, and the strings. Between them the glows of sounding
    // strings, so that a string still lies over its own glow; over them what moves. Markers
    // are smaller than the string spacing, so drawing them after every string instead of
    // after their own looks the same.
    const rudez::Id picture = rudez::Id::make("ostel-neck-picture");
    const Rect area = rect.shrink(-1.0f);
    const auto frets = static_cast<std::uint64_t>(g.frets);
    rudez::paint_picture(ctx, painter, picture.with("ground"), area, frets,
                         [&](const rudez::Painter& p) {
                             paint_neck_ground(ctx, p, g);
                             for (std::uint8_t k = 0; k < g.string_y.size(); ++k)
                                 paint_string_shadow(p, g, k);
                         });
    for (std::uint8_t k = 0; k < g.string_y.size(); ++k)
        if (now.glowing(k))
            paint_string_glow(painter, g, k);
    rudez::paint_picture(ctx, painter, picture.with("strings"), area, frets,
                         [&](const rudez::Painter& p) {
                             for (std::uint8_t k = 0; k < g.string_y.size(); ++k)
                                 paint_string_band(ctx, p, g, k);
                         });
    for (std::uint8_t k = 0; k < g.string_y.size(); ++k)
        paint_string_markers(ctx, painter, g, now, k);
}

} // namespace player_kit
