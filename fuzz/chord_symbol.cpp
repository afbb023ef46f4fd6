// Chord symbols as typed by the user. A chord's canonical text reads back as the same chord,
// in both readers; ill-formed UTF-8 is never a chord; an error on well-formed text says so in
// well-formed text. Each input also builds a symbol from spellings whose chord is known (a
// root in any accidental form, a common kind spelling, a slash bass, white space around):
// both readers give exactly its root and bass, and the chart reader exactly its kind.

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/utf8.hpp"
#include "check.hpp"
#include "chord_spellings.hpp"
#include "generate.hpp"
#include "harmony/note/pitch.hpp"

namespace {

void check_built(fuzz::Source& s) {
    const fuzz::Spelling& root = fuzz::roots[s.below(fuzz::roots.size())];
    const fuzz::KindSpelling& kind = fuzz::kinds[s.below(fuzz::kinds.size())];
    std::string text = s.chance(32) ? " " : "";
    text += root.text;
    text += kind.text;
    std::uint8_t bass = harmony::no_bass;
    if (s.chance(96)) {
        const fuzz::Spelling& b = fuzz::roots[s.below(fuzz::roots.size())];
        text += '/';
        text += b.text;
        bass = b.pitch_class;
    }
    if (s.chance(32))
        text += "\t";
    const auto chord = harmony::parse_chord_symbol(text);
    fuzz::check(chord.has_value(), "a known spelling reads");
    fuzz::check(chord->root == root.pitch_class, "a chord has the root spelled");
    fuzz::check(chord->bass == bass, "a chord has the slash bass spelled");
    fuzz::check(chord->kind == kind.kind, "a chord has the kind spelled");
    fuzz::check(std::ranges::equal(chord->intervals, harmony::chord_kind_intervals(kind.kind)),
                "a chord has its kind's intervals");
    const auto spelling = harmony::parse_chord_spelling(text);
    if (spelling)
        fuzz::check(spelling->root == root.pitch_class && spelling->bass == bass,
                    "a spelling has the root and slash bass spelled");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Source s(data, size);
    check_built(s);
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
