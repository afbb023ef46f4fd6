#pragma once
// Drum hits and the song the drum kit tests play them in: 125 BPM at 480 ticks per quarter,
// where one millisecond is exactly one tick, so every figure of the kit model reads directly.

#include <cstdint>
#include <string>
#include <vector>

#include "arranger/records/notes.hpp"
#include "playability_fixtures.hpp"

namespace drum_test {

inline const sequencer::Song song_ms = playability_test::song_with(125.0f, 480, 1920 * 16);
inline constexpr float ceiling_ms = 125.0f;
inline constexpr base::Tick bar = 1920;

struct HitSpec {
    base::Tick tick = 0;
    arranger::KitPiece piece = arranger::KitPiece::Snare;
    std::uint8_t velocity = 100;
    std::uint8_t variant = arranger::stroke::plain;
    bool accent = false;
    bool fill = false;
    base::Tick length = 10;
};

inline arranger::DrumHit hit(const HitSpec& s) {
    arranger::DrumHit h;
    h.tick = s.tick;
    h.kit_piece = s.piece;
    h.velocity = s.velocity;
    h.variant = s.variant;
    h.accent = s.accent;
    h.fill = s.fill;
    h.length = s.length;
    return h;
}

/// A soft ghost stroke off the downbeat: the kind the model may leave out.
inline arranger::DrumHit ghost(base::Tick tick, arranger::KitPiece piece, std::uint8_t velocity) {
    return hit(
        {.tick = tick, .piece = piece, .velocity = velocity, .variant = arranger::stroke::ghost});
}

/// "ok" for a success, else the error's display text: safe to compare either way.
template <class Result> std::string outcome(const Result& r) {
    if (r)
        return "ok";
    return r.error().message();
}

} // namespace drum_test
