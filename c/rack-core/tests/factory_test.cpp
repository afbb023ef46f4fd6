/*
 * Checks the built-in bass programs from three sides: the whole list must be unique by name and
 * already sanitised, chosen programs must carry particular settings, and chosen programs must hold
 * their modules in a particular order. A lookup goes by exact name and gives an empty result for
 * an unknown one, so the tests assert that a state came back before they read its fields.
 */
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rack/bass/preset/factory.hpp"

namespace {

using enum rack::ModuleKey;
using rack::ModuleKey;

// Copies the active modules in chain order, so one comparison covers order, length and repeats.
std::vector<ModuleKey> keys(const rack::RackChain& chain) {
    return {chain.active().begin(), chain.active().end()};
}

TEST(FactoryPrograms, EveryProgramIsSanitisedAndDistinct) {
    const auto names = rack::factory_program_names();
    // Adding or removing a program means changing this count.
    ASSERT_EQ(names.size(), 44u);
    std::set<std::string_view> seen;
    for (const std::string_view name : names) {
        EXPECT_TRUE(seen.insert(name).second) << name;
        const auto state = rack::factory_program_state(name);
        ASSERT_TRUE(state) << name;
        // Sanitising works in place, so it runs on a copy; if the copy still equals the original,
        // there was nothing to correct.
        rack::RackState again = *state;
        rack::sanitize_rack_state(again);
        EXPECT_EQ(again, *state) << name;
        EXPECT_TRUE(state->master.limiter) << name;
        EXPECT_EQ(state->master.guard, fx::PeakGuardSettings{}) << name;
    }
}

TEST(FactoryPrograms, NamesMatchExactly) {
    // An empty result never equals a state, so this also proves that the name is found.
    EXPECT_EQ(rack::factory_program_state("Studio DI"), rack::default_rack_state());
    for (const char* name : {"studio di", "Studio DI ", " Studio DI", "", "Unknown"})
        EXPECT_FALSE(rack::factory_program_state(name)) << name;
}

TEST(FactoryPrograms, SettingsLandWhereTheyShould) {
    const auto modern = rack::factory_program_state("Modern Session");
    ASSERT_TRUE(modern);
    EXPECT_EQ(modern->master.level_db, 2.5f);
    // Values are indexed by the position of the control in its module's descriptor, and a choice
    // is stored as its option index in a float, so reordering controls or options breaks these
    // checks.
    EXPECT_EQ(modern->module(Comp).values[0], -23.0f);
    EXPECT_EQ(modern->module(Comp).values[5], 3.2f);
    EXPECT_EQ(modern->module(Cab).values[0], 1.0f);    // "Studio DI"
    EXPECT_EQ(modern->module(Preamp).values[5], 3.0f); // "Modern"
    EXPECT_EQ(modern->module(Preamp).values[1], 0.14f);

    const auto slap = rack::factory_program_state("Slap Bright");
    ASSERT_TRUE(slap);
    EXPECT_FALSE(slap->module(Cab).enabled);
    EXPECT_TRUE(slap->module(Comp).enabled);

    const auto horizon = rack::factory_program_state("Fretless Horizon");
    ASSERT_TRUE(horizon);
    EXPECT_EQ(horizon->master.level_db, 6.4f);
    EXPECT_EQ(horizon->module(Eq).values[1], -0.73f);
    EXPECT_EQ(horizon->module(AcousticRoom).values[16], 7.8f);
    EXPECT_TRUE(horizon->module(StereoImage).enabled);

    const auto deep = rack::factory_program_state("Deep Sub-2");
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->module(Octave).values[1], 1.0f); // "-2 octaves"
    EXPECT_TRUE(deep->module(Limiter).enabled);
    EXPECT_EQ(deep->module(Limiter).values[0], -9.0f); // switched on, threshold unchanged
}

TEST(FactoryPrograms, InsertedModulesSitInTheirPlaces) {
    // The four lists share the same twelve modules and differ only in what is inserted: DynamicEq
    // directly after Eq, AcousticRoom and then StereoImage between Reverb and Limiter.
    const std::vector<ModuleKey> with_dynamic_eq = {Gate,   Comp,   Octave,    Envelope, Drive,
                                                    Preamp, Eq,     DynamicEq, Chorus,   Cab,
                                                    Delay,  Reverb, Limiter};
    const std::vector<ModuleKey> with_room = {Gate,   Comp,         Octave, Envelope, Drive,
                                              Preamp, Eq,           Chorus, Cab,      Delay,
                                              Reverb, AcousticRoom, Limiter};
    const std::vector<ModuleKey> with_image = {Gate,   Comp,        Octave, Envelope, Drive,
                                               Preamp, Eq,          Chorus, Cab,      Delay,
                                               Reverb, StereoImage, Limiter};
    const std::vector<ModuleKey> with_both = {Gate,   Comp,         Octave,      Envelope, Drive,
                                              Preamp, Eq,           Chorus,      Cab,      Delay,
                                              Reverb, AcousticRoom, StereoImage, Limiter};
    struct Case {
        const char* name;
        // Refers to one of the lists above, which must outlive the table.
        const std::vector<ModuleKey>& chain;
    };
    const Case cases[] = {
        {"Five String Focus", with_dynamic_eq}, {"Wood Floor DI", with_room},
        {"Foam Mute Soul", with_dynamic_eq},    {"Upright Booth", with_room},
        {"Ghost Note Snap", with_dynamic_eq},   {"Pick and Iron", with_dynamic_eq},
        {"Satellite Bass", with_image},         {"Dub Dispatch", with_image},
        {"Fretless Horizon", with_both},
    };
    for (const Case& c : cases) {
        const auto state = rack::factory_program_state(c.name);
        ASSERT_TRUE(state) << c.name;
        EXPECT_EQ(keys(state->chain), c.chain) << c.name;
        EXPECT_TRUE(state->module(Limiter).enabled) << c.name;
        // These programs carry their own threshold, unlike Deep Sub-2 above, whose limiter stays
        // at -9.
        EXPECT_EQ(state->module(Limiter).values[0], -1.5f) << c.name;
    }
}

} // namespace
