/*
 * Finds the shared library inside a plug-in bundle and reads the product id from the bundle's
 * build.json. The two jobs are independent: a bundle without a library is an error, while missing
 * or unusable build information merely gives no product id.
 */
#include "vst3_host/bundle/layout.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include "base/json_reader.hpp"
#include "base/utf8.hpp"

namespace vst3_host {
namespace fs = std::filesystem;
namespace {

bool is_regular(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

bool has_so_extension(const fs::path& p) {
    const std::string ext = p.extension().string();
    return ext.size() == 3 && ext[0] == '.' && (ext[1] == 's' || ext[1] == 'S') &&
           (ext[2] == 'o' || ext[2] == 'O');
}

} // namespace

std::expected<fs::path, HostError> resolve_bundle_module(const fs::path& path) {
    std::error_code ec;
    // A plain file is taken as the module itself, whatever its extension.
    if (fs::is_regular_file(path, ec))
        return path;
    if (fs::is_directory(path, ec)) {
        const fs::path arch = path / "Contents" / "x86_64-linux";
        if (fs::is_directory(arch, ec)) {
            // A path ending in a separator names the bundle by its parent component.
            const fs::path named = path.has_filename() ? path : path.parent_path();
            const std::string stem = named.stem().string();
            // The library named after the bundle comes first: Synth.vst3 leads to Synth.so in the
            // architecture folder. A stem that is not valid UTF-8 goes straight to the listing
            // below.
            if (!stem.empty() && base::is_valid_utf8(stem)) {
                fs::path candidate = arch / (stem + ".so");
                if (is_regular(candidate))
                    return candidate;
            }
            // Otherwise the first regular .so file listed is taken; with several, the choice
            // depends on the directory's order.
            fs::directory_iterator it(arch, fs::directory_options::skip_permission_denied, ec);
            for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
                const fs::path entry = it->path();
                if (has_so_extension(entry) && is_regular(entry))
                    return entry;
            }
        }
    }
    // File system errors end here too, since the checks above treat them as "not there".
    return std::unexpected(HostError{host_error::BundleNotFound{path.string()}});
}

std::optional<std::string> parse_bundle_build_info(std::string_view text) {
    const auto doc = base::read_json(text);
    if (!doc)
        return std::nullopt;
    const base::JsonValue root = doc->root();
    if (root.type() != base::JsonType::object)
        return std::nullopt;
    std::optional<std::string_view> schema;
    std::optional<std::string> product;
    // Members may come in any order, so the schema is judged only after the loop.
    for (const auto& member : root.members()) {
        if (member.key == "schema")
            schema = member.value.as_string();
        else if (member.key == "product")
            if (const auto p = member.value.as_string())
                product = std::string(*p);
    }
    // A schema that is absent or not a string is an empty optional, which never equals the
    // expected text, so the product is then ignored.
    if (schema != std::string_view(bundle_build_info_schema))
        return std::nullopt;
    return product;
}

std::optional<std::string> read_bundle_build_info(const fs::path& bundle_path) {
    std::ifstream in(bundle_path / "Contents" / "Resources" / "build.json", std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return parse_bundle_build_info(text);
}

} // namespace vst3_host
