/*
 * Reshapes a built score with two controls, balance for velocities and ring for note lengths, both
 * from 0 to 1. apply_shaping works on a copy, changes each note by a lean that depends on its
 * role, and then has finalize_score rebuild the note events and pedal marks. Offsets are added to
 * the velocities already present, so shaping a shaped score adds them again.
 */
#include "player/parts/expression.hpp"

#include <algorithm>
#include <cmath>

namespace player {

namespace {

constexpr float pedal_ring_floor = 0.54f;

struct Lean {
    float offset = 0.0f; // velocity offset r
    float floor = 1.0f;  // the share of a note's length that ring cannot take away
};

Lean lean_of(const ScoreNote& note, PartRole role, std::uint16_t tpq, float balance, float ring) {
    // Balance 0, 0.5 and 1 give f = -1, 0 and 1, so the middle adds no balance offset.
    const float f = 2.0f * balance - 1.0f;
    switch (role) {
    case PartRole::Bass: {
        const Tick q = tpq == 0 ? 1 : tpq;
        const Tick in_beat = note.start % q;
        // Distance to the nearest beat, before or after. At 480 ticks per quarter, start 450 gives
        // d = 30, under 480 / 8 = 60, and counts as on the beat.
        const Tick d = std::min(in_beat, q - in_beat);
        return {d < q / 8 ? f * -14.0f : f * 18.0f, 0.18f};
    }
    case PartRole::Drums:
        switch (note.pitch) {
        case 36:
        case 37:
        case 38:
        case 45:
        case 47:
        case 50:
            return {-20.0f * f, 1.0f};
        case 42:
        case 44:
        case 46:
            // Ring also lowers the velocity here, by 18 at ring 0 and by nothing at ring 1.
            return {20.0f * f + 18.0f * (ring - 1.0f), 0.16f};
        default:
            return {20.0f * f, 1.0f};
        }
    case PartRole::Guitar:
        // Lanes 0 to 5 run evenly from -1 to 1, so the outer strings move by 23 in opposite
        // directions.
        return {f * (static_cast<float>(note.lane) / 2.5f - 1.0f) * 23.0f, 0.22f};
    case PartRole::Keys: {
        const float hand = note.lane == 0 ? -1.0f : note.lane == 1 ? 1.0f : 0.0f;
        return {f * hand * 19.0f, 0.27f};
    }
    }
    return {};
}

bool is_control(float value) {
    return value >= 0.0f && value <= 1.0f; // NaN fails both
}

} // namespace

void shape_note(ScoreNote& note, PartRole role, std::uint16_t ticks_per_quarter, float balance,
                float ring) noexcept {
    const Lean lean = lean_of(note, role, ticks_per_quarter, balance, ring);
    const float velocity = std::round(static_cast<float>(note.velocity) + lean.offset);
    // Written out rather than with std::clamp so that a NaN lands on the floor.
    note.velocity = static_cast<std::uint8_t>(velocity >= 127.0f ? 127.0f
                                              : velocity >= 1.0f ? velocity
                                                                 : 1.0f);

    const Tick length = note.end > note.start ? note.end - note.start : 0;
    // Ring 1 keeps the full length and ring 0 leaves the floor: a bass note of 480 ticks at ring
    // 0.5 gets a factor of 0.59 and lasts 283.
    const float factor = (1.0f - lean.floor) * ring + lean.floor;
    const Tick shaped = base::round_to_tick(static_cast<double>(length) * factor);
    // The result is at least one tick, even for a note that came in with no length.
    note.end = base::saturating_add(note.start, shaped == 0 ? 1 : std::min(shaped, length));
}

std::expected<PreparedScore, ScoreError> apply_shaping(const PreparedScore& score, float balance,
                                                       float ring) {
    if (!is_control(balance) || !is_control(ring))
        return std::unexpected(ScoreError{"Invalid gesture"});
    if (balance == neutral_balance && ring == neutral_ring)
        return score;
    PreparedScore shaped = score;
    const bool lift_pedal = ring < pedal_ring_floor;
    // finalize_score appends a fresh pair of events for each note, so old ones left here would be
    // doubled.
    std::erase_if(shaped.events, [&](const ScoreEvent& e) {
        return e.kind == ScoreEventKind::NoteOn || e.kind == ScoreEventKind::NoteOff ||
               (lift_pedal && e.kind == ScoreEventKind::PedalDown);
    });
    for (ScoreNote& note : shaped.notes)
        shape_note(note, score.role, score.ticks_per_quarter, balance, ring);
    if (auto done = finalize_score(shaped); !done)
        return std::unexpected(std::move(done.error()));
    return shaped;
}

} // namespace player
