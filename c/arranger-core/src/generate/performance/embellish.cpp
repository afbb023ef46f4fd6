/*
 * Adds soft extra drum strokes to an already built hit list, at most three per bar, chosen by the
 * drum pattern, the variation seed and the drum density. Each candidate is moved by the feel, then
 * dropped if it leaves its bar or the song, has no chord or section, or lands close to a hit on
 * the same piece. Accepted strokes go into the list that later candidates are tested against, so
 * the order of bars and entries matters.
 */
#include "arranger/generate/performance/embellish.hpp"

#include <algorithm>
#include <utility>

#include "arranger/generate/song_spans.hpp"

namespace arranger {

namespace {

constexpr std::uint8_t funk_ghost_pocket = 2;
constexpr std::uint8_t post_rock_build = 6;
constexpr std::uint8_t country_train = 8;
constexpr std::uint8_t jazz_swing = 9;

KitPiece embellish_piece(std::uint8_t pattern) {
    switch (pattern) {
    case 2:
    case 3:
    case 4:
    case 8:
    case 9:
        return KitPiece::Snare;
    case post_rock_build:
        return KitPiece::Tom1;
    default:
        return KitPiece::Kick;
    }
}

} // namespace

void embellish_drums(const sequencer::Song& song, const StyleEngine& engine,
                     const GenerationOptions& options, std::vector<DrumHit>& hits) {
    const auto& ts = song.time_signature;
    if (ts.denominator == 0)
        return;
    const std::uint32_t bar = static_cast<std::uint32_t>(
        static_cast<std::uint32_t>(ts.numerator) * song.ticks_per_quarter * 4u / ts.denominator);
    // The default seed gives 0, the next seed 1 and the one after it 2, and then the cycle
    // repeats. Variant 0 adds no seeded stroke.
    const std::uint64_t v = (options.variation_seed - default_variation_seed) % 3;
    const std::uint8_t pattern = engine.drum_pattern;
    const std::uint8_t level = options.drum_density;

    bool train_pair = false;
    // The pair does not depend on the seed, so this branch skips the return that variant 0 would
    // otherwise take. The jazz pattern passes even at density 0, because the loop thins it there
    // instead.
    if (pattern == country_train && level >= 2)
        train_pair = true;
    else if (pattern == jazz_swing) {
        if (v == 0)
            return;
    } else if (v == 0 || level == 0) {
        return;
    }
    if (bar == 0)
        return;
    // Rounds up so that a partial last bar is visited too: 4000 ticks with a bar of 1920 give 3
    // bars. The zero test on bar must come before this division.
    const base::Tick bars = (song.length_ticks + bar - 1) / bar;
    if (bars == 0)
        return;

    const base::Tick q = song.ticks_per_quarter;
    const KitPiece piece = embellish_piece(pattern);
    // Counts sixteenths from the bar start. With 480 ticks per quarter, 5, 11 and 13 place the
    // stroke at 600, 1320 and 1560.
    const base::Tick k = v == 1 ? 5 : (pattern == funk_ghost_pocket ? 13 : 11);
    const base::Tick stroke_offset = q * k / 4;
    const base::Tick near = q / 16;

    for (base::Tick b = 0; b < bars; ++b) {
        const base::Tick e = b * bar;
        std::vector<std::pair<base::Tick, KitPiece>> entries;
        if (train_pair) {
            entries.emplace_back(q * 7 / 4, KitPiece::Snare);
            entries.emplace_back(q * 15 / 4, KitPiece::Snare);
        }
        // At density 0 the jazz pattern gets its stroke in every second bar: bars 0, 2, 4 for
        // variant 1 and bars 1, 3, 5 for variant 2.
        if (v != 0 && !(pattern == jazz_swing && level == 0 && b % 2 != v - 1))
            entries.emplace_back(stroke_offset, piece);

        for (const auto& [offset, entry_piece] : entries) {
            const base::Tick t = uniform_feel_tick(song, engine, base::saturating_add(e, offset));
            if (song.chords.empty() || song.sections.empty())
                continue;
            // Short bars lose late strokes here: in 3/4 at 480 ticks per quarter the bar is 1440,
            // so the second train stroke at 1800 is dropped.
            if (t >= std::min(song.length_ticks, base::saturating_add(e, bar)))
                continue;
            const sequencer::ChordEvent* chord = chord_at(song, t);
            const sequencer::Section* section = section_at(song, t);
            if (chord == nullptr || section == nullptr)
                continue;
            const KitPiece p = entry_piece;
            const bool crowded = std::any_of(hits.begin(), hits.end(), [&](const DrumHit& h) {
                return h.kit_piece == p && (h.tick > t ? h.tick - t : t - h.tick) <= near;
            });
            if (crowded)
                continue;

            const base::Tick bar_end = base::saturating_add(e, bar);
            std::uint8_t same = 0;
            std::uint8_t loud = 0;
            bool any_same = false;
            bool any_loud = false;
            for (const DrumHit& h : hits) {
                if (h.tick < e || h.tick >= bar_end)
                    continue;
                if (h.kit_piece == p) {
                    same = std::max(same, h.velocity);
                    any_same = true;
                }
                if (h.variant != stroke::ghost) {
                    loud = std::max(loud, h.velocity);
                    any_loud = true;
                }
            }
            // The loudest hit on the same piece in this bar sets the level, then the loudest hit
            // that is not a ghost, then 1 for a bar with neither. A reference of 100 is scaled to
            // 62.
            const std::uint8_t reference = any_same ? same : (any_loud ? loud : 1);

            DrumHit hit;
            hit.chord_id = chord->id;
            hit.section_id = section->id;
            hit.tick = t;
            hit.length = std::min({base::saturating_sub(chord_end(*chord), t),
                                   std::max<base::Tick>(q / 8, 1),
                                   base::saturating_sub(section->end_tick, t)});
            hit.accent = false;
            hit.fill = false;
            hit.variant = stroke::plain;
            hit.kit_piece = p;
            hit.section_kind = section->section_kind;
            hit.velocity = velocity_from_float(static_cast<float>(reference) * 0.62f);
            hits.push_back(std::move(hit));
        }
    }
}

} // namespace arranger
