/*
 * Creates, edits and validates a performance document, which holds takes with their chart,
 * controls, sound and individually varied beat ranges. The editing functions keep a take
 * consistent as it changes, while the validators judge values from any source and change nothing.
 * validate_document goes from the cheap control checks to parsing the chart, because only the
 * parsed length shows whether the variations fit.
 */
#include "player/model/document.hpp"

#include <algorithm>
#include <cmath>

#include "base/base64.hpp"
#include "base/utf8.hpp"
#include "player/chart/grid.hpp"

namespace player {
namespace {

constexpr std::size_t max_insert_text_bytes = 256;
constexpr std::size_t insert_uid_length = 32;

bool in_unit_range(float v) {
    return v >= 0.0f && v <= 1.0f;
} // NaN fails both tests

// Compares with a freshly made channel, so fields added later are covered too if its equality
// includes them.
bool channel_is_zero(const Channel& c) {
    return c == Channel{};
}

// `outer` covers `inner` completely.
bool covers(const Beats& outer, const Beats& inner) {
    return inner.first >= outer.first && inner.end <= outer.end;
}

bool is_lower_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// A hand or style outside its enumeration can only be made by a cast; it has no name in the
// file, and writing it would give a file that no longer opens.
bool enumerations_in_range(const Settings& take) {
    // Turns the value into its code and back; a value without a name does not survive that. A take
    // without a style is fine.
    return hand_position_from_code(static_cast<std::uint8_t>(take.hand)).has_value() &&
           (!take.style ||
            arranger::builtin_style_from_code(arranger::code_of(*take.style)).has_value());
}

} // namespace

const InstrumentProfile& bass_profile() {
    static const InstrumentProfile profile{
        .scenes = {ScenePreset{"funk", 0.64f, 0.55f, 1}, ScenePreset{"rock", 0.42f, 0.76f, 2},
                   ScenePreset{"modern-hip-hop", 0.26f, 0.44f, 0}},
        .default_chart = "Am7 | D7 | Fmaj7 | E7",
        .default_bpm = 100,
        .role = PartRole::Bass,
    };
    return profile;
}

// Starts from the first scene, and copies its density and effort so that they agree with the
// chosen scene.
Settings new_settings(const InstrumentProfile& profile) {
    Settings take;
    take.chart = profile.default_chart;
    take.bpm = profile.default_bpm;
    take.scene = 0;
    take.density = profile.scenes[0].density;
    take.effort = profile.scenes[0].effort;
    return take;
}

Document new_document(const InstrumentProfile& profile) {
    Document document;
    document.role = profile.role;
    document.takes = {new_settings(profile), new_settings(profile)};
    return document;
}

// Variations refer to beats of the old chart, so a real change of text drops them. Setting the
// same text again keeps them.
void set_chart_text(Settings& take, std::string chart) {
    if (chart == take.chart)
        return;
    take.chart = std::move(chart);
    take.variations.clear();
}

std::string VariationError::message() const {
    switch (kind) {
    case Kind::IncompleteBeats:
        return "Select complete beats";
    case Kind::TooManyRegions:
        break;
    }
    return "Too many individual regions";
}

// Gives a beat range, or the whole take when there is none, a new take number. The newest
// variation stands last in the list, so its number is the one to continue from: 5 with no
// variations gives 6, and a last variation of 8 gives 9.
std::expected<void, VariationError> add_variation(Settings& take, std::optional<Beats> range) {
    // Take numbers wrap on purpose: they only need to differ from the one before.
    const std::uint32_t next =
        (take.variations.empty() ? take.take : take.variations.back().take) + 1u;
    // A new number for the whole take replaces all individual ranges.
    if (!range) {
        take.variations.clear();
        take.take = next;
        return {};
    }
    // Ranges are half open, so an equal start and end select nothing. Whether the range fits the
    // chart is left to validate_document.
    if (range->first >= range->end || range->end > max_variation_beat)
        return std::unexpected(VariationError{VariationError::Kind::IncompleteBeats});
    const auto covered = [&](const Variation& v) { return covers(*range, v.beats); };
    // A full list still accepts a range that covers an existing one, because that one is removed
    // and the count does not grow.
    if (take.variations.size() >= max_variations &&
        std::none_of(take.variations.begin(), take.variations.end(), covered))
        return std::unexpected(VariationError{VariationError::Kind::TooManyRegions});
    // Only fully covered ranges go: a new 4 to 8 removes 5 to 7 but leaves 2 to 5, which it merely
    // overlaps.
    std::erase_if(take.variations, covered);
    take.variations.push_back(Variation{*range, next});
    return {};
}

// The take's own style wins over that of its scene. An invalid scene gives nothing even when a
// style is set.
std::optional<std::string> resolve_style_id(const Settings& take,
                                            std::span<const ScenePreset, scene_count> scenes) {
    if (take.scene >= scene_count)
        return std::nullopt;
    if (take.style)
        return std::string(arranger::style_id_text(*take.style));
    return scenes[take.scene].style_id;
}

bool sound_is_default(const Sound& sound) {
    return std::holds_alternative<rack::DirectPatch>(sound.patch) && !sound.bypass &&
           std::all_of(sound.kit.channels.begin(), sound.kit.channels.end(), channel_is_zero);
}

// A count beyond either span gives false instead of reading past its end.
bool kit_channels_equal(std::span<const Channel> a, std::span<const Channel> b, std::size_t count) {
    if (count > a.size() || count > b.size())
        return false;
    return std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(count), b.begin());
}

