/*
 * Builds notes, source basses and performed parts from the few values a test cares about, leaving
 * the fields not set here at their defaults. The pieces fit together: notes from line_note go into
 * written_source.
 */
#pragma once
// Small source basses and performances for the witness machinery's tests.

#include <string>
#include <vector>

#include "arranger/band/section_arrangement/admission_model.hpp"
#include "sequencer/model/sequence.hpp"

namespace arranger::testing {

inline BassNote line_note(base::Tick tick, std::optional<std::uint8_t> pitch,
                          BassStepKind role = BassStepKind::Root, base::Tick duration = 480) {
    BassNote note;
    note.tick = tick;
    note.duration = duration;
    note.pitch = pitch;
    note.velocity = 90;
    note.step_kind = role;
    return note;
}

/// A source realised exactly as written.
inline SourceBass written_source(std::vector<BassNote> notes, bool editable = true,
                                 BassInstrumentFamily family = BassInstrumentFamily::Finger) {
    SourceBass source;
    // The copy has to come before the move on the next line; the other way round, realized would
    // be filled from a vector already emptied.
    source.realized.assign(notes.begin(), notes.end());
    source.notes = std::move(notes);
    source.editable = editable;
    source.family = family;
    return source;
}

inline sequencer::PerformedPart performed(std::string step, std::string section, base::Tick start,
                                          base::Tick length, std::uint64_t occurrence = 0) {
    sequencer::PerformedPart part;
    part.step_id = std::move(step);
    part.section_id = std::move(section);
    // The source span starts at 0 and is as long as the performed one: start 3840 and length 960
    // play source ticks 0..960 at 3840..4800.
    part.source_start = 0;
    part.source_end = length;
    part.performance_start = start;
    part.performance_end = start + length;
    part.occurrence = occurrence;
    return part;
}

} // namespace arranger::testing
