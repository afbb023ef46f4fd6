/*
 * Decides which language the interface uses and remembers the user's choice. `init_language` tries
 * the saved tag first, then the locales from the environment, and falls back to English. The
 * outcome goes into temporary data, which is what `active_language` reads, while only
 * `set_language` writes the persisted tag. Saved tags and locale names pass through the same
 * parser, `parse_language_tag`.
 */
#include "rudez/language.hpp"

#include "base/utf8.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace rudez {
namespace {

// Indexed by the value of `LanguageCode`, so the order must match the enumerators. `set_language`
// saves these strings, so each must also parse back to its own code.
constexpr std::array<std::string_view, language_count> tags = {
    "en", "zh-CN", "zh-Hant", "ja", "ko", "de", "fr", "es", "pt", "ru"};

// ASCII only, so the result doesn't depend on the process locale.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_alnum(char c) {
    return is_alpha(c) || (c >= '0' && c <= '9');
}

// Expects lower-case subtags with "zh" at index 0. A script is decisive when it follows directly:
// zh-hans-tw is simplified despite its region. Without a script the region decides, so zh-yue-hk
// skips "yue" and gives traditional. Anything else falls back to simplified.
std::optional<LanguageCode> parse_chinese(const std::vector<std::string>& subtags) {
    std::size_t i = 1;
    for (int skipped = 0; skipped < 3 && i < subtags.size() && subtags[i].size() == 3 &&
                          std::all_of(subtags[i].begin(), subtags[i].end(), is_alpha);
         ++skipped)
        ++i; // extended language subtags such as yue
    if (i == subtags.size())
        return LanguageCode::ZhCn;
    const std::string& next = subtags[i];
    if (next.size() == 2)
        return next == "tw" || next == "hk" || next == "mo" ? LanguageCode::ZhHant
                                                            : LanguageCode::ZhCn;
    if (next.size() == 4) {
        if (next == "hans")
            return LanguageCode::ZhCn;
        if (next == "hant")
            return LanguageCode::ZhHant;
        if (std::all_of(next.begin(), next.end(), is_alpha))
            return std::nullopt; // another script
        return LanguageCode::ZhCn;
    }
    return LanguageCode::ZhCn;
}

Id selection_id() {
    return Id::make(language_selection_key);
}
Id active_id() {
    return Id::make(language_active_key);
}

} // namespace

std::string_view language_tag(LanguageCode code) noexcept {
    const auto index = static_cast<std::size_t>(code);
    // A value outside the table yields the English tag.
    return index < tags.size() ? tags[index] : tags[0];
}

// Accepts both locale names and language tags: "zh_TW.UTF-8" is cut to "zh_TW", folded to "zh-tw"
// and read as traditional Chinese. Returns nothing for malformed or unsupported input.
std::optional<LanguageCode> parse_language_tag(std::string_view text) {
    text = base::trim_whitespace(text);
    text = text.substr(0, text.find_first_of(".@"));
    text = base::trim_whitespace(text);
    std::string folded(text);
    std::transform(folded.begin(), folded.end(), folded.begin(), lower);
    // Tested before the split, because neither name would pass the two-letter rule below.
    if (folded == "c" || folded == "posix")
        return LanguageCode::En;
    std::replace(folded.begin(), folded.end(), '_', '-');
    std::vector<std::string> subtags;
    std::size_t start = 0;
    while (true) {
        const std::size_t dash = folded.find('-', start);
        subtags.push_back(folded.substr(start, dash - start));
        if (dash == std::string::npos)
            break;
        start = dash + 1;
    }
    // Also refuses empty text, which splits into one empty subtag, and doubled separators.
    for (const std::string& s : subtags)
        if (s.empty() || s.size() > 8 || !std::all_of(s.begin(), s.end(), is_alnum))
            return std::nullopt;
    const std::string& first = subtags.front();
    if (first.size() != 2 || !is_alpha(first[0]) || !is_alpha(first[1]))
        return std::nullopt;
    static constexpr std::pair<std::string_view, LanguageCode> plain[] = {
        {"en", LanguageCode::En}, {"ja", LanguageCode::Ja}, {"ko", LanguageCode::Ko},
        {"de", LanguageCode::De}, {"fr", LanguageCode::Fr}, {"es", LanguageCode::Es},
        {"pt", LanguageCode::Pt}, {"ru", LanguageCode::Ru}};
    // The remaining subtags are ignored here, so pt-BR and pt-PT give the same code.
    for (auto [name, code] : plain)
        if (first == name)
            return code;
    if (first == "zh")
        return parse_chinese(subtags);
    return std::nullopt;
}

// Lists the locales by preference with blanks and repeats dropped: LANGUAGE "de:fr" with LANG "de"
// gives de, fr.
std::vector<std::string> system_locale_list() {
    std::vector<std::string> list;
    auto add = [&](std::string_view value) {
        if (!value.empty() && std::find(list.begin(), list.end(), value) == list.end())
            list.emplace_back(value);
    };
    if (const char* language = std::getenv("LANGUAGE")) {
        std::string_view rest = language;
        while (true) {
            const std::size_t colon = rest.find(':');
            add(rest.substr(0, colon));
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(name))
            add(value);
    return list;
}

LanguageCode choose_language(std::optional<std::string> saved,
                             const std::vector<std::string>& locales) {
    // A saved tag that no longer parses is passed over, and the locales get their turn.
    if (saved)
        if (auto code = parse_language_tag(*saved))
            return *code;
    for (const std::string& locale : locales)
        if (auto code = parse_language_tag(locale))
            return *code;
    return LanguageCode::En;
}

// The choice made here isn't persisted, so a user who never picked a language keeps following the
// system.
void init_language(Context& ctx) {
    const LanguageCode code = choose_language(ctx.data().get_persisted<std::string>(selection_id()),
                                              system_locale_list());
    ctx.data().insert_temp<LanguageCode>(active_id(), code);
}

// Saves the tag and not the enumerator's number, so reordering the enum doesn't change what a
// saved choice means.
void set_language(Context& ctx, LanguageCode code) {
    ctx.data().insert_persisted<std::string>(selection_id(), std::string(language_tag(code)));
    ctx.data().insert_temp<LanguageCode>(active_id(), code);
}

// Empty until `init_language` or `set_language` has run on this context.
std::optional<LanguageCode> active_language(Context& ctx) {
    if (const LanguageCode* code = ctx.data().get_temp<LanguageCode>(active_id()))
        return *code;
    return std::nullopt;
}

} // namespace rudez
