/*
 * Plans a whole guitar performance for a song in playing mode 8. It checks the inputs, resolves
 * the style's recipe, searches a chord shape for each span, fills in the performance header and
 * rests, lets build_strum_plan add the notes and finally seals the result. The order matters,
 * since the strum plan reads the sources, spans and rests set before it. The first failing step
 * ends the call and its error is returned, so no half-built performance gets out.
 */
#include "arranger/guitar/planning/recipe.hpp"

#include <cmath>

#include "arranger/guitar/admission/verifier.hpp"
#include "arranger/guitar/catalog/material_search.hpp"
#include "arranger/guitar/catalog/score/physical.hpp"
#include "arranger/guitar/comping_lane.hpp"
#include "arranger/guitar/strum_plan.hpp"
#include "arranger/guitar/style_tables.hpp"
#include "base/ticks.hpp"

namespace arranger {

GuitarResult<GuitarPerformance> plan_catalog_guitar(const sequencer::Song& song, float tempo,
                                                    const StyleManifest& style,
                                                    const GuitarOptions& options) {
    auto checked = check_guitar_inputs(song, style, options);
    if (!checked)
        return std::unexpected(std::move(checked.error()));
    // Works on the checked options; any mode but 8 is refused here.
    if (checked->playing_mode != 8)
        return std::unexpected(
            GuitarError{GuitarError::Options{"explicit playing modes require catalog planning"}});
    auto recipe = resolve_catalog_guitar_recipe(style);
    if (!recipe)
        return std::unexpected(recipe.error());
    // Every duration below is converted at the style's maximum tempo, not at `tempo`, so the
    // plan's tick gaps do not depend on the song's actual speed.
    const float ceiling = style.maximum_bpm;
    // A NaN tempo would pass both range comparisons, hence the explicit finite test. Both ends of
    // the range are allowed.
    if (!std::isfinite(tempo) || tempo < style.minimum_bpm || tempo > ceiling)
        return std::unexpected(guitar_song_error("song tempo outside captured style range"));
    // Only the verdict is used and the grid is thrown away; build_strum_plan prepares its own.
    // Checking here turns down an unsupported meter or control before the material search starts.
    if (auto grid = prepare_guitar_metric_grid(song); !grid)
        return std::unexpected(grid.error());

    GuitarOptions copied = *checked;
    copied.playing_mode = 8;
    auto spans = search_shared_material(song, copied, false, material_result_limit, {}, ceiling);
    if (!spans)
        return std::unexpected(spans.error());

    CapturedGuitarSource source;
    source.style = style;
    source.tempo_ceiling = ceiling;
    source.options = copied;
    source.chart_pulse = no_chart_pulse;
    source.pulse_scale = 3;
    // The recipe number travels as the pattern family, which place_on_grid hands to
    // recipe_strum_cells.
    source.pattern_family = recipe->recipe;

    GuitarPerformance p;
    p.sources = {source};
    p.spans = std::move(*spans);
    // Both kinds of rest must be in place before build_strum_plan, which shortens notes at them
    // and refuses a strum that would sound inside one.
    for (const sequencer::ChordEvent& chord : song.chords)
        if (is_no_chord_event(chord))
            p.rests.push_back({chord.start_tick,
                               base::saturating_add(chord.start_tick, chord.length_ticks),
                               rest_no_chord});
    for (const sequencer::PlaybackInstruction& i : song.playback_instructions)
        if (i.lane == sequencer::InstructionLane::Comping &&
            control_kind_byte(i.kind) == control_silence)
            p.rests.push_back({i.start_tick, i.end_tick, rest_authored});
    p.meter_points = song.meter_points;
    p.length = song.length_ticks;
    p.schema_revision = 1;
    // With revision 1, source_tempo_ceiling returns the captured ceiling without the pulse-scale
    // cap.
    p.policy_revision = 1;
    p.witness.policy_revision = 1;
    p.witness.tempo_ceiling = ceiling;
    p.witness.loops = copied.loops != 0;
    p.tempo = tempo;
    p.numerator = song.time_signature.numerator;
    p.denominator = song.time_signature.denominator;
    p.ticks_per_quarter = song.ticks_per_quarter;

    StrumParameters parameters;
    parameters.options = copied;
    parameters.gate_ticks =
        guitar_ms_to_ticks(copied.minimum_gate_ms, ceiling, song.ticks_per_quarter);
    // The space the strum plan leaves between the end of one stroke and the next stroke.
    parameters.ten_ms_ticks = guitar_ms_to_ticks(10, ceiling, song.ticks_per_quarter);
    parameters.tempo_ceiling = ceiling;
    parameters.recipe = recipe->recipe;
    if (auto planned = build_strum_plan(p, song, parameters); !planned)
        return std::unexpected(planned.error());

    // Sealing comes last, once notes, gestures, rests and witness entries are all in the
    // performance.
    if (auto sealed = seal_guitar_performance(p); !sealed)
        return std::unexpected(sealed.error());
    return p;
}

} // namespace arranger
