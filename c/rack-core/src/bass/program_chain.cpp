/*
 * Turns a chosen program into a prepared bass rack chain. prepare_program_chain checks the
 * request, then sends a listed factory patch straight to build_program_chain and a user patch
 * through resolve_sibling_program, which finds the preset file by its SHA-256 digest and builds
 * from its bytes. A result has three outcomes: an error, a chain, or an empty optional meaning
 * there is no rack for this program, which is not a failure.
 */
#include "rack/bass/program_chain.hpp"

#include <new>

#include "bass/import/scan.hpp"
#include "rack/bass/import.hpp"
#include "rack/bass/preset/convert.hpp"
#include "rack/bass/preset/factory.hpp"

namespace rack {

namespace {

constexpr std::uint32_t min_program_rate = 16000;
constexpr std::uint32_t max_program_rate = 192000;

using NoChain = std::optional<std::unique_ptr<PreparedChain>>;

} // namespace

ProgramChainResult build_program_chain(ProgramFamily family, std::string_view factory_id,
                                       std::optional<std::string_view> preset_bytes,
                                       std::uint32_t sample_rate) {
    if (family != ProgramFamily::Bass)
        return NoChain{};
    RackState state;
    // Preset bytes win over factory_id: when they are present the id is not looked at, which is
    // why resolve_sibling_program can pass an empty one.
    if (preset_bytes) {
        auto document = parse_preset_document(*preset_bytes);
        if (!document)
            return std::unexpected(std::move(document.error()));
        auto converted = rack_state_from_document(std::move(*document));
        if (!converted)
            return std::unexpected(std::move(converted.error()));
        state = *converted;
    } else {
        const auto factory = factory_program_state(factory_id);
        if (!factory)
            return std::unexpected(ProgramChainError("Unknown rack"));
        state = *factory;
    }
    // The try spans both new_prepared_chain and make_unique, so a std::bad_alloc from either
    // becomes an error value.
    try {
        auto chain = new_prepared_chain(sample_rate, state);
        if (!chain)
            return std::unexpected(std::move(chain.error()));
        return NoChain{std::make_unique<PreparedChain>(std::move(*chain))};
    } catch (const std::bad_alloc&) {
        // The engine may run inside a plug-in host: fail this preparation, not the process.
        return std::unexpected(ProgramChainError("Not enough memory to prepare the rack"));
    }
}

ProgramChainResult prepare_program_chain(ProgramFamily family, const PatchSource& patch,
                                         std::uint32_t sample_rate) {
    // The rate is tested here, ahead of both paths; 16000 and 192000 themselves are accepted,
    // while 15999 is refused.
    if (sample_rate < min_program_rate || sample_rate > max_program_rate ||
        !is_valid_program_name(patch))
        return std::unexpected(ProgramChainError("Invalid program"));
    if (const auto* factory = std::get_if<FactoryPatch>(&patch)) {
        // An id the family does not list leaves the instrument without a rack; no error.
        for (const InstrumentProgram& program : list_factory_programs(family))
            if (program.name == factory->name)
                return build_program_chain(family, factory->name, std::nullopt, sample_rate);
        return NoChain{};
    }
    if (const auto* user = std::get_if<UserPatch>(&patch))
        return resolve_sibling_program(family, user->key, sample_rate);
    return NoChain{};
}

ProgramChainResult resolve_sibling_program(ProgramFamily family, const base::Sha256Digest& digest,
                                           std::uint32_t sample_rate) {
    const auto source = sibling_preset_source(family);
    if (!source)
        return std::optional<std::unique_ptr<PreparedChain>>{};
    DigestSet seen;
    // Starts as "no chain", so a scan that finds no file with this digest ends without an error; a
    // match replaces it with whatever build_program_chain returns, errors included.
    ProgramChainResult result = std::optional<std::unique_ptr<PreparedChain>>{};
    import::scan_preset_folder(source->folder, source->suffix, limits_for(*source), seen,
                               [&](const import::ScannedFile& file) {
                                   if (file.digest != digest)
                                       return false;
    result = build_program_chain(family, {}, file.bytes, sample_rate);
    return true;
});
return result;
} // namespace rack

} // namespace rack
