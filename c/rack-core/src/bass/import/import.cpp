#include "rack/bass/import.hpp"

#include <cstdlib>

#include "base/utf8.hpp"
#include "bass/import/scan.hpp"
#include "rack/bass/preset/convert.hpp"

namespace rack {

namespace {

/// The variable's value when it is set, not empty and absolute.
std::optional<std::string> absolute_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/')
        return std::nullopt;
    return std::string(value);
}

std::optional<std::string> user_data_directory() {
    if (auto xdg = absolute_variable("XDG_DATA_HOME"))
        return xdg;
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0')
        return std::nullopt;
    return std::string(home) + "/.local/share";
}

import::ScanLimits limits_for(const SiblingPresetSource& source){
    return import::ScanLimits{.file_bytes = source.max_file_bytes};
} // namespace

} // namespace rack

std::optional<SiblingPresetSource> sibling_preset_source(ProgramFamily family) {
    const auto product = [](const char* variable, const char* name,
                            std::string_view suffix) -> std::optional<SiblingPresetSource> {
        auto base = absolute_variable(variable);
        if (!base)
            base = user_data_directory();
        if (!base)
            return std::nullopt;
        return SiblingPresetSource{*base + "/Tarnel Software/" + name + "/presets", suffix,
                                   max_preset_bytes};
    };
    switch (family) {
    case ProgramFamily::Guitar:
        return product("DRILLET_DATA_HOME", "Drillet", ".dlpreset.json");
    case ProgramFamily::Bass:
        return product("PUMMARO_DATA_HOME", "Pummaro", ".pmpreset.json");
    case ProgramFamily::Keys: {
        auto base = user_data_directory();
        if (!base)
            return std::nullopt;
        return SiblingPresetSource{*base + "/sonnardpack/presets", ".tnpreset",
                                   max_keys_preset_bytes};
    }
    }
    return std::nullopt;
}

std::optional<std::string> preset_program_name(ProgramFamily family, std::string_view bytes) {
    if (family != ProgramFamily::Bass)
        return std::nullopt;
    auto document = parse_preset_document(bytes);
    if (!document)
        return std::nullopt;
    std::string name = document->name;
    // Converting proves the preset usable; the state itself is not kept.
    if (!rack_state_from_document(std::move(*document)))
        return std::nullopt;
    return name;
}

void import_sibling_presets(ProgramFamily family, DigestSet& seen, const std::atomic<bool>& stop,
                            ProgramList& out) {
    const auto source = sibling_preset_source(family);
    if (!source)
        return;
    import::scan_preset_folder(
        source->folder, source->suffix, limits_for(*source), seen,
        [&](const import::ScannedFile& file) {
            if (stop.load(std::memory_order_relaxed))
                return true;
    auto name = preset_program_name(family, file.bytes);
    if (!name || base::trim_whitespace(*name).empty() || name->size() > max_imported_name_bytes ||
        has_control_character(*name))
        return false;
    out.push_back(InstrumentProgram{std::move(*name), UserPatch{file.digest}});
    return false;
});
}

ProgramChainResult resolve_sibling_program(ProgramFamily family, const base::Sha256Digest& digest,
                                           std::uint32_t sample_rate) {
    const auto source = sibling_preset_source(family);
    if (!source)
        return std::optional<std::unique_ptr<PreparedChain>>{};
    DigestSet seen;
    ProgramChainResult result = std::optional<std::unique_ptr<PreparedChain>>{};
    import::scan_preset_folder(source->folder, source->suffix, limits_for(*source), seen,
                               [&](const import::ScannedFile& file) {
                                   if (file.digest != digest)
                                       return false;
    result = build_program_chain(family, {}, file.bytes, sample_rate);
    return true;
});
return result;
}

} // namespace rack
