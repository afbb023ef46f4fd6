#pragma once
// The presets a hosted plug-in publishes as a program list, and which of them it reports as
// active. Missing interfaces, failing calls and unreadable attributes give empty answers: only
// a program count beyond what the caller can take is an error.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "vst3/vst.hpp"
#include "vst3_host/com/ptr.hpp"
#include "vst3_host/error.hpp"
#include "vst3_host/runtime/instance.hpp"

namespace vst3_host {

struct ProgramEntry {
    std::string name;
    std::string category; // empty when the plug-in gives none
    std::uint32_t index = 0;
    std::int32_t list_id = 0;
    bool is_user = false; // the category is "User" in any ASCII case
    friend bool operator==(const ProgramEntry&, const ProgramEntry&) = default;
};

struct ActivePreset {
    enum class Kind : std::uint8_t { not_reported, no_preset, index };
    Kind kind = Kind::not_reported;
    std::uint32_t index = 0; // 0..=8191 with Kind::index
    friend bool operator==(const ActivePreset&, const ActivePreset&) = default;
};

inline constexpr std::uint32_t max_active_preset_index = 8191;
/// The most programs the probe's program-list read accepts.
inline constexpr std::int32_t max_listed_programs = 8192;

/// The controller's IUnitInfo, else the component's; empty when neither has one.
[[nodiscard]] ComPtr<vst3::IUnitInfo> find_unit_info(vst3::FUnknown* component,
                                                     vst3::FUnknown* controller) noexcept;
/// The first program list, in index order; a program whose name cannot be read is left out.
[[nodiscard]] std::expected<std::vector<ProgramEntry>, HostError>
read_program_list(vst3::FUnknown* component, vst3::FUnknown* controller, std::int32_t max_count);
[[nodiscard]] ActivePreset read_active_preset(vst3::FUnknown* component,
                                              vst3::FUnknown* controller) noexcept;
/// The value of the active-preset attribute as that answer.
[[nodiscard]] ActivePreset parse_active_preset(std::string_view value) noexcept;

/// Waits for the lock; any failure gives an empty list.
[[nodiscard]] std::vector<ProgramEntry> plugin_program_list(const SharedPlugin& shared);
/// Waits for the lock.
[[nodiscard]] ActivePreset active_preset_index(const SharedPlugin& shared);
/// The probe's read of an instance made for it: at most 8192 programs.
[[nodiscard]] std::expected<std::vector<ProgramEntry>, HostError>
list_instance_programs(const HostedPlugin& plugin);

} // namespace vst3_host
