#pragma once
// The generation entries: look the style up, check that the song fits it, capture the style,
// run the uniform generator and, for catalogue styles, the realisation that proves the bass
// playable at the style's fastest tempo.

#include <expected>

#include "arranger/band/plan.hpp"
#include "arranger/generate/options.hpp"
#include "arranger/records/errors.hpp"
#include "arranger/records/style_id.hpp"
#include "arranger/style/registry.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

/// Fresh generation of the song composed at `tempo`; track locks are refused.
[[nodiscard]] std::expected<AccompanimentPlan, AccompanimentError>
generate_accompaniment_for_style(const sequencer::Song& song, float tempo, const StyleId& style_id,
                                 const GenerationOptions& options, const StyleRegistry& registry);

/// Generation of the song composed at `tempo`, with the previous plan available to the track
/// locks.
[[nodiscard]] std::expected<AccompanimentPlan, AccompanimentError>
regenerate_accompaniment_for_style(const sequencer::Song& song, float tempo,
                                   const StyleId& style_id, const GenerationOptions& options,
                                   const AccompanimentPlan& previous,
                                   const StyleRegistry& registry);

} // namespace arranger
