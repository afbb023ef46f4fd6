#pragma once
// Style identifiers and the style error vocabulary. Kept apart from the manifest so that the
// accompaniment errors can wrap a style error without pulling in the whole manifest.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "base/error.hpp"

namespace arranger {

inline constexpr std::size_t max_style_id_bytes = 64;

/// The identifier of a style ("modern-hip-hop", "pop", "jazz-two-feel"). An owned text; it is
/// only known to be valid when it came from parse_style_id or passed validate_style_id.
struct StyleId {
    std::string value;

    /// "StyleId(\"pop\")"
    [[nodiscard]] std::string debug_text() const;
    friend bool operator==(const StyleId&, const StyleId&) = default;
    // Byte order, so that maps keyed by id iterate the way the registry expects.
    friend std::strong_ordering operator<=>(const StyleId& a, const StyleId& b) {
        return a.value.compare(b.value) <=> 0;
    }
};

struct StyleError {
    struct InvalidStyleId {
        std::string text;
        friend bool operator==(const InvalidStyleId&, const InvalidStyleId&) = default;
    };
    struct UnsupportedSchemaVersion {
        std::uint32_t found = 0;
        std::uint32_t supported = 0;
        friend bool operator==(const UnsupportedSchemaVersion&,
                               const UnsupportedSchemaVersion&) = default;
    };
    struct UnsupportedTimbreSchemaVersion {
        std::uint32_t found = 0;
        std::uint32_t supported = 0;
        friend bool operator==(const UnsupportedTimbreSchemaVersion&,
                               const UnsupportedTimbreSchemaVersion&) = default;
    };
    /// `message` names the field by its key path and the rule it breaks.
    struct InvalidManifest {
        std::string message;
        friend bool operator==(const InvalidManifest&, const InvalidManifest&) = default;
    };
    struct DuplicateStyleId {
        StyleId id;
        friend bool operator==(const DuplicateStyleId&, const DuplicateStyleId&) = default;
    };
    struct UnknownStyleId {
        StyleId id;
        friend bool operator==(const UnknownStyleId&, const UnknownStyleId&) = default;
    };

    std::variant<InvalidStyleId, UnsupportedSchemaVersion, UnsupportedTimbreSchemaVersion,
                 InvalidManifest, DuplicateStyleId, UnknownStyleId>
        value;

    [[nodiscard]] static StyleError invalid_style_id(std::string text) {
        return {InvalidStyleId{std::move(text)}};
    }
    [[nodiscard]] static StyleError unsupported_schema_version(std::uint32_t found,
                                                               std::uint32_t supported) {
        return {UnsupportedSchemaVersion{found, supported}};
    }
    [[nodiscard]] static StyleError unsupported_timbre_schema_version(std::uint32_t found,
                                                                      std::uint32_t supported) {
        return {UnsupportedTimbreSchemaVersion{found, supported}};
    }
    [[nodiscard]] static StyleError invalid_manifest(std::string message) {
        return {InvalidManifest{std::move(message)}};
    }
    [[nodiscard]] static StyleError duplicate_style_id(StyleId id) {
        return {DuplicateStyleId{std::move(id)}};
    }
    [[nodiscard]] static StyleError unknown_style_id(StyleId id) {
        return {UnknownStyleId{std::move(id)}};
    }

    [[nodiscard]] std::string message() const;
    /// "InvalidManifest(\"...\")", "UnsupportedSchemaVersion { found: 3, supported: 2 }",
    /// "UnknownStyleId(StyleId(\"x\"))".
    [[nodiscard]] std::string debug_text() const;
    friend bool operator==(const StyleError&, const StyleError&) = default;
};

[[nodiscard]] std::expected<void, StyleError> validate_style_id(std::string_view text);
[[nodiscard]] std::expected<StyleId, StyleError> parse_style_id(std::string_view text);

} // namespace arranger

/// The Display form of an id is the bare text.
template <> struct fmt::formatter<arranger::StyleId> : fmt::formatter<std::string_view> {
    template <class FormatContext>
    auto format(const arranger::StyleId& id, FormatContext& ctx) const {
        return fmt::formatter<std::string_view>::format(std::string_view(id.value), ctx);
    }
};
