#pragma once
// The bounded folder scan shared by listing and resolving. Private; the limits are parameters
// so the tests can reach them with small folders.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rack/bass/import.hpp"

namespace rack::import {

struct ScanLimits {
    std::size_t entries = max_listing_entries;      // listing entries examined
    std::size_t candidates = max_preset_candidates; // files processed after sorting
    std::uint64_t file_bytes = max_preset_bytes;    // per file, at least 1
    std::uint64_t total_bytes = max_scan_bytes;     // read by the whole scan
};

struct ScannedFile {
    std::string name; // the file name, raw bytes
    std::string bytes;
    base::Sha256Digest digest{};
};

/// Returns true to end the scan.
using ScanVisitor = std::function<bool(const ScannedFile&)>;

/// Lists `folder`, keeps regular files (links not followed) whose lower-cased name ends with
/// `suffix`, sorts them by name bytes and reads each within the limits; every file whose
/// digest was not yet in `seen` is handed to `visit`.
void scan_preset_folder(const std::string& folder, std::string_view suffix,
                        const ScanLimits& limits, DigestSet& seen, const ScanVisitor& visit);

/// One candidate's read: none unless `path` is (still) a regular file of 1..=file_bytes bytes
/// that fits `budget`, opened without following a link and without blocking, and read whole at
/// exactly its size. Once the read starts, `budget` is lowered by the size whatever follows.
[[nodiscard]] std::optional<std::string>
read_preset_candidate(const std::string& path, std::uint64_t file_bytes, std::uint64_t& budget);

} // namespace rack::import

namespace rack {

/// The limits of a scan of the source's folder: the defaults, with the source's own file size.
inline import::ScanLimits limits_for(const SiblingPresetSource& source) {
    return import::ScanLimits{.file_bytes = source.max_file_bytes};
}

} // namespace rack
