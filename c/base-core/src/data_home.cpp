/*
 * Finds the user's data directory from the environment, preferring XDG_DATA_HOME and falling back
 * to .local/share under HOME.
 */
#include "base/data_home.hpp"

#include <cstdlib>

namespace base {

std::optional<std::filesystem::path> absolute_environment_path(const char* name) {
    const char* value = std::getenv(name);
    // An empty or relative value counts as unset, so the fallback still applies.
    if (value == nullptr || value[0] != '/')
        return std::nullopt;
    return std::filesystem::path(value);
}

std::optional<std::filesystem::path> user_data_home() {
    if (auto xdg = absolute_environment_path("XDG_DATA_HOME"))
        return xdg;
    if (auto home = absolute_environment_path("HOME"))
        return *home / ".local" / "share";
    return std::nullopt;
}

} // namespace base
