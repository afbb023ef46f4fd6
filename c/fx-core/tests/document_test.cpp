/*
 * Builds small effect graphs in memory, hands them to `fx::validate_effect_graph` and compares
 * either the error text or the processing order and resolved sources. The node helpers make one
 * node each, `graph` puts them behind the fresh document's input node, and `outcome` reduces the
 * result to a string. A case holds a single fault where it tests one rule; where it holds two, it
 * pins down which check reports first. The last tests need no graph: they cover the text forms of
 * errors and the overflow checks of storage sums.
 */
#include "fx/graph/document.hpp"

#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace {

using fx::EffectGraphDocument;
using fx::EffectGraphError;
using fx::EffectNode;
using fx::EffectNodeKind;
using Kind = EffectGraphError::Kind;

// NaN compares false with every limit, so a range check written as "below the minimum or above the
// maximum" would accept it. The cases using it hold the checks to refusing what is not inside.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The default source 0 is the id of the input node that `graph` supplies, so `node(1,
// EffectNodeKind::Gain)` is already completely wired. `source` is a node id, not a position in the
// document.
EffectNode node(fx::EffectNodeId id, EffectNodeKind kind, fx::EffectNodeId source = 0,
                double gain = 1.0) {
    EffectNode n;
    n.id = id;
    n.kind = kind;
    // Connections add up: calling this again on the returned node appends another one, which is
    // how the mix node below gets three.
    return fx::connect_effect_node(n, source, gain);
}

// Leaves the kind at its default, which is Input, and makes no connection, because an input node
// with a connection is refused for that reason alone.
EffectNode input_node(fx::EffectNodeId id) {
    EffectNode n;
    n.id = id;
    return n;
}

// The capacity also bounds role 5 of the same node: with 1000 ms, the value 1000.0 is accepted and
// 1500.0 is outside the domain.
EffectNode echo(fx::EffectNodeId id, float capacity_ms) {
    EffectNode n = node(id, EffectNodeKind::Echo);
    fx::set_echo_capacity_ms(n, capacity_ms);
    return n;
}

// The stage count travels in `datum`, and a valid phaser needs 2 to 12 there.
EffectNode phaser(fx::EffectNodeId id, std::uint32_t stages) {
    EffectNode n = node(id, EffectNodeKind::Phaser);
    n.datum = stages;
    return n;
}

// The input node plus `extra`, output on the last node, at the given version.
EffectGraphDocument graph(std::vector<EffectNode> extra, std::uint32_t version = 18) {
    // The fresh document already holds the input node at index 0, so the first node of `extra`
    // lands at index 1. The order and source tests count on this offset.
    EffectGraphDocument d = fx::new_effect_graph_document();
    for (EffectNode& n : extra) {
        d.nodes.push_back(std::move(n));
    }
    // The default of 18 is the newest accepted version, so the version check does not hide the
    // fault a case is about.
    d.version = version;
    // With an empty `extra` the last node is the input itself, and the output becomes id 0.
    d.output = d.nodes.back().id;
    return d;
}

// "" means the document validates.
std::string outcome(const EffectGraphDocument& d) {
    const auto result = fx::validate_effect_graph(d);
    // `debug_text` keeps the kind of error in the string, as in Invalid("graph contains a cycle"),
    // where `message` would give the bare sentence.
    return result ? std::string() : result.error().debug_text();
}

TEST(EffectGraphValidation, FreshDocumentPassesItsInputThrough) {
    const EffectGraphDocument d = fx::new_effect_graph_document();
    ASSERT_EQ(d.nodes.size(), 1u);
    EXPECT_EQ(d.nodes[0].kind, EffectNodeKind::Input);
    EXPECT_EQ(d.version, 1u);
    EXPECT_EQ(d.output, 0u);
    const auto v = fx::validate_effect_graph(d);
    ASSERT_TRUE(v.has_value());
    // The braces make one element of value 0, the index of the input node, not an empty vector.
    EXPECT_EQ(v->order, std::vector<std::size_t>{0});
    EXPECT_EQ(v->output, 0u);
    // `sources` has one list per node even when that node reads nothing, so it can be indexed like
    // `nodes`. Here that is one empty list.
    EXPECT_EQ(v->sources, std::vector<std::vector<fx::ResolvedSource>>(1));
}

