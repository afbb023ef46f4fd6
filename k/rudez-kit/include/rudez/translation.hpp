#pragma once
// Translated texts. A catalogue is static data: an English table and one table per other
// language, all with the same keys in the same order. Lookups never fail: a missing
// translation falls back to English, a missing English entry to the key itself.

#include "rudez/language.hpp"

#include <array>
#include <span>
#include <string_view>
#include <vector>

namespace rudez {

struct CatalogueEntry {
    std::string_view key;
    std::string_view value; // may hold placeholders in braces, which callers fill in
};

struct LanguageTable {
    std::span<const CatalogueEntry> entries;
    LanguageCode code = LanguageCode::En;
};

struct Catalogue {
    std::span<const CatalogueEntry> default_entries; // English
    std::span<const LanguageTable> languages;
    LanguageCode active = LanguageCode::En;
};

/// One key with its texts in the ten languages, in code order: how tables are written and
/// reviewed side by side, so that every table has the same keys in the same order.
struct CatalogueRow {
    std::string_view key;
    std::array<std::string_view, language_count> text;
};

/// A catalogue's tables cut from rows; lives as long as the program (a function-local static).
template <std::size_t N> class StaticCatalogue {
public:
    explicit StaticCatalogue(const std::array<CatalogueRow, N>& rows) {
        for (std::size_t l = 0; l < language_count; ++l)
            for (std::size_t i = 0; i < N; ++i)
                entries_[l][i] = {rows[i].key, rows[i].text[l]};
        for (std::size_t l = 1; l < language_count; ++l)
            tables_[l - 1] = {entries_[l], static_cast<LanguageCode>(l)};
    }
    StaticCatalogue(const StaticCatalogue&) = delete;
    StaticCatalogue& operator=(const StaticCatalogue&) = delete;

    Catalogue with_active(LanguageCode active) const noexcept {
        return {entries_[0], tables_, active};
    }

private:
    std::array<std::array<CatalogueEntry, N>, language_count> entries_{};
    std::array<LanguageTable, language_count - 1> tables_{};
};

/// The text for `key` in the catalogue's active language, else English, else `key` itself
/// (the result then views the caller's key). Allocates nothing.
std::string_view translate(const Catalogue& catalogue, std::string_view key) noexcept;

/// Every text of the catalogue: English, then each language's table in order (what must be
/// drawable whichever language is chosen).
std::vector<std::string_view> every_text(const Catalogue& catalogue);

/// The kit's own catalogue (window chrome, menus, widgets), active language unused.
const Catalogue& kit_catalogue() noexcept;

/// `translate` in the kit catalogue with the given language.
std::string_view kit_text(LanguageCode code, std::string_view key) noexcept;

} // namespace rudez
