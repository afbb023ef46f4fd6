#pragma once
// The performance document: everything the user makes for one instrument. Two takes, each with
// its chart, tempo, scene, style, controls, sound and beat-range variations, plus which take is
// selected, the output level and the follow-host flag. The records are plain values: copying a
// document copies everything. This header also holds the built-in instrument profile that new
// documents are made from, the edits the interface applies, and every validation rule.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "arranger/style/catalog.hpp"
#include "base/error.hpp"
#include "base/json_reader.hpp"
#include "player/chart/grid.hpp"
#include "player/model/role.hpp"
#include "rack/bass/program.hpp"

namespace player {

// ---- instrument profile --------------------------------------------------------------------

struct ScenePreset {
    /// The style a take in this scene plays when it names no style of its own.
    std::string style_id;
    /// What a take's density and effort become when it is switched to this scene.
    float density = 0.0f;
    float effort = 0.0f;
    /// Carried with the scene for the interface; the document itself never reads it.
    std::uint8_t tag = 0;
    friend bool operator==(const ScenePreset&, const ScenePreset&) = default;
};

inline constexpr std::size_t scene_count = 3;

/// The instrument a session is started for; fixed and built into the program.
struct InstrumentProfile {
    std::array<ScenePreset, scene_count> scenes;
    std::string default_chart;
    std::uint16_t default_bpm = 0;
    PartRole role = PartRole::Bass;
    friend bool operator==(const InstrumentProfile&, const InstrumentProfile&) = default;
};

/// The program's only profile: the bass.
[[nodiscard]] const InstrumentProfile& bass_profile();

// ---- records -------------------------------------------------------------------------------

/// The fretting-hand position a part is played in.
enum class HandPosition : std::uint8_t {
    Natural = 0,
    First = 1,
    Second = 2,
    Third = 3,
};

[[nodiscard]] constexpr std::optional<HandPosition> hand_position_from_code(std::uint8_t code) {
    if (code > 3)
        return std::nullopt;
    return static_cast<HandPosition>(code);
}

/// Shaping of a take's prepared score; both in 0..=1.
struct Shaping {
    float balance = 0.5f;
    float ring = 1.0f;
    friend bool operator==(const Shaping&, const Shaping&) = default;
};

/// One drum-kit mixer channel. Only the drums use the mixer; other roles keep it all zero.
struct Channel {
    std::int8_t db = 0;  // -60..=12 for drums
    std::int8_t pan = 0; // -100 (left)..=100 (right) for drums
    bool mute = false;
    bool solo = false;
    friend bool operator==(const Channel&, const Channel&) = default;
};

inline constexpr std::size_t kit_channel_count = 6;

/// Channels in the order kick, snare, hats, toms, ride, crash.
struct KitMix {
    std::array<Channel, kit_channel_count> channels{};
    friend bool operator==(const KitMix&, const KitMix&) = default;
};

struct Sound {
    rack::PatchSource patch = rack::DirectPatch{};
    /// Prepare the instrument without its program; the chosen program stays stored.
    bool bypass = false;
    KitMix kit;
    friend bool operator==(const Sound&, const Sound&) = default;
};

/// A half-open range of quarter-note beats of the chart, counted from 0.
struct Beats {
    std::uint16_t first = 0;
    std::uint16_t end = 0;
    friend bool operator==(const Beats&, const Beats&) = default;
};

/// A region of the chart that plays another generated variant.
struct Variation {
    Beats beats;
    std::uint32_t take = 0;
    friend bool operator==(const Variation&, const Variation&) = default;
};

inline constexpr std::size_t max_variations = 16;
inline constexpr std::uint16_t max_variation_beat = 128;

/// One take.
struct Settings {
    std::string chart;
    std::uint16_t bpm = 0;
    /// Index of the profile's scene preset, 0..=2.
    std::uint8_t scene = 0;
    /// Absent: the scene's style plays (see resolve_style_id).
    std::optional<arranger::BuiltinStyle> style;
    /// Fill level of generation, 0..=1.
    float density = 0.0f;
    /// Intensity of generation (and, through it, humanisation), 0..=1.
    float effort = 0.0f;
    HandPosition hand = HandPosition::Natural;
    Shaping shaping;
    Sound sound;
    /// The generated variant of the whole chart; a new number asks for a fresh one.
    std::uint32_t take = 0;
    /// In the order added; at most 16.
    std::vector<Variation> variations;
    friend bool operator==(const Settings&, const Settings&) = default;
};

inline constexpr std::uint16_t document_version = 1;
inline constexpr std::size_t take_count = 2;

struct Document {
    std::uint16_t version = document_version;
    PartRole role = PartRole::Bass;
    /// The first take (A) and the second (B).
    std::array<Settings, take_count> takes;
    /// False selects the first take, true the second.
    bool alternate = false;
    /// Output level (master gain target), 0..=1.
    float level = 0.85f;
    /// In the plug-in, the performance follows the host.
    bool follow = true;
    friend bool operator==(const Document&, const Document&) = default;
};

/// The saved state of the processor plug-in inserted on the instrument.
struct InsertState {
    /// The plug-in class id as 32 lowercase hexadecimal digits.
    std::string uid;
    std::string name;
    std::string vendor;
    bool bypassed = false;
    std::string component_base64;
    std::string controller_base64;
    friend bool operator==(const InsertState&, const InsertState&) = default;
};

/// What a performance file holds.
struct SavedPerformance {
    Document document;
    std::optional<InsertState> insert;
    friend bool operator==(const SavedPerformance&, const SavedPerformance&) = default;
};

// ---- operations ----------------------------------------------------------------------------

[[nodiscard]] Settings new_settings(const InstrumentProfile& profile);
[[nodiscard]] Document new_document(const InstrumentProfile& profile);

/// Replaces the chart. Any change of text drops the take's variations, whose beats referred
/// to the old chart; the same text keeps them.
void set_chart_text(Settings& take, std::string chart);

/// Why a variation cannot be added.
struct VariationError {
    enum class Kind : std::uint8_t {
        IncompleteBeats, // "Select complete beats": an empty range, or one past the last beat
        TooManyRegions,  // "Too many individual regions": the list is full and none is covered
    };
    Kind kind;
    [[nodiscard]] std::string message() const;
    friend bool operator==(const VariationError&, const VariationError&) = default;
};

/// Without a range the whole chart gets a fresh variant (variations cleared, take number
/// advanced). With a range, a variation with the next take number is appended, replacing the
/// variations it covers completely. On failure the take is unchanged.
[[nodiscard]] std::expected<void, VariationError> add_variation(Settings& take,
                                                                std::optional<Beats> range);

/// The style id the take plays: its own style's id, else its scene's; none for a scene above 2.
[[nodiscard]] std::optional<std::string>
resolve_style_id(const Settings& take, std::span<const ScenePreset, scene_count> scenes);

[[nodiscard]] bool sound_is_default(const Sound& sound);

/// Whether the first `count` channels of both lists agree in every field; false when either
/// list is shorter than `count`.
[[nodiscard]] bool kit_channels_equal(std::span<const Channel> a, std::span<const Channel> b,
                                      std::size_t count);

[[nodiscard]] bool validate_sound(const Sound& sound, PartRole role);
[[nodiscard]] bool validate_take_controls(const Settings& take, const InstrumentProfile& profile);

/// Why a document is refused: a text of its own ("Incompatible performance", "Invalid
/// controls", "Region outside the chart", and the performance file's), a take's chart the
/// reader refuses, or the JSON reader's error for bytes that do not read.
using DocumentError = base::Cause<ChartError, base::JsonError>;

/// The first failure of the document: "Incompatible performance", "Invalid controls", the chart
/// reader's error, or "Region outside the chart"; the first take is checked whole first.
[[nodiscard]] std::expected<void, DocumentError>
validate_document(const Document& document, const InstrumentProfile& profile);

/// Whether the insert state can be stored: a well-formed uid, name and vendor, and two
/// canonical Base64 texts of at most `limit_bytes` together.
[[nodiscard]] bool validate_insert_state(const InsertState& state, std::size_t limit_bytes);

} // namespace player
