#pragma once
// The notes of a prepared score as a MIDI export writes them, one track at a time.

#include <cstdint>
#include <vector>

#include "player/parts/score.hpp"

namespace player {

struct ExportNote {
    Tick start = 0;
    Tick end = 0;
    std::uint8_t pitch = 0;
    std::uint8_t velocity = 0;
    friend bool operator==(const ExportNote&, const ExportNote&) = default;
};

/// The score's notes in stored order; for the guitar only those on `string` (the export writes
/// one track per string).
[[nodiscard]] std::vector<ExportNote> collect_export_notes(const PreparedScore& score,
                                                           std::uint8_t string);

} // namespace player
