#pragma once
// The witness search's view of one realisation of the source basses: a compact snapshot, how
// far it strays from the written notes, and admission of new states to the frontier.

#include <compare>
#include <cstdint>
#include <expected>
#include <set>
#include <vector>

#include "arranger/band/section_arrangement/admission_model.hpp"

namespace arranger {

/// The realisation of one written note. Fields a form does not carry stay 0, so the default
/// comparisons compare only what the form holds.
struct NoteChoice {
    enum class Form : std::uint8_t { Omitted, Unpitched, Pitched };
    Form form = Form::Omitted;
    std::uint8_t pitch = 0;
    std::uint64_t gate = 0;

    friend auto operator<=>(const NoteChoice&, const NoteChoice&) = default;
};

/// One choice per realisation, sources in key order.
using NoteChoices = std::vector<NoteChoice>;

struct RepairState {
    NoteChoices choices;
    std::uint64_t omitted = 0;
    /// The focus occurrence of the step that produced the state.
    std::uint64_t focus = 0;
    std::uint64_t cost = 0;
};

[[nodiscard]] NoteChoices snapshot_source_bass(const SourceBassMap& sources);

/// Rewrites every realisation from the snapshot; a snapshot shorter than the map is an internal
/// error.
[[nodiscard]] std::expected<void, AccompanimentError>
restore_source_bass(SourceBassMap& sources, const NoteChoices& snapshot);

[[nodiscard]] bool same_note_choices(const NoteChoices& a, const NoteChoices& b);

/// 1000 per semitone moved plus the shortening (at most 999) for every kept note; 100000 plus
/// 100 per velocity step for every omitted one.
[[nodiscard]] std::uint64_t repair_cost(const SourceBassMap& sources);

/// Appends the present realisation to the frontier unless it was visited or is already there.
void enqueue_repair_state(const SourceBassMap& sources, std::uint64_t focus,
                          const std::set<NoteChoices>& visited, std::vector<RepairState>& frontier);

} // namespace arranger
