#pragma once
// The Standard MIDI File writer: a neutral description of a piece (header, part tracks with
// their notes, controller changes, a tempo map and meters) to the bytes of a format-1 file.
// Everything is validated before anything is built; the same input always gives the same bytes.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace midi {

struct SmfHeader {
    std::uint64_t length = 0;             // ticks: the end of every track
    std::uint32_t tempo = 500000;         // microseconds per quarter note
    std::int16_t ticks_per_quarter = 960; // the file's division
};

struct SmfNote {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint8_t pitch = 0;
    std::uint8_t velocity = 0;
    friend bool operator==(const SmfNote&, const SmfNote&) = default;
};

struct SmfTrack {
    std::string name;
    std::vector<SmfNote> notes;
    std::optional<std::uint8_t> program;
    std::uint8_t channel = 0; // 0-based
};

struct SmfControl {
    std::uint64_t track = 0; // index into the part tracks
    std::uint64_t tick = 0;
    std::uint8_t controller = 0;
    std::uint8_t value = 0;
};

struct SmfMeter {
    std::uint8_t numerator = 4;
    std::uint8_t denominator = 4;
};

struct SmfTempoChange {
    std::uint64_t tick = 0;
    std::uint32_t tempo = 500000;
};

struct SmfTempoMap {
    std::vector<SmfTempoChange> changes;
    std::optional<SmfMeter> meter; // the initial meter
};

struct SmfMeterChange {
    std::uint64_t tick = 0;
    std::uint8_t numerator = 4;
    std::uint8_t denominator = 4;
};

struct SmfExportError {
    struct InvalidExport {
        std::string reason;
        friend bool operator==(const InvalidExport&, const InvalidExport&) = default;
    };
    struct SizeBounds {
        friend bool operator==(const SizeBounds&, const SizeBounds&) = default;
    };
    struct EncodingFailed {
        std::string reason;
        friend bool operator==(const EncodingFailed&, const EncodingFailed&) = default;
    };
    std::variant<InvalidExport, SizeBounds, EncodingFailed> value;

    [[nodiscard]] std::string message() const;
    friend bool operator==(const SmfExportError&, const SmfExportError&) = default;
};

inline constexpr std::size_t max_smf_tracks = 128;
inline constexpr std::size_t max_smf_notes = 262144;
inline constexpr std::size_t max_smf_controls = 262144;

/// The header, track and control checks, in that order; the first failure wins.
[[nodiscard]] std::expected<void, SmfExportError>
validate_smf_input(const SmfHeader& header, std::span<const SmfTrack> tracks,
                   std::span<const SmfControl> controls);

/// A conductor track ("Tempo": tempo, initial meter, later tempos and meters) and one track per
/// part; at one tick a track writes note offs, then controller changes, then note ons.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, SmfExportError>
encode_smf(const SmfHeader& header, std::span<const SmfTrack> tracks,
           std::span<const SmfControl> controls, const SmfTempoMap& tempo_map,
           std::span<const SmfMeterChange> meter_changes);

} // namespace midi
