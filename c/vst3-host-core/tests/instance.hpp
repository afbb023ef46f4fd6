/*
 * Loads a bundle, creates its first class with a matching controller, and gives the test one
 * movable object that owns them all. make fills the members in order of need, since each creation
 * call uses what the earlier steps produced, and the destructor undoes this.
 */
#pragma once
// A test plug-in instance made the way the host makes one, taken down in the host's order:
// plug-in objects first, host objects next, the module last.

#include <string_view>

#include "test_support.hpp"
#include "vst3_host/bundle/registry.hpp"

namespace vst3_test {

struct Instance {
    vst3_host::SharedModulePtr module;
    vst3_host::ComPtr<vst3_host::ComponentHandler> handler;
    vst3_host::CreatedComponent created;
    vst3_host::CreatedController controller;

    /// The first class of the bundle's module, with its controller.
    static Instance make(std::string_view bundle_name) {
        Instance i;
        i.module = vst3_host::load_vst3_module(module_of(bundle_name)).value();
        i.handler = vst3_host::new_component_handler();
        auto created =
            vst3_host::create_component(*i.module, first_class_uid(*i.module), "Ostinel");
        i.created = std::move(created.value());
        i.controller =
            vst3_host::create_controller(*i.module, i.created.component, i.created.host, i.handler);
        return i;
    }

    static vst3_host::ClassUid first_class_uid(const vst3_host::SharedModule& module) {
        vst3::PClassInfo info{};
        module.factory()->getClassInfo(0, &info);
        vst3_host::ClassUid uid{};
        std::memcpy(uid.data(), info.cid, uid.size());
        return uid;
    }

    // Returns a borrowed pointer, or null when the component and controller are not separate
    // objects.
    [[nodiscard]] vst3::IEditController* separate_controller() const {
        return controller.separate ? controller.controller.get() : nullptr;
    }

    Instance() = default;
    Instance(Instance&&) = default;
    Instance& operator=(Instance&&) = default;
    ~Instance() {
        // Without a component, as in a default-constructed instance, there is nothing to
        // terminate.
        if (!created.component)
            return;
        if (controller.controller) {
            controller.controller->setComponentHandler(nullptr);
            // A controller that is not separate is terminated with the component below, so doing
            // it here too would terminate it twice.
            if (controller.separate)
                if (auto base = controller.controller.query<vst3::IPluginBase>())
                    base->terminate();
        }
        vst3_host::terminate_component(created.component);
        // Releasing a plug-in object runs code inside the module, so the module must stay loaded
        // until the last reference is gone.
        created.component.reset();
        created.processor.reset();
        controller.controller.reset();
        created.host.reset();
        handler.reset();
        module.reset();
    }
};

} // namespace vst3_test
