#include <string>

#include "player/parts/score.hpp"
#include "player/session/error.hpp"
#include "steps.hpp"

namespace ostinel_vst3 {

namespace {

/// One note per beat over four beats, pitched by the take number.
std::expected<player::PreparedScore, player::SessionError>
small_score(const player::InstrumentProfile& p, std::uint32_t take) {
    player::PreparedScore score;
    score.role = p.role;
    score.length = std::uint64_t{960} * 4;
    for (std::uint32_t beat = 0; beat < 4; ++beat) {
        player::ScoreNote note;
        note.start = std::uint64_t{960} * beat;
        note.end = note.start + 480;
        // Take 0 gives 33 to 36; take 10 wraps to 43, 44, 33, 34. Take 12 repeats take 0.
        note.pitch = static_cast<std::uint8_t>(33 + (take + beat) % 12);
        note.velocity = 100;
        score.notes.push_back(note);
    }
    if (!player::finalize_score(score))
        return std::unexpected(player::SessionError{player::SessionError::Parts{"score"}});
    return score;
}

} // namespace

player::TakeSteps take_steps() {
    return player::TakeSteps{
        [](const player::Settings&, const player::InstrumentProfile& profile,
           std::uint32_t number) { return small_score(profile, number); },
        [](const player::PreparedScore& base, std::uint16_t, std::uint16_t,
           const player::PreparedScore&)
            -> std::expected<player::PreparedScore, player::ScoreError> { return base; },
        [](const player::PreparedScore& score, float,
           float) -> std::expected<player::PreparedScore, player::ScoreError> { return score; },
    };
}

} // namespace ostinel_vst3
