// Compilation, frame processing, parameter setting and reset of whole graphs.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "fx/graph/compile.hpp"
#include "fx/graph/plan.hpp"
#include "fx/graph/process.hpp"
#include "graph_support.hpp"
#include "test_support/alloc_counter.hpp"

namespace {

using fx::EffectNodeKind;
using graph_test::node;
using graph_test::one_node;

// The message operand is evaluated when the check fails, so error() is not called on a successful
// result. The graph is moved out of the local result instead of being copied.
fx::CompiledEffectGraph compiled(const fx::EffectGraphDocument& d, float fs = 48000.0f) {
    auto graph = fx::compile_effect_graph(d, fs);
    EXPECT_TRUE(graph) << graph.error().debug_text();
    return std::move(*graph);
}

// The new document already holds the input node at index 0, so the first node listed here lands at
// index 1 and the second at index 2. Tests that index nodes directly rely on ids numbered in that
// same order.
fx::EffectGraphDocument chain(std::initializer_list<fx::EffectNode> nodes, fx::EffectNodeId out) {
    fx::EffectGraphDocument d = fx::new_effect_graph_document();
    d.version = graph_test::newest_version;
    for (const auto& n : nodes) {
        d.nodes.push_back(n);
    }
    d.output = out;
    return d;
}

struct KindAtRate {
    EffectNodeKind kind;
    float fs;
};

// Test names may hold letters, digits and underscores, so the rate goes through int to drop its
// decimal point: kind 3 at 48000.0f becomes "kind3at48000". Kind and rate together keep the names
// unique within a suite.
std::string kind_name(const testing::TestParamInfo<KindAtRate>& info) {
    return "kind" + std::to_string(static_cast<int>(info.param.kind)) + "at" +
           std::to_string(static_cast<int>(info.param.fs));
}

// Counts from 1 up to but not including effect_node_kind_count, so value 0 is left out and a newly
// added kind is covered without a change here. The cases come in threes, one kind at its three
// rates.
std::vector<KindAtRate> every_kind_at_three_rates() {
    std::vector<KindAtRate> cases;
    for (std::uint8_t b = 1; b < fx::effect_node_kind_count; ++b) {
        for (const float fs : {8000.0f, 48000.0f, 384000.0f}) {
            cases.push_back({static_cast<EffectNodeKind>(b), fs});
        }
    }
    return cases;
}

class EveryKind : public testing::TestWithParam<KindAtRate> {};

// One second of noise through a node of each kind: no allocation, no non-finite sample.
TEST_P(EveryKind, RunsOneSecondOfNoiseWithoutAllocating) {
    const auto [kind, fs] = GetParam();
    // Compiled before the counting starts, so whatever building the graph allocates stays out of
    // the count.
    fx::CompiledEffectGraph graph = compiled(one_node(kind), fs);
    // Asserted, not expected, because nodes[1] is read further down. Index 0 is the input node and
    // index 1 the node under test.
    ASSERT_EQ(graph.nodes.size(), 2u);
    EXPECT_EQ(graph.sample_rate, fs);
    graph_test::Noise noise;
    const auto frames = static_cast<std::size_t>(fs);
    // One bad sample turns this false for the rest of the run. It is checked after the lambda,
    // which leaves the counted region to the graph calls and the noise.
    bool finite = true;
    const std::size_t allocations = test_support::count_allocations([&] {
        for (std::size_t i = 0; i < frames; ++i) {
            const auto [l, r] = fx::process_effect_graph_frame(graph, noise.next(), noise.next());
            finite = finite && std::isfinite(l) && std::isfinite(r);
        }
        // Reset, a parameter change and one more frame belong to the counted region too, since
        // they must be as free of allocation as the plain frames. The result of the change is
        // dropped: a kind without slots passes role 0, which no slot answers to.
        fx::reset_effect_graph(graph);
        (void)fx::set_effect_parameter(
            graph, 1, graph.nodes[1].slots.empty() ? 0 : graph.nodes[1].slots[0].descriptor.role,
            0.5);
        (void)fx::process_effect_graph_frame(graph, 0.25f, -0.25f);
    });
    EXPECT_EQ(allocations, 0u);
    EXPECT_TRUE(finite);
}

INSTANTIATE_TEST_SUITE_P(Graph, EveryKind, testing::ValuesIn(every_kind_at_three_rates()),
                         kind_name);

// Each slot moved to its own point of its range (rounded where whole numbers only), so that two
// slots of one range never share a value and a setting applied to the wrong one shows.
std::vector<std::pair<fx::ParameterRole, double>> moved_values(const fx::RuntimeNode& node) {
    std::vector<std::pair<fx::ParameterRole, double>> values;
    for (std::size_t i = 0; i < node.slots.size(); ++i) {
        const fx::ParameterDescriptor& d = node.slots[i].descriptor;
        // Spreads the slots over 0.2 to 0.8 of their range, clear of both ends. Slot 0 gives 3, so
        // 0.38; slot 1 gives 10, so 0.8; slot 2 gives 17 % 11 = 6, so 0.56. As 7 and 11 share no
        // factor, eleven slots in a row get eleven different points; slot 11 would repeat slot 0.
        const double at = 0.2 + 0.6 * static_cast<double>((i * 7 + 3) % 11) / 10.0;
        const double v = d.minimum + (d.maximum - d.minimum) * at;
        // A switch with the range 0 to 1 gets 0 from the point 0.38 and 1 from 0.8, so the value
        // handed on is already whole and needs no rounding by the setter.
        values.emplace_back(d.role, d.integer_only ? std::round(v) : v);
    }
    return values;
}

// Frames of noise through both graphs must agree bit for bit.
void expect_same_sound(fx::CompiledEffectGraph& a, fx::CompiledEffectGraph& b, std::size_t frames) {
    graph_test::Noise noise;
    for (std::size_t i = 0; i < frames; ++i) {
        // Drawn into names first, so both graphs hear the same pair. Calling next() inside the two
        // process calls would give each graph different samples, and the order of two calls within
        // one argument list is unspecified.
        const float l = noise.next();
        const float r = noise.next();
        const auto x = fx::process_effect_graph_frame(a, l, r);
        const auto y = fx::process_effect_graph_frame(b, l, r);
        // Comparing bits is stricter than comparing floats: it tells +0 from -0, and it accepts
        // two NaNs of equal pattern. A failed assertion leaves this helper but not the calling
        // test, so callers place the call last.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(x.first), std::bit_cast<std::uint32_t>(y.first))
            << "frame " << i;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(x.second), std::bit_cast<std::uint32_t>(y.second))
            << "frame " << i;
    }
}

