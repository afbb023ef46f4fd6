/*
 * Moves source bass notes to new registers, shortens them where needed and removes ornaments,
 * writing the results into the realised notes of the shared source map. A note is identified by
 * its source key and index, so the many occurrences of one source note share one realisation.
 * Projection checks the requested omissions, groups linked notes into components, and finds the
 * shifts allowed for each component. It then makes the components agree, and only after that
 * writes pitches and gates. The contour check comes last because it reads what was written.
 */
#include "arranger/band/section_arrangement/bass_projection.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "arranger/band/section_sources.hpp"
#include "sequencer/timing/entry/bars.hpp"

namespace arranger {

namespace {

AccompanimentError internal(std::string reason) {
    return section_arrangement_error("internal: " + std::move(reason));
}

bool is_ornament(BassStepKind role) {
    return role == BassStepKind::PassingTone || role == BassStepKind::Approach ||
           role == BassStepKind::GhostNote;
}

// Returns a pointer into the map so that the caller can reset the note in place. An empty optional
// behind it means the note is already omitted, which is not an error here.
std::expected<std::optional<BassNote>*, AccompanimentError> realisation(SourceBassMap& sources,
                                                                        const NoteKey& key) {
    const auto found = sources.find(key.first);
    if (found == sources.end() || key.second >= found->second.notes.size() ||
        key.second >= found->second.realized.size())
        return std::unexpected(internal("projected note outside its source"));
    return &found->second.realized[key.second];
}

} // namespace

// Judges the written note: its source must be editable, and the note must be off the beat,
// unaccented and an ornament by role. A key outside its source is an error, not a plain no.
std::expected<bool, AccompanimentError> is_omittable_ornament(const SourceBassMap& sources,
                                                              const std::set<NoteKey>& metrical,
                                                              const NoteKey& key) {
    const auto found = sources.find(key.first);
    if (found == sources.end() || key.second >= found->second.notes.size())
        return std::unexpected(internal("ornament outside its source"));
    const BassNote& note = found->second.notes[key.second];
    return found->second.editable && !metrical.contains(key) && !note.accent &&
           is_ornament(note.step_kind);
}

// One occurrence on a beat is enough to include the source note, which then protects it at every
// other place it occurs.
std::expected<std::set<NoteKey>, sequencer::TimingError>
metrical_note_keys(const sequencer::TickClock& clock, const std::vector<OccurrenceNote>& notes) {
    std::set<NoteKey> keys;
    for (const auto& note : notes) {
        auto position = sequencer::bar_position_at_tick(clock, note.note.tick);
        if (!position)
            return std::unexpected(position.error());
        const std::uint64_t unit = position->unit_ticks;
        // With a unit of 480, offset 960 is on a beat and 720 is not. A unit of 0 leaves only the
        // bar's start, and avoids a division by zero.
        const bool on_beat =
            unit == 0 ? position->offset_ticks == 0 : position->offset_ticks % unit == 0;
        if (on_beat)
            keys.insert({note.source_key, note.source_index});
    }
    return keys;
}

// True means something changed and the contour held. False covers an empty domain, components that
// cannot agree, no change at all, or a refused contour. Notes are written before the last checks,
// so after a refused contour or a late error the sources may hold new values; a caller that needs
// the old ones must keep a copy.
std::expected<bool, AccompanimentError>
project_source_bass(const sequencer::Song& song, float tempo, SourceBassMap& sources,
                    const std::vector<OccurrenceNote>& notes,
                    const std::vector<TechniqueGroup>& runs, const BassProjectionStep& step) {
    // All omissions are vetted before anything is written; the clock is built only when there are
    // some to vet.
    if (!step.omitted.empty()) {
        auto clock = sequencer::song_clock(song);
        if (!clock)
            return std::unexpected(
                section_arrangement_error(SongErrorInContext{"", std::move(clock.error())}));
        auto metrical = metrical_note_keys(*clock, notes);
        if (!metrical)
            return std::unexpected(section_arrangement_error(std::move(metrical.error())));
        for (const auto& key : step.omitted) {
            auto omittable = is_omittable_ornament(sources, *metrical, key);
            if (!omittable)
                return std::unexpected(omittable.error());
            if (!*omittable)
                return std::unexpected(section_arrangement_error(
                    "canonical repair attempted to omit a required or metrical bass attack"));
        }
    }

    // The set merges repeated occurrences of a source note into one node and fixes the order, so a
    // node's number is its place among the sorted keys. Omitted, unpitched and silent notes get no
    // node.
    std::set<NoteKey> node_set;
    for (const auto& run : runs)
        for (const std::size_t member : run.members) {
            if (member >= notes.size())
                return std::unexpected(internal("run member outside the notes"));
            const auto& note = notes[member];
            NoteKey key{note.source_key, note.source_index};
            if (note.note.pitch && note.note.velocity != 0 && !step.omitted.contains(key))
                node_set.insert(std::move(key));
        }
    const std::vector<NoteKey> node_keys(node_set.begin(), node_set.end());
    std::map<NoteKey, std::size_t> node_map;
    for (std::size_t i = 0; i < node_keys.size(); ++i)
        node_map.emplace(node_keys[i], i);

    auto graph = build_register_graph(node_keys, runs, notes, sources, node_map, step.omitted);
    if (!graph)
        return std::unexpected(graph.error());
    RegisterDomainOptions options;
    options.focus = step.focus;
    options.allow_register_change = step.allow_register_change;
    options.forced_note = step.forced_note;
    options.forced_shift = step.forced_shift;
    options.projections = step.projections;
    std::vector<RegisterDomain> domains;
    std::vector<RegisterLabel> labels;
    for (std::size_t c = 0; c < graph->components.size(); ++c) {
        auto domain = register_domain(c, graph->components[c], node_keys, sources, options);
        if (!domain)
            return std::unexpected(domain.error());
        // No shift suits this component, so the step as a whole is not possible. That is an
        // ordinary false, not an error.
        if (domain->second.empty())
            return false;
        labels.push_back(domain->first);
        domains.push_back(std::move(domain->second));
    }
    auto edges = build_register_edges(runs, notes, sources, node_map, graph->component_of);
    if (!edges)
        return std::unexpected(edges.error());
    // Only the labels are reordered; domains must stay in component order, because it is indexed
    // by component number below.
    sort_register_labels(labels);
    auto consistent = enforce_register_consistency(domains, *edges, labels);
    if (!consistent)
        return std::unexpected(consistent.error());
    if (!*consistent)
        return false;

    const std::uint64_t slack = gate_slack_ticks(song, tempo);
    bool changed = false;
    for (std::size_t c = 0; c < graph->components.size(); ++c) {
        // One shift serves the whole component, so intervals among its editable notes stay as
        // written. The first entry of the domain is the one chosen.
        const RegisterShift shift = domains[c].front();
        for (const std::size_t number : graph->components[c]) {
            const NoteKey& key = node_keys[number];
            SourceBass& source = sources.at(key.first);
            // A source that is not editable keeps its realised pitch and gate, whatever shift its
            // component received.
            if (!source.editable)
                continue;
            const BassNote& written = source.notes[key.second];
            auto& realised = source.realized[key.second];
            if (!written.pitch || !realised)
                return std::unexpected(internal("projected node without its notes"));
            // The shift counts from the written pitch, not from the realised one, so repeated
            // steps do not add up: written 40 with shift 12 gives 52 each time.
            const auto pitch = static_cast<std::uint8_t>(int{*written.pitch} + shift);
            std::uint64_t gate = realised->duration;
            // One realisation serves all occurrences, so the tightest gate wins: 470, 455 and 480
            // give 455. Without projections for the note, its present duration stays.
            if (step.projections)
                if (const auto found = step.projections->find(key);
                    found != step.projections->end() && !found->second.empty())
                    gate = std::ranges::min(found->second, {}, &OccurrenceProjection::gate).gate;
            const std::uint64_t length = written.duration;
            // Two limits apply. With a slack of 30, length 480 and gate 455 pass with a shortfall
            // of 25, while gate 440 fails with 40. Length 40 and gate 15 also fall short by 25,
            // but 15 is under half the length and fails. Half is rounded up, so length 5 needs at
            // least 3.
            const std::uint64_t shortfall = gate >= length ? 0 : length - gate;
            const std::uint64_t half = length / 2 + length % 2;
            if (shortfall > slack || gate < half)
                return std::unexpected(section_arrangement_error(
                    "source " + key.first + " note " + std::to_string(key.second) +
                    " would exceed its original active-clock gate budget"));
            // Compared before the assignment below, which would otherwise hide the difference.
            if (realised->pitch != pitch || realised->duration != gate)
                changed = true;
            realised->pitch = pitch;
            realised->duration = gate;
        }
    }
    for (const auto& key : step.omitted) {
        auto slot = realisation(sources, key);
        if (!slot)
            return std::unexpected(slot.error());
        auto& realised = **slot;
        if (!realised)
            return std::unexpected(internal("omitted note without a realisation"));
        // Tests the realised note, whose accent and role are stored apart from those of the
        // written note checked at the start.
        if (realised->accent || !is_ornament(realised->step_kind))
            return std::unexpected(
                section_arrangement_error("canonical repair attempted to omit a required note"));
        realised.reset();
        changed = true;
    }
    // A step that alters nothing reports false even if the contour is fine, so true always stands
    // for a real change.
    if (!changed)
        return false;
    return admit_source_contour(sources, notes, runs);
}

} // namespace arranger
