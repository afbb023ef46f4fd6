/*
 * Puts a score into its finished form and answers questions about it. finalize_score sorts and
 * trims the notes, then derives the events, the longest note and the pedal marks from them. It
 * expects no note events in its input, since it appends a pair for each note. The lookups use
 * binary search, so they rely on pedal marks and shapes sorted by time.
 */
#include "player/parts/score.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace player {

namespace {

// The first 128 entries serve roles keyed by pitch alone, followed by 128 for each of six guitar
// strings.
constexpr std::size_t key_table_size = 7 * 128;

std::uint8_t order_of(ScoreEventKind kind) {
    return static_cast<std::uint8_t>(kind);
}

bool is_note_event(ScoreEventKind kind) {
    return kind == ScoreEventKind::NoteOn || kind == ScoreEventKind::NoteOff;
}

// What counts as the same note when regions are compared; velocity, length and take are left out.
struct RegionKey {
    Tick position = 0;
    std::uint8_t pitch = 0;
    std::uint8_t lane = 0;
    friend auto operator<=>(const RegionKey&, const RegionKey&) = default;
};

std::vector<RegionKey> region_keys(const PreparedScore& score, Tick from, Tick to,
                                   std::uint64_t tpq) {
    std::vector<RegionKey> keys;
    // Starts are rounded to eighths of a quarter. At 480 ticks per quarter, start 500 gives (4000
    // + 240) / 480 = 8, the same position as 480.
    for (const ScoreNote& note : score.notes)
        if (note.start >= from && note.start < to)
            keys.push_back({(note.start * 8 + tpq / 2) / tpq, note.pitch, note.lane});
    std::ranges::sort(keys);
    return keys;
}

} // namespace

// On failure the score may already be sorted and partly trimmed, so a caller that needs the
// original must pass a copy.
std::expected<void, ScoreError> finalize_score(PreparedScore& score) {
    std::ranges::stable_sort(score.notes, [](const ScoreNote& a, const ScoreNote& b) {
        return std::tie(a.start, a.lane, a.pitch) < std::tie(b.start, b.lane, b.pitch);
    });
    // Every note ends no later than the next onset of its key.
    std::array<Tick, key_table_size> next_onset;
    next_onset.fill(score.length);
    // Walking backwards means next_onset already holds the following start of the same key. Notes
    // at 0 to 500 and 300 to 600 on one key leave the first ending at 300.
    for (std::size_t i = score.notes.size(); i-- > 0;) {
        ScoreNote& note = score.notes[i];
        if (note.pitch >= 128 || note.velocity == 0 || note.velocity >= 128 ||
            note.start >= score.length)
            return std::unexpected(ScoreError{"Invalid note on the performance clock"});
        std::size_t key = note.pitch;
        if (score.role == PartRole::Guitar) {
            if (note.lane > 5)
                return std::unexpected(ScoreError{"Invalid string"});
            key += 128 * (std::size_t{note.lane} + 1);
        }
        note.end = std::min(note.end, next_onset[key]);
        next_onset[key] = note.start;
    }
    // Of several notes with one key and start, only the last in sorted order keeps a length.
    // Erasing must come before the events are built, because they store indexes into this list.
    std::erase_if(score.notes, [](const ScoreNote& n) { return n.end <= n.start; });

    score.events.reserve(score.events.size() + 2 * score.notes.size());
    for (std::size_t k = 0; k < score.notes.size(); ++k) {
        score.events.push_back({ScoreEventKind::NoteOn, k, score.notes[k].start});
        score.events.push_back({ScoreEventKind::NoteOff, k, score.notes[k].end});
    }
    std::ranges::stable_sort(score.events, [](const ScoreEvent& a, const ScoreEvent& b) {
        if (a.tick != b.tick)
            return a.tick < b.tick;
        if (a.kind != b.kind)
            return order_of(a.kind) < order_of(b.kind);
        // Pedal and cut events of one kind keep their order; note events go by note.
        return is_note_event(a.kind) && a.note.value_or(0) < b.note.value_or(0);
    });

    score.longest_note = 0;
    for (const ScoreNote& note : score.notes)
        score.longest_note = std::max(score.longest_note, note.end - note.start);
    score.pedal.clear();
    for (const ScoreEvent& e : score.events) {
        // A cut releases the pedal just as a pedal-up does.
        if (e.kind == ScoreEventKind::PedalDown)
            score.pedal.push_back({e.tick, true});
        else if (e.kind == ScoreEventKind::PedalUp || e.kind == ScoreEventKind::Cut)
            score.pedal.push_back({e.tick, false});
    }
    return {};
}

// Only marks strictly before the tick count: a press at 480 is not yet down at 480 but is at
// 480.5. Before any mark the pedal is up.
bool pedal_down_at(const PreparedScore& score, double tick) noexcept {
    const auto after = std::ranges::partition_point(
        score.pedal, [&](const PedalMark& m) { return static_cast<double>(m.tick) < tick; });
    if (after == score.pedal.begin())
        return false;
    return std::prev(after)->down;
}

std::optional<GuitarShape> guitar_shape_at(const PreparedScore& score, double quarters) noexcept {
    if (score.ticks_per_quarter == 0 || score.shapes.empty())
        return std::nullopt;
    const double length = static_cast<double>(score.length) / score.ticks_per_quarter;
    // Positions wrap around the score: with a length of 16 quarters, 17 reads as 1 and -1 as 15.
    double q = std::fmod(quarters, length);
    if (q < 0.0)
        q += std::fabs(length);
    const double ticks = q * score.ticks_per_quarter;
    // A position that is not a number (or infinite, which the remainder makes one) reads as
    // tick 0, as such positions convert to ticks everywhere else.
    Tick t = 0;
    // Converting a double beyond the range of Tick is undefined, so large values saturate.
    if (ticks >= 18446744073709551615.0)
        t = std::numeric_limits<Tick>::max();
    else if (ticks > 0.0)
        t = static_cast<Tick>(ticks);
    const auto after = std::ranges::partition_point(
        score.shapes, [&](const GuitarShape& s) { return s.start <= t; });
    // Only the latest shape begun by t is considered, and its end is excluded.
    if (after == score.shapes.begin() || t >= std::prev(after)->end)
        return std::nullopt;
    return *std::prev(after);
}

bool scores_differ_in_region(const PreparedScore& a, const PreparedScore& b,
                             std::optional<BeatWindow> window) {
    if (a.role != b.role || a.ticks_per_quarter != b.ticks_per_quarter || a.chords != b.chords)
        return true;
    const std::uint64_t tpq = a.ticks_per_quarter == 0 ? 1 : a.ticks_per_quarter;
    const Tick from = window ? window->first * tpq : 0;
    const Tick to = window ? window->end * tpq : a.length;
    const std::vector<RegionKey> keys_a = region_keys(a, from, to, tpq);
    // An empty region in a reports no difference even if b has notes there, so the order of the
    // arguments matters.
    if (keys_a.empty())
        return false;
    return keys_a != region_keys(b, from, to, tpq);
}

} // namespace player
