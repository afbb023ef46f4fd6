// The plug-in editor's software renderer on a busy 1080 × 670 interface frame of the toolkit's
// own widgets: the first frame (every primitive drawn into a layer) and an unchanged frame
// (identities checked, nothing drawn, the canvas presented), at each instruction-set level.

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "raster/imgui_input.hpp"
#include "raster/renderer.hpp"

namespace {

// The constructor runs one ImGui frame from NewFrame to Render and keeps the result as primitives
// and a texture delta, which can then be rasterised repeatedly without running the widgets again.
struct BusyFrame {
    // Created by the member initialiser, before the constructor body, because ImGui::GetIO needs a
    // current context.
    ImGuiContext* context = ImGui::CreateContext();
    std::vector<raster::ClippedPrimitive> primitives;
    raster::TextureDelta delta;

    BusyFrame() {
        ImGuiIO& io = ImGui::GetIO();
        // Without a file name ImGui neither loads nor saves window settings, so an earlier run
        // can't change the layout.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1080, 670);
        io.DeltaTime = 1.0f / 60.0f;
        delta.set.push_back(
            raster::font_atlas_entry(*io.Fonts, reinterpret_cast<ImTextureID>(std::uintptr_t{1})));
        ImGui::NewFrame();
        static float values[64] = {};
        for (int window = 0; window < 4; ++window) {
            // Left edges fall at 10, 275, 540 and 805; with a width of 260 the last window ends at
            // 1065, inside the 1080 display.
            ImGui::SetNextWindowPos(ImVec2(static_cast<float>(10 + window * 265), 10));
            ImGui::SetNextWindowSize(ImVec2(260, 650));
            ImGui::Begin(fmt_name(window));
            for (int i = 0; i < 16; ++i) {
                // The rows reuse the labels Level, Solo and Mute, from which ImGui derives widget
                // identities; the row number keeps the sixteen rows apart.
                ImGui::PushID(i);
                ImGui::Text("Channel %d  Am7 | D7 | Fmaj7 | E7", i);
                ImGui::SliderFloat("Level", &values[window * 16 + i], 0.0f, 1.0f);
                ImGui::Button("Solo");
                ImGui::SameLine();
                ImGui::Button("Mute");
                ImGui::PopID();
            }
            ImGui::End();
        }
        ImGui::Render();
        primitives = raster::primitives_from_draw_data(*ImGui::GetDrawData(), io.Fonts->TexID);
    }
    ~BusyFrame() { ImGui::DestroyContext(context); }

    static const char* fmt_name(int window) {
        static const char* names[] = {"Bass", "Drums", "Guitar", "Keys"};
        return names[window];
    }
};

// Built on the first call and then shared, so both benchmarks and all levels get the same
// primitives.
BusyFrame& busy() {
    static BusyFrame frame;
    return frame;
}

void BM_FirstFrame(benchmark::State& state) {
    const auto level = static_cast<raster::SimdLevel>(state.range(0));
    if (level > raster::detect_simd_level()) {
        state.SkipWithError("level not supported here");
        return;
    }
    std::vector<std::uint32_t> pixels(1080 * 670);
    const auto target = *raster::new_surface_buffer(pixels.data(), pixels.size(), 1080, 670);
    for (auto _ : state) {
        // A new renderer for each iteration holds no layers from the one before, so the whole
        // frame is drawn again.
        raster::RasterRenderer r = raster::new_raster_renderer(true);
        r.simd_level = level;
        benchmark::DoNotOptimize(
            raster::rasterize_frame(r, target, busy().primitives, busy().delta, 1.0f));
    }
}
BENCHMARK(BM_FirstFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_UnchangedFrame(benchmark::State& state) {
    const auto level = static_cast<raster::SimdLevel>(state.range(0));
    if (level > raster::detect_simd_level()) {
        state.SkipWithError("level not supported here");
        return;
    }
    std::vector<std::uint32_t> pixels(1080 * 670);
    const auto target = *raster::new_surface_buffer(pixels.data(), pixels.size(), 1080, 670);
    raster::RasterRenderer r = raster::new_raster_renderer(true);
    r.simd_level = level;
    (void)raster::rasterize_frame(r, target, busy().primitives, busy().delta, 1.0f);
    // The call before the loop already drew the frame and passed the font texture, so the timed
    // calls send an empty delta.
    for (auto _ : state)
        benchmark::DoNotOptimize(raster::rasterize_frame(r, target, busy().primitives, {}, 1.0f));
}
BENCHMARK(BM_UnchangedFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
