// The stage: making each instrument finish (done once per interface context, so its cost is
// paid on the first frame that shows the stage) and building one stage frame at the player's
// width while the playhead moves through a busy bass line, with the vertices per frame.

#include "player_kit/stage/action.hpp"
#include "player_kit/stage/finish.hpp"

#include <rudez/ui/harness.hpp>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using player_kit::FinishKind;

void stage_finish(benchmark::State& state) {
    const auto kind = static_cast<FinishKind>(state.range(0));
    for (auto _ : state) {
        rudez::RgbaImage image = player_kit::make_instrument_finish(kind);
        benchmark::DoNotOptimize(image.pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * player_kit::finish_width *
                            player_kit::finish_height);
}
BENCHMARK(stage_finish)->Arg(1)->Arg(3)->Arg(7)->Unit(benchmark::kMillisecond);

/// Eight bars of eighth notes walking over all four strings, every other one fingered.
std::shared_ptr<player::PreparedScore> busy_line() {
    auto score = std::make_shared<player::PreparedScore>();
    const player::Tick eighth = 480;
    for (player::Tick i = 0; i < 64; ++i) {
        player::ScoreNote n;
        n.start = i * eighth;
        n.end = n.start + eighth;
        n.lane = static_cast<std::uint8_t>(i % 4);
        const auto fret = static_cast<std::uint8_t>((i * 5) % 13);
        n.pitch = static_cast<std::uint8_t>(28 + 5 * n.lane + fret);
        n.velocity = 90;
        if (i % 2 == 0)
            n.fret = fret;
        score->notes.push_back(n);
    }
    score->length = 64 * eighth;
    return score;
}

void stage_frame(benchmark::State& state) {
    rudez::Harness harness({1080, 694});
    player_kit::StageInput input;
    input.score = busy_line();
    input.playing = true;
    input.accent = rudez::Color32::hex(0x48D7BC);
    const rudez::Rect rect{{12, 8}, {1068, 330}};
    const rudez::Vec2 pointer{500, 170};
    std::size_t vertices = 0;
    for (auto _ : state) {
        input.position += 0.05;
        if (input.position >= 32.0)
            input.position = 0.0;
        const rudez::FrameOutput out =
            harness.frame({rudez::PointerMoved{pointer}}, [&](rudez::Ui& ui) {
                player_kit::show_stage_action(input, ui, rect, ui.id().with("player-contact"));
            });
        vertices = out.vertex_count();
        benchmark::DoNotOptimize(vertices);
    }
    state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(stage_frame)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
