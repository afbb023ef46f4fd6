#pragma once
// The parameter changes a hosted plug-in reads in process (input) and writes back (output),
// and the automation lanes that feed the input side. All storage is reserved when an object is
// made; the audio thread fills, clears and reads without allocating and only takes the objects'
// own short locks.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "vst3/vst.hpp"
#include "vst3_host/com/ptr.hpp"
#include "vst3_host/error.hpp"

namespace vst3_host {

/// Points one input queue holds.
inline constexpr std::size_t parameter_queue_points = 32;
/// Input queues of a hosted plug-in when it is made.
inline constexpr std::size_t instance_parameter_queues = 256;
/// Automation lanes one block may carry.
inline constexpr std::size_t automation_lane_limit = 128;

struct ParameterPoint {
    std::int32_t offset = 0; // from the chunk's first sample
    double value = 0;        // normalized; not range-checked here
    friend bool operator==(const ParameterPoint&, const ParameterPoint&) = default;
};

/// The host-side failure of making a set of queues.
struct ParameterReserveError {
    [[nodiscard]] std::string message() const { return "reserve host parameter queues"; }
};

class ParameterChanges;

class ParameterQueue final : public vst3::IParamValueQueue {
public:
    vst3::tresult queryInterface(const char* interface_id, void** obj) noexcept override;
    vst3::uint32 addRef() noexcept override;
    vst3::uint32 release() noexcept override;
    vst3::ParamID getParameterId() noexcept override;
    vst3::int32 getPointCount() noexcept override;
    vst3::tresult getPoint(vst3::int32 index, vst3::int32* sample_offset,
                           vst3::ParamValue* value) noexcept override;
    vst3::tresult addPoint(vst3::int32 sample_offset, vst3::ParamValue value,
                           vst3::int32* index) noexcept override;

    /// A copy of the points, for the control side and tests.
    [[nodiscard]] std::vector<ParameterPoint> points();

private:
    friend class ParameterChanges;
    friend std::expected<ComPtr<ParameterChanges>, ParameterReserveError>
    try_new_parameter_changes(std::size_t capacity);
    ParameterQueue() = default;

    RefCount refs_;
    std::mutex lock_;
    std::vector<ParameterPoint> points_; // capacity exactly parameter_queue_points
    vst3::ParamID id_ = 0;
};

/// One automation lane within one chunk, the chunk starting at absolute position `start`.
struct AutomationPoint {
    std::uint64_t offset = 0; // within the block
    double value = 0;
    friend bool operator==(const AutomationPoint&, const AutomationPoint&) = default;
};

struct AutomationSegment {
    std::uint64_t start = 0;                // the chunk's first sample within the block
    std::uint64_t length = 0;               // the chunk's frames (at least 1)
    double opening = 0;                     // the lane's value at the chunk start
    std::span<const AutomationPoint> inner; // points after the first sample, up to the last
    double closing = 0;                     // the lane's value at the chunk's last sample
};

class ParameterChanges final : public vst3::IParameterChanges {
public:
    vst3::tresult queryInterface(const char* interface_id, void** obj) noexcept override;
    vst3::uint32 addRef() noexcept override;
    vst3::uint32 release() noexcept override;
    vst3::int32 getParameterCount() noexcept override;
    vst3::IParamValueQueue* getParameterData(vst3::int32 index) noexcept override;
    vst3::IParamValueQueue* addParameterData(const vst3::ParamID* id,
                                             vst3::int32* index) noexcept override;

    [[nodiscard]] std::size_t capacity() const noexcept { return pool_.size(); }
    [[nodiscard]] std::size_t active_count() noexcept;

    /// Starts a new chunk: every active queue is emptied and none is active.
    void clear() noexcept;
    /// Takes the next queue for one lane's chunk; false when no queue is free or the segment
    /// needs more points than a queue holds (the queue then stays inactive).
    [[nodiscard]] bool fill_automation_queue(vst3::ParamID id,
                                             const AutomationSegment& segment) noexcept;
    /// Takes the next queue for `points` as given; false when no queue is free or there are
    /// more points than a queue holds (the queue then stays inactive).
    [[nodiscard]] bool fill_queue(vst3::ParamID id,
                                  std::span<const ParameterPoint> points) noexcept;
    /// One edit from the plug-in's controller: an active queue of the parameter takes it
    /// (same offset replaces, a full queue overwrites its last point); otherwise a new queue
    /// when fewer than `queue_limit` are active; otherwise the edit is dropped.
    void set_parameter_point(vst3::ParamID id, double value, std::int32_t offset,
                             std::size_t queue_limit) noexcept;
    /// What goes into ProcessData: this object when a queue is active, else null.
    [[nodiscard]] vst3::IParameterChanges* for_process() noexcept;

private:
    friend std::expected<ComPtr<ParameterChanges>, ParameterReserveError>
    try_new_parameter_changes(std::size_t capacity);
    ParameterChanges() = default;
    ~ParameterChanges();

