#pragma once
// Line sections: the bass line over one chord of one song section, for the pattern modes, and
// the two passes the line generator runs over the collected notes.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "arranger/bassline/line_records.hpp"

namespace arranger {

/// The notes of one chord span, in step order, each tagged with the section's label and role
/// byte (loose_span_role for a chord outside every section). The walking mode hands the chord
/// alone to the walking bass with seed 0.
[[nodiscard]] std::expected<std::vector<LineNote>, BassLineError>
generate_bass_line_section(const ChordSpan& span, const BassLineOptions& options,
                           const std::optional<std::string>& section_label,
                           std::uint8_t groove_role);

/// Stable sort by start, then end; a time that is not a number compares equal to any other.
void sort_line_notes_by_beat(std::vector<LineNote>& notes);

/// Walking-jazz lines only: an approach note right before a root becomes the root's chromatic
/// neighbour nearest to the note before it (the lower one on a tie).
void add_line_connecting_notes(std::vector<LineNote>& notes, const BassLineOptions& options);

} // namespace arranger
