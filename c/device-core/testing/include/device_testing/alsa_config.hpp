#pragma once
// An ALSA configuration of the test's own: libasound reads only this file, so no sound card
// or system configuration is involved. For every test that opens an output stream.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace device_testing {

/// This process's own folder for configurations and recordings, removed when it exits.
inline std::filesystem::path scratch_dir() {
    static const std::filesystem::path dir = [] {
        auto path = std::filesystem::temp_directory_path() /
                    ("ostinel-alsa-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    // Registered after the path exists, so it runs before the path is destroyed.
    static const bool removed_at_exit = std::atexit([] {
                                            std::error_code ignored;
                                            std::filesystem::remove_all(dir, ignored);
                                        }) == 0;
    (void)removed_at_exit;
    return dir;
}

/// Writes `text` as the only ALSA configuration file for this process. libasound notices the
/// changed file list at its next configuration update.
inline void use_alsa_config(const std::string& name, const std::string& text) {
    const auto path = scratch_dir() / (name + ".conf");
    std::ofstream(path) << text;
    ::setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
}

inline std::string null_sink(const std::string& name) {
    return "pcm." + name + " { type null; hint { show on; description \"" + name + "\" } }\n";
}

} // namespace device_testing
