/*
 * Builds the font set for a context from embedded Inter faces, the toolkit's default fonts and a
 * CJK font looked for on disk. `install_fonts` ties it together and asks `cjk_font_data` for the
 * CJK bytes. The first such call runs the search: start directories become a candidate list, each
 * file is read, unpacked if needed and checked, and the first accepted one wins. The result, even
 * an empty one, is kept for the whole process. Failures along the way are reported as empty
 * values, and the search just moves on.
 */
#include "rudez/fonts.hpp"

#include "rudez/text_preload.hpp"
#include "rudez/ui/glyph_preload.hpp"

#include <brotli/decode.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

// Each begin and end pair brackets one font linked into the binary; the end symbol is one past the
// last byte.
extern "C" const unsigned char rudez_inter_variable_begin[];
extern "C" const unsigned char rudez_inter_variable_end[];
extern "C" const unsigned char rudez_inter_400_begin[];
extern "C" const unsigned char rudez_inter_400_end[];
extern "C" const unsigned char rudez_inter_500_begin[];
extern "C" const unsigned char rudez_inter_500_end[];
extern "C" const unsigned char rudez_inter_600_begin[];
extern "C" const unsigned char rudez_inter_600_end[];

namespace rudez {
namespace {

constexpr const char* subdirectories[] = {"share/tarnel-software/fonts", "Resources/fonts",
                                          "resources/fonts", "fonts"};
// The compressed name comes first, so it wins when both lie in one directory.
constexpr const char* file_names[] = {"NotoSansCJKsc-Regular.otf.br", "NotoSansCJKsc-Regular.otf"};
constexpr const char* system_files[] = {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                                        "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc"};
// Counts the start directory itself, so at most five parents are searched.
constexpr int directories_per_start = 6;
constexpr std::size_t brotli_initial_capacity = 16u << 20;

/// Reads a regular file of at most `font_file_limit` bytes. Opened without blocking, so a FIFO
/// is seen for what it is instead of waiting for a writer.
std::optional<std::vector<std::uint8_t>> read_regular(const std::filesystem::path& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // Closes the descriptor on every way out, early returns included.
    struct Close {
        int fd;
        ~Close() { close(fd); }
    } closer{fd};
    struct stat st {};
    // Asks the open descriptor and not the path, so the answer is about the very file being read.
    // The size is checked before any buffer is allocated.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<std::uintmax_t>(st.st_size) > font_file_limit)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    // `read` may deliver less than asked for, so it is repeated until the buffer is full. An
    // interrupted call is tried again.
    while (got < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt; // shrank or failed while being read
        got += static_cast<std::size_t>(n);
    }
    return bytes;
}

// Unpacks a whole Brotli stream in steps of 64 KiB. The output is bounded by `font_file_limit`,
// since the packed size says little about the unpacked one.
std::optional<std::vector<std::uint8_t>> unbrotli(std::span<const std::uint8_t> packed) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (state == nullptr)
        return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(std::min<std::size_t>(brotli_initial_capacity, font_file_limit));
    std::size_t available_in = packed.size();
    const std::uint8_t* next_in = packed.data();
    std::uint8_t chunk[1 << 16];
    std::optional<std::vector<std::uint8_t>> result;
    while (true) {
        std::size_t available_out = sizeof chunk;
        std::uint8_t* next_out = chunk;
        const BrotliDecoderResult r = BrotliDecoderDecompressStream(
            state, &available_in, &next_in, &available_out, &next_out, nullptr);
        const std::size_t produced = sizeof chunk - available_out;
        // Tested before the chunk is appended, so `out` never holds more than the limit.
        if (out.size() + produced > font_file_limit)
            break; // a bomb: stop before it fills memory
        out.insert(out.end(), chunk, chunk + produced);
        if (r == BROTLI_DECODER_RESULT_SUCCESS) {
            result = std::move(out);
            break;
        }
        // All the input was handed over at the start, so a request for more means a truncated
        // stream. Only a full output chunk leads to another round.
        if (r == BROTLI_DECODER_RESULT_ERROR || r == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT)
            break;
    }
    BrotliDecoderDestroyInstance(state);
    return result;
}

// Looks at the first four bytes only, so a match says nothing about the tables behind them.
// Anything under 12 bytes is refused before the comparison.
bool has_font_signature(std::span<const std::uint8_t> b) {
    if (b.size() < 12)
        return false;
    static constexpr std::uint8_t signatures[][4] = {
        {0x00, 0x01, 0x00, 0x00}, {'O', 'T', 'T', 'O'}, {'t', 'r', 'u', 'e'}, {'t', 't', 'c', 'f'}};
    return std::any_of(std::begin(signatures), std::end(signatures),
                       [&](const std::uint8_t* s) { return std::memcmp(b.data(), s, 4) == 0; });
}

FontBytes static_font(const unsigned char* begin, const unsigned char* end) {
    return {{begin, end}, nullptr, 0};
}

} // namespace

