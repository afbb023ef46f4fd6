#pragma once
// A chart's take composed by band composition with a guitar and a keyboard block: the chart read
// as the session reads it, its default performance, and compose_band. The plan every role's part
// is built from (the tests and the export benchmark share it).

#include <expected>
#include <string>
#include <string_view>

#include "arranger/band/compose.hpp"
#include "arranger/style/registry.hpp"
#include "base/error.hpp"
#include "player/chart/grid.hpp"

namespace player_testing {

struct Take {
    sequencer::Song song;
    arranger::AccompanimentPlan plan;
};

inline arranger::GenerationOptions band_options() {
    arranger::GenerationOptions options = arranger::default_generation_options();
    arranger::GuitarOptions guitar;
    guitar.revision = 2;
    guitar.playing_mode = 4;
    guitar.loops = 1;
    options.guitar = guitar;
    options.keyboard = arranger::KeyboardSettings{};
    return arranger::normalize_generation_options(options);
}

/// Why a take could not be composed: the failing step's own error, kept typed.
using TakeError = base::Cause<player::ChartError, sequencer::SequenceError, base::Internal,
                              arranger::StyleError, arranger::BandError>;

inline std::expected<Take, TakeError> compose(std::string_view chart = "Am7 | D7 | Fmaj7 | E7",
                                              std::uint16_t bpm = 100,
                                              std::string_view style = "pop") {
    auto song = player::parse_chord_chart(chart, bpm);
    if (!song)
        return std::unexpected(TakeError{std::move(song.error())});
    const sequencer::PerformanceSequence sequence = sequencer::default_performance_sequence(*song);
    auto performed = sequencer::compile_performance(*song, sequence);
    if (!performed)
        return std::unexpected(TakeError{std::move(performed.error())});
    const auto registry = arranger::builtin_style_registry();
    if (!registry)
        return std::unexpected(TakeError{registry.error()});
    const auto id = arranger::parse_style_id(style);
    if (!id)
        return std::unexpected(TakeError{id.error()});
    const auto manifest = arranger::lookup_style(**registry, *id);
    if (!manifest)
        return std::unexpected(TakeError{manifest.error()});
    arranger::BandArrangement band = arranger::compose_band(
        *song, sequence, performed->song, song->tempo_bpm, **manifest, band_options(), nullptr);
    if (const arranger::BandError* refusal = band.refusal())
        return std::unexpected(TakeError{*refusal});
    return Take{*song, *band.plan()};
}

} // namespace player_testing
