/*
 * Checks the path from Dear ImGui's draw data to pixels. A small window is built without a
 * display, converted to clipped primitives, and then inspected or rasterized at each supported
 * SIMD level. The last test covers texture keys and the premultiplying of texture entries on their
 * own.
 */
#include <gtest/gtest.h>

#include "raster/imgui_input.hpp"
#include "raster_fixtures.hpp"

namespace {

using namespace raster;
using namespace raster::testing;

// A headless toolkit context drawing a few of its own widgets.
struct ToolkitFrame {
    // Runs before the constructor body, whose ImGui calls need a current context. A new context
    // becomes current only if no other is, so two of these frames must not be alive at once.
    ImGuiContext* context = ImGui::CreateContext();
    std::vector<ClippedPrimitive> primitives;
    TextureDelta delta;

    ToolkitFrame() {
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(320, 200);
        io.DeltaTime = 1.0f / 60.0f;
        // Has to come before NewFrame, which needs a built font atlas. The id 1 given here returns
        // in the tests as the texture key {0, 1}.
        delta.set.push_back(
            raster::font_atlas_entry(*io.Fonts, reinterpret_cast<ImTextureID>(std::uintptr_t{1})));
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::SetNextWindowSize(ImVec2(300, 180));
        ImGui::Begin("Take");
        ImGui::Text("Am7 | D7 | Fmaj7 | E7");
        ImGui::Button("Play");
        static float tempo = 100.0f;
        ImGui::SliderFloat("Tempo", &tempo, 40.0f, 220.0f);
        static bool loop = true;
        ImGui::Checkbox("Loop", &loop);
        ImGui::End();
        ImGui::Render();
        primitives = primitives_from_draw_data(*ImGui::GetDrawData(), io.Fonts->TexID);
    }
    ~ToolkitFrame() { ImGui::DestroyContext(context); }
};

TEST(RasterToolkit, PrimitivesFromTheToolkitsOwnWidgets) {
    ToolkitFrame frame;
    ASSERT_FALSE(frame.primitives.empty());
    for (const ClippedPrimitive& p : frame.primitives) {
        EXPECT_FALSE(p.paint_callback);
        EXPECT_EQ(p.mesh.indices.size() % 3, 0u);
        EXPECT_EQ(p.mesh.texture, (TextureKey{0, 1}));
        for (const std::uint32_t index : p.mesh.indices)
            ASSERT_LT(index, p.mesh.vertices.size());
        for (const Vertex& v : p.mesh.vertices) // premultiplied on the way in
            for (int i = 0; i < 3; ++i)
                ASSERT_LE(byte_of(v.colour, i), byte_of(v.colour, 3));
    }
}

TEST(RasterToolkit, EveryLevelDrawsTheSameFrame) {
    ToolkitFrame frame;
    std::vector<std::uint32_t> reference;
    for (const SimdLevel level : supported_levels()) {
        // A fresh renderer for each level, so nothing kept from another level can stand in for its
        // drawing. The second call below reuses it on purpose.
        RasterRenderer r = new_raster_renderer(true);
        r.simd_level = level;
        Canvas target(320, 200);
        ASSERT_TRUE(rasterize_frame(r, target.surface(), frame.primitives, frame.delta, 1.0f));
        std::size_t drawn = 0;
        for (const std::uint32_t p : target.pixels)
            drawn += p != 0;
        // The window covers 300 × 180 = 54000 pixels, so the 51000 asked for leaves some slack.
        EXPECT_GT(drawn, 300u * 170u); // the window's background at least
        if (reference.empty())
            reference = target.pixels;
        else
            EXPECT_EQ(target.pixels, reference) << static_cast<int>(level);
        // The next, unchanged frame draws no layer.
        ASSERT_TRUE(rasterize_frame(r, target.surface(), frame.primitives, {}, 1.0f));
        EXPECT_EQ(r.new_layers, 0u);
    }
}

TEST(RasterToolkit, KeysAndPremultipliedEntries) {
    const auto atlas = reinterpret_cast<ImTextureID>(std::uintptr_t{5});
    const auto mine = reinterpret_cast<ImTextureID>(std::uintptr_t{9});
    EXPECT_EQ(texture_key_of(atlas, atlas), (TextureKey{0, 5}));
    EXPECT_EQ(texture_key_of(mine, atlas), (TextureKey{1, 9}));
    const std::vector<std::uint32_t> straight = {rgba(255, 128, 0, 128)};
    // Each colour channel is scaled by alpha: 255 × 128 / 255 = 128, and 128 × 128 / 255 = 64.25,
    // which gives 64. Alpha itself stays 128.
    EXPECT_EQ(texture_set_entry({1, 9}, 1, 1, straight).pixels,
              (std::vector<std::uint32_t>{rgba(128, 64, 0, 128)}));
}

} // namespace
