#pragma once
// Which file of a .vst3 bundle is its module, and the maker's build information a bundle may
// carry.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "vst3_host/error.hpp"

namespace vst3_host {

/// The build information schema whose "product" value is read.
inline constexpr const char* bundle_build_info_schema = "tarnel.vst3-bundle.v1";

/// A regular file is its own module. A bundle directory's module is
/// Contents/x86_64-linux/<bundle stem>.so, or else the first regular ".so" file (any ASCII case)
/// in that directory. Anything else: "VST3 bundle not found at {}".
[[nodiscard]] std::expected<std::filesystem::path, HostError>
resolve_bundle_module(const std::filesystem::path& path);

/// The "product" of Contents/Resources/build.json when its "schema" is exactly
/// bundle_build_info_schema; none for anything else (missing, unreadable or other files).
[[nodiscard]] std::optional<std::string>
read_bundle_build_info(const std::filesystem::path& bundle_path);

/// The product id of build information text, by the same rules.
[[nodiscard]] std::optional<std::string> parse_bundle_build_info(std::string_view text);

} // namespace vst3_host
