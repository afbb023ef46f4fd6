/*
 * Finds a bass realization for every section source that can be fingered in all its performed
 * occurrences, then writes it into the plans. The search runs first at the tempo ceiling, where
 * notes may be omitted or change register, and its choices are carried over to a second search at
 * the song's own tempo. If a plan asks for bass touch, the second search's hand positions give the
 * shift times that touch must respect. The plans are changed only at the end, after the last step
 * that can fail.
 */
#include "arranger/band/section_arrangement/reachability.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "arranger/band/bass_touch.hpp"
#include "arranger/band/section_sources.hpp"
#include "arranger/generate/catalog_reachability/admission.hpp"

namespace arranger {

namespace {

// The recipe revision of the built-in catalogue, whose bass the witness search may repair.
constexpr std::uint32_t catalog_recipe_revision = 4;
// Shift time per hand position of the acoustic and the electric hands.
constexpr std::uint16_t acoustic_shift_ms = 28;
constexpr std::uint16_t electric_shift_ms = 18;
// Omitted indices a report line lists.
constexpr std::size_t listed_omissions = 16;

AccompanimentError internal(std::string reason) {
    return section_arrangement_error("internal: " + std::move(reason));
}

// A locked bass is left alone whatever hand setting the options carry.
bool touch_on(const AccompanimentPlan& plan) {
    return !plan.options.bass_locked && plan.options.bass_hand != bass_touch_none;
}

// Falls back to Finger both when the plan has no timbre and when the family code is not
// recognised.
BassInstrumentFamily plan_family(const AccompanimentPlan& plan) {
    if (!plan.timbre)
        return BassInstrumentFamily::Finger;
    return bass_instrument_family_from_code(plan.timbre->bass.family)
        .value_or(BassInstrumentFamily::Finger);
}

// Lists at most the first 16 indices, so the line stays short; the caller prints the full count
// beside it.
std::string index_list(const std::vector<std::uint64_t>& indices) {
    std::string out = "[";
    for (std::size_t i = 0; i < indices.size() && i < listed_omissions; ++i)
        out += (i == 0 ? "" : ", ") + std::to_string(indices[i]);
    return out + "]";
}

} // namespace

std::optional<std::string> omitted_ornaments_line(const std::string& key,
                                                  const std::vector<std::uint64_t>& omitted) {
    if (omitted.empty())
        return std::nullopt;
    return fmt::format("Bass source {}: omitted {} weak source ornaments (first indices {}) for a "
                       "common linked-copy fingering; required arrivals remain present.",
                       key, omitted.size(), index_list(omitted));
}

// Only an unlocked bass from a catalogue recipe of the expected revision is editable; any other
// source has to be preserved as it is. At the start every note is realized as written.
SourceBass source_bass_of_plan(const AccompanimentPlan& plan, std::vector<BassNote> notes) {
    SourceBass source;
    // Must come before the next statement, which moves the notes away.
    source.realized.assign(notes.begin(), notes.end());
    source.notes = std::move(notes);
    source.editable = !plan.options.bass_locked && plan.manifest &&
                      plan.manifest->engine.catalog_recipe.has_value() &&
                      plan.manifest->recipe_revision == catalog_recipe_revision;
    source.sampled_performance = plan.sampled_performance.has_value();
    source.family = plan_family(plan);
    return source;
}

// Time the hand needs between two fingered notes, in ticks rounded up so it is not understated.
// Moving from position 3 to 7 at 18 ms a step takes 72 ms; at 120 bpm and 480 ticks per quarter
// that is 69.12, so 70 ticks. An open string leaves the hand free and costs nothing.
base::Tick hand_shift_ticks(const sequencer::Song& song, float tempo, std::uint16_t ms_per_step,
                            const FretCandidate& earlier, const FretCandidate& later) {
    if (earlier.fret == 0)
        return 0;
    const int steps = std::abs(int{earlier.hand_position} - int{later.hand_position});
    const double ms = static_cast<double>(ms_per_step) * steps;
    return base::ceil_to_tick(static_cast<double>(song.ticks_per_quarter) *
                              (static_cast<double>(tempo) * ms) / 60000.0);
}

// Applies touch once per source, so all its occurrences share the result. Sources handled before
// an error have already been altered, and a caller that gets one should discard the map.
std::expected<void, AccompanimentError> apply_source_bass_touch(
    const sequencer::Song& song, float tempo, const std::vector<sequencer::PerformedPart>& sections,
    const PlannedSections& planned, SourceBassMap& sources, const HandShiftMap& shifts) {
    std::map<std::string, base::Tick> first_start;
    // try_emplace keeps the first entry, so a repeated section is placed at its first listed
    // occurrence.
    for (const auto& section : sections)
        first_start.try_emplace(section.section_id, section.performance_start);

    SectionTransitionWitness witness;
    witness.shifts = shifts;
    for (auto& [key, source] : sources) {
        const auto plan = planned.find(key);
        if (plan == planned.end())
            return std::unexpected(internal("source without its section plan"));
        if (!touch_on(plan->second))
            continue;
        const auto start = first_start.find(key);
        if (start == first_start.end())
            return std::unexpected(internal("touched source without a performed occurrence"));
        std::vector<BassNote> taken;
        witness.keys.clear();
        // Touch works on a list without gaps, and keys remembers where each note came from.
        // Realized slots A, empty, C give taken A, C and keys 0, 2, so the loop after the call
        // puts the second note back in slot 2.
        for (std::size_t i = 0; i < source.realized.size(); ++i)
            if (source.realized[i]) {
                taken.push_back(*source.realized[i]);
                witness.keys.push_back(i);
            }
        witness.source_id = key;
        apply_section_bass_touch(song, tempo, start->second, taken, plan->second.drums,
                                 plan->second.options.bass_hand, witness);
        for (std::size_t j = 0; j < taken.size() && j < witness.keys.size(); ++j)
            source.realized[witness.keys[j]] = std::move(taken[j]);
    }
    return {};
}

// Each plan needs a ceiling reference with the same written notes in the same order, because the
// choices of the first search are carried over by index. An error from any step leaves planned as
// it was.
std::expected<SourceReachability, AccompanimentError>
check_source_reachability(const sequencer::Song& song, float tempo,
                          const std::vector<sequencer::PerformedPart>& sections,
                          bool identity_performance, PlannedSections& planned, float tempo_ceiling,
                          const std::map<std::string, std::vector<BassNote>>& ceiling_bass) {
    SourceBassMap ceiling_sources;
    for (const auto& [key, plan] : planned) {
        const auto reference = ceiling_bass.find(key);
        if (reference == ceiling_bass.end())
            return std::unexpected(
                section_arrangement_error("missing maximum-clock source reference"));
        const std::vector<BassNote>& r = reference->second;
        if (r.size() != plan.bass.size())
            return std::unexpected(
                section_arrangement_error("source " + key + ": reference changes note count"));
        for (std::size_t i = 0; i < r.size(); ++i)
            if (!same_written_note(r[i], plan.bass[i]))
                return std::unexpected(section_arrangement_error(
                    fmt::format("source {}: maximum clock changes written note {}", key, i)));
        ceiling_sources.emplace(key, source_bass_of_plan(plan, r));
    }

    if (auto witness = search_common_bass_witness(song, tempo_ceiling, sections,
                                                  identity_performance, ceiling_sources, true);
        !witness)
        return std::unexpected(witness.error());

    // The song's own clock starts from what the ceiling chose: the same omissions and
    // registers, with the plan's own ticks and lengths.
    SourceBassMap sources;
    for (const auto& [key, plan] : planned) {
        const auto ceiling = ceiling_sources.find(key);
        if (ceiling == ceiling_sources.end())
            return std::unexpected(internal("plan without its maximum-clock source"));
        // The copy brings over the source's flags and family; its notes and realizations are then
        // replaced by those of the plan.
        SourceBass source = ceiling->second;
        source.notes = plan.bass;
        source.realized.assign(plan.bass.size(), std::nullopt);
        for (std::size_t i = 0; i < plan.bass.size() && i < ceiling->second.realized.size(); ++i)
            if (const auto& chosen = ceiling->second.realized[i]) {
                // Only the pitch is taken from the ceiling. If it moved a note from 40 to 28, the
                // note here keeps its own tick and length and sounds 28; if it omitted the note,
                // the slot stays empty.
                BassNote note = plan.bass[i];
                note.pitch = chosen->pitch;
                source.realized[i] = std::move(note);
            }
        sources.emplace(key, std::move(source));
    }
    auto witness =
        search_common_bass_witness(song, tempo, sections, identity_performance, sources, false);
    if (!witness)
        return std::unexpected(witness.error());
    SourceReachability out;
    out.report = std::move(witness->report);

    if (std::ranges::any_of(planned, [](const auto& entry) { return touch_on(entry.second); })) {
        // Touch has not run yet, so this mapping gives the indices under which the witness stored
        // its positions. Mapping after touch could order the notes differently.
        auto notes = map_occurrence_notes(sources, sections, identity_performance);
        if (!notes)
            return std::unexpected(notes.error());
        HandShiftMap shifts;
        for (std::size_t i = 1; i < notes->size(); ++i) {
            const OccurrenceNote& a = (*notes)[i - 1];
            const OccurrenceNote& b = (*notes)[i];
            // Shifts are measured between neighbours of the same source only. The last note of one
            // pass and the first of an immediate repeat do count as neighbours.
            if (a.source_key != b.source_key)
                continue;
            const SourceBass& source = sources.at(a.source_key);
            if (source.family == BassInstrumentFamily::Synth)
                continue;
            const std::uint16_t ms = source.family == BassInstrumentFamily::Acoustic
                                         ? acoustic_shift_ms
                                         : electric_shift_ms;
            const auto pa = witness->positions.find(i - 1);
            const auto pb = witness->positions.find(i);
            // If either note has no known position, the largest tick value stands in, so the shift
            // is treated as the longest possible instead of as free.
            const base::Tick t = pa == witness->positions.end() || pb == witness->positions.end()
                                     ? std::numeric_limits<base::Tick>::max()
                                     : hand_shift_ticks(song, tempo, ms, pa->second, pb->second);
            // A source note has one entry for all its occurrences, starting at zero and keeping
            // the worst case: 35 ticks in one pass and 70 in another leave 70.
            base::Tick& longest = shifts[{a.source_key, a.source_index}];
            longest = std::max(longest, t);
        }
        if (auto touched = apply_source_bass_touch(song, tempo, sections, planned, sources, shifts);
            !touched)
            return std::unexpected(touched.error());
    }

    // Mapped again because touch may have changed the realized notes since the earlier mapping.
    auto notes = map_occurrence_notes(sources, sections, identity_performance);
    if (!notes)
        return std::unexpected(notes.error());

    // Nothing has failed: the plans take their realisations.
    for (const auto& [key, source] : sources) {
        std::vector<std::uint64_t> omitted;
        std::vector<BassNote> kept;
        // Closes the gaps: the plan receives only the kept notes, so from here on its indices no
        // longer match those in the report line, which refer to the source as written.
        for (std::size_t i = 0; i < source.realized.size(); ++i) {
            if (source.realized[i])
                kept.push_back(*source.realized[i]);
            else
                omitted.push_back(i);
        }
        if (auto line = omitted_ornaments_line(key, omitted))
            out.report.push_back(std::move(*line));
        planned.at(key).bass = std::move(kept);
    }
    // The returned bass covers the whole performance in tick order, with a note for each
    // occurrence, unlike the plans, which hold each source once.
    out.bass.reserve(notes->size());
    for (auto& note : *notes)
        out.bass.push_back(std::move(note.note));
    return out;
}

} // namespace arranger
