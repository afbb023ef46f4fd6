/*
 * Adjusts the closing notes of each guitar source to what is played after it in the arranged
 * segment order. Performances are verified first, then each segment's first attack is placed on
 * the output timeline, and neighbouring attacks become edges that say how long after a source's
 * end the next attack comes. A source with outgoing edges shortens its last fretted notes, or
 * drops closing gestures, until hand and pick can reach every next entry. Edges hold note indices
 * into the unedited scores, so edits go to a copy that replaces the caller's map only once all
 * sources have succeeded.
 */
#include "arranger/guitar/catalog/boundaries/admission.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "arranger/guitar/admission/verifier.hpp"
#include "arranger/guitar/catalog/score/physical.hpp"
#include "arranger/guitar/strum_plan.hpp"

namespace arranger {
namespace {

// Limit on the notes of all sources together; a source counts once, however many segments play it.
constexpr std::uint64_t boundary_note_budget = 65536;
constexpr GuitarTick tick_max = std::numeric_limits<GuitarTick>::max();

// Tests the headroom before adding, so an overflowing sum is never computed. With a at tick_max -
// 3, a b of 3 passes and a b of 4 gives nullopt.
std::optional<GuitarTick> checked_add(GuitarTick a, GuitarTick b) {
    if (b > tick_max - a)
        return std::nullopt;
    return a + b;
}

// One segment's first attack. The segment field indexes the segment span, tick is on the output
// timeline, and note indexes the source's own note list.
struct Entry {
    std::size_t segment = 0;
    GuitarTick tick = 0;
    std::uint64_t note = 0;
};

/// The first attack of each segment with a note in its window, in segment order.
GuitarResult<std::vector<Entry>> first_attacks(const CanonicalSourceMap& sources,
                                               std::span<const SourceSegment> segments) {
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const SourceSegment& segment = segments[i];
        const auto found = sources.find(segment.source_key);
        if (found == sources.end())
            return std::unexpected(source_composition_error("missing boundary source"));
        const CanonicalSource& source = found->second;
        // A source without a performance has nothing to attack and is skipped, while an unknown
        // key above is an error.
        if (!source.performance)
            continue;
        // Must come before the two subtractions below, which would otherwise go below zero.
        if (segment.source_start < source.span_start || segment.source_end < source.span_start)
            return std::unexpected(bounded_preparation_error("source boundary underflow"));
        // Window in the performance's own time: a span start of 960 with a segment from 1920 to
        // 2880 gives 960 to 1920.
        const GuitarTick s = segment.source_start - source.span_start;
        const GuitarTick e = segment.source_end - source.span_start;
        const GuitarPerformance& p = *source.performance;
        if (s >= e || e > p.length)
            return std::unexpected(
                source_composition_error("source boundary lies outside canonical score"));
        // Binary search, so the notes must be sorted by onset. A note that began before the window
        // and still sounds in it does not count as an attack.
        const auto note = std::partition_point(p.notes.begin(), p.notes.end(),
                                               [&](const GuitarNote& n) { return n.onset < s; });
        // A segment without an attack adds no entry, so the segment before it links past it to the
        // next one that has an attack.
        if (note == p.notes.end() || note->onset >= e)
            continue;
        // With an onset of 1200, a window start of 960 and an output start of 3840, the attack
        // lands at 4080.
        const auto tick = checked_add(note->onset - s, segment.output_start);
        if (!tick)
            return std::unexpected(bounded_preparation_error("source boundary overflow"));
        entries.push_back({i, *tick, static_cast<std::uint64_t>(note - p.notes.begin())});
    }
    return entries;
}

// Joins each entry to the following one and, when wrapping, the last to the first. The entries
// must come from the same segment list, because they refer to it by index.
GuitarResult<std::vector<SourceBoundary>> boundary_graph(const CanonicalSourceMap& sources,
                                                         std::span<const SourceSegment> segments,
                                                         const std::vector<Entry>& entries,
                                                         GuitarTick wrap_distance, bool wrap) {
    std::vector<SourceBoundary> edges;
    for (std::size_t j = 0; j < entries.size(); ++j) {
        GuitarTick next_tick = 0;
        const Entry* next = nullptr;
        if (j + 1 < entries.size()) {
            next = &entries[j + 1];
            next_tick = next->tick;
        } else if (wrap) {
            // With a single entry this links the segment to its own first attack, one wrap
            // distance later.
            next = &entries[0];
            const auto wrapped = checked_add(next->tick, wrap_distance);
            if (!wrapped)
                return std::unexpected(bounded_preparation_error("loop boundary overflow"));
            next_tick = *wrapped;
        } else {
            continue;
        }
        const SourceSegment& segment = segments[entries[j].segment];
        // The distance is later counted from the source's end, so a segment that stops earlier
        // gets no edge. The lookup cannot fail, since the entry exists only because this key was
        // found.
        if (segment.source_end != sources.at(segment.source_key).span_end)
            continue;
        // Also keeps the subtraction below from going negative. An attack exactly at the segment's
        // end is allowed and gives a distance of zero.
        if (next_tick < segment.output_end)
            return std::unexpected(source_composition_error("overlapping source boundary"));
        edges.push_back({segment.source_key, segments[next->segment].source_key,
                         next_tick - segment.output_end, next->note});
    }
    return edges;
}

struct Release {
    // Latest tick, in the source's own time, at which the final span's fretted notes may still
    // sound.
    GuitarTick release = 0;
    // Turns false once a single edge is out of the pick's reach, and stays false.
    bool pick_ok = true;
};

/// Where the final span's fretted notes must let go for every outgoing edge, and whether the
/// pick reaches each next first attack in time.
GuitarResult<Release> outgoing_release(const GuitarPerformance& p, const GuitarGesture& last,
                                       const CanonicalSourceMap& sources,
                                       const std::vector<const SourceBoundary*>& edges) {
    if (last.span_index >= p.spans.size() || p.notes.empty())
        return std::unexpected(performance_error("final gesture outside its performance"));
    const HarmonicSpan& final_span = p.spans[last.span_index];
    if (final_span.source_index >= p.sources.size())
        return std::unexpected(performance_error("final span names no captured source"));
    const GuitarOptions& options = p.sources[final_span.source_index].options;
    const GuitarNote& final_note = p.notes.back();
    // Starts at the full length; each edge can only lower the release, so the strictest edge
    // decides.
    Release out{p.length, true};
    for (const SourceBoundary* edge : edges) {
        const auto to = sources.find(edge->to_key);
        if (to == sources.end() || !to->second.performance)
            return std::unexpected(performance_error("boundary destination is not enabled"));
        const GuitarPerformance& q = *to->second.performance;
        if (edge->next_note >= q.notes.size() ||
            q.notes[edge->next_note].span_index >= q.spans.size())
            return std::unexpected(performance_error("boundary entry outside its source"));
        const GuitarNote& entry = q.notes[edge->next_note];
        const HarmonicSpan& entry_span = q.spans[entry.span_index];
        // The next attack in this source's own time: a length of 3840 and a distance of 240 give
        // 4080.
        const auto next = checked_add(p.length, edge->distance);
        if (!next)
            return std::unexpected(bounded_preparation_error("boundary preparation overflow"));
        // A NaN on the other side never wins; a NaN here gives way to the other's.
        const float ceiling = std::isnan(p.witness.tempo_ceiling)
                                  ? q.witness.tempo_ceiling
                                  : std::min(p.witness.tempo_ceiling, q.witness.tempo_ceiling);
        const MaterialPreparation preparation =
            material_preparation_ms(span_shape(final_span), span_shape(entry_span), options);
        const GuitarTick preparation_ticks =
            guitar_ms_to_ticks(preparation.ms, ceiling, p.ticks_per_quarter);
        // Pick travel grows with the strings crossed: from string 5 to string 2 costs three
        // per-string steps plus the fixed recovery.
        const int strings = std::abs(int{entry.string} - int{final_note.string});
        const GuitarTick pick =
            guitar_ms_to_ticks(static_cast<double>(strings) * options.pick_recovery_per_string_ms +
                                   options.pick_recovery_ms,
                               ceiling, p.ticks_per_quarter);
        // With the next attack at 4080 and 300 ticks of preparation the hand must let go by 3780.
        // Preparation that takes as long as the wait, or longer, yields 0 instead of wrapping.
        out.release =
            std::min(out.release, *next > preparation_ticks ? *next - preparation_ticks : 0);
        // Saturates, because a wrapped sum would be a small tick that almost any next attack
        // satisfies.
        const GuitarTick reach =
            final_note.onset > tick_max - pick ? tick_max : final_note.onset + pick;
        out.pick_ok = out.pick_ok && *next >= reach;
    }
    return out;
}

/// Makes one source's final role yield to its outgoing boundaries, then proves it again.
GuitarResult<void> admit_source(GuitarPerformance& p, const CanonicalSourceMap& sources,
                                const std::vector<const SourceBoundary*>& edges) {
    // Each pass measures again, because dropping a gesture changes the final note and with it the
    // pick distance. The loop ends when the rest fits or when the span has no gesture to spare.
    while (!p.gestures.empty()) {
        const GuitarGesture last = p.gestures.back();
        auto release = outgoing_release(p, last, sources, edges);
        if (!release)
            return std::unexpected(release.error());
        const HarmonicSpan& final_span = p.spans[last.span_index];
        const GuitarOptions& options = p.sources[final_span.source_index].options;
        const GuitarTick gate = guitar_ms_to_ticks(options.minimum_gate_ms, p.witness.tempo_ceiling,
                                                   p.ticks_per_quarter);
        bool fits = release->pick_ok;
        for (const GuitarNote& note : p.notes) {
            // Open strings need no fretting finger and are exempt. With a release of 3780 and a
            // gate of 120, an onset of 3600 fits, while 3700 would need to last until 3820 and
            // does not.
            if (note.span_index == last.span_index && note.fret != 0 &&
                (note.onset > tick_max - gate || note.onset + gate > release->release)) {
                fits = false;
            }
        }
        if (fits) {
            // Ends only move earlier, and the check above ensures that each shortened note still
            // keeps its minimum gate.
            for (GuitarNote& note : p.notes) {
                if (note.span_index == last.span_index && note.fret != 0)
                    note.end = std::min(note.end, release->release);
            }
            break;
        }
        const auto span_gestures =
            std::count_if(p.gestures.begin(), p.gestures.end(),
                          [&](const GuitarGesture& g) { return g.span_index == last.span_index; });
        // The only gesture left in a span is never dropped; the call fails instead, and the
        // caller's map stays as it was.
        if (span_gestures < 2) {
            return std::unexpected(physical_witness_error(
                last.tick, "actual source-order boundary leaves no complete harmonic entry with "
                           "the captured hand preparation; locked scores were retained"));
        }
        // Notes, omission record and gesture change together, so that no gesture is left naming
        // removed notes.
        p.notes = remove_gesture_notes(p.notes, last.note_ids);
        p.witness.omissions.push_back(
            {final_span.chord_id,
             "authored final role yields to the actual outgoing source-order hand boundary",
             last.tick});
        p.gestures.pop_back();
    }
    if (auto sealed = seal_guitar_performance(p); !sealed)
        return std::unexpected(sealed.error());
    return {};
}

} // namespace

