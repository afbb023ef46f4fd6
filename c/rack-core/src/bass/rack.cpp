/*
 * Looks up modules and controls in the constant table and keeps control values inside their
 * declared ranges. Values are stored by position, so find_control_index links a control's id to
 * its slot, and normalize_module_values and read_control rely on the same order. A control missing
 * from a module reads as 0.
 */
#include "rack/bass/rack.hpp"

#include <algorithm>
#include <cmath>

#include "bass/rack/table.hpp"

namespace rack {

std::span<const ModuleDescriptor, module_count> rack_modules() noexcept {
    return table::modules;
}

const ModuleDescriptor& module_descriptor(ModuleKey key) noexcept {
    // A key built by a cast from a byte past the table reads the last module, never past it.
    const auto index = std::min(static_cast<std::size_t>(key), module_count - 1);
    return table::modules[index];
}

std::optional<ModuleDescriptor> find_rack_module(std::string_view id) noexcept {
    for (const ModuleDescriptor& module : table::modules)
        if (module.id == id)
            return module;
    return std::nullopt;
}

std::optional<std::size_t> find_control_index(const ModuleDescriptor& module,
                                              std::string_view id) noexcept {
    for (std::size_t i = 0; i < module.controls.size(); ++i)
        if (module.controls[i].id == id)
            return i;
    return std::nullopt;
}

std::optional<ControlDescriptor> find_control(const ModuleDescriptor& module,
                                              std::string_view id) noexcept {
    if (const auto index = find_control_index(module, id))
        return module.controls[*index];
    return std::nullopt;
}

float normalize_control_value(const ControlDescriptor& control, float value) noexcept {
    // NaN would pass through std::clamp unchanged, so non-finite input becomes the default before
    // any limit is applied.
    if (!std::isfinite(value))
        value = control.default_value;
    if (const auto* choice = std::get_if<ChoiceControl>(&control.kind)) {
        if (choice->options.empty())
            return 0.0f;
        const float last = static_cast<float>(choice->options.size() - 1);
        // Choices are stored as a whole index: with four options, 2.6 rounds to 3 and 7 is held at
        // 3.
        return std::clamp(std::round(value), 0.0f, last);
    }
    const auto& range = std::get<ContinuousControl>(control.kind);
    return std::clamp(value, range.min, range.max);
}

void normalize_module_values(ModuleValues& values, const ModuleDescriptor& module) noexcept {
    const std::size_t count = std::min(module.controls.size(), values.size());
    for (std::size_t i = 0; i < count; ++i)
        values[i] = normalize_control_value(module.controls[i], values[i]);
}

float read_control(const ModuleValues& values, const ModuleDescriptor& module,
                   std::string_view id) noexcept {
    const auto index = find_control_index(module, id);
    if (!index || *index >= values.size())
        return 0.0f;
    const float value = values[*index];
    const ControlDescriptor& control = module.controls[*index];
    // Such a default stands for "off" and is reported as 0: the comp's key_hp reads 0 at its
    // default of 20 Hz, but 25 at 25 Hz.
    if (control.off_at_default && value == control.default_value)
        return 0.0f;
    return value;
}

} // namespace rack
