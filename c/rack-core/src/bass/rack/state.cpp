/*
 * Builds and edits the rack's state: one settings slot per module, addressed by key, plus an
 * ordered chain of the keys in use. The chain holds each key at most once; insert_rack_module and
 * chain_from_keys keep that rule, and move_chain_entry only reorders. A module's settings live
 * apart from its place in the chain, so moving it changes no values. sanitize_rack_state brings a
 * state back within these rules and the table's ranges.
 */
#include "rack/bass/rack/state.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace rack {

namespace {

std::size_t slot(ModuleKey key) noexcept {
    // A key cast from a byte past the table stays inside the arrays.
    return std::min(static_cast<std::size_t>(key), module_count - 1);
}

constexpr std::array<ModuleKey, 12> default_chain = {
    ModuleKey::Gate,  ModuleKey::Comp,   ModuleKey::Octave, ModuleKey::Envelope,
    ModuleKey::Drive, ModuleKey::Preamp, ModuleKey::Eq,     ModuleKey::Chorus,
    ModuleKey::Cab,   ModuleKey::Delay,  ModuleKey::Reverb, ModuleKey::Limiter,
};

// A stored length above module_count is cut to it, so the searches below look at no more than
// module_count entries.
std::size_t active_length(const RackChain& chain) noexcept {
    return std::min<std::size_t>(chain.length, module_count);
}

/// Position of the key's first entry among the first `n`, or n.
std::size_t position_of(const RackChain& chain, std::size_t n, ModuleKey key) noexcept {
    return static_cast<std::size_t>(std::find(chain.keys.begin(), chain.keys.begin() + n, key) -
                                    chain.keys.begin());
}

} // namespace

ModuleState& RackState::module(ModuleKey key) noexcept {
    return modules[slot(key)];
}

const ModuleState& RackState::module(ModuleKey key) const noexcept {
    return modules[slot(key)];
}

bool RackState::set(ModuleKey key, std::string_view control_id, float value) noexcept {
    const ModuleDescriptor& descriptor = module_descriptor(key);
    const auto index = find_control_index(descriptor, control_id);
    if (!index)
        return false;
    module(key).values[*index] = normalize_control_value(descriptor.controls[*index], value);
    return true;
}

RackState default_rack_state() noexcept {
    RackState state;
    for (const ModuleDescriptor& descriptor : rack_modules()) {
        ModuleState& module = state.module(descriptor.key);
        for (std::size_t i = 0; i < descriptor.controls.size(); ++i)
            module.values[i] = descriptor.controls[i].default_value;
        module.enabled = descriptor.enabled_by_default;
    }
    state.chain = chain_from_keys(default_chain);
    return state;
}

bool insert_rack_module(RackState& state, ModuleKey key) noexcept {
    RackChain& chain = state.chain;
    const std::size_t n = active_length(chain);
    if (position_of(chain, n, key) < n) {
        // Adding a module already in the chain switches it on where it stands; false then means
        // nothing was inserted, not that the call had no effect.
        state.module(key).enabled = true;
        return false;
    }
    if (n == module_count)
        return false;
    // The key is appended first and moved afterwards; if its anchor is not in the chain it stays
    // last. On the default chain, DynamicEq is appended at 12 and Eq sits at 6, so the target is 7
    // and Chorus to Limiter each shift one place later.
    chain.keys[n] = key;
    chain.length = static_cast<std::uint8_t>(n + 1);

    // Where a module of this kind belongs: right after (or, for stereo-image, at) its anchor.
    std::optional<std::size_t> target;
    const auto after = [&](ModuleKey anchor) -> std::optional<std::size_t> {
        const std::size_t at = position_of(chain, n, anchor);
        return at < n ? std::optional(at + 1) : std::nullopt;
    };
    switch (key) {
    case ModuleKey::DynamicEq:
        target = after(ModuleKey::Eq);
        break;
    case ModuleKey::Expander:
        target = after(ModuleKey::Gate);
        break;
    case ModuleKey::AcousticRoom:
        target = after(ModuleKey::Reverb);
        break;
    case ModuleKey::StereoImage:
        if (const auto limiter = position_of(chain, n, ModuleKey::Limiter); limiter < n)
            target = limiter;
        break;
    default:
        break;
    }
    if (target)
        move_chain_entry(chain, key, *target);
    state.module(key).enabled = true;
    return true;
}

bool move_chain_entry(RackChain& chain, ModuleKey key, std::size_t target) noexcept {
    const std::size_t n = active_length(chain);
    const std::size_t i = position_of(chain, n, key);
    if (i == n)
        return false;
    // A target past the end means the last place: with 12 entries, 50 becomes 11.
    const std::size_t t = std::min(n - 1, target);
    if (i == t)
        return false;
    const auto first = chain.keys.begin();
    // Rotating the span between the two places shifts the entries in between by one and keeps
    // their order; moving 2 to 5 pulls entries 3, 4 and 5 forward.
    if (i < t)
        std::rotate(first + static_cast<std::ptrdiff_t>(i),
                    first + static_cast<std::ptrdiff_t>(i) + 1,
                    first + static_cast<std::ptrdiff_t>(t) + 1);
    else
        std::rotate(first + static_cast<std::ptrdiff_t>(t), first + static_cast<std::ptrdiff_t>(i),
                    first + static_cast<std::ptrdiff_t>(i) + 1);
    return true;
}

RackChain chain_from_keys(std::span<const ModuleKey> keys) noexcept {
    RackChain chain;
    std::size_t n = 0;
    for (const ModuleKey key : keys) {
        if (n == module_count)
            break;
        // The first occurrence wins, so Gate, Comp, Gate becomes Gate, Comp.
        if (position_of(chain, n, key) < n)
            continue;
        chain.keys[n++] = key;
    }
    chain.length = static_cast<std::uint8_t>(n);
    return chain;
}

void dedupe_chain(RackChain& chain) noexcept {
    // chain_from_keys fills a chain of its own, so the source entries are still intact while they
    // are read.
    chain = chain_from_keys(chain.active());
}

void sanitize_rack_state(RackState& state) noexcept {
    dedupe_chain(state.chain);
    for (const ModuleDescriptor& descriptor : rack_modules())
        normalize_module_values(state.module(descriptor.key).values, descriptor);
    fx::clamp_peak_guard_settings(state.master.guard);
    float& level = state.master.level_db;
    // NaN and infinity become 0 dB; 20 is held at 12.
    level = std::isfinite(level) ? std::clamp(level, -24.0f, 12.0f) : 0.0f;
}

} // namespace rack
