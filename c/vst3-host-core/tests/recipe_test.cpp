/*
 * Checks how hosted instances share a loaded module and how a live instance is rebuilt for offline
 * export. The registry tests hold and drop the returned pointers in a fixed order while a CallLog
 * counts module entries and exits. The recipe tests capture a live shared instance, instantiate an
 * offline one from the recipe, and compare the two by module, by rendered samples or by MIDI
 * assignments.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "vst3_host/bundle/registry.hpp"
#include "vst3_host/runtime/recipe.hpp"
#include "vst3_host/runtime/render.hpp"

namespace {

using namespace vst3_host;
using vst3_test::CallLog;

TEST(ModuleRegistryView, OneModulePerFileWhileItIsInUse) {
    CallLog log;
    ModuleRegistry registry;
    auto first = shared_module_for_bundle(registry, vst3_test::bundle("registry_effect"));
    ASSERT_TRUE(first) << first.error().message();
    auto again = shared_module_for_bundle(registry, vst3_test::bundle("registry_effect"));
    ASSERT_TRUE(again);
    EXPECT_EQ(*first, *again);

    // The same bundle through a symbolic link is the same entry.
    vst3_test::TempDir dir;
    const auto link = dir.path() / "linked.vst3";
    std::filesystem::create_directory_symlink(vst3_test::bundle("registry_effect"), link);
    auto linked = shared_module_for_bundle(registry, link);
    ASSERT_TRUE(linked) << linked.error().message();
    EXPECT_EQ(*linked, *first);
    // Three requests by two paths have led to one entry and a single ModuleEntry call.
    EXPECT_EQ(registry.entries(), 1u);
    EXPECT_EQ(log.count("ModuleEntry"), 1u);

    // Dropped everywhere: the next request loads again, and inserting another module prunes the
    // dead entry.
    first->reset();
    again->reset();
    linked->reset();
    // The registry does not keep a module alive: once the three pointers are reset it has exited.
    EXPECT_EQ(registry.live_modules(), 0u);
    EXPECT_EQ(log.count("ModuleExit"), 1u);
    auto other = shared_module_for_bundle(registry, vst3_test::bundle("registry_other"));
    ASSERT_TRUE(other);
    EXPECT_EQ(registry.entries(), 1u);
    auto reloaded = shared_module_for_bundle(registry, vst3_test::bundle("registry_effect"));
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(log.count("ModuleEntry"), 3u); // the first module twice, the other once
    // `other` still holds its module, so this insertion prunes nothing and both entries stay.
    EXPECT_EQ(registry.entries(), 2u);
}

TEST(ModuleRegistryView, FailuresAreReturnedAndNothingIsKept) {
    ModuleRegistry registry;
    vst3_test::TempDir dir;
    const auto missing = shared_module_for_bundle(registry, dir.path() / "none.vst3");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(),
              "VST3 bundle not found at " + (dir.path() / "none.vst3").string());
    const auto refused = shared_module_for_bundle(registry, vst3_test::bundle("entry_false"));
    ASSERT_FALSE(refused);
    // One check after both failures: neither the absent path nor the refused bundle may leave an
    // entry behind.
    EXPECT_EQ(registry.entries(), 0u);
}

TEST(ExportRecipeInstance, RendersTheSameSamplesOffline) {
    auto live = vst3_test::share("hosted");
    auto recipe = capture_plugin_recipe(live);
    ASSERT_TRUE(recipe) << recipe.error().message();
    EXPECT_FALSE(recipe->setup.midi_mapping);
    // The recipe is moved from here, so everything checked on it has to come before.
    auto offline = instantiate_from_recipe(std::move(*recipe), 512, 48000);
    ASSERT_TRUE(offline) << offline.error().message();
    EXPECT_TRUE(offline->offline());
    EXPECT_FALSE(offline->midi_mapping());
    EXPECT_EQ(offline->module(), live.locked().plugin.module()); // only the module is shared
    auto exported = share_hosted_plugin(std::move(*offline)).value();

    std::vector<float> left(300), right(300);
    for (std::size_t i = 0; i < left.size(); ++i) {
        // A rising ramp against its negation makes swapped or mixed channels visible.
        left[i] = static_cast<float>(i) / 300.0f;
        right[i] = -left[i];
    }
    // Rendering overwrites its buffers, so the live instance gets copies of the same input.
    auto live_left = left, live_right = right;
    ASSERT_TRUE(render_plugin_block(live, live_left, live_right, {}, {}, {}));
    ASSERT_TRUE(render_plugin_block_blocking(exported, left, right, {}));
    EXPECT_EQ(left, live_left);
    EXPECT_EQ(right, live_right);
    // An absolute value, about 0.498, so two equally wrong or silent renders cannot pass by
    // matching each other.
    EXPECT_EQ(left[299], 0.5f * 299.0f / 300.0f);
}

TEST(ExportRecipeInstance, CarriesTheMidiMapping) {
    InstanceSelections selections;
    selections.event_inputs = std::vector<std::uint32_t>{0};
    auto plugin = vst3_test::instantiate("hosted_midi", {48000, 512, false}, selections).value();
    // The mapping has to be prepared before the capture, which takes it from the live instance.
    ASSERT_TRUE(prepare_midi_mapping(plugin, {{0}, 16}));
    auto live = share_hosted_plugin(std::move(plugin)).value();
    auto recipe = capture_plugin_recipe(live);
    ASSERT_TRUE(recipe) << recipe.error().message();
    ASSERT_TRUE(recipe->setup.midi_mapping);
    auto offline = instantiate_from_recipe(std::move(*recipe), 512, 44100);
    ASSERT_TRUE(offline) << offline.error().message();
    ASSERT_TRUE(offline->midi_mapping());
    // Both assignments survive although the offline rate is 44100 instead of 48000.
    EXPECT_EQ(offline->midi_mapping()->assignments().size(), 2u);
}

} // namespace
