#pragma once
// Creating a hosted plug-in's VST3 objects from a loaded module: the component with its audio
// processor, and the edit controller (the component itself, or a separate object connected to
// it and given the component's state).

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "vst3/vst.hpp"
#include "vst3_host/bundle/module.hpp"
#include "vst3_host/com/application.hpp"
#include "vst3_host/com/handler.hpp"
#include "vst3_host/com/ptr.hpp"
#include "vst3_host/error.hpp"
#include "vst3_host/model/descriptor.hpp"

namespace vst3_host {

struct CreatedComponent {
    ComPtr<vst3::IComponent> component;
    ComPtr<vst3::IAudioProcessor> processor; // of the same object
    ComPtr<HostApplication> host;
};

struct CreatedController {
    ComPtr<vst3::IEditController> controller; // empty: hosted without a controller
    bool separate = false;                    // an object of its own rather than the component
    bool connected = false;                   // the connection points were connected both ways
};

/// The host application, the class created as IComponent and initialized with it (kResultOk
/// and kNotImplemented accepted), and its IAudioProcessor. Nothing stays alive on failure.
[[nodiscard]] std::expected<CreatedComponent, HostError>
create_component(const SharedModule& module, const ClassUid& class_id, std::string_view host_name);

/// Finds or creates the edit controller. Never fails: a plug-in without a usable controller is
/// hosted without one.
[[nodiscard]] CreatedController create_controller(const SharedModule& module,
                                                  const ComPtr<vst3::IComponent>& component,
                                                  const ComPtr<HostApplication>& host,
                                                  const ComPtr<ComponentHandler>& handler);

/// IPluginBase::terminate on the component when it answers IPluginBase.
void terminate_component(const ComPtr<vst3::IComponent>& component);

/// An insert slot's view of the loaded modules: a bundle's module is loaded once while anything
/// still uses it. Entries are weak, so the registry never keeps a module loaded; a module it
/// loads has its library pinned, so a plug-in's code stays mapped after its last instance.
class ModuleRegistry {
public:
    /// Live entries (dead ones are only pruned at the next insertion).
    [[nodiscard]] std::size_t live_modules() const;
    [[nodiscard]] std::size_t entries() const;

private:
    friend std::expected<SharedModulePtr, HostError>
    shared_module_for_bundle(ModuleRegistry& registry, const std::filesystem::path& bundle_path);

    mutable std::mutex lock_;
    std::unordered_map<std::string, std::weak_ptr<SharedModule>> modules_;
};

/// The bundle's module: the live one this registry handed out before, else a newly loaded one
/// (loaded outside the lock; of two concurrent loads the first registered wins).
[[nodiscard]] std::expected<SharedModulePtr, HostError>
shared_module_for_bundle(ModuleRegistry& registry, const std::filesystem::path& bundle_path);

} // namespace vst3_host
