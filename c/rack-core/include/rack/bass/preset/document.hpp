#pragma once
// A rack preset file: one complete rack program as UTF-8 JSON. The system never writes such
// files; it reads the ones sibling products keep on the machine, which may be damaged or
// hostile, so the reader is strict and bounded: every fault comes back as a text naming the
// problem with its line and column.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "fx/outputdynamics/guard_settings.hpp"

namespace rack {

/// One entry of "modules".
struct ModuleWire {
    bool enabled = false;
    std::map<std::string, float> controls; // control name → value, in byte order of the names
    friend bool operator==(const ModuleWire&, const ModuleWire&) = default;
};

/// The value of "master".
struct MasterWire {
    float level_db = 0.0f;
    bool limiter = false;
    fx::PeakGuardSettings guard{}; // every setting optional in the file
    friend bool operator==(const MasterWire&, const MasterWire&) = default;
};

struct PresetDocument {
    std::uint32_t schema_version = 0;
    std::string name;
    std::string author;                            // empty when missing
    std::optional<std::vector<std::string>> chain; // module ids; absent when missing or null
    std::map<std::string, ModuleWire> modules;     // module id → entry, in byte order of the ids
    MasterWire master;
    friend bool operator==(const PresetDocument&, const PresetDocument&) = default;
};

/// The reader's failure: "{problem} at line {L}, column {C}".
struct PresetReadError {
    std::string text;
    [[nodiscard]] std::string message() const { return text; }
    friend bool operator==(const PresetReadError&, const PresetReadError&) = default;
};

/// The deepest nesting a preset file may use (the deepest legal document uses 4).
inline constexpr std::size_t preset_max_depth = 16;

/// Reads the whole buffer as one document: the keys of each record as the tables define them
/// (unknown, repeated and missing required keys refused; optional ones defaulted), any record
/// also as an array of its values in key order, white space after the document and nothing
/// else. Inside "modules" and "controls" a repeated key replaces the earlier entry. Module ids
/// and control names are not checked here.
[[nodiscard]] std::expected<PresetDocument, PresetReadError>
parse_preset_document(std::string_view bytes);

} // namespace rack
