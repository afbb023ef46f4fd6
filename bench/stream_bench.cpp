// The stream render's cost for whole takes, reported as seconds of audio per second of CPU
// ("audio_s_per_cpu_s"): a 32-bar bass take (eighth notes) and a dense piano take (four-note
// chords on every eighth with the pedal), rendered through render_stream_block in 512-frame
// sub-blocks at 48 kHz, looping. Also the WAV export of the 32-bar bass take: the offline render
// with a freshly prepared instrument, written through the buffered writer to a file; and the
// same export of a 32-bar bass take the session composes ("Am7 | D7 | Fmaj7 | E7" eight times).

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "player/session/worker/take.hpp"
#include "player/stream/render.hpp"
#include "player/wav/offline_render.hpp"

namespace {

using namespace player;

constexpr std::uint32_t rate = 48000;
constexpr std::size_t block = 512;
constexpr Tick bar = 3840;

ScoreNote make_note(Tick start, Tick end, std::uint8_t pitch, std::uint8_t lane,
                    std::uint8_t velocity) {
    ScoreNote n;
    n.start = start;
    n.end = end;
    n.pitch = pitch;
    n.lane = lane;
    n.velocity = velocity;
    n.take = static_cast<std::uint8_t>(start / 480 % 3);
    return n;
}

std::shared_ptr<const PreparedScore> bass_take() {
    auto s = std::make_shared<PreparedScore>();
    s->role = PartRole::Bass;
    s->length = 32 * bar;
    for (Tick start = 0; start < s->length; start += 480)
        s->notes.push_back(make_note(start, start + 440,
                                     static_cast<std::uint8_t>(28 + start / 480 * 7 % 24),
                                     static_cast<std::uint8_t>(start / 480 % 4), 96));
    if (!finalize_score(*s))
        return nullptr;
    return s;
}

std::shared_ptr<const PreparedScore> piano_take() {
    auto s = std::make_shared<PreparedScore>();
    s->role = PartRole::Keys;
    s->length = 8 * bar;
    for (Tick start = 0; start < s->length; start += 480) {
        const auto root = static_cast<std::uint8_t>(48 + start / 480 * 5 % 12);
        for (unsigned k : {0u, 4u, 7u, 11u})
            s->notes.push_back(
                make_note(start, start + 470, static_cast<std::uint8_t>(root + k), 0, 80));
        if (start % 1920 == 0) {
            s->events.push_back({ScoreEventKind::PedalUp, std::nullopt, start});
            s->events.push_back({ScoreEventKind::PedalDown, std::nullopt, start + 60});
        }
    }
    if (!finalize_score(*s))
        return nullptr;
    return s;
}

void run_take(benchmark::State& state, PartRole role, std::shared_ptr<const PreparedScore> score,
              std::uint32_t sample_rate = rate) {
    auto [runtime, consumer] = new_stream_channels(role, sample_rate);
    auto playback = prepare_instrument(role, sample_rate, {});
    auto audition = prepare_instrument(role, sample_rate, {});
    if (!playback || !audition || !score) {
        state.SkipWithError("preparing the take failed");
        return;
    }
    auto set = std::make_unique<InstrumentSet>(
        InstrumentSet{AuditionSet{{}, std::move(*audition), 0, 0}, std::move(*playback)});
    if (!handover::publish_mailbox_value(runtime.instrument_producer, std::move(set)) ||
        !handover::publish_mailbox_value(
            runtime.program_producer,
            std::make_unique<PlaybackProgram>(PlaybackProgram{{}, std::move(score), 1}))) {
        state.SkipWithError("publishing failed");
        return;
    }
    const CursorControl control{std::nullopt, std::nullopt, true};
    std::vector<float> left(block), right(block);
    for (auto _ : state) {
        render_stream_block(consumer, control, left, right, true, nullptr, false);
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["audio_s_per_cpu_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(block) / sample_rate,
        benchmark::Counter::kIsRate);
}

void BM_StreamBassTake32Bars(benchmark::State& state) {
    run_take(state, PartRole::Bass, bass_take());
}
BENCHMARK(BM_StreamBassTake32Bars);

// Above 96 kHz the bass synthesizer runs at half the rate and is interpolated up.
void BM_StreamBassTake32Bars192k(benchmark::State& state) {
    run_take(state, PartRole::Bass, bass_take(), 192000);
}
BENCHMARK(BM_StreamBassTake32Bars192k);

void BM_StreamDensePianoTake(benchmark::State& state) {
    run_take(state, PartRole::Keys, piano_take());
}
BENCHMARK(BM_StreamDensePianoTake);

void export_take(benchmark::State& state, std::shared_ptr<const PreparedScore> score) {
    // An unnamed file in the temporary folder, rewritten from its start on every iteration.
    const int fd = ::open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (!score || fd < 0) {
        state.SkipWithError("no take or no temporary file");
        if (fd >= 0)
            ::close(fd);
        return;
    }
    std::uint64_t frames = 0;
    for (auto _ : state) {
        if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
            state.SkipWithError("could not rewind the file");
            break;
        }
        BufferedFileWriter out(fd);
        const auto written = render_offline_wav(out, *score, rate, Sound{}, 0.85f, nullptr);
        if (!written || !out.flush()) {
            state.SkipWithError("the export failed");
            break;
        }
        frames += *written;
    }
    ::close(fd);
    state.counters["audio_s_per_cpu_s"] =
        benchmark::Counter(static_cast<double>(frames) / rate, benchmark::Counter::kIsRate);
}

void BM_WavExportBassTake32Bars(benchmark::State& state) {
    export_take(state, bass_take());
}
BENCHMARK(BM_WavExportBassTake32Bars)->Unit(benchmark::kMillisecond);

void BM_WavExportComposedTake32Bars(benchmark::State& state) {
    Settings take = new_settings(bass_profile());
    take.chart = "Am7 | D7 | Fmaj7 | E7";
    for (int i = 1; i < 8; ++i)
        take.chart += " | Am7 | D7 | Fmaj7 | E7";
    auto score = prepare_session_score(take, bass_profile(), take.take);
    if (!score) {
        static std::string error;
        error = score.error().message();
        state.SkipWithError(error.c_str());
        return;
    }
    state.counters["notes"] = static_cast<double>(score->notes.size());
    export_take(state, std::make_shared<const PreparedScore>(std::move(*score)));
}
BENCHMARK(BM_WavExportComposedTake32Bars)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