class EveryKindAt48k : public testing::TestWithParam<KindAtRate> {};

// A graph that has played noise with every parameter moved, reset to its compiled values,
// sounds sample for sample like a graph just compiled: nothing it heard or was set to lingers.
TEST_P(EveryKindAt48k, ResetToTheCompiledValuesSoundsLikeAFreshGraph) {
    const auto [kind, fs] = GetParam();
    fx::CompiledEffectGraph used = compiled(one_node(kind), fs);
    fx::CompiledEffectGraph fresh = compiled(one_node(kind), fs);
    graph_test::Noise noise;
    // 4800 frames are 100 ms at 48 kHz. The first 1200 run on the compiled values and the other
    // 3600 on the moved ones, so delay lines and filters hold sound from both settings when the
    // reset comes.
    for (std::size_t i = 0; i < 4800; ++i) {
        if (i == 1200) {
            for (const auto& [role, value] : moved_values(used.nodes[1])) {
                EXPECT_TRUE(fx::set_effect_parameter(used, 1, role, value)) << role;
            }
        }
        (void)fx::process_effect_graph_frame(used, noise.next(), noise.next());
    }
    // The flag sends the targets back to the compiled values before the glides are completed.
    // Without it the graph would settle on the moved values and differ from the fresh one.
    fx::reset_effect_graph(used, true);
    expect_same_sound(used, fresh, 4800);
}

// Every parameter set on a running graph and settled by a reset sounds exactly as when the
// document carried the values from the start, settled alike: no setting is lost, mixed up or
// half applied. (A new stereo image glides from its defaults to the document's values.)
TEST_P(EveryKindAt48k, SettledValuesSoundAsTheDocumentsValues) {
    const auto [kind, fs] = GetParam();
    fx::CompiledEffectGraph edited = compiled(one_node(kind), fs);
    // Taken from the compiled node because the descriptors with the ranges sit in its slots. The
    // same list then feeds the document and the setter, so both routes carry identical numbers.
    const auto values = moved_values(edited.nodes[1]);
    fx::EffectGraphDocument document = one_node(kind);
    for (const auto& [role, value] : values) {
        document.nodes.back().parameters[role] = value;
    }
    // Compiled after the loop has written the values, since the document is what carries them into
    // this graph.
    fx::CompiledEffectGraph direct = compiled(document, fs);
    graph_test::Noise noise;
    // Lets the edited graph play for 50 ms on its defaults first, so the comparison also covers
    // sound that the reset has to clear.
    for (std::size_t i = 0; i < 2400; ++i) {
        (void)fx::process_effect_graph_frame(edited, noise.next(), noise.next());
    }
    for (const auto& [role, value] : values) {
        EXPECT_TRUE(fx::set_effect_parameter(edited, 1, role, value)) << role;
    }
    // Without the flag a reset keeps the targets just set and jumps to them. The second graph is
    // reset as well, so that neither is still gliding when the comparison begins.
    fx::reset_effect_graph(edited);
    fx::reset_effect_graph(direct);
    expect_same_sound(edited, direct, 4800);
}

