/*
 * Composes a bass and drum accompaniment for a song whose written meter may change from bar to
 * bar. A walk over the written bars splits each one into played components, and these form the
 * grid that note composition, fill points and tick placement share. The main entry builds one grid
 * for bass and one for drums, then composes, places and limits each part in turn. It next has the
 * bass admitted as reachable up to the style's top tempo, and gathers everything into a validated
 * plan. A failing step ends the composition with an error, so no partial plan is returned.
 */
#include "arranger/band/chart_meter.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <fmt/format.h>

#include "arranger/band/bass_touch.hpp"
#include "arranger/band/validation/plan.hpp"
#include "arranger/generate/bass_part.hpp"
#include "arranger/generate/catalog_composition/bass.hpp"
#include "arranger/generate/catalog_composition/score.hpp"
#include "arranger/generate/drum_score.hpp"
#include "arranger/generate/performance/policy.hpp"
#include "arranger/generate/placement.hpp"
#include "arranger/generate/touch.hpp"
#include "arranger/playability/entry/limits.hpp"
#include "arranger/style/catalog.hpp"
#include "base/draw.hpp"
#include "harmony/note/pitch.hpp"
#include "sequencer/timing/entry/bars.hpp"

namespace arranger {

namespace {

// Recovery times of the chart parts' playability limits.
constexpr std::uint16_t bass_recovery_ms = 30;
constexpr std::uint8_t bass_max_leap = 12;
constexpr std::uint16_t hand_recovery_ms = 55;
constexpr std::uint16_t foot_recovery_ms = 70;
// The seeded draw of a fill point: the tag "FILL".
constexpr std::uint64_t fill_salt = 0x2324a626000000;
// The recipe revision of the built-in catalogue, which also plays 5/8.
constexpr std::uint32_t catalog_recipe_revision = 4;

AccompanimentError chart_error(AccompanimentError::Cause cause) {
    return AccompanimentError::invalid_options(std::move(cause));
}

// One written bar of the walk: where it lies and how it is played.
struct WrittenBar {
    // Counts the pieces of the walk from zero over the whole song, so it does not restart at a
    // section or a meter change.
    std::uint64_t index = 0;
    base::Tick start = 0;
    base::Tick end = 0;
    // False when the piece is shorter than its meter's full bar, which the grid accepts only at
    // the song's end.
    bool complete = false;
    sequencer::WrittenMeter meter;
};

enum class WalkRole : std::uint8_t { Grid, Support };

// Walks the song's written bars, preparing each as a written meter. The grid and the support
// check share the walk and differ in their texts and error kinds.
template <class F>
std::expected<std::uint64_t, AccompanimentError>
walk_written_bars(const sequencer::Song& song, std::uint32_t revision, sequencer::StylePulse pulse,
                  WalkRole role, F&& f) {
    // Timing and meter causes are blamed on the options for the grid and on the song for the
    // support check. The bar limit below does not go through here and is an options error in both
    // roles.
    const auto as_kind = [role](AccompanimentError::Cause cause) {
        return role == WalkRole::Grid ? chart_error(std::move(cause))
                                      : AccompanimentError::invalid_song(std::move(cause));
    };
    auto clock = sequencer::song_clock(song);
    if (!clock)
        return std::unexpected(AccompanimentError::from_song_error(clock.error()));
    // A clock shorter than the song would end the walk early and leave the last ticks without
    // bars, so it is refused before the first piece is read.
    if (clock->length_ticks() < song.length_ticks)
        return std::unexpected(as_kind(sequencer::TimingError{
            sequencer::TimingError::InvalidRange{0, song.length_ticks, clock->length_ticks()}}));
    sequencer::BarCursor cursor = sequencer::BarCursor::whole(*clock);
    std::uint64_t count = 0;
    while (auto piece = cursor.next_bar_position()) {
        // Tested before the piece is handled, so a song with exactly max_chart_bars bars passes
        // and the next bar is refused. This also bounds the work and the size of the grid.
        if (count == max_chart_bars)
            return std::unexpected(chart_error(role == WalkRole::Grid
                                                   ? "chart composition exceeds 4096 written bars"
                                                   : "chart meter support exceeds the bounded "
                                                     "source bar count"));
        const sequencer::BarPosition& at = piece->position;
        const base::Tick length = piece->end_tick - piece->start_tick;
        const bool complete = length >= at.bar_ticks;
        // Only the grid insists on whole bars. With a 1920-tick bar, a 960-tick piece starting on
        // the downbeat passes if it ends exactly at the song's end and is refused anywhere else.
        // The support check looks at meters alone and lets such pieces through.
        if (role == WalkRole::Grid &&
            (at.offset_ticks != 0 || (!complete && piece->end_tick != song.length_ticks)))
            return std::unexpected(
                chart_error("chart source composition needs a downbeat start and complete "
                            "internal measures; partial source phases cannot be restarted"));
        auto meter = sequencer::prepare_written_meter(at.meter.numerator, at.meter.denominator,
                                                      song.ticks_per_quarter, at.beat_groups,
                                                      revision, pulse);
        if (!meter)
            return std::unexpected(as_kind(std::move(meter.error())));
        // The first error from the callback stops the walk and is passed on unchanged, without the
        // role's conversion.
        if (auto done = f(
                WrittenBar{count, piece->start_tick, piece->end_tick, complete, std::move(*meter)});
            !done)
            return std::unexpected(done.error());
        ++count;
    }
    // The result counts written bars, not the components a bar may be split into.
    return count;
}

bool is_ascii_no_chord(std::string_view text) {
    // The mark is in lower case because only the text's characters are lowered. The size test must
    // come first, since std::equal is given no end for the mark and would read past it on a longer
    // text.
    constexpr std::string_view mark = "n.c.";
    return text.size() == mark.size() &&
           std::equal(text.begin(), text.end(), mark.begin(), [](char a, char b) {
               // The cast keeps bytes above 127 from reaching std::tolower as negative values, for
               // which its behaviour is undefined.
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

} // namespace

// Yields fill points section by section: first the drawn ones inside the section in grid order,
// then the section's end. A point is the tick at which a fill finishes, not where it starts.
std::vector<ChartFillPoint> chart_fill_points(const sequencer::Song& song,
                                              const StyleEngine& engine, float fill_level,
                                              std::uint64_t drum_seed, const CatalogGrid& grid) {
    std::vector<ChartFillPoint> points;
    // Written as a negated comparison so that a NaN level also gives no fills.
    if (!(fill_level > 0.0f))
        return points;
    const double p = static_cast<double>(engine.fill_probability);
    const double level = static_cast<double>(fill_level);
    for (std::size_t i = 0; i < song.sections.size(); ++i) {
        const sequencer::Section& section = song.sections[i];
        // A section of one tick or less has no room for a fill and gets no point, not even at its
        // end.
        if (base::saturating_add(section.start_tick, 1) >= section.end_tick)
            continue;
        for_each_catalog_bar(grid, [&](const CatalogBar& bar) {
            // Leaves only the last component of a complete written bar, so the tick computed next
            // is a true bar end and not a seam inside a split bar.
            if (!bar.allows_pickups)
                return true;
            const base::Tick t = base::saturating_add(bar.start, bar.length);
            // Bars 3, 7, 11 and so on qualify, counted from the start of the song and not of the
            // section. Both bounds are strict: the section's end is added separately after the
            // loop, and including it here would produce it twice.
            if (bar.index % 4 != 3 || !(section.start_tick < t && t < section.end_tick))
                return true;
            // The draw depends only on the seed, the tick and the salt, not on the level. Raising
            // the level therefore adds points and does not reshuffle those already chosen.
            const double u = base::draw_unit(drum_seed, t, fill_salt);
            // A higher probability lowers the level needed. With p = 0.8 and u = 0.5 the threshold
            // is 1 - 0.5 * 0.8 = 0.6, so a level of 0.7 takes the point and 0.5 does not.
            if (p > 0.0 && level >= 1.0 - (0.25 + 0.5 * u) * p)
                points.push_back({i, t});
            return true;
        });
        // The section's end needs no draw: at any positive level it gets a point.
        points.push_back({i, section.end_tick});
    }
    return points;
}

// Label and kind must both say no chord. An empty list also gives true, so a caller that needs
// actual chords has to test for them itself.
bool all_chords_no_chord(const std::vector<sequencer::ChordEvent>& chords) {
    return std::ranges::all_of(chords, [](const sequencer::ChordEvent& chord) {
        return is_ascii_no_chord(chord.label) && chord.kind == sequencer::SongChordKind::NoChord;
    });
}

// Turns each component of each written bar into one grid bar with its own length, pulse and slot
// range. With beat_doubling, components over 8 are counted in beats of two pulses; nothing else in
// the grid depends on that flag.
std::expected<CatalogGrid, AccompanimentError> chart_catalog_grid(const sequencer::Song& song,
                                                                  std::uint32_t revision,
                                                                  sequencer::StylePulse pulse,
                                                                  bool beat_doubling) {
    CatalogGrid grid;
    std::uint64_t slots = 0;
    auto bars = walk_written_bars(
        song, revision, pulse, WalkRole::Grid,
        [&](const WrittenBar& bar) -> std::expected<void, AccompanimentError> {
            const auto& spans = bar.meter.spans;
            for (std::size_t s = 0; s < spans.size(); ++s) {
                const auto& span = spans[s];
                const base::Tick start = base::saturating_add(bar.start, span.start_tick);
                // In a shortened last bar, components starting at or after the cut are dropped.
                // One that starts before the cut keeps its full length, so a grid bar can reach
                // past the song's end and later steps must clip to the song.
                if (start >= bar.end)
                    break;
                CatalogBar out;
                // Slots run on through the whole song, so a motif keeps its phase across bars and
                // meter changes.
                out.slot_offset = slots;
                out.start = start;
                out.length = span.end_tick - span.start_tick;
                // Guards the division below against a numerator of zero.
                const std::uint8_t numerator =
                    std::max<std::uint8_t>(span.played_meter.numerator, 1);
                out.pulse = out.length / numerator;
                out.beat = out.pulse;
                // For 6/8 with 1440 ticks the pulse is 240. Doubling makes the beat 480 and gives
                // 24 slots; without it the beat stays 240 and gives 48.
                if (beat_doubling && span.played_meter.denominator == 8)
                    out.beat *= 2;
                out.index = bar.index;
                // The first test excludes earlier bars, the second picks the component that
                // reaches the song's end, even when that end cuts through it.
                out.is_last = bar.end == song.length_ticks &&
                              base::saturating_add(start, out.length) >= song.length_ticks;
                out.allows_pickups = bar.complete && s + 1 == spans.size();
                const base::Tick eighths = out.length * 8;
                // Each beat holds eight slots, so the length must divide into whole ones. A length
                // of 100 under numerator 3 gives a beat of 33, and 800 leaves a remainder of 8, so
                // it is refused. The zero test comes first to keep the remainder from dividing by
                // zero.
                if (out.beat == 0 || eighths % out.beat != 0)
                    return std::unexpected(
                        chart_error("component cannot preserve the player's motif phase"));
                slots += eighths / out.beat;
                grid.bars.push_back(out);
            }
            return {};
        });
    if (!bars)
        return std::unexpected(bars.error());
    if (grid.bars.empty())
        return std::unexpected(chart_error("chart composition needs a nonempty meter clock"));
    // These two describe the first component only; code that must follow meter changes has to read
    // the single bars. The count below is of written bars and may be smaller than the size of the
    // list.
    grid.bar_ticks = grid.bars.front().length;
    grid.beat_ticks = grid.bars.front().beat;
    grid.bar_count = *bars;
    return grid;
}

// Checks the played components instead of the written meter, so a written bar passes only if every
// component it splits into is supported by the style.
std::expected<void, AccompanimentError> check_chart_meter_support(const sequencer::Song& song,
                                                                  const StyleManifest& manifest,
                                                                  std::uint32_t revision,
                                                                  sequencer::StylePulse pulse) {
    if (!manifest.engine.catalog_recipe)
        return std::unexpected(
            chart_error("chart meter support requires a declared catalog style"));
    auto walked = walk_written_bars(
        song, revision, pulse, WalkRole::Support,
        [&](const WrittenBar& bar) -> std::expected<void, AccompanimentError> {
            for (const auto& span : bar.meter.spans) {
                const auto meter = span.played_meter;
                // 5/8 is accepted for this recipe revision even when the manifest does not list
                // it.
                const bool five_eight = manifest.recipe_revision == catalog_recipe_revision &&
                                        meter == sequencer::TimeSignature{5, 8};
                if (!five_eight && std::ranges::find(manifest.supported_time_signatures, meter) ==
                                       manifest.supported_time_signatures.end())
                    return std::unexpected(chart_error(
                        fmt::format("style `{}` does not support chart component {}/{}",
                                    manifest.id.value, meter.numerator, meter.denominator)));
            }
            return {};
        });
    if (!walked)
        return std::unexpected(walked.error());
    return {};
}

// Humanizes one tick without letting it leave its surroundings. The allowed window is the overlap
// of the grid bar, the song, the chord and the section around the tick, so a moved note still
// belongs to the same harmony and section.
base::Tick place_chart_tick(const CatalogGrid& grid, const sequencer::Song& song,
                            const rhythm::Humanize& settings, base::Tick tick) {
    const CatalogBar bar = catalog_bar_at(grid, tick);
    base::Tick low = bar.start;
    base::Tick high = std::min(song.length_ticks, base::saturating_add(bar.start, bar.length));
    const base::Tick offset = base::saturating_sub(tick, bar.start);
    // A tick on a pulse counts as anchored, which is passed on to the timing offset. With no pulse
    // only the bar's start qualifies, and the remainder by zero is avoided.
    bool anchored = bar.pulse == 0 ? offset == 0 : offset % bar.pulse == 0;
    for (const auto& chord : song.chords) {
        const base::Tick end = base::saturating_add(chord.start_tick, chord.length_ticks);
        // Ends are exclusive, so a tick where two chords meet belongs to the later one. The first
        // match decides, and ticks between chords are not narrowed by harmony.
        if (chord.start_tick <= tick && tick < end) {
            low = std::max(low, chord.start_tick);
            high = std::min(high, end);
            anchored = anchored || tick == chord.start_tick;
            break;
        }
    }
    for (const auto& section : song.sections) {
        if (section.start_tick <= tick && tick < section.end_tick) {
            low = std::max(low, section.start_tick);
            high = std::min(high, section.end_tick);
            anchored = anchored || tick == section.start_tick;
            break;
        }
    }
    // The window is empty when, for example, the tick lies at the song's end. Returning here keeps
    // std::clamp from being called with its bounds reversed, which is undefined.
    if (low >= high)
        return low;
    // In a window of at most a sixteenth note, 120 ticks at 480 per quarter, every tick is treated
    // as anchored.
    if (!anchored)
        anchored = high - low <= base::Tick{song.ticks_per_quarter} / 4;
    const std::int64_t moved = rhythm::humanize_timing_offset(settings, tick, anchored);
    // The sum is made in a signed type wider than a tick, so a negative offset near zero cannot
    // wrap round to a huge tick.
    __extension__ using wide = __int128;
    const wide placed = static_cast<wide>(tick) + moved;
    // The window's end is exclusive, hence the one subtracted. In a bar from 0 to 1920, tick 1910
    // moved by 15 would be 1925 and is held at 1919.
    return static_cast<base::Tick>(std::clamp<wide>(placed, low, high - 1));
}

// Composes the notes on the grid and passes the same list through placement, playability limits
// and gate trimming. The order matters: the limits must see the humanized onsets, and gates are
// cut against the next note only once the earlier steps are done.
std::expected<std::vector<BassNote>, AccompanimentError>
compose_chart_bass(const sequencer::Song& song, float tempo, const StyleEngine& engine,
                   const GenerationOptions& options, const CatalogGrid& grid, float tempo_ceiling) {
    const GenerationOptions bass_options = instrument_options(
        options, options.bass_seed_offset, options.bass_touch, options.bass_controls);
    auto notes = compose_catalog_bass(song, engine, bass_options, grid);
    if (!notes)
        return std::unexpected(notes.error());
    auto placed = place_bass_notes_with(song, tempo, engine, bass_options, *notes,
                                        [&](const rhythm::Humanize& settings, base::Tick t0) {
                                            return place_chart_tick(grid, song, settings, t0);
                                        });
    if (!placed)
        return std::unexpected(placed.error());
    auto limited = enforce_bass_playability_limits(bass_recovery_ms, bass_max_leap, song, tempo,
                                                   *notes, tempo_ceiling);
    if (!limited)
        return std::unexpected(limited.error());
    trim_bass_gates_before_next_note(song, tempo, bass_options, *notes);
    return notes;
}

// Checks the options, style and song first, then composes bass before drums and assembles the plan
// last. The pulse and revision come as arguments, so options that carry their own chart pulse are
// refused.
std::expected<ChartComposition, AccompanimentError>
compose_chart_accompaniment(const sequencer::Song& song, float tempo, const StyleId& style,
                            const GenerationOptions& options, std::uint32_t revision,
                            sequencer::StylePulse pulse, const StyleRegistry& registry) {
    if (auto valid = sequencer::validate_song(song); !valid)
        return std::unexpected(AccompanimentError::from_song_error(valid.error()));
    auto validated = validate_generation_options(options);
    if (!validated)
        return std::unexpected(validated.error());
    auto found = lookup_style(registry, style);
    if (!found)
        return std::unexpected(AccompanimentError::style(found.error()));
    const StyleManifest& manifest = **found;
    if (validated->chart_pulse)
        return std::unexpected(chart_error("prepare raw chart notes with an explicit policy "
                                           "argument, then capture the complete source clock"));
    // The finite test is needed because a NaN tempo would pass both range comparisons.
    if (!std::isfinite(tempo) || tempo < manifest.minimum_bpm || tempo > manifest.maximum_bpm)
        return std::unexpected(
            chart_error("chart composition needs an admitted style reference tempo"));
    if (validated->slow_practice || validated->alt_time != 0)
        return std::unexpected(chart_error(
            "chart ALT and slow-practice policies require explicit source clock composition"));
    if (validated->guitar || validated->keyboard || validated->bass_locked ||
        validated->drums_locked || validated->guitar_locked || validated->keys_locked)
        return std::unexpected(
            chart_error("chart guitar and track locks require the source-owned capture adapter"));
    // This also guarantees the recipe that is dereferenced when the drum fills are adapted.
    if (!manifest.engine.catalog_recipe)
        return std::unexpected(chart_error("chart composition needs a catalog style recipe"));

    // Works on a copy, so a chosen groove feel changes this composition while the manifest
    // captured into the plan keeps its own engine. The swing is cleared so that it does not act
    // together with the feel.
    StyleEngine engine = manifest.engine;
    if (validated->groove_feel) {
        engine.groove_feel = validated->groove_feel;
        engine.swing = 0.0f;
    }
    // The grids have the same bars and pulses and differ only in the beat and slots of components
    // over 8. Each part must keep to its own grid, since slot numbers do not carry over.
    auto bass_grid = chart_catalog_grid(song, revision, pulse, true);
    if (!bass_grid)
        return std::unexpected(bass_grid.error());
    auto drum_grid = chart_catalog_grid(song, revision, pulse, false);
    if (!drum_grid)
        return std::unexpected(drum_grid.error());
    if (auto supported = check_chart_meter_support(song, manifest, revision, pulse); !supported)
        return std::unexpected(supported.error());

    // A chord that cannot be parsed costs only a notice as long as another one parses. If none
    // does, the song is accepted only when it has chords and all are explicit no-chords; the
    // emptiness test is needed because an empty list would pass the second check.
    std::vector<std::string> notices;
    bool any_parsed = false;
    for (const auto& chord : song.chords) {
        if (harmony::parse_chord_symbol(chord.label))
            any_parsed = true;
        else
            notices.push_back(
                fmt::format("chord {} ({}) was retained in the song but omitted from generation",
                            chord.id, chord.label));
    }
    if (!any_parsed && !(!song.chords.empty() && all_chords_no_chord(song.chords)))
        return std::unexpected(
            chart_error("chart composition needs supported harmony or explicit N.C."));

    auto bass =
        compose_chart_bass(song, tempo, engine, *validated, *bass_grid, manifest.maximum_bpm);
    if (!bass)
        return std::unexpected(bass.error());

    const GenerationOptions drum_options = instrument_options(
        *validated, validated->drum_seed_offset, validated->drum_touch, validated->drum_controls);
    auto drums = build_catalog_drum_score(song, engine, drum_options, *drum_grid);
    if (!drums)
        return std::unexpected(drums.error());
    for (const ChartFillPoint& fill : chart_fill_points(song, engine, validated->fill_level,
                                                        drum_options.variation_seed, *drum_grid)) {
        // The point is the exclusive end of its bar, so the tick before it finds the bar the fill
        // belongs to. Point 7680 looks up 7679, which lies in the fourth bar of 1920 ticks, and
        // that bar's pulse goes to the planner.
        const CatalogBar bar = catalog_bar_at(*drum_grid, base::saturating_sub(fill.point, 1));
        plan_performance_fills(song, engine, drum_options, *drums,
                               FillPoint{song.sections[fill.section], fill.point, bar.pulse},
                               FillGridPlacement{&*drum_grid, &song, &engine});
    }
    adapt_catalog_fills(code_of(*engine.catalog_recipe), *drums);
    auto placed = place_drum_hits_with(song, engine, drum_options, *drums,
                                       [&](const rhythm::Humanize& settings, base::Tick t0) {
                                           return place_chart_tick(*drum_grid, song, settings, t0);
                                       });
    if (!placed)
        return std::unexpected(placed.error());
    // Placement can move hits past each other, so their order is restored before normalizing and
    // before the limits compare neighbours.
    sort_events_by_tick_and_order(*drums);
    normalize_drum_score(*drums);
    auto limited = enforce_drum_playability_limits(hand_recovery_ms, foot_recovery_ms, song, tempo,
                                                   *drums, manifest.maximum_bpm);
    if (!limited)
        return std::unexpected(limited.error());
    apply_drum_touch(song, *validated, *drums);

    // An unknown family code counts as a synth bass, which also means no separate ceiling version
    // is composed below.
    const auto family = bass_instrument_family_from_code(manifest.timbre.bass.family)
                            .value_or(BassInstrumentFamily::Synth);
    std::vector<BassNote> ceiling_bass;
    // Admission compares the part with one composed at the style's top tempo. At that tempo, or
    // for a synth bass, the same notes serve; they are copied because the originals still go into
    // the plan.
    if (tempo == manifest.maximum_bpm || family == BassInstrumentFamily::Synth) {
        ceiling_bass = *bass;
    } else {
        auto composed = compose_chart_bass(song, manifest.maximum_bpm, engine, *validated,
                                           *bass_grid, manifest.maximum_bpm);
        if (!composed)
            return std::unexpected(composed.error());
        ceiling_bass = std::move(*composed);
    }
    auto witness =
        admit_catalog_bass_reachability(song, tempo, family, *bass, ceiling_bass,
                                        manifest.maximum_bpm, catalog_bass_hand_settings());
    if (!witness)
        return std::unexpected(chart_error(base::HeldError(
            StyleBassAdmissionError{style.value, true, std::move(witness.error())})));

    const CapturedStyle captured = capture_style_manifest(style, manifest);
    ChartComposition out;
    AccompanimentPlan& plan = out.plan;
    plan.schema_version = uniform_plan_schema;
    plan.style_id = captured.id;
    plan.manifest = captured.manifest;
    plan.timbre = captured.timbre;
    plan.style_family = code_of(captured.family);
    plan.tempo_bpm = tempo;
    // Only the song's own time signature fits here; later meter changes travel beside the plan in
    // the meter points.
    plan.numerator = song.time_signature.numerator;
    plan.denominator = song.time_signature.denominator;
    plan.ticks_per_quarter = song.ticks_per_quarter;
    plan.length_ticks = song.length_ticks;
    plan.options = *validated;
    plan.bass = std::move(*bass);
    plan.drums = std::move(*drums);
    plan.notices = std::move(notices);
    plan.sampled_performance = 3;
    // Points into the witness held above, or is null when admission gave none. The witness may be
    // moved into the result only after the touch step has used this pointer.
    const BassReachabilityWitness* proof = *witness ? &**witness : nullptr;
    if (auto touched = apply_plan_bass_touch(song, tempo, plan, proof); !touched)
        return std::unexpected(touched.error());
    // Validation comes after the bass touch so that it covers the notes in their final state.
    if (auto valid = validate_accompaniment_plan(plan); !valid)
        return std::unexpected(valid.error());
    out.meter_points = song.meter_points;
    out.instructions = song.playback_instructions;
    out.witness = std::move(*witness);
    out.revision = revision;
    out.pulse = pulse;
    return out;
}

} // namespace arranger
