/*
 * Builds one guitar performance for a song by copying windows out of captured performances and
 * laying them end to end. Preconditions run first and settle the policy revision; then each
 * segment, in output order, has its bar phase checked and its window copied with ticks shifted and
 * indexes renumbered. The growing result and the source registry are shared by the segments, so
 * new indexes continue from what earlier ones appended. Material that would have to be cut
 * mid-note or mid-sweep, or that disagrees with the song's harmony, is refused and not adjusted.
 * Verification of the finished result is optional.
 */
#include "arranger/guitar/compose/assembly.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "arranger/guitar/admission/verifier.hpp"
#include "arranger/guitar/catalog/score/builder.hpp"
#include "arranger/guitar/catalog/score/physical.hpp"
#include "arranger/guitar/strum_plan.hpp"

namespace arranger {
namespace {

// Upper limit on list entries walked, applied separately to checking the sources and to compiling
// the segments.
constexpr std::uint64_t source_scan_budget = 4'000'000;

const std::string instruction_bearing_text =
    "instruction-bearing guitar needs an explicit source/held-envelope composition adapter; "
    "legacy source assembly cannot turn Hold/Shot/SuppressAttacks into silence";

// Compares against the room left above a before adding, so the test itself cannot overflow.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

bool is_comping(const sequencer::PlaybackInstruction& instruction) {
    return instruction.lane == sequencer::InstructionLane::Comping;
}

bool is_silence(const sequencer::PlaybackInstruction& instruction) {
    return std::holds_alternative<sequencer::PlaybackKind::Silence>(instruction.kind.value);
}

// Section ends are exclusive and the first match wins. Null means the tick lies in no section,
// which callers treat as a valid state.
const sequencer::Section* section_at(const sequencer::Song& song, GuitarTick tick) {
    for (const sequencer::Section& section : song.sections) {
        if (section.start_tick <= tick && tick < section.end_tick)
            return &section;
    }
    return nullptr;
}

GuitarTick chord_end(const sequencer::ChordEvent& chord) {
    return saturating_add(chord.start_tick, chord.length_ticks);
}

/// Result index of every (canonical key, captured source index) copied so far; lives for the
/// whole call so that a captured source shared by several segments is copied once.
class SourceRegistry {
public:
    // Returns the index in result.sources, copying the source only on first sight of its key and
    // index. The copy's source_id becomes the map key, so it names the canonical source it came
    // from.
    std::uint64_t add(const std::string& key, std::uint64_t index,
                      const CapturedGuitarSource& source, GuitarPerformance& result) {
        const auto found = indexes_.find({key, index});
        if (found != indexes_.end())
            return found->second;
        CapturedGuitarSource copy = source;
        copy.source_id = key;
        result.sources.push_back(std::move(copy));
        const std::uint64_t at = result.sources.size() - 1;
        indexes_.emplace(std::make_pair(key, index), at);
        return at;
    }

private:
    // Keyed by both parts because index 0 of one canonical source and index 0 of another are
    // different captures.
    std::map<std::pair<std::string, std::uint64_t>, std::uint64_t> indexes_;
};

// Rejects unusable input before anything is assembled and reports the chosen policy through the
// last parameter, which is written only once the instruction checks have passed.
GuitarResult<void> check_preconditions(const sequencer::Song& song, float tempo,
                                       const CanonicalSourceMap& sources,
                                       std::span<const SourceSegment> segments, bool verify,
                                       std::uint32_t& policy) {
    if (auto capacity = check_song_input_capacity(song); !capacity)
        return std::unexpected(capacity.error());
    if (auto valid = sequencer::validate_song(song); !valid)
        return std::unexpected(GuitarError{GuitarError::Song{std::move(valid.error())}});
    // Silence can be expressed as a rest in the output, while the other comping kinds have no
    // counterpart here and are refused.
    for (const sequencer::PlaybackInstruction& instruction : song.playback_instructions) {
        if (is_comping(instruction) && !is_silence(instruction))
            return std::unexpected(GuitarError{GuitarError::Control{instruction_bearing_text}});
    }
    std::optional<std::uint32_t> largest;
    for (const auto& [key, source] : sources) {
        if (!source.performance)
            continue;
        const GuitarPerformance& p = *source.performance;
        // Revision 3 is acceptable when it carries no instructions, since the assembled result may
        // itself be revision 3 because of a chart pulse.
        if (p.schema_revision == 2 || (p.schema_revision == 3 && !p.instructions.empty()))
            return std::unexpected(GuitarError{GuitarError::Control{instruction_bearing_text}});
        largest = std::max(largest.value_or(0), p.policy_revision);
    }
    // The highest policy among enabled sources wins: sources at 1 and 2 give 2. With none enabled,
    // the verify flag picks 1 or 2.
    policy = largest ? *largest : (verify ? 1u : 2u);
    if (policy == 2) {
        if (auto fragments = check_physical_meter_fragments(song); !fragments)
            return std::unexpected(fragments.error());
    } else if (auto grid = prepare_guitar_metric_grid(song); !grid) {
        // The prepared grid is discarded; the call serves to find out whether the song's meter can
        // be gridded at all.
        return std::unexpected(grid.error());
    }
    if (sources.size() > max_canonical_sources || segments.size() > max_source_segments)
        return std::unexpected(bounded_preparation_error("source/occurrence capacity"));
    std::uint64_t total = 0;
    // The budget is tested before each source is verified again, so an oversized set stops before
    // the costly step for the source that exceeds it.
    for (const auto& [key, source] : sources) {
        if (key.empty() || key.size() > max_source_key_bytes ||
            source.span_start >= source.span_end) {
            return std::unexpected(source_composition_error("canonical source identity/span"));
        }
        if (!source.performance)
            continue;
        const GuitarPerformance& p = *source.performance;
        total = saturating_add(total, p.notes.size());
        total = saturating_add(total, p.spans.size());
        total = saturating_add(total, p.gestures.size());
        if (total > source_scan_budget)
            return std::unexpected(bounded_preparation_error("canonical source validation budget"));
        if (auto again = reverify_guitar_admission(p); !again)
            return std::unexpected(again.error());
        // Ticks are copied without scaling, so length, resolution and tempo must match exactly; a
        // source at another tempo is refused, not stretched.
        if (p.length != source.span_end - source.span_start ||
            p.ticks_per_quarter != song.ticks_per_quarter || !(p.tempo == tempo)) {
            return std::unexpected(
                source_composition_error("canonical source clock differs from performed song"));
        }
    }
    return {};
}

/// Source and output windows must lie in the same place of the same bars.
GuitarResult<void> check_meter_phase(const GuitarPerformance& p, const sequencer::TickClock& song,
                                     GuitarTick r0, GuitarTick r1, const SourceSegment& segment) {
    // Each clock is cut to its own window, the source's in source ticks and the song's in output
    // ticks. Comparing the cut clocks makes the bar position count and not the absolute tick, so a
    // window may move to another place in the song as long as its bars line up.
    auto source_clock = sequencer::build_clock({p.numerator, p.denominator}, p.ticks_per_quarter,
                                               p.length, p.meter_points, 0);
    if (!source_clock)
        return std::unexpected(source_composition_error(std::move(source_clock.error())));
    auto source_window = sequencer::clock_for_span(*source_clock, r0, r1);
    if (!source_window)
        return std::unexpected(source_composition_error(std::move(source_window.error())));
    auto output_window = sequencer::clock_for_span(song, segment.output_start, segment.output_end);
    if (!output_window)
        return std::unexpected(source_composition_error(std::move(output_window.error())));
    if (source_window->initial_meter() != output_window->initial_meter() ||
        !sequencer::clock_positions_agree(*source_window, *output_window)) {
        return std::unexpected(
            source_composition_error("source/output meter phase differs; canonical guitar attacks "
                                     "cannot be relabeled to a new bar phase"));
    }
    return {};
}

// One window to copy. r0 and r1 are ticks within the source performance, where r1 is exclusive.
// The references point into the caller's source map, so a Segment must not outlive it.
struct Segment {
    const std::string& key;
    const GuitarPerformance& p;
    GuitarTick r0 = 0;
    GuitarTick r1 = 0;
    GuitarTick output_start = 0;
};

/// Copies one enabled segment's window into the result.
GuitarResult<void> copy_window(const sequencer::Song& song, const Segment& w,
                               SourceRegistry& registry, GuitarPerformance& result) {
    const GuitarPerformance& p = w.p;
    const GuitarTick r0 = w.r0;
    const GuitarTick r1 = w.r1;
    // A tick t of the source lands at t - r0 + output_start; r0 <= every copied tick.
    const auto shift = [&](GuitarTick t) { return t - r0 + w.output_start; };

    // Sources with a chart pulse are copied even when no span in the window uses them, because
    // their presence decides the schema revision of the result.
    for (std::uint64_t i = 0; i < p.sources.size(); ++i) {
        if (p.sources[i].chart_pulse != no_chart_pulse)
            registry.add(w.key, i, p.sources[i], result);
    }
    // A note may end exactly at a window edge but not ring across it. With r0 at 1920, a note over
    // 1800..1920 is simply left out, while one over 1800..1921 fails the whole assembly.
    for (const GuitarNote& note : p.notes) {
        if ((note.onset < r0 && r0 < note.end) || (note.onset < r1 && r1 < note.end)) {
            return std::unexpected(source_composition_error(
                "partial source cuts a held note; no manufactured attack/envelope is emitted"));
        }
    }
    // Here the edge itself counts, unlike for note ends, because last_onset is an attack: a sweep
    // begun earlier whose last string sounds exactly at r0 would lose that attack.
    for (const GuitarGesture& gesture : p.gestures) {
        if ((gesture.tick < r0 && r0 <= gesture.last_onset) ||
            (gesture.tick < r1 && r1 <= gesture.last_onset)) {
            return std::unexpected(
                source_composition_error("partial source cuts an in-flight physical sweep"));
        }
    }

    // Maps span positions in the source to positions in the result. It has to be filled before
    // notes and gestures, which both look their spans up in it.
    std::map<std::uint64_t, std::uint64_t> span_map;
    for (std::uint64_t i = 0; i < p.spans.size(); ++i) {
        const HarmonicSpan& span = p.spans[i];
        // Spans are clipped to the window, unlike notes. A span over 0..1920 with a window from
        // 960 to 1920 keeps its second half, which lands at the segment's output start.
        const GuitarTick start = std::max(span.start, r0);
        const GuitarTick end = std::min(span.end, r1);
        if (start >= end)
            continue;
        if (span.source_index >= p.sources.size())
            return std::unexpected(performance_error("span names no captured source"));
        HarmonicSpan copy = span;
        copy.source_index =
            registry.add(w.key, span.source_index, p.sources[span.source_index], result);
        copy.start = shift(start);
        copy.end = shift(end);
        const sequencer::ChordEvent* owner = chord_owner_at(song, copy.start);
        if (owner == nullptr)
            return std::unexpected(
                source_composition_error("performed source span has no harmonic owner"));
        // The performed chord must have the same label and last at least as long as the copied
        // span, so a span cannot run on into the next chord of the song.
        if (owner->label != span.chord_text || chord_end(*owner) < copy.end) {
            return std::unexpected(
                source_composition_error("canonical source harmony differs from performed chart"));
        }
        // Identity comes from the song being performed, not from the capture, so chord and section
        // ids fit the place where the material now sits.
        copy.chord_id = owner->id;
        const sequencer::Section* section = section_at(song, copy.start);
        copy.section_id = section ? std::optional<std::string>(section->id) : std::nullopt;
        span_map.emplace(i, result.spans.size());
        result.spans.push_back(std::move(copy));
    }

    // Notes name their gesture and gestures name their notes, so gesture numbers are assigned
    // before either is copied. The later gesture loop uses the same window test and order, which
    // makes each number equal the position where that gesture is appended.
    std::map<std::uint64_t, std::uint64_t> gesture_map;
    {
        std::uint64_t next = result.gestures.size();
        for (const GuitarGesture& gesture : p.gestures) {
            if (r0 <= gesture.tick && gesture.tick < r1)
                gesture_map.emplace(gesture.index, next++);
        }
    }

    std::map<std::uint64_t, std::uint64_t> note_map;
    for (const GuitarNote& note : p.notes) {
        if (note.onset < r0 || note.onset >= r1)
            continue;
        GuitarNote copy = note;
        copy.onset = shift(note.onset);
        copy.end = shift(note.end);
        const auto span = span_map.find(note.span_index);
        // A note's span must have been copied as well; an onset whose span falls outside the
        // window has no harmony to refer to.
        if (span == span_map.end())
            return std::unexpected(
                source_composition_error("selected note has no selected harmonic witness"));
        copy.span_index = span->second;
        copy.span_id = result.spans[span->second].chord_id;
        copy.section_id = result.spans[span->second].section_id;
        const auto gesture = gesture_map.find(note.gesture_index);
        if (gesture == gesture_map.end())
            return std::unexpected(
                source_composition_error("selected note has no whole selected gesture"));
        copy.gesture_index = gesture->second;
        // The id is the note's position in the result, so ids stay usable as indexes across
        // segments. With 12 notes already copied, the next one gets id 12.
        copy.id = result.notes.size();
        note_map.emplace(note.id, copy.id);
        result.notes.push_back(std::move(copy));
    }

    for (const GuitarGesture& gesture : p.gestures) {
        if (gesture.tick < r0 || gesture.tick >= r1)
            continue;
        GuitarGesture copy = gesture;
        copy.tick = shift(gesture.tick);
        copy.last_onset = shift(gesture.last_onset);
        // The lookup cannot miss, since the same window test filled the map above.
        copy.index = gesture_map.at(gesture.index);
        const auto span = span_map.find(gesture.span_index);
        if (span == span_map.end())
            return std::unexpected(performance_error("a selected gesture's span is not selected"));
        copy.span_index = span->second;
        // Member ids are rewritten in place on the copy. One that was not copied means the gesture
        // would lose a string, so the assembly fails.
        for (std::uint64_t& id : copy.note_ids) {
            const auto mapped = note_map.find(id);
            if (mapped == note_map.end())
                return std::unexpected(source_composition_error("partial gesture membership"));
            id = mapped->second;
        }
        result.gestures.push_back(std::move(copy));
    }

    // Rests are clipped like spans because cutting silence loses nothing. Only N.C. rests are
    // compared with the song's harmony, and their chord there must also be N.C. and cover the
    // whole copy.
    for (const GuitarRest& rest : p.rests) {
        const GuitarTick start = std::max(rest.start, r0);
        const GuitarTick end = std::min(rest.end, r1);
        if (start >= end)
            continue;
        const GuitarRest copy{shift(start), shift(end), rest.kind};
        if (rest.kind == rest_no_chord) {
            const sequencer::ChordEvent* owner = chord_owner_at(song, copy.start);
            if (owner == nullptr)
                return std::unexpected(
                    source_composition_error("performed N.C. rest has no harmonic owner"));
            if (!is_no_chord_event(*owner) || chord_end(*owner) < copy.end) {
                return std::unexpected(
                    source_composition_error("canonical N.C. rest differs from performed harmony"));
            }
        }
        result.rests.push_back(copy);
    }

    // Omissions are points in time, so they are kept or dropped whole. They take the id of the
    // chord that owns the shifted tick in the performed song.
    for (const GuitarOmission& omission : p.witness.omissions) {
        if (omission.tick < r0 || omission.tick >= r1)
            continue;
        GuitarOmission copy = omission;
        copy.tick = shift(omission.tick);
        const sequencer::ChordEvent* owner = chord_owner_at(song, copy.tick);
        if (owner == nullptr)
            return std::unexpected(
                source_composition_error("fill omission has no performed harmonic owner"));
        copy.span_id = owner->id;
        result.witness.omissions.push_back(std::move(copy));
    }

    // The totals are tested after each window, so the lists can exceed their limits by one
    // window's content at most before the assembly stops.
    if (result.notes.size() > max_guitar_list_entries ||
        result.gestures.size() > max_guitar_list_entries ||
        result.spans.size() > max_guitar_list_entries ||
        result.rests.size() > max_guitar_list_entries ||
        result.sources.size() > max_guitar_sources) {
        return std::unexpected(bounded_preparation_error("compiled guitar event capacity"));
    }
    return {};
}

} // namespace

// Linear search with exclusive ends: at the tick where one chord stops and the next starts, the
// next one is the owner. Null means the tick lies in a gap or past the last chord.
const sequencer::ChordEvent* chord_owner_at(const sequencer::Song& song, GuitarTick tick) {
    for (const sequencer::ChordEvent& chord : song.chords) {
        if (chord.start_tick <= tick && tick < chord_end(chord))
            return &chord;
    }
    return nullptr;
}

// Segments must be given in output order, start at 0 and leave no gap, and each names its source
// by key. On any failure the partial result is discarded and the error returned.
GuitarResult<GuitarPerformance>
assemble_guitar_from_sources(const sequencer::Song& song, float tempo,
                             const CanonicalSourceMap& sources,
                             std::span<const SourceSegment> segments, bool verify) {
    std::uint32_t policy = 1;
    if (auto ok = check_preconditions(song, tempo, sources, segments, verify, policy); !ok)
        return std::unexpected(ok.error());

    GuitarPerformance result;
    result.schema_revision = 1;
    result.policy_revision = policy;
    result.tempo = tempo;
    result.numerator = song.time_signature.numerator;
    result.denominator = song.time_signature.denominator;
    result.ticks_per_quarter = song.ticks_per_quarter;
    result.length = song.length_ticks;
    result.meter_points = song.meter_points;
    // These witness values stand unless verification runs, which replaces the whole witness,
    // including omissions gathered while copying.
    result.witness.policy_revision = policy;
    result.witness.tempo_ceiling = tempo;
    result.witness.loops = false;

    auto song_clock = sequencer::song_clock(song);
    if (!song_clock)
        return std::unexpected(source_composition_error(std::move(song_clock.error())));

    SourceRegistry registry;
    GuitarTick cursor = 0;
    std::uint64_t scanned = 0;
    for (const SourceSegment& segment : segments) {
        if (segment.source_key.empty() || segment.source_key.size() > max_source_key_bytes)
            return std::unexpected(source_composition_error("segment source identity bounds"));
        const auto entry = sources.find(segment.source_key);
        // A key that is absent from the map is an error, whereas a key present without a
        // performance is a disabled source and becomes a rest.
        if (entry == sources.end()) {
            return std::unexpected(source_composition_error(
                fmt::format("source {} has no captured guitar decision", segment.source_key)));
        }
        const CanonicalSource& source = entry->second;
        // The order of the tests matters because the ticks are subtracted afterwards: start must
        // lie below end before the lengths are compared, and the segment must lie inside the
        // source span before r0 and r1 are derived.
        if (segment.output_start != cursor || segment.output_start >= segment.output_end ||
            segment.output_end > song.length_ticks || segment.source_start >= segment.source_end ||
            source.span_start > segment.source_start || segment.source_end > source.span_end ||
            segment.source_end - segment.source_start !=
                segment.output_end - segment.output_start) {
            return std::unexpected(source_composition_error(
                "segments must be contiguous equal-length bounded source/output spans"));
        }
        cursor = segment.output_end;
        if (!source.performance) {
            // The rest fills the whole segment, so the output stays covered where no guitar plays.
            result.rests.push_back(
                {segment.output_start, segment.output_end, rest_disabled_source});
            continue;
        }
        const GuitarPerformance& p = *source.performance;
        // Counted per segment and not per source, since each copy walks the source's full lists. A
        // source with 50,000 entries used by 80 segments reaches exactly 4,000,000 and passes; the
        // 81st use is refused.
        scanned = saturating_add(scanned, p.notes.size());
        scanned = saturating_add(scanned, p.gestures.size());
        scanned = saturating_add(scanned, p.spans.size());
        scanned = saturating_add(scanned, p.rests.size());
        if (scanned > source_scan_budget)
            return std::unexpected(bounded_preparation_error("compiled source scan budget"));
        // Turns source ticks into ticks within the performance, which starts at 0. A span starting
        // at 3840 with a segment over 5760..7680 gives the window 1920..3840, and an onset at 2000
        // then lands 80 ticks after the segment's output start.
        const GuitarTick r0 = segment.source_start - source.span_start;
        const GuitarTick r1 = segment.source_end - source.span_start;
        if (auto phase = check_meter_phase(p, *song_clock, r0, r1, segment); !phase)
            return std::unexpected(phase.error());
        if (auto copied = copy_window(song, {entry->first, p, r0, r1, segment.output_start},
                                      registry, result);
            !copied) {
            return std::unexpected(copied.error());
        }
    }

    // Each accepted segment moved the cursor to its end, so one comparison proves full coverage.
    // It also catches an empty segment list for a song of nonzero length.
    if (cursor != song.length_ticks) {
        return std::unexpected(source_composition_error(
            "segments do not cover the performed song; disabled sources must be explicit"));
    }
    // The preconditions let only Silence through on the comping lane, so each instruction reaching
    // this point is an authored rest. They are appended after the copied rests, so the list as a
    // whole need not be in tick order.
    for (const sequencer::PlaybackInstruction& instruction : song.playback_instructions) {
        if (is_comping(instruction))
            result.rests.push_back({instruction.start_tick, instruction.end_tick, rest_authored});
    }
    // Decided only now because the registry may add a chart-pulse source with any segment. One
    // such source is enough for revision 3.
    const bool chart_pulse =
        std::any_of(result.sources.begin(), result.sources.end(),
                    [](const CapturedGuitarSource& s) { return s.chart_pulse != no_chart_pulse; });
    result.schema_revision = chart_pulse ? 3 : 1;

    // The new witness must be stored before the admission check runs, since that check receives
    // the result as a whole. Without verify, the performance is returned with the provisional
    // witness.
    if (verify) {
        auto witness = verify_guitar_performance(result);
        if (!witness)
            return std::unexpected(witness.error());
        result.witness = std::move(*witness);
        if (auto again = reverify_guitar_admission(result); !again)
            return std::unexpected(again.error());
    }
    return result;
}

// Returns a copy, so the caller may keep or change the map without touching the captured guitar.
CanonicalSourceMap collect_canonical_guitar_sources(const CapturedGuitar& captured) {
    return captured.canonical_sources;
}

} // namespace arranger
