/*
 * Checks style ids and turns style errors into text. Parsing copies the input into an id and hands
 * it back only if the validator accepts it; a rejected text travels inside the error, so the
 * message can quote it. Each error has two renderings, a sentence for users and a structured debug
 * form, and both choose by the error's kind which of its fields to print.
 */
#include "arranger/style/style_id.hpp"

#include <fmt/format.h>

#include "base/debug_text.hpp"

namespace arranger {

namespace {

// Plain range comparisons keep the test independent of the locale and reject bytes outside ASCII.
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

std::string StyleError::message() const {
    switch (kind) {
    case Kind::InvalidStyleId:
        return fmt::format("invalid style id `{}`; use 1..={} UTF-8 bytes of lowercase ASCII "
                           "letters, digits, '.', '_' or '-'",
                           text, max_style_id_bytes);
    case Kind::UnsupportedSchemaVersion:
        return fmt::format("unsupported style manifest schema version {}; maximum supported is {}",
                           found, supported);
    case Kind::UnsupportedTimbreSchemaVersion:
        return fmt::format("unsupported style timbre schema version {}; maximum supported is {}",
                           found, supported);
    case Kind::InvalidManifest:
        return fmt::format("invalid style manifest: {}", text);
    case Kind::DuplicateStyleId:
        return fmt::format("style id `{}` is already registered", text);
    case Kind::UnknownStyleId:
        return fmt::format("unknown style id `{}`", text);
    case Kind::InvalidJson:
        return fmt::format("style manifest JSON is invalid: {}", text);
    }
    // Reached only if the kind holds a value that is none of the listed cases; it then reads like
    // an invalid manifest. Leaving a default out of the switch lets the compiler warn when a new
    // kind has no case.
    return fmt::format("invalid style manifest: {}", text);
}

std::string StyleError::debug_text() const {
    switch (kind) {
    case Kind::InvalidStyleId:
        return fmt::format("InvalidStyleId({})", base::debug_quote(text));
    case Kind::UnsupportedSchemaVersion:
        // Doubled braces are how the format string prints one literal brace.
        return fmt::format("UnsupportedSchemaVersion {{ found: {}, supported: {} }}", found,
                           supported);
    case Kind::UnsupportedTimbreSchemaVersion:
        return fmt::format("UnsupportedTimbreSchemaVersion {{ found: {}, supported: {} }}", found,
                           supported);
    case Kind::InvalidManifest:
        return fmt::format("InvalidManifest({})", base::debug_quote(text));
    case Kind::DuplicateStyleId:
        // The text is wrapped in an id again so that the output nests, as in
        // DuplicateStyleId(StyleId(...)).
        return fmt::format("DuplicateStyleId({})", StyleId{text}.debug_text());
    case Kind::UnknownStyleId:
        return fmt::format("UnknownStyleId({})", StyleId{text}.debug_text());
    case Kind::InvalidJson:
        return fmt::format("InvalidJson({})", base::debug_quote(text));
    }
    return fmt::format("InvalidManifest({})", base::debug_quote(text));
}

std::expected<void, StyleError> validate_style_id(std::string_view text) {
    const bool valid = [&] {
        // The order matters: front() may not be called on an empty view, so emptiness is tested
        // first. The first character must be a lowercase letter, so "a1" passes and "1a" fails.
        if (text.empty() || text.size() > max_style_id_bytes || !is_lower(text.front())) {
            return false;
        }
        // The loop walks bytes, not characters, so a non-ASCII letter fails at its first byte. A
        // one-letter id leaves nothing to check here.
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

std::expected<StyleId, StyleError> parse_style_id(std::string_view text) {
    // The id owns a copy of the text, so the result stays valid after the caller's view is gone.
    StyleId id{std::string(text)};
    if (auto ok = validate_style_id(id.value); !ok)
        return std::unexpected(std::move(ok.error()));
    return id;
}

} // namespace arranger
