#pragma once
// One chord shape on a six-string fretted instrument: what each string does and what it sounds.
// Strings are indexed 0..=5 in the order of the instrument's open-string list (index 0 is the
// lowest-pitched string).

#include <array>
#include <cstdint>
#include <optional>

namespace fret {

enum class StringFretKind : std::uint8_t { Muted = 0, Open = 1, Fretted = 2 };

/// The state of one string. Fret 0 is always written as `Open`; the constructors of shapes
/// (`check_fretted_voicing`) refuse a `Fretted` state at fret 0 or above 24, which this
/// record can still hold so that outside input can be checked.
struct StringFret {
    StringFretKind kind = StringFretKind::Muted;
    std::uint8_t fret = 0; ///< meaningful only for `Fretted`

    [[nodiscard]] static constexpr StringFret muted() { return {StringFretKind::Muted, 0}; }
    [[nodiscard]] static constexpr StringFret open() { return {StringFretKind::Open, 0}; }
    [[nodiscard]] static constexpr StringFret fretted(std::uint8_t f) {
        return {StringFretKind::Fretted, f};
    }
    [[nodiscard]] constexpr bool is_fretted() const { return kind == StringFretKind::Fretted; }
    [[nodiscard]] constexpr bool sounds() const { return kind != StringFretKind::Muted; }

    friend constexpr bool operator==(const StringFret& a, const StringFret& b) {
        return a.kind == b.kind && (a.kind != StringFretKind::Fretted || a.fret == b.fret);
    }
};

using StringFrets = std::array<StringFret, 6>;

struct FrettedVoicing {
    /// The sounding MIDI pitch of every string; absent exactly for a muted string.
    std::array<std::optional<std::uint8_t>, 6> pitches{};
    StringFrets frets{};
    friend bool operator==(const FrettedVoicing&, const FrettedVoicing&) = default;
};

} // namespace fret
