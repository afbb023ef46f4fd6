// Each dynamics effect reads its values by position in its node kind's descriptor list; the
// effects built from the descriptors' defaults must match the documented defaults.

#include <cmath>

#include <gtest/gtest.h>

#include "effect_values.hpp"
#include "fx/dynamics/de_esser.hpp"
#include "fx/dynamics/envelope_filter.hpp"
#include "fx/dynamics/expander.hpp"
#include "fx/dynamics/transient_shaper.hpp"
#include "fx/graph/comp_stage.hpp"
#include "fx/graph/descriptors.hpp"

namespace {

// N has to equal the kind's descriptor count. A mismatch is recorded as a failed expectation,
// which does not end the function, so the defaults are still fetched and the calling test runs on.
template <std::size_t N> std::array<double, N> defaults_of(fx::EffectNodeKind kind) {
    EXPECT_EQ(fx::kind_descriptors(kind).size(), N);
    return effect_test::defaults<N>(kind);
}

TEST(DynamicsDescriptors, DefaultsLandInTheRightPlaces) {
    // The de-esser and the dynamic EQ both take 13 values, so a list handed to the wrong one would
    // still have the right length; the checks on single fields catch that.
    const auto compressor = fx::new_graph_compressor(
        defaults_of<fx::graph_compressor_parameter_count>(fx::EffectNodeKind::Compressor),
        48000.0f);
    EXPECT_EQ(compressor.compressor.linked.settings, fx::CompressorSettings{});
    EXPECT_EQ(compressor.parallel_mix, 1.0f);
    EXPECT_EQ(compressor.compressor.options->rms_ms, 12.0f);

    const auto de_esser =
        fx::instantiate_de_esser(defaults_of<13>(fx::EffectNodeKind::DeEsser), 48000.0f);
    EXPECT_EQ(de_esser.channels[0].settings.threshold_db, -25.0f);
    // An amplitude of 10^-0.5, about 0.316, is −10 dB.
    EXPECT_FLOAT_EQ(de_esser.floor, std::pow(10.0f, -0.5f));

    const auto eq =
        fx::instantiate_dynamic_eq(defaults_of<13>(fx::EffectNodeKind::DynamicEq), 48000.0f);
    EXPECT_FLOAT_EQ(eq.slope, 0.6f);
    EXPECT_EQ(eq.values[3], -6.0);

    const auto expander =
        fx::instantiate_expander(0, defaults_of<16>(fx::EffectNodeKind::Expander), 48000.0f);
    EXPECT_EQ(expander.settings.threshold_db, -40.0);
    // 1200 frames at 48 kHz are a hold of 25 ms.
    EXPECT_EQ(expander.settings.hold_frames, 1200u);

    const auto shaper = fx::instantiate_transient_shaper(
        defaults_of<8>(fx::EffectNodeKind::TransientShaper), 48000.0f);
    EXPECT_EQ(shaper.values[0], 4.0);
    EXPECT_EQ(shaper.low_cut_coefficient, 0.0f);

    const auto filter = fx::instantiate_envelope_filter(
        defaults_of<18>(fx::EffectNodeKind::EnvelopeFilter), 48000.0f);
    EXPECT_EQ(filter.minimum_cutoff, 115.0);
    // The upper cutoff lies 3.75 octaves above the lower one: 115 × 2^3.75 is about 1547 Hz.
    EXPECT_DOUBLE_EQ(filter.maximum_cutoff, 115.0 * std::pow(2.0, 3.75));
}

} // namespace
