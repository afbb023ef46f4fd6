/*
 * Decides how far written bass notes may be shifted in register so that the steps between them
 * stay within bounds. Notes are nodes; build_register_graph merges those that must move together
 * into components, build_register_edges turns neighbouring notes of a run into bounds between
 * components, and register_domain lists a component's possible shifts in order of preference.
 * enforce_register_consistency narrows these domains along the edges and settles components in
 * label order, leaving one shift for each labelled component on success. Edges and labels index
 * the same domain vector, so one component numbering has to be used throughout.
 */
#include "arranger/band/section_arrangement/register_graph.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "arranger/band/section_sources.hpp"

namespace arranger {

namespace {

AccompanimentError internal(std::string reason) {
    return section_arrangement_error("internal: " + std::move(reason));
}

// Kept apart from bounds that cannot be met, which enforce_register_consistency reports as false,
// not as an error.
AccompanimentError budget_error() {
    return section_arrangement_error("source-canonical register graph exceeded " +
                                     std::to_string(register_revision_budget) +
                                     " edge revisions; no playability witness was committed");
}

// The result points into the map, so it is valid only while that entry exists.
std::expected<const SourceBass*, AccompanimentError> source_of(const SourceBassMap& sources,
                                                               const std::string& key) {
    const auto found = sources.find(key);
    if (found == sources.end())
        return std::unexpected(internal("register note of a missing source"));
    return &found->second;
}

// Checks index and pitch together, so that callers such as written_step can dereference the pitch
// without testing it again.
std::expected<const BassNote*, AccompanimentError> written_note(const SourceBassMap& sources,
                                                                const NoteKey& key) {
    auto source = source_of(sources, key.first);
    if (!source)
        return std::unexpected(source.error());
    if (key.second >= (*source)->notes.size())
        return std::unexpected(internal("register note outside its source"));
    const BassNote& note = (*source)->notes[key.second];
    if (!note.pitch)
        return std::unexpected(internal("unpitched written register note"));
    return &note;
}

NoteKey key_of(const OccurrenceNote& note) {
    return {note.source_key, note.source_index};
}

// Written interval of a pair of run notes, with both written notes.
struct Step {
    const BassNote* earlier;
    const BassNote* later;
    // Later pitch minus earlier pitch in semitones, so a falling step is negative: 40 to 33 gives
    // -7.
    std::int16_t interval;
};

std::expected<Step, AccompanimentError> written_step(const SourceBassMap& sources,
                                                     const NoteKey& earlier, const NoteKey& later) {
    auto a = written_note(sources, earlier);
    if (!a)
        return std::unexpected(a.error());
    auto b = written_note(sources, later);
    if (!b)
        return std::unexpected(b.error());
    return Step{*a, *b, static_cast<std::int16_t>(int{*(*b)->pitch} - int{*(*a)->pitch})};
}

// Path halving points visited nodes at their grandparent, which shortens later lookups. Even a
// plain query therefore changes the vector, though no node changes its root.
std::size_t find_root(std::vector<std::size_t>& parent, std::size_t x) {
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return x;
}

// Shifting both notes turns the written interval into interval + second - first. With interval 5
// and bounds -12 to 12, shifts 0 and -12 give -7 and pass, while 0 and 12 give 17 and fail. The
// result is narrowed to 16 bits before it is compared.
bool satisfies(const RegisterEdge& edge, RegisterShift first, RegisterShift second) {
    const auto sum = static_cast<std::int16_t>(static_cast<std::uint16_t>(second) -
                                               static_cast<std::uint16_t>(first) +
                                               static_cast<std::uint16_t>(edge.interval));
    return edge.lower <= sum && sum <= edge.upper;
}

// The operands are unsigned, so the smaller is taken from the larger; a plain a - b could wrap to
// a huge value.
std::uint64_t distance(std::uint64_t a, std::uint64_t b) {
    return a > b ? a - b : b - a;
}

} // namespace

std::expected<RegisterGraph, AccompanimentError>
build_register_graph(const std::vector<NoteKey>& node_keys, const std::vector<TechniqueGroup>& runs,
                     const std::vector<OccurrenceNote>& notes, const SourceBassMap& sources,
                     const std::map<NoteKey, std::size_t>& node_map,
                     const std::set<NoteKey>& omitted) {
    const std::size_t count = node_keys.size();
    // Union-find over node numbers, with each node starting as its own root.
    std::vector<std::size_t> parent(count);
    for (std::size_t i = 0; i < count; ++i)
        parent[i] = i;
    for (const auto& run : runs) {
        for (std::size_t k = 1; k < run.members.size(); ++k) {
            if (run.members[k - 1] >= notes.size() || run.members[k] >= notes.size())
                return std::unexpected(internal("run member outside the notes"));
            const NoteKey earlier = key_of(notes[run.members[k - 1]]);
            const NoteKey later = key_of(notes[run.members[k]]);
            const auto a = node_map.find(earlier);
            const auto b = node_map.find(later);
            // Such a pair is skipped without linking the notes on either side of the gap, whereas
            // build_register_edges bridges notes that have no node.
            if (a == node_map.end() || b == node_map.end() || omitted.contains(earlier) ||
                omitted.contains(later))
                continue;
            if (a->second >= count || b->second >= count)
                return std::unexpected(internal("register node outside the nodes"));
            auto step = written_step(sources, earlier, later);
            if (!step)
                return std::unexpected(step.error());
            const int d = std::abs(int{step->interval});
            // An octave pair needs the mark on either note and a written distance of exactly 12,
            // up or down. An approach needs the mark on the earlier note and a target within 2
            // semitones. Joined notes later receive one common shift, so their written interval
            // survives.
            const bool octave = (step->earlier->step_kind == BassStepKind::Octave ||
                                 step->later->step_kind == BassStepKind::Octave) &&
                                d == 12;
            const bool approach = step->earlier->step_kind == BassStepKind::Approach && d < 3;
            // Links chain: joining notes 0 and 1, then 1 and 2, puts all three in one component
            // even though 0 and 2 were not compared.
            if (octave || approach)
                parent[find_root(parent, b->second)] = find_root(parent, a->second);
        }
    }
    RegisterGraph graph;
    graph.component_of.assign(count, 0);
    // The ordered map makes the numbering repeatable, by ascending root and with ascending nodes
    // inside a component. If node 1 joins node 0 and node 2 stays alone, the components are {0, 1}
    // and {2}.
    std::map<std::size_t, std::vector<std::size_t>> by_root;
    for (std::size_t i = 0; i < count; ++i)
        by_root[find_root(parent, i)].push_back(i);
    // The current size is the index this component is about to get, so its nodes are numbered
    // before the push moves the list away.
    for (auto& [root, members] : by_root) {
        for (const std::size_t node : members)
            graph.component_of[node] = graph.components.size();
        graph.components.push_back(std::move(members));
    }
    return graph;
}

std::expected<std::vector<RegisterEdge>, AccompanimentError>
build_register_edges(const std::vector<TechniqueGroup>& runs,
                     const std::vector<OccurrenceNote>& notes, const SourceBassMap& sources,
                     const std::map<NoteKey, std::size_t>& node_map,
                     const std::vector<std::size_t>& component_of) {
    std::vector<RegisterEdge> edges;
    for (const auto& run : runs) {
        // Starts empty for each run, so no bound reaches from one run into the next.
        std::optional<std::pair<NoteKey, std::size_t>> previous;
        for (const std::size_t member : run.members) {
            if (member >= notes.size())
                return std::unexpected(internal("run member outside the notes"));
            NoteKey key = key_of(notes[member]);
            // A note without a node leaves `previous` alone, so the next edge spans the gap and
            // bounds the interval between the notes around it.
            const auto node = node_map.find(key);
            if (node == node_map.end())
                continue;
            if (node->second >= component_of.size())
                return std::unexpected(internal("register node outside the nodes"));
            const std::size_t component = component_of[node->second];
            if (previous) {
                auto step = written_step(sources, previous->first, key);
                if (!step)
                    return std::unexpected(step.error());
                const std::int16_t d = step->interval;
                const int size = std::abs(int{d});
                // Written steps below 8 semitones have to stay within 7, larger ones within 12. A
                // step of 7 lowered by 12 becomes -5 and fits, while a step of 3 becomes -9 and
                // does not.
                const std::int16_t wide = size < 8 ? 7 : 12;
                const auto earlier = step->earlier->step_kind;
                const auto later = step->later->step_kind;
                std::int16_t lower = -12;
                std::int16_t upper = 12;
                // The order of the tests decides mixed pairs. An exact octave figure comes first
                // and fixes the interval, sign included; after that the earlier note's kind
                // outranks the later one's, so an approach followed by a passing tone is held to
                // 2, not 7. Pairs that match nothing keep 12 either way.
                if ((earlier == BassStepKind::Octave || later == BassStepKind::Octave) &&
                    size == 12) {
                    lower = d;
                    upper = d;
                } else if (earlier == BassStepKind::PassingTone) {
                    lower = static_cast<std::int16_t>(-wide);
                    upper = wide;
                } else if (earlier == BassStepKind::Approach) {
                    // An approach written further off can be folded in: a step of 11 whose target
                    // drops by 12 relative to it becomes -1.
                    lower = -2;
                    upper = 2;
                } else if (later == BassStepKind::PassingTone) {
                    lower = static_cast<std::int16_t>(-wide);
                    upper = wide;
                }
                edges.push_back({previous->second, component, d, lower, upper});
            }
            previous.emplace(std::move(key), component);
        }
    }
    return edges;
}

std::expected<std::pair<RegisterLabel, RegisterDomain>, AccompanimentError>
register_domain(std::size_t component, const std::vector<std::size_t>& nodes,
                const std::vector<NoteKey>& node_keys, const SourceBassMap& sources,
                const RegisterDomainOptions& options) {
    struct Node {
        const SourceBass* source;
        // Pitch before any shift. Shifts are measured from here, not from the realised pitch.
        int written;
        // An empty value matches no pitch, so without allow_register_change it rules out each
        // shift for the component.
        std::optional<int> realised;
    };
    std::vector<Node> members;
    std::vector<RegisterCandidate> candidates;
    bool forced = false;
    for (const std::size_t number : nodes) {
        if (number >= node_keys.size())
            return std::unexpected(internal("register node outside the nodes"));
        const NoteKey& key = node_keys[number];
        auto source = source_of(sources, key.first);
        if (!source)
            return std::unexpected(source.error());
        auto written = written_note(sources, key);
        if (!written)
            return std::unexpected(written.error());
        if (key.second >= (*source)->realized.size() || !(*source)->realized[key.second])
            return std::unexpected(internal("register note without a realisation"));
        const auto& realised = (*source)->realized[key.second]->pitch;
        members.push_back({*source, int{*(*written)->pitch},
                           realised ? std::optional<int>(*realised) : std::nullopt});
        // One forced member forces the whole component, since its notes share a shift.
        if (options.forced_note && *options.forced_note == key)
            forced = true;
        // A projection proposes the shift that takes the written pitch to the projected one,
        // ranked by its distance from the focus. Written 40 projected to 52 at occurrence 7, with
        // focus 5, gives shift 12 at priority 2.
        if (options.projections) {
            if (const auto found = options.projections->find(key);
                found != options.projections->end())
                for (const auto& projection : found->second)
                    candidates.push_back({distance(projection.occurrence, options.focus),
                                          static_cast<RegisterShift>(int{projection.pitch} -
                                                                     members.back().written)});
        }
    }
    // A note's present register ranks after every projection, plain octave moves last.
    for (const auto& member : members)
        if (member.realised)
            candidates.push_back({std::numeric_limits<std::uint64_t>::max() - 1,
                                  static_cast<RegisterShift>(*member.realised - member.written)});
    // These entries also guarantee that the list is not empty when its front is read below.
    for (const int shift : {-24, -12, 0, 12, 24})
        candidates.push_back(
            {std::numeric_limits<std::uint64_t>::max(), static_cast<RegisterShift>(shift)});
    // Nearest to the focus comes first, then the smaller move, then the downward one, as -12 sorts
    // before 12.
    std::ranges::stable_sort(candidates,
                             [](const RegisterCandidate& a, const RegisterCandidate& b) {
                                 const int size_a = std::abs(int{a.shift});
                                 const int size_b = std::abs(int{b.shift});
                                 if (a.priority != b.priority)
                                     return a.priority < b.priority;
                                 if (size_a != size_b)
                                     return size_a < size_b;
                                 return a.shift < b.shift;
                             });
    // The label is read before a forced shift replaces the list, so forcing does not alter the
    // component's place in the search order.
    const RegisterLabel label{candidates.front().priority, component};
    if (forced)
        candidates.assign(1, {0, options.forced_shift});
    // The first occurrence of a shift keeps its place, so the domain stays in preference order. It
    // may end up empty, which is not an error at this point.
    RegisterDomain domain;
    for (const auto& candidate : candidates) {
        const RegisterShift shift = candidate.shift;
        if (std::ranges::find(domain, shift) != domain.end())
            continue;
        // The shift has to suit each member, as they move together. For a note written at 33, -12
        // gives 21 and 24 gives 57, both outside 28 to 55, while 0 and 12 remain. One member from
        // an uneditable source restricts the component to shift 0.
        const bool fits = std::ranges::all_of(members, [&](const Node& member) {
            const int pitch = member.written + shift;
            if (pitch < 28 || pitch > 55)
                return false;
            if (shift != 0 && !member.source->editable)
                return false;
            return options.allow_register_change || member.realised == pitch;
        });
        if (fits)
            domain.push_back(shift);
    }
    return std::pair{label, std::move(domain)};
}

// Components with a candidate nearest the focus are settled first. The component number breaks
// ties, so the order does not depend on the sort being stable.
void sort_register_labels(std::vector<RegisterLabel>& labels) {
    std::ranges::sort(labels, [](const RegisterLabel& a, const RegisterLabel& b) {
        return a.priority != b.priority ? a.priority < b.priority : a.component < b.component;
    });
}

// Works through a queue of edges, removing shifts that have no partner at the other end and
// queuing the neighbours of a narrowed component again until nothing changes. A false result can
// leave domains partly narrowed; the trail holds what is needed to undo that. The budget is shared
// between calls and drops by one for each edge revised.
bool propagate_register_arcs(std::vector<RegisterDomain>& domains,
                             const std::vector<RegisterEdge>& edges,
                             const std::vector<std::vector<std::size_t>>& adjacency,
                             std::deque<std::size_t>& queue, std::vector<RegisterTrailEntry>& trail,
                             std::uint64_t& budget) {
    // The marks keep an edge from waiting in the queue twice. They are rebuilt from the queue on
    // entry, so nothing is carried over from an earlier call.
    std::vector<bool> queued(edges.size(), false);
    for (const std::size_t e : queue)
        queued[e] = true;
    // Narrows one component's domain; false when it would empty.
    const auto narrow = [&](std::size_t component, RegisterDomain kept) {
        // `kept` is a filtered copy of the current domain, so equal size means equal content.
        if (kept.size() == domains[component].size())
            return true;
        if (kept.empty())
            return false;
        trail.push_back({component, std::move(domains[component])});
        domains[component] = std::move(kept);
        for (const std::size_t next : adjacency[component])
            if (!queued[next]) {
                queued[next] = true;
                queue.push_back(next);
            }
        return true;
    };
    while (!queue.empty()) {
        const std::size_t e = queue.front();
        queue.pop_front();
        // Cleared before the revision, so that narrowing one of this edge's own ends can queue it
        // again.
        queued[e] = false;
        // The caller tells exhaustion from a contradiction by finding the budget at zero.
        if (budget == 0)
            return false;
        --budget;
        const RegisterEdge& edge = edges[e];
        // Both notes take the same shift, which cancels out, so the written interval alone decides
        // and no domain changes.
        if (edge.first == edge.second) {
            if (edge.lower > edge.interval || edge.interval > edge.upper)
                return false;
            continue;
        }
        RegisterDomain first;
        for (const RegisterShift x : domains[edge.first])
            if (std::ranges::any_of(domains[edge.second],
                                    [&](RegisterShift y) { return satisfies(edge, x, y); }))
                first.push_back(x);
        // Testing against the filtered list loses nothing, since a removed x had no partner among
        // these shifts.
        RegisterDomain second;
        for (const RegisterShift y : domains[edge.second])
            if (std::ranges::any_of(first, [&](RegisterShift x) { return satisfies(edge, x, y); }))
                second.push_back(y);
        if (!narrow(edge.first, std::move(first)) || !narrow(edge.second, std::move(second)))
            return false;
    }
    return true;
}

// Returns false when no assignment was found, and an error for a bad index or a spent budget. The
// choice is greedy: the first shift that propagates without contradiction is kept, and it is not
// revisited if a later component fails. The chosen shifts are left in `domains`.
std::expected<bool, AccompanimentError>
enforce_register_consistency(std::vector<RegisterDomain>& domains,
                             const std::vector<RegisterEdge>& edges,
                             const std::vector<RegisterLabel>& labels) {
    std::vector<std::vector<std::size_t>> adjacency(domains.size());
    for (std::size_t e = 0; e < edges.size(); ++e) {
        const auto& edge = edges[e];
        if (edge.first >= domains.size() || edge.second >= domains.size())
            return std::unexpected(internal("register edge outside the components"));
        adjacency[edge.first].push_back(e);
        if (edge.second != edge.first)
            adjacency[edge.second].push_back(e);
    }
    // One budget covers the first pass and the trials below together.
    std::uint64_t budget = register_revision_budget;
    std::vector<RegisterTrailEntry> trail;
    std::deque<std::size_t> queue;
    for (std::size_t e = 0; e < edges.size(); ++e)
        queue.push_back(e);
    if (!propagate_register_arcs(domains, edges, adjacency, queue, trail, budget)) {
        if (budget == 0)
            return std::unexpected(budget_error());
        return false;
    }
    // The first pass follows from the bounds alone and is not to be undone, so its record is
    // dropped before any choice is tried.
    trail.clear();
    for (const auto& label : labels) {
        const std::size_t c = label.component;
        if (c >= domains.size())
            return std::unexpected(internal("register label outside the components"));
        // Already settled, perhaps by propagation from an earlier choice. An empty domain passes
        // this test, offers no choices and ends in false.
        if (domains[c].size() == 1)
            continue;
        // Copied because the loop overwrites domains[c] while walking through the choices.
        const RegisterDomain choices = domains[c];
        bool chosen = false;
        for (const RegisterShift v : choices) {
            trail.push_back({c, domains[c]});
            domains[c] = {v};
            // Only this component has changed since the last consistent state, so its own edges
            // are enough to start from.
            queue.assign(adjacency[c].begin(), adjacency[c].end());
            if (propagate_register_arcs(domains, edges, adjacency, queue, trail, budget)) {
                trail.clear();
                chosen = true;
                break;
            }
            // Undone newest first: a component narrowed twice has two entries, and the older one
            // has to be written last.
            while (!trail.empty()) {
                domains[trail.back().component] = std::move(trail.back().previous);
                trail.pop_back();
            }
            if (budget == 0)
                return std::unexpected(budget_error());
        }
        if (!chosen)
            return false;
    }
    return true;
}

} // namespace arranger
