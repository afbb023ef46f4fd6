#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "arranger/generate/catalog_composition/bass.hpp"
#include "arranger/generate/catalog_composition/score.hpp"
#include "arranger/generate/catalog_recipe.hpp"
#include "arranger/style/registry.hpp"
#include "generate_fixtures.hpp"

namespace arranger {
namespace {

struct Composed {
    std::vector<BassNote> bass;
    std::vector<DrumHit> drums;
    friend bool operator==(const Composed&, const Composed&) = default;
};

Composed compose_both(const sequencer::Song& song, const StyleEngine& engine,
                      const GenerationOptions& options) {
    auto grid = catalog_bar_grid(song);
    EXPECT_TRUE(grid.has_value());
    if (!grid)
        return {};
    auto bass = compose_catalog_bass(song, engine, options, *grid);
    auto drums = build_catalog_drum_score(song, engine, options, *grid);
    EXPECT_TRUE(bass.has_value()) << (bass ? "" : bass.error().message());
    EXPECT_TRUE(drums.has_value()) << (drums ? "" : drums.error().message());
    return {bass.value_or(std::vector<BassNote>{}), drums.value_or(std::vector<DrumHit>{})};
}

std::vector<Composed> compose_every_style(const sequencer::Song& song) {
    auto registry = builtin_style_registry();
    EXPECT_TRUE(registry.has_value());
    std::vector<Composed> all;
    for (BuiltinStyle kind : builtin_styles()) {
        const StyleManifest* manifest = find_builtin_style(**registry, kind);
        EXPECT_NE(manifest, nullptr);
        if (manifest == nullptr)
            continue;
        for (std::uint8_t density = 0; density <= 2; ++density) {
            auto options = default_generation_options();
            options.bass_density = density;
            options.drum_density = density;
            all.push_back(compose_both(song, manifest->engine, options));
        }
    }
    return all;
}

// Only a recipe whose cymbal lane has two onsets at most two slots apart (or out of order)
// counts as dense; every neighbouring pair is looked at, the first one too.
TEST(CatalogComposition, DenseCymbalsNeedTwoOnsetsAtMostTwoSlotsApart) {
    struct Case {
        SlotList cymbals;
        bool dense;
    };
    const Case cases[] = {
        {{0, 2, 8}, true},  {{0, 8, 10}, true}, {{0, 3, 6, 9}, false},
        {{8, 4, 12}, true}, {{16}, false},      {{}, false},
    };
    for (const Case& c : cases) {
        CatalogRecipe recipe;
        recipe.cymbal_slots = c.cymbals;
        EXPECT_EQ(has_dense_cymbals(recipe), c.dense) << ::testing::PrintToString(
            std::vector<int>(c.cymbals.span().begin(), c.cymbals.span().end()));
    }
}

// The release and accent depths of each bass pattern; a pattern with no row reads the first.
TEST(CatalogComposition, BassDepthsByPattern) {
    struct Case {
        std::uint8_t pattern;
        float release, accent;
    };
    const Case cases[] = {{0, 0.14f, 0.18f}, {2, 0.24f, 0.32f}, {4, 0.2f, 0.22f},
                          {7, 0.08f, 0.16f}, {8, 0.14f, 0.18f}, {255, 0.14f, 0.18f}};
    for (const Case& c : cases) {
        const CatalogDepths d = catalog_bass_depths(c.pattern);
        EXPECT_EQ(d.release, c.release) << int(c.pattern);
        EXPECT_EQ(d.accent, c.accent) << int(c.pattern);
    }
}

// A kind with no recipe of its own reads the first row.
TEST(CatalogComposition, AKindWithoutARecipeReadsTheFirstRow) {
    for (const std::size_t kind : {builtin_style_count, std::size_t{255}})
        EXPECT_EQ(&catalog_recipe(static_cast<std::uint8_t>(kind)),
                  &catalog_recipe(std::uint8_t{0}))
            << kind;
    EXPECT_NE(&catalog_recipe(builtin_style_count - 1), &catalog_recipe(std::uint8_t{0}));
}

TEST(CatalogComposition, EveryStyleAndDensityOnTheDefaultSong) {
    const auto song = testing::default_song();
    const auto first = compose_every_style(song);
    ASSERT_EQ(first.size(), builtin_style_count * 3);
    for (std::size_t i = 0; i < first.size(); ++i) {
        const std::string where = std::string(style_id_text(builtin_styles()[i / 3])) +
                                  " density " + std::to_string(i % 3);
        const Composed& c = first[i];
        ASSERT_FALSE(c.bass.empty()) << where;
        for (std::size_t n = 0; n < c.bass.size(); ++n) {
            const BassNote& note = c.bass[n];
            if (n > 0) {
                EXPECT_LT(c.bass[n - 1].tick, note.tick) << where;
            }
            ASSERT_TRUE(note.pitch.has_value()) << where;
            EXPECT_GE(*note.pitch, 28) << where;
            EXPECT_LE(*note.pitch, 55) << where;
            EXPECT_GE(note.duration, 1u) << where;
            EXPECT_LE(note.tick + note.duration, song.length_ticks) << where;
            EXPECT_GE(note.velocity, 1) << where;
            EXPECT_LE(note.velocity, 127) << where;
            EXPECT_TRUE(note.chord_id.has_value()) << where;
        }
        for (const DrumHit& hit : c.drums) {
            EXPECT_GE(hit.length, 1u) << where;
            EXPECT_LE(hit.tick + hit.length, song.length_ticks) << where;
            EXPECT_GE(hit.velocity, 1) << where;
            EXPECT_LE(hit.velocity, 127) << where;
            EXPECT_FALSE(hit.fill) << where;
        }
    }
    // Styles without a kick or snare lane may still have no drums at all; most have plenty.
    EXPECT_FALSE(first[0].drums.empty());

    EXPECT_EQ(compose_every_style(song), first) << "a second run gives the same parts";
    std::vector<Composed> from_thread;
    std::thread worker([&] { from_thread = compose_every_style(song); });
    worker.join();
    EXPECT_EQ(from_thread, first) << "another thread gives the same parts";
}

// The light touch adds ghost snares at fixed sixteenths of each bar (in an even bar 720 and
// 2640 ticks in; pop's own ghost at 1200 stays); a song that ends on such a tick leaves that
// ghost out, since nothing may start where the song has already ended, and one tick more lets
// it in.
TEST(CatalogComposition, LightTouchGhostsStopAtTheSongsEnd) {
    auto registry = builtin_style_registry();
    ASSERT_TRUE(registry.has_value());
    const StyleManifest* pop = find_builtin_style(**registry, BuiltinStyle::ModernPop);
    ASSERT_NE(pop, nullptr);
    const auto ghosts_with_length = [&](base::Tick length) {
        auto song = testing::song_in(4, 4, {"C"});
        song.length_ticks = length;
        song.chords[0].length_ticks = length;
        song.sections[0].end_tick = length;
        auto options = default_generation_options();
        options.drum_hand = 1;
        const auto grid = catalog_bar_grid(song);
        EXPECT_TRUE(grid.has_value());
        std::vector<base::Tick> ghosts;
        if (!grid)
            return ghosts;
        const auto drums = build_catalog_drum_score(song, pop->engine, options, *grid);
        EXPECT_TRUE(drums.has_value()) << (drums ? "" : drums.error().message());
        for (const DrumHit& hit : drums.value_or(std::vector<DrumHit>{})) {
            EXPECT_LT(hit.tick, length);
            if (hit.kit_piece == KitPiece::Snare && hit.variant == stroke::ghost)
                ghosts.push_back(hit.tick);
        }
        return ghosts;
    };
    EXPECT_EQ(ghosts_with_length(2641), (std::vector<base::Tick>{720, 1200, 2640}));
    EXPECT_EQ(ghosts_with_length(2640), (std::vector<base::Tick>{720, 1200}));
}

// A song may end inside a bar. Cut a one-bar song at each eighth-of-a-beat slot, where the
// recipes place their lanes (kick, snare, cymbal), extra hits, ghosts and the last bar's
// pickups: nothing is placed at the new end or after it. In a style with a straight feel the
// hits keep their slots, so none is squeezed into the song's last tick either (a swung one may
// legitimately be).
TEST(CatalogComposition, NoDrumHitIsPlacedWhereASongCutInsideABarEnds) {
    auto registry = builtin_style_registry();
    ASSERT_TRUE(registry.has_value());
    for (BuiltinStyle kind : builtin_styles()) {
        const StyleManifest* style = find_builtin_style(**registry, kind);
        ASSERT_NE(style, nullptr);
        ASSERT_TRUE(style->engine.catalog_recipe.has_value());
        const std::uint8_t recipe_kind = code_of(*style->engine.catalog_recipe);
        for (std::uint8_t density : {std::uint8_t{0}, std::uint8_t{2}}) {
            auto options = default_generation_options();
            options.drum_density = density;
            options.drum_hand = 1;
            for (base::Tick end = 120; end < 3840; end += 120) {
                SCOPED_TRACE(std::string(style_id_text(kind)) + " density " +
                             std::to_string(density) + " cut at " + std::to_string(end));
                auto song = testing::song_in(4, 4, {"C"});
                song.length_ticks = end;
                song.chords[0].length_ticks = end;
                song.sections[0].end_tick = end;
                const auto grid = catalog_bar_grid(song);
                ASSERT_TRUE(grid.has_value());
                DrumHitMap placed;
                place_catalog_drum_bar(placed, catalog_recipe(recipe_kind), recipe_kind,
                                       catalog_bar_by_index(*grid, 0), song, options);
                for (const auto& [key, value] : placed)
                    EXPECT_LT(key.first, end) << "piece " << int{key.second};
                const auto drums = build_catalog_drum_score(song, style->engine, options, *grid);
                ASSERT_TRUE(drums.has_value()) << drums.error().message();
                if (style->engine.groove_feel &&
                    style->engine.groove_feel->kind != rhythm::GrooveFeelKind::Straight)
                    continue;
                for (const DrumHit& hit : *drums)
                    EXPECT_LT(hit.tick, end - 1) << "piece " << static_cast<int>(hit.kit_piece);
            }
        }
    }
}

} // namespace
} // namespace arranger
