/*
 * Checks keyboard parts laid out in ticks and reports the first broken rule as a KeysError,
 * changing nothing. validate_keyboard_controls tests one performance by itself: pedals and rests,
 * then notes and hand reach. validate_keyboard_comping calls it first and then walks the chord
 * spans once, moving one cursor through the notes and one through the rests. That single pass
 * works only because the first check has proved both lists to be in time order.
 */
#include "arranger/keys/validation.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>

#include "sequencer/timing/entry/clock.hpp"

namespace arranger {

namespace {

using base::Tick;

bool spans_ordered(const std::vector<KeyboardTickSpan>& spans, Tick length) {
    Tick previous_end = 0;
    for (const KeyboardTickSpan& span : spans) {
        // Spans may touch but not overlap: with length 960, 0..480 and 480..960 pass, while 0..480
        // and 479..960 fail. Empty spans fail too.
        if (span.start < previous_end || span.start >= span.end || span.end > length)
            return false;
        previous_end = span.end;
    }
    return true;
}

// Whether start..end reaches into a rest: the first rest ending after `start` must not begin
// before `end`. The rests are ordered, so the first is found by bisection.
bool crosses_rest(const std::vector<KeyboardTickSpan>& rests, Tick start, Tick end) {
    // A rest that ends exactly at start is already over and is skipped. With rests 0..480 and
    // 960..1440, a note 480..960 fits between them, while 480..961 reaches the second.
    const auto rest = std::ranges::upper_bound(rests, start, {}, &KeyboardTickSpan::end);
    return rest != rests.end() && rest->start < end;
}

} // namespace

std::expected<void, KeysError> validate_keyboard_controls(const KeyboardPerformance& p,
                                                          Tick length) {
    if (p.events.size() > max_keyboard_events || length == 0)
        return std::unexpected(KeysError{"Invalid keyboard performance length."});
    // The order check has to pass before crosses_rest is used below, since its bisection needs the
    // rest ends ascending.
    for (const auto* spans : {&p.pedals, &p.rests}) {
        if (spans->size() > max_keyboard_events)
            return std::unexpected(KeysError{"Too many keyboard controls."});
        if (!spans_ordered(*spans, length))
            return std::unexpected(KeysError{"Overlapping or invalid keyboard controls."});
    }
    for (const KeyboardTickSpan& pedal : p.pedals)
        if (crosses_rest(p.rests, pedal.start, pedal.end))
            return std::unexpected(KeysError{"Keyboard damper crosses a hard silence."});
    const KeyboardEvent* previous = nullptr;
    for (const KeyboardEvent& e : p.events) {
        // The comparison is strict, so a chord lists its notes upwards at one tick and the same
        // note cannot start twice there.
        const bool ordered = previous == nullptr ||
                             std::tie(e.start, e.note) > std::tie(previous->start, previous->note);
        if (e.note < 21 || e.note > 108 || e.velocity < 1 || e.velocity > 127 || e.start >= e.end ||
            e.end > length || !ordered || e.hand > 1 || crosses_rest(p.rests, e.start, e.end))
            return std::unexpected(KeysError{"Invalid, unsorted or silenced keyboard note."});
        previous = &e;
    }
    // Two hands: no key struck again while it sounds, at most five held keys in a hand, and a
    // hand's held keys within twelve semitones of each other.
    std::vector<const KeyboardEvent*> sounding;
    for (const KeyboardEvent& e : p.events) {
        // Ends are exclusive: a key released at tick 480 may be struck again at 480. Notes come in
        // start order, so one dropped here cannot matter to a later note.
        std::erase_if(sounding, [&](const KeyboardEvent* s) { return s->end <= e.start; });
        int same_hand = 0;
        for (const KeyboardEvent* s : sounding) {
            if (s->note == e.note ||
                (s->hand == e.hand && std::abs(int{s->note} - int{e.note}) > 12))
                return std::unexpected(KeysError{"Repeated active key or unplayable hand span."});
            same_hand += s->hand == e.hand;
        }
        // The count leaves out the new note, so five keys already held would make it the sixth.
        if (same_hand >= 5)
            return std::unexpected(KeysError{"Repeated active key or unplayable hand span."});
        sounding.push_back(&e);
    }
    return {};
}

std::expected<void, KeysError> validate_keyboard_comping(const KeyboardComping& c) {
    if (c.ticks_per_quarter < 24 || c.ticks_per_quarter > 9600 ||
        c.harmony.size() > max_keyboard_harmonies || c.length == 0)
        return std::unexpected(KeysError{"Invalid keyboard source length or resolution."});
    if (const auto meter = sequencer::validate_time_signature(c.numerator, c.denominator); !meter)
        return std::unexpected(KeysError{meter.error()});
    if (auto controls = validate_keyboard_controls(c.phrasing, c.length); !controls)
        return controls;

    const auto& events = c.phrasing.events;
    const auto& rests = c.phrasing.rests;
    std::size_t next_event = 0;
    std::size_t next_rest = 0;
    Tick previous_end = 0;
    std::map<std::string, std::vector<KeyboardShape>> grips;
    for (const KeyboardHarmonySpan& span : c.harmony) {
        if (span.start < previous_end || span.start >= span.end || span.end > c.length ||
            span.label.size() > 256)
            return std::unexpected(KeysError{"Invalid keyboard chord interval."});
        previous_end = span.end;
        // A silent span must equal the next rest exactly. Its notes need no test here, because the
        // performance check has already refused any that cross a rest.
        if (span.notes.empty()) {
            if (!sequencer::is_no_chord_label(span.label) || next_rest >= rests.size() ||
                rests[next_rest] != KeyboardTickSpan{span.start, span.end})
                return std::unexpected(KeysError{"Keyboard rest does not match written harmony."});
            ++next_rest;
            continue;
        }
        auto found = grips.find(span.label);
        if (found == grips.end()) {
            auto shapes = voice_keyboard_chord(span.label);
            if (!shapes)
                return std::unexpected(std::move(shapes.error()));
            found = grips.emplace(span.label, std::move(*shapes)).first;
        }
        if (std::ranges::find(found->second, span.notes) == found->second.end())
            return std::unexpected(KeysError{"Keyboard fingering does not fit its harmony."});
        const std::size_t first = next_event;
        // A note starting at span.end is left for the next span. One that starts in a gap before
        // this span is met here and refused, so gaps between chords stay silent.
        for (; next_event < events.size() && events[next_event].start < span.end; ++next_event) {
            const KeyboardEvent& e = events[next_event];
            if (e.start < span.start || e.end > span.end ||
                !std::ranges::binary_search(span.notes, e.note))
                return std::unexpected(KeysError{"Keyboard note outside its written grip."});
        }
        if (next_event == first)
            return std::unexpected(KeysError{"A keyboard chord has no sounding notes."});
    }
    // Whatever the cursors have not passed is a note after the last chord or a rest without a
    // silent span of its own.
    if (next_event != events.size() || next_rest != rests.size())
        return std::unexpected(KeysError{"Unbound keyboard note or rest."});
    return {};
}

} // namespace arranger
