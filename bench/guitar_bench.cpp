// The guitar verifier on a typical 32-bar part and on a part near the 65,536-note capacity,
// reported as notes verified per second; and the catalog guitar score of a 32-bar chart for the
// first built-in style of every style family; and the performed guitar controls of a 32-bar
// song assembled from an 8-bar catalog source played four times, with comping instructions.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>

#include "arranger/guitar/admission/verifier.hpp"
#include "arranger/guitar/catalog/score/builder.hpp"
#include "arranger/guitar/compose/performed.hpp"
#include "arranger/style/registry.hpp"
#include "fret/chord_fingering.hpp"
#include "songs.hpp"

namespace {

using namespace arranger;

// Open-string pitches as MIDI note numbers, lowest string first. Adding the fret gives the
// sounding pitch: string 1 at fret 2 is 45 + 2 = 47.
constexpr std::uint8_t open_strings[6] = {40, 45, 50, 55, 59, 64};

// Turns six fret numbers into a span with one fingering: a negative number mutes the string, zero
// leaves it open and a positive one frets it. The chord id, start and end are left for the caller
// to fill in for each bar.
HarmonicSpan shape(const int (&frets)[6], const char* text) {
    HarmonicSpan span;
    span.chord_text = text;
    for (int s = 0; s < 6; ++s) {
        span.strings[s] = frets[s] < 0    ? fret::StringFret::muted()
                          : frets[s] == 0 ? fret::StringFret::open()
                                          : fret::StringFret::fretted(std::uint8_t(frets[s]));
        // Open strings need a pitch as well, hence zero is included. A muted string keeps its
        // pitch unset, so readers must check that the string sounds first.
        if (frets[s] >= 0)
            span.string_pitches[s] = std::uint8_t(open_strings[s] + frets[s]);
    }
    const auto fingering = fret::assign_chord_fingers(span.strings, false);
    span.fingering = fingering->assignments;
    span.candidate_value = fingering->barre;
    span.candidate_count = 1;
    return span;
}

// One bar per chord (E and A in turn, or E only), four quarter-note down strums a bar.
GuitarPerformance strummed_part(std::uint64_t bars, bool alternate) {
    // E sounds all six strings, while A mutes the lowest and sounds five. With alternation, 32
    // bars therefore hold 16 * 24 + 16 * 20 = 704 notes.
    const HarmonicSpan e = shape({0, 2, 2, 1, 0, 0}, "E");
    const HarmonicSpan a = shape({-1, 0, 2, 2, 2, 0}, "A");
    GuitarPerformance p;
    // A bar is four beats of 960 ticks, so the length equals the end of the last span.
    p.length = 3840 * bars;
    p.tempo = 120.0f;
    CapturedGuitarSource source;
    source.style = *find_builtin_style(**builtin_style_registry(), BuiltinStyle::ModernPop);
    source.tempo_ceiling = 120.0f;
    source.pulse_scale = 3;
    p.sources = {source};
    for (std::uint64_t b = 0; b < bars; ++b) {
        // The shape is copied for each bar, so the id and times set below do not touch the shared
        // one. Even bars, counted from 0, take E.
        HarmonicSpan span = (alternate && b % 2 == 1) ? a : e;
        span.chord_id = "chord-" + std::to_string(b + 1);
        span.start = 3840 * b;
        span.end = span.start + 3840;
        p.spans.push_back(span);
        for (std::uint64_t beat = 0; beat < 4; ++beat) {
            GuitarGesture g;
            // Read before the gesture is appended, so the index equals its position in the list;
            // the notes below refer to it by that number.
            g.index = p.gestures.size();
            g.span_index = b;
            g.tick = span.start + 960 * beat;
            // Counts only the strings that sound, so a muted string leaves no gap in the strum. On
            // A, string 1 starts right on the beat.
            std::uint64_t k = 0;
            for (std::uint8_t s = 0; s < 6; ++s) {
                if (!span.strings[s].sounds())
                    continue;
                GuitarNote n;
                n.span_id = span.chord_id;
                // Both take the note's position in the list, so they run from 0 without gaps
                // across the whole part.
                n.id = n.order = p.notes.size();
                // Strings enter 12 ticks apart from low to high: the six of E start at 0, 12, 24,
                // 36, 48 and 60 ticks after the beat.
                n.onset = g.tick + 12 * k++;
                // All strings of a strum stop together, 160 ticks before the next beat, so no note
                // runs into the following strum.
                n.end = g.tick + 800;
                n.gesture_index = g.index;
                n.span_index = b;
                n.string = s;
                n.fret = span.strings[s].is_fretted() ? span.strings[s].fret : 0;
                n.pitch = *span.string_pitches[s];
                n.velocity = 80;
                g.note_ids.push_back(n.id);
                // Overwritten for each sounding string, so it ends as the onset of the highest
                // one.
                g.last_onset = n.onset;
                p.notes.push_back(n);
            }
            p.gestures.push_back(std::move(g));
        }
    }
    return p;
}

// The part is verified once before timing, so that a rejected part is reported as an error and not
// measured as a quick refusal.
void run(benchmark::State& state, const GuitarPerformance& p) {
    if (!verify_guitar_performance(p)) {
        state.SkipWithError("the part does not verify");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(verify_guitar_performance(p));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(p.notes.size()));
}

void BM_VerifyThirtyTwoBars(benchmark::State& state) {
    // Static, because the library may call this function several times while it settles the
    // iteration count; the part is built only once.
    static const GuitarPerformance part = strummed_part(32, true);
    run(state, part);
}
BENCHMARK(BM_VerifyThirtyTwoBars);

// 2730 bars × 4 strums × 6 strings = 65,520 notes.
void BM_VerifyNearNoteCapacity(benchmark::State& state) {
    // Without alternation every strum has six notes, or 24 a bar. One more bar would give 65,544
    // notes and exceed the capacity.
    static const GuitarPerformance part = strummed_part(2730, false);
    run(state, part);
}
BENCHMARK(BM_VerifyNearNoteCapacity)->Unit(benchmark::kMillisecond);

// The first built-in style of the family, on a 32-bar chart at the style's preferred tempo, in
// playing mode 4 (bar and fill textures) at normal time.
void BM_CatalogScoreThirtyTwoBars(benchmark::State& state) {
    const auto family = static_cast<StyleFamily>(state.range(0));
    const StyleRegistry& registry = **builtin_style_registry();
    const StyleManifest* style = nullptr;
    // The search stops at the first style found for the family; if the pointer is still null
    // afterwards, the run is skipped with an error.
    for (std::uint8_t k = 0; k < 54 && style == nullptr; ++k)
        if (style_family(static_cast<BuiltinStyle>(k)) == family)
            style = find_builtin_style(registry, static_cast<BuiltinStyle>(k));
    if (style == nullptr) {
        state.SkipWithError("no style of this family");
        return;
    }
    const sequencer::Song song = cycling_song(32, style->preferred_bpm);
    GuitarOptions options;
    options.revision = 2;
    options.playing_mode = 4;
    // An untimed build with the same arguments as the timed ones: it catches a failure early and
    // supplies the note count for the throughput.
    const auto first =
        build_catalog_guitar_score(song, song.tempo_bpm, *style, options, 0, nullptr, 1, 2);
    if (!first) {
        state.SkipWithError(first.error().message().c_str());
        return;
    }
    state.SetLabel(style->id.value);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            build_catalog_guitar_score(song, song.tempo_bpm, *style, options, 0, nullptr, 1, 2));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(first->notes.size()));
}
// The upper bound is inclusive, hence the minus one: each family index gets one run.
BENCHMARK(BM_CatalogScoreThirtyTwoBars)
    ->DenseRange(0, static_cast<std::int64_t>(style_family_count) - 1)
    ->Unit(benchmark::kMillisecond);

