// UTF-8 validation and white-space trimming of outside text. The validator and the decoder
// must agree on where the first bad byte is, decoding must walk any bytes to their end, and
// trimming must remove exactly the white space at each end. Both are also compared with the
// rules written out on their own: the first bad byte is where the first character that is cut
// short, overlong, a surrogate or past U+10FFFF begins, and white space is exactly the
// White_Space code points.

#include <cstdint>
#include <string>

#include "base/utf8.hpp"
#include "check.hpp"
#include "generate.hpp"
#include "utf8_model.hpp"

namespace {

// The bytes of one code point, to compare with what the decoder consumed.
std::string encode(char32_t c) {
    std::string out;
    fuzz::put_utf8(out, c);
    return out;
}

// Whether `part` lies inside `whole` (a view of it, not a copy).
bool is_view_into(std::string_view part, std::string_view whole) {
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

void check_trim(std::string_view text) {
    const std::string_view both = base::trim_whitespace(text);
    const std::string_view start = base::trim_whitespace_start(text);
    const std::string_view end = base::trim_whitespace_end(text);
    fuzz::check(is_view_into(both, text) && is_view_into(start, text) && is_view_into(end, text),
                "trimming returns a part of the text");
    fuzz::check(start.data() + start.size() == text.data() + text.size(),
                "trimming the start keeps the end");
    fuzz::check(end.data() == text.data(), "trimming the end keeps the start");
    fuzz::check(both == base::trim_whitespace_end(start), "trimming both ends is start then end");
    fuzz::check(base::trim_whitespace(both) == both, "trimming twice changes nothing");

    // Everything cut off is white space, one decoded character at a time.
    for (std::size_t i = 0; i < static_cast<std::size_t>(start.data() - text.data());) {
        const base::DecodedChar c = base::decode_utf8(text, i);
        fuzz::check(base::is_unicode_whitespace(c.code_point), "the cut start is white space");
        i += c.length;
    }
    const std::size_t end_offset = end.size();
    for (std::size_t i = end_offset; i < text.size();) {
        const base::DecodedChar c = base::decode_utf8(text, i);
        fuzz::check(base::is_unicode_whitespace(c.code_point), "the cut end is white space");
        i += c.length;
    }
    // What is kept starts and ends with something else.
    if (!both.empty() && base::is_valid_utf8(both)) {
        fuzz::check(!base::is_unicode_whitespace(base::decode_utf8(both, 0).code_point),
                    "the kept text does not start with white space");
        std::size_t last = 0;
        for (std::size_t i = 0; i < both.size(); i += base::decode_utf8(both, i).length)
            last = i;
        fuzz::check(!base::is_unicode_whitespace(base::decode_utf8(both, last).code_point),
                    "the kept text does not end with white space");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    const auto first_bad = base::first_invalid_utf8(text);
    fuzz::check(base::is_valid_utf8(text) == !first_bad.has_value(),
                "is_valid_utf8 agrees with first_invalid_utf8");
    fuzz::check(first_bad.value_or(text.size()) == fuzz::first_ill_formed(text),
                "the first bad byte is where the rules say");
    if (first_bad) {
        fuzz::check(*first_bad < text.size(), "the bad byte lies inside the text");
        fuzz::check(base::is_valid_utf8(text.substr(0, *first_bad)),
                    "everything before the bad byte is valid");
    }

    // Decoding walks every byte: well-formed characters re-encode to the bytes they came from
    // and end exactly at the first bad byte; the bad byte itself is one U+FFFD of length 1.
    std::size_t chars = 0;
    const std::size_t valid_end = first_bad.value_or(text.size());
    for (std::size_t i = 0; i < text.size(); ++chars) {
        const base::DecodedChar c = base::decode_utf8(text, i);
        fuzz::check(c.length >= 1 && c.length <= 4 && i + c.length <= text.size(),
                    "a decoded character lies inside the text");
        if (i < valid_end)
            fuzz::check(base::is_unicode_whitespace(c.code_point) == fuzz::is_space(c.code_point),
                        "white space is exactly the White_Space code points");
        if (i < valid_end) {
            fuzz::check(i + c.length <= valid_end, "no character crosses the first bad byte");
            fuzz::check(encode(c.code_point) == text.substr(i, c.length),
                        "a well-formed character re-encodes to its bytes");
        } else if (i == valid_end) {
            fuzz::check(c.code_point == U'\uFFFD' && c.length == 1,
                        "the first bad byte decodes as U+FFFD over one byte");
        }
        i += c.length;
    }
    fuzz::check(base::count_chars(text) == chars, "count_chars counts the decoder's steps");

    check_trim(text);
    return 0;
}
