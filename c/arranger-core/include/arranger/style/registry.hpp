#pragma once
// The style registry: the styles known to the system, by id. The process-wide registry holds
// the 54 built-in styles (registered, in catalogue order) and the compatibility styles whose ids
// no built-in style uses; it is built once, on first use from any thread, and read without
// locks afterwards. Also the capture of a style into a plan and the check that a song's tempo
// and meter fit a style.

#include <expected>
#include <map>
#include <vector>

#include "arranger/records/errors.hpp"
#include "arranger/style/catalog.hpp"
#include "arranger/style/manifest.hpp"
#include "base/error.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

struct StyleRegistry {
    /// Registered ids in registration order.
    std::vector<StyleId> ids;
    /// Styles added through register_style_manifest.
    std::map<StyleId, StyleManifest> registered;
    /// Compatibility styles whose id no registered style uses.
    std::map<StyleId, StyleManifest> compatibility;
};

/// Validates and registers the manifest; DuplicateStyleId when the id is in either map
/// (a compatibility id counts, although it is not in ids).
[[nodiscard]] std::expected<void, StyleError> register_style_manifest(StyleRegistry& registry,
                                                                      StyleManifest manifest);

/// The registered manifest, else the compatibility one, else UnknownStyleId. The pointer is
/// into the registry and never null on success.
[[nodiscard]] std::expected<const StyleManifest*, StyleError>
lookup_style(const StyleRegistry& registry, const StyleId& id);

/// The registry's manifest of a built-in style, found through the kind's id; nullptr when the
/// registry does not hold it.
[[nodiscard]] const StyleManifest* find_builtin_style(const StyleRegistry& registry,
                                                      BuiltinStyle kind);

/// A new registry with every built-in and compatibility style. The tables make a failure
/// impossible; should one ever slip in, its text is returned instead of a half-built registry.
[[nodiscard]] std::expected<StyleRegistry, base::Internal> build_style_registry();

/// The process-wide registry, built on first use; the pointer is never null on success and
/// stays valid until the process ends.
[[nodiscard]] std::expected<const StyleRegistry*, base::Internal> builtin_style_registry();

/// The style as a plan keeps it.
struct CapturedStyle {
    /// The requested id.
    StyleId id;
    StyleManifest manifest;
    /// Copies kept beside the manifest for the generators.
    StyleEngine engine;
    TimbreProfile timbre;
    StyleFamily family = StyleFamily::Rock;

    friend bool operator==(const CapturedStyle&, const CapturedStyle&) = default;
};

/// The family is that of the catalogue recipe when there is one, else the family whose word is
/// the id, else rock.
[[nodiscard]] CapturedStyle capture_style_manifest(const StyleId& id,
                                                   const StyleManifest& manifest);

/// The tempo the song is composed at must be finite and inside the style's range, and the
/// song's base meter one of the style's meters; otherwise InvalidOptions naming the style.
[[nodiscard]] std::expected<void, AccompanimentError>
check_style_supports_song(const sequencer::Song& song, float tempo, const StyleManifest& manifest);

} // namespace arranger
