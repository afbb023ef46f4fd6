#pragma once
// The catalogue realisation: proves that a new catalogue plan's bass line stays playable at the
// fastest tempo the style allows (against a throw-away accompaniment composed at that tempo),
// applies the bass touch and validates the plan once more.

#include <expected>

#include "arranger/band/meter_adapter.hpp"
#include "arranger/band/plan.hpp"
#include "arranger/records/errors.hpp"
#include "arranger/style/manifest.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

/// The fastest tempo the song may be taken at: max(song tempo, min(320 / ALT TIME factor,
/// maximum tempo)), a maximum that is not a number counting as absent.
[[nodiscard]] float catalog_tempo_ceiling(float song_tempo, std::uint8_t alt_time,
                                          float maximum_bpm);

/// Carries events composed on the nominal clock back to the song's clock (in place): events in
/// padding are dropped, the others cut at their segment's end and given the song's chord and
/// section.
void carry_back_from_composition(const sequencer::Song& song,
                                 const PhaseAwareComposition& composition,
                                 std::vector<BassNote>& bass, std::vector<DrumHit>& drums);

/// Admits the plan's bass, composed at `tempo`, against the ceiling accompaniment's, then touch
/// and validation. On an error the caller drops the plan.
[[nodiscard]] std::expected<void, AccompanimentError>
realize_catalog_style(const sequencer::Song& song, float tempo, AccompanimentPlan& plan,
                      const StyleManifest& manifest);

} // namespace arranger
