/*
 * Places fret numbers along four strings so that labels on the same string do not overlap. A
 * backward pass finds the rightmost place each label may take, then a forward pass pulls it left
 * towards its onset. Either every note gets a placement or the result is empty, and both passes
 * count on notes being in onset order.
 */
#include "player_kit/panel/tablature.hpp"

#include <algorithm>
#include <array>

namespace player_kit {

LaneMetrics tablature_metrics(float lane_height) noexcept {
    // A lane height of 42 gives (42 - 12) / 3 = 10 and, from that, 12.65 as the second value.
    const float s = std::clamp((lane_height - 12.0f) / 3.0f, 6.8f, 13.0f);
    return {s, std::clamp(s + 2.65f, 10.5f, 13.5f)};
}

std::optional<std::vector<TabPlacement>>
show_tablature(std::span<const player::ScoreNote> notes, float x0, float x1,
               const std::function<float(player::Tick)>& map, float digit) {
    struct Left {
        float left, width;
        std::uint32_t fret;
    };
    std::vector<Left> placed;
    placed.reserve(notes.size());
    // Backwards first: each label as far right as its onset allows, left of the next label on
    // its string.
    std::array<float, 4> limit;
    limit.fill(x1 - 1.0f);
    for (auto it = notes.rbegin(); it != notes.rend(); ++it) {
        // The lane check also keeps the index inside the four-element arrays.
        if (!it->fret || it->lane > 3)
            return std::nullopt;
        const std::uint32_t fret = *it->fret;
        const float w = (fret <= 9 ? digit : 2.0f * digit) + 3.65f;
        const float g = map(it->start);
        // With digit 6, fret 12 needs 2 * 6 + 3.65 = 15.65. If its onset maps to 100 and the next
        // label on the string starts at 110, left is min(94.35, 106.25) = 94.35.
        const float left = std::min(limit[it->lane] - w, g + 6.25f);
        // Gives up when the label would cross the left edge or would end before its own onset.
        if (left < x0 || g > left + w)
            return std::nullopt;
        placed.push_back({left, w, fret});
        limit[it->lane] = left;
    }
    // Restores the order of notes, so that placed[i] belongs to notes[i] below.
    std::reverse(placed.begin(), placed.end());
    // Then forwards: each label as close to its onset as the one before it allows.
    std::vector<TabPlacement> out;
    out.reserve(placed.size());
    std::array<float, 4> from;
    from.fill(x0 + 1.0f);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const std::uint8_t string = notes[i].lane;
        const float m = std::min(map(notes[i].start) + 2.0f, placed[i].left);
        const float l = std::max(from[string], m);
        // The small tolerance keeps float rounding from rejecting a label that just fits.
        if (l > placed[i].left + 0.01f)
            return std::nullopt;
        out.push_back({l + placed[i].width / 2.0f, placed[i].width, placed[i].fret});
        from[string] = l + placed[i].width;
    }
    return out;
}

} // namespace player_kit
