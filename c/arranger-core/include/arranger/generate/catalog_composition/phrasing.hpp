#pragma once
// Phrasing shared by the catalogue bass and drum score: one draw per four-bar phrase that
// drops or nudges the off-beat positions of most styles, the samba bass anticipation, and the
// pickup slots that bass and drums take together.

#include <cstdint>
#include <utility>

#include "arranger/generate/catalog_composition/clock.hpp"
#include "arranger/generate/song_spans.hpp"
#include "arranger/style/manifest.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

/// Samba under a swing or triplet feel plays the last sixteenth of a beat a sixteenth early,
/// unless a chord starts there or the move would leave the chord.
[[nodiscard]] base::Tick samba_bass_tick(const sequencer::Song& song, const StyleEngine& engine,
                                         std::uint8_t kind, const CatalogGrid& grid,
                                         base::Tick tick);
[[nodiscard]] base::Tick samba_bass_tick(const SongLookup& song, const StyleEngine& engine,
                                         std::uint8_t kind, const CatalogGrid& grid,
                                         base::Tick tick);

struct PhrasedTick {
    bool keep = true;
    base::Tick tick = 0;

    friend bool operator==(const PhrasedTick&, const PhrasedTick&) = default;
};

/// The phrase's shift of an off-beat position of the bar (or its drop).
[[nodiscard]] PhrasedTick apply_catalog_phrasing(std::uint8_t kind, std::uint64_t seed,
                                                 const CatalogBar& bar, base::Tick tick);

/// apply_catalog_phrasing bounded by the chord that holds the tick: a chord start is kept, a
/// move that would leave the chord is not taken.
[[nodiscard]] PhrasedTick phrase_catalog_tick(const sequencer::Song& song, std::uint8_t kind,
                                              std::uint64_t seed, const CatalogBar& bar,
                                              base::Tick tick);
[[nodiscard]] PhrasedTick phrase_catalog_tick(const SongLookup& song, std::uint8_t kind,
                                              std::uint64_t seed, const CatalogBar& bar,
                                              base::Tick tick);

/// The two bass pickup slots of a bar, swapped at the sparse densities.
[[nodiscard]] std::pair<std::uint64_t, std::uint64_t>
catalog_pickup_slots(std::uint8_t kind, std::uint64_t seed, std::uint64_t phrase,
                     std::uint64_t half, std::uint8_t density);

/// Salts of the pickup draws, shared by bass and drums so that their pickups move together.
inline constexpr std::uint64_t first_pickup_salt = 0x21a0a626000000;
inline constexpr std::uint64_t second_pickup_salt = 0x20a729ab800000;

} // namespace arranger
