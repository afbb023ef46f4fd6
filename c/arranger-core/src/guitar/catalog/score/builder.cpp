/*
 * Builds a complete guitar performance for a song in one pass: inputs are checked, strokes
 * planned, chord shapes chosen, strokes admitted as strikes, and strikes turned into notes before
 * the result is sealed. Each stage reads what earlier ones stored in the performance, so the order
 * matters: spans and rests must be in place before admission, and admission before notes. With a
 * controlled lane the strokes are re-cut to its instructions, and chord ids of the projected song
 * are turned back into source ids near the end. A failing stage returns its error and no partial
 * performance.
 */
#include "arranger/guitar/catalog/score/builder.hpp"
#include "arranger/guitar/catalog/score/physical.hpp"

#include "arranger/guitar/admission/verifier.hpp"
#include "arranger/guitar/catalog/material_search.hpp"
#include "arranger/guitar/style_tables.hpp"
#include "base/ticks.hpp"
#include "sequencer/timing/instructions.hpp"

namespace arranger {

namespace {

// The controlled lane re-cuts strokes per chord of the projected song; the planner keeps lists
// for the chords that are not N.C. only.
std::vector<std::vector<Stroke>> recut_harmonic_lists(const sequencer::Song& song,
                                                      const std::vector<std::vector<Stroke>>& lists,
                                                      const ControlledGuitarLane& lane) {
    // Spreads the lists over all chords and gathers them again after the cut. Chords C, N.C., G
    // with lists a, b become a, empty, b, and the re-cut a and b come back without the gap. If
    // there are fewer lists than harmonic chords, the remaining chords get empty ones.
    std::vector<std::vector<Stroke>> by_chord(song.chords.size());
    std::size_t next = 0;
    for (std::size_t c = 0; c < song.chords.size() && next < lists.size(); ++c)
        if (!is_no_chord_event(song.chords[c]))
            by_chord[c] = lists[next++];
    const std::vector<std::vector<Stroke>> recut =
        recut_controlled_strokes(song.chords, by_chord, lane.instructions);
    std::vector<std::vector<Stroke>> out;
    out.reserve(lists.size());
    for (std::size_t c = 0; c < song.chords.size(); ++c)
        if (!is_no_chord_event(song.chords[c]))
            out.push_back(recut[c]);
    return out;
}

// Looks up the source id of a projected chord. A missing entry is an error, so a projected id
// cannot slip into the finished score.
GuitarResult<std::string> source_chord_id(const ControlledGuitarLane& lane, const std::string& id) {
    const auto found = lane.source_chord_ids.find(id);
    if (found == lane.source_chord_ids.end())
        return std::unexpected(performance_error("projected chord without its source chord"));
    return found->second;
}

} // namespace

GuitarResult<GuitarPerformance>
build_catalog_guitar_score(const sequencer::Song& song, float tempo, const StyleManifest& style,
                           const GuitarOptions& options, std::uint8_t pulse_scale,
                           const ControlledGuitarLane* lane, std::uint32_t chart_pulse_revision,
                           std::uint8_t chart_pulse) {
    auto checked = check_guitar_inputs(song, style, options);
    if (!checked)
        return std::unexpected(std::move(checked.error()));
    auto family = guitar_pattern_for_style(style);
    if (!family)
        return std::unexpected(family.error());

    // Collects what the planner and the later stages need to know about the style. It holds the
    // checked options, not the caller's, so use source.options from here on.
    CapturedGuitarSource source;
    source.style = style;
    source.tempo_ceiling = style.maximum_bpm;
    source.options = *checked;
    source.chart_pulse_revision = chart_pulse_revision;
    source.chart_pulse = chart_pulse;
    source.pulse_scale = pulse_scale;
    source.pattern_family = family->family;

    // The ceiling depends on the source filled in above. The tempo may equal either bound, and the
    // same ceiling is used for the material search and recorded in the witness.
    const float ceiling = source_tempo_ceiling(source, 2);
    if (tempo < style.minimum_bpm || tempo > ceiling)
        return std::unexpected(guitar_song_error(
            "native catalog planning tempo is outside the declared style/ALT ceiling; "
            "practice generation must use its explicit reference-clock policy"));
    if (auto fragments = check_physical_meter_fragments(song); !fragments)
        return std::unexpected(fragments.error());
    auto planned = plan_guitar_strokes(song, source);
    if (!planned)
        return std::unexpected(planned.error());
    // The planned strokes are kept beside the re-cut ones, because plan_per_string_notes needs the
    // original stroke boundaries when a lane is present.
    const std::vector<std::vector<Stroke>> strokes =
        lane != nullptr ? recut_harmonic_lists(song, *planned, *lane) : *planned;

    std::vector<GuitarTick> anchors;
    anchors.reserve(strokes.size());
    {
        // Counts harmonic chords only, matching the order of the stroke lists. This yields one
        // anchor per harmonic chord, the count that the catalog search insists on. An anchor is
        // the first stroke's tick, or the chord's start when it has no strokes.
        std::size_t w = 0;
        for (const sequencer::ChordEvent& chord : song.chords) {
            if (is_no_chord_event(chord))
                continue;
            anchors.push_back(w < strokes.size() && !strokes[w].empty() ? strokes[w].front().tick
                                                                        : chord.start_tick);
            ++w;
        }
    }
    // Chord changes are judged at the ceiling and not at the requested tempo, so the chosen shapes
    // do not depend on the tempo asked for.
    auto spans = search_catalog_material(song, source.options, anchors, ceiling);
    if (!spans)
        return std::unexpected(spans.error());

    GuitarPerformance p;
    // A chart pulse takes precedence over a lane: with both present the revision is 3, with a lane
    // alone 2, with neither 1.
    p.schema_revision = chart_pulse != no_chart_pulse ? 3 : lane != nullptr ? 2 : 1;
    p.policy_revision = 2;
    p.tempo = tempo;
    p.numerator = song.time_signature.numerator;
    p.denominator = song.time_signature.denominator;
    p.ticks_per_quarter = song.ticks_per_quarter;
    p.meter_points = song.meter_points;
    if (lane != nullptr)
        p.instructions = lane->instructions;
    p.sources = {source};
    p.spans = std::move(*spans);
    p.length = song.length_ticks;
    p.witness.policy_revision = 2;
    p.witness.tempo_ceiling = ceiling;
    p.witness.loops = source.options.loops != 0;

    // No-chord rests are added first and authored silences after them, so the list as a whole is
    // not ordered by tick.
    for (const sequencer::ChordEvent& chord : song.chords)
        if (is_no_chord_event(chord))
            p.rests.push_back({chord.start_tick,
                               base::saturating_add(chord.start_tick, chord.length_ticks),
                               rest_no_chord});
    auto instructions =
        sequencer::build_playback_instructions(song.playback_instructions, song.length_ticks);
    if (!instructions)
        return std::unexpected(guitar_song_error(std::move(instructions.error())));
    for (const sequencer::PlaybackInstruction& i : *instructions)
        if (i.lane == sequencer::InstructionLane::Comping &&
            control_kind_byte(i.kind) == control_silence)
            p.rests.push_back({i.start_tick, i.end_tick, rest_authored});

    // Admission reads the spans and rests stored so far. Strokes it leaves out are recorded as
    // omissions in the witness, and the strikes it returns are the input for the notes.
    auto admitted = admit_guitar_strikes(p, strokes);
    if (!admitted)
        return std::unexpected(admitted.error());
    p.witness.omissions = std::move(admitted->omissions);
    if (auto notes =
            plan_per_string_notes(p, admitted->strikes, lane != nullptr ? &*planned : nullptr);
        !notes)
        return std::unexpected(notes.error());

    // Ids are rewritten only after the notes exist. Spans come first, since each note then takes
    // its new id from its span by index, while omissions still carry projected ids and go through
    // the lookup themselves.
    if (lane != nullptr) {
        for (HarmonicSpan& span : p.spans) {
            auto id = source_chord_id(*lane, span.chord_id);
            if (!id)
                return std::unexpected(id.error());
            span.chord_id = std::move(*id);
        }
        for (GuitarNote& note : p.notes)
            note.span_id = p.spans[note.span_index].chord_id;
        for (GuitarOmission& omission : p.witness.omissions) {
            auto id = source_chord_id(*lane, omission.span_id);
            if (!id)
                return std::unexpected(id.error());
            omission.span_id = std::move(*id);
        }
    }

    // Sealing comes last, when ids, notes and omissions have their final values.
    if (auto sealed = seal_guitar_performance(p); !sealed)
        return std::unexpected(sealed.error());
    return p;
}

} // namespace arranger
