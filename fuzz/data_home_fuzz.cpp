// The data-home variables come from the user's environment. The input is split at zero bytes
// into the values of XDG_DATA_HOME, HOME, PUMMARO_DATA_HOME and DRILLET_DATA_HOME (a field
// starting with 0x01 leaves its variable unset) and an application id.
//
// The rule every reader follows: a variable counts only when it is set and absolute; the data
// home is XDG_DATA_HOME, else HOME/.local/share; the sibling products' own variables come
// before the data home. Checked on each reader: the data home itself, the interface state
// file (<data home>/<app id>/interface.ini for a plain folder name) and the three sibling preset
// folders.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/data_home.hpp"
#include "check.hpp"
#include "rack/bass/import.hpp"
#include "rudez/ui/context.hpp"

namespace {

std::optional<std::string> counted(const std::optional<std::string>& value) {
    if (!value || value->empty() || value->front() != '/')
        return std::nullopt;
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> fields(1);
    for (char c : fuzz::as_text(data, size)) {
        if (c == '\0')
            fields.emplace_back();
        else
            fields.back().push_back(c);
    }
    fields.resize(5);
    const char* names[] = {"XDG_DATA_HOME", "HOME", "PUMMARO_DATA_HOME", "DRILLET_DATA_HOME"};
    std::optional<std::string> values[4];
    for (std::size_t i = 0; i < 4; ++i) {
        if (fields[i].starts_with('\x01')) {
            ::unsetenv(names[i]);
        } else {
            ::setenv(names[i], fields[i].c_str(), 1);
            values[i] = fields[i];
        }
    }
    const std::string& app_id = fields[4];

    std::optional<std::string> home;
    if (const auto xdg = counted(values[0]))
        home = *xdg;
    else if (const auto user = counted(values[1]))
        home = *user + "/.local/share";
    const auto data_home = base::user_data_home();
    fuzz::check(data_home.has_value() == home.has_value() &&
                    (!home || std::filesystem::path(*home) == *data_home),
                "the data home follows the rule");

    const bool plain_id =
        !app_id.empty() && app_id != "." && app_id != ".." && app_id.find('/') == std::string::npos;
    const auto state = rudez::state_file_path(app_id);
    fuzz::check(state.has_value() == (home && plain_id), "a state file exactly when named");
    if (state)
        fuzz::check(*state == std::filesystem::path(*home) / app_id / "interface.ini",
                    "the state file lies in the data home");

    struct Sibling {
        rack::ProgramFamily family;
        std::optional<std::string> own;
        std::string tail;
    };
    const Sibling siblings[] = {
        {rack::ProgramFamily::Bass, values[2], "/Tarnel Software/Pummaro/presets"},
        {rack::ProgramFamily::Guitar, values[3], "/Tarnel Software/Drillet/presets"},
        {rack::ProgramFamily::Keys, std::nullopt, "/sonnardpack/presets"},
    };
    for (const Sibling& s : siblings) {
        const auto base = counted(s.own) ? counted(s.own) : home;
        const auto source = rack::sibling_preset_source(s.family);
        fuzz::check(source.has_value() == base.has_value(), "a sibling folder exactly when named");
        if (source)
            fuzz::check(std::filesystem::path(source->folder) ==
                            std::filesystem::path(*base + s.tail),
                        "the sibling folder lies under its variable or the data home");
    }
    return 0;
}
