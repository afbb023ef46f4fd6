#pragma once
// The chord-voicing search: every six-string shape that sounds a chord's material inside a
// hand window, without shapes that miss a required note or that no four-finger hand can hold,
// scored for comfort and returned best first. Its node and shape limits bound every search;
// past them it returns what it kept, marked `truncated`.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fret/chord_fingering.hpp"
#include "fret/fretted_voicing.hpp"

namespace fret {

enum class StringConstraintKind : std::uint8_t { Muted = 0, Open = 1, Pinned = 2, Free = 3 };

/// A constrained string has exactly one choice, the constraint itself; a free one is searched.
struct StringConstraint {
    StringConstraintKind kind = StringConstraintKind::Free;
    std::uint8_t fret = 0; ///< meaningful only for `Pinned`
    [[nodiscard]] static constexpr StringConstraint free() { return {}; }
    [[nodiscard]] static constexpr StringConstraint muted() {
        return {StringConstraintKind::Muted, 0};
    }
    [[nodiscard]] static constexpr StringConstraint open() {
        return {StringConstraintKind::Open, 0};
    }
    [[nodiscard]] static constexpr StringConstraint pinned(std::uint8_t f) {
        return {StringConstraintKind::Pinned, f};
    }
    friend bool operator==(const StringConstraint&, const StringConstraint&) = default;
};

/// 12 stands for "no pitch class" in the three pitch-class fields.
inline constexpr std::uint8_t no_pitch_class = 12;

struct VoicingSearchRequest {
    std::vector<std::uint8_t> allowed_pitch_classes;  ///< the chord's material, 0..=11
    std::vector<std::uint8_t> required_pitch_classes; ///< every result must sound these
    std::uint64_t result_limit = 16;                  ///< 1..=256
    std::array<StringConstraint, 6> string_constraints{};
    std::array<std::uint8_t, 6> open_string_weights{}; ///< bonus for letting a string ring open
    std::optional<std::uint8_t> top_pitch;             ///< the highest note must be this pitch
    std::array<std::uint8_t, 6> open_pitches{};        ///< capo already added
    bool barre_allowed = true;
    bool interior_mutes_allowed = false; ///< a muted string may lie between sounding ones
    std::uint8_t root_pitch_class = no_pitch_class; ///< preferred lowest note
    std::uint8_t bass_pitch_class = no_pitch_class; ///< required class of the lowest note
    std::uint8_t top_pitch_class = no_pitch_class;  ///< required class of the highest note
    std::uint8_t fret_min = 0;                      ///< fret_min <= fret_max <= 24
    std::uint8_t fret_max = 12;
    std::uint8_t max_span = 4;    ///< <= 8 frets between lowest and highest fretted fret
    std::uint8_t min_strings = 3; ///< 1..=6 sounding strings
};

enum class VoicingDifficulty : std::uint8_t { Easy = 0, Medium = 1, Hard = 2 };

struct VoicingCandidate {
    std::vector<std::uint8_t> pitch_classes; ///< distinct sounding classes, string order
    std::vector<FingerAssignment> fingering;
    FrettedVoicing voicing;
    float score = 0.0f; ///< lower is more comfortable
    std::optional<Barre> barre;
    VoicingDifficulty difficulty = VoicingDifficulty::Easy;
    friend bool operator==(const VoicingCandidate&, const VoicingCandidate&) = default;
};

struct VoicingSearchResult {
    std::vector<VoicingCandidate> candidates; ///< best first
    std::uint64_t voicings_examined = 0;      ///< complete shapes evaluated
    std::uint64_t nodes_visited = 0;
    bool truncated = false; ///< a work limit ended the enumeration early
};

inline constexpr std::uint64_t voicing_search_node_limit = 1'999'999;
inline constexpr std::uint64_t voicing_search_shape_limit = 250'000;

struct VoicingSearchError {
    std::string_view text;
    [[nodiscard]] std::string message() const { return std::string(text); }
    friend bool operator==(const VoicingSearchError&, const VoicingSearchError&) = default;
};

[[nodiscard]] std::expected<VoicingSearchResult, VoicingSearchError>
search_chord_voicings(const VoicingSearchRequest& request);

} // namespace fret
