/*
 * Pins down how build_generation_options turns a player's settings, instrument role and style into
 * the options the arranger generates from. A table of cases builds its takes with take_of, picks
 * the role with profile_for, and either expects an error text or hands the options to the row's
 * own checks. Guitar has separate tests because its options also depend on the style: the playing
 * mode carries a flag from it, and a style without a guitar role is refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "arranger/style/registry.hpp"
#include "player/session/worker/take.hpp"

namespace {

using namespace player;
using arranger::GenerationOptions;

// Returns a reference to the style found in the registry, so a caller that wants to alter the
// style has to copy it first. The checks are EXPECT because the ASSERT macros return without a
// value and do not compile in a function that returns one.
const arranger::StyleManifest& style_of(arranger::BuiltinStyle kind) {
    const auto registry = arranger::builtin_style_registry();
    EXPECT_TRUE(registry);
    const arranger::StyleManifest* style = arranger::find_builtin_style(**registry, kind);
    EXPECT_NE(style, nullptr);
    return *style;
}

// Only the role is replaced; the other fields stay those of the bass profile, so differences
// between rows come from the role and the take.
InstrumentProfile profile_for(PartRole role) {
    InstrumentProfile profile = bass_profile();
    profile.role = role;
    return profile;
}

// Starts from the bass defaults whatever role a row uses, as the role is set separately by
// profile_for. A row names the take number and hand only where they matter; otherwise they are 0
// and Natural.
Settings take_of(float density, float effort, std::uint32_t take_number = 0,
                 HandPosition hand = HandPosition::Natural) {
    Settings take = new_settings(bass_profile());
    take.density = density;
    take.effort = effort;
    take.take = take_number;
    take.hand = hand;
    return take;
}

// NaN compares false with every number, so a range check written as below 0 or above 1 would let
// it through. The row that uses it requires a refusal.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// One row of the table. Either error is set and check may stay empty, or error is null and check
// must hold a function, because the loop calls it without testing it first.
struct Case {
    const char* name;
    PartRole role;
    Settings take;
    const char* error; // nullptr: success, checked by `check`
    std::function<void(const GenerationOptions&)> check;
};

TEST(BuildGenerationOptions, Cases) {
    // Density and effort both accept the closed range from 0 to 1. The same error text serves for
    // both fields, so the rows tell them apart by their input and not by the message.
    const Case cases[] = {
        {"density 1 and effort 0 pass", PartRole::Bass, take_of(1.0f, 0.0f), nullptr,
         [](const GenerationOptions& o) {
             EXPECT_EQ(o.intensity, 0.0f);
             EXPECT_EQ(o.fill_level, 1.0f);
             // Humanize goes down as effort goes up: 0.34 at effort 0 here, and 0.16 at effort 1
             // in a later row.
             EXPECT_FLOAT_EQ(o.humanize, 0.34f);
             // Density falls into bands 0, 1 and 2, cut at 0.335 and 0.67, and a boundary value
             // belongs to the upper band. Later rows use nextafter to get the largest float below
             // each boundary, so even the smallest shift of a boundary is caught.
             EXPECT_EQ(o.bass_density, 2);
         }},
        {"density 1.01 fails", PartRole::Bass, take_of(1.01f, 0.5f), "Invalid hand position", {}},
        {"density below 0 fails",
         PartRole::Bass,
         take_of(-0.01f, 0.5f),
         "Invalid hand position",
         {}},
        {"effort NaN fails", PartRole::Bass, take_of(0.5f, nan), "Invalid hand position", {}},
        {"effort above 1 fails before the guitar style is looked at",
         PartRole::Guitar,
         take_of(0.5f, 1.5f),
         "Invalid hand position",
         {}},
        {"humanize at effort 1", PartRole::Bass, take_of(0.5f, 1.0f), nullptr,
         [](const GenerationOptions& o) { EXPECT_EQ(o.humanize, 0.16f); }},
        {"bass take", PartRole::Bass, take_of(0.5f, 0.25f, 7, HandPosition::Second), nullptr,
         [](const GenerationOptions& o) {
             // The take number goes into the seed offset of the role being played. The offsets of
             // the other three roles must remain 0, which their sum checks further down.
             EXPECT_EQ(o.bass_seed_offset, 7u);
             EXPECT_EQ(o.bass_hand, 2);
             EXPECT_EQ(o.bass_density, 1);
             EXPECT_EQ(o.intensity, 0.25f);
             EXPECT_EQ(o.fill_level, 0.5f);
             // Everything else stays at the defaults.
             EXPECT_EQ(o.variation_seed, 0x52494646414e4f01u);
             EXPECT_EQ(o.drum_seed_offset + o.guitar_seed_offset + o.keys_seed_offset, 0u);
             EXPECT_EQ(o.drum_density, 1);
             EXPECT_EQ(o.drum_hand, 0);
             EXPECT_FALSE(o.drum_change_touch);
             EXPECT_FALSE(o.slow_practice);
             EXPECT_FALSE(o.groove_feel);
             EXPECT_FALSE(o.guitar);
             EXPECT_FALSE(o.keyboard) << "keys pattern 3: no keyboard";
             EXPECT_FALSE(o.chart_pulse);
             EXPECT_EQ(o.bass_controls, arranger::PlayerControls{});
             EXPECT_EQ(o.keys_controls, arranger::PlayerControls{});
             EXPECT_EQ(o.bass_touch + o.drum_touch + o.guitar_touch + o.keys_touch, 4);
             EXPECT_FALSE(o.bass_locked || o.drums_locked || o.guitar_locked || o.keys_locked);
         }},
        {"density just below 0.335 is band 0", PartRole::Bass,
         take_of(std::nextafter(0.335f, 0.0f), 0.5f), nullptr,
         [](const GenerationOptions& o) { EXPECT_EQ(o.bass_density, 0); }},
        {"density 0.335 is band 1", PartRole::Bass, take_of(0.335f, 0.5f), nullptr,
         [](const GenerationOptions& o) { EXPECT_EQ(o.bass_density, 1); }},
        {"density just below 0.67 is band 1", PartRole::Bass,
         take_of(std::nextafter(0.67f, 0.0f), 0.5f), nullptr,
         [](const GenerationOptions& o) { EXPECT_EQ(o.bass_density, 1); }},
        {"density 0.67 is band 2", PartRole::Bass, take_of(0.67f, 0.5f), nullptr,
         [](const GenerationOptions& o) { EXPECT_EQ(o.bass_density, 2); }},
        {"drums take 5 halves the fill", PartRole::Drums,
         take_of(0.8f, 0.5f, 5, HandPosition::Third), nullptr,
         [](const GenerationOptions& o) {
             // The drum fill is the density times a factor that depends on the take number: take 5
             // gives 0.8 times 0.5, which is 0.4. The rows below show a factor of 1 for take 4,
             // 0.83 for take 6 and 0.67 for take 7.
             EXPECT_FLOAT_EQ(o.fill_level, 0.4f);
             EXPECT_EQ(o.drum_seed_offset, 5u);
             EXPECT_EQ(o.drum_hand, 3);
             EXPECT_EQ(o.drum_density, 2);
             EXPECT_TRUE(o.drum_change_touch);
             EXPECT_EQ(o.bass_seed_offset, 0u);
         }},
        {"drums take 4 keeps the fill", PartRole::Drums, take_of(0.8f, 0.5f, 4), nullptr,
         [](const GenerationOptions& o) { EXPECT_EQ(o.fill_level, 0.8f); }},
        {"drums take 6", PartRole::Drums, take_of(1.0f, 0.5f, 6), nullptr,
         [](const GenerationOptions& o) { EXPECT_EQ(o.fill_level, 0.83f); }},
        {"drums take 7", PartRole::Drums, take_of(1.0f, 0.5f, 7), nullptr,
         [](const GenerationOptions& o) { EXPECT_EQ(o.fill_level, 0.67f); }},
        {"keys at effort 0.5", PartRole::Keys, take_of(0.5f, 0.5f, 3), nullptr,
         [](const GenerationOptions& o) {
             // Touch is the effort scaled to 0 to 255 and rounded: 0.5 times 255 is 127.5, which
             // becomes 128. The next two rows give the ends, 255 for effort 1 and 0 for effort 0.
             EXPECT_EQ(o.keys_controls.touch, 128);
             EXPECT_EQ(o.intensity, 0.5f);
             EXPECT_EQ(o.keys_seed_offset, 3u);
             // An ASSERT inside the lambda leaves only the lambda, which is enough to keep the
             // next line from dereferencing an empty optional.
             ASSERT_TRUE(o.keyboard);
             EXPECT_EQ(*o.keyboard, (arranger::KeyboardSettings{1, 1, 0})) << "natural hand 1";
         }},
        {"keys first hand and full effort", PartRole::Keys,
         take_of(0.1f, 1.0f, 0, HandPosition::First), nullptr,
         [](const GenerationOptions& o) {
             EXPECT_EQ(o.keys_controls.touch, 255);
             ASSERT_TRUE(o.keyboard);
             EXPECT_EQ(*o.keyboard, (arranger::KeyboardSettings{0, 0, 0}));
         }},
        {"keys second and third hands", PartRole::Keys, take_of(0.9f, 0.0f, 0, HandPosition::Third),
         nullptr,
         [](const GenerationOptions& o) {
             EXPECT_EQ(o.keys_controls.touch, 0);
             ASSERT_TRUE(o.keyboard);
             EXPECT_EQ(*o.keyboard, (arranger::KeyboardSettings{2, 3, 0}));
         }},
    };
    const arranger::StyleManifest& style = style_of(arranger::BuiltinStyle::ModernPop);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto options = build_generation_options(profile_for(c.role), c.take, style);
        if (c.error != nullptr) {
            ASSERT_FALSE(options);
            EXPECT_EQ(options.error().message(), c.error);
            continue;
        }
        ASSERT_TRUE(options) << options.error().message();
        c.check(*options);
    }
}

TEST(BuildGenerationOptions, GuitarTakesCarryTheirPlayingModeAndNormalizedBlock) {
    const arranger::StyleManifest& style = style_of(arranger::BuiltinStyle::PopRock);
    // Takes 0 and 1 differ in parity and are built with different hands, so the two blocks show
    // which values follow the take. Density, effort and style are the same for both.
    const auto even = build_generation_options(profile_for(PartRole::Guitar),
                                               take_of(0.4f, 0.7f, 0, HandPosition::Second), style);
    const auto odd = build_generation_options(profile_for(PartRole::Guitar),
                                              take_of(0.4f, 0.7f, 1, HandPosition::Third), style);
    ASSERT_TRUE(even && odd);
    ASSERT_TRUE(even->guitar && odd->guitar);
    const arranger::GuitarOptions& g = *even->guitar;
    // Take 0 gives mode 6 or 7 and take 1 gives 4 or 5; which of the pair it is depends on the
    // style. Both takes use one style here, so the modes lie exactly 2 apart, for example 6 and 4.
    EXPECT_TRUE(g.playing_mode == 6 || g.playing_mode == 7) << int(g.playing_mode);
    EXPECT_EQ(odd->guitar->playing_mode + 2, g.playing_mode) << "the same style flag";
    EXPECT_EQ(g.hand, 2);
    EXPECT_EQ(odd->guitar->hand, 3);
    EXPECT_EQ(even->guitar_seed_offset, 0u);
    EXPECT_EQ(odd->guitar_seed_offset, 1u);
    // Normalization replaces the block's own seed, intensity and fill.
    EXPECT_EQ(g.variation_seed, 0x52494646414e4f01u);
    // The block's seed is the default seed plus the take number, so take 1 ends one higher than
    // take 0.
    EXPECT_EQ(odd->guitar->variation_seed, 0x52494646414e4f02u);
    // Intensity is the effort 0.7 and fill is the density 0.4, both unscaled.
    EXPECT_EQ(g.intensity, 0.7f);
    EXPECT_EQ(g.fill, 0.4f);
    EXPECT_FALSE(g.groove_feel);
    // The values from here on depend on neither the take number nor the hand in this test's
    // expectations. They have to fit together as well: the validate call below judges the block as
    // a whole, so a value changed here must still pass it.
    EXPECT_EQ(g.allow_barre, 1);
    EXPECT_EQ(g.open_strings, (std::array<std::uint8_t, 6>{40, 45, 50, 55, 59, 64}));
    EXPECT_EQ(g.capo, 0);
    EXPECT_EQ(g.fret_min, 0);
    EXPECT_EQ(g.fret_max, 12);
    EXPECT_EQ(g.hand_span, 4);
    EXPECT_EQ(g.minimum_strings, 3);
    EXPECT_EQ(g.minimum_gate_ms, 60);
    EXPECT_EQ(g.sweep_per_string_ms, 6);
    EXPECT_EQ(g.pick_recovery_ms, 45);
    EXPECT_EQ(g.pick_recovery_per_string_ms, 3);
    EXPECT_EQ(g.shift_per_fret_ms, 18);
    EXPECT_EQ(g.change_per_string_ms, 8);
    EXPECT_EQ(g.preparation_base_ms, 8);
    EXPECT_EQ(g.loops, 1);
    EXPECT_EQ(g.revision, 2u);
    EXPECT_EQ(g.trailing, 2);
    EXPECT_TRUE(arranger::validate_guitar_configuration(g)) << "generation accepts the block";

    // Both values of the style flag occur among the built-in styles.
    bool seen[2] = {false, false};
    // These takes have number 0, so the mode is 6 or 7 and subtracting 6 gives a valid index into
    // seen. The bound must match the built-in styles: each kind below it has to exist in the
    // registry, and a kind beyond it would not be visited.
    for (std::uint8_t kind = 0; kind < 54; ++kind) {
        const auto o =
            build_generation_options(profile_for(PartRole::Guitar), take_of(0.4f, 0.7f),
                                     style_of(static_cast<arranger::BuiltinStyle>(kind)));
        // The cast makes the message print a number, as a std::uint8_t would be streamed as a
        // character.
        ASSERT_TRUE(o && o->guitar) << int(kind);
        seen[o->guitar->playing_mode - 6] = true;
    }
    EXPECT_TRUE(seen[0] && seen[1]);
}

TEST(BuildGenerationOptions, AGuitarTakeOnAStyleWithoutGuitarRoleFails) {
    // This is a copy, so resetting the recipes leaves the registry's style intact for other tests.
    // Both recipes have to go, because a guitar role can be declared by either the catalog or the
    // phrase one.
    arranger::StyleManifest style = style_of(arranger::BuiltinStyle::PopRock);
    style.engine.catalog_recipe.reset();
    style.engine.phrase_recipe.reset();
    const auto options =
        build_generation_options(profile_for(PartRole::Guitar), take_of(0.5f, 0.5f), style);
    ASSERT_FALSE(options);
    EXPECT_TRUE(std::holds_alternative<SessionError::Guitar>(options.error().value));
    EXPECT_EQ(options.error().message(),
              "guitar style pop-rock: no declared catalog or phrase guitar role");
    // Other roles never look at the guitar tables.
    EXPECT_TRUE(build_generation_options(profile_for(PartRole::Bass), take_of(0.5f, 0.5f), style));
}

} // namespace
