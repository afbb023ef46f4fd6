// Planning: studio layouts, the state budget, descriptor binding, latency compensation and the
// storage plan.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>

#include "fx/graph/latency.hpp"
#include "fx/graph/plan.hpp"
#include "fx/graph/studio.hpp"
#include "graph_support.hpp"

namespace {

using fx::EffectNodeKind;
using graph_test::node;
using graph_test::one_node;
using Kind = fx::EffectGraphError::Kind;

// A NaN rate compares false against both bounds, so a check for "below the minimum or above the
// maximum" would let it through. It gets a case of its own in the sample rate test.
constexpr float nan_rate = std::numeric_limits<float>::quiet_NaN();
constexpr float infinite_rate = std::numeric_limits<float>::infinity();

// Phaser belongs to the graph's own processors, so the lookup gives an empty result for it, while
// a studio kind gives the matching enumerator.
TEST(StudioLayout, NodeKindsMapOntoStudioKindsInDispatchOrder) {
    EXPECT_FALSE(fx::studio_kind_for_node(EffectNodeKind::Phaser));
    EXPECT_EQ(fx::studio_kind_for_node(EffectNodeKind::StereoDelay),
              fx::StudioEffectKind::StereoDelay);
    EXPECT_EQ(fx::studio_kind_for_node(EffectNodeKind::PatternDelay),
              fx::StudioEffectKind::PatternDelay);
    EXPECT_EQ(fx::studio_kind_for_node(EffectNodeKind::EnvelopeFilter),
              fx::StudioEffectKind::EnvelopeFilter);
    EXPECT_EQ(fx::studio_kind_for_node(EffectNodeKind::StereoPhaser),
              fx::StudioEffectKind::StereoPhaser);
    // Every studio node kind maps to a distinct studio kind, except Tremolo and AutoPan.
    int mapped = 0;
    // The walk starts at 12, the first value past the built-in kinds, and counts the kinds that
    // give a studio kind. A new kind with a mapping changes the total, so the expected count has
    // to move with the enum.
    for (std::uint8_t b = 12; b < fx::effect_node_kind_count; ++b) {
        mapped += fx::studio_kind_for_node(static_cast<EffectNodeKind>(b)) ? 1 : 0;
    }
    EXPECT_EQ(mapped, 23);
}

TEST(StudioLayout, BuiltInKindsHaveNoStudioLayout) {
    // Kinds 0..=11 are the graph's own processors: asking for a studio layout is refused.
    for (std::uint8_t b = 0; b < 12; ++b) {
        // Sub-kind 0 and 48 kHz are accepted for the studio kinds planned elsewhere in these
        // tests, which leaves the node kind as the reason for the refusal.
        const auto layout =
            fx::plan_studio_effect_layout(static_cast<EffectNodeKind>(b), 0, 48000.0f);
        ASSERT_FALSE(layout) << static_cast<int>(b);
        EXPECT_EQ(layout.error(), fx::StorageError::invalid_shape()) << static_cast<int>(b);
        EXPECT_EQ(layout.error().message(), "InvalidShape");
    }
}

// Both nodes plan as StereoMotion, so the kind alone cannot tell them apart afterwards. The mode
// carries the difference, 0 for Tremolo and 1 for AutoPan.
TEST(StudioLayout, TremoloAndAutoPanDifferOnlyInTheModeByte) {
    const auto tremolo = fx::plan_studio_effect_layout(EffectNodeKind::Tremolo, 0, 48000.0f);
    const auto pan = fx::plan_studio_effect_layout(EffectNodeKind::AutoPan, 0, 48000.0f);
    ASSERT_TRUE(tremolo && pan);
    EXPECT_EQ(tremolo->kind, fx::StudioEffectKind::StereoMotion);
    EXPECT_EQ(pan->kind, fx::StudioEffectKind::StereoMotion);
    EXPECT_EQ(tremolo->mode, 0);
    EXPECT_EQ(pan->mode, 1);
}

// High rates are decimated before the analysis: 96000 / 2 is 48000 and keeps 2048 bins, while
// 384000 / 10 is 38400 and gets 1024. At 8000 Hz nothing is decimated and 256 bins are enough.
TEST(StudioLayout, ResonanceAnalysisSizeFollowsTheRate) {
    const struct {
        float fs;
        std::uint64_t decimation;
        std::uint64_t size;
    } cases[] = {{48000.0f, 1, 2048},
                 {44100.0f, 1, 2048},
                 {96000.0f, 2, 2048},
                 {8000.0f, 1, 256},
                 {384000.0f, 10, 1024}};
    for (const auto& c : cases) {
        const auto layout = fx::plan_studio_effect_layout(EffectNodeKind::Resonance, 0, c.fs);
        ASSERT_TRUE(layout);
        const auto& analysis = std::get<fx::ResonanceLayout>(layout->histories);
        EXPECT_EQ(analysis.decimation, c.decimation) << c.fs;
        EXPECT_EQ(analysis.size, c.size) << c.fs;
        // The histories report only the ring, at sixteen bytes a bin: 32768 bytes for 2048 bins
        // and 4096 for 256.
        EXPECT_EQ(fx::measure_studio_histories(*layout)->bytes, 16 * c.size) << c.fs;
    }
}

TEST(StudioLayout, AResonanceAnalysisTooLargeToCountIsAnOverflow) {
    // Sixteen bytes per analysis bin: the largest countable size still measures, one more
    // would wrap the byte count.
    auto layout = fx::plan_studio_effect_layout(EffectNodeKind::Resonance, 0, 48000.0f);
    ASSERT_TRUE(layout);
    // This is a reference into the layout's variant, so the sizes written below change the layout
    // that is measured. A copy would leave the planned 2048 bins in place.
    auto& analysis = std::get<fx::ResonanceLayout>(layout->histories);
    // UINT64_MAX / 16 is 2^60 - 1, which makes 2^64 - 16 bytes and still fits. One bin more makes
    // exactly 2^64, which would wrap to zero bytes and look like an empty history.
    analysis.size = UINT64_MAX / 16;
    const auto largest = fx::measure_studio_histories(*layout);
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->bytes, UINT64_MAX / 16 * 16);
    EXPECT_EQ(largest->allocations, 1u);
    analysis.size = UINT64_MAX / 16 + 1;
    EXPECT_EQ(fx::measure_studio_histories(*layout).error(), fx::StorageError::capacity_overflow());
}

