/*
 * Reads a plug-in's program names and its active preset through the IUnitInfo interface. The
 * functions that take component and controller pointers do the querying, and those that take a
 * shared plug-in hold its lock around them, which keeps the shared render functions out meanwhile.
 * A plug-in without the interface or without a list gives an empty result, not an error.
 */
#include "vst3_host/runtime/programs.hpp"

#include <charconv>
#include <limits>
#include <mutex>

#include "vst3_host/com/text.hpp"

namespace vst3_host {

namespace {

constexpr const char* category_attribute = "Category";
constexpr const char* active_preset_attribute = "TarnelActivePreset";

bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::string read_text(const vst3::String128 units) {
    return string_from_string128(units, 128);
}

} // namespace

// The controller is asked first and the component is the fallback, used when the controller is
// null or lacks the interface. The result is empty if neither answers.
ComPtr<vst3::IUnitInfo> find_unit_info(vst3::FUnknown* component,
                                       vst3::FUnknown* controller) noexcept {
    if (controller != nullptr)
        if (auto info = ComPtr<vst3::FUnknown>::share(controller).query<vst3::IUnitInfo>())
            return info;
    if (component != nullptr)
        return ComPtr<vst3::FUnknown>::share(component).query<vst3::IUnitInfo>();
    return {};
}

// Reads just the list at index 0. More than max_count programs is an error, not a shortened list,
// so a caller never takes part of a list for the whole.
std::expected<std::vector<ProgramEntry>, HostError>
read_program_list(vst3::FUnknown* component, vst3::FUnknown* controller, std::int32_t max_count) {
    std::vector<ProgramEntry> entries;
    const auto info = find_unit_info(component, controller);
    if (!info || info->getProgramListCount() < 1)
        return entries;
    vst3::ProgramListInfo list{};
    if (info->getProgramListInfo(0, list) != vst3::kResultOk)
        return entries;
    if (list.program_count > max_count)
        return std::unexpected(HostError{host_error::UnsupportedProgramCount{list.program_count}});
    for (std::int32_t index = 0; index < list.program_count; ++index) {
        vst3::String128 name{};
        // A program whose name can't be read is skipped, but the others keep their own index: if
        // program 1 of 3 fails, the entries carry 0 and 2. Use entry.index, not the position in
        // the vector, to address a program.
        if (info->getProgramName(list.id, index, name) != vst3::kResultOk)
            continue;
        ProgramEntry entry;
        entry.name = read_text(name);
        entry.index = static_cast<std::uint32_t>(index);
        entry.list_id = list.id;
        vst3::String128 category{};
        // The category is optional; without it the entry is still listed, with an empty category.
        if (info->getProgramInfo(list.id, index, category_attribute, category) == vst3::kResultOk) {
            entry.category = read_text(category);
            entry.is_user = equals_ascii_case_insensitive(entry.category, "User");
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Turns the attribute's text into a preset index, into no_preset for -1, or into the default
// result for anything else. So "+5" gives index 5, "-1" gives no_preset, and "-2", "5 " and an
// empty text give the default.
ActivePreset parse_active_preset(std::string_view value) noexcept {
    // An optional sign, then digits and nothing else; from_chars alone takes no plus sign.
    std::string_view digits = value;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // from_chars would accept a minus sign of its own, so without this check "--5" would pass as a
    // signed number.
    if (digits.empty() || digits.front() < '0' || digits.front() > '9')
        return {};
    std::int64_t magnitude = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    // Catches numbers too large for 64 bits as well as trailing characters, where parsing stops
    // before the end.
    if (error != std::errc{} || end != digits.data() + digits.size())
        return {};
    // The magnitude is never negative here, so negating it cannot overflow.
    const std::int64_t parsed = negative ? -magnitude : magnitude;
    if (parsed < std::numeric_limits<std::int32_t>::min() ||
        parsed > std::numeric_limits<std::int32_t>::max())
        return {};
    if (parsed == -1)
        return {ActivePreset::Kind::no_preset, 0};
    if (parsed >= 0 && parsed <= max_active_preset_index)
        return {ActivePreset::Kind::index, static_cast<std::uint32_t>(parsed)};
    return {};
}

// Asks for the attribute on list id 0, program 0, without looking up the first list's id as
// read_program_list does.
ActivePreset read_active_preset(vst3::FUnknown* component, vst3::FUnknown* controller) noexcept {
    const auto info = find_unit_info(component, controller);
    if (!info)
        return {};
    vst3::String128 value{};
    if (info->getProgramInfo(0, 0, active_preset_attribute, value) != vst3::kResultOk)
        return {};
    // Building the string can throw, and an exception leaving this noexcept function would end the
    // process.
    try {
        return parse_active_preset(read_text(value));
    } catch (...) {
        return {}; // the text could not be held
    }
}

// The limit is the largest 32-bit count, so a long list is not refused here. Any error would come
// back as an empty list, and callers cannot tell that from a plug-in without programs.
std::vector<ProgramEntry> plugin_program_list(const SharedPlugin& shared) {
    auto& locked = shared.locked();
    const std::lock_guard guard(locked.lock);
    const HostedPlugin& plugin = locked.plugin;
    auto entries = read_program_list(&plugin.component(), plugin.controller(),
                                     std::numeric_limits<std::int32_t>::max());
    return entries ? std::move(*entries) : std::vector<ProgramEntry>{};
}

ActivePreset active_preset_index(const SharedPlugin& shared) {
    auto& locked = shared.locked();
    const std::lock_guard guard(locked.lock);
    const HostedPlugin& plugin = locked.plugin;
    return read_active_preset(&plugin.component(), plugin.controller());
}

// Takes no lock itself, unlike the shared versions, and passes on the error when the list exceeds
// max_listed_programs.
std::expected<std::vector<ProgramEntry>, HostError>
list_instance_programs(const HostedPlugin& plugin) {
    return read_program_list(&plugin.component(), plugin.controller(), max_listed_programs);
}

} // namespace vst3_host
