#pragma once
// Take preparation: one take of the performance document becomes a prepared score. The take's
// style is resolved, its controls become the generation options, its chart the song; band
// composition makes the accompaniment and the part of the session's instrument is built from
// it. Every step succeeds or ends the preparation with one English text; nothing is cached.

#include <cstdint>
#include <expected>
#include <string>

#include "arranger/band/plan.hpp"
#include "arranger/generate/options.hpp"
#include "arranger/style/manifest.hpp"
#include "player/model/document.hpp"
#include "player/parts/score.hpp"
#include "sequencer/model/song.hpp"

namespace player {

/// A take's composed accompaniment.
struct PreparedTake {
    sequencer::Song song;                    // read from the chart, at the chart's own tempo
    arranger::AccompanimentPlan arrangement; // composed at min(chart tempo, the style's fastest)
    float chart_tempo = 0.0f;                // BPM, the song's tempo
};

/// The take's controls as generation options for the profile's role, normalized. Fails with
/// "Invalid hand position" when density or effort lies outside 0..=1 (NaN included), or with
/// the guitar error's text when a guitar take's style has no guitar pattern. The take's scene,
/// shaping, sound and variations play no part.
[[nodiscard]] std::expected<arranger::GenerationOptions, std::string>
build_generation_options(const InstrumentProfile& profile, const Settings& take,
                         const arranger::StyleManifest& style);

/// The take's accompaniment: its style ("Unknown scene" for a scene above 2, else the style
/// error's text), its options, its chart (the reader's text), its default performance (the
/// sequence error's text) and band composition (its refusal). A chart slower than the style's
/// range is practised slowly at its own tempo; a faster one is composed at the style's fastest
/// tempo and still plays at its own.
[[nodiscard]] std::expected<PreparedTake, std::string>
prepare_take_arrangement(const InstrumentProfile& profile, const Settings& take);

/// One take number of a take (its variations left out) as the finished score of the profile's
/// instrument, at the chart's tempo; the texts of either step are passed on.
[[nodiscard]] std::expected<PreparedScore, std::string>
prepare_session_score(const Settings& take, const InstrumentProfile& profile,
                      std::uint32_t take_number);

} // namespace player
