// The bass fingering solver on a part of the largest size it accepts.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "arranger/accompaniment/generate/notes.hpp"
#include "arranger/accompaniment/playability/fretboard/solving.hpp"
#include "base/draw.hpp"
#include "sequencer/model/song.hpp"

namespace {

constexpr std::size_t part_size = arranger::max_fingering_events;
constexpr std::uint16_t ticks_per_quarter = 960;
constexpr base::Tick eighth = ticks_per_quarter / 2;

int into_register(int pitch) {
    while (pitch < 28)
        pitch += 12;
    while (pitch > 55)
        pitch -= 12;
    return pitch;
}

/// A walking-style line of eighth notes drawn deterministically: roots moving by up to a
/// fourth, passing tones, chromatic approaches into the next root and octave jumps
/// from a root.
std::vector<arranger::BassNote> walking_line() {
    std::vector<arranger::BassNote> notes;
    notes.reserve(part_size);
    const std::uint64_t salt = base::salt("BNCH");
    int root = 40;
    std::optional<int> approached;
    arranger::BassStepKind last_step = arranger::BassStepKind::Root;
    for (std::size_t i = 0; i < part_size; ++i) {
        const int move = static_cast<int>(base::draw_choice(11, i, salt, 11)) - 5;
        const std::uint64_t roll = base::draw_choice(7, i, salt, 16);
        arranger::BassStepKind step = arranger::BassStepKind::Root;
        int pitch = 0;
        if (approached) {
            pitch = *approached;
            approached.reset();
            root = pitch;
        } else if (roll == 0 && last_step == arranger::BassStepKind::Root) {
            step = arranger::BassStepKind::Octave;
            pitch = root <= 43 ? root + 12 : root - 12;
            root = pitch;
        } else if (roll < 3) {
            step = arranger::BassStepKind::PassingTone;
            pitch = into_register(root + (move < 0 ? -2 : 2));
        } else if (roll < 5 && i + 1 < part_size) {
            step = arranger::BassStepKind::Approach;
            const int target = into_register(root + move);
            pitch = target > 28 ? target - 1 : target + 1;
            approached = target;
        } else {
            pitch = into_register(root + move);
            root = pitch;
        }
        arranger::BassNote note;
        note.tick = i * eighth;
        note.duration = eighth * 3 / 4;
        note.pitch = static_cast<std::uint8_t>(pitch);
        note.velocity = 96;
        note.step_kind = step;
        note.accent = i % 8 == 0;
        notes.push_back(note);
        last_step = step;
    }
    return notes;
}

void BM_SolveBassFingering(benchmark::State& state) {
    sequencer::Song song;
    song.tempo_bpm = 120.0f;
    song.ticks_per_quarter = ticks_per_quarter;
    song.length_ticks = part_size * eighth;
    const arranger::BassHandOptions electric{
        30, 60, 8, 18, 4, 12, arranger::BassTechnique::Fingerstyle, state.range(0) != 0};
    const arranger::PhraseRelease release{32, 50, true};
    const std::vector<arranger::BassNote> line = walking_line();
    std::size_t kept = 0;
    for (auto _ : state) {
        std::vector<arranger::BassNote> notes = line;
        auto result = arranger::solve_bass_fingering(electric, song, notes, release, 160.0f);
        if (!result) {
            state.SkipWithError(result.error().message().c_str());
            return;
        }
        kept = result->placements.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["kept"] = static_cast<double>(kept);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(part_size));
}
BENCHMARK(BM_SolveBassFingering)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("octave_substitution")
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
