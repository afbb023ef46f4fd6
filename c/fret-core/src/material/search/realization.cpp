/*
 * Turns a tuning and a shape into a voicing with one pitch per sounding string, or stops at the
 * first string that breaks a rule. Strings are checked from index 0, so the error reported belongs
 * to the lowest faulty index.
 */
#include "fret/material/search/realization.hpp"

namespace fret {

namespace {

ArrangementError position_error(std::string_view text) {
    return ArrangementError{ArrangementError::InvalidPhysicalPosition{text}};
}

} // namespace

std::expected<FrettedVoicing, ArrangementError>
check_fretted_voicing(const std::array<std::uint8_t, 6>& open_pitches, const StringFrets& frets) {
    FrettedVoicing v;
    v.frets = frets;
    for (std::size_t s = 0; s < 6; ++s) {
        const std::uint8_t open = open_pitches[s];
        // Tested before the kind, so even a muted string needs a valid tuning.
        if (open > 127)
            return std::unexpected(position_error("An open-string pitch exceeds MIDI 127"));
        const StringFret& sf = frets[s];
        switch (sf.kind) {
        case StringFretKind::Muted:
            v.pitches[s] = std::nullopt;
            break;
        case StringFretKind::Open:
            v.pitches[s] = open;
            // Replaces the copied entry so that whatever fret came with an Open string is dropped.
            v.frets[s] = StringFret::open();
            break;
        case StringFretKind::Fretted:
            if (sf.fret == 0)
                return std::unexpected(position_error("Fret zero must be represented as Open"));
            if (sf.fret > highest_fret)
                return std::unexpected(position_error("A fret exceeds the instrument range"));
            // Summed as int, so it cannot wrap: open 120 with fret 8 gives 128 and is refused.
            if (int{open} + int{sf.fret} > 127)
                return std::unexpected(position_error("A fretted pitch exceeds MIDI 127"));
            v.pitches[s] = static_cast<std::uint8_t>(open + sf.fret);
            break;
        }
    }
    return v;
}

} // namespace fret
