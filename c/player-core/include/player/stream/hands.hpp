#pragma once
// What the player is holding down: one note per key (per string on the guitar) and the sustain
// pedal. Every change is played on the instrument and announced to whoever listens: a hosted
// insert's queue, or the plug-in's note sink.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "player/parts/score.hpp"
#include "player/stream/insert.hpp"
#include "player/stream/instrument.hpp"

namespace player {

/// Receives the hands' changes as they happen, each with its frame in the rendered chunk (the
/// plug-in sends them to its host). Called on the audio thread: it never allocates, locks or
/// waits.
class NoteSink {
public:
    virtual void note_event(const PendingEvent& event) noexcept = 0;

protected:
    NoteSink() = default;
    NoteSink(const NoteSink&) = default;
    NoteSink& operator=(const NoteSink&) = default;
    ~NoteSink() = default;
};

/// Where the hands announce their changes: nowhere (null), a queue or a sink.
class Announcer {
public:
    Announcer(std::nullptr_t = nullptr) noexcept {}
    Announcer(InsertBlockContext* queue) noexcept : queue_(queue) {}
    Announcer(NoteSink* sink) noexcept : sink_(sink) {}

    void announce(const PendingEvent& event) const noexcept;

private:
    InsertBlockContext* queue_ = nullptr;
    NoteSink* sink_ = nullptr;
};

struct HandSlot {
    std::optional<ScoreNote> note; // as it was started
    std::uint8_t channel = 0;      // under which it was announced
};

struct Hands {
    std::array<HandSlot, 128> slots{}; // by slot key: the string for the guitar, else the key
    std::uint8_t pedal = 0;            // 0 up, otherwise down
};

/// The announcement channel of a note: keys 7, bass 0, drums 9, guitar 1 + string.
[[nodiscard]] std::uint8_t announcement_channel(PartRole role, const ScoreNote& note) noexcept;

/// One score event at `time` frames into the block. `queue` may be null (nothing announced).
void apply_part_event(Hands& hands, PreparedInstrument& instrument, const PreparedScore& score,
                      ScoreEventKind kind, std::size_t note_index, std::uint64_t time,
                      Announcer queue) noexcept;

/// Empties the slot; a held note stops (with its release noise only when asked).
void release_hand_slot(Hands& hands, std::size_t slot, PreparedInstrument& instrument,
                       bool with_release_noise, std::uint64_t time, Announcer queue) noexcept;

/// Lifts the pedal, releases every slot without release noise, then resets the instrument.
void release_all_hands(Hands& hands, PreparedInstrument& instrument, bool hard, std::uint64_t time,
                       Announcer queue) noexcept;

void set_sustain_pedal(Hands& hands, std::uint8_t state, PreparedInstrument& instrument,
                       std::uint64_t time, Announcer queue) noexcept;

/// After a jump to tick `position`: holds exactly the notes that sound there (a note starting
/// at the position is left to the cursor) and the pedal as it is just before it. Drum notes
/// are kept or released, never struck again.
void resync_hands(Hands& hands, PreparedInstrument& instrument, const PreparedScore& score,
                  double position, Announcer queue) noexcept;

} // namespace player
