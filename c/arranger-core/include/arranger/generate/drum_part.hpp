#pragma once
// The drum part of one generation. Built-in styles take their hits from the catalogue drum
// score; the family and compatibility styles lay the groove timing of their drum pattern over
// every chord of every section and shape the steps into hits. Both roads then add fills at
// seeded points, place every hit on the humanised grid and sort the part.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "arranger/generate/options.hpp"
#include "arranger/groove/generation/clocking.hpp"
#include "arranger/records/errors.hpp"
#include "arranger/records/notes.hpp"
#include "arranger/style/manifest.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

/// One section as the drum pattern sees it: label, chord spans, span in seconds and the groove
/// role of its section kind.
struct DrumSection {
    std::string label;
    std::vector<ChordSpan> spans;
    float start_seconds = 0.0f;
    float end_seconds = 0.0f;
    std::uint8_t groove_role = 9;
};

/// The groove steps of a drum pattern, with its warnings.
struct DrumPattern {
    std::vector<GrooveHit> steps;
    std::vector<std::string> warnings;
};

/// The groove request of a drum pattern preset, before a style fills in its song.
[[nodiscard]] GrooveRequest drum_pattern_request(std::uint8_t drum_pattern);

/// The preset's request filled in for the song and the style: the tempo the song is composed
/// at and its meter, the engine's feel and swing, the subdivision the drum density asks for,
/// and the scaled intensity and ghost level.
[[nodiscard]] GrooveRequest drum_groove_request(const sequencer::Song& song, float tempo,
                                                const StyleEngine& engine,
                                                const GenerationOptions& options);

/// Every chord span of every section, then the chords outside the sections, through the groove
/// timing; the steps sorted by start, then kit piece.
[[nodiscard]] std::expected<DrumPattern, DrumPatternError>
compose_drum_pattern(const std::vector<DrumSection>& sections,
                     const std::vector<ChordSpan>& unplaced, const GrooveRequest& request);

/// Fills at seeded points every four bars of each section and always at each section's end.
void pick_hashed_grid_ticks(const sequencer::Song& song, const StyleEngine& engine,
                            const GenerationOptions& options, std::vector<DrumHit>& hits);

/// The catalogue drum score over the song's catalogue bar grid.
[[nodiscard]] std::expected<std::vector<DrumHit>, AccompanimentError>
compose_catalog_drum_part(const sequencer::Song& song, const StyleEngine& engine,
                          const GenerationOptions& options);

/// The drum part (sorted by tick, then kit piece) of the chords at `chord_indices`, composed at
/// `tempo` with the drum player's options; the playability limits of the catalogue road are
/// checked at `limit_tempo`. An index past the song's chords is refused as InvalidSong.
[[nodiscard]] std::expected<std::vector<DrumHit>, AccompanimentError>
compose_drum_part(const sequencer::Song& song, float tempo,
                  std::span<const std::size_t> chord_indices, const StyleEngine& engine,
                  const GenerationOptions& options, float limit_tempo);

} // namespace arranger
