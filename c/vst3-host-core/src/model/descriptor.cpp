/*
 * Converts and classifies the metadata of plug-in classes and writes presets as JSON. Class ids
 * arrive as text, and parse_vst3_uid is the one check on them: building a descriptor and searching
 * for a class both go through it.
 */
#include "vst3_host/model/descriptor.hpp"

#include <algorithm>

#include "base/float_text.hpp"
#include "base/json_writer.hpp"
#include "base/utf8.hpp"

namespace vst3_host {
namespace {

// Changes only A to Z, independent of the locale, so the bytes of non-ASCII characters stay as
// they are.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

void write_preset_entry(base::JsonWriter& w, const PresetEntry& e) {
    w.begin_object();
    w.key("index");
    w.integer(e.index);
    w.key("listId");
    w.integer(e.list_id);
    w.key("name");
    w.string(e.name);
    // An empty category leaves the key out; the other keys are always written.
    if (!e.category.empty()) {
        w.key("category");
        w.string(e.category);
    }
    w.key("isUser");
    w.boolean(e.is_user);
    w.end_object();
}

} // namespace

// Takes exactly 32 hex digits after trimming, without dashes or braces. The error carries the text
// as it was given, untrimmed.
std::expected<ClassUid, HostError> parse_vst3_uid(std::string_view text) {
    const std::string_view digits = base::trim_whitespace(text);
    ClassUid uid{};
    bool ok = digits.size() == 32;
    // Testing ok first keeps substr away from text of the wrong length. Byte 3 is read from digits
    // 6 and 7.
    for (std::size_t i = 0; ok && i < 16; ++i) {
        const auto byte = base::read_hex_byte(digits.substr(2 * i, 2));
        ok = byte.has_value();
        uid[i] = byte.value_or(0);
    }
    if (!ok)
        return std::unexpected(HostError{host_error::InvalidUid{std::string(text)}});
    return uid;
}

// Always lower case, so text parsed from upper-case digits comes back in a different spelling.
std::string vst3_uid_text(const ClassUid& uid) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    for (const auto b : uid) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

bool is_instrument_class(const PluginDescriptor& d) {
    return ascii_lower(d.sub_categories).find("instrument") != std::string::npos;
}

// A class can be both: Fx|Instrument satisfies this and is_instrument_class. One that names
// neither, even with empty sub-categories, counts as an effect.
bool is_effect_class(const PluginDescriptor& d) {
    const std::string lower = ascii_lower(d.sub_categories);
    return lower.find("fx") != std::string::npos || lower.find("instrument") == std::string::npos;
}

std::expected<PluginDescriptor, ScanError>
descriptor_from_factory_class(FactoryClass cls, const std::filesystem::path& bundle_path,
                              const std::filesystem::path& module_path) {
    // Only validity matters here; the descriptor keeps the original text. The check has to precede
    // the move of cls.uid below.
    if (auto parsed = parse_vst3_uid(cls.uid); !parsed)
        return std::unexpected(ScanError{scan_error::InvalidReply{std::move(parsed.error())}});
    return PluginDescriptor{
        .uid = std::move(cls.uid),
        .name = std::move(cls.name),
        .vendor = std::move(cls.vendor),
        .version = std::move(cls.version),
        .category = "Audio Module Class",
        .sub_categories = std::move(cls.sub_categories),
        .bundle_path = bundle_path,
        .module_path = module_path,
        .product_id = std::move(cls.tarnel_product_id),
    };
}

// Takes the match out of the caller's vector, which becomes one shorter. Ids are compared as
// bytes, so letter case does not matter, and entries with an unreadable id are passed over.
std::optional<InspectedClass> find_class_by_uid(std::vector<InspectedClass>& classes,
                                                const ClassUid& uid) {
    const auto it = std::find_if(classes.begin(), classes.end(), [&](const InspectedClass& c) {
        const auto parsed = parse_vst3_uid(c.uid);
        return parsed && *parsed == uid;
    });
    if (it == classes.end())
        return std::nullopt;
    InspectedClass found = std::move(*it);
    classes.erase(it);
    return found;
}

std::string preset_entry_json(const PresetEntry& entry) {
    base::JsonWriter w;
    write_preset_entry(w, entry);
    return w.take();
}

// No entries still give an object, with an empty presets array.
std::string preset_list_json(std::span<const PresetEntry> entries) {
    base::JsonWriter w;
    w.begin_object();
    w.key("presets");
    w.begin_array();
    for (const auto& e : entries)
        write_preset_entry(w, e);
    w.end_array();
    w.end_object();
    return w.take();
}

} // namespace vst3_host
