#pragma once
// The catalog guitar score: one captured catalog source (a song, its style and the guitar
// configuration) becomes a complete physical guitar part. The style's pattern is laid over the
// song's bars as timed strokes, each harmonic span gets one shared fretted shape, the strokes
// are admitted physically as strikes, every strike becomes per-string notes with gates and
// velocities, and the independent verifier proves the result before it is returned.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "arranger/guitar/catalog/score/physical.hpp"
#include "arranger/guitar/comping_lane.hpp"
#include "arranger/guitar/performance.hpp"
#include "arranger/style/manifest.hpp"
#include "sequencer/model/song.hpp"
#include "sequencer/timing/entry/bars.hpp"

namespace arranger {

/// The ALT TIME scale of a catalog source.
inline constexpr std::uint8_t pulse_scale_normal = 0;
inline constexpr std::uint8_t pulse_scale_half = 1;
inline constexpr std::uint8_t pulse_scale_double = 2;

/// The song's bar fragments from tick 0 to its length (at most 4096).
[[nodiscard]] GuitarResult<std::vector<sequencer::BarPiece>>
check_physical_meter_fragments(const sequencer::Song& song);

/// One stroke list per chord event that is not N.C., in chord order, each led by the chord's
/// entry stroke when it has one.
[[nodiscard]] GuitarResult<std::vector<std::vector<Stroke>>>
plan_guitar_strokes(const sequencer::Song& song, const CapturedGuitarSource& source);

/// Fills the performance's notes and gestures from the admitted strikes. `boundaries`, when
/// given, holds per span strokes (sorted by tick) whose ticks also end a strike's ringing.
[[nodiscard]] GuitarResult<void>
plan_per_string_notes(GuitarPerformance& performance, std::span<const GuitarStrike> strikes,
                      const std::vector<std::vector<Stroke>>* boundaries = nullptr);

/// The verified part of one catalog source planned at `tempo` (BPM). With a controlled lane the
/// song is the lane's projected song and the ids of the result are mapped back to the source's
/// chords.
[[nodiscard]] GuitarResult<GuitarPerformance>
build_catalog_guitar_score(const sequencer::Song& song, float tempo, const StyleManifest& style,
                           const GuitarOptions& options, std::uint8_t pulse_scale,
                           const ControlledGuitarLane* controlled_lane,
                           std::uint32_t chart_pulse_revision, std::uint8_t chart_pulse);

} // namespace arranger
