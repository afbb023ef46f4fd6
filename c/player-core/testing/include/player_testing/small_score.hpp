#pragma once
// A small finished score made by hand for tests that need a take without composing one: four
// beats, one note per beat, pitched by the take number so that takes differ.

#include <gtest/gtest.h>

#include <cstdint>

#include "player/parts/score.hpp"

namespace player_testing {

inline player::PreparedScore small_score(player::PartRole role, std::uint32_t take) {
    player::PreparedScore score;
    score.role = role;
    score.length = player::Tick{960} * 4;
    for (int beat = 0; beat < 4; ++beat) {
        player::ScoreNote note;
        note.start = player::Tick{960} * static_cast<player::Tick>(beat);
        note.end = note.start + 480;
        note.pitch = static_cast<std::uint8_t>(33 + (take + static_cast<std::uint32_t>(beat)) % 12);
        note.velocity = 100;
        score.notes.push_back(note);
    }
    EXPECT_TRUE(player::finalize_score(score));
    return score;
}

} // namespace player_testing