std::vector<KindAtRate> every_kind_at_48k() {
    std::vector<KindAtRate> cases;
    for (std::uint8_t b = 1; b < fx::effect_node_kind_count; ++b) {
        cases.push_back({static_cast<EffectNodeKind>(b), 48000.0f});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Graph, EveryKindAt48k, testing::ValuesIn(every_kind_at_48k()), kind_name);

TEST(GraphCompile, InputOnlyGraphPassesGuardedFrames) {
    fx::CompiledEffectGraph graph = compiled(fx::new_effect_graph_document());
    // The order lists node indices, and the input at index 0 is the sole node here.
    EXPECT_EQ(graph.order, (std::vector<std::size_t>{0}));
    EXPECT_EQ(graph.latency, 0u);
    EXPECT_EQ(graph.tempo, 120.0);
    const float inf = std::numeric_limits<float>::infinity();
    // Non-finite input becomes 0, while finite input is held within ±1e6: 2e6 comes out as 1e6,
    // and 1e6 itself passes unchanged. The channels are guarded apart, as the last row shows,
    // where -inf on the left leaves the right sample intact.
    const struct {
        float l, r, out_l, out_r;
    } cases[] = {{0.25f, -0.5f, 0.25f, -0.5f},
                 {NAN, inf, 0.0f, 0.0f},
                 {2e6f, -2e6f, 1e6f, -1e6f},
                 {-inf, 1e6f, 0.0f, 1e6f}};
    for (const auto& c : cases) {
        const auto [l, r] = fx::process_effect_graph_frame(graph, c.l, c.r);
        EXPECT_EQ(l, c.out_l);
        EXPECT_EQ(r, c.out_r);
    }
}

TEST(GuardSamples, TheNodeInputRuleOverABuffer) {
    // What a buffer from outside a processor goes through: the graph's own node input rule.
    const float inf = std::numeric_limits<float>::infinity();
    const float most = std::numeric_limits<float>::max();
    const float tiny = std::numeric_limits<float>::denorm_min();
    // The largest finite floats must be limited to ±1e6 and not zeroed like the infinities, and
    // the smallest denormal must come through without being flushed to zero.
    std::vector<float> samples = {NAN, inf, -inf, most, -most, 1e30f, 2e6f, 1e6f, -0.5f, tiny};
    const std::vector<float> guarded = {0.0f, 0.0f, 0.0f, 1e6f,  -1e6f,
                                        1e6f, 1e6f, 1e6f, -0.5f, tiny};
    fx::CompiledEffectGraph graph = compiled(fx::new_effect_graph_document());
    // The graph has to read the samples before guard_samples overwrites them in place; afterwards
    // the two rules could no longer be compared on the raw input.
    for (std::size_t i = 0; i < samples.size(); ++i)
        EXPECT_EQ(fx::process_effect_graph_frame(graph, samples[i], 0.0f).first, guarded[i]) << i;
    // The guarded list holds no NaN, so plain vector equality works after this call; a NaN left in
    // the buffer would compare unequal and fail the test.
    fx::guard_samples(samples);
    EXPECT_EQ(samples, guarded);
}

TEST(GraphProcess, OppositeGainsFromOneSourceCancelExactly) {
    // Node 1 takes the input node twice, with gains 1 and -1, so each sample is added to its own
    // negative.
    fx::CompiledEffectGraph graph =
        compiled(chain({node(1, EffectNodeKind::Gain, {{0, 1.0}, {0, -1.0}})}, 1));
    graph_test::Noise noise;
    for (int i = 0; i < 1000; ++i) {
        const auto [l, r] = fx::process_effect_graph_frame(graph, noise.next(), noise.next());
        // The pattern 0 is +0, which is what x + (-x) gives under the default rounding. A result
        // of -0 has its sign bit set and would fail here, though it equals 0.0f as a float.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(l), 0u);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(r), 0u);
    }
}

TEST(GraphProcess, BalanceAttenuatesOneSide) {
    fx::EffectGraphDocument d = one_node(EffectNodeKind::Balance);
    // A positive balance lowers the left side by that share: 0.5 * (1 - 0.5) = 0.25, with the
    // right side left at 0.5. At -1 the right side is silenced and the left one is untouched.
    d.nodes[1].parameters[1] = 0.5;
    fx::CompiledEffectGraph graph = compiled(d);
    const auto [l, r] = fx::process_effect_graph_frame(graph, 0.5f, 0.5f);
    EXPECT_EQ(l, 0.25f);
    EXPECT_EQ(r, 0.5f);
    ASSERT_TRUE(fx::set_effect_parameter(graph, 1, 1, -1.0));
    // Completes the glide, so the next frame shows the final value of -1 exactly and not a point
    // on the way there.
    fx::reset_effect_graph(graph);
    const auto [l2, r2] = fx::process_effect_graph_frame(graph, 0.5f, 0.5f);
    EXPECT_EQ(l2, 0.5f);
    EXPECT_EQ(r2, 0.0f);
}

// The reported latency is the delay an impulse takes, and the direct path is aligned with it.
TEST(GraphProcess, ReportedLatencyEqualsMeasuredDelay) {
    // The first document is the limiter alone. The second mixes half of it with half of the
    // undelayed input, so it reaches full level only if the direct path is held back by the
    // limiter's latency.
    const fx::EffectGraphDocument documents[] = {
        chain({node(1, EffectNodeKind::Limiter, {{0, 1.0}})}, 1),
        chain({node(1, EffectNodeKind::Limiter, {{0, 1.0}}),
               node(2, EffectNodeKind::Gain, {{1, 0.5}, {0, 0.5}})},
              2),
    };
    for (const auto& d : documents) {
        fx::CompiledEffectGraph graph = compiled(d);
        // 384 frames are 8 ms at 48 kHz.
        ASSERT_EQ(graph.latency, 384u);
        std::size_t peak_frame = 0;
        float peak = 0.0f;
        for (std::size_t i = 0; i < 1000; ++i) {
            const float x = i == 0 ? 0.5f : 0.0f;
            const auto [l, r] = fx::process_effect_graph_frame(graph, x, x);
            // The strict comparison keeps the earliest frame of the highest level. If the direct
            // half were not aligned, the mix would peak at 0.25 in frame 0 and repeat it in frame
            // 384, failing both checks below.
            if (std::abs(l) > peak) {
                peak = std::abs(l);
                peak_frame = i;
            }
            EXPECT_EQ(l, r);
        }
        EXPECT_EQ(peak_frame, graph.latency);
        EXPECT_FLOAT_EQ(peak, 0.5f); // both halves arrive together
    }
}

TEST(GraphProcess, RingDeliversZerosAfterReset) {
    // The limiter feeds the gain node with weight 0, so it is silent but still sets the latency.
    // What is heard is the direct input alone, read through its alignment ring.
    fx::CompiledEffectGraph graph =
        compiled(chain({node(1, EffectNodeKind::Limiter, {{0, 1.0}}),
                        node(2, EffectNodeKind::Gain, {{1, 0.0}, {0, 1.0}})},
                       2));
    ASSERT_EQ(graph.nodes[2].inputs.size(), 2u);
    // The direct input, second in the node's list, is the early one, so its ring has to be as long
    // as the limiter's delay.
    ASSERT_EQ(graph.nodes[2].inputs[1].ring.size(), 384u);
    // 500 frames are more than the 384 the ring holds, so it wraps and ends up full of nonzero
    // frames, which the count below confirms.
    for (int i = 0; i < 500; ++i) {
        (void)fx::process_effect_graph_frame(graph, 0.5f, 0.5f);
    }
    EXPECT_EQ(graph.nodes[2].inputs[1].nonzero, 384u);
    fx::reset_effect_graph(graph);
    EXPECT_EQ(graph.nodes[2].inputs[1].nonzero, 0u);
    // The 0.5 frames played before the reset must not come out again. The ring first gives 384
    // zeros while it refills, and the next frame brings the first 0.5 written after the reset.
    for (int i = 0; i < 384; ++i) {
        ASSERT_EQ(fx::process_effect_graph_frame(graph, 0.5f, 0.5f).first, 0.0f) << i;
    }
    EXPECT_EQ(fx::process_effect_graph_frame(graph, 0.5f, 0.5f).first, 0.5f);
}

TEST(GraphReset, CompletesGlidesAndZeroesState) {
    fx::EffectGraphDocument d =
        chain({node(1, EffectNodeKind::Limiter, {{0, 1.0}}),
               node(2, EffectNodeKind::EqBand, {{1, 1.0}, {0, 1.0}}),
               node(3, EffectNodeKind::Chorus, {{2, 1.0}}), graph_test::echo_node(4, 500.0f),
               node(5, EffectNodeKind::Gain, {{3, 1.0}, {4, 1.0}})},
              5);
    // Index 4 is the node with id 4, because the input occupies index 0. This struct takes the
    // gain first and the source second, the reverse of the pairs given to node(), so the echo
    // listens to node 3 at gain 1.
    d.nodes[4].inputs = {{1.0, 3}};
    fx::CompiledEffectGraph graph = compiled(d);
    graph_test::Noise noise;
    for (int i = 0; i < 2000; ++i) {
        (void)fx::process_effect_graph_frame(graph, noise.next(), noise.next());
    }
    ASSERT_TRUE(fx::set_effect_parameter(graph, 2, 2, 5000.0)); // a 5 ms glide
    ASSERT_TRUE(fx::set_effect_parameter(graph, 5, 0, 0.25));   // a 10 ms glide
    (void)fx::process_effect_graph_frame(graph, 0.1f, 0.1f);
    // Makes sure a glide really is under way, or the reset would have nothing to complete. One
    // frame of a 5 ms glide covers about 0.4 % of the step, so the frequency has gone from 1000 to
    // roughly 1017.
    EXPECT_NE(graph.nodes[2].slots[0].value.current, 5000.0);
    fx::reset_effect_graph(graph);
    for (const fx::RuntimeNode& n : graph.nodes) {
        for (const fx::ParameterSlot& slot : n.slots) {
            EXPECT_EQ(slot.value.current, slot.value.target);
        }
        for (const fx::NodeInputRecord& record : n.inputs) {
            // The count and the stored frames are checked apart, since a cleared count says
            // nothing about old samples still lying in the ring.
            EXPECT_EQ(record.nonzero, 0u);
            for (const auto& frame : record.ring) {
                EXPECT_EQ(frame, (std::array<float, 2>{0.0f, 0.0f}));
            }
        }
    }
    for (const auto& out : graph.outputs) {
        EXPECT_EQ(out, (std::array<float, 2>{0.0f, 0.0f}));
    }
    const auto* eq = fx::node_state<fx::RuntimeNodeKind::EqBand>(graph.nodes[2]);
    // The band keeps its own frequency beside the slot's value, so the reset has to bring both to
    // the target.
    EXPECT_EQ(eq->frequency, 5000.0);
    EXPECT_EQ(eq->memories, (std::array<double, 8>{}));
    EXPECT_EQ(fx::node_state<fx::RuntimeNodeKind::Chorus>(graph.nodes[3])->cores[0].nonzero, 0u);
    // With the flag the targets return to the compiled values first.
    fx::reset_effect_graph(graph, true);
    // The plain reset had settled on 5000 and 0.25; these are the values the document was compiled
    // with.
    EXPECT_EQ(graph.nodes[2].slots[0].value.current, 1000.0);
    EXPECT_EQ(graph.nodes[5].slots[0].value.target, 1.0);
    // Silence in, silence out: nothing was left in any line.
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(fx::process_effect_graph_frame(graph, 0.0f, 0.0f).first, 0.0f);
    }
}

