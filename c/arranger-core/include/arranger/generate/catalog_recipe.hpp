#pragma once
// The fixed recipe of each built-in style: onset slots of the bass and of the kick, snare and
// cymbal lanes, extra drum hits, the bass gate, and the style bytes and flags that shape the
// catalogue bass and drum score. Rows are static; a lookup allocates nothing.
//
// A slot is one eighth of the grid beat; a slot byte holds the slot within a four-beat group
// in its low five bits and, for two-bar patterns, the bar of the pattern in its upper three.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "arranger/records/notes.hpp"
#include "arranger/style/catalog.hpp"

namespace arranger {

/// A short list of slot bytes held in place (every recipe lane has at most sixteen).
struct SlotList {
    std::array<std::uint8_t, 16> items{};
    std::uint8_t count = 0;

    constexpr SlotList() = default;
    constexpr SlotList(std::initializer_list<std::uint8_t> slots) {
        for (std::uint8_t s : slots)
            if (count < items.size())
                items[count++] = s;
    }
    [[nodiscard]] constexpr std::span<const std::uint8_t> span() const {
        return {items.data(), count};
    }
};

/// One extra drum hit of a recipe: kit piece code, slot byte and stroke variant.
struct ExtraHit {
    std::uint8_t piece = 0;
    std::uint8_t slot = 0;
    std::uint8_t variant = 0;
};

struct ExtraHitList {
    std::array<ExtraHit, 8> items{};
    std::uint8_t count = 0;

    constexpr ExtraHitList() = default;
    constexpr ExtraHitList(std::initializer_list<ExtraHit> hits) {
        for (const ExtraHit& h : hits)
            if (count < items.size())
                items[count++] = h;
    }
    [[nodiscard]] constexpr std::span<const ExtraHit> span() const { return {items.data(), count}; }
};

struct CatalogRecipe {
    SlotList bass_slots;
    SlotList kick_slots;
    SlotList snare_slots;
    SlotList cymbal_slots;
    ExtraHitList extra_hits;
    std::uint64_t gate_percent = 80; // 46..=100, of the gap to the note's next boundary
    std::uint64_t pattern_bars = 1;  // 1 or 2
    KitPiece cymbal_piece = KitPiece::ClosedHat;
    BassArticulation bass_articulation = BassArticulation::Finger;
    std::uint8_t snare_variant = 0;    // 0 or 4
    std::uint8_t bass_tone_mode = 0;   // 0..=5, how a bass note picks its chord tone
    bool sparse_pickups = false;       // one pickup fewer at the top density; tom fills
    bool anchor_chord_changes = false; // chord starts are bass positions
};

/// The recipe of a built-in style kind; codes outside 1..=53 get the first row.
[[nodiscard]] const CatalogRecipe& catalog_recipe(std::uint8_t kind);
[[nodiscard]] inline const CatalogRecipe& catalog_recipe(BuiltinStyle kind) {
    return catalog_recipe(code_of(kind));
}

} // namespace arranger
