#pragma once
// MIDI export of a prepared score: one track per part (the guitar one per string), the pedal and
// cut events as controller changes, one tempo and no meter.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "midi/files/write/encode.hpp"
#include "player/parts/score.hpp"

namespace midi {

/// The controller changes of the score's events, all on the first part track: pedal down 64/127,
/// pedal up 64/0, cut 120/0.
[[nodiscard]] std::vector<SmfControl> collect_export_controls(const player::PreparedScore& score);

/// The file bytes, or the writer's error.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, SmfExportError>
export_midi_file(const player::PreparedScore& score, std::string_view name);

} // namespace midi
