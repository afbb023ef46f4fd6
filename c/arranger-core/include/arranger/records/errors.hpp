#pragma once
// The error vocabulary of accompaniment generation. Every generation step, band composition and
// plan validation fail with one AccompanimentError, whose message() is what the user sees; the
// bass-line and drum-pattern generators have their own inner errors that it wraps unchanged.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/error.hpp"

#include "arranger/records/style_id.hpp"
#include "sequencer/song_error.hpp"

namespace arranger {

struct BassLineError {
    enum class Kind : std::uint8_t {
        InvalidTiming,
        InvalidRoot,
        InvalidChordName,
        UnsupportedChordQuality,
        NoBassPosition,
        NoEvents,
    };

    Kind kind = Kind::InvalidTiming;
    /// The wrapped harmony error's text for the three chord kinds; empty otherwise.
    std::string text;

    [[nodiscard]] static BassLineError invalid_timing() { return {Kind::InvalidTiming, {}}; }
    [[nodiscard]] static BassLineError invalid_root(std::string text) {
        return {Kind::InvalidRoot, std::move(text)};
    }
    [[nodiscard]] static BassLineError invalid_chord_name(std::string text) {
        return {Kind::InvalidChordName, std::move(text)};
    }
    [[nodiscard]] static BassLineError unsupported_chord_quality(std::string text) {
        return {Kind::UnsupportedChordQuality, std::move(text)};
    }
    [[nodiscard]] static BassLineError no_bass_position() { return {Kind::NoBassPosition, {}}; }
    [[nodiscard]] static BassLineError no_events() { return {Kind::NoEvents, {}}; }

    [[nodiscard]] std::string message() const;
    friend bool operator==(const BassLineError&, const BassLineError&) = default;
};

struct DrumPatternError {
    enum class Kind : std::uint8_t {
        InvalidTiming,
        NoEvents,
    };

    Kind kind = Kind::InvalidTiming;

    [[nodiscard]] static DrumPatternError invalid_timing() { return {Kind::InvalidTiming}; }
    [[nodiscard]] static DrumPatternError no_events() { return {Kind::NoEvents}; }

    [[nodiscard]] std::string message() const;
    friend bool operator==(const DrumPatternError&, const DrumPatternError&) = default;
};

struct AccompanimentError {
    enum class Kind : std::uint8_t {
        InvalidSong,
        InvalidChord,
        InvalidOptions,
        IncompatibleLock,
        Style,
        BassLine,
        Drums,
    };

    /// The text of the four text kinds, or the wrapped inner error.
    using Payload = std::variant<std::string, StyleError, BassLineError, DrumPatternError>;

    Kind kind = Kind::InvalidSong;
    Payload payload;

    [[nodiscard]] static AccompanimentError invalid_song(std::string text) {
        return {Kind::InvalidSong, Payload{std::in_place_index<0>, std::move(text)}};
    }
    [[nodiscard]] static AccompanimentError invalid_chord(std::string text) {
        return {Kind::InvalidChord, Payload{std::in_place_index<0>, std::move(text)}};
    }
    [[nodiscard]] static AccompanimentError invalid_options(std::string text) {
        return {Kind::InvalidOptions, Payload{std::in_place_index<0>, std::move(text)}};
    }
    [[nodiscard]] static AccompanimentError incompatible_lock(std::string text) {
        return {Kind::IncompatibleLock, Payload{std::in_place_index<0>, std::move(text)}};
    }
    [[nodiscard]] static AccompanimentError style(StyleError e) {
        return {Kind::Style, Payload{std::move(e)}};
    }
    [[nodiscard]] static AccompanimentError bass_line(BassLineError e) {
        return {Kind::BassLine, Payload{std::move(e)}};
    }
    [[nodiscard]] static AccompanimentError drums(DrumPatternError e) {
        return {Kind::Drums, Payload{std::move(e)}};
    }
    /// A song error becomes the kind of the same meaning with the same text.
    [[nodiscard]] static AccompanimentError from_song_error(sequencer::SongError e);

    /// The payload text of the four text kinds; empty for the wrapping kinds.
    [[nodiscard]] std::string_view text() const;
    [[nodiscard]] const StyleError* style_error() const {
        return std::get_if<StyleError>(&payload);
    }
    [[nodiscard]] const BassLineError* bass_line_error() const {
        return std::get_if<BassLineError>(&payload);
    }
    [[nodiscard]] const DrumPatternError* drum_error() const {
        return std::get_if<DrumPatternError>(&payload);
    }

    [[nodiscard]] std::string message() const;
    friend bool operator==(const AccompanimentError&, const AccompanimentError&) = default;
};

} // namespace arranger
