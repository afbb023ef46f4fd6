/*
 * Turns a list of bass notes into a playable fingering: where on the neck the kept notes are
 * played, from which hand position and with which plucking finger. The solver checks the release
 * and the input, takes a path of steps from the search, then rewrites the caller's notes to match
 * that path and reports drops, cuts, pitch changes and shifts. Candidates are built separately,
 * one pitch class at a time. Failures travel as a FretboardError, whose variant is rendered either
 * as a sentence or as a structured debug string.
 */
#include "arranger/playability/fretboard/solving.hpp"

#include "base/debug_text.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "base/ticks.hpp"
#include "playability/fretboard/reachability.hpp"
#include "playability/fretboard/search.hpp"

namespace arranger {

namespace {

constexpr std::uint8_t highest_candidate_fret = 12;

} // namespace

std::string_view debug_name(BassTechnique technique) {
    switch (technique) {
    case BassTechnique::Fingerstyle:
        return "Fingerstyle";
    case BassTechnique::AlternatePick:
        return "AlternatePick";
    }
    // Reached only with a value outside the enumeration. Having no default case lets the compiler
    // warn when an enumerator is added without a name.
    return "Fingerstyle";
}

// std::visit picks the overload by the alternative held in value, so an alternative added to the
// variant needs an overload both here and in debug_text.
std::string FretboardError::message() const {
    struct Visitor {
        std::string operator()(const InvalidOptions& e) const {
            return fmt::format("invalid fretboard policy: {}", e.text);
        }
        std::string operator()(const InvalidTimeline& e) const {
            return fmt::format("invalid fretboard timeline: {}", e.text);
        }
        std::string operator()(const TooManyEvents&) const {
            return fmt::format("fretboard input exceeds {} events", max_fingering_events);
        }
        std::string operator()(const UnsupportedPitch& e) const {
            return fmt::format("bass event {} must be a pitched note in MIDI range 28..=55",
                               e.index);
        }
        std::string operator()(const UnsupportedArticulation& e) const {
            return fmt::format("bass event {} uses unsupported articulation {} for {}", e.index,
                               debug_name(e.articulation), debug_name(e.mode));
        }
        std::string operator()(const RequiredNoteUnreachable& e) const {
            return fmt::format(
                "required bass event {} at tick {} has no reachable fingering under this policy",
                e.index, e.start_tick);
        }
    };
    return std::visit(Visitor{}, value);
}

// Doubled braces are format escapes for literal ones: index 3 at tick 960 gives
// RequiredNoteUnreachable { index: 3, start_tick: 960 }.
std::string FretboardError::debug_text() const {
    struct Visitor {
        std::string operator()(const InvalidOptions& e) const {
            return fmt::format("InvalidOptions({})", base::debug_quote(e.text));
        }
        std::string operator()(const InvalidTimeline& e) const {
            return fmt::format("InvalidTimeline({})", base::debug_quote(e.text.message()));
        }
        std::string operator()(const TooManyEvents&) const { return "TooManyEvents"; }
        std::string operator()(const UnsupportedPitch& e) const {
            return fmt::format("UnsupportedPitch {{ index: {} }}", e.index);
        }
        std::string operator()(const UnsupportedArticulation& e) const {
            return fmt::format(
                "UnsupportedArticulation {{ index: {}, articulation: {}, mode: {} }}", e.index,
                debug_name(e.articulation), debug_name(e.mode));
        }
        std::string operator()(const RequiredNoteUnreachable& e) const {
            return fmt::format("RequiredNoteUnreachable {{ index: {}, start_tick: {} }}", e.index,
                               e.start_tick);
        }
    };
    return std::visit(Visitor{}, value);
}

std::string fmt_fretboard_error(const FretboardError& error) {
    return error.message();
}

// Combines neck position, hand position and plucking finger, nested in that order. Only the pitch
// class is given, so candidates can differ in octave from the written note. An empty result means
// that no position inside the bass range can be reached.
std::vector<FretCandidate> bass_fret_candidates(const BassHandOptions& options,
                                                const fret::Tuning& tuning,
                                                std::uint8_t pitch_class) {
    // Fingerstyle yields plucking fingers 0 and 1, AlternatePick 2 and 3, so the number alone
    // tells which technique a candidate belongs to.
    const std::uint8_t first_finger =
        options.technique == BassTechnique::AlternatePick ? std::uint8_t{2} : std::uint8_t{0};
    std::vector<FretCandidate> candidates;
    for (const fret::FretPosition& p :
         fret::positions_of_pitch_class(tuning, pitch_class, highest_candidate_fret)) {
        // The lookup goes by pitch class and fret alone, so the bass range has to be applied here;
        // both ends of the range are kept.
        if (p.pitch.midi < fingering_detail::lowest_bass_midi ||
            p.pitch.midi > fingering_detail::highest_bass_midi) {
            continue;
        }
        for (unsigned h = 1; h <= fingering_detail::hand_positions; ++h) {
            // An open string sounds under any hand position; a fretted note needs its fret
            // inside the hand's span.
            const bool accepted = p.fret == 0 || (h <= p.fret && p.fret < h + options.hand_width);
            // With a hand width of 4, fret 5 passes for h = 2 to 5 and fails for h = 1, whose span
            // ends at fret 4.
            if (!accepted)
                continue;
            for (std::uint8_t f = first_finger; f < first_finger + 2; ++f) {
                // The finger counts from 1 at the hand's own fret: fret 5 at h = 3 gives 5 + 1 - 3
                // = 3. For an open string the difference wraps into the low byte, 254 at h = 3, so
                // test fretted before reading finger as a finger number.
                candidates.push_back(FretCandidate{
                    .fretted = p.fret != 0,
                    .finger = static_cast<std::uint8_t>((p.fret + 1u - h) & 0xFFu),
                    .plucking_finger = f,
                    .midi = static_cast<std::uint8_t>(p.pitch.midi),
                    .string = p.string,
                    .fret = p.fret,
                    .hand_position = static_cast<std::uint8_t>(h),
                });
            }
        }
    }
    return candidates;
}

// The rewriting of notes starts only once a path exists. On success the list holds just the kept
// notes, and the shortened and repitched reports index the list as it was passed in, not as it is
// handed back.
std::expected<BassFingering, FretboardError>
solve_bass_fingering(const BassHandOptions& options, const sequencer::Song& song, float tempo,
                     std::vector<BassNote>& notes, PhraseRelease release, float tempo_ceiling) {
    if (auto ok = fingering_detail::check_phrase_release(release); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    if (auto ok =
            fingering_detail::check_fingering_input(options, song, tempo, notes, tempo_ceiling);
        !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    // Comes after both checks, so an error they find is reported even when there is nothing to
    // play.
    if (notes.empty())
        return BassFingering{};

    auto path = fingering_detail::remembered_fingering_path(options, song.ticks_per_quarter, notes,
                                                            release, tempo_ceiling);
    if (!path)
        return std::unexpected(std::move(path.error()));

    BassFingering fingering;
    // Only the dropped list is moved out; steps is a reference into path, which therefore has to
    // stay alive and unmoved until the loop is done.
    fingering.dropped_events = std::move(path->dropped);
    const std::vector<fingering_detail::PathStep>& steps = path->steps;
    fingering.placements.reserve(steps.size());
    // The notes as played are written over the list in place: kept notes keep their order and
    // the k-th kept note comes from index k or later, so no note is overwritten before it moves.
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const std::size_t input = steps[k].event_index;
        const FretCandidate& candidate = steps[k].candidate;
        BassNote& note = notes[input];
        // The next note's overlap is what this note must give up for the hand to shift.
        if (k + 1 < steps.size() && steps[k + 1].overlap > 0) {
            // A duration of 480 with an overlap of 60 becomes 420. The subtraction saturates when
            // the overlap is longer than the note, while the report keeps the full overlap.
            const base::Tick cut = steps[k + 1].overlap;
            note.duration = base::saturating_sub(note.duration, cut);
            fingering.shortened_events.push_back(ShortenedEvent{input, cut});
        }
        // Moving a note from 43 to 31, the same pitch class an octave lower, sets the new pitch
        // and records the input index.
        if (candidate.midi != note.pitch) {
            note.pitch = candidate.midi;
            fingering.repitched_events.push_back(input);
        }
        // Shifts are counted between neighbouring kept notes: hand positions 1, 1, 3, 1 make two
        // shifts. The first note has no predecessor and costs none.
        if (k > 0 && steps[k - 1].candidate.hand_position != candidate.hand_position) {
            ++fingering.position_shifts;
        }
        // Must come before the move below, because it still reads the tick from note. The first
        // index refers to the list passed in, the second to the list handed back.
        fingering.placements.push_back(BassPlacement{input, k, note.tick, candidate});
        // The indices are equal until the first dropped note; skipping the move then avoids
        // assigning a note to itself.
        if (input != k)
            notes[k] = std::move(note);
    }
    // The kept notes now fill the first steps.size() places; the entries behind them are dropped
    // or moved-from notes.
    notes.erase(notes.begin() + static_cast<std::ptrdiff_t>(steps.size()), notes.end());
    return fingering;
}

std::expected<BassFingering, FretboardError>
solve_bass_fingering_with_release(const BassHandOptions& options, const sequencer::Song& song,
                                  float tempo, std::vector<BassNote>& notes,
                                  std::uint16_t release_ms, std::uint8_t retained_gate_percent,
                                  float tempo_ceiling) {
    // Contour rules are switched on for callers of this form; a different choice needs a
    // PhraseRelease passed to solve_bass_fingering directly.
    const PhraseRelease release{.release_ms = release_ms,
                                .retained_gate_percent = retained_gate_percent,
                                .contour_rules = true};
    return solve_bass_fingering(options, song, tempo, notes, release, tempo_ceiling);
}

} // namespace arranger
