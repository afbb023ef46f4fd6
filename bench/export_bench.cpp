// The MIDI file writer at its note limit, and the export of a prepared bass score.

#include <benchmark/benchmark.h>

#include "midi/files/write/export.hpp"

namespace {

void BM_EncodeSmfAtTheNoteLimit(benchmark::State& state) {
    std::vector<midi::SmfTrack> tracks(8);
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        tracks[t].channel = static_cast<std::uint8_t>(t);
        for (std::uint64_t i = 0; i < midi::max_smf_notes / tracks.size(); ++i)
            tracks[t].notes.push_back(
                {i * 20, i * 20 + 15, static_cast<std::uint8_t>(30 + (i * 7 + t) % 60), 96});
    }
    const midi::SmfHeader header{20 * midi::max_smf_notes, 500000, 960};
    for (auto _ : state)
        benchmark::DoNotOptimize(midi::encode_smf(header, tracks, {}, {}, {}));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * midi::max_smf_notes));
}
BENCHMARK(BM_EncodeSmfAtTheNoteLimit)->Unit(benchmark::kMillisecond);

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

} // namespace

BENCHMARK_MAIN();
