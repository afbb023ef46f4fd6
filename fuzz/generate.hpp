#pragma once
// Building inputs from the fuzz bytes: a value is drawn from the bytes, written as text by the
// small writers below (never the project's own), and read back by the reader under test, so a
// reading can be compared with the value member by member. The writers vary what other
// writers vary: white space between tokens, escapes in strings, the form of numbers.

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

/// Draws from the fuzz input; once the bytes run out every draw is zero and every chance fails,
/// so any input builds a (small) value.
class Source {
public:
    Source(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}

    std::uint8_t byte() { return p_ < end_ ? *p_++ : 0; }

    template <class T> T take() {
        T v{};
        const std::size_t n = std::min<std::size_t>(sizeof v, static_cast<std::size_t>(end_ - p_));
        std::memcpy(&v, p_, n);
        p_ += n;
        return v;
    }

    /// 0 ..= n - 1 (0 for n = 0).
    std::size_t below(std::size_t n) { return n == 0 ? 0 : take<std::uint16_t>() % n; }
    /// True with probability k/256.
    bool chance(unsigned k) { return !empty() && byte() < k; }
    bool empty() const { return p_ >= end_; }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

/// The UTF-8 form of a scalar value.
inline void put_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

/// A text of at most `max` characters: mostly printable ASCII, now and then any other scalar
/// value (control characters, the two-, three- and four-byte forms), as code points.
inline std::u32string draw_text(Source& s, std::size_t max) {
    std::u32string text;
    const std::size_t n = s.below(max + 1);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t kind = s.byte();
        char32_t c = 0;
        if (kind < 200)
            c = 0x20 + s.byte() % 0x5f;
        else if (kind < 215)
            c = s.byte() % 0x20;
        else if (kind < 235)
            c = 0x80 + s.take<std::uint16_t>() % (0xd800 - 0x80);
        else if (kind < 245)
            c = 0xe000 + s.take<std::uint16_t>() % 0x2000;
        else
            c = 0x10000 + s.take<std::uint32_t>() % 0x100000;
        text += c;
    }
    return text;
}

inline std::string utf8(std::u32string_view text) {
    std::string out;
    for (const char32_t c : text)
        put_utf8(out, c);
    return out;
}

/// The code points of well-formed UTF-8 (the tables of a target, not fuzz input).
inline std::u32string u32(std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        const std::size_t n = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        char32_t c = n == 1 ? lead : lead & (0x7f >> n);
        for (std::size_t k = 1; k < n && i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x3f);
        out += c;
        i += n;
    }
    return out;
}

/// Base64 by its rule: three bytes to four characters of the standard alphabet, '=' padding.
inline std::string base64_by_rule(std::span<const std::uint8_t> bytes) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 3; ++k)
            v = (v << 8) | (k < n ? bytes[i + k] : 0u);
        for (std::size_t k = 0; k < 4; ++k)
            out += k <= n ? alphabet[(v >> (18 - 6 * k)) & 0x3f] : '=';
    }
    return out;
}

/// JSON text, written the ways other writers write it.
class JsonText {
public:
    explicit JsonText(Source& s) : s_(s) {}

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }

    void key(std::u32string_view k) {
        value_start();
        string_body(k);
        space();
        out_ += ':';
        after_key_ = true;
    }
    void key(std::string_view ascii) { key(std::u32string(ascii.begin(), ascii.end())); }

    void string(std::u32string_view text) {
        value_start();
        string_body(text);
    }
    void string(std::string_view ascii) { string(std::u32string(ascii.begin(), ascii.end())); }

    void integer(std::int64_t v) {
        value_start();
        out_ += std::to_string(v);
    }
    /// The shortest text that reads back as `v`, in fixed or exponent form.
    void number(double v) {
        value_start();
        char buffer[64];
        const auto format =
            s_.chance(64) ? std::chars_format::scientific : std::chars_format::general;
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, format);
        out_.append(buffer, r.ptr);
    }
    void boolean(bool v) {
        value_start();
        out_ += v ? "true" : "false";
    }
    void null() {
        value_start();
        out_ += "null";
    }
    /// Text written as it is, as one value.
    void raw(std::string_view text) {
        value_start();
        out_ += text;
    }

    std::string take() {
        space();
        return std::move(out_);
    }

private:
    void space() {
        static constexpr char blanks[] = {' ', '\t', '\n', '\r'};
        while (s_.chance(24))
            out_ += blanks[s_.byte() % 4];
    }
    void value_start() {
        if (after_key_) {
            after_key_ = false;
        } else if (!first_.empty()) {
            if (!first_.back())
                out_ += ',';
            first_.back() = false;
        }
        space();
    }
    void open(char c) {
        value_start();
        out_ += c;
        first_.push_back(true);
    }
    void close(char c) {
        space();
        out_ += c;
        first_.pop_back();
    }
    void hex4(unsigned v) {
        static constexpr char digits[] = "0123456789abcdef";
        static constexpr char upper[] = "0123456789ABCDEF";
        const char* d = s_.chance(128) ? digits : upper;
        out_ += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            out_ += d[(v >> shift) & 0xf];
    }
    void string_body(std::u32string_view text) {
        out_ += '"';
        for (const char32_t c : text) {
            if (c == '"' || c == '\\') {
                out_ += '\\';
                out_ += static_cast<char>(c);
            } else if (c == '\n' && s_.chance(128)) {
                out_ += "\\n";
            } else if (c == '\t' && s_.chance(128)) {
                out_ += "\\t";
            } else if (c == '/' && s_.chance(128)) {
                out_ += "\\/";
            } else if (c < 0x20 || s_.chance(16)) {
                if (c >= 0x10000) {
                    const unsigned v = c - 0x10000;
                    hex4(0xd800 + (v >> 10));
                    hex4(0xdc00 + (v & 0x3ff));
                } else {
                    hex4(c);
                }
            } else {
                put_utf8(out_, c);
            }
        }
        out_ += '"';
    }

    Source& s_;
    std::string out_;
    std::vector<bool> first_;
    bool after_key_ = false;
};

// Writes a record as an object of its keys in a drawn order, or as an array of its values in
// key order; an object leaves out the optional keys `present` marks false.
template <std::size_t N, class Write>
void write_record(Source& s, JsonText& w, const std::array<std::string_view, N>& keys,
                  const std::array<bool, N>& present, bool as_array, Write write) {
    if (as_array) {
        w.begin_array();
        for (std::size_t i = 0; i < N; ++i)
            write(i);
        w.end_array();
        return;
    }
    std::array<std::size_t, N> order;
    for (std::size_t i = 0; i < N; ++i)
        order[i] = i;
    for (std::size_t i = N; i > 1; --i)
        std::swap(order[i - 1], order[s.below(i)]);
    w.begin_object();
    for (const std::size_t i : order)
        if (present[i]) {
            w.key(keys[i]);
            write(i);
        }
    w.end_object();
}

} // namespace fuzz
