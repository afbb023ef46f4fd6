#pragma once
// Small hand-built guitar records shared by the guitar tests.

#include <optional>
#include <string>

#include "arranger/strum/planner/performance.hpp"

namespace arranger::guitar_fixtures {

/// A captured built-in catalogue style (recipe revision 4).
inline StyleManifest builtin_style(BuiltinStyle kind, float maximum_bpm = 200.0f) {
    StyleManifest m;
    m.id.value = std::string(style_id_text(kind));
    m.recipe_revision = 4;
    m.engine.catalog_recipe = kind;
    m.maximum_bpm = maximum_bpm;
    return m;
}

/// A catalog style that is not built in, with its declared guitar role.
inline StyleManifest catalog_style(std::optional<std::uint8_t> role) {
    StyleManifest m;
    m.id.value = "house-style";
    m.recipe_revision = 4;
    m.engine.phrase_recipe = role;
    return m;
}

/// An open E major shape: 0 2 2 1 0 0 on standard tuning.
inline HarmonicSpan e_major_span() {
    HarmonicSpan span;
    span.chord_id = "chord-1";
    span.chord_text = "E";
    const std::uint8_t frets[6] = {0, 2, 2, 1, 0, 0};
    const std::uint8_t open[6] = {40, 45, 50, 55, 59, 64};
    for (int s = 0; s < 6; ++s) {
        span.strings[s] =
            frets[s] == 0 ? fret::StringFret::open() : fret::StringFret::fretted(frets[s]);
        span.string_pitches[s] = static_cast<std::uint8_t>(open[s] + frets[s]);
    }
    return span;
}

/// The span with only the given strings sounding (others muted).
inline HarmonicSpan with_strings(HarmonicSpan span, std::initializer_list<int> sounding) {
    for (int s = 0; s < 6; ++s) {
        bool keep = false;
        for (int k : sounding)
            keep = keep || k == s;
        if (!keep) {
            span.strings[s] = fret::StringFret::muted();
            span.string_pitches[s] = std::nullopt;
        }
    }
    return span;
}

} // namespace arranger::guitar_fixtures
