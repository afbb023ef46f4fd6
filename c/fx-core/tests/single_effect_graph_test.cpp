// Single-effect graphs and the stereo image graph the rack holds.

#include <gtest/gtest.h>

#include <cmath>

#include "fx/graph/process.hpp"
#include "fx/graph/single.hpp"
#include "graph_support.hpp"
#include "test_support/alloc_counter.hpp"

namespace {

using fx::EffectNodeKind;

// N has to equal the number of parameters of the kind. The compiler cannot check that, so the
// builder does at run time and returns an error that is printed here. The graph is moved out of
// the result, so each test owns its own.
template <std::size_t N> fx::SingleEffectGraph<N> build(EffectNodeKind kind, float fs = 48000.0f) {
    auto single = fx::build_single_effect_graph<N>(kind, fx::kind_descriptors(kind), fs);
    EXPECT_TRUE(single) << single.error().debug_text();
    return std::move(*single);
}

TEST(SingleEffectGraph, RackKindsBuildWithTheirDefaults) {
    auto eq = build<13>(EffectNodeKind::DynamicEq);
    auto octave = build<15>(EffectNodeKind::Octave);
    auto expander = build<16>(EffectNodeKind::Expander);
    auto room = build<18>(EffectNodeKind::AcousticRoom);
    auto filter = build<18>(EffectNodeKind::EnvelopeFilter);
    EXPECT_EQ(eq.values[0], 2800.0f);
    EXPECT_EQ(octave.values[0], 1.0f);
    // Node 1 is the effect and also the graph's output. Its single source is node 0 at gain 1.0,
    // so the effect gets the input at its original level.
    EXPECT_EQ(filter.graph.nodes[1].id, 1u);
    EXPECT_EQ(filter.graph.output, 1u);
    EXPECT_EQ(filter.graph.sources[1], (std::vector<fx::ResolvedSource>{{0, 1.0}}));
    EXPECT_TRUE(fx::read_expander_meter(expander.graph, 1));
    EXPECT_TRUE(fx::read_dynamic_eq_meter(eq.graph, 1));
    // No frame has run yet, so the octave meter has to read zero on both sides.
    EXPECT_EQ(fx::read_octave_meter(octave.graph), (std::pair<float, float>{0.0f, 0.0f}));
    EXPECT_EQ(room.graph.nodes[1].kind, EffectNodeKind::AcousticRoom);
    // A count that is not the kind's, or a descriptor list of another length.
    const auto wrong = fx::build_single_effect_graph<13>(
        EffectNodeKind::Octave, fx::kind_descriptors(EffectNodeKind::Octave), 48000.0f);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message(), "valid single-effect DSP graph");
    // Here the count of 15 fits the kind, but the list is cut to its first 3 descriptors, which
    // has to fail as well.
    EXPECT_FALSE(fx::build_single_effect_graph_15(
        EffectNodeKind::Octave, fx::kind_descriptors(EffectNodeKind::Octave).first(3), 48000.0f));
}

TEST(SingleEffectGraph, ExpanderMeterMovesEachChannelTowardTheLinkedReduction) {
    // A quiet left and a loud right: unlinked, the left shows its own deep reduction and the
    // right none; fully linked both show the linked one; halfway, each sits halfway.
    auto reading = [](float link) {
        // Each reading starts from a newly built graph, so no envelope carries over from one link
        // setting to the next.
        auto single = build<16>(EffectNodeKind::Expander);
        std::array<float, 16> values = single.values;
        values[13] = link;
        fx::sync_single_effect_parameters(single, values);
        fx::reset_effect_graph(single.graph);
        // One second at 48 kHz of a sine near 382 Hz (0.05 × 48000 / 2π). The left peak is 5000
        // times smaller than the right one, about 74 dB, so the two channels call for very
        // different reductions.
        for (int n = 0; n < 48000; ++n) {
            const float wave = std::sin(0.05f * static_cast<float>(n));
            (void)fx::process_effect_graph_frame(single.graph, 0.0001f * wave, 0.5f * wave);
        }
        const auto meter = fx::read_expander_meter(single.graph, 1);
        EXPECT_TRUE(meter.has_value());
        // EXPECT_TRUE does not leave the lambda, so an absent meter becomes a pair of zeros here
        // instead of being dereferenced.
        return meter.value_or(std::pair<double, double>{});
    };
    const auto [left_apart, right_apart] = reading(0.0f);
    EXPECT_GT(left_apart, 20.0);
    EXPECT_NEAR(right_apart, 0.0, 1e-6);
    // The linked reduction is that of the loud channel, which is none, so the quiet left drops
    // from over 20 to about 0.
    const auto [left_linked, right_linked] = reading(1.0f);
    EXPECT_EQ(left_linked, right_linked);
    EXPECT_NEAR(left_linked, 0.0, 1e-6);
    const auto [left_half, right_half] = reading(0.5f);
    // Halfway between the left's own reading and a linked reading of 0 is half its own reading,
    // with 5 % of tolerance.
    EXPECT_NEAR(left_half, 0.5 * left_apart, 0.05 * left_apart);
    EXPECT_NEAR(right_half, 0.0, 1e-6);
}

