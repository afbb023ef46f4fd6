/*
 * Checks how timed key and pedal events become the gate events an insert processor receives, and
 * how processors are handed to a running stream. The gate tests go through block(), which queues
 * events in a fresh context, collects the gates and then commits them. NoteGates outlives each
 * call, so a test's later blocks start from the keys, pedal and open gates its earlier ones left.
 * The publishing test counts live objects to show when a replaced, retired or refused processor is
 * destroyed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "player/stream/insert.hpp"
#include "stream_fixtures.hpp"

namespace {

using namespace player;

// The arguments run time, key, channel, while the struct is filled time, channel, kind, key. The
// default velocity of 127 becomes the gate velocity 1.0 that gate_on() expects by default.
PendingEvent on(std::uint64_t time, std::uint8_t key, std::uint8_t channel = 0,
                std::uint8_t velocity = 127) {
    return {time, channel, PendingKind::NoteOn, key, velocity};
}
PendingEvent off(std::uint64_t time, std::uint8_t key, std::uint8_t channel = 0) {
    return {time, channel, PendingKind::NoteOff, key, 0};
}
// A pedal event carries its state in the key field, 1 for down and 0 for up, and is sent on
// channel 7.
PendingEvent pedal(std::uint64_t time, bool down) {
    return {time, 7, PendingKind::Sustain, static_cast<std::uint8_t>(down ? 1 : 0), 0};
}

// Gate velocity is a fraction of 127, and the last field tells an opening (0) from a closing (1).
GateEvent gate_on(std::uint32_t offset, std::uint8_t key, float velocity = 1.0f) {
    return {offset, velocity, key, 0, key, 0};
}
GateEvent gate_off(std::uint32_t offset, std::uint8_t key) {
    return {offset, 0.0f, key, 0, key, 1};
}

// One block: the events queued, then collected (forwarded) and committed.
std::vector<GateEvent> block(NoteGates& gates, std::initializer_list<PendingEvent> events,
                             std::uint64_t frames = 512, bool commit = true, bool forward = true) {
    InsertBlockContext context;
    for (const auto& e : events)
        push_pending_event(context, e);
    const auto out = collect_insert_note_events(gates, context, frames, forward);
    // Copied before the commit, so the returned list depends on neither the local context nor the
    // gates' next change.
    std::vector<GateEvent> copy(out.begin(), out.end());
    // Without the commit the gates still count this block as undelivered, which is how a failed
    // block is imitated.
    if (commit)
        commit_note_gates(gates);
    return copy;
}

TEST(PendingQueue, SortedByTimeAndStableAtEqualTimes) {
    InsertBlockContext context;
    push_pending_event(context, on(5, 60));
    push_pending_event(context, on(2, 61));
    push_pending_event(context, off(5, 62));
    push_pending_event(context, on(0, 63));
    push_pending_event(context, on(5, 64));
    // The three events at time 5 keep the order they were pushed in (60, 62, 64), even though one
    // of them is a note-off.
    const std::vector<PendingEvent> expected = {on(0, 63), on(2, 61), on(5, 60), off(5, 62),
                                                on(5, 64)};
    EXPECT_EQ(stream_test::events_of(context), expected);
    EXPECT_EQ(context.overflowed, 0);
}

TEST(PendingQueue, The385thEventOverflowsAndTheInsertHearsOnlyNoteOffs) {
    NoteGates gates;
    ASSERT_EQ(block(gates, {on(0, 60), on(0, 64)}),
              (std::vector<GateEvent>{gate_on(0, 60), gate_on(0, 64)}));
    InsertBlockContext context;
    for (std::size_t i = 0; i < pending_event_capacity; ++i)
        push_pending_event(context, on(i % 512, 70));
    EXPECT_EQ(context.overflowed, 0);
    // Time 3 would sort near the front, yet a full queue refuses the event whatever its time: the
    // count stays at capacity and only the overflow counter moves.
    push_pending_event(context, on(3, 71));
    EXPECT_EQ(context.overflowed, 1);
    EXPECT_EQ(context.count, pending_event_capacity);
    // After an overflow none of the queued note-ons for key 70 is passed on. The two gates left
    // open by the first block close at offset 0.
    const auto out = collect_insert_note_events(gates, context, 512, true);
    EXPECT_EQ(std::vector<GateEvent>(out.begin(), out.end()),
              (std::vector<GateEvent>{gate_off(0, 60), gate_off(0, 64)}));
}

TEST(NoteGates, RepeatedKeyIsStruckAgainAtTheSameOffset) {
    NoteGates gates;
    EXPECT_EQ(block(gates, {on(10, 60, 0, 100)}),
              (std::vector<GateEvent>{gate_on(10, 60, 100.0f / 127.0f)}));
    // Key 60 is still open from the previous block, so it must close before it can open again;
    // both events share offset 20, and their order matters.
    EXPECT_EQ(block(gates, {on(20, 60)}),
              (std::vector<GateEvent>{gate_off(20, 60), gate_on(20, 60)}));
}

TEST(NoteGates, AKeyHeldOnTwoChannelsClosesWhenBothLetGo) {
    NoteGates gates;
    EXPECT_EQ(block(gates, {on(0, 40, 0), on(5, 40, 15)}).size(), 3u); // on, off+on
    EXPECT_TRUE(block(gates, {off(7, 40, 0)}).empty());
    EXPECT_EQ(block(gates, {off(9, 40, 15)}), (std::vector<GateEvent>{gate_off(9, 40)}));
}

TEST(NoteGates, PedalHoldsLetGoNotesButNotAuditionNotes) {
    NoteGates gates;
    block(gates, {pedal(0, true), on(0, 60, 7), on(0, 62, 15)});
    // The pedal on channel 7 holds key 60 after its release, while key 62 on channel 15 closes at
    // once. Key 60 closes only when the pedal rises at 8.
    EXPECT_EQ(block(gates, {off(4, 60, 7), off(6, 62, 15)}),
              (std::vector<GateEvent>{gate_off(6, 62)}));
    EXPECT_EQ(block(gates, {pedal(8, false)}), (std::vector<GateEvent>{gate_off(8, 60)}));
}

TEST(NoteGates, EventsAtTheBlockEndChangeStateForTheNextBlock) {
    NoteGates gates;
    // A block of 512 frames has offsets 0 to 511, so time 512 gives no gate here but is remembered
    // and opens at offset 0 of the next block.
    EXPECT_TRUE(block(gates, {on(512, 60)}).empty());
    EXPECT_EQ(block(gates, {}), (std::vector<GateEvent>{gate_on(0, 60)}));
}

TEST(NoteGates, AFailedBlockIsSentAgain) {
    NoteGates gates;
    const auto first = block(gates, {on(3, 60), on(3, 64)}, 512, false);
    EXPECT_EQ(first.size(), 2u);
    // Nothing was delivered, so the next block opens both gates again, at its start.
    EXPECT_EQ(block(gates, {}), (std::vector<GateEvent>{gate_on(0, 60), gate_on(0, 64)}));
}

TEST(NoteGates, BypassClosesEveryOpenGate) {
    NoteGates gates;
    block(gates, {on(0, 50), on(0, 55)});
    // With forwarding off, key 57 opens no gate but is still recorded as held, which is why three
    // gates open afterwards: 50, 55 and 57.
    EXPECT_EQ(block(gates, {on(3, 57)}, 512, true, false),
              (std::vector<GateEvent>{gate_off(0, 50), gate_off(0, 55)}));
    // Forwarding again brings back what the keys still want.
    EXPECT_EQ(block(gates, {}).size(), 3u);
}

// Keeps a count of living instances in the caller's integer, which must outlive every instance.
struct Counting final : InsertProcessor {
    explicit Counting(int& alive) : alive_(alive) { ++alive_; }
    ~Counting() override { --alive_; }
    std::uint32_t latency() noexcept override { return 0; }
    std::expected<void, std::string_view> process(const InsertBlockContext&, std::span<float>,
                                                  std::span<float>) noexcept override {
        return {};
    }
    int& alive_;
};

TEST(PublishInsert, ReplacesPendingAndRefusesAClosedStream) {
    int alive = 0;
    auto [producer, consumer] = handover::new_owned_mailbox<InsertSlot>(4);
    ASSERT_TRUE(publish_insert_processor(producer, std::make_unique<Counting>(alive)));
    ASSERT_TRUE(publish_insert_processor(producer, std::make_unique<Counting>(alive)));
    EXPECT_EQ(alive, 1) << "the unread processor came back and was dropped";
    {
        // Taking the lease reads the pending processor. When the lease ends the processor is
        // retired, not destroyed, so the count remains 1.
        auto lease = handover::acquire_mailbox_lease(consumer);
        ASSERT_TRUE(lease && lease->processor);
    } // retired into its slot
    EXPECT_EQ(alive, 1);
    ASSERT_TRUE(publish_insert_processor(producer, nullptr));
    EXPECT_EQ(alive, 0) << "retired processors are freed by the next publication";
    { auto gone = std::move(consumer); }
    // With the consumer gone the publication fails, and the processor passed in is destroyed
    // rather than kept, leaving the count at 0.
    const auto closed = publish_insert_processor(producer, std::make_unique<Counting>(alive));
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error(), "Device offline");
    EXPECT_EQ(alive, 0);
}

} // namespace
