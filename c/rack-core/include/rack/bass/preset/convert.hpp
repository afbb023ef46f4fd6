#pragma once
// Turning a read preset document into a rack state: strict about names (an unknown module id
// or control name rejects the whole preset), lenient about values (they are repaired).

#include <cstdint>
#include <expected>
#include <string>
#include <variant>

#include "base/error.hpp"
#include "rack/bass/preset/document.hpp"
#include "rack/bass/rack/state.hpp"

namespace rack {

/// The supported "schemaVersion" of rack presets.
inline constexpr std::uint32_t preset_schema_version = 1;

struct RackError {
    struct UnknownModule {
        std::string module_id;
        friend bool operator==(const UnknownModule&, const UnknownModule&) = default;
    };
    struct UnknownControl {
        std::string module_id;
        std::string control;
        friend bool operator==(const UnknownControl&, const UnknownControl&) = default;
    };
    struct UnsupportedPresetVersion {
        std::uint32_t found = 0;
        std::uint32_t expected = 0;
        friend bool operator==(const UnsupportedPresetVersion&,
                               const UnsupportedPresetVersion&) = default;
    };

    std::variant<UnknownModule, UnknownControl, UnsupportedPresetVersion> value;

    /// The text the program layer shows as the reason a program could not be prepared.
    [[nodiscard]] std::string message() const;
    friend bool operator==(const RackError&, const RackError&) = default;
};

/// The document's rack state, sanitised; stops at the first fault in this order: the schema
/// version, then modules and their controls in id order, then the chain. Modules the document
/// does not mention keep their defaults; a given chain replaces the default one (its first 16
/// distinct ids) and switches off every module outside it.
[[nodiscard]] std::expected<RackState, RackError> rack_state_from_document(PresetDocument document);

} // namespace rack
