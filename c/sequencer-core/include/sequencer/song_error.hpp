#pragma once
// The song model's error vocabulary. It sits at the top of the library, below both the song
// model and the tick clock: the clock needs it for the time-signature rule and the song model
// needs the clock.

#include <cstdint>
#include <string>
#include <utility>

#include "base/error.hpp"
#include "harmony/note/pitch.hpp"

namespace sequencer {

/// A refused song, chord or meter. A chord symbol that does not parse keeps the harmony error, a
/// clock or instruction list the song cannot build keeps that error whole (the clock builds on
/// this header, so its types are held without being named); callers show or wrap message().
struct SongError {
    enum class Kind : std::uint8_t {
        InvalidSongModel,
        InvalidChord,
    };

    /// The refusal's own text, or the lower error it passes on.
    using Detail = base::Cause<harmony::HarmonyError, base::HeldError>;

    Kind kind = Kind::InvalidSongModel;
    Detail detail = std::string();
    /// The chord whose symbol does not parse, named before its harmony error; empty otherwise.
    std::string chord_id;

    [[nodiscard]] static SongError invalid_song_model(Detail detail) {
        return SongError{Kind::InvalidSongModel, std::move(detail), {}};
    }
    [[nodiscard]] static SongError invalid_chord(Detail detail) {
        return SongError{Kind::InvalidChord, std::move(detail), {}};
    }
    /// A chord symbol the harmony reader refuses, of the chord `chord_id` when it has one.
    [[nodiscard]] static SongError unreadable_chord(harmony::HarmonyError error,
                                                    std::string chord_id = {}) {
        return SongError{Kind::InvalidChord, std::move(error), std::move(chord_id)};
    }

    /// The text after the kind's prefix.
    [[nodiscard]] std::string text() const;
    [[nodiscard]] std::string message() const;
    friend bool operator==(const SongError&, const SongError&) = default;
};

} // namespace sequencer