// Checks the memory behind the delay histories first, then the totals for whole effects. The two
// measurements differ: a kind with no history at all, such as Saturation, still needs blocks for
// its state.
TEST(StudioLayout, HistoryStorageByKind) {
    const struct {
        EffectNodeKind kind;
        std::uint8_t sub_kind;
        std::uint64_t bytes;
        std::uint64_t allocations;
    } fixed[] = {
        {EffectNodeKind::Limiter, 0, 12840, 1}, {EffectNodeKind::Expander, 0, 0, 0},
        {EffectNodeKind::Expander, 1, 1536, 1}, {EffectNodeKind::Expander, 2, 3840, 1},
        {EffectNodeKind::Expander, 3, 7680, 1}, {EffectNodeKind::Saturation, 0, 0, 0},
        {EffectNodeKind::Octave, 0, 0, 0},
    };
    for (const auto& c : fixed) {
        const auto layout = fx::plan_studio_effect_layout(c.kind, c.sub_kind, 48000.0f);
        ASSERT_TRUE(layout);
        const auto size = fx::measure_studio_histories(*layout);
        ASSERT_TRUE(size);
        EXPECT_EQ(size->bytes, c.bytes) << static_cast<int>(c.kind);
        EXPECT_EQ(size->allocations, c.allocations) << static_cast<int>(c.kind);
    }
    // The two-line family reports its lines; the rotary speaker twice its four.
    const auto delay = fx::plan_studio_effect_layout(EffectNodeKind::StereoDelay, 0, 48000.0f);
    const auto lines = std::get<fx::StereoHistoryLayout>(delay->histories);
    EXPECT_EQ(fx::measure_studio_histories(*delay)->bytes, lines.bytes[0] + lines.bytes[1]);
    EXPECT_EQ(fx::measure_studio_histories(*delay)->allocations, 2u);
    const auto rotary = fx::plan_studio_effect_layout(EffectNodeKind::RotarySpeaker, 0, 48000.0f);
    const auto four = std::get<fx::HistoryLayout<4>>(rotary->histories);
    EXPECT_EQ(fx::measure_studio_histories(*rotary)->bytes,
              2 * (four.bytes[0] + four.bytes[1] + four.bytes[2] + four.bytes[3]));
    // Each of the four lines exists twice and is a block of its own, hence eight allocations.
    EXPECT_EQ(fx::measure_studio_histories(*rotary)->allocations, 8u);
    // Whole effects add their state: one block, or the fixed totals.
    EXPECT_EQ(fx::studio_effect_storage_size(*delay)->allocations, 3u);
    const auto limiter = fx::plan_studio_effect_layout(EffectNodeKind::Limiter, 0, 48000.0f);
    // The Limiter's total is one block although its history alone already reports one, so the
    // total is not simply the history count plus a state block.
    EXPECT_EQ(fx::studio_effect_storage_size(*limiter)->allocations, 1u);
    const auto saturation = fx::plan_studio_effect_layout(EffectNodeKind::Saturation, 0, 48000.0f);
    EXPECT_EQ(fx::studio_effect_storage_size(*saturation)->allocations, 3u);
    const auto drive = fx::plan_studio_effect_layout(EffectNodeKind::HarmonicDrive, 0, 48000.0f);
    EXPECT_EQ(fx::studio_effect_storage_size(*drive)->allocations, 7u);
}

