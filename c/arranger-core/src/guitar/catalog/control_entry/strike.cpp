/*
 * Turns one span of a performance into a chord entry template: one full strum and its notes. It
 * builds a separate performance holding only that span and its source, admits the strum, plans its
 * notes, verifies the result and copies the last gesture out. The requested tick selects the pulse
 * length through the meter in force there, but the strum itself sits at the span's start. Each
 * step works on what the one before left in the temporary performance, so their order is fixed;
 * the input performance is only read.
 */
#include "arranger/guitar/catalog/control_entry/strike.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "arranger/guitar/admission/verifier.hpp"
#include "arranger/guitar/catalog/score/builder.hpp"
#include "arranger/guitar/catalog/score/physical.hpp"
#include "sequencer/model/song/written_meter.hpp"
#include "sequencer/timing/entry/bars.hpp"

namespace arranger {
namespace {

constexpr GuitarTick tick_max = std::numeric_limits<GuitarTick>::max();

/// The player's pulse at the attack: a quarter without a chart pulse, else one beat of the
/// written span the attack falls in.
GuitarResult<GuitarTick> attack_pulse(const GuitarPerformance& p,
                                      const CapturedGuitarSource& source, GuitarTick tick) {
    auto clock = sequencer::build_clock({p.numerator, p.denominator}, p.ticks_per_quarter, p.length,
                                        p.meter_points, 0);
    if (!clock)
        return std::unexpected(source_composition_error(std::move(clock.error())));
    // The last valid tick is one below the clock's length.
    if (tick >= clock->length_ticks()) {
        return std::unexpected(source_composition_error(fmt::format(
            "range {}..{} is outside timeline 0..{}", tick, tick + 1, clock->length_ticks())));
    }
    auto bar = sequencer::bar_position_at_tick(*clock, tick);
    if (!bar)
        return std::unexpected(bounded_preparation_error("captured control beat"));
    // Placed after the range and bar checks, so a bad tick fails even for a source without a chart
    // pulse.
    if (source.chart_pulse == no_chart_pulse)
        return GuitarTick{p.ticks_per_quarter};
    const auto pulse = sequencer::style_pulse_from_code(source.chart_pulse);
    // A pulse code that is not recognised falls back to even eighths here instead of failing.
    auto written = sequencer::prepare_written_meter(
        bar->meter.numerator, bar->meter.denominator, p.ticks_per_quarter, bar->beat_groups,
        source.chart_pulse_revision, pulse.value_or(sequencer::StylePulse::EvenEighths));
    if (!written)
        return std::unexpected(source_composition_error(std::move(written.error())));
    for (const sequencer::WrittenSpan& span : written->spans) {
        // Half-open, so an offset on the border of two spans belongs to the later one.
        if (span.start_tick <= bar->offset_ticks && bar->offset_ticks < span.end_tick) {
            // Each written span plays one bar of its played meter, one beat per unit.
            if (span.played_meter.numerator == 0)
                return std::unexpected(performance_error("beat group without subdivisions"));
            // A written span of 1440 ticks with a played numerator of 3 gives a pulse of 480. The
            // division drops any remainder.
            return (span.end_tick - span.start_tick) / span.played_meter.numerator;
        }
    }
    return std::unexpected(bounded_preparation_error("captured control player component"));
}

} // namespace

// The tick must lie inside the span, whose end is exclusive. Failures from any stage are passed
// on, and no partial template is returned.
GuitarResult<ChordEntryTemplate> compose_control_entry_strike(const GuitarPerformance& p,
                                                              std::uint64_t span_index,
                                                              GuitarTick tick) {
    if (span_index >= p.spans.size())
        return std::unexpected(bounded_preparation_error("captured control voicing index"));
    const HarmonicSpan& span = p.spans[span_index];
    if (tick < span.start || tick >= span.end)
        return std::unexpected(
            bounded_preparation_error("captured control attack outside its fingering"));
    if (span.source_index >= p.sources.size())
        return std::unexpected(performance_error("span names no captured source"));
    const CapturedGuitarSource& source = p.sources[span.source_index];
    auto pulse = attack_pulse(p, source, tick);
    if (!pulse)
        return std::unexpected(pulse.error());

    GuitarPerformance strike;
    strike.sources = {source};
    strike.policy_revision = 2;
    const float ceiling = source_tempo_ceiling(source, 2);
    const GuitarTick gate =
        guitar_ms_to_ticks(source.options.minimum_gate_ms, ceiling, p.ticks_per_quarter);
    const GuitarTick sweep =
        guitar_ms_to_ticks(source.options.sweep_per_string_ms, ceiling, p.ticks_per_quarter);
    // A gate of 60 and a sweep of 10 give 110. Dividing the headroom by five tests the product
    // without computing it, and an overflow saturates at tick_max.
    const GuitarTick ring = sweep > (tick_max - gate) / 5 ? tick_max : gate + 5 * sweep;
    // The longer of the two wins: a pulse of 480 against a ring of 110 gives 480, so there is room
    // for both the pulse and the sweep.
    const GuitarTick reach = std::max(*pulse, ring);
    if (reach > tick_max - span.start)
        return std::unexpected(bounded_preparation_error("captured control horizon"));
    const GuitarTick horizon = span.start + reach;
    HarmonicSpan only = span;
    // Replaces the captured end, which may lie before or after the horizon. The source index
    // becomes 0 because the temporary performance holds just one source.
    only.end = horizon;
    only.source_index = 0;
    strike.spans = {only};
    // The length must cover the horizon even when the span starts close to the end of the
    // original.
    strike.length = std::max(p.length, horizon);
    strike.numerator = p.numerator;
    strike.denominator = p.denominator;
    strike.tempo = p.tempo;
    strike.ticks_per_quarter = p.ticks_per_quarter;
    strike.meter_points = p.meter_points;
    // A strike template carries no instruction, so a phase-aware one is a plain part: the
    // verifier refuses an instruction-bearing revision without instructions.
    strike.schema_revision = source.chart_pulse != no_chart_pulse ? 3 : 1;
    // Provisional values for the admission and planning steps; the verifier's result later
    // replaces the whole witness.
    strike.witness.policy_revision = 2;
    strike.witness.tempo_ceiling = ceiling;
    strike.witness.loops = false;

    // The strum takes the direction of the first gesture listed for this span, or 0 when the span
    // has none.
    const auto first =
        std::find_if(p.gestures.begin(), p.gestures.end(),
                     [&](const GuitarGesture& g) { return g.span_index == span_index; });
    Stroke stroke;
    stroke.tick = span.start;
    stroke.figure = figure_full_strum;
    stroke.up = first == p.gestures.end() ? 0 : first->direction;
    stroke.accent = 1;
    stroke.fixed = 1;
    stroke.optional = 0;
    const std::vector<std::vector<Stroke>> strokes = {{stroke}};
    auto admitted = admit_guitar_strikes(strike, strokes);
    if (!admitted)
        return std::unexpected(admitted.error());
    if (*pulse > tick_max - span.start)
        return std::unexpected(bounded_preparation_error("captured control pulse"));
    // Marks the point one pulse after the strum, for a strum at 960 and a pulse of 480 tick 1440.
    // It is passed apart from the strikes, so it is not admitted as a strum itself.
    Stroke boundary;
    boundary.tick = span.start + *pulse;
    const std::vector<std::vector<Stroke>> boundaries = {{boundary}};
    // Only success is checked here; the notes used further down are read from the temporary
    // performance.
    if (auto notes = plan_per_string_notes(strike, admitted->strikes, &boundaries); !notes)
        return std::unexpected(notes.error());
    auto witness = verify_guitar_performance(strike);
    if (!witness)
        return std::unexpected(witness.error());
    // Stored before the second check, which runs on the performance together with its new witness.
    strike.witness = std::move(*witness);
    if (auto again = reverify_guitar_admission(strike); !again)
        return std::unexpected(again.error());
    // Guards the access to the last gesture below.
    if (strike.gestures.empty())
        return std::unexpected(GuitarError{GuitarError::IncompleteControlledTemplate{}});
    ChordEntryTemplate out;
    out.gesture = strike.gestures.back();
    // Notes are copied in the order of the gesture's ids, not of the note list. A missing id is an
    // error, so a finished template has one note for each id.
    for (std::uint64_t id : out.gesture.note_ids) {
        const auto note = std::find_if(strike.notes.begin(), strike.notes.end(),
                                       [&](const GuitarNote& n) { return n.id == id; });
        if (note == strike.notes.end())
            return std::unexpected(performance_error("template gesture names a missing note"));
        out.notes.push_back(*note);
    }
    return out;
}

} // namespace arranger
