#pragma once
// Humanised placement: every generated hit or note moves a little off the grid and its velocity
// varies, deterministically, without ever leaving its chord or its section, and without moving
// the events that carry the groove (beats, quarters, chord and section starts).

#include <cstdint>
#include <expected>
#include <functional>
#include <vector>

#include "arranger/generate/options.hpp"
#include "arranger/records/errors.hpp"
#include "arranger/records/notes.hpp"
#include "arranger/style/manifest.hpp"
#include "rhythm/feel/groove.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

/// One player's settings: its seed and humanize amount, and the style's spread unless strict
/// drum timing is asked for (then nothing moves, while velocities still vary). Options and
/// engine are validated before generation, so a failure is InvalidOptions "generation options
/// and style performance controls are validated".
[[nodiscard]] std::expected<rhythm::Humanize, AccompanimentError>
placement_humanize(const sequencer::Song& song, const StyleEngine& engine,
                   const GenerationOptions& options);

/// The placed tick of an event at t0.
[[nodiscard]] base::Tick humanized_tick(const sequencer::Song& song,
                                        const rhythm::Humanize& settings, base::Tick t0);

/// The velocity salt of a kit piece: "DRUM" as a word XOR the piece's General MIDI note.
[[nodiscard]] std::uint64_t drum_velocity_salt(KitPiece piece);

/// Where one event at t0 is placed under the settings. The chart-meter road places on its own
/// grid; everything else uses humanized_tick.
using TickPlacer = std::function<base::Tick(const rhythm::Humanize&, base::Tick)>;

/// Places every hit and humanises its velocity; the caller sorts afterwards.
[[nodiscard]] std::expected<void, AccompanimentError>
place_drum_hits(const sequencer::Song& song, const StyleEngine& engine,
                const GenerationOptions& options, std::vector<DrumHit>& hits);

/// place_drum_hits with another placement of the ticks.
[[nodiscard]] std::expected<void, AccompanimentError>
place_drum_hits_with(const sequencer::Song& song, const StyleEngine& engine,
                     const GenerationOptions& options, std::vector<DrumHit>& hits,
                     const TickPlacer& placer);

} // namespace arranger
