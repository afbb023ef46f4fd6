#pragma once
// Chart-meter composition: a chart source written in published meters (7/8 as 2/4 + 3/8, 9/8 as
// a stretched 3/4, ...) played by a built-in catalogue style. Every written bar is cut into its
// played spans, the catalogue bass and drum score are composed on grids of those spans, fills
// go before phrase boundaries, and the bass is proven reachable at the style's fastest tempo.

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "arranger/band/plan.hpp"
#include "arranger/generate/catalog_composition/clock.hpp"
#include "arranger/generate/catalog_reachability/admission.hpp"
#include "arranger/style/registry.hpp"
#include "rhythm/feel/groove.hpp"
#include "sequencer/model/song.hpp"
#include "sequencer/model/song/written_meter.hpp"

namespace arranger {

/// Most written bars one chart grid or support check walks.
inline constexpr std::uint64_t max_chart_bars = 4096;

struct ChartComposition {
    AccompanimentPlan plan;
    std::vector<sequencer::MeterPoint> meter_points;
    std::vector<sequencer::PlaybackInstruction> instructions;
    /// None for a bass family without a hand model.
    std::optional<BassReachabilityWitness> witness;
    std::uint32_t revision = sequencer::written_meter_revision;
    sequencer::StylePulse pulse = sequencer::StylePulse::EvenEighths;
};

/// The whole plan of a chart source under a built-in catalogue style and a pulse policy,
/// composed at `tempo`; its bass is also proven at the style's fastest tempo.
[[nodiscard]] std::expected<ChartComposition, AccompanimentError>
compose_chart_accompaniment(const sequencer::Song& song, float tempo, const StyleId& style,
                            const GenerationOptions& options, std::uint32_t revision,
                            sequencer::StylePulse pulse, const StyleRegistry& registry);

/// One explicit grid bar per played span of every written bar. With `beat_doubling` the beat
/// of an eighth-note span counts two eighths (the bass grid).
[[nodiscard]] std::expected<CatalogGrid, AccompanimentError>
chart_catalog_grid(const sequencer::Song& song, std::uint32_t revision, sequencer::StylePulse pulse,
                   bool beat_doubling);

/// Every played span's meter is one the style supports (5/8 too for a recipe-4 style).
[[nodiscard]] std::expected<void, AccompanimentError>
check_chart_meter_support(const sequencer::Song& song, const StyleManifest& manifest,
                          std::uint32_t revision, sequencer::StylePulse pulse);

/// The catalogue bass on the bass grid, placed and gate-trimmed at `tempo`, limited at the
/// ceiling.
[[nodiscard]] std::expected<std::vector<BassNote>, AccompanimentError>
compose_chart_bass(const sequencer::Song& song, float tempo, const StyleEngine& engine,
                   const GenerationOptions& options, const CatalogGrid& grid, float tempo_ceiling);

/// The humanised onset of an event at `tick`, kept inside its grid bar, chord and section.
[[nodiscard]] base::Tick place_chart_tick(const CatalogGrid& grid, const sequencer::Song& song,
                                          const rhythm::Humanize& settings, base::Tick tick);

struct ChartFillPoint {
    /// Index into the song's sections.
    std::size_t section = 0;
    /// The fill ends here.
    base::Tick point = 0;

    friend bool operator==(const ChartFillPoint&, const ChartFillPoint&) = default;
};

/// Where drum fills go, section by section: the ends of complete grid bars that close a
/// four-bar phrase inside the section and pass the fill draw, then the section's end. None at
/// all without a fill level; none for a section of one tick.
[[nodiscard]] std::vector<ChartFillPoint>
chart_fill_points(const sequencer::Song& song, const StyleEngine& engine, float fill_level,
                  std::uint64_t drum_seed, const CatalogGrid& grid);

/// Every chord is an explicit "N.C." (any ASCII case) of the no-chord kind; true when empty.
[[nodiscard]] bool all_chords_no_chord(const std::vector<sequencer::ChordEvent>& chords);

} // namespace arranger
