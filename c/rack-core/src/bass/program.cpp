/*
 * Decides whether a patch's factory name is acceptable and lists the bass family's factory
 * programs, each carrying its name both as the program's own name and as its patch.
 */
#include "rack/bass/program.hpp"

#include "base/utf8.hpp"
#include "rack/bass/preset/factory.hpp"

namespace rack {

bool has_control_character(std::string_view text) noexcept {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = base::decode_utf8(text, i);
        if (c.code_point < 0x20 || (c.code_point >= 0x7f && c.code_point <= 0x9f))
            return true;
        i += c.length;
    }
    return false;
}

bool is_valid_program_name(const PatchSource& source) noexcept {
    const auto* factory = std::get_if<FactoryPatch>(&source);
    if (factory == nullptr)
        return true;
    const std::string_view name = factory->name;
    // UTF-8 validity is tested before has_control_character decodes the text, and short-circuiting
    // keeps that order: malformed bytes are refused without being decoded here.
    return !name.empty() && name.size() <= max_program_name_bytes && base::is_valid_utf8(name) &&
           !has_control_character(name);
}

ProgramList list_factory_programs(ProgramFamily family) {
    ProgramList programs;
    if (family != ProgramFamily::Bass)
        return programs;
    programs.reserve(factory_program_count);
    for (const std::string_view name : factory_program_names())
        programs.push_back(InstrumentProgram{std::string(name), FactoryPatch{std::string(name)}});
    return programs;
}

} // namespace rack
