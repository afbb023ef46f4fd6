// The module's three entry points; everything else in the shared object stays hidden.

#include "player_vst/factory.hpp"
#include "steps.hpp"

#define OSTINEL_EXPORT extern "C" __attribute__((visibility("default")))

OSTINEL_EXPORT vst3::IPluginFactory* GetPluginFactory() {
    // Nothing is cached: every call makes a new factory, which the host owns.
    return player_vst::make_plugin_factory([] { return ostinel_vst3::take_steps(); });
}

OSTINEL_EXPORT bool ModuleEntry(void*) {
    return true;
}

OSTINEL_EXPORT bool ModuleExit() {
    return true;
}
