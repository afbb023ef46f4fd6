#pragma once
// Two sections "a" and "b" of a small chart, played A, A, B on the practice road: the song, its
// compiled performance and the section arrangement's plan the band's composition steps start from.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>

#include "../guitar/guitar_fixtures.hpp"
#include "arranger/band/keys_part.hpp"
#include "arranger/band/section_arrangement/plan.hpp"

namespace arranger::testing {

struct Band {
    sequencer::Song song;
    sequencer::CompiledPerformance performed;
    AccompanimentPlan working;
};

// "C G | C G | Am F | Am F" as sections "a" (bars 1-2) and "b" (bars 3-4), played A, A, B, with
// the practice road's plan as the working plan. Chords "N.C." make a silent section.
inline Band band(std::initializer_list<std::string_view> chords = {"C", "G", "C", "G", "Am", "F",
                                                                   "Am", "F"},
                 float tempo = 100.0f) {
    Band b;
    b.song = guitar_fixtures::chart_song(chords, tempo, 1920);
    b.song.sections = {{"a", "A", 0, 7680}, {"b", "B", 7680, 15360}};
    sequencer::PerformanceSequence sequence;
    sequence.steps = {{"s1", "a", 2}, {"s2", "b", 1}};
    auto performed = sequencer::compile_performance(b.song, sequence);
    EXPECT_TRUE(performed.has_value());
    b.performed = *performed;
    GenerationOptions options = default_generation_options();
    options.slow_practice = 1;
    const BandSettings plain = {{"a", SectionStyle{"pop", std::nullopt, options}},
                                {"b", SectionStyle{"pop", std::nullopt, options}}};
    auto plan = plan_section_arrangement(b.song, sequence, b.song.tempo_bpm, plain, nullptr,
                                         SectionRoad::Practice);
    EXPECT_TRUE(plan.has_value()) << plan.error().message();
    b.working = plan ? *plan : AccompanimentPlan{};
    return b;
}

// The working plan with the keys composed on both sections: a valid plan with a keyboard
// capture, at the keyboard schema, saving the practice road's schema 4.
inline AccompanimentPlan keyed_plan(const Band& b) {
    BandSettings settings;
    for (const char* id : {"a", "b"}) {
        GenerationOptions options = default_generation_options();
        options.slow_practice = 1;
        options.keyboard = KeyboardSettings{};
        settings.emplace(id, SectionStyle{"pop", std::nullopt, options});
    }
    auto plan = compose_keys_part(b.song, b.song.tempo_bpm, b.performed, {"pop", std::nullopt, {}},
                                  settings, nullptr, b.working);
    EXPECT_TRUE(plan.has_value()) << plan.error().message();
    return plan ? *plan : AccompanimentPlan{};
}

} // namespace arranger::testing
