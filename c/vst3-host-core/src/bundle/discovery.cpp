/*
 * Finds plug-in bundles on disk and turns them into descriptors sorted by name. The search roots
 * are walked to a limited depth, candidates that resolve to the same module are merged, and each
 * survivor goes to the probe launcher. Where two finds compete, the earlier one wins, so the order
 * of the roots sets the priority. A file system error makes the walk pass over an entry or the
 * rest of a folder, while a failed probe is recorded as text beside the results. Sorting uses a
 * lower-casing that does not depend on the process's locale.
 */
#include "vst3_host/bundle/discovery.hpp"

#include <locale.h>
#include <pwd.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <cstdlib>
#include <fmt/format.h>
#include <unordered_set>

#include "base/utf8.hpp"
#include "vst3_host/bundle/module.hpp"

namespace vst3_host {
namespace fs = std::filesystem;
namespace {

// `wanted` must be lower-case ASCII without the dot, because only the path's letters are folded:
// "Synth.VST3" matches "vst3". A name that is nothing but ".vst3" has an empty extension, so the
// root ~/.vst3 is walked as a folder and not mistaken for a bundle.
bool extension_is(const fs::path& path, std::string_view wanted) {
    const std::string ext = path.extension().string();
    if (ext.size() != wanted.size() + 1 || ext[0] != '.')
        return false;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        char c = ext[i + 1];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != wanted[i])
            return false;
    }
    return true;
}

// A root has depth 0, so folders down to four levels below it are listed and a bundle can be found
// five levels down. The limit also ends the recursion when a symbolic link leads back to a parent
// folder, since links are followed.
constexpr int max_walk_depth = 4;

void walk_root(const fs::path& path, int depth, std::vector<fs::path>& candidates) {
    if (depth > max_walk_depth)
        return;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status))
        return;
    // Lets a root itself be a bundle or a single module file.
    if (is_bundle_directory(path) || is_module_file(path)) {
        candidates.push_back(path);
        return;
    }
    if (!fs::is_directory(status))
        return;
    fs::directory_iterator it(path, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path entry = it->path();
        // Kept apart from `ec`, which the loop condition tests: an entry that cannot be examined
        // must not end the listing of its siblings.
        std::error_code entry_ec;
        if (is_bundle_directory(entry))
            candidates.push_back(entry);
        else if (fs::is_directory(entry, entry_ec))
            walk_root(entry, depth + 1, candidates); // never inside a bundle: taken above
        else if (depth == 0 && is_module_file(entry))
            candidates.push_back(entry); // a loose module directly inside a root
    }
}

std::optional<fs::path> home_directory() {
    // An empty HOME counts as unset and falls through to the user database.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
        return fs::path(home);
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when the system names no limit, hence the fallback size.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry, so `found` must be tested too. The
    // strings it fills in live in `buffer`; the returned path copies them before the buffer goes.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] != '\0')
        return fs::path(found->pw_dir);
    return std::nullopt;
}

// The C library's Unicode case tables, independent of the process's own locale.
locale_t unicode_ctype() {
    // Created once and kept for the life of the process. It is a null locale when newlocale fails,
    // which the callers check before using the wide-character functions.
    static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    return locale;
}

} // namespace

namespace {

std::vector<char32_t> decode_all(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const base::DecodedChar d = base::decode_utf8(text, i);
        out.push_back(d.code_point);
        i += d.length;
    }
    return out;
}

bool is_cased(char32_t c, locale_t locale) {
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (locale == locale_t{})
        return false;
    const auto w = static_cast<wint_t>(c);
    return ::iswlower_l(w, locale) || ::iswupper_l(w, locale);
}

// The marks and punctuation that the final-sigma rule looks through.
bool is_case_ignorable(char32_t c) {
    return c == '\'' || c == '.' || c == ':' || c == '^' || c == '`' || c == 0xA8 || c == 0xAD ||
           c == 0xAF || c == 0xB4 || c == 0xB7 || c == 0xB8 || c == 0x2019 ||
           (c >= 0x300 && c <= 0x36F);
}

// Capital sigma at the end of a word lower-cases to the final form.
bool is_final_sigma(const std::vector<char32_t>& chars, std::size_t at, locale_t locale) {
    // Look back past ignorable characters for the nearest other one. It must be a cased letter, so
    // a sigma that stands alone or starts a word keeps the ordinary form.
    std::size_t i = at;
    bool before = false;
    while (i > 0) {
        const char32_t c = chars[--i];
        if (is_case_ignorable(c))
            continue;
        before = is_cased(c, locale);
        break;
    }
    if (!before)
        return false;
    // Look ahead in the same way: a cased letter means the word goes on, while anything else, or
    // the end of the text, makes the sigma final.
    for (std::size_t j = at + 1; j < chars.size(); ++j) {
        if (is_case_ignorable(chars[j]))
            continue;
        return !is_cased(chars[j], locale);
    }
    return true;
}

} // namespace

