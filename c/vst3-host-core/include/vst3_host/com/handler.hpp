#pragma once
// The component handler through which a hosted plug-in's edit controller reports parameter
// edits (queued for the audio thread) and restart requests (counted).

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "vst3/vst.hpp"
#include "vst3_host/com/ptr.hpp"

namespace vst3_host {

struct PendingEdit {
    double value = 0;            // normalized, 0..=1
    std::uint32_t parameter = 0; // VST3 parameter id
    std::int32_t offset = 0;     // sample offset, always 0
    friend bool operator==(const PendingEdit&, const PendingEdit&) = default;
};

/// A destination list prepared by the audio thread: draining never grows it.
struct PendingEditBuffer {
    std::vector<PendingEdit> edits; // capacity reserved up front
    std::size_t capacity = 0;
};

class ComponentHandler final : public vst3::IComponentHandler {
public:
    static constexpr std::size_t max_pending_edits = 4096;

    /// A new handler with reference count 1; null when memory runs out.
    static ComponentHandler* create() noexcept;

    vst3::tresult queryInterface(const char* interface_id, void** obj) noexcept override;
    vst3::uint32 addRef() noexcept override;
    vst3::uint32 release() noexcept override;
    vst3::tresult beginEdit(vst3::ParamID id) noexcept override;
    vst3::tresult performEdit(vst3::ParamID id, vst3::ParamValue value) noexcept override;
    vst3::tresult endEdit(vst3::ParamID id) noexcept override;
    vst3::tresult restartComponent(vst3::int32 flags) noexcept override;

    /// Moves queued edits, oldest first, into the free room of `destination` without waiting:
    /// a busy lock leaves everything queued for a later block. Never allocates.
    void drain_pending_edits(PendingEditBuffer& destination) noexcept;

    [[nodiscard]] std::uint32_t restart_flags() const noexcept { return restart_flags_.load(); }
    /// Clears the given bits of the accumulated restart flags; the counters stay.
    void clear_restart_flags(std::uint32_t flags) noexcept { restart_flags_.fetch_and(~flags); }
    [[nodiscard]] std::uint32_t parameter_values_changes() const noexcept {
        return param_values_changed_.load();
    }
    [[nodiscard]] std::uint32_t io_changes() const noexcept { return io_changed_.load(); }
    /// The MIDI mapping's layout generation.
    [[nodiscard]] std::uint32_t midi_assignment_changes() const noexcept {
        return midi_assignment_changed_.load();
    }
    /// Moves the MIDI mapping's layout generation on, as a mapping change would.
    void invalidate_midi_mapping() noexcept { midi_assignment_changed_.fetch_add(1); }
    [[nodiscard]] std::size_t queued_edits() noexcept;

private:
    ComponentHandler();

    RefCount refs_;
    std::mutex lock_;
    std::vector<PendingEdit> pending_;
    std::atomic<std::uint32_t> restart_flags_{0};
    std::atomic<std::uint32_t> param_values_changed_{0};
    std::atomic<std::uint32_t> io_changed_{0};
    std::atomic<std::uint32_t> midi_assignment_changed_{0};
};

[[nodiscard]] ComPtr<ComponentHandler> new_component_handler();

} // namespace vst3_host
