/*
 * Looks up interface texts by key in a catalogue that holds default entries and one table per
 * language. A lookup tries the active language, then the defaults, and finally returns the key
 * itself, so it always yields something to show. Searches are linear and the first matching entry
 * wins.
 */
#include "rudez/translation.hpp"

namespace rudez {

// Duplicates are kept, and the views are valid as long as the strings the catalogue refers to.
std::vector<std::string_view> every_text(const Catalogue& catalogue) {
    std::vector<std::string_view> texts;
    for (const CatalogueEntry& e : catalogue.default_entries)
        texts.push_back(e.value);
    for (const LanguageTable& table : catalogue.languages)
        for (const CatalogueEntry& e : table.entries)
            texts.push_back(e.value);
    return texts;
}

std::string_view translate(const Catalogue& catalogue, std::string_view key) noexcept {
    if (catalogue.active != LanguageCode::En) {
        for (const LanguageTable& table : catalogue.languages) {
            if (table.code != catalogue.active)
                continue;
            for (const CatalogueEntry& entry : table.entries)
                if (entry.key.size() == key.size() && entry.key == key)
                    return entry.value;
            break; // a second table with the same code is never consulted
        }
    }
    for (const CatalogueEntry& entry : catalogue.default_entries)
        if (entry.key.size() == key.size() && entry.key == key)
            return entry.value;
    // This view refers to the caller's own key, so it lives no longer than that does.
    return key;
}

std::string_view kit_text(LanguageCode code, std::string_view key) noexcept {
    Catalogue catalogue = kit_catalogue();
    catalogue.active = code;
    return translate(catalogue, key);
}

} // namespace rudez
