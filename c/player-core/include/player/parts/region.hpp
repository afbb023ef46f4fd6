#pragma once
// The cursor the take memories of a part follow over the arrangement's performed sections: a
// new section clears the role's memory and brings that section's seeds. And the variation
// merge: a beat window of a take's score replaced by the same window of another take.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "arranger/band/plan.hpp"
#include "base/ticks.hpp"
#include "player/parts/score.hpp"

namespace player {

/// The sections a part's take memories follow: the arrangement's performed sections, else the
/// keyboard capture's segments, else the guitar capture's. Only performed sections bring seeds
/// of their own; the others just clear the memories.
class SectionCursor {
public:
    explicit SectionCursor(const arranger::AccompanimentPlan& arrangement);

    /// Moves to the section holding `tick` when it lies outside the current one; true when a
    /// new section became current (the caller clears its take memory).
    bool move_to(base::Tick tick);

    /// The (bass, drum) seeds in force: the performed section's once a section change
    /// happened, else the arrangement's own.
    [[nodiscard]] arranger::SectionSeeds seeds() const noexcept { return seeds_; }

private:
    struct Window {
        base::Tick start = 0;
        base::Tick end = 0; // exclusive
        const std::string* key = nullptr;
    };

    const arranger::AccompanimentPlan* arrangement_;
    std::vector<Window> sections_; // ordered by tick
    bool performed_ = false;       // the windows are performed sections
    std::optional<std::size_t> current_;
    arranger::SectionSeeds seeds_;
};

/// A new finished score: `base` with the notes starting in the beats [first, end) replaced by
/// those of `variation` there, cut at the window's end. A variation note is dropped while a
/// base note of its key (the bass is one voice; guitar: the string; else the pitch) that
/// started before the window still sounds. Guitar shapes switch exactly at the window edges;
/// pedal and cut events stay the base's. "Mismatched performance region" unless the window
/// lies inside the score and both scores share length, resolution, role, tempo and chords.
[[nodiscard]] std::expected<PreparedScore, ScoreError>
merge_variation_region(const PreparedScore& base, std::uint16_t first, std::uint16_t end,
                       const PreparedScore& variation);

} // namespace player
