/*
 * Maps a guitar style to a recipe, a pattern family, an option flag and a figure code, then uses
 * figure codes to choose or recognise the strings a stroke plays. The style lookups go through one
 * constant table indexed by built-in style kind. Where a kind has no row, the pattern family comes
 * from the declared phrase role, and a style with neither gets an error. The string functions work
 * on the order returned by strike_strings, and the recogniser calls the selector so both agree on
 * the bass note. Nothing here keeps mutable state, so calls may come in any order.
 */
#include "arranger/guitar/style_tables.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace arranger {

namespace {

// Reasons a style has no recipe under recipe planning; 0 means it has one.
enum RecipeRefusal : std::uint8_t {
    ok = 0,
    electronic,
    rock_metal,
    bebop,
    trap,
    bluegrass,
    fast_latin,
    declared_role,
};

// A reason added to the enum without a case here compiles and reports the declared-role text. The
// value ok lands there too, so callers test for a refusal first. The views point at string
// literals and never dangle.
constexpr std::string_view refusal_text(std::uint8_t refusal) {
    switch (refusal) {
    case electronic:
        return "electronic-family guitar texture not yet authored; no silent generic fallback";
    case rock_metal:
        return "fast/muted rock-metal guitar gestures are not admitted by this ordinary "
               "clean-strum slice";
    case bebop:
        return "fast bebop chordal policy not yet authored";
    case trap:
        return "trap guitar pattern not yet authored";
    case bluegrass:
        return "bluegrass cross-picking is not a strummed-guitar substitution";
    case fast_latin:
        return "fast Latin guitar hand pattern not yet authored";
    default:
        return "this family requires a declared guitar role/technique beyond this slice";
    }
}

// Rows are found by position alone, so inserting or moving one shifts every later style. If the
// table had fewer rows than builtin_style_count, the tail would be zero-filled and read as recipe
// 0 with no refusal.
struct StyleRow {
    // Refused rows hold 0 here, which is also the real recipe of pop, so the number alone cannot
    // tell the two apart.
    std::uint8_t recipe; // valid when refusal is ok
    std::uint8_t refusal;
    // Read even for refused rows: metal has no recipe but still reports family 16.
    std::uint8_t family;
    std::uint8_t figure_code; // 0xff: by the source's pattern family
    // True switches the option on outright; false leaves the decision to the family and the
    // declared role.
    bool option_flag;
};

constexpr std::uint8_t by_family = 0xff;

// Indexed by built-in style kind, in catalogue order.
constexpr std::array<StyleRow, builtin_style_count> style_rows = {{
    {0, ok, 0, by_family, false},             // pop
    {0, ok, 0, by_family, false},             // pop-rock
    {0, electronic, 9, by_family, false},     // synth-pop
    {0, ok, 0, by_family, true},              // indie-pop
    {0, ok, 0, 12, true},                     // pop-ballad
    {1, ok, 1, by_family, false},             // rock
    {1, ok, 1, by_family, false},             // alternative
    {1, ok, 1, by_family, false},             // indie
    {0, rock_metal, 14, by_family, false},    // hard-rock
    {0, rock_metal, 15, by_family, false},    // punk
    {1, ok, 1, 9, false},                     // garage-rock
    {0, rock_metal, 16, by_family, false},    // metal
    {0, rock_metal, 16, by_family, false},    // thrash-metal
    {0, rock_metal, 17, by_family, false},    // groove-metal
    {0, rock_metal, 17, by_family, false},    // alternative-metal
    {0, rock_metal, 18, by_family, false},    // progressive-metal
    {2, ok, 2, by_family, false},             // blues
    {1, ok, 1, 2, false},                     // blues-rock
    {8, ok, 8, 15, false},                    // soul
    {3, ok, 3, by_family, false},             // funk
    {8, ok, 8, 15, false},                    // motown
    {4, ok, 4, by_family, false},             // jazz
    {0, bebop, 19, by_family, false},         // bebop
    {4, ok, 4, by_family, false},             // cool-jazz
    {4, ok, 4, by_family, false},             // jazz-fusion
    {4, ok, 4, by_family, false},             // smooth-jazz
    {4, ok, 4, by_family, false},             // latin-jazz
    {8, ok, 8, by_family, false},             // boom-bap
    {0, trap, 20, by_family, false},          // trap
    {8, ok, 8, by_family, false},             // modern-hip-hop
    {8, ok, 8, 15, true},                     // contemporary-rnb
    {8, ok, 8, 15, true},                     // neo-soul
    {0, electronic, 10, by_family, false},    // house
    {0, electronic, 11, by_family, false},    // techno
    {0, electronic, 9, by_family, false},     // trance
    {0, electronic, 12, 8, false},            // drum-and-bass
    {0, electronic, 13, by_family, false},    // downtempo
    {0, electronic, 9, by_family, false},     // synthwave
    {5, ok, 5, by_family, true},              // folk
    {5, ok, 5, by_family, false},             // country
    {0, bluegrass, 21, by_family, false},     // bluegrass
    {5, ok, 5, 1, false},                     // americana
    {1, ok, 1, 1, false},                     // folk-rock
    {6, ok, 6, by_family, false},             // reggae
    {6, ok, 6, by_family, false},             // ska
    {7, ok, 7, by_family, false},             // bossa-nova
    {0, fast_latin, 22, by_family, false},    // samba
    {0, fast_latin, 23, by_family, false},    // salsa
    {0, ok, 0, by_family, true},              // latin-pop
    {0, declared_role, 24, by_family, false}, // classical
    {0, declared_role, 25, by_family, true},  // orchestral
    {8, ok, 8, by_family, true},              // cinematic
    {8, ok, 8, by_family, true},              // ambient
    {0, declared_role, 26, by_family, false}, // world
}};

// Figure code by pattern family 0..=26.
constexpr std::array<std::uint8_t, 27> family_figure_codes = {
    0, 0, 2, 3, 4, 1, 5, 6, 14, 8, 5, 8, 11, 14, 9, 9, 10, 11, 11, 4, 14, 13, 6, 7, 12, 14, 6};

// Catches styles whose own row says false. Bossa-nova, for example, has option_flag false but
// family 7, so it still ends up with the option on.
constexpr bool family_sets_option_flag(std::uint8_t family) {
    return family == 7 || family == 9 || family == 13 || family == 20 || family == 21 ||
           family == 24;
}

// Null means the kind has no row, and callers use that to choose their fallback. The pointer
// refers to static storage and stays valid for the whole run.
const StyleRow* row_of(std::uint8_t kind) {
    return kind < style_rows.size() ? &style_rows[kind] : nullptr;
}

} // namespace

