#pragma once
// Where per-user data lives. Every reader of the data-home variables follows one rule, so the
// program, the plug-in and the preset import never disagree about which folder a file is in.

#include <filesystem>
#include <optional>

namespace base {

/// The value of an environment variable when it is set and an absolute path; none otherwise
/// (unset, empty or relative values are ignored, never resolved against the working folder).
[[nodiscard]] std::optional<std::filesystem::path> absolute_environment_path(const char* name);

/// The user's data home: $XDG_DATA_HOME when absolute, else $HOME/.local/share when $HOME is
/// absolute; none when neither names a folder.
[[nodiscard]] std::optional<std::filesystem::path> user_data_home();

} // namespace base
