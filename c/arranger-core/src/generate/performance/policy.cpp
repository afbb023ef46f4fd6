/*
 * Builds a drum fill that ends at a given point and merges it into the score. The space before the
 * point is divided into three or four equal parts, and the last few of them receive hits whose
 * piece and relative loudness come from a four-entry slot table. That table comes from the
 * catalogue recipe, the phrase recipe or the plain drum pattern, in that order of preference. Hits
 * that would clash with the fill are erased before the new ones are appended, since a later erase
 * would remove the fill as well.
 */
#include "arranger/generate/performance/policy.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "arranger/generate/shaping.hpp"
#include "arranger/generate/song_spans.hpp"
#include "base/draw.hpp"
#include "rhythm/feel/groove.hpp"

namespace arranger {

namespace {

constexpr std::uint8_t jazz_ride_swing = 3;
constexpr std::uint8_t country_train = 8;
constexpr std::uint8_t jazz_swing = 9;

constexpr FillSlot slot(float level, KitPiece piece, bool accent = false, bool ghost = false) {
    return {level, piece, accent, ghost};
}

constexpr KitPiece S = KitPiece::Snare;
constexpr KitPiece T1 = KitPiece::Tom1;
constexpr KitPiece T2 = KitPiece::Tom2;
constexpr KitPiece T3 = KitPiece::Tom3;
constexpr KitPiece CH = KitPiece::ClosedHat;

// The draws depend on the seed and the fill point, so one seed repeats its fill at a given point
// while other points may differ. Each position has its own salt, which keeps the four choices
// independent of each other.
FillSet phrase_recipe_slots(std::uint8_t drum_pattern, std::uint64_t seed, std::uint64_t point) {
    const auto d0 = base::draw_choice(seed, point, 0x2324a618800000, 2); // FIL1
    const auto d1 = base::draw_choice(seed, point, 0x2324a619000000, 3); // FIL2
    const auto d2 = base::draw_choice(seed, point, 0x2324a619800000, 3); // FIL3
    const auto d3 = base::draw_choice(seed, point, 0x2324a61a000000, 2); // FIL4
    constexpr std::array<KitPiece, 2> first = {S, T3};
    constexpr std::array<KitPiece, 3> second = {S, T3, T2};
    constexpr std::array<KitPiece, 3> third = {S, T2, T1};
    constexpr std::array<KitPiece, 2> fourth = {S, T1};
    const bool light = drum_pattern == country_train || drum_pattern == jazz_swing;
    return {slot(light ? 0.38f : 0.48f, first[d0]), slot(0.52f, second[d1]), slot(0.6f, third[d2]),
            slot(light ? 0.66f : 0.78f, fourth[d3], true)};
}

// Patterns 2 to 8 have one fixed table each, pattern 9 picks by seed variant, and other patterns
// choose between two tables with a draw on the fill point. Entries run from the earliest to the
// last before the point, so the accented closing stroke sits at the end.
FillSet pattern_slots(std::uint8_t drum_pattern, std::uint64_t seed, std::uint64_t point) {
    switch (drum_pattern) {
    case 2:
        return {slot(0.24f, S, false, true), slot(0.42f, CH), slot(0.3f, S, false, true),
                slot(0.8f, S, true)};
    case 3:
        return {slot(0.2f, S, false, true), slot(0.5f, S), slot(0.48f, T3), slot(0.66f, S, true)};
    case 4:
        return {slot(0.8f, S, true), slot(0.74f, T3), slot(0.78f, T2), slot(0.9f, T1, true)};
    case 5:
        return {slot(0.46f, CH), slot(0.58f, S), slot(0.62f, T2), slot(0.8f, S, true)};
    case 6:
        return {slot(0.54f, T3), slot(0.6f, T2), slot(0.66f, T1), slot(0.82f, T1, true)};
    case 7:
        return {slot(0.78f, S, true), slot(0.68f, S), slot(0.72f, T1), slot(0.88f, S, true)};
    case 8:
        return {slot(0.24f, S, false, true), slot(0.46f, S), slot(0.28f, S, false, true),
                slot(0.74f, S, true)};
    case 9:
        if ((seed - default_variation_seed) % 3 == 1)
            return {slot(0.54f, S), slot(0.56f, T3), slot(0.66f, S, true), slot(0.66f, S, true)};
        return {slot(0.52f, S), slot(0.55f, T2), slot(0.62f, T1, true), slot(0.62f, T1, true)};
    default:
        break;
    }
    if (base::draw_unit(seed, point, 0x2a22a6a8000000) < 0.5) // TEMP
        return {slot(0.7f, S, true), slot(0.6f, T3), slot(0.64f, T2), slot(0.84f, T1, true)};
    return {slot(0.7f, S, true), slot(0.58f, S), slot(0.64f, T2), slot(0.84f, S, true)};
}

/// A fill tick under the feel: on the catalogue grid, or swung at the given resolution.
base::Tick snapped(const std::optional<FillGridPlacement>& grid, const StyleEngine& engine,
                   const sequencer::Song& song, base::Tick resolution, base::Tick tick) {
    // The catalogue grid is used just when all three of its pointers are set; otherwise the groove
    // feel decides.
    if (grid && grid->grid && grid->song && grid->engine)
        return catalog_feel_tick(*grid->grid, *grid->song, *grid->engine, tick);
    if (!engine.groove_feel)
        return tick;
    auto swung = rhythm::swing_tick(*engine.groove_feel, tick, resolution, song.time_signature);
    // A failed swing calculation falls back to the straight tick, so a fill hit is never lost over
    // its feel.
    return swung ? *swung : tick;
}

} // namespace

FillSet choose_fill_slots(const StyleEngine& engine, const GenerationOptions& options,
                          std::uint64_t point) {
    const std::uint64_t seed = options.variation_seed;
    if (engine.catalog_recipe)
        return catalog_fill_slots(*engine.catalog_recipe, seed, point);
    if (engine.phrase_recipe)
        return phrase_recipe_slots(engine.drum_pattern, seed, point);
    return pattern_slots(engine.drum_pattern, seed, point);
}

void plan_performance_fills(const sequencer::Song& song, const StyleEngine& engine,
                            const GenerationOptions& options, std::vector<DrumHit>& score,
                            const FillPoint& point, const std::optional<FillGridPlacement>& grid) {
    const base::Tick d = base::saturating_sub(point.point, point.section.start_tick);
    const base::Tick w = std::min(d, point.window);
    // A fill in three parts is used for swung material: the jazz pattern, a triplet groove, or the
    // ride pattern when no groove feel is set. A catalogue recipe rules this out and keeps four
    // parts.
    const bool three =
        !engine.catalog_recipe &&
        (engine.drum_pattern == jazz_swing ||
         (engine.groove_feel && engine.groove_feel->kind == rhythm::GrooveFeelKind::TripletFeel) ||
         (!engine.groove_feel && engine.drum_pattern == jazz_ride_swing));
    const base::Tick s = three ? 3 : 4;
    // Feel is applied just to four-part fills with the full window available. A window cut short
    // by the section start, or a three-part fill, keeps its evenly divided ticks.
    const bool snapping = s == 4 && d >= point.window;
    // There are never more parts than ticks, so each part is at least one tick long and the
    // divisions by p below are valid once zero has been ruled out.
    const base::Tick p = std::min(w, s);
    if (p == 0)
        return; // a point at its section's start leaves no room for a fill
    // Density caps the number of hits and the fill level then scales it. With fill_density 0.5 the
    // cap is 3; four parts at fill_level 0.5 give 1.5, rounded up to 2 hits.
    const float spread = std::ceil(2.0f * engine.fill_density + 2.0f);
    const double wanted = std::ceil(std::min(static_cast<double>(p), static_cast<double>(spread)) *
                                    static_cast<double>(options.fill_level));
    // A fill level of 0 still leaves one hit.
    const base::Tick n = std::min(w, std::max<base::Tick>(1, base::saturating_tick_from(wanted)));
    const base::Tick hits = std::min(n, p);

    const FillSet slots = choose_fill_slots(engine, options, point.point);
    const HitShaping shaping =
        shape_hits(drum_shaping_weights(engine.drum_pattern), options.intensity);
    const float gate = shaping.gate_factor;
    const float scale = shaping.velocity_scale;
    const float level_scale =
        drum_pattern_preset(engine.drum_pattern).base_intensity * engine.drum_intensity;

    const base::Tick w0 = point.point - w;
    std::vector<DrumHit> fill;
    fill.reserve(static_cast<std::size_t>(hits));
    // Starts late so that hits occupy the last parts: with 4 parts and 2 hits, k runs over 2 and
    // 3.
    for (base::Tick k = p - hits; k < p; ++k) {
        // Slots are aligned to the end of the table, so a short fill keeps its closing stroke. Two
        // hits read slots 2 and 3, and a full three-part fill reads slots 1 to 3.
        const FillSlot& chosen = slots[static_cast<std::size_t>(k - p + 4)];
        base::Tick e = w0 + k * w / p;
        // The part length is the difference of two rounded positions, so uneven windows leave no
        // gap. A window of 10 in 4 parts starts at 0, 2, 5 and 7, and three quarters of each part
        // is the nominal length.
        base::Tick f = e + ((k + 1) * w / p - k * w / p) * 3 / 4;
        if (snapping) {
            // The feel may push a tick either way, so the onset is held inside the window and at
            // least one tick before the point. That keeps the length below from reaching zero.
            e = std::clamp(snapped(grid, engine, song, point.window, e), w0, point.point - 1);
            f = std::min(point.point, snapped(grid, engine, song, point.window, f));
        }
        DrumHit hit;
        if (const sequencer::ChordEvent* chord = chord_at(song, e))
            hit.chord_id = chord->id;
        hit.section_id = point.section.id;
        hit.section_kind = point.section.section_kind;
        hit.tick = e;
        hit.length =
            std::min(point.point - e,
                     std::max<base::Tick>(
                         1, base::round_to_tick(static_cast<double>(base::saturating_sub(f, e)) *
                                                static_cast<double>(gate))));
        // Loudness is built in stages: slot level times pattern and engine intensity, then the
        // section's scaling, then the shaping for intensity, with separate offsets for accented
        // and plain hits.
        const float r = chosen.level * level_scale;
        const std::uint8_t raw = level_byte(r);
        const float v = static_cast<float>(section_scaled_velocity(raw, hit.section_kind));
        hit.velocity = velocity_from_float(
            v * scale * (1.0f + (chosen.accent ? shaping.accent_offset : shaping.plain_offset)));
        hit.accent = chosen.accent;
        hit.fill = true;
        hit.variant =
            chosen.ghost ? stroke::ghost : (chosen.accent ? stroke::strong : stroke::plain);
        hit.kit_piece = chosen.kit_piece;
        fill.push_back(std::move(hit));
    }
    if (fill.empty())
        return;

    const base::Tick first_onset = fill.front().tick;
    // Kick and pedal hat keep playing under the fill. Other hits from the first fill onset up to
    // the point are removed, but the hit on the point itself stays.
    std::erase_if(score, [&](const DrumHit& h) {
        if (h.tick < first_onset || h.tick >= point.point || h.kit_piece == KitPiece::Kick ||
            h.kit_piece == KitPiece::PedalHat)
            return false;
        if (!engine.catalog_recipe)
            return true;
        // With a catalogue recipe the score is mostly left alone: a hat or ride hit goes just when
        // it is unaccented, not part of a fill and on the same tick as a new fill hit.
        const bool plain = !h.accent && !h.fill && h.variant != stroke::strong && h.variant != 6;
        const bool time_keeper = h.kit_piece == KitPiece::ClosedHat ||
                                 h.kit_piece == KitPiece::OpenHat || h.kit_piece == KitPiece::Ride;
        return plain && time_keeper && std::any_of(fill.begin(), fill.end(), [&](const DrumHit& x) {
                   return x.tick == h.tick;
               });
    });
    for (DrumHit& hit : fill)
        score.push_back(std::move(hit));
}

} // namespace arranger
