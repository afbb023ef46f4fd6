#include "arranger/bassline/line_records.hpp"

#include "harmony/note/pitch.hpp"

#include <cstdlib>
#include <utility>

#include "arranger/bassline/bass_line_sections.hpp"
#include "arranger/bassline/jazz/walking.hpp"

namespace arranger {
namespace {} // namespace

std::expected<std::vector<LineNote>, BassLineError>
generate_bass_line(const BassLineChart& chart, const BassLineOptions& options) {
    // The walking mode has no per-span pattern: the whole chart is one walk, so that approaches
    // reach across chord changes.
    if (options.mode == BassLineMode::jazz_walking)
        return generate_walking_bass(chart, options, 0);
    std::vector<LineNote> notes;
    const auto append = [&](const ChordSpan& span, const std::optional<std::string>& label,
                            std::uint8_t role) -> std::optional<BassLineError> {
        auto section = generate_bass_line_section(span, options, label, role);
        if (!section)
            return std::move(section.error());
        notes.insert(notes.end(), std::make_move_iterator(section->begin()),
                     std::make_move_iterator(section->end()));
        return std::nullopt;
    };
    for (const auto& section : chart.sections) {
        const std::optional<std::string> label = section.label;
        for (const auto& span : section.spans) {
            if (auto error = append(span, label, section.role))
                return std::unexpected(*error);
        }
    }
    for (const auto& span : chart.loose_spans) {
        if (auto error = append(span, std::nullopt, loose_span_role)) {
            return std::unexpected(*error);
        }
    }
    sort_line_notes_by_beat(notes);
    add_line_connecting_notes(notes, options);
    return notes;
}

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
        if ((walkable_classes >> (interval % 12)) & 1U)
            tones.push_back(interval);
    }
    return tones;
}

} // namespace arranger
