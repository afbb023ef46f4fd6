#pragma once
// What the WAV export needs to build its own instance of a hosted plug-in: an identical,
// independent instance rendering offline, sharing only the loaded module with the live one.

#include <cstdint>
#include <expected>

#include "vst3_host/com/state.hpp"
#include "vst3_host/error.hpp"
#include "vst3_host/runtime/instance.hpp"

namespace vst3_host {

struct ExportRecipe {
    PluginSetup setup;  // descriptor, module, host name, selections, MIDI mapping configuration
    PluginState states; // component and (separate controller) controller state
};

/// Waits for the lock and captures the instance's setup and current states.
[[nodiscard]] std::expected<ExportRecipe, HostError>
capture_plugin_recipe(const SharedPlugin& shared);

/// A fresh instance from the recipe in offline processing mode, its MIDI mapping prepared when
/// the recipe has one; an instance whose mapping fails is torn down before the error returns.
[[nodiscard]] std::expected<HostedPlugin, HostError>
instantiate_from_recipe(ExportRecipe recipe, std::uint64_t max_block, double sample_rate);

} // namespace vst3_host
