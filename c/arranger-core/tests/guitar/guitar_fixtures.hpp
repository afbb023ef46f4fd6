#pragma once
// Small hand-built guitar records shared by the guitar tests.

#include <optional>
#include <string>

#include "arranger/guitar/performance.hpp"
#include "arranger/style/registry.hpp"
#include "sequencer/model/song.hpp"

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

/// A 4/4 song at 960 ticks per quarter with one chord per bar (or per `ticks_per_chord`), one
/// section over the whole song; "N.C." makes a no-chord event.
inline sequencer::Song chart_song(std::initializer_list<std::string_view> chords,
                                  float tempo = 100.0f, sequencer::Tick ticks_per_chord = 3840) {
    sequencer::Song song;
    song.tempo_bpm = tempo;
    song.chords.clear();
    sequencer::Tick at = 0;
    for (std::string_view text : chords) {
        sequencer::ChordEvent chord;
        chord.id = "chord-" + std::to_string(song.chords.size() + 1);
        chord.start_tick = at;
        chord.length_ticks = ticks_per_chord;
        if (!sequencer::apply_chord_text(chord, text)) {
            chord.label = std::string(text);
            chord.kind = sequencer::SongChordKind::NoChord;
        }
        song.chords.push_back(chord);
        at += ticks_per_chord;
    }
    song.length_ticks = at;
    song.sections = {{"section-a", "A", 0, at}};
    return song;
}

/// The registered manifest of a built-in style id.
inline const StyleManifest& registered_style(std::string_view id) {
    StyleId style_id;
    style_id.value = std::string(id);
    return **lookup_style(**builtin_style_registry(), style_id);
}

/// The default chart at a tempo.
inline sequencer::Song default_chart(float tempo = 100.0f) {
    return *sequencer::build_default_song(tempo, {"Am7", "D7", "Fmaj7", "E7"});
}

/// The default chart stretched to bars of another meter, one chord per bar.
inline sequencer::Song default_chart_in(std::uint8_t numerator, std::uint8_t denominator,
                                        float tempo = 100.0f) {
    sequencer::Song song = default_chart(tempo);
    song.time_signature = {numerator, denominator};
    const sequencer::Tick bar =
        sequencer::Tick{numerator} * song.ticks_per_quarter * 4 / denominator;
    for (std::size_t i = 0; i < song.chords.size(); ++i) {
        song.chords[i].start_tick = i * bar;
        song.chords[i].length_ticks = bar;
    }
    song.length_ticks = song.chords.size() * bar;
    song.sections.front().end_tick = song.length_ticks;
    return song;
}

/// Catalog options in a playing mode.
inline GuitarOptions catalog_options(std::uint8_t playing_mode) {
    GuitarOptions o;
    o.revision = 2;
    o.playing_mode = playing_mode;
    return o;
}

} // namespace arranger::guitar_fixtures
