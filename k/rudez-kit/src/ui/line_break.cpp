#include "rudez/ui/line_break.hpp"

#include "base/utf8.hpp"
#include "rudez/ui/painter.hpp"

namespace rudez {
namespace {

/// Scripts written without spaces between words, where any two characters may part. Korean
/// puts spaces between words and breaks there, like Latin text; a Korean word longer than the
/// line is still cut between syllables.
bool is_wide_script(char32_t c) noexcept {
    return (c >= 0x2E80 && c <= 0x2FDF) || // CJK radicals
           (c >= 0x3000 && c <= 0x312F) || // CJK punctuation, kana, bopomofo
           (c >= 0x31F0 && c <= 0x31FF) || // katakana extensions
           (c >= 0x3400 && c <= 0x4DBF) || // ideographs, extension A
           (c >= 0x4E00 && c <= 0x9FFF) || // unified ideographs
           (c >= 0xF900 && c <= 0xFAFF) || // compatibility ideographs
           (c >= 0xFF00 && c <= 0xFFEF) || // full-width and half-width forms
           (c >= 0x20000 && c <= 0x3FFFF); // supplementary ideographs
}

/// Characters that close a phrase or lean on the one before: a line never starts with them.
constexpr std::u32string_view closing =
    U"、。，．：；！？）］｝」』】〕〉》〙〗〟ー～・"
    U"ぁぃぅぇぉっゃゅょゎゕゖァィゥェォッャュョヮヵヶ々ゝゞヽヾ"
    U",.:;!?)]}%…’”";
/// Characters that open a phrase: a line never ends with them.
constexpr std::u32string_view opening = U"（［｛「『【〔〈《〘〖〝([{‘“";

bool is_break_space(char32_t c) noexcept {
    return c == U' ' || c == U'\u3000';
}

/// The text without the break spaces at its end.
std::string_view trim_break_spaces(std::string_view line) noexcept {
    while (!line.empty() && line.back() == ' ')
        line.remove_suffix(1);
    // U+3000 is three bytes: E3 80 80.
    while (line.size() >= 3 && line.substr(line.size() - 3) == "\u3000") {
        line.remove_suffix(3);
        while (!line.empty() && line.back() == ' ')
            line.remove_suffix(1);
    }
    return line;
}

} // namespace

bool may_break_between(char32_t before, char32_t after) noexcept {
    if (opening.find(before) != std::u32string_view::npos ||
        closing.find(after) != std::u32string_view::npos)
        return false;
    return is_wide_script(before) || is_wide_script(after);
}

std::vector<std::string_view> break_lines(std::string_view text, float max_width,
                                          const std::function<float(std::string_view)>& width) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        // The latest place this line may end, and where the next one then begins.
        std::size_t break_end = start;
        std::size_t break_next = start;
        char32_t previous = 0;
        std::size_t pos = start;
        bool line_done = false;
        bool newline = false;
        while (pos < text.size() && !line_done) {
            const base::DecodedChar d = base::decode_utf8(text, pos);
            if (d.code_point == U'\n') {
                lines.push_back(trim_break_spaces(text.substr(start, pos - start)));
                start = pos + d.length;
                line_done = newline = true;
                break;
            }
            if (is_break_space(d.code_point)) {
                // Spaces never make a line too wide: they vanish at a break.
                std::size_t run_end = pos;
                while (run_end < text.size()) {
                    const base::DecodedChar s = base::decode_utf8(text, run_end);
                    if (!is_break_space(s.code_point))
                        break;
                    run_end += s.length;
                }
                if (pos > start) {
                    break_end = pos;
                    break_next = run_end;
                }
                previous = U' ';
                pos = run_end;
                continue;
            }
            if (pos > start && previous != U' ' && may_break_between(previous, d.code_point)) {
                break_end = pos;
                break_next = pos;
            }
            const std::size_t end = pos + d.length;
            if (pos > start && width(text.substr(start, end - start)) > max_width) {
                if (break_end > start) {
                    lines.push_back(trim_break_spaces(text.substr(start, break_end - start)));
                    start = break_next;
                } else {
                    // One word wider than the line: cut it before the character that overflows.
                    lines.push_back(text.substr(start, pos - start));
                    start = pos;
                }
                line_done = true;
                break;
            }
            previous = d.code_point;
            pos = end;
        }
        if (!line_done) {
            lines.push_back(trim_break_spaces(text.substr(start)));
            return lines;
        }
        if (start >= text.size() && !newline)
            return lines; // the text ended in the spaces of a break
    }
}

std::vector<std::string_view> wrap_text(std::string_view text, float max_width, float size,
                                        ImFont* font) {
    return break_lines(text, max_width,
                       [&](std::string_view part) { return text_size(part, size, font).x; });
}

} // namespace rudez
