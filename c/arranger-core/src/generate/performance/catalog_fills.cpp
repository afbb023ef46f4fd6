/*
 * Picks a ready-made drum fill of four slots for a style. The style is first reduced to a genre,
 * by its code where one is listed and by its genre category otherwise. The genre selects a row of
 * the constant table, and a draw keyed by seed and point selects one of the four sets in that row.
 * No state is kept between calls, so a choice rests only on the arguments and the table.
 */
#include "arranger/generate/performance/catalog_fills.hpp"

#include "base/draw.hpp"

namespace arranger {

namespace {

using FillTable = std::array<FillSet, 4>;

// The enumerators are used as row numbers into tables, so their order must match the order of its
// rows, and a new genre needs both a new enumerator and a new row at the same position. Urban, for
// instance, has the value 4 and so reads the fifth row. Within each row, the last slot of every
// set carries the set's largest number and is the only one whose first flag is true.
enum class FillGenre : std::uint8_t { Soul, Jazz, Folk, Latin, Urban, Cinematic, Other };

// Passed to the draw next to the seed and the point, to key this choice apart from other draws
// that share both. Changing it would change which set a given seed and point select.
constexpr std::uint64_t gesture_salt = 0x23a2a9aa000000; // "GEST"

// clang-format off
constexpr std::array<FillTable, 7> tables = {
    // Soul
    FillTable{FillSet{FillSlot{0.22f, KitPiece::Snare, false, true}, FillSlot{0.4f, KitPiece::ClosedHat, false, false}, FillSlot{0.28f, KitPiece::Snare, false, true}, FillSlot{0.78f, KitPiece::Snare, true, false}},
              FillSet{FillSlot{0.42f, KitPiece::ClosedHat, false, false}, FillSlot{0.24f, KitPiece::Snare, false, true}, FillSlot{0.52f, KitPiece::Snare, false, false}, FillSlot{0.62f, KitPiece::OpenHat, true, false}},
              FillSet{FillSlot{0.24f, KitPiece::Snare, false, true}, FillSlot{0.28f, KitPiece::Snare, false, true}, FillSlot{0.46f, KitPiece::ClosedHat, false, false}, FillSlot{0.8f, KitPiece::Snare, true, false}},
              FillSet{FillSlot{0.54f, KitPiece::Snare, false, false}, FillSlot{0.2f, KitPiece::Snare, false, true}, FillSlot{0.5f, KitPiece::Tom2, false, false}, FillSlot{0.76f, KitPiece::Snare, true, false}}},
    // Jazz
    FillTable{FillSet{FillSlot{0.2f, KitPiece::Snare, false, true}, FillSlot{0.4f, KitPiece::Snare, false, false}, FillSlot{0.44f, KitPiece::Tom3, false, false}, FillSlot{0.62f, KitPiece::Snare, true, false}},
              FillSet{FillSlot{0.22f, KitPiece::Snare, false, true}, FillSlot{0.38f, KitPiece::Tom3, false, false}, FillSlot{0.44f, KitPiece::Tom2, false, false}, FillSlot{0.58f, KitPiece::Tom1, true, false}},
              FillSet{FillSlot{0.38f, KitPiece::Tom3, false, false}, FillSlot{0.2f, KitPiece::Snare, false, true}, FillSlot{0.46f, KitPiece::Snare, false, false}, FillSlot{0.6f, KitPiece::Snare, true, false}},
              FillSet{FillSlot{0.2f, KitPiece::Snare, false, true}, FillSlot{0.42f, KitPiece::Snare, false, false}, FillSlot{0.24f, KitPiece::Snare, false, true}, FillSlot{0.62f, KitPiece::Snare, true, false}}},
    // Folk
    FillTable{FillSet{FillSlot{0.22f, KitPiece::Snare, false, true}, FillSlot{0.42f, KitPiece::Snare, false, false}, FillSlot{0.26f, KitPiece::Snare, false, true}, FillSlot{0.68f, KitPiece::Snare, true, false}},
              FillSet{FillSlot{0.42f, KitPiece::Snare, false, false}, FillSlot{0.2f, KitPiece::Snare, false, true}, FillSlot{0.24f, KitPiece::Snare, false, true}, FillSlot{0.66f, KitPiece::Snare, true, false}},
              FillSet{FillSlot{0.2f, KitPiece::Snare, false, true}, FillSlot{0.24f, KitPiece::Snare, false, true}, FillSlot{0.48f, KitPiece::Snare, false, false}, FillSlot{0.7f, KitPiece::Snare, true, false}},
              FillSet{FillSlot{0.44f, KitPiece::Snare, false, false}, FillSlot{0.48f, KitPiece::Snare, false, false}, FillSlot{0.22f, KitPiece::Snare, false, true}, FillSlot{0.68f, KitPiece::Snare, true, false}}},
    // Latin
    FillTable{FillSet{FillSlot{0.44f, KitPiece::Tom3, false, false}, FillSlot{0.5f, KitPiece::Tom2, false, false}, FillSlot{0.58f, KitPiece::Tom1, false, false}, FillSlot{0.7f, KitPiece::Snare, true, false}},
              FillSet{FillSlot{0.24f, KitPiece::Snare, false, true}, FillSlot{0.48f, KitPiece::Tom3, false, false}, FillSlot{0.54f, KitPiece::Tom2, false, false}, FillSlot{0.68f, KitPiece::Tom1, true, false}},
              FillSet{FillSlot{0.48f, KitPiece::Snare, false, false}, FillSlot{0.24f, KitPiece::Snare, false, true}, FillSlot{0.56f, KitPiece::Tom1, false, false}, FillSlot{0.72f, KitPiece::Snare, true, false}},
              FillSet{FillSlot{0.46f, KitPiece::Tom3, false, false}, FillSlot{0.5f, KitPiece::Tom3, false, false}, FillSlot{0.6f, KitPiece::Tom1, false, false}, FillSlot{0.72f, KitPiece::Tom1, true, false}}},
    // Urban
    FillTable{FillSet{FillSlot{0.26f, KitPiece::Snare, false, true}, FillSlot{0.48f, KitPiece::Snare, false, false}, FillSlot{0.6f, KitPiece::Snare, false, false}, FillSlot{0.8f, KitPiece::Snare, true, false}},
              FillSet{FillSlot{0.4f, KitPiece::ClosedHat, false, false}, FillSlot{0.46f, KitPiece::ClosedHat, false, false}, FillSlot{0.58f, KitPiece::Snare, false, false}, FillSlot{0.78f, KitPiece::Snare, true, false}},
              FillSet{FillSlot{0.24f, KitPiece::Snare, false, true}, FillSlot{0.3f, KitPiece::Snare, false, true}, FillSlot{0.48f, KitPiece::ClosedHat, false, false}, FillSlot{0.76f, KitPiece::Snare, true, false}},
              FillSet{FillSlot{0.48f, KitPiece::Snare, false, false}, FillSlot{0.4f, KitPiece::ClosedHat, false, false}, FillSlot{0.28f, KitPiece::Snare, false, true}, FillSlot{0.66f, KitPiece::OpenHat, true, false}}},
    // Cinematic
    FillTable{FillSet{FillSlot{0.32f, KitPiece::Tom3, false, false}, FillSlot{0.4f, KitPiece::Tom2, false, false}, FillSlot{0.48f, KitPiece::Tom1, false, false}, FillSlot{0.6f, KitPiece::Tom1, true, false}},
              FillSet{FillSlot{0.3f, KitPiece::Tom1, false, false}, FillSlot{0.36f, KitPiece::Tom1, false, false}, FillSlot{0.42f, KitPiece::Tom2, false, false}, FillSlot{0.58f, KitPiece::Tom1, true, false}},
              FillSet{FillSlot{0.32f, KitPiece::Tom3, false, false}, FillSlot{0.38f, KitPiece::Tom3, false, false}, FillSlot{0.46f, KitPiece::Tom2, false, false}, FillSlot{0.62f, KitPiece::Tom1, true, false}},
              FillSet{FillSlot{0.32f, KitPiece::Tom2, false, false}, FillSlot{0.4f, KitPiece::Tom2, false, false}, FillSlot{0.48f, KitPiece::Tom1, false, false}, FillSlot{0.58f, KitPiece::Tom1, true, false}}},
    // Other
    FillTable{FillSet{FillSlot{0.6f, KitPiece::Snare, false, false}, FillSlot{0.64f, KitPiece::Tom3, false, false}, FillSlot{0.7f, KitPiece::Tom2, false, false}, FillSlot{0.84f, KitPiece::Tom1, true, false}},
              FillSet{FillSlot{0.6f, KitPiece::Snare, false, false}, FillSlot{0.56f, KitPiece::Snare, false, false}, FillSlot{0.66f, KitPiece::Tom2, false, false}, FillSlot{0.82f, KitPiece::Tom1, true, false}},
              FillSet{FillSlot{0.56f, KitPiece::Tom3, false, false}, FillSlot{0.62f, KitPiece::Tom3, false, false}, FillSlot{0.7f, KitPiece::Tom2, false, false}, FillSlot{0.84f, KitPiece::Tom1, true, false}},
              FillSet{FillSlot{0.58f, KitPiece::Snare, false, false}, FillSlot{0.62f, KitPiece::Tom2, false, false}, FillSlot{0.72f, KitPiece::Tom1, false, false}, FillSlot{0.86f, KitPiece::Snare, true, false}}},
};
// clang-format on

FillGenre fill_genre(BuiltinStyle kind) {
    // Listed codes are settled here and never reach the category switch, so they keep their genre
    // whatever category the style belongs to. Code 21, for example, is Jazz at once. Soul and Jazz
    // can only be reached this way, since the switch below returns neither of them; a style that
    // should use one of those rows must have its code added here.
    switch (code_of(kind)) {
    case 18:
    case 19:
    case 20:
    case 24:
    case 30:
    case 31:
        return FillGenre::Soul;
    case 21:
    case 22:
    case 23:
    case 25:
        return FillGenre::Jazz;
    // Latin can be reached by two paths: this single code, and the Latin and reggae category
    // below.
    case 26:
        return FillGenre::Latin;
    default:
        break;
    }
    switch (style_genre_category(kind)) {
    case GenreCategory::FolkAndCountry:
        return FillGenre::Folk;
    case GenreCategory::LatinAndReggae:
        return FillGenre::Latin;
    // Hip-hop, R&B and electronic styles share one row, so an edit to the Urban sets changes the
    // fills of both categories.
    case GenreCategory::HipHopAndRnB:
    case GenreCategory::Electronic:
        return FillGenre::Urban;
    case GenreCategory::CinematicAndTraditional:
        return FillGenre::Cinematic;
    // A category without a case of its own ends up here, so a style added under a new category
    // still gets a valid row.
    default:
        return FillGenre::Other;
    }
}

} // namespace

// Returns the chosen set by value, so the caller may alter its copy without touching the shared
// table. Passing a different point, such as a later fill position in the same song, lets the set
// vary while the genre row stays the same.
FillSet catalog_fill_slots(BuiltinStyle kind, std::uint64_t seed, std::uint64_t point) {
    // The 4 is the number of sets in a FillTable and bounds the index used on the next line. If
    // the rows ever grow or shrink, the two must change together: too large a count would read
    // past the end of a row, and too small a count would leave the last sets unused.
    const auto j = base::draw_choice(seed, point, gesture_salt, 4);
    // Two indexes are applied in turn: a Jazz style with a draw of 2 reads the second row and its
    // third set, the one that opens on Tom3.
    return tables[static_cast<std::size_t>(fill_genre(kind))][j];
}

} // namespace arranger
