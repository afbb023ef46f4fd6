#pragma once
// What the band's keys part is composed with: the comping options derived from a section's
// generation options and style, and the check that a stored comping still fits its source.

#include <cstdint>
#include <string_view>

#include "arranger/generate/options.hpp"
#include "arranger/keys/phrasing.hpp"
#include "arranger/style/manifest.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

/// The keys pattern family of a style, from its genre category (and, for category 14, the
/// family word its id starts with).
[[nodiscard]] std::uint8_t keys_pattern_family(const StyleManifest& manifest);

/// A plain substring test for "ballad".
[[nodiscard]] bool style_id_mentions_ballad(std::string_view style_id);

/// The comping pattern a style asks for: 2 for a ballad, else by its keys pattern family.
[[nodiscard]] std::uint8_t keys_style_pattern(const StyleManifest& manifest);

/// The attack bias of the keys: from an explicit touch (128 neutral), else the touch level.
[[nodiscard]] float keys_attack_bias(std::optional<std::uint8_t> touch, std::uint8_t touch_level);

/// The comping options of a section whose keyboard block is present.
[[nodiscard]] KeyboardOptions keyboard_options_for(const GenerationOptions& options,
                                                   const KeyboardSettings& keyboard,
                                                   const StyleManifest& manifest);

/// The comping was made for exactly this source's clock, meter and chords.
[[nodiscard]] bool keys_source_matches_song(const KeyboardComping& comping,
                                            const sequencer::Song& source);

} // namespace arranger
