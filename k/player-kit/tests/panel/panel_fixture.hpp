#pragma once
// A synthetic take and view for the panel tests: a four-bar bass line on C, F and G.

#include "player_kit/panel/view.hpp"
#include "player_kit/texts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

namespace player_kit::testing {

inline constexpr player::Tick tpq = 960;

inline player::ScoreNote bass_note(player::Tick start, player::Tick length, std::uint8_t pitch,
                                   std::uint8_t velocity, std::uint8_t string,
                                   std::optional<std::uint8_t> fret) {
    player::ScoreNote n;
    n.start = start;
    n.end = start + length;
    n.pitch = pitch;
    n.velocity = velocity;
    n.lane = string;
    n.fret = fret;
    return n;
}

/// `bars` bars of 4/4: one quarter note per beat on the A string, chords C, F, G, C ...
inline std::shared_ptr<player::PreparedScore> score_of(int bars) {
    auto s = std::make_shared<player::PreparedScore>();
    s->ticks_per_quarter = static_cast<std::uint16_t>(tpq);
    s->length = static_cast<player::Tick>(bars) * 4 * tpq;
    const char* labels[] = {"C", "F", "G"};
    for (int b = 0; b < bars; ++b) {
        const player::Tick start = static_cast<player::Tick>(b) * 4 * tpq;
        s->chords.push_back({labels[b % 3], start, start + 4 * tpq});
        for (int k = 0; k < 4; ++k)
            s->notes.push_back(bass_note(start + static_cast<player::Tick>(k) * tpq, tpq,
                                         static_cast<std::uint8_t>(45 + k + b % 3), 90, 1,
                                         static_cast<std::uint8_t>(k + b % 3)));
    }
    return s;
}

inline PlayerView english_view() {
    PlayerView v;
    v.defaults = player::bass_profile();
    v.status_key = "idle";
    v.dark = true;
    v.app = ostinel_app_info();
    v.catalogue = app_catalogue(rudez::LanguageCode::En);
    return v;
}

inline EditState edit_with(std::string chart, std::uint16_t bpm = 120) {
    EditState e;
    e.settings.chart = chart;
    e.chart_text = std::move(chart);
    e.settings.bpm = bpm;
    return e;
}

/// Expects the pixels of a drawing made through pictures (RGBA rows of `width` pixels) to be
/// those of the drawing made part by part. Composited in another order, a half-covered pixel may
/// round to a neighbouring value; and a rasteriser may cover one edge pixel of a thin shape
/// differently in a texture than on the screen. So a pixel may differ by more than 2 only alone
/// (no neighbour of it does) and rarely: a shape drawn differently spans neighbouring pixels.
inline void expect_drawn_alike(const std::vector<std::uint8_t>& anew,
                               const std::vector<std::uint8_t>& pictured, int width,
                               std::string_view what) {
    ASSERT_EQ(anew.size(), pictured.size()) << what;
    ASSERT_GT(width, 0) << what;
    const std::size_t w = static_cast<std::size_t>(width);
    ASSERT_EQ(anew.size() % (4 * w), 0u) << what;
    const std::size_t pixels = anew.size() / 4;
    const std::size_t h = pixels / w;
    std::vector<std::uint8_t> differs(pixels, 0);
    std::size_t off_by_more_than_one = 0;
    for (std::size_t i = 0; i < anew.size(); ++i) {
        const int d = std::abs(int(anew[i]) - int(pictured[i]));
        off_by_more_than_one += d > 1 ? 1 : 0;
        if (d > 2)
            differs[i / 4] = 1;
    }
    std::size_t lone = 0, clustered = 0;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            if (!differs[y * w + x])
                continue;
            bool alone = true;
            for (std::size_t ny = y > 0 ? y - 1 : 0; ny <= std::min(y + 1, h - 1); ++ny)
                for (std::size_t nx = x > 0 ? x - 1 : 0; nx <= std::min(x + 1, w - 1); ++nx)
                    if ((ny != y || nx != x) && differs[ny * w + nx])
                        alone = false;
            (alone ? lone : clustered) += 1;
        }
    EXPECT_EQ(clustered, 0u) << what << ": neighbouring pixels differ by more than 2";
    EXPECT_LE(lone, pixels / 10000) << what << ": pixels differing by more than 2";
    EXPECT_LE(off_by_more_than_one, anew.size() / 1000) << what;
}

} // namespace player_kit::testing
