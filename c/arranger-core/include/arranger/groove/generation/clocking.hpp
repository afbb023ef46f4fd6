#pragma once
// Groove timing: the drum strokes of one span of the song, from ten groove types (weighted step
// templates on a slot grid, and one phase groove placed pulse by pulse), on the beat clock with
// the style's subdivision grid, swing or groove feel, meter, intensity and ghost level.
//
// A pure computation: the same request always gives the same hits.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "arranger/records/errors.hpp"
#include "arranger/records/notes.hpp"
#include "rhythm/feel/groove.hpp"

namespace arranger {

/// One template entry: a stroke's base strength, its kit piece (0..=9), a group code carried
/// into the hit, its role (0 plain, 1 ghost, 2 main stroke) and accent byte.
struct GrooveTemplateItem {
    float weight = 0.0f;
    std::uint8_t piece = 0;
    std::uint8_t group = 0;
    std::uint8_t role = 0;
    std::uint8_t accent = 0;
    friend bool operator==(const GrooveTemplateItem&, const GrooveTemplateItem&) = default;
};

inline constexpr std::uint8_t groove_role_plain = 0;
inline constexpr std::uint8_t groove_role_ghost = 1;
inline constexpr std::uint8_t groove_role_main = 2;

/// The groove type of the phase groove, placed without templates.
inline constexpr std::uint8_t phase_groove_type = 9;

struct GrooveRequest {
    std::vector<std::uint8_t> kit_pieces; ///< the codes that may sound
    std::vector<float> beat_times;        ///< a beat map in seconds
    /// 1 constant tempo; any other value a beat map. Kind 0 with fewer than two beat times
    /// divides the span evenly instead of using a clock.
    std::uint32_t clock_kind = 1;
    float tempo = 120.0f; ///< BPM, for the constant tempo
    /// None: odd subdivisions are delayed by swing_amount instead. A swing ratio must be
    /// finite and in 1..=3.
    std::optional<rhythm::GrooveFeel> feel;
    std::uint64_t max_steps = 16; ///< bound of the clock-free placement's step count
    float clock_offset = 0.0f;    ///< seconds of the constant-tempo clock's beat 0
    float swing_amount = 0.0f;    ///< fraction of a subdivision, used as 0..=0.45
    std::uint8_t numerator = 4;
    std::uint8_t denominator = 4;
    std::uint8_t subdivisions = 2; ///< per quarter note, used as 1..=16
    float intensity = 1.0f;
    float ghost_level = 0.0f;
    bool section_start_accent = false; ///< a crash at the start of a section's first span
    /// 0..=9; 6 the build groove, 9 the phase groove. Higher values have no templates.
    std::uint8_t groove_type = 0;
};

/// One placed stroke.
struct GrooveHit {
    std::string span_label;
    std::vector<std::uint8_t> groups; ///< the item's group code, exactly one entry
    std::optional<std::string> section_label;
    float start = 0.0f;    ///< seconds
    float end = 0.0f;      ///< seconds, after start
    float strength = 0.0f; ///< 0..=1
    std::uint8_t accent = 0;
    std::uint8_t role = 0;
    std::uint8_t piece = 0;
    std::uint8_t section_byte = 0;
    friend bool operator==(const GrooveHit&, const GrooveHit&) = default;
};

struct GrooveTiming {
    std::vector<std::uint8_t> kit_pieces; ///< the request's list
    std::vector<GrooveHit> hits;          ///< in sort_groove_hits_by_time order
    float window_end = 0.0f;              ///< seconds
    std::uint8_t groove_type = 0;
};

/// The section around a span, in seconds.
struct SectionWindow {
    float start = 0.0f;
    float end = 0.0f;
};

/// The strokes of one span. The section byte is copied into every hit and picks the build
/// groove's alternate hi-hat (3 and 4); the crash at the span start needs the first-span flag,
/// the request's accent flag and code 6 in the kit.
[[nodiscard]] std::expected<GrooveTiming, DrumPatternError>
generate_groove_timing(const ChordSpan& span, GrooveRequest request,
                       const std::optional<std::string>& section_label, std::uint8_t section_byte,
                       bool first_span, const std::optional<SectionWindow>& section_window);

/// Stable sort by start (starts that do not compare count as equal), then kit piece.
void sort_groove_hits_by_time(std::vector<GrooveHit>& hits);

/// The template items of a slot, in production order.
[[nodiscard]] std::vector<GrooveTemplateItem> groove_template_items(std::uint8_t groove_type,
                                                                    std::uint64_t slot,
                                                                    std::uint64_t section_slots,
                                                                    std::uint8_t section_byte);

/// The build groove: weights grow with the position x = section slot / section slots, the
/// alternate hi-hat and the toms enter past x = 0.55.
[[nodiscard]] std::vector<GrooveTemplateItem> build_pattern_items(std::uint64_t slot,
                                                                  std::uint64_t section_slot,
                                                                  std::uint64_t section_slots,
                                                                  std::uint8_t section_byte);

/// The time-keeper of the subdivision grid, if the type has one at this step.
[[nodiscard]] std::optional<GrooveTemplateItem>
groove_filler_item(std::uint8_t groove_type, std::uint64_t grid_index, std::uint64_t slot,
                   std::uint64_t section_slot, std::uint64_t section_slots,
                   std::uint8_t section_byte);

/// A hit of the item: strength = weight x intensity, ghosts also x the ghost level (used as
/// 0.1..=0.85), kept in 0..=1.
[[nodiscard]] GrooveHit make_groove_hit(const ChordSpan& span, const GrooveTemplateItem& item,
                                        const GrooveRequest& request,
                                        const std::optional<std::string>& section_label,
                                        float start, float end, std::uint8_t section_byte);

} // namespace arranger
