/*
 * Exercises the rack's state as a user edits it: the defaults, setting a control, inserting,
 * moving and deduplicating chain entries, and the final repair pass. Most tests start from the
 * default state, change it through one function and compare the chain as a plain list of keys.
 * Module settings live apart from the chain, so a module can be switched on or off without
 * changing its place. Refused edits are compared with a copy taken beforehand, to show that they
 * left nothing half done.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "rack/bass/rack/state.hpp"

namespace {

using rack::ModuleKey;
using enum rack::ModuleKey;

// Copies just the entries in use, so whatever lies in the slots past the chain's length cannot
// affect a comparison.
std::vector<ModuleKey> keys(const rack::RackChain& chain) {
    return {chain.active().begin(), chain.active().end()};
}

const std::vector<ModuleKey> default_chain = {Gate, Comp,   Octave, Envelope, Drive,  Preamp,
                                              Eq,   Chorus, Cab,    Delay,    Reverb, Limiter};

TEST(RackState, Default) {
    const rack::RackState state = rack::default_rack_state();
    EXPECT_EQ(keys(state.chain), default_chain);
    for (const auto& descriptor : rack::rack_modules()) {
        const auto& module = state.module(descriptor.key);
        EXPECT_EQ(module.enabled, descriptor.enabled_by_default) << descriptor.id;
        // The loop runs over every slot, not just the declared ones: Gate has three controls, so
        // its values from index 3 on must be 0. Leftovers there would make two equal racks compare
        // unequal.
        for (std::size_t i = 0; i < rack::max_module_controls; ++i)
            EXPECT_EQ(module.values[i],
                      i < descriptor.controls.size() ? descriptor.controls[i].default_value : 0.0f);
    }
    EXPECT_EQ(state.master.level_db, 0.0f);
    EXPECT_TRUE(state.master.limiter);
    EXPECT_EQ(state.master.guard, fx::PeakGuardSettings{});

    // The default state must already satisfy the repair rules; otherwise repairing an untouched
    // rack would change it.
    rack::RackState sanitized = state;
    rack::sanitize_rack_state(sanitized);
    EXPECT_EQ(sanitized, state);
}

TEST(RackState, SetNormalisesAndRefusesUndeclaredControls) {
    rack::RackState state = rack::default_rack_state();
    const rack::RackState before = state;
    EXPECT_FALSE(state.set(Comp, "gain", 1.0f));
    EXPECT_EQ(state, before);
    EXPECT_TRUE(state.set(Comp, "ratio", 25.0f));
    EXPECT_EQ(state.module(Comp).values[1], 10.0f);
    // Choices are stored as a float index. 1.6 rounds to 2, which Drive's four options allow,
    // while Gate below has only indices 0 and 1.
    EXPECT_TRUE(state.set(Drive, "mode", 1.6f));
    EXPECT_EQ(state.module(Drive).values[3], 2.0f);
    EXPECT_TRUE(state.set(Gate, "mode", 1.6f)); // two options: the last index
    EXPECT_EQ(state.module(Gate).values[2], 1.0f);
    EXPECT_FALSE(state.module(Drive).enabled); // set leaves the flag alone
}

TEST(RackState, InsertPlacesEachKind) {
    struct Case {
        ModuleKey key;
        std::vector<ModuleKey> chain;
    };
    // The place depends on the module: Expander follows Gate, DynamicEq follows Eq, and
    // AcousticRoom and StereoImage land between Reverb and Limiter, so Limiter stays last.
    const Case cases[] = {
        {StereoImage,
         {Gate, Comp, Octave, Envelope, Drive, Preamp, Eq, Chorus, Cab, Delay, Reverb, StereoImage,
          Limiter}},
        {DynamicEq,
         {Gate, Comp, Octave, Envelope, Drive, Preamp, Eq, DynamicEq, Chorus, Cab, Delay, Reverb,
          Limiter}},
        {AcousticRoom,
         {Gate, Comp, Octave, Envelope, Drive, Preamp, Eq, Chorus, Cab, Delay, Reverb, AcousticRoom,
          Limiter}},
        {Expander,
         {Gate, Expander, Comp, Octave, Envelope, Drive, Preamp, Eq, Chorus, Cab, Delay, Reverb,
          Limiter}},
    };
    for (const Case& c : cases) {
        rack::RackState state = rack::default_rack_state();
        EXPECT_TRUE(rack::insert_rack_module(state, c.key));
        EXPECT_EQ(keys(state.chain), c.chain) << static_cast<int>(c.key);
        EXPECT_TRUE(state.module(c.key).enabled);
    }
}

TEST(RackState, InsertEdgeCases) {
    // The result tells whether the chain changed, not whether the state did: Drive starts switched
    // off, and the call returns false although it turns Drive on.
    rack::RackState state = rack::default_rack_state();
    // Already chained: only switched on.
    EXPECT_FALSE(rack::insert_rack_module(state, Drive));
    EXPECT_TRUE(state.module(Drive).enabled);
    EXPECT_EQ(keys(state.chain), default_chain);

    // A missing anchor leaves the module last.
    rack::RackState no_gate = rack::default_rack_state();
    const std::vector<ModuleKey> without_gate = {Comp, Eq, Cab};
    no_gate.chain = rack::chain_from_keys(without_gate);
    EXPECT_TRUE(rack::insert_rack_module(no_gate, Expander));
    EXPECT_EQ(keys(no_gate.chain), (std::vector<ModuleKey>{Comp, Eq, Cab, Expander}));

    // A chain of 16 entries that lacks the key (before sanitising, a repeat can fill it)
    // changes nothing, and the module stays off.
    rack::RackState full = rack::default_rack_state();
    // Keys 0 to 14 are every module but StereoImage, which is 15. The repeated Gate then takes the
    // last slot, so the chain is full while one module is still absent.
    for (std::size_t i = 0; i < 15; ++i)
        full.chain.keys[i] = static_cast<ModuleKey>(i);
    full.chain.keys[15] = Gate;
    full.chain.length = 16;
    const rack::RackState unchanged = full;
    EXPECT_FALSE(rack::insert_rack_module(full, StereoImage));
    EXPECT_EQ(full, unchanged);
    EXPECT_FALSE(full.module(StereoImage).enabled);

    // One slot free: the sixteenth key goes in.
    full.chain.length = 15;
    EXPECT_TRUE(rack::insert_rack_module(full, StereoImage));
    EXPECT_EQ(full.chain.length, 16);
}

TEST(RackState, MoveChainEntry) {
    // The target index counts places after the entry has been taken out. Moving Gate to 2 leaves
    // Comp, Eq, Cab, and inserting at 2 gives Comp, Eq, Gate, Cab.
    rack::RackChain chain = rack::chain_from_keys(std::vector<ModuleKey>{Gate, Comp, Eq, Cab});
    EXPECT_FALSE(rack::move_chain_entry(chain, Reverb, 0)); // absent
    EXPECT_FALSE(rack::move_chain_entry(chain, Eq, 2));     // already there
    EXPECT_TRUE(rack::move_chain_entry(chain, Gate, 2));
    EXPECT_EQ(keys(chain), (std::vector<ModuleKey>{Comp, Eq, Gate, Cab}));
    EXPECT_TRUE(rack::move_chain_entry(chain, Cab, 0));
    EXPECT_EQ(keys(chain), (std::vector<ModuleKey>{Cab, Comp, Eq, Gate}));
    EXPECT_TRUE(rack::move_chain_entry(chain, Comp, 99)); // past the end: last place
    EXPECT_EQ(keys(chain), (std::vector<ModuleKey>{Cab, Eq, Gate, Comp}));
    // 99 is limited to the last place, where Comp already stands, so repeating the same move
    // reports no change.
    EXPECT_FALSE(rack::move_chain_entry(chain, Comp, 99));
}

TEST(RackState, ChainFromKeysKeepsFirstSixteenDistinct) {
    EXPECT_EQ(keys(rack::chain_from_keys(std::vector<ModuleKey>{Eq, Comp, Eq, Gate})),
              (std::vector<ModuleKey>{Eq, Comp, Gate}));
    std::vector<ModuleKey> twenty;
    for (int i = 15; i >= 0; --i)
        twenty.push_back(static_cast<ModuleKey>(i));
    // The list now begins 15, 14, 13, 1, 0, 1, 15, 12. Cutting it to sixteen entries before
    // dropping repeats would end at key 4 and lose Eq (3) and Drive (2), so repeats must not use
    // up places.
    twenty.insert(twenty.begin() + 3, {Comp, Gate, Comp, StereoImage});
    ASSERT_EQ(twenty.size(), 20u);
    std::vector<ModuleKey> expected;
    for (const ModuleKey key : twenty)
        if (std::ranges::count(expected, key) == 0)
            expected.push_back(key);
    EXPECT_EQ(keys(rack::chain_from_keys(twenty)), expected);
    EXPECT_EQ(expected.size(), 16u);

    rack::RackChain chain;
    // Only four keys are given; the other slots are zero, which is Gate. With the length limited
    // to sixteen those slots count too, and they collapse into the single Gate at the end.
    chain.keys = {Eq, Eq, Comp, Eq};
    chain.length = 200; // only sixteen count, duplicates dropped
    rack::dedupe_chain(chain);
    EXPECT_EQ(keys(chain), (std::vector<ModuleKey>{Eq, Comp, Gate}));
}

TEST(RackState, SanitizeRepairsMasterGuardAndValues) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float level;
        float expected;
    };
    // Levels are held between -24 and 12 dB. NaN has no nearest bound, so it becomes 0, and -3.5
    // shows that a value in range is left alone.
    for (const Case c : {Case{30, 12}, Case{-30, -24}, Case{nan, 0}, Case{-3.5f, -3.5f}}) {
        rack::RackState state = rack::default_rack_state();
        state.master.level_db = c.level;
        rack::sanitize_rack_state(state);
        EXPECT_EQ(state.master.level_db, c.expected);
    }
    // Mixes broken values with unusual but valid ones: the ceiling and the ratio are pulled to
    // their bounds, while the guard mode, the disabled limiter and the enabled Drive must survive.
    rack::RackState state = rack::default_rack_state();
    state.master.guard.ceiling_db = -30;
    state.master.guard.mode = fx::PeakGuardMode::true_peak;
    state.master.limiter = false;
    state.module(Comp).values[1] = 1e9f;
    state.module(Drive).enabled = true;
    rack::sanitize_rack_state(state);
    EXPECT_EQ(state.master.guard.ceiling_db, -18.0f);
    EXPECT_EQ(state.master.guard.mode, fx::PeakGuardMode::true_peak);
    EXPECT_FALSE(state.master.limiter);
    EXPECT_EQ(state.module(Comp).values[1], 10.0f);
    EXPECT_TRUE(state.module(Drive).enabled);

    rack::RackState nan_guard = rack::default_rack_state();
    // Comparisons with NaN are false, so a plain clamp could let it through; the ceiling must come
    // back as a finite value instead of either bound.
    nan_guard.master.guard.ceiling_db = nan;
    rack::sanitize_rack_state(nan_guard);
    EXPECT_EQ(nan_guard.master.guard.ceiling_db, -0.445528f);
}

} // namespace
