/*
 * Checks the style tables and the registry built from them: what is registered, how ids resolve,
 * which inputs are refused, and which values a style inherits from its family. Manifests come in
 * two lists, built-in and compatibility, and the registry merges them so that a built-in wins when
 * both use an id. Tests that read merged results go through the shared process-wide registry,
 * while those that need the raw compatibility list scan it directly. Tests that add styles or feed
 * in broken lists build a registry of their own, so the shared one keeps its contents.
 */
#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <thread>
#include <vector>

#include "arranger/records/notes.hpp"
#include "arranger/style/assembly.hpp"
#include "arranger/style/registry.hpp"
#include "style/registry_build.hpp"

namespace arranger {
namespace {

using rhythm::GrooveFeel;
using rhythm::GrooveFeelKind;
using sequencer::TimeSignature;

// The result holds a pointer, so the first dereference unwraps the result and the second reaches
// the registry. The reference may outlive the local result because the registry itself belongs to
// the whole process.
const StyleRegistry& registry() {
    const auto r = builtin_style_registry();
    EXPECT_TRUE(r.has_value());
    return **r;
}

// Resolves an id the way callers of the registry do, so an id used by both lists gives the
// built-in. Use compatibility_manifest to reach the entry it hides.
const StyleManifest& lookup(std::string_view id) {
    const auto m = lookup_style(registry(), StyleId{std::string(id)});
    EXPECT_TRUE(m.has_value()) << id;
    return **m;
}

// Scans the unmerged compatibility list by id, which also finds entries the registry drops, such
// as the "rock" and "blues-rock" ones.
const StyleManifest& compatibility_manifest(std::string_view id) {
    for (const StyleManifest& m : compatibility_manifests()) {
        if (m.id.value == id)
            return m;
    }
    // ADD_FAILURE marks the test failed but does not stop it, so a valid reference must still be
    // returned; the first manifest serves for that.
    ADD_FAILURE() << id;
    return compatibility_manifests().front();
}

TEST(StyleRegistry, EveryBuiltInAndCompatibilityManifestValidates) {
    ASSERT_EQ(builtin_manifests().size(), 54u);
    // Ten family baselines followed by seven further styles. Of these 17, the ten baselines plus
    // "pop-ballad" and "blues-rock" share an id with a built-in, which leaves the five that the
    // next test expects.
    ASSERT_EQ(compatibility_manifests().size(), 17u);
    for (const StyleManifest& m : builtin_manifests()) {
        const auto r = validate_style_manifest(m);
        EXPECT_TRUE(r.has_value()) << m.id.value << ": " << (r ? "" : r.error().message());
    }
    for (const StyleManifest& m : compatibility_manifests()) {
        const auto r = validate_style_manifest(m);
        EXPECT_TRUE(r.has_value()) << m.id.value << ": " << (r ? "" : r.error().message());
    }
}

TEST(StyleRegistry, HoldsTheBuiltInsInOrderAndFiveCompatibilityStyles) {
    const StyleRegistry& r = registry();
    ASSERT_EQ(r.ids.size(), 54u);
    ASSERT_EQ(r.registered.size(), 54u);
    for (const BuiltinStyle kind : builtin_styles()) {
        // A built-in's position in ids equals its code, so inserting or reordering built-ins
        // without matching codes breaks this.
        EXPECT_EQ(r.ids[code_of(kind)].value, style_id_text(kind));
        const StyleManifest* m = find_builtin_style(r, kind);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->engine.catalog_recipe, kind);
    }
    // The vector comparison below checks order as well as content: iterating the map must yield
    // the ids alphabetically.
    std::vector<std::string> compatibility;
    for (const auto& [id, m] : r.compatibility)
        compatibility.push_back(id.value);
    // The family baselines and "pop-ballad" and "blues-rock" give way to built-in ids.
    EXPECT_EQ(compatibility, (std::vector<std::string>{"britpop", "disco-pop", "jazz-ballad",
                                                       "jazz-two-feel", "slow-blues"}));
}

TEST(StyleRegistry, ProcessWideRegistryIsBuiltOnceForAllThreads) {
    // Each thread writes just its own slot, so no lock is needed, and the slots are read after the
    // joins. The vector must not be resized while threads run.
    std::vector<const StyleRegistry*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // The index is captured by value because the loop changes it while earlier threads may
        // still be running.
        threads.emplace_back([&seen, i] {
            const auto r = builtin_style_registry();
            // On an error the slot stays null, and the checks after the joins report it.
            if (r)
                seen[i] = *r;
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (const StyleRegistry* p : seen)
        EXPECT_EQ(p, seen.front());
    // Eight null pointers would also be equal to each other, so equality alone does not prove that
    // a registry was built.
    EXPECT_NE(seen.front(), nullptr);
}

// The id "rock" exists in both lists. Revision 4 and 14 meters identify the built-in, where a
// compatibility manifest such as "britpop" has revision 3 and 7 meters.
TEST(StyleRegistry, LookupPrefersBuiltInsOverFamilyBaselines) {
    const StyleManifest& rock = lookup("rock");
    EXPECT_EQ(rock.metadata.display_name, "Classic Rock");
    EXPECT_EQ(rock.engine.catalog_recipe, BuiltinStyle::ClassicRock);
    EXPECT_EQ(rock.supported_time_signatures.size(), 14u);
    EXPECT_EQ(rock.recipe_revision, 4u);

    // No built-in uses this id, so the lookup falls through to the compatibility styles.
    const StyleManifest& britpop = lookup("britpop");
    EXPECT_EQ(britpop.supported_time_signatures.size(), 7u);
    EXPECT_EQ(britpop.recipe_revision, 3u);
    EXPECT_EQ(britpop.engine.phrase_recipe, 3);

    const auto unknown = lookup_style(registry(), StyleId{"nope"});
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().message(), "unknown style id `nope`");
}

TEST(StyleRegistry, RegistrationRefusesInvalidAndDuplicateIds) {
    // A private registry, since the successful registration at the end would otherwise change the
    // counts that other tests expect from the shared one.
    StyleRegistry r = *build_style_registry();
    // A copy that is valid apart from its id being taken. Each step below changes one or two
    // fields, so the expected refusal has a single cause.
    StyleManifest m = compatibility_manifest("britpop");

    // Already a compatibility style, though not in ids.
    auto dup = register_style_manifest(r, m);
    ASSERT_FALSE(dup.has_value());
    EXPECT_EQ(dup.error(), StyleError::duplicate_style_id(StyleId{"britpop"}));
    EXPECT_EQ(dup.error().message(), "style id `britpop` is already registered");

    // This id is taken by a built-in, so the collision is now with ids rather than with the
    // compatibility map.
    m.id = StyleId{"pop"};
    const auto builtin = register_style_manifest(r, m);
    ASSERT_FALSE(builtin);
    EXPECT_EQ(builtin.error(), StyleError::duplicate_style_id(StyleId{"pop"}));

    // The fresh id rules out a duplicate error, leaving the zero revision as the reason for
    // refusal.
    m.id = StyleId{"new-style"};
    m.recipe_revision = 0;
    const auto no_revision = register_style_manifest(r, m);
    ASSERT_FALSE(no_revision);
    EXPECT_EQ(no_revision.error().message(),
              "invalid style manifest: recipeRevision must be nonzero");
    // Three refused registrations have left the list at its initial 54 entries; a refusal must not
    // add anything.
    EXPECT_EQ(r.ids.size(), 54u);

    // With a nonzero revision the same manifest is accepted and appended at the end, giving 55
    // entries.
    m.recipe_revision = 3;
    ASSERT_TRUE(register_style_manifest(r, m).has_value());
    EXPECT_EQ(r.ids.back().value, "new-style");
    EXPECT_EQ(r.registered.size(), 55u);
    // The name is still "Britpop" because just the id and revision were changed, which shows that
    // the lookup returns the manifest that was passed in.
    EXPECT_EQ((*lookup_style(r, StyleId{"new-style"}))->metadata.display_name, "Britpop");
}

// A broken list must come back as an error value with the invariant's text; the process keeps
// running (it may be a plug-in host).
TEST(StyleRegistry, BrokenListsFailAsValues) {
    // Valid by itself, so in each case below the failure comes from the entry added beside it.
    const StyleManifest& pop = builtin_manifests()[0];
    StyleManifest broken = pop;
    broken.id = StyleId{"broken"};
    broken.recipe_revision = 0;

    struct Case {
        const char* what;
        std::vector<StyleManifest> builtins;
        std::vector<StyleManifest> compatibility;
        std::string error;
    };
    // The expected text joins a prefix naming the list at fault with the message from registration
    // or validation. The same zero revision therefore gives different errors in the built-in and
    // compatibility lists.
    const Case cases[] = {
        {"invalid built-in",
         {pop, broken},
         {},
         "built-in style manifests must remain valid and unique: invalid style manifest: "
         "recipeRevision must be nonzero"},
        {"built-in listed twice",
         {pop, pop},
         {},
         "built-in style manifests must remain valid and unique: style id `pop` is already "
         "registered"},
        {"invalid compatibility style",
         {pop},
         {broken},
         "compatibility manifests must remain valid: invalid style manifest: recipeRevision must "
         "be nonzero"},
    };
    for (const Case& c : cases) {
        const auto r = detail::build_style_registry_from(c.builtins, c.compatibility);
        ASSERT_FALSE(r.has_value()) << c.what;
        EXPECT_EQ(r.error().message(), c.error) << c.what;
    }

    // A compatibility entry whose id a built-in uses is skipped before it is validated; a later
    // entry with an id seen before replaces the earlier one.
    StyleManifest shadowed = broken;
    // It keeps the zero revision, which made the third case above fail. The build can succeed here
    // only if this entry is skipped before validation.
    shadowed.id = StyleId{"pop"};
    StyleManifest first = compatibility_manifest("britpop");
    StyleManifest second = first;
    // The name is the one difference between the two entries, so it tells which of them the map
    // kept.
    second.metadata.display_name = "Second";
    const std::vector<StyleManifest> builtins = {pop};
    const std::vector<StyleManifest> compatibility = {shadowed, first, second};
    const auto r = detail::build_style_registry_from(builtins, compatibility);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    // Compatibility styles are stored in their own map and never enter ids, so "britpop" is absent
    // here.
    EXPECT_EQ(r->ids, (std::vector<StyleId>{StyleId{"pop"}}));
    ASSERT_EQ(r->compatibility.size(), 1u);
    EXPECT_EQ(r->compatibility.at(StyleId{"britpop"}).metadata.display_name, "Second");
    EXPECT_EQ((*lookup_style(*r, StyleId{"pop"}))->engine.catalog_recipe, BuiltinStyle::ModernPop);
}

TEST(StyleRegistry, BuiltInManifestShape) {
    const StyleManifest& pop = builtin_manifests()[0];
    EXPECT_EQ(pop.id.value, "pop");
    EXPECT_EQ(pop.schema_version, 2u);
    EXPECT_EQ(pop.metadata.display_name, "Modern Pop");
    EXPECT_EQ(pop.metadata.genre, "Pop");
    EXPECT_EQ(pop.metadata.tags, (std::vector<std::string>{"pop", "bass", "drums"}));
    EXPECT_EQ(pop.metadata.default_locale, "en");
    ASSERT_EQ(pop.metadata.localizations.size(), 1u);
    const StyleLocalization& zh = pop.metadata.localizations.at("zh-CN");
    EXPECT_EQ(zh.display_name, "现代流行");
    EXPECT_EQ(zh.description, "切分根音贝斯、八分踩镲与扎实反拍。");
    EXPECT_EQ(zh.genre, "流行");
    // An unset optional means the localization brings no tags of its own, unlike "britpop" further
    // down, which has translated ones.
    EXPECT_FALSE(zh.tags.has_value());
    // This built-in is driven by its catalog recipe and has no phrase recipe, whereas the family
    // baselines carry a phrase recipe number.
    EXPECT_EQ(pop.engine.phrase_recipe, std::nullopt);
    EXPECT_EQ(pop.genre_category, 1);
    // The pop family's engine, timbre and tempo.
    EXPECT_EQ(pop.engine.bass_pattern, 5);
    EXPECT_EQ(pop.timbre.drums.kit, 4);
    EXPECT_EQ(pop.minimum_bpm, 65.0f);
    EXPECT_EQ(pop.maximum_bpm, 175.0f);
    // Compared as a vector, so the order of the 14 meters is part of the expectation, not just
    // their presence.
    const std::vector<TimeSignature> meters = {{3, 4}, {4, 4},  {6, 8},  {5, 4}, {7, 8},
                                               {9, 8}, {11, 8}, {2, 4},  {3, 8}, {7, 4},
                                               {8, 4}, {10, 4}, {11, 4}, {12, 8}};
    EXPECT_EQ(pop.supported_time_signatures, meters);

    const StyleManifest& hip_hop = builtin_manifests()[29];
    // This style's Chinese entry keeps an English display name, so a localized name need not
    // differ from the default language.
    EXPECT_EQ(hip_hop.metadata.localizations.at("zh-CN").display_name, "Modern Hip-Hop");
    EXPECT_EQ(hip_hop.metadata.genre, "Hip-Hop & R&B");

    for (const StyleManifest& m : builtin_manifests()) {
        const auto kind = *m.engine.catalog_recipe;
        // Works out the expected feel from the style: two blues styles use triplets, codes 21 to
        // 23 swing, and the rest stay straight. Code 22, for example, gives Swing, while code 24
        // gives Straight unless it is one of the two blues styles.
        GrooveFeelKind feel = GrooveFeelKind::Straight;
        if (kind == BuiltinStyle::TraditionalBlues || kind == BuiltinStyle::BluesRock) {
            feel = GrooveFeelKind::TripletFeel;
        } else if (code_of(kind) >= 21 && code_of(kind) <= 23) {
            feel = GrooveFeelKind::Swing;
        }
        // The 2.0 is expected for straight styles too, so it does not by itself indicate swing;
        // the kind does.
        EXPECT_EQ(m.engine.groove_feel, (GrooveFeel{feel, 2.0f})) << m.id.value;
        // Stays zero even for the swing styles, whose feel is carried by groove_feel instead.
        EXPECT_EQ(m.engine.swing, 0.0f) << m.id.value;
        EXPECT_EQ(m.recipe_revision, 4u);
    }
}

// Reads the raw compatibility list, because a registry lookup of "jazz" or "rock" would return the
// built-in with that id.
TEST(StyleRegistry, FamilyBaselinesAndCompatibilityRules) {
    const StyleManifest& jazz = compatibility_manifest("jazz");
    EXPECT_EQ(jazz.recipe_revision, 3u);
    EXPECT_EQ(jazz.engine.groove_feel, GrooveFeel::swing(2.0f));
    EXPECT_EQ(jazz.engine.phrase_recipe, 11);
    EXPECT_EQ(compatibility_manifest("funk").engine.phrase_recipe, 14);
    EXPECT_EQ(jazz.timbre.bass.family, 0);
    EXPECT_EQ(jazz.metadata.tags.size(), 4u);
    EXPECT_EQ(jazz.metadata.genre, "Jazz");
    EXPECT_EQ(jazz.metadata.localizations.at("zh-CN").genre, "爵士");
    // An unset feel differs from an explicit Straight one, which "britpop" has below.
    EXPECT_EQ(compatibility_manifest("rock").engine.groove_feel, std::nullopt);
    EXPECT_EQ(compatibility_manifest("blues").engine.groove_feel,
              (GrooveFeel{GrooveFeelKind::TripletFeel, 0.0f}));

    const StyleManifest& britpop = compatibility_manifest("britpop");
    // The rock baseline has 4 here, so this style's own value replaces it, while genre and tags
    // remain those of the family.
    EXPECT_EQ(britpop.engine.drum_subdivision, 2);
    EXPECT_EQ(britpop.engine.groove_feel, (GrooveFeel{GrooveFeelKind::Straight, 0.0f}));
    EXPECT_EQ(britpop.metadata.genre, "Rock");
    EXPECT_EQ(britpop.metadata.localizations.at("zh-CN").genre, "摇滚");
    EXPECT_EQ(britpop.metadata.localizations.at("zh-CN").display_name, "英伦摇滚");
    // Tags stay the family's in both languages.
    EXPECT_EQ(britpop.metadata.tags, (std::vector<std::string>{"driving", "backbeat", "guitar"}));
    EXPECT_EQ(britpop.metadata.localizations.at("zh-CN").tags,
              (std::vector<std::string>{"推进", "反拍", "吉他"}));

    const StyleManifest& disco = compatibility_manifest("disco-pop");
    EXPECT_EQ(disco.engine.swing, 0.0f);
    EXPECT_EQ(disco.engine.drum_subdivision, 4);
    EXPECT_EQ(disco.engine.groove_feel->kind, GrooveFeelKind::Straight);
    EXPECT_EQ(compatibility_manifest("slow-blues").engine.drum_subdivision, 2);
    EXPECT_EQ(compatibility_manifest("slow-blues").engine.groove_feel->kind,
              GrooveFeelKind::TripletFeel);
    EXPECT_EQ(compatibility_manifest("jazz-ballad").engine.drum_subdivision, 1);
    const StyleManifest& two_feel = compatibility_manifest("jazz-two-feel");
    EXPECT_EQ(two_feel.engine.groove_feel, GrooveFeel::swing(2.0f));
    EXPECT_EQ(two_feel.engine.drum_subdivision, 2);

    // Rock family, blues feel and timbre.
    const StyleManifest& blues_rock = compatibility_manifest("blues-rock");
    EXPECT_EQ(blues_rock.engine.groove_feel->kind, GrooveFeelKind::TripletFeel);
    // Pattern 1 is the rock row's value, where the blues row has 3. The timbre and genre category
    // 3 come from blues, so this manifest mixes two families.
    EXPECT_EQ(blues_rock.engine.bass_pattern, 1);
    EXPECT_EQ(blues_rock.timbre, compatibility_manifest("blues").timbre);
    EXPECT_EQ(blues_rock.genre_category, 3);
    EXPECT_EQ(blues_rock.metadata.genre, "Blues");
}

// Every family's baseline: tempo range, genre, recipe, patterns, subdivisions, velocity
// variations, drum kit and bass family, in family order.
TEST(StyleRegistry, FamilyBaselineRows) {
    // The rows below are positional, so a new field must be inserted at the same place in each of
    // them. The three tempos are floats and the rest are small integer codes.
    struct Case {
        const char* id;
        float minimum, preferred, maximum;
        std::uint8_t genre, recipe, bass_pattern, drum_pattern, bass_subdivision, drum_subdivision,
            bass_variation, drum_variation, kit, bass_family;
    };
    const Case cases[] = {
        {"rock", 70, 128, 200, 0, 0, 1, 1, 2, 4, 7, 8, 0, 2},
        {"pop", 65, 112, 175, 1, 5, 5, 5, 2, 4, 4, 5, 4, 3},
        {"blues", 45, 96, 190, 3, 8, 3, 1, 1, 2, 9, 8, 1, 1},
        {"metal", 75, 150, 260, 5, 15, 4, 4, 4, 4, 5, 6, 3, 2},
        {"indie", 55, 106, 180, 0, 1, 5, 6, 2, 2, 10, 10, 1, 2},
        {"funk", 65, 104, 155, 4, 14, 2, 2, 4, 4, 12, 12, 2, 1},
        {"punk", 90, 172, 260, 0, 2, 1, 7, 2, 2, 5, 7, 2, 2},
        {"country", 55, 108, 190, 6, 16, 6, 8, 1, 2, 7, 7, 0, 1},
        {"alternative", 55, 118, 210, 0, 4, 1, 6, 2, 4, 10, 11, 3, 3},
        {"jazz", 45, 132, 280, 2, 11, 7, 9, 1, 2, 6, 9, 5, 0},
    };
    // Must match before the loop, which pairs expected and actual rows by index and would
    // otherwise run past the shorter table or leave rows unchecked.
    ASSERT_EQ(std::size(cases), family_engine_rows().size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // Built straight from the engine row, without the registry, so a failure here points at
        // the row or at the family builder.
        const StyleManifest m = build_family_manifest(family_engine_rows()[i]);
        EXPECT_EQ(m.id.value, c.id);
        EXPECT_EQ(m.minimum_bpm, c.minimum) << c.id;
        EXPECT_EQ(m.preferred_bpm, c.preferred) << c.id;
        EXPECT_EQ(m.maximum_bpm, c.maximum) << c.id;
        EXPECT_EQ(m.genre_category, c.genre) << c.id;
        EXPECT_EQ(m.engine.phrase_recipe, c.recipe) << c.id;
        EXPECT_EQ(m.engine.bass_pattern, c.bass_pattern) << c.id;
        EXPECT_EQ(m.engine.drum_pattern, c.drum_pattern) << c.id;
        EXPECT_EQ(m.engine.bass_subdivision, c.bass_subdivision) << c.id;
        EXPECT_EQ(m.engine.drum_subdivision, c.drum_subdivision) << c.id;
        EXPECT_EQ(m.engine.bass_velocity_variation, c.bass_variation) << c.id;
        EXPECT_EQ(m.engine.drum_velocity_variation, c.drum_variation) << c.id;
        EXPECT_EQ(m.timbre.drums.kit, c.kit) << c.id;
        EXPECT_EQ(m.timbre.bass.family, c.bass_family) << c.id;
    }
}

// A record naming a family past the ten (a forged value) builds on the rock family's engine row
// instead of reading past the table.
TEST(StyleRegistry, ACompatibilityRecordOfAnUnknownFamilyBuildsOnTheRockRow) {
    CompatibilityStyleRecord record = compatibility_style_records()[0];
    // Set explicitly so the reference manifest does not depend on which family the first record
    // happens to name.
    record.family = StyleFamily::Rock;
    const StyleManifest rock = build_compatibility_manifest(record);
    // Everything but the family is unchanged, so a difference between the two manifests could come
    // only from how the unknown family is handled.
    record.family = static_cast<StyleFamily>(no_style_family_code);
    const StyleManifest forged = build_compatibility_manifest(record);
    EXPECT_EQ(forged.engine, rock.engine);
    EXPECT_EQ(forged.timbre, rock.timbre);
    EXPECT_EQ(forged.metadata.tags, rock.metadata.tags);
}

// The bass voice and drum kit each family plays; a built-in style plays its family's.
TEST(StyleRegistry, EachFamilyPlaysItsBassVoiceAndDrumKit) {
    struct Case {
        StyleFamily family;
        BassInstrumentFamily bass;
        std::uint8_t kit;
    };
    // Rows must follow the numeric order of StyleFamily, because the second loop indexes this
    // table by family value.
    const Case cases[] = {
        {StyleFamily::Rock, BassInstrumentFamily::Pick, 0},
        {StyleFamily::Pop, BassInstrumentFamily::Synth, 4},
        {StyleFamily::Blues, BassInstrumentFamily::Finger, 1},
        {StyleFamily::Metal, BassInstrumentFamily::Pick, 3},
        {StyleFamily::Indie, BassInstrumentFamily::Pick, 1},
        {StyleFamily::Funk, BassInstrumentFamily::Finger, 2},
        {StyleFamily::Punk, BassInstrumentFamily::Pick, 2},
        {StyleFamily::Country, BassInstrumentFamily::Finger, 0},
        {StyleFamily::Alternative, BassInstrumentFamily::Synth, 3},
        {StyleFamily::Jazz, BassInstrumentFamily::Acoustic, 5},
    };
    ASSERT_EQ(std::size(cases), style_family_count);
    for (const Case& c : cases) {
        const auto i = static_cast<std::size_t>(c.family);
        // The compatibility list begins with the family baselines in family order, so a family's
        // value is also the index of its baseline.
        const StyleManifest& baseline = compatibility_manifests()[i];
        // The manifest stores a plain code, which is decoded before comparing. The jazz row's 0
        // becomes Acoustic, for example, and the pop row's 3 becomes Synth.
        EXPECT_EQ(bass_instrument_family_from_code(baseline.timbre.bass.family), c.bass)
            << baseline.id.value;
        EXPECT_EQ(baseline.timbre.drums.kit, c.kit) << baseline.id.value;
    }
    std::set<StyleFamily> seen;
    for (const StyleManifest& m : builtin_manifests()) {
        // Goes from the catalog recipe to its family, then compares the built-in with the same row
        // that its family's baseline had to match.
        const StyleFamily family = style_family(*m.engine.catalog_recipe);
        seen.insert(family);
        const Case& c = cases[static_cast<std::size_t>(family)];
        EXPECT_EQ(bass_instrument_family_from_code(m.timbre.bass.family), c.bass) << m.id.value;
        EXPECT_EQ(m.timbre.drums.kit, c.kit) << m.id.value;
    }
    // The set drops repeats, so reaching the full count means each family has at least one
    // built-in style.
    EXPECT_EQ(seen.size(), style_family_count);
}

TEST(StyleRegistry, CaptureRecordsTheFamily) {
    const StyleManifest& pop = builtin_manifests()[0];
    // The catalogue recipe decides, whatever id was asked for.
    EXPECT_EQ(capture_style_manifest(StyleId{"metal"}, pop).family, StyleFamily::Pop);
    // Without a recipe, the id's family word, else rock.
    const StyleManifest& disco = compatibility_manifest("disco-pop");
    // The whole id has to be a family word: "disco-pop" ends in "pop" but still falls back to
    // Rock. The next line passes the same manifest with the id "funk" and gets Funk, so the id
    // decides.
    EXPECT_EQ(capture_style_manifest(StyleId{"disco-pop"}, disco).family, StyleFamily::Rock);
    EXPECT_EQ(capture_style_manifest(StyleId{"funk"}, disco).family, StyleFamily::Funk);

    // The capture holds the full manifest and also repeats its engine and timbre as separate
    // members, which must agree with it.
    const CapturedStyle captured = capture_style_manifest(StyleId{"pop"}, pop);
    EXPECT_EQ(captured.id.value, "pop");
    EXPECT_EQ(captured.manifest, pop);
    EXPECT_EQ(captured.engine, pop.engine);
    EXPECT_EQ(captured.timbre, pop.timbre);
}

TEST(StyleRegistry, SongSupport) {
    sequencer::Song song;
    const StyleManifest& pop = lookup("pop"); // 65..=175 BPM
    struct Case {
        float tempo;
        TimeSignature meter;
        const StyleManifest* style;
        std::string error;
    };
    // Comparisons with NaN are false, so a check that looks just for a tempo below the minimum or
    // above the maximum would accept it. The case below requires a refusal.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const StyleManifest& britpop = lookup("britpop"); // 70..=200 BPM, seven meters
    // Both tempo limits are inclusive: 175 and 65 pass for "pop" and 64.5 does not. The meter
    // cases use 120 BPM, inside both ranges, so the meter alone causes the refusal. "pop" lists
    // 2/4 but "britpop" does not.
    const Case cases[] = {
        {175.0f, {4, 4}, &pop, "ok"},
        {65.0f, {12, 8}, &pop, "ok"},
        {64.5f,
         {4, 4},
         &pop,
         "invalid generation options: style `pop` supports 65.0..=175.0 BPM, "
         "not 64.5 BPM"},
        {nan,
         {4, 4},
         &pop,
         "invalid generation options: style `pop` supports 65.0..=175.0 BPM, "
         "not NaN BPM"},
        {120.0f, {13, 8}, &pop, "invalid generation options: style `pop` does not support 13/8"},
        {120.0f,
         {2, 4},
         &britpop,
         "invalid generation options: style `britpop` does not support 2/4"},
    };
    for (const Case& c : cases) {
        song.tempo_bpm = c.tempo;
        song.time_signature = c.meter;
        const auto r = check_style_supports_song(song, song.tempo_bpm, *c.style);
        // Success is turned into the text "ok", so accepted and refused songs share one
        // comparison, and a wrong outcome prints the actual message.
        EXPECT_EQ(r ? std::string("ok") : r.error().message(), c.error);
    }
}

} // namespace
} // namespace arranger
