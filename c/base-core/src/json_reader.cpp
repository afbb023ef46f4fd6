#include "base/json_reader.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <limits>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/float_text.hpp"
#include "base/json_writer.hpp"
#include "base/utf8.hpp"

namespace base {
namespace {

// The first `limit` bytes of the text or fewer, never cut inside a multi-byte character:
// a hostile file must not blow up a message.
std::string_view prefix_of(std::string_view text, std::size_t limit) {
    if (text.size() <= limit)
        return text;
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

// Text for a message, with an ellipsis where some was left off.
std::string shortened(std::string_view text, std::size_t limit) {
    const std::string_view shown = prefix_of(text, limit);
    return shown.size() == text.size() ? std::string(text) : std::string(shown) + "…";
}

// The text with every byte that is not part of a well-formed UTF-8 character written as
// "\xC3": the parser quotes raw bytes up to where it stopped, which may be inside a character.
std::string with_invalid_bytes_escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto rest = text.substr(i);
        const std::size_t good = first_invalid_utf8(rest).value_or(rest.size());
        out += rest.substr(0, good);
        i += good;
        if (i < text.size()) {
            out += fmt::format("\\x{:02X}", static_cast<unsigned char>(text[i]));
            ++i;
        }
    }
    return out;
}

// A key or name for an error message: quoted, escaped and cut short.
std::string quoted_for_message(std::string_view text) {
    const std::string_view shown = prefix_of(text, 64);
    return shown.size() == text.size() ? json_quote(text) : json_quote(shown) + "…";
}

// A number token beyond the double range, read as an infinity of its sign.
struct OverflowingNumber {
    std::size_t ordinal; // among the text's number tokens, counted from 0
    bool negative;
    bool integer; // written without fraction and exponent
};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The JSON number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_json_number(std::string_view token) {
    std::size_t i = token.starts_with('-') ? 1 : 0;
    const auto digits = [&] {
        const std::size_t first = i;
        while (i < token.size() && is_digit(token[i]))
            ++i;
        return i - first;
    };
    const std::size_t first = i;
    const std::size_t integer_digits = digits();
    if (integer_digits == 0 || (integer_digits > 1 && token[first] == '0'))
        return false;
    if (i < token.size() && token[i] == '.') {
        ++i;
        if (digits() == 0)
            return false;
    }
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < token.size() && (token[i] == '-' || token[i] == '+'))
            ++i;
        if (digits() == 0)
            return false;
    }
    return i == token.size();
}

bool is_number_byte(char c) {
    return is_digit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The parser refuses a number beyond the double range outright ("number overflow"), which
// would make a whole file unreadable for one member that its reader may well skip. Such
// numbers are read as infinities instead: each is found here, counted among the text's number
// tokens, and blanked in a copy of the text to "0" padded with spaces (byte offsets in
// messages stay true); the builder puts the infinity in its place. In a valid text the
// numbers outside strings are exactly the runs of number bytes starting with '-' or a digit,
// so the count agrees with the parser's; a text where it would not fails to parse anyway.
std::vector<OverflowingNumber> blank_overflowing_numbers(std::string_view text,
                                                         std::string& blanked) {
    std::vector<OverflowingNumber> found;
    std::size_t ordinal = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\')
                    ++i;
            ++i;
            continue;
        }
        if (c != '-' && !is_digit(c)) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < text.size() && is_number_byte(text[end]))
            ++end;
        const std::string_view token = text.substr(i, end - i);
        const auto value = read_decimal(token);
        if (value && std::isinf(*value) && is_json_number(token)) {
            if (blanked.empty())
                blanked = text;
            blanked.replace(i, token.size(), token.size(), ' ');
            blanked[i] = '0';
            found.push_back({.ordinal = ordinal,
                             .negative = token.starts_with('-'),
                             .integer = token.find_first_of(".eE") == std::string_view::npos});
        }
        ++ordinal;
        i = end;
    }
    return found;
}

} // namespace

