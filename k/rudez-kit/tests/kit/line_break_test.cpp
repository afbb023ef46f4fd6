/*
 * Checks where break_lines splits text for a given width and which neighbouring characters
 * may_break_between lets part. break_lines takes its measuring function from the caller, so
 * counting characters here keeps fonts out of the results. Tables fix exact lines, single pairs
 * and the edges of code point ranges; the last test instead checks general properties over the
 * kit's own texts.
 */
#include "rudez/translation.hpp"
#include "rudez/ui/line_break.hpp"

#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rudez {
namespace {

/// Every character one unit wide, so a case's widths can be counted by eye.
float char_count(std::string_view text) {
    // Counts characters, not bytes: é is two bytes in UTF-8 but one unit wide.
    return static_cast<float>(base::count_chars(text));
}

std::vector<std::string> lines_of(std::string_view text, float width) {
    std::vector<std::string> out;
    for (std::string_view line : break_lines(text, width, char_count))
        out.emplace_back(line);
    return out;
}

// Marks can pull a break earlier than the width asks. In 再生（スペース） at width 3, 再生（ would fit but
// end with an opening mark, so the line is 再生. Next （スペ would fit but leave ー to start a line, so
// it stops at （ス; ペース would likewise strand ）, giving ペー and ス）.
TEST(LineBreak, Cases) {
    struct Case {
        const char* name;
        const char* text;
        // May be less than one character: at 0.5 each line still takes one, so the text always
        // advances.
        float width;
        // An empty string here is a real empty line: empty text gives one line, and a final
        // newline adds one.
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"fits", "Play changes", 20, {"Play changes"}},
        {"at spaces", "one two three four", 9, {"one two", "three", "four"}},
        {"spaces vanish at the break", "one    two", 5, {"one", "two"}},
        {"trailing spaces", "ab   ", 10, {"ab"}},
        {"long latin word cut between characters", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"long word after a short one", "a bcdefgh", 4, {"a", "bcde", "fgh"}},
        {"ideographs", "每小节一个和弦", 3, {"每小节", "一个和", "弦"}},
        {"a line never starts with a closing mark", "和弦。拆分", 2, {"和", "弦。", "拆分"}},
        {"nor ends with an opening one", "再生（スペース）", 3, {"再生", "（ス", "ペー", "ス）"}},
        {"kana", "テイクを比較", 4, {"テイクを", "比較"}},
        {"mixed latin and kana", "WAV を書き出す", 5, {"WAV を", "書き出す"}},
        {"latin word inside CJK stays whole", "按住 Shift 可微调", 6, {"按住", "Shift", "可微调"}},
        {"hangul at spaces first", "마디마다 코드 하나", 6, {"마디마다", "코드 하나"}},
        {"hangul syllables part when a word is too long", "마디마다코드", 4, {"마디마다", "코드"}},
        {"cyrillic", "Отменить изменения", 10, {"Отменить", "изменения"}},
        {"newlines always break", "a\n\nb", 10, {"a", "", "b"}},
        {"final newline", "a\n", 10, {"a", ""}},
        {"empty", "", 10, {""}},
        {"one character wider than the line", "和弦", 0.5f, {"和", "弦"}},
        {"two-byte characters stay whole", "ééé", 1, {"é", "é", "é"}},
        {"ill-formed bytes are characters of their own", "a\xff\xfe", 1, {"a", "\xff", "\xfe"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lines_of(c.text, c.width), c.lines) << c.name;
}

// Covers ordinary breaks only. The pair a, b may not part, yet break_lines cuts abcdefghij after d
// at width 4, because the word alone is too long.
TEST(LineBreak, BreakRules) {
    struct Case {
        char32_t before, after;
        bool may;
    };
    const Case cases[] = {
        {U'a', U'b', false},   {U'和', U'弦', true},  {U'a', U'和', true},   {U'和', U'a', true},
        {U'弦', U'。', false}, {U'（', U'ス', false}, {U'ス', U'ー', false}, {U'キ', U'ャ', false},
        {U'마', U'디', false}, {U'б', U'в', false},   {U'和', U'…', false},  {U'「', U'シ', false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(may_break_between(c.before, c.after), c.may)
            << std::hex << static_cast<unsigned>(c.before) << " " << static_cast<unsigned>(c.after);
}

// The scripts written without spaces, each block to its first and last code point: a line may
// part after any of them, and not after the code points just outside (Latin letters around them).
TEST(LineBreak, WideScriptBlocksEndWhereTheyEnd) {
    // No two ranges touch, so the code point just outside one never falls in another; 0x2FE0 and
    // 0x2FFF both lie in the gap between the first two.
    const struct {
        char32_t first, last;
    } blocks[] = {
        {0x2E80, 0x2FDF}, {0x3000, 0x312F}, {0x31F0, 0x31FF}, {0x3400, 0x4DBF},
        {0x4E00, 0x9FFF}, {0xF900, 0xFAFF}, {0xFF00, 0xFFEF}, {0x20000, 0x3FFFF},
    };
    for (const auto& b : blocks) {
        // The following character is a Latin letter, which allows no break after another Latin
        // letter, so the answer depends on the code point before it.
        for (const char32_t inside : {b.first, b.last})
            EXPECT_TRUE(may_break_between(inside, U'a')) << std::hex << unsigned(inside);
        for (const char32_t outside : {b.first - 1, b.last + 1})
            EXPECT_FALSE(may_break_between(outside, U'a')) << std::hex << unsigned(outside);
    }
}

/// Every kit text in every language at several widths: no line is wider than asked unless it
/// is one character, every line is whole UTF-8, and nothing but break spaces goes missing.
TEST(LineBreak, EveryKitTextInEveryLanguage) {
    const Catalogue& kit = kit_catalogue();
    const std::vector<std::string_view> texts = every_text(kit);
    for (std::string_view text : texts) {
        for (float width : {1.0f, 3.0f, 7.0f, 12.0f, 30.0f}) {
            std::string joined;
            for (std::string_view line : break_lines(text, width, char_count)) {
                EXPECT_TRUE(base::is_valid_utf8(line)) << text;
                // The width outranks the pair rules: at width 1 even a closing mark has to stand
                // on a line of its own.
                EXPECT_TRUE(char_count(line) <= width || base::count_chars(line) == 1)
                    << "'" << line << "' of '" << text << "' at " << width;
                joined += line;
            }
            // Spaces are removed from both sides because break_lines drops them at breaks: "one
            // two" at width 5 joins to "onetwo". Newlines are not removed, so a kit text
            // containing one would fail, as the returned lines leave it out.
            std::string unspaced;
            for (char ch : text)
                if (ch != ' ')
                    unspaced += ch;
            std::string joined_unspaced;
            for (char ch : joined)
                if (ch != ' ')
                    joined_unspaced += ch;
            // Comparing the joined text in order also catches characters repeated or moved between
            // lines.
            EXPECT_EQ(joined_unspaced, unspaced) << text << " at " << width;
        }
    }
}

} // namespace
} // namespace rudez