// Styles without a catalogue recipe get catalog_style_kind. The role fallback in
// guitar_pattern_for_style is reached only if that value lies beyond the end of style_rows.
std::uint8_t guitar_style_kind(const StyleManifest& style) noexcept {
    return style.engine.catalog_recipe ? code_of(*style.engine.catalog_recipe) : catalog_style_kind;
}

std::uint8_t declared_guitar_role(const StyleManifest& style) noexcept {
    return style.engine.phrase_recipe.value_or(no_guitar_role);
}

GuitarError guitar_style_error(const StyleManifest& style, std::string reason) {
    return {GuitarError::Style{style.id.value, std::move(reason)}};
}

GuitarResult<GuitarRecipe> resolve_catalog_guitar_recipe(const StyleManifest& style) {
    // Checked before the table, so a style of another revision gets this error even when its row
    // would also refuse it.
    if (style.recipe_revision != 4)
        return std::unexpected(
            guitar_style_error(style, "this planner authors captured catalog revision4 only"));
    const std::uint8_t kind = guitar_style_kind(style);
    const StyleRow* row = row_of(kind);
    if (row == nullptr)
        return std::unexpected(
            guitar_style_error(style, "no explicit catalog guitar recipe mapping"));
    // Must come before recipe is read, since a refused row carries a placeholder there.
    if (row->refusal != ok)
        return std::unexpected(guitar_style_error(style, std::string(refusal_text(row->refusal))));
    // The cast relies on kind having passed the row lookup, which keeps it within the built-in
    // range.
    return GuitarRecipe{.genre_category = style_genre_category(static_cast<BuiltinStyle>(kind)),
                        .recipe = row->recipe};
}

