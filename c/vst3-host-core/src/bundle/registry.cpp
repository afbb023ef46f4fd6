/*
 * Creates the component and edit controller of a loaded VST3 module, and shares loaded modules
 * between callers. create_component comes first, because create_controller works on the component
 * and host it returned. The registry maps a module key to a weak reference, so it does not keep a
 * module loaded by itself. shared_module_for_bundle hands out the live module for a bundle or
 * loads one, and registry.lock_ guards the map but is not held during the load.
 */
#include "vst3_host/bundle/registry.hpp"

#include <algorithm>
#include <vector>

#include "vst3_host/bundle/layout.hpp"
#include "vst3_host/com/stream.hpp"

namespace vst3_host {

// Yields a component that has been initialized where it offers IPluginBase, together with its
// audio processor and the host object it was given. Any failure returns an error and leaves the
// caller nothing to release.
std::expected<CreatedComponent, HostError>
create_component(const SharedModule& module, const ClassUid& class_id, std::string_view host_name) {
    vst3::IPluginFactory* factory = module.factory();
    if (factory == nullptr) // a live module always has its factory
        return std::unexpected(HostError{host_error::MissingFactory{module.path().string()}});
    ComPtr<HostApplication> host = new_host_application(host_name);
    if (!host)
        return std::unexpected(abi_call_failed("createInstance(IComponent)", vst3::kOutOfMemory));

    void* raw = nullptr;
    const vst3::tresult created = factory->createInstance(
        reinterpret_cast<const char*>(class_id.data()), vst3::IComponent::iid.data(), &raw);
    if (created != vst3::kResultOk || raw == nullptr) {
        // A plug-in that answered an error and still handed out an object gets it back.
        if (raw != nullptr)
            static_cast<vst3::IComponent*>(raw)->release();
        return std::unexpected(abi_call_failed("createInstance(IComponent)", created));
    }
    // createInstance hands over a reference that already belongs to the caller, so it is adopted
    // without another addRef.
    auto component = ComPtr<vst3::IComponent>::adopt(static_cast<vst3::IComponent*>(raw));

    if (auto base = component.query<vst3::IPluginBase>()) {
        // HostApplication implements more than one interface and each has its own FUnknown base;
        // the cast through IHostApplication picks one of them.
        const vst3::tresult initialized = base->initialize(
            static_cast<vst3::FUnknown*>(static_cast<vst3::IHostApplication*>(host.get())));
        base.reset();
        // kNotImplemented is accepted as success, so a component without initialization of its own
        // can still be used.
        if (initialized != vst3::kResultOk && initialized != vst3::kNotImplemented)
            return std::unexpected(abi_call_failed("IPluginBase::initialize", initialized));
    }
    // From here on the component is initialized, so giving up must call terminate before the last
    // reference goes. The query yields no result code, hence the -1 in the error.
    auto processor = component.query<vst3::IAudioProcessor>();
    if (!processor) {
        terminate_component(component);
        return std::unexpected(abi_call_failed("query IAudioProcessor", -1));
    }
    return CreatedComponent{std::move(component), std::move(processor), std::move(host)};
}

// An empty result means that no controller could be obtained. The first flag in the result tells a
// separately created controller from a component that is its own controller, the second whether
// the two were connected.
CreatedController create_controller(const SharedModule& module,
                                    const ComPtr<vst3::IComponent>& component,
                                    const ComPtr<HostApplication>& host,
                                    const ComPtr<ComponentHandler>& handler) {
    // A component that is its own controller was initialized by create_component and shares its
    // own state, so it only needs the handler.
    if (auto single = component.query<vst3::IEditController>()) {
        single->setComponentHandler(handler.get());
        return CreatedController{std::move(single), false, false};
    }
    char class_id[16] = {};
    if (component->getControllerClassId(class_id) != vst3::kResultOk)
        return {};
    vst3::IPluginFactory* factory = module.factory();
    if (factory == nullptr)
        return {};
    void* raw = nullptr;
    const vst3::tresult created =
        factory->createInstance(class_id, vst3::IEditController::iid.data(), &raw);
    if (created != vst3::kResultOk || raw == nullptr) {
        if (raw != nullptr)
            static_cast<vst3::IEditController*>(raw)->release();
        return {};
    }
    auto controller =
        ComPtr<vst3::IEditController>::adopt(static_cast<vst3::IEditController*>(raw));

    if (auto base = controller.query<vst3::IPluginBase>())
        base->initialize(
            static_cast<vst3::FUnknown*>(static_cast<vst3::IHostApplication*>(host.get())));
    controller->setComponentHandler(handler.get());

    bool connected = false;
    {
        // The connection points are queried from both sides, and the pair is linked in both
        // directions only when both exist. The block drops these extra references before the state
        // transfer.
        const auto component_point = component.query<vst3::IConnectionPoint>();
        const auto controller_point = controller.query<vst3::IConnectionPoint>();
        if (component_point && controller_point) {
            component_point->connect(controller_point.get());
            controller_point->connect(component_point.get());
            connected = true;
        }
    }

    // The controller starts from the component's current state.
    if (ComPtr<MemoryStream> out = new_memory_stream()) {
        // The state passes through a byte copy into a second stream, so the controller does not
        // read from the stream the component wrote to. If a step fails the transfer is skipped and
        // the controller is still returned.
        if (component->getState(out.get()) == vst3::kResultOk) {
            const std::vector<std::uint8_t> bytes = out->contents();
            if (ComPtr<MemoryStream> in = memory_stream_from_bytes(bytes))
                controller->setComponentState(in.get());
        }
    }
    return CreatedController{std::move(controller), true, connected};
}

void terminate_component(const ComPtr<vst3::IComponent>& component) {
    if (auto base = component.query<vst3::IPluginBase>())
        base->terminate();
}

// Counts only modules that somebody still holds. After two loads and one release this gives 1,
// while entries() gives 2 until a later registration sweeps out the expired entry.
std::size_t ModuleRegistry::live_modules() const {
    const std::lock_guard guard(lock_);
    return static_cast<std::size_t>(
        std::count_if(modules_.begin(), modules_.end(),
                      [](const auto& entry) { return !entry.second.expired(); }));
}

std::size_t ModuleRegistry::entries() const {
    const std::lock_guard guard(lock_);
    return modules_.size();
}

std::expected<SharedModulePtr, HostError>
shared_module_for_bundle(ModuleRegistry& registry, const std::filesystem::path& bundle_path) {
    const auto module_path = resolve_bundle_module(bundle_path);
    if (!module_path)
        return std::unexpected(module_path.error());
    const std::string key = module_key(*module_path).string();
    {
        const std::lock_guard guard(registry.lock_);
        // An entry may outlive its module; then lock() yields null and the code goes on to load
        // the module again.
        if (const auto found = registry.modules_.find(key); found != registry.modules_.end())
            if (auto live = found->second.lock())
                return live;
    }
    auto loaded = open_bundle_module(bundle_path);
    if (!loaded)
        return std::unexpected(loaded.error());
    // Done before registration, so no other caller can get the module from the registry unpinned.
    pin_module_library(**loaded);
    SharedModulePtr module = std::move(*loaded);
    SharedModulePtr registered; // a concurrent load's module, registered meanwhile
    {
        const std::lock_guard guard(registry.lock_);
        // The map is searched again because the lock was released for the load. If two threads
        // both miss and both load, the first to get here registers its module and the second
        // returns that one.
        if (const auto found = registry.modules_.find(key); found != registry.modules_.end())
            registered = found->second.lock();
        if (!registered) {
            // Expired entries are swept only here, which keeps the map from growing with every
            // bundle ever opened.
            std::erase_if(registry.modules_,
                          [](const auto& entry) { return entry.second.expired(); });
            try {
                registry.modules_[key] = module;
            } catch (...) {
                // Not registered: the caller still gets its module.
            }
        }
    }
    // Our own module, when it lost, is dropped here, outside the lock.
    return registered ? registered : module;
}

} // namespace vst3_host
