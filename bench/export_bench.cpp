// The MIDI file writer at its note limit, the export of a prepared bass score, and a 32-bar
// band take built into each role's prepared score and exported.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "midi/files/write/export.hpp"
#include "player/parts/performance.hpp"
#include "player_testing/band_take.hpp"

namespace {

// Each of the eight tracks gets an equal share of the note limit, and all of them start their
// notes on the same ticks. Notes begin 20 ticks apart and last 15, so two notes of one track never
// overlap, even on the same pitch. The pitch runs from 30 to 89: track 0 begins 30, 37, 44, and
// since 7 and 60 share no factor, a track passes through all sixty pitches before repeating one.
void BM_EncodeSmfAtTheNoteLimit(benchmark::State& state) {
    std::vector<midi::SmfTrack> tracks(8);
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        tracks[t].channel = static_cast<std::uint8_t>(t);
        for (std::uint64_t i = 0; i < midi::max_smf_notes / tracks.size(); ++i)
            tracks[t].notes.push_back(
                {i * 20, i * 20 + 15, static_cast<std::uint8_t>(30 + (i * 7 + t) % 60), 96});
    }
    // The first value allows 20 ticks for every note of the whole limit, while a track holds only
    // an eighth of them, so it lies well past the last note end.
    const midi::SmfHeader header{20 * midi::max_smf_notes, 500000, 960};
    for (auto _ : state)
        benchmark::DoNotOptimize(midi::encode_smf(header, tracks, {}, {}, {}));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * midi::max_smf_notes));
}
BENCHMARK(BM_EncodeSmfAtTheNoteLimit)->Unit(benchmark::kMillisecond);

// The score holds 256 notes, one every 480 ticks over 32 * 3840, each ending 80 ticks before the
// next. Pitches climb by semitones from 28 to 51 and wrap after 24 notes. The score is finalized
// once, before the loop, so only the export is timed.
void BM_ExportBassScore(benchmark::State& state) {
    player::PreparedScore score;
    score.role = player::PartRole::Bass;
    score.length = 32 * 3840;
    for (player::Tick t = 0; t < score.length; t += 480)
        score.notes.push_back({std::nullopt, t, t + 400, std::nullopt, std::nullopt,
                               static_cast<std::uint8_t>(28 + t / 480 % 24), 90, 0, 0});
    (void)player::finalize_score(score);
    for (auto _ : state)
        benchmark::DoNotOptimize(midi::export_midi_file(score, "Bass"));
}
BENCHMARK(BM_ExportBassScore)->Unit(benchmark::kMicrosecond);

// "Am7 | D7 | Fmaj7 | E7" eight times: 32 bars at 100 BPM, with guitar and keys.
const player_testing::Take& band_take_32_bars() {
    // The take is composed on the first call and shared by every later run, outside any timed
    // loop. A failed composition is kept as an empty take and is not tried again.
    static const player_testing::Take take = [] {
        std::string chart = "Am7 | D7 | Fmaj7 | E7";
        // Counting starts at 1 because the string already holds the first four bars; seven more
        // rounds make 32.
        for (int i = 1; i < 8; ++i)
            chart += " | Am7 | D7 | Fmaj7 | E7";
        auto composed = player_testing::compose(chart);
        if (!composed) {
            std::fprintf(stderr, "export_bench: %s\n", composed.error().message().c_str());
            return player_testing::Take{};
        }
        return std::move(*composed);
    }();
    return take;
}

const char* role_name(player::PartRole role) {
    switch (role) {
    case player::PartRole::Keys:
        return "keys";
    case player::PartRole::Bass:
        return "bass";
    case player::PartRole::Drums:
        return "drums";
    case player::PartRole::Guitar:
        return "guitar";
    }
    return "?";
}

// The score is built and destroyed inside the loop, so both are timed. The note count is that of
// the last iteration.
void BM_BuildPerformanceParts(benchmark::State& state) {
    const auto role = static_cast<player::PartRole>(state.range(0));
    const player_testing::Take& take = band_take_32_bars();
    state.SetLabel(role_name(role));
    std::size_t notes = 0;
    for (auto _ : state) {
        auto score = player::build_performance_parts(&take.song, take.plan, role, true);
        if (!score) {
            state.SkipWithError(score.error().message().c_str());
            return;
        }
        notes = score->notes.size();
        benchmark::DoNotOptimize(score);
    }
    state.counters["notes"] = static_cast<double>(notes);
}
// Both ends of the range are included, which gives one run for each value from 0 to 3.
BENCHMARK(BM_BuildPerformanceParts)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// The score is built once ahead of the loop, so this times the export alone, without the building
// that BM_BuildPerformanceParts measures.
void BM_ExportBandTake(benchmark::State& state) {
    const auto role = static_cast<player::PartRole>(state.range(0));
    const player_testing::Take& take = band_take_32_bars();
    state.SetLabel(role_name(role));
    const auto score = player::build_performance_parts(&take.song, take.plan, role, true);
    if (!score) {
        state.SkipWithError(score.error().message().c_str());
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(midi::export_midi_file(*score, "Take"));
    state.counters["notes"] = static_cast<double>(score->notes.size());
}
BENCHMARK(BM_ExportBandTake)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
