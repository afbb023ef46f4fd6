/*
 * Lists presets from per-family folders as instrument programs. sibling_preset_source chooses the
 * folder, suffix and size limit, the folder scan hands over each file with unseen content, and
 * preset_program_name decides whether it yields a name. Accepted files are appended as a name plus
 * content digest. Only Bass files get a name, so scans for the other families add nothing.
 */
#include "rack/bass/import.hpp"

#include "base/data_home.hpp"
#include "base/utf8.hpp"
#include "bass/import/scan.hpp"
#include "rack/bass/preset/convert.hpp"

namespace rack {

std::optional<SiblingPresetSource> sibling_preset_source(ProgramFamily family) {
    const auto product = [](const char* variable, const char* name,
                            std::string_view suffix) -> std::optional<SiblingPresetSource> {
        // A path from the environment variable takes precedence over the user's data home; with
        // neither there is no source.
        auto home = base::absolute_environment_path(variable);
        if (!home)
            home = base::user_data_home();
        if (!home)
            return std::nullopt;
        return SiblingPresetSource{home->string() + "/Tarnel Software/" + name + "/presets", suffix,
                                   max_preset_bytes};
    };
    switch (family) {
    case ProgramFamily::Guitar:
        return product("DRILLET_DATA_HOME", "Drillet", ".dlpreset.json");
    case ProgramFamily::Bass:
        return product("PUMMARO_DATA_HOME", "Pummaro", ".pmpreset.json");
    case ProgramFamily::Keys: {
        const auto home = base::user_data_home();
        if (!home)
            return std::nullopt;
        return SiblingPresetSource{home->string() + "/sonnardpack/presets", ".tnpreset",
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
    // Copied out now, because the conversion below consumes the document.
    std::string name = document->name;
    // Converting proves the preset usable; the state itself is not kept.
    if (!rack_state_from_document(std::move(*document)))
        return std::nullopt;
    return name;
}

// Appends to out as it goes, so entries found before a stop or an exception stay in the list.
void import_sibling_presets(ProgramFamily family, DigestSet& seen, const std::atomic<bool>& stop,
                            ProgramList& out) {
    const auto source = sibling_preset_source(family);
    if (!source)
        return;
    import::scan_preset_folder(
        source->folder, source->suffix, limits_for(*source), seen,
        [&](const import::ScannedFile& file) {
            // Checked once per file handed over; returning true ends the whole scan, whereas false
            // moves on to the next file.
            if (stop.load(std::memory_order_relaxed))
                return true;
    auto name = preset_program_name(family, file.bytes);
    // Skips names that are blank, too long or contain control characters. The digest is already in
    // seen, so a copy of the same file is skipped as well.
    if (!name || base::trim_whitespace(*name).empty() || name->size() > max_imported_name_bytes ||
        has_control_character(*name))
        return false;
    out.push_back(InstrumentProgram{std::move(*name), UserPatch{file.digest}});
    return false;
});
} // namespace rack

} // namespace rack
