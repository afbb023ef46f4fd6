/*
 * Runs style-based generation from the song to the finished plan, through the public entry point.
 * One test sweeps the built-in registry, generating twice per style so that a plan is both
 * validated and compared with its repeat. The other feeds bad input and pins which refusal is
 * reported, then edits a copy of the registry to probe the tempo limits. Both share the registry
 * helper and otherwise keep their state local.
 */
#include <gtest/gtest.h>

#include <string>

#include "arranger/band/entry.hpp"
#include "arranger/band/validation/plan.hpp"
#include "band_fixtures.hpp"

namespace arranger {
namespace {

const StyleRegistry& registry() {
    return **builtin_style_registry();
}

TEST(GenerationEntry, EveryRegisteredStyleGivesAValidatedRepeatablePlan) {
    std::size_t catalogue = 0;
    std::size_t fretted = 0; // catalogue styles whose bass the hand model admits
    for (const StyleId& id : registry().ids) {
        const StyleManifest& manifest = **lookup_style(registry(), id);
        const bool catalogued = manifest.recipe_revision == 4 && manifest.engine.catalog_recipe;
        catalogue += catalogued ? 1 : 0;
        fretted += catalogued && manifest.timbre.bass.family != 3 ? 1 : 0;
        // The song takes the style's preferred tempo, because a tempo outside the style's range is
        // refused before any plan exists.
        const sequencer::Song song = testing::default_song(manifest.preferred_bpm);
        const auto first = generate_accompaniment_for_style(
            song, song.tempo_bpm, id, default_generation_options(), registry());
        ASSERT_TRUE(first.has_value()) << id.value << ": " << first.error().message();
        EXPECT_TRUE(validate_accompaniment_plan(*first).has_value()) << id.value;
        EXPECT_FALSE(first->bass.empty() && first->drums.empty()) << id.value;
        const auto second = generate_accompaniment_for_style(
            song, song.tempo_bpm, id, default_generation_options(), registry());
        ASSERT_TRUE(second.has_value()) << id.value;
        EXPECT_EQ(*first, *second) << id.value;
    }
    // Without these counts the test would pass on an empty registry, or on one where the catalogue
    // condition matched nothing.
    EXPECT_GT(catalogue, 0u);
    EXPECT_GT(fretted, 0u);
}

TEST(GenerationEntry, RefusalsComeInTheirOrder) {
    const sequencer::Song song = testing::default_song(100.0f);
    GenerationOptions locked = default_generation_options();
    locked.drums_locked = true;
    // This request is wrong twice, a lock and an unknown style. The lock message must win, so
    // options are checked before the style is looked up.
    EXPECT_EQ(testing::error_text(generate_accompaniment_for_style(
                  song, song.tempo_bpm, StyleId{"no-such-style"}, locked, registry())),
              "invalid generation options: track locks require regenerate_accompaniment_for_style "
              "and a previous plan");

    const auto unknown = generate_accompaniment_for_style(
        song, song.tempo_bpm, StyleId{"no-such-style"}, default_generation_options(), registry());
    ASSERT_FALSE(unknown.has_value());
    EXPECT_NE(unknown.error().message().find("no-such-style"), std::string::npos);

    // A style of 80..=200 BPM refuses a song at 70; at 80 it plays.
    StyleRegistry ranged = registry();
    const StyleId id{"modern-hip-hop"};
    StyleManifest& manifest = ranged.registered.at(id);
    manifest.minimum_bpm = 80.0f;
    manifest.preferred_bpm = 100.0f;
    manifest.maximum_bpm = 200.0f;
    // 70 lies below the minimum of 80, while the later call at exactly 80 shows that the lower
    // bound is inclusive.
    EXPECT_EQ(
        testing::error_text(generate_accompaniment_for_style(
            testing::default_song(70.0f), 70.0f, id, default_generation_options(), ranged)),
        "invalid generation options: style `modern-hip-hop` supports 80.0..=200.0 BPM, not 70.0 "
        "BPM");
    EXPECT_TRUE(generate_accompaniment_for_style(testing::default_song(80.0f), 80.0f, id,
                                                 default_generation_options(), ranged)
                    .has_value());
}

} // namespace
} // namespace arranger
