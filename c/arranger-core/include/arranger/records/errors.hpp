#pragma once
// The error vocabulary of accompaniment generation. Every generation step, band composition and
// plan validation fail with one AccompanimentError, whose message() is what the user sees; the
// bass-line and drum-pattern generators have their own inner errors that it wraps unchanged, and
// the lower failures it passes on stay typed inside its text kinds.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/error.hpp"

#include "arranger/records/style_id.hpp"
#include "rhythm/feel/groove.hpp"
#include "sequencer/model/sequence.hpp"
#include "sequencer/model/song/written_meter.hpp"
#include "sequencer/song_error.hpp"
#include "sequencer/timing/entry/clock.hpp"
#include "sequencer/timing/instructions.hpp"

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

/// A song error passed on by its text alone, without its kind's prefix, after a context of the
/// caller's own: "{context}{text}".
struct SongErrorInContext {
    std::string_view context;
    sequencer::SongError error;

    [[nodiscard]] std::string message() const;
    friend bool operator==(const SongErrorInContext&, const SongErrorInContext&) = default;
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

    /// What a text kind holds: its own text, or the lower failure it passes on under its prefix.
    /// Errors of the layers above (the keys', the rhythm controls', the band's admissions) are
    /// held whole.
    using Cause =
        base::Cause<sequencer::SongError, SongErrorInContext, sequencer::TimingError,
                    sequencer::WrittenMeterError, sequencer::PlaybackInstructionError,
                    sequencer::SequenceError, rhythm::GrooveError, base::Internal, base::HeldError>;
    /// The cause of the four text kinds; a song error taken over kind for kind, shown as it
    /// stands (its prefix is the kind's); or the wrapped inner error.
    using Payload =
        std::variant<Cause, StyleError, BassLineError, DrumPatternError, sequencer::SongError>;

    Kind kind = Kind::InvalidSong;
    Payload payload = Cause(std::string());

    [[nodiscard]] static AccompanimentError invalid_song(Cause cause) {
        return {Kind::InvalidSong, Payload{std::in_place_index<0>, std::move(cause)}};
    }
    [[nodiscard]] static AccompanimentError invalid_chord(Cause cause) {
        return {Kind::InvalidChord, Payload{std::in_place_index<0>, std::move(cause)}};
    }
    [[nodiscard]] static AccompanimentError invalid_options(Cause cause) {
        return {Kind::InvalidOptions, Payload{std::in_place_index<0>, std::move(cause)}};
    }
    [[nodiscard]] static AccompanimentError incompatible_lock(Cause cause) {
        return {Kind::IncompatibleLock, Payload{std::in_place_index<0>, std::move(cause)}};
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

    /// The text after the prefix of the four text kinds; empty for the wrapping kinds.
    [[nodiscard]] std::string text() const;
    /// The lower failure a text kind passes on, when it is an E; null otherwise.
    template <class E> [[nodiscard]] const E* cause() const {
        if (const auto* c = std::get_if<Cause>(&payload))
            return c->get<E>();
        return nullptr;
    }
    [[nodiscard]] const StyleError* style_error() const {
        return std::get_if<StyleError>(&payload);
    }
    [[nodiscard]] const BassLineError* bass_line_error() const {
        return std::get_if<BassLineError>(&payload);
    }
    [[nodiscard]] const DrumPatternError* drum_error() const {
        return std::get_if<DrumPatternError>(&payload);
    }
    /// The song error taken over kind for kind; null otherwise.
    [[nodiscard]] const sequencer::SongError* song_error() const {
        return std::get_if<sequencer::SongError>(&payload);
    }

    [[nodiscard]] std::string message() const;
    friend bool operator==(const AccompanimentError&, const AccompanimentError&) = default;
};

} // namespace arranger
