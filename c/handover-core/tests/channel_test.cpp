/*
 * Exercises the mailbox and the ring that carry values between a control side and an audio side,
 * first step by step on one thread, then with two threads. The mailbox tests follow values from
 * publishing through lease and hand-back to collection, and count destructor runs to show when and
 * by whom each is freed. A leased slot becomes free only when the control side takes the retired
 * value, so the order of release, collect and acquire decides which acquires succeed. The ring
 * tests check that a push is whole or refused, that a pop may be partial and that entries keep
 * their order across wrapping.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "handover/channel.hpp"

namespace {

using handover::acquire_mailbox_lease;
using handover::collect_retired_values;
using handover::MailboxLease;
using handover::new_owned_mailbox;
using handover::publish_mailbox_value;
using handover::release_mailbox_lease;

// A payload that counts its destructions and remembers the thread that ran the last one.
struct Tally {
    std::atomic<int> freed{0};
    // Latches: a single destruction off the owner thread sets it for good.
    std::atomic<bool> freed_elsewhere{false};
    // Taken from the thread that builds the Tally, which is the one the tests use as the control
    // side.
    std::thread::id owner = std::this_thread::get_id();
};

struct Counted {
    Counted(Tally& t, int v) : tally(&t), value(v) {}
    // Without copies, each call of make leads to exactly one destruction, so the counts below can
    // be exact.
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    ~Counted() {
        tally->freed.fetch_add(1);
        if (std::this_thread::get_id() != tally->owner)
            tally->freed_elsewhere.store(true);
    }
    // Not owned. The Tally must outlive its values, which is why the tests declare it before the
    // mailbox and the leases.
    Tally* tally;
    int value;
};

std::unique_ptr<Counted> make(Tally& t, int v) {
    return std::make_unique<Counted>(t, v);
}

TEST(OwnedMailbox, SlotCountFromRequest) {
    // The upper limit is 64 because a slot is named by one bit of a 64-bit mask.
    const struct {
        unsigned requested;
        std::size_t slots;
    } cases[] = {{0, 8}, {1, 1}, {4, 4}, {64, 64}, {65, 64}, {100, 64}};
    for (const auto& c : cases) {
        auto [producer, consumer] = new_owned_mailbox<int>(c.requested);
        EXPECT_EQ(producer.slot_count(), c.slots) << c.requested;
    }
}

TEST(OwnedMailbox, SecondPublicationFreesTheUnreadFirst) {
    Tally tally;
    auto [producer, consumer] = new_owned_mailbox<Counted>(4);
    ASSERT_TRUE(publish_mailbox_value(producer, make(tally, 1)));
    // Swaps value 1 out of the pending place. It was never leased, so it is freed right here,
    // without a collect.
    ASSERT_TRUE(publish_mailbox_value(producer, make(tally, 2)));
    EXPECT_EQ(tally.freed.load(), 1);
    MailboxLease<Counted> lease = acquire_mailbox_lease(consumer);
    ASSERT_TRUE(lease);
    EXPECT_EQ(lease->value, 2);
    // The search for a free slot starts at index 0, so the first lease gets slot 0 and the bit 1
    // << 0 = 1.
    EXPECT_EQ(lease.slot_index(), 0U);
    EXPECT_EQ(lease.slot_bit(), 1U);
    EXPECT_FALSE(acquire_mailbox_lease(consumer)) << "nothing newer was published";
}

// An acquire claims a slot before it looks for a value, so it must give the slot back when nothing
// is pending. Otherwise four idle polls would use up this mailbox.
TEST(OwnedMailbox, AcquireWithNothingPendingLeavesEverySlotFree) {
    auto [producer, consumer] = new_owned_mailbox<int>(4);
    EXPECT_FALSE(acquire_mailbox_lease(consumer));
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_FALSE(producer.slot_in_use(i)) << i;
}

TEST(OwnedMailbox, ExhaustedSlotsKeepTheNewestPendingUntilCollected) {
    Tally tally;
    auto [producer, consumer] = new_owned_mailbox<Counted>(4);
    MailboxLease<Counted> current;
    for (int v = 1; v <= 4; ++v) {
        ASSERT_TRUE(publish_mailbox_value(producer, make(tally, v)));
        // The right side runs first, so the new lease claims its slot while the old one is still
        // busy. Value v therefore lands in slot v - 1, and after four rounds slots 0 to 2 hold
        // retired values while slot 3 is leased.
        current = acquire_mailbox_lease(consumer); // the previous lease is handed back
        ASSERT_TRUE(current) << v;
        EXPECT_EQ(current->value, v);
    }
    ASSERT_TRUE(publish_mailbox_value(producer, make(tally, 5)));
    // With no slot to claim, the acquire returns before touching the pending place, so value 5 is
    // still there for the later attempt.
    EXPECT_FALSE(acquire_mailbox_lease(consumer)) << "all four slots occupied";
    EXPECT_EQ(current->value, 4) << "the audio side keeps what it has";
    EXPECT_EQ(tally.freed.load(), 0) << "nothing is freed on the audio side";

    // Frees values 1, 2 and 3 and with them slots 0 to 2. Value 4 is not retired yet, so it is not
    // counted.
    EXPECT_EQ(collect_retired_values(producer), 3U);
    EXPECT_EQ(tally.freed.load(), 3);
    EXPECT_EQ(collect_retired_values(producer), 0U);
    current = acquire_mailbox_lease(consumer);
    ASSERT_TRUE(current);
    EXPECT_EQ(current->value, 5);
    release_mailbox_lease(current);
    release_mailbox_lease(current); // a second hand-back does nothing
    // Value 4 was handed back when the lease was assigned anew, value 5 by the explicit release.
    EXPECT_EQ(collect_retired_values(producer), 2U);
    EXPECT_EQ(tally.freed.load(), 5);
}

// A caller may ask about any index up to the largest slot count: indices from the mailbox's own
// count on name no slot and are never in use, even while every real slot is busy.
TEST(OwnedMailbox, IndicesPastTheSlotCountAreNeverInUse) {
    Tally tally;
    auto [producer, consumer] = new_owned_mailbox<Counted>(4);
    std::vector<MailboxLease<Counted>> held;
    for (int v = 1; v <= 4; ++v) {
        ASSERT_TRUE(publish_mailbox_value(producer, make(tally, v)));
        held.push_back(acquire_mailbox_lease(consumer));
        ASSERT_TRUE(held.back()) << v;
    }
    // With all real slots busy, a false result below can come only from the index check, not from
    // a slot that happens to be free.
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(producer.slot_in_use(i)) << i;
    // 4 is the first index past the end, 63 and 64 lie on either side of the largest possible
    // count's end, and the maximum catches arithmetic that would overflow. The range is checked
    // before the slot array is read.
    for (const std::size_t i : {std::size_t{4}, std::size_t{5}, std::size_t{63}, std::size_t{64},
                                std::numeric_limits<std::size_t>::max()})
        EXPECT_FALSE(producer.slot_in_use(i)) << i;
}

// A slot handed back once keeps the record of what its hand-back frees; collecting while the
// slot holds a new lease must not read that record again and free the slot under the lease.
TEST(OwnedMailbox, CollectingWhileALeaseIsHeldKeepsItsSlotBusy) {
    Tally tally;
    // A single slot forces the second lease into the slot that has already been handed back once.
    auto [producer, consumer] = new_owned_mailbox<Counted>(1);
    ASSERT_TRUE(publish_mailbox_value(producer, make(tally, 1)));
    MailboxLease<Counted> lease = acquire_mailbox_lease(consumer);
    ASSERT_TRUE(lease);
    release_mailbox_lease(lease);
    EXPECT_EQ(collect_retired_values(producer), 1U);

    ASSERT_TRUE(publish_mailbox_value(producer, make(tally, 2)));
    lease = acquire_mailbox_lease(consumer);
    ASSERT_TRUE(lease);
    EXPECT_EQ(lease.slot_index(), 0U);
    // The mask still holds bit 0 from the first round. While the lease is out `retired` is null,
    // and that is checked before the mask is read, so slot 0 stays claimed.
    EXPECT_EQ(collect_retired_values(producer), 0U);
    EXPECT_TRUE(producer.slot_in_use(0)) << "the lease still holds slot 0";
    ASSERT_TRUE(publish_mailbox_value(producer, make(tally, 3)));
    EXPECT_FALSE(acquire_mailbox_lease(consumer)) << "the only slot is still leased";
    EXPECT_EQ(lease->value, 2);
}

// Handing back past the slot count takes nothing, and leaves the real slots' values in place.
TEST(MailboxBlock, TakingPastTheSlotCountGivesNothing) {
    // Uses the block directly because take_retired_values stops at the slot count and cannot pass
    // a larger index. The block starts with one reference and has a private destructor, so it ends
    // through drop.
    auto* block = new handover::detail::MailboxBlock(
        2, [](void* value) noexcept { delete static_cast<int*>(value); });
    ASSERT_TRUE(block->publish(new int{7}));
    // Starts out of range, so the check below proves that acquire wrote a real index.
    std::size_t slot = 2;
    void* value = block->acquire(slot);
    ASSERT_NE(value, nullptr);
    ASSERT_LT(slot, 2U);
    block->release(slot, value);
    // acquire raised the count from 1 to 2; this brings it back to 1, so the block lives on until
    // the last drop.
    handover::detail::MailboxBlock::drop(block); // the lease's reference, as a lease gives it up
    for (const std::size_t i : {std::size_t{2}, std::size_t{64}, std::size_t{1} << 40,
                                std::numeric_limits<std::size_t>::max()})
        EXPECT_EQ(block->take_retired(i), nullptr) << i;
    EXPECT_TRUE(block->slot_in_use(slot));
    // Taking the value passes ownership to the test, which must delete it: the block's destructor
    // no longer finds it in the slot.
    void* taken = block->take_retired(slot);
    ASSERT_EQ(taken, value);
    EXPECT_EQ(*static_cast<int*>(taken), 7);
    EXPECT_FALSE(block->slot_in_use(slot));
    delete static_cast<int*>(taken);
    handover::detail::MailboxBlock::drop(block);
}

TEST(OwnedMailbox, ClosedMailboxFreesOfferedValuesAndLeftoversOnLastReference) {
    Tally tally;
    // Optional, so that the test can end the producer's life at a chosen point and then read the
    // tally.
    std::optional<handover::MailboxProducer<Counted>> producer;
    MailboxLease<Counted> held;
    {
        auto [p, consumer] = new_owned_mailbox<Counted>(4);
        producer.emplace(std::move(p));
        ASSERT_TRUE(publish_mailbox_value(*producer, make(tally, 1)));
        // Value 1 sits in slot 0 and value 2 will sit in slot 1. Locals are destroyed in reverse
        // order, so at the end of the scope this lease is handed back before the consumer closes
        // the mailbox.
        MailboxLease<Counted> retired = acquire_mailbox_lease(consumer);
        ASSERT_TRUE(publish_mailbox_value(*producer, make(tally, 2)));
        held = acquire_mailbox_lease(consumer);
        ASSERT_TRUE(held);
        ASSERT_TRUE(publish_mailbox_value(*producer, make(tally, 3))); // stays pending
        EXPECT_EQ(tally.freed.load(), 0);
        EXPECT_FALSE(producer->closed());
    } // consumer dropped: closed; lease 1 retired on the way out
    EXPECT_TRUE(producer->closed());
    const auto closed = publish_mailbox_value(*producer, make(tally, 4));
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().message(), "Mailbox closed");
    EXPECT_EQ(tally.freed.load(), 1) << "the refused value is freed at once";
    // Handing back still works after closing. The lease drops its reference too, but the producer
    // holds another, so value 2 waits in its slot and nothing is freed.
    held = {}; // the last lease goes back into its slot
    EXPECT_EQ(tally.freed.load(), 1);
    // Frees the pending value 3 and the retired values 1 and 2; with the refused value 4 that
    // makes four.
    producer.reset(); // last reference: pending and retired values are freed
    EXPECT_EQ(tally.freed.load(), 4);
}

TEST(OwnedMailbox, ExchangeAndTakeHandFreeingToTheCaller) {
    Tally tally;
    std::optional<handover::MailboxProducer<Counted>> producer;
    // Declared outside the scope, so the values taken out of the mailbox outlive the leases and
    // the consumer.
    std::vector<std::unique_ptr<Counted>> retired;
    {
        auto [p, consumer] = new_owned_mailbox<Counted>(4);
        producer.emplace(std::move(p));
        auto first = handover::exchange_mailbox_value(*producer, make(tally, 1));
        EXPECT_TRUE(first.published);
        // Nothing was pending before the first exchange, so there is nothing to give back.
        EXPECT_FALSE(first.displaced);
        auto second = handover::exchange_mailbox_value(*producer, make(tally, 2));
        EXPECT_TRUE(second.published);
        ASSERT_TRUE(second.displaced);
        EXPECT_EQ(second.displaced->value, 1) << "the unread value comes back, not freed";
        EXPECT_EQ(tally.freed.load(), 0);

        MailboxLease<Counted> lease = acquire_mailbox_lease(consumer);
        ASSERT_TRUE(lease);
        release_mailbox_lease(lease);
        EXPECT_EQ(handover::take_retired_values(*producer, retired), 1U);
        ASSERT_EQ(retired.size(), 1U);
        EXPECT_EQ(retired[0]->value, 2);
        // Slot 0 is released as the value leaves it, while value 2 is still alive in the vector.
        EXPECT_FALSE(producer->slot_in_use(0)) << "the slot is free before the value is freed";
        EXPECT_EQ(handover::take_retired_values(*producer, retired), 0U);
        EXPECT_EQ(tally.freed.load(), 0);
    }
    auto refused = handover::exchange_mailbox_value(*producer, make(tally, 3));
    EXPECT_FALSE(refused.published);
    ASSERT_TRUE(refused.displaced);
    EXPECT_EQ(refused.displaced->value, 3) << "a closed mailbox gives the offered value back";
    // Value 1 died with `second` at the end of the scope; value 2 is still held by `retired` and
    // value 3 by `refused`.
    EXPECT_EQ(tally.freed.load(), 1) << "only the displaced value, dropped with its scope";
}

// The protocol under real concurrency: every value is freed exactly once, never by the
// audio side, and the audio side only ever moves forward to newer values.
TEST(OwnedMailbox, TwoThreadsFreeEveryValueOnceOnTheControlSide) {
    constexpr int publications = 100'000;
    Tally tally;
    auto [producer, consumer] = new_owned_mailbox<Counted>(4);
    std::atomic<bool> finished{false};
    std::atomic<bool> went_backwards{false};
    std::atomic<int> taken{0};

    // The consumer moves into the closure, so the audio thread owns the only handle that can close
    // the mailbox. The lambda is mutable because acquiring needs a non-const consumer.
    std::thread audio([&, consumer = std::move(consumer)]() mutable {
        MailboxLease<Counted> current;
        int last = 0;
        while (last < publications) {
            MailboxLease<Counted> next = acquire_mailbox_lease(consumer);
            // Empty either because nothing new is pending or because all slots await collection;
            // both cases are simply tried again.
            if (!next)
                continue;
            // Values may be skipped, since a newer one replaces an unread one, but the same or an
            // older value must not appear.
            if (next->value <= last)
                went_backwards.store(true);
            last = next->value;
            taken.fetch_add(1);
            current = std::move(next); // the previous value goes back through its slot
        }
        finished.store(true);
    });
    // The consumer is dropped only after the last value has been taken, so the mailbox stays open
    // for the whole loop. Collecting in each round gives the audio side its slots back.
    for (int v = 1; v <= publications; ++v) {
        ASSERT_TRUE(publish_mailbox_value(producer, make(tally, v)));
        collect_retired_values(producer);
    }
    // The audio side may still need free slots to take the last value.
    while (!finished.load())
        collect_retired_values(producer);
    // The final hand-back happens after `finished` is set, as the lambda's locals are destroyed.
    // Only after the join is it certain to be there for the collect that follows.
    audio.join();
    collect_retired_values(producer); // the last lease, handed back as the thread ended
    EXPECT_FALSE(went_backwards.load());
    // How many values are taken depends on scheduling, so only a lower bound can be checked.
    EXPECT_GT(taken.load(), 0);
    EXPECT_FALSE(tally.freed_elsewhere.load());
    // Covers both ways out: unread values freed on being replaced and leased values freed by a
    // collect.
    EXPECT_EQ(tally.freed.load(), publications);
}

struct Note {
    std::uint8_t key;
    std::uint8_t velocity;
};

TEST(SpscRing, AllOrNothingPushAndPartialPop) {
    handover::SpscRing<Note, 4> ring;
    const std::array<Note, 2> two{{{60, 1}, {61, 2}}};
    const std::array<Note, 3> three{{{62, 3}, {63, 4}, {64, 5}}};
    // The span is written out because template deduction does not convert an array to a span.
    EXPECT_EQ(handover::push_audition_notes(ring, std::span<const Note>(two)), 2U);
    EXPECT_EQ(handover::push_audition_notes(ring, std::span<const Note>(three)), 0U)
        << "3 entries do not fit into 2 free positions";
    EXPECT_EQ(ring.size(), 2U);

    std::array<Note, 5> out{};
    EXPECT_EQ(handover::pop_audition_notes(ring, std::span<Note>(out)), 2U);
    EXPECT_EQ(out[0].key, 60);
    EXPECT_EQ(out[1].key, 61);
    // The refused notes can be offered again unchanged. The write index goes from 2 to 5, which
    // fills positions 2, 3 and 0 and so wraps once.
    EXPECT_EQ(handover::push_audition_notes(ring, std::span<const Note>(three)), 3U);
    EXPECT_EQ(handover::pop_audition_notes(ring, std::span<Note>(out)), 3U)
        << "5 requested, 3 present";
    EXPECT_EQ(handover::pop_audition_notes(ring, std::span<Note>(out)), 0U);
}

TEST(SpscRing, WrappingIndicesKeepOrder) {
    handover::SpscRing<Note, 32> ring;
    // The 280 keys exceed the range of a byte, but both counters wrap from 255 to 0 at the same
    // entry and stay comparable.
    std::uint8_t next_in = 0, next_out = 0;
    for (int round = 0; round < 40; ++round) {
        // 7 does not divide 32, so batches cross the buffer's end at varying points. The first to
        // do so starts at index 28 and fills positions 28 to 31 and then 0 to 2.
        std::array<Note, 7> in{};
        for (auto& n : in)
            n = {next_in++, 0};
        ASSERT_EQ(handover::push_audition_notes(ring, std::span<const Note>(in)), 7U);
        std::array<Note, 7> out{};
        ASSERT_EQ(handover::pop_audition_notes(ring, std::span<Note>(out)), 7U);
        for (const Note& n : out)
            ASSERT_EQ(n.key, next_out++) << "round " << round;
    }
}

TEST(SpscRing, TwoThreadsDeliverEveryEntryInOrder) {
    constexpr std::uint32_t total = 200'000;
    struct Seq {
        std::uint32_t n;
    };
    handover::SpscRing<Seq, 32> ring;
    std::thread producer([&] {
        for (std::uint32_t n = 0; n < total;) {
            const Seq s{n};
            // Advances only when the entry was accepted. A full ring returns 0 and the same number
            // is offered again, so none is lost or sent twice.
            if (ring.push(std::span<const Seq>(&s, 1)) == 1)
                ++n;
        }
    });
    std::uint32_t expected = 0;
    bool in_order = true;
    std::array<Seq, 8> out{};
    while (expected < total) {
        const std::size_t got = ring.pop(std::span<Seq>(out));
        for (std::size_t k = 0; k < got; ++k)
            in_order = in_order && out[k].n == expected++;
    }
    producer.join();
    EXPECT_TRUE(in_order);
}

} // namespace
