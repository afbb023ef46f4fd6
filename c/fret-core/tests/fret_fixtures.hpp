#pragma once
// Chord shapes written the guitarist's way, string 6 (index 0) to string 1: "x" muted,
// "0" open, a number a fret.

#include <array>
#include <cstdint>
#include <sstream>
#include <string>

#include "fret/fretted_voicing.hpp"
#include "fret/material/search/realization.hpp"

namespace fret_test {

inline fret::StringFrets shape(const std::string& text) {
    std::istringstream in(text);
    fret::StringFrets frets{};
    for (fret::StringFret& f : frets) {
        std::string word;
        in >> word;
        if (word == "x")
            f = fret::StringFret::muted();
        else if (word == "0")
            f = fret::StringFret::open();
        else
            f = fret::StringFret::fretted(static_cast<std::uint8_t>(std::stoi(word)));
    }
    return frets;
}

inline constexpr std::array<std::uint8_t, 6> standard_guitar{40, 45, 50, 55, 59, 64};

/// The shape realised on standard tuning; the fixtures only use valid shapes.
inline fret::FrettedVoicing voicing(const std::string& text,
                                    const std::array<std::uint8_t, 6>& open = standard_guitar) {
    return fret::check_fretted_voicing(open, shape(text)).value();
}

} // namespace fret_test
