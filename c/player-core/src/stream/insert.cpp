/*
 * Queues a block's note and pedal events in time order and turns them into open and close events
 * for a plug-in; it also publishes insert processors to a mailbox. Each key's gate records who
 * wants it open, whether it is open after the events collected so far, and what was last
 * committed. collect_insert_note_events starts from the committed state, and commit_note_gates
 * must follow only when the plug-in has taken the events; otherwise the next collection works out
 * the same changes again.
 */
#include "player/stream/insert.hpp"

#include <algorithm>

namespace player {

namespace {

constexpr std::uint8_t audition_channel = 15;

// channels has one bit per channel holding the key, so a key held by two channels closes only
// after both let go.
bool wants_open(const NoteGate& gate) noexcept {
    return gate.channels != 0 || gate.sustained != 0;
}

void push_gate(NoteGates& gates, std::uint8_t key, bool on, std::uint64_t offset) noexcept {
    // The flag set here makes collect_insert_note_events throw the list away and close the open
    // notes instead.
    if (gates.count >= gate_event_capacity) {
        gates.overflowed = 1;
        return;
    }
    NoteGate& gate = gates.keys[key];
    gates.events[gates.count++] = GateEvent{
        static_cast<std::uint32_t>(offset),
        on ? static_cast<float>(gate.velocity) / 127.0f : 0.0f,
        key,
        0,
        key,
        static_cast<std::uint8_t>(on ? 0 : 1),
    };
    gate.open = on ? 1 : 0;
}

// Sends an event only if the gate differs from what is wanted, so calling it repeatedly adds
// nothing.
void bring_to_wanted(NoteGates& gates, std::uint8_t key, std::uint64_t offset) noexcept {
    const bool wanted = wants_open(gates.keys[key]);
    if (wanted != (gates.keys[key].open != 0))
        push_gate(gates, key, wanted, offset);
}

} // namespace

void push_pending_event(InsertBlockContext& context, const PendingEvent& event) noexcept {
    if (context.count >= pending_event_capacity) {
        context.overflowed = 1;
        return;
    }
    // Events arrive nearly in time order, so the shift is short.
    std::size_t at = static_cast<std::size_t>(context.count);
    // The strict comparison keeps events of equal time in order of arrival. A new event at 64 in a
    // queue of 0, 64, 128 lands behind the existing 64, so a note-off and the note-on that
    // replaces it stay in sequence.
    while (at > 0 && context.events[at - 1].time > event.time) {
        context.events[at] = context.events[at - 1];
        --at;
    }
    context.events[at] = event;
    ++context.count;
}

// Collects retired values first, then offers the new processor in its own slot; a refused publish
// is reported as an offline device.
std::expected<void, std::string>
publish_insert_processor(handover::MailboxProducer<InsertSlot>& producer,
                         std::unique_ptr<InsertProcessor> processor) {
    handover::collect_retired_values(producer);
    auto slot = std::make_unique<InsertSlot>(InsertSlot{std::move(processor)});
    if (!handover::publish_mailbox_value(producer, std::move(slot)))
        return std::unexpected(std::string("Device offline"));
    return {};
}

std::span<const GateEvent> collect_insert_note_events(NoteGates& gates,
                                                      const InsertBlockContext& context,
                                                      std::uint64_t frames, bool forward) noexcept {
    gates.count = 0;
    gates.overflowed = context.overflowed;
    for (NoteGate& gate : gates.keys)
        gate.open = gate.committed;
    // Catches up at the start of the block: keys whose earlier changes were not delivered are
    // opened or closed now. With forwarding off, every key that the plug-in still has open is
    // closed.
    for (std::size_t key = 0; key < 128; ++key) {
        const auto k = static_cast<std::uint8_t>(key);
        if (forward)
            bring_to_wanted(gates, k, 0);
        else if (gates.keys[key].open != 0)
            push_gate(gates, k, false, 0);
    }

    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(context.count, pending_event_capacity));
    for (std::size_t i = 0; i < count; ++i) {
        const PendingEvent& event = context.events[i];
        // Events past the block's end, or seen with forwarding off, still update the gates, and
        // the catch-up of a later call delivers the result.
        const bool in_block = forward && event.time < frames;
        if (event.kind == PendingKind::NoteOn) {
            if (event.data1 >= 128)
                continue;
            NoteGate& gate = gates.keys[event.data1];
            // Channel 3 sets bit 3, and channels above 15 share bit 15.
            gate.channels |=
                static_cast<std::uint16_t>(1u << std::min<unsigned>(event.channel, 15));
            gate.sustained = 0;
            // push_gate reads the velocity from the gate, so it is stored before the key is
            // opened.
            gate.velocity = event.data2;
            if (in_block) {
                // A repeated key is struck again.
                if (gate.open != 0)
                    push_gate(gates, event.data1, false, event.time);
                push_gate(gates, event.data1, true, event.time);
            }
        } else if (event.kind == PendingKind::NoteOff) {
            if (event.data1 >= 128)
                continue;
            NoteGate& gate = gates.keys[event.data1];
            // With the pedal down, sustained takes over from the cleared channel bit, so the gate
            // stays wanted until the pedal goes up.
            gate.channels &=
                static_cast<std::uint16_t>(~(1u << std::min<unsigned>(event.channel, 15)));
            // Audition notes are never held by the pedal.
            if ((gates.pedal & 1) != 0 && event.channel != audition_channel)
                gate.sustained = 1;
            if (in_block)
                bring_to_wanted(gates, event.data1, event.time);
        } else {
            gates.pedal = event.data1;
            // Raising the pedal closes only those keys that no channel still holds.
            if ((gates.pedal & 1) == 0)
                for (std::size_t key = 0; key < 128; ++key) {
                    gates.keys[key].sustained = 0;
                    if (in_block)
                        bring_to_wanted(gates, static_cast<std::uint8_t>(key), event.time);
                }
        }
    }

    if (gates.overflowed != 0) {
        // Something was lost: close every delivered note rather than let one hang.
        gates.count = 0;
        gates.pedal = 0;
        // The discarded list may have contained opens, so open goes back to the committed state.
        // As nothing is wanted any more, each key that was committed open gets one close at offset
        // 0.
        for (NoteGate& gate : gates.keys) {
            gate.channels = 0;
            gate.velocity = 0;
            gate.sustained = 0;
            gate.open = gate.committed;
        }
        for (std::size_t key = 0; key < 128; ++key)
            bring_to_wanted(gates, static_cast<std::uint8_t>(key), 0);
    }
    // The span points into gates and holds only until the next collection.
    return std::span<const GateEvent>(gates.events.data(), gates.count);
}

void commit_note_gates(NoteGates& gates) noexcept {
    for (NoteGate& gate : gates.keys)
        gate.committed = gate.open;
}

} // namespace player