    RefCount refs_;
    std::mutex lock_;
    std::vector<ParameterQueue*> pool_; // one reference each
    std::size_t active_ = 0;
};

/// Every queue reserved up front; a failed reservation is an error value.
[[nodiscard]] std::expected<ComPtr<ParameterChanges>, ParameterReserveError>
try_new_parameter_changes(std::size_t capacity);

// Automation lanes handed in with a block, sorted by strictly increasing parameter id.
struct AutomationLane {
    vst3::ParamID id = 0;
    std::span<const AutomationPoint> points;
};

[[nodiscard]] std::expected<void, HostError>
validate_automation_lanes(std::span<const AutomationLane> lanes, std::uint64_t frames,
                          std::size_t lane_limit = automation_lane_limit) noexcept;
/// The end of a chunk starting at `start` such that no lane has more than 31 points after it.
[[nodiscard]] std::uint64_t limit_chunk_for_lanes(std::span<const AutomationLane> lanes,
                                                  std::uint64_t start, std::uint64_t end) noexcept;
/// One queue per lane for the chunk [start, end), lanes in order.
[[nodiscard]] std::expected<void, HostError>
write_lane_points(std::span<const AutomationLane> lanes, ParameterChanges& changes,
                  std::uint64_t start, std::uint64_t end) noexcept;
/// The lane's value at `position`, given how many of its points lie at or before it (>= 1).
[[nodiscard]] double lane_value_at(std::span<const AutomationPoint> points, std::uint64_t position,
                                   std::size_t at_or_before) noexcept;
[[nodiscard]] bool lanes_contain_parameter(std::span<const AutomationLane> lanes,
                                           vst3::ParamID id) noexcept;

// ---------------------------------------------------------------------------------------------
// Output: the parameter changes a plug-in reports from process, collected over one block.

struct OutputParameterPoint {
    std::uint64_t position = 0; // frame within the host block
    double value = 0;
    vst3::ParamID id = 0;
    std::size_t order = 0; // the pool slot it was added in
    friend bool operator==(const OutputParameterPoint&, const OutputParameterPoint&) = default;
};

class OutputParameterChanges;

class OutputParameterQueue final : public vst3::IParamValueQueue {
public:
    vst3::tresult queryInterface(const char* interface_id, void** obj) noexcept override;
    vst3::uint32 addRef() noexcept override;
    vst3::uint32 release() noexcept override;
    vst3::ParamID getParameterId() noexcept override;
    vst3::int32 getPointCount() noexcept override;
    vst3::tresult getPoint(vst3::int32 index, vst3::int32* sample_offset,
                           vst3::ParamValue* value) noexcept override;
    vst3::tresult addPoint(vst3::int32 sample_offset, vst3::ParamValue value,
                           vst3::int32* index) noexcept override;

private:
    friend class OutputParameterChanges;
    friend std::expected<ComPtr<OutputParameterChanges>, HostError>
    create_output_parameter_changes(std::size_t queues, std::size_t points);
    OutputParameterQueue(OutputParameterChanges& owner, std::size_t index) noexcept
        : owner_(owner), index_(index) {}

    // The queue lives as long as its owner: its references are the owner's.
    OutputParameterChanges& owner_;
    std::size_t index_;
};

class OutputParameterChanges final : public vst3::IParameterChanges {
public:
    vst3::tresult queryInterface(const char* interface_id, void** obj) noexcept override;
    vst3::uint32 addRef() noexcept override;
    vst3::uint32 release() noexcept override;
    vst3::int32 getParameterCount() noexcept override;
    vst3::IParamValueQueue* getParameterData(vst3::int32 index) noexcept override;
    vst3::IParamValueQueue* addParameterData(const vst3::ParamID* id,
                                             vst3::int32* index) noexcept override;

    /// Opens the chunk [start, start + length) of the block: no queue is in use, the points
    /// of earlier chunks stay.
    [[nodiscard]] bool begin_block(std::uint64_t start, std::int32_t length) noexcept;
    /// Closes the block and puts its points in time order (equal positions in adding order).
    [[nodiscard]] bool end_block() noexcept;
    /// Empties the points and the refusal counters; closed.
    void reset() noexcept;

    /// The block's points: in time order after end_block. For the control side and tests.
    [[nodiscard]] std::vector<OutputParameterPoint> recorded_points();
    struct Refusals {
        std::uint64_t invalid_arguments = 0;
        std::uint64_t no_free_queue = 0;
        std::uint64_t pool_full = 0;
    };
    [[nodiscard]] Refusals refusals();

private:
    friend class OutputParameterQueue;
    friend std::expected<ComPtr<OutputParameterChanges>, HostError>
    create_output_parameter_changes(std::size_t queues, std::size_t points);
    OutputParameterChanges() = default;
    ~OutputParameterChanges();

    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    struct Node {
        std::size_t next = none;
        OutputParameterPoint point;
    };
    struct QueueRecord {
        std::size_t first = none;
        std::size_t last = none;
        vst3::ParamID id = 0;
        std::uint32_t count = 0;
    };

    vst3::ParamID queue_id(std::size_t queue) noexcept;
    vst3::int32 queue_count(std::size_t queue) noexcept;
    vst3::tresult queue_point(std::size_t queue, vst3::int32 index, vst3::int32* offset,
                              vst3::ParamValue* value) noexcept;
    vst3::tresult queue_add(std::size_t queue, vst3::int32 offset, vst3::ParamValue value,
                            vst3::int32* index) noexcept;

    RefCount refs_;
    std::mutex lock_;
    bool open_ = false;
    std::uint64_t start_ = 0;
    std::int32_t length_ = 0;
    std::vector<Node> nodes_;   // capacity fixed at creation
    std::vector<Node> scratch_; // for sorting without allocating
    std::vector<QueueRecord> records_;
    std::vector<OutputParameterQueue*> queues_;
    std::size_t in_use_ = 0;
    Refusals refusals_;
};

/// `queues` queue records and objects and a pool of `points` points, all reserved at once;
/// both counts are nonzero. A failed reservation is "could not reserve VST3 output capture
/// storage".
[[nodiscard]] std::expected<ComPtr<OutputParameterChanges>, HostError>
create_output_parameter_changes(std::size_t queues, std::size_t points);

} // namespace vst3_host
