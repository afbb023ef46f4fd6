#pragma once
// One complete setting of the bass amp rack: every module's control values and on/off flag,
// the order modules are chained in, and the master section. A plain value of fixed size with
// no heap storage, copied freely between the program layer and the prepared chain.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "fx/outputdynamics/guard_settings.hpp"
#include "rack/bass/rack.hpp"

namespace rack {

struct ModuleState {
    ModuleValues values{}; // by control position; past the module's count: 0, never read
    bool enabled = false;
    friend bool operator==(const ModuleState&, const ModuleState&) = default;
};

/// The processing order. Only the first min(length, 16) keys count; a module absent from it is
/// never processed, whatever its flag says.
struct RackChain {
    std::array<ModuleKey, module_count> keys{};
    std::uint8_t length = 0;

    /// The keys that count.
    [[nodiscard]] std::span<const ModuleKey> active() const noexcept {
        return std::span(keys).first(std::min<std::size_t>(length, module_count));
    }
    friend bool operator==(const RackChain& a, const RackChain& b) noexcept {
        return std::ranges::equal(a.active(), b.active());
    }
};

struct RackMaster {
    float level_db = 0.0f; // dB after the last module, -24 .. 12
    bool limiter = true;   // the output peak guard's on/off switch
    fx::PeakGuardSettings guard{};
    friend bool operator==(const RackMaster&, const RackMaster&) = default;
};

struct RackState {
    std::array<ModuleState, module_count> modules{}; // by ModuleKey
    RackChain chain{};
    RackMaster master{};

    [[nodiscard]] ModuleState& module(ModuleKey key) noexcept;
    [[nodiscard]] const ModuleState& module(ModuleKey key) const noexcept;

    /// Stores the normalised value of the module's control `control_id`; false, and nothing
    /// changed, when the module declares no such control. The enabled flag is not touched.
    bool set(ModuleKey key, std::string_view control_id, float value) noexcept;

    friend bool operator==(const RackState&, const RackState&) = default;
};

/// Every module at its controls' defaults and its default on/off flag (on: comp, eq, cab,
/// preamp); chain gate, comp, octave, envelope, drive, preamp, eq, chorus, cab, delay, reverb,
/// limiter; master at 0 dB with the limiter on and the default guard.
[[nodiscard]] RackState default_rack_state() noexcept;

/// Adds a module to the chain and switches it on; true when the key was added. A key already
/// chained is only switched on; a full chain (16) changes nothing. A new dynamic-eq goes right
/// after the first eq, expander after the first gate, acoustic-room after the first reverb,
/// stereo-image just before the first limiter; anything else, or a missing anchor, goes last.
bool insert_rack_module(RackState& state, ModuleKey key) noexcept;

/// Moves the key's first entry to min(length − 1, target); true when anything moved.
bool move_chain_entry(RackChain& chain, ModuleKey key, std::size_t target) noexcept;

/// The first 16 distinct keys of the list, in list order.
[[nodiscard]] RackChain chain_from_keys(std::span<const ModuleKey> keys) noexcept;
/// The same rule applied to the chain's own keys.
void dedupe_chain(RackChain& chain) noexcept;

/// Repairs a state built from outside data: deduplicated chain, normalised control values,
/// clamped guard settings, master level in -24 .. 12 (not finite: 0). Enabled flags, the
/// limiter switch and the guard's mode are kept.
void sanitize_rack_state(RackState& state) noexcept;

} // namespace rack
