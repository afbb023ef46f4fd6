/*
 * Checks lists of playback instructions, brings them into one canonical form and moves them onto
 * other timelines. build_playback_instructions is the centre: it refuses bad or overlapping spans,
 * joins touching ones where the kind allows it, and orders the result by start and lane. Both
 * remapping functions run it on the input, cut the instructions with clip_instruction, and run it
 * again on the pieces, because cutting can change kinds and create new neighbours to join. The
 * remaining functions supply names, error texts, equality and ordering ranks.
 */
#include "sequencer/timing/instructions.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

namespace sequencer {

namespace {

using Error = PlaybackInstructionError;

std::unexpected<Error> fail(auto variant) {
    return std::unexpected(Error{std::move(variant)});
}

// Two touching instructions of these kinds act as one longer instruction, so they can be joined.
// Touching shots or holds stay separate, as does a suppression next to a silence.
bool merges_when_touching(const PlaybackKind& a, const PlaybackKind& b) {
    const bool both_suppress = std::holds_alternative<PlaybackKind::SuppressAttacks>(a.value) &&
                               std::holds_alternative<PlaybackKind::SuppressAttacks>(b.value);
    const bool both_silence = std::holds_alternative<PlaybackKind::Silence>(a.value) &&
                              std::holds_alternative<PlaybackKind::Silence>(b.value);
    return both_suppress || both_silence;
}

// Groups each lane into one run ordered by start, which is what the neighbour check in
// build_playback_instructions and the lane bisection in remap_instructions_by_spans require.
void sort_by_lane_then_start(std::vector<PlaybackInstruction>& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const PlaybackInstruction& a, const PlaybackInstruction& b) {
                         if (a.lane != b.lane)
                             return a.lane < b.lane;
                         return a.start_tick < b.start_tick;
                     });
}

// The part of an instruction inside [s, e), placed so that s lands on `offset`. An instruction
// whose start is cut away loses its attack.
struct Clipped {
    bool overflow = false;
    std::optional<PlaybackInstruction> piece;
};

// Intersects the two ranges and shifts the result. An instruction at 100..500 clipped to [200,
// 400) with offset 1000 becomes 1000..1200. Ranges that merely touch give no piece.
Clipped clip_instruction(const PlaybackInstruction& instruction, Tick s, Tick e, Tick offset) {
    const Tick a = std::max(instruction.start_tick, s);
    const Tick b = std::min(instruction.end_tick, e);
    if (a >= b)
        return {};
    const auto start = base::checked_add(a - s, offset);
    const auto end = base::checked_add(b - s, offset);
    if (!start || !end)
        return Clipped{true, std::nullopt};
    PlaybackKind kind = instruction.kind;
    // The comparison is strict, so an instruction starting exactly on `s` keeps its kind, and
    // cutting only the end changes nothing. A shot at 0..100 clipped from 40 with offset 0 becomes
    // an attack suppression over 0..60.
    if (instruction.start_tick < s) {
        if (std::holds_alternative<PlaybackKind::Shot>(kind.value)) {
            kind = PlaybackKind::suppress_attacks();
        } else if (std::holds_alternative<PlaybackKind::Hold>(kind.value)) {
            kind = PlaybackKind::hold(false);
        }
    }
    return Clipped{false, PlaybackInstruction{*start, *end, kind, instruction.lane}};
}

} // namespace

std::string_view lane_name(InstructionLane lane) {
    switch (lane) {
    case InstructionLane::Bass:
        return "Bass";
    case InstructionLane::Drums:
        return "Drums";
    case InstructionLane::Comping:
        return "Comping";
    }
    return "Bass";
}

// The visitor needs one overload per alternative, so a new error kind will not compile until it
// has a text here.
std::string PlaybackInstructionError::message() const {
    struct Visitor {
        std::string operator()(const EmptyTimeline&) const {
            return "playback instruction timeline must be nonempty";
        }
        std::string operator()(const TooManyInstructions&) const {
            return fmt::format("playback instruction count exceeds {}", max_playback_instructions);
        }
        std::string operator()(const InvalidInstructionSpan& e) const {
            return fmt::format("instruction {} has an empty, reversed, or out-of-bounds span",
                               e.index);
        }
        std::string operator()(const Overlap& e) const {
            return fmt::format("playback instructions overlap for {} at tick {}", lane_name(e.lane),
                               e.tick);
        }
        std::string operator()(const InvalidClipRange&) const {
            return "clip range is empty, reversed, or outside the source timeline";
        }
        std::string operator()(const RemapSpanCount&) const {
            return fmt::format("instruction remapping needs 1..={} spans", max_remap_spans);
        }
        std::string operator()(const InvalidRemapSpan& e) const {
            return fmt::format("instruction remapping span {}: {}", e.index, e.reason);
        }
        std::string operator()(const TickOverflow&) const {
            return "playback instruction tick arithmetic overflowed";
        }
    };
    return std::visit(Visitor{}, value);
}

