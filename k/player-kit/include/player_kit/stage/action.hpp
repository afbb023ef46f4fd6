#pragma once
// The stage: the animated instrument above the playing-style panels. Its frame owns the
// interaction: it works out where the pointer touches the instrument, lets the scene (the bass
// neck) paint and hit-test that contact, and turns a touch of a string into an audition note.
// Tapping or gliding auditions without recording; Enter on the focused stage auditions the
// note sounding at the playhead.

#include <player/parts/score.hpp>
#include <player/stream/audition.hpp>
#include <rudez/ui/color.hpp>
#include <rudez/ui/ui.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace player_kit {

/// What the instrument area hands the stage each frame.
struct StageInput {
    std::string role_name; // translated "bass"
    std::string hint;      // translated "press": the hover text away from a string
    std::shared_ptr<const player::PreparedScore> score; // none until a take is prepared
    double position = 0.0;                              // playhead, beats (quarter notes)
    rudez::Color32 accent;                              // opaque
    float effort = 0.0f;                                // the take's effort, 0..=1
    std::uint8_t role = 1;                              // a PartRole byte: the bass
    bool playing = false;                               // the transport runs
};

/// What the stage frame and its scene share in one frame.
struct StageContact {
    bool contact = false;          // the pointer is known and inside the stage, edges included
    rudez::Vec2 pointer;           // meaningful only with contact
    bool hit = false;              // set by the scene: the contact lies on a playable position
    player::AuditionNote hit_note; // filled with hit
    std::optional<player::AuditionNote> last_note; // the stage's last audition
    float flash = 0.0f;                            // 0..=1: how fresh that audition is
};

/// Remembered per stage under its id with "last-contact": the last audition...
struct StageLastContact {
    double time = 0.0; // seconds of the input clock
    player::AuditionNote note;
};
/// ...and the string position a held press last sounded (gone while nothing presses).
struct StageTouchedPair {
    std::uint8_t key = 0;
    std::uint8_t lane = 0;
    friend bool operator==(const StageTouchedPair&, const StageTouchedPair&) = default;
};

inline constexpr double stage_flash_seconds = 0.18;
inline constexpr std::uint16_t enter_audition_ms = 500;

/// One frame of the stage over `rect` under `id` ("player-contact" below the instrument
/// area); the audition note the user asked for in this frame, if any.
std::optional<player::AuditionNote> show_stage_action(const StageInput& input, rudez::Ui& ui,
                                                      rudez::Rect rect, rudez::Id id);

/// Which sounding notes a lookup accepts.
struct SoundingFilter {
    enum class Kind : std::uint8_t { Any, OnString, Unfingered } kind = Kind::Any;
    std::uint8_t string = 0; // for OnString

    static constexpr SoundingFilter any() noexcept { return {}; }
    static constexpr SoundingFilter on_string(std::uint8_t s) noexcept {
        return {Kind::OnString, s};
    }
    static constexpr SoundingFilter unfingered() noexcept { return {Kind::Unfingered, 0}; }
    bool accepts(const player::ScoreNote& note) const noexcept;
};

/// The most recently started note that sounds at the playhead and passes the filter. While
/// stopped, notes starting up to a fifth of a beat ahead already count, and every note sounds
/// for at least that fifth; while playing, a fingered note ends at its release. At most 64
/// notes are examined, walking back from the playhead.
[[nodiscard]] std::optional<player::ScoreNote> find_sounding_note(const StageInput& input,
                                                                  SoundingFilter filter);
inline constexpr std::size_t sounding_search_limit = 64;

/// The note name with its octave: "C4" for 60, "C-1" for 0, "E♭2" for 39.
[[nodiscard]] std::string pitch_name(std::uint8_t midi);
/// The text without its trailing ASCII digits (and so a pitch name without its octave, apart
/// from a minus sign, which only octave −1 has).
[[nodiscard]] std::string_view strip_trailing_digits(std::string_view text) noexcept;

} // namespace player_kit
