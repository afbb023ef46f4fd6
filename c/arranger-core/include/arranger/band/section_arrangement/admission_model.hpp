#pragma once
// What a common bass realisation of a repeated source section is measured against: grouping
// the performed notes by plucking technique, keeping the written contour, and explaining each
// change between finger and pick playing.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "arranger/playability/fretboard/solving.hpp"
#include "arranger/records/errors.hpp"
#include "arranger/records/notes.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

/// The bass of one canonical source section.
struct SourceBass {
    /// The written notes.
    std::vector<BassNote> notes;
    /// One entry per written note: its current realisation, none when omitted.
    std::vector<std::optional<BassNote>> realized;
    /// A new source the witness search may change; a legacy or locked one is preserved.
    bool editable = false;
    bool sampled_performance = false;
    BassInstrumentFamily family = BassInstrumentFamily::Finger;

    friend bool operator==(const SourceBass&, const SourceBass&) = default;
};

/// Sources by key, in byte-wise key order.
using SourceBassMap = std::map<std::string, SourceBass>;

/// One realised source note on the performed timeline.
struct OccurrenceNote {
    std::string source_key;
    std::uint64_t source_index = 0;
    BassNote note;

    friend bool operator==(const OccurrenceNote&, const OccurrenceNote&) = default;
};

struct TechniqueGroup {
    /// Increasing indices into the occurrence notes.
    std::vector<std::size_t> members;
    /// Acoustic, Finger or Pick.
    BassInstrumentFamily technique = BassInstrumentFamily::Finger;

    friend bool operator==(const TechniqueGroup&, const TechniqueGroup&) = default;
};

struct TechniqueChange {
    /// The last note of the previous electric run.
    std::size_t from = 0;
    /// The first note of the next run.
    std::size_t to = 0;

    friend bool operator==(const TechniqueChange&, const TechniqueChange&) = default;
};

struct TechniqueGrouping {
    std::vector<TechniqueGroup> groups;
    std::vector<TechniqueChange> changes;
};

/// The acoustic group and the electric runs of the notes (ordered by performed tick), with
/// every change between finger and pick. A note whose source is missing is an internal error.
[[nodiscard]] std::expected<TechniqueGrouping, AccompanimentError>
group_notes_by_technique(const std::vector<OccurrenceNote>& notes, const SourceBassMap& sources);

/// Whether the realisation keeps the written contour within every run: approaches resolve
/// within two semitones, written octave leaps keep their signed interval, passing motion within
/// a fifth stays within a fifth.
[[nodiscard]] std::expected<bool, AccompanimentError>
admit_source_contour(const SourceBassMap& sources, const std::vector<OccurrenceNote>& notes,
                     const std::vector<TechniqueGroup>& runs);

/// One line per technique change, judged against the fixed base timing policy.
[[nodiscard]] std::expected<std::vector<std::string>, AccompanimentError>
explain_bass_transition(const std::vector<TechniqueChange>& changes,
                        const std::vector<OccurrenceNote>& notes,
                        const std::map<std::size_t, FretCandidate>& positions,
                        const sequencer::Song& song, float tempo);

/// ceil(ms x tempo x ticks per quarter / 60000), saturated to 0..=2^64-1.
[[nodiscard]] std::uint64_t ms_to_ticks(double ms, const sequencer::Song& song, float tempo);

/// How far a repaired gate may fall short of its written length: floor(tempo x 32 x ticks per
/// quarter / 60000), saturated. Rounded down, unlike ms_to_ticks, so the allowance never grows.
[[nodiscard]] std::uint64_t gate_slack_ticks(const sequencer::Song& song, float tempo);

} // namespace arranger
