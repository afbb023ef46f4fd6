/*
 * Checks style ids and renders style errors as text. Parsing copies the text into an id, validates
 * that copy and hands back either the id or a StyleError; the error's variant then supplies a
 * sentence for users or a structured string for diagnostics.
 */
#include "arranger/records/style_id.hpp"

#include <fmt/format.h>

#include "base/debug_text.hpp"

namespace arranger {

namespace {

// A plain range test does not depend on the locale, and bytes of multi-byte UTF-8 characters fail
// it whether char is signed or not.
constexpr bool is_lower(char c) {
    return c >= 'a' && c <= 'z';
}
constexpr bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

std::string StyleId::debug_text() const {
    return fmt::format("StyleId({})", base::debug_quote(value));
}

// The supported schema version is read from the error record, so the text shows the limit that
// applied when the error was made.
std::string StyleError::message() const {
    struct Visitor {
        std::string operator()(const InvalidStyleId& e) const {
            return fmt::format("invalid style id `{}`; use 1..={} UTF-8 bytes of lowercase ASCII "
                               "letters, digits, '.', '_' or '-'",
                               e.text, max_style_id_bytes);
        }
        std::string operator()(const UnsupportedSchemaVersion& e) const {
            return fmt::format(
                "unsupported style manifest schema version {}; maximum supported is {}", e.found,
                e.supported);
        }
        std::string operator()(const UnsupportedTimbreSchemaVersion& e) const {
            return fmt::format(
                "unsupported style timbre schema version {}; maximum supported is {}", e.found,
                e.supported);
        }
        std::string operator()(const InvalidManifest& e) const {
            return fmt::format("invalid style manifest: {}", e.message);
        }
        std::string operator()(const DuplicateStyleId& e) const {
            return fmt::format("style id `{}` is already registered", e.id);
        }
        std::string operator()(const UnknownStyleId& e) const {
            return fmt::format("unknown style id `{}`", e.id);
        }
    };
    return std::visit(Visitor{}, value);
}

// Ids are rendered through StyleId::debug_text, so they nest as in UnknownStyleId(StyleId(...)),
// while free text is quoted directly. Doubled braces print as single ones.
std::string StyleError::debug_text() const {
    struct Visitor {
        std::string operator()(const InvalidStyleId& e) const {
            return fmt::format("InvalidStyleId({})", base::debug_quote(e.text));
        }
        std::string operator()(const UnsupportedSchemaVersion& e) const {
            return fmt::format("UnsupportedSchemaVersion {{ found: {}, supported: {} }}", e.found,
                               e.supported);
        }
        std::string operator()(const UnsupportedTimbreSchemaVersion& e) const {
            return fmt::format("UnsupportedTimbreSchemaVersion {{ found: {}, supported: {} }}",
                               e.found, e.supported);
        }
        std::string operator()(const InvalidManifest& e) const {
            return fmt::format("InvalidManifest({})", base::debug_quote(e.message));
        }
        std::string operator()(const DuplicateStyleId& e) const {
            return fmt::format("DuplicateStyleId({})", e.id.debug_text());
        }
        std::string operator()(const UnknownStyleId& e) const {
            return fmt::format("UnknownStyleId({})", e.id.debug_text());
        }
    };
    return std::visit(Visitor{}, value);
}

// An id starts with a lowercase letter and continues with lowercase letters, digits, '-', '.' or
// '_'. So jazz.v2 passes, while 2jazz and Jazz fail. The length limit counts bytes.
std::expected<void, StyleError> validate_style_id(std::string_view text) {
    const bool valid = [&] {
        // The empty test has to come first, since front() and substr(1) below need at least one
        // character.
        if (text.empty() || text.size() > max_style_id_bytes || !is_lower(text.front())) {
            return false;
        }
        for (const char c : text.substr(1)) {
            if (!is_lower(c) && !is_digit(c) && c != '-' && c != '.' && c != '_')
                return false;
        }
        return true;
    }();
    if (!valid)
        return std::unexpected(StyleError::invalid_style_id(std::string(text)));
    return {};
}

// The check runs on the copy held by id, so the text handed back is the text that was validated.
// On failure the error carries its own copy, which can outlive the argument.
std::expected<StyleId, StyleError> parse_style_id(std::string_view text) {
    StyleId id{std::string(text)};
    if (auto ok = validate_style_id(id.value); !ok)
        return std::unexpected(std::move(ok.error()));
    return id;
}

} // namespace arranger
