#pragma once
// The records of the rhythm controls: the ordinary source the song's bass and drum
// instructions are applied to, the physical admission they must pass, and the performed result
// with the origin of every performed event.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "arranger/playability/drum_kit/planning.hpp"
#include "arranger/playability/drum_kit/types.hpp"
#include "arranger/playability/fretboard/solving.hpp"
#include "arranger/records/errors.hpp"
#include "arranger/records/notes.hpp"
#include "base/error.hpp"
#include "sequencer/model/song.hpp"
#include "sequencer/song_error.hpp"
#include "sequencer/timing/entry/clock.hpp"
#include "sequencer/timing/instructions.hpp"

namespace arranger {

/// Most captured or controlled events per part.
inline constexpr std::size_t max_controlled_events = 65536;
/// The only capture schema.
inline constexpr std::uint32_t rhythm_capture_schema = 1;

/// Every field of the two songs equal, the title and schema version included.
[[nodiscard]] bool songs_equal(const sequencer::Song& a, const sequencer::Song& b);

/// Every field of the two songs equal but the title, the schema version and the tempo: the
/// same chart on the same clock.
[[nodiscard]] bool song_contents_equal(const sequencer::Song& a, const sequencer::Song& b);

/// The unperformed song and parts the controls are prepared from and kept with.
struct CapturedSource {
    sequencer::Song song;
    std::vector<BassNote> bass;
    std::vector<DrumHit> drums;
    friend bool operator==(const CapturedSource& a, const CapturedSource& b) {
        return songs_equal(a.song, b.song) && a.bass == b.bass && a.drums == b.drums;
    }
};

/// How the performed parts are admitted physically.
struct ControlAdmission {
    /// Absent: the drums are not limb-admitted.
    std::optional<DrumKitModel> drum_kit;
    /// The fastest tempo at which the parts must stay playable.
    float tempo_ceiling = 0.0f;
    /// At most 32 ms; also the bass phrase-release time.
    std::uint16_t preparation_ms = 32;
    /// Absent: the bass is not fingered.
    std::optional<BassHandOptions> hand;
    friend bool operator==(const ControlAdmission&, const ControlAdmission&) = default;
};

/// A working event with the index of the captured event it was made from, and whether an
/// instruction created it (such events must survive the admission).
struct ControlledBassNote {
    BassNote note;
    std::uint64_t origin = 0;
    bool required = false;
    friend bool operator==(const ControlledBassNote&, const ControlledBassNote&) = default;
};
struct ControlledDrumHit {
    DrumHit hit;
    std::uint64_t origin = 0;
    bool required = false;
    friend bool operator==(const ControlledDrumHit&, const ControlledDrumHit&) = default;
};

/// What a later check needs to redo the work.
struct RhythmCapture {
    CapturedSource source;
    ControlAdmission admission;
    std::vector<std::uint64_t> bass_origins;
    std::vector<std::uint64_t> drum_origins;
    std::uint32_t schema = rhythm_capture_schema;
    friend bool operator==(const RhythmCapture&, const RhythmCapture&) = default;
};

struct RhythmControls {
    /// The performed parts; the bass in tick order.
    std::vector<BassNote> bass;
    std::vector<DrumHit> drums;
    /// One per performed event: the index of the captured event it comes from.
    std::vector<std::uint64_t> bass_origins;
    std::vector<std::uint64_t> drum_origins;
    /// Captured events the physical admission left out.
    std::vector<std::uint64_t> omitted_bass_origins;
    std::vector<std::uint64_t> omitted_drum_origins;
    std::optional<BassFingering> bass_fingering;
    std::optional<DrumLimbPlan> drum_limb_plan;
    /// Present when the song had an instruction outside the comping lane.
    std::optional<RhythmCapture> capture;
    friend bool operator==(const RhythmControls&, const RhythmControls&) = default;
};

struct RhythmControlError {
    /// Its own text, or the song's, clock's, instructions' or plan's failure.
    using Cause = base::Cause<sequencer::SongError, sequencer::TimingError,
                              sequencer::PlaybackInstructionError, AccompanimentError>;

    /// The cause, shown as it stands.
    struct Message {
        Cause cause = std::string();
        friend bool operator==(const Message&, const Message&) = default;
    };
    /// A captured source that no longer replays as its plan says.
    struct Source {
        base::Cause<AccompanimentError> cause;
        friend bool operator==(const Source&, const Source&) = default;
    };
    struct Capacity {
        friend bool operator==(const Capacity&, const Capacity&) = default;
    };
    struct At {
        sequencer::InstructionLane lane = sequencer::InstructionLane::Bass;
        base::Tick tick = 0;
        std::string message;
        friend bool operator==(const At&, const At&) = default;
    };
    struct Fingering {
        FretboardError error;
        friend bool operator==(const Fingering&, const Fingering&) = default;
    };
    struct DrumLimbs {
        DrumKitError error;
        friend bool operator==(const DrumLimbs&, const DrumLimbs&) = default;
    };

    std::variant<Message, Source, Capacity, At, Fingering, DrumLimbs> value;

    [[nodiscard]] static RhythmControlError message_of(Cause cause) {
        return {Message{std::move(cause)}};
    }
    [[nodiscard]] std::string message() const;
    friend bool operator==(const RhythmControlError&, const RhythmControlError&) = default;
};

} // namespace arranger
