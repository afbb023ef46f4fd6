/*
 * Builds the complete bass part of a song from its chords and a style. A catalogue recipe composes
 * notes directly on its own grid; otherwise the chords become a measured chart, the chart a line
 * timed in seconds, and the line notes timed in ticks. Later passes reshape those notes in place,
 * and placement then moves them to their played ticks. Passes that compare neighbours need the
 * notes sorted by tick. Failures travel upwards as the unexpected value, and the first one ends
 * the composition.
 */
#include "arranger/generate/bass_part.hpp"
#include "arranger/generate/shaping.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "arranger/bassline/bass_line.hpp"
#include "arranger/bassline/bass_patterns.hpp"
#include "arranger/bassline/jazz/walking.hpp"
#include "arranger/generate/bass_embellish.hpp"
#include "arranger/generate/bass_vary.hpp"
#include "arranger/generate/catalog_composition/bass.hpp"
#include "arranger/generate/catalog_composition/bass_meter.hpp"
#include "arranger/generate/phrase/motif.hpp"
#include "arranger/generate/placement.hpp"
#include "arranger/generate/song_spans.hpp"
#include "arranger/playability/entry/limits.hpp"

namespace arranger {

namespace {

// This pattern has its own line generator and skips the approach and variation passes in
// compose_bass_part.
constexpr std::uint8_t walking_pattern = 7;
constexpr std::uint64_t bass_velocity_salt = 0x42415353; // "BASS"
constexpr std::uint16_t bass_recovery_ms = 30;
constexpr std::uint8_t bass_max_leap = 12;

// Where no chord sounds, the song end serves as the limit, so callers can cut a note without a
// special case.
base::Tick end_of_chord_at(const SongLookup& lookup, base::Tick tick) {
    const sequencer::ChordEvent* chord = lookup.chord_at(tick);
    return chord ? chord_end(*chord) : lookup.song().length_ticks;
}

} // namespace

BassLineOptions bass_line_options_for_song(const sequencer::Song& song, float tempo,
                                           const StyleEngine& engine,
                                           const GenerationOptions& options) {
    BassLineOptions line = bass_line_options_for_mode(engine.bass_pattern);
    const BassPatternPreset& preset = bass_pattern_preset(engine.bass_pattern);
    line.tempo_bpm = tempo;
    line.numerator = song.time_signature.numerator;
    line.denominator = song.time_signature.denominator;
    // std::clamp would let a NaN through because its comparisons are all false, so a swing that is
    // not finite becomes 0 first.
    line.swing = std::isfinite(engine.swing) ? std::clamp(engine.swing, 0.0f, 0.45f) : 0.0f;
    line.groove = engine.groove_feel;
    // A preset of 0.9 with a style factor of 1.6 gives 1.44 and is held at 1.25.
    line.intensity = std::clamp(preset.base_intensity * engine.bass_intensity, 0.0f, 1.25f);
    if (engine.bass_pattern == walking_pattern) {
        // Phrase recipes 12 and 13 keep the walking line at subdivision 0 whatever the density;
        // otherwise density 0 alone does so.
        const bool sparse_recipe = engine.phrase_recipe == 12 || engine.phrase_recipe == 13;
        line.subdivision = options.bass_density != 0 && !sparse_recipe ? 1 : 0;
    } else if (engine.bass_pattern == 3) {
        line.subdivision = 1;
    } else {
        const std::uint8_t h = engine.bass_subdivision;
        // Density 0 halves the style's subdivision, rounding down, but not below 1: 4 becomes 2,
        // and both 3 and 1 become 1.
        line.subdivision = std::max<std::uint8_t>(
            options.bass_density == 0 ? static_cast<std::uint8_t>(h / 2) : h, 1);
    }
    return line;
}

// Spans are moved out of the grid rather than copied, so the grid is spent afterwards. Chord spans
// without a section are kept as loose spans. An empty result means no measure grid could be made,
// which compose_bass_part reports as a chord index error.
std::optional<BassLineChart> bass_line_chart(const sequencer::Song& song, float tempo,
                                             std::span<const std::size_t> chord_indices) {
    auto grid = measure_grid(song, tempo, chord_indices);
    if (!grid)
        return std::nullopt;
    BassLineChart chart;
    for (SectionMeasures& measures : grid->sections) {
        const sequencer::Section& section = song.sections[measures.section_index];
        chart.sections.push_back({section.label, std::move(measures.spans),
                                  groove_role_of_section_kind(section.section_kind)});
    }
    chart.loose_spans = std::move(grid->unplaced);
    return chart;
}

// Converts each line note from seconds to ticks, then shortens it by the gate and stops it at its
// chord's end. Velocity passes through the section scale before the intensity shaping. The result
// has one note per line note, sorted by tick.
std::vector<BassNote> bass_notes_from_line(const sequencer::Song& song, float tempo,
                                           const StyleEngine& engine,
                                           const GenerationOptions& options,
                                           const std::vector<LineNote>& line) {
    const HitShaping shaping =
        shape_hits(bass_shaping_weights(engine.bass_pattern), options.intensity);
    const float gate = shaping.gate_factor;
    const float accent_offset = shaping.accent_offset;
    const float plain_offset = shaping.plain_offset;
    const float scale = shaping.velocity_scale;

    const SongLookup lookup(song);
    std::vector<BassNote> notes;
    notes.reserve(line.size());
    for (const LineNote& source : line) {
        BassNote note;
        // A start at or beyond the song end is pulled back to the last tick, so that the chord and
        // section lookups below use a tick inside the song.
        note.tick = std::min(seconds_to_song_ticks(song, tempo, source.start),
                             base::saturating_sub(song.length_ticks, 1));
        const base::Tick end = std::min(std::max(base::saturating_add(note.tick, 1),
                                                 seconds_to_song_ticks(song, tempo, source.end)),
                                        song.length_ticks);
        const sequencer::ChordEvent* chord = lookup.chord_at(note.tick);
        const sequencer::Section* section = lookup.section_at(note.tick);
        const base::Tick chord_stop = chord ? chord_end(*chord) : song.length_ticks;
        // A span of 480 ticks with a gate of 0.9 becomes 432; if the chord ends 400 ticks after
        // the start, 400 is used. Both limits are at least 1, so a note keeps some length.
        const base::Tick gated = std::max<base::Tick>(
            base::round_to_tick(static_cast<double>(end - note.tick) * static_cast<double>(gate)),
            1);
        note.duration =
            std::min(gated, std::max<base::Tick>(base::saturating_sub(chord_stop, note.tick), 1));
        // Pitch classes run from 0 to 11, and the value 12 leaves the note without a pitch. Later
        // passes have to test for that before reading it.
        if (source.position.pitch.pitch_class != 12)
            note.pitch =
                static_cast<std::uint8_t>(std::clamp<int>(source.position.pitch.midi, 0, 127));
        const std::uint8_t level = level_byte(source.velocity);
        note.section_kind = section ? section->section_kind : sequencer::default_section_kind;
        const std::uint8_t scaled = section_scaled_velocity(level, note.section_kind);
        note.velocity =
            velocity_from_float(static_cast<float>(scaled) * scale *
                                (1.0f + (source.accent ? accent_offset : plain_offset)));
        note.accent = source.accent;
        note.step_kind = source.role;
        note.articulation = source.articulation;
        // Outside a chord or section the matching id keeps its default value.
        if (chord != nullptr)
            note.chord_id = chord->id;
        if (section != nullptr)
            note.section_id = section->id;
        notes.push_back(std::move(note));
    }
    sort_bass_notes(notes);
    return notes;
}

// Moves an approach note to a semitone below or above the root that follows, whichever is closer
// to its present pitch. Own pitch 40 before root 45 becomes 44. The notes must be sorted by tick,
// since only direct neighbours are compared.
void connect_bass_approaches(std::vector<BassNote>& notes) {
    for (std::size_t i = 0; i + 1 < notes.size(); ++i) {
        BassNote& current = notes[i];
        const BassNote& next = notes[i + 1];
        if (current.step_kind != BassStepKind::Approach || next.step_kind != BassStepKind::Root ||
            !current.pitch || !next.pitch)
            continue;
        // An overlap saturates to a gap of 0 and still counts as connected. The allowed gap grows
        // with the note: 100 ticks of duration accept up to 52 ticks of silence.
        const base::Tick gap =
            base::saturating_sub(next.tick, base::saturating_add(current.tick, current.duration));
        if (gap > current.duration / 2 + 2)
            continue;
        const int own = *current.pitch;
        std::optional<int> best;
        for (const int candidate : {*next.pitch - 1, *next.pitch + 1}) {
            if (candidate < 0 || candidate > 127)
                continue;
            if (!best || std::abs(candidate - own) < std::abs(*best - own))
                best = candidate;
        }
        if (best)
            current.pitch = static_cast<std::uint8_t>(*best);
    }
}

std::expected<void, AccompanimentError> place_bass_notes(const sequencer::Song& song, float tempo,
                                                         const StyleEngine& engine,
                                                         const GenerationOptions& options,
                                                         std::vector<BassNote>& notes) {
    // Placement uses the ordinary humanized tick; place_bass_notes_with does the same work with a
    // placer supplied by the caller.
    return place_bass_notes_with(song, tempo, engine, options, notes,
                                 [&song](const rhythm::Humanize& settings, base::Tick t0) {
                                     return humanized_tick(song, settings, t0);
                                 });
}

std::expected<void, AccompanimentError>
place_bass_notes_with(const sequencer::Song& song, float tempo, const StyleEngine& engine,
                      const GenerationOptions& options, std::vector<BassNote>& notes,
                      const TickPlacer& placer) {
    auto settings = placement_humanize(song, engine, options);
    if (!settings)
        return std::unexpected(settings.error());
    const SongLookup lookup(song);
    for (BassNote& note : notes) {
        // The tick before placement is kept because the chord lookup and the velocity variation
        // below both refer to the composed position, not the shifted one.
        const base::Tick t0 = note.tick;
        note.tick = placer(*settings, t0);
        // Looking the chord up at t0 ties the note to the chord it was written for, even if
        // placement carries it across a boundary. One pushed past that chord's end shrinks to a
        // single tick.
        const base::Tick chord_stop = end_of_chord_at(lookup, t0);
        note.duration = std::max<base::Tick>(
            1, std::min(note.duration, base::saturating_sub(chord_stop, note.tick)));
        const bool gentle = note.step_kind == BassStepKind::GhostNote ||
                            note.articulation == BassArticulation::Ghost;
        // A note without a pitch enters the velocity variation as pitch 0. Ghost notes are flagged
        // as gentle, whether marked by step kind or by articulation.
        note.velocity =
            rhythm::humanize_velocity(*settings, note.velocity, engine.bass_velocity_variation, t0,
                                      note.pitch.value_or(0) ^ bass_velocity_salt, gentle);
    }
    // Placement may swap close neighbours, and the overlap pass below relies on tick order.
    sort_bass_notes(notes);
    // Lines shaped by the variation pass keep their own overlaps.
    if (!engine.catalog_recipe && !engine.phrase_recipe && engine.bass_pattern != walking_pattern)
        return {};
    for (std::size_t i = 0; i + 1 < notes.size(); ++i) {
        BassNote& current = notes[i];
        const BassNote& next = notes[i + 1];
        if (current.step_kind == BassStepKind::GhostNote ||
            next.step_kind == BassStepKind::GhostNote)
            continue;
        // A note of 500 ticks from tick 0 is cut to 480 when the next starts at 480. Two notes on
        // the same tick would leave no length, so the first gets 1. Pairs with a ghost note on
        // either side keep their overlap.
        if (next.tick < base::saturating_add(current.tick, current.duration))
            current.duration = next.tick == current.tick ? 1 : next.tick - current.tick;
    }
    if (engine.catalog_recipe)
        trim_bass_gates_before_next_note(song, tempo, options, notes);
    return {};
}

// Adjusts Legato and Sustain notes so that they end close to the following pitched note. A note
// that is too short is lengthened to leave a small gap, and one that overlaps is cut at the next
// start. Notes with other articulations are left alone.
void trim_bass_gates_before_next_note(const sequencer::Song& song, float tempo,
                                      const GenerationOptions& options,
                                      std::vector<BassNote>& notes) {
    const SongLookup lookup(song);
    const double intensity = static_cast<double>(options.intensity);
    for (std::size_t i = 0; i + 1 < notes.size(); ++i) {
        BassNote& current = notes[i];
        const BassNote& next = notes[i + 1];
        if (!current.pitch || !next.pitch || next.step_kind == BassStepKind::GhostNote)
            continue;
        const base::Tick chord_stop = end_of_chord_at(lookup, current.tick);
        const sequencer::Section* section = lookup.section_at(current.tick);
        const base::Tick section_stop = section ? section->end_tick : song.length_ticks;
        // A following note beyond the end of the current chord or section is ignored, as reaching
        // for it would stretch the note over that boundary. A note starting exactly on the
        // boundary still counts.
        if (next.tick > std::min(chord_stop, section_stop))
            continue;
        double gap_ms = 0.0;
        if (current.articulation == BassArticulation::Legato)
            gap_ms = 8.0;
        else if (current.articulation == BassArticulation::Sustain)
            gap_ms = 4.0;
        else
            continue;
        // Notes on the same tick would produce a duration of 0. Past this test both next.tick and
        // target lie at least one tick after the start.
        if (current.tick >= next.tick)
            continue;
        // Lower intensity widens the gap by up to 4 ms at intensity 0. A Legato note at intensity
        // 0.5 gets 8 + 2 = 10 ms, which is 9.6 ticks before rounding at 120 beats per minute and
        // 480 ticks per quarter.
        const base::Tick gap = std::max<base::Tick>(
            1, base::round_to_tick(base::ms_tick_quotient(gap_ms + (1.0 - intensity) * 4.0, tempo,
                                                          song.ticks_per_quarter)));
        const base::Tick target =
            std::max(base::saturating_sub(next.tick, gap), base::saturating_add(current.tick, 1));
        const base::Tick current_end = base::saturating_add(current.tick, current.duration);
        // With the next note at 480 and a gap of 10, the target is 470: an end at 400 moves to
        // 470, an end at 475 stays, and an end at 500 comes back to 480.
        const base::Tick new_end = std::min(next.tick, std::max(current_end, target));
        current.duration = new_end - current.tick;
    }
}

std::expected<std::vector<BassNote>, AccompanimentError>
compose_catalog_bass_part(const sequencer::Song& song, const StyleEngine& engine,
                          const GenerationOptions& options) {
    auto grid = catalog_bass_grid(song);
    if (!grid)
        return std::unexpected(grid.error());
    return compose_catalog_bass(song, engine, options, *grid);
}

// The order of passes matters: they work on composed ticks, and placement comes after them. The
// tempo converts between seconds and ticks, whereas limit_tempo reaches only the playability
// limits of the catalogue route.
std::expected<std::vector<BassNote>, AccompanimentError>
compose_bass_part(const sequencer::Song& song, float tempo,
                  std::span<const std::size_t> chord_indices, const StyleEngine& engine,
                  const GenerationOptions& options, float limit_tempo) {
    // The indices are checked before either route starts, so a bad index is reported even for a
    // catalogue recipe, which does not otherwise use them.
    if (!chord_indices_valid(song, chord_indices))
        return std::unexpected(chord_index_error());
    if (engine.catalog_recipe) {
        auto notes = compose_catalog_bass_part(song, engine, options);
        if (!notes)
            return std::unexpected(notes.error());
        if (auto placed = place_bass_notes(song, tempo, engine, options, *notes); !placed)
            return std::unexpected(placed.error());
        // The limits apply to placed notes, because shifted ticks change the time available
        // between two notes.
        auto limited = enforce_bass_playability_limits(bass_recovery_ms, bass_max_leap, song, tempo,
                                                       *notes, limit_tempo);
        if (!limited)
            return std::unexpected(limited.error());
        // Placement has already adjusted these gates once; they are adjusted again for the notes
        // as the limits leave them.
        trim_bass_gates_before_next_note(song, tempo, options, *notes);
        return notes;
    }

    const auto chart = bass_line_chart(song, tempo, chord_indices);
    if (!chart)
        return std::unexpected(chord_index_error());
    const BassLineOptions line_options = bass_line_options_for_song(song, tempo, engine, options);
    // Only the walking generator receives the variation seed; the other one works from the chart
    // and options alone.
    auto line = engine.bass_pattern == walking_pattern
                    ? generate_walking_bass(*chart, line_options, options.variation_seed)
                    : generate_bass_line(*chart, line_options);
    if (!line)
        return std::unexpected(AccompanimentError::bass_line(line.error()));

    std::vector<BassNote> notes = bass_notes_from_line(song, tempo, engine, options, *line);
    // Approaches are connected first, while each one still stands directly before the root it was
    // generated for; the passes below may change the neighbours.
    if (engine.bass_pattern != walking_pattern)
        connect_bass_approaches(notes);
    if (engine.bass_pattern != walking_pattern && !engine.phrase_recipe)
        vary_bass(song, engine, options, notes);
    // Embellishment is reserved for density 2 and follows variation, so its snapshot holds the
    // varied notes.
    if (options.bass_density == 2)
        embellish_bass(song, engine, options, notes);
    if (auto motif = compose_bass_motif(song, engine, options, notes); !motif)
        return std::unexpected(motif.error());
    // Placement is last because the passes above look for notes by bar, chord and section on
    // composed ticks.
    if (auto placed = place_bass_notes(song, tempo, engine, options, notes); !placed)
        return std::unexpected(placed.error());
    return notes;
}

} // namespace arranger