namespace json_detail {

// The SAX handler that builds the flat tree. nlohmann's parser is itself iterative; the
// handler bounds the nesting and, on request, refuses duplicate keys per object.
class Builder {
public:
    using number_integer_t = nlohmann::json::number_integer_t;
    using number_unsigned_t = nlohmann::json::number_unsigned_t;
    using number_float_t = nlohmann::json::number_float_t;
    using string_t = nlohmann::json::string_t;
    using binary_t = nlohmann::json::binary_t;

    Builder(JsonDocument& doc, const JsonReadOptions& options,
            std::span<const OverflowingNumber> overflowing)
        : doc_(doc), options_(options), overflowing_(overflowing) {}

    bool null() { return add(Kind::null, 0); }
    bool boolean(bool v) { return add(Kind::boolean, v ? 1 : 0); }
    bool number_integer(number_integer_t v) {
        if (const auto overflow = next_number_overflows())
            return add_infinity(*overflow);
        if (v >= 0)
            return add(Kind::unsigned_integer, static_cast<std::uint64_t>(v));
        return add(Kind::negative, static_cast<std::uint64_t>(v));
    }
    bool number_unsigned(number_unsigned_t v) {
        if (const auto overflow = next_number_overflows())
            return add_infinity(*overflow);
        return add(Kind::unsigned_integer, v);
    }
    bool number_float(number_float_t v, const string_t& token) {
        // The parser hands integers beyond 64 bits over as floats; the token tells them apart.
        if (const auto overflow = next_number_overflows())
            return add_infinity(*overflow);
        const bool integer = token.find_first_of(".eE") == string_t::npos;
        return add(integer ? Kind::wide_integer : Kind::floating,
                   std::bit_cast<std::uint64_t>(static_cast<double>(v)));
    }
    bool string(string_t& v) { return add_text(Kind::string, v); }
    bool binary(binary_t&) { return fail("binary values are not JSON"); }
    bool key(string_t& v) { return add_text(Kind::key, v); }