// The resonance effect's storage is its analysis: the ring, window, transform buffers, spectra
// and transform tables beside its state, not only the ring its histories report.
TEST(StudioLayout, ResonanceStorageCountsTheWholeAnalysis) {
    // The three rates give three different analysis sizes, 256, 2048 and 1024 bins, so a total
    // that is right for one size only does not pass.
    for (const float fs : {8000.0f, 48000.0f, 384000.0f}) {
        const auto layout = fx::plan_studio_effect_layout(EffectNodeKind::Resonance, 0, fs);
        ASSERT_TRUE(layout) << fs;
        const auto& analysis = std::get<fx::ResonanceLayout>(layout->histories);
        const auto expected = fx::resonance_storage_size(analysis);
        const auto whole = fx::studio_effect_storage_size(*layout);
        ASSERT_TRUE(expected && whole) << fs;
        EXPECT_EQ(whole->bytes, expected->bytes) << fs;
        EXPECT_EQ(whole->allocations, expected->allocations) << fs;
        // State, ring, window, two transform halves, power, cumulative and three tables.
        EXPECT_EQ(whole->allocations, 10u) << fs;
        // A lower bound that the ring alone cannot reach: at 48 kHz the ring is 32768 bytes and
        // the bound is 28 * 2048 = 57344.
        EXPECT_GT(whole->bytes, 16 * analysis.size + 12 * analysis.size) << fs;
    }
    // A resonance layout that lost its analysis is refused, not measured as empty.
    fx::StudioLayout broken =
        *fx::plan_studio_effect_layout(EffectNodeKind::Resonance, 0, 48000.0f);
    // The kind stays Resonance while the variant now holds another alternative. The measuring code
    // has to notice the mismatch instead of reading the wrong type or returning zero.
    broken.histories = fx::StereoHistoryLayout{};
    EXPECT_EQ(fx::studio_effect_storage_size(broken).error(), fx::StorageError::invalid_shape());
}

// The line length is the capacity in frames plus four: 350 ms at 48 kHz is 16800 + 4 = 16804, and
// 5000 ms at 384 kHz is 1920000 + 4. The shortest case is 8 frames and comes out at 16 rather than
// 12, so very short lines are longer than that sum.
TEST(StateBudget, EchoHistoriesFollowCapacityAndRate) {
    const struct {
        float capacity;
        float fs;
        std::uint64_t frames; // H per channel
    } cases[] = {{5000.0f, 384000.0f, 1920004}, {350.0f, 48000.0f, 16804}, {1.0f, 8000.0f, 16}};
    for (const auto& c : cases) {
        fx::EffectGraphDocument d = one_node(EffectNodeKind::Echo);
        fx::set_echo_capacity_ms(d.nodes[1], c.capacity);
        const auto plan = fx::plan_effect_graph_storage(d, c.fs);
        ASSERT_TRUE(plan) << plan.error().debug_text();
        const auto& echo = std::get<fx::EchoLayout>(plan->nodes[1].layout);
        EXPECT_EQ(echo.history_length, c.frames);
        // Two channels of four-byte floats make eight bytes a frame. The last argument is state
        // already counted, which the result includes; zero here leaves the echo's own share.
        EXPECT_EQ(fx::check_graph_state_budget(d, c.fs, 0), 8 * c.frames);
    }
}

