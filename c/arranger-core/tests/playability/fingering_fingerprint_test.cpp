// The fingering search must give the same answer whatever shape its inner loops take: a digest
// over a broad sweep of lines and hand models pins every output bit, so any change to the
// search that alters a single placement, drop, cut or error shows up here.

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "arranger/playability/fretboard/solving.hpp"
#include "base/draw.hpp"
#include "playability_fixtures.hpp"
#include "test_support/digest.hpp"
#include "test_support/draws.hpp"

namespace {

using arranger::BassArticulation;
using arranger::BassHandOptions;
using arranger::BassNote;
using arranger::BassStepKind;
using arranger::BassTechnique;
using arranger::PhraseRelease;

using test_support::Draws;

using test_support::Digest;

/// A text as this table was recorded: its length, then one 64-bit word per character.
void add_text_by_words(Digest& d, std::string_view text) {
    d.add(text.size());
    for (const char c : text)
        d.add(static_cast<std::uint64_t>(static_cast<unsigned char>(c)));
}

BassHandOptions draw_hand(Draws& d) {
    BassHandOptions hand;
    hand.hand_width = d.pick<std::uint8_t>({1, 2, 3, 4, 4, 4});
    hand.attack_ms = d.pick<std::uint16_t>({4, 8, 15, 30, 45, 60});
    hand.repeat_ms = static_cast<std::uint16_t>(hand.attack_ms + d.below(hand.attack_ms + 1));
    hand.crossing_ms = d.pick<std::uint16_t>({0, 2, 8, 20, 60});
    hand.shift_ms_per_fret = d.pick<std::uint16_t>({1, 5, 12, 18, 30, 60});
    hand.leap_semitones = d.pick<std::uint8_t>({5, 7, 12, 12, 17, 24, 24, 24});
    hand.technique = d.below(3) == 0 ? BassTechnique::AlternatePick : BassTechnique::Fingerstyle;
    hand.octave_substitution = d.below(2) == 0;
    return hand;
}

/// A line of notes over `length_ticks`: stepwise and leaping motion, octave jumps, every step
/// kind, tight and loose timing; sometimes one note the input check refuses.
std::vector<BassNote> draw_line(Draws& d, const BassHandOptions& hand, std::size_t count,
                                std::uint16_t ticks_per_quarter, base::Tick& length_ticks) {
    std::vector<BassNote> notes;
    base::Tick tick = d.below(ticks_per_quarter);
    int pitch = 28 + static_cast<int>(d.below(28));
    const base::Tick grid = ticks_per_quarter / d.pick<base::Tick>({1, 2, 2, 3, 4});
    BassStepKind previous = BassStepKind::Root;
    for (std::size_t i = 0; i < count; ++i) {
        // Mostly what the contour rules expect (approaches resolve by step, passing tones move
        // by a whole tone, octaves jump by twelve), with some free leaps that break them.
        const auto step = static_cast<BassStepKind>(d.below(8));
        const int direction = d.below(2) == 0 ? -1 : 1;
        const std::uint64_t motion = d.below(10);
        if (previous == BassStepKind::Approach && motion < 8) {
            pitch += direction * static_cast<int>(1 + d.below(2));
        } else if (step == BassStepKind::Octave && motion < 8) {
            pitch += pitch < 42 ? 12 : -12;
        } else if (step == BassStepKind::PassingTone && motion < 8) {
            pitch += 2 * direction;
        } else if (motion < 6) {
            pitch += direction * static_cast<int>(d.below(6));
        } else if (motion < 9) {
            pitch += direction * static_cast<int>(d.below(13));
        } else {
            pitch = 28 + static_cast<int>(d.below(28));
        }
        pitch = pitch < 28 ? pitch + 12 : pitch > 55 ? pitch - 12 : pitch;
        previous = step;
        const base::Tick longer = d.below(4) == 0 ? 4 : 1;
        const base::Tick span = grid * (1 + d.below(longer));
        // Draws are taken one statement at a time: argument order is unspecified.
        const base::Tick gate = 1 + d.below(span);
        const bool accent = d.below(4) == 0;
        BassNote note =
            playability_test::bass(tick, gate, static_cast<std::uint8_t>(pitch), step, accent);
        if (d.below(5) == 0)
            note.duration = span; // legato: no gap for the hand
        note.articulation = hand.technique == BassTechnique::AlternatePick && d.below(2) == 0
                                ? BassArticulation::Pick
                                : d.pick({BassArticulation::Finger, BassArticulation::Legato,
                                          BassArticulation::Ghost, BassArticulation::PalmMute});
        notes.push_back(note);
        tick += span;
    }
    if (count > 0 && d.below(25) == 0) {
        const std::size_t wrong = d.below(count);
        notes[wrong].pitch = d.pick<std::uint8_t>({27, 56});
    }
    length_ticks = tick + d.below(2 * ticks_per_quarter);
    return notes;
}

void add_result(Digest& digest, const std::vector<BassNote>& notes,
                const std::expected<arranger::BassFingering, arranger::FretboardError>& result) {
    if (!result) {
        add_text_by_words(digest, result.error().message());
        return;
    }
    digest.add(result->placements.size());
    for (const auto& p : result->placements) {
        const auto& c = p.candidate;
        digest.add(p.event_index);
        digest.add(p.note_index);
        digest.add(p.tick);
        digest.add(std::uint64_t{c.fretted} | std::uint64_t{c.finger} << 8 |
                   std::uint64_t{c.plucking_finger} << 16 | std::uint64_t{c.midi} << 24 |
                   std::uint64_t{c.string} << 32 | std::uint64_t{c.fret} << 40 |
                   std::uint64_t{c.hand_position} << 48);
    }
    digest.add(result->dropped_events.size());
    for (const auto e : result->dropped_events)
        digest.add(e);
    digest.add(result->repitched_events.size());
    for (const auto e : result->repitched_events)
        digest.add(e);
    digest.add(result->shortened_events.size());
    for (const auto& s : result->shortened_events) {
        digest.add(s.event_index);
        digest.add(s.ticks);
    }
    digest.add(result->position_shifts);
    for (const auto& note : notes) {
        digest.add(note.tick);
        digest.add(note.duration);
        digest.add(note.pitch.value_or(0));
    }
}

TEST(FingeringFingerprint, SweepOfLinesAndHandsIsUnchanged) {
    Digest digest;
    Draws d{base::salt("FNGR")};
    std::size_t solved = 0;
    std::size_t refused = 0;
    for (int run = 0; run < 400; ++run) {
        const BassHandOptions hand = draw_hand(d);
        const PhraseRelease release{d.pick<std::uint16_t>({0, 10, 40, 120, 400}),
                                    d.pick<std::uint8_t>({1, 25, 50, 80, 100}), d.below(2) == 0};
        const std::uint16_t ticks_per_quarter = d.pick<std::uint16_t>({96, 480, 960});
        const float tempo = d.pick({60.0f, 96.0f, 120.0f, 150.0f, 200.0f});
        const float ceiling = d.below(3) != 0 ? tempo : d.pick({200.0f, 260.0f, 320.0f});
        base::Tick length = 0;
        const std::size_t count = run % 16 == 0 ? 600 : d.below(120);
        std::vector<BassNote> notes = draw_line(d, hand, count, ticks_per_quarter, length);
        const auto song = playability_test::song_with(tempo, ticks_per_quarter, length);
        const auto result =
            arranger::solve_bass_fingering(hand, song, song.tempo_bpm, notes, release, ceiling);
        (result ? solved : refused) += 1;
        add_result(digest, notes, result);
    }
    // The sweep must reach both outcomes to mean anything.
    EXPECT_GT(solved, 150U);
    EXPECT_GT(refused, 100U);
    EXPECT_EQ(digest.value, 0x37ee489bb4d94fecULL);
}

} // namespace