    bool start_object(std::size_t) { return open(Kind::object); }
    bool start_array(std::size_t) { return open(Kind::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::json::exception& e) {
        // Keep nlohmann's description without its exception id prefix. It quotes the token
        // it stopped in, which in a damaged file may be a megabyte-long string.
        std::string_view what = e.what();
        if (const auto p = what.find("] "); p != std::string_view::npos)
            what.remove_prefix(p + 2);
        // Both texts quote raw bytes, which may stop inside a character.
        error_ = fmt::format("invalid JSON near byte {}: {}", position,
                             shortened(with_invalid_bytes_escaped(what), 200));
        // The same without nlohmann's own position, which counts bytes, not characters.
        std::string_view problem = what;
        if (problem.starts_with("parse error at line "))
            if (const auto p = problem.find(": "); p != std::string_view::npos)
                problem.remove_prefix(p + 2);
        problem_ = shortened(with_invalid_bytes_escaped(problem), 200);
        // nlohmann counts the byte it stopped at; the offset is that byte's index.
        offset_ = static_cast<std::uint32_t>(position > 0 ? position - 1 : 0);
        return false;
    }

    [[nodiscard]] const std::string& error() const { return error_; }
    [[nodiscard]] const std::string& problem() const { return problem_; }
    [[nodiscard]] std::optional<std::uint32_t> offset() const { return offset_; }

private:
    // The number token just read, when it overflowed the double range (the text then holds a
    // blanked "0" in its place).
    std::optional<OverflowingNumber> next_number_overflows() {
        const std::size_t ordinal = numbers_++;
        if (next_overflow_ >= overflowing_.size() ||
            overflowing_[next_overflow_].ordinal != ordinal)
            return std::nullopt;
        return overflowing_[next_overflow_++];
    }

    bool add_infinity(const OverflowingNumber& number) {
        constexpr double infinity = std::numeric_limits<double>::infinity();
        return add(number.integer ? Kind::wide_integer : Kind::floating,
                   std::bit_cast<std::uint64_t>(number.negative ? -infinity : infinity));
    }

    bool fail(std::string text) {
        error_ = std::move(text);
        return false;
    }

    // Appends a node as the next child of the open container (or as the root).
    bool push(Node n) {
        if (doc_.nodes_.size() >= std::numeric_limits<std::uint32_t>::max() - 1)
            return fail("JSON text has too many values");
        n.end = static_cast<std::uint32_t>(doc_.nodes_.size() + 1);
        if (!open_.empty()) {
            Node& parent = doc_.nodes_[open_.back()];
            // An object counts its members once, at the key.
            if (parent.kind == Kind::array || n.kind == Kind::key)
                ++parent.count;
        }
        doc_.nodes_.push_back(n);
        return true;
    }

    bool add(Kind kind, std::uint64_t payload) {
        return push(Node{.payload = payload, .kind = kind});
    }

    bool add_text(Kind kind, const string_t& v) {
        if (v.size() > std::numeric_limits<std::uint32_t>::max())
            return fail("JSON string is too long");
        const std::uint64_t offset = doc_.strings_.size();
        doc_.strings_ += v;
        return push(
            Node{.payload = offset, .count = static_cast<std::uint32_t>(v.size()), .kind = kind});
    }

    bool open(Kind kind) {
        if (open_.size() >= options_.max_depth)
            return fail(fmt::format("JSON nesting is deeper than {} levels", options_.max_depth));
        const auto index = static_cast<std::uint32_t>(doc_.nodes_.size());
        if (!push(Node{.kind = kind}))
            return false;
        open_.push_back(index);
        return true;
    }

    bool close() {
        if (open_.empty())
            return fail("unbalanced JSON container");
        const std::uint32_t index = open_.back();
        open_.pop_back();
        Node& n = doc_.nodes_[index];
        n.end = static_cast<std::uint32_t>(doc_.nodes_.size());
        if (n.kind == Kind::object && options_.refuse_duplicate_keys)
            return check_keys(index);
        return true;
    }

    bool check_keys(std::uint32_t index) {
        const Node& object = doc_.nodes_[index];
        if (object.count < 2)
            return true;
        keys_.clear();
        for (std::uint32_t i = index + 1; i < object.end;) {
            const Node& k = doc_.nodes_[i];
            keys_.emplace_back(doc_.strings_.data() + k.payload, k.count);
            i = doc_.nodes_[i + 1].end; // skip the member's value
        }
        std::sort(keys_.begin(), keys_.end());
        const auto dup = std::adjacent_find(keys_.begin(), keys_.end());
        if (dup != keys_.end())
            return fail(fmt::format("duplicate key {}", quoted_for_message(*dup)));
        return true;
    }

    JsonDocument& doc_;
    const JsonReadOptions& options_;
    std::span<const OverflowingNumber> overflowing_;
    std::size_t next_overflow_ = 0;
    std::size_t numbers_ = 0;
    std::vector<std::uint32_t> open_;
    std::vector<std::string_view> keys_;
    std::string error_;
    std::string problem_;
    std::optional<std::uint32_t> offset_;
};

// Where each node starts. nlohmann's events carry no positions, so the checked text is
// walked once more: every value and every key is one token, met in node order.
void mark_offsets(std::string_view text, std::vector<Node>& nodes) {
    std::size_t next = 0;
    std::size_t i = 0;
    while (i < text.size() && next < nodes.size()) {
        const char c = text[i];
        switch (c) {
        case ' ':
        case '\t':
        case '\n':
        case '\r':
        case ',':
        case ':':
        case ']':
        case '}':
            ++i;
            break;
        case '[':
        case '{':
            nodes[next++].offset = static_cast<std::uint32_t>(i++);
            break;
        case '"':
            nodes[next++].offset = static_cast<std::uint32_t>(i++);
            while (i < text.size() && text[i] != '"')
                i += text[i] == '\\' ? 2 : 1;
            ++i;
            break;
        default: // a number or a literal
            nodes[next++].offset = static_cast<std::uint32_t>(i);
            while (i < text.size() &&
                   std::string_view(" \t\n\r,]}:").find(text[i]) == std::string_view::npos)
                ++i;
            break;
        }
    }
}

// The byte where nesting first goes past `max_depth`, outside strings.
std::optional<std::uint32_t> first_too_deep(std::string_view text, std::size_t max_depth) {
    std::size_t depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\')
                    ++i;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth)
                return static_cast<std::uint32_t>(i);
        } else if (c == ']' || c == '}') {
            if (depth > 0)
                --depth;
        }
    }
    return std::nullopt;
}

} // namespace json_detail

