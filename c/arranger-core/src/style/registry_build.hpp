#pragma once
// The registry build over explicit manifest lists. The constant tables never fail it, so the
// public build cannot show what happens when a list breaks an invariant; this entry can.

#include <expected>
#include <span>

#include "arranger/style/manifest.hpp"
#include "arranger/style/registry.hpp"
#include "base/error.hpp"

namespace arranger::detail {

/// Registers every built-in in order, then adds each compatibility manifest whose id no
/// registered style uses (a later one replaces an earlier one with the same id). A broken
/// invariant comes back as its text instead of a half-built registry.
[[nodiscard]] std::expected<StyleRegistry, base::Internal>
build_style_registry_from(std::span<const StyleManifest> builtins,
                          std::span<const StyleManifest> compatibility);

} // namespace arranger::detail
