#pragma once
// The fuzz targets' side of the hosted plug-in (hosted_plugin.hpp): its module loaded through
// the host's own loader once for the process, its Script installed, and instances made the way
// the insert makes them.

#include <dlfcn.h>

#include <expected>
#include <string>

#include "check.hpp"
#include "hosted_plugin.hpp"
#include "vst3_host/runtime/instance.hpp"

namespace fuzz {

/// Kept for the whole process, as a host keeps a module its instances come from.
inline const vst3_host::SharedModulePtr& hosted_module() {
    static const auto* module = [] {
        auto loaded = vst3_host::load_vst3_module(HOSTED_PLUGIN_MODULE);
        check(loaded.has_value(), "the hosted plug-in's module loads");
        return new vst3_host::SharedModulePtr(std::move(*loaded));
    }();
    return *module;
}

/// While alive, the module's plug-ins follow `script`.
class ScriptInUse {
public:
    explicit ScriptInUse(hosted_plugin::Script& script) : slot_(slot()) { *slot_ = &script; }
    ~ScriptInUse() { *slot_ = nullptr; }
    ScriptInUse(const ScriptInUse&) = delete;
    ScriptInUse& operator=(const ScriptInUse&) = delete;

private:
    static hosted_plugin::Script** slot() {
        void* symbol = dlsym(hosted_module()->handle(), hosted_plugin::script_symbol);
        check(symbol != nullptr, "the hosted plug-in exports its script");
        return static_cast<hosted_plugin::Script**>(symbol);
    }
    hosted_plugin::Script** slot_;
};

inline std::expected<vst3_host::HostedPlugin, vst3_host::HostError>
instantiate_hosted(const vst3_host::InstanceSelections& selections,
                   const vst3_host::ProcessingRequest& request) {
    vst3_host::PluginDescriptor descriptor;
    descriptor.uid = std::string(hosted_plugin::class_uid);
    descriptor.name = "Hosted";
    descriptor.category = "Audio Module Class";
    descriptor.module_path = hosted_module()->path();
    return vst3_host::instantiate_plugin(hosted_module(), descriptor, "Ostinel", selections,
                                         request, std::nullopt);
}

} // namespace fuzz
