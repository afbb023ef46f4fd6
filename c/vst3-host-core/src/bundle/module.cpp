/*
 * Loads VST3 modules and lists the audio effect classes their factories offer. Loads with the same
 * canonical path share one live module through a registry of weak pointers; a new one is opened,
 * entered, asked for its factory and then published. Dropping the last reference undoes those
 * steps in reverse. Loading and teardown both run under the load lock, with the registry lock
 * taken inside it for short lookups and changes.
 */
#include "vst3_host/bundle/module.hpp"

#include <dlfcn.h>

#include <cstring>
#include <map>
#include <mutex>
#include <system_error>

#include "vst3_host/bundle/layout.hpp"
#include "vst3_host/com/text.hpp"

namespace vst3_host {
namespace fs = std::filesystem;
namespace {

// Process-wide state, never destroyed: modules may still be dropped while static objects are
// being torn down at exit.
struct Registry {
    std::mutex lock;
    // Weak, so the registry keeps no module loaded. An entry can be expired for a while, until the
    // module's destructor removes it or a new load replaces it.
    std::map<fs::path, std::weak_ptr<SharedModule>> modules;
};
Registry& registry() {
    static auto* r = new Registry();
    return *r;
}
// Held while a library is opened, entered and published, and while a module is torn down, so
// that a load and an unload of one library never overlap. Taken before the registry lock.
std::mutex& load_lock() {
    static auto* m = new std::mutex();
    return *m;
}
struct PinTable {
    std::mutex lock;
    // Keyed by library handle. Nothing here removes an entry, so a pinned library is not closed
    // again, though its module's exit function still runs at teardown.
    std::map<void*, std::shared_ptr<ModuleLibrary>> libraries;
};
PinTable& pin_table() {
    static auto* t = new PinTable();
    return *t;
}

SharedModulePtr find_live(const fs::path& key) {
    Registry& r = registry();
    const std::lock_guard guard(r.lock);
    const auto it = r.modules.find(key);
    return it == r.modules.end() ? nullptr : it->second.lock();
}

std::string dl_error_text() {
    // dlerror clears its message as it is read and may return null, so it is called once per
    // failure.
    const char* text = dlerror();
    return text == nullptr ? std::string("unknown error") : std::string(text);
}

template <class F> F symbol(void* handle, const char* name) {
    void* raw = dlsym(handle, name);
    F f = nullptr;
    static_assert(sizeof(f) == sizeof(raw));
    // Copies the bits because dlsym returns an object pointer while a function pointer is needed.
    // A missing symbol stays null, which the callers test.
    std::memcpy(&f, &raw, sizeof f);
    return f;
}

bool fixed_text_equals(const char* field, std::size_t size, std::string_view expected) {
    // strnlen bounds the read, since a plug-in may fill the whole field without a terminating
    // zero.
    return strnlen(field, size) == expected.size() &&
           std::memcmp(field, expected.data(), expected.size()) == 0;
}

} // namespace

ModuleLibrary::~ModuleLibrary() {
    if (handle_ != nullptr)
        dlclose(handle_);
}

// The order matters: the factory is released while the module is still entered, and the exit
// function runs while its code is still mapped. The last reference must not be dropped by a thread
// holding the load lock, because that mutex is not recursive.
SharedModule::~SharedModule() {
    const std::lock_guard load(load_lock());
    factory_.reset();
    if (entered_)
        call_module_exit(*library_);
    library_.reset();
    Registry& r = registry();
    const std::lock_guard guard(r.lock);
    // Another thread may have published a new module under this key before this destructor got the
    // load lock. That entry is not expired and must stay.
    if (const auto it = r.modules.find(key_); it != r.modules.end() && it->second.expired())
        r.modules.erase(it);
}

// Resolves links and dots so that different spellings of a path share one key. A path that cannot
// be resolved, such as one that does not exist, is its own key.
fs::path module_key(const fs::path& path) {
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    return ec ? path : canonical;
}

std::expected<SharedModulePtr, HostError> load_vst3_module(const fs::path& path) {
    const fs::path key = module_key(path);
    if (SharedModulePtr live = find_live(key))
        return live;
    const std::lock_guard load(load_lock());
    // Looked up again because another thread may have loaded the module while this one waited for
    // the lock.
    if (SharedModulePtr live = find_live(key))
        return live;

    std::error_code ec;
    // dlopen searches the system's library folders for a name without a slash, so a key left
    // relative is made absolute.
    const fs::path open_path = key.is_absolute() ? key : fs::absolute(key, ec);
    if (ec)
        return std::unexpected(HostError{host_error::LibraryLoadFailed{path.string(), ec}});
    void* handle = dlopen(open_path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr)
        return std::unexpected(
            HostError{host_error::LibraryLoadFailed{path.string(), dl_error_text()}});
    // From here on each early return closes the library through this owner.
    auto library = std::make_shared<ModuleLibrary>(handle);

    bool entered = false;
    // The entry function is optional. `entered` records that it succeeded, and only then is the
    // exit function owed.
    if (auto entry = symbol<vst3::ModuleEntryFunc>(handle, vst3::kModuleEntryName)) {
        if (!entry(handle))
            return std::unexpected(HostError{
                host_error::LibraryLoadFailed{path.string(), "ModuleEntry returned false"}});
        entered = true;
    }
    vst3::IPluginFactory* factory = nullptr;
    if (auto get_factory = symbol<vst3::GetFactoryProc>(handle, vst3::kGetPluginFactoryName))
        factory = get_factory();
    if (factory == nullptr) {
        // Must come before the return, which closes the library holding the exit function.
        if (entered)
            call_module_exit(*library);
        return std::unexpected(HostError{host_error::MissingFactory{path.string()}});
    }

    SharedModulePtr module(new SharedModule(path, key, ComPtr<vst3::IPluginFactory>::adopt(factory),
                                            std::move(library), entered));
    Registry& r = registry();
    const std::lock_guard guard(r.lock);
    // Replaces an expired entry, which a plain insert would leave in place.
    r.modules.insert_or_assign(key, module);
    return module;
}

std::expected<SharedModulePtr, HostError> open_bundle_module(const fs::path& bundle_path) {
    auto module_path = resolve_bundle_module(bundle_path);
    if (!module_path)
        return std::unexpected(module_path.error());
    return load_vst3_module(*module_path);
}

void pin_module_library(const SharedModule& module) {
    PinTable& t = pin_table();
    const std::lock_guard guard(t.lock);
    // Pinning the same handle again changes nothing.
    t.libraries.try_emplace(module.handle(), module.library());
}

void call_module_exit(const ModuleLibrary& library) {
    if (auto exit = symbol<vst3::ModuleExitFunc>(library.handle(), vst3::kModuleExitName))
        exit();
}

std::expected<std::vector<InspectedClass>, HostError>
inspect_factory_classes(vst3::IPluginFactory* factory, const fs::path& bundle_path,
                        const fs::path& module_path, const std::optional<std::string>& product_id) {
    std::string factory_vendor;
    vst3::PFactoryInfo info{};
    if (factory->getFactoryInfo(&info) == vst3::kResultOk)
        factory_vendor = string_from_char8(info.vendor, sizeof info.vendor);

    const vst3::int32 count = factory->countClasses();
    // The count comes from the plug-in, so it is checked before it drives the loop.
    if (count < 0 || count > max_factory_classes)
        return std::unexpected(HostError{host_error::UnsupportedClassCount{count}});

    // The newer factory interfaces are optional; each class below is read through the richest one
    // that answers for it.
    const auto unknown = ComPtr<vst3::IPluginFactory>::share(factory);
    const auto factory3 = unknown.query<vst3::IPluginFactory3>();
    const auto factory2 = unknown.query<vst3::IPluginFactory2>();

    std::vector<InspectedClass> classes;
    for (vst3::int32 index = 0; index < count; ++index) {
        InspectedClass cls;
        const vst3::uint8* cid = nullptr;
        bool audio_module = false;
        vst3::PClassInfoW w{};
        vst3::PClassInfo2 i2{};
        vst3::PClassInfo i1{};
        // The fallback is chosen per class: a factory may offer the Unicode call and still fail it
        // for one index, which is then tried with the older calls.
        if (factory3 && factory3->getClassInfoUnicode(index, &w) == vst3::kResultOk) {
            cid = w.cid;
            audio_module =
                fixed_text_equals(w.category, sizeof w.category, vst3::kVstAudioEffectClass);
            cls.name = string_from_string128(w.name, 64);
            cls.vendor = string_from_string128(w.vendor, 64);
            cls.version = string_from_string128(w.version, 64);
            cls.sub_categories = string_from_char8(w.sub_categories, sizeof w.sub_categories);
        } else if (factory2 && factory2->getClassInfo2(index, &i2) == vst3::kResultOk) {
            cid = i2.cid;
            audio_module =
                fixed_text_equals(i2.category, sizeof i2.category, vst3::kVstAudioEffectClass);
            cls.name = string_from_char8(i2.name, sizeof i2.name);
            cls.vendor = string_from_char8(i2.vendor, sizeof i2.vendor);
            cls.version = string_from_char8(i2.version, sizeof i2.version);
            cls.sub_categories = string_from_char8(i2.sub_categories, sizeof i2.sub_categories);
        } else if (factory->getClassInfo(index, &i1) == vst3::kResultOk) {
            cid = i1.cid;
            audio_module =
                fixed_text_equals(i1.category, sizeof i1.category, vst3::kVstAudioEffectClass);
            // This oldest form sets only the name here; version and sub-categories stay empty, and
            // the vendor comes from the factory below.
            cls.name = string_from_char8(i1.name, sizeof i1.name);
        } else {
            continue;
        }
        if (!audio_module)
            continue;
        ClassUid uid{};
        // `cid` points into w, i2 or i1, which is why all three are declared outside the branches
        // that fill them.
        std::memcpy(uid.data(), cid, uid.size());
        cls.uid = vst3_uid_text(uid);
        if (cls.vendor.empty())
            cls.vendor = factory_vendor;
        cls.category = vst3::kVstAudioEffectClass;
        cls.bundle_path = bundle_path;
        cls.module_path = module_path;
        cls.product_id = product_id;
        classes.push_back(std::move(cls));
    }
    return classes;
}

std::expected<std::vector<InspectedClass>, HostError> inspect_bundle(const fs::path& bundle_path,
                                                                     const fs::path& module_path) {
    const std::optional<std::string> product_id = read_bundle_build_info(bundle_path);
    auto module = load_vst3_module(module_path);
    if (!module)
        return std::unexpected(module.error());
    auto classes =
        inspect_factory_classes((*module)->factory(), bundle_path, (*module)->path(), product_id);
    // Drops this function's reference, which unloads the library unless someone else holds the
    // module. The classes own their strings and paths, so they outlive it.
    module->reset();
    return classes;
}

} // namespace vst3_host