using json_detail::Kind;
using json_detail::Node;

// ---- JsonValue ------------------------------------------------------------------------------

const Node& JsonValue::node() const noexcept {
    return doc_->nodes_[index_];
}

std::string_view JsonValue::text_of(const Node& n) const noexcept {
    return std::string_view(doc_->strings_).substr(static_cast<std::size_t>(n.payload), n.count);
}

JsonType JsonValue::type() const noexcept {
    switch (node().kind) {
    case Kind::null:
        return JsonType::null;
    case Kind::boolean:
        return JsonType::boolean;
    case Kind::negative:
    case Kind::unsigned_integer:
    case Kind::wide_integer:
    case Kind::floating:
        return JsonType::number;
    case Kind::string:
    case Kind::key:
        return JsonType::string;
    case Kind::array:
        return JsonType::array;
    case Kind::object:
        return JsonType::object;
    }
    return JsonType::null;
}

bool JsonValue::is_integer() const noexcept {
    const Kind k = node().kind;
    return k == Kind::negative || k == Kind::unsigned_integer || k == Kind::wide_integer;
}

std::optional<bool> JsonValue::as_bool() const noexcept {
    const Node& n = node();
    if (n.kind != Kind::boolean)
        return std::nullopt;
    return n.payload != 0;
}

std::optional<double> JsonValue::as_double() const noexcept {
    const Node& n = node();
    switch (n.kind) {
    case Kind::negative:
        return static_cast<double>(static_cast<std::int64_t>(n.payload));
    case Kind::unsigned_integer:
        return static_cast<double>(n.payload);
    case Kind::wide_integer:
    case Kind::floating:
        return std::bit_cast<double>(n.payload);
    default:
        return std::nullopt;
    }
}

std::optional<float> JsonValue::as_float() const noexcept {
    const Node& n = node();
    switch (n.kind) {
    case Kind::negative:
        return static_cast<float>(static_cast<std::int64_t>(n.payload));
    case Kind::unsigned_integer:
        return static_cast<float>(n.payload);
    case Kind::wide_integer:
    case Kind::floating: {
        const double d = std::bit_cast<double>(n.payload);
        // A double beyond the float range has no float value to convert to; round it as
        // IEEE narrowing would (the largest float, or infinity past half an ulp beyond it).
        constexpr double max = std::numeric_limits<float>::max();
        constexpr double overflow = 0x1.ffffffp127; // max + half an ulp: ties go to infinity
        if (std::fabs(d) > max) {
            const float big = std::fabs(d) >= overflow ? std::numeric_limits<float>::infinity()
                                                       : std::numeric_limits<float>::max();
            return d < 0 ? -big : big;
        }
        return static_cast<float>(d);
    }
    default:
        return std::nullopt;
    }
}

std::optional<std::string_view> JsonValue::as_string() const noexcept {
    const Node& n = node();
    if (n.kind != Kind::string && n.kind != Kind::key)
        return std::nullopt;
    return text_of(n);
}

std::size_t JsonValue::size() const noexcept {
    const Node& n = node();
    return n.kind == Kind::array || n.kind == Kind::object ? n.count : 0;
}

