#pragma once
// Turning a take's program reference into the rack chain its instrument plays through. Runs on
// the control side (the session worker), never on the audio thread: it may read preset files.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/sha256.hpp"
#include "rack/bass/chain/prepared.hpp"
#include "rack/bass/preset/convert.hpp"
#include "rack/bass/preset/document.hpp"
#include "rack/bass/program.hpp"

namespace rack {

/// What ends the preparation of an instrument's chain: a text of its own ("Invalid program",
/// "Unknown rack", out of memory), or the preset reader's, the conversion's or a module's error.
using ProgramChainError = base::Cause<PresetReadError, RackError, RackModuleError>;

/// No chain, a chain, or what ends the preparation of that instrument.
using ProgramChainResult =
    std::expected<std::optional<std::unique_ptr<PreparedChain>>, ProgramChainError>;

/// The chain of a take's program reference. "Invalid program" for a rate outside
/// 16000..=192000 Hz or an invalid name; no chain for "direct", for a factory id the family does
/// not list, and for a user key that matches no file in the family's sibling preset folder.
/// Control side only: may read files.
[[nodiscard]] ProgramChainResult
prepare_program_chain(ProgramFamily family, const PatchSource& patch, std::uint32_t sample_rate);

/// A chain from the bytes of a preset file when given (the reader's or the conversion's error on
/// failure), else from the factory program `factory_id` ("Unknown rack" when there is none).
/// No chain outside the bass family.
[[nodiscard]] ProgramChainResult build_program_chain(ProgramFamily family,
                                                     std::string_view factory_id,
                                                     std::optional<std::string_view> preset_bytes,
                                                     std::uint32_t sample_rate);

/// The chain of the first file in scan order whose digest is `digest`; no chain when none
/// matches; the text of build_program_chain when that file does not convert.
[[nodiscard]] ProgramChainResult resolve_sibling_program(ProgramFamily family,
                                                         const base::Sha256Digest& digest,
                                                         std::uint32_t sample_rate);

} // namespace rack
