/*
 * Puts a SongError into words: message() sets a prefix chosen by kind before text(), which leads
 * with the chord's id when there is one.
 */
#include "sequencer/song_error.hpp"

#include <fmt/format.h>

namespace sequencer {

std::string SongError::text() const {
    if (chord_id.empty())
        return detail.message();
    return fmt::format("{}: {}", chord_id, detail.message());
}

std::string SongError::message() const {
    switch (kind) {
    case Kind::InvalidSongModel:
        return fmt::format("invalid song model: {}", text());
    case Kind::InvalidChord:
        return fmt::format("invalid chord: {}", text());
    }
    return text();
}

} // namespace sequencer
