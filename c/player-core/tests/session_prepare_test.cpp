#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "arranger/style/registry.hpp"
#include "player/chart/grid.hpp"
#include "player/session/worker/take.hpp"

namespace {

using namespace player;

// The first built-in style whose range the predicate accepts, by its catalogue kind.
std::optional<arranger::BuiltinStyle>
builtin_style_where(const std::function<bool(const arranger::StyleManifest&)>& wanted) {
    const auto registry = arranger::builtin_style_registry();
    if (!registry)
        return std::nullopt;
    for (const arranger::BuiltinStyle kind : arranger::builtin_styles()) {
        const arranger::StyleManifest* style = arranger::find_builtin_style(**registry, kind);
        if (style && wanted(*style))
            return kind;
    }
    return std::nullopt;
}

struct Case {
    const char* name;
    std::function<void(Settings&)> edit;
    const char* error; // nullptr: success, checked by `check`
    std::function<void(const PreparedTake&)> check;
};

TEST(PrepareTakeArrangement, Cases) {
    const InstrumentProfile& profile = bass_profile();
    const auto slow_style =
        builtin_style_where([](const arranger::StyleManifest& s) { return s.minimum_bpm > 40.0f; });
    const auto fast_style = builtin_style_where(
        [](const arranger::StyleManifest& s) { return s.maximum_bpm < 220.0f; });
    ASSERT_TRUE(slow_style && fast_style);
    // The chart reader's own text is passed on unchanged.
    const auto unreadable = parse_chord_chart("Am7 | H7", 100);
    ASSERT_FALSE(unreadable);
    const std::string chart_text = unreadable.error();

    const Case cases[] = {
        {"the default take", [](Settings&) {}, nullptr,
         [&](const PreparedTake& t) {
             EXPECT_EQ(t.chart_tempo, 100.0f);
             EXPECT_EQ(t.song.tempo_bpm, 100.0f);
             EXPECT_EQ(t.arrangement.length_ticks, t.song.length_ticks);
             ASSERT_TRUE(t.arrangement.style_id.has_value());
             EXPECT_EQ(t.arrangement.style_id->value, profile.scenes[0].style_id);
         }},
        {"scene 2 without a style plays the third scene's style", [](Settings& s) { s.scene = 2; },
         nullptr,
         [&](const PreparedTake& t) {
             ASSERT_TRUE(t.arrangement.style_id.has_value());
             EXPECT_EQ(t.arrangement.style_id->value, profile.scenes[2].style_id);
         }},
        {"scene 3 fails before the chart is read",
         [](Settings& s) {
             s.scene = 3;
             s.chart = "H7 | ?";
         },
         "Unknown scene",
         {}},
        {"scene 3 fails even with a style",
         [](Settings& s) {
             s.scene = 3;
             s.style = arranger::BuiltinStyle::ModernPop;
         },
         "Unknown scene",
         {}},
        {"density 1.01 fails before the chart is read",
         [](Settings& s) {
             s.density = 1.01f;
             s.chart = "H7 | ?";
         },
         "Invalid hand position",
         {}},
        {"density 1 and effort 0 pass",
         [](Settings& s) {
             s.density = 1.0f;
             s.effort = 0.0f;
         },
         nullptr, [](const PreparedTake&) {}},
        {"an unreadable chart", [](Settings& s) { s.chart = "Am7 | H7"; }, chart_text.c_str(), {}},
        {"slower than the style: composed at the chart's tempo with slow practice",
         [&](Settings& s) {
             s.style = *slow_style;
             s.bpm = 40;
         },
         nullptr,
         [](const PreparedTake& t) {
             EXPECT_EQ(t.chart_tempo, 40.0f);
             EXPECT_EQ(t.arrangement.tempo_bpm, 40.0f);
             EXPECT_EQ(t.arrangement.options.slow_practice, std::optional<std::uint32_t>(1));
         }},
        {"faster than the style: composed at its fastest, still the chart's tempo",
         [&](Settings& s) {
             s.style = *fast_style;
             s.bpm = 220;
         },
         nullptr,
         [](const PreparedTake& t) {
             ASSERT_TRUE(t.arrangement.manifest.has_value());
             EXPECT_EQ(t.arrangement.tempo_bpm, t.arrangement.manifest->maximum_bpm);
             EXPECT_EQ(t.chart_tempo, 220.0f);
             EXPECT_EQ(t.song.tempo_bpm, 220.0f);
             EXPECT_FALSE(t.arrangement.options.slow_practice.has_value());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings take = new_settings(profile);
        c.edit(take);
        const auto prepared = prepare_take_arrangement(profile, take);
        if (c.error != nullptr) {
            ASSERT_FALSE(prepared);
            EXPECT_EQ(prepared.error(), c.error);
            continue;
        }
        ASSERT_TRUE(prepared) << prepared.error();
        c.check(*prepared);
    }
}

TEST(PrepareSessionScore, TheDefaultBassTakeTwice) {
    const InstrumentProfile& profile = bass_profile();
    Settings take = new_settings(profile);
    take.variations.push_back({Beats{0, 4}, 9}); // left out: one take number is prepared
    const auto first = prepare_session_score(take, profile, 0);
    ASSERT_TRUE(first) << first.error();
    const auto again = prepare_session_score(take, profile, 0);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*first, *again);

    EXPECT_EQ(first->role, PartRole::Bass);
    EXPECT_EQ(first->tempo, 100.0f);
    EXPECT_EQ(first->ticks_per_quarter, 960);
    EXPECT_EQ(first->length, 4u * 3840u);
    ASSERT_EQ(first->chords.size(), 4u);
    EXPECT_EQ(first->chords[0].label, "Am7");
    EXPECT_FALSE(first->notes.empty());
    EXPECT_TRUE(first->shapes.empty());
    EXPECT_TRUE(std::ranges::all_of(first->notes, [](const ScoreNote& n) {
        return n.fret.has_value();
    })) << "the written line is fingered";

    // Another take number is another accompaniment of the same chart.
    const auto other = prepare_session_score(take, profile, 1);
    ASSERT_TRUE(other) << other.error();
    EXPECT_NE(other->notes, first->notes);
    EXPECT_EQ(other->chords, first->chords);
}

} // namespace
