/*
 * Turns the error records of bass line, drum pattern and accompaniment generation into readable
 * text. An AccompanimentError pairs a kind with a payload, which is either a plain cause or a
 * complete error from a lower layer; the payload decides whether the kind adds a prefix.
 */
#include "arranger/records/errors.hpp"

#include <fmt/format.h>

namespace arranger {

std::string BassLineError::message() const {
    switch (kind) {
    case Kind::InvalidTiming:
        return "invalid bass timing";
    case Kind::InvalidRoot:
        return fmt::format("invalid root: {}", text);
    case Kind::InvalidChordName:
        return fmt::format("invalid chord name: {}", text);
    case Kind::UnsupportedChordQuality:
        return fmt::format("unsupported chord quality: {}", text);
    case Kind::NoBassPosition:
        return "no bass position found";
    case Kind::NoEvents:
        return "no bass line events generated";
    }
    // Fallback for a kind outside the enumeration; the listed kinds have all returned above.
    return "invalid bass timing";
}

std::string DrumPatternError::message() const {
    switch (kind) {
    case Kind::InvalidTiming:
        return "invalid drum timing";
    case Kind::NoEvents:
        return "no drum events generated";
    }
    return "invalid drum timing";
}

std::string SongErrorInContext::message() const {
    // Nothing is put between the two parts, so the context has to bring its own separator, such as
    // a trailing colon and space.
    return fmt::format("{}{}", context, error.text());
}

AccompanimentError AccompanimentError::from_song_error(sequencer::SongError e) {
    // The kind is read before e is moved into the payload on the return line.
    const Kind kind =
        e.kind == sequencer::SongError::Kind::InvalidChord ? Kind::InvalidChord : Kind::InvalidSong;
    return {kind, Payload{std::in_place_type<sequencer::SongError>, std::move(e)}};
}

// Covers causes and song errors only; style, bass line and drum payloads give an empty string here
// and are rendered by message instead.
std::string AccompanimentError::text() const {
    if (const auto* c = std::get_if<Cause>(&payload))
        return c->message();
    if (const auto* e = std::get_if<sequencer::SongError>(&payload))
        return e->text();
    return {};
}

std::string AccompanimentError::message() const {
    // The wrapping kinds and a song error show the inner error as it stands; the kind picks the
    // prefix only for a cause.
    if (const auto* e = std::get_if<StyleError>(&payload))
        return e->message();
    if (const auto* e = std::get_if<BassLineError>(&payload))
        return e->message();
    if (const auto* e = std::get_if<DrumPatternError>(&payload))
        return e->message();
    if (const auto* e = std::get_if<sequencer::SongError>(&payload))
        return e->message();
    const std::string t = text();
    switch (kind) {
    case Kind::InvalidSong:
        return fmt::format("invalid song model: {}", t);
    case Kind::InvalidChord:
        return fmt::format("invalid chord: {}", t);
    case Kind::InvalidOptions:
        return fmt::format("invalid generation options: {}", t);
    case Kind::IncompatibleLock:
        return fmt::format("locked accompaniment is incompatible: {}", t);
    // A cause filed under one of these kinds has no prefix of its own and is returned bare.
    case Kind::Style:
    case Kind::BassLine:
    case Kind::Drums:
        break;
    }
    return t;
}

} // namespace arranger
