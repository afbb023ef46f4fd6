#pragma once
// A strict JSON reader for files that come from outside (other machines, damaged or hostile
// files). The text is checked for valid UTF-8 first, then parsed into a compact, flat tree:
// one array of nodes in document order, where every container knows where its subtree ends.
// Walking, skipping and freeing a value is therefore never recursive, and nesting is bounded
// by the reader's depth limit before any tree is built.
//
// Records are mapped by the caller with read_json_record (an object with declared keys, or
// an array of field values in declared order) and read_json_variant (an enumeration written
// as its name, or as a one-member object {name: payload}).
//
// A JsonValue is a view into its JsonDocument: keep the document alive, and do not move it,
// while views are in use. Copy what must outlive the read.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {

/// A reader failure; the text says what and where, for logs and diagnostics.
struct JsonError {
    std::string text;
    /// The byte of the JSON text where the fault was found, when the reader knows it.
    std::optional<std::uint32_t> offset = std::nullopt;
    /// The fault without any byte position (and, for a key a record does not define, with
    /// the keys it does), for located_message; empty when it is the text itself.
    std::string problem = {};

    [[nodiscard]] std::string message() const { return text; }
    /// "{problem} at line {L}, column {C}", both counted from 1 and the column in characters
    /// of `source`, the text that was read; the problem alone when no position is known.
    [[nodiscard]] std::string located_message(std::string_view source) const;
    friend bool operator==(const JsonError&, const JsonError&) = default;
};

enum class JsonType : std::uint8_t { null, boolean, number, string, array, object };

/// The type as a message names it: "null", "a boolean", "a number", "a string", "an array",
/// "an object".
[[nodiscard]] std::string_view json_type_name(JsonType type) noexcept;

struct JsonReadOptions {
    /// The deepest nesting of arrays and objects accepted (the root container is depth 1).
    std::size_t max_depth = 128;
    /// Refuse any object that holds the same key twice. Off where a caller maps records with
    /// read_json_record, which refuses duplicates of the keys a record defines and may skip
    /// repeated unknown keys.
    bool refuse_duplicate_keys = true;
};

class JsonDocument;
class JsonValue;

struct JsonMember;

namespace json_detail {

enum class Kind : std::uint8_t {
    null,
    boolean,
    negative, // an integer token below zero, payload holds the int64 bits
    unsigned_integer,
    wide_integer, // an integer token beyond 64 bits, payload holds its double's bits
    floating,     // payload holds the double bits
    string,
    key,
    array,
    object,
};

struct Node {
    std::uint64_t payload = 0; // value bits, or the string's offset in the arena
    std::uint32_t count = 0;   // children of a container, or a string's length
    std::uint32_t end = 0;     // index after a container's subtree (others: index + 1)
    std::uint32_t offset = 0;  // the byte of the text where the value or key starts
    Kind kind = Kind::null;
};

class Builder;

} // namespace json_detail

class JsonValue {
public:
    [[nodiscard]] JsonType type() const noexcept;
    [[nodiscard]] bool is_null() const noexcept { return type() == JsonType::null; }
    /// Whether the number was written as an integer (no fraction, no exponent), whatever its
    /// size; as_integer reads only those that fit 64 bits.
    [[nodiscard]] bool is_integer() const noexcept;

    [[nodiscard]] std::optional<bool> as_bool() const noexcept;

    /// An integer token that fits T; numbers written with a fraction or exponent are refused.
    template <std::integral T>
    requires(!std::same_as<T, bool>) [[nodiscard]] std::optional<T> as_integer() const noexcept {
        const json_detail::Node& n = node();
        if (n.kind == json_detail::Kind::negative) {
            const auto v = static_cast<std::int64_t>(n.payload);
            if (!std::in_range<T>(v))
                return std::nullopt;
            return static_cast<T>(v);
        }
        if (n.kind == json_detail::Kind::unsigned_integer) {
            if (!std::in_range<T>(n.payload))
                return std::nullopt;
            return static_cast<T>(n.payload);
        }
        return std::nullopt;
    }

    /// Any number as a double; one beyond the double range is an infinity of its sign.
    [[nodiscard]] std::optional<double> as_double() const noexcept;
    /// Any number as a 32-bit float, rounded once from the text's value (integers directly,
    /// other numbers through their double); magnitudes beyond the float range become infinite.
    [[nodiscard]] std::optional<float> as_float() const noexcept;
    [[nodiscard]] std::optional<std::string_view> as_string() const noexcept;

    /// The byte of the text where the value starts, for locating faults.
    [[nodiscard]] std::uint32_t offset() const noexcept { return node().offset; }

    /// Elements of an array or members of an object; 0 for other values.
    [[nodiscard]] std::size_t size() const noexcept;

