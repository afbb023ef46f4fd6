/*
 * Reads the JSON text of a rack preset into a PresetDocument that owns its strings. The bytes are
 * first parsed into a JSON tree, and readers for the separate records then walk that tree from the
 * root down. A reader returns a value or a JsonError with a message and an offset, and the first
 * error ends the walk. The entry point turns that offset into a located message, for which it
 * needs the original bytes. Module ids, control ids and the schema version are taken as they are;
 * whether the rack knows them is not checked here.
 */
#include "rack/bass/preset/document.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "base/json_reader.hpp"

namespace rack {

namespace {

using base::JsonError;
using base::JsonField;
using base::JsonType;
using base::JsonValue;

template <class T> using Read = std::expected<T, JsonError>;

// The offset is that of the offending value, so the located message points at it and not at its
// parent.
std::unexpected<JsonError> wrong_type(JsonValue value, std::string_view expected) {
    return std::unexpected(JsonError{fmt::format("invalid type: expected {}, found {}", expected,
                                                 base::json_type_name(value.type())),
                                     value.offset()});
}

Read<float> read_number(JsonValue value) {
    if (const auto number = value.as_float())
        return *number;
    return wrong_type(value, "a number");
}

Read<bool> read_bool(JsonValue value) {
    if (const auto flag = value.as_bool())
        return *flag;
    return wrong_type(value, "a boolean");
}

Read<std::string> read_string(JsonValue value) {
    if (const auto text = value.as_string())
        return std::string(*text);
    return wrong_type(value, "a string");
}

// A 32-bit unsigned version passes here whatever its value; rack_state_from_document compares it
// with the supported one.
Read<std::uint32_t> read_schema_version(JsonValue value) {
    if (const auto version = value.as_integer<std::uint32_t>())
        return *version;
    return std::unexpected(
        JsonError{"invalid value: \"schemaVersion\" must be an integer from 0 to 4294967295",
                  value.offset()});
}

// A missing key and an explicit null both mean no chain, while an empty array gives an empty list.
// The difference matters later: without a chain the default one stays, whereas a given chain
// switches off the modules it leaves out.
Read<std::optional<std::vector<std::string>>> read_chain(const std::optional<JsonValue>& value) {
    if (!value || value->is_null())
        return std::nullopt;
    if (value->type() != JsonType::array)
        return wrong_type(*value, "an array of module ids or null");
    std::vector<std::string> ids;
    ids.reserve(value->size());
    for (const JsonValue element : value->elements()) {
        auto id = read_string(element);
        if (!id)
            return std::unexpected(std::move(id.error()));
        ids.push_back(std::move(*id));
    }
    return ids;
}

// One value that is not a number rejects the whole object, so no partly filled map is returned.
Read<std::map<std::string, float>> read_controls(JsonValue value) {
    if (value.type() != JsonType::object)
        return wrong_type(value, "an object of control values");
    std::map<std::string, float> controls;
    for (const base::JsonMember member : value.members()) {
        const auto number = read_number(member.value);
        if (!number)
            return std::unexpected(number.error());
        controls.insert_or_assign(std::string(member.key), *number); // a later entry wins
    }
    return controls;
}

// The position in this table is the index that read_module uses, so reordering the fields means
// changing the indices there too.
constexpr std::array<JsonField, 2> module_fields = {{{"enabled"}, {"controls"}}};

Read<ModuleWire> read_module(JsonValue value) {
    const auto fields = base::read_json_record(value, module_fields);
    if (!fields)
        return std::unexpected(fields.error());
    ModuleWire module;
    // Dereferenced without a check: a required field must be present once read_json_record has
    // succeeded.
    const auto enabled = read_bool(*(*fields)[0]);
    if (!enabled)
        return std::unexpected(enabled.error());
    module.enabled = *enabled;
    auto controls = read_controls(*(*fields)[1]);
    if (!controls)
        return std::unexpected(std::move(controls.error()));
    module.controls = std::move(*controls);
    return module;
}

Read<std::map<std::string, ModuleWire>> read_modules(JsonValue value) {
    if (value.type() != JsonType::object)
        return wrong_type(value, "an object of modules");
    std::map<std::string, ModuleWire> modules;
    for (const base::JsonMember member : value.members()) {
        auto module = read_module(member.value);
        if (!module)
            return std::unexpected(std::move(module.error()));
        // A repeated module id replaces the earlier module as a whole; their controls are not
        // merged.
        modules.insert_or_assign(std::string(member.key), std::move(*module));
    }
    return modules;
}

// The true marks a field that may be missing. The reader tests these before use and keeps the
// default of PeakGuardSettings when one is absent.
constexpr std::array<JsonField, 5> guard_fields = {{{"mode", true},
                                                    {"ceilingDb", true},
                                                    {"releaseMs", true},
                                                    {"holdMs", true},
                                                    {"adaptivePercent", true}}};
// The order carries meaning: read_guard turns index 0 into live and index 1 into true_peak.
constexpr std::array<std::string_view, 2> guard_modes = {"live", "truePeak"};

// A null guard is an error, unlike a null chain; leaving the key out keeps what a new MasterWire
// holds.
Read<fx::PeakGuardSettings> read_guard(JsonValue value) {
    if (value.is_null())
        return wrong_type(value, "an object of guard settings");
    const auto fields = base::read_json_record(value, guard_fields);
    if (!fields)
        return std::unexpected(fields.error());
    fx::PeakGuardSettings guard;
    if (const auto& mode = (*fields)[0]) {
        const auto index = base::read_json_unit_variant(*mode, guard_modes);
        if (!index)
            return std::unexpected(index.error());
        guard.mode = *index == 0 ? fx::PeakGuardMode::live : fx::PeakGuardMode::true_peak;
    }
    // The targets follow guard_fields without its first entry, hence the i + 1 below: i = 2 reads
    // holdMs into hold_ms.
    float* const numbers[] = {&guard.ceiling_db, &guard.release_ms, &guard.hold_ms,
                              &guard.adaptive_percent};
    for (std::size_t i = 0; i < 4; ++i) {
        if (const auto& field = (*fields)[i + 1]) {
            const auto number = read_number(*field);
            if (!number)
                return std::unexpected(number.error());
            *numbers[i] = *number;
        }
    }
    return guard;
}

constexpr std::array<JsonField, 3> master_fields = {{{"level_db"}, {"limiter"}, {"guard", true}}};

Read<MasterWire> read_master(JsonValue value) {
    const auto fields = base::read_json_record(value, master_fields);
    if (!fields)
        return std::unexpected(fields.error());
    MasterWire master;
    const auto level = read_number(*(*fields)[0]);
    if (!level)
        return std::unexpected(level.error());
    master.level_db = *level;
    const auto limiter = read_bool(*(*fields)[1]);
    if (!limiter)
        return std::unexpected(limiter.error());
    master.limiter = *limiter;
    if (const auto& guard_value = (*fields)[2]) {
        const auto guard = read_guard(*guard_value);
        if (!guard)
            return std::unexpected(guard.error());
        master.guard = *guard;
    }
    return master;
}

constexpr std::array<JsonField, 6> document_fields = {
    {{"schemaVersion"}, {"name"}, {"author", true}, {"chain", true}, {"modules"}, {"master"}}};

// The indices into f follow document_fields. Fields are read in that order, so of several wrong
// values the one earliest in the table is reported, wherever it stands in the text.
Read<PresetDocument> read_document(JsonValue root) {
    const auto fields = base::read_json_record(root, document_fields);
    if (!fields)
        return std::unexpected(fields.error());
    const auto& f = *fields;
    PresetDocument document;
    const auto version = read_schema_version(*f[0]);
    if (!version)
        return std::unexpected(version.error());
    document.schema_version = *version;
    auto name = read_string(*f[1]);
    if (!name)
        return std::unexpected(std::move(name.error()));
    document.name = std::move(*name);
    if (f[2]) {
        auto author = read_string(*f[2]);
        if (!author)
            return std::unexpected(std::move(author.error()));
        document.author = std::move(*author);
    }
    // Passed on even when absent, since read_chain handles that case itself.
    auto chain = read_chain(f[3]);
    if (!chain)
        return std::unexpected(std::move(chain.error()));
    document.chain = std::move(*chain);
    auto modules = read_modules(*f[4]);
    if (!modules)
        return std::unexpected(std::move(modules.error()));
    document.modules = std::move(*modules);
    const auto master = read_master(*f[5]);
    if (!master)
        return std::unexpected(master.error());
    document.master = *master;
    return document;
}

} // namespace

// Syntax errors and errors of content reach the caller in one form, a message located in bytes.
std::expected<PresetDocument, PresetReadError> parse_preset_document(std::string_view bytes) {
    // Repeated keys are refused per record by the record reader, so the maps may repeat theirs.
    const base::JsonReadOptions options{.max_depth = preset_max_depth,
                                        .refuse_duplicate_keys = false};
    const auto json = base::read_json(bytes, options);
    if (!json)
        return std::unexpected(PresetReadError{json.error().located_message(bytes)});
    auto document = read_document(json->root());
    if (!document)
        return std::unexpected(PresetReadError{document.error().located_message(bytes)});
    // The local has another error type than the return type, so its value is moved out explicitly
    // instead of being copied.
    return std::move(*document);
}

} // namespace rack