TEST(StateBudget, AnUnaddressableEchoIsAStorageError) {
    fx::EffectGraphDocument d = one_node(EffectNodeKind::Echo);
    fx::set_echo_capacity_ms(d.nodes[1], 1e30f); // beyond what validation lets through
    // The budget is called directly, without validation in front of it, so it has to catch a
    // length that cannot be counted. The storage error arrives wrapped in a graph error.
    EXPECT_EQ(fx::check_graph_state_budget(d, 48000.0f, 0).error(),
              fx::EffectGraphError::from_storage(fx::StorageError::capacity_overflow()));
}

// The capacity is the upper end of the delay range and also limits the starting value: with 200 ms
// the delay starts at 200, with 1000 ms at its usual 350. The lower end is one sample, 1000 /
// 48000 ms.
TEST(Planning, EchoDelayRangeFollowsTheCapacity) {
    for (const auto& [capacity, maximum, initial] :
         {std::tuple{200.0f, 200.0, 200.0}, std::tuple{1000.0f, 1000.0, 350.0}}) {
        fx::EffectGraphDocument d = one_node(EffectNodeKind::Echo);
        fx::set_echo_capacity_ms(d.nodes[1], capacity);
        const auto plan = fx::plan_effect_graph_storage(d, 48000.0f);
        ASSERT_TRUE(plan);
        const fx::BoundParameter& delay = plan->nodes[1].parameters[0];
        EXPECT_EQ(delay.descriptor.minimum, 1000.0 / 48000.0);
        EXPECT_EQ(delay.descriptor.maximum, maximum);
        EXPECT_EQ(delay.initial, initial);
    }
}

// Both chorus lengths are 60 ms of frames plus eight: 2646 + 8 at 44.1 kHz and 2880 + 8 at 48 kHz.
// The Phaser case starts from 100 bytes already counted and adds 32 * 4 = 128.
TEST(StateBudget, ChorusLineAndPhaserStages) {
    EXPECT_EQ(fx::chorus_plan_length(44100.0f), 2654u);
    EXPECT_EQ(fx::chorus_plan_length(48000.0f), 2888u);
    const auto plan = fx::plan_effect_graph_storage(one_node(EffectNodeKind::Chorus), 44100.0f);
    ASSERT_TRUE(plan);
    EXPECT_EQ(std::get<fx::ChorusLayout>(plan->nodes[1].layout).length, 2654u);
    EXPECT_EQ(fx::check_graph_state_budget(one_node(EffectNodeKind::Chorus), 44100.0f, 0),
              8u * 2654u);
    EXPECT_EQ(fx::check_graph_state_budget(one_node(EffectNodeKind::Phaser), 48000.0f, 100),
              100u + 32u * 4u);
    // A payload that validation would refuse, seen by the budget itself.
    fx::EffectGraphDocument bad = one_node(EffectNodeKind::Phaser);
    bad.nodes[1].datum = 13;
    EXPECT_EQ(fx::check_graph_state_budget(bad, 48000.0f, 0).error(),
              fx::EffectGraphError::from_storage(fx::StorageError::invalid_shape()));
    // Nodes without lines add nothing; a studio node adds its histories only.
    EXPECT_EQ(fx::check_graph_state_budget(one_node(EffectNodeKind::EqBand), 48000.0f, 7), 7u);
    EXPECT_EQ(fx::check_graph_state_budget(one_node(EffectNodeKind::Limiter), 48000.0f, 0), 12840u);
}