GuitarResult<GuitarPatternFamily> guitar_pattern_for_style(const StyleManifest& style) {
    // The catalogue row wins over any declared role, and a refusal does not matter here.
    if (const StyleRow* row = row_of(guitar_style_kind(style)))
        return GuitarPatternFamily{.family = row->family};
    switch (declared_guitar_role(style)) {
    case 2:
        return GuitarPatternFamily{.family = 15};
    case 5:
    case 6:
    case 7:
        return GuitarPatternFamily{.family = 0};
    case 8:
    case 9:
        return GuitarPatternFamily{.family = 2};
    case 11:
    case 12:
    case 13:
        return GuitarPatternFamily{.family = 4};
    case 14:
        return GuitarPatternFamily{.family = 3};
    case 15:
        return GuitarPatternFamily{.family = 16};
    case 16:
        return GuitarPatternFamily{.family = 5};
    case no_guitar_role:
        return std::unexpected(
            guitar_style_error(style, "no declared catalog or phrase guitar role"));
    // Any other declared role value, including ones not known here, is accepted as family 1
    // instead of failing.
    default:
        return GuitarPatternFamily{.family = 1};
    }
}

GuitarResult<bool> guitar_style_option_flag(const StyleManifest& style) {
    auto family = guitar_pattern_for_style(style);
    // Fails only when the style has neither a table row nor a declared role.
    if (!family)
        return std::unexpected(family.error());
    const StyleRow* row = row_of(guitar_style_kind(style));
    if (row != nullptr && row->option_flag)
        return true;
    const std::uint8_t role = declared_guitar_role(style);
    // Role 6 needs its own test because it maps to family 0, which does not set the flag. The role
    // counts even when a catalogue row supplied the family.
    return family_sets_option_flag(family->family) || (role == 6 && role != no_guitar_role);
}

// A fixed code in the row overrides the source: blues-rock gives 2 whatever its pattern family.
// Rock defers, so a source with pattern_family 5 gives 1. The family used is the one stored in the
// source, not the one in the row.
std::uint8_t guitar_figure_code(const CapturedGuitarSource& source) noexcept {
    const StyleRow* row = row_of(guitar_style_kind(source.style));
    if (row != nullptr && row->figure_code != by_family)
        return row->figure_code;
    // A family outside the vocabulary reads as family 0 rather than past the table.
    return source.pattern_family < family_figure_codes.size()
               ? family_figure_codes[source.pattern_family]
               : family_figure_codes[0];
}

// Returns the first match in the order given, not the closest in pitch. The root is taken to be
// bass_pitch itself: with bass 40, a string at 47 matches as the fifth (7) and one at 52 as the
// octave (12 % 12 = 0).
std::optional<StrikeString> first_root_or_fifth_string(std::span<const StrikeString> strings,
                                                       const HarmonicSpan& span,
                                                       std::uint8_t bass_pitch) {
    for (const StrikeString& s : strings) {
        const std::optional<std::uint8_t> pitch =
            s.string < 6 ? span.string_pitches[s.string] : std::nullopt;
        // Skips unsounded strings, unisons and anything lower, which also keeps the difference
        // below positive so the remainder cannot be negative.
        if (!pitch || *pitch <= bass_pitch)
            continue;
        const int interval = (*pitch - bass_pitch) % 12;
        if (interval == 0 || interval == 7)
            return s;
    }
    return std::nullopt;
}

