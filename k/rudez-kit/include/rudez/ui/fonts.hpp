#pragma once
// Fonts by family. A family is an ordered list of faces: a glyph comes from the first face that
// has it. Each size of a ladder has an atlas of its own, made when the size is first asked for
// (or wanted in advance) with the base ranges and every preloaded text; glyphs first seen at run
// time join their size's atlas before the pass that asked for them is drawn again.

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rudez {

/// Font file bytes; `owner` keeps them alive when they are not static.
struct FontBytes {
    std::span<const std::uint8_t> bytes;
    std::shared_ptr<const void> owner;
    int face_index = 0; // the face inside a collection
};

struct FontDefinitions {
    std::map<std::string, FontBytes> fonts;                   // by font name
    std::map<std::string, std::vector<std::string>> families; // family → font names, in order
};

/// A family at a size in points.
struct FontId {
    std::string family = "proportional";
    float size = 14.0f;
};

/// The sizes families are baked at; text is drawn from the nearest at or above its size.
inline constexpr float font_ladder[] = {10, 11, 12, 13, 14, 16, 18, 20, 22, 26, 32, 40};

/// The ladder size text of `size` points is drawn from.
float ladder_size(float size) noexcept;

/// The toolkit's default fonts: "proportional" (DejaVu Sans) and "monospace" (DejaVu Sans Mono,
/// then DejaVu Sans), each followed by the glyphs taken from Symbola ("⏴⏵⏶⏷").
FontDefinitions default_font_definitions();

} // namespace rudez
