#pragma once
// Bass tunings and the notes and fret positions they offer. Pure value code: every tuning is
// built fresh by its constructor, nothing is cached.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace fret {

/// One open-string note: pitch class 0 = C .. 11 = B and the scientific octave, so that the
/// MIDI number is 12 x (octave + 1) + pitch class.
struct NoteName {
    std::uint8_t pitch_class = 0;
    std::int8_t octave = 0;
    friend bool operator==(const NoteName&, const NoteName&) = default;
};

/// One entry per string, lowest string first. Strings are addressed by their 0-based index;
/// positions report them 1-based (string 1 = lowest).
using Tuning = std::vector<NoteName>;

/// The tuning selector of a bass instrument profile; any value outside the four named ones is
/// read as `Standard`.
enum class TuningKind : std::uint8_t { Standard = 0, FiveString = 1, SixString = 2, DropD = 3 };

/// A sounding note.
struct OctavePitch {
    std::uint8_t pitch_class = 0;
    std::int8_t octave = 0;
    std::uint16_t midi = 0;
    float frequency_hz = 0.0f;
    friend bool operator==(const OctavePitch&, const OctavePitch&) = default;
};

/// One place on the neck where a note can be played.
struct FretPosition {
    OctavePitch pitch;
    std::uint8_t string = 0; ///< 1-based, 1 = lowest string
    std::uint8_t fret = 0;   ///< 0 = open string
    friend bool operator==(const FretPosition&, const FretPosition&) = default;
};

[[nodiscard]] Tuning standard_bass_tuning();    ///< E1 A1 D2 G2
[[nodiscard]] Tuning five_string_bass_tuning(); ///< B0 E1 A1 D2 G2
[[nodiscard]] Tuning six_string_bass_tuning();  ///< B0 E1 A1 D2 G2 C3
[[nodiscard]] Tuning drop_d_bass_tuning();      ///< D1 A1 D2 G2

[[nodiscard]] Tuning tuning_for_kind(TuningKind kind);

/// The note `semitones` above the given note name. Octaves beyond the signed 8-bit range and
/// notes below MIDI 0 saturate rather than wrap (only reachable with absurd octaves).
[[nodiscard]] OctavePitch transpose_octave_pitch(std::uint8_t pitch_class, std::int8_t octave,
                                                 std::uint8_t semitones);

/// The note sounding on a string at a fret; empty when the string index is not below the
/// tuning's string count.
[[nodiscard]] std::optional<OctavePitch> note_at_fret(const Tuning& tuning,
                                                      std::size_t string_index, std::uint8_t fret);

/// The first string played open, its pitch class and octave kept as stored; E1 for an empty
/// tuning.
[[nodiscard]] OctavePitch lowest_open_string(const Tuning& tuning);

/// Every position (string lowest first, then fret ascending, frets 0..=highest_fret) whose
/// sounding pitch class is the requested one. No register filter: callers apply their own.
[[nodiscard]] std::vector<FretPosition>
positions_of_pitch_class(const Tuning& tuning, std::uint8_t pitch_class, std::uint8_t highest_fret);

} // namespace fret
