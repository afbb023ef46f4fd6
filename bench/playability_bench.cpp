// The fretboard and drum searches at their budgets: drum limb planning near its event limit,
// the chord-voicing search until its node limit, and the timed phrase arranger near its path
// limit.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "arranger/playability/drum_kit/planning.hpp"
#include "arranger/records/notes.hpp"
#include "fret/material/search/entry.hpp"
#include "fret/material/search/realization.hpp"
#include "fret/phrase/optimizer/driver.hpp"
#include "sequencer/model/song.hpp"

namespace {

constexpr std::uint16_t ticks_per_quarter = 480;
constexpr base::Tick sixteenth = ticks_per_quarter / 4;

// A busy sixteenth-note groove: hi-hat on every sixteenth (every other one a soft ghost the
// planner may drop), kick on 1 and the "and" of 3, snare on 2 and 4 with ghost notes between.
std::vector<arranger::DrumHit> busy_groove(std::size_t events, base::Tick& length) {
    std::vector<arranger::DrumHit> hits;
    base::Tick tick = 0;
    auto add = [&](base::Tick at, arranger::KitPiece piece, std::uint8_t velocity,
                   std::uint8_t variant) {
        arranger::DrumHit h;
        h.tick = at;
        h.length = sixteenth / 2;
        h.kit_piece = piece;
        h.velocity = velocity;
        h.variant = variant;
        hits.push_back(h);
    };
    while (hits.size() < events) {
        const std::size_t step = (tick / sixteenth) % 16;
        add(tick, arranger::KitPiece::ClosedHat, step % 2 == 0 ? 90 : 40,
            step % 2 == 0 ? arranger::stroke::plain : arranger::stroke::ghost);
        if (step == 0 || step == 10)
            add(tick, arranger::KitPiece::Kick, 110, arranger::stroke::plain);
        if (step == 4 || step == 12)
            add(tick, arranger::KitPiece::Snare, 115, arranger::stroke::strong);
        if (step == 7 || step == 15)
            add(tick, arranger::KitPiece::Snare, 35, arranger::stroke::ghost);
        tick += sixteenth;
    }
    hits.resize(events);
    length = tick + ticks_per_quarter * 4;
    return hits;
}

void BM_PlanDrumLimbs(benchmark::State& state) {
    base::Tick length = 0;
    const auto events = busy_groove(static_cast<std::size_t>(state.range(0)), length);
    sequencer::Song song;
    song.tempo_bpm = 120.0f;
    song.ticks_per_quarter = ticks_per_quarter;
    song.length_ticks = length;
    arranger::DrumKitModel model = arranger::default_drum_kit_model();
    model.work_budget = arranger::max_drum_work_budget;
    for (auto _ : state) {
        auto plan = arranger::plan_drum_limbs(model, song, song.tempo_bpm, events, 120.0f);
        // Past about 3,500 strokes of this groove the pairwise conflict test needs more than
        // the largest work budget: the planner refuses, and the figure is the time to refuse.
        state.counters["refused"] = plan ? 0.0 : 1.0;
        state.counters["work"] = plan ? static_cast<double>(plan->work_used) : 0.0;
        benchmark::DoNotOptimize(plan);
    }
}
BENCHMARK(BM_PlanDrumLimbs)
    ->Arg(1024)
    ->Arg(2048)
    ->Arg(3072)
    ->Arg(4096)
    ->Unit(benchmark::kMillisecond);

void BM_SearchChordVoicingsToNodeLimit(benchmark::State& state) {
    fret::VoicingSearchRequest q;
    q.allowed_pitch_classes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    q.result_limit = 256;
    q.open_pitches = {40, 45, 50, 55, 59, 64};
    q.open_string_weights = {1, 1, 1, 1, 1, 1};
    q.interior_mutes_allowed = true;
    q.fret_min = 0;
    q.fret_max = 24;
    q.max_span = 8;
    q.min_strings = 1;
    for (auto _ : state) {
        auto r = fret::search_chord_voicings(q);
        state.counters["nodes"] = static_cast<double>(r->nodes_visited);
        state.counters["shapes"] = static_cast<double>(r->voicings_examined);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_SearchChordVoicingsToNodeLimit)->Unit(benchmark::kMillisecond);

std::vector<fret::FrettedVoicing> voicings(std::size_t n) {
    std::vector<fret::FrettedVoicing> out;
    constexpr std::array<std::uint8_t, 6> open{40, 45, 50, 55, 59, 64};
    for (std::size_t i = 0; out.size() < n; ++i) {
        fret::StringFrets f{};
        f[1] = fret::StringFret::fretted(static_cast<std::uint8_t>(1 + i % 12));
        f[2] = fret::StringFret::fretted(static_cast<std::uint8_t>(1 + (i / 12) % 12));
        f[3] = (i / 144) % 2 == 0 ? fret::StringFret::open() : fret::StringFret::muted();
        f[4] = fret::StringFret::fretted(static_cast<std::uint8_t>(1 + (i / 288) % 12));
        out.push_back(fret::check_fretted_voicing(open, f).value());
    }
    return out;
}

// A cyclic phrase of 63 steps: 16 voicings on the first, 256 on every other. That needs
// 4,005,888 transition costs and 63,971,328 relaxations, just inside both planner limits.
void BM_ArrangePhraseWithTimingNearPathLimit(benchmark::State& state) {
    std::vector<fret::PhraseStep> steps(63, fret::PhraseStep{std::nullopt, voicings(256)});
    steps[0].voicings.resize(16);
    fret::ArrangementBudgets b{4'194'304, 64'000'000, 4, 48, 2, 3, 6, 2, 2, 2, 1, 1, 1, true};
    // A timing-like check that refuses a big hand shift into every third step.
    const fret::TransitionAdmission admission = [](std::size_t, std::size_t to,
                                                   const fret::FrettedVoicing& a,
                                                   const fret::FrettedVoicing& c) {
        return to % 3 != 0 || a.frets[1].fret + 9 > c.frets[1].fret;
    };
    for (auto _ : state) {
        auto plan = fret::arrange_phrase_with_timing(steps, b, admission, 4096);
        if (!plan) {
            state.SkipWithError(plan.error().message().c_str());
            break;
        }
        state.counters["edges"] = static_cast<double>(plan->candidate_edges_evaluated);
        state.counters["relaxations"] = static_cast<double>(plan->path_evaluations);
        benchmark::DoNotOptimize(plan);
    }
}
BENCHMARK(BM_ArrangePhraseWithTimingNearPathLimit)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
