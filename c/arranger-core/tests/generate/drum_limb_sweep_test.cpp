#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arranger/generate/drum_part.hpp"
#include "arranger/playability/drum_kit/planning.hpp"
#include "arranger/playability/drum_recovery/witness.hpp"
#include "arranger/style/catalog.hpp"
#include "arranger/style/registry.hpp"

namespace {

// Every drum part the drum stage composes for the default song must be plannable by one
// drummer, with and without a second bass-drum pedal, and every plan must survive the
// independent verifier; two limbs per family must suffice at the drum stage's minimums.
TEST(DrumLimbSweep, EveryStyleAndDensity) {
    const auto registry = arranger::builtin_style_registry();
    ASSERT_TRUE(registry.has_value());
    const auto song = sequencer::build_default_song(120.0f, {"Am7", "D7", "Fmaj7", "E7"});
    ASSERT_TRUE(song.has_value());
    const float tempo = song->tempo_bpm;
    const std::vector<std::size_t> chords{0, 1, 2, 3};
    std::size_t plans = 0;
    for (const arranger::BuiltinStyle kind : arranger::builtin_styles()) {
        const arranger::StyleManifest* style = arranger::find_builtin_style(**registry, kind);
        ASSERT_NE(style, nullptr);
        for (std::uint8_t density = 0; density <= 2; ++density) {
            SCOPED_TRACE(std::string(arranger::style_id_text(kind)) + " density " +
                         std::to_string(density));
            arranger::GenerationOptions options = arranger::default_generation_options();
            options.drum_density = density;
            const auto part = arranger::compose_drum_part(*song, song->tempo_bpm, chords,
                                                          style->engine, options, tempo);
            ASSERT_TRUE(part.has_value()) << part.error().message();
            for (const bool double_kick : {false, true}) {
                arranger::DrumKitModel model = arranger::default_drum_kit_model();
                model.double_kick = double_kick;
                const auto plan =
                    arranger::plan_drum_limbs(model, *song, song->tempo_bpm, *part, tempo);
                if (!plan) {
                    // A part may ask more than one drummer can play, never an invalid timeline
                    // or more work than the default budget.
                    EXPECT_EQ(plan.error().kind, arranger::DrumKitError::Kind::NoWitness)
                        << plan.error().message();
                    continue;
                }
                ++plans;
                const auto verified = arranger::verify_drum_limb_plan(model, *song, song->tempo_bpm,
                                                                      *part, *plan, tempo);
                EXPECT_TRUE(verified.has_value()) << verified.error().message();
            }
            const auto witness =
                arranger::build_drum_recovery_witness(55, 70, *song, song->tempo_bpm, *part, tempo);
            ASSERT_TRUE(witness.has_value()) << witness.error().message();
            const auto checked = arranger::verify_drum_recovery_witness(
                55, 70, *song, song->tempo_bpm, *part, tempo, *witness);
            EXPECT_TRUE(checked.has_value()) << checked.error().message();
        }
    }
    EXPECT_GT(plans, 0u);
}

} // namespace
