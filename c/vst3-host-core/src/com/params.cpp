/*
 * Carries parameter values into and out of processing, using storage reserved up front. Input goes
 * through ParameterChanges, a pool of queues whose first active_ entries are in use; automation
 * lanes are checked, cut into chunks and written there as an opening value, the points inside the
 * chunk and a closing value. Output goes through OutputParameterChanges, where all queues share
 * one pool of linked nodes. begin_block opens it for writing, end_block closes it and sorts what
 * was recorded, and reset empties it. Each object guards its state with its own mutex.
 */
#include "vst3_host/com/params.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <new>

#include "stable_order.hpp"

namespace vst3_host {
namespace {

// Answers for FUnknown and one further interface. The reference is taken through the object's own
// addRef, which matters for output queues, where that call counts on the owner.
template <class Interface, class Self>
vst3::tresult answer_query(Self* self, const char* interface_id, void** obj) noexcept {
    if (obj == nullptr)
        return vst3::kInvalidArgument;
    *obj = nullptr;
    if (interface_id == nullptr)
        return vst3::kInvalidArgument;
    if (vst3::uid_equals(interface_id, vst3::FUnknown::iid) ||
        vst3::uid_equals(interface_id, Interface::iid)) {
        self->addRef();
        *obj = static_cast<Interface*>(self);
        return vst3::kResultOk;
    }
    return vst3::kNoInterface;
}

void saturating_increment(std::uint64_t& counter) noexcept {
    // Stops at the maximum, so a very long run cannot wrap the count back to zero.
    if (counter != std::numeric_limits<std::uint64_t>::max())
        ++counter;
}

// Offsets within a chunk are 32-bit values, as ProcessData carries them.
std::int32_t chunk_offset(std::uint64_t position, std::uint64_t start) noexcept {
    // The position must not lie before the start, as the subtraction is unsigned. Position 1000 in
    // a chunk starting at 960 gives 40.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(position - start));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// ParameterQueue

vst3::tresult ParameterQueue::queryInterface(const char* interface_id, void** obj) noexcept {
    return answer_query<vst3::IParamValueQueue>(this, interface_id, obj);
}

vst3::uint32 ParameterQueue::addRef() noexcept {
    return refs_.add();
}

vst3::uint32 ParameterQueue::release() noexcept {
    const auto now = refs_.remove();
    if (now == 0)
        delete this;
    return static_cast<vst3::uint32>(now);
}

vst3::ParamID ParameterQueue::getParameterId() noexcept {
    const std::lock_guard guard(lock_);
    return id_;
}

vst3::int32 ParameterQueue::getPointCount() noexcept {
    const std::lock_guard guard(lock_);
    return static_cast<vst3::int32>(points_.size());
}

vst3::tresult ParameterQueue::getPoint(vst3::int32 index, vst3::int32* sample_offset,
                                       vst3::ParamValue* value) noexcept {
    if (sample_offset == nullptr || value == nullptr || index < 0)
        return vst3::kInvalidArgument;
    const std::lock_guard guard(lock_);
    if (static_cast<std::size_t>(index) >= points_.size())
        return vst3::kInvalidArgument;
    *sample_offset = points_[static_cast<std::size_t>(index)].offset;
    *value = points_[static_cast<std::size_t>(index)].value;
    return vst3::kResultOk;
}

vst3::tresult ParameterQueue::addPoint(vst3::int32 sample_offset, vst3::ParamValue value,
                                       vst3::int32* index) noexcept {
    const std::lock_guard guard(lock_);
    // Refuses instead of growing, since a reallocation could throw inside this noexcept method.
    if (points_.size() >= parameter_queue_points)
        return vst3::kOutOfMemory;
    // A negative offset is moved to 0. Points are kept in the order of the calls and are not
    // sorted here.
    points_.push_back({std::max(sample_offset, 0), value}); // within the reserved capacity
    if (index != nullptr)
        *index = static_cast<vst3::int32>(points_.size() - 1);
    return vst3::kResultOk;
}

std::vector<ParameterPoint> ParameterQueue::points() {
    const std::lock_guard guard(lock_);
    return points_;
}

// ---------------------------------------------------------------------------------------------
// ParameterChanges

std::expected<ComPtr<ParameterChanges>, ParameterReserveError>
try_new_parameter_changes(std::size_t capacity) {
    ParameterChanges* changes = nullptr;
    try {
        changes = new ParameterChanges();
        changes->pool_.reserve(capacity);
        for (std::size_t i = 0; i < capacity; ++i) {
            auto* queue = new ParameterQueue();
            // The queue joins the pool before its points are reserved. If that reserve throws, the
            // pool already owns the queue and the destructor releases it.
            changes->pool_.push_back(queue); // cannot throw: reserved
            queue->points_.reserve(parameter_queue_points);
        }
    } catch (...) {
        // The queues made so far go with the object.
        if (changes != nullptr)
            changes->release();
        return std::unexpected(ParameterReserveError{});
    }
    return ComPtr<ParameterChanges>::adopt(changes);
}

ParameterChanges::~ParameterChanges() {
    // Drops only the pool's own reference; a queue that someone else still holds lives on until
    // they release it.
    for (auto* queue : pool_)
        queue->release();
}

vst3::tresult ParameterChanges::queryInterface(const char* interface_id, void** obj) noexcept {
    return answer_query<vst3::IParameterChanges>(this, interface_id, obj);
}

vst3::uint32 ParameterChanges::addRef() noexcept {
    return refs_.add();
}

vst3::uint32 ParameterChanges::release() noexcept {
    const auto now = refs_.remove();
    if (now == 0)
        delete this;
    return static_cast<vst3::uint32>(now);
}

vst3::int32 ParameterChanges::getParameterCount() noexcept {
    const std::lock_guard guard(lock_);
    return static_cast<vst3::int32>(active_);
}

vst3::IParamValueQueue* ParameterChanges::getParameterData(vst3::int32 index) noexcept {
    const std::lock_guard guard(lock_);
    if (index < 0 || static_cast<std::size_t>(index) >= active_)
        return nullptr;
    // Borrowed: no reference is added for the caller.
    return pool_[static_cast<std::size_t>(index)];
}

vst3::IParamValueQueue* ParameterChanges::addParameterData(const vst3::ParamID* id,
                                                           vst3::int32* index) noexcept {
    if (id == nullptr)
        return nullptr;
    const std::lock_guard guard(lock_);
    for (std::size_t i = 0; i < active_; ++i) {
        ParameterQueue* queue = pool_[i];
        // The lock order is the container first, then the queue. Taking them the other way round
        // elsewhere could deadlock.
        const std::lock_guard queue_guard(queue->lock_);
        if (queue->id_ == *id) {
            if (index != nullptr)
                *index = static_cast<vst3::int32>(i);
            // Asking again for an active id returns the same queue with its points intact, so each
            // id added this way has a single queue.
            return queue;
        }
    }
    if (active_ >= pool_.size())
        return nullptr;
    // The first inactive queue may still hold an id and points from earlier use, so both are
    // replaced before active_ grows to include it.
    ParameterQueue* queue = pool_[active_];
    {
        const std::lock_guard queue_guard(queue->lock_);
        queue->id_ = *id;
        queue->points_.clear();
    }
    if (index != nullptr)
        *index = static_cast<vst3::int32>(active_);
    ++active_;
    return queue;
}

std::size_t ParameterChanges::active_count() noexcept {
    const std::lock_guard guard(lock_);
    return active_;
}

void ParameterChanges::clear() noexcept {
    const std::lock_guard guard(lock_);
    for (std::size_t i = 0; i < active_; ++i) {
        const std::lock_guard queue_guard(pool_[i]->lock_);
        // Clearing a vector keeps its capacity, so later fills still need no allocation.
        pool_[i]->points_.clear();
    }
    active_ = 0;
}

// Writes one lane's share of a chunk into the next free queue. active_ grows only at the end, so a
// failed fill leaves a half-written queue that readers never see and the next fill overwrites.
// Existing ids are not searched, so the caller must not pass one that is already active.
bool ParameterChanges::fill_automation_queue(vst3::ParamID id,
                                             const AutomationSegment& segment) noexcept {
    const std::lock_guard guard(lock_);
    if (active_ >= pool_.size())
        return false;
    ParameterQueue* queue = pool_[active_];
    {
        const std::lock_guard queue_guard(queue->lock_);
        auto& points = queue->points_;
        queue->id_ = id;
        points.clear();
        points.push_back({0, segment.opening});
        double last = segment.opening;
        for (const auto& p : segment.inner) {
            if (points.size() >= parameter_queue_points)
                return false; // a 33rd point: the queue stays inactive
            points.push_back({chunk_offset(p.offset, segment.start), p.value});
            last = p.value;
        }
        // The closing point is written only when its bits differ from the last value written, so a
        // flat lane needs just its opening point. Comparing bits also tells 0.0 from -0.0. When
        // the last inner point lies on the final frame, both values are identical and no second
        // point lands on that offset.
        if (std::bit_cast<std::uint64_t>(segment.closing) != std::bit_cast<std::uint64_t>(last)) {
            if (points.size() >= parameter_queue_points)
                return false;
            // The final frame of the chunk, counted from its start: a length of 512 gives offset
            // 511.
            points.push_back({chunk_offset(segment.length - 1, 0), segment.closing});
        }
    }
    ++active_;
    return true;
}

bool ParameterChanges::fill_queue(vst3::ParamID id,
                                  std::span<const ParameterPoint> points) noexcept {
    // Too many points refuse the whole list instead of cutting it. An empty list is accepted and
    // activates a queue without points.
    if (points.size() > parameter_queue_points)
        return false;
    const std::lock_guard guard(lock_);
    if (active_ >= pool_.size())
        return false;
    ParameterQueue* queue = pool_[active_];
    {
        const std::lock_guard queue_guard(queue->lock_);
        queue->id_ = id;
        queue->points_.assign(points.begin(), points.end()); // within the reserved capacity
    }
    ++active_;
    return true;
}

// Adds one value to the parameter's active queue, or starts a queue for it. Setting 0.2 and then
// 0.5 at offset 0 leaves the single point 0.5. Only the last point is compared, so offsets should
// arrive in ascending order. When the queue is full, the newest value replaces the last point, so
// the final value still gets through.
void ParameterChanges::set_parameter_point(vst3::ParamID id, double value, std::int32_t offset,
                                           std::size_t queue_limit) noexcept {
    const std::lock_guard guard(lock_);
    for (std::size_t i = 0; i < active_; ++i) {
        ParameterQueue* queue = pool_[i];
        const std::lock_guard queue_guard(queue->lock_);
        if (queue->id_ != id)
            continue;
        auto& points = queue->points_;
        if (!points.empty() && points.back().offset == offset)
            points.back().value = value;
        else if (points.size() < parameter_queue_points)
            points.push_back({offset, value});
        else
            points.back() = {offset, value};
        return;
    }
    // The limit applies only to starting a queue; an id that is already active takes points
    // whatever the limit.
    if (active_ >= queue_limit || active_ >= pool_.size())
        return; // no room: the edit is dropped
    ParameterQueue* queue = pool_[active_];
    {
        const std::lock_guard queue_guard(queue->lock_);
        queue->id_ = id;
        queue->points_.clear();
        queue->points_.push_back({offset, value});
    }
    ++active_;
}

// Gives null when nothing is active. Otherwise the pointer is borrowed, with no reference added.
vst3::IParameterChanges* ParameterChanges::for_process() noexcept {
    const std::lock_guard guard(lock_);
    return active_ > 0 ? this : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Automation lanes

std::expected<void, HostError> validate_automation_lanes(std::span<const AutomationLane> lanes,
                                                         std::uint64_t frames,
                                                         std::size_t lane_limit) noexcept {
    namespace a = automation_error;
    auto fail = [](AutomationError::Kind kind) {
        return std::unexpected(HostError{AutomationError{kind}});
    };
    if (lanes.size() > lane_limit)
        return fail(a::LaneLimit{lanes.size(), lane_limit});
    for (std::size_t l = 0; l < lanes.size(); ++l) {
        const auto& lane = lanes[l];
        // Ids must rise strictly, which rules out duplicates and lets lanes_contain_parameter use
        // a binary search.
        if (l > 0 && lane.id <= lanes[l - 1].id)
            return fail(a::LaneOrder{lane.id});
        // A point at offset 0 guarantees that every position in the block has a point at or before
        // it to take a value from.
        if (lane.points.empty() || lane.points[0].offset != 0)
            return fail(a::MissingInitialPoint{lane.id});
        for (std::size_t i = 0; i < lane.points.size(); ++i) {
            const auto& p = lane.points[i];
            if (p.offset >= frames)
                return fail(a::PointOutsideBlock{lane.id, p.offset, frames});
            // Strictly rising offsets are what the binary search over points needs, and they keep
            // the divisor in lane_value_at above zero.
            if (i > 0 && p.offset <= lane.points[i - 1].offset)
                return fail(a::RepeatedSample{lane.id, p.offset});
            // Written as a negated range test so that NaN, which fails both comparisons, is
            // refused. A finite value such as 1.2 is reported with the same kind.
            if (!(p.value >= 0.0 && p.value <= 1.0))
                return fail(a::NonFiniteValue{lane.id, p.offset});
        }
    }
    return {};
}

namespace {

// How many of the points lie at or before `position`.
std::size_t points_at_or_before(std::span<const AutomationPoint> points,
                                std::uint64_t position) noexcept {
    // Finds the first point after the position; its index is the count. For offsets 0, 100 and
    // 200, position 99 gives 1 and position 100 gives 2.
    const auto it = std::upper_bound(
        points.begin(), points.end(), position,
        [](std::uint64_t p, const AutomationPoint& point) { return p < point.offset; });
    return static_cast<std::size_t>(it - points.begin());
}

} // namespace

// Interpolates linearly between the point at or before the position and the next one. With 0.0 at
// offset 0 and 1.0 at offset 100, position 25 and a count of 1 give 0.25. The count must come from
// points_at_or_before for the same position.
double lane_value_at(std::span<const AutomationPoint> points, std::uint64_t position,
                     std::size_t at_or_before) noexcept {
    if (points.empty())
        return 0.0;
    const std::size_t k = std::clamp<std::size_t>(at_or_before, 1, points.size());
    const AutomationPoint& p = points[k - 1];
    // Exactly on a point the stored value is returned without arithmetic, which the bit comparison
    // in fill_automation_queue relies on. Past the last point its value is held, and there is no
    // next point to read.
    if (position == p.offset || k == points.size())
        return p.value;
    const AutomationPoint& n = points[k];
    return p.value + (n.value - p.value) * static_cast<double>(position - p.offset) /
                         static_cast<double>(n.offset - p.offset);
}

// Shortens a chunk until each lane fits in one queue of 32 points. It never returns more than the
// given end, and the caller carries on from the returned position with the next chunk.
std::uint64_t limit_chunk_for_lanes(std::span<const AutomationLane> lanes, std::uint64_t start,
                                    std::uint64_t end) noexcept {
    for (const auto& lane : lanes) {
        const std::size_t k = points_at_or_before(lane.points, start);
        // Index k is the first point after the start, so k through k + 30 are 31 inner points, or
        // 32 with the opening value. Ending one frame past the last of them puts it on the final
        // frame, where no separate closing point is needed. A chunk ending sooner has at most 30
        // inner points, which leaves room for both opening and closing.
        if (lane.points.size() > k + 30)
            end = std::min(end, lane.points[k + 30].offset + 1);
    }
    return end;
}

// Fills one queue per lane for the frames from start up to, but not including, end. If a lane
// fails, the queues already filled for earlier lanes stay active.
std::expected<void, HostError> write_lane_points(std::span<const AutomationLane> lanes,
                                                 ParameterChanges& changes, std::uint64_t start,
                                                 std::uint64_t end) noexcept {
    if (end <= start)
        return {};
    const std::uint64_t last = end - 1;
    for (const auto& lane : lanes) {
        const std::size_t first_k = points_at_or_before(lane.points, start);
        const std::size_t last_k = points_at_or_before(lane.points, last);
        AutomationSegment segment;
        segment.start = start;
        segment.length = end - start;
        segment.opening = lane_value_at(lane.points, start, first_k);
        // Takes the points after the start up to and including the last frame; one exactly at the
        // start is already the opening value. With points at 0, 100 and 300, the range 100 to 301
        // has only 300 as an inner point.
        segment.inner = lane.points.subspan(first_k, last_k - first_k);
        segment.closing = lane_value_at(lane.points, last, last_k);
        if (!changes.fill_automation_queue(lane.id, segment))
            return std::unexpected(
                HostError{AutomationError{automation_error::QueueUnavailable{}}});
    }
    return {};
}

bool lanes_contain_parameter(std::span<const AutomationLane> lanes, vst3::ParamID id) noexcept {
    // Valid only for lanes sorted by id, as validate_automation_lanes requires.
    const auto it = std::lower_bound(
        lanes.begin(), lanes.end(), id,
        [](const AutomationLane& lane, vst3::ParamID wanted) { return lane.id < wanted; });
    return it != lanes.end() && it->id == id;
}

// ---------------------------------------------------------------------------------------------
// Output parameter changes

std::expected<ComPtr<OutputParameterChanges>, HostError>
create_output_parameter_changes(std::size_t queues, std::size_t points) {
    OutputParameterChanges* changes = nullptr;
    try {
        changes = new OutputParameterChanges();
        // The node pool is only reserved, so its size counts the points recorded, while the
        // scratch space for sorting is given real elements.
        changes->nodes_.reserve(points);
        changes->scratch_.resize(points);
        changes->records_.reserve(queues);
        changes->queues_.reserve(queues);
        // Each queue keeps its index for life and uses it to find its record in the owner.
        for (std::size_t i = 0; i < queues; ++i)
            changes->queues_.push_back(new OutputParameterQueue(*changes, i));
    } catch (...) {
        if (changes != nullptr)
            changes->release();
        return std::unexpected(HostError{host_error::OutputCaptureReserveFailed{}});
    }
    return ComPtr<OutputParameterChanges>::adopt(changes);
}

OutputParameterChanges::~OutputParameterChanges() {
    // Deleted directly because these queues have no count of their own; their addRef and release
    // act on the owner.
    for (auto* queue : queues_)
        delete queue;
}

vst3::tresult OutputParameterChanges::queryInterface(const char* interface_id,
                                                     void** obj) noexcept {
    return answer_query<vst3::IParameterChanges>(this, interface_id, obj);
}

vst3::uint32 OutputParameterChanges::addRef() noexcept {
    return refs_.add();
}

vst3::uint32 OutputParameterChanges::release() noexcept {
    const auto now = refs_.remove();
    if (now == 0)
        delete this;
    return static_cast<vst3::uint32>(now);
}

vst3::int32 OutputParameterChanges::getParameterCount() noexcept {
    const std::lock_guard guard(lock_);
    return static_cast<vst3::int32>(in_use_);
}

vst3::IParamValueQueue* OutputParameterChanges::getParameterData(vst3::int32 index) noexcept {
    const std::lock_guard guard(lock_);
    if (index < 0 || static_cast<std::size_t>(index) >= in_use_)
        return nullptr;
    return queues_[static_cast<std::size_t>(index)];
}

vst3::IParamValueQueue* OutputParameterChanges::addParameterData(const vst3::ParamID* id,
                                                                 vst3::int32* index) noexcept {
    const std::lock_guard guard(lock_);
    // A call outside an open block is counted together with the invalid arguments.
    if (id == nullptr || !open_) {
        saturating_increment(refusals_.invalid_arguments);
        return nullptr;
    }
    for (std::size_t i = 0; i < in_use_; ++i) {
        if (records_[i].id == *id) {
            if (index != nullptr)
                *index = static_cast<vst3::int32>(i);
            return queues_[i];
        }
    }
    if (in_use_ >= queues_.size()) {
        saturating_increment(refusals_.no_free_queue);
        return nullptr;
    }
    QueueRecord record;
    record.id = *id;
    // begin_block sets in_use_ back to 0 but leaves the old records in place, so a later block
    // overwrites them before any new record has to be appended.
    if (records_.size() <= in_use_)
        records_.push_back(record); // within the reserved capacity
    else
        records_[in_use_] = record;
    if (index != nullptr)
        *index = static_cast<vst3::int32>(in_use_);
    return queues_[in_use_++];
}

vst3::ParamID OutputParameterChanges::queue_id(std::size_t queue) noexcept {
    const std::lock_guard guard(lock_);
    // A queue kept from a finished block falls outside in_use_ and reports id 0 and no points,
    // instead of stale data.
    return queue < in_use_ ? records_[queue].id : 0;
}

vst3::int32 OutputParameterChanges::queue_count(std::size_t queue) noexcept {
    const std::lock_guard guard(lock_);
    return queue < in_use_ ? static_cast<vst3::int32>(records_[queue].count) : 0;
}

vst3::tresult OutputParameterChanges::queue_point(std::size_t queue, vst3::int32 index,
                                                  vst3::int32* offset,
                                                  vst3::ParamValue* value) noexcept {
    if (offset == nullptr || value == nullptr || index < 0)
        return vst3::kInvalidArgument;
    const std::lock_guard guard(lock_);
    if (!open_ || queue >= in_use_ || static_cast<std::uint32_t>(index) >= records_[queue].count)
        return vst3::kInvalidArgument;
    // Points are linked by index in order of position, so reaching one means walking from the
    // first; the cost grows with the index.
    std::size_t node = records_[queue].first;
    for (vst3::int32 i = 0; i < index; ++i)
        node = nodes_[node].next;
    *offset = chunk_offset(nodes_[node].point.position, start_);
    *value = nodes_[node].point.value;
    return vst3::kResultOk;
}

vst3::tresult OutputParameterChanges::queue_add(std::size_t queue, vst3::int32 offset,
                                                vst3::ParamValue value,
                                                vst3::int32* index) noexcept {
    const std::lock_guard guard(lock_);
    // The offset must lie inside the block, and the negated range test also refuses NaN. Unlike
    // ParameterQueue::addPoint, nothing is adjusted to fit.
    if (queue >= in_use_ || !open_ || offset < 0 || offset >= length_ ||
        !(value >= 0.0 && value <= 1.0)) {
        saturating_increment(refusals_.invalid_arguments);
        return vst3::kInvalidArgument;
    }
    QueueRecord& record = records_[queue];
    // Stored as an absolute position, so points from different blocks can be sorted together:
    // offset 40 in a block starting at 960 becomes 1000.
    const std::uint64_t position = start_ + static_cast<std::uint64_t>(offset);
    auto answer = [index](std::uint32_t i) {
        if (index != nullptr)
            *index = static_cast<vst3::int32>(i);
        return vst3::kResultOk;
    };
    // A second value at the latest position overwrites the first and uses no node, so the count
    // and the index stay the same.
    if (record.last != none && nodes_[record.last].point.position == position) {
        nodes_[record.last].point.value = value;
        return answer(record.count - 1);
    }
    // Where the new point goes: after `previous` (none: at the front), as the `at`-th point.
    std::size_t previous = none;
    std::uint32_t at = record.count;
    if (record.last != none && position < nodes_[record.last].point.position) {
        std::size_t node = record.first;
        // The previous node trails one step behind, and the break skips the step, leaving it just
        // before the insertion place. Adding 20 between 10 and 30 stops at 30 with index 1 and the
        // node for 10 as the previous one.
        for (std::uint32_t i = 0; node != none; ++i, previous = node, node = nodes_[node].next) {
            if (nodes_[node].point.position == position) {
                nodes_[node].point.value = value;
                return answer(i);
            }
            if (nodes_[node].point.position > position) {
                at = i;
                break;
            }
        }
    } else {
        // Appends after the current last point. For an empty queue this is none, which makes the
        // new point the first.
        previous = record.last;
    }
    // The reserved capacity is the limit, shared by all queues and by all blocks until reset. The
    // test comes after the overwrite paths, so an existing point can still be changed when the
    // pool is full.
    if (nodes_.size() >= nodes_.capacity()) {
        saturating_increment(refusals_.pool_full);
        return vst3::kOutOfMemory;
    }
    // Nodes are only appended until reset, so the slot number stored with the point also records
    // its order of arrival.
    const std::size_t slot = nodes_.size();
    const std::size_t next = previous == none ? record.first : nodes_[previous].next;
    nodes_.push_back({next, {position, value, record.id, slot}}); // within the reserved capacity
    if (previous == none)
        record.first = slot;
    else
        nodes_[previous].next = slot;
    // No successor means the new node is now the end of the list.
    if (next == none)
        record.last = slot;
    ++record.count;
    return answer(at);
}

// Starts a block without discarding nodes, so points from earlier blocks keep their place in the
// pool until reset. The queues start again from none in use.
bool OutputParameterChanges::begin_block(std::uint64_t start, std::int32_t length) noexcept {
    const std::lock_guard guard(lock_);
    open_ = true;
    start_ = start;
    length_ = length;
    in_use_ = 0;
    return true;
}

bool OutputParameterChanges::end_block() noexcept {
    const std::lock_guard guard(lock_);
    open_ = false;
    in_use_ = 0;
    // Sorting moves the nodes and leaves their links pointing at the wrong slots, which is why the
    // block is closed and its queues dropped first. Being stable, the sort keeps points at the
    // same position in their existing order.
    detail::stable_sort_with(
        std::span<Node>(nodes_), std::span<Node>(scratch_),
        [](const Node& a, const Node& b) { return a.point.position < b.point.position; });
    return true;
}

void OutputParameterChanges::reset() noexcept {
    const std::lock_guard guard(lock_);
    open_ = false;
    in_use_ = 0;
    // Keeps the reserved capacity, so the pool can take as many points as before.
    nodes_.clear();
    refusals_ = {};
}

// Returns a copy of the points of every block since the last reset. After end_block they are in
// order of position; points of a block still open follow in order of arrival.
std::vector<OutputParameterPoint> OutputParameterChanges::recorded_points() {
    const std::lock_guard guard(lock_);
    std::vector<OutputParameterPoint> out;
    out.reserve(nodes_.size());
    for (const auto& node : nodes_)
        out.push_back(node.point);
    return out;
}

OutputParameterChanges::Refusals OutputParameterChanges::refusals() {
    const std::lock_guard guard(lock_);
    return refusals_;
}

// The output queues answer through their owner, which holds all of their state.

vst3::tresult OutputParameterQueue::queryInterface(const char* interface_id, void** obj) noexcept {
    return answer_query<vst3::IParamValueQueue>(this, interface_id, obj);
}
vst3::uint32 OutputParameterQueue::addRef() noexcept {
    // Holding a queue keeps the whole owner alive, so the reference to the owner stays valid for
    // as long as the queue is held.
    return owner_.addRef();
}
vst3::uint32 OutputParameterQueue::release() noexcept {
    return owner_.release();
}
vst3::ParamID OutputParameterQueue::getParameterId() noexcept {
    return owner_.queue_id(index_);
}
vst3::int32 OutputParameterQueue::getPointCount() noexcept {
    return owner_.queue_count(index_);
}
vst3::tresult OutputParameterQueue::getPoint(vst3::int32 index, vst3::int32* sample_offset,
                                             vst3::ParamValue* value) noexcept {
    return owner_.queue_point(index_, index, sample_offset, value);
}
vst3::tresult OutputParameterQueue::addPoint(vst3::int32 sample_offset, vst3::ParamValue value,
                                             vst3::int32* index) noexcept {
    return owner_.queue_add(index_, sample_offset, value, index);
}

} // namespace vst3_host
