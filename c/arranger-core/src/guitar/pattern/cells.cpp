/*
 * Picks the cells a guitar bar is played from, handing out copies of fixed tables.
 * bar_pattern_cells decides bar by bar between a style's own bar table, the base cells and a
 * texture variant, while fill_pattern_cells goes to the texture tables alone. The base cells come
 * from select_pattern_cells, which takes a table by mode, style kind or pattern family and edits
 * its copy. map_cell_figure is a separate step that turns one cell's figure into one suited to the
 * playing mode. No state is kept between calls; the one draw is keyed by the seed and the four-bar
 * phrase.
 */
#include "arranger/guitar/pattern/cells.hpp"

#include <span>

#include "arranger/guitar/style_tables.hpp"
#include "base/draw.hpp"
#include "guitar/pattern/cell_tables.hpp"

namespace arranger {

namespace {

using namespace pattern_tables;

// Salt of the per-phrase draw choosing between the base cells and the texture figures.
constexpr std::uint64_t texture_salt = 0x23ab19a8000000;

// Callers edit the result in place, so they need their own vector and not a view of the shared
// table.
std::vector<PatternCell> copy(std::span<const PatternCell> cells) {
    return {cells.begin(), cells.end()};
}

// The base table of the style kind, or of the pattern family for a style that is not built in
// (a family outside the vocabulary reads as family 0 instead of past the table).
std::span<const PatternCell> base_table(const CapturedGuitarSource& source) {
    const std::uint8_t kind = guitar_style_kind(source.style);
    // The built-in kind wins over the pattern family; the family is read only when the kind lies
    // past the table.
    if (kind < base_by_kind.size())
        return base_by_kind[kind];
    return base_by_family[source.pattern_family < base_by_family.size() ? source.pattern_family
                                                                        : 0];
}

// Same lookup order as base_table: kind first, then family, with a family past the end read as 0.
// The list may be empty, which apply_style_picking takes as "leave the cells alone".
std::span<const std::uint8_t> picking_list(const CapturedGuitarSource& source) {
    const std::uint8_t kind = guitar_style_kind(source.style);
    if (kind < picking_by_kind.size())
        return picking_by_kind[kind];
    return picking_by_family[source.pattern_family < picking_by_family.size()
                                 ? source.pattern_family
                                 : 0];
}

// Mode 1 goes by the pattern family alone and ignores the style kind. A family without a case,
// including one outside the vocabulary, gets the default table.
std::span<const PatternCell> mode_one_table(std::uint8_t family) {
    switch (family) {
    case 3:
    case 4:
    case 6:
    case 10:
    case 19:
        return mode_one_0;
    case 5:
    case 21:
        return mode_one_1;
    case 7:
    case 22:
    case 23:
    case 26:
        return mode_one_2;
    case 8:
    case 13:
    case 25:
        return mode_one_3;
    default:
        return mode_one_4;
    }
}

// Only the figure and argument change; direction, accent and fixed stay the cell's own.
void make_single_string(PatternCell& cell, std::uint8_t argument) {
    cell.figure = figure_single_string;
    cell.argument = argument;
}

// Folk, americana and folk-rock anchor beat three on the lowest string.
void mark_fixed_role_cells(std::vector<PatternCell>& cells, std::uint8_t kind) {
    if (kind != 38 && kind != 41 && kind != 42)
        return;
    for (PatternCell& cell : cells)
        if (cell.position == 8)
            make_single_string(cell, 0);
}

// Turns every cell into a single-string pick and deals the picks out in a cycle: with four picks,
// cell 5 takes picks[1]. The number of cells and their positions stay as they were.
void apply_style_picking(std::vector<PatternCell>& cells, std::span<const std::uint8_t> picks) {
    // Besides keeping the base figures, this return avoids a modulo by zero below.
    if (picks.empty())
        return;
    for (std::size_t k = 0; k < cells.size(); ++k)
        make_single_string(cells[k], picks[k % picks.size()]);
}

// 0 base cells, 1 or 2 a texture figure variant.
std::uint64_t texture_choice(const CapturedGuitarSource& source, std::uint64_t bar) {
    // Dividing by 4 gives the four bars of a phrase the same z, so within a phrase only the parity
    // of the bar changes the choice.
    const double z = base::draw_unit(source.options.variation_seed, bar / 4, texture_salt);
    // With z = 0.5 the draw adds 1, so even bars give 1 and odd bars give 2. With z = 0.9 it adds
    // 2, so even bars give 2 and odd bars wrap round to 0, the base cells.
    return ((bar % 2) + static_cast<std::uint64_t>(3.0 * z)) % 3;
}

// Builds cells from the figure code's texture tables, for a whole bar or for a fill. Variant 1
// reads the first column and any other value the second, so callers must deal with choice 0 before
// coming here.
std::vector<PatternCell> texture_cells(const CapturedGuitarSource& source, std::uint64_t variant,
                                       bool fill) {
    // The mask limits the table index to 0..15, whatever the upper bits hold.
    const std::uint8_t code = guitar_figure_code(source) & 0x0f;
    const std::size_t v = variant == 1 ? 0 : 1;
    std::vector<PatternCell> out;
    // Bit 0 of the raw mode selects the two-byte tables. table_playing_mode keeps that bit, so
    // folding the mode first would make no difference here.
    if ((source.options.playing_mode & 0b1) != 0) {
        for (const TwoByteEntry& e : (fill ? two_fill : two_bar)[code][v]) {
            // Accent and fixed go together on positions 0 and 8. Direction comes from bit 1 of the
            // position: 0 and 4 are down, 2 and 6 are up. Argument 6 is a marker for the bass note
            // and is replaced by 0, not passed on.
            const bool strong = e.position % 8 == 0;
            out.push_back(PatternCell{
                .up = ((e.position >> 1) & 1) != 0,
                .accent = strong,
                .fixed = strong,
                .figure = e.argument == 6 ? figure_bass_note : figure_single_string,
                .argument = e.argument == 6 ? std::uint8_t{0} : e.argument,
                .position = e.position,
            });
        }
        return out;
    }
    for (const ThreeByteEntry& e : (fill ? three_fill : three_bar)[code][v]) {
        // Codes 3 and 5 put the weight on positions 2, 6, 10 and 14. The other codes put it on 0
        // and 8, and a fill adds position 4.
        const bool strong = (code == 3 || code == 5)
                                ? e.position % 4 == 2
                                : (e.position % 8 == 0 || (fill && e.position == 4));
        out.push_back(PatternCell{
            .up = e.figure == figure_treble_pair,
            .accent = strong,
            .fixed = strong,
            .figure = e.figure,
            .argument = e.argument,
            .position = e.position,
        });
    }
    return out;
}

// A style's own bar pattern in modes 6 and 7: the cells, or nullopt for "none", or the base
// cells when `use_base` is set.
struct StyleBar {
    // A view of a table, not a copy. If neither flag is set, this list is the answer even when it
    // is empty.
    std::span<const PatternCell> cells;
    bool use_base = false;
    bool none = false;
};

constexpr StyleBar no_bar() {
    StyleBar bar;
    bar.none = true;
    return bar;
}

constexpr StyleBar base_bar() {
    StyleBar bar;
    bar.use_base = true;
    return bar;
}

constexpr StyleBar cells_bar(std::span<const PatternCell> cells) {
    StyleBar bar;
    bar.cells = cells;
    return bar;
}

// Only meant for modes 6 and 7, since any mode other than 7 is handled as 6. `even` refers to the
// zero-based bar number, so the first bar is even. A "none" result does not mean silence:
// bar_pattern_cells then falls through to the texture draw.
StyleBar style_bar(std::uint8_t mode, std::uint8_t kind, bool even) {
    if (mode == 7) {
        // These kinds have no bar of their own in mode 7, so their even bars are drawn like the
        // odd ones.
        const bool silent_kind = kind == 4 || kind == 38 || kind == 49 || kind == 50 || kind == 52;
        if (even && !silent_kind)
            return base_bar();
        return no_bar();
    }
    switch (kind) {
    case 0:
        return even ? cells_bar(bar_kind_0_even) : no_bar();
    case 1:
        return even ? cells_bar(bar_kind_1_even) : no_bar();
    case 19:
        return even ? cells_bar(bar_kind_19_even) : no_bar();
    case 21:
        return even ? cells_bar(bar_kind_21_even) : no_bar();
    case 23:
        return even ? cells_bar(bar_kind_23_even) : no_bar();
    case 32:
        return even ? cells_bar(bar_kind_32_even) : no_bar();
    case 39:
        return even ? cells_bar(bar_kind_39_even) : no_bar();
    // Kind 5 has a table for each parity, 43 and 44 use one table for both, and 47 alternates base
    // cells with its own odd bar. Kinds without a case use the base cells on even bars.
    case 5:
        return even ? cells_bar(bar_kind_5_even) : cells_bar(bar_kind_5_odd);
    case 43:
        return cells_bar(bar_kind_43_all);
    case 44:
        return cells_bar(bar_kind_44_all);
    case 47:
        return even ? base_bar() : cells_bar(bar_kind_47_odd);
    default:
        return even ? base_bar() : no_bar();
    }
}

} // namespace

// Folds modes 6 and 7 onto 4 and 5, because they share the base tables and differ only in how
// bar_pattern_cells chooses each bar. Other modes without both bits set, such as 8, come back
// unchanged.
std::uint8_t table_playing_mode(std::uint8_t playing_mode) noexcept {
    if ((playing_mode & 0b110) == 0b110)
        return static_cast<std::uint8_t>(4 + (playing_mode & 0b1));
    return playing_mode;
}

// Modes 2 and 4 keep the base figures apart from the marked cells, modes 3 and 5 turn them all
// into picks, and mode 1 has tables of its own. Modes 0 and 8, among others, take the base table
// unedited.
std::vector<PatternCell> select_pattern_cells(const CapturedGuitarSource& source) {
    const std::uint8_t mode = table_playing_mode(source.options.playing_mode);
    switch (mode) {
    case 1:
        return copy(mode_one_table(source.pattern_family));
    case 2:
    case 4: {
        std::vector<PatternCell> cells = copy(base_table(source));
        mark_fixed_role_cells(cells, guitar_style_kind(source.style));
        return cells;
    }
    case 3:
    case 5: {
        std::vector<PatternCell> cells = copy(base_table(source));
        apply_style_picking(cells, picking_list(source));
        return cells;
    }
    default:
        return copy(base_table(source));
    }
}

std::vector<PatternCell> bar_pattern_cells(const CapturedGuitarSource& source, std::uint64_t bar) {
    // The raw mode is needed here; after table_playing_mode, 6 and 7 could no longer be told from
    // 4 and 5.
    const std::uint8_t mode = source.options.playing_mode;
    const std::uint8_t kind = guitar_style_kind(source.style);
    // Kinds from catalog_style_kind upwards skip the style bars, as do all modes but 6 and 7, and
    // go straight to the texture draw.
    if ((mode == 6 || mode == 7) && kind < catalog_style_kind) {
        const StyleBar chosen = style_bar(mode, kind, bar % 2 == 0);
        if (chosen.use_base)
            return select_pattern_cells(source);
        if (!chosen.none)
            return copy(chosen.cells);
    }
    const std::uint64_t c = texture_choice(source, bar);
    if (c == 0)
        return select_pattern_cells(source);
    return texture_cells(source, c, false);
}

std::vector<PatternCell> fill_pattern_cells(const CapturedGuitarSource& source, std::uint64_t bar) {
    const std::uint64_t c = texture_choice(source, bar);
    // A fill has no base form, so choice 0 joins choice 1 on the first variant and choice 2 keeps
    // the second.
    return texture_cells(source, c < 2 ? 1 : 2, true);
}

// Rewrites a figure and argument pair for the mode. Modes outside 0 to 5 after folding, and
// figures from figure_bass_note upwards, pass through untouched. Picking modes reduce strums to
// single strings; strumming modes do the reverse.
std::pair<std::uint8_t, std::uint8_t> map_cell_figure(const CapturedGuitarSource& source,
                                                      std::uint8_t figure, std::uint8_t argument) {
    const std::uint8_t mode = table_playing_mode(source.options.playing_mode);
    const bool picking = mode == 1 || mode == 3 || mode == 5;
    const bool strumming = mode == 0 || mode == 2 || mode == 4;
    if ((!picking && !strumming) || figure >= figure_bass_note)
        return {figure, argument};
    if (picking) {
        switch (figure) {
        case figure_full_strum:
            return {figure_single_string, 0};
        case figure_treble_pair:
            return {figure_single_string, 5};
        // Only mode 5 breaks the middle pair into a single string; modes 1 and 3 keep the pair but
        // reset its argument to 0.
        case figure_middle_pair:
            return mode == 5 ? std::pair<std::uint8_t, std::uint8_t>{figure_single_string, 2}
                             : std::pair<std::uint8_t, std::uint8_t>{figure_middle_pair, 0};
        default:
            return {figure_single_string, argument};
        }
    }
    if (figure != figure_single_string)
        return {figure, argument};
    // When strumming, a pick with argument 3 or more becomes a treble pair, and 1 or 2 becomes a
    // full strum.
    if (argument != 0)
        return {argument > 2 ? figure_treble_pair : figure_full_strum, 0};
    if (mode == 0)
        return {figure_full_strum, 0};
    const std::uint8_t family = source.pattern_family;
    const std::uint8_t kind = guitar_style_kind(source.style);
    // Reached only in modes 2 and 4 with argument 0. The listed families and kinds keep that pick
    // as a single string; the rest strum it in full. Either condition is enough, so a listed kind
    // keeps it whatever its family.
    const bool keeps_low_string = family == 2 || family == 5 || family == 7 || family == 14 ||
                                  family == 16 || family == 17 || family == 18 || family == 26 ||
                                  kind == 10 || kind == 17 || kind == 42;
    return keeps_low_string ? std::pair<std::uint8_t, std::uint8_t>{figure_single_string, 0}
                            : std::pair<std::uint8_t, std::uint8_t>{figure_full_strum, 0};
}

} // namespace arranger
