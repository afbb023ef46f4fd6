/*
 * Builds a song's drum part in two stages that share one map keyed by tick and kit piece.
 * build_catalog_drum_score walks the bars of the grid: place_catalog_drum_bar enters the recipe's
 * pattern, then ghost notes and extra hits, and the bar's pickups follow, because they react to
 * what is already in the map. render_catalog_drum_hits then turns each entry into a hit with its
 * final tick, velocity, length, chord and section. Between the stages, piece, variant and the soft
 * and accent flags travel packed in one 32-bit value.
 */
#include "arranger/generate/catalog_composition/score.hpp"
#include "arranger/generate/shaping.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "arranger/generate/catalog_composition/phrasing.hpp"
#include "arranger/generate/drum_score.hpp"
#include "arranger/generate/song_spans.hpp"

namespace arranger {

namespace {

constexpr std::uint8_t bluegrass = 40;
// Both flags lie below the variant (bits 16 to 23) and the piece (bits 24 to 31), so a mask can
// test them without unpacking the rest.
constexpr std::uint32_t soft_bit = 1u << 8;
constexpr std::uint32_t accent_bit = 1u;

std::uint8_t code(KitPiece p) {
    return static_cast<std::uint8_t>(p);
}

KitPiece piece_of(std::uint32_t value) {
    return static_cast<KitPiece>(value >> 24);
}
// The narrowing cast is what drops the piece: 0x05030100 shifted by 16 is 0x0503, and its low byte
// 0x03 is the variant.
std::uint8_t variant_of(std::uint32_t value) {
    return static_cast<std::uint8_t>(value >> 16);
}

bool is_jazz_kit(std::uint8_t kind) {
    return kind >= 21 && kind <= 23;
}

// Density 0 gives one pickup in bars 3, 7, 11 and so on, density 1 gives one in each odd-numbered
// bar, and higher values give two per bar. A bar flagged is_last gets its pickup at the low
// densities whatever its index, but allows_pickups overrules everything.
std::uint8_t pickup_count(const CatalogBar& bar, std::uint8_t density) {
    if (!bar.allows_pickups)
        return 0;
    if (density == 0)
        return (bar.index % 4 == 3 || bar.is_last) ? 1 : 0;
    if (density == 1)
        return (bar.index % 2 == 1 || bar.is_last) ? 1 : 0;
    return 2;
}

// Starting levels on the 127 scale, before any intensity is applied. The jazz test comes first, so
// kinds 21 to 23 keep 46 and 64 even when the recipe has sparse pickups.
float base_velocity(KitPiece piece, std::uint8_t kind, const CatalogRecipe& recipe) {
    switch (piece) {
    case KitPiece::Kick:
        return is_jazz_kit(kind) ? 46.0f : (recipe.sparse_pickups ? 70.0f : 102.0f);
    case KitPiece::Snare:
        return is_jazz_kit(kind) ? 64.0f : (recipe.sparse_pickups ? 70.0f : 102.0f);
    case KitPiece::ClosedHat:
    case KitPiece::OpenHat:
    case KitPiece::PedalHat:
        return 62.0f;
    case KitPiece::Ride:
    case KitPiece::Crash:
        return 66.0f;
    default:
        return 78.0f;
    }
}

/// Off the beat of the bar: the offset from the bar start for an explicit bar, the tick
/// itself for a computed one.
bool off_beat(const CatalogBar& bar, base::Tick tick) {
    // A zero beat length would make the remainder below divide by zero.
    if (bar.beat == 0)
        return false;
    const base::Tick measured = bar.slot_offset ? base::saturating_sub(tick, bar.start) : tick;
    return measured % bar.beat != 0;
}

} // namespace

std::uint32_t pack_drum_value(KitPiece piece, std::uint8_t variant, bool soft, bool accent) {
    return (static_cast<std::uint32_t>(code(piece)) << 24) |
           (static_cast<std::uint32_t>(variant) << 16) | (soft ? soft_bit : 0u) |
           (accent ? accent_bit : 0u);
}

// Looks for two neighbouring slots at most 2 apart: 0, 4, 8 is not dense, while 0, 2, 4 is. With
// fewer than two slots the answer is false.
bool has_dense_cymbals(const CatalogRecipe& recipe) {
    const auto slots = recipe.cymbal_slots.span();
    for (std::size_t i = 1; i < slots.size(); ++i) {
        // A slot lower than the one before it counts as a distance of 0, so a descending pair also
        // makes the recipe dense.
        const int difference = slots[i] < slots[i - 1] ? 0 : slots[i] - slots[i - 1];
        if (difference <= 2)
            return true;
    }
    return false;
}

// The two salts give separate draws for the first and second pickup. The half adds 2 slots, capped
// at the end of each range: 13 becomes 15, while 15 would become 17 and stays 15. The first slot
// is therefore always below the second, whose lowest value is 19.
std::pair<std::uint64_t, std::uint64_t>
catalog_drum_pickup_slots(std::uint64_t seed, std::uint64_t phrase, std::uint64_t half) {
    static constexpr std::array<std::uint64_t, 6> firsts = {3, 5, 7, 10, 13, 15};
    static constexpr std::array<std::uint64_t, 6> seconds = {19, 21, 23, 26, 29, 31};
    const std::uint64_t first = std::min<std::uint64_t>(
        firsts[catalog_pick(seed, phrase, first_pickup_salt, 6)] + 2 * half, 15);
    const std::uint64_t second = std::min<std::uint64_t>(
        seconds[catalog_pick(seed, phrase, second_pickup_salt, 6)] + 2 * half, 31);
    return {first, second};
}

void place_catalog_drum_bar(DrumHitMap& hits, const CatalogRecipe& recipe, std::uint8_t kind,
                            const CatalogBar& bar, const sequencer::Song& song,
                            const GenerationOptions& options) {
    const std::uint64_t seed = options.variation_seed;
    struct Lane {
        const SlotList& slots;
        KitPiece piece;
        std::uint8_t variant;
    };
    // The order is relied on below, where a lane's role is tested by its address: the cymbal piece
    // comes from the recipe, so the piece alone does not identify the lane.
    const Lane lanes[] = {{recipe.kick_slots, KitPiece::Kick, 0},
                          {recipe.snare_slots, KitPiece::Snare, recipe.snare_variant},
                          {recipe.cymbal_slots, recipe.cymbal_piece, 0}};
    for (const Lane& lane : lanes) {
        for (auto [tick, slot] :
             expand_pattern_slots(bar, recipe.pattern_bars, lane.slots.span())) {
            bool accent = true;
            if (lane.piece == KitPiece::Kick && &lane == &lanes[0]) {
                // Phrasing can drop a kick or move it, so the test against the song's end has to
                // come after this step.
                const PhrasedTick phrased = apply_catalog_phrasing(kind, seed, bar, tick);
                if (!phrased.keep)
                    continue;
                tick = phrased.tick;
            } else if (&lane == &lanes[2]) {
                // Leaving cymbals unaccented also marks them as strokes that a pickup may replace
                // in build_catalog_drum_score.
                accent = false;
                // At density 0 the cymbal lane is thinned to slots divisible by 8, such as 0, 8,
                // 16 and 24; kinds 21 and 22 keep their whole pattern.
                if (kind != 21 && kind != 22 && options.drum_density == 0 && slot % 8 != 0)
                    continue;
            }
            if (tick >= song.length_ticks)
                continue;
            hits[{tick, code(lane.piece)}] =
                pack_drum_value(lane.piece, lane.variant, false, accent);
        }
    }

    if (options.drum_hand == 1) {
        static constexpr std::array<std::uint8_t, 2> even_ghosts = {6, 22};
        static constexpr std::array<std::uint8_t, 2> odd_ghosts = {14, 22};
        const auto& ghosts = bar.index % 2 == 0 ? even_ghosts : odd_ghosts;
        // The clearance kept around a ghost note: with a beat of 480 ticks, a snare within 60
        // ticks on either side suppresses it.
        const base::Tick near = bar.beat / 8;
        for (const auto& [tick, slot] : expand_pattern_slots(bar, 1, ghosts)) {
            if (tick >= song.length_ticks)
                continue;
            bool snare_near = false;
            // The search starts at piece code 0 so that it sees each piece on the first tick of
            // the window, and it can reach back into strokes of the previous bar.
            for (auto it = hits.lower_bound({base::saturating_sub(tick, near), 0});
                 it != hits.end() && it->first.first <= base::saturating_add(tick, near); ++it)
                snare_near = snare_near || it->first.second == code(KitPiece::Snare);
            if (snare_near)
                continue;
            int struck = 0;
            // Only pieces coded at or above the snare count here; two of them on this exact tick
            // leave no room for the ghost.
            for (auto it = hits.lower_bound({tick, 0}); it != hits.end() && it->first.first == tick;
                 ++it)
                struck += it->first.second >= code(KitPiece::Snare) ? 1 : 0;
            if (struck >= 2)
                continue;
            hits[{tick, code(KitPiece::Snare)}] =
                pack_drum_value(KitPiece::Snare, stroke::ghost, false, false);
        }
    }

    // Extra hits come last and overwrite, so they win over a pattern stroke or ghost with the same
    // tick and piece.
    for (const ExtraHit& extra : recipe.extra_hits.span()) {
        // At density 0 ghost extras are left out, unless the recipe has sparse pickups.
        if (extra.variant == stroke::ghost && options.drum_density == 0 && !recipe.sparse_pickups)
            continue;
        const std::array<std::uint8_t, 1> slot = {extra.slot};
        for (const auto& [tick, s] : expand_pattern_slots(bar, recipe.pattern_bars, slot)) {
            if (tick >= song.length_ticks)
                continue;
            const auto piece = static_cast<KitPiece>(extra.piece);
            hits[{tick, extra.piece}] =
                pack_drum_value(piece, extra.variant, false, extra.variant == stroke::strong);
        }
    }
}

std::expected<std::vector<DrumHit>, AccompanimentError>
build_catalog_drum_score(const sequencer::Song& song, const StyleEngine& engine,
                         const GenerationOptions& options, const CatalogGrid& grid) {
    if (!engine.catalog_recipe)
        return std::unexpected(AccompanimentError::invalid_options("catalog branch"));
    const std::uint8_t kind = code_of(*engine.catalog_recipe);
    const CatalogRecipe& recipe = catalog_recipe(kind);
    const bool dense = has_dense_cymbals(recipe);
    const std::uint64_t seed = options.variation_seed;
    DrumHitMap hits;
    bool overflow = false;

    for_each_catalog_bar(grid, [&](const CatalogBar& bar) {
        // The pattern has to be in the map before the pickups, which look there for taken ticks
        // and for cymbal strokes to replace.
        place_catalog_drum_bar(hits, recipe, kind, bar, song, options);
        const std::uint8_t count = pickup_count(bar, options.drum_density);
        // Four bars share a phrase and two share a half: bar 6 gives phrase 1 and half 1.
        const auto [first, second] =
            catalog_drum_pickup_slots(seed, bar.index / 4, (bar.index / 2) % 2);
        const std::array<std::uint64_t, 2> pickups = {first, second};
        for (std::uint8_t i = 0; i < count; ++i) {
            // Clearing the lowest bit moves an odd slot down to the even one: with a beat of 480
            // ticks, slot 13 at offset 780 becomes slot 12 at offset 720.
            const std::uint64_t slot = dense ? (pickups[i] & ~std::uint64_t{1}) : pickups[i];
            const base::Tick offset = slot * bar.beat / 8;
            base::Tick tick = bar.start + offset;
            // Short bars lose late pickups here: with a beat of 480 ticks, slot 19 lies at offset
            // 1140, outside a bar of 960 ticks.
            if (!(offset < bar.length && tick < song.length_ticks))
                continue;
            KitPiece piece = KitPiece::Snare;
            if (recipe.sparse_pickups)
                piece = kind == bluegrass ? KitPiece::PedalHat : KitPiece::Tom1;
            else if (kind == 28 || kind == 32 || kind == 33 || kind == 34)
                piece = dense ? KitPiece::OpenHat : KitPiece::ClosedHat;

            if (dense) {
                const base::Tick step = bar.beat / 4;
                const base::Tick bar_end = base::saturating_add(bar.start, bar.length);
                auto usable = [&](base::Tick candidate) {
                    return candidate >= bar.start && candidate < bar_end &&
                           candidate < song.length_ticks && off_beat(bar, candidate) &&
                           !hits.contains({candidate, code(piece)});
                };
                // A taken tick is first tried a quarter of a beat later, then a quarter earlier.
                // If neither is usable, the tick stays as it was.
                if (hits.contains({tick, code(piece)})) {
                    const base::Tick later = base::saturating_add(tick, step);
                    const base::Tick earlier = base::saturating_sub(tick, step);
                    if (usable(later))
                        tick = later;
                    else if (usable(earlier))
                        tick = earlier;
                }
                // The pickup takes the place of the nearest plain off-beat cymbal stroke.
                auto nearest = hits.end();
                base::Tick nearest_distance = 0;
                for (auto it = hits.lower_bound({base::saturating_sub(tick, step), 0});
                     it != hits.end() && it->first.first <= base::saturating_add(tick, step);
                     ++it) {
                    // Accented strokes and strokes on the beat are passed over, so a pickup never
                    // removes the cymbal's main pulse.
                    if (it->first.second != code(recipe.cymbal_piece) ||
                        (it->second & accent_bit) != 0 || !off_beat(bar, it->first.first))
                        continue;
                    const base::Tick t = it->first.first;
                    const base::Tick distance = t > tick ? t - tick : tick - t;
                    // The map is walked in tick order and the comparison is strict, so of two
                    // equally near strokes the earlier one is taken.
                    if (nearest == hits.end() || distance < nearest_distance) {
                        nearest = it;
                        nearest_distance = distance;
                    }
                }
                if (nearest != hits.end())
                    hits.erase(nearest);
            }
            // Unlike the assignments in place_catalog_drum_bar, this leaves a stroke already
            // stored under the same key unchanged. The soft flag only affects plain pickups, since
            // rendering tests for a ghost first.
            hits.try_emplace(
                {tick, code(piece)},
                pack_drum_value(piece, dense ? stroke::plain : stroke::ghost, true, false));
        }
        // The size is tested once per bar, after its strokes are in, and the flag carries the
        // result out of the callback.
        if (hits.size() > max_catalog_drum_hits) {
            overflow = true;
            return false;
        }
        return true;
    });
    if (overflow)
        return std::unexpected(AccompanimentError::invalid_options(
            "catalog composition supports at most 262144 drum notes"));
    auto rendered = render_catalog_drum_hits(song, engine, grid, kind, recipe, options, hits);
    normalize_drum_score(rendered);
    return rendered;
}

std::vector<DrumHit> render_catalog_drum_hits(const sequencer::Song& song,
                                              const StyleEngine& engine, const CatalogGrid& grid,
                                              std::uint8_t kind, const CatalogRecipe& recipe,
                                              const GenerationOptions& options,
                                              const DrumHitMap& hits) {
    const float intensity = options.intensity;
    const HitShaping shaping = shape_hits(drum_shaping_weights(engine.drum_pattern), intensity);
    const float release = shaping.gate_factor;
    const float scale = shaping.velocity_scale;
    const float accent_swing = shaping.accent_offset;
    const float unaccent_swing = shaping.plain_offset;
    const SongLookup lookup(song);
    std::vector<DrumHit> out;
    out.reserve(hits.size());
    for (const auto& [key, value] : hits) {
        DrumHit hit;
        // The feel may push a late stroke past the end, so it is held to the song's last tick.
        hit.tick = std::min(catalog_feel_tick(grid, song, engine, key.first),
                            base::saturating_sub(song.length_ticks, 1));
        // The beat is read at the unmoved tick, because the feel could carry the stroke into a
        // neighbouring bar. Chord and section follow the moved tick instead.
        const base::Tick beat = catalog_bar_at(grid, key.first).beat;
        if (const sequencer::ChordEvent* chord = lookup.chord_at(hit.tick))
            hit.chord_id = chord->id;
        const sequencer::Section* section = lookup.section_at(hit.tick);
        hit.section_kind = section ? section->section_kind : sequencer::default_section_kind;
        if (section)
            hit.section_id = section->id;
        hit.kit_piece = piece_of(value);
        hit.variant = variant_of(value);
        hit.accent = (value & accent_bit) != 0;
        hit.fill = false;

        float g = base_velocity(hit.kit_piece, kind, recipe);
        // From a base of 102, a ghost gives floor(510 / 11) = 46 and a soft stroke gives floor(306
        // / 4) = 76. A ghost that is also soft is reduced only once.
        if (hit.variant == stroke::ghost)
            g = std::floor(5.0f * g / 11.0f);
        else if ((value & soft_bit) != 0)
            g = std::floor(3.0f * g / 4.0f);
        const float level =
            std::round(std::clamp(g / 127.0f * engine.drum_intensity, 0.0f, 1.0f) * 127.0f);
        // Clamping lets a NaN through, and converting that to an integer would be undefined, so it
        // becomes velocity 0.
        const auto v = std::isfinite(level) ? static_cast<std::uint8_t>(level) : std::uint8_t{0};
        const std::uint8_t scaled = section_scaled_velocity(v, hit.section_kind);
        hit.velocity = velocity_from_float(static_cast<float>(scaled) * scale *
                                           (1.0f + (hit.accent ? accent_swing : unaccent_swing)));
        // With a beat of 480 ticks, ride and crash start from 240 ticks and the other pieces from
        // 60, before the release factor is applied.
        const base::Tick b = (hit.kit_piece == KitPiece::Ride || hit.kit_piece == KitPiece::Crash)
                                 ? beat / 2
                                 : beat / 8;
        // The inner bound keeps a short release from rounding to zero ticks; the outer one ends
        // the hit no later than the song.
        hit.length =
            std::min(base::saturating_sub(song.length_ticks, hit.tick),
                     std::max<base::Tick>(1, base::round_to_tick(static_cast<double>(b) *
                                                                 static_cast<double>(release))));
        out.push_back(std::move(hit));
    }
    return out;
}

} // namespace arranger
