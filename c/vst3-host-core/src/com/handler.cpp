/*
 * Receives parameter edits and restart requests through IComponentHandler and holds them until
 * other code collects them. performEdit appends to a list under a mutex, and drain_pending_edits
 * moves the oldest entries into a buffer the caller owns. restartComponent queues nothing: it
 * gathers flag bits and advances counters, so a reader can notice a change by comparing a counter
 * with the value it last saw.
 */
#include "vst3_host/com/handler.hpp"

#include <algorithm>
#include <cmath>
#include <new>

namespace vst3_host {

ComponentHandler::ComponentHandler() {
    pending_.reserve(64);
}

ComponentHandler* ComponentHandler::create() noexcept {
    try {
        return new ComponentHandler();
    } catch (...) {
        return nullptr;
    }
}

ComPtr<ComponentHandler> new_component_handler() {
    return ComPtr<ComponentHandler>::adopt(ComponentHandler::create());
}

vst3::tresult ComponentHandler::queryInterface(const char* interface_id, void** obj) noexcept {
    if (obj == nullptr)
        return vst3::kInvalidArgument;
    *obj = nullptr;
    if (interface_id == nullptr)
        return vst3::kInvalidArgument;
    if (vst3::uid_equals(interface_id, vst3::FUnknown::iid) ||
        vst3::uid_equals(interface_id, vst3::IComponentHandler::iid)) {
        refs_.add();
        *obj = static_cast<vst3::IComponentHandler*>(this);
        return vst3::kResultOk;
    }
    return vst3::kNoInterface;
}

vst3::uint32 ComponentHandler::addRef() noexcept {
    return refs_.add();
}

vst3::uint32 ComponentHandler::release() noexcept {
    const auto now = refs_.remove();
    if (now == 0)
        delete this;
    return static_cast<vst3::uint32>(now);
}

vst3::tresult ComponentHandler::beginEdit(vst3::ParamID) noexcept {
    return vst3::kResultOk;
}
vst3::tresult ComponentHandler::endEdit(vst3::ParamID) noexcept {
    return vst3::kResultOk;
}

vst3::tresult ComponentHandler::performEdit(vst3::ParamID id, vst3::ParamValue value) noexcept {
    // std::clamp cannot repair NaN, because every comparison with it is false, so non-finite
    // values are refused first. A finite 1.3 is accepted and stored as 1.0.
    if (!std::isfinite(value))
        return vst3::kInvalidArgument;
    {
        const std::lock_guard guard(lock_);
        if (pending_.size() < max_pending_edits) {
            try {
                pending_.push_back({std::clamp(value, 0.0, 1.0), id, 0});
            } catch (...) {
                // Out of memory: the edit is dropped like one past the bound.
            }
        }
    }
    // Advances even when the edit was dropped, so a reader still learns that values changed.
    param_values_changed_.fetch_add(1);
    return vst3::kResultOk;
}

vst3::tresult ComponentHandler::restartComponent(vst3::int32 flags) noexcept {
    const auto bits = static_cast<std::uint32_t>(flags);
    restart_flags_.fetch_or(bits);
    if ((flags & vst3::kParamValuesChanged) != 0)
        param_values_changed_.fetch_add(1);
    if ((flags & (vst3::kReloadComponent | vst3::kIoChanged)) != 0)
        io_changed_.fetch_add(1);
    // One kReloadComponent or kIoChanged request advances both this counter and io_changed_.
    if ((flags & (vst3::kReloadComponent | vst3::kIoChanged | vst3::kMidiCCAssignmentChanged)) != 0)
        midi_assignment_changed_.fetch_add(1);
    return vst3::kResultOk;
}

void ComponentHandler::drain_pending_edits(PendingEditBuffer& destination) noexcept {
    // Staying within the vector's real capacity keeps the insert below from reallocating. With a
    // limit of 8 and 5 edits already held, at most 3 move over and the rest stay queued in order.
    const std::size_t limit = std::min(destination.capacity, destination.edits.capacity());
    if (destination.edits.size() >= limit)
        return;
    const std::size_t room = limit - destination.edits.size();
    // Gives up instead of waiting for a thread inside performEdit; the edits stay pending for a
    // later call.
    std::unique_lock guard(lock_, std::try_to_lock);
    if (!guard.owns_lock())
        return;
    const std::size_t n = std::min(room, pending_.size());
    destination.edits.insert(destination.edits.end(), pending_.begin(),
                             pending_.begin() + static_cast<std::ptrdiff_t>(n));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
}

std::size_t ComponentHandler::queued_edits() noexcept {
    const std::lock_guard guard(lock_);
    return pending_.size();
}

} // namespace vst3_host
