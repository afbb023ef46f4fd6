/*
 * Turns a song and a list of steps, each naming a section and a repeat count, into a performed
 * song plus a table of the parts played. Compiling first validates the song and the steps, then
 * splits in two: a sequence that only plays the sections once in timeline order returns a copy of
 * the song, any other lays section copies end to end on a new timeline. The part table then drives
 * the meter map and the playback instructions, so that they move exactly as the chords did. An
 * empty step list stands for the timeline order throughout.
 */
#include "sequencer/model/sequence.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "sequencer/timing/entry/bars.hpp"
#include "sequencer/timing/instructions.hpp"

namespace sequencer {

namespace {

using E = SequenceError;

// The result converts to whichever std::expected the caller returns, since it carries only the
// error side.
std::unexpected<SequenceError> fail(auto kind) {
    return std::unexpected(SequenceError{std::move(kind)});
}

// Ids are compared byte for byte elsewhere, so one that is not valid UTF-8 or carries stray
// white space could never be matched reliably.
bool valid_id(std::string_view id) {
    // The UTF-8 check comes before trimming and counting, so both see only well-formed text. The
    // limit is in characters, so an id with multi-byte characters may take more bytes than that.
    return !id.empty() && base::is_valid_utf8(id) && base::trim_whitespace(id) == id &&
           base::count_chars(id) <= max_sequence_id_chars;
}

// Orders by start, then end, then id: sections 0..1920 and 0..3840 come out shorter first,
// whatever their list order. The pointers lead into song.sections, so they hold only while that
// list is unchanged.
std::vector<const Section*> sections_in_timeline_order(const Song& song) {
    std::vector<const Section*> order;
    order.reserve(song.sections.size());
    for (const Section& section : song.sections)
        order.push_back(&section);
    std::stable_sort(order.begin(), order.end(), [](const Section* a, const Section* b) {
        if (a->start_tick != b->start_tick)
            return a->start_tick < b->start_tick;
        if (a->end_tick != b->end_tick)
            return a->end_tick < b->end_tick;
        return a->id < b->id;
    });
    return order;
}

// The first section with each id, in list order.
std::unordered_map<std::string_view, const Section*> sections_by_id(const Song& song) {
    // Keys and values both refer into the song, so the map must not outlive it or survive a change
    // to its sections. On a repeated id try_emplace keeps the entry already there.
    std::unordered_map<std::string_view, const Section*> by_id;
    by_id.reserve(song.sections.size());
    for (const Section& section : song.sections)
        by_id.try_emplace(section.id, &section);
    return by_id;
}

} // namespace

std::string SequenceError::message() const {
    struct Visitor {
        std::string operator()(const SongNotSequenceable& e) const {
            return fmt::format("song cannot be sequenced: {}", e.error);
        }
        std::string operator()(const UnsupportedSchema& e) const {
            return fmt::format(
                "performance sequence schema {} is unsupported; this build supports {}", e.found,
                e.supported);
        }
        std::string operator()(const TooManySteps& e) const {
            return fmt::format("performance sequence has {} steps; the maximum is {}", e.count,
                               e.maximum);
        }
        std::string operator()(const TooManyParts& e) const {
            return fmt::format("performance sequence expands to {} parts; the maximum is {}",
                               e.count, e.maximum);
        }
        std::string operator()(const InvalidId& e) const {
            return fmt::format("{} id `{}` must be trimmed, non-empty, and at most 256 characters",
                               e.what, e.id);
        }
        std::string operator()(const DuplicateStepId& e) const {
            return fmt::format("duplicate sequence step id `{}`", e.id);
        }
        std::string operator()(const UnknownSection& e) const {
            return fmt::format("sequence references unknown section id `{}`", e.section_id);
        }
        std::string operator()(const InvalidRepeat& e) const {
            return fmt::format("sequence step `{}` repeat count {} must be in 1..={}", e.step_id,
                               e.repeat, e.maximum);
        }
        std::string operator()(const TimelineOverflow&) const {
            return "the expanded performance timeline overflowed";
        }
        std::string operator()(const PerformanceTooLong& e) const {
            return fmt::format("compiled performance length {} ticks exceeds the maximum {}",
                               e.length_ticks, e.maximum);
        }
        std::string operator()(const InvalidCompiledPerformance& e) const {
            return fmt::format("compiled performance is invalid: {}", e.text);
        }
    };
    // The visitor needs an overload for each alternative of the variant; a new error kind without
    // one does not compile.
    return std::visit(Visitor{}, value);
}

// Gives each section one step with repeat 1. The "linear:" prefix sets the step's own id apart
// from the section id it refers to.
PerformanceSequence default_performance_sequence(const Song& song) {
    PerformanceSequence sequence;
    for (const Section* section : sections_in_timeline_order(song)) {
        sequence.steps.push_back(
            SequenceStep{fmt::format("linear:{}", section->id), section->id, 1});
    }
    sequence.schema_version = performance_sequence_schema;
    return sequence;
}

// Returns a copy in either case, so the result does not depend on the lifetime of the sequence
// passed in.
PerformanceSequence effective_performance_sequence(const PerformanceSequence& sequence,
                                                   const Song& song) {
    if (!sequence.steps.empty())
        return sequence;
    return default_performance_sequence(song);
}

// Compares section ids and repeat counts position by position; step ids play no part. One step
// with repeat 2, or a section left out, makes the sequence non-linear.
bool performance_sequence_is_linear(const PerformanceSequence& sequence, const Song& song) {
    if (sequence.steps.empty())
        return true;
    const auto order = sections_in_timeline_order(song);
    if (order.size() != sequence.steps.size())
        return false;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const SequenceStep& step = sequence.steps[i];
        if (step.section_id != order[i]->id || step.repeat != 1)
            return false;
    }
    return true;
}

