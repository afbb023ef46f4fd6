/*
 * Places composed keyboard parts on the timeline of a score and applies the playback instructions
 * for the comping lane. The instructions are first reduced to an ordered lane; events from each
 * segment are then shifted, dropped or shortened against it. Holds and shots next strike the chord
 * in force at their start, and silences become rests. That second pass needs the harmonies and
 * rests gathered in the first, and the combined output is sorted, has its rests merged and is
 * validated last.
 */
#include "arranger/keys/projection.hpp"

#include <algorithm>
#include <tuple>

#include "arranger/keys/validation.hpp"

namespace arranger {

namespace {

using base::Tick;
using sequencer::PlaybackKind;

KeyboardLaneKind lane_kind(const PlaybackKind& kind) {
    if (const auto* hold = std::get_if<PlaybackKind::Hold>(&kind.value))
        return hold->strike ? KeyboardLaneKind::Hold : KeyboardLaneKind::HoldContinuation;
    if (std::holds_alternative<PlaybackKind::Shot>(kind.value))
        return KeyboardLaneKind::Shot;
    if (std::holds_alternative<PlaybackKind::SuppressAttacks>(kind.value))
        return KeyboardLaneKind::SuppressAttacks;
    return KeyboardLaneKind::Silence;
}

// Points into the comping map passed by the caller without owning anything, so it must not outlive
// that map.
struct PlacedHarmony {
    Tick start = 0;
    Tick end = 0;
    const KeyboardHarmonySpan* span = nullptr;
};

} // namespace

std::expected<std::vector<KeyboardLaneInstruction>, KeysError>
prepare_keyboard_lane(std::span<const sequencer::PlaybackInstruction> instructions, Tick length) {
    const auto normalised = sequencer::build_playback_instructions(instructions, length);
    if (!normalised)
        return std::unexpected(KeysError{normalised.error()});
    std::vector<KeyboardLaneInstruction> lane;
    for (const sequencer::PlaybackInstruction& instruction : *normalised) {
        if (instruction.lane != sequencer::InstructionLane::Comping)
            continue;
        const KeyboardLaneKind kind = lane_kind(instruction.kind);
        // A continuation extends the hold it touches instead of becoming an entry, so a hold over
        // 0 to 960 followed by one over 960 to 1920 becomes a single strike lasting 1920 ticks. A
        // gap or any other kind before it is an error. The returned lane therefore contains no
        // continuations.
        if (kind == KeyboardLaneKind::HoldContinuation) {
            if (lane.empty() || lane.back().kind != KeyboardLaneKind::Hold ||
                lane.back().end != instruction.start_tick)
                return std::unexpected(
                    KeysError{"A keyboard hold continuation needs its preceding chord."});
            lane.back().end = instruction.end_tick;
            continue;
        }
        lane.push_back({instruction.start_tick, instruction.end_tick, kind});
    }
    return lane;
}

std::expected<KeyboardPerformance, KeysError>
project_keyboard_comping(std::span<const SourceSegment> segments,
                         const std::map<std::string, KeyboardComping>& compings,
                         std::span<const sequencer::PlaybackInstruction> instructions, Tick length,
                         std::uint16_t ticks_per_quarter) {
    auto lane = prepare_keyboard_lane(instructions, length);
    if (!lane)
        return std::unexpected(std::move(lane.error()));
    // Suppressed attacks are left out, so notes already sounding ring on through them while new
    // ones inside them are still dropped. The starts keep the lane order that the binary search in
    // cut needs.
    std::vector<Tick> cuts;
    for (const KeyboardLaneInstruction& i : *lane)
        if (i.kind != KeyboardLaneKind::SuppressAttacks)
            cuts.push_back(i.start);
    // An event starting inside any retained instruction is dropped; one starting before a cut
    // ends there. The lane is ordered and its spans do not overlap, so both are bisections.
    const auto inside_instruction = [&](Tick t) {
        // Finds the last instruction starting at or before t. Its end is exclusive, so an event
        // exactly on that end is kept.
        const auto it = std::ranges::upper_bound(*lane, t, {}, &KeyboardLaneInstruction::start);
        return it != lane->begin() && t < std::prev(it)->end;
    };
    const auto cut = [&](Tick start, Tick end) {
        // With an instruction starting at 960, a note from 900 to 1500 ends at 960.
        const auto it = std::ranges::lower_bound(cuts, start);
        return it != cuts.end() ? std::min(end, *it) : end;
    };

    KeyboardPerformance out;
    std::vector<PlacedHarmony> placed;
    std::size_t total = 0;
    Tick previous_end = 0;
    for (const SourceSegment& segment : segments) {
        const auto found = compings.find(segment.source_key);
        if (found == compings.end())
            continue;
        const KeyboardComping& comping = found->second;
        const Tick p = segment.output_start;
        // Segments must arrive in order without overlapping. Testing p against length first keeps
        // length - p from wrapping below zero.
        if (p < previous_end || p >= length || comping.length > length - p ||
            comping.ticks_per_quarter != ticks_per_quarter)
            return std::unexpected(KeysError{"Keyboard placement outside its score."});
        // A part placed twice counts twice. The total covers events before any are dropped, so the
        // limit applies to the work as well as the result.
        total += comping.phrasing.events.size() + comping.phrasing.rests.size();
        if (total > max_performed_keyboard_events)
            return std::unexpected(KeysError{"Too many performed keyboard events."});
        if (auto valid = validate_keyboard_comping(comping); !valid)
            return std::unexpected(std::move(valid.error()));
        previous_end = p + comping.length;
        for (const KeyboardHarmonySpan& span : comping.harmony)
            placed.push_back({span.start + p, span.end + p, &span});
        for (const KeyboardEvent& e : comping.phrasing.events) {
            const Tick start = e.start + p;
            if (inside_instruction(start))
                continue;
            out.events.push_back({start, cut(start, e.end + p), e.note, e.velocity, e.hand});
        }
        for (const KeyboardTickSpan& pedal : comping.phrasing.pedals) {
            const Tick start = pedal.start + p;
            if (inside_instruction(start))
                continue;
            out.pedals.push_back({start, cut(start, pedal.end + p)});
        }
        // Rests are copied whole, even where an instruction overlaps them.
        for (const KeyboardTickSpan& rest : comping.phrasing.rests)
            out.rests.push_back({rest.start + p, rest.end + p});
    }

    // Strikes end at the first comping rest after them, not at a Silence.
    const std::vector<KeyboardTickSpan> comping_rests = out.rests;
    for (const KeyboardLaneInstruction& i : *lane) {
        if (i.kind == KeyboardLaneKind::SuppressAttacks)
            continue;
        if (i.kind == KeyboardLaneKind::Silence) {
            out.rests.push_back({i.start, i.end});
            continue;
        }
        // Takes the first placed harmony still running at the instruction start. If it begins
        // later, the instruction falls in a gap between segments and strikes nothing. A hold that
        // crosses a chord change keeps the chord it started with.
        const auto span =
            std::ranges::find_if(placed, [&](const PlacedHarmony& h) { return h.end > i.start; });
        if (span == placed.end() || span->start > i.start)
            continue;
        Tick end = i.end;
        // A shot lasts a quarter of a quarter note, 240 ticks at 960 per quarter, or less if its
        // instruction ends sooner.
        if (i.kind == KeyboardLaneKind::Shot)
            end = std::min(base::saturating_add(i.start, ticks_per_quarter / 4), i.end);
        const auto rest = std::ranges::find_if(
            comping_rests, [&](const KeyboardTickSpan& r) { return r.end > i.start; });
        if (rest != comping_rests.end())
            end = std::min(end, rest->start);
        const KeyboardShape& shape = span->span->notes;
        // An empty shape adds no notes, so a strike over a no-chord span stays silent. Otherwise
        // the top note is slightly louder, and a bottom note below 61 goes to hand 0, as in
        // phrasing.
        for (std::size_t j = 0; j < shape.size(); ++j) {
            if (out.events.size() >= max_performed_keyboard_events)
                return std::unexpected(KeysError{"Keyboard strike limit exceeded."});
            const bool top = j + 1 == shape.size();
            const bool low_left = j == 0 && shape[j] < 61;
            out.events.push_back({i.start, end, shape[j], static_cast<std::uint8_t>(top ? 99 : 87),
                                  static_cast<std::uint8_t>(low_left ? 0 : 1)});
        }
    }

    // Strikes were appended after all the segment events, so the list must be put back in time
    // order.
    std::ranges::stable_sort(out.events, [](const KeyboardEvent& a, const KeyboardEvent& b) {
        return std::tie(a.start, a.note) < std::tie(b.start, b.note);
    });
    std::ranges::stable_sort(out.rests, {}, &KeyboardTickSpan::start);
    std::vector<KeyboardTickSpan> merged;
    for (const KeyboardTickSpan& rest : out.rests) {
        // Joins rests that overlap or touch, which relies on the sort by start. Taking the larger
        // end matters when one rest lies inside another: 0 to 1920 followed by 480 to 960 stays 0
        // to 1920.
        if (!merged.empty() && rest.start <= merged.back().end)
            merged.back().end = std::max(merged.back().end, rest.end);
        else
            merged.push_back(rest);
    }
    out.rests = std::move(merged);
    if (auto valid = validate_keyboard_controls(out, length); !valid)
        return std::unexpected(std::move(valid.error()));
    return out;
}

std::expected<KeyboardPerformance, KeysError>
project_keyboard_part(const KeyboardCapture& capture) {
    return project_keyboard_comping(capture.segments, capture.compings, capture.instructions,
                                    capture.length, capture.ticks_per_quarter);
}

} // namespace arranger
