/*
 * Rewrites a song whose 4/4 bars may be cut or resumed part-way onto a clock of whole 4/4 bars, so
 * that it can be composed as plain 4/4. The real clock first becomes segments that pair an actual
 * span with a nominal one. Chords and sections are then clipped to those segments and shifted, and
 * nominal time that no segment covers is filled with no-chord events. The segments and a map from
 * new chord ids to source ids are returned with the song, so that results on the nominal clock can
 * be traced back.
 */
#include "arranger/band/meter_adapter.hpp"

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "arranger/band/section_sources.hpp"
#include "sequencer/timing/entry/bars.hpp"

namespace arranger {

namespace {

// An exclusive limit of 268435456 ticks. At 480 ticks per quarter, 4096 bars take 7864320, far
// below it.
constexpr base::Tick max_nominal_length = base::Tick{1} << 28;

AccompanimentError adapter_error(AccompanimentError::Cause cause) {
    return AccompanimentError::invalid_song(std::move(cause));
}

// Saturates so that a chord near the top of the tick range cannot wrap to a small stop, which
// would upset both the overlap test and the binary search.
base::Tick chord_stop(const sequencer::ChordEvent& chord) {
    return base::saturating_add(chord.start_tick, chord.length_ticks);
}

// The real pieces of the clock laid on whole nominal 4/4 bars, merged where both timelines
// continue.
std::expected<std::vector<MeterSegment>, AccompanimentError>
nominal_segments(const sequencer::TickClock& clock, base::Tick nominal_bar) {
    std::vector<MeterSegment> segments;
    sequencer::BarCursor cursor = sequencer::BarCursor::whole(clock);
    while (auto piece = cursor.next_bar_position()) {
        const sequencer::BarPosition& at = piece->position;
        if (at.meter != sequencer::TimeSignature{4, 4} || !at.beat_groups.empty())
            return std::unexpected(
                adapter_error("this phase-aware adapter admits actual uniform 4/4 only; mixed "
                              "meter and grouping need the per-meter composer"));
        if (at.bar >= max_nominal_bars)
            return std::unexpected(
                adapter_error("phase-aware composition exceeds 4096 nominal bars"));
        // The bar number sets the nominal position, so a bar cut short in real time still takes a
        // full nominal bar. With 1920-tick bars, a piece at bar 2, offset 480, starts at 4320.
        const base::Tick nominal_start = at.bar * nominal_bar + at.offset_ticks;
        const base::Tick length = piece->end_tick - piece->start_tick;
        // Both ends must meet before a piece is merged. If only the actual side continues, a new
        // segment keeps the nominal gap, because to_nominal needs a single constant shift
        // throughout a segment.
        if (!segments.empty() && segments.back().nominal_end == nominal_start &&
            segments.back().actual_end == piece->start_tick) {
            segments.back().nominal_end += length;
            segments.back().actual_end = piece->end_tick;
        } else {
            segments.push_back(
                {nominal_start, nominal_start + length, piece->start_tick, piece->end_tick});
        }
    }
    return segments;
}

// Needs actual to lie between the segment's two actual ends, both included; the actual end maps to
// the nominal end.
base::Tick to_nominal(const MeterSegment& segment, base::Tick actual) {
    return segment.nominal_start + (actual - segment.actual_start);
}

} // namespace

// Builds a no-chord event for nominal time that is never heard. The number n is the length of the
// chord list at that moment, which grows with each entry and so keeps the ids distinct.
sequencer::ChordEvent meter_padding_events(base::Tick start, base::Tick end, std::size_t n) {
    sequencer::ChordEvent chord;
    chord.id = fmt::format("meter-padding:{}", n);
    chord.label = "N.C.";
    chord.source = "unheard-meter-padding";
    chord.start_tick = start;
    chord.length_ticks = end - start;
    chord.weight = 1.0f;
    chord.root = 0;
    chord.bass = harmony::no_bass;
    chord.kind = sequencer::SongChordKind::NoChord;
    return chord;
}

// Fails on an invalid song, on meter other than plain 4/4, on overlapping chords and on a clock
// that is too long. The source song is not changed.
std::expected<PhaseAwareComposition, AccompanimentError>
compose_phase_aware_meter(const sequencer::Song& song) {
    if (auto valid = sequencer::validate_song(song); !valid)
        return std::unexpected(AccompanimentError::from_song_error(std::move(valid.error())));
    auto clock = sequencer::song_clock(song);
    if (!clock)
        return std::unexpected(AccompanimentError::from_song_error(std::move(clock.error())));
    // A clock that stops before the song would leave the last ticks outside all segments, and
    // chords there would vanish without an error.
    if (clock->length_ticks() < song.length_ticks)
        return std::unexpected(adapter_error(sequencer::TimingError{
            sequencer::TimingError::InvalidRange{0, song.length_ticks, clock->length_ticks()}}));
    // A bar of at most 4096 nominal bars of 4 × 9600 ticks cannot overflow.
    const base::Tick nominal_bar = 4 * static_cast<base::Tick>(song.ticks_per_quarter);
    auto segments = nominal_segments(*clock, nominal_bar);
    if (!segments)
        return std::unexpected(segments.error());
    if (segments->empty())
        return std::unexpected(adapter_error("empty meter clock"));
    const base::Tick last_end = segments->back().nominal_end;
    // Rounds up to whole bars: a last end of 4800 with 1920-tick bars gives 2 + 1 = 3 bars, or
    // 5760 ticks, and the final 960 are padded below.
    const auto bars = last_end / nominal_bar + (last_end % nominal_bar != 0 ? 1 : 0);
    const auto nominal_length = base::checked_mul(bars, nominal_bar);
    if (!nominal_length || *nominal_length >= max_nominal_length)
        return std::unexpected(adapter_error("nominal composition clock is too long"));

    std::vector<std::reference_wrapper<const sequencer::ChordEvent>> chords(song.chords.begin(),
                                                                            song.chords.end());
    // Sorts references, so the caller's chord order stays as it is. The neighbour check below
    // finds overlaps only in start order.
    std::stable_sort(chords.begin(), chords.end(), [](const auto& a, const auto& b) {
        return a.get().start_tick < b.get().start_tick;
    });
    for (std::size_t i = 1; i < chords.size(); ++i)
        if (chords[i].get().start_tick < chord_stop(chords[i - 1].get()))
            return std::unexpected(
                adapter_error("phase-aware harmony must not contain overlapping chord spans"));

    PhaseAwareComposition result;
    std::vector<sequencer::ChordEvent> nominal_chords;
    // Nominal time already accounted for. Gaps between chords inside a segment stay empty; padding
    // covers only the time between segments and after the last.
    base::Tick cursor = 0;
    for (const MeterSegment& segment : *segments) {
        if (cursor < segment.nominal_start)
            nominal_chords.push_back(
                meter_padding_events(cursor, segment.nominal_start, nominal_chords.size()));
        // Chords are disjoint and sorted by start, so their ends are sorted too.
        auto it =
            std::upper_bound(chords.begin(), chords.end(), segment.actual_start,
                             [](base::Tick t, const auto& c) { return t < chord_stop(c.get()); });
        // The search finds the first chord that stops after the segment starts, so one running
        // over a segment boundary is taken up again. With segments at actual 0 to 960 and 960 to
        // 3840, the second at nominal 1920, a chord over 0 to 3840 becomes 0 to 960 and 1920 to
        // 4800.
        for (; it != chords.end() && it->get().start_tick < segment.actual_end; ++it) {
            const sequencer::ChordEvent& source = it->get();
            const base::Tick start = std::max(source.start_tick, segment.actual_start);
            const base::Tick end = std::min(chord_stop(source), segment.actual_end);
            if (start >= end)
                continue;
            sequencer::ChordEvent composed = source;
            // The list position keeps ids apart when one source chord is split; both pieces then
            // map to the same source id.
            composed.id = fmt::format("meter-composition:{}:{}", nominal_chords.size(), source.id);
            composed.start_tick = to_nominal(segment, start);
            composed.length_ticks = end - start;
            result.chord_sources.emplace(composed.id, source.id);
            nominal_chords.push_back(std::move(composed));
        }
        cursor = segment.nominal_end;
    }
    if (cursor < *nominal_length)
        nominal_chords.push_back(
            meter_padding_events(cursor, *nominal_length, nominal_chords.size()));

    std::vector<sequencer::Section> nominal_sections;
    for (const sequencer::Section& section : song.sections) {
        std::optional<base::Tick> first;
        base::Tick last = 0;
        for (const MeterSegment& segment : *segments) {
            const base::Tick start = std::max(section.start_tick, segment.actual_start);
            const base::Tick end = std::min(section.end_tick, segment.actual_end);
            if (start >= end)
                continue;
            if (!first)
                first = to_nominal(segment, start);
            // Maps the end through the segment that contains it, so a section stopping at actual
            // 960 above ends at nominal 960, not 1920. A section that goes on into the next
            // segment takes in the padding between them.
            last = to_nominal(segment, end);
        }
        // No part of the section falls on the real clock, so it has no nominal place and is left
        // out.
        if (!first)
            continue;
        sequencer::Section nominal = section;
        nominal.start_tick = *first;
        nominal.end_tick = last;
        nominal_sections.push_back(std::move(nominal));
    }

    result.song = copy_song_for_generation(song);
    result.song.schema_version = 2;
    // The nominal clock is uniform, and instruction ticks still count actual time, so neither list
    // would fit the new song.
    result.song.meter_points.clear();
    result.song.playback_instructions.clear();
    result.song.length_ticks = *nominal_length;
    result.song.chords = std::move(nominal_chords);
    result.song.sections = std::move(nominal_sections);
    // Chords, sections and length were all rewritten, so the earlier validation no longer vouches
    // for this song.
    if (auto valid = sequencer::validate_song(result.song); !valid)
        return std::unexpected(AccompanimentError::from_song_error(std::move(valid.error())));
    result.segments = std::move(*segments);
    return result;
}

} // namespace arranger