// A plan whose node lost the layout its kind is built from is refused, not instantiated.
TEST(GraphCompile, APlanWithoutItsNodesLayoutIsRefused) {
    // The whole text is compared below, so a change of wording in the library has to be repeated
    // here.
    const std::string wrong_layout =
        "internal error: entered unreachable code: the borrowed document retains its validated "
        "processor layout";
    for (const EffectNodeKind kind :
         {EffectNodeKind::Echo, EffectNodeKind::PlateReverb, EffectNodeKind::Chorus,
          EffectNodeKind::Phaser, EffectNodeKind::Limiter}) {
        auto plan = fx::plan_effect_graph_storage(one_node(kind), 48000.0f);
        ASSERT_TRUE(plan) << plan.error().debug_text();
        // The untouched plan must instantiate first, which ties the refusal below to the swapped
        // layout alone. The same plan is used again afterwards, so instantiating must not use it
        // up.
        EXPECT_TRUE(fx::instantiate_effect_graph(*plan)) << static_cast<int>(kind);
        plan->nodes[1].layout = fx::StatelessLayout{};
        const auto graph = fx::instantiate_effect_graph(*plan);
        ASSERT_FALSE(graph) << static_cast<int>(kind);
        EXPECT_EQ(graph.error().message(), wrong_layout) << static_cast<int>(kind);
    }
    auto plan = fx::plan_effect_graph_storage(one_node(EffectNodeKind::Gain), 48000.0f);
    ASSERT_TRUE(plan);
    // The document still has two nodes while the plan is left with one layout, so the counts no
    // longer match.
    plan->nodes.pop_back();
    EXPECT_EQ(fx::instantiate_effect_graph(*plan).error().message(),
              "one validated layout per node");
}

