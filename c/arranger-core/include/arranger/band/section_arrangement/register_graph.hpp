#pragma once
// Choosing whole-register moves for the written notes of repeated source sections: notes that
// must move together form components, consecutive run notes bound each other's realised
// interval, and arc consistency with a fixed labelling order picks one shift per component.

#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "arranger/band/section_arrangement/admission_model.hpp"

namespace arranger {

/// A written source note: its source key and its index in that source's notes.
using NoteKey = std::pair<std::string, std::uint64_t>;

/// Most edge revisions one consistency solve may spend.
inline constexpr std::uint64_t register_revision_budget = 65536;

/// Semitones added to a written pitch.
using RegisterShift = std::int16_t;

/// Shifts in order of preference; a single one is the component's choice.
using RegisterDomain = std::vector<RegisterShift>;

/// One occurrence of a source note as the group oracle projected it.
struct OccurrenceProjection {
    /// Index into the occurrence notes.
    std::uint64_t occurrence = 0;
    /// Sounding length this occurrence can keep.
    std::uint64_t gate = 0;
    std::uint8_t pitch = 0;

    friend bool operator==(const OccurrenceProjection&, const OccurrenceProjection&) = default;
};

using OccurrenceProjections = std::map<NoteKey, std::vector<OccurrenceProjection>>;

struct RegisterGraph {
    /// Node numbers of each component, increasing; components by increasing root.
    std::vector<std::vector<std::size_t>> components;
    /// The component of every node.
    std::vector<std::size_t> component_of;
};

struct RegisterCandidate {
    std::uint64_t priority = 0;
    RegisterShift shift = 0;
};

/// lower <= shift(second) - shift(first) + interval <= upper, in 16-bit wrapping arithmetic.
struct RegisterEdge {
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    std::int16_t interval = 0;
    std::int16_t lower = 0;
    std::int16_t upper = 0;

    friend bool operator==(const RegisterEdge&, const RegisterEdge&) = default;
};

struct RegisterLabel {
    std::uint64_t priority = 0;
    std::uint64_t component = 0;

    friend bool operator==(const RegisterLabel&, const RegisterLabel&) = default;
};

struct RegisterTrailEntry {
    std::size_t component = 0;
    RegisterDomain previous;
};

/// What a repair step asks of the register domains.
struct RegisterDomainOptions {
    /// An occurrence-note index; projections of occurrences near it are preferred.
    std::uint64_t focus = 0;
    /// False keeps every note in its present register.
    bool allow_register_change = true;
    std::optional<NoteKey> forced_note;
    RegisterShift forced_shift = 0;
    const OccurrenceProjections* projections = nullptr;
};

/// Components of the nodes: written octave leaps and close approaches move together.
/// `node_keys` lists the nodes by number.
[[nodiscard]] std::expected<RegisterGraph, AccompanimentError>
build_register_graph(const std::vector<NoteKey>& node_keys, const std::vector<TechniqueGroup>& runs,
                     const std::vector<OccurrenceNote>& notes, const SourceBassMap& sources,
                     const std::map<NoteKey, std::size_t>& node_map,
                     const std::set<NoteKey>& omitted);

/// One interval window per pair of consecutive node notes of every run.
[[nodiscard]] std::expected<std::vector<RegisterEdge>, AccompanimentError>
build_register_edges(const std::vector<TechniqueGroup>& runs,
                     const std::vector<OccurrenceNote>& notes, const SourceBassMap& sources,
                     const std::map<NoteKey, std::size_t>& node_map,
                     const std::vector<std::size_t>& component_of);

/// The label and the (possibly empty) domain of one component.
[[nodiscard]] std::expected<std::pair<RegisterLabel, RegisterDomain>, AccompanimentError>
register_domain(std::size_t component, const std::vector<std::size_t>& nodes,
                const std::vector<NoteKey>& node_keys, const SourceBassMap& sources,
                const RegisterDomainOptions& options);

/// By priority, then component.
void sort_register_labels(std::vector<RegisterLabel>& labels);

/// Revises the queued edges until none changes a domain. False when a domain would empty, a
/// self-edge fails or the budget is spent.
[[nodiscard]] bool propagate_register_arcs(std::vector<RegisterDomain>& domains,
                                           const std::vector<RegisterEdge>& edges,
                                           const std::vector<std::vector<std::size_t>>& adjacency,
                                           std::deque<std::size_t>& queue,
                                           std::vector<RegisterTrailEntry>& trail,
                                           std::uint64_t& budget);

/// True when every domain is narrowed to one shift, false when the labelling order finds no
/// consistent choice; the budget error when the revisions run out.
[[nodiscard]] std::expected<bool, AccompanimentError>
enforce_register_consistency(std::vector<RegisterDomain>& domains,
                             const std::vector<RegisterEdge>& edges,
                             const std::vector<RegisterLabel>& labels);

} // namespace arranger
