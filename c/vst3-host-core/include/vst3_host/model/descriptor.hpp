#pragma once
// The record every scanned VST3 class becomes, the text form of class ids, and the records the
// probe child reports.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vst3_host/error.hpp"

namespace vst3_host {

/// A class id in the byte order in which VST3 passes it to IPluginFactory::createInstance.
using ClassUid = std::array<std::uint8_t, 16>;

/// One scanned class, copied freely.
struct PluginDescriptor {
    std::string uid; // as the probe reported it (parses; case and spaces kept)
    std::string name;
    std::string vendor;
    std::string version;
    std::string category;       // always "Audio Module Class"
    std::string sub_categories; // as the factory reported it, entries separated by '|'
    std::filesystem::path bundle_path;
    std::filesystem::path module_path;
    std::optional<std::string> product_id; // the maker's build information, when present
    friend bool operator==(const PluginDescriptor&, const PluginDescriptor&) = default;
};

/// One audio module class of a probe reply.
struct FactoryClass {
    std::string uid; // 32 lower-case hexadecimal digits
    std::string name;
    std::string vendor; // the factory's vendor when the class gives none
    std::string version;
    std::string sub_categories;
    std::optional<std::string> tarnel_product_id;
    friend bool operator==(const FactoryClass&, const FactoryClass&) = default;
};

/// One class listed by a factory inspection.
struct InspectedClass {
    std::string uid; // 32 lower-case hexadecimal digits
    std::string name;
    std::string vendor;
    std::string version;
    std::string category;
    std::string sub_categories;
    std::filesystem::path bundle_path;
    std::filesystem::path module_path;
    std::optional<std::string> product_id;
    friend bool operator==(const InspectedClass&, const InspectedClass&) = default;
};

/// One program of a plug-in's program list, as the program-list reply writes it.
struct PresetEntry {
    std::uint64_t index = 0;
    std::int32_t list_id = 0;
    std::string name;
    std::string category; // empty: the key is left out
    bool is_user = false;
    friend bool operator==(const PresetEntry&, const PresetEntry&) = default;
};

/// Exactly 32 hexadecimal digits of either case, after trimming Unicode white space.
[[nodiscard]] std::expected<ClassUid, HostError> parse_vst3_uid(std::string_view text);

/// 32 lower-case hexadecimal digits, byte 0 first.
[[nodiscard]] std::string vst3_uid_text(const ClassUid& uid);

[[nodiscard]] bool is_instrument_class(const PluginDescriptor& descriptor);
[[nodiscard]] bool is_effect_class(const PluginDescriptor& descriptor);

[[nodiscard]] std::expected<PluginDescriptor, ScanError>
descriptor_from_factory_class(FactoryClass cls, const std::filesystem::path& bundle_path,
                              const std::filesystem::path& module_path);

/// The first record whose id text parses to `uid`, moved out of the list.
[[nodiscard]] std::optional<InspectedClass> find_class_by_uid(std::vector<InspectedClass>& classes,
                                                              const ClassUid& uid);

/// A program entry as a compact JSON object.
[[nodiscard]] std::string preset_entry_json(const PresetEntry& entry);
/// {"presets":[...]} for the entries in program order.
[[nodiscard]] std::string preset_list_json(std::span<const PresetEntry> entries);

} // namespace vst3_host
