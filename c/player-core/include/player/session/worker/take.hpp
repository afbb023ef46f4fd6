#pragma once
// Take preparation: one take of the performance document becomes a prepared score. The take's
// style is resolved, its controls become the generation options, its chart the song; band
// composition makes the accompaniment and the part of the session's instrument is built from
// it. Every step succeeds or ends the preparation with one error, whose kind names the step
// that failed and whose message() is that step's English text; nothing is cached.

#include <cstdint>
#include <expected>
#include <string>

#include "arranger/band/plan.hpp"
#include "arranger/generate/options.hpp"
#include "arranger/style/manifest.hpp"
#include "player/model/document.hpp"
#include "player/parts/score.hpp"
#include "player/session/error.hpp"
#include "sequencer/model/song.hpp"

namespace player {

/// A take's composed accompaniment. Each of its two tempos is held once, where it belongs.
struct PreparedTake {
    sequencer::Song song;                    // read from the chart, at the chart's own tempo
    arranger::AccompanimentPlan arrangement; // composed at min(chart tempo, the style's fastest)

    /// BPM: the chart's tempo, which the take plays at (the song's).
    [[nodiscard]] float chart_tempo() const noexcept { return song.tempo_bpm; }
    /// BPM: the tempo the band was composed at (the arrangement's).
    [[nodiscard]] float composed_tempo() const noexcept { return arrangement.tempo_bpm; }
};

/// The take's controls as generation options for the profile's role, normalized. Fails with
/// InvalidHandPosition when density or effort lies outside 0..=1 (NaN included), or with the
/// Guitar error when a guitar take's style has no guitar pattern. The take's scene, shaping,
/// sound and variations play no part.
[[nodiscard]] std::expected<arranger::GenerationOptions, SessionError>
build_generation_options(const InstrumentProfile& profile, const Settings& take,
                         const arranger::StyleManifest& style);

/// The take's accompaniment: its style (UnknownScene for a scene above 2, else the Style
/// error), its options, its chart (Chart, with the reader's text), its default performance
/// (Sequence) and band composition (Composition, with its refusal). A chart slower than the
/// style's range is practised slowly at its own tempo; a faster one is composed at the style's
/// fastest tempo and still plays at its own.
[[nodiscard]] std::expected<PreparedTake, SessionError>
prepare_take_arrangement(const InstrumentProfile& profile, const Settings& take);

/// One take number of a take (its variations left out) as the finished score of the profile's
/// instrument, at the chart's tempo; the errors of either step are passed on, a failure to
/// build the part as Parts.
[[nodiscard]] std::expected<PreparedScore, SessionError>
prepare_session_score(const Settings& take, const InstrumentProfile& profile,
                      std::uint32_t take_number);

} // namespace player
