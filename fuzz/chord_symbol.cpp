// Chord symbols as typed by the user. A chord's canonical text reads back as the same chord,
// in both readers; ill-formed UTF-8 is never a chord; an error on well-formed text says so in
// well-formed text.

#include <cstdint>

#include "base/utf8.hpp"
#include "check.hpp"
#include "harmony/note/pitch.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    const bool valid_text = base::is_valid_utf8(text);

    const auto chord = harmony::parse_chord_symbol(text);
    if (chord) {
        fuzz::check(valid_text, "only well-formed text is a chord");
        fuzz::check(base::is_valid_utf8(chord->text), "a canonical text is valid UTF-8");
        fuzz::check(chord->root < 12 && (chord->bass < 12 || chord->bass == harmony::no_bass),
                    "root and bass are pitch classes");
        fuzz::check(!chord->intervals.empty() && chord->intervals.front() == 0,
                    "a chord's intervals start at its root");
        const auto again = harmony::parse_chord_symbol(chord->text);
        fuzz::check(again && *again == *chord, "a chord's canonical text reads as the same chord");
    } else if (valid_text) {
        fuzz::check(base::is_valid_utf8(chord.error().message()),
                    "an error on valid text is valid UTF-8");
    }

    const auto spelling = harmony::parse_chord_spelling(text);
    if (spelling) {
        fuzz::check(valid_text, "only well-formed text is a spelling");
        fuzz::check(spelling->quality != nullptr, "a spelling has a quality");
        const auto again = harmony::parse_chord_spelling(spelling->text);
        fuzz::check(again && again->text == spelling->text && again->quality == spelling->quality &&
                        again->root == spelling->root && again->bass == spelling->bass,
                    "a spelling's canonical text reads as the same spelling");
    } else if (valid_text) {
        fuzz::check(base::is_valid_utf8(spelling.error().message()),
                    "an error on valid text is valid UTF-8");
    }
    return 0;
}
