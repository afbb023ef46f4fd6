/*
 * Holds the events handed to a plug-in for one stretch of processing, in a list whose storage is
 * allocated up front. The host fills it chunk by chunk: add_note_events clears the list and writes
 * the notes of that chunk, then add_pending_events merges in the queued events and sorts the
 * result. Positions arrive relative to the block and are stored relative to the chunk. Once the
 * list is built, access to the entries goes through lock_, and append relies on its caller to hold
 * it. A full list refuses or drops events rather than growing.
 */
#include "vst3_host/runtime/events.hpp"

#include <algorithm>
#include <cmath>

#include "stable_order.hpp"

namespace vst3_host {

// Both vectors get their full size here so that later adds need no allocation. Any exception is
// turned into NoteEventReserveFailed, and a list that was already created is released first so it
// does not leak.
std::expected<ComPtr<EventList>, HostError> new_event_list(std::size_t capacity) {
    EventList* list = nullptr;
    try {
        list = new EventList();
        list->capacity_ = capacity;
        list->entries_.reserve(capacity);
        list->scratch_.resize(capacity);
    } catch (...) {
        if (list != nullptr)
            list->release();
        return std::unexpected(HostError{host_error::NoteEventReserveFailed{capacity}});
    }
    return ComPtr<EventList>::adopt(list);
}

vst3::tresult EventList::queryInterface(const char* interface_id, void** obj) noexcept {
    return answer_query<vst3::IEventList>(this, interface_id, obj);
}

vst3::uint32 EventList::addRef() noexcept {
    return refs_.add();
}

vst3::uint32 EventList::release() noexcept {
    return release_counted(refs_, [this] { delete this; });
}

vst3::int32 EventList::getEventCount() noexcept {
    const std::lock_guard guard(lock_);
    return static_cast<vst3::int32>(entries_.size());
}

// Copies the event out under the lock, so the caller's copy stays valid after a later clear or
// sort.
vst3::tresult EventList::getEvent(vst3::int32 index, vst3::Event* e) noexcept {
    if (e == nullptr || index < 0)
        return vst3::kInvalidArgument;
    const std::lock_guard guard(lock_);
    if (static_cast<std::size_t>(index) >= entries_.size())
        return vst3::kInvalidArgument;
    *e = entries_[static_cast<std::size_t>(index)].event;
    return vst3::kResultOk;
}

vst3::tresult EventList::addEvent(vst3::Event* e) noexcept {
    if (e == nullptr)
        return vst3::kInvalidArgument;
    const std::lock_guard guard(lock_);
    if (entries_.size() >= capacity_)
        return vst3::kOutOfMemory;
    append(*e);
    return vst3::kResultOk;
}

// The caller must hold lock_ and have checked the capacity. The order number is the index at
// insertion, so the third event gets order 2, and the sort uses it to break ties.
void EventList::append(const vst3::Event& event) noexcept {
    // Within the capacity reserved at creation: no reallocation.
    entries_.push_back({event, static_cast<std::uint64_t>(entries_.size())});
}

void EventList::clear() noexcept {
    const std::lock_guard guard(lock_);
    entries_.clear();
}

// Without a valid position the event carries 0.0 quarters and is flagged as live instead.
void EventList::push_note_event(const NoteInput& note, std::int32_t sample_offset,
                                bool position_valid, double position) noexcept {
    const std::lock_guard guard(lock_);
    if (entries_.size() >= capacity_)
        return; // a full list drops the note
    vst3::Event e{};
    e.bus_index = 0;
    e.sample_offset = sample_offset;
    e.ppq_position = position_valid ? position : 0.0;
    e.flags = position_valid ? 0 : vst3::kIsLive;
    const float velocity = std::clamp(note.velocity, 0.0f, 1.0f);
    if (note.note_off != 0) {
        e.type = vst3::kNoteOffEvent;
        e.note_off = {note.channel, note.pitch, velocity, note.note_id, 0.0f};
    } else {
        e.type = vst3::kNoteOnEvent;
        e.note_on = {note.channel, note.pitch, 0.0f, velocity, 0, note.note_id};
    }
    append(e);
}

// Replaces the list's content with the notes inside [chunk_start, chunk_end). If the clock fails
// for one note, the error is returned at once and the notes added before it stay in the list.
std::expected<void, HostError> EventList::add_note_events(std::span<const NoteInput> notes,
                                                          std::int64_t chunk_start,
                                                          std::int64_t chunk_end,
                                                          std::int64_t block_length,
                                                          const ClockSource& clock) noexcept {
    clear();
    // Notes past the block are pulled back to its last sample. With a block of 512 a note at 600
    // becomes 511, and in the chunk 256 to 512 it gets offset 255.
    const std::int64_t last = block_length > 0 ? block_length - 1 : 0;
    const auto* provider = std::get_if<ProviderClock>(&clock);
    for (const auto& note : notes) {
        const std::int64_t position = std::clamp<std::int64_t>(note.position, 0, last);
        if (position < chunk_start || position >= chunk_end)
            continue;
        bool valid = false;
        double quarters = 0;
        if (provider != nullptr && provider->provider != nullptr) {
            auto at = provider->provider->clock(static_cast<std::uint64_t>(position), 1);
            if (!at)
                return std::unexpected(std::move(at.error()));
            // A NaN or infinite position must not reach the plug-in as a musical time.
            if (!std::isfinite(at->position_quarters))
                return std::unexpected(HostError{
                    host_error::InvalidClockPosition{static_cast<std::uint64_t>(position)}});
            valid = true;
            quarters = at->position_quarters;
        }
        push_note_event(note, static_cast<std::int32_t>(position - chunk_start), valid, quarters);
    }
    return {};
}

// The pending events must be sorted by position, because the chunk's range is found by binary
// search.
std::expected<void, HostError> EventList::add_pending_events(std::span<const PendingEvent> pending,
                                                             std::int64_t chunk_start,
                                                             std::int64_t chunk_end) noexcept {
    auto before = [&](std::int64_t at) {
        return static_cast<std::size_t>(
            std::partition_point(pending.begin(), pending.end(),
                                 [at](const PendingEvent& p) { return p.position < at; }) -
            pending.begin());
    };
    const std::size_t first = before(chunk_start);
    // Taking the maximum keeps last - first from wrapping below zero when chunk_end lies before
    // chunk_start.
    const std::size_t last = std::max(first, before(chunk_end));
    const std::lock_guard guard(lock_);
    // Checked for the whole range before the first append, so either every event of the chunk is
    // added or none is.
    if (capacity_ - entries_.size() < last - first)
        return std::unexpected(HostError{host_error::EventInputStorageExceeded{}});
    for (std::size_t i = first; i < last; ++i) {
        vst3::Event e = pending[i].event;
        e.sample_offset = static_cast<std::int32_t>(pending[i].position - chunk_start);
        append(e);
    }
    // Equal offsets keep their insertion order, so a note already at offset 10 stays ahead of a
    // pending event at offset 10.
    detail::stable_sort_with(std::span<Entry>(entries_), std::span<Entry>(scratch_),
                             [](const Entry& a, const Entry& b) {
                                 if (a.event.sample_offset != b.event.sample_offset)
                                     return a.event.sample_offset < b.event.sample_offset;
                                 return a.order < b.order;
                             });
    return {};
}

// An empty list is passed as null. The pointer carries no added reference, so the list must
// outlive the call that uses it.
vst3::IEventList* EventList::for_process() noexcept {
    const std::lock_guard guard(lock_);
    return entries_.empty() ? nullptr : this;
}

std::vector<vst3::Event> EventList::events() {
    const std::lock_guard guard(lock_);
    std::vector<vst3::Event> out;
    out.reserve(entries_.size());
    for (const auto& entry : entries_)
        out.push_back(entry.event);
    return out;
}

} // namespace vst3_host