// Picks a subset of the struck strings for one figure. The result can be empty, so callers must
// check before taking an element.
std::vector<StrikeString> strike_strings_for_role(const HarmonicSpan& span, std::uint8_t figure,
                                                  std::uint8_t argument, bool up) {
    const std::vector<StrikeString> all = strike_strings(span);
    const std::size_t n = all.size();
    std::vector<StrikeString> out;
    switch (figure) {
    case figure_treble_pair: {
        // Takes two strings from the end when there are three or more, one when there are two, and
        // none when there is one. The zero case is split off because the unsigned subtraction
        // would wrap.
        const std::size_t take = n == 0 ? 0 : std::min<std::size_t>(n, 3) - 1;
        out.assign(all.end() - static_cast<std::ptrdiff_t>(take), all.end());
        break;
    }
    case figure_middle_pair: {
        // Six strings give indices 2 and 3; five give 1 and 2. Below two strings the start stays
        // at 0, avoiding unsigned wrap, and the end is capped at n.
        const std::size_t first = n < 2 ? 0 : (n - 2) / 2;
        out.assign(all.begin() + static_cast<std::ptrdiff_t>(first),
                   all.begin() + static_cast<std::ptrdiff_t>(std::min(first + 2, n)));
        break;
    }
    case figure_single_string:
        if (n > 0) {
            // Scales argument 0 to 5 across the available strings: with n = 4, argument 3 gives 3
            // * 3 / 5 = 1 and argument 5 gives 3. Larger arguments are clamped to the last string.
            const std::size_t index = std::min<std::size_t>(argument * (n - 1) / 5, n - 1);
            out.push_back(all[index]);
        }
        break;
    case figure_bass_note:
        if (n > 0) {
            const std::optional<std::uint8_t> low = span.string_pitches[all[0].string];
            std::optional<StrikeString> found;
            // The search starts after the first string, so this figure prefers a higher root or
            // fifth and uses the first string only when none is found.
            if (low)
                found = first_root_or_fifth_string(std::span(all).subspan(1), span, *low);
            out.push_back(found.value_or(all[0]));
        }
        break;
    default:
        out = all;
        break;
    }
    // Reversed last, so an upstroke plays the same strings as a downstroke and only their order
    // changes.
    if (up)
        std::reverse(out.begin(), out.end());
    return out;
}

// Tests whether the notes, in the order given, could be one figure. Bit 2 of the playing mode must
// be set and bit 3 clear.
bool is_guitar_figure(const CapturedGuitarSource& source, const HarmonicSpan& span,
                      std::span<const std::uint8_t> note_strings) {
    const std::uint8_t mode = source.options.playing_mode;
    if ((mode & 0b100) == 0 || (mode & 0b1000) != 0 || note_strings.empty())
        return false;
    const std::vector<StrikeString> strikes = strike_strings(span);
    auto position = [&](std::uint8_t string) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < strikes.size(); ++i)
            if (strikes[i].string == string)
                return i;
        return std::nullopt;
    };
    // Every note must lie on a struck string. As note_strings is not empty, passing this also
    // proves strikes is not empty, which front() and the dereference of position below depend on.
    for (std::uint8_t s : note_strings)
        if (!position(s))
            return false;
    // With bit 0 set, any one struck string is accepted and the figure code is not consulted.
    if ((mode & 0b1) != 0)
        return note_strings.size() == 1;
    // Without bit 0, a lone note counts only for these figure codes, and only on the first struck
    // string or the one the bass-note figure would choose.
    if (note_strings.size() == 1) {
        switch (guitar_figure_code(source)) {
        case 1:
        case 2:
        case 6:
        case 9:
        case 10:
        case 11:
        case 12:
        case 13: {
            const std::vector<StrikeString> bass =
                strike_strings_for_role(span, figure_bass_note, 0, false);
            return note_strings[0] == strikes.front().string ||
                   (!bass.empty() && note_strings[0] == bass.front().string);
        }
        default:
            return false;
        }
    }
    // Several notes must form an unbroken run in strike order. If the strikes are strings 5, 4, 3,
    // 2, then 4, 3 passes, while 4, 2 skips a string and 3, 4 runs backwards, so both fail.
    const std::size_t first = *position(note_strings[0]);
    // Rejects a run that would pass the end, keeping first + j in range in the loop.
    if (first + note_strings.size() > strikes.size())
        return false;
    for (std::size_t j = 0; j < note_strings.size(); ++j)
        if (strikes[first + j].string != note_strings[j])
            return false;
    return true;
}

} // namespace arranger
