/*
 * Turns bass tunings and fret numbers into pitches, working throughout on one semitone number,
 * octave * 12 + pitch class + 12, in which 69 is 440 Hz. A tuning lists its open strings lowest
 * first, and note_at_fret and positions_of_pitch_class shift those strings through
 * transpose_octave_pitch. No state is kept, so a result depends on the arguments alone.
 */
#include "fret/tuning/tuning.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace fret {

namespace {

// Single precision in one fixed order, so that the same note always gives the same bits.
float frequency_of(int n) {
    const float exponent = static_cast<float>(n - 69) / 12.0f;
    return 440.0f * std::exp2(exponent);
}

std::int8_t saturate_octave(int octave) {
    return static_cast<std::int8_t>(std::clamp<int>(octave, std::numeric_limits<std::int8_t>::min(),
                                                    std::numeric_limits<std::int8_t>::max()));
}

// n always fits 16 bits here (|n| < 2100); only a negative n needs a guard.
std::uint16_t saturate_midi(int n) {
    return static_cast<std::uint16_t>(std::max(n, 0));
}

} // namespace

// Entries are {pitch class, octave}: {4, 1} is 12 + 4 + 12 = 28, about 41.2 Hz.
Tuning standard_bass_tuning() {
    return {{4, 1}, {9, 1}, {2, 2}, {7, 2}};
}

Tuning five_string_bass_tuning() {
    return {{11, 0}, {4, 1}, {9, 1}, {2, 2}, {7, 2}};
}

Tuning six_string_bass_tuning() {
    return {{11, 0}, {4, 1}, {9, 1}, {2, 2}, {7, 2}, {0, 3}};
}

Tuning drop_d_bass_tuning() {
    return {{2, 1}, {9, 1}, {2, 2}, {7, 2}};
}

Tuning tuning_for_kind(TuningKind kind) {
    switch (kind) {
    case TuningKind::FiveString:
        return five_string_bass_tuning();
    case TuningKind::SixString:
        return six_string_bass_tuning();
    case TuningKind::DropD:
        return drop_d_bass_tuning();
    case TuningKind::Standard:
        break;
    }
    return standard_bass_tuning();
}

OctavePitch transpose_octave_pitch(std::uint8_t pitch_class, std::int8_t octave,
                                   std::uint8_t semitones) {
    // Fret 5 on {7, 2} gives 24 + 7 + 12 + 5 = 48, which is pitch class 0 of octave 3.
    const int n = octave * 12 + pitch_class + 12 + semitones;
    int pc = n % 12;
    int quotient = n / 12;
    // Integer division truncates toward zero, so a negative n needs a floor: n = -1 leaves
    // remainder -1 and quotient 0, corrected here to pitch class 11 and octave -2.
    if (pc < 0) {
        pc += 12;
        quotient -= 1;
    }
    // For a negative n, midi stops at 0 while the frequency still follows the true n.
    return OctavePitch{.pitch_class = static_cast<std::uint8_t>(pc),
                       .octave = saturate_octave(quotient - 1),
                       .midi = saturate_midi(n),
                       .frequency_hz = frequency_of(n)};
}

std::optional<OctavePitch> note_at_fret(const Tuning& tuning, std::size_t string_index,
                                        std::uint8_t fret) {
    if (string_index >= tuning.size())
        return std::nullopt;
    const NoteName open = tuning[string_index];
    return transpose_octave_pitch(open.pitch_class, open.octave, fret);
}

OctavePitch lowest_open_string(const Tuning& tuning) {
    // Takes the first string without comparing pitches, so the caller must list the lowest string
    // first; an empty tuning counts as {4, 1}.
    const NoteName open = tuning.empty() ? NoteName{4, 1} : tuning.front();
    const int n = open.octave * 12 + open.pitch_class + 12;
    return OctavePitch{.pitch_class = open.pitch_class,
                       .octave = open.octave,
                       .midi = saturate_midi(n),
                       .frequency_hz = frequency_of(n)};
}

std::vector<FretPosition> positions_of_pitch_class(const Tuning& tuning, std::uint8_t pitch_class,
                                                   std::uint8_t highest_fret) {
    std::vector<FretPosition> positions;
    for (std::size_t s = 0; s < tuning.size(); ++s) {
        const std::uint8_t string_number =
            static_cast<std::uint8_t>(std::min<std::size_t>(s + 1, 255));
        // f is wider than highest_fret because an 8-bit counter would wrap from 255 to 0 and never
        // leave the loop.
        for (unsigned f = 0; f <= highest_fret; ++f) {
            const NoteName open = tuning[s];
            const OctavePitch p =
                transpose_octave_pitch(open.pitch_class, open.octave, static_cast<std::uint8_t>(f));
            if (p.pitch_class == pitch_class) {
                positions.push_back(FretPosition{
                    .pitch = p, .string = string_number, .fret = static_cast<std::uint8_t>(f)});
            }
        }
    }
    return positions;
}

} // namespace fret
