#pragma once
// The plan's validation, its contract: which captures may coexist at which schema version, how
// they agree with the plan's clock, and which values are bounded. Every stage hands a plan on
// only after validate_accompaniment_plan accepted it.

#include <expected>
#include <map>
#include <set>
#include <string>

#include "arranger/band/plan.hpp"
#include "arranger/records/errors.hpp"
#include "sequencer/timing/instructions.hpp"

namespace arranger {

/// Ok, or the first failure of the plan's contract in its fixed order.
[[nodiscard]] std::expected<void, AccompanimentError>
validate_accompaniment_plan(const AccompanimentPlan& plan);

/// Without seed locks Ok; with them: schema 4, revision 1, at most 512 sections, each a key of
/// the section styles, and the section styles either empty or exactly as many.
[[nodiscard]] std::expected<void, AccompanimentError>
validate_captured_sampled_seeds(const AccompanimentPlan& plan);

/// Whether the map holds a key outside the set.
template <class Value>
[[nodiscard]] bool has_unreferenced_key(const std::map<std::string, Value>& map,
                                        const std::set<std::string>& keys) {
    for (const auto& entry : map)
        if (!keys.contains(entry.first))
            return true;
    return false;
}

/// A playback-instruction check as plan validation reports it: Ok, or InvalidSong holding the
/// instruction error.
template <class T>
[[nodiscard]] std::expected<void, AccompanimentError>
instruction_error_text(const std::expected<T, sequencer::PlaybackInstructionError>& result) {
    if (!result)
        return std::unexpected(AccompanimentError::invalid_song(result.error()));
    return {};
}

} // namespace arranger
