#pragma once
// The bridge to a hosted insert plug-in: the per-sub-block queue of note and pedal changes it
// hears, its processor interface, its hand-over to the audio thread, and the note gates that
// turn the queue into note-on and note-off events for a hosted instrument.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "handover/channel.hpp"

namespace player {

enum class PendingKind : std::uint8_t {
    NoteOn = 0,
    NoteOff = 1,
    Sustain = 2,
};

struct PendingEvent {
    std::uint64_t time = 0;   // frame offset within the sub-block
    std::uint8_t channel = 0; // keys 7, bass 0, drums 9, guitar 1 + string, audition 15
    PendingKind kind = PendingKind::NoteOn;
    std::uint8_t data1 = 0; // key, or the pedal state (bit 0: down)
    std::uint8_t data2 = 0; // velocity of a note-on
    friend bool operator==(const PendingEvent&, const PendingEvent&) = default;
};

/// Where the take is, for the insert.
struct InsertTransport {
    std::uint64_t present = 0;       // 1 while a sub-block is being rendered
    double position = 0.0;           // quarter notes
    std::uint64_t tempo_present = 0; // 1 while a playback program is held
    double tempo = 0.0;              // BPM
    std::uint8_t playing = 0;        // the output control's transport flag
};

inline constexpr std::size_t pending_event_capacity = 384;

/// One per output stream, allocated with it; emptied at the start of every sub-block.
struct InsertBlockContext {
    InsertTransport transport;
    std::array<PendingEvent, pending_event_capacity> events{}; // first `count`, by time
    std::uint64_t count = 0;
    std::uint8_t overflowed = 0; // an event was dropped because the queue was full
};

/// Queues the event after every queued one of the same or an earlier time; a full queue drops
/// it and sets `overflowed`.
void push_pending_event(InsertBlockContext& context, const PendingEvent& event) noexcept;

/// The audio thread's view of the hosted insert. Implementations never allocate, lock or wait
/// in process and return only static error texts.
class InsertProcessor {
public:
    virtual ~InsertProcessor() = default;
    [[nodiscard]] virtual std::uint32_t latency() noexcept = 0;
    /// In place over one sub-block of 1..=512 frames.
    virtual std::expected<void, std::string_view> process(const InsertBlockContext& context,
                                                          std::span<float> left,
                                                          std::span<float> right) noexcept = 0;
};

/// The insert mailbox's payload: an empty processor withdraws the insert.
struct InsertSlot {
    std::unique_ptr<InsertProcessor> processor;
};

/// Control side: frees retired processors, then hands the new one (or none) to the audio
/// thread. "Device offline" when the stream is gone; the processor is dropped here then.
[[nodiscard]] std::expected<void, std::string>
publish_insert_processor(handover::MailboxProducer<InsertSlot>& producer,
                         std::unique_ptr<InsertProcessor> processor);

/// A note event for the hosted instrument.
struct GateEvent {
    std::uint32_t offset = 0; // frames into the block
    float velocity = 0.0f;    // stored velocity / 127 when opening, 0 when closing
    std::uint32_t pitch = 0;
    std::uint16_t channel = 0;
    std::uint16_t note_id = 0;
    std::uint8_t note_off = 0;
    friend bool operator==(const GateEvent&, const GateEvent&) = default;
};

inline constexpr std::size_t gate_event_capacity = 1024;

struct NoteGate {
    std::uint8_t committed = 0; // open at the end of the last block the plug-in processed
    std::uint8_t open = 0;      // open in the block being built
    std::uint16_t channels = 0; // one bit per announcing channel that holds the key
    std::uint8_t velocity = 0;  // last note-on velocity
    std::uint8_t sustained = 0; // held only by the sustain pedal
};

/// Owned by a hosted instrument's processor: what the plug-in has been told per key.
struct NoteGates {
    std::array<NoteGate, 128> keys{};
    std::array<GateEvent, gate_event_capacity> events{};
    std::size_t count = 0;
    std::uint8_t pedal = 0;
    std::uint8_t overflowed = 0;
};

/// The gate events of one block of `frames`, in order. `forward` false (bypassed) closes every
/// open gate. After an overflow every delivered note is closed at offset 0 instead.
std::span<const GateEvent> collect_insert_note_events(NoteGates& gates,
                                                      const InsertBlockContext& context,
                                                      std::uint64_t frames, bool forward) noexcept;

/// After the plug-in processed the block successfully: what was sent is now delivered.
void commit_note_gates(NoteGates& gates) noexcept;

} // namespace player
