/*
 * Shared ground for guitar planning: it words and builds the errors, converts milliseconds to
 * ticks at a tempo ceiling, and checks the inputs before any planning. check_guitar_inputs is the
 * entry check and runs the capacity check first, then the song, the style and the options,
 * stopping at the first failure. The tempo functions build on each other: the pulse scale limits a
 * source's ceiling, and the lowest source ceiling becomes that of the performance.
 */
#include "arranger/guitar/performance.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/overloaded.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

using base::Overloaded;

// Each error alternative has its own lambda and there is no catch-all, so a new alternative needs
// one here before std::visit compiles. All lambdas must also return the same type.
std::string GuitarError::message() const {
    return std::visit(
        Overloaded{
            [](const Options& e) { return fmt::format("guitar options: {}", e.reason); },
            [](const Song& e) { return fmt::format("guitar song: {}", e.text); },
            [](const Style& e) { return fmt::format("guitar style {}: {}", e.style_id, e.reason); },
            [](const Meter& e) {
                return fmt::format("guitar currently supports phase-aware 4/4; encountered {}/{}",
                                   e.numerator, e.denominator);
            },
            [](const Control& e) { return fmt::format("guitar control: {}", e.reason); },
            [](const IncompleteControlledTemplate&) {
                // The explicit std::string matches the return type of the fmt::format lambdas; a
                // bare literal would give std::visit two different return types.
                return std::string("guitar source composition: controlled source span lacks "
                                   "its complete captured chord-entry template");
            },
            [](const Chord& e) {
                return fmt::format("guitar chord {} ({}): {}", e.chord_id, e.chord_text, e.reason);
            },
            [](const BoundedPreparation& e) {
                return fmt::format("guitar bounded preparation: {}", e.reason);
            },
            [](const PhysicalWitness& e) {
                return fmt::format("guitar physical witness at tick {}: {}", e.tick, e.reason);
            },
            [](const Performance& e) { return fmt::format("guitar performance: {}", e.text); },
            [](const PhraseSearch& e) {
                return fmt::format("guitar performance: shared candidate-graph phrase search: {}",
                                   e.error);
            },
            [](const SourceComposition& e) {
                return fmt::format("guitar source composition: {}", e.text);
            },
        },
        value);
}

std::string fmt_guitar_error(const GuitarError& error) {
    return error.message();
}

GuitarError performance_error(GuitarError::PerformanceCause cause) {
    return {GuitarError::Performance{std::move(cause)}};
}

GuitarError guitar_song_error(GuitarError::SongCause cause) {
    return {GuitarError::Song{std::move(cause)}};
}

GuitarError source_composition_error(GuitarError::CompositionCause cause) {
    return {GuitarError::SourceComposition{std::move(cause)}};
}

// Used where an input or the work it implies goes over a fixed limit, as opposed to being
// musically wrong.
GuitarError bounded_preparation_error(std::string reason) {
    return {GuitarError::BoundedPreparation{std::move(reason)}};
}

GuitarError physical_witness_error(GuitarTick tick, std::string reason) {
    return {GuitarError::PhysicalWitness{tick, std::move(reason)}};
}

// Lists the sounding strings in ascending string index, leaving muted ones out and giving open
// strings fret 0. build_strum_plan relies on that order when it subtracts the first string from
// the last to measure a sweep.
std::vector<StrikeString> strike_strings(const HarmonicSpan& span) {
    std::vector<StrikeString> out;
    for (std::uint8_t s = 0; s < 6; ++s) {
        const fret::StringFret& f = span.strings[s];
        if (f.sounds())
            out.push_back({s, f.is_fretted() ? f.fret : std::uint8_t{0}});
    }
    return out;
}

// Scale 1 halves and 2 doubles. Any other value, including the 3 that plan_catalog_guitar stores,
// leaves the tempo as it is.
float pulse_scale_factor(std::uint8_t pulse_scale) noexcept {
    switch (pulse_scale) {
    case 1:
        return 0.5f;
    case 2:
        return 2.0f;
    default:
        return 1.0f;
    }
}

