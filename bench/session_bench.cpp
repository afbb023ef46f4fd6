// Take preparation on the session worker: the time of the Prepared outcome (from taking the
// request to writing the result) for the default bass take and for a 32-bar take with 16
// variation regions. Each iteration starts a fresh worker, so nothing comes from its cache.

#include <benchmark/benchmark.h>

#include <semaphore>
#include <string>
#include <variant>

#include "player/session/worker.hpp"
#include "player/session/worker/steps.hpp"

namespace {

using namespace player;

Settings default_take() {
    return new_settings(bass_profile());
}

// "Am7 | D7 | Fmaj7 | E7" eight times (128 beats), every eighth pair of bars another take.
Settings take_with_variations() {
    Settings take = default_take();
    take.chart = "Am7 | D7 | Fmaj7 | E7";
    for (int i = 1; i < 8; ++i)
        take.chart += " | Am7 | D7 | Fmaj7 | E7";
    for (std::uint16_t i = 0; i < max_variations; ++i)
        take.variations.push_back(
            {Beats{static_cast<std::uint16_t>(8 * i), static_cast<std::uint16_t>(8 * i + 8)},
             static_cast<std::uint32_t>(i + 1)});
    return take;
}

void prepare(benchmark::State& state, const Settings& take) {
    std::uint64_t notes = 0;
    for (auto _ : state) {
        std::binary_semaphore written{0};
        engine::ListenerHandle listener;
        listener.install([&] { written.release(); });
        auto worker = spawn_session_worker(bass_profile(), listener, score_take_steps());
        if (!worker) {
            static std::string error;
            error = worker.error().message();
            state.SkipWithError(error.c_str());
            return;
        }
        submit_session_request(*worker, SessionRequest{take, nullptr, 1, nullptr});
        written.acquire();
        const auto results = take_prepared_result(*worker);
        shutdown_session_worker(*worker);
        const auto* prepared =
            results.empty() ? nullptr
                            : std::get_if<SessionOutcome::Prepared>(&results.front().outcome.value);
        if (!prepared) {
            static std::string error;
            const auto* failed =
                results.empty()
                    ? nullptr
                    : std::get_if<SessionOutcome::Failed>(&results.front().outcome.value);
            error = failed ? failed->error.message() : "no prepared result";
            state.SkipWithError(error.c_str());
            return;
        }
        notes = prepared->note_count;
        state.SetIterationTime(static_cast<double>(prepared->elapsed_us) * 1e-6);
    }
    state.counters["notes"] = static_cast<double>(notes);
}

void BM_PrepareDefaultTake(benchmark::State& state) {
    prepare(state, default_take());
}
BENCHMARK(BM_PrepareDefaultTake)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Prepare32BarsWith16Variations(benchmark::State& state) {
    prepare(state, take_with_variations());
}
BENCHMARK(BM_Prepare32BarsWith16Variations)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
