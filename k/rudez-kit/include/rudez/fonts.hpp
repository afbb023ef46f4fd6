#pragma once
// The kit's fonts: the embedded Inter typeface at three weights, the toolkit's default fonts as
// fallbacks, and a CJK typeface found on disk next to the program.

#include "rudez/ui/context.hpp"
#include "rudez/ui/ui.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace rudez {

inline constexpr const char* button_family = "rudez-button";
inline constexpr const char* emphasis_family = "rudez-emphasis";
/// A font file larger than this, read or decompressed, is skipped.
inline constexpr std::uintmax_t font_file_limit = 64u << 20;

/// The variable interface font (axes wght 100..900, opsz 14..32).
std::span<const std::uint8_t> embedded_ui_font() noexcept;

/// The directory of the program file holding this code (the executable, or the plug-in's
/// shared object); empty when the loader does not say.
std::optional<std::filesystem::path> current_module_path();

/// Where the CJK font is looked for, nearest first: under each start directory and its
/// ancestors (six directories at most per start), then the two system collections.
std::vector<std::filesystem::path>
cjk_font_candidates(const std::vector<std::filesystem::path>& start_dirs);

/// The bytes of a candidate font file, or nothing: it must be a regular file of at most 64 MiB;
/// a ".br" file is Brotli-decompressed (at most 64 MiB); the result must start with an OpenType
/// signature.
std::optional<std::vector<std::uint8_t>> accept_font_file(const std::filesystem::path& path);

/// The same test on bytes already read (a ".br" file's are decompressed first).
std::optional<std::vector<std::uint8_t>> accept_font_bytes(std::vector<std::uint8_t> bytes,
                                                           bool brotli);

/// The first accepted candidate; empty when none is.
std::vector<std::uint8_t> search_cjk_font(const std::vector<std::filesystem::path>& candidates);

/// The CJK font of this process, searched for on the first call from any thread.
std::span<const std::uint8_t> cjk_font_data();

/// Registers the kit's fonts with the context and points the button and heading text styles
/// at the kit's weights.
void install_fonts(Context& ctx);

/// The emphasis font of a region at `size`: the style's override family, else the heading's,
/// else the body's, else the proportional family.
FontId resolve_font_id(const Ui& ui, float size);

} // namespace rudez
