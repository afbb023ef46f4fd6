/*
 * Adds up to two extra notes to each bar of an existing bass part, at offsets chosen by the bass
 * pattern. Each new note copies an earlier pitched note of the same chord, is sized to the room
 * before whatever follows, and may then change pitch according to pattern and offset. Sources and
 * neighbours are read from a snapshot taken at the start, so an added note cannot become the
 * source of another, while collisions are checked against the growing part. The incoming notes
 * must already be sorted by tick, because the searches take the first or last match as the nearest
 * in time.
 */
#include "arranger/generate/bass_embellish.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "arranger/generate/song_spans.hpp"
#include "generate/bass_passes.hpp"
#include "harmony/note/pitch.hpp"

namespace arranger {

namespace {

constexpr std::uint8_t funk_octave_ghost = 2;
constexpr std::uint8_t walking_jazz = 3;
constexpr std::uint8_t metal_low_pedal = 4;
constexpr std::uint8_t country_two_beat = 6;
constexpr std::uint8_t jazz_walking = 7;

// Offsets are ticks from the bar start, q being one quarter. With q = 480 the default gives 840
// and 1800, country_two_beat 720 and 1680, and the walking patterns 240 and 1200.
std::array<base::Tick, 2> embellish_offsets(std::uint8_t pattern, base::Tick q) {
    switch (pattern) {
    case funk_octave_ghost:
        return {15 * q / 8, 31 * q / 8};
    case walking_jazz:
    case jazz_walking:
        return {q / 2, 5 * q / 2};
    case country_two_beat:
        return {q / 2 + q, 7 * q / 2};
    default:
        return {7 * q / 4, 15 * q / 4};
    }
}

/// How much of the room the note gives up at intensity 0.
float gate_ratio(std::uint8_t pattern) {
    constexpr std::array<float, 8> ratios = {0.14f, 0.16f, 0.24f, 0.08f, 0.2f, 0.14f, 0.12f, 0.08f};
    return pattern < ratios.size() ? ratios[pattern] : 0.14f;
}

// Ghost notes and notes without a pitch are refused, which lets embellish_bass dereference the
// pitch of its source without a further test.
bool is_sourceable(const BassNote& n, base::Tick t, const sequencer::ChordEvent& chord) {
    return n.pitch.has_value() && n.step_kind != BassStepKind::GhostNote && n.tick <= t &&
           same_chord(n.chord_id, chord);
}

} // namespace

// Seven semitones either way cover all twelve classes, so the result is empty only where the
// window is cut at 0 or 127 or the class is above 11. For pitch 40 and class 11 the window 33 to
// 47 holds 35 and 47, and 35 wins with distance 5 against 7.
std::optional<std::uint8_t> nearest_pitch_in_window(std::uint8_t pitch, std::uint8_t pitch_class) {
    const int low = std::max(static_cast<int>(pitch) - 7, 0);
    const int high = std::min(static_cast<int>(pitch) + 7, 127);
    std::optional<std::uint8_t> best;
    int best_distance = 0;
    for (int p = low; p <= high; ++p) { // ascending, so the lower pitch wins a tie
        if (harmony::pitch_class_of(p) != pitch_class)
            continue;
        const int distance = std::abs(p - static_cast<int>(pitch));
        if (!best || distance < best_distance) {
            best = static_cast<std::uint8_t>(p);
            best_distance = distance;
        }
    }
    return best;
}

void embellish_bass(const sequencer::Song& song, const StyleEngine& engine,
                    const GenerationOptions& options, std::vector<BassNote>& notes) {
    const base::Tick q = song.ticks_per_quarter;
    const std::uint8_t pattern = engine.bass_pattern;
    const auto offsets = embellish_offsets(pattern, q);
    const float r = gate_ratio(pattern);
    const std::vector<BassNote> snapshot = notes;

    detail::for_each_song_bar(song, [&](base::Tick start, base::Tick end) {
        // A clipped last bar shorter than a quarter gets no extra notes.
        if (end - start < q)
            return;
        for (std::size_t which = 0; which < offsets.size(); ++which) {
            // The feel is applied before the tests below, so the bar end, chord and collisions are
            // all judged at the tick the note will really have.
            const base::Tick t =
                uniform_feel_tick(song, engine, base::saturating_add(start, offsets[which]));
            if (t >= end)
                continue;
            const sequencer::ChordEvent* chord = chord_at(song, t);
            if (chord == nullptr)
                continue;
            // Searching backwards finds the latest usable note at or before t. The chord must
            // match too, so a chord that has not yet sounded a pitched note gets no embellishment.
            auto source = std::find_if(snapshot.rbegin(), snapshot.rend(), [&](const BassNote& n) {
                return is_sourceable(n, t, *chord);
            });
            if (source == snapshot.rend())
                continue;
            const BassNote& s = *source;

            // Notes less than two ticks apart count as the same onset. The search runs over notes,
            // not the snapshot, so it also sees what earlier rounds added.
            auto collision = std::find_if(notes.begin(), notes.end(), [&](const BassNote& n) {
                return (n.tick > t ? n.tick - t : t - n.tick) < 2;
            });
            if (collision != notes.end() && pattern != metal_low_pedal)
                continue;

            // The room ends at the earliest of the bar end, the next original note and the section
            // end, or the song end outside a section.
            base::Tick room_end = end;
            auto next = std::find_if(snapshot.begin(), snapshot.end(),
                                     [&](const BassNote& n) { return n.tick > t; });
            if (next != snapshot.end())
                room_end = std::min(room_end, next->tick);
            const sequencer::Section* section = section_at(song, t);
            room_end = std::min(room_end, section ? section->end_tick : song.length_ticks);
            if (!(base::saturating_add(t, 1) < room_end))
                continue;

            BassNote n;
            n.tick = t;
            n.pitch = s.pitch;
            n.step_kind = s.step_kind;
            n.articulation = s.articulation;
            n.section_kind = s.section_kind;
            n.chord_id = s.chord_id;
            n.section_id = s.section_id;
            n.accent = false;
            n.velocity = velocity_from_float(static_cast<float>(s.velocity) * 0.84f);
            // With ratio 0.14, intensity 0.5 and 480 ticks up to room_end, room is 384 and factor
            // 0.93, which gives 357 ticks. The lower bound of 1 keeps the duration from becoming
            // zero.
            const float factor = 1.0f - r * (1.0f - options.intensity);
            const base::Tick room = (room_end - t) * 4 / 5;
            n.duration = std::max<base::Tick>(
                1, base::round_to_tick(static_cast<double>(factor) * static_cast<double>(room)));

            // The copied pitch gives way to the first pitched root note of the same chord, if the
            // part has one.
            if (pattern == funk_octave_ghost) {
                auto root = std::find_if(snapshot.begin(), snapshot.end(), [&](const BassNote& o) {
                    return o.chord_id == s.chord_id && o.step_kind == BassStepKind::Root &&
                           o.pitch.has_value();
                });
                if (root != snapshot.end()) {
                    n.pitch = root->pitch;
                    n.step_kind = BassStepKind::Root;
                    n.articulation = BassArticulation::Finger;
                }
            }
            if (which == 0 && pattern == metal_low_pedal) {
                // A fifth under the pedal; a chord without a third class, or a window that holds
                // no pitch of it, leaves the copied note as it is.
                if (auto symbol = harmony::parse_chord_symbol(chord->label)) {
                    const auto classes = harmony::chord_pitch_classes(*symbol);
                    if (classes.size() > 2) {
                        // The window is centred on the source pitch, so the fifth may land above
                        // the pedal as well as below it.
                        if (auto p = nearest_pitch_in_window(*s.pitch, classes[2])) {
                            n.pitch = *p;
                            n.step_kind = BassStepKind::Fifth;
                        }
                    }
                }
            }
            // The second extra note leads into the next bar when the first original note there is
            // a pitched root. It moves to the semitone beside that root that is closer to its own
            // pitch: root 40 and own pitch 43 give 41. If both are equally close, the lower one
            // stays. This overrides the pitch chosen above.
            if (which == 1 && pattern != walking_jazz && pattern != jazz_walking) {
                auto after = std::find_if(snapshot.begin(), snapshot.end(),
                                          [&](const BassNote& o) { return o.tick >= end; });
                if (after != snapshot.end() && after->pitch &&
                    after->step_kind == BassStepKind::Root) {
                    const int p = *after->pitch;
                    const int own = *n.pitch;
                    std::optional<int> best;
                    for (int c : {p - 1, p + 1}) {
                        if (c < 0 || c > 127)
                            continue;
                        if (!best || std::abs(c - own) < std::abs(*best - own))
                            best = c;
                    }
                    if (best) {
                        n.pitch = static_cast<std::uint8_t>(*best);
                        n.step_kind = BassStepKind::Approach;
                    }
                }
            }

            // The iterator is still valid because notes has not changed since the search.
            // Inserting re-sorts the vector, so each round must search afresh.
            if (collision != notes.end())
                *collision = std::move(n); // metal: the new note takes the old one's place
            else
                detail::insert_bass_note(notes, std::move(n));
        }
    });
    // Replacing a note in place can shift its tick by one without sorting, so the order is
    // restored here.
    sort_bass_notes(notes);
}

} // namespace arranger
