/*
 * Exercises how notes of a bass line are tied together when they change octave. Notes that must
 * move as one form a component, an edge bounds the interval left between two neighbouring notes
 * after their components shift, a domain lists the octave shifts open to a component, and a last
 * step narrows each domain to a single shift. The first two tests feed hand-built lines through
 * the Line helper, and the last two pass domains, edges and labels in directly. Edges can only be
 * built after the graph, because they take its component numbers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arranger/band/section_arrangement/register_graph.hpp"
#include "band_fixtures.hpp"

namespace arranger {
namespace {

// An empty pitch makes an unpitched note and velocity 0 a silent one; neither becomes a node. Tick
// and duration keep their defaults, so order within the line is what separates the notes.
BassNote written(std::optional<std::uint8_t> pitch, BassStepKind role = BassStepKind::Root,
                 std::uint8_t velocity = 90) {
    // Built field by field so that anything not set here stays at the default of BassNote.
    BassNote note;
    note.pitch = pitch;
    note.velocity = velocity;
    note.step_kind = role;
    return note;
}

// One editable source "s" whose notes are realised as written, played once as a single run;
// nodes are the pitched, sounding notes.
struct Line {
    // Kept mutable so that a test can lock the source or change a realized pitch after
    // construction.
    SourceBassMap sources;
    std::vector<OccurrenceNote> notes;
    std::vector<TechniqueGroup> runs;
    std::vector<NoteKey> node_keys;
    std::map<NoteKey, std::size_t> node_map;

    // Since the line is played once, note i of the source is also occurrence i and run member i.
    // Node numbers skip unpitched and silent notes: {40, none, 41} gives nodes 0 and 1 for source
    // notes 0 and 2.
    explicit Line(const std::vector<BassNote>& line) {
        SourceBass source;
        source.editable = true;
        source.notes = line;
        TechniqueGroup run;
        for (std::size_t i = 0; i < line.size(); ++i) {
            // The realized copy is separate from the written note, so changing its pitch later
            // expresses an octave shift against the written one.
            source.realized.emplace_back(line[i]);
            notes.push_back({"s", i, line[i]});
            run.members.push_back(i);
            if (line[i].pitch && line[i].velocity != 0) {
                // The index is taken before the push, which keeps node_map the exact inverse of
                // node_keys.
                node_map[{"s", i}] = node_keys.size();
                node_keys.push_back({"s", i});
            }
        }
        sources.emplace("s", std::move(source));
        runs.push_back(std::move(run));
    }
};

// The two leading numbers are components, not notes, so "0-0" is an edge between two notes of the
// same component.
std::string describe(const RegisterEdge& edge) {
    return std::to_string(edge.first) + "-" + std::to_string(edge.second) + " d" +
           std::to_string(edge.interval) + " [" + std::to_string(edge.lower) + "," +
           std::to_string(edge.upper) + "]";
}

// Each case builds the graph and then the edges from the same line. A pair that moves as one still
// gets an edge, pointing from its component to itself.
TEST(RegisterGraph, ComponentsAndWindows) {
    const auto root = BassStepKind::Root;
    const auto octave = BassStepKind::Octave;
    const auto approach = BassStepKind::Approach;
    const auto passing = BassStepKind::PassingTone;
    const auto fifth = BassStepKind::Fifth;
    struct Case {
        const char* name;
        std::vector<BassNote> line;
        std::size_t components;
        std::vector<std::string> edges;
    };
    // Joining needs direct neighbours: an unpitched or silent note between 40 and 41 leaves two
    // components, although the edge still spans the gap. Passing tones get the narrow window
    // [-7,7] on either side of the pair, except that a written step of 9 widens it to [-12,12].
    const Case cases[] = {
        {"octave leap moves as one", {written(40), written(52, octave)}, 1, {"0-0 d12 [12,12]"}},
        {"approach a semitone below", {written(39, approach), written(40)}, 1, {"0-0 d1 [-2,2]"}},
        {"approach three below", {written(37, approach), written(40)}, 2, {"0-1 d3 [-2,2]"}},
        {"an unpitched note between",
         {written(40, approach), written(std::nullopt), written(41)},
         2,
         {"0-1 d1 [-2,2]"}},
        {"a silent note between",
         {written(40, approach), written(41, root, 0), written(41)},
         2,
         {"0-1 d1 [-2,2]"}},
        {"passing fourth", {written(40, passing), written(45)}, 2, {"0-1 d5 [-7,7]"}},
        {"passing sixth", {written(40, passing), written(49)}, 2, {"0-1 d9 [-12,12]"}},
        {"into a passing tone", {written(40), written(42, passing)}, 2, {"0-1 d2 [-7,7]"}},
        {"root to fifth", {written(40), written(47, fifth)}, 2, {"0-1 d7 [-12,12]"}},
    };
    for (const Case& c : cases) {
        const Line line(c.line);
        // The empty last argument is the set of omitted notes.
        auto graph = build_register_graph(line.node_keys, line.runs, line.notes, line.sources,
                                          line.node_map, {});
        ASSERT_TRUE(graph.has_value()) << c.name;
        EXPECT_EQ(graph->components.size(), c.components) << c.name;
        auto edges = build_register_edges(line.runs, line.notes, line.sources, line.node_map,
                                          graph->component_of);
        ASSERT_TRUE(edges.has_value()) << c.name;
        std::vector<std::string> texts;
        for (const auto& edge : *edges)
            texts.push_back(describe(edge));
        EXPECT_EQ(texts, c.edges) << c.name;
    }

    // An omitted note joins nothing.
    const Line line({written(40), written(52, octave)});
    // With note 1 omitted the octave leap no longer joins, but the note keeps a component of its
    // own, hence 2 instead of 1.
    auto graph = build_register_graph(line.node_keys, line.runs, line.notes, line.sources,
                                      line.node_map, {{"s", 1}});
    ASSERT_TRUE(graph.has_value());
    EXPECT_EQ(graph->components.size(), 2u);
    // The node keys name "s" while the source map is empty, which must come back as an error
    // value.
    EXPECT_EQ(testing::error_text(build_register_graph(line.node_keys, line.runs, line.notes, {},
                                                       line.node_map, {})),
              "invalid generation options: internal: register note of a missing source");
}

TEST(RegisterGraph, Domains) {
    // Asks for the domain of a component holding just node 0, under label number 0. A failed call
    // is recorded as a test failure and yields an empty domain.
    const auto domain_of = [](const Line& line, const RegisterDomainOptions& options) {
        auto result = register_domain(0, {0}, line.node_keys, line.sources, options);
        EXPECT_TRUE(result.has_value());
        return result ? result->second : RegisterDomain{};
    };
    RegisterDomainOptions fixed;
    fixed.allow_register_change = false;
    const Line e2({written(40)});
    // The present register first, then the smaller octave moves, downwards before upwards.
    EXPECT_EQ(domain_of(e2, {}), (RegisterDomain{0, -12, 12}));

    // Shifts count from the written pitch: 40 realized at 52 is a present shift of 12, so 12 leads
    // and 0 follows as the smaller move.
    Line moved = e2;
    moved.sources.at("s").realized[0]->pitch = 52;
    EXPECT_EQ(domain_of(moved, {}), (RegisterDomain{12, 0, -12}));
    EXPECT_EQ(domain_of(moved, fixed), (RegisterDomain{12}));
    // Without a realized pitch there is no present shift to hold on to, so forbidding changes
    // leaves nothing.
    moved.sources.at("s").realized[0]->pitch.reset();
    EXPECT_EQ(domain_of(moved, fixed), RegisterDomain{});

    // A source that is not editable keeps its present shift even when the options allow changes.
    Line locked = e2;
    locked.sources.at("s").editable = false;
    EXPECT_EQ(domain_of(locked, {}), (RegisterDomain{0}));

    const Line high({written(70)}); // no shift brings it into 28..=55... except -24
    EXPECT_EQ(domain_of(high, {}), (RegisterDomain{-24}));
    // Shifts stop at two octaves: 100 - 24 = 76 is still too high, and the -48 that would reach 52
    // is not offered.
    const Line out_of_reach({written(100)});
    EXPECT_EQ(domain_of(out_of_reach, {}), RegisterDomain{});

    // Projections near the focus come first; the label carries the best priority.
    const OccurrenceProjections projections = {{{"s", 0}, {{9, 240, 28}, {4, 240, 52}}}};
    // Focus 5 lies 1 from priority 4 (pitch 52, shift 12) and 4 from priority 9 (pitch 28, shift
    // -12), so 12 precedes -12. Shift 0 has no projection and goes last. The label holds the
    // smaller distance, 1, and the component number 3.
    RegisterDomainOptions near;
    near.focus = 5;
    near.projections = &projections;
    auto labelled = register_domain(3, {0}, e2.node_keys, e2.sources, near);
    ASSERT_TRUE(labelled.has_value());
    EXPECT_EQ(labelled->first, (RegisterLabel{1, 3}));
    EXPECT_EQ(labelled->second, (RegisterDomain{12, -12, 0}));
    // Forcing overrides the ranking: only -12 remains although 12 came first.
    near.forced_note = NoteKey{"s", 0};
    near.forced_shift = -12;
    labelled = register_domain(3, {0}, e2.node_keys, e2.sources, near);
    ASSERT_TRUE(labelled.has_value());
    EXPECT_EQ(labelled->first, (RegisterLabel{1, 3})); // taken before the forcing
    EXPECT_EQ(labelled->second, (RegisterDomain{-12}));

    // A component whose notes are realised in different registers has no common shift.
    Line split({written(40), written(52, BassStepKind::Octave)});
    // Node 0 sits at shift 0 and node 1, written 52 but realized at 40, at -12. With changes
    // forbidden they share no shift, and the result is an empty domain, not an error.
    split.sources.at("s").realized[1]->pitch = 40;
    auto component = register_domain(0, {0, 1}, split.node_keys, split.sources, fixed);
    ASSERT_TRUE(component.has_value());
    EXPECT_TRUE(component->second.empty());
}

// An edge holds when interval + shift of second - shift of first lies within its bounds. For the
// moved fifth, 7 - 12 = -5 fits [-12,12] and 7 + 12 = 19 does not.
TEST(RegisterGraph, Consistency) {
    struct Case {
        const char* name;
        std::vector<RegisterDomain> domains;
        std::vector<RegisterEdge> edges;
        bool success;
        std::vector<RegisterDomain> after;
    };
    // On a self-edge the shift cancels out, so 13 stays 13 whichever shift is tried. In the last
    // case, shift 0 for the first component forces -12 on the third, which then leaves the second
    // without a value; shift 12 works for all three.
    const Case cases[] = {
        {"no edges: first shifts", {{0, -12, 12}, {12}}, {}, true, {{0}, {12}}},
        // Down an octave the step is -5, allowed; up an octave it is +19.
        {"fifth moved by an octave", {{0}, {12, -12}}, {{0, 1, 7, -12, 12}}, true, {{0}, {-12}}},
        // A-B and B-C are joined (approach, octave); A directly before C is 13 apart.
        {"violated self-edge", {{0, 12}}, {{0, 0, 13, -2, 2}}, false, {}},
        // The first shift of the first label fails after narrowing the other two; the second
        // succeeds only because their domains were restored.
        {"failed attempt is undone",
         {{0, 12, -12}, {0, 12, -12}, {12, -12}},
         {{2, 0, 0, 0, 12}, {1, 0, 0, -12, 0}, {1, 2, 0, 0, 12}},
         true,
         {{12}, {12}, {12}}},
    };
    for (const Case& c : cases) {
        auto domains = c.domains;
        // Equal priorities leave the component number to decide, so component 0 is tried first.
        std::vector<RegisterLabel> labels;
        for (std::size_t i = 0; i < domains.size(); ++i)
            labels.push_back({0, i});
        auto solved = enforce_register_consistency(domains, c.edges, labels);
        ASSERT_TRUE(solved.has_value()) << c.name;
        EXPECT_EQ(*solved, c.success) << c.name;
        // Domains are compared only after success; what a failed call leaves in them is not part
        // of the contract tested here.
        if (c.success) {
            EXPECT_EQ(domains, c.after) << c.name;
        }
    }

    // Every edge is revised once in the first propagation: one more than the budget allows.
    std::vector<RegisterDomain> domains = {{0}, {0}};
    // The edges are identical, yet each counts as its own revision. Both domains hold one shift
    // that satisfies them, so nothing narrows.
    const std::vector<RegisterEdge> edges(65537, RegisterEdge{0, 1, 0, -12, 12});
    EXPECT_EQ(testing::error_text(enforce_register_consistency(domains, edges, {})),
              "invalid generation options: source-canonical register graph exceeded 65536 edge "
              "revisions; no playability witness was committed");
    std::vector<RegisterDomain> fits = {{0}, {0}};
    // Exactly 65536 revisions are still within the budget.
    const std::vector<RegisterEdge> enough(65536, RegisterEdge{0, 1, 0, -12, 12});
    EXPECT_EQ(enforce_register_consistency(fits, enough, {}), true);
}

// Labels sort by their first number and then by the second, which keeps the order of attempts
// fixed when priorities tie.
TEST(RegisterGraph, LabelOrder) {
    std::vector<RegisterLabel> labels = {{5, 0}, {1, 2}, {1, 1}, {0, 3}};
    sort_register_labels(labels);
    EXPECT_EQ(labels, (std::vector<RegisterLabel>{{0, 3}, {1, 1}, {1, 2}, {5, 0}}));
}

} // namespace
} // namespace arranger