// Produces the canonical list: within a lane the instructions do not overlap, touching
// suppressions or silences are one entry, and the whole is ordered by start, then lane. An empty
// input gives an empty result, but a zero length is refused even then.
std::expected<std::vector<PlaybackInstruction>, PlaybackInstructionError>
build_playback_instructions(std::span<const PlaybackInstruction> instructions, Tick length_ticks) {
    if (length_ticks == 0)
        return fail(Error::EmptyTimeline{});
    if (instructions.size() > max_playback_instructions) {
        return fail(Error::TooManyInstructions{});
    }
    for (std::size_t i = 0; i < instructions.size(); ++i) {
        const PlaybackInstruction& instruction = instructions[i];
        // Ending exactly at length_ticks is allowed. This runs before sorting, so the reported
        // index refers to the caller's order.
        if (instruction.start_tick >= instruction.end_tick || instruction.end_tick > length_ticks) {
            return fail(Error::InvalidInstructionSpan{i});
        }
    }

    std::vector<PlaybackInstruction> sorted(instructions.begin(), instructions.end());
    sort_by_lane_then_start(sorted);

    std::vector<PlaybackInstruction> out;
    out.reserve(sorted.size());
    for (const PlaybackInstruction& instruction : sorted) {
        // Because a lane is contiguous and sorted by start, comparing with the last kept entry is
        // enough to find an overlap. Equal starts also land here, since the earlier entry is
        // nonempty.
        if (!out.empty() && out.back().lane == instruction.lane) {
            PlaybackInstruction& last = out.back();
            if (instruction.start_tick < last.end_tick) {
                return fail(Error::Overlap{instruction.lane, instruction.start_tick});
            }
            if (instruction.start_tick == last.end_tick &&
                merges_when_touching(last.kind, instruction.kind)) {
                // Extending the kept entry lets a chain collapse in one pass: silences at 0..10,
                // 10..20 and 20..30 end up as a single 0..30.
                last.end_tick = instruction.end_tick;
                continue;
            }
        }
        out.push_back(instruction);
    }

    std::stable_sort(out.begin(), out.end(),
                     [](const PlaybackInstruction& a, const PlaybackInstruction& b) {
                         if (a.start_tick != b.start_tick)
                             return a.start_tick < b.start_tick;
                         return a.lane < b.lane;
                     });
    return out;
}

// Cuts out clip_start..clip_end and makes clip_start tick zero. The source list is validated in
// full first, so a bad instruction outside the clip still fails the call, and it is reported ahead
// of a bad clip range.
std::expected<std::vector<PlaybackInstruction>, PlaybackInstructionError>
remap_playback_instructions(std::span<const PlaybackInstruction> instructions,
                            Tick source_length_ticks, Tick clip_start, Tick clip_end) {
    const auto canonical = build_playback_instructions(instructions, source_length_ticks);
    if (!canonical)
        return std::unexpected(canonical.error());
    if (!(clip_start < clip_end && clip_end <= source_length_ticks)) {
        return fail(Error::InvalidClipRange{});
    }
    std::vector<PlaybackInstruction> clipped;
    for (const PlaybackInstruction& instruction : *canonical) {
        const Clipped one = clip_instruction(instruction, clip_start, clip_end, 0);
        if (one.overflow)
            return fail(Error::TickOverflow{});
        if (one.piece)
            clipped.push_back(*one.piece);
    }
    // Clipping can make neighbours joinable. With a shot at 0..100 and a suppression at 100..200
    // in one lane, a clip from 50 to 200 yields suppressions at 0..50 and 50..150, which become
    // one 0..150.
    return build_playback_instructions(clipped, clip_end - clip_start);
}

