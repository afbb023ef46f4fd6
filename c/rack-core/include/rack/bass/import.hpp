#pragma once
// Presets that the maker's sibling products keep in folders of their own, offered as programs
// of the matching family without copying them. A program found this way is named by the
// preset's own "name" and identified by the SHA-256 digest of the file's bytes, so a take that
// chose it finds the same file again later.
//
// The folders may hold anything: every scan is bounded in entries and bytes, opens files
// without following links and without blocking, and skips whatever it cannot use silently.

#include <atomic>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/sha256.hpp"
#include "rack/bass/program.hpp"

namespace rack {

/// Where a family's sibling product keeps its presets.
struct SiblingPresetSource {
    std::string folder;           // joined with '/'
    std::string_view suffix;      // compared with the ASCII-lower-cased file name
    std::uint64_t max_file_bytes; // 512 KiB; 32 MiB for the keys family
    friend bool operator==(const SiblingPresetSource&, const SiblingPresetSource&) = default;
};

inline constexpr std::size_t max_listing_entries = 8192;
inline constexpr std::size_t max_preset_candidates = 4096;
inline constexpr std::uint64_t max_preset_bytes = 524288;
inline constexpr std::uint64_t max_keys_preset_bytes = 33554432;
inline constexpr std::uint64_t max_scan_bytes = 134217728;
inline constexpr std::size_t max_imported_name_bytes = 256;

/// The folder and suffix of the family's sibling product, from PUMMARO_DATA_HOME or
/// DRILLET_DATA_HOME (used only when absolute) or the user data directory (XDG_DATA_HOME when
/// absolute, else $HOME/.local/share); none when no folder can be named.
[[nodiscard]] std::optional<SiblingPresetSource> sibling_preset_source(ProgramFamily family);

/// Digests of the files a scan has read; created empty by the caller for each scan.
using DigestSet = std::set<base::Sha256Digest>;

/// Appends the family's importable programs to `out`, in file-name byte order. Checks `stop`
/// once per newly read file and ends the scan when it is set.
void import_sibling_presets(ProgramFamily family, DigestSet& seen, const std::atomic<bool>& stop,
                            ProgramList& out);

/// For the bass family, the preset's "name" once the bytes read and convert to a rack state;
/// none otherwise.
[[nodiscard]] std::optional<std::string> preset_program_name(ProgramFamily family,
                                                             std::string_view bytes);

} // namespace rack