auto JsonValue::elements() const noexcept -> Range<ElementIterator> {
    const Node& n = node();
    if (n.kind != Kind::array)
        return {ElementIterator(doc_, index_), ElementIterator(doc_, index_)};
    return {ElementIterator(doc_, index_ + 1), ElementIterator(doc_, n.end)};
}

auto JsonValue::members() const noexcept -> Range<MemberIterator> {
    const Node& n = node();
    if (n.kind != Kind::object)
        return {MemberIterator(doc_, index_), MemberIterator(doc_, index_)};
    return {MemberIterator(doc_, index_ + 1), MemberIterator(doc_, n.end)};
}

JsonValue::ElementIterator& JsonValue::ElementIterator::operator++() {
    index_ = doc_->nodes_[index_].end;
    return *this;
}

JsonMember JsonValue::MemberIterator::operator*() const {
    const JsonValue key(doc_, index_);
    return JsonMember{key.as_string().value_or(std::string_view{}), JsonValue(doc_, index_ + 1),
                      key.offset()};
}

// ---- JsonError ------------------------------------------------------------------------------

std::string JsonError::located_message(std::string_view source) const {
    const std::string& what = problem.empty() ? text : problem;
    if (!offset)
        return what;
    const std::string_view before = source.substr(0, std::min<std::size_t>(*offset, source.size()));
    const std::size_t line_start = before.rfind('\n') + 1; // npos + 1 wraps to 0
    const std::size_t line = static_cast<std::size_t>(std::ranges::count(before, '\n')) + 1;
    // Characters, not bytes: count every byte that does not continue a UTF-8 sequence.
    std::size_t column = 1;
    for (const char c : before.substr(line_start))
        if ((static_cast<unsigned char>(c) & 0xc0) != 0x80)
            ++column;
    return fmt::format("{} at line {}, column {}", what, line, column);
}

JsonValue::MemberIterator& JsonValue::MemberIterator::operator++() {
    index_ = doc_->nodes_[index_ + 1].end;
    return *this;
}

// ---- read_json ------------------------------------------------------------------------------