// An 8-bar "pop" catalog source played four times; every section carries a Hold with a
// continuation, a Shot, a SuppressAttacks and a Silence on the comping lane.
void BM_PerformedGuitarControlsThirtyTwoBars(benchmark::State& state) {
    const StyleRegistry& registry = **builtin_style_registry();
    const StyleManifest* style = find_builtin_style(registry, BuiltinStyle::ModernPop);
    GuitarOptions options;
    options.revision = 2;
    options.playing_mode = 4;
    const sequencer::Song section = cycling_song(8);
    auto source =
        build_catalog_guitar_score(section, section.tempo_bpm, *style, options, 0, nullptr, 1, 2);
    if (!source) {
        state.SkipWithError(source.error().message().c_str());
        return;
    }
    CanonicalSourceMap sources;
    sources.emplace("A", CanonicalSource{0, section.length_ticks, *source, options});
    sequencer::Song song = cycling_song(32);
    song.schema_version = 3;
    std::vector<SourceSegment> segments;
    using sequencer::InstructionLane;
    using sequencer::PlaybackKind;
    for (std::uint64_t k = 0; k < 4; ++k) {
        // Sections follow each other without a gap: each segment maps the whole source, from 0 to
        // its length, onto the song from this tick. Every instruction below is offset by the same
        // tick, so the pattern repeats in each section.
        const sequencer::Tick at = k * section.length_ticks;
        segments.push_back({"a", "A", 0, section.length_ticks, at, at + section.length_ticks, 0});
        // This Hold ends at 2880, exactly where the next one begins, so the pair covers the second
        // half of a 3840-tick bar without a break.
        song.playback_instructions.push_back(
            {at + 1920, at + 2880, PlaybackKind::hold(true), InstructionLane::Comping});
        song.playback_instructions.push_back(
            {at + 2880, at + 3840, PlaybackKind::hold(false), InstructionLane::Comping});
        // With bars of 3840 ticks, the Shot covers the first beat of the third bar.
        song.playback_instructions.push_back(
            {at + 7680, at + 8640, PlaybackKind::shot(), InstructionLane::Comping});
        // Covers the first half of the fourth bar, as 11520 is 3 * 3840.
        song.playback_instructions.push_back(
            {at + 11520, at + 13440, PlaybackKind::suppress_attacks(), InstructionLane::Comping});
        // Covers the first half of the sixth bar. It ends at 21120, before the 30720 ticks of
        // eight such bars, so no instruction reaches into the next section.
        song.playback_instructions.push_back(
            {at + 19200, at + 21120, PlaybackKind::silence(), InstructionLane::Comping});
    }
    // Sources, segments and instructions are all ready by now, so the loop below times the
    // composition alone; this first result gives the notes per iteration.
    const auto first =
        compose_performed_guitar_controls(song, song.tempo_bpm, sources, segments, true, false);
    if (!first) {
        state.SkipWithError(first.error().message().c_str());
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(compose_performed_guitar_controls(song, song.tempo_bpm, sources,
                                                                   segments, true, false));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(first->notes.size()));
}
BENCHMARK(BM_PerformedGuitarControlsThirtyTwoBars)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