// Each echo takes 8 * 1920004 = 15360032 bytes, so four make 61440128. The checks for four run
// inside the loop because the document keeps growing; after it, the fifth echo is present and the
// plan is refused.
TEST(StateBudget, FourLongEchoesFitAndFiveDoNot) {
    fx::EffectGraphDocument d = fx::new_effect_graph_document();
    d.version = graph_test::newest_version;
    for (fx::EffectNodeId id = 1; id <= 5; ++id) {
        d.nodes.push_back(graph_test::echo_node(id, 5000.0f));
        d.output = id;
        if (id == 4) {
            EXPECT_EQ(fx::check_graph_state_budget(d, 384000.0f, 0), 61440128u);
            EXPECT_TRUE(fx::plan_effect_graph_storage(d, 384000.0f));
        }
    }
    EXPECT_EQ(fx::plan_effect_graph_storage(d, 384000.0f).error(),
              fx::EffectGraphError::too_large());
    // At the limit and one byte past it.
    EXPECT_TRUE(fx::check_graph_state_budget(one_node(EffectNodeKind::EqBand), 48000.0f,
                                             fx::graph_state_budget_bytes));
    // The Limiter adds 12840 bytes to a start 12839 below the budget, which lands exactly one byte
    // over.
    EXPECT_EQ(fx::check_graph_state_budget(one_node(EffectNodeKind::Limiter), 48000.0f,
                                           fx::graph_state_budget_bytes - 12839)
                  .error(),
              fx::EffectGraphError::too_large());
    // Adding 12840 to the largest 64-bit value would wrap to 12839, which looks well within the
    // budget. The sum must be checked for overflow before it is compared.
    EXPECT_EQ(fx::check_graph_state_budget(one_node(EffectNodeKind::Limiter), 48000.0f,
                                           std::numeric_limits<std::uint64_t>::max())
                  .error(),
              fx::EffectGraphError::too_large());
}

// The latency rings where paths meet are state too, eight bytes a frame: a graph whose nodes
// and rings just fit the budget is planned, one echo frame more is TooLarge.
TEST(StateBudget, LatencyRingsCountTowardTheBudget) {
    constexpr float fs = 384000.0f;
    // Four full echoes take most of the budget and the fifth, of variable length, fills the rest.
    // Only the filler differs between documents, so the total can be steered almost frame by
    // frame.
    const auto document = [](float filler_ms) {
        fx::EffectGraphDocument d = fx::new_effect_graph_document();
        d.version = graph_test::newest_version;
        for (fx::EffectNodeId id = 1; id <= 4; ++id) {
            d.nodes.push_back(graph_test::echo_node(id, 5000.0f));
        }
        d.nodes.push_back(graph_test::echo_node(5, filler_ms));
        // A limiter beside a direct path: the gain keeps a ring for the direct path.
        d.nodes.push_back(node(6, EffectNodeKind::Limiter, {{0, 1.0}}));
        d.nodes.push_back(node(7, EffectNodeKind::Gain, {{6, 1.0}, {0, 1.0}}));
        d.output = 7;
        return d;
    };
    // The ring sizes are read once from a plan with a 1 ms filler and reused for every other
    // length. That works because the filler's length does not alter the latency of the paths that
    // meet at the gain.
    const auto small = fx::plan_effect_graph_storage(document(1.0f), fs);
    ASSERT_TRUE(small) << small.error().debug_text();
    std::uint64_t rings = 0;
    for (const fx::NodePlan& n : small->nodes) {
        for (const std::uint64_t bytes : n.ring_bytes) {
            rings += bytes;
        }
    }
    // The search below stops within eight bytes of the budget. Rings of at least 64 bytes mean
    // that a planner which left them out would accept the document that is just too long, and the
    // last check would fail.
    ASSERT_GE(rings, 64u);
    const auto nodes_and_rings = [&](float ms) {
        const auto state = fx::check_graph_state_budget(document(ms), fs, 0);
        // A refused budget becomes the largest value, so the search treats it as too long. Without
        // this the starting upper end of 5000 ms would have no total to compare.
        return state ? *state + rings : std::numeric_limits<std::uint64_t>::max();
    };
    // The largest filler echo that still fits, to within one frame.
    float fits = 1.0f;
    float too_long = 5000.0f;
    ASSERT_GT(nodes_and_rings(too_long), fx::graph_state_budget_bytes);
    // Bisection keeps one rule: fits stays within the budget and too_long stays above it. Below
    // 5000 ms neighbouring floats are at most 2^-11 ms apart, under a fifth of a frame at 384 kHz,
    // so the two ends can close in on a single frame. Once they are neighbours, further rounds
    // change nothing that matters.
    for (int i = 0; i < 64; ++i) {
        const float mid = fits + (too_long - fits) / 2.0f;
        (nodes_and_rings(mid) <= fx::graph_state_budget_bytes ? fits : too_long) = mid;
    }
    // The subtraction is unsigned, so a total on the wrong side of the budget wraps to a huge
    // number and fails here as well.
    ASSERT_LE(fx::graph_state_budget_bytes - nodes_and_rings(fits), 8u); // the test is sharp
    ASSERT_LE(nodes_and_rings(too_long) - fx::graph_state_budget_bytes, 8u);
    const auto at_limit = fx::plan_effect_graph_storage(document(fits), fs);
    EXPECT_TRUE(at_limit) << at_limit.error().debug_text();
    EXPECT_EQ(fx::plan_effect_graph_storage(document(too_long), fs).error(),
              fx::EffectGraphError::too_large());
}

