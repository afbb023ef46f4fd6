#pragma once
// The strum plan: when the picking hand strums each chord shape, in which direction, over which
// strings, how long each string rings and how loud, and where the fretting hand needs silence to
// move to the next shape. Also the hand timing model (preparation between two shapes, and the
// admission of one shape change) that the verifier and the catalog planners share.
//
// Every millisecond figure becomes ticks at the tempo ceiling, never at the song tempo, so a
// plan that fits at the ceiling fits at every tempo the style allows.

#include <array>
#include <cstdint>
#include <vector>

#include "arranger/guitar/performance.hpp"
#include "fret/fretted_voicing.hpp"
#include "rhythm/feel/groove.hpp"
#include "sequencer/model/song.hpp"
#include "sequencer/timing/entry/bars.hpp"

namespace arranger {

inline constexpr std::size_t max_metric_fragments = 4096;
inline constexpr std::uint64_t metric_scan_budget = 8'000'000;

/// What recipe guitar planning hands the strum plan.
struct StrumParameters {
    GuitarOptions options;
    /// ticks(minimum_gate_ms) at the ceiling.
    GuitarTick gate_ticks = 0;
    /// ticks(10 ms) at the ceiling: the gap kept before the next strum.
    GuitarTick ten_ms_ticks = 0;
    float tempo_ceiling = 0.0f;
    /// 0..=8.
    std::uint8_t recipe = 0;
};

/// One cell of a recipe's strum rhythm: an eighth-note slot of a 4/4 bar.
struct StrumCell {
    std::uint8_t direction = 0; // 0 down, 1 up
    bool partial = false;       // the treble strings only
    bool accent = false;
    bool anchored = false;     // kept even past the latest attack
    std::uint8_t position = 0; // 0..=7
    friend bool operator==(const StrumCell&, const StrumCell&) = default;
};

inline constexpr std::uint8_t gesture_required = 0;
inline constexpr std::uint8_t gesture_optional_turnaround = 1;

struct GestureCell {
    GuitarTick tick = 0;
    std::uint8_t direction = 0;
    bool partial = false;
    bool accent = false;
    std::uint8_t kind = gesture_required;
    friend bool operator==(const GestureCell&, const GestureCell&) = default;
};

/// The song's bar fragments, checked to be a plain 4/4 grid the strum cells fit.
struct MetricGrid {
    std::vector<sequencer::BarPiece> fragments;
    GuitarTick end = 0;
};

/// The left hand's preparation between two shapes.
struct MaterialPreparation {
    std::uint32_t ms = 0;
    std::uint8_t hand_shift = 0;   // frets between the lowest fretted frets
    std::uint8_t change_units = 0; // 1 per string fretted in one shape only, 2 per re-fretted
    friend bool operator==(const MaterialPreparation&, const MaterialPreparation&) = default;
};

/// What the admission of one shape change needs besides the two shapes.
struct TransitionTimingContext {
    GuitarOptions timings; // the seven millisecond values are read
    float tempo_ceiling = 0.0f;
    std::uint16_t ticks_per_quarter = 960;
    GuitarTick song_length = 0;
    std::vector<GuitarTick> span_starts;
    /// Chord start + length per span.
    std::vector<GuitarTick> span_ends;
};

/// The source's own feel, else its style's, else straight.
[[nodiscard]] rhythm::GrooveFeel guitar_groove_feel(const CapturedGuitarSource& source);

/// The chord shape a span holds.
[[nodiscard]] fret::FrettedVoicing span_shape(const HarmonicSpan& span);

[[nodiscard]] GuitarResult<MetricGrid> prepare_guitar_metric_grid(const sequencer::Song& song);

/// The strum cells of one bar of a recipe; a recipe above 8 is refused as a broken invariant.
[[nodiscard]] GuitarResult<std::vector<StrumCell>>
recipe_strum_cells(std::uint8_t recipe, std::uint64_t seed, std::uint64_t bar);

/// The gesture cells of one span, sorted by tick with equal ticks merged; optional turnarounds
/// that do not fit append their omission.
[[nodiscard]] GuitarResult<std::vector<GestureCell>>
place_span_gestures(const sequencer::Song& song, const HarmonicSpan& span,
                    const CapturedGuitarSource& source, GuitarTick prepared_end,
                    GuitarTick full_sweep_ticks, std::vector<GuitarOmission>& omissions);

[[nodiscard]] MaterialPreparation material_preparation_ms(const fret::FrettedVoicing& a,
                                                          const fret::FrettedVoicing& b,
                                                          const GuitarOptions& timings);

/// Whether the change from shape `a` at step i to shape `b` at step j can be played in time
/// (j <= i: the phrase wraps to the song's start).
[[nodiscard]] bool check_material_transition_timing(const TransitionTimingContext& context,
                                                    std::size_t i, std::size_t j,
                                                    const fret::FrettedVoicing& a,
                                                    const fret::FrettedVoicing& b);

/// The same admission as `check_material_transition_timing`, for the many shape changes of one
/// context: the tick values that do not depend on the two shapes (sweep, gate, pick return per
/// string distance, preparation per hand shift and change units) are worked out once. The
/// context must outlive the timer.
class MaterialTransitionTimer {
public:
    explicit MaterialTransitionTimer(const TransitionTimingContext& context);
    [[nodiscard]] bool admits(std::size_t i, std::size_t j, const fret::FrettedVoicing& a,
                              const fret::FrettedVoicing& b) const;

private:
    static constexpr std::size_t shifts = 25; // hand shifts 0..=24 frets
    static constexpr std::size_t units = 13;  // change units 0..=12
    const TransitionTimingContext& context_;
    GuitarTick sweep_ = 0;
    GuitarTick gate_ = 0;
    std::array<GuitarTick, 6> pick_return_{};
    std::array<std::array<GuitarTick, units>, shifts> preparation_{};
};

/// Fills the notes, gestures, preparation rests and omissions of a performance whose spans,
/// sources and other rests are set.
[[nodiscard]] GuitarResult<void> build_strum_plan(GuitarPerformance& performance,
                                                  const sequencer::Song& song,
                                                  const StrumParameters& parameters);

} // namespace arranger
