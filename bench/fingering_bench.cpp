// The bass fingering solver on a part of the largest size it accepts: its time, the heap one
// solve adds at its peak, and a digest of its output that must match the one recorded here, so
// a faster search cannot pass unless it answers bit for bit the same.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "arranger/playability/fretboard/solving.hpp"
#include "arranger/records/notes.hpp"
#include "base/draw.hpp"
#include "sequencer/model/song.hpp"
#include "test_support/digest.hpp"

// Every allocation of the program is counted so that one solve's peak can be read off.
namespace heap {
std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peak{0};

void* take(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    const std::size_t now = live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    std::size_t seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    return p;
}

void give(void* p) noexcept {
    if (p == nullptr)
        return;
    live.fetch_sub(malloc_usable_size(p));
    std::free(p);
}
} // namespace heap

void* operator new(std::size_t size) {
    return heap::take(size);
}
void* operator new[](std::size_t size) {
    return heap::take(size);
}
void operator delete(void* p) noexcept {
    heap::give(p);
}
void operator delete[](void* p) noexcept {
    heap::give(p);
}
void operator delete(void* p, std::size_t) noexcept {
    heap::give(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    heap::give(p);
}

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

using test_support::Digest;

/// Every field of the result and of the rewritten notes.
std::uint64_t digest_of(const arranger::BassFingering& f,
                        const std::vector<arranger::BassNote>& notes) {
    Digest d;
    d.add(f.placements.size());
    for (const auto& p : f.placements) {
        const auto& c = p.candidate;
        d.add(p.event_index);
        d.add(p.note_index);
        d.add(p.tick);
        d.add(std::uint64_t{c.fretted} | std::uint64_t{c.finger} << 8 |
              std::uint64_t{c.plucking_finger} << 16 | std::uint64_t{c.midi} << 24 |
              std::uint64_t{c.string} << 32 | std::uint64_t{c.fret} << 40 |
              std::uint64_t{c.hand_position} << 48);
    }
    d.add(f.dropped_events.size());
    for (const auto e : f.dropped_events)
        d.add(e);
    d.add(f.repitched_events.size());
    for (const auto e : f.repitched_events)
        d.add(e);
    d.add(f.shortened_events.size());
    for (const auto& s : f.shortened_events) {
        d.add(s.event_index);
        d.add(s.ticks);
    }
    d.add(f.position_shifts);
    for (const auto& note : notes) {
        d.add(note.tick);
        d.add(note.duration);
        d.add(note.pitch.value_or(0));
    }
    return d.value;
}

// The digests of the two benchmark solves, without and with octave substitution (the same:
// every written pitch of the line is reachable, and substitution is only ever a last resort).
constexpr std::uint64_t recorded_digest[2] = {0xda01fe6eeb81f003ULL, 0xda01fe6eeb81f003ULL};

void BM_SolveBassFingering(benchmark::State& state) {
    sequencer::Song song;
    song.tempo_bpm = 120.0f;
    song.ticks_per_quarter = ticks_per_quarter;
    song.length_ticks = part_size * eighth;
    const arranger::BassHandOptions electric{
        30, 60, 8, 18, 4, 12, arranger::BassTechnique::Fingerstyle, state.range(0) != 0};
    const arranger::PhraseRelease release{32, 50, true};
    const std::vector<arranger::BassNote> line = walking_line();

    // One solve outside the timing: its output digest and the heap it adds at its peak.
    std::vector<arranger::BassNote> checked = line;
    const std::size_t before = heap::live.load();
    heap::peak.store(before);
    const auto first =
        arranger::solve_bass_fingering(electric, song, song.tempo_bpm, checked, release, 160.0f);
    const std::size_t added = heap::peak.load() - before;
    if (!first) {
        state.SkipWithError(first.error().message().c_str());
        return;
    }
    const std::uint64_t digest = digest_of(*first, checked);
    state.SetLabel(fmt::format("digest {:016x}", digest));
    state.counters["peak_heap_MiB"] = static_cast<double>(added) / (1024.0 * 1024.0);
    if (digest != recorded_digest[state.range(0) != 0 ? 1 : 0]) {
        state.SkipWithError("the solver's output differs from the recorded digest");
        return;
    }

    std::size_t kept = 0;
    for (auto _ : state) {
        std::vector<arranger::BassNote> notes = line;
        auto result =
            arranger::solve_bass_fingering(electric, song, song.tempo_bpm, notes, release, 160.0f);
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