TEST(GraphCompile, TwoCompilationsProcessIdentically) {
    const fx::EffectGraphDocument d = chain({node(1, EffectNodeKind::Saturation, {{0, 1.0}}),
                                             node(2, EffectNodeKind::Chorus, {{0, 1.0}}),
                                             node(3, EffectNodeKind::Room, {{1, 0.5}, {2, 0.5}}),
                                             node(4, EffectNodeKind::StereoImage, {{3, 1.0}})},
                                            4);
    // Both graphs come from one document and are run in turn, frame by frame. State shared between
    // them, or memory left without a starting value, could show up as a difference.
    fx::CompiledEffectGraph a = compiled(d);
    fx::CompiledEffectGraph b = compiled(d);
    graph_test::Noise noise;
    for (int i = 0; i < 20000; ++i) {
        const float l = noise.next();
        const float r = noise.next();
        const auto x = fx::process_effect_graph_frame(a, l, r);
        const auto y = fx::process_effect_graph_frame(b, l, r);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(x.first), std::bit_cast<std::uint32_t>(y.first))
            << i;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(x.second), std::bit_cast<std::uint32_t>(y.second))
            << i;
    }
}

TEST(GraphCompile, SlotsStartAtTheirInitialValues) {
    fx::EffectGraphDocument d = one_node(EffectNodeKind::EqBand, 4); // high-pass
    // Above the highest frequency allowed at this rate. Compiling succeeds and limits the value to
    // 21600, which is 0.45 of 48000, and the slot starts there with no glide.
    d.nodes[1].parameters[2] = 30000.0;
    fx::CompiledEffectGraph graph = compiled(d);
    const auto& slots = graph.nodes[1].slots;
    // A high-pass has a frequency and a Q but no gain, so there are two slots. Its state still
    // carries a gain, which stays at 0 dB.
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots[0].initial, 21600.0);
    EXPECT_EQ(slots[0].value.current, 21600.0);
    EXPECT_EQ(slots[0].value.target, 21600.0);
    EXPECT_EQ(fx::node_state<fx::RuntimeNodeKind::EqBand>(graph.nodes[1])->gain_db, 0.0);
    EXPECT_FALSE(fx::set_effect_parameter(graph, 1, 3, 6.0)); // no Gain on a high-pass
}