std::span<const std::uint8_t> embedded_ui_font() noexcept {
    return {rudez_inter_variable_begin, rudez_inter_variable_end};
}

// Returns the directory, not the file. Looking up the address of this very function finds the
// shared object that contains it, so in a plug-in this is the plug-in's own folder and not the
// host's.
std::optional<std::filesystem::path> current_module_path() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&current_module_path), &info) == 0 ||
        info.dli_fname == nullptr || info.dli_fname[0] == '\0')
        return std::nullopt;
    std::error_code ec;
    const auto file = std::filesystem::weakly_canonical(info.dli_fname, ec);
    if (ec || !file.has_parent_path())
        return std::nullopt;
    return file.parent_path();
}

// Only builds names and doesn't touch the disk. Order is priority: starts as given, each from the
// innermost directory outwards, and the system files last. A level yields 4 * 2 = 8 paths, so
// /opt/a/b gives 32 over its four levels up to the root, plus the two system files.
std::vector<std::filesystem::path>
cjk_font_candidates(const std::vector<std::filesystem::path>& start_dirs) {
    std::vector<std::filesystem::path> starts;
    for (const auto& dir : start_dirs) {
        auto normal = dir.lexically_normal();
        // The second condition leaves a bare root alone, whose file name is empty as well.
        if (normal.filename().empty() && normal.has_relative_path())
            normal = normal.parent_path(); // "a/b/" and "a/b" have the same components
        if (std::find(starts.begin(), starts.end(), normal) == starts.end())
            starts.push_back(normal);
    }
    std::vector<std::filesystem::path> out;
    for (auto dir : starts) {
        for (int level = 0; level < directories_per_start; ++level) {
            for (const char* sub : subdirectories)
                for (const char* name : file_names)
                    out.push_back(dir / sub / name);
            // Tested after the paths are added, so the root's own subdirectories are searched too.
            if (!dir.has_relative_path() || dir.parent_path() == dir)
                break; // the root
            dir = dir.parent_path();
        }
    }
    for (const char* file : system_files)
        out.emplace_back(file);
    return out;
}

std::optional<std::vector<std::uint8_t>> accept_font_file(const std::filesystem::path& path) {
    auto bytes = read_regular(path);
    if (!bytes)
        return std::nullopt;
    // The extension alone decides whether the bytes are unpacked, and it is case-sensitive.
    return accept_font_bytes(std::move(*bytes), path.extension() == ".br");
}

std::optional<std::vector<std::uint8_t>> accept_font_bytes(std::vector<std::uint8_t> bytes,
                                                           bool brotli) {
    if (bytes.size() > font_file_limit)
        return std::nullopt;
    if (brotli) {
        auto plain = unbrotli(bytes);
        if (!plain)
            return std::nullopt;
        bytes = std::move(*plain);
    }
    // Checked after unpacking, so a compressed file is judged by its contents.
    if (!has_font_signature(bytes))
        return std::nullopt;
    return bytes;
}

// A file that is missing, damaged or too large is skipped without ending the search. An empty
// result means no candidate was accepted.
std::vector<std::uint8_t> search_cjk_font(const std::vector<std::filesystem::path>& candidates) {
    for (const auto& path : candidates)
        if (auto bytes = accept_font_file(path))
            return std::move(*bytes);
    return {};
}

