// A bass part composed at a tempo its style plays is shown on the neck as it is played: every
// note of it has a string and a fret. The sweep prepares bass takes through the session's take
// preparation for every built-in style at five tempos inside its range (its slowest, preferred
// and fastest tempo and one between each, within the chart's own 40..=220 BPM), on a dozen
// charts, with every setting the program offers: density and effort 0, 0.5 and 1, the four hand
// positions and the take numbers 0..=17 that the A/B takes and New take use (the sanitizer build
// only the A and B takes).
//
// The bass take composes only what its part reads: band composition leaves out the guitar and
// the keyboard for it, and builds the drums because the kick-locked hand places the bass on the
// kick. No setting can be left out: the density picks the bass density band (and the drums' fill
// under the kicks), the effort the line's intensity and humanisation, the hand its touch and the
// take number its seed. Each style and tempo is its own test, so that ctest runs them side by
// side.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "arranger/style/catalog.hpp"
#include "arranger/style/registry.hpp"
#include "player/chart/grid.hpp"
#include "player/session/worker/take.hpp"

namespace {

using namespace player;

// Triads, sevenths and slash chords, one to four chords a bar, 4 to 32 bars; the twelve-bar
// blues is the one whose hip-hop bass the neck once could not show.
constexpr std::array<const char*, 12> charts = {
    "Bb7 | Eb7 | Bb7 | Bb7 | Eb7 | Eb7 | Bb7 | G7 | Cm7 | F7 | Bb7 F7 | Bb7",
    "Am7 | D7 | Fmaj7 | E7",
    "C | G/B | Am | G/D | F | C/E | Dm | G",
    "Cmaj7 Am7 Dm7 G7 | Em7 A7 Dm7 G7 | Cmaj7 | Cmaj7",
    "E | A | B | E | C#m | F#m | B7 | E",
    "Dm7 G7 | Cmaj7 | F#m7b5 B7 | Em",
    "Ab Bb Cm | Fm Db Eb | Ab/C Bb/D Eb | Ab",
    "G | C/G | D/F# | Em | Am7 | D7sus4 | G | G",
    "F#m | D | A | E | F#m | D | A | C#7",
    "Ebmaj7 | Abmaj7 | Dbmaj7 | Gbmaj7 | Bm7 E7 | Amaj7 | Am7 D7 | Gmaj7",
    "Cmaj7 | Am7 | Dm7 | G7 | Em7 | A7 | Dm7 | G7 | Cmaj7 | C7 | Fmaj7 | Fm7 | Em7 | A7 | "
    "Dm7 G7 | Cmaj7 | Gm7 | C7 | Fmaj7 | Fmaj7 | Am7 | D7 | Dm7 | G7 | Cmaj7 | Am7 | Dm7 | G7 | "
    "Em7 A7 | Dm7 G7 | C | C",
    "D | D/C# | Bm | Bm/A | G | D/F# | Em7 | A7",
};
constexpr std::array<float, 3> levels = {0.0f, 0.5f, 1.0f};
constexpr std::array<HandPosition, 4> hands = {HandPosition::Natural, HandPosition::First,
                                               HandPosition::Second, HandPosition::Third};
// The sanitizer build, many times slower, sweeps the A and B takes of every chart and setting;
// the optimised build every take number.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint32_t take_numbers = 2;
#else
constexpr std::uint32_t take_numbers = 18;
#endif
constexpr std::size_t tempo_count = 5;

// The style's slowest, preferred and fastest chart tempo and one between each.
std::array<std::uint16_t, tempo_count> tempos_inside(const arranger::StyleManifest& style) {
    const int low = std::max<int>(min_chart_bpm, static_cast<int>(std::ceil(style.minimum_bpm)));
    const int high = std::min<int>(max_chart_bpm, static_cast<int>(std::floor(style.maximum_bpm)));
    const int preferred = std::clamp(static_cast<int>(std::lround(style.preferred_bpm)), low, high);
    const auto bpm = [](int v) { return static_cast<std::uint16_t>(v); };
    return {bpm(low), bpm((low + preferred) / 2), bpm(preferred), bpm((preferred + high) / 2),
            bpm(high)};
}

using SweepPoint = std::tuple<arranger::BuiltinStyle, std::size_t>;

class FingeredBassSweep : public ::testing::TestWithParam<SweepPoint> {};

TEST_P(FingeredBassSweep, EveryBassPartHasAStringAndFretPerNote) {
    const auto [kind, tempo_index] = GetParam();
    const auto registry = arranger::builtin_style_registry();
    ASSERT_TRUE(registry);
    const arranger::StyleManifest* style = arranger::find_builtin_style(**registry, kind);
    ASSERT_NE(style, nullptr);
    const std::uint16_t bpm = tempos_inside(*style)[tempo_index];
    ASSERT_GE(static_cast<float>(bpm), style->minimum_bpm);
    ASSERT_LE(static_cast<float>(bpm), style->maximum_bpm);

    const InstrumentProfile& profile = bass_profile();
    std::size_t prepared = 0;
    std::size_t unfingered = 0;
    for (const char* chart : charts) {
        for (const float density : levels) {
            for (const float effort : levels) {
                for (const HandPosition hand : hands) {
                    Settings take = new_settings(profile);
                    take.chart = chart;
                    take.bpm = bpm;
                    take.style = kind;
                    take.density = density;
                    take.effort = effort;
                    take.hand = hand;
                    for (std::uint32_t number = 0; number < take_numbers; ++number) {
                        const auto score = prepare_session_score(take, profile, number);
                        ASSERT_TRUE(score) << chart << ": " << score.error().message();
                        ++prepared;
                        const auto open = std::ranges::count_if(
                            score->notes, [](const auto& n) { return !n.fret.has_value(); });
                        if (open == 0)
                            continue;
                        // A few named cases say enough; the count tells the rest.
                        if (++unfingered <= 3)
                            ADD_FAILURE()
                                << open << " of " << score->notes.size() << " notes unfingered: \""
                                << chart << "\" at " << bpm << " BPM, density " << density
                                << ", effort " << effort << ", hand " << static_cast<int>(hand)
                                << ", take " << number;
                    }
                }
            }
        }
    }
    EXPECT_EQ(unfingered, 0u) << "of " << prepared << " bass takes";
}

std::string point_name(const ::testing::TestParamInfo<SweepPoint>& info) {
    std::string name(arranger::style_id_text(std::get<0>(info.param)));
    std::ranges::replace(name, '-', '_');
    return name + "_tempo" + std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(InsideTheStyleRange, FingeredBassSweep,
                         ::testing::Combine(::testing::ValuesIn(arranger::builtin_styles().begin(),
                                                                arranger::builtin_styles().end()),
                                            ::testing::Range<std::size_t>(0, tempo_count)),
                         point_name);

} // namespace
