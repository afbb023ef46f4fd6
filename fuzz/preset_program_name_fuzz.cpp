// Imported preset files come from other products' folders and may be damaged or hostile. Whatever
// the bytes: only the bass family names a program, and a name is given exactly when the bytes
// read and convert, and it is the document's own "name".

#include <cstddef>
#include <cstdint>

#include "check.hpp"
#include "rack/bass/import.hpp"
#include "rack/bass/preset/convert.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::as_text(data, size);
    const auto name = rack::preset_program_name(rack::ProgramFamily::Bass, bytes);
    fuzz::check(!rack::preset_program_name(rack::ProgramFamily::Keys, bytes),
                "the keys family names no program");
    fuzz::check(!rack::preset_program_name(rack::ProgramFamily::Guitar, bytes),
                "the guitar family names no program");
    auto document = rack::parse_preset_document(bytes);
    if (!document) {
        fuzz::check(!name, "unreadable bytes name no program");
        return 0;
    }
    const std::string expected = document->name;
    const bool converts = rack::rack_state_from_document(std::move(*document)).has_value();
    fuzz::check(name.has_value() == converts, "a name exactly when the document converts");
    if (name)
        fuzz::check(*name == expected, "the name is the document's own");
    return 0;
}
