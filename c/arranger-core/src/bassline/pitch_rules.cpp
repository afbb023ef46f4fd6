/*
 * Answers the pitch questions of a bass line: where a note lies on the fretboard, which pitch of a
 * class is closest to the previous one, and which chord tones suit a walk. The nearest-pitch
 * search accepts a candidate only if the position search finds a fret for it, so tuning, fret
 * limit and open-string rule apply to both. The functions keep no state between calls.
 */
#include "arranger/bassline/pitch_rules.hpp"

#include "harmony/note/pitch.hpp"

#include <cstdlib>

namespace arranger {

BassLineError bass_error_from_chord_error(const harmony::HarmonyError& error) {
    using Kind = harmony::HarmonyError::Kind;
    switch (error.kind) {
    case Kind::InvalidRoot:
        return BassLineError::invalid_root(error.text);
    case Kind::InvalidChordName:
        return BassLineError::invalid_chord_name(error.text);
    case Kind::UnsupportedChordQuality:
        return BassLineError::unsupported_chord_quality(error.text);
    }
    // Reached only when kind holds a value that none of the cases names.
    return BassLineError::invalid_chord_name(error.text);
}

std::optional<fret::FretPosition> bass_position_for_pitch(std::int16_t pitch,
                                                          const BassLineOptions& options) {
    std::optional<fret::FretPosition> best;
    for (const auto& position : fret::positions_of_pitch_class(
             options.tuning, harmony::pitch_class_of(pitch), options.max_fret)) {
        if (position.pitch.midi != pitch)
            continue;
        if (position.fret == 0 && !options.allow_open_strings)
            continue;
        // The lowest fret wins, and on equal frets the lower string index, so the result does not
        // depend on the order in which positions are listed.
        if (!best || position.fret < best->fret ||
            (position.fret == best->fret && position.string < best->string)) {
            best = position;
        }
    }
    return best;
}

std::expected<std::int16_t, BassLineError>
nearest_pitch_of_class(std::uint8_t pitch_class, std::int16_t previous, std::int16_t low,
                       std::int16_t high, const BassLineOptions& options) {
    if (high < low)
        return std::unexpected(BassLineError::no_bass_position());
    bool found = false;
    std::int16_t best = 0;
    int best_distance = 0;
    // Both bounds are inclusive. The counter is an int, so a high of 32767 cannot overflow it.
    for (int p = low; p <= high; ++p) {
        if (harmony::pitch_class_of(p) != pitch_class)
            continue;
        const auto pitch = static_cast<std::int16_t>(p);
        if (!bass_position_for_pitch(pitch, options))
            continue;
        const int distance = std::abs(p - previous);
        // Strictly nearer only: on equal distance the lower pitch, found first, stays.
        if (!found || distance < best_distance) {
            found = true;
            best = pitch;
            best_distance = distance;
        }
    }
    if (!found)
        return std::unexpected(BassLineError::no_bass_position());
    return best;
}

std::vector<std::int16_t> walking_tones(const harmony::ChordSymbol& chord) {
    // Interval classes 0, 3, 4, 6, 7, 8, 9, 10, 11: seconds, fourths and their compound forms
    // blur the harmony under a walk.
    constexpr unsigned walkable_classes = 0xFD9;
    std::vector<std::int16_t> tones;
    for (const std::uint8_t interval : chord.intervals) {
        // The test folds compound intervals into one octave, but the tone keeps its full size: 21
        // folds to 9 and is pushed as 21, while 14 folds to 2 and is dropped.
        if ((walkable_classes >> (interval % 12)) & 1U)
            tones.push_back(interval);
    }
    return tones;
}

} // namespace arranger