// A Drive node sounds at its document's drive and output gain from the first frame, before any
// parameter has moved.
TEST(GraphCompile, ADriveNodeStartsAtItsDocumentDriveAndOutputGain) {
    for (const std::uint8_t curve : std::array<std::uint8_t, 4>{0, 1, 2, 3}) {
        fx::EffectGraphDocument d = one_node(EffectNodeKind::Drive, curve);
        d.nodes[1].parameters[24] = 12.0; // Drive, dB
        d.nodes[1].parameters[0] = 0.5;   // Output gain
        fx::CompiledEffectGraph graph = compiled(d);
        const auto* drive = fx::node_state<fx::RuntimeNodeKind::Drive>(graph.nodes[1]);
        // 12 dB is a factor of 10^(12/20), about 3.98. It is worked out in float here, as the
        // checks below ask for equality without a tolerance.
        const fx::DriveState expected{std::pow(10.0f, 12.0f / 20.0f), 0.5f, curve};
        for (const fx::DriveState& channel : drive->channels) {
            EXPECT_EQ(channel.drive_gain, expected.drive_gain) << int{curve};
            EXPECT_EQ(channel.output_gain, expected.output_gain) << int{curve};
            EXPECT_EQ(channel.curve, curve);
        }
        // The graph is neither reset nor run beforehand, so a node that glided up from its
        // defaults would give a different first frame.
        const auto [l, r] = fx::process_effect_graph_frame(graph, 0.1f, -0.05f);
        EXPECT_EQ(l, fx::process_drive(expected, 0.1f)) << int{curve};
        EXPECT_EQ(r, fx::process_drive(expected, -0.05f)) << int{curve};
    }
}

TEST(GraphProcess, EqBandRedesignsOnlyWhileItsFrequencyGlides) {
    fx::CompiledEffectGraph graph = compiled(one_node(EffectNodeKind::EqBand));
    const auto* eq = fx::node_state<fx::RuntimeNodeKind::EqBand>(graph.nodes[1]);
    // A copy, because eq points into the live node and would show later changes in both operands
    // of the comparison.
    const dsp::BiquadCoefficients before = eq->coefficients;
    for (int i = 0; i < 10; ++i) {
        (void)fx::process_effect_graph_frame(graph, 0.1f, 0.1f);
    }
    EXPECT_EQ(eq->coefficients, before);
    ASSERT_TRUE(fx::set_effect_parameter(graph, 1, 2, 2000.0));
    (void)fx::process_effect_graph_frame(graph, 0.1f, 0.1f);
    // After one frame about 0.4 % of the step from 1000 to 2000 is covered, so this is near 1004;
    // a jump straight to 2000 would fail the upper bound.
    const double first = eq->frequency;
    EXPECT_GT(first, 1000.0);
    EXPECT_LT(first, 2000.0);
    (void)fx::process_effect_graph_frame(graph, 0.1f, 0.1f);
    EXPECT_GT(eq->frequency, first);
    // 5 ms at 48 kHz: after 240 frames about 63 % of the step is covered.
    for (int i = 2; i < 240; ++i) {
        (void)fx::process_effect_graph_frame(graph, 0.1f, 0.1f);
    }
    EXPECT_NEAR((eq->frequency - 1000.0) / 1000.0, 1.0 - std::exp(-1.0), 1e-3);
}

// A low-pass or high-pass band has no Gain: its second parameter is the Q, which sets the
// level at the cutoff (the band's gain there is the Q itself), also after a change.
TEST(GraphProcess, PassBandsRingAtTheirCutoffByTheirQ) {
    constexpr double fs = 48000.0;
    constexpr double cutoff = 2000.0;
    for (const std::uint8_t shape : {std::uint8_t{3}, std::uint8_t{4}}) {
        for (const double q : {4.0, 0.5}) {
            SCOPED_TRACE(testing::Message() << "shape " << int{shape} << " Q " << q);
            fx::CompiledEffectGraph graph = compiled(one_node(EffectNodeKind::EqBand, shape));
            ASSERT_TRUE(fx::set_effect_parameter(graph, 1, 2, cutoff));
            ASSERT_TRUE(fx::set_effect_parameter(graph, 1, 4, q));
            float peak = 0.0f;
            // Half a second in all, of which the last 4800 frames, or 200 periods, are measured.
            // At 24 frames per period the phase moves by 15 degrees, and these bands shift it by
            // 90 degrees at the cutoff, so a sample falls on the crest and the peak is not
            // underestimated.
            for (int n = 0; n < 24000; ++n) {
                const auto x =
                    static_cast<float>(0.1 * std::sin(2.0 * std::numbers::pi * cutoff * n / fs));
                const float l = fx::process_effect_graph_frame(graph, x, x).first;
                if (n >= 19200) // the glides and the ringing are long over
                    peak = std::max(peak, std::abs(l));
            }
            // The tolerance scales with Q: 0.4 within 0.008 for a Q of 4, and 0.05 within 0.001
            // for a Q of 0.5.
            EXPECT_NEAR(peak, 0.1 * q, 0.002 * q);
        }
    }
}

