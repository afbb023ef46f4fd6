#pragma once
// The checks band composition runs on guitar data it captures or is handed: the proven part of
// a song that is silent throughout, and the consistency of a captured guitar (its composed
// performance, its source segments and its canonical sources) before the band relies on it.
// Also the small helpers that turn guitar failures into the band's guitar data error.

#include <expected>
#include <string>

#include "arranger/guitar/sources.hpp"
#include "arranger/records/errors.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

inline constexpr std::size_t max_captured_guitar_segments = 512;
inline constexpr std::uint64_t captured_guitar_note_budget = 65536;

/// The band's guitar data error: InvalidOptions carrying the text.
[[nodiscard]] AccompanimentError guitar_data_error(std::string text);
/// A guitar failure as the band's guitar data error, holding the guitar error whole.
[[nodiscard]] AccompanimentError guitar_error_text(const GuitarError& error);

/// Every enabled canonical source is an ordinary (silent N.C.) source.
[[nodiscard]] bool guitar_entries_valid(const CanonicalSourceMap& sources);
/// Some enabled canonical source plans a bar on the chart pulse.
[[nodiscard]] bool guitar_has_chart_pulse_bars(const CanonicalSourceMap& sources);

/// The composed rests must be exactly the canonical rests mapped through the segments.
[[nodiscard]] std::expected<void, AccompanimentError>
validate_chart_guitar_silence(const CapturedGuitar& captured);

/// The proven guitar part, clocked at `tempo` (BPM), of a song whose chords are all N.C. and
/// cover it from start to end.
[[nodiscard]] GuitarResult<GuitarPerformance>
check_guitar_harmonic_silence(const sequencer::Song& song, float tempo,
                              std::uint32_t policy_revision, bool loops);

[[nodiscard]] std::expected<void, AccompanimentError>
validate_captured_guitar_sources(const CapturedGuitar& captured);

} // namespace arranger