std::expected<void, SequenceError>
validate_performance_sequence(const PerformanceSequence& sequence, const Song& song) {
    // The song goes first because the length sums below subtract unsigned section ticks, which
    // would wrap if a section ended before it started.
    if (const auto valid = validate_song(song); !valid) {
        return fail(E::SongNotSequenceable{valid.error()});
    }
    if (sequence.schema_version != performance_sequence_schema) {
        return fail(E::UnsupportedSchema{sequence.schema_version, performance_sequence_schema});
    }
    if (sequence.steps.size() > max_sequence_steps) {
        return fail(E::TooManySteps{sequence.steps.size(), max_sequence_steps});
    }
    // Without steps there are no ids, references or repeats to check. The schema has been checked
    // by now, so an empty sequence with the wrong schema is still refused.
    if (sequence.steps.empty())
        return {};

    const auto by_id = sections_by_id(song);
    // Holds step ids only: two steps may name the same section, but not share an id.
    std::unordered_set<std::string_view> seen;
    std::uint64_t occurrences = 0;
    Tick length = 0;
    for (const SequenceStep& step : sequence.steps) {
        if (!valid_id(step.id))
            return fail(E::InvalidId{"sequence step", step.id});
        if (!valid_id(step.section_id)) {
            return fail(E::InvalidId{"section reference", step.section_id});
        }
        if (!seen.insert(step.id).second)
            return fail(E::DuplicateStepId{step.id});
        const auto found = by_id.find(step.section_id);
        if (found == by_id.end())
            return fail(E::UnknownSection{step.section_id});
        if (step.repeat < 1 || step.repeat > max_step_repeat) {
            return fail(E::InvalidRepeat{step.id, step.repeat, max_step_repeat});
        }
        // Tested after each step, so the reported count is the running sum at the step that
        // crossed the limit, without the steps after it.
        occurrences += step.repeat;
        if (occurrences > max_performed_parts) {
            return fail(E::TooManyParts{occurrences, max_performed_parts});
        }
        const Section& section = *found->second;
        // A section 3840..7680 repeated 3 times adds 3 * 3840 = 11520 ticks. An overflow in the
        // product or in the sum ends up as the same empty optional.
        const auto added = base::checked_mul(step.repeat, section.end_tick - section.start_tick);
        const auto sum = added ? base::checked_add(length, *added) : std::nullopt;
        if (!sum)
            return fail(E::TimelineOverflow{});
        length = *sum;
        if (length > max_performance_length_ticks) {
            return fail(E::PerformanceTooLong{length, max_performance_length_ticks});
        }
    }
    // Sections are never empty and repeats start at 1, so the length is not 0 here.
    return {};
}

// Keeps one span per part in the same order and drops the ids and repeat numbers, which the clock
// and the instruction remapping do not need.
std::vector<TimelineSpan> performed_spans(const std::vector<PerformedPart>& parts) {
    std::vector<TimelineSpan> spans;
    spans.reserve(parts.size());
    for (const PerformedPart& part : parts) {
        spans.push_back(TimelineSpan{part.source_start, part.source_end, part.performance_start,
                                     part.performance_end});
    }
    return spans;
}

