#pragma once
// The event list a hosted plug-in writes its output events into during process. Each event is
// checked, whatever it points to (system-exclusive bytes, texts) is copied into storage of the
// list's own, and it is stamped with its frame within the host block; closing the block puts
// the block's events in time order. All storage is reserved when the list is made.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "vst3/vst.hpp"
#include "vst3_host/com/ptr.hpp"
#include "vst3_host/error.hpp"
#include "vst3_host/runtime/topology.hpp"

namespace vst3_host {

struct OutputEventRecord {
    vst3::Event event{};        // data and text pointers redirected into the list's storage
    std::uint64_t position = 0; // frame within the host block
    std::uint64_t append = 0;   // records held before this one
};

/// Where an output event's bytes and texts are copied to; both keep their reserved capacity.
struct OutputEventStorage {
    std::vector<std::uint8_t>& data;
    std::vector<vst3::TChar>& text;
};

/// Checks one output event against its bus and copies what it points to; the code for the
/// plug-in (kResultOk when the event, with its pointer redirected, is to be kept). Nothing is
/// copied unless every check passes.
[[nodiscard]] vst3::tresult validate_output_event(OutputEventStorage storage, vst3::Event& event,
                                                  std::int32_t channels) noexcept;

class OutputEventList final : public vst3::IEventList {
public:
    vst3::tresult queryInterface(const char* interface_id, void** obj) noexcept override;
    vst3::uint32 addRef() noexcept override;
    vst3::uint32 release() noexcept override;
    vst3::int32 getEventCount() noexcept override;
    vst3::tresult getEvent(vst3::int32 index, vst3::Event* e) noexcept override;
    vst3::tresult addEvent(vst3::Event* e) noexcept override;

    /// Replaces the buses the plug-in may write to.
    [[nodiscard]] std::expected<void, HostError>
    set_output_event_buses(std::span<const EventBusInfo> buses);
    /// Opens (or keeps open) the block for the process call of the chunk starting at
    /// `start` with `frames` frames; the plug-in sees only this call's events.
    [[nodiscard]] bool begin_output_block(std::uint64_t start, std::int32_t frames) noexcept;
    /// Closes the block and sorts its events by position, then adding order.
    [[nodiscard]] bool finish_output_block() noexcept;
    /// Closed and empty; the buses and capacities stay.
    void reset_output_events() noexcept;

    /// A copy of the records, for readers on the control side and tests.
    [[nodiscard]] std::vector<OutputEventRecord> records();
    struct Refusals {
        std::uint64_t invalid_arguments = 0;
        std::uint64_t unsupported = 0;
        std::uint64_t full = 0;
    };
    [[nodiscard]] Refusals refusals();

private:
    friend std::expected<ComPtr<OutputEventList>, HostError>
    create_output_event_list(std::size_t events, std::size_t data_bytes, std::size_t text_units);
    OutputEventList() = default;

    RefCount refs_;
    std::mutex lock_;
    bool open_ = false;
    std::uint64_t start_ = 0;
    std::int32_t length_ = 0;
    std::size_t block_first_ = 0;
    std::size_t capacity_ = 0;
    std::vector<OutputEventRecord> records_;
    std::vector<OutputEventRecord> scratch_;
    std::vector<std::uint8_t> data_;
    std::vector<vst3::TChar> text_;
    std::vector<std::pair<std::uint32_t, std::int32_t>> buses_; // (bus index, channels), sorted
    Refusals refusals_;
};

/// A closed, empty list without buses; "could not reserve VST3 output capture storage" when
/// the storage cannot be reserved.
[[nodiscard]] std::expected<ComPtr<OutputEventList>, HostError>
create_output_event_list(std::size_t events, std::size_t data_bytes, std::size_t text_units);

} // namespace vst3_host
