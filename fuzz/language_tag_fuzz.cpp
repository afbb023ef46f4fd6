// Locale strings come from the environment and the saved choice from the state file. The rule
// a text follows, restated here on its own and compared with the reader on every input:
//
// 1. White space is trimmed, everything from the first '.' or '@' on (codeset, modifier) is
//    cut, and white space is trimmed again; letters are compared without ASCII case.
// 2. "C" and "POSIX" name English.
// 3. Otherwise '_' counts as '-', and the text is subtags separated by '-', each 1 to 8 ASCII
//    letters or digits; the first is two letters: en, ja, ko, de, fr, es, pt, ru name their
//    languages, zh names Chinese, any other names none of the ten.
// 4. Chinese: up to three three-letter subtags after zh (extended languages) are passed over;
//    then the subtag that follows, if any, decides: a region tw, hk or mo, or the script hant,
//    is Traditional; another four-letter script of letters only is none of the ten; anything
//    else (no subtag, another region, hans, a variant) is Simplified.
//
// And a language's own tag names it again.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"
#include "check.hpp"
#include "rudez/language.hpp"

namespace {

using rudez::LanguageCode;

bool letter(char c) {
    return (c >= 'a' && c <= 'z');
}
bool digit(char c) {
    return c >= '0' && c <= '9';
}

std::optional<LanguageCode> expected_language(std::string_view text) {
    text = base::trim_whitespace(text);
    if (const auto cut = text.find_first_of(".@"); cut != std::string_view::npos)
        text = base::trim_whitespace(text.substr(0, cut));
    std::string t;
    for (char c : text)
        t.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c == '_' ? '-' : c);
    if (t == "c" || t == "posix")
        return LanguageCode::En;
    std::vector<std::string> parts(1);
    for (char c : t) {
        if (c == '-')
            parts.emplace_back();
        else if (letter(c) || digit(c))
            parts.back().push_back(c);
        else
            return std::nullopt;
    }
    for (const std::string& p : parts)
        if (p.empty() || p.size() > 8)
            return std::nullopt;
    const std::string& first = parts[0];
    if (first.size() != 2 || !letter(first[0]) || !letter(first[1]))
        return std::nullopt;
    const std::pair<const char*, LanguageCode> plain[] = {
        {"en", LanguageCode::En}, {"ja", LanguageCode::Ja}, {"ko", LanguageCode::Ko},
        {"de", LanguageCode::De}, {"fr", LanguageCode::Fr}, {"es", LanguageCode::Es},
        {"pt", LanguageCode::Pt}, {"ru", LanguageCode::Ru}};
    for (const auto& [tag, code] : plain)
        if (first == tag)
            return code;
    if (first != "zh")
        return std::nullopt;
    std::size_t i = 1;
    const auto all_letters = [](const std::string& s) {
        return std::all_of(s.begin(), s.end(), letter);
    };
    while (i < parts.size() && i <= 3 && parts[i].size() == 3 && all_letters(parts[i]))
        ++i;
    if (i == parts.size())
        return LanguageCode::ZhCn;
    const std::string& next = parts[i];
    if (next == "tw" || next == "hk" || next == "mo" || next == "hant")
        return LanguageCode::ZhHant;
    if (next.size() == 4 && next != "hans" && all_letters(next))
        return std::nullopt;
    return LanguageCode::ZhCn;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    const auto code = rudez::parse_language_tag(text);
    fuzz::check(code == expected_language(text), "the language is the one the rule names");
    if (code)
        fuzz::check(rudez::parse_language_tag(rudez::language_tag(*code)) == code,
                    "a language's own tag names it again");
    return 0;
}
