#pragma once
// A chart's take composed through the band layer, with guitar and keys: the chart read as the
// session reads it, its default performance, the section arrangement on the practice road, the
// band guitar captured and finished, and the keys part stored. The plan every role's part is
// built from (the tests and the export benchmark share it).

#include <expected>
#include <string>
#include <string_view>

#include "arranger/accompaniment/band/guitar_capture.hpp"
#include "arranger/accompaniment/band/keys_part.hpp"
#include "arranger/accompaniment/section_arrangement/plan.hpp"
#include "player/chart/grid.hpp"

namespace band_take {

struct Take {
    sequencer::Song song;
    arranger::AccompanimentPlan plan;
};

// The practice road composes bass and drums only; guitar and keys come after it.
inline arranger::GenerationOptions plain_options() {
    arranger::GenerationOptions options = arranger::default_generation_options();
    options.slow_practice = 1;
    return options;
}

inline arranger::GenerationOptions band_options() {
    arranger::GenerationOptions options = plain_options();
    arranger::GuitarOptions guitar;
    guitar.revision = 2;
    guitar.playing_mode = 4;
    options.guitar = guitar;
    options.keyboard = arranger::KeyboardSettings{};
    return arranger::normalize_generation_options(options);
}

inline std::expected<Take, std::string> compose(std::string_view chart = "Am7 | D7 | Fmaj7 | E7",
                                                std::uint16_t bpm = 100,
                                                std::string_view style = "pop") {
    Take take;
    auto song = player::parse_chord_chart(chart, bpm);
    if (!song)
        return std::unexpected(song.error());
    take.song = *song;
    const sequencer::PerformanceSequence sequence = sequencer::default_performance_sequence(*song);
    auto performed = sequencer::compile_performance(*song, sequence);
    if (!performed)
        return std::unexpected(std::string("the default performance does not compile"));

    const arranger::SectionStyle band{std::string(style), std::nullopt, band_options()};
    arranger::BandSettings settings;
    arranger::BandSettings plain;
    for (const sequencer::Section& section : song->sections) {
        settings.emplace(section.id, band);
        plain.emplace(section.id,
                      arranger::SectionStyle{std::string(style), std::nullopt, plain_options()});
    }
    auto plan = arranger::plan_section_arrangement(*song, sequence, plain, nullptr,
                                                   arranger::SectionRoad::Practice);
    if (!plan)
        return std::unexpected(plan.error().message());
    auto sources = arranger::capture_band_guitar(*song, *performed, band, settings, false, nullptr);
    if (!sources)
        return std::unexpected(sources.error());
    auto guitar = arranger::finish_band_guitar(*performed, band, settings, false,
                                               std::move(*sources), nullptr, std::move(*plan));
    if (!guitar)
        return std::unexpected(guitar.error());
    auto keys =
        arranger::compose_keys_part(*song, *performed, band, settings, nullptr, std::move(*guitar));
    if (!keys)
        return std::unexpected(keys.error().message());
    take.plan = std::move(*keys);
    return take;
}

} // namespace band_take
