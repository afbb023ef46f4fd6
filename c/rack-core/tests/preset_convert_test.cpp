/*
 * Converts parsed preset documents into rack states and checks the resulting values, flags and
 * chain, or the exact error text. Tests start from the valid document made by `document()`, change
 * the parts they are about and hand it to the conversion, which stops at the first fault in a
 * fixed order. Chain membership and the enabled flags are tied together: a module left out of a
 * given chain ends up switched off.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rack/bass/preset/convert.hpp"

namespace {

using enum rack::ModuleKey;
using rack::ModuleKey;

// Leaves the module map empty and the chain unset, which by itself converts to the default state,
// so a failure in a test comes from what that test added.
rack::PresetDocument document(std::uint32_t version = 1) {
    rack::PresetDocument d;
    d.schema_version = version;
    d.name = "P";
    d.master.level_db = 0.0f;
    d.master.limiter = true;
    return d;
}

std::string convert_error(rack::PresetDocument d) {
    const auto state = rack::rack_state_from_document(std::move(d));
    return state ? "ok" : state.error().message();
}

std::vector<ModuleKey> keys(const rack::RackChain& chain) {
    return {chain.active().begin(), chain.active().end()};
}

TEST(PresetConversion, RefusesUnknownNamesAndVersionsInStepOrder) {
    rack::PresetDocument version = document(2);
    // Holds a second, later fault as well, so the message shows that the version is checked before
    // the modules.
    version.modules["fuzz"] = {};
    EXPECT_EQ(convert_error(version), "rack preset schema version 2 is not supported (expected 1)");

    rack::PresetDocument module = document();
    module.modules["fuzz"] = {};
    EXPECT_EQ(convert_error(module), "unknown rack module `fuzz`");

    rack::PresetDocument control = document();
    control.modules["comp"] = {true, {{"gain", 1.0f}}};
    // An unknown chain id that must go unreported, because the controls are checked before the
    // chain.
    control.chain = std::vector<std::string>{"nope"};
    EXPECT_EQ(convert_error(control), "module `comp` declares no control `gain`");

    // Modules are met in id order: "comp" comes before "zz-module" whatever the file said.
    rack::PresetDocument order = document();
    order.modules["zz-module"] = {};
    order.modules["comp"] = {true, {{"gain", 1.0f}}};
    EXPECT_EQ(convert_error(order), "module `comp` declares no control `gain`");

    rack::PresetDocument chain = document();
    // Ids are matched with their case: `Comp` is unknown although `comp` exists.
    chain.chain = std::vector<std::string>{"eq", "Comp"};
    EXPECT_EQ(convert_error(chain), "unknown rack module `Comp`");

    const rack::RackError error{rack::RackError::UnknownControl{"comp", "gain"}};
    EXPECT_EQ(fmt::format("{}", error), "module `comp` declares no control `gain`");
}

TEST(PresetConversion, AppliesControlsFlagsChainAndMaster) {
    rack::PresetDocument d = document();
    // The oversized ratio is held to its upper limit of 10 and the attack of 10 is kept, so values
    // 1 and 2 both read 10.
    d.modules["comp"] = {true, {{"ratio", 1e9f}, {"attack", 10.0f}}};
    // The mode is a stepped control: 2.6 is rounded to 3, not cut to 2.
    d.modules["drive"] = {true, {{"mode", 2.6f}}};
    d.chain = std::vector<std::string>{"drive", "eq"};
    // Out-of-range master values are limited rather than refused: the level goes from 40 to 12 dB
    // and the ceiling from -30 up to -18 dB.
    d.master = {40.0f, false, {.ceiling_db = -30.0f, .mode = fx::PeakGuardMode::true_peak}};
    const auto state = rack::rack_state_from_document(d);
    ASSERT_TRUE(state) << state.error().message();
    EXPECT_EQ(state->module(Comp).values[1], 10.0f);
    EXPECT_EQ(state->module(Comp).values[2], 10.0f);
    EXPECT_FALSE(state->module(Comp).enabled); // enabled in the file, but not chained
    EXPECT_TRUE(state->module(Drive).enabled);
    EXPECT_EQ(state->module(Drive).values[3], 3.0f);
    EXPECT_TRUE(state->module(Eq).enabled);   // default on, chained
    EXPECT_FALSE(state->module(Cab).enabled); // default on, not chained
    EXPECT_EQ(keys(state->chain), (std::vector<ModuleKey>{Drive, Eq}));
    EXPECT_EQ(state->master.level_db, 12.0f);
    EXPECT_FALSE(state->master.limiter);
    EXPECT_EQ(state->master.guard.ceiling_db, -18.0f);
    EXPECT_EQ(state->master.guard.mode, fx::PeakGuardMode::true_peak);
}

TEST(PresetConversion, ChainEdgeCases) {
    rack::PresetDocument empty = document();
    empty.chain = std::vector<std::string>{};
    const auto off = rack::rack_state_from_document(empty);
    ASSERT_TRUE(off);
    // An empty list is a real chain of no modules and switches everything off, unlike a chain that
    // is absent.
    EXPECT_EQ(off->chain.length, 0);
    for (const auto& module : off->modules)
        EXPECT_FALSE(module.enabled);

    // No chain: the default chain and flags stay.
    const auto absent = rack::rack_state_from_document(document());
    ASSERT_TRUE(absent);
    EXPECT_EQ(*absent, rack::default_rack_state());

    // Twenty ids with repeats: the first sixteen distinct, in order; a repeat is no error.
    rack::PresetDocument twenty = document();
    std::vector<std::string> ids;
    for (const auto& m : rack::rack_modules())
        ids.emplace_back(m.id);
    std::reverse(ids.begin(), ids.end());
    // After the reversal the list opens with stereo-image and one more id, so comp lands at 2. The
    // inserted stereo-image and second comp are repeats and take no place, which puts gate at 3.
    // The later comp and gate are skipped too, leaving 20 - 4 = 16.
    ids.insert(ids.begin() + 2, {"comp", "stereo-image", "comp", "gate"});
    twenty.chain = ids;
    const auto state = rack::rack_state_from_document(twenty);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->chain.length, 16);
    EXPECT_EQ(state->chain.keys[0], StereoImage);
    EXPECT_EQ(state->chain.keys[2], Comp);
    EXPECT_EQ(state->chain.keys[3], Gate);
    EXPECT_EQ(state->chain.keys[15], Drive);
}

} // namespace