std::expected<JsonDocument, JsonError> read_json(std::string_view text,
                                                 const JsonReadOptions& options) {
    if (text.size() >= std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(JsonError{"JSON text is too large"});
    if (const auto bad = first_invalid_utf8(text))
        return std::unexpected(JsonError{fmt::format("invalid UTF-8 at byte {}", *bad),
                                         static_cast<std::uint32_t>(*bad), "invalid UTF-8"});
    // nlohmann takes a NUL byte for the end of its input and would accept whatever follows;
    // no JSON text holds one unescaped.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos)
        return std::unexpected(JsonError{fmt::format("NUL byte at byte {}", nul),
                                         static_cast<std::uint32_t>(nul), "NUL byte"});
    // nlohmann skips a byte order mark silently; JSON text has none.
    if (text.starts_with("\xEF\xBB\xBF"))
        return std::unexpected(JsonError{"JSON text starts with a byte order mark", 0});
    try {
        std::string blanked;
        const std::vector<OverflowingNumber> overflowing = blank_overflowing_numbers(text, blanked);
        const std::string_view parsed = overflowing.empty() ? text : std::string_view(blanked);
        JsonDocument doc;
        json_detail::Builder builder(doc, options, overflowing);
        const bool ok = nlohmann::json::sax_parse(parsed.data(), parsed.data() + parsed.size(),
                                                  &builder, nlohmann::json::input_format_t::json,
                                                  /*strict=*/true, /*ignore_comments=*/false);
        if (!ok || doc.nodes_.empty()) {
            JsonError error{builder.error(), builder.offset(), builder.problem()};
            if (error.text.empty())
                error.text = "invalid JSON";
            if (!error.offset)
                error.offset = json_detail::first_too_deep(text, options.max_depth);
            return std::unexpected(std::move(error));
        }
        json_detail::mark_offsets(text, doc.nodes_);
        return doc;
    } catch (const std::exception& e) {
        return std::unexpected(JsonError{fmt::format("JSON text could not be read: {}", e.what())});
    } catch (...) {
        return std::unexpected(JsonError{"JSON text could not be read"});
    }
}

// ---- record mapping -------------------------------------------------------------------------

std::string_view json_type_name(JsonType type) noexcept {
    switch (type) {
    case JsonType::null:
        return "null";
    case JsonType::boolean:
        return "a boolean";
    case JsonType::number:
        return "a number";
    case JsonType::string:
        return "a string";
    case JsonType::array:
        return "an array";
    case JsonType::object:
        return "an object";
    }
    return "a value";
}

std::expected<std::vector<std::optional<JsonValue>>, JsonError>
read_json_record(JsonValue value, std::span<const JsonField> fields, JsonUnknownKeys unknown) {
    std::vector<std::optional<JsonValue>> out(fields.size());
    const auto fail = [](std::string text, std::uint32_t offset) {
        return std::unexpected(JsonError{std::move(text), offset});
    };
    if (value.type() == JsonType::array) {
        if (value.size() > fields.size())
            return fail(fmt::format("a record of {} fields given as an array of {} values",
                                    fields.size(), value.size()),
                        value.offset());
        std::size_t i = 0;
        for (const JsonValue element : value.elements())
            out[i++] = element;
        for (; i < fields.size(); ++i)
            if (!fields[i].has_default)
                return fail(fmt::format("missing value for \"{}\"", fields[i].key), value.offset());
        return out;
    }
    if (value.type() != JsonType::object)
        return fail(fmt::format("expected a record, found {}", json_type_name(value.type())),
                    value.offset());
    for (const JsonMember member : value.members()) {
        const auto field = std::find_if(fields.begin(), fields.end(),
                                        [&](const JsonField& f) { return f.key == member.key; });
        if (field == fields.end()) {
            if (unknown == JsonUnknownKeys::skip)
                continue;
            std::string text = fmt::format("unknown key {}", quoted_for_message(member.key));
            std::string accepted;
            for (const JsonField& f : fields)
                accepted += fmt::format("{}\"{}\"", accepted.empty() ? "" : ", ", f.key);
            std::string problem = fmt::format("{}, expected one of {}", text, accepted);
            return std::unexpected(
                JsonError{std::move(text), member.key_offset, std::move(problem)});
        }
        auto& slot = out[static_cast<std::size_t>(field - fields.begin())];
        if (slot)
            return fail(fmt::format("duplicate key \"{}\"", field->key), member.key_offset);
        slot = member.value;
    }
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (!out[i] && !fields[i].has_default)
            return fail(fmt::format("missing key \"{}\"", fields[i].key), value.offset());
    return out;
}

std::expected<JsonVariant, JsonError> read_json_variant(JsonValue value) {
    if (const auto name = value.as_string())
        return JsonVariant{*name, std::nullopt};
    if (value.type() == JsonType::object && value.size() == 1) {
        const JsonMember member = *value.members().begin();
        return JsonVariant{member.key, member.value};
    }
    return std::unexpected(
        JsonError{fmt::format("expected an enumeration name or a one-member object, found {}",
                              json_type_name(value.type())),
                  value.offset()});
}

std::expected<std::size_t, JsonError>
read_json_unit_variant(JsonValue value, std::span<const std::string_view> names) {
    const auto variant = read_json_variant(value);
    if (!variant)
        return std::unexpected(variant.error());
    if (variant->payload && !variant->payload->is_null())
        return std::unexpected(
            JsonError{fmt::format("variant {} carries no value", quoted_for_message(variant->name)),
                      value.offset()});
    const auto it = std::find(names.begin(), names.end(), variant->name);
    if (it == names.end())
        return std::unexpected(JsonError{
            fmt::format("unknown variant {}", quoted_for_message(variant->name)), value.offset()});
    return static_cast<std::size_t>(it - names.begin());
}

} // namespace base
