#pragma once
// Take preparation: one take of the performance document becomes the request band composition
// works from. The take's controls map onto the generation options here; resolving the style,
// reading the chart and composing the band come with band composition.

#include <expected>
#include <string>

#include "arranger/accompaniment/generate/options.hpp"
#include "arranger/style/manifest.hpp"
#include "player/session/document.hpp"

namespace player {

/// The take's controls as generation options for the profile's role, normalized. Fails with
/// "Invalid hand position" when density or effort lies outside 0..=1 (NaN included), or with
/// the guitar error's text when a guitar take's style has no guitar pattern. The take's scene,
/// shaping, sound and variations play no part.
[[nodiscard]] std::expected<arranger::GenerationOptions, std::string>
build_generation_options(const InstrumentProfile& profile, const Settings& take,
                         const arranger::StyleManifest& style);

} // namespace player
