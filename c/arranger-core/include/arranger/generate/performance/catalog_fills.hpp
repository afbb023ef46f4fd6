#pragma once
// The fill strokes of a built-in style: four slot sets per genre table (soul, jazz, folk,
// Latin, urban, cinematic, other), one chosen per fill point.

#include <array>
#include <cstdint>

#include "arranger/records/notes.hpp"
#include "arranger/style/catalog.hpp"

namespace arranger {

/// One stroke of a fill, in playing order.
struct FillSlot {
    float level = 0.0f; // fraction of full velocity
    KitPiece kit_piece = KitPiece::Snare;
    bool accent = false;
    bool ghost = false;

    friend bool operator==(const FillSlot&, const FillSlot&) = default;
};

using FillSet = std::array<FillSlot, 4>;

[[nodiscard]] FillSet catalog_fill_slots(BuiltinStyle kind, std::uint64_t seed,
                                         std::uint64_t point);

} // namespace arranger