// Both ends of the range, 8000 and 384000 Hz, are allowed, and one hertz outside either is
// refused.
TEST(StateBudget, SampleRateBounds) {
    const fx::EffectGraphDocument d = one_node(EffectNodeKind::Gain);
    for (const float fs : {7999.0f, 384001.0f, infinite_rate, nan_rate}) {
        EXPECT_EQ(fx::plan_effect_graph_storage(d, fs).error(),
                  fx::EffectGraphError::invalid_sample_rate())
            << fs;
    }
    EXPECT_TRUE(fx::plan_effect_graph_storage(d, 8000.0f));
    EXPECT_TRUE(fx::plan_effect_graph_storage(d, 384000.0f));
}

TEST(Binding, FrequenciesDelayAndRanges) {
    fx::ParameterDescriptor frequency{"Frequency", "Hz", 20.0, 172800.0, 1000.0, 5.0, 2, false};
    EXPECT_EQ(fx::bind_descriptor_to_sample_rate(frequency, 48000.0f)->maximum, 21600.0);
    EXPECT_EQ(fx::make_parameter_slot(frequency, 30000.0, 48000.0f), 21600.0);
    fx::ParameterDescriptor band{"Detection high", "Hz", 20.0, 20000.0, 19000.0, 0.0, 167, false};
    const auto bound_band = fx::bind_descriptor_to_sample_rate(band, 8000.0f);
    EXPECT_EQ(bound_band->maximum, 0.42 * 8000.0);
    EXPECT_EQ(bound_band->default_value, 0.42 * 8000.0); // the default follows the range
    fx::ParameterDescriptor open = frequency;
    // A NaN maximum on a frequency means the rate's ceiling applies alone. The infinite maximum of
    // the level below has no such ceiling to fall back on and is an error.
    open.maximum = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(fx::bind_descriptor_to_sample_rate(open, 48000.0f)->maximum, 21600.0);
    fx::ParameterDescriptor unbounded{"Level", "linear", 0.0, INFINITY, 1.0, 0.0, 0, false};
    EXPECT_EQ(fx::bind_descriptor_to_sample_rate(unbounded, 48000.0f).error().message(),
              "invalid physical parameter range");
    // One sample at 8 kHz lasts 0.125 ms, already more than the 0.05 ms maximum, so raising the
    // minimum to one sample leaves an empty range.
    fx::ParameterDescriptor delay{"Delay", "ms", 0.0, 0.05, 0.05, 0.0, 5, false};
    EXPECT_EQ(fx::bind_descriptor_to_sample_rate(delay, 8000.0f).error().message(),
              "invalid physical parameter range");
    // A NaN value is refused and not clamped, unlike the 30000 Hz above, which is finite and moves
    // to the ceiling.
    EXPECT_EQ(fx::make_parameter_slot(frequency, NAN, 48000.0f).error().message(),
              "non-finite physical effect parameter");
    EXPECT_EQ(fx::make_parameter_slot(frequency, 1000.0, 7999.0f).error(),
              fx::EffectGraphError::invalid_sample_rate());
    fx::ParameterDescriptor whole{"Ping pong", "boolean", 0.0, 1.0, 0.0, 0.0, 10, true};
    // The last descriptor field marks whole-number parameters. A half rounds up to 1, where
    // rounding to even would give 0.
    EXPECT_EQ(fx::make_parameter_slot(whole, 0.5, 48000.0f), 1.0);
}

