/*
 * Adjusts the velocity, accent and stroke of existing drum hits without moving them. A first pass
 * applies the chosen hand mode piece by piece, and a second, optional pass brings out chord
 * changes inside a bar. The second builds on the velocities and accents the first has left. Hits
 * must be in tick order, because the chord pass stops at the first one beyond its window.
 */
#include "arranger/generate/touch.hpp"

#include <algorithm>

#include "arranger/generate/drum_score.hpp"
#include "sequencer/timing/entry/bars.hpp"

namespace arranger {

namespace {

// Hits with this variant are skipped by both passes.
constexpr std::uint8_t variant_untouched = 6;
constexpr std::uint8_t variant_dark = 4;

// The sum is taken as int so it cannot wrap, and the floor of 1 keeps a moved hit from becoming
// velocity 0.
std::uint8_t moved(std::uint8_t velocity, int offset) {
    return static_cast<std::uint8_t>(std::clamp(static_cast<int>(velocity) + offset, 1, 127));
}

/// The offset of one hit in touch mode m; the snare's stroke changes happen here as well.
int touch_offset(DrumHit& h, std::uint8_t m) {
    const bool ghost = h.variant == stroke::ghost;
    switch (h.kit_piece) {
    case KitPiece::Kick:
        return m == 1 ? 0 : (m == 2 ? 5 : -7);
    case KitPiece::Snare:
        if (m == 1) {
            if (ghost) {
                // Mode 1 evens out ghost strokes by pulling them into 24 to 44 and then adds
                // nothing, so a ghost at 50 ends at 44.
                h.velocity = std::clamp<std::uint8_t>(h.velocity, 24, 44);
                return 0;
            }
            return h.fill ? 0 : 5;
        }
        // In the other modes ghost and fill strokes on the snare keep both their level and their
        // variant.
        if (ghost || h.fill)
            return 0;
        if (m == 2) {
            h.accent = true;
            h.variant = stroke::strong;
            return 15;
        }
        h.variant = variant_dark;
        return -16;
    case KitPiece::ClosedHat:
    case KitPiece::OpenHat:
        return m == 1 ? (h.accent ? 0 : -8) : (m == 2 ? -10 : -13);
    case KitPiece::Ride:
        return m == 1 ? 0 : (m == 2 ? -10 : -13);
    case KitPiece::Crash:
        return m >= 3 ? -13 : 0;
    default:
        return 0;
    }
}

void accent_chord_changes(const sequencer::Song& song, std::vector<DrumHit>& hits) {
    auto clock = sequencer::song_clock(song);
    if (!clock)
        return;
    for (std::size_t c = 0; c + 1 < song.chords.size(); ++c) {
        const sequencer::ChordEvent& current = song.chords[c];
        const sequencer::ChordEvent& next = song.chords[c + 1];
        const base::Tick d = next.start_tick;
        auto position = sequencer::bar_position_at_tick(*clock, d);
        if (!position)
            continue;
        const base::Tick u = position->unit_ticks;
        // The tolerance around a change is an eighth of the beat unit, and at least one tick when
        // the unit is very short.
        const base::Tick g = std::max<base::Tick>(u / 8, 1);
        // Changes on a bar line are left alone, as are chords that do not meet exactly, chords
        // that stay the same and weights that are zero, negative or NaN.
        if (position->offset_ticks == 0 ||
            d != base::saturating_add(current.start_tick, current.length_ticks) ||
            current.kind == sequencer::SongChordKind::NoChord ||
            next.kind == sequencer::SongChordKind::NoChord ||
            (current.kind == next.kind && current.root == next.root && current.bass == next.bass) ||
            !(current.weight > 0.0f) || !(next.weight > 0.0f))
            continue;
        const base::Tick last = base::saturating_add(d, g);
        // With a 480-tick unit and a change at 2400, g is 60 and the window runs from 2100 to
        // 2460. Hits from 2340 on are raised; unaccented closed hats and rides before that are
        // lowered by 5, which makes the change stand out.
        for (std::size_t i = first_hit_at_or_after(hits, base::saturating_sub(d, u / 2 + g));
             i < hits.size() && hits[i].tick <= last; ++i) {
            DrumHit& h = hits[i];
            if (h.fill || h.velocity == 0 || h.variant == stroke::ghost ||
                h.variant == variant_untouched)
                continue;
            const base::Tick dist = h.tick > d ? h.tick - d : d - h.tick;
            if (dist <= g) {
                if (h.kit_piece == KitPiece::Kick) {
                    h.velocity = moved(h.velocity, 10);
                    h.accent = true;
                } else if (h.kit_piece == KitPiece::Snare || h.kit_piece == KitPiece::ClosedHat ||
                           h.kit_piece == KitPiece::OpenHat || h.kit_piece == KitPiece::Ride) {
                    h.velocity = moved(h.velocity, 6);
                    h.accent = true;
                }
            } else if (!h.accent &&
                       (h.kit_piece == KitPiece::ClosedHat || h.kit_piece == KitPiece::Ride)) {
                h.velocity = moved(h.velocity, -5);
            }
        }
    }
}

} // namespace

void apply_drum_touch(const sequencer::Song& song, const GenerationOptions& options,
                      std::vector<DrumHit>& hits) {
    if (options.drums_locked)
        return;
    const std::uint8_t m = options.drum_hand;
    if (m != 0) {
        for (DrumHit& h : hits) {
            if (h.variant == variant_untouched)
                continue;
            // The offset must be worked out before the velocity is read, because touch_offset may
            // clamp h.velocity itself.
            const int e = touch_offset(h, m);
            h.velocity = moved(h.velocity, e);
        }
    }
    // This pass also runs when the hand mode is 0.
    if (options.drum_change_touch)
        accent_chord_changes(song, hits);
}

} // namespace arranger
