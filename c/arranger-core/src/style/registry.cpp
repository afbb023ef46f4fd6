/*
 * Holds the style manifests under their ids and answers whether a style exists and whether it can
 * play a given song. Registered manifests and compatibility manifests live in two separate maps;
 * the list of ids follows the first map alone, in registration order. The build fills the
 * registered map before the compatibility map, because the second pass skips ids the first has
 * taken. Lookups hand out pointers into the registry, and the shared built-in registry is built on
 * first use and then only read.
 */
#include "arranger/style/registry.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "arranger/style/assembly.hpp"
#include "base/float_text.hpp"
#include "style/registry_build.hpp"

namespace arranger {

namespace {

/// Tempi in the support message have exactly one decimal ("70.0"); values without a decimal
/// form keep their usual spelling.
std::string one_decimal(float bpm) {
    if (!std::isfinite(bpm))
        return base::display_float(bpm);
    // Rounding happens here, so 119.96 is printed as "120.0".
    return fmt::format("{:.1f}", static_cast<double>(bpm));
}

} // namespace

std::expected<void, StyleError> register_style_manifest(StyleRegistry& registry,
                                                        StyleManifest manifest) {
    if (auto r = validate_style_manifest(manifest); !r)
        return r;
    // Both maps are checked, so a new manifest cannot hide a compatibility entry that already
    // answers to its id. Nothing has been changed yet at this point, so a refused manifest leaves
    // the registry as it was.
    if (registry.registered.contains(manifest.id) || registry.compatibility.contains(manifest.id)) {
        return std::unexpected(StyleError::duplicate_style_id(manifest.id));
    }
    registry.ids.push_back(manifest.id);
    // The key is a copy taken before the manifest is moved, so it does not depend on a moved-from
    // id.
    StyleId key = manifest.id;
    registry.registered.emplace(std::move(key), std::move(manifest));
    return {};
}

// The result points into the registry, so it must not outlive it.
std::expected<const StyleManifest*, StyleError> lookup_style(const StyleRegistry& registry,
                                                             const StyleId& id) {
    if (const auto it = registry.registered.find(id); it != registry.registered.end()) {
        return &it->second;
    }
    if (const auto it = registry.compatibility.find(id); it != registry.compatibility.end()) {
        return &it->second;
    }
    return std::unexpected(StyleError::unknown_style_id(id));
}

// Searches the registered map alone and returns null if the style is absent; a compatibility
// manifest with the same id is not considered.
const StyleManifest* find_builtin_style(const StyleRegistry& registry, BuiltinStyle kind) {
    const auto it = registry.registered.find(StyleId{std::string(style_id_text(kind))});
    return it == registry.registered.end() ? nullptr : &it->second;
}

std::expected<StyleRegistry, base::Internal>
detail::build_style_registry_from(std::span<const StyleManifest> builtins,
                                  std::span<const StyleManifest> compatibility) {
    StyleRegistry registry;
    for (const StyleManifest& manifest : builtins) {
        if (auto r = register_style_manifest(registry, manifest); !r) {
            return std::unexpected(base::Internal{fmt::format(
                "built-in style manifests must remain valid and unique: {}", r.error())});
        }
    }
    for (const StyleManifest& manifest : compatibility) {
        // The skip comes before validation, so a compatibility manifest whose id is taken is never
        // checked and cannot fail the build.
        if (registry.registered.contains(manifest.id))
            continue;
        if (auto r = validate_style_manifest(manifest); !r) {
            return std::unexpected(base::Internal{
                fmt::format("compatibility manifests must remain valid: {}", r.error())});
        }
        registry.compatibility.insert_or_assign(manifest.id, manifest);
    }
    return registry;
}

std::expected<StyleRegistry, base::Internal> build_style_registry() {
    return detail::build_style_registry_from(builtin_manifests(), compatibility_manifests());
}

std::expected<const StyleRegistry*, base::Internal> builtin_style_registry() {
    // A function-local static is initialised exactly once; concurrent first callers wait for it
    // and nobody locks afterwards.
    static const std::expected<StyleRegistry, base::Internal> registry = build_style_registry();
    // A failed build is kept just like a good one, so later calls return the same error without
    // trying again.
    if (!registry)
        return std::unexpected(registry.error());
    return &*registry;
}

CapturedStyle capture_style_manifest(const StyleId& id, const StyleManifest& manifest) {
    StyleFamily family = StyleFamily::Rock;
    // The recipe decides the family when there is one. Otherwise the id text does, and an id that
    // maps to no family counts as Rock.
    if (manifest.engine.catalog_recipe) {
        family = style_family(*manifest.engine.catalog_recipe);
    } else {
        family = style_family_from_id(id.value).value_or(StyleFamily::Rock);
    }
    return CapturedStyle{id, manifest, manifest.engine, manifest.timbre, family};
}

std::expected<void, AccompanimentError>
check_style_supports_song(const sequencer::Song& song, float tempo, const StyleManifest& manifest) {
    // Both limits are inclusive. The finite test is needed because NaN compares false with either
    // limit and would otherwise pass.
    if (!std::isfinite(tempo) || tempo < manifest.minimum_bpm || tempo > manifest.maximum_bpm) {
        return std::unexpected(AccompanimentError::invalid_options(
            fmt::format("style `{}` supports {}..={} BPM, not {} BPM", manifest.id.value,
                        one_decimal(manifest.minimum_bpm), one_decimal(manifest.maximum_bpm),
                        one_decimal(tempo))));
    }
    const auto& meters = manifest.supported_time_signatures;
    if (std::find(meters.begin(), meters.end(), song.time_signature) == meters.end()) {
        return std::unexpected(AccompanimentError::invalid_options(
            fmt::format("style `{}` does not support {}/{}", manifest.id.value,
                        song.time_signature.numerator, song.time_signature.denominator)));
    }
    return {};
}

} // namespace arranger
