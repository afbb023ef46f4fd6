#pragma once
// The uniform generator: a song with one uniform meter, a captured style and generation options
// become a validated accompaniment plan with the bass and drum parts. It refuses every request
// that needs a more specific road (meter maps, chart pulse, slow practice, guitar or keyboard
// parts, section-sourced plans), applies the ALT TIME interpretation when asked, and keeps
// locked parts from a previous plan.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "arranger/band/plan.hpp"
#include "arranger/generate/options.hpp"
#include "arranger/records/errors.hpp"
#include "arranger/records/notes.hpp"
#include "arranger/style/manifest.hpp"
#include "arranger/style/registry.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

/// The chords generation can play and what it tells the user about the others.
struct SupportedHarmony {
    /// Indices of the song's chords whose label parses, in song order.
    std::vector<std::size_t> chords;
    std::vector<std::string> notices;
    /// The style's generated parts stay silent: no harmony is usable and silence was allowed.
    bool silent = false;

    friend bool operator==(const SupportedHarmony&, const SupportedHarmony&) = default;
};

struct PolicyParts {
    std::vector<BassNote> bass;
    std::vector<DrumHit> drums;
};

/// The plan's sampled-performance marker: present with its revision, or absent.
struct SampledPerformance {
    bool present = false;
    std::uint32_t revision = 3;

    friend bool operator==(const SampledPerformance&, const SampledPerformance&) = default;
};

/// The style's engine, with the options' feel (when present) in place of its feel and no swing.
[[nodiscard]] StyleEngine effective_engine(const StyleEngine& engine,
                                           const GenerationOptions& options);

/// A plan for the song in the captured style. `previous` (may be null) feeds the track locks;
/// `allow_silent` lets a song without usable harmony give silent parts; the tempo factor scales
/// the style's maximum tempo into the playability ceiling of a re-clocked song. The parts are
/// composed at `tempo`, against which a locked previous plan is checked; the plan records
/// `played_tempo`, the tempo it is played at (the composition tempo unless it is practised
/// slower than it is composed).
[[nodiscard]] std::expected<AccompanimentPlan, AccompanimentError>
generate_uniform_accompaniment(const sequencer::Song& song, float tempo, CapturedStyle style,
                               const GenerationOptions& options, const AccompanimentPlan* previous,
                               bool allow_silent, float tempo_factor, float played_tempo);

/// The bass and drum parts: kept from the previous plan when locked, empty when silent,
/// composed at `tempo` otherwise; then the drummer's touch.
[[nodiscard]] std::expected<PolicyParts, AccompanimentError>
compose_policy_parts(const sequencer::Song& song, float tempo, const StyleEngine& engine,
                     const GenerationOptions& options, const AccompanimentPlan* previous,
                     const SupportedHarmony& harmony, float tempo_ceiling);

/// The chords that parse, a notice for each that does not, and whether the parts stay silent;
/// InvalidSong when nothing is playable and silence is neither allowed nor written ("N.C."
/// throughout under a catalogue style).
[[nodiscard]] std::expected<SupportedHarmony, AccompanimentError>
check_supported_harmony(const sequencer::Song& song, const StyleEngine& engine, bool allow_silent);

/// How an ALT TIME mode scales the tempo: 1 for mode 0 (and any unknown mode), 0.5 for half-time,
/// 2 for double-time.
[[nodiscard]] float alt_time_factor(std::uint8_t mode) noexcept;

/// The fastest tempo a catalogue style's parts stay playable at under an ALT TIME mode: 320 BPM
/// scaled by the mode, and no faster than the style's maximum when it has one (not NaN).
[[nodiscard]] float alt_time_tempo_ceiling(std::uint8_t mode, float maximum_bpm) noexcept;

/// The song composed at `tempo` re-clocked for an ALT TIME mode (1 half-time: ticks and tempo
/// halved; 2 double-time: both doubled; 0 a copy at `tempo`), so that wall-clock time stays and
/// only the metrical grid changes.
[[nodiscard]] std::expected<sequencer::Song, AccompanimentError>
apply_alt_time(std::uint8_t mode, const sequencer::Song& song, float tempo);

/// One boundary tick on the re-clocked grid; half-time refuses an odd tick, double-time a tick
/// that would overflow.
[[nodiscard]] std::expected<base::Tick, AccompanimentError>
check_half_time_boundaries(std::uint8_t mode, base::Tick tick);

/// Moves a plan made on the ALT TIME clock back onto the source song composed at `tempo`, played
/// at `played_tempo` (the composition tempo unless it is practised slower), and validates it.
[[nodiscard]] std::expected<void, AccompanimentError>
alt_time_source_clock(std::uint8_t mode, const sequencer::Song& source, float tempo,
                      float played_tempo, AccompanimentPlan& plan);

/// (start, length) of an event of the re-clocked song on the source song's clock of length L:
/// inside 0..L, at least one tick long.
[[nodiscard]] std::pair<base::Tick, base::Tick>
map_alt_time_span(std::uint8_t mode, base::Tick start, base::Tick length, base::Tick song_length);

/// The plan was made for `tempo` (exact bits) and the song's meter, resolution and length.
[[nodiscard]] bool plan_matches_song_clock(const sequencer::Song& song, float tempo,
                                           const AccompanimentPlan& plan);

/// The marker of a catalogue-style performance a new plan carries.
[[nodiscard]] SampledPerformance plan_sampled_performance(const StyleManifest* manifest,
                                                          const AccompanimentPlan* previous,
                                                          const GenerationOptions& options);

} // namespace arranger
