#pragma once
// The checks that keep a plan's guitar capture consistent with the plan it is stored in: the
// schema stage and the clock agree, every captured source was planned with the guitar block its
// section asks for, chart sources sit on their captured chart clock, and the performance is
// exactly what its canonical sources compose to.

#include <expected>
#include <optional>

#include "arranger/band/plan.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

/// The tuning word, neck word, hand bounds and closing value of two guitar blocks agree (the
/// revision is not compared).
[[nodiscard]] bool same_guitar_setup(const GuitarOptions& a, const GuitarOptions& b);

/// True without a capture; with one, when its sources check and its performance and every
/// captured source's performance are ordinary.
[[nodiscard]] bool guitar_capture_is_valid(const std::optional<CapturedGuitar>& capture);

/// The capture against the plan that holds it.
[[nodiscard]] std::expected<void, AccompanimentError>
validate_captured_guitar(const CapturedGuitar& capture, const AccompanimentPlan& plan);

/// The performance composed again from the capture's canonical sources over the song, at
/// `tempo` (BPM), must equal the stored one.
[[nodiscard]] std::expected<void, AccompanimentError>
verify_captured_guitar_recomposition(const CapturedGuitar& capture, const sequencer::Song& song,
                                     float tempo);

} // namespace arranger
