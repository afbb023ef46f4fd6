#pragma once
// Finding the VST3 bundles installed on the machine and inspecting each in a probe child: one
// descriptor per usable class, and one message per bundle whose probe failed. There is no cache:
// every scan probes again.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vst3_host/bundle/probe.hpp"
#include "vst3_host/model/descriptor.hpp"

namespace vst3_host {

struct ScanResult {
    std::vector<PluginDescriptor> descriptors; // sorted by name
    std::vector<std::string> failures;         // "{bundle}: {error}", in scan order
};

/// The running executable's path; none when it cannot be read.
[[nodiscard]] std::optional<std::filesystem::path> current_executable_path();

/// The search roots for a home directory and the running executable, either of which may be
/// unknown: home/.vst3, /usr/local/lib/vst3, /usr/lib/vst3, <executable's folder>/plugins.
[[nodiscard]] std::vector<std::filesystem::path>
search_roots_for(const std::optional<std::filesystem::path>& home,
                 const std::optional<std::filesystem::path>& executable);
/// search_roots_for with HOME (when set and not empty, else the password database) and the
/// running executable.
[[nodiscard]] std::vector<std::filesystem::path> vst3_search_roots();

/// <executable's grandparent>/lib/<folder>/plugins/<name>.vst3, whether it exists or not; none
/// when the executable has no grandparent.
[[nodiscard]] std::optional<std::filesystem::path>
companion_plugin_path_for(const std::filesystem::path& executable, std::string_view folder,
                          std::string_view name);
/// companion_plugin_path_for with the running executable.
[[nodiscard]] std::optional<std::filesystem::path> companion_plugin_path(std::string_view folder,
                                                                         std::string_view name);

/// A directory (links followed) whose extension is "vst3" in any ASCII case.
[[nodiscard]] bool is_bundle_directory(const std::filesystem::path& path);
/// A regular file (links followed) whose extension is "so" or "vst3" in any ASCII case.
[[nodiscard]] bool is_module_file(const std::filesystem::path& path);

/// The candidates under the roots in probe order: each root's own sorted by path, component by
/// component, and a bundle reached twice (another root, a symbolic link) kept only the first
/// time.
[[nodiscard]] std::vector<std::filesystem::path>
find_bundle_candidates(const std::vector<std::filesystem::path>& roots);

/// Probes every candidate one after another. A class uid declared again is dropped (the first
/// bundle to declare it wins); the descriptors are sorted by their names lower-cased with full
/// Unicode case mapping, stable.
[[nodiscard]] ScanResult scan_bundles(const std::vector<std::filesystem::path>& roots,
                                      const ProbeLauncher& launcher);

/// Full Unicode lower-casing of UTF-8 text (valid text assumed; invalid bytes kept).
[[nodiscard]] std::string unicode_lowercase(std::string_view text);

} // namespace vst3_host
