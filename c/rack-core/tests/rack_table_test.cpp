/*
 * Pins down the static table that describes each module and its controls, and the functions that
 * read it. A module's key is its index in the table, and a control's position in its descriptor is
 * the index of its value, so reordering either changes what stored values mean. The tests look up
 * descriptors by key or id, then pass them to the functions that normalise and read values.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "rack/bass/rack.hpp"

namespace {

using rack::ModuleKey;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

const rack::ModuleDescriptor& module(ModuleKey key) {
    return rack::module_descriptor(key);
}

// A miss is recorded as a failure without stopping the test, since gtest's fatal assertions need a
// function returning void. The empty descriptor returned then keeps the caller from dereferencing
// an empty optional.
rack::ControlDescriptor control(ModuleKey key, std::string_view id) {
    const auto found = rack::find_control(module(key), id);
    EXPECT_TRUE(found) << id;
    return found.value_or(rack::ControlDescriptor{});
}

TEST(RackTable, SixteenModulesAndTheirControls) {
    const auto modules = rack::rack_modules();
    // This has to be fatal: the loop below indexes two arrays of sixteen entries with the table's
    // size.
    ASSERT_EQ(modules.size(), 16u);
    std::size_t total = 0;
    const char* ids[] = {"gate",       "comp",     "drive",         "eq",
                         "octave",     "chorus",   "cab",           "delay",
                         "reverb",     "envelope", "preamp",        "limiter",
                         "dynamic-eq", "expander", "acoustic-room", "stereo-image"};
    const std::size_t counts[] = {3, 17, 4, 5, 18, 16, 2, 10, 9, 25, 7, 3, 13, 16, 18, 8};
    for (std::size_t k = 0; k < modules.size(); ++k) {
        EXPECT_EQ(static_cast<std::size_t>(modules[k].key), k);
        EXPECT_EQ(modules[k].id, ids[k]);
        EXPECT_EQ(modules[k].controls.size(), counts[k]) << ids[k];
        EXPECT_LE(modules[k].controls.size(), rack::max_module_controls);
        EXPECT_EQ(modules[k].accent.size(), 7u);
        total += modules[k].controls.size();
    }
    EXPECT_EQ(total, 174u);
    const ModuleKey on_by_default[] = {ModuleKey::Comp, ModuleKey::Eq, ModuleKey::Cab,
                                       ModuleKey::Preamp};
    // Checks both directions: a listed module must start on, and one that isn't listed must start
    // off.
    for (const auto& m : modules)
        EXPECT_EQ(m.enabled_by_default, std::ranges::count(on_by_default, m.key) == 1) << m.id;
}

TEST(RackTable, TypographicLabelsAreKept) {
    // The labels use the minus sign U+2212 and, below, the multiplication sign U+00D7. An ASCII
    // hyphen or the letter x would look similar but fail.
    EXPECT_EQ(control(ModuleKey::Octave, "down_one").label, "\u22121 Oct");
    EXPECT_EQ(control(ModuleKey::Octave, "down_two").label, "\u22122 Oct");
    const auto cab = std::get<rack::ChoiceControl>(control(ModuleKey::Cab, "voicing").kind);
    ASSERT_EQ(cab.options.size(), 5u);
    EXPECT_EQ(cab.options[2], "Vintage 4\u00d710");
}

TEST(RackTable, LookupsCompareBytes) {
    EXPECT_FALSE(rack::find_rack_module("Comp"));
    EXPECT_FALSE(rack::find_rack_module("comp "));
    EXPECT_FALSE(rack::find_rack_module(""));
    // Fatal, because the next line dereferences the result.
    ASSERT_TRUE(rack::find_rack_module("comp"));
    EXPECT_EQ(rack::find_rack_module("comp")->key, ModuleKey::Comp);
    EXPECT_EQ(rack::find_rack_module("stereo-image")->key, ModuleKey::StereoImage);
    EXPECT_EQ(rack::find_control_index(module(ModuleKey::Comp), "ratio"), 1u);
    EXPECT_FALSE(rack::find_control_index(module(ModuleKey::Comp), "gain"));
    EXPECT_FALSE(rack::find_control(module(ModuleKey::Comp), "Ratio"));
}

TEST(RackTable, NormalizeControlValue) {
    struct Case {
        ModuleKey key;
        const char* id;
        float given;
        float expected;
    };
    // Choices are rounded first and limited to their options afterwards; continuous values are
    // limited to their range. Anything not finite takes the control's default rather than a bound,
    // so an infinite ratio gives 3.5 while 25 gives 10.
    const Case cases[] = {
        {ModuleKey::Drive, "mode", 2.5f, 3.0f}, // halves round away from zero
        {ModuleKey::Drive, "mode", 2.4999f, 2.0f},
        {ModuleKey::Drive, "mode", -0.6f, 0.0f},  // rounds to -1, raised to 0
        {ModuleKey::Drive, "mode", 7.0f, 3.0f},   // four options: at most 3
        {ModuleKey::Chorus, "voices", nan, 2.0f}, // the default index
        {ModuleKey::Chorus, "voices", -inf, 2.0f},
        {ModuleKey::Comp, "ratio", 25.0f, 10.0f},
        {ModuleKey::Comp, "ratio", nan, 3.5f},
        {ModuleKey::Comp, "ratio", inf, 3.5f},
        {ModuleKey::Eq, "hpf", 10.0f, 24.0f},
        {ModuleKey::Eq, "low", -15.0f, -15.0f},
        {ModuleKey::Delay, "offset", -101.0f, -100.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rack::normalize_control_value(control(c.key, c.id), c.given), c.expected)
            << c.id << " " << c.given;
    // With no options there is no last index, and an unsigned size minus one would wrap around;
    // the result must be 0.
    const rack::ControlDescriptor empty_choice{.kind = rack::ChoiceControl{}};
    EXPECT_EQ(rack::normalize_control_value(empty_choice, 5.0f), 0.0f);
}

TEST(RackTable, NormalizeModuleValuesLeavesUndeclaredPositions) {
    rack::ModuleValues values{};
    // The huge value makes each touched slot visible. Gate's three controls drop to their maxima,
    // and slots from index 3 on keep 1e9, so callers must clear unused slots themselves.
    values.fill(1e9f);
    rack::normalize_module_values(values, module(ModuleKey::Gate));
    EXPECT_EQ(values[0], -20.0f);
    EXPECT_EQ(values[1], 600.0f);
    EXPECT_EQ(values[2], 1.0f);
    EXPECT_EQ(values[3], 1e9f);
    EXPECT_EQ(values[24], 1e9f);
}

TEST(RackTable, ReadControlHonoursOffAtDefault) {
    const auto& comp = module(ModuleKey::Comp);
    rack::ModuleValues values{};
    // For a control flagged as off at its default, exactly 20 reads as 0, while 20.5 reads as
    // itself. The stored value is not changed, so code that needs the setting rather than its
    // effect must look at the slot.
    values[6] = 20.0f; // key_hp at its default: the key filter is off
    EXPECT_EQ(rack::read_control(values, comp, "key_hp"), 0.0f);
    values[6] = 20.5f;
    EXPECT_EQ(rack::read_control(values, comp, "key_hp"), 20.5f);
    values[1] = 3.5f; // ratio has no off flag: its default reads as itself
    EXPECT_EQ(rack::read_control(values, comp, "ratio"), 3.5f);
    // An id the module doesn't declare reads as 0, the same result as a control that is off, so
    // the two can't be told apart here.
    EXPECT_EQ(rack::read_control(values, comp, "gain"), 0.0f);

    const auto& image = module(ModuleKey::StereoImage);
    rack::ModuleValues image_values{};
    EXPECT_EQ(rack::read_control(image_values, image, "bass_freq"), 0.0f);
    image_values[1] = 161.0f;
    EXPECT_EQ(rack::read_control(image_values, image, "bass_freq"), 161.0f);
}

} // namespace
