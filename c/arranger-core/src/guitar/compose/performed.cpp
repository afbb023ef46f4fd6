/*
 * Composes the guitar part for a song, by one of three routes chosen from its comping
 * instructions. With none, the plain assembly is returned. When they are all silences and none
 * overlaps a sounding note, compose_silences attaches them to the assembled part. Otherwise the
 * part is assembled without them, and its spans, rests and gestures are built anew along the
 * resolved control timeline. Both controlled routes end in proven, and an error from a step is
 * handed back at once.
 */
#include "arranger/guitar/compose/performed.hpp"

#include <algorithm>

#include "arranger/guitar/admission/verifier.hpp"
#include "arranger/guitar/catalog/score/physical.hpp"
#include "arranger/guitar/comping_lane.hpp"
#include "arranger/guitar/compose/assembly.hpp"
#include "arranger/guitar/compose/controls/gestures.hpp"
#include "arranger/guitar/compose/controls/timeline.hpp"

namespace arranger {
namespace {

bool is_comping(const sequencer::PlaybackInstruction& i) {
    return i.lane == sequencer::InstructionLane::Comping;
}

// Decides between schema revisions 3 and 2 for a controlled part.
bool has_chart_pulse(const std::vector<CapturedGuitarSource>& sources) {
    return std::any_of(sources.begin(), sources.end(), [](const CapturedGuitarSource& s) {
        return s.chart_pulse != no_chart_pulse;
    });
}

// Gives the part back only if sealing succeeds, so it has to be the last step, after all fields
// are filled in.
GuitarResult<GuitarPerformance> proven(GuitarPerformance p) {
    if (auto sealed = seal_guitar_performance(p); !sealed)
        return std::unexpected(sealed.error());
    return p;
}

/// Consecutive segments of one source that continue each other, joined, so that no window edge
/// falls between them.
GuitarResult<std::vector<SourceSegment>> merge_segments(const sequencer::Song& song,
                                                        const CanonicalSourceMap& sources,
                                                        std::span<const SourceSegment> segments) {
    std::vector<SourceSegment> merged;
    GuitarTick cursor = 0;
    for (const SourceSegment& s : segments) {
        const auto entry = sources.find(s.source_key);
        if (entry == sources.end())
            return std::unexpected(
                source_composition_error("uncaptured controlled guitar segment source"));
        const CanonicalSource& source = entry->second;
        // The segments must follow each other from tick 0 without gaps, stay inside the song and
        // their source's span, and be as long in the source as in the output. The order checks
        // come before the subtraction, so both lengths are positive when compared.
        if (s.source_key.empty() || s.source_key.size() > max_source_key_bytes ||
            s.output_start != cursor || s.output_start >= s.output_end ||
            s.output_end > song.length_ticks || s.source_start >= s.source_end ||
            source.span_start > s.source_start || s.source_end > source.span_end ||
            s.source_end - s.source_start != s.output_end - s.output_start) {
            return std::unexpected(
                source_composition_error("controlled fragments must each preserve "
                                         "their bounded equal-length source/output "
                                         "mapping"));
        }
        cursor = s.output_end;
        // Output [0, 8) and [8, 16) reading source [0, 8) and [8, 16) become one segment. If the
        // second reads [0, 8) again, the jump back in the source keeps them apart.
        if (!merged.empty() && merged.back().source_key == s.source_key &&
            merged.back().source_end == s.source_start &&
            merged.back().output_end == s.output_start) {
            merged.back().source_end = s.source_end;
            merged.back().output_end = s.output_end;
        } else {
            merged.push_back(s);
        }
    }
    return merged;
}

/// Whether a Silence of the song falls on a note of the assembled part that is still sounding.
bool silence_covers_sounding_note(const GuitarPerformance& p) {
    // Both ranges exclude their end: a note on [0, 4) does not collide with a rest on [4, 8), but
    // one lasting to tick 5 does.
    return std::any_of(p.rests.begin(), p.rests.end(), [&](const GuitarRest& rest) {
        return rest.kind == rest_authored &&
               std::any_of(p.notes.begin(), p.notes.end(), [&](const GuitarNote& n) {
                   return n.onset < rest.end && n.end > rest.start;
               });
    });
}

GuitarResult<GuitarPerformance> compose_silences(const sequencer::Song& song, float tempo,
                                                 const CanonicalSourceMap& sources,
                                                 std::span<const SourceSegment> segments,
                                                 bool loops) {
    auto assembled = assemble_guitar_from_sources(song, tempo, sources, segments, true);
    if (!assembled)
        return assembled;
    GuitarPerformance p = std::move(*assembled);
    const bool ordinary = std::all_of(sources.begin(), sources.end(), [](const auto& entry) {
        return !entry.second.performance || is_ordinary_guitar_source(*entry.second.performance);
    });
    // With no sources, no notes and only ordinary material, the authored rests are dropped before
    // the timeline is resolved, so that it takes its silences from the instructions and the
    // disabled-source rests alone.
    if (p.sources.empty() && p.notes.empty() && ordinary) {
        std::erase_if(p.rests, [](const GuitarRest& r) { return r.kind == rest_authored; });
    }
    auto controls = resolve_guitar_control_timeline(song, p);
    if (!controls)
        return std::unexpected(controls.error());
    p.instructions = std::move(*controls);
    p.schema_revision = has_chart_pulse(p.sources) ? 3 : 2;
    p.witness.loops = loops;
    return proven(std::move(p));
}

} // namespace

GuitarResult<GuitarPerformance> compose_performed_guitar_controls(
    const sequencer::Song& song, float tempo, const CanonicalSourceMap& sources,
    std::span<const SourceSegment> segments, bool loops, bool relaxed_templates) {
    // The capacity check comes before validation, so an oversized song is turned away first.
    if (auto capacity = check_song_input_capacity(song); !capacity)
        return std::unexpected(capacity.error());
    if (auto valid = sequencer::validate_song(song); !valid)
        return std::unexpected(GuitarError{GuitarError::Song{std::move(valid.error())}});
    const auto& instructions = song.playback_instructions;
    if (std::none_of(instructions.begin(), instructions.end(), is_comping))
        return assemble_guitar_from_sources(song, tempo, sources, segments, true);
    // Instructions on other lanes are ignored. At least one comping instruction exists at this
    // point, so the test cannot succeed on an empty set.
    const bool silences_only =
        std::all_of(instructions.begin(), instructions.end(), [](const auto& i) {
            return !is_comping(i) ||
                   std::holds_alternative<sequencer::PlaybackKind::Silence>(i.kind.value);
        });
    if (silences_only) {
        // Silences between the notes are rests of the part as assembled; one that falls on a
        // sounding note cuts the spans and strokes along the control timeline, as any other
        // control does.
        auto assembled = assemble_guitar_from_sources(song, tempo, sources, segments, false);
        if (!assembled)
            return assembled;
        if (!silence_covers_sounding_note(*assembled))
            return compose_silences(song, tempo, sources, segments, loops);
    }

    if (sources.size() > max_canonical_sources || segments.size() > max_source_segments)
        return std::unexpected(bounded_preparation_error("controlled source/occurrence capacity"));
    for (const auto& [key, source] : sources) {
        if (!source.performance)
            continue;
        const GuitarPerformance& s = *source.performance;
        // Revision 2, which this code gives to controlled parts without a chart pulse, is refused
        // as a source, and so is revision 3 once it carries instructions.
        const bool plain =
            s.schema_revision == 1 || (s.schema_revision == 3 && s.instructions.empty());
        if (!plain || s.policy_revision != 2) {
            return std::unexpected(GuitarError{GuitarError::Control{
                "performed guitar controls require ordinary captured catalog sources; standalone "
                "controlled scores and legacy locks are not reinterpreted"}});
        }
    }
    // The copy without comping instructions is used for assembly only. The timeline below is
    // resolved from the original song, which still has them.
    sequencer::Song ordinary = song;
    std::erase_if(ordinary.playback_instructions, is_comping);
    auto merged = merge_segments(song, sources, segments);
    if (!merged)
        return std::unexpected(merged.error());
    auto assembled = assemble_guitar_from_sources(ordinary, tempo, sources, *merged, false);
    if (!assembled)
        return assembled;
    auto controls = resolve_guitar_control_timeline(song, *assembled);
    if (!controls)
        return std::unexpected(controls.error());
    auto controlled = build_controlled_spans(*assembled, *controls);
    if (!controlled)
        return std::unexpected(controlled.error());

    GuitarPerformance p;
    p.witness.policy_revision = 2;
    p.witness.tempo_ceiling = tempo;
    p.witness.loops = loops;
    // Must be read before controlled->sources is moved into the part a few lines further down.
    p.schema_revision = has_chart_pulse(controlled->sources) ? 3 : 2;
    p.policy_revision = 2;
    p.tempo = assembled->tempo;
    p.numerator = assembled->numerator;
    p.denominator = assembled->denominator;
    p.ticks_per_quarter = assembled->ticks_per_quarter;
    p.meter_points = assembled->meter_points;
    p.length = assembled->length;
    p.instructions = *controls;
    p.sources = std::move(controlled->sources);
    p.spans = std::move(controlled->spans);
    p.rests = std::move(controlled->rests);
    // Omissions inside a control are dropped. With a control on [8, 16), one at tick 8 goes and
    // one at tick 16 stays.
    for (const GuitarOmission& omission : assembled->witness.omissions) {
        if (control_containing(p.instructions, omission.tick) == nullptr)
            p.witness.omissions.push_back(omission);
    }
    // The gestures are composed against the part's instructions, spans and rests, so those are set
    // first. The origins index assembled->spans, which therefore has to stay as it was when they
    // were built.
    ControlEntryContext context{&sources, *merged, 0};
    if (auto composed = compose_controlled_gestures(*assembled, controlled->origins, p, context,
                                                    relaxed_templates);
        !composed) {
        return std::unexpected(composed.error());
    }
    return proven(std::move(p));
}

} // namespace arranger
