// Text typed or pasted into the chart field is cut at the field's limit in characters. Whatever
// the bytes and the limit, the cut is a prefix that ends on a character boundary, holds at most
// the limit, and keeps everything when the text is short enough.

#include "check.hpp"
#include "player_kit/panel/chords_editor.hpp"

#include <base/utf8.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t* p = data;
    const std::uint8_t* end = data + size;
    const std::size_t limit = fuzz::take<std::uint16_t>(p, end) % 4096;
    const std::string_view text = fuzz::as_text(p, static_cast<std::size_t>(end - p));
    const std::size_t cut = player_kit::chart_limit_bytes(text, limit);
    fuzz::check(cut <= text.size(), "the cut lies inside the text");
    std::size_t at = 0;
    while (at < cut)
        at += base::decode_utf8(text, at).length;
    fuzz::check(at == cut, "the cut ends on a character boundary");
    const std::size_t kept = base::count_chars(text.substr(0, cut));
    fuzz::check(kept <= limit, "at most the limit is kept");
    fuzz::check(base::count_chars(text) > limit || cut == text.size(),
                "a short enough text is kept whole");
    fuzz::check(base::count_chars(text) <= limit || kept == limit, "a long text keeps the limit");
    return 0;
}
