#include <gtest/gtest.h>

#include "arranger/generate/shaping.hpp"

namespace arranger {
namespace {

// A drum or bass pattern code the tables do not know shapes its hits like the neutral pattern.
TEST(HitShaping, UnknownPatternsShapeLikeTheNeutralOne) {
    const ShapingWeights neutral_drums = drum_shaping_weights(0);
    EXPECT_FLOAT_EQ(neutral_drums.gate, 0.16f);
    EXPECT_FLOAT_EQ(neutral_drums.accent, 0.2f);
    for (const std::uint8_t unknown : {std::uint8_t{10}, std::uint8_t{11}, std::uint8_t{255}}) {
        EXPECT_FLOAT_EQ(drum_shaping_weights(unknown).gate, neutral_drums.gate) << int{unknown};
        EXPECT_FLOAT_EQ(drum_shaping_weights(unknown).accent, neutral_drums.accent) << int{unknown};
    }
    // The last known drum pattern keeps its own weights.
    EXPECT_FLOAT_EQ(drum_shaping_weights(9).gate, 0.1f);

    const ShapingWeights neutral_bass = bass_shaping_weights(0);
    EXPECT_FLOAT_EQ(neutral_bass.gate, 0.14f);
    EXPECT_FLOAT_EQ(neutral_bass.accent, 0.18f);
    for (const std::uint8_t unknown : {std::uint8_t{5}, std::uint8_t{8}, std::uint8_t{255}}) {
        EXPECT_FLOAT_EQ(bass_shaping_weights(unknown).gate, neutral_bass.gate) << int{unknown};
        EXPECT_FLOAT_EQ(bass_shaping_weights(unknown).accent, neutral_bass.accent) << int{unknown};
    }
}

// Full intensity plays the written gate at full velocity scale; intensity 0 cuts the gate by
// the pattern's weight and scales velocities to 0.4. Accents rise above the middle intensity
// and plain hits give back half of it.
TEST(HitShaping, IntensityShapesGateVelocityAndAccents) {
    const ShapingWeights w{.gate = 0.2f, .accent = 0.3f};
    const HitShaping full = shape_hits(w, 1.0f);
    EXPECT_FLOAT_EQ(full.gate_factor, 1.0f);
    EXPECT_FLOAT_EQ(full.velocity_scale, 1.0f);
    EXPECT_FLOAT_EQ(full.accent_offset, 0.15f);
    EXPECT_FLOAT_EQ(full.plain_offset, -0.075f);
    const HitShaping quiet = shape_hits(w, 0.0f);
    EXPECT_FLOAT_EQ(quiet.gate_factor, 0.8f);
    EXPECT_FLOAT_EQ(quiet.velocity_scale, 0.4f);
    EXPECT_FLOAT_EQ(quiet.accent_offset, -0.15f);
    const HitShaping middle = shape_hits(w, 0.5f);
    EXPECT_FLOAT_EQ(middle.accent_offset, 0.0f);
    EXPECT_FLOAT_EQ(middle.plain_offset, 0.0f);
}

} // namespace
} // namespace arranger