TEST(SetEffectParameter, ClampsRoundsAndRefuses) {
    fx::CompiledEffectGraph graph = compiled(one_node(EffectNodeKind::Echo));
    const auto& slots = graph.nodes[1].slots;
    EXPECT_TRUE(fx::set_effect_parameter(graph, 1, 10, 0.5)); // Ping pong: a whole number
    // The half is rounded up to 1; rounding halves to even would give 0.
    EXPECT_EQ(slots[5].value.target, 1.0);
    EXPECT_TRUE(fx::set_effect_parameter(graph, 1, 6, 2.0)); // Feedback
    // A finite value out of range is accepted and limited to the end of the range, whereas NaN and
    // infinity are refused and leave the earlier target standing.
    EXPECT_EQ(slots[1].value.target, 0.98);
    EXPECT_FALSE(fx::set_effect_parameter(graph, 1, 6, NAN));
    EXPECT_FALSE(fx::set_effect_parameter(graph, 1, 6, INFINITY));
    EXPECT_EQ(slots[1].value.target, 0.98);
    EXPECT_FALSE(fx::set_effect_parameter(graph, 7, 6, 0.5));  // no such node
    EXPECT_FALSE(fx::set_effect_parameter(graph, 1, 99, 0.5)); // no such role
    EXPECT_FALSE(fx::set_effect_parameter(graph, 0, 6, 0.5));  // the input has no slots
}

TEST(StereoBus, EnabledFromHalfAndUnchangedCopiesDoNothing) {
    // The first value switches the stage on from 0.5 upwards. The channel exists while it is on,
    // so 0.49 gives an empty one.
    const std::array<double, 9> base{0.5, -20.0, 4.0, 10.0, 120.0, 6.0, 0.0, 0.95, 60.0};
    EXPECT_TRUE(fx::new_stereo_bus(base, 48000.0f).stage.channel.has_value());
    std::array<double, 9> off = base;
    off[0] = 0.49;
    fx::StereoBusNode bus = fx::new_stereo_bus(off, 48000.0f);
    EXPECT_FALSE(bus.stage.channel.has_value());
    // Values equal after conversion to f32 leave the stage alone.
    bus.stage.guard.gain = 0.5f;
    std::array<double, 9> same = off;
    // As doubles the two values differ, but near 20 neighbouring floats lie about 2e-6 apart, so
    // 1e-12 vanishes in the conversion. The guard gain of 0.5 planted above is a marker that shows
    // whether the stage was touched.
    same[1] = static_cast<double>(static_cast<float>(-20.0)) + 1e-12;
    fx::update_stereo_bus(bus, same);
    EXPECT_EQ(bus.stage.guard.gain, 0.5f);
    fx::update_stereo_bus(bus, base);
    EXPECT_TRUE(bus.stage.channel.has_value());
}

TEST(PlateDamping, CoefficientFollowsTheDamping) {
    auto plate = fx::new_plate_reverb(48000.0);
    ASSERT_TRUE(plate);
    // In order: decay, damping, dry/wet and predelay in milliseconds.
    const std::array<double, 4> values{0.5, 0.0, 0.3, 20.0};
    fx::configure_plate_reverb(*plate, values);
    EXPECT_EQ(plate->damping, 0.0f);
    const float undamped = plate->damping_coefficient;
    // More damping must lower the coefficient; the undamped one was saved above because this call
    // overwrites it.
    fx::set_plate_damping(*plate, 0.999);
    EXPECT_LT(plate->damping_coefficient, undamped);
    fx::set_plate_damping(*plate, NAN); // keeps the stored damping
    EXPECT_EQ(plate->damping, 0.999f);
    EXPECT_EQ(plate->decay, 0.5f);
}

TEST(PlateDamping, FewerThanFourValuesLeaveThePlateAlone) {
    auto plate = fx::new_plate_reverb(48000.0);
    ASSERT_TRUE(plate);
    fx::configure_plate_reverb(*plate, std::array<double, 4>{0.5, 0.25, 0.3, 20.0});
    // Only the first three of these are handed over; the fourth lies past the view.
    const std::array<double, 4> other{0.9, 0.75, 0.6, 40.0};
    // In a debug build the call has to die, and it does so in a child process, leaving this plate
    // as it was. With NDEBUG the call runs right here and must return without changing anything,
    // which is what the four checks below then test.
    EXPECT_DEBUG_DEATH(fx::configure_plate_reverb(*plate, std::span{other}.first(3)),
                       "plate reverb needs four values");
    EXPECT_EQ(plate->decay, 0.5f);
    EXPECT_EQ(plate->damping, 0.25f);
    EXPECT_EQ(plate->dry_wet, 0.3f);
    EXPECT_EQ(plate->predelay_ms, 20.0f);
}