TEST(EffectGraphValidation, Versions) {
    // 0 and 19 lie just outside the two ends. 4 is refused although 3 and 5 are accepted, so a
    // plain range check is not enough.
    for (const std::uint32_t version : {0u, 4u, 19u, 1000u}) {
        EffectGraphDocument d = fx::new_effect_graph_document();
        d.version = version;
        EXPECT_EQ(outcome(d), "UnsupportedVersion") << version;
    }
    for (std::uint32_t version = 1; version <= 18; ++version) {
        if (version == 4) {
            continue;
        }
        EffectGraphDocument d = fx::new_effect_graph_document();
        d.version = version;
        EXPECT_EQ(outcome(d), "") << version;
    }
    // A role may need a newer document than its kind.
    EffectNode image = node(1, EffectNodeKind::StereoImage);
    EXPECT_EQ(outcome(graph({image}, 2)), "");
    EXPECT_EQ(outcome(graph({image}, 1)), "UnsupportedVersion");
    // The entry counts, not its value: even 0.0 in role 3 makes version 2 too old for this node,
    // while version 2 was enough without it.
    image.parameters[3] = 0.0; // Output trim
    EXPECT_EQ(outcome(graph({image}, 2)), "UnsupportedVersion");
    EXPECT_EQ(outcome(graph({image}, 18)), "");
}

TEST(EffectGraphValidation, MinimumDocumentVersion) {
    // Takes the node by value, so each case starts from its own copy, and calls the version
    // function directly without validating a graph.
    const auto with = [](EffectNode n, std::initializer_list<fx::ParameterRole> roles) {
        for (const fx::ParameterRole r : roles) {
            n.parameters[r] = 0.0;
        }
        return fx::minimum_document_version(n);
    };
    // The result is the highest version that the kind or one of its roles asks for. An echo with
    // roles 5 and 6 stays at 1, and replacing 6 by 61 raises it to 5. StereoImage alone needs 2,
    // role 14 leaves that unchanged and role 215 lifts it to 18.
    const struct {
        std::uint32_t got;
        std::uint32_t expected;
    } cases[] = {
        {with(node(1, EffectNodeKind::Input), {}), 1},
        {with(echo(1, 500), {5, 6}), 1},
        {with(echo(1, 500), {5, 61}), 5},
        {with(node(1, EffectNodeKind::PlateReverb), {62}), 5},
        {with(node(1, EffectNodeKind::StereoImage), {14}), 2},
        {with(node(1, EffectNodeKind::StereoImage), {215}), 18},
        {with(node(1, EffectNodeKind::Compressor), {16, 7}), 3},
        {with(node(1, EffectNodeKind::Compressor), {65}), 5},
        {with(node(1, EffectNodeKind::Drive), {24}), 2},
        {with(node(1, EffectNodeKind::Multiband), {72}), 6},
        {with(node(1, EffectNodeKind::EnvelopeFilter), {}), 17},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].got, cases[i].expected) << "case " << i;
    }
}

