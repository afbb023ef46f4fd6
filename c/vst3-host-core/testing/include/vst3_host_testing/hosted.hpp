/*
 * Takes a test from a bundle name to a running instance: a descriptor is built, the module loaded,
 * and both go to the host's own instantiation with optional saved state. instantiate returns
 * failures for a test to examine, while share expects success.
 */
#pragma once
// Hosted instances of the test bundles, made the way the insert makes them.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "vst3_host/runtime/instance.hpp"
#include "vst3_host_testing/test_bundles.hpp"

namespace vst3_host_testing {

// Every descriptor made here carries this one uid, whichever bundle is named.
inline constexpr std::string_view test_class_uid = "0a1b2c3d4e5f60718293a4b5c6d7e8f9";

inline vst3_host::PluginDescriptor descriptor_of(std::string_view bundle_name) {
    vst3_host::PluginDescriptor d;
    d.uid = std::string(test_class_uid);
    d.name = std::string(bundle_name);
    d.category = "Audio Module Class";
    d.bundle_path = bundle(bundle_name);
    d.module_path = module_of(bundle_name);
    return d;
}

inline std::expected<vst3_host::HostedPlugin, vst3_host::HostError>
instantiate(std::string_view bundle_name, const vst3_host::ProcessingRequest& request = {},
            const vst3_host::InstanceSelections& selections = {},
            const std::optional<vst3_host::StatePayload>& saved = std::nullopt) {
    auto module = vst3_host::load_vst3_module(module_of(bundle_name));
    if (!module)
        return std::unexpected(module.error());
    return vst3_host::instantiate_with_state(*module, descriptor_of(bundle_name), "Ostinel",
                                             selections, request, saved);
}

// An error from instantiate makes value() throw std::bad_expected_access, so tests of failing
// bundles should call instantiate directly.
inline vst3_host::SharedPlugin share(std::string_view bundle_name,
                                     const vst3_host::ProcessingRequest& request = {}) {
    return vst3_host::share_hosted_plugin(instantiate(bundle_name, request).value()).value();
}

} // namespace vst3_host_testing
