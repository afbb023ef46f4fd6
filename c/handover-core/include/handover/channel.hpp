#pragma once
// The only ways values cross between the control side and the audio thread.
//
// OwnedMailbox: a latest-value mailbox of boxed values. The control side publishes by swapping
// a value into `pending`; the audio thread takes the newest into one of a few lease slots and,
// when done, hands it back through that slot so that the control side frees it. The audio side
// never allocates, frees, locks or waits: contention and exhaustion give an empty lease.
//
// SpscRing: a bounded ring of plain entries between one producer and one consumer, each side
// guarded by a try-lock byte so that a busy or full ring is skipped, never waited on.
//
// (The namespace is not `sync`: <unistd.h>, which <atomic> pulls in, declares ::sync.)

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace handover {

/// The mailbox's consumer handle is gone; the offered value has already been freed.
struct MailboxClosed {
    [[nodiscard]] std::string message() const { return "Mailbox closed"; }
    friend bool operator==(const MailboxClosed&, const MailboxClosed&) = default;
};

namespace detail {

struct LeaseSlot {
    std::atomic<void*> retired{nullptr};        // a value handed back, awaiting collection
    std::atomic<std::uint64_t> release_mask{0}; // slots freed once `retired` is freed
    std::atomic<std::uint8_t> in_use{0};        // 1 from claim until the control side frees
};

// The type-erased control block; the typed handles below own counted references to it.
class MailboxBlock {
public:
    using FreeValue = void (*)(void*) noexcept;

    MailboxBlock(std::size_t slot_count, FreeValue free_value);
    MailboxBlock(const MailboxBlock&) = delete;
    MailboxBlock& operator=(const MailboxBlock&) = delete;

    void retain() noexcept;
    /// Drops one reference; the last one frees what is left and the block itself.
    static void drop(MailboxBlock* block) noexcept;

    /// false when closed (the value is freed then).
    bool publish(void* value) noexcept;
    /// Like publish, but frees nothing: `out` receives the unread value replaced, or `value`
    /// itself when closed (false then).
    bool exchange(void* value, void*& out) noexcept;
    std::size_t collect() noexcept;
    /// The value handed back through slot i, now the caller's, or nullptr; frees the slots the
    /// handing back holds.
    void* take_retired(std::size_t i) noexcept;
    /// The pending value with its claimed slot, or nullptr.
    void* acquire(std::size_t& slot_index) noexcept;
    void release(std::size_t slot_index, void* value) noexcept;
    void close() noexcept;

    [[nodiscard]] std::size_t slot_count() const noexcept { return slot_count_; }
    [[nodiscard]] bool slot_in_use(std::size_t i) const noexcept;
    [[nodiscard]] bool closed() const noexcept {
        return closed_.load(std::memory_order_acquire) != 0;
    }

private:
    ~MailboxBlock();

    std::unique_ptr<LeaseSlot[]> slots_;
    std::size_t slot_count_;
    std::atomic<void*> pending_{nullptr};
    std::atomic<std::uint8_t> closed_{0};
    // At most two handles and one lease per slot (64) hold references, so it cannot overflow.
    std::atomic<std::uint64_t> references_{1};
    FreeValue free_value_;
};

/// The slot count a request gives: 8 for 0, otherwise at most 64.
[[nodiscard]] constexpr std::size_t mailbox_slot_count(unsigned requested) noexcept {
    if (requested == 0)
        return 8;
    return requested > 64 ? 64 : requested;
}

} // namespace detail

template <class T> class MailboxProducer;
template <class T> class MailboxConsumer;

/// What exchange_mailbox_value gives back for the caller to free.
template <class T> struct MailboxExchange {
    bool published = false;       // false: the consumer handle is gone
    std::unique_ptr<T> displaced; // the unread value replaced, or the offered one when closed
};

/// A value held by the audio thread. Dropping it hands the value back and drops its reference.
template <class T> class MailboxLease {
public:
    MailboxLease() = default;
    MailboxLease(MailboxLease&& other) noexcept
        : block_(std::exchange(other.block_, nullptr)),
          value_(std::exchange(other.value_, nullptr)), slot_index_(other.slot_index_) {}
    MailboxLease& operator=(MailboxLease&& other) noexcept {
        if (this != &other) {
            reset();
            block_ = std::exchange(other.block_, nullptr);
            value_ = std::exchange(other.value_, nullptr);
            slot_index_ = other.slot_index_;
        }
        return *this;
    }
    MailboxLease(const MailboxLease&) = delete;
    MailboxLease& operator=(const MailboxLease&) = delete;
    ~MailboxLease() { reset(); }

    [[nodiscard]] bool empty() const noexcept { return value_ == nullptr; }
    explicit operator bool() const noexcept { return value_ != nullptr; }
    [[nodiscard]] T* get() const noexcept { return value_; }
    T* operator->() const noexcept { return value_; }
    T& operator*() const noexcept { return *value_; }
    [[nodiscard]] std::size_t slot_index() const noexcept { return slot_index_; }
    [[nodiscard]] std::uint64_t slot_bit() const noexcept {
        return std::uint64_t{1} << slot_index_;
    }

    /// Hands the value back through its slot (nothing when already handed back).
    void release() noexcept {
        if (value_ == nullptr || block_ == nullptr)
            return;
        block_->release(slot_index_, std::exchange(value_, nullptr));
    }

private:
    template <class U> friend MailboxLease<U> acquire_mailbox_lease(MailboxConsumer<U>&);
    MailboxLease(detail::MailboxBlock* block, T* value, std::size_t slot_index) noexcept
        : block_(block), value_(value), slot_index_(slot_index) {}

    void reset() noexcept {
        release();
        if (block_ != nullptr)
            detail::MailboxBlock::drop(std::exchange(block_, nullptr));
    }

    detail::MailboxBlock* block_ = nullptr;
    T* value_ = nullptr;
    std::size_t slot_index_ = 0;
};

/// The control side's handle: publishes values and frees those handed back.
template <class T> class MailboxProducer {
public:
    MailboxProducer(MailboxProducer&& other) noexcept
        : block_(std::exchange(other.block_, nullptr)) {}
    MailboxProducer& operator=(MailboxProducer&& other) noexcept {
        if (this != &other) {
            if (block_ != nullptr)
                detail::MailboxBlock::drop(block_);
            block_ = std::exchange(other.block_, nullptr);
        }
        return *this;
    }
    MailboxProducer(const MailboxProducer&) = delete;
    MailboxProducer& operator=(const MailboxProducer&) = delete;
    ~MailboxProducer() {
        if (block_ != nullptr)
            detail::MailboxBlock::drop(block_);
    }

    [[nodiscard]] std::size_t slot_count() const noexcept { return block_->slot_count(); }
    [[nodiscard]] bool slot_in_use(std::size_t i) const noexcept { return block_->slot_in_use(i); }
    /// Whether the consumer handle is gone (publishing would fail).
    [[nodiscard]] bool closed() const noexcept { return block_->closed(); }

private:
    template <class U>
    friend std::pair<MailboxProducer<U>, MailboxConsumer<U>> new_owned_mailbox(unsigned);
    template <class U>
    friend std::expected<void, MailboxClosed> publish_mailbox_value(MailboxProducer<U>&,
                                                                    std::unique_ptr<U>);
    template <class U> friend std::size_t collect_retired_values(MailboxProducer<U>&);
    template <class U>
    friend MailboxExchange<U> exchange_mailbox_value(MailboxProducer<U>&, std::unique_ptr<U>);
    template <class U>
    friend std::size_t take_retired_values(MailboxProducer<U>&, std::vector<std::unique_ptr<U>>&);
    explicit MailboxProducer(detail::MailboxBlock* block) noexcept : block_(block) {}
    detail::MailboxBlock* block_;
};

/// The audio thread's handle. Dropping it closes the mailbox.
template <class T> class MailboxConsumer {
public:
    MailboxConsumer(MailboxConsumer&& other) noexcept
        : block_(std::exchange(other.block_, nullptr)) {}
    MailboxConsumer& operator=(MailboxConsumer&& other) noexcept {
        if (this != &other) {
            reset();
            block_ = std::exchange(other.block_, nullptr);
        }
        return *this;
    }
    MailboxConsumer(const MailboxConsumer&) = delete;
    MailboxConsumer& operator=(const MailboxConsumer&) = delete;
    ~MailboxConsumer() { reset(); }

private:
    template <class U>
    friend std::pair<MailboxProducer<U>, MailboxConsumer<U>> new_owned_mailbox(unsigned);
    template <class U> friend MailboxLease<U> acquire_mailbox_lease(MailboxConsumer<U>&);
    explicit MailboxConsumer(detail::MailboxBlock* block) noexcept : block_(block) {}
    void reset() noexcept {
        if (block_ == nullptr)
            return;
        block_->close();
        detail::MailboxBlock::drop(std::exchange(block_, nullptr));
    }
    detail::MailboxBlock* block_;
};

/// A mailbox with 8 lease slots for 0, otherwise min(n, 64).
template <class T>
[[nodiscard]] std::pair<MailboxProducer<T>, MailboxConsumer<T>> new_owned_mailbox(unsigned n) {
    auto* block = new detail::MailboxBlock(
        detail::mailbox_slot_count(n), [](void* value) noexcept { delete static_cast<T*>(value); });
    block->retain();
    return {MailboxProducer<T>(block), MailboxConsumer<T>(block)};
}

/// Control side. Replaces an unread value (freed here); when closed, frees `value` and fails.
template <class T>
std::expected<void, MailboxClosed> publish_mailbox_value(MailboxProducer<T>& producer,
                                                         std::unique_ptr<T> value) {
    if (!producer.block_->publish(value.release()))
        return std::unexpected(MailboxClosed{});
    return {};
}

/// Control side. Frees every value handed back and returns how many.
template <class T> std::size_t collect_retired_values(MailboxProducer<T>& producer) {
    return producer.block_->collect();
}

/// Control side. publish_mailbox_value for a caller that must not spend the time of freeing
/// now (it holds a lock others wait for): what would be freed comes back to it instead.
template <class T>
MailboxExchange<T> exchange_mailbox_value(MailboxProducer<T>& producer, std::unique_ptr<T> value) {
    void* out = nullptr;
    const bool published = producer.block_->exchange(value.release(), out);
    return MailboxExchange<T>{published, std::unique_ptr<T>(static_cast<T*>(out))};
}

/// Control side. collect_retired_values that appends the values to `out` for the caller to free
/// later; returns how many.
template <class T>
std::size_t take_retired_values(MailboxProducer<T>& producer,
                                std::vector<std::unique_ptr<T>>& out) {
    std::size_t taken = 0;
    for (std::size_t i = 0; i < producer.block_->slot_count(); ++i) {
        if (void* value = producer.block_->take_retired(i)) {
            out.emplace_back(static_cast<T*>(value));
            ++taken;
        }
    }
    return taken;
}

/// Audio thread. The newest value, or an empty lease when nothing new can be taken.
template <class T>
[[nodiscard]] MailboxLease<T> acquire_mailbox_lease(MailboxConsumer<T>& consumer) {
    if (consumer.block_ == nullptr)
        return {};
    std::size_t slot = 0;
    void* value = consumer.block_->acquire(slot);
    if (value == nullptr)
        return {};
    return MailboxLease<T>(consumer.block_, static_cast<T*>(value), slot);
}

/// Audio thread. Hands the lease's value back; the lease keeps its reference until dropped.
template <class T> void release_mailbox_lease(MailboxLease<T>& lease) noexcept {
    lease.release();
}

/// A bounded single-producer single-consumer ring of plain entries.
template <class E, std::size_t Capacity> class SpscRing {
    static_assert(Capacity > 0 && (Capacity & (Capacity - 1)) == 0, "capacity: a power of two");
    static_assert(std::is_trivially_copyable_v<E>, "entries are copied as plain data");

public:
    static constexpr std::size_t capacity = Capacity;
    static constexpr std::uint64_t mask = Capacity - 1;

    /// Writes all n entries or none; 0 when full or when another push holds the producer side.
    std::size_t push(std::span<const E> entries) noexcept {
        if (producer_busy_.exchange(1) == 1)
            return 0;
        const std::uint64_t write = write_index_.load(std::memory_order_relaxed);
        const std::uint64_t read = read_index_.load(std::memory_order_acquire);
        const std::uint64_t free = Capacity - (write - read);
        std::size_t written = 0;
        if (entries.size() <= free) {
            for (std::size_t k = 0; k < entries.size(); ++k)
                buffer_[(write + k) & mask] = entries[k];
            written = entries.size();
        }
        write_index_.store(write + written, std::memory_order_release);
        producer_busy_.store(0, std::memory_order_release);
        return written;
    }

    /// Reads up to out.size() entries in order; 0 when empty or the consumer side is busy.
    std::size_t pop(std::span<E> out) noexcept {
        if (consumer_busy_.exchange(1) == 1)
            return 0;
        const std::uint64_t read = read_index_.load(std::memory_order_relaxed);
        const std::uint64_t write = write_index_.load(std::memory_order_acquire);
        const std::uint64_t available = write - read;
        const std::size_t take =
            available < out.size() ? static_cast<std::size_t>(available) : out.size();
        for (std::size_t k = 0; k < take; ++k)
            out[k] = buffer_[(read + k) & mask];
        read_index_.store(read + take, std::memory_order_release);
        consumer_busy_.store(0, std::memory_order_release);
        return take;
    }

    /// Held entries (either side may call it; the value may be stale by the time it returns).
    [[nodiscard]] std::uint64_t size() const noexcept {
        return write_index_.load(std::memory_order_acquire) -
               read_index_.load(std::memory_order_acquire);
    }

private:
    std::array<E, Capacity> buffer_{};
    std::atomic<std::uint64_t> write_index_{0};
    std::atomic<std::uint64_t> read_index_{0};
    std::atomic<std::uint8_t> producer_busy_{0};
    std::atomic<std::uint8_t> consumer_busy_{0};
};

/// The audition ring's producer side: n entries or none.
template <class E, std::size_t C>
std::size_t push_audition_notes(SpscRing<E, C>& ring, std::span<const E> entries) noexcept {
    return ring.push(entries);
}

/// The audition ring's consumer side: up to out.size() entries.
template <class E, std::size_t C>
std::size_t pop_audition_notes(SpscRing<E, C>& ring, std::span<E> out) noexcept {
    return ring.pop(out);
}

} // namespace handover