// Plays the source ranges one after another on a new timeline. An instruction is clipped afresh
// for each span it reaches, so a repeated source range repeats its instructions.
std::expected<std::vector<PlaybackInstruction>, PlaybackInstructionError>
remap_instructions_by_spans(std::span<const PlaybackInstruction> instructions,
                            Tick source_length_ticks, std::span<const TimelineSpan> spans) {
    auto canonical = build_playback_instructions(instructions, source_length_ticks);
    if (!canonical)
        return std::unexpected(canonical.error());
    if (spans.empty() || spans.size() > max_remap_spans)
        return fail(Error::RemapSpanCount{});

    // The performance ranges must join without gaps from tick zero. That makes the end of the last
    // span the length of the new timeline, which the final build relies on.
    Tick expected_start = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const TimelineSpan& span = spans[i];
        if (!(span.source_start < span.source_end && span.source_end <= source_length_ticks)) {
            return fail(Error::InvalidRemapSpan{i, "invalid source range"});
        }
        if (span.performance_start != expected_start ||
            span.performance_end <= span.performance_start) {
            return fail(Error::InvalidRemapSpan{
                i, "performance ranges must be nonempty, contiguous, and start at zero"});
        }
        if (span.source_end - span.source_start != span.performance_end - span.performance_start) {
            return fail(Error::InvalidRemapSpan{i, "range lengths differ"});
        }
        expected_start = span.performance_end;
    }

    std::vector<PlaybackInstruction>& sorted = *canonical;
    sort_by_lane_then_start(sorted);
    constexpr std::array lanes{InstructionLane::Bass, InstructionLane::Drums,
                               InstructionLane::Comping};
    // These are views into `sorted`, so the vector must not be reordered or resized while they are
    // in use.
    std::array<std::span<const PlaybackInstruction>, lanes.size()> by_lane;
    for (std::size_t l = 0; l < lanes.size(); ++l) {
        const auto lane = lanes[l];
        const auto first =
            std::partition_point(sorted.begin(), sorted.end(),
                                 [lane](const PlaybackInstruction& x) { return x.lane < lane; });
        const auto last = std::partition_point(
            first, sorted.end(), [lane](const PlaybackInstruction& x) { return x.lane == lane; });
        by_lane[l] = std::span<const PlaybackInstruction>(first, last);
    }

    std::vector<PlaybackInstruction> out;
    for (const TimelineSpan& span : spans) {
        for (const auto lane_list : by_lane) {
            // Within a lane the canonical instructions are disjoint, so ordering by start also
            // orders by end and the first one reaching into the span is found by bisection.
            auto it = std::partition_point(
                lane_list.begin(), lane_list.end(),
                [&span](const PlaybackInstruction& x) { return x.end_tick <= span.source_start; });
            for (; it != lane_list.end() && it->start_tick < span.source_end; ++it) {
                const Clipped clipped = clip_instruction(*it, span.source_start, span.source_end,
                                                         span.performance_start);
                if (clipped.overflow)
                    return fail(Error::TickOverflow{});
                if (!clipped.piece)
                    continue;
                // The cap is applied while collecting, before touching pieces are joined, so it
                // bounds memory when many spans repeat many instructions.
                if (out.size() >= max_playback_instructions) {
                    return fail(Error::TooManyInstructions{});
                }
                out.push_back(*clipped.piece);
            }
        }
    }
    // The pieces were gathered span by span and lane by lane, so they are put in canonical order
    // here, and joinable pieces that meet at a span boundary are merged.
    return build_playback_instructions(out, spans.back().performance_end);
}

// Order and length both count, so lists should be in canonical form if only their content is to be
// compared.
bool playback_instructions_equal(std::span<const PlaybackInstruction> a,
                                 std::span<const PlaybackInstruction> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// The articulation matters for two pieces: piece 1 gets 37 for articulation 3 or 4 and 38
// otherwise, and piece 5 gets 53 for articulation 5 and 51 otherwise. Ranks do not rise with the
// piece number, as piece 3 gives 46 and piece 4 gives 44. Piece numbers above 9 have no rank.
std::optional<std::uint8_t> event_tie_break_rank(std::uint8_t piece, std::uint8_t articulation) {
    switch (piece) {
    case 0:
        return 36;
    case 1:
        return (articulation == 3 || articulation == 4) ? 37 : 38;
    case 2:
        return 42;
    case 3:
        return 46;
    case 4:
        return 44;
    case 5:
        return articulation == 5 ? 53 : 51;
    case 6:
        return 49;
    case 7:
        return 45;
    case 8:
        return 47;
    case 9:
        return 50;
    default:
        return std::nullopt;
    }
}

std::vector<std::uint8_t> default_step_order() {
    return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
}

} // namespace sequencer
