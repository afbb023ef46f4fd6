// Text typed or pasted into the chart field is cut at the field's limit in bytes. Whatever the
// bytes and the limit, the cut is a prefix that ends on a character boundary, holds at most the
// limit, keeps a text within the limit whole, and is the longest such prefix: the character
// after it would pass the limit.

#include "check.hpp"
#include "player/chart/grid.hpp"
#include "player_kit/panel/chords_editor.hpp"

#include <base/utf8.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t* p = data;
    const std::uint8_t* end = data + size;
    // Limits on both sides of the reader's, which is the field's own.
    const std::size_t limit = fuzz::take<std::uint16_t>(p, end) % (2 * player::max_chart_bytes);
    const std::string_view text = fuzz::as_text(p, static_cast<std::size_t>(end - p));
    const std::size_t cut = player_kit::chart_limit_bytes(text, limit);
    fuzz::check(cut <= text.size(), "the cut lies inside the text");
    std::size_t at = 0;
    while (at < cut)
        at += base::decode_utf8(text, at).length;
    fuzz::check(at == cut, "the cut ends on a character boundary");
    fuzz::check(cut <= limit, "at most the limit's bytes are kept");
    fuzz::check(text.size() > limit || cut == text.size(), "a text within the limit is kept whole");
    fuzz::check(cut == text.size() || cut + base::decode_utf8(text, cut).length > limit,
                "the next character would pass the limit");
    return 0;
}
