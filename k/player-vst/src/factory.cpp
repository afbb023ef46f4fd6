/*
 * Offers the host one plug-in class and builds its instances. A creation request passes from the
 * factory object to create_plugin_instance, which makes the controller, wraps it in a core and
 * puts the plug-in object around that core. The factory keeps the source of take steps and hands
 * it to each creation, so instances get their own session from the same recipe. Failures come back
 * as result codes or null, since no exception may cross into the host.
 */
#include "player_vst/factory.hpp"
#include "vst3_host/com/ptr.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

namespace player_vst {

namespace {

class VstPluginFactory final : public vst3::IPluginFactory2 {
public:
    explicit VstPluginFactory(TakeStepsSource steps) : steps_(std::move(steps)) {}

    vst3::tresult queryInterface(const char* asked, void** obj) override {
        return vst3_host::answer_query<vst3::IPluginFactory2, vst3::IPluginFactory>(this, asked,
                                                                                    obj);
    }
    vst3::uint32 addRef() override { return refs_.add(); }
    vst3::uint32 release() override {
        return vst3_host::release_counted(refs_, [this] { delete this; });
    }
    vst3::tresult getFactoryInfo(vst3::PFactoryInfo* info) override {
        // The pointer is checked before the clearing below, which also leaves the fields that are
        // not written here at zero.
        if (info == nullptr)
            return vst3::kInvalidArgument;
        std::memset(info, 0, sizeof *info);
        write_text8(info->vendor, sizeof info->vendor, factory_vendor);
        info->flags = vst3::kUnicode;
        return vst3::kResultOk;
    }
    vst3::int32 countClasses() override { return 1; }
    vst3::tresult getClassInfo(vst3::int32 index, vst3::PClassInfo* info) override {
        // Only index 0 exists, in step with the count of one that countClasses returns; a class
        // added there needs its own branch here and in getClassInfo2.
        if (index != 0 || info == nullptr)
            return vst3::kInvalidArgument;
        std::memcpy(info->cid, plugin_class_id.bytes, 16);
        info->cardinality = vst3::kManyInstances;
        write_text8(info->category, sizeof info->category, vst3::kVstAudioEffectClass);
        write_text8(info->name, sizeof info->name, class_name);
        return vst3::kResultOk;
    }
    vst3::tresult createInstance(vst3::FIDString cid, vst3::FIDString asked, void** obj) override {
        return create_plugin_instance(steps_, plugin_class_id, cid, asked, obj);
    }
    vst3::tresult getClassInfo2(vst3::int32 index, vst3::PClassInfo2* info) override {
        if (index != 0 || info == nullptr)
            return vst3::kInvalidArgument;
        // The same identifier that createInstance compares with, so what the host reads here is
        // what it must pass back.
        std::memcpy(info->cid, plugin_class_id.bytes, 16);
        info->cardinality = vst3::kManyInstances;
        write_text8(info->category, sizeof info->category, vst3::kVstAudioEffectClass);
        write_text8(info->name, sizeof info->name, class_name);
        info->class_flags = 0;
        write_text8(info->sub_categories, sizeof info->sub_categories, class_sub_categories);
        write_text8(info->vendor, sizeof info->vendor, factory_vendor);
        write_text8(info->version, sizeof info->version, class_version);
        write_text8(info->sdk_version, sizeof info->sdk_version, class_sdk_version);
        return vst3::kResultOk;
    }

private:
    // Private, so the object can only live on the heap and end through its own release.
    ~VstPluginFactory() = default;

    vst3_host::RefCount refs_;
    TakeStepsSource steps_;
};

} // namespace

void write_text8(char* field, std::size_t size, std::string_view text) noexcept {
    if (size == 0)
        return;
    std::memset(field, 0, size);
    // One byte is kept for the terminating zero. A text of 10 bytes in a field of 8 keeps its
    // first 7, and the clearing above supplies the zero.
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), n);
}

vst3::IPluginFactory2* make_plugin_factory(TakeStepsSource steps) noexcept {
    try {
        // Both the allocation and the move of the steps happen inside the try block, so a failure
        // there reaches the caller as null.
        return new VstPluginFactory(std::move(steps));
    } catch (...) {
        return nullptr;
    }
}

vst3::tresult create_plugin_instance(const TakeStepsSource& steps, const vst3::Uid& class_id,
                                     const char* cid, const char* iid, void** obj) noexcept {
    // The output pointer is written only after this check; from then on each early return leaves
    // it null.
    if (cid == nullptr || iid == nullptr || obj == nullptr)
        return vst3::kInvalidArgument;
    *obj = nullptr;
    // Compared before anything is built, so a request for an unknown class costs no controller or
    // session.
    if (!vst3::uid_equals(cid, class_id))
        return vst3::kNoInterface;
    try {
        auto shared = create_shared_controller(steps);
        if (!shared)
            return vst3::kOutOfMemory;
        // Ownership moves along the chain: the core takes the shared controller, and the plug-in
        // object takes the core.
        auto core = create_plugin_core(std::move(*shared));
        if (!core)
            return vst3::kOutOfMemory;
        vst3::FUnknown* plugin = make_vst_plugin(std::move(core));
        // A second reference held across the query, so that a refused interface frees the new
        // object (and its controller) at the release.
        plugin->addRef();
        plugin->release();
        const vst3::tresult result = plugin->queryInterface(iid, obj);
        plugin->release();
        return result;
    } catch (...) {
        return vst3::kResultFalse;
    }
}

} // namespace player_vst
