// The CJK font is searched for in folders around the program, where anyone may have put a file.
// Whatever the bytes (the first one says whether they are Brotli-packed), they go through the
// kit's real font loading: the file check, then as the CJK fallback face of the interface font
// into the atlas a frame builds while it draws the kit's texts in every language.
//
// Properties: an accepted file is at most 64 MiB and starts with an OpenType signature; a face
// the font builder refuses leaves the last atlas that built in use (the same definitions, the
// interface font still drawing); a face it takes is drawn as the fallback while the interface
// font keeps every character it has, and every character of the texts either has its glyph or
// is known to be missing, so no frame asks for it again.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "check.hpp"
#include "rudez/fonts.hpp"
#include "rudez/translation.hpp"
#include "rudez/ui/harness.hpp"

namespace {

using rudez::FontDefinitions;
using rudez::FontId;

const FontId body{"proportional", 14.0f};

// Every text of the kit's catalogue, in every language.
const std::string& catalogue_text() {
    static const std::string text = [] {
        std::string all;
        const rudez::Catalogue& catalogue = rudez::kit_catalogue();
        for (const rudez::CatalogueEntry& e : catalogue.default_entries)
            all.append(e.value).push_back(' ');
        for (const rudez::LanguageTable& table : catalogue.languages)
            for (const rudez::CatalogueEntry& e : table.entries)
                all.append(e.value).push_back(' ');
        return all;
    }();
    return text;
}

// The interface font alone: the atlas every run starts from.
FontDefinitions interface_only() {
    FontDefinitions defs;
    defs.fonts["rudez-inter-regular"] = {rudez::embedded_ui_font(), nullptr, 0};
    defs.families["proportional"] = {"rudez-inter-regular"};
    return defs;
}

void draw_texts(rudez::Harness& h) {
    // Glyphs first seen join the atlas between frames: the second frame draws with them.
    for (int i = 0; i < 2; ++i)
        h.frame({}, [](rudez::Ui& ui) { ui.label(catalogue_text()); });
}

std::vector<char32_t> characters(const std::string& text) {
    std::vector<char32_t> out;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        unsigned int c = 0;
        const int n = ImTextCharFromUtf8(&c, p, end);
        p += n > 0 ? n : 1;
        if (c >= 0x20 && c <= 0xFFFF)
            out.push_back(c);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    auto font = rudez::accept_font_bytes(std::vector<std::uint8_t>(data + 1, data + size),
                                         (data[0] & 1) != 0);
    if (!font)
        return 0;
    fuzz::check(font->size() >= 12 && font->size() <= rudez::font_file_limit,
                "an accepted font is 12 bytes to 64 MiB");
    bool signed_ok = false;
    for (const char* s : {"\x00\x01\x00\x00", "OTTO", "true", "ttcf"})
        signed_ok |= std::memcmp(font->data(), s, 4) == 0;
    fuzz::check(signed_ok, "an accepted font starts with an OpenType signature");

    static rudez::Harness h;
    static const std::vector<char32_t> latin_glyphs = [] {
        h.ctx().set_font_definitions(interface_only());
        draw_texts(h);
        std::vector<char32_t> have;
        for (char32_t c : characters(catalogue_text()))
            if (h.ctx().has_glyph(body, c))
                have.push_back(c);
        return have;
    }();
    const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*font));
    FontDefinitions with_face = interface_only();
    with_face.fonts["rudez-cjk"] = {*bytes, bytes, 0};
    with_face.families["proportional"].push_back("rudez-cjk");
    h.ctx().set_font_definitions(with_face);
    draw_texts(h);

    const bool taken = h.ctx().font_definitions().fonts.contains("rudez-cjk");
    if (!taken)
        fuzz::check(h.ctx().font_definitions().families.at("proportional") ==
                        std::vector<std::string>{"rudez-inter-regular"},
                    "a refused face leaves the last definitions that built");
    for (char32_t c : latin_glyphs)
        fuzz::check(h.ctx().has_glyph(body, c), "the interface font keeps its characters");
    // Every character is settled: the next frame asks for no glyph and no rebuild.
    const rudez::FrameOutput settled =
        h.frame({}, [](rudez::Ui& ui) { ui.label(catalogue_text()); });
    fuzz::check(settled.repaint_after > 0.0, "every character of the texts is settled");

    // Back to the interface font alone for the next input.
    if (taken) {
        h.ctx().set_font_definitions(interface_only());
        h.frame({}, [](rudez::Ui&) {});
    }
    return 0;
}
