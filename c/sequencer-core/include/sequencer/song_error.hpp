#pragma once
// The song model's error vocabulary. It sits at the top of the library, below both the song
// model and the tick clock: the clock needs it for the time-signature rule and the song model
// needs the clock.

#include <cstdint>
#include <string>
#include <utility>

#include "base/error.hpp"

namespace sequencer {

/// A refused song, chord or meter. The text is the raw message; callers show or wrap
/// message().
struct SongError {
    enum class Kind : std::uint8_t {
        InvalidSongModel,
        InvalidChord,
    };

    Kind kind = Kind::InvalidSongModel;
    std::string text;

    [[nodiscard]] static SongError invalid_song_model(std::string text) {
        return SongError{Kind::InvalidSongModel, std::move(text)};
    }
    [[nodiscard]] static SongError invalid_chord(std::string text) {
        return SongError{Kind::InvalidChord, std::move(text)};
    }

    [[nodiscard]] std::string message() const;
    friend bool operator==(const SongError&, const SongError&) = default;
};

} // namespace sequencer
