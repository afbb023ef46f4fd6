// The JSON reader on any bytes. Every error text is valid UTF-8 (it is shown and logged);
// a document that reads writes back to a text that reads to the same values, and writing that
// again gives the same bytes; a number said to be written as an integer has an integral value.
// Each input also builds a value (nested arrays and objects with repeated keys, integers over
// the whole 64-bit range, doubles, strings of any scalar values) written by a small writer of
// its own with white space, escapes and both number forms: it reads as exactly that value.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_reader.hpp"
#include "base/json_writer.hpp"
#include "base/utf8.hpp"
#include "check.hpp"
#include "generate.hpp"

namespace {

void check_number(base::JsonValue v) {
    const auto d = v.as_double();
    fuzz::check(d.has_value(), "a number has a double value");
    const bool fits_64_bits =
        v.as_integer<std::int64_t>().has_value() || v.as_integer<std::uint64_t>().has_value();
    if (fits_64_bits)
        fuzz::check(v.is_integer(), "a number with a 64-bit integer value is an integer");
    if (v.is_integer())
        fuzz::check(std::isinf(*d) || std::trunc(*d) == *d,
                    "a number written as an integer has an integral value");
}

// Writes the value back; integers that fit 64 bits stay integers, other numbers are doubles
// (infinities become null, which the writer's contract allows). Containers are checked on
// the way: iteration visits as many children as size() says, and where duplicates are
// refused no object holds a key twice.
void write(base::JsonWriter& w, base::JsonValue v, bool refuse_duplicates) {
    switch (v.type()) {
    case base::JsonType::null:
        w.null();
        break;
    case base::JsonType::boolean:
        w.boolean(*v.as_bool());
        break;
    case base::JsonType::number:
        check_number(v);
        if (const auto i = v.as_integer<std::int64_t>())
            w.integer(*i);
        else if (const auto u = v.as_integer<std::uint64_t>())
            w.integer(*u);
        else
            w.number(*v.as_double());
        break;
    case base::JsonType::string:
        w.string(*v.as_string());
        break;
    case base::JsonType::array: {
        w.begin_array();
        std::size_t count = 0;
        for (const base::JsonValue element : v.elements()) {
            write(w, element, refuse_duplicates);
            ++count;
        }
        fuzz::check(count == v.size(), "an array iterates over size() elements");
        w.end_array();
        break;
    }
    case base::JsonType::object: {
        w.begin_object();
        std::set<std::string_view> keys;
        std::size_t count = 0;
        for (const base::JsonMember member : v.members()) {
            w.key(member.key);
            write(w, member.value, refuse_duplicates);
            keys.insert(member.key);
            ++count;
        }
        fuzz::check(count == v.size(), "an object iterates over size() members");
        if (refuse_duplicates)
            fuzz::check(keys.size() == count, "no key twice where duplicates are refused");
        w.end_object();
        break;
    }
    }
}

std::string written(const base::JsonDocument& doc, bool refuse_duplicates) {
    base::JsonWriter w;
    write(w, doc.root(), refuse_duplicates);
    return w.take();
}

// A value as built, to compare the reading with.
struct Built {
    base::JsonType type = base::JsonType::null;
    bool flag = false;
    std::int64_t integer = 0;
    bool is_integer = false;
    double number = 0.0;
    std::string text;
    std::vector<std::string> keys; // of an object's members
    std::vector<Built> children;
};

Built build(fuzz::Source& s, fuzz::JsonText& w, int depth) {
    Built b;
    switch (s.byte() % (depth < 4 ? 7 : 5)) {
    case 0:
        w.null();
        break;
    case 1:
        b.type = base::JsonType::boolean;
        b.flag = s.chance(128);
        w.boolean(b.flag);
        break;
    case 2:
        b.type = base::JsonType::number;
        b.is_integer = true;
        b.integer = s.take<std::int64_t>() >> (s.byte() % 64);
        w.integer(b.integer);
        break;
    case 3: {
        b.type = base::JsonType::number;
        const auto bits = s.take<std::uint64_t>();
        std::memcpy(&b.number, &bits, sizeof b.number);
        if (!std::isfinite(b.number))
            b.number = static_cast<double>(bits % 1000) / 8.0;
        w.number(b.number);
        break;
    }
    case 4: {
        b.type = base::JsonType::string;
        const std::u32string t = fuzz::draw_text(s, 12);
        b.text = fuzz::utf8(t);
        w.string(t);
        break;
    }
    default: {
        const bool object = s.chance(128);
        b.type = object ? base::JsonType::object : base::JsonType::array;
        object ? w.begin_object() : w.begin_array();
        for (std::size_t n = s.below(5); n > 0; --n) {
            if (object) {
                const std::u32string k = s.chance(64) && !b.keys.empty() ? fuzz::u32(b.keys.front())
                                                                         : fuzz::draw_text(s, 6);
                b.keys.push_back(fuzz::utf8(k));
                w.key(k);
            }
            b.children.push_back(build(s, w, depth + 1));
        }
        object ? w.end_object() : w.end_array();
        break;
    }
    }
    return b;
}

void compare(base::JsonValue v, const Built& b) {
    fuzz::check(v.type() == b.type, "a value reads with its type");
    switch (b.type) {
    case base::JsonType::null:
        break;
    case base::JsonType::boolean:
        fuzz::check(v.as_bool() == b.flag, "a boolean reads as written");
        break;
    case base::JsonType::number:
        if (b.is_integer) {
            fuzz::check(v.is_integer() && v.as_integer<std::int64_t>() == b.integer,
                        "an integer reads exactly");
        } else {
            const auto d = v.as_double();
            fuzz::check(d && *d == b.number, "a double reads exactly");
        }
        break;
    case base::JsonType::string:
        fuzz::check(v.as_string() == std::string_view(b.text), "a string reads as written");
        break;
    case base::JsonType::array: {
        fuzz::check(v.size() == b.children.size(), "an array has every element");
        std::size_t i = 0;
        for (const base::JsonValue element : v.elements())
            compare(element, b.children[i++]);
        break;
    }
    case base::JsonType::object: {
        fuzz::check(v.size() == b.children.size(), "an object has every member");
        std::size_t i = 0;
        for (const base::JsonMember member : v.members()) {
            fuzz::check(member.key == b.keys[i], "members keep their keys, in order");
            compare(member.value, b.children[i++]);
        }
        break;
    }
    }
}

void check_built(fuzz::Source& s) {
    fuzz::JsonText w(s);
    const Built built = build(s, w, 0);
    const std::string text = w.take();
    const auto doc = base::read_json(text, {.refuse_duplicate_keys = false});
    fuzz::check(doc.has_value(), "a well-formed text reads");
    compare(doc->root(), built);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    // Both duplicate-key settings: the refusing one adds its own error text.
    for (const bool refuse_duplicates : {true, false}) {
        base::JsonReadOptions options;
        options.refuse_duplicate_keys = refuse_duplicates;
        const auto doc = base::read_json(text, options);
        if (!doc) {
            fuzz::check(!doc.error().text.empty(), "an error has a text");
            fuzz::check(base::is_valid_utf8(doc.error().text), "an error text is valid UTF-8");
            fuzz::check(base::is_valid_utf8(doc.error().problem),
                        "an error's problem is valid UTF-8");
            const std::string located = doc.error().located_message(text);
            fuzz::check(!located.empty() && base::is_valid_utf8(located),
                        "a located error message is valid UTF-8");
            if (doc.error().offset)
                fuzz::check(*doc.error().offset <= text.size(), "an error's offset is in the text");
            continue;
        }
        const std::string once = written(*doc, refuse_duplicates);
        const auto again = base::read_json(once, options);
        fuzz::check(again.has_value(), "what a document writes reads again");
        fuzz::check(written(*again, refuse_duplicates) == once,
                    "writing what was written gives the same bytes");
    }
    fuzz::Source s(data, size);
    check_built(s);
    return 0;
}