float source_tempo_ceiling(const CapturedGuitarSource& source,
                           std::uint32_t policy_revision) noexcept {
    // Only policy revision 2 applies the pulse-scale cap; under other revisions the captured
    // ceiling is returned as it stands, NaN included.
    if (policy_revision != 2)
        return source.tempo_ceiling;
    // Doubling the pulse (factor 2) halves the cap, and halving it (factor 0.5) doubles the cap,
    // so the scaled tempo never goes past max_tempo_bpm.
    const float cap = sequencer::max_tempo_bpm / pulse_scale_factor(source.pulse_scale);
    // This test has to come before std::min, which would return its first argument when that is
    // NaN and so lose the cap.
    if (std::isnan(source.tempo_ceiling))
        return cap;
    return std::min(source.tempo_ceiling, cap);
}

// Takes the lowest ceiling among the sources, because a performance must be playable by its most
// limited source. NaN ceilings are skipped; with no sources at all the performance's own tempo is
// used.
float physical_tempo_ceiling(const GuitarPerformance& performance) noexcept {
    std::optional<float> best;
    for (const CapturedGuitarSource& source : performance.sources) {
        const float c = source_tempo_ceiling(source, performance.policy_revision);
        if (std::isnan(c))
            continue;
        if (!best || c < *best)
            best = c;
    }
    if (best)
        return *best;
    // Every source NaN: nothing wins, so the minimum stays a NaN and no tick conversion fits.
    return performance.sources.empty() ? performance.tempo
                                       : std::numeric_limits<float>::quiet_NaN();
}

// Callers pass the tempo ceiling, not the current tempo. A millisecond spans the most ticks at the
// fastest tempo, so a gap that is long enough there is long enough at slower tempos too.
GuitarTick guitar_ms_to_ticks(double ms, float ceiling, std::uint16_t ticks_per_quarter) noexcept {
    return base::ms_to_ticks_ceil(ms, static_cast<double>(ceiling),
                                  static_cast<double>(ticks_per_quarter));
}

// Bounds the list sizes and the text lengths of chords and sections. Sizes exactly at a limit are
// accepted. Meter points have a separate, own limit.
std::expected<void, GuitarError> check_song_input_capacity(const sequencer::Song& song) {
    if (song.chords.size() > max_guitar_list_entries ||
        song.sections.size() > max_guitar_list_entries ||
        song.playback_instructions.size() > max_guitar_list_entries ||
        song.meter_points.size() > max_guitar_meter_points) {
        return std::unexpected(bounded_preparation_error("song input collection capacity"));
    }
    for (const sequencer::ChordEvent& chord : song.chords) {
        if (chord.id.size() > max_guitar_text_bytes || chord.label.size() > max_guitar_text_bytes)
            return std::unexpected(bounded_preparation_error("source identity/chord text"));
    }
    for (const sequencer::Section& section : song.sections) {
        if (section.id.size() > max_guitar_text_bytes)
            return std::unexpected(bounded_preparation_error("source identity/chord text"));
    }
    return {};
}

// Returns the options as validated; planning should go on with these and not with the argument.
std::expected<GuitarOptions, GuitarError> check_guitar_inputs(const sequencer::Song& song,
                                                              const StyleManifest& style,
                                                              const GuitarOptions& options) {
    // Comes before validate_song so that the full validation only ever walks lists of bounded
    // size.
    if (auto capacity = check_song_input_capacity(song); !capacity)
        return std::unexpected(capacity.error());
    if (auto valid = sequencer::validate_song(song); !valid)
        return std::unexpected(guitar_song_error(std::move(valid.error())));
    // A bad style manifest is reported as a song error, so a caller cannot tell the two apart by
    // the error's type.
    if (auto valid = validate_style_manifest(style); !valid)
        return std::unexpected(guitar_song_error(std::move(valid.error())));
    auto checked = validate_band_options(options);
    if (!checked)
        return std::unexpected(GuitarError{GuitarError::Options{std::move(checked.error())}});
    return *checked;
}

} // namespace arranger
