#include "rudez/ui/context.hpp"
#include "rudez/ui/glyph_preload.hpp"
#include "rudez/ui/harness.hpp"
#include "rudez/ui/ui.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <set>
#include <string>
#include <vector>

namespace rudez {
namespace {

struct Upload {
    std::string name;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// Keeps a copy of every texture handed to the device.
class KeepingStore final : public TextureStore {
public:
    TextureHandle upload(const std::string& name, int width, int height,
                         std::span<const std::uint8_t> pixels, TextureOptions options) override {
        uploads.push_back({name, width, height, {pixels.begin(), pixels.end()}});
        return memory.upload(name, width, height, pixels, options);
    }
    std::vector<Upload> uploads;
    MemoryTextureStore memory;
};

// The font atlases reach the device premultiplied: white glyphs with their coverage in alpha,
// so every channel of a texel is its coverage, at the corners as anywhere else.
// A cursor asked for through Dear ImGui (a text field, a resize grip) reaches the frame's output
// as the kit's own, unless the kit set one of its own this frame.
TEST(FrameCursor, ImGuisCursorsBecomeTheKitsOwn) {
    const struct {
        ImGuiMouseCursor imgui;
        CursorIcon kit;
    } cases[] = {
        {ImGuiMouseCursor_None, CursorIcon::None},
        {ImGuiMouseCursor_Arrow, CursorIcon::Default},
        {ImGuiMouseCursor_TextInput, CursorIcon::Text},
        {ImGuiMouseCursor_ResizeAll, CursorIcon::Grabbing},
        {ImGuiMouseCursor_ResizeNS, CursorIcon::ResizeVertical},
        {ImGuiMouseCursor_ResizeEW, CursorIcon::ResizeHorizontal},
        {ImGuiMouseCursor_ResizeNESW, CursorIcon::ResizeNeSw},
        {ImGuiMouseCursor_ResizeNWSE, CursorIcon::ResizeNwSe},
        {ImGuiMouseCursor_Hand, CursorIcon::PointingHand},
        {ImGuiMouseCursor_NotAllowed, CursorIcon::NotAllowed},
    };
    Harness h;
    for (const auto& c : cases) {
        EXPECT_EQ(h.frame({}, [&](Ui&) { ImGui::SetMouseCursor(c.imgui); }).cursor, c.kit)
            << c.imgui;
        EXPECT_EQ(h.frame({},
                          [&](Ui& ui) {
                              ImGui::SetMouseCursor(c.imgui);
                              ui.ctx().set_cursor(CursorIcon::Grab);
                          })
                      .cursor,
                  CursorIcon::Grab)
            << c.imgui;
    }
}

TEST(FontAtlas, UploadedAsPremultipliedWhiteCoverage) {
    auto store = std::make_shared<KeepingStore>();
    Context ctx(store);
    RawInput raw;
    raw.screen_size = {200.0f, 100.0f};
    for (int i = 0; i < 3; ++i) {
        raw.time += 1.0 / 60.0;
        ctx.run(raw, [](Ui& ui) { ui.label("Atlas"); });
    }
    int atlases = 0;
    for (const Upload& u : store->uploads) {
        if (u.name.rfind("rudez-font-atlas", 0) != 0)
            continue;
        ++atlases;
        ASSERT_EQ(u.pixels.size(), static_cast<std::size_t>(u.width) * u.height * 4) << u.name;
        std::size_t covered = 0, solid = 0, mismatched = 0;
        for (std::size_t i = 0; i < u.pixels.size(); i += 4) {
            const std::uint8_t a = u.pixels[i + 3];
            if (u.pixels[i] != a || u.pixels[i + 1] != a || u.pixels[i + 2] != a)
                ++mismatched;
            covered += a > 0;
            solid += a == 255;
        }
        EXPECT_EQ(mismatched, 0u) << u.name;
        EXPECT_GT(covered, 100u) << u.name; // glyphs are there
        EXPECT_GT(solid, 0u) << u.name;     // the toolkit's solid white texels too
    }
    EXPECT_GE(atlases, 2); // the toolkit's own and the text's size
}

// Every character of a preloaded text is kept, whatever its length in UTF-8, for its family
// alone or for all families when none is named.
TEST(GlyphPreload, KeepsEveryCharacterOfTheTextByFamily) {
    Harness h;
    preload_glyphs(h.ctx(), "a\u00F1\u4E2D\U0001F600b");
    preload_glyphs(h.ctx(), "yz", "mono");
    const std::set<char32_t> every{U'a', U'b', U'\u00F1', U'\u4E2D', U'\U0001F600'};
    EXPECT_EQ(preloaded_glyphs(h.ctx(), "sans"), every);
    std::set<char32_t> mono = every;
    mono.insert({U'y', U'z'});
    EXPECT_EQ(preloaded_glyphs(h.ctx(), "mono"), mono);
}

} // namespace
} // namespace rudez
