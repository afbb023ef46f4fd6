#pragma once
// The constraint layer that drum limb planning and its verifier share: the model's checks and
// the classification of every event, the limb choices and places of each kit piece, the
// hi-hat duty and occupation claims of a stroke, and whether two strokes, or a stroke and a
// plan, can be played together. Every claim comparison costs one work unit.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <vector>

#include "arranger/playability/drum_kit/types.hpp"
#include "arranger/records/notes.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

/// One run's model, song and tempo ceiling; every millisecond figure becomes ticks with them.
/// A view for the length of one call.
struct KitContext {
    const DrumKitModel& model;
    const sequencer::Song& song;
    float tempo_ceiling = 0.0f;

    /// ceil(ms x ceiling x ticks per quarter / 60000) in double precision, saturating.
    [[nodiscard]] base::Tick ticks(std::uint32_t ms) const;
};

/// The limbs that may play a piece, in order of preference (one or two).
struct LimbChoices {
    std::array<DrumLimb, 2> limbs{};
    std::size_t count = 0;
    [[nodiscard]] const DrumLimb* begin() const { return limbs.data(); }
    [[nodiscard]] const DrumLimb* end() const { return limbs.data() + count; }
    [[nodiscard]] bool contains(DrumLimb limb) const;
};

[[nodiscard]] LimbChoices drum_limb_choices(KitPiece piece, bool double_kick);

/// The kit place a hand strikes, or the pedal a foot works.
[[nodiscard]] std::uint64_t drum_stroke_place(KitPiece piece, DrumLimb limb);

/// The model's bounds, the song, the tempo ceiling (which must cover `tempo`, the tempo the song
/// is composed at) and every event, which is classified.
[[nodiscard]] std::expected<std::vector<StrokeClass>, DrumKitError>
validate_drum_kit_model(const DrumKitModel& model, const sequencer::Song& song, float tempo,
                        const std::vector<DrumHit>& events, float tempo_ceiling);

[[nodiscard]] std::expected<HiHatDuty, DrumKitError>
hi_hat_intervals(const KitContext& context, const DrumHit& event, std::size_t index);

[[nodiscard]] std::expected<StrokeClaims, DrumKitError> stroke_claims(const KitContext& context,
                                                                      const DrumHit& event,
                                                                      const HiHatDuty& duty,
                                                                      DrumLimb limb);

/// True when no claim of A conflicts with a claim of B; stops at the first conflict.
[[nodiscard]] std::expected<bool, DrumKitError> claims_compatible(const KitContext& context,
                                                                  const StrokeClaims& a,
                                                                  const StrokeClaims& b,
                                                                  WorkCounter& work);

/// The new stroke's claims (first argument) against each planned stroke's, rebuilt on demand,
/// in plan order.
[[nodiscard]] std::expected<bool, DrumKitError>
compatible_with_plan(const KitContext& context, const std::vector<DrumHit>& events,
                     const std::vector<PlannedStroke>& plan, const PlannedStroke& stroke,
                     WorkCounter& work);

} // namespace arranger
