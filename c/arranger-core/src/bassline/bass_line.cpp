/*
 * Turns a chord chart into one time-ordered list of bass notes. Each span is generated separately,
 * first those inside sections and then the loose ones, and the pieces are joined, sorted and
 * finally linked across chord changes. The jazz_walking mode skips all of this and hands the whole
 * chart to the walking generator. The first span that fails ends the run, and no partial line is
 * returned.
 */
#include "arranger/bassline/bass_line.hpp"

#include <utility>

#include "arranger/bassline/bass_line_sections.hpp"
#include "arranger/bassline/jazz/walking.hpp"

namespace arranger {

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
    // Loose spans were appended after all sections whatever their time, so sorting has to come
    // before the connecting step, which looks only at neighbouring notes.
    sort_line_notes_by_beat(notes);
    add_line_connecting_notes(notes, options);
    return notes;
}

} // namespace arranger