// Each kind arrived with a document version: a document that old may hold the kind, an older
// one may not, so files written before the kind existed never claim to contain it.
TEST(EffectGraphValidation, EveryKindNeedsTheDocumentItArrivedWith) {
    // Indexed by the numeric value of the kind, so a new kind needs its entry at the matching
    // position. Too many entries do not compile; a forgotten last one is filled with 0, which is
    // not an accepted version.
    constexpr std::uint32_t first_version[fx::effect_node_kind_count] = {
        1, 1, 1, 1, 1, 1, 2, 2, 3, 2, 2, 2,                                          // 0..11
        5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, // 12..34
    };
    for (std::uint8_t b = 0; b < fx::effect_node_kind_count; ++b) {
        const auto kind = static_cast<EffectNodeKind>(b);
        const std::uint32_t first = first_version[b];
        // `int{b}` makes the failure message print a number; a `std::uint8_t` would be streamed as
        // a character.
        EXPECT_EQ(fx::base_document_version(kind), first) << int{b};
        EXPECT_EQ(fx::minimum_document_version(node(1, kind)), first) << int{b};
        // `graph` already supplies the input node, and `node` would give this one a connection, so
        // an Input here would be refused for reasons unrelated to its version.
        if (kind == EffectNodeKind::Input) {
            continue;
        }
        // Settings may still be refused at the first version, but never the version itself.
        EXPECT_NE(outcome(graph({node(1, kind)}, first)), "UnsupportedVersion") << int{b};
        // Kinds from version 1 have no older document to try.
        if (first > 1) {
            const std::uint32_t older = first == 5 ? 3 : first - 1; // there is no version 4
            EXPECT_EQ(outcome(graph({node(1, kind)}, older)), "UnsupportedVersion") << int{b};
        }
    }
}

TEST(EffectGraphValidation, NodeAndConnectionBudgets) {
    EffectGraphDocument empty;
    // The version is set to an accepted one so that the missing nodes are the only fault. They
    // give the same error as too many, so the valid range is 1 to 64 nodes.
    empty.version = 1;
    EXPECT_EQ(outcome(empty), "TooLarge");

    // `nodes` counts the input node too: ids run from 0 to `nodes - 1` and each node reads the one
    // before it, so `chain(64)` adds 63 Gain nodes.
    const auto chain = [](std::size_t nodes) {
        std::vector<EffectNode> extra;
        for (fx::EffectNodeId id = 1; id < nodes; ++id) {
            extra.push_back(node(id, EffectNodeKind::Gain, id - 1));
        }
        return graph(std::move(extra));
    };
    EXPECT_EQ(outcome(chain(64)), "");
    EXPECT_EQ(outcome(chain(65)), "TooLarge");

    // 256 connections in total pass, 257 do not; the failure is reported at the node that
    // crosses the limit, before a later node's own fault.
    const auto fan_in = [](std::size_t connections) {
        EffectNode a = node(1, EffectNodeKind::Gain);
        EffectNode b = node(2, EffectNodeKind::Gain);
        // `assign` replaces the connection that `node` made, so the total is exactly
        // `connections`: 200 here plus 56 or 57 on the second node. The braces hold the gain first
        // and then the source id. `connections` must be at least 200, or the subtraction below
        // wraps around.
        a.inputs.assign(200, {1.0, 0});
        b.inputs.assign(connections - 200, {1.0, 0});
        return graph({a, b});
    };
    EXPECT_EQ(outcome(fan_in(256)), "");
    EXPECT_EQ(outcome(fan_in(257)), "TooLarge");
    EffectGraphDocument crossing = fan_in(257);
    // This third node repeats id 2, which alone would give the duplicate identity error, but the
    // node before it has already passed the limit.
    crossing.nodes.push_back(node(2, EffectNodeKind::Gain));
    EXPECT_EQ(outcome(crossing), "TooLarge");
}

// Both ends of each range are tested as accepted, and the nearest value tried outside as refused.
TEST(EffectGraphValidation, NodeSettings) {
    const struct {
        EffectNode n;
        const char* result;
    } cases[] = {
        {echo(1, 1.0f), ""},
        {echo(1, 5000.0f), ""},
        {echo(1, 0.5f), "Invalid(\"echo capacity must be1..=5000ms\")"},
        {echo(1, 5000.5f), "Invalid(\"echo capacity must be1..=5000ms\")"},
        {echo(1, std::numeric_limits<float>::quiet_NaN()),
         "Invalid(\"echo capacity must be1..=5000ms\")"},
        {echo(1, std::numeric_limits<float>::infinity()),
         "Invalid(\"echo capacity must be1..=5000ms\")"},
        {phaser(1, 2), ""},
        {phaser(1, 12), ""},
        {phaser(1, 1), "Invalid(\"phaser stages must be 2..=12\")"},
        {phaser(1, 13), "Invalid(\"phaser stages must be 2..=12\")"},
    };
    for (const auto& c : cases) {
        // Prints the capacity and `datum` together because the table mixes echoes and phasers, and
        // each case is identified by one of the two.
        EXPECT_EQ(outcome(graph({c.n})), c.result) << fx::echo_capacity_ms(c.n) << " " << c.n.datum;
    }
}

