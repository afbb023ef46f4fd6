/*
 * Tracks which section of an arrangement a tick belongs to, and splices a range of quarters from
 * one score into another. SectionCursor gathers its windows once, from the performed parts or else
 * from the capture's segments, and its move_to tells the part builders when to forget their recent
 * takes. merge_variation_region works on a copy of the base, swaps the notes inside the window and
 * finishes the result again with finalize_score.
 */
#include "player/parts/region.hpp"

#include <algorithm>
#include <array>

namespace player {

namespace {

constexpr std::size_t key_count = 128;

// The key under which notes of a role overlap.
std::size_t overlap_key(PartRole role, const ScoreNote& note) {
    // Any two bass notes compete, guitar notes compete per string, and keys and drums compete per
    // pitch.
    switch (role) {
    case PartRole::Bass:
        return 0;
    case PartRole::Guitar:
        return note.lane;
    case PartRole::Keys:
    case PartRole::Drums:
        break;
    }
    return note.pitch;
}

// A shape crossing a boundary is cut there, and one wholly outside the range vanishes because its
// start is no longer before its end.
void append_clipped(std::vector<GuitarShape>& out, const std::vector<GuitarShape>& shapes,
                    Tick from, Tick to) {
    for (GuitarShape shape : shapes) {
        shape.start = std::max(shape.start, from);
        shape.end = std::min(shape.end, to);
        if (shape.start < shape.end)
            out.push_back(shape);
    }
}

bool in_window(Tick tick, Tick from, Tick to) {
    return tick >= from && tick < to;
}

} // namespace

// The cursor keeps pointers to the arrangement and to the keys inside it, so the arrangement must
// outlive the cursor and stay unchanged.
SectionCursor::SectionCursor(const arranger::AccompanimentPlan& arrangement)
    : arrangement_(&arrangement), seeds_(arranger::option_seeds(arrangement.options)) {
    if (!arrangement.performed_parts.empty()) {
        performed_ = true;
        for (const sequencer::PerformedPart& p : arrangement.performed_parts)
            sections_.push_back({p.performance_start, p.performance_end, &p.section_id});
        return;
    }
    const std::vector<arranger::SourceSegment>* segments = nullptr;
    if (arrangement.keyboard_capture)
        segments = &arrangement.keyboard_capture->segments;
    else if (arrangement.guitar_capture)
        segments = &arrangement.guitar_capture->segments;
    if (segments)
        for (const arranger::SourceSegment& s : *segments)
            sections_.push_back({s.output_start, s.output_end, &s.source_key});
}

// Returns true when a window is selected anew, including on the first tick that finds one. Past
// the last window it returns false and keeps the current section and seeds.
bool SectionCursor::move_to(base::Tick tick) {
    if (current_) {
        const Window& section = sections_[*current_];
        if (tick >= section.start && tick < section.end)
            return false;
    }
    // This finds the first window ending after the tick, which relies on the windows being in time
    // order. A tick in a gap therefore selects the window that follows.
    const auto next =
        std::ranges::partition_point(sections_, [&](const Window& w) { return w.end <= tick; });
    if (next == sections_.end())
        return false;
    current_ = static_cast<std::size_t>(next - sections_.begin());
    // Only performed parts have seeds of their own; windows from capture segments keep the
    // arrangement's seeds.
    if (performed_)
        seeds_ = arranger::lookup_section_seeds(*arrangement_, *next->key);
    return true;
}

std::expected<PreparedScore, ScoreError> merge_variation_region(const PreparedScore& base,
                                                                std::uint16_t first,
                                                                std::uint16_t end,
                                                                const PreparedScore& variation) {
    // The bounds are in quarters, with the end excluded: 4 to 8 at 480 ticks per quarter covers
    // ticks 1920 up to 3840.
    const Tick from = Tick{first} * base.ticks_per_quarter;
    const Tick to = Tick{end} * base.ticks_per_quarter;
    // A NaN tempo compares unequal to itself, so it never matches.
    if (!(from < to) || to > base.length || base.length != variation.length ||
        base.ticks_per_quarter != variation.ticks_per_quarter || base.role != variation.role ||
        !(base.tempo == variation.tempo) || base.chords != variation.chords)
        return std::unexpected(ScoreError{"Mismatched performance region"});

    PreparedScore merged = base;
    std::erase_if(merged.notes, [&](const ScoreNote& n) { return in_window(n.start, from, to); });

    if (base.role == PartRole::Guitar) {
        merged.shapes.clear();
        // Appending before, inside and after the window keeps the shapes sorted by start, as
        // guitar_shape_at needs. A base shape from 0 to 4000 around a window of 1920 to 3840
        // leaves 0 to 1920 and 3840 to 4000.
        append_clipped(merged.shapes, base.shapes, 0, from);
        append_clipped(merged.shapes, variation.shapes, from, to);
        append_clipped(merged.shapes, base.shapes, to, base.length);
    }

    // Where each key of the base is still sounding when the window opens.
    std::array<Tick, key_count> sounding_until{};
    for (const ScoreNote& note : merged.notes) {
        const std::size_t key = overlap_key(base.role, note);
        if (note.start < from && key < key_count)
            sounding_until[key] = std::max(sounding_until[key], note.end);
    }
    for (ScoreNote note : variation.notes) {
        if (!in_window(note.start, from, to))
            continue;
        // A key out of range is left for finishing to refuse.
        const std::size_t key = overlap_key(base.role, note);
        // A base note ringing into the window has priority, and a variation note that would start
        // under it on the same key is dropped.
        if (key < key_count && note.start < sounding_until[key])
            continue;
        note.end = std::min(note.end, to);
        if (note.end > note.start)
            merged.notes.push_back(note);
    }

    // Their note indexes refer to the old list. Pedal and cut events stay as the base has them.
    std::erase_if(merged.events, [](const ScoreEvent& e) {
        return e.kind == ScoreEventKind::NoteOn || e.kind == ScoreEventKind::NoteOff;
    });
    if (auto done = finalize_score(merged); !done)
        return std::unexpected(std::move(done.error()));
    return merged;
}

} // namespace player