TEST(SingleEffectGraph, RateIsClampedOrDefaulted) {
    EXPECT_EQ(build<15>(EffectNodeKind::Octave, 1000.0f).graph.sample_rate, 8000.0f);
    // NaN fails every ordered comparison, so it has no nearest limit and takes the default rate
    // instead.
    EXPECT_EQ(build<15>(EffectNodeKind::Octave, NAN).graph.sample_rate, 48000.0f);
    EXPECT_EQ(build<15>(EffectNodeKind::Octave, 1e9f).graph.sample_rate, 384000.0f);
}

TEST(SingleEffectGraph, SyncPushesOnlyChangedBits) {
    auto single = build<16>(EffectNodeKind::Expander);
    std::array<float, 16> values = single.values;
    values[0] = -50.0f;
    EXPECT_TRUE(fx::sync_single_effect_parameters(single, values));
    EXPECT_EQ(single.graph.nodes[1].slots[0].value.target, -50.0);
    // The first call stored the values, so the same array has nothing left to push.
    EXPECT_FALSE(fx::sync_single_effect_parameters(single, values));
    // −0 after +0 counts as a change.
    values[2] = 0.0f;
    // This must succeed for the next check to mean anything: slot 2 has to hold +0 before −0 is
    // tried. The two compare equal as floats and differ in the sign bit alone.
    ASSERT_TRUE(fx::sync_single_effect_parameters(single, values));
    values[2] = -0.0f;
    EXPECT_TRUE(fx::sync_single_effect_parameters(single, values));
    // A NaN is stored but ignored by the graph; the same NaN again is no change.
    values[3] = NAN;
    // Taken before the sync, so that the target can be shown to survive the NaN.
    const double target = single.graph.nodes[1].slots[3].value.target;
    EXPECT_TRUE(fx::sync_single_effect_parameters_16(single, values));
    EXPECT_TRUE(std::isnan(single.values[3]));
    EXPECT_EQ(single.graph.nodes[1].slots[3].value.target, target);
    // By value a NaN differs from itself and would be reported as a change on every call;
    // comparing bits settles it.
    EXPECT_FALSE(fx::sync_single_effect_parameters_16(single, values));
    // Values outside a descriptor's range are clamped by the graph.
    values[0] = -500.0f;
    const std::size_t allocations = test_support::count_allocations(
        [&] { EXPECT_TRUE(fx::sync_single_effect_parameters(single, values)); });
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(single.graph.nodes[1].slots[0].value.target, -96.0);
}

TEST(StereoImageGraph, NeutralBlockIsBitExactAndSlicesProcessTheShorterLength) {
    auto built = fx::build_stereo_image_graph(48000.0f);
    ASSERT_TRUE(built) << built.error().debug_text();
    fx::StereoImageGraph graph = std::move(*built);
    EXPECT_EQ(graph.values, (std::array<float, 8>{1, 0, 0, 0, 3500, 0, 0, 0}));
    graph_test::Noise noise;
    // The lengths differ on purpose: 48 frames are common to both, and the left has 16 more.
    std::vector<float> left(64);
    std::vector<float> right(48);
    for (auto& x : left) {
        x = noise.next();
    }
    for (auto& x : right) {
        x = noise.next();
    }
    const auto left_in = left;
    const auto right_in = right;
    fx::process_stereo_image_block(graph, left, right);
    EXPECT_EQ(left, left_in);
    EXPECT_EQ(right, right_in);
    // Width 0 folds to mono, on the 48 common frames only.
    std::array<float, 8> values = graph.values;
    values[0] = 0.0f;
    fx::sync_single_effect_parameters_8(graph, values);
    // The fold has to be exact from the first frame on, so after the reset the width must already
    // sit at 0 and not glide there from 1.
    fx::reset_effect_graph(graph.graph);
    const std::size_t allocations = test_support::count_allocations(
        [&] { fx::process_stereo_image_block(graph, left, right); });
    EXPECT_EQ(allocations, 0u);
    for (std::size_t i = 0; i < 48; ++i) {
        EXPECT_EQ(left[i], right[i]) << i;
        EXPECT_EQ(left[i], (left_in[i] + right_in[i]) * 0.5f) << i;
    }
    // The left's last 16 samples have no partner on the right and must keep their input values.
    for (std::size_t i = 48; i < 64; ++i) {
        EXPECT_EQ(left[i], left_in[i]) << i;
    }
}

TEST(SingleEffectGraph, RunsAtTheCompiledTempo) {
    auto filter = build<18>(EffectNodeKind::EnvelopeFilter);
    EXPECT_EQ(filter.graph.tempo, 120.0);
    graph_test::Noise noise;
    // A tenth of a second of noise on both channels is enough to lift both meters off zero.
    for (int i = 0; i < 4800; ++i) {
        (void)fx::process_effect_graph_frame(filter.graph, noise.next(), noise.next());
    }
    const auto [left, right] = fx::read_envelope_filter_meter(filter.graph);
    EXPECT_GT(left, 0.0);
    EXPECT_GT(right, 0.0);
}

} // namespace
