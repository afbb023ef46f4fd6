// Section arrangement: proving one bass realisation for a source section that a performance
// plays several times, a witness search that runs to its limit of examined states, and whole
// section plans of a performance with repeats on both roads.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "arranger/band/section_arrangement/plan.hpp"
#include "arranger/band/section_arrangement/reachability.hpp"
#include "arranger/style/registry.hpp"
#include "songs.hpp"

namespace {

arranger::BassNote bass_note(base::Tick tick, std::uint8_t pitch, arranger::BassStepKind role,
                             base::Tick duration) {
    arranger::BassNote note;
    note.tick = tick;
    note.duration = duration;
    note.pitch = pitch;
    note.velocity = 90;
    note.step_kind = role;
    return note;
}

// A plan of a built-in catalogue style with a finger bass: its bass may be repaired.
arranger::AccompanimentPlan catalog_plan(std::vector<arranger::BassNote> bass) {
    // The id must name a style in the built-in registry, since both lookups are dereferenced
    // directly.
    const auto* registry = *arranger::builtin_style_registry();
    const arranger::StyleId id{"modern-hip-hop"};
    const auto captured =
        arranger::capture_style_manifest(id, **arranger::lookup_style(*registry, id));
    arranger::AccompanimentPlan plan;
    plan.style_id = captured.id;
    plan.manifest = captured.manifest;
    plan.timbre = captured.timbre;
    // Set after the captured timbre is assigned, which would otherwise overwrite the finger
    // family.
    plan.timbre->bass.family = static_cast<std::uint8_t>(arranger::BassInstrumentFamily::Finger);
    plan.options = arranger::default_generation_options();
    plan.bass = std::move(bass);
    return plan;
}

// Lays the same source range, 0 to length, end to end count times under the section key "a", which
// the callers' maps must also use. With a length of 30720, the third play (i = 2) covers performed
// ticks 61440 to 92160 but still reads source ticks 0 to 30720.
std::vector<sequencer::PerformedPart> plays(std::uint64_t count, base::Tick length) {
    std::vector<sequencer::PerformedPart> parts;
    for (std::uint64_t i = 0; i < count; ++i)
        parts.push_back({"A", "a", 0, length, i * length, (i + 1) * length, i});
    return parts;
}

// Copies each section's bass line under its section key, taken from the plans as first written.
std::map<std::string, std::vector<arranger::BassNote>>
ceiling_of(const arranger::PlannedSections& planned) {
    std::map<std::string, std::vector<arranger::BassNote>> out;
    for (const auto& [key, plan] : planned)
        out[key] = plan.bass;
    return out;
}

// Eight bars of a walking quarter-note line, played four times: a 32-bar performance.
void BM_SourceReachability32Bars(benchmark::State& state) {
    const auto song = cycling_song(32, 120.0f);
    constexpr std::uint8_t walk[] = {40, 43, 45, 47, 45, 43, 41, 43};
    std::vector<arranger::BassNote> line;
    // Notes start 960 ticks apart and last 800, leaving gaps of 160. The last one starts at 29760
    // and ends at 30560, inside the eight-bar source of 30720 ticks.
    for (std::uint64_t i = 0; i < 32; ++i)
        line.push_back(bass_note(i * 960, walk[i % 8], arranger::BassStepKind::Root, 800));
    const arranger::PlannedSections written = {{"a", catalog_plan(line)}};
    const auto ceiling = ceiling_of(written);
    const auto sections = plays(4, 8 * 3840);
    std::size_t notes = 0;
    for (auto _ : state) {
        // The check takes the plans it works on as an argument, so each iteration starts from a
        // new copy of the written ones and can't profit from an earlier repair. The copy is part
        // of the measured time.
        arranger::PlannedSections planned = written;
        auto result = arranger::check_source_reachability(song, song.tempo_bpm, sections, false,
                                                          planned, 180.0f, ceiling);
        if (!result) {
            state.SkipWithError(result.error().message().c_str());
            break;
        }
        notes = result->bass.size();
        benchmark::DoNotOptimize(notes);
    }
    state.counters["notes"] = static_cast<double>(notes);
}
BENCHMARK(BM_SourceReachability32Bars)->Unit(benchmark::kMillisecond);

// Sixteen roots 60 ticks apart: no hand keeps up, and every octave move is a new state until
// the 128th examination ends the search.
void BM_WitnessSearch128States(benchmark::State& state) {
    const auto song = cycling_song(4, 120.0f);
    constexpr std::uint8_t pitches[] = {40, 43, 45, 47, 40, 45, 43, 48};
    arranger::SourceBass source;
    for (std::uint64_t i = 0; i < 16; ++i) {
        // Starts run from tick 5 to 905 and each note lasts 10 ticks, so all sixteen fall within
        // the first quarter of the single 3840-tick bar.
        const auto note = bass_note(i * 60 + 5, pitches[i % 8], arranger::BassStepKind::Root, 10);
        source.notes.push_back(note);
        // Kept in step with notes: the entry at each index starts out as the written note itself.
        source.realized.emplace_back(note);
    }
    source.editable = true;
    const arranger::SourceBassMap written = {{"a", source}};
    const auto sections = plays(1, 3840);
    bool exhausted = false;
    for (auto _ : state) {
        // Copied for the same reason as the plans above: every search must begin from the unedited
        // source.
        arranger::SourceBassMap sources = written;
        auto result = arranger::search_common_bass_witness(song, song.tempo_bpm, sections, true,
                                                           sources, true);
        // An IncompatibleLock error is taken as the sign that the search gave up; a found witness
        // or another kind of error leaves this false.
        exhausted =
            !result && result.error().kind == arranger::AccompanimentError::Kind::IncompatibleLock;
        benchmark::DoNotOptimize(exhausted);
    }
    // Only the last iteration's outcome is tested here. Without this check a search that ended
    // early would pass as a very fast result.
    if (!exhausted)
        state.SkipWithError("the search did not run to its limit");
}
BENCHMARK(BM_WitnessSearch128States)->Unit(benchmark::kMillisecond);

// Sixteen bars in two eight-bar sections, each played twice: a 32-bar performance.
void BM_SectionPlan32Bars(benchmark::State& state) {
    const auto road = static_cast<arranger::SectionRoad>(state.range(0));
    auto song = cycling_song(16, 100.0f);
    // Replaces the single section made by cycling_song with two halves: ticks 0 to 30720 and 30720
    // to 61440, the end of the sixteenth bar.
    song.sections = {{"a", "A", 0, 8 * 3840, 1.0f, 10}, {"b", "B", 8 * 3840, 16 * 3840, 1.0f, 10}};
    sequencer::PerformanceSequence sequence;
    // Steps refer to sections by id and give a repeat count: 2 × 8 bars of "a" and 2 × 8 bars of
    // "b" make the 32 bars.
    sequence.steps = {{"s1", "a", 2}, {"s2", "b", 2}};
    auto options = arranger::default_generation_options();
    // Each road gets its own option, the chart pulse or slow practice. This must be settled before
    // the settings below, which copy the options for both sections.
    if (road == arranger::SectionRoad::Chart)
        options.chart_pulse = arranger::ChartPulse{sequencer::StylePulse::EvenEighths, 1};
    else
        options.slow_practice = 1;
    const arranger::BandSettings settings = {
        {"a", arranger::SectionStyle{"modern-hip-hop", std::nullopt, options}},
        {"b", arranger::SectionStyle{"modern-hip-hop", std::nullopt, options}}};
    std::size_t events = 0;
    for (auto _ : state) {
        auto plan = arranger::plan_section_arrangement(song, sequence, song.tempo_bpm, settings,
                                                       nullptr, road);
        if (!plan) {
            state.SkipWithError(plan.error().message().c_str());
            break;
        }
        // Bass and drum events of the plan are added up; the counter reports the sum from the last
        // successful iteration.
        events = plan->bass.size() + plan->drums.size();
        benchmark::DoNotOptimize(events);
    }
    state.counters["events"] = static_cast<double>(events);
}
BENCHMARK(BM_SectionPlan32Bars)
    ->Arg(static_cast<int>(arranger::SectionRoad::Practice))
    ->Arg(static_cast<int>(arranger::SectionRoad::Chart))
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
