#pragma once
// Checks of a plan arranged section by section: the section mapping is consistent and every
// bass note and drum hit stays inside the performed span it belongs to; the plan tempo
// against the section styles' ceilings; the error form of plan validation; and the no-chord
// test of chord events.

#include <expected>
#include <string>

#include "arranger/band/plan.hpp"
#include "arranger/records/errors.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

/// Most characters of a performed part's step and section ids, and its highest occurrence.
inline constexpr std::size_t max_section_id_chars = 256;
inline constexpr std::uint64_t max_section_occurrence = 31;

/// The last step of plan validation: note totals, mapping bounds, section settings, performed
/// spans, and every event inside a performed span.
[[nodiscard]] std::expected<void, AccompanimentError>
validate_section_arrangement_mapping(const AccompanimentPlan& plan);

/// True when some section style's resolved maximum tempo lies below the plan's tempo; styles
/// that do not resolve are skipped.
[[nodiscard]] bool section_style_tempo_exceeded(const AccompanimentPlan& plan);

/// The error form of plan validation: InvalidSong with the text or the lower failure.
[[nodiscard]] AccompanimentError plan_validation_error(AccompanimentError::Cause cause);

/// A chord of the no-chord kind whose label, trimmed of white space, is "N.C." in any ASCII
/// case.

} // namespace arranger