TEST(Planning, DelayOfZeroPlansAsOneSampleAndEchoSlotsSnap) {
    fx::EffectGraphDocument d = one_node(EffectNodeKind::Echo);
    // The document stores Delay at index 5, whereas the plan puts it in slot 0. The two orders are
    // different, so an index from one must not be used in the other.
    d.nodes[1].parameters[5] = 0.0; // Delay
    const auto plan = fx::plan_effect_graph_storage(d, 48000.0f);
    ASSERT_TRUE(plan) << plan.error().debug_text();
    const auto& p = plan->nodes[1].parameters;
    ASSERT_EQ(p.size(), 10u);
    EXPECT_EQ(p[0].descriptor.minimum, 1000.0 / 48000.0);
    EXPECT_EQ(p[0].initial, 1000.0 / 48000.0);
    EXPECT_EQ(p[0].descriptor.maximum, 350.0); // the capacity
    EXPECT_EQ(p[1].smoothing_ms, 0.0);         // Feedback, whatever its descriptor says
    EXPECT_EQ(p[2].smoothing_ms, 0.0);         // Dry/wet
    EXPECT_EQ(p[3].smoothing_ms, 5.0);         // Feedback lowpass keeps its own
}

// The second argument selects the band's shape, and the slot list depends on it. The second slot
// has role 4, so a slot's position does not tell its role.
TEST(Planning, EqBandLowPassHasTwoSlots) {
    const auto plan = fx::plan_effect_graph_storage(one_node(EffectNodeKind::EqBand, 3), 48000.0f);
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->nodes[1].parameters.size(), 2u);
    EXPECT_EQ(plan->nodes[1].parameters[1].descriptor.role, 4);
}

TEST(Planning, ValidationFailuresComeFirst) {
    fx::EffectGraphDocument d = one_node(EffectNodeKind::Gain);
    // Identity 0 is already taken by the input node. The rate passed below is invalid too, so the
    // message shows which of the two checks runs first.
    d.nodes[1].id = 0;
    EXPECT_EQ(fx::plan_effect_graph_storage(d, 7999.0f).error().message(),
              "duplicate node identity");
}

// Five of the gain's six blocks serve the graph as a whole or its source list, and the sixth holds
// its slots. The echo needs the same five plus four of its own, which makes nine.
TEST(Planning, StorageCountsEveryBlock) {
    const auto gain = fx::plan_effect_graph_storage(one_node(EffectNodeKind::Gain), 48000.0f);
    const auto echo = fx::plan_effect_graph_storage(one_node(EffectNodeKind::Echo), 48000.0f);
    ASSERT_TRUE(gain && echo);
    // Node records, outputs, order, source-list headers, one source list, one slot block.
    EXPECT_EQ(gain->required.allocations, 6u);
    // The echo adds its slot block, its state and its two lines.
    EXPECT_EQ(echo->required.allocations, 9u);
    EXPECT_GT(echo->required.bytes, 2u * 4u * 16804u);
    EXPECT_EQ(gain->blocks.node_records, 2u);
    EXPECT_EQ(gain->latency, 0u);
}

struct LatencyCase {
    const char* name;
    fx::EffectGraphDocument document;
    // One entry per node, the input included, and within it one delay in frames per source. An
    // empty inner list means that the node needs no rings.
    std::vector<std::vector<std::uint64_t>> delays;
    std::uint64_t latency;
};

// Appends the nodes after the input that a new document already holds, so a node with identity 2
// given second sits at index 2. The connections come from the nodes themselves, which need not
// form a line.
fx::EffectGraphDocument chain(std::initializer_list<fx::EffectNode> nodes, fx::EffectNodeId out) {
    fx::EffectGraphDocument d = fx::new_effect_graph_document();
    d.version = graph_test::newest_version;
    for (const auto& n : nodes) {
        d.nodes.push_back(n);
    }
    d.output = out;
    return d;
}

