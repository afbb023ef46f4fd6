#pragma once
// The bass neck, the stage's scene: the fretboard on the left, the body with pickups and
// bridge on the right, lowest string at the bottom. It marks where the take's notes are played
// at the playhead, lights the strings that sound, and turns a touch on a string into a note.

#include "player_kit/stage/action.hpp"

#include <rudez/ui/context.hpp>

#include <array>
#include <cstdint>
#include <optional>

namespace player_kit {

inline constexpr std::array<std::uint8_t, 4> bass_open_notes{28, 33, 38, 43}; // string 0 first
inline constexpr rudez::Color32 neck_glow = rudez::Color32::hex(0x59F4CE);
inline constexpr std::uint16_t touch_audition_ms = 540;

/// Where the neck's parts lie in a rectangle.
struct NeckGeometry {
    rudez::Rect rect;
    float s = 0.0f;                  // string span
    float spacing = 0.0f;            // between strings
    float cy = 0.0f;                 // centre line
    std::array<float, 4> string_y{}; // string 0 (the lowest) at the bottom
    float top = 0.0f, bottom = 0.0f; // of the neck
    float nut = 0.0f, neck_end = 0.0f, bridge = 0.0f;
    int frets = 12; // shown, 12..=24

    /// The x of fret wire k (0: the nut, frets: the neck's end); any k ≥ 0.
    float fret_x(int k) const noexcept;
    /// Where a marker of fret f sits: left of the nut for 0, else between its wires.
    float marker_x(int f) const noexcept;
};

/// The frets shown for a score: its largest fingered fret clamped to 12..=24; 12 without one.
[[nodiscard]] int neck_fret_count(const player::PreparedScore* score) noexcept;
[[nodiscard]] NeckGeometry neck_geometry(rudez::Rect rect,
                                         const player::PreparedScore* score) noexcept;

/// A touch's velocity: louder toward the bridge and with more effort, 1..=127.
[[nodiscard]] std::uint8_t touch_velocity(float pointer_x, float x0, float width,
                                          float effort) noexcept;

/// The string and fret under a pointer and the note it sounds; none away from every string.
struct NeckHit {
    std::uint8_t string = 0;
    int fret = 0;
    player::AuditionNote note;
};
[[nodiscard]] std::optional<NeckHit> neck_hit(const NeckGeometry& g, rudez::Vec2 pointer,
                                              const StageInput& input);

/// How the neck is drawn: what changes only with its size through pictures made once per size
/// (the usual way), or every part anew (what a picture must look like).
enum class NeckDrawing : std::uint8_t { Pictures, Live };

/// Paints the neck into `rect` and fills the contact's hit.
void paint_stage_neck(rudez::Context& ctx, const rudez::Painter& painter, rudez::Rect rect,
                      const StageInput& input, StageContact& contact,
                      NeckDrawing drawing = NeckDrawing::Pictures);

} // namespace player_kit
