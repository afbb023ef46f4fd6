#pragma once
// The host's input event list: refilled for every chunk from the block's notes and the timed
// events a caller passes, read by the plug-in in process. Its entries are reserved when it is
// made; filling and sorting never allocate.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <mutex>
#include <span>
#include <vector>

#include "vst3/vst.hpp"
#include "vst3_host/com/ptr.hpp"
#include "vst3_host/error.hpp"
#include "vst3_host/runtime/clock.hpp"

namespace vst3_host {

/// Entries of every hosted plug-in's input list: as many as the insert's note gates can
/// produce in one block, so that no gate event (a note-off included) is ever refused or lost.
inline constexpr std::size_t instance_input_events = 1024;

/// One note of a block's note input.
struct NoteInput {
    std::int32_t position = 0; // frame in the block
    float velocity = 0;
    std::int32_t note_id = -1;
    std::int16_t channel = 0;
    std::int16_t pitch = 0;
    std::uint8_t note_off = 0; // nonzero: a note off
};

/// A timed event for a block; its event's sampleOffset is not used.
struct PendingEvent {
    vst3::Event event{};
    std::int64_t position = 0; // frame in the block
};

class EventList final : public vst3::IEventList {
public:
    vst3::tresult queryInterface(const char* interface_id, void** obj) noexcept override;
    vst3::uint32 addRef() noexcept override;
    vst3::uint32 release() noexcept override;
    vst3::int32 getEventCount() noexcept override;
    vst3::tresult getEvent(vst3::int32 index, vst3::Event* e) noexcept override;
    vst3::tresult addEvent(vst3::Event* e) noexcept override;

    [[nodiscard]] std::size_t capacity() const noexcept { return capacity_; }
    void clear() noexcept;
    /// Empties the list, then adds the notes whose clamped position lies in [chunk_start,
    /// chunk_end) in the given order. With a provider clock each note carries its musical
    /// position; otherwise it is marked live. A full list drops further notes.
    [[nodiscard]] std::expected<void, HostError> add_note_events(std::span<const NoteInput> notes,
                                                                 std::int64_t chunk_start,
                                                                 std::int64_t chunk_end,
                                                                 std::int64_t block_length,
                                                                 const ClockSource& clock) noexcept;
    /// Appends one note event unless the list is full.
    void push_note_event(const NoteInput& note, std::int32_t sample_offset, bool position_valid,
                         double position) noexcept;
    /// Adds the chunk's share of `pending` (sorted by position), then sorts the whole list by
    /// sample offset and adding order. Events that do not all fit fail the chunk before any is
    /// added.
    [[nodiscard]] std::expected<void, HostError>
    add_pending_events(std::span<const PendingEvent> pending, std::int64_t chunk_start,
                       std::int64_t chunk_end) noexcept;
    /// What goes into ProcessData: the list when it holds an entry, else null.
    [[nodiscard]] vst3::IEventList* for_process() noexcept;

    /// A copy of the events in list order, for the control side and tests.
    [[nodiscard]] std::vector<vst3::Event> events();

private:
    friend std::expected<ComPtr<EventList>, HostError> new_event_list(std::size_t capacity);
    struct Entry {
        vst3::Event event{};
        std::uint64_t order = 0;
    };
    EventList() = default;
    void append(const vst3::Event& event) noexcept; // the caller holds the lock and has room

    RefCount refs_;
    std::mutex lock_;
    std::size_t capacity_ = 0;
    std::vector<Entry> entries_; // capacity reserved at creation
    std::vector<Entry> scratch_; // for sorting without allocating
};

/// An empty list of `capacity` entries with reference count 1; a failed reservation is
/// "could not reserve {} VST3 note events".
[[nodiscard]] std::expected<ComPtr<EventList>, HostError> new_event_list(std::size_t capacity);

} // namespace vst3_host
