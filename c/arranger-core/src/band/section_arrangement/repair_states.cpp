/*
 * Flattens the realized bass of the source sections into one list of note choices, writes such a
 * list back, and prices the current bass against the written notes. The list carries no section
 * key or index, so snapshot and restore agree by position alone: both walk the map in its own
 * order, then each section's notes. A repair state bundles the list with its omission count, the
 * caller's focus and its cost, and it joins the frontier only when the same list is neither
 * visited nor already waiting.
 */
#include "arranger/band/section_arrangement/repair_states.hpp"

#include <algorithm>
#include <cstdlib>

#include "arranger/band/section_sources.hpp"

namespace arranger {

NoteChoices snapshot_source_bass(const SourceBassMap& sources) {
    NoteChoices choices;
    for (const auto& [key, source] : sources)
        for (const auto& realised : source.realized) {
            if (!realised)
                choices.push_back({});
            else if (!realised->pitch)
                choices.push_back({NoteChoice::Form::Unpitched, 0, realised->duration});
            else
                choices.push_back(
                    {NoteChoice::Form::Pitched, *realised->pitch, realised->duration});
        }
    return choices;
}

// Fails when the snapshot runs out early, and by then the sections before that point are already
// overwritten. Surplus snapshot entries are ignored.
std::expected<void, AccompanimentError> restore_source_bass(SourceBassMap& sources,
                                                            const NoteChoices& snapshot) {
    std::size_t next = 0;
    for (auto& [key, source] : sources) {
        const std::size_t count = std::min(source.notes.size(), source.realized.size());
        for (std::size_t i = 0; i < count; ++i) {
            if (next >= snapshot.size())
                return std::unexpected(
                    section_arrangement_error("internal: snapshot shorter than the sources"));
            const NoteChoice& choice = snapshot[next++];
            if (choice.form == NoteChoice::Form::Omitted) {
                source.realized[i].reset();
                continue;
            }
            // Starting from the written note means that pitch and duration alone come from the
            // snapshot; the other fields return to their source values.
            BassNote note = source.notes[i];
            note.pitch = choice.form == NoteChoice::Form::Pitched
                             ? std::optional<std::uint8_t>(choice.pitch)
                             : std::nullopt;
            note.duration = choice.gate;
            source.realized[i] = std::move(note);
        }
    }
    return {};
}

bool same_note_choices(const NoteChoices& a, const NoteChoices& b) {
    return a == b;
}

// Omitting a note of velocity 80 costs 100000 + 8000 = 108000. Moving one by 12 semitones and
// cutting 30 ticks costs 12030. The cap of 999 keeps any shortening cheaper than one semitone, and
// lengthening is free.
std::uint64_t repair_cost(const SourceBassMap& sources) {
    std::uint64_t cost = 0;
    for (const auto& [key, source] : sources) {
        const std::size_t count = std::min(source.notes.size(), source.realized.size());
        for (std::size_t i = 0; i < count; ++i) {
            const BassNote& written = source.notes[i];
            const auto& realised = source.realized[i];
            if (!realised) {
                cost += 100000 + 100 * std::uint64_t{written.velocity};
                continue;
            }
            const int moved =
                std::abs(int{realised->pitch.value_or(0)} - int{written.pitch.value_or(0)});
            const std::uint64_t shortened =
                realised->duration < written.duration ? written.duration - realised->duration : 0;
            cost +=
                static_cast<std::uint64_t>(moved) * 1000 + std::min<std::uint64_t>(shortened, 999);
        }
    }
    return cost;
}

void enqueue_repair_state(const SourceBassMap& sources, std::uint64_t focus,
                          const std::set<NoteChoices>& visited,
                          std::vector<RepairState>& frontier) {
    NoteChoices choices = snapshot_source_bass(sources);
    if (visited.contains(choices))
        return;
    if (std::ranges::any_of(frontier, [&](const RepairState& state) {
            return same_note_choices(state.choices, choices);
        }))
        return;
    // Counted before the list is moved into the new state.
    const auto omitted = static_cast<std::uint64_t>(
        std::ranges::count(choices, NoteChoice::Form::Omitted, &NoteChoice::form));
    frontier.push_back({std::move(choices), omitted, focus, repair_cost(sources)});
}

} // namespace arranger
