#pragma once
// What the phrase arranger is given and what it refuses: the steps with their candidate
// voicings and locks, the work limits and cost weights, and the arranger's error type.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fret/fretted_voicing.hpp"

namespace fret {

/// One harmonic span of the phrase.
struct PhraseStep {
    std::optional<std::size_t> locked;    ///< the step must use voicings[*locked]
    std::vector<FrettedVoicing> voicings; ///< 1..=256 candidates
};

inline constexpr std::uint64_t max_candidate_edge_limit = 4'194'304;
inline constexpr std::uint64_t max_path_evaluation_limit = 64'000'000;
inline constexpr std::size_t max_step_voicings = 256;
/// The step limit of the plain entry point; a different limit is a constrained phrase's.
inline constexpr std::size_t plain_phrase_step_limit = 64;

struct ArrangementBudgets {
    std::uint64_t candidate_edge_limit = 0;  ///< <= 4,194,304 transition costs
    std::uint64_t path_evaluation_limit = 0; ///< <= 64,000,000 relaxations
    // Transition weights: per semitone, note, fret, finger or string as named.
    std::uint16_t voice_leading_weight = 0;
    std::uint16_t unmatched_note_weight = 0; ///< also the gap cost of the note alignment
    std::uint16_t bass_motion_weight = 0;
    std::uint16_t top_motion_weight = 0;
    std::uint16_t position_shift_weight = 0;
    std::uint16_t fret_motion_weight = 0;
    std::uint16_t finger_change_weight = 0;
    std::uint16_t string_change_weight = 0;
    // Shape weights: the cost of holding one voicing by itself.
    std::uint16_t span_weight = 0;
    std::uint16_t finger_count_weight = 0;
    std::uint16_t barre_weight = 0;
    bool cyclic = false; ///< the phrase loops back from its last step to step 0
};

enum class BudgetKind : std::uint8_t { CandidateEdges = 0, PathSearch = 1 };

/// "CandidateEdges" or "PathSearch".
[[nodiscard]] std::string_view budget_kind_name(BudgetKind kind);

/// Step and voicing numbers are stored 0-based and shown 1-based.
struct ArrangementError {
    struct EmptyPhrase {
        friend bool operator==(const EmptyPhrase&, const EmptyPhrase&) = default;
    };
    struct NoRoute {
        friend bool operator==(const NoRoute&, const NoRoute&) = default;
    };
    struct ConstrainedStepLimit {
        std::size_t steps = 0;
        std::size_t limit = 0;
        friend bool operator==(const ConstrainedStepLimit&, const ConstrainedStepLimit&) = default;
    };
    struct StepLimit {
        std::size_t steps = 0;
        friend bool operator==(const StepLimit&, const StepLimit&) = default;
    };
    struct NoEligibleVoicings {
        std::size_t step = 0;
        friend bool operator==(const NoEligibleVoicings&, const NoEligibleVoicings&) = default;
    };
    struct TooManyVoicings {
        std::size_t step = 0;
        std::size_t count = 0;
        friend bool operator==(const TooManyVoicings&, const TooManyVoicings&) = default;
    };
    struct InvalidPhysicalPosition {
        std::string_view text;
        friend bool operator==(const InvalidPhysicalPosition&,
                               const InvalidPhysicalPosition&) = default;
    };
    struct InvalidVoicing {
        std::size_t step = 0;
        std::size_t voicing = 0;
        std::string_view reason;
        friend bool operator==(const InvalidVoicing&, const InvalidVoicing&) = default;
    };
    struct MissingLockedVoicing {
        std::size_t step = 0;
        std::size_t locked = 0;
        friend bool operator==(const MissingLockedVoicing&, const MissingLockedVoicing&) = default;
    };
    struct UnavailableVoicing {
        std::size_t step = 0;
        std::size_t voicing = 0;
        friend bool operator==(const UnavailableVoicing&, const UnavailableVoicing&) = default;
    };
    struct SelectionLength {
        std::size_t needed = 0;
        std::size_t received = 0;
        friend bool operator==(const SelectionLength&, const SelectionLength&) = default;
    };
    struct InvalidBudgets {
        std::string_view text;
        friend bool operator==(const InvalidBudgets&, const InvalidBudgets&) = default;
    };
    struct Cancelled {
        friend bool operator==(const Cancelled&, const Cancelled&) = default;
    };
    struct BudgetExceeded {
        BudgetKind kind = BudgetKind::CandidateEdges;
        std::uint64_t required = 0;
        std::uint64_t limit = 0;
        friend bool operator==(const BudgetExceeded&, const BudgetExceeded&) = default;
    };
    struct BudgetReached {
        BudgetKind kind = BudgetKind::CandidateEdges;
        std::uint64_t used = 0;
        std::uint64_t limit = 0;
        friend bool operator==(const BudgetReached&, const BudgetReached&) = default;
    };

    using Value =
        std::variant<EmptyPhrase, NoRoute, ConstrainedStepLimit, StepLimit, NoEligibleVoicings,
                     TooManyVoicings, InvalidPhysicalPosition, InvalidVoicing, MissingLockedVoicing,
                     UnavailableVoicing, SelectionLength, InvalidBudgets, Cancelled, BudgetExceeded,
                     BudgetReached>;
    Value value;

    template <class T> [[nodiscard]] bool is() const { return std::holds_alternative<T>(value); }
    [[nodiscard]] std::string message() const;
    friend bool operator==(const ArrangementError&, const ArrangementError&) = default;
};

inline constexpr std::string_view invalid_budgets_text =
    "Arrangement budgets exceed their supported bounds";
inline constexpr std::string_view inconsistent_voicing_reason =
    "String frets and sounding pitches disagree or exceed their range";

/// The request checks, first failure wins: no steps, the step limit, the two work limits, then
/// every step's voicing count and lock in step order. Exactly `step_limit` steps pass.
[[nodiscard]] std::expected<void, ArrangementError>
validate_phrase_request(const std::vector<PhraseStep>& steps, const ArrangementBudgets& budgets,
                        std::size_t step_limit);

} // namespace fret
