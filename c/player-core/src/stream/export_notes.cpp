/*
 * Copies a score's notes into export records; for a guitar part, only the notes on the given
 * string are kept.
 */
#include "player/stream/export_notes.hpp"

namespace player {

std::vector<ExportNote> collect_export_notes(const PreparedScore& score, std::uint8_t string) {
    std::vector<ExportNote> out;
    for (const ScoreNote& note : score.notes)
        if (score.role != PartRole::Guitar || note.lane == string)
            out.push_back({note.start, note.end, note.pitch, note.velocity});
    return out;
}

} // namespace player
