#pragma once
// Audition notes: single notes the user asks to hear at once (a clicked key, fret or drum),
// played on their own instrument beside the playback, each stopped on its exact frame.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "handover/channel.hpp"
#include "player/stream/insert.hpp"
#include "player/stream/instrument.hpp"

namespace player {

/// Six bytes as they travel through the ring.
struct AuditionNote {
    std::uint16_t duration_ms = 0; // 25..=2500
    std::uint8_t key = 0;
    std::uint8_t lane = 0;     // string for bass and guitar
    std::uint8_t velocity = 0; // 1..=127
    std::uint8_t spare = 0;
    friend bool operator==(const AuditionNote&, const AuditionNote&) = default;
};
static_assert(sizeof(AuditionNote) == 6);

inline constexpr std::size_t audition_ring_capacity = 32;
using AuditionRing = handover::SpscRing<AuditionNote, audition_ring_capacity>;

[[nodiscard]] bool is_valid_audition_note(PartRole role, const AuditionNote& note) noexcept;

struct AuditionSlot {
    std::optional<ScoreNote> note;
    std::uint64_t frames_left = 0; // until the note is stopped
};

inline constexpr std::size_t audition_slot_count = 16;

struct AuditionSet {
    std::array<AuditionSlot, audition_slot_count> slots{};
    PreparedInstrument instrument;
    std::uint64_t started = 0;   // notes started so far
    std::uint64_t remaining = 0; // frames the instrument still renders; 0: idle
};

/// Starts one request: ends what its slot held, then strikes the note.
void start_audition_note(AuditionSet& set, const AuditionNote& note,
                         InsertBlockContext* queue) noexcept;

/// Once per sub-block after the playback: takes up to 16 waiting requests and adds the
/// audition instrument at 0.82, limited to +-1 per sample.
void render_audition(AuditionSet& set, AuditionRing& ring, std::span<float> left,
                     std::span<float> right, InsertBlockContext* queue) noexcept;

/// Instead of render_audition when audition is off: drops waiting requests and silences.
void discard_audition(AuditionSet& set, AuditionRing& ring) noexcept;

} // namespace player