// A plate node's two diffusion controls reach the plate separately, both from the document and
// when one is changed later, so a user who thins only the input diffusion keeps a dense tank.
TEST(PlateDiffusion, InputAndTankDiffusionReachThePlateEachOnItsOwn) {
    fx::EffectGraphDocument d = one_node(EffectNodeKind::PlateReverb);
    // Replaces the node's whole parameter map, so parameters not named here fall back to their
    // defaults.
    d.nodes[1].parameters = {{42, 0.25}, {62, 0.75}}; // input, tank
    fx::CompiledEffectGraph graph = compiled(d);
    const auto* plate = fx::node_state<fx::RuntimeNodeKind::PlateReverb>(graph.nodes[1]);
    (void)fx::process_effect_graph_frame(graph, 0.1f, -0.1f);
    EXPECT_EQ(plate->plate.input_diffusion.target, 0.25f);
    EXPECT_EQ(plate->plate.tank_diffusion.target, 0.75f);
    // The rows build on each other, so their order matters. Each one expects both targets, the
    // changed one and the one that must stay: after tank becomes 0.125, input is still 0.5 from
    // the row before.
    const struct {
        fx::ParameterRole role;
        double value;
        float input;
        float tank;
    } changes[] = {{42, 0.5, 0.5f, 0.75f}, {62, 0.125, 0.5f, 0.125f}, {42, 1.0, 1.0f, 0.125f}};
    for (const auto& c : changes) {
        ASSERT_TRUE(fx::set_effect_parameter(graph, 1, c.role, c.value)) << int(c.role);
        (void)fx::process_effect_graph_frame(graph, 0.1f, -0.1f);
        EXPECT_EQ(plate->plate.input_diffusion.target, c.input) << int(c.role) << " " << c.value;
        EXPECT_EQ(plate->plate.tank_diffusion.target, c.tank) << int(c.role) << " " << c.value;
    }
}

// A wet width changed on an echo or plate node is heard from the next frame on, not a frame
// late or only once the value has stopped changing.
TEST(WetTone, AWidthChangeReachesTheEchoAndPlateOnTheNextFrame) {
    for (const double width : {0.0, 1.5, 2.0}) {
        // New graphs for each width, so a width left over from the previous pass cannot satisfy
        // the check.
        fx::CompiledEffectGraph echo = compiled(one_node(EffectNodeKind::Echo));
        fx::CompiledEffectGraph plate = compiled(one_node(EffectNodeKind::PlateReverb));
        const auto* e = fx::node_state<fx::RuntimeNodeKind::Echo>(echo.nodes[1]);
        const auto* p = fx::node_state<fx::RuntimeNodeKind::PlateReverb>(plate.nodes[1]);
        (void)fx::process_effect_graph_frame(echo, 0.1f, -0.1f);
        (void)fx::process_effect_graph_frame(plate, 0.1f, -0.1f);
        ASSERT_TRUE(fx::set_effect_parameter(echo, 1, 14, width));
        ASSERT_TRUE(fx::set_effect_parameter(plate, 1, 14, width));
        (void)fx::process_effect_graph_frame(echo, 0.1f, -0.1f);
        (void)fx::process_effect_graph_frame(plate, 0.1f, -0.1f);
        // 0, 1.5 and 2 are exact in binary, so equality holds whether the width is kept as float
        // or double.
        EXPECT_EQ(e->echo.tone.width.target, width);
        EXPECT_EQ(p->plate.tone.width.target, width);
    }
}

TEST(Meters, ReadOnlyTheirOwnKind) {
    fx::CompiledEffectGraph expander = compiled(one_node(EffectNodeKind::Expander));
    EXPECT_TRUE(fx::read_expander_meter(expander, 1));
    EXPECT_FALSE(fx::read_expander_meter(expander, 0));
    EXPECT_FALSE(fx::read_dynamic_eq_meter(expander, 1));
    // These two meters take no node id and answer with a pair of zeros when there is nothing to
    // read, unlike the ones above, which come back empty.
    EXPECT_EQ(fx::read_octave_meter(expander), (std::pair<float, float>{0.0f, 0.0f}));
    EXPECT_EQ(fx::read_envelope_filter_meter(expander), (std::pair<double, double>{0.0, 0.0}));
    fx::CompiledEffectGraph eq = compiled(one_node(EffectNodeKind::DynamicEq));
    // The result must hold a value and that value must be 0: an empty reading would not equal
    // 0.0f. No frame has run yet, so the band is at rest.
    EXPECT_EQ(fx::read_dynamic_eq_meter(eq, 1), 0.0f);
    // An id no node has reads nothing, as does a graph without node 1.
    EXPECT_FALSE(fx::read_expander_meter(expander, 7));
    EXPECT_FALSE(fx::read_dynamic_eq_meter(eq, 7));
    fx::CompiledEffectGraph gain_only =
        compiled(chain({node(2, EffectNodeKind::Gain, {{0, 1.0}})}, 2));
    EXPECT_EQ(fx::read_octave_meter(gain_only), (std::pair<float, float>{0.0f, 0.0f}));
    EXPECT_EQ(fx::read_envelope_filter_meter(gain_only), (std::pair<double, double>{0.0, 0.0}));
    // A node of another kind with the id hides a later one.
    fx::EffectGraphDocument d = chain(
        {node(1, EffectNodeKind::Gain, {{0, 1.0}}), node(1, EffectNodeKind::Expander, {{0, 1.0}})},
        1);
    EXPECT_FALSE(fx::compile_effect_graph(d, 48000.0f)); // duplicate ids never validate
}

} // namespace
