/*
 * Takes a shared plug-in's setup and states out as a recipe, and builds a new instance from such a
 * recipe at a block size and sample rate chosen by the caller.
 */
#include "vst3_host/runtime/recipe.hpp"

#include <utility>

namespace vst3_host {

std::expected<ExportRecipe, HostError> capture_plugin_recipe(const SharedPlugin& shared) {
    auto described = describe_hosted_plugin(shared);
    if (!described)
        return std::unexpected(std::move(described.error()));
    return ExportRecipe{std::move(described->first), std::move(described->second)};
}

std::expected<HostedPlugin, HostError>
instantiate_from_recipe(ExportRecipe recipe, std::uint64_t max_block, double sample_rate) {
    const SharedModulePtr module = recipe.setup.module;
    const ProcessingRequest request{sample_rate, max_block, true};
    // The states are moved out here, but the setup is not, so its MIDI mapping can still be read
    // below.
    auto plugin = instantiate_plugin(module, recipe.setup.descriptor, recipe.setup.host_name,
                                     recipe.setup.selections, request, std::move(recipe.states));
    if (!plugin)
        return plugin;
    // The mapping is prepared on the new instance, so it has to follow a successful instantiation.
    if (recipe.setup.midi_mapping) {
        // A failed mapping drops the new instance, which tears it down the usual way.
        if (auto mapped = prepare_midi_mapping(*plugin, *recipe.setup.midi_mapping); !mapped)
            return std::unexpected(std::move(mapped.error()));
    }
    return plugin;
}

} // namespace vst3_host