std::expected<CompiledPerformance, SequenceError>
compile_performance(const Song& song, const PerformanceSequence& sequence) {
    if (auto valid = validate_performance_sequence(sequence, song); !valid) {
        return std::unexpected(std::move(valid.error()));
    }
    const PerformanceSequence effective = effective_performance_sequence(sequence, song);
    const auto by_id = sections_by_id(song);

    // The song is kept whole here, with its own ids, uncut chords and any ticks that lie outside
    // its sections. Source and performance ranges of each part are therefore equal, and the repeat
    // index is 0.
    if (performance_sequence_is_linear(sequence, song)) {
        CompiledPerformance linear{song, {}, true};
        linear.parts.reserve(effective.steps.size());
        for (const SequenceStep& step : effective.steps) {
            const auto found = by_id.find(step.section_id);
            if (found == by_id.end()) {
                return fail(E::UnknownSection{step.section_id});
            }
            const Section& section = *found->second;
            linear.parts.push_back(PerformedPart{step.id, step.section_id, section.start_tick,
                                                 section.end_tick, section.start_tick,
                                                 section.end_tick, 0});
        }
        return linear;
    }

    // End of the performance so far. Each occurrence starts here, so gaps between sections in the
    // source do not appear in the result.
    Tick t = 0;
    std::vector<Section> sections;
    std::vector<ChordEvent> chords;
    std::vector<PerformedPart> parts;
    for (const SequenceStep& step : effective.steps) {
        const auto found = by_id.find(step.section_id);
        if (found == by_id.end())
            return fail(E::UnknownSection{step.section_id});
        const Section& source = *found->second;
        const Tick section_length = source.end_tick - source.start_tick;

        // Every repeat plays the same pieces, so the chord list is scanned once per step, not
        // once per occurrence. A chord crossing a section boundary is cut to the part inside
        // the section; `start_tick` holds the piece's offset from the section start here.
        std::vector<ChordEvent> pieces;
        for (const ChordEvent& chord : song.chords) {
            // Saturating keeps an overflowing end at the top of the range; a wrapped one would
            // look as if the chord ended before the section.
            const Tick chord_end = base::saturating_add(chord.start_tick, chord.length_ticks);
            // Ends are exclusive, so a chord that stops exactly at the section start, or starts
            // exactly at its end, is left out.
            if (chord.start_tick >= source.end_tick || chord_end <= source.start_tick)
                continue;
            // For a chord 1920..5760 and a section 3840..7680 the cut is 3840..5760, stored as
            // offset 0 and length 1920.
            const Tick clipped_start = std::max(chord.start_tick, source.start_tick);
            const Tick clipped_end = std::min(chord_end, source.end_tick);
            ChordEvent piece = chord;
            piece.start_tick = clipped_start - source.start_tick;
            piece.length_ticks = clipped_end - clipped_start;
            pieces.push_back(std::move(piece));
        }

        for (std::uint64_t k = 0; k < step.repeat; ++k) {
            // Ids count repeats from 1 while the part's index counts from 0: the second pass of
            // step `a` has key `a:2` and index 1.
            const std::string key = fmt::format("{}:{}", step.id, k + 1);
            const auto end = base::checked_add(t, section_length);
            if (!end)
                return fail(E::TimelineOverflow{});

            sections.push_back(Section{fmt::format("performance-section:{}", key), source.label, t,
                                       *end, source.weight, source.section_kind});
            for (const ChordEvent& piece : pieces) {
                ChordEvent placed = piece;
                placed.id = fmt::format("performance-chord:{}:{}", key, piece.id);
                // Cannot overflow: the piece's offset is below the section length, and t plus that
                // length was checked above.
                placed.start_tick = t + piece.start_tick;
                chords.push_back(std::move(placed));
            }
            parts.push_back(PerformedPart{step.id, step.section_id, source.start_tick,
                                          source.end_tick, t, *end, k});
            t = *end;
        }
    }

    // The clock and the instructions are both mapped through this one table, which keeps them
    // aligned with the chords placed above.
    const std::vector<TimelineSpan> spans = performed_spans(parts);
    const auto source_clock = song_clock(song);
    if (!source_clock) {
        return fail(E::InvalidCompiledPerformance{source_clock.error()});
    }
    const auto clock = performance_clock(*source_clock, spans);
    if (!clock)
        return fail(E::InvalidCompiledPerformance{clock.error()});
    std::vector<MeterPoint> meter_points = clock_meter_points(*clock);
    auto instructions =
        remap_instructions_by_spans(song.playback_instructions, song.length_ticks, spans);
    if (!instructions) {
        return fail(E::InvalidCompiledPerformance{instructions.error()});
    }
    // A song's time signature must equal the meter in force at tick 0, and that may differ from
    // the source's. If the first step plays a 3/4 section of a song that opens in 4/4, the
    // performance opens in 3/4.
    const auto opening = bar_position_at_tick(*clock, 0);
    if (!opening)
        return fail(E::InvalidCompiledPerformance{opening.error()});

    Song performed;
    performed.title = song.title;
    performed.tempo_bpm = song.tempo_bpm;
    performed.ticks_per_quarter = song.ticks_per_quarter;
    performed.time_signature = opening->meter;
    performed.length_ticks = t;
    performed.sections = std::move(sections);
    performed.chords = std::move(chords);
    performed.meter_points = std::move(meter_points);
    performed.playback_instructions = std::move(*instructions);
    performed.attachment = song.attachment;
    // Meter points and instructions are allowed only at schema 3, so either one forces it. This
    // reads the fields of the new song, as the local lists have been moved from.
    performed.schema_version =
        performed.meter_points.empty() && performed.playback_instructions.empty() ? 2 : 3;

    // The result must pass the same rules as any song. A failure here is reported as an invalid
    // compiled performance, which tells it apart from a source song refused at the start.
    if (const auto valid = validate_song(performed); !valid) {
        return fail(E::InvalidCompiledPerformance{valid.error()});
    }
    return CompiledPerformance{std::move(performed), std::move(parts), false};
}

} // namespace sequencer