    class ElementIterator;
    class MemberIterator;
    template <class It> struct Range {
        It first;
        It last;
        [[nodiscard]] It begin() const { return first; }
        [[nodiscard]] It end() const { return last; }
    };
    /// The elements of an array (empty for other values).
    [[nodiscard]] Range<ElementIterator> elements() const noexcept;
    /// The members of an object in document order, duplicates included (empty for others).
    [[nodiscard]] Range<MemberIterator> members() const noexcept;

private:
    friend class JsonDocument;
    friend class json_detail::Builder;
    JsonValue(const JsonDocument* doc, std::uint32_t index) noexcept : doc_(doc), index_(index) {}
    [[nodiscard]] const json_detail::Node& node() const noexcept;
    [[nodiscard]] std::string_view text_of(const json_detail::Node& n) const noexcept;

    const JsonDocument* doc_;
    std::uint32_t index_;
};

struct JsonMember {
    std::string_view key;
    JsonValue value;
    std::uint32_t key_offset = 0; // the byte of the text where the key starts
};

class JsonValue::ElementIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = JsonValue;
    using difference_type = std::ptrdiff_t;
    ElementIterator() = default;
    ElementIterator(const JsonDocument* doc, std::uint32_t index) : doc_(doc), index_(index) {}
    JsonValue operator*() const { return JsonValue(doc_, index_); }
    ElementIterator& operator++();
    ElementIterator operator++(int) {
        auto copy = *this;
        ++*this;
        return copy;
    }
    friend bool operator==(const ElementIterator& a, const ElementIterator& b) {
        return a.index_ == b.index_;
    }

private:
    const JsonDocument* doc_ = nullptr;
    std::uint32_t index_ = 0;
};

class JsonValue::MemberIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = JsonMember;
    using difference_type = std::ptrdiff_t;
    MemberIterator() = default;
    MemberIterator(const JsonDocument* doc, std::uint32_t index) : doc_(doc), index_(index) {}
    JsonMember operator*() const;
    MemberIterator& operator++();
    MemberIterator operator++(int) {
        auto copy = *this;
        ++*this;
        return copy;
    }
    friend bool operator==(const MemberIterator& a, const MemberIterator& b) {
        return a.index_ == b.index_;
    }

private:
    const JsonDocument* doc_ = nullptr;
    std::uint32_t index_ = 0; // index of the member's key node
};

/// A parsed JSON text. Owns all values; JsonValue views point into it.
class JsonDocument {
public:
    [[nodiscard]] JsonValue root() const noexcept { return JsonValue(this, 0); }

private:
    friend class JsonValue;
    friend class JsonValue::ElementIterator;
    friend class JsonValue::MemberIterator;
    friend class json_detail::Builder;
    friend std::expected<JsonDocument, JsonError> read_json(std::string_view,
                                                            const JsonReadOptions&);
    std::vector<json_detail::Node> nodes_;
    std::string strings_;
};

/// Parses one JSON value (RFC 8259) with optional white space (space, tab, line feed,
/// carriage return) around it and nothing else: no byte order mark, no comments, no trailing
/// commas. Invalid UTF-8 anywhere and nesting past the limit are errors; numbers beyond the
/// double range read as infinities (JSON sets no range, and a reader may skip the value).
/// Never throws.
[[nodiscard]] std::expected<JsonDocument, JsonError> read_json(std::string_view text,
                                                               const JsonReadOptions& options = {});

// ---- record mapping ------------------------------------------------------------------------

struct JsonField {
    std::string_view key;
    /// A field with a default may be missing from the object, or left off the end of the
    /// array form; a field without one is required.
    bool has_default = false;
};

enum class JsonUnknownKeys : std::uint8_t { refuse, skip };

/// The values of a record's fields, in declared order; nullopt for a field that is absent.
/// The record is an object keyed by the field names or an array of the values in declared
/// order. A key given twice is refused; a key the record does not define is refused or
/// skipped (with its value, each time it occurs) as `unknown` says. Errors carry the offset
/// of the key, or of the record where a key is missing; a refused unknown key's problem lists
/// the keys the record defines, in declared order.
[[nodiscard]] std::expected<std::vector<std::optional<JsonValue>>, JsonError>
read_json_record(JsonValue value, std::span<const JsonField> fields,
                 JsonUnknownKeys unknown = JsonUnknownKeys::refuse);

/// An enumeration value: a string holding the variant's name (no payload), or an object of
/// exactly one member whose key is the name and whose value is the payload.
struct JsonVariant {
    std::string_view name;
    std::optional<JsonValue> payload;
};
[[nodiscard]] std::expected<JsonVariant, JsonError> read_json_variant(JsonValue value);

/// The index of a data-less enumeration value among `names`: the name as a string, or
/// {name: null}.
[[nodiscard]] std::expected<std::size_t, JsonError>
read_json_unit_variant(JsonValue value, std::span<const std::string_view> names);

} // namespace base