TEST(EffectGraphValidation, Parameters) {
    const auto with = [](EffectNode n, fx::ParameterRole role, double value) {
        n.parameters[role] = value;
        return n;
    };
    // With `sub_kind` 3 this band accepts role 4 but refuses role 3 as foreign, so ownership of a
    // role is not decided by looking at its value.
    EffectNode low_pass = node(1, EffectNodeKind::EqBand);
    low_pass.sub_kind = 3;
    // Role 0 belongs to a Gain node but not to the input node, so this must be refused although
    // the value itself is harmless.
    EffectNode input_with_parameter = fx::new_effect_graph_document().nodes[0];
    input_with_parameter.parameters[0] = 1.0;
    const char* outside = "Invalid(\"physical parameter outside domain\")";
    const char* foreign = "Invalid(\"parameter does not belong to node\")";
    // Gain's role 0 is accepted at both 0.0 and 4.0. The excess in 4.0000001 exists only in
    // double: the next float above 4 is about 4.0000005, so a check after conversion to float
    // would see exactly 4 and pass it.
    const struct {
        EffectGraphDocument d;
        const char* result;
    } cases[] = {
        {graph({with(node(1, EffectNodeKind::Gain), 0, 4.0)}), ""},
        {graph({with(node(1, EffectNodeKind::Gain), 0, 0.0)}), ""},
        {graph({with(node(1, EffectNodeKind::Gain), 0, 4.0000001)}), outside},
        {graph({with(node(1, EffectNodeKind::Gain), 0, nan)}), outside},
        {graph({with(node(1, EffectNodeKind::Gain), 0, -inf)}), outside},
        {graph({with(echo(1, 1000.0f), 10, 1.0)}), ""},
        {graph({with(echo(1, 1000.0f), 10, 1.5)}), outside}, // Ping pong is whole
        {graph({with(echo(1, 1000.0f), 5, 1000.0)}), ""},
        {graph({with(echo(1, 1000.0f), 5, 1500.0)}), outside}, // beyond the capacity
        {graph({with(node(1, EffectNodeKind::Gain), 1, 0.0)}), foreign},
        {graph({with(low_pass, 3, 0.0)}), foreign},
        {graph({with(low_pass, 4, 2.0)}), ""},
        // Frequencies are checked against the stored 172800 Hz, not a sample rate.
        {graph({with(node(1, EffectNodeKind::EqBand), 2, 30000.0)}), ""},
        {[&] {
             // The input node is swapped in place. Passing it through `extra` would add a second
             // input with the same id, and another rule would refuse the graph.
             EffectGraphDocument d = graph({});
             d.nodes[0] = input_with_parameter;
             return d;
         }(),
         foreign},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(outcome(cases[i].d), cases[i].result) << "case " << i;
    }
}

