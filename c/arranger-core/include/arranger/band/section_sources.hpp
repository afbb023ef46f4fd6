#pragma once
// Small shared rules of the section arrangement: its error form, the bounds on the total
// number of notes a combined plan may hold, the generation copy of a song, and how the style
// manifest of a section's band settings is resolved and checked.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "arranger/band/plan.hpp"
#include "arranger/records/errors.hpp"
#include "arranger/style/manifest.hpp"
#include "sequencer/model/sequence.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

/// Most bass notes and drum hits a combined plan may hold.
inline constexpr std::uint64_t max_section_bass_notes = 65536;
inline constexpr std::uint64_t max_section_drum_hits = 262144;

/// The section arrangement's error: InvalidOptions with the text or the lower failure.
[[nodiscard]] AccompanimentError section_arrangement_error(AccompanimentError::Cause cause);

/// Ok when bass <= 65,536 and drums <= 262,144.
[[nodiscard]] std::expected<void, AccompanimentError>
check_section_note_totals(std::uint64_t bass_count, std::uint64_t drum_count);

/// The running totals with one section's counts added, checked for overflow and bounds.
[[nodiscard]] std::expected<std::pair<std::uint64_t, std::uint64_t>, AccompanimentError>
add_section_note_counts(std::uint64_t running_bass, std::uint64_t running_drums,
                        std::uint64_t section_bass, std::uint64_t section_drums);

/// An independent copy of every field of the song, for generation to re-clock or edit.
[[nodiscard]] sequencer::Song copy_song_for_generation(const sequencer::Song& song);

/// "performance-section:{step}:{n}" with n the 1-based repetition.
[[nodiscard]] std::string performance_section_id(std::string_view step_id,
                                                 std::uint64_t repetition);

/// "performance-chord:{step}:{n}:{chord}" for a chord played in a performed section; no chord
/// id stays none.
[[nodiscard]] std::optional<std::string>
performed_chord_id(const sequencer::PerformedPart& section,
                   const std::optional<std::string>& chord_id);

/// The first section of the song, in stored order, with this id.
[[nodiscard]] std::expected<sequencer::Section, AccompanimentError>
find_source_section(const sequencer::Song& song, std::string_view id);

/// The song cut down to one section and re-based at tick 0; meter points and playback
/// instructions are the song's own, unchanged.
[[nodiscard]] std::expected<sequencer::Song, AccompanimentError>
source_song_for_section(const sequencer::Song& song, std::string_view id);

/// As source_song_for_section, with the meter map and playback instructions also cut to the
/// section (schema 3 when either remains).
[[nodiscard]] std::expected<sequencer::Song, AccompanimentError>
resolve_section_source(const sequencer::Song& song, std::string_view id);

/// The tempo an explicit slow-practice source is planned at: its own, raised to the style's
/// minimum when slower (the minimum when the source tempo is not a number). The parts made at
/// this tempo stay playable at the slower tempo they are played at.
[[nodiscard]] float practice_planning_tempo(float source_tempo, float minimum_bpm);

/// The validated manifest a section is composed with: its captured manifest, else the built-in
/// registry's; its id must equal the settings' style id text.
[[nodiscard]] std::expected<StyleManifest, AccompanimentError>
resolve_section_style_manifest(const SectionStyle& settings);

/// The section's options validate and its manifest resolves.
[[nodiscard]] std::expected<void, AccompanimentError>
validate_section_band_settings(const SectionStyle& settings);

} // namespace arranger
