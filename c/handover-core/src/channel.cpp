#include "handover/channel.hpp"

namespace handover::detail {

MailboxBlock::MailboxBlock(std::size_t slot_count, FreeValue free_value)
    : slots_(std::make_unique<LeaseSlot[]>(slot_count)), slot_count_(slot_count),
      free_value_(free_value) {}

MailboxBlock::~MailboxBlock() {
    // No lease is alive (each holds a reference), so every value is pending or retired.
    if (void* value = pending_.exchange(nullptr))
        free_value_(value);
    for (std::size_t i = 0; i < slot_count_; ++i)
        if (void* value = slots_[i].retired.exchange(nullptr))
            free_value_(value);
}

void MailboxBlock::retain() noexcept {
    references_.fetch_add(1, std::memory_order_relaxed);
}

void MailboxBlock::drop(MailboxBlock* block) noexcept {
    if (block->references_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete block;
}

bool MailboxBlock::publish(void* value) noexcept {
    void* out = nullptr;
    const bool published = exchange(value, out);
    if (out != nullptr)
        free_value_(out);
    return published;
}

bool MailboxBlock::exchange(void* value, void*& out) noexcept {
    if (closed_.load(std::memory_order_acquire) != 0) {
        out = value;
        return false;
    }
    // A value that was still pending was never seen by the audio thread: it is ours to free.
    out = pending_.exchange(value);
    return true;
}

std::size_t MailboxBlock::collect() noexcept {
    std::size_t freed = 0;
    for (std::size_t i = 0; i < slot_count_; ++i) {
        if (void* value = take_retired(i)) {
            free_value_(value);
            ++freed;
        }
    }
    return freed;
}

void* MailboxBlock::take_retired(std::size_t i) noexcept {
    if (i >= slot_count_)
        return nullptr;
    void* value = slots_[i].retired.exchange(nullptr);
    if (value == nullptr)
        return nullptr;
    // Read only after the exchange: the audio side stored the mask before `retired`. Once the
    // value is out of its slot the audio thread never touches it again, so the slots can be
    // claimed anew before it is freed.
    const std::uint64_t mask = slots_[i].release_mask.load(std::memory_order_relaxed);
    for (std::size_t j = 0; j < slot_count_; ++j)
        if ((mask >> j) & 1U)
            slots_[j].in_use.store(0, std::memory_order_release);
    return value;
}

void* MailboxBlock::acquire(std::size_t& slot_index) noexcept {
    if (closed_.load(std::memory_order_acquire) != 0)
        return nullptr;
    std::size_t claimed = slot_count_;
    for (std::size_t i = 0; i < slot_count_; ++i) {
        std::uint8_t expected = 0;
        if (slots_[i].in_use.compare_exchange_strong(expected, 1)) {
            claimed = i;
            break;
        }
    }
    // Every slot busy: keep what we have; the pending value waits for a later attempt.
    if (claimed == slot_count_)
        return nullptr;
    void* value = pending_.exchange(nullptr);
    if (value == nullptr) {
        slots_[claimed].in_use.store(0, std::memory_order_release);
        return nullptr;
    }
    retain();
    slot_index = claimed;
    return value;
}

void MailboxBlock::release(std::size_t slot_index, void* value) noexcept {
    LeaseSlot& slot = slots_[slot_index];
    slot.release_mask.store(std::uint64_t{1} << slot_index, std::memory_order_relaxed);
    // `in_use` stays 1: the slot is not claimed again before the control side frees the value.
    slot.retired.store(value, std::memory_order_release);
}

void MailboxBlock::close() noexcept {
    closed_.store(1, std::memory_order_release);
}

bool MailboxBlock::slot_in_use(std::size_t i) const noexcept {
    return i < slot_count_ && slots_[i].in_use.load(std::memory_order_acquire) != 0;
}

} // namespace handover::detail
