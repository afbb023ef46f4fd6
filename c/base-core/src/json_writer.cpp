/*
 * Builds JSON text by appending to a single string, with no tree in between. Opening an object or
 * array pushes a flag onto a stack and closing it pops the flag; the top flag tells whether the
 * next element needs a comma. Nesting and key placement are not checked, so the caller must pair
 * begin with end and follow each key with one value.
 */
#include "base/json_writer.hpp"

#include <cmath>

#include <fmt/format.h>

#include "base/float_text.hpp"

namespace base {
namespace {

// Bytes from 0x80 up are copied unchanged, so the result is valid UTF-8 only when the input is.
void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

} // namespace

JsonWriter::JsonWriter(std::size_t reserve) {
    out_.reserve(reserve);
}

// Must run before anything is written for a value or key. A key takes the comma for its pair, so
// the value after it only clears after_key_. In an array, 1 sets the flag and 2 then sees it,
// giving "[1,2".
void JsonWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!has_value_.empty()) {
        if (has_value_.back())
            out_ += ',';
        has_value_.back() = true;
    }
}

void JsonWriter::begin_object() {
    before_value();
    out_ += '{';
    has_value_.push_back(false);
}

void JsonWriter::end_object() {
    out_ += '}';
    if (!has_value_.empty())
        has_value_.pop_back();
}

void JsonWriter::begin_array() {
    before_value();
    out_ += '[';
    has_value_.push_back(false);
}

void JsonWriter::end_array() {
    out_ += ']';
    if (!has_value_.empty())
        has_value_.pop_back();
}

void JsonWriter::key(std::string_view name) {
    before_value();
    append_quoted(out_, name);
    out_ += ':';
    after_key_ = true;
}

void JsonWriter::null() {
    before_value();
    out_ += "null";
}

void JsonWriter::boolean(bool value) {
    before_value();
    out_ += value ? "true" : "false";
}

void JsonWriter::signed_integer(std::int64_t value) {
    before_value();
    out_ += fmt::format("{}", value);
}

void JsonWriter::unsigned_integer(std::uint64_t value) {
    before_value();
    out_ += fmt::format("{}", value);
}

void JsonWriter::number(float value) {
    before_value();
    // JSON has no form for NaN or infinity, so both become null.
    out_ += std::isfinite(value) ? json_float(value) : "null";
}

void JsonWriter::number(double value) {
    before_value();
    out_ += std::isfinite(value) ? json_float(value) : "null";
}

void JsonWriter::string(std::string_view value) {
    before_value();
    append_quoted(out_, value);
}

std::string json_quote(std::string_view text) {
    std::string out;
    append_quoted(out, text);
    return out;
}

} // namespace base