TEST(EffectGraphValidation, ConnectionsAndIdentities) {
    const auto gain = [](double g) { return graph({node(1, EffectNodeKind::Gain, 0, g)}); };
    const char* gain_text = "Invalid(\"connection gain outside-4..=4\")";
    EffectGraphDocument two_inputs = graph({node(1, EffectNodeKind::Gain)});
    // Added after `graph` has chosen the output, so the output remains node 1 and the second input
    // is the only fault.
    two_inputs.nodes.push_back(input_node(5));
    EffectGraphDocument unknown_output = graph({node(1, EffectNodeKind::Gain)});
    unknown_output.output = 9;
    EffectGraphDocument two_inputs_unknown_output = two_inputs;
    // Has two faults at once: the expected text shows that the number of inputs is checked before
    // the output identity.
    two_inputs_unknown_output.output = 9;
    EffectNode repeated = node(1, EffectNodeKind::Gain);
    repeated.parameters[200] = 0.0; // also foreign, but the identity is checked first
    // This graph also ends up with two input nodes, yet the connection error is expected, so that
    // check comes before the inputs are counted.
    EffectNode fed_input = fx::connect_effect_node(input_node(3), 0, 1.0);
    const struct {
        EffectGraphDocument d;
        const char* result;
    } cases[] = {
        {gain(-4.0), ""},
        {gain(4.0), ""},
        {gain(4.000001), gain_text},
        {gain(inf), gain_text},
        {gain(nan), gain_text},
        {graph({node(1, EffectNodeKind::Gain, 42)}), "Invalid(\"unknown connection source\")"},
        {graph({node(1, EffectNodeKind::Gain), repeated}), "Invalid(\"duplicate node identity\")"},
        {graph({node(0, EffectNodeKind::Gain)}), "Invalid(\"duplicate node identity\")"},
        {graph({fed_input}), "Invalid(\"input node cannot receive connections\")"},
        {two_inputs, "Invalid(\"graph requires exactly one stereo input\")"},
        {unknown_output, "Invalid(\"unknown output identity\")"},
        {two_inputs_unknown_output, "Invalid(\"graph requires exactly one stereo input\")"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(outcome(cases[i].d), cases[i].result) << "case " << i;
    }
}

TEST(EffectGraphValidation, Cycles) {
    const char* cycle = "Invalid(\"graph contains a cycle\")";
    // The shortest loop is a node that reads itself.
    EXPECT_EQ(outcome(graph({node(1, EffectNodeKind::Gain, 1)})), cycle);
    // A loop that the input never reaches is still a cycle.
    EXPECT_EQ(outcome(graph({node(1, EffectNodeKind::Gain, 2), node(2, EffectNodeKind::Gain, 1),
                             node(3, EffectNodeKind::Gain, 0)})),
              cycle);
    // Feedback through a longer path.
    EffectNode a = node(1, EffectNodeKind::Gain, 0);
    // The loop is 1 to 2 to 3 and back to 1, although node 1 also reads the input. The connection
    // gain of 0.5 makes no difference: a loop that would die away is still refused.
    a = fx::connect_effect_node(a, 3, 0.5);
    EXPECT_EQ(
        outcome(graph({a, node(2, EffectNodeKind::Gain, 1), node(3, EffectNodeKind::Gain, 2)})),
        cycle);
}

TEST(EffectGraphValidation, ProcessingOrderAndSources) {
    // Ties go to the smaller id: input 0 feeding 7 and 3, in that document order.
    EffectGraphDocument d = graph({node(7, EffectNodeKind::Gain), node(3, EffectNodeKind::Gain)});
    d.output = 0; // any node may be the output, the input included
    auto v = fx::validate_effect_graph(d);
    ASSERT_TRUE(v.has_value());
    // `order` holds positions in `nodes`, not ids. Id 7 sits at index 1 and id 3 at index 2; both
    // are ready once the input is done, and id 3 goes first, giving 0, 2, 1.
    EXPECT_EQ(v->order, (std::vector<std::size_t>{0, 2, 1}));
    EXPECT_EQ(v->output, 0u);

    // A mix node reading 3 twice and 7 once waits for both; sources keep connection order.
    EffectNode mix = node(1, EffectNodeKind::Balance, 3, 0.5);
    mix = fx::connect_effect_node(mix, 7, -2.0);
    mix = fx::connect_effect_node(mix, 3, 4.0);
    EffectGraphDocument with_mix = graph({mix, node(7, EffectNodeKind::Gain, 3),
                                          node(3, EffectNodeKind::Gain, 0), fx::EffectNode{}});
    // `graph` made the spare last node the output, so once it is removed the output has to be
    // chosen again.
    with_mix.nodes.pop_back();
    with_mix.output = 1;
    v = fx::validate_effect_graph(with_mix);
    ASSERT_TRUE(v.has_value()) << outcome(with_mix);
    // The positions are mix 1, id 7 at 2 and id 3 at 3. The mix has the smallest id after the
    // input but has to wait: id 3 runs first, that frees id 7, and only then are all three of the
    // mix's connections served.
    EXPECT_EQ(v->order, (std::vector<std::size_t>{0, 3, 2, 1}));
    EXPECT_EQ(v->output, 1u);
    // Each entry is the source's index and the gain. Id 7 appears as index 2, and the two
    // connections from id 3 stay separate instead of merging into one of gain 4.5.
    EXPECT_EQ(v->sources[1], (std::vector<fx::ResolvedSource>{{3, 0.5}, {2, -2.0}, {3, 4.0}}));
    EXPECT_EQ(v->sources[2], (std::vector<fx::ResolvedSource>{{3, 1.0}}));
    EXPECT_TRUE(v->sources[0].empty());
}

TEST(EffectGraphError, DebugAndDisplayForms) {
    // The first pair holds the limits and the second what was required, both as bytes and then
    // allocations. Swapping them would still compile but give the wrong text.
    const fx::ResourceError limit{fx::ResourceError::Kind::LimitExceeded, {}, {10, 2}, {11, 3}};
    const struct {
        EffectGraphError e;
        const char* debug;
        const char* message;
    } cases[] = {
        {EffectGraphError::invalid("graph contains a cycle"), "Invalid(\"graph contains a cycle\")",
         "graph contains a cycle"},
        {EffectGraphError::from_storage(fx::StorageError::capacity_overflow()),
         "Storage(CapacityOverflow)", "Storage(CapacityOverflow)"},
        {EffectGraphError::from_resource(
             {fx::ResourceError::Kind::Layout, fx::StorageError::invalid_shape(), {}, {}}),
         "Resource(Layout(InvalidShape))", "Resource(Layout(InvalidShape))"},
        {EffectGraphError::from_resource(limit),
         "Resource(LimitExceeded { limits: ResourceLimits { maximum_bytes: 10, "
         "maximum_allocations: 2 }, required: StorageSize { bytes: 11, allocations: 3 } })",
         nullptr},
        {EffectGraphError::too_large(), "TooLarge", "TooLarge"},
        {EffectGraphError::unsupported_version(), "UnsupportedVersion", "UnsupportedVersion"},
        {EffectGraphError::invalid_sample_rate(), "InvalidSampleRate", "InvalidSampleRate"},
        {EffectGraphError::unequal_channels(), "UnequalChannels", "UnequalChannels"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.e.debug_text(), c.debug);
        // A null `message` in the table means that both forms are the same text. The two differ
        // for the Invalid kind, which drops its wrapper.
        EXPECT_EQ(c.e.message(), c.message ? c.message : c.debug);
    }
}

TEST(StorageSizes, SumsWithOverflowChecks) {
    EXPECT_EQ(fx::sum_storage_sizes({{1, 1}, {2, 0}, {3, 1}, {4, 2}}), (fx::StorageSize{10, 4}));
    EXPECT_EQ(
        fx::sum_storage_sizes({{1, 1}, {2, 0}, {3, 1}, {4, 2}, {0, 0}, {5, 5}, {1, 0}, {0, 1}}),
        (fx::StorageSize{16, 10}));
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // Reaching the maximum exactly is still a valid sum. The next check adds one more, which would
    // wrap to 0 if the overflow were not caught.
    EXPECT_EQ(fx::sum_storage_sizes({{max - 1, 0}, {1, 0}, {0, 0}, {0, 0}}),
              (fx::StorageSize{max, 0}));
    EXPECT_EQ(fx::sum_storage_sizes({{max, 0}, {1, 0}, {0, 0}, {0, 0}}).error(),
              fx::StorageError::capacity_overflow());
    // Bytes stay at 0 here and only the allocation count overflows, at the third entry, so both
    // fields need their own check.
    EXPECT_EQ(fx::sum_storage_sizes({{0, max}, {0, 0}, {0, 1}, {0, 0}, {0, 0}}).error(),
              fx::StorageError::capacity_overflow());
}

} // namespace
