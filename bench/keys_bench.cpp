// Keys comping and its projection onto the score for a 32-bar chart.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "arranger/keys/projection.hpp"
#include "sequencer/model/song.hpp"

namespace {

// Both benchmarks start from this fixed chart and the fixed options below, so runs can be
// compared. One times composing the comping from the chart; the other composes it once beforehand
// and times only its projection through a capture. A bar is 3840 ticks throughout, and the
// capture's tick positions rely on that.
sequencer::Song chart_of_32_bars() {
    const std::vector<std::string> cycle = {"Am7", "D7", "Fmaj7", "E7", "Dm7", "G7", "Cmaj7", "A7"};
    sequencer::Song song;
    song.tempo_bpm = 100.0f;
    song.length_ticks = 32 * 3840;
    song.sections = {sequencer::Section{"section-a", "A", 0, song.length_ticks}};
    // The eight chords repeat four times: bar index 8 starts at tick 30720 and takes Am7 again.
    for (std::size_t bar = 0; bar < 32; ++bar) {
        sequencer::ChordEvent chord;
        chord.id = "chord-" + std::to_string(bar + 1);
        chord.start_tick = bar * 3840;
        chord.length_ticks = 3840;
        (void)sequencer::apply_chord_text(chord, cycle[bar % cycle.size()]);
        song.chords.push_back(chord);
    }
    return song;
}

arranger::KeyboardOptions options() {
    arranger::KeyboardOptions o;
    o.pattern = 1;
    o.density = 2;
    o.pickup_chance = 0.3f;
    o.looseness = 0.4f;
    o.accent_balance = 0.5f;
    return o;
}

void BM_ComposeKeys(benchmark::State& state) {
    const sequencer::Song song = chart_of_32_bars();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            arranger::compose_keyboard_comping(song, song.tempo_bpm, options()));
}
BENCHMARK(BM_ComposeKeys)->Unit(benchmark::kMicrosecond);

void BM_ProjectKeys(benchmark::State& state) {
    const sequencer::Song song = chart_of_32_bars();
    // Composed outside the loop so that its cost stays out of the projection's figure.
    const auto comping = arranger::compose_keyboard_comping(song, song.tempo_bpm, options());
    using sequencer::PlaybackKind;
    // One segment spans the whole chart and finds its comping by the key "src". The instructions
    // hold the second bar, put a shot on the first quarter of the fifth and silence the ninth.
    arranger::KeyboardCapture capture{
        {arranger::SourceSegment{"s", "src", 0, song.length_ticks, 0, song.length_ticks, 0}},
        {{3840, 7680, PlaybackKind::hold(true), sequencer::InstructionLane::Comping},
         {15360, 16320, PlaybackKind::shot(), sequencer::InstructionLane::Comping},
         {30720, 34560, PlaybackKind::silence(), sequencer::InstructionLane::Comping}},
        {{"src", *comping}},
        song.length_ticks,
        960};
    for (auto _ : state)
        benchmark::DoNotOptimize(arranger::project_keyboard_part(capture));
}
BENCHMARK(BM_ProjectKeys)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
