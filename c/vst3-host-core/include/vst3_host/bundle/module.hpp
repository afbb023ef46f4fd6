#pragma once
// Loading VST3 module libraries: at most once per process for as long as anything uses them,
// entered and left in the order the VST3 module rules require, and the inspection of a
// factory's classes for the probe child.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vst3/base.hpp"
#include "vst3_host/com/ptr.hpp"
#include "vst3_host/error.hpp"
#include "vst3_host/model/descriptor.hpp"

namespace vst3_host {

/// An opened shared library; closing it (when the last holder lets go) unloads it.
class ModuleLibrary {
public:
    explicit ModuleLibrary(void* handle) noexcept : handle_(handle) {}
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;
    ~ModuleLibrary();
    [[nodiscard]] void* handle() const noexcept { return handle_; }

private:
    void* handle_;
};

/// A loaded module shared by everything made from it. Its factory stays present until the
/// module itself is dropped; dropping the last reference releases the factory, calls
/// ModuleExit when ModuleEntry had been called, and then closes the library.
class SharedModule {
public:
    SharedModule(const SharedModule&) = delete;
    SharedModule& operator=(const SharedModule&) = delete;
    ~SharedModule();

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
    [[nodiscard]] const std::filesystem::path& key() const noexcept { return key_; }
    [[nodiscard]] vst3::IPluginFactory* factory() const noexcept { return factory_.get(); }
    [[nodiscard]] void* handle() const noexcept { return library_->handle(); }
    [[nodiscard]] bool entered() const noexcept { return entered_; }
    [[nodiscard]] const std::shared_ptr<ModuleLibrary>& library() const noexcept {
        return library_;
    }

private:
    friend std::expected<std::shared_ptr<SharedModule>, HostError>
    load_vst3_module(const std::filesystem::path& path);
    SharedModule(std::filesystem::path path, std::filesystem::path key,
                 ComPtr<vst3::IPluginFactory> factory, std::shared_ptr<ModuleLibrary> library,
                 bool entered)
        : path_(std::move(path)), key_(std::move(key)), factory_(std::move(factory)),
          library_(std::move(library)), entered_(entered) {}

    std::filesystem::path path_;
    std::filesystem::path key_;
    ComPtr<vst3::IPluginFactory> factory_;
    std::shared_ptr<ModuleLibrary> library_;
    bool entered_;
};

using SharedModulePtr = std::shared_ptr<SharedModule>;

/// The most classes a factory may report.
inline constexpr std::int32_t max_factory_classes = 4096;

/// The canonical absolute path with symbolic links resolved; the path unchanged when that
/// fails.
[[nodiscard]] std::filesystem::path module_key(const std::filesystem::path& path);

/// The module at `path`: a live one is shared, otherwise the library is opened (always by an
/// absolute path, so the dynamic loader never searches its library path), entered, and its
/// factory taken.
[[nodiscard]] std::expected<SharedModulePtr, HostError>
load_vst3_module(const std::filesystem::path& path);

/// resolve_bundle_module, then load_vst3_module.
[[nodiscard]] std::expected<SharedModulePtr, HostError>
open_bundle_module(const std::filesystem::path& bundle_path);

/// Keeps the module's library mapped until the process ends, even after the module is dropped
/// (ModuleExit still runs then).
void pin_module_library(const SharedModule& module);

/// Calls the library's ModuleExit when it exports one.
void call_module_exit(const ModuleLibrary& library);

/// The audio module classes of a factory, in class-index order.
[[nodiscard]] std::expected<std::vector<InspectedClass>, HostError>
inspect_factory_classes(vst3::IPluginFactory* factory, const std::filesystem::path& bundle_path,
                        const std::filesystem::path& module_path,
                        const std::optional<std::string>& product_id);

/// The probe child's inspection of one bundle: build information, load, classes, and the module
/// dropped (ModuleExit and unload) before it returns.
[[nodiscard]] std::expected<std::vector<InspectedClass>, HostError>
inspect_bundle(const std::filesystem::path& bundle_path, const std::filesystem::path& module_path);

} // namespace vst3_host
