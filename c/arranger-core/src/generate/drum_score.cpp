/*
 * Puts drum hits into a canonical order and thins them to what two hands can strike on one tick.
 * normalize_drum_score drops closed hats that clash with open ones, sorts the rest by importance,
 * then keeps one hit per piece and two hand pieces per tick, so the sort order decides which hits
 * survive. adapt_catalog_fills rewrites fill hits to suit a recipe and then normalises, because
 * its changes can put the same piece twice on a tick.
 */
#include "arranger/generate/drum_score.hpp"

#include <algorithm>
#include <cmath>

#include "arranger/generate/catalog_recipe.hpp"

namespace arranger {

namespace {

constexpr std::uint8_t variant_untouched = 6;
constexpr std::uint8_t bluegrass = 40;

// Weak hits sort last within their tick and so are the first to lose a hand. Fills count as weak
// even when accented; otherwise only unaccented hats and rides do, unless their variant is strong
// or variant_untouched.
bool is_weak(const DrumHit& h) {
    if (h.fill)
        return true;
    if (h.accent || h.variant == stroke::strong || h.variant == variant_untouched)
        return false;
    return h.kit_piece == KitPiece::ClosedHat || h.kit_piece == KitPiece::OpenHat ||
           h.kit_piece == KitPiece::Ride;
}

} // namespace

// Orders by tick, then strong before weak, fills before other weak hits, ghosts last, and finally
// by piece. Full ties keep their incoming order.
void sort_drum_score(std::vector<DrumHit>& hits) {
    stable_sort_events(hits, [](const DrumHit& a, const DrumHit& b) {
        if (a.tick != b.tick)
            return a.tick < b.tick;
        const bool wa = is_weak(a), wb = is_weak(b);
        if (wa != wb)
            return !wa;
        if (a.fill != b.fill)
            return a.fill;
        const bool ga = a.variant == stroke::ghost, gb = b.variant == stroke::ghost;
        if (ga != gb)
            return !ga;
        return a.kit_piece < b.kit_piece;
    });
}

bool closed_hat_covered_by(const DrumHit& closed_hat, const DrumHit& open_hat) {
    return closed_hat.variant == open_hat.variant && open_hat.length >= closed_hat.length &&
           open_hat.velocity >= closed_hat.velocity && open_hat.accent;
}

void normalize_drum_score(std::vector<DrumHit>& hits) {
    // Open hats by tick, so that each closed hat looks only at its own tick.
    std::vector<std::size_t> open_hats;
    for (std::size_t i = 0; i < hits.size(); ++i)
        if (hits[i].kit_piece == KitPiece::OpenHat)
            open_hats.push_back(i);
    std::stable_sort(open_hats.begin(), open_hats.end(),
                     [&](std::size_t a, std::size_t b) { return hits[a].tick < hits[b].tick; });
    std::vector<bool> removed(hits.size(), false);
    for (std::size_t i = 0; i < hits.size(); ++i) {
        const DrumHit& h = hits[i];
        if (h.kit_piece != KitPiece::ClosedHat)
            continue;
        // A plain closed hat yields to any audible open hat on its tick, while an accented or
        // strong one yields only if closed_hat_covered_by holds.
        const bool plain = !h.accent && h.variant != stroke::strong;
        auto it = std::lower_bound(open_hats.begin(), open_hats.end(), h.tick,
                                   [&](std::size_t o, base::Tick t) { return hits[o].tick < t; });
        for (; it != open_hats.end() && hits[*it].tick == h.tick; ++it) {
            const DrumHit& o = hits[*it];
            if (h.variant == variant_untouched || o.variant == variant_untouched || o.velocity == 0)
                continue;
            if (plain || closed_hat_covered_by(h, o)) {
                removed[i] = true;
                break;
            }
        }
    }
    std::vector<DrumHit> kept;
    kept.reserve(hits.size());
    // Moving waits until here because the loop above compares hits by index.
    for (std::size_t i = 0; i < hits.size(); ++i)
        if (!removed[i])
            kept.push_back(std::move(hits[i]));
    sort_drum_score(kept);

    hits.clear();
    std::size_t i = 0;
    while (i < kept.size()) {
        const base::Tick tick = kept[i].tick;
        std::uint16_t pieces_seen = 0;
        int hands = 0;
        for (; i < kept.size() && kept[i].tick == tick; ++i) {
            const auto bit =
                static_cast<std::uint16_t>(1u << static_cast<unsigned>(kept[i].kit_piece));
            if ((pieces_seen & bit) != 0)
                continue;
            pieces_seen = static_cast<std::uint16_t>(pieces_seen | bit);
            if (!is_foot_piece(kept[i].kit_piece)) {
                // With an accented snare, a tom and a plain ride on one tick, the ride sorts last
                // and is dropped. Foot pieces never use up a hand.
                if (hands >= 2)
                    continue;
                ++hands;
            }
            hits.push_back(std::move(kept[i]));
        }
    }
}

void adapt_catalog_fills(std::uint8_t catalog_kind, std::vector<DrumHit>& hits) {
    const CatalogRecipe& recipe = catalog_recipe(catalog_kind);
    for (DrumHit& h : hits) {
        if (!h.fill)
            continue;
        if (recipe.sparse_pickups) {
            if (catalog_kind == bluegrass)
                h.kit_piece = KitPiece::PedalHat;
            else if (h.kit_piece != KitPiece::Tom2 && h.kit_piece != KitPiece::Tom3)
                h.kit_piece = KitPiece::Tom1;
            // Takes a quarter off the velocity, so 100 becomes 75; the floor of 1 keeps a very
            // soft hit from becoming silent.
            h.velocity = static_cast<std::uint8_t>(std::max(3 * h.velocity / 4, 1));
            h.variant = stroke::plain;
        } else if (recipe.snare_variant == 4 && h.kit_piece == KitPiece::Snare) {
            h.variant = 4;
        }
    }
    normalize_drum_score(hits);
}

// The hits must already be in tick order for the binary search. Returns hits.size() when every hit
// lies before the tick.
std::size_t first_hit_at_or_after(const std::vector<DrumHit>& hits, base::Tick tick) {
    auto it = std::lower_bound(hits.begin(), hits.end(), tick,
                               [](const DrumHit& h, base::Tick t) { return h.tick < t; });
    return static_cast<std::size_t>(it - hits.begin());
}

} // namespace arranger
