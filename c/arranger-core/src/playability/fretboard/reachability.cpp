/*
 * Checks that a bass line and its playing options are fit for a fingering search before any
 * searching is done. The main check runs from the options through the song, tempo ceiling and
 * event count to the single notes, and returns the first failure found. Phrase release has a
 * separate check that the main one does not call.
 */
#include "playability/fretboard/reachability.hpp"

#include <cmath>

#include <fmt/format.h>

#include "base/ticks.hpp"
#include "sequencer/model/song.hpp"

namespace arranger::fingering_detail {

namespace {

// These texts repeat the limits tested in the code, so a changed bound has to be changed in both
// places.
constexpr std::string_view hand_options_text =
    "hand width 1..=4, attack 1..=1000 ms, repeat 1..=2 attack periods, crossing 0..=250 ms, "
    "shift 1..=1000 ms/fret, leap 1..=24 semitones required";
constexpr std::string_view tempo_ceiling_text =
    "tempo ceiling must cover the song tempo and be at most 320 BPM";
constexpr std::string_view phrase_release_text =
    "phrase release must be 0..=1000 ms and retained gate 1..=100 percent";

FretboardError invalid_options(std::string_view text) {
    return FretboardError{FretboardError::InvalidOptions{text}};
}

FretboardError invalid_event(std::size_t index) {
    return FretboardError{FretboardError::InvalidTimeline{
        fmt::format("event {} must be nonempty, in bounds, ordered and monophonic", index)}};
}

} // namespace

// A release of 0 ms is allowed, but a retained gate of 0 percent is not.
std::expected<void, FretboardError> check_phrase_release(PhraseRelease release) {
    if (release.release_ms > 1000 || release.retained_gate_percent < 1 ||
        release.retained_gate_percent > 100) {
        return std::unexpected(invalid_options(phrase_release_text));
    }
    return {};
}

std::expected<void, FretboardError> check_fingering_input(const BassHandOptions& options,
                                                          const sequencer::Song& song, float tempo,
                                                          const std::vector<BassNote>& notes,
                                                          float tempo_ceiling) {
    if (auto valid = validate_hand_options(options); !valid) {
        return std::unexpected(std::move(valid.error()));
    }
    if (auto song_ok = sequencer::validate_song(song); !song_ok) {
        return std::unexpected(
            FretboardError{FretboardError::InvalidTimeline{std::move(song_ok.error())}});
    }
    // Float comparisons on purpose: the ceiling and the song's tempo are both single precision.
    if (!std::isfinite(tempo_ceiling) || tempo_ceiling > sequencer::max_tempo_bpm ||
        tempo_ceiling < tempo) {
        return std::unexpected(invalid_options(tempo_ceiling_text));
    }
    // Bounding the count before the loop also bounds the work done on an oversized line.
    if (notes.size() > max_fingering_events) {
        return std::unexpected(FretboardError{FretboardError::TooManyEvents{}});
    }
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const BassNote& note = notes[i];
        // The empty test must come first, since the comparisons read the pitch.
        if (!note.pitch || *note.pitch < lowest_bass_midi || *note.pitch > highest_bass_midi) {
            return std::unexpected(FretboardError{FretboardError::UnsupportedPitch{i}});
        }
        const auto end = base::checked_add(note.tick, note.duration);
        // Touching notes are fine, overlaps are not: after a note at 0 lasting 240, the next may
        // start at 240 but not at 239. The previous end cannot saturate here, because its own pass
        // has already ruled out overflow.
        const bool ordered =
            i == 0 || base::saturating_add(notes[i - 1].tick, notes[i - 1].duration) <= note.tick;
        // The end is read only after the overflow test, and a note may end exactly on the song's
        // last tick boundary.
        if (note.duration == 0 || !end || *end > song.length_ticks || !ordered) {
            return std::unexpected(invalid_event(i));
        }
        // Slap and pop are refused for every technique, while pick is refused only when the
        // technique is fingerstyle.
        const bool unsupported = note.articulation == BassArticulation::Slap ||
                                 note.articulation == BassArticulation::Pop ||
                                 (note.articulation == BassArticulation::Pick &&
                                  options.technique == BassTechnique::Fingerstyle);
        if (unsupported) {
            return std::unexpected(FretboardError{
                FretboardError::UnsupportedArticulation{i, note.articulation, options.technique}});
        }
    }
    return {};
}

} // namespace arranger::fingering_detail

namespace arranger {

// Returns the options unchanged when all limits hold, so a caller can test the result or use its
// value directly.
std::expected<BassHandOptions, FretboardError>
validate_hand_options(const BassHandOptions& options) {
    // The repeat range depends on the attack time: an attack of 120 ms allows repeats from 120 to
    // 240 ms. Crossing has only an upper limit, so 0 is accepted.
    const bool valid = options.hand_width >= 1 && options.hand_width <= 4 &&
                       options.attack_ms >= 1 && options.attack_ms <= 1000 &&
                       options.repeat_ms >= options.attack_ms &&
                       options.repeat_ms <= 2 * options.attack_ms && options.crossing_ms <= 250 &&
                       options.shift_ms_per_fret >= 1 && options.shift_ms_per_fret <= 1000 &&
                       options.leap_semitones >= 1 && options.leap_semitones <= 24;
    if (!valid)
        return std::unexpected(
            fingering_detail::invalid_options(fingering_detail::hand_options_text));
    return options;
}

} // namespace arranger
