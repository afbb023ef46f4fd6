// Plug-in folders are filled by whoever installs plug-ins. The input builds a small tree in a
// folder of its own (folders, files and symbolic links under names with and without the
// "vst3" and "so" extensions in either case) and names one or two search roots in it.
//
// The rule of the scan, restated here over the tree as built: a root that is itself a bundle
// folder or a module file is its only candidate; otherwise the walk goes down folders (links
// followed) to depth 4, takes each bundle folder it meets whole without entering it, and takes
// module files only directly inside a root. Each root's candidates are sorted by path component
// by component, roots keep their order, and a candidate whose real path was already taken
// (another root, a link) is dropped. The scan's list must be exactly that.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "vst3_host/bundle/discovery.hpp"

namespace {

namespace fs = std::filesystem;

enum class Kind { folder, file, link };

struct Node {
    Kind kind;
    std::string name;
    std::size_t parent; // index into nodes; 0 is the tree's own folder
    std::size_t target; // links: the node they point to
};

const char* const names[] = {"a",    "b",      "P.vst3", "q.VST3", "m.so",
                             "n.So", "o.vst3", "t.txt",  "x.so.1", "Contents"};

bool has_extension(const std::string& name, std::string_view wanted) {
    const std::string ext = fs::path(name).extension().string();
    if (ext.size() != wanted.size() + 1)
        return false;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        char c = ext[i + 1];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
        if (c != wanted[i])
            return false;
    }
    return true;
}

struct Tree {
    std::vector<Node> nodes;
    fs::path root;

    fs::path path_of(std::size_t i) const {
        return i == 0 ? root : path_of(nodes[i].parent) / nodes[i].name;
    }
    // What a node is once links are followed; none for a link that leads nowhere (or in a
    // circle).
    std::optional<std::size_t> resolve(std::size_t i, int hops = 0) const {
        if (hops > 8)
            return std::nullopt;
        return nodes[i].kind == Kind::link ? resolve(nodes[i].target, hops + 1)
                                           : std::optional<std::size_t>(i);
    }
    bool is_folder(std::size_t i) const {
        const auto r = resolve(i);
        return r && nodes[*r].kind == Kind::folder;
    }
    bool is_file(std::size_t i) const {
        const auto r = resolve(i);
        return r && nodes[*r].kind == Kind::file;
    }
    std::vector<std::size_t> children(std::size_t folder) const {
        std::vector<std::size_t> out;
        for (std::size_t i = 1; i < nodes.size(); ++i)
            if (nodes[i].parent == folder)
                out.push_back(i);
        return out;
    }
};

struct Found {
    fs::path shown; // the path the walk reached it by
    fs::path real;  // with every link resolved
};

// `node` reached as `shown` whose real folder is `real`.
void walk(const Tree& t, std::size_t node, const fs::path& shown, const fs::path& real, int depth,
          bool is_root, std::vector<Found>& out) {
    if (depth > 4)
        return;
    const std::string name = shown.filename().string();
    const bool bundle = t.is_folder(node) && has_extension(name, "vst3");
    const bool module =
        t.is_file(node) && (has_extension(name, "so") || has_extension(name, "vst3"));
    if (is_root && (bundle || module)) {
        out.push_back({shown, real});
        return;
    }
    if (!t.is_folder(node))
        return;
    const std::size_t folder = *t.resolve(node);
    for (std::size_t child : t.children(folder)) {
        const std::string child_name = t.nodes[child].name;
        const auto target = t.resolve(child);
        const fs::path child_real =
            target ? t.path_of(*target) : real / child_name; // a dangling link stays as named
        const bool child_bundle = t.is_folder(child) && has_extension(child_name, "vst3");
        if (child_bundle)
            out.push_back({shown / child_name, child_real});
        else if (t.is_folder(child))
            walk(t, child, shown / child_name, child_real, depth + 1, false, out);
        else if (depth == 0 && t.is_file(child) &&
                 (has_extension(child_name, "so") || has_extension(child_name, "vst3")))
            out.push_back({shown / child_name, child_real});
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path base = [] {
        std::string pattern = (fs::temp_directory_path() / "ostinel-scan-XXXXXX").string();
        const char* made = ::mkdtemp(pattern.data());
        std::error_code ignored;
        // Real paths are compared below: the folder itself must be one.
        return made != nullptr ? fs::canonical(made, ignored) : fs::path();
    }();
    if (base.empty())
        return 0;
    Tree t;
    t.root = base / "tree";
    std::error_code ec;
    fs::remove_all(t.root, ec);
    fs::create_directory(t.root, ec);
    t.nodes.push_back({Kind::folder, "", 0, 0});

    const std::uint8_t* p = data;
    const std::uint8_t* const end = data + std::min<std::size_t>(size, 2 + 3 * 20);
    const auto first_root = fuzz::take<std::uint8_t>(p, end);
    const auto second_root = fuzz::take<std::uint8_t>(p, end);
    while (end - p >= 3) {
        const auto a = fuzz::take<std::uint8_t>(p, end);
        const auto b = fuzz::take<std::uint8_t>(p, end);
        const auto c = fuzz::take<std::uint8_t>(p, end);
        std::vector<std::size_t> folders;
        for (std::size_t i = 0; i < t.nodes.size(); ++i)
            if (t.nodes[i].kind == Kind::folder)
                folders.push_back(i);
        const std::size_t parent = folders[b % folders.size()];
        const std::string name = names[a % std::size(names)];
        bool taken = false;
        for (std::size_t child : t.children(parent))
            taken |= t.nodes[child].name == name;
        if (taken)
            continue;
        const Kind kind = static_cast<Kind>((a >> 4) % 3);
        const std::size_t target = c % t.nodes.size();
        t.nodes.push_back({kind, name, parent, target});
        const fs::path path = t.path_of(t.nodes.size() - 1);
        if (kind == Kind::folder)
            fs::create_directory(path, ec);
        else if (kind == Kind::file)
            ::close(::creat(path.c_str(), 0600));
        else
            fs::create_symlink(t.path_of(target), path, ec);
    }

    std::vector<fs::path> roots;
    std::vector<std::size_t> root_nodes;
    for (const std::uint8_t choice : {first_root, second_root}) {
        if (choice == 0xFF)
            continue;
        const std::size_t node = choice % t.nodes.size();
        roots.push_back(t.path_of(node));
        root_nodes.push_back(node);
    }

    std::vector<fs::path> expected;
    std::set<fs::path> real_seen;
    for (std::size_t r = 0; r < roots.size(); ++r) {
        std::vector<Found> found;
        const auto target = t.resolve(root_nodes[r]);
        if (target)
            walk(t, root_nodes[r], roots[r], t.path_of(*target), 0, true, found);
        std::sort(found.begin(), found.end(),
                  [](const Found& x, const Found& y) { return x.shown < y.shown; });
        for (const Found& f : found)
            if (real_seen.insert(f.real).second)
                expected.push_back(f.shown);
    }
    const std::vector<fs::path> scanned = vst3_host::find_bundle_candidates(roots);
    fuzz::check(scanned == expected, "the candidates are exactly those the rule gives");
    return 0;
}
