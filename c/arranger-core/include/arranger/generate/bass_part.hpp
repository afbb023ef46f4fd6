#pragma once
// The bass part of one generation. Built-in styles compose their notes from the catalogue
// recipe, place them, keep them playable and connect their legato notes; the family and
// compatibility styles run the line generators under their bass pattern preset, turn the line
// into notes with velocities and gates, and pass them through the approach, variation or
// embellishment, motif and placement steps.

#include <cstddef>
#include <expected>
#include <span>
#include <vector>

#include "arranger/bassline/line_records.hpp"
#include "arranger/generate/options.hpp"
#include "arranger/generate/placement.hpp"
#include "arranger/records/errors.hpp"
#include "arranger/records/notes.hpp"
#include "arranger/style/manifest.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

/// The line generators' options for the song under the engine: the preset of its bass pattern
/// with the tempo the song is composed at and its meter, the engine's feel and swing, the
/// scaled intensity and the subdivision the bass density asks for.
[[nodiscard]] BassLineOptions bass_line_options_for_song(const sequencer::Song& song, float tempo,
                                                         const StyleEngine& engine,
                                                         const GenerationOptions& options);

/// The line generators' input: one line section per song section that received chords (in
/// section order), and the chords that start in no section. Nullopt for an index past the
/// song's chords.
[[nodiscard]] std::optional<BassLineChart>
bass_line_chart(const sequencer::Song& song, float tempo,
                std::span<const std::size_t> chord_indices);

/// Line notes (in seconds at `tempo`) to bass notes on the song's ticks, with the pattern's gate
/// and velocity shaping, sorted with the bass sort key.
[[nodiscard]] std::vector<BassNote> bass_notes_from_line(const sequencer::Song& song, float tempo,
                                                         const StyleEngine& engine,
                                                         const GenerationOptions& options,
                                                         const std::vector<LineNote>& line);

/// An approach note right before a root moves to the root's chromatic neighbour nearest to it.
void connect_bass_approaches(std::vector<BassNote>& notes);

/// Humanised ticks and velocities, gates kept inside the chord; for catalogue, phrase-recipe
/// and walking lines also the overlap cut (and, for catalogue styles, the legato connection at
/// `tempo`).
[[nodiscard]] std::expected<void, AccompanimentError>
place_bass_notes(const sequencer::Song& song, float tempo, const StyleEngine& engine,
                 const GenerationOptions& options, std::vector<BassNote>& notes);

/// place_bass_notes with another placement of the ticks.
[[nodiscard]] std::expected<void, AccompanimentError>
place_bass_notes_with(const sequencer::Song& song, float tempo, const StyleEngine& engine,
                      const GenerationOptions& options, std::vector<BassNote>& notes,
                      const TickPlacer& placer);

/// Legato and sustained notes reach up to a short gap before the next attack of the same chord
/// and section (8 ms legato, 4 ms sustain, up to 4 ms more at low intensity); a longer note is
/// cut at the next attack. The gaps are measured at `tempo`.
void trim_bass_gates_before_next_note(const sequencer::Song& song, float tempo,
                                      const GenerationOptions& options,
                                      std::vector<BassNote>& notes);

/// The catalogue road's notes over the bass grid.
[[nodiscard]] std::expected<std::vector<BassNote>, AccompanimentError>
compose_catalog_bass_part(const sequencer::Song& song, const StyleEngine& engine,
                          const GenerationOptions& options);

/// The bass part (sorted with the bass sort key) of the chords at `chord_indices`, composed at
/// `tempo` with the bass player's options; the catalogue road's playability limits are checked
/// at `limit_tempo`. An index past the song's chords is refused as InvalidSong.
[[nodiscard]] std::expected<std::vector<BassNote>, AccompanimentError>
compose_bass_part(const sequencer::Song& song, float tempo,
                  std::span<const std::size_t> chord_indices, const StyleEngine& engine,
                  const GenerationOptions& options, float limit_tempo);

} // namespace arranger
