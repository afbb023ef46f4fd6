#pragma once
// Span lookups over one lane's instructions, which are ordered and never overlap within a lane.

#include <algorithm>
#include <optional>
#include <vector>

#include "base/ticks.hpp"
#include "sequencer/timing/instructions.hpp"

namespace arranger::rhythm_detail {

using Instructions = std::vector<sequencer::PlaybackInstruction>;

/// The instruction whose span holds the tick, or null.
inline const sequencer::PlaybackInstruction* instruction_at(const Instructions& lane,
                                                            base::Tick tick) {
    const auto after =
        std::ranges::upper_bound(lane, tick, {}, &sequencer::PlaybackInstruction::start_tick);
    if (after == lane.begin())
        return nullptr;
    const auto& holder = *std::prev(after);
    return tick < holder.end_tick ? &holder : nullptr;
}

inline bool is_silence(const sequencer::PlaybackInstruction& i) {
    return std::holds_alternative<sequencer::PlaybackKind::Silence>(i.kind.value);
}

/// The start ticks of the lane's Silence instructions, ascending.
inline std::vector<base::Tick> silence_starts(const Instructions& lane) {
    std::vector<base::Tick> starts;
    for (const auto& i : lane)
        if (is_silence(i))
            starts.push_back(i.start_tick);
    std::ranges::sort(starts);
    return starts;
}

/// The first Silence start strictly after the tick.
inline std::optional<base::Tick> silence_after(const std::vector<base::Tick>& starts,
                                               base::Tick tick) {
    const auto it = std::ranges::upper_bound(starts, tick);
    if (it == starts.end())
        return std::nullopt;
    return *it;
}

} // namespace arranger::rhythm_detail
