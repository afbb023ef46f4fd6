/*
 * Turns a prepared score into the bytes of a Standard MIDI File. The score's role picks channel
 * and program, its tempo becomes microseconds per quarter, and its notes and pedal or cut events
 * are converted to the encoder's types. encode_smf then checks the bounds and writes the bytes, so
 * its error is what the caller receives.
 */
#include "midi/files/write/export.hpp"

#include <cmath>

#include <fmt/format.h>

#include "player/stream/export_notes.hpp"

namespace midi {

namespace {

struct TrackPlan {
    std::uint8_t channel;
    std::optional<std::uint8_t> program;
};

// Channels by role (keys 7, bass 0, drums 9, guitar 1 + string), as the band's MIDI layout
// has always had them.
TrackPlan plan_of(player::PartRole role) {
    switch (role) {
    case player::PartRole::Keys:
        return {7, 0};
    case player::PartRole::Bass:
        return {0, 33};
    case player::PartRole::Drums:
        return {9, std::nullopt};
    case player::PartRole::Guitar:
        return {1, 27};
    }
    return {0, std::nullopt};
}

std::uint32_t microseconds_per_quarter(float bpm) {
    const double value = std::round(60'000'000.0 / static_cast<double>(bpm));
    // Negated so that NaN, which fails any comparison, also gives 0, as a negative tempo does. The
    // encoder refuses a tempo of 0.
    if (!(value > 0.0))
        return 0;
    // A bpm of 0 divides to infinity and ends here; casting a double beyond the 32-bit range would
    // be undefined behaviour.
    if (value >= 4294967295.0)
        return 4294967295u;
    return static_cast<std::uint32_t>(value);
}

std::vector<SmfNote> extend_export_notes(const player::PreparedScore& score, std::uint8_t string) {
    std::vector<SmfNote> notes;
    for (const player::ExportNote& n : player::collect_export_notes(score, string))
        notes.push_back({n.start, n.end, n.pitch, n.velocity});
    return notes;
}

} // namespace

// Each control goes to track index 0, which for a guitar is the first string's track and so that
// string's channel.
std::vector<SmfControl> collect_export_controls(const player::PreparedScore& score) {
    std::vector<SmfControl> controls;
    for (const player::ScoreEvent& e : score.events) {
        switch (e.kind) {
        case player::ScoreEventKind::PedalDown:
            controls.push_back({0, e.tick, 64, 127});
            break;
        case player::ScoreEventKind::PedalUp:
            controls.push_back({0, e.tick, 64, 0});
            break;
        case player::ScoreEventKind::Cut:
            controls.push_back({0, e.tick, 120, 0});
            break;
        default:
            break;
        }
    }
    return controls;
}

std::expected<std::vector<std::uint8_t>, SmfExportError>
export_midi_file(const player::PreparedScore& score, std::string_view name) {
    const SmfHeader header{score.length, microseconds_per_quarter(score.tempo),
                           static_cast<std::int16_t>(score.ticks_per_quarter)};
    const TrackPlan plan = plan_of(score.role);
    std::vector<SmfTrack> tracks;
    if (score.role == player::PartRole::Guitar) {
        // Strings 0 to 5 take channels 1 to 6 and are named from 1: "Riff" gives "Riff 1" to "Riff
        // 6".
        for (std::uint8_t string = 0; string < 6; ++string)
            tracks.push_back({fmt::format("{} {}", name, string + 1),
                              extend_export_notes(score, string), plan.program,
                              static_cast<std::uint8_t>(plan.channel + string)});
    } else {
        tracks.push_back(
            {std::string(name), extend_export_notes(score, 0), plan.program, plan.channel});
    }
    return encode_smf(header, tracks, collect_export_controls(score), SmfTempoMap{}, {});
}

} // namespace midi
