/*
 * Searches for one set of bass source choices under which the runs of notes made from them are all
 * admitted. search_common_bass_witness keeps a frontier of states, loads the most promising one
 * into the shared `sources`, maps its notes, cuts them into runs and checks each run. The verdicts
 * are gathered into findings, and the failure they point to steers which child states are queued.
 * A state with all runs admitted ends the search, either as the witness or with a contour error.
 * `sources` is working storage throughout, so an edit made for a child is followed by a restore.
 */
#include "arranger/band/section_arrangement/repair_search.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include <fmt/format.h>

#include "arranger/band/section_arrangement/bass_projection.hpp"
#include "arranger/band/section_sources.hpp"
#include "base/debug_text.hpp"

namespace arranger {

namespace {

// Shifts count from the written pitch, as in register_domain, so 0 asks for the written register
// and not for the place where the note now sounds.
constexpr std::array<RegisterShift, 5> octave_child_shifts = {-12, 12, -24, 24, 0};

AccompanimentError internal(std::string reason) {
    return section_arrangement_error("internal: " + std::move(reason));
}

std::string preserved_line(const std::string& key) {
    return "Bass source " + key +
           ": legacy/locked internal performance is preserved; the new maximum-tempo proof "
           "covers new notes and their immediate fixed seam attacks only.";
}

// A search that only a fixed (locked or legacy) source kept from a witness blames the lock;
// one over editable sources alone found no playable line, which no lock caused.
AccompanimentError exhausted(const SourceBassMap& sources, std::size_t distinct,
                             const std::string& diagnostic) {
    std::string text =
        fmt::format("source-canonical bass admission has no common witness after {} states "
                    "(limit {}, frontier {}); {}",
                    distinct, witness_state_limit, witness_frontier_limit, diagnostic);
    const bool fixed =
        std::ranges::any_of(sources, [](const auto& entry) { return !entry.second.editable; });
    return fixed ? AccompanimentError::incompatible_lock(std::move(text))
                 : section_arrangement_error(std::move(text));
}

std::expected<const SourceBass*, AccompanimentError> source_of(const SourceBassMap& sources,
                                                               const OccurrenceNote& note) {
    const auto found = sources.find(note.source_key);
    if (found == sources.end())
        return std::unexpected(internal("occurrence note of a missing source"));
    return &found->second;
}

NoteKey key_of(const OccurrenceNote& note) {
    return {note.source_key, note.source_index};
}

} // namespace

// Cuts groups so that editable notes are checked along with the fixed notes directly beside them.
// One fixed note between editable ones stays inside the run; two or more split it, the first
// closing one run and the last opening the next. With F fixed and E editable, F1 F2 E1 F3 E2 F4 F5
// E3 gives F2 E1 F3 E2 F4 and F5 E3. A group without editable notes gives no run.
std::expected<WitnessRuns, AccompanimentError>
build_witness_runs(const std::vector<TechniqueGroup>& groups,
                   const std::vector<OccurrenceNote>& notes, const SourceBassMap& sources) {
    WitnessRuns out;
    for (const auto& group : groups) {
        std::vector<bool> editable;
        editable.reserve(group.members.size());
        for (const std::size_t member : group.members) {
            if (member >= notes.size())
                return std::unexpected(internal("group member outside the notes"));
            auto source = source_of(sources, notes[member]);
            if (!source)
                return std::unexpected(source.error());
            editable.push_back((*source)->editable);
        }
        if (std::ranges::none_of(editable, [](bool e) { return e; }))
            continue;

        std::vector<std::size_t> pending;
        TechniqueGroup run{{}, group.technique};
        bool started = false;
        // Two or more fixed notes in a row contain a join that no run covers, so their sources are
        // recorded and later reported as preserved.
        const auto preserve_pending = [&] {
            if (pending.size() >= 2)
                for (const std::size_t fixed : pending)
                    out.preserved.insert(notes[fixed].source_key);
        };
        for (std::size_t i = 0; i < group.members.size(); ++i) {
            const std::size_t member = group.members[i];
            if (!editable[i]) {
                pending.push_back(member);
                continue;
            }
            if (!pending.empty()) {
                // `started` tells fixed notes in the middle of a group from those ahead of the
                // first editable one, which have no run to close.
                if (started && pending.size() >= 2) {
                    run.members.push_back(pending.front());
                    out.runs.push_back(std::move(run));
                    run = {{}, group.technique};
                }
                // The last pending note is the one directly before this editable note. If it is
                // the only one, it joins the open run once and serves both sides.
                run.members.push_back(pending.back());
                preserve_pending();
                pending.clear();
            }
            run.members.push_back(member);
            started = true;
        }
        // Of the trailing fixed notes, the run takes the first, the one its last editable note
        // leads into.
        if (!pending.empty()) {
            run.members.push_back(pending.front());
            preserve_pending();
        }
        out.runs.push_back(std::move(run));
    }
    return out;
}

// Adds one run's verdict to the findings of the whole state. Failures keep the smallest index
// across runs. A realisation is used even when the run was not admitted, because the child states
// are built from its projections.
std::expected<void, AccompanimentError>
absorb_group_verdict(const sequencer::Song& song, float tempo, const TechniqueGroup& run,
                     const GroupVerdict& verdict, const std::vector<OccurrenceNote>& notes,
                     const SourceBassMap& sources, bool maximum_clock, StateFindings& found) {
    const auto keep_smallest = [](std::optional<std::uint64_t>& into,
                                  const std::optional<std::uint64_t>& value) {
        if (value && (!into || *value < *into))
            into = value;
    };
    keep_smallest(found.strict_failure, verdict.first_failure);
    keep_smallest(found.relaxed_failure, verdict.relaxed_failure);
    if (verdict.realization) {
        // The song's own clock must keep every note the ceiling kept.
        if (!maximum_clock && !verdict.realization->fingering.dropped_events.empty())
            return std::unexpected(section_arrangement_error(
                "native bass realization would remove a maximum-tempo selected note"));
        auto projected =
            project_group(song, tempo, run, *verdict.realization, notes, sources, verdict.admitted);
        if (!projected)
            return std::unexpected(projected.error());
        // A source note heard at several occurrences can collect several projections under one
        // key.
        for (auto& p : projected->projections)
            found.projections[{std::move(p.source_key), p.source_index}].push_back(p.projection);
        found.omitted.insert(projected->omitted.begin(), projected->omitted.end());
        found.changed_preserved.insert(projected->preserved_changes.begin(),
                                       projected->preserved_changes.end());
        // If two runs give a position for the same occurrence, the later run's one is kept.
        for (const auto& [occurrence, candidate] : projected->positions)
            found.positions.insert_or_assign(static_cast<std::size_t>(occurrence), candidate);
    }
    // One refused run is enough to refuse the state.
    found.all_admitted = found.all_admitted && verdict.admitted;
    return {};
}

// The state with the fewest omitted notes is taken next, then the one with the larger focus, then
// the cheaper one. For (omitted, focus) pairs (0, 9), (1, 20) and (0, 5), the sorted order is (1,
// 20), (0, 5), (0, 9), and (0, 9) is taken. The sort is stable, so among equals the one queued
// last goes first.
void order_repair_frontier(std::vector<RepairState>& frontier) {
    // Ascending in "take later": the entry taken next sits at the back.
    std::ranges::stable_sort(frontier, [](const RepairState& a, const RepairState& b) {
        if (a.omitted != b.omitted)
            return a.omitted > b.omitted;
        if (a.focus != b.focus)
            return a.focus < b.focus;
        return a.cost > b.cost;
    });
    // The surplus is cut from the front, where the entries that would be taken last sit. States
    // can be lost this way, so an exhausted search does not prove that no witness exists.
    if (frontier.size() > witness_frontier_limit)
        frontier.erase(frontier.begin(),
                       frontier.begin() +
                           static_cast<std::ptrdiff_t>(frontier.size() - witness_frontier_limit));
}

// On success `sources` is left at the accepted state. A failure return does not put the starting
// choices back. With maximum_clock, children may change register and try single omissions or
// forced octaves; without it those steps are skipped, and a realisation that drops notes is an
// error.
std::expected<BassWitness, AccompanimentError>
search_common_bass_witness(const sequencer::Song& song, float tempo,
                           const std::vector<sequencer::PerformedPart>& sections,
                           bool identity_performance, SourceBassMap& sources, bool maximum_clock) {
    auto clock = sequencer::song_clock(song);
    if (!clock)
        return std::unexpected(section_arrangement_error(std::move(clock.error())));

    std::vector<RepairState> frontier;
    {
        // Notes already omitted at the start are counted, since the frontier ranks states by that
        // count.
        NoteChoices start = snapshot_source_bass(sources);
        const auto omitted = static_cast<std::uint64_t>(
            std::ranges::count(start, NoteChoice::Form::Omitted, &NoteChoice::form));
        frontier.push_back({std::move(start), omitted, 0, 0});
    }
    std::set<NoteChoices> visited;
    // Repeated states count as well. With a limit of 3, `examine` returns true, true, false, so
    // the third state is still processed in full before the search gives up.
    std::uint64_t examined = 0;
    std::string diagnostic;

    // Counts one examination; false once the limit is reached.
    const auto examine = [&] { return examined++ < witness_state_limit - 1; };

    for (;;) {
        if (frontier.empty())
            return std::unexpected(exhausted(sources, visited.size(), diagnostic));
        RepairState state = std::move(frontier.back());
        frontier.pop_back();
        if (auto restored = restore_source_bass(sources, state.choices); !restored)
            return std::unexpected(restored.error());
        // Different edits can lead to the same choices. A repeat is not checked again, but it uses
        // up one examination.
        if (!visited.insert(state.choices).second) {
            if (!examine())
                return std::unexpected(exhausted(sources, visited.size(), diagnostic));
            continue;
        }

        // Notes, groups and runs depend on the sources just restored, so they are derived anew for
        // each state.
        auto notes = map_occurrence_notes(sources, sections, identity_performance);
        if (!notes)
            return std::unexpected(notes.error());
        auto metrical = metrical_note_keys(*clock, *notes);
        if (!metrical)
            return std::unexpected(section_arrangement_error(std::move(metrical.error())));
        auto grouping = group_notes_by_technique(*notes, sources);
        if (!grouping)
            return std::unexpected(grouping.error());
        auto runs = build_witness_runs(grouping->groups, *notes, sources);
        if (!runs)
            return std::unexpected(runs.error());
        // Built afresh for each state, so lines about a refused state do not reach the witness.
        std::vector<std::string> report;
        for (const auto& key : runs->preserved)
            report.push_back(preserved_line(key));

        StateFindings found;
        for (const auto& run : runs->runs) {
            auto verdict =
                check_note_group(song, tempo, run, *notes, sources, *metrical, maximum_clock);
            if (!verdict)
                return std::unexpected(verdict.error());
            // Kept across states, so an exhausted search quotes the latest message seen.
            if (verdict->message)
                diagnostic = *verdict->message;
            if (auto absorbed = absorb_group_verdict(song, tempo, run, *verdict, *notes, sources,
                                                     maximum_clock, found);
                !absorbed)
                return std::unexpected(absorbed.error());
        }

        if (found.all_admitted) {
            auto contour = admit_source_contour(sources, *notes, runs->runs);
            if (!contour)
                return std::unexpected(contour.error());
            // A changed contour ends the search with an error; the states still waiting are not
            // tried.
            if (!*contour)
                return std::unexpected(section_arrangement_error(
                    "common source bass witness changes the original musical contour"));
            auto lines =
                explain_bass_transition(grouping->changes, *notes, found.positions, song, tempo);
            if (!lines)
                return std::unexpected(lines.error());
            report.insert(report.end(), lines->begin(), lines->end());
            return BassWitness{std::move(report), std::move(found.positions)};
        }

        // The relaxed failure is preferred even when it lies later: relaxed 9 and strict 4 give
        // focus 9. Without either, the focus is 0.
        const std::uint64_t focus = found.relaxed_failure  ? *found.relaxed_failure
                                    : found.strict_failure ? *found.strict_failure
                                                           : 0;
        const NoteChoices before = snapshot_source_bass(sources);
        // Applies one edit, queues the result if anything changed, and puts the sources back so
        // that each sibling starts from the same state. Queuing has to come before the restore,
        // because it is handed the edited sources. The projections pointer refers to this
        // iteration's findings and must not be kept beyond it.
        const auto child = [&](BassProjectionStep step) -> std::expected<void, AccompanimentError> {
            step.projections = &found.projections;
            step.focus = focus;
            auto changed = project_source_bass(song, tempo, sources, *notes, runs->runs, step);
            if (!changed)
                return std::unexpected(changed.error());
            if (*changed)
                enqueue_repair_state(sources, focus, visited, frontier);
            return restore_source_bass(sources, before);
        };

        {
            // The plain child: projections alone, with no note forced or omitted.
            BassProjectionStep step;
            step.allow_register_change = maximum_clock;
            if (auto done = child(std::move(step)); !done)
                return std::unexpected(done.error());
        }
        if (maximum_clock && !notes->empty()) {
            // Marks the notes that some run covers, since forced moves are offered to those alone.
            std::vector<bool> in_run(notes->size(), false);
            for (const auto& run : runs->runs)
                for (const std::size_t member : run.members)
                    in_run[member] = true;
            // The window runs from two notes before the focus to one after, clamped at both ends:
            // focus 5 gives 3 to 6, focus 1 gives 0 to 2. The comparison avoids unsigned wrap
            // below zero, and the check for empty notes above does the same for size() - 1.
            const std::uint64_t from = focus < 2 ? 0 : focus - 2;
            const std::uint64_t to = std::min<std::uint64_t>(notes->size() - 1, focus + 1);
            for (std::uint64_t h = from; h <= to; ++h) {
                auto source = source_of(sources, (*notes)[h]);
                if (!source)
                    return std::unexpected(source.error());
                if (!(*source)->editable || !in_run[h])
                    continue;
                // Each shift becomes a child of its own, so a full window of four notes tries at
                // most 20 edits.
                for (const RegisterShift shift : octave_child_shifts) {
                    BassProjectionStep step;
                    step.allow_register_change = true;
                    step.forced_note = key_of((*notes)[h]);
                    step.forced_shift = shift;
                    if (auto done = child(std::move(step)); !done)
                        return std::unexpected(done.error());
                }
            }
        }
        if (maximum_clock && found.relaxed_failure) {
            const std::uint64_t v = *found.relaxed_failure;
            // Covers up to three notes directly before the failure, not the failing one, and
            // offers each omission as a separate child. A failure at 10 tries 7, 8 and 9; one at 2
            // tries 0 and 1.
            for (std::uint64_t i = v - std::min<std::uint64_t>(v, 3); i < v; ++i) {
                if (i >= notes->size())
                    return std::unexpected(internal("relaxed failure outside the notes"));
                const NoteKey key = key_of((*notes)[i]);
                auto omittable = is_omittable_ornament(sources, *metrical, key);
                if (!omittable)
                    return std::unexpected(omittable.error());
                if (!*omittable)
                    continue;
                BassProjectionStep step;
                step.omitted = {key};
                step.allow_register_change = true;
                if (auto done = child(std::move(step)); !done)
                    return std::unexpected(done.error());
            }
        }
        // In contrast to the single omissions above, the notes dropped by the realisations are
        // left out together in one child.
        if (!found.omitted.empty()) {
            BassProjectionStep step;
            step.omitted = found.omitted;
            step.allow_register_change = maximum_clock;
            if (auto done = child(std::move(step)); !done)
                return std::unexpected(done.error());
        }

        // The affected sources are put in front of the diagnostic, so they are named if the search
        // runs out here.
        if (!found.changed_preserved.empty()) {
            std::string keys;
            for (const auto& key : found.changed_preserved)
                keys += (keys.empty() ? "" : ", ") + base::debug_quote(key);
            diagnostic = "preserved/locked sources: {" + keys + "}; " + diagnostic;
        }
        // Sorted once the children are queued, because the next pass takes its state from the
        // back.
        order_repair_frontier(frontier);
        if (!examine())
            return std::unexpected(exhausted(sources, visited.size(), diagnostic));
    }
}

} // namespace arranger