// Matches by id and keeps the remaining order, which the onset search and the use of the last note
// as the final one rely on. Ids without a matching note are ignored.
std::vector<GuitarNote> remove_gesture_notes(const std::vector<GuitarNote>& notes,
                                             const std::vector<std::uint64_t>& ids) {
    std::vector<GuitarNote> kept;
    kept.reserve(notes.size());
    for (const GuitarNote& note : notes) {
        if (std::find(ids.begin(), ids.end(), note.id) == ids.end())
            kept.push_back(note);
    }
    return kept;
}

// On any error the caller's map is left unchanged. Locked sources are verified and can be
// destinations, but are never edited.
GuitarResult<void> admit_guitar_source_boundaries(CanonicalSourceMap& sources,
                                                  std::span<const SourceSegment> segments,
                                                  GuitarTick wrap_distance, bool wrap,
                                                  const std::set<std::string>& locked) {
    if (sources.size() > max_canonical_sources || segments.size() > max_source_segments)
        return std::unexpected(bounded_preparation_error("source boundary graph"));
    std::uint64_t notes = 0;
    for (const auto& [key, source] : sources) {
        if (!source.performance)
            continue;
        if (auto again = reverify_guitar_admission(*source.performance); !again)
            return std::unexpected(again.error());
        notes += source.performance->notes.size();
    }
    // Exactly 65536 notes still pass.
    if (notes > boundary_note_budget)
        return std::unexpected(bounded_preparation_error("canonical boundary notes"));
    auto entries = first_attacks(sources, segments);
    if (!entries)
        return std::unexpected(entries.error());
    auto edges = boundary_graph(sources, segments, *entries, wrap_distance, wrap);
    if (!edges)
        return std::unexpected(edges.error());

    CanonicalSourceMap working = sources;
    for (auto& [key, source] : working) {
        if (!source.performance || source.performance->policy_revision != 2 || locked.contains(key))
            continue;
        // A source played by several segments can have several edges and must satisfy them all at
        // once. The pointers stay valid because the edge list is not changed in this loop.
        std::vector<const SourceBoundary*> outgoing;
        for (const SourceBoundary& edge : *edges) {
            if (edge.from_key == key)
                outgoing.push_back(&edge);
        }
        if (outgoing.empty())
            continue;
        // Destinations are read from the map as given: the entry notes were found there.
        if (auto admitted = admit_source(*source.performance, sources, outgoing); !admitted)
            return std::unexpected(admitted.error());
    }
    // The single point where the caller sees any edit.
    sources = std::move(working);
    return {};
}

} // namespace arranger