// A latency ring is storage too: eight bytes per frame of delay, in one block of its own.
TEST(Planning, StorageCountsTheLatencyRings) {
    using K = EffectNodeKind;
    // The two graphs differ only in the gain's extra direct source, so subtracting their totals
    // isolates what a meeting of unequal paths costs.
    const auto after = fx::plan_effect_graph_storage(
        chain({node(1, K::Limiter, {{0, 1.0}}), node(2, K::Gain, {{1, 1.0}})}, 2), 48000.0f);
    const auto beside = fx::plan_effect_graph_storage(
        chain({node(1, K::Limiter, {{0, 1.0}}), node(2, K::Gain, {{1, 1.0}, {0, 1.0}})}, 2),
        48000.0f);
    ASSERT_TRUE(after && beside);
    EXPECT_TRUE(after->nodes[2].delays.empty());
    // The first source arrives 384 frames late through the limiter and needs no delay; the direct
    // one waits 384 frames to line up with it.
    ASSERT_EQ(beside->nodes[2].delays, (std::vector<std::uint64_t>{0, 384}));
    EXPECT_EQ(beside->nodes[2].ring_bytes, (std::vector<std::uint64_t>{0, 8 * 384}));
    // The second source, the node's two input records and the 384-frame ring.
    EXPECT_EQ(beside->required.bytes - after->required.bytes,
              sizeof(fx::ResolvedSource) + 2 * sizeof(fx::NodeInputRecord) + 8 * 384);
    // One block for the input records and one for the ring. The extra source only lengthens the
    // source list that is there anyway.
    EXPECT_EQ(beside->required.allocations - after->required.allocations, 2u);
}

TEST(Latency, PlansRingsWherePathsMeet) {
    using K = EffectNodeKind;
    // The expected delays keep two situations apart. A graph without any latency gives an empty
    // outer list, as for the plain expander, while equal paths give one empty entry per node: both
    // saturations are 42 frames late, so nothing has to wait. The last case still plans a ring at
    // node 2, but the output reads only the input and reports zero.
    const LatencyCase cases[] = {
        {"limiter chain", chain({node(1, K::Limiter, {{0, 1.0}})}, 1), {{}, {}}, 384},
        {"limiter beside the input",
         chain({node(1, K::Limiter, {{0, 1.0}}), node(2, K::Gain, {{1, 1.0}, {0, 1.0}})}, 2),
         {{}, {}, {0, 384}},
         384},
        {"parallel saturations",
         chain({node(1, K::Saturation, {{0, 1.0}}), node(2, K::Saturation, {{0, 1.0}}),
                node(3, K::Gain, {{1, 1.0}, {2, 1.0}})},
               3),
         {{}, {}, {}, {}},
         42},
        {"expander without lookahead", chain({node(1, K::Expander, {{0, 1.0}})}, 1), {}, 0},
        {"expander selection 3", chain({node(1, K::Expander, {{0, 1.0}}, 3)}, 1), {{}, {}}, 480},
        {"delaying node off the output path",
         chain({node(1, K::Limiter, {{0, 1.0}}), node(2, K::Gain, {{1, 1.0}, {0, 1.0}}),
                node(3, K::Gain, {{0, 1.0}})},
               3),
         {{}, {}, {0, 384}, {}},
         0},
    };
    for (const auto& c : cases) {
        // Latency planning takes the validation result as its input, so validation has to succeed
        // first.
        const auto validated = fx::validate_effect_graph(c.document);
        ASSERT_TRUE(validated) << c.name;
        const fx::LatencyPlan plan = fx::plan_latency_compensation(c.document, *validated);
        EXPECT_EQ(plan.delays, c.delays) << c.name;
        EXPECT_EQ(plan.latency, c.latency) << c.name;
    }
}

// A record of length zero passes frames straight through. One of length three returns silence for
// three calls and then the first frame, so inputs 1 to 6 come out as 0, 0, 0, 1, 2, 3.
TEST(Latency, InputRecordsDelayByTheirLength) {
    auto records = fx::prepare_input_records({0, 3});
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].ring.empty());
    EXPECT_EQ(fx::pass_input_record(records[0], {1.0f, 2.0f}), (std::array<float, 2>{1.0f, 2.0f}));
    std::vector<float> seen;
    for (int i = 1; i <= 6; ++i) {
        seen.push_back(fx::pass_input_record(records[1], {static_cast<float>(i), 0.0f})[0]);
    }
    EXPECT_EQ(seen, (std::vector<float>{0, 0, 0, 1, 2, 3}));
    // Frames 4, 5 and 6 are still inside the ring.
    EXPECT_EQ(records[1].nonzero, 3u);
    fx::clear_input_record(records[1]);
    EXPECT_EQ(records[1].nonzero, 0u);
    EXPECT_EQ(records[1].position, 0u);
    // Without the clearing, this call would return the 4 left over from before.
    EXPECT_EQ(fx::pass_input_record(records[1], {9.0f, 9.0f})[0], 0.0f);
}

} // namespace
