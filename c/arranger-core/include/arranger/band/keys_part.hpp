#pragma once
// The band's keys part: the comping of every source section whose keyboard is on (or, for a
// locked keyboard, the previous plan's comping once its source is proven unchanged), stored in
// the plan as its keyboard capture.

#include <expected>
#include <map>
#include <optional>
#include <string>

#include "arranger/band/plan.hpp"
#include "sequencer/model/sequence.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

/// The plan with its keyboard capture (schema 7), or unchanged when no section has a keyboard;
/// the keys are phrased at `tempo` (BPM).
[[nodiscard]] std::expected<AccompanimentPlan, AccompanimentError>
compose_keys_part(const sequencer::Song& song, float tempo,
                  const sequencer::CompiledPerformance& performed, const SectionStyle& band,
                  const std::map<std::string, SectionStyle>& sections,
                  const AccompanimentPlan* previous, AccompanimentPlan plan);

} // namespace arranger
