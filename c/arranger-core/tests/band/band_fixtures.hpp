#pragma once
// A small valid plan and the songs the band layer's tests start from.

#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <vector>

#include "arranger/band/plan.hpp"
#include "arranger/style/registry.hpp"
#include "sequencer/model/song.hpp"

namespace arranger::testing {

/// The chart reader's start: 4 bars of 4/4 at 960, Am7 D7 Fmaj7 E7, one section, 100 BPM.
inline sequencer::Song default_song(float tempo = 100.0f) {
    auto song = sequencer::build_default_song(tempo, {"Am7", "D7", "Fmaj7", "E7"});
    EXPECT_TRUE(song.has_value());
    return song ? *song : sequencer::Song{};
}

inline CapturedStyle captured(const std::string& id) {
    const StyleRegistry& registry = **builtin_style_registry();
    const StyleId style_id{id};
    auto manifest = lookup_style(registry, style_id);
    EXPECT_TRUE(manifest.has_value()) << id;
    return capture_style_manifest(style_id, **manifest);
}

/// A uniform plan of "pop" over 15360 ticks with one bass note and one drum hit.
inline AccompanimentPlan small_plan() {
    const CapturedStyle style = captured("pop");
    AccompanimentPlan plan;
    plan.style_id = style.id;
    plan.manifest = style.manifest;
    plan.timbre = style.timbre;
    plan.tempo_bpm = 100.0f;
    plan.length_ticks = 15360;
    plan.options = default_generation_options();
    BassNote note;
    note.tick = 0;
    note.duration = 960;
    note.pitch = 45;
    note.velocity = 90;
    plan.bass.push_back(note);
    DrumHit hit;
    hit.tick = 0;
    hit.length = 120;
    hit.velocity = 90;
    plan.drums.push_back(hit);
    return plan;
}

/// The error's display text, or "<ok>" for a result that holds a value.
template <class T> std::string error_text(const std::expected<T, AccompanimentError>& result) {
    return result ? std::string("<ok>") : result.error().message();
}

inline sequencer::ChordEvent no_chord(std::string id, base::Tick start, base::Tick length,
                                      std::string label = "N.C.") {
    sequencer::ChordEvent chord;
    chord.id = std::move(id);
    chord.label = std::move(label);
    chord.start_tick = start;
    chord.length_ticks = length;
    chord.kind = sequencer::SongChordKind::NoChord;
    return chord;
}

} // namespace arranger::testing
