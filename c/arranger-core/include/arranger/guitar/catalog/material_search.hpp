#pragma once
// One fretted chord shape for every harmonic span of a song, chosen so that consecutive shapes
// lie under a real hand. The fretboard library offers candidate shapes per span; the phrase
// arranger picks one per span along the cheapest route. In a catalog source spans with the same
// chord text share one candidate list, and the chosen route must also pass the strum plan's
// timing admission at the source's tempo ceiling.

#include <cstdint>
#include <span>
#include <vector>

#include "arranger/guitar/performance.hpp"
#include "fret/material/search/entry.hpp"
#include "fret/phrase/request.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

inline constexpr std::size_t max_catalog_harmonic_spans = 4096;
inline constexpr std::size_t max_canonical_harmonic_spans = 64;
/// Candidates per span of a first search, and of the catalog's one retry.
inline constexpr std::uint64_t material_result_limit = 24;
inline constexpr std::uint64_t material_retry_result_limit = 64;

/// The chord events that are not N.C., in song order.
[[nodiscard]] std::vector<const sequencer::ChordEvent*>
collect_harmonic_spans(const sequencer::Song& song);

/// The candidates as shapes on the options' open strings plus capo, or the first refusal as
/// `Performance` with the fretboard's text.
[[nodiscard]] GuitarResult<std::vector<fret::FrettedVoicing>>
realize_fretted_voicings(std::span<const fret::VoicingCandidate> candidates,
                         const GuitarOptions& options);

/// What the arranger is given: work limits, weights (the style-option playing modes favour
/// compact shapes), and the loop flag.
[[nodiscard]] fret::ArrangementBudgets material_budgets(const GuitarOptions& options, bool catalog);

/// The candidate material of one span: the shapes offered and whether the search stopped at
/// its own bound.
struct SpanMaterial {
    std::vector<fret::VoicingCandidate> candidates;
    bool search_bound_reached = false;
};

/// One span per chosen candidate: `route[i]` indexes `material[i]->candidates`; spans with
/// equal chord texts may share one material.
[[nodiscard]] GuitarResult<std::vector<HarmonicSpan>> build_harmonic_spans(
    std::span<const std::size_t> route, std::span<const SpanMaterial* const> material,
    std::span<const sequencer::ChordEvent* const> spans, const sequencer::Song& song);

/// How much searching a call did; for callers that measure the shared cache.
struct MaterialSearchTally {
    std::uint64_t voicing_searches = 0;
};

/// The spans with their shapes. A canonical search (not `catalog`) takes no anchors and no
/// ceiling and arranges at most 64 spans; a catalog search needs one anchor (the tick the span
/// is first played from) per span and admits only routes that fit the hand's timing at
/// `tempo_ceiling`.
[[nodiscard]] GuitarResult<std::vector<HarmonicSpan>>
search_shared_material(const sequencer::Song& song, const GuitarOptions& options, bool catalog,
                       std::uint64_t result_limit, std::span<const GuitarTick> anchors,
                       float tempo_ceiling, MaterialSearchTally* tally = nullptr);

/// A catalog search with 24 candidates per span, repeated once with 64 when no route fits.
[[nodiscard]] GuitarResult<std::vector<HarmonicSpan>>
search_catalog_material(const sequencer::Song& song, const GuitarOptions& options,
                        std::span<const GuitarTick> anchors, float tempo_ceiling,
                        MaterialSearchTally* tally = nullptr);

} // namespace arranger