// The two halves exclude each other: drums use the kit channels and must keep the direct patch,
// while other roles use a program and must leave every channel at zero.
bool validate_sound(const Sound& sound, PartRole role) {
    const auto& channels = sound.kit.channels;
    if (role == PartRole::Drums) {
        return std::holds_alternative<rack::DirectPatch>(sound.patch) &&
               std::all_of(channels.begin(), channels.end(), [](const Channel& c) {
                   return c.db >= -60 && c.db <= 12 && c.pan >= -100 && c.pan <= 100;
               });
    }
    return std::all_of(channels.begin(), channels.end(), channel_is_zero) &&
           rack::is_valid_program_name(sound.patch);
}

// The size of the chart is tested before its text is trimmed, so an oversized one is turned down
// cheaply.
bool validate_take_controls(const Settings& take, const InstrumentProfile& profile) {
    return enumerations_in_range(take) && take.variations.size() <= max_variations &&
           take.chart.size() <= max_chart_bytes && !base::trim_whitespace(take.chart).empty() &&
           take.bpm >= min_chart_bpm && take.bpm <= max_chart_bpm && take.scene < scene_count &&
           in_unit_range(take.shaping.balance) && in_unit_range(take.shaping.ring) &&
           in_unit_range(take.density) && in_unit_range(take.effort) &&
           validate_sound(take.sound, profile.role);
}

std::expected<void, DocumentError> validate_document(const Document& document,
                                                     const InstrumentProfile& profile) {
    if (document.version != document_version || document.role != profile.role ||
        !in_unit_range(document.level))
        return std::unexpected(DocumentError("Incompatible performance"));
    for (const Settings& take : document.takes) {
        if (!validate_take_controls(take, profile))
            return std::unexpected(DocumentError("Invalid controls"));
        auto song = parse_chord_chart(take.chart, take.bpm);
        if (!song)
            return std::unexpected(std::move(song.error()));
        // Guards the division below against zero.
        if (song->ticks_per_quarter == 0)
            return std::unexpected(DocumentError("Invalid controls"));
        // At most 32 bars of four beats: the count always fits in 16 bits.
        const auto beats = static_cast<std::uint16_t>(song->length_ticks / song->ticks_per_quarter);
        // A range may end exactly at the end of the chart. With 30720 ticks at 480 per quarter
        // there are 64 beats, so an end of 64 passes and 65 does not.
        for (const Variation& v : take.variations)
            if (v.beats.first >= v.beats.end || v.beats.end > beats)
                return std::unexpected(DocumentError("Region outside the chart"));
    }
    return {};
}

// The limit applies to both encoded texts together: with a limit of 100 and a component of 60, the
// controller may have 40.
bool validate_insert_state(const InsertState& state, std::size_t limit_bytes) {
    if (state.uid.size() != insert_uid_length ||
        !std::all_of(state.uid.begin(), state.uid.end(), is_lower_hex))
        return false;
    const auto text_ok = [](const std::string& text) {
        return text.size() <= max_insert_text_bytes && base::is_valid_utf8(text) &&
               !rack::has_control_character(text);
    };
    // The name must contain something visible, whereas the vendor may be empty.
    if (!text_ok(state.name) || base::trim_whitespace(state.name).empty())
        return false;
    if (!text_ok(state.vendor))
        return false;
    // Compared without adding, so huge sizes cannot wrap.
    if (state.component_base64.size() > limit_bytes ||
        state.controller_base64.size() > limit_bytes - state.component_base64.size())
        return false;
    return base::is_valid_base64(state.component_base64) &&
           base::is_valid_base64(state.controller_base64);
}

} // namespace player
