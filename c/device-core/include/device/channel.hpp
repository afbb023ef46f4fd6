/*
 * Both ends share one Core through a shared_ptr: send pushes onto its queue, receive pops from it,
 * and the counters and alive flags change under its mutex. One condition variable serves both
 * directions, so changes are announced with notify_all and each waiter rechecks its own predicate.
 * make_channel sets the capacity before either end exists; after that it is only read.
 */
#pragma once
// One-sender, one-receiver channels between control threads: a rendezvous (capacity 0: a send
// completes only when the receiver takes the value), bounded, or unbounded. Dropping either end
// closes the channel; values the receiver never took are destroyed outside the lock.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace device {

inline constexpr std::size_t unbounded = std::numeric_limits<std::size_t>::max();

namespace channel_detail {
template <class T> struct Core {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<T> queue;
    std::size_t capacity = 0;
    // sent and taken number the values in queue order, so a rendezvous sender can tell when its
    // own value has left: the third send holds ticket 3 and waits until taken reaches 3.
    std::uint64_t sent = 0;
    std::uint64_t taken = 0;
    bool sender_alive = true;
    bool receiver_alive = true;
};
} // namespace channel_detail

template <class T> class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<channel_detail::Core<T>> core) : core_(std::move(core)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
        // Closing first tells the receiver of the old channel that its sender is gone; otherwise
        // it could wait forever in recv.
        close();
        core_ = std::move(other.core_);
        return *this;
    }
    ~Sender() { close(); }

    /// Waits while the channel is full (for a rendezvous: until the value is taken); false when
    /// the receiver is gone, and the value is then destroyed.
    bool send(T value) {
        if (!core_)
            return false;
        std::unique_lock lock(core_->mutex);
        auto& c = *core_;
        // Capacity 0 skips this wait, because a size below 0 can never come; such a send queues
        // its value first and waits afterwards.
        if (c.capacity > 0)
            c.changed.wait(lock, [&] { return !c.receiver_alive || c.queue.size() < c.capacity; });
        if (!c.receiver_alive)
            return false;
        c.queue.push_back(std::move(value));
        const std::uint64_t ticket = ++c.sent;
        c.changed.notify_all();
        if (c.capacity > 0)
            return true;
        c.changed.wait(lock, [&] { return !c.receiver_alive || c.taken >= ticket; });
        // The receiver may take the value and close before this thread wakes, so the count decides
        // the result, not receiver_alive.
        return c.taken >= ticket;
    }

    void close() noexcept {
        if (!core_)
            return;
        {
            std::lock_guard lock(core_->mutex);
            core_->sender_alive = false;
            core_->changed.notify_all();
        }
        core_.reset();
    }

private:
    std::shared_ptr<channel_detail::Core<T>> core_;
};

enum class RecvStatus : std::uint8_t { Value, TimedOut, Closed };

template <class T> struct Received {
    RecvStatus status = RecvStatus::Closed;
    std::optional<T> value;
};

template <class T> class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<channel_detail::Core<T>> core) : core_(std::move(core)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        close();
        core_ = std::move(other.core_);
        return *this;
    }
    ~Receiver() { close(); }

    /// Waits as long as it takes.
    Received<T> recv() { return receive(std::nullopt); }
    Received<T> recv_for(std::chrono::nanoseconds timeout) {
        return receive(std::chrono::steady_clock::now() + timeout);
    }
    Received<T> try_recv() { return receive(std::chrono::steady_clock::time_point::min()); }

    void close() noexcept {
        if (!core_)
            return;
        // Outlives the lock below, so a destructor of T that uses this channel does not lock the
        // mutex a second time.
        std::deque<T> dropped;
        {
            std::lock_guard lock(core_->mutex);
            core_->receiver_alive = false;
            dropped.swap(core_->queue);
            core_->changed.notify_all();
        }
        core_.reset();
    }
    [[nodiscard]] bool is_open() const noexcept { return core_ != nullptr; }

private:
    Received<T> receive(std::optional<std::chrono::steady_clock::time_point> deadline) {
        if (!core_)
            return {};
        std::unique_lock lock(core_->mutex);
        auto& c = *core_;
        // A closed sender counts as ready, but queued values still go out first: with two left,
        // two calls return Value and the third Closed.
        const auto ready = [&] { return !c.queue.empty() || !c.sender_alive; };
        // The smallest time point is the mark of try_recv: it returns at once instead of waiting
        // on the condition variable.
        if (deadline == std::chrono::steady_clock::time_point::min()) {
            if (!ready())
                return {RecvStatus::TimedOut, std::nullopt};
        } else if (deadline) {
            if (!c.changed.wait_until(lock, *deadline, ready))
                return {RecvStatus::TimedOut, std::nullopt};
        } else {
            c.changed.wait(lock, ready);
        }
        // Ready with an empty queue means the sender is gone; the default result already says
        // Closed.
        if (c.queue.empty())
            return {};
        Received<T> out{RecvStatus::Value, std::move(c.queue.front())};
        c.queue.pop_front();
        ++c.taken;
        c.changed.notify_all();
        return out;
    }

    std::shared_ptr<channel_detail::Core<T>> core_;
};

template <class T> std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
    auto core = std::make_shared<channel_detail::Core<T>>();
    core->capacity = capacity;
    return {Sender<T>(core), Receiver<T>(core)};
}

} // namespace device