// Initialisation of a local static runs once, and other threads arriving meanwhile wait for it.
// The returned span points into that static, so callers needn't hold a copy. A font added to the
// disk later is not noticed by this process.
std::span<const std::uint8_t> cjk_font_data() {
    // Every editor thread of the plug-in shares the one search and its bytes.
    static const std::vector<std::uint8_t> data = [] {
        std::vector<std::filesystem::path> starts;
        if (auto module = current_module_path())
            starts.push_back(*module);
        std::error_code ec;
        // The host program's directory is a second starting point after the module's; if the link
        // can't be read, it is left out.
        const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (!ec && exe.has_parent_path())
            starts.push_back(exe.parent_path());
        return search_cjk_font(cjk_font_candidates(starts));
    }();
    return data;
}

void install_fonts(Context& ctx) {
    // Works on a copy that takes effect only when it is handed back at the end.
    FontDefinitions defs = ctx.font_definitions();
    const FontDefinitions toolkit = default_font_definitions();
    defs.fonts["rudez-inter-regular"] = static_font(rudez_inter_400_begin, rudez_inter_400_end);
    defs.fonts["rudez-inter-emphasis"] = static_font(rudez_inter_600_begin, rudez_inter_600_end);
    defs.fonts["rudez-inter-button"] = static_font(rudez_inter_500_begin, rudez_inter_500_end);
    auto& proportional = defs.families["proportional"];
    // Put at the front so that Inter comes ahead of the fonts already in the family.
    proportional.insert(proportional.begin(), "rudez-inter-regular");
    auto& emphasis = defs.families[emphasis_family];
    emphasis.insert(emphasis.begin(), "rudez-inter-emphasis");
    auto& button = defs.families[button_family];
    button.insert(button.begin(), "rudez-inter-button");
    // The button and emphasis families get the toolkit's proportional fonts as fallbacks for
    // glyphs Inter lacks. They are registered under prefixed names, so they don't replace entries
    // already in `defs.fonts`.
    if (auto it = toolkit.families.find("proportional"); it != toolkit.families.end()) {
        for (const std::string& name : it->second) {
            auto font = toolkit.fonts.find(name);
            // A name without font data is skipped, so no family refers to a missing entry.
            if (font == toolkit.fonts.end())
                continue;
            const std::string copy = "rudez-ui-fallback-" + name;
            defs.fonts[copy] = font->second;
            defs.families[button_family].push_back(copy);
            defs.families[emphasis_family].push_back(copy);
        }
    }
    // Both the dark and the light style are changed, each through a fresh copy, so the style
    // object already in use isn't edited in place.
    for (bool dark : {true, false}) {
        auto style = std::make_shared<Style>(*ctx.style_of(dark));
        if (auto it = style->text_styles.find("button"); it != style->text_styles.end())
            it->second.family = button_family;
        if (auto it = style->text_styles.find("heading"); it != style->text_styles.end())
            it->second.family = emphasis_family;
        ctx.set_style_of(dark, style);
    }
    // Empty bytes cannot be parsed: without a CJK font, such text shows replacement glyphs.
    const auto cjk = cjk_font_data();
    if (!cjk.empty()) {
        defs.fonts["rudez-cjk"] = {cjk, nullptr, 0};
        // Appended last, so CJK glyphs are taken from here only when no earlier font in the family
        // has them.
        for (const char* family : {"proportional", "monospace", button_family, emphasis_family})
            defs.families[family].push_back("rudez-cjk");
    }
    // Must come before the preloads, which work on the context and would otherwise meet the old
    // fonts.
    ctx.set_font_definitions(std::move(defs));
    preload_catalogue(ctx, kit_catalogue());
    preload_glyphs(ctx, kit_symbols);
}

// Takes only the family from the style: an override first, then the heading's, then the body's.
// The size is always the caller's.
FontId resolve_font_id(const Ui& ui, float size) {
    const Style& style = ui.style();
    if (style.override_font_family)
        return {*style.override_font_family, size};
    for (const char* name : {"heading", "body"})
        if (auto it = style.text_styles.find(name); it != style.text_styles.end())
            return {it->second.family, size};
    return {"proportional", size};
}

} // namespace rudez
