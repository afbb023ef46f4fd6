#pragma once
// The speaker-cabinet impulse responses the rack's cab module convolves with: per model a unit
// impulse plus a few early reflections through a fixed cascade of cookbook biquads, normalised
// in level. Built on the control side only.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace fx {

/// 0..7; every value in that range has a model.
using CabinetModel = std::uint8_t;
inline constexpr CabinetModel cabinet_model_count = 8;

struct CabinetResponse {
    std::vector<std::vector<float>> responses; // always one here
    std::optional<std::vector<float>> second;  // left empty
    std::uint32_t sample_rate = 48000;         // the rate it was built for, at least 8000
};

/// The model's response at max(rate, 8000), normalised. A model above 7 gives the error
/// "cabinet model must be 0..=7".
[[nodiscard]] std::expected<CabinetResponse, std::string>
build_cabinet_response(CabinetModel model, std::uint32_t sample_rate);

/// The sample-by-sample mean, as long as the first response; a shorter response adds nothing
/// past its end. An empty list or an empty first response gives an empty result; a response
/// longer than the first gives the error "cabinet responses longer than the first".
[[nodiscard]] std::expected<std::vector<float>, std::string>
average_cabinet_responses(std::span<const std::vector<float>> responses);

} // namespace fx
