#pragma once
// The fingering solver's layered minimum-cost path search, kept apart from the public entry so
// that its costs can be checked directly.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "arranger/playability/fretboard/solving.hpp"
#include "base/ticks.hpp"

namespace arranger::fingering_detail {

inline constexpr std::uint8_t hand_positions = 12;

/// The hand model's times in ticks at the tempo ceiling, converted once per call.
struct Timing {
    const BassHandOptions* options = nullptr;
    double tempo = 0.0;
    double ticks_per_quarter = 0.0;
    /// Attack recovery by strings crossed (0..=3 on four strings), then same finger.
    std::array<std::array<base::Tick, 2>, 4> attack{};
    /// Hand shift by hand positions moved (0..=11).
    std::array<base::Tick, hand_positions> shift{};
    base::Tick release_ticks = 0;

    /// ceil(ms x T x Q / 60000) in double precision, saturating.
    [[nodiscard]] base::Tick ceil_ticks(double ms) const;
    [[nodiscard]] base::Tick attack_ticks(unsigned strings_crossed, bool same_finger) const;
};

/// `options` must outlive the result.
[[nodiscard]] Timing make_timing(const BassHandOptions& options, float tempo_ceiling,
                                 std::uint16_t ticks_per_quarter, std::uint16_t release_ms);

/// The facts of one transition from the previous kept note P to the current note N that do not
/// depend on the candidates. Both notes must be pitched and outlive the result.
struct NotePair {
    const BassNote* previous = nullptr;
    const BassNote* current = nullptr;
    int written_interval = 0;      ///< N's written pitch - P's written pitch
    base::Tick attack_gap = 0;     ///< N.tick - P.tick
    base::Tick free_after_end = 0; ///< N.tick - (P.tick + P.length)
    base::Tick max_cut = 0;        ///< the most P may lose: release budget and retained gate
    bool approach_from = false;
    bool passing_bounded = false;
    bool octave_exact = false;
};

[[nodiscard]] NotePair make_note_pair(const BassNote& previous, const BassNote& current,
                                      const Timing& timing, PhraseRelease release);

struct Transition {
    std::uint64_t cost = 0;
    base::Tick overlap = 0; ///< ticks by which P must be cut
    friend bool operator==(const Transition&, const Transition&) = default;
};

/// The transition rule for one note pair, as tables over the few facts of the two candidates
/// it reads: the played interval, the strings crossed with whether the plucking finger repeats,
/// and the hand positions moved with whether P is fretted. The cost of a transition is the sum
/// of its three entries; a forbidden one makes the sum at least `forbidden`. The search sums
/// these for every pair of candidates of two layers.
struct TransitionTable {
    /// Above every real path cost (at most 16384 notes of a few hundred thousand each), and
    /// low enough that four such terms still fit in 64 bits.
    static constexpr std::uint64_t forbidden = std::uint64_t{1} << 60;
    static constexpr int widest_interval = 55 - 28;
    static constexpr std::size_t strings = 4;

    /// By played interval (N - P) + widest_interval.
    std::array<std::uint64_t, 2 * widest_interval + 1> interval{};
    /// By strings crossed, then 1 when both attacks use the same plucking finger.
    std::array<std::array<std::uint64_t, 2>, strings> crossing{};
    /// By P fretted (1) or open (0), then hand positions moved.
    std::array<std::array<std::uint64_t, hand_positions>, 2> shift{};
    /// Ticks by which P must be cut, indexed as `shift`.
    std::array<std::array<base::Tick, hand_positions>, 2> overlap{};
};

[[nodiscard]] TransitionTable make_transition_table(const NotePair& pair, const Timing& timing);

/// Whether candidate b of N may follow candidate a of P, and at what cost; empty when not.
/// Both candidates come from the solver's candidate table (MIDI 28..=55, strings 1..=4, hand
/// positions 1..=12); any other candidate has no transition.
[[nodiscard]] std::optional<Transition> fingering_transition_cost(const FretCandidate& a,
                                                                  const FretCandidate& b,
                                                                  const NotePair& pair,
                                                                  const Timing& timing);

/// One kept note of the cheapest path.
struct PathStep {
    std::size_t event_index = 0;
    FretCandidate candidate;
    base::Tick overlap = 0; ///< ticks cut from the previous kept note
};

struct FingeringPath {
    std::vector<PathStep> steps;        ///< in time order
    std::vector<std::uint64_t> dropped; ///< ascending
    std::uint64_t total_cost = 0;
};

/// The search over notes that passed the input checks (nonempty, pitched, ordered).
[[nodiscard]] std::expected<FingeringPath, FretboardError>
search_fingering_path(const BassHandOptions& options, std::uint16_t ticks_per_quarter,
                      const std::vector<BassNote>& notes, PhraseRelease release,
                      float tempo_ceiling);

/// search_fingering_path, answered from the open FingeringMemoScope's memo when it holds the
/// same search.
[[nodiscard]] std::expected<FingeringPath, FretboardError>
remembered_fingering_path(const BassHandOptions& options, std::uint16_t ticks_per_quarter,
                          const std::vector<BassNote>& notes, PhraseRelease release,
                          float tempo_ceiling);

} // namespace arranger::fingering_detail