std::string unicode_lowercase(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const locale_t locale = unicode_ctype();
    const std::vector<char32_t> chars = decode_all(text);
    std::size_t offset = 0;
    for (std::size_t k = 0; k < chars.size(); ++k) {
        const char32_t c = chars[k];
        // Decoding again from `offset` recovers the bytes behind chars[k]. Both passes start at 0
        // and advance by the same lengths, so they stay in step.
        const std::size_t length = base::decode_utf8(text, offset).length;
        const std::string_view bytes = text.substr(offset, length);
        offset += length;
        // The replacement character can also stand in the text itself; only bytes that are not
        // valid UTF-8 are copied through here.
        if (c == 0xFFFD && !base::is_valid_utf8(bytes)) {
            out.append(bytes); // not text: kept as it is
        } else if (c == 0x130) {
            out += "i\xCC\x87"; // the one capital whose full lower case is two code points
        } else if (c == 0x3A3) {
            out += is_final_sigma(chars, k, locale) ? "\xCF\x82" : "\xCF\x83";
        } else if (c < 0x80) {
            out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
        } else if (locale != locale_t{}) {
            // towlower_l maps one character to one character without context, which is why the two
            // cases above are handled by hand.
            base::append_utf8(out,
                              static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), locale)));
        } else {
            // Without the Unicode locale, characters beyond ASCII keep their case.
            out.append(bytes);
        }
    }
    return out;
}

std::optional<fs::path> current_executable_path() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty())
        return std::nullopt;
    return exe;
}

// The order is a priority: find_bundle_candidates and scan_bundles keep the first of two equal
// finds, so a plug-in in the home folder hides the same one in a system folder.
std::vector<fs::path> search_roots_for(const std::optional<fs::path>& home,
                                       const std::optional<fs::path>& executable) {
    std::vector<fs::path> roots;
    if (home)
        roots.push_back(*home / ".vst3");
    roots.emplace_back("/usr/local/lib/vst3");
    roots.emplace_back("/usr/lib/vst3");
    if (executable)
        roots.push_back(executable->parent_path() / "plugins");
    return roots;
}

std::vector<fs::path> vst3_search_roots() {
    return search_roots_for(home_directory(), current_executable_path());
}

// Builds the path only and does not check that it exists. With /opt/app/bin/host, folder "app" and
// name "Synth" it gives /opt/app/lib/app/plugins/Synth.vst3.
std::optional<fs::path> companion_plugin_path_for(const fs::path& executable,
                                                  std::string_view folder, std::string_view name) {
    const fs::path parent = executable.parent_path();
    // An executable directly in "/" has no folder above its own.
    if (parent.empty() || !parent.has_relative_path())
        return std::nullopt;
    const fs::path grandparent = parent.parent_path();
    // Reached for a relative path such as bin/host, whose parent "bin" has an empty parent.
    if (grandparent.empty())
        return std::nullopt;
    return grandparent / "lib" / std::string(folder) / "plugins" / fmt::format("{}.vst3", name);
}

std::optional<fs::path> companion_plugin_path(std::string_view folder, std::string_view name) {
    const auto exe = current_executable_path();
    if (!exe)
        return std::nullopt;
    return companion_plugin_path_for(*exe, folder, name);
}

bool is_bundle_directory(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec) && extension_is(path, "vst3");
}

bool is_module_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) &&
           (extension_is(path, "so") || extension_is(path, "vst3"));
}

std::vector<fs::path> find_bundle_candidates(const std::vector<fs::path>& roots) {
    std::vector<fs::path> candidates;
    for (const fs::path& root : roots) {
        // Only this root's share is sorted: directory order is unspecified, so sorting makes the
        // result repeatable, while the roots keep their priority.
        const auto first = static_cast<std::ptrdiff_t>(candidates.size());
        walk_root(root, 0, candidates);
        // fs::path orders component by component.
        std::sort(candidates.begin() + first, candidates.end());
    }
    std::vector<fs::path> unique;
    std::unordered_set<std::string> seen;
    // Compared by module_key but kept as found, so a link in one root and its target in a later
    // root give one candidate, under the link's path.
    for (fs::path& candidate : candidates)
        if (seen.insert(module_key(candidate).string()).second)
            unique.push_back(std::move(candidate));
    return unique;
}

ScanResult scan_bundles(const std::vector<fs::path>& roots, const ProbeLauncher& launcher) {
    ScanResult result;
    std::unordered_set<std::string> uids;
    for (const fs::path& candidate : find_bundle_candidates(roots)) {
        auto found = launch_probe(launcher, candidate);
        if (!found) {
            result.failures.push_back(
                fmt::format("{}: {}", candidate.string(), found.error().message()));
            continue;
        }
        // The first descriptor with a uid wins, even when a later bundle offers the same class.
        for (PluginDescriptor& d : *found)
            if (uids.insert(d.uid).second)
                result.descriptors.push_back(std::move(d));
    }
    // Each name is lower-cased once and paired with its index, so the sort moves these pairs and
    // not whole descriptors.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(result.descriptors.size());
    for (std::size_t i = 0; i < result.descriptors.size(); ++i)
        keys.emplace_back(unicode_lowercase(result.descriptors[i].name), i);
    // Stable, so that names differing only in case keep the order in which they were found.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<PluginDescriptor> sorted;
    sorted.reserve(keys.size());
    // Each index occurs once, so every descriptor is moved out a single time before the vector is
    // replaced.
    for (const auto& key : keys)
        sorted.push_back(std::move(result.descriptors[key.second]));
    result.descriptors = std::move(sorted);
    return result;
}

} // namespace vst3_host
