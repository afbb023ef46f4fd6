/*
 * Assembles complete style manifests from a table of engine settings per style family. A family
 * manifest is the common base: built-in styles and compatibility styles each start from one and
 * overwrite what differs, so a field they leave alone keeps the family's value. The finished lists
 * are built on first use and then shared by reference for the rest of the program.
 */
#include "arranger/style/assembly.hpp"

#include <string>

namespace arranger {

namespace {

using rhythm::GrooveFeel;
using rhythm::GrooveFeelKind;
using sequencer::TimeSignature;

// A non-swing feel stores ratio 0 beside it.
constexpr std::optional<GrooveFeel> no_feel = std::nullopt;
constexpr std::optional<GrooveFeel> straight_feel = GrooveFeel{GrooveFeelKind::Straight, 0.0f};
constexpr std::optional<GrooveFeel> triplet_feel = GrooveFeel{GrooveFeelKind::TripletFeel, 0.0f};
constexpr std::optional<GrooveFeel> swing_two = GrooveFeel{GrooveFeelKind::Swing, 2.0f};

// Columns: family; tempo minimum, preferred, maximum; genre; phrase recipe; feel;
// swing, bass and drum intensity, octave chance, fill probability and density, humanize scale;
// bass and drum pattern; bass and drum subdivision; bass and drum velocity variation;
// drum timbre (brightness, body, decay, noise, kit); bass timbre (brightness, sustain, family).
// clang-format off
constexpr std::array<FamilyEngineRow, style_family_count> engine_rows = {{
    // rock: bass rock_eighth_drive, drums rock_backbeat
    {StyleFamily::Rock, 70.0f, 128.0f, 200.0f, GenreCategory::Rock, 0, no_feel,
     0.0f, 1.0f, 1.0f, 0.08f, 0.62f, 0.72f, 0.7f, 1, 1, 2, 4, 7, 8,
     {0.58f, 0.7f, 0.58f, 0.52f, 0}, {0.74f, 0.42f, 2}},
    // pop: bass pop_pocket, drums pop_four_on_floor
    {StyleFamily::Pop, 65.0f, 112.0f, 175.0f, GenreCategory::Pop, 5, no_feel,
     0.01f, 0.9f, 0.88f, 0.06f, 0.48f, 0.52f, 0.42f, 5, 5, 2, 4, 4, 5,
     {0.72f, 0.56f, 0.44f, 0.26f, 4}, {0.68f, 0.65f, 3}},
    // blues: bass walking_jazz, drums rock_backbeat
    {StyleFamily::Blues, 45.0f, 96.0f, 190.0f, GenreCategory::Blues, 8, triplet_feel,
     0.12f, 0.86f, 0.8f, 0.04f, 0.58f, 0.58f, 0.92f, 3, 1, 1, 2, 9, 8,
     {0.35f, 0.76f, 0.66f, 0.62f, 1}, {0.38f, 0.66f, 1}},
    // metal: bass metal_low_pedal, drums metal_double_kick
    {StyleFamily::Metal, 75.0f, 150.0f, 260.0f, GenreCategory::Metal, 15, no_feel,
     0.0f, 1.08f, 1.08f, 0.12f, 0.72f, 0.88f, 0.3f, 4, 4, 4, 4, 5, 6,
     {0.56f, 0.95f, 0.5f, 0.4f, 3}, {0.88f, 0.28f, 2}},
    // indie: bass pop_pocket, drums post_rock_build
    {StyleFamily::Indie, 55.0f, 106.0f, 180.0f, GenreCategory::Rock, 1, no_feel,
     0.025f, 0.84f, 0.8f, 0.1f, 0.56f, 0.64f, 1.0f, 5, 6, 2, 2, 10, 10,
     {0.48f, 0.6f, 0.78f, 0.58f, 1}, {0.52f, 0.7f, 2}},
    // funk: bass funk_octave_ghost, drums funk_ghost_pocket
    {StyleFamily::Funk, 65.0f, 104.0f, 155.0f, GenreCategory::Funk, 14, no_feel,
     0.055f, 1.02f, 0.94f, 0.24f, 0.66f, 0.78f, 0.86f, 2, 2, 4, 4, 12, 12,
     {0.75f, 0.67f, 0.25f, 0.48f, 2}, {0.76f, 0.28f, 1}},
    // punk: bass rock_eighth_drive, drums punk_d_beat
    {StyleFamily::Punk, 90.0f, 172.0f, 260.0f, GenreCategory::Rock, 2, straight_feel,
     0.0f, 1.1f, 1.08f, 0.03f, 0.52f, 0.68f, 0.46f, 1, 7, 2, 2, 5, 7,
     {0.82f, 0.78f, 0.2f, 0.6f, 2}, {0.9f, 0.2f, 2}},
    // country: bass country_two_beat, drums country_train
    {StyleFamily::Country, 55.0f, 108.0f, 190.0f, GenreCategory::Country, 16, straight_feel,
     0.0f, 0.82f, 0.72f, 0.05f, 0.42f, 0.44f, 0.82f, 6, 8, 1, 2, 7, 7,
     {0.68f, 0.55f, 0.52f, 0.44f, 0}, {0.62f, 0.55f, 1}},
    // alternative: bass rock_eighth_drive, drums post_rock_build
    {StyleFamily::Alternative, 55.0f, 118.0f, 210.0f, GenreCategory::Rock, 4, no_feel,
     0.015f, 0.94f, 0.92f, 0.12f, 0.7f, 0.8f, 0.94f, 1, 6, 2, 4, 10, 11,
     {0.44f, 0.82f, 0.72f, 0.7f, 3}, {0.48f, 0.8f, 3}},
    // jazz: bass jazz_walking, drums jazz_swing
    {StyleFamily::Jazz, 45.0f, 132.0f, 280.0f, GenreCategory::Jazz, 11, swing_two,
     0.0f, 0.88f, 1.08f, 0.0f, 0.5f, 0.58f, 0.7f, 7, 9, 1, 2, 6, 9,
     {0.52f, 0.58f, 0.62f, 0.5f, 5}, {0.42f, 0.58f, 0}},
}};
// clang-format on

constexpr std::array<TimeSignature, 7> family_meters = {
    {{3, 4}, {4, 4}, {6, 8}, {5, 4}, {7, 8}, {9, 8}, {11, 8}}};
// Appended to the family meters for built-in styles only. The two lists have no meter in common,
// so a built-in style ends up with 14 distinct ones.
constexpr std::array<TimeSignature, 7> builtin_extra_meters = {
    {{2, 4}, {3, 8}, {7, 4}, {8, 4}, {10, 4}, {11, 4}, {12, 8}}};

constexpr std::string_view english = "en";
// Also the key of the localization map: build_family_manifest stores its entry under it and
// build_compatibility_manifest finds that entry again, so both have to use this constant.
constexpr std::string_view chinese = "zh-CN";

// Copies the table's views into strings, so the manifest does not depend on the storage behind
// them.
std::vector<std::string> owned(std::span<const std::string_view> texts) {
    return {texts.begin(), texts.end()};
}

/// A new feel kind keeps the ratio stored beside the old feel (0 when there was none).
GrooveFeel with_feel_kind(const std::optional<GrooveFeel>& old, GrooveFeelKind kind) {
    return GrooveFeel{kind, old ? old->ratio : 0.0f};
}

// Uses the family's value as row index, so engine_rows has to stay in StyleFamily order; the
// family stored in a row is not compared. A value past the table gives the rock row.
const FamilyEngineRow& row_of(StyleFamily family) {
    const auto i = static_cast<std::size_t>(family);
    return i < engine_rows.size() ? engine_rows[i] : engine_rows[0];
}

/// Built-in kinds whose recipe is not straight: 16 and 17 triplet, 21..=23 swing.
GrooveFeelKind builtin_feel_kind(BuiltinStyle kind) {
    switch (kind) {
    case BuiltinStyle::TraditionalBlues:
    case BuiltinStyle::BluesRock:
        return GrooveFeelKind::TripletFeel;
    case BuiltinStyle::Swing:
    case BuiltinStyle::Bebop:
    case BuiltinStyle::CoolJazz:
        return GrooveFeelKind::Swing;
    default:
        return GrooveFeelKind::Straight;
    }
}

// Takes tempo limits, timbre, intensities, patterns and subdivisions from the style's family, then
// replaces identity, texts, recipe and feel.
StyleManifest build_builtin_manifest(BuiltinStyle kind) {
    StyleManifest m = build_family_manifest(row_of(style_family(kind)));
    m.supported_time_signatures.insert(m.supported_time_signatures.end(),
                                       builtin_extra_meters.begin(), builtin_extra_meters.end());
    m.recipe_revision = 4;
    m.id = StyleId{std::string(style_id_text(kind))};
    const GenreCategory category = style_genre_category(kind);
    m.genre_category = code_of(category);

    m.metadata.display_name = std::string(style_display_name(kind, english));
    m.metadata.description = std::string(style_description(kind, english));
    m.metadata.genre = std::string(genre_display_name(category, english));
    // The first tag repeats the id, so this line has to follow the assignment of m.id. The
    // family's tags are replaced, not extended.
    m.metadata.tags = {m.id.value, "bass", "drums"};
    StyleLocalization zh;
    zh.display_name = std::string(style_display_name(kind, chinese));
    zh.description = std::string(style_description(kind, chinese));
    zh.genre = std::string(genre_display_name(category, chinese));
    // Replaces the whole map, so the family's Chinese entry goes with its tags; the new entry sets
    // none.
    m.metadata.localizations = {{std::string(chinese), std::move(zh)}};

    // A manifest made here names its recipe through catalog_recipe, one made from a family row
    // through phrase_recipe. Clearing the other field keeps exactly one of them set.
    m.engine.phrase_recipe = std::nullopt;
    m.engine.catalog_recipe = kind;
    // The ratio only matters for the swing feel; every kind stores 2.
    m.engine.groove_feel = GrooveFeel{builtin_feel_kind(kind), 2.0f};
    // Overwrites the swing amount inherited from the family, such as 0.12 for blues; the feel is
    // carried by groove_feel alone.
    m.engine.swing = 0.0f;
    return m;
}

} // namespace

std::span<const FamilyEngineRow, style_family_count> family_engine_rows() {
    return engine_rows;
}

// The result is complete in itself and also serves as the base for the other two builders. A field
// added to StyleEngine and FamilyEngineRow has to be copied here to reach any manifest.
StyleManifest build_family_manifest(const FamilyEngineRow& row) {
    const FamilyTexts& texts = family_texts(row.family);
    // One count serves both languages, so the Chinese tags have to be as many as the default ones.
    const std::span<const std::string_view> tags(texts.tags.data(), texts.tag_count);
    const std::span<const std::string_view> tags_zh(texts.tags_zh.data(), texts.tag_count);

    StyleManifest m;
    m.schema_version = 2;
    m.id = StyleId{family_id_text(row.family)};
    m.metadata.display_name = std::string(texts.display_name);
    m.metadata.description = std::string(texts.description);
    // The genre text is the family's own name, while genre_category below can be broader: indie,
    // punk and alternative are all filed under Rock.
    m.metadata.genre = std::string(texts.display_name);
    m.metadata.tags = owned(tags);
    m.metadata.default_locale = std::string(english);
    StyleLocalization zh;
    zh.display_name = std::string(texts.display_name_zh);
    zh.description = std::string(texts.description_zh);
    zh.genre = std::string(texts.display_name_zh);
    zh.tags = owned(tags_zh);
    m.metadata.localizations = {{std::string(chinese), std::move(zh)}};

    m.supported_time_signatures.assign(family_meters.begin(), family_meters.end());

    StyleEngine& e = m.engine;
    e.groove_feel = row.groove_feel;
    e.swing = row.swing;
    e.bass_intensity = row.bass_intensity;
    e.drum_intensity = row.drum_intensity;
    e.bass_octave_chance = row.bass_octave_chance;
    e.fill_probability = row.fill_probability;
    e.fill_density = row.fill_density;
    e.humanize_scale = row.humanize_scale;
    e.bass_pattern = row.bass_pattern;
    e.drum_pattern = row.drum_pattern;
    e.phrase_recipe = row.phrase_recipe;
    // The row's phrase recipe applies, so no catalogue recipe may be set beside it.
    e.catalog_recipe = std::nullopt;
    e.bass_subdivision = row.bass_subdivision;
    e.drum_subdivision = row.drum_subdivision;
    e.bass_velocity_variation = row.bass_velocity_variation;
    e.drum_velocity_variation = row.drum_velocity_variation;

    m.timbre = TimbreProfile{timbre_schema_version, row.drums, row.bass};
    m.minimum_bpm = row.minimum_bpm;
    m.preferred_bpm = row.preferred_bpm;
    m.maximum_bpm = row.maximum_bpm;
    m.genre_category = code_of(row.genre_category);
    // Compatibility manifests keep this revision; build_builtin_manifest replaces it with 4.
    m.recipe_revision = 3;
    return m;
}

// The list follows the order of builtin_styles().
std::vector<StyleManifest> build_builtin_manifests() {
    std::vector<StyleManifest> manifests;
    manifests.reserve(builtin_style_count);
    for (const BuiltinStyle kind : builtin_styles())
        manifests.push_back(build_builtin_manifest(kind));
    return manifests;
}

// Keeps the family's tags, meters and tempo limits, and replaces the id, texts, genre and phrase
// recipe. The recipe number then decides which engine settings change as well.
StyleManifest build_compatibility_manifest(const CompatibilityStyleRecord& record) {
    StyleManifest m = build_family_manifest(row_of(record.family));
    m.id = StyleId{std::string(record.id)};
    m.metadata.display_name = std::string(record.display_name);
    m.metadata.description = std::string(record.description);
    m.genre_category = code_of(record.genre_category);
    // Unlike in a family manifest, the genre text comes from the category, so text and code agree.
    m.metadata.genre = std::string(genre_display_name(record.genre_category, english));
    // Edits the entry made by build_family_manifest in place, so its Chinese tags survive;
    // assigning a new StyleLocalization would lose them.
    StyleLocalization& zh = m.metadata.localizations[std::string(chinese)];
    zh.display_name = std::string(record.display_name_zh);
    zh.description = std::string(record.description_zh);
    zh.genre = std::string(genre_display_name(record.genre_category, chinese));

    StyleEngine& e = m.engine;
    e.phrase_recipe = record.phrase_recipe;
    // The engine rows use recipes 0, 1, 2, 4, 5, 8, 11, 14, 15 and 16. The numbers handled here,
    // together with 12, are the ones up to 16 that no family row has, so their engine settings are
    // derived from the family's.
    switch (record.phrase_recipe) {
    case 3:
    case 6:
        e.drum_subdivision = 2;
        // Only the kind changes: a jazz family feel with ratio 2 becomes Straight and still stores
        // 2, and a family without a feel gets ratio 0. Swing is cleared as well, so that a
        // family's amount, such as 0.055 for funk, does not remain beside a straight feel.
        e.groove_feel = with_feel_kind(e.groove_feel, GrooveFeelKind::Straight);
        e.swing = 0.0f;
        break;
    // Same feel as recipes 3 and 6, but the family's drum subdivision stays.
    case 7:
        e.groove_feel = with_feel_kind(e.groove_feel, GrooveFeelKind::Straight);
        e.swing = 0.0f;
        break;
    case 9:
        // Feel and swing remain those of the family, as they do for recipe 13.
        e.drum_subdivision = 2;
        break;
    case 10:
        e.groove_feel = with_feel_kind(e.groove_feel, GrooveFeelKind::TripletFeel);
        e.swing = 0.0f;
        // The timbre comes from the blues row whatever the record's family is, so a change to that
        // row also alters this recipe's sound.
        m.timbre = TimbreProfile{timbre_schema_version, row_of(StyleFamily::Blues).drums,
                                 row_of(StyleFamily::Blues).bass};
        break;
    case 13:
        e.drum_subdivision = 1;
        break;
    default:
        break; // 12 keeps its family's engine
    }
    return m;
}

// The local static is built once, on the first call, and C++ makes that initialization
// thread-safe. The reference stays valid until the program ends, and later calls cost no rebuild.
const std::vector<StyleManifest>& builtin_manifests() {
    static const std::vector<StyleManifest> manifests = build_builtin_manifests();
    return manifests;
}

const std::vector<StyleManifest>& compatibility_manifests() {
    static const std::vector<StyleManifest> manifests = [] {
        std::vector<StyleManifest> list;
        // Room for both groups is reserved at once, so appending does not move manifests already
        // built.
        list.reserve(style_family_count + compatibility_style_count);
        // The plain families come first, in row order, and the compatibility records follow, so
        // the first style_family_count entries are the families.
        for (const FamilyEngineRow& row : engine_rows)
            list.push_back(build_family_manifest(row));
        for (const CompatibilityStyleRecord& record : compatibility_style_records()) {
            list.push_back(build_compatibility_manifest(record));
        }
        return list;
    }();
    return manifests;
}

} // namespace arranger
