/*
 * Cuts one section out of a song into a song of its own that begins at tick 0, and checks the
 * style settings and note totals that go with sections. Both source builders run the same path:
 * validate the whole song, find the section by id, cut it, and validate the result.
 * resolve_section_source also carries the meter and playback instructions of the section's span
 * into the cut. The performed ids share one numbering of repetitions, so a section's id and its
 * chords' ids agree on the pass. Failures come back as AccompanimentError values.
 */
#include "arranger/band/section_sources.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "arranger/style/registry.hpp"
#include "base/ticks.hpp"
#include "sequencer/timing/entry/clock.hpp"
#include "sequencer/timing/instructions.hpp"

namespace arranger {

namespace {

// Repetitions are written as 16-bit numbers; a step repeats at most 32 times.
std::uint16_t repetition_number(std::uint64_t repetition) {
    // Repetition 0 is written as 1. The sum is made in 64 bits and then narrowed, so 65535 would
    // come out as 0; the small repeat limit keeps real values far from that.
    return static_cast<std::uint16_t>(repetition + 1);
}

std::expected<void, AccompanimentError> validate(const sequencer::Song& song) {
    if (auto valid = sequencer::validate_song(song); !valid)
        return std::unexpected(AccompanimentError::from_song_error(valid.error()));
    return {};
}

// The song holding only `section`, moved to tick 0, with the chords that overlap it clipped.
sequencer::Song cut_to_section(const sequencer::Song& song, const sequencer::Section& section) {
    const sequencer::Tick a = section.start_tick;
    const sequencer::Tick b = section.end_tick;
    // Starting from a full copy keeps every field that is not replaced below. Meter points and
    // playback instructions are still on the whole song's ticks at this stage;
    // resolve_section_source replaces both.
    sequencer::Song cut = copy_song_for_generation(song);
    cut.length_ticks = b - a;
    cut.sections.assign(1, section);
    cut.sections.front().start_tick = 0;
    cut.sections.front().end_tick = b - a;
    cut.chords.clear();
    for (const auto& chord : song.chords) {
        const sequencer::Tick s = chord.start_tick;
        // The end is held at the largest tick when start plus length would overflow. A wrapped sum
        // would look like an end before the section, and the chord would be dropped.
        const sequencer::Tick end =
            s > std::numeric_limits<sequencer::Tick>::max() - chord.length_ticks
                ? std::numeric_limits<sequencer::Tick>::max()
                : s + chord.length_ticks;
        const sequencer::Tick from = std::max(s, a);
        const sequencer::Tick to = std::min(end, b);
        // Spans are half-open, so a chord that ends exactly where the section starts is left out.
        // For a section 960 to 1920, a chord at 480 of length 960 is cut to 960..1440 and stored
        // at tick 0 with length 480.
        if (from >= to)
            continue;
        auto clipped = chord;
        clipped.start_tick = from - a;
        clipped.length_ticks = to - from;
        cut.chords.push_back(std::move(clipped));
    }
    return cut;
}

} // namespace

AccompanimentError section_arrangement_error(AccompanimentError::Cause cause) {
    return AccompanimentError::invalid_options(std::move(cause));
}

std::expected<void, AccompanimentError> check_section_note_totals(std::uint64_t bass_count,
                                                                  std::uint64_t drum_count) {
    // The limits are inclusive: a total equal to its maximum still passes.
    if (bass_count > max_section_bass_notes || drum_count > max_section_drum_hits)
        return std::unexpected(section_arrangement_error(
            "section arrangement exceeds the supported total note count"));
    return {};
}

// Adds one section's counts to the running totals and returns the new pair. A sum that overflows
// gives the same error as one above the limit, and the caller's totals are left as they were on
// failure.
std::expected<std::pair<std::uint64_t, std::uint64_t>, AccompanimentError>
add_section_note_counts(std::uint64_t running_bass, std::uint64_t running_drums,
                        std::uint64_t section_bass, std::uint64_t section_drums) {
    const auto bass = base::checked_add(running_bass, section_bass);
    const auto drums = base::checked_add(running_drums, section_drums);
    if (!bass || !drums)
        return std::unexpected(section_arrangement_error(
            "section arrangement exceeds the supported total note count"));
    if (auto checked = check_section_note_totals(*bass, *drums); !checked)
        return std::unexpected(checked.error());
    return std::pair{*bass, *drums};
}

sequencer::Song copy_song_for_generation(const sequencer::Song& song) {
    // A song is a plain value: its copy shares nothing with the caller's.
    return song;
}

// For step "a", repetition 0 gives "performance-section:a:1".
std::string performance_section_id(std::string_view step_id, std::uint64_t repetition) {
    return "performance-section:" + std::string(step_id) + ":" +
           std::to_string(repetition_number(repetition));
}

// Puts step and pass in front of the chord's own id, so a chord played in two passes of a step
// gets two different ids. A missing chord id stays missing.
std::optional<std::string> performed_chord_id(const sequencer::PerformedPart& section,
                                              const std::optional<std::string>& chord_id) {
    if (!chord_id)
        return std::nullopt;
    return "performance-chord:" + section.step_id + ":" +
           std::to_string(repetition_number(section.occurrence)) + ":" + *chord_id;
}

// Returns a copy of the first section with this id, so the result does not depend on the song
// staying alive.
std::expected<sequencer::Section, AccompanimentError>
find_source_section(const sequencer::Song& song, std::string_view id) {
    const auto found = std::ranges::find(song.sections, id, &sequencer::Section::id);
    if (found == song.sections.end())
        return std::unexpected(
            AccompanimentError::invalid_song("section band settings refer to a missing source"));
    return *found;
}

std::expected<sequencer::Song, AccompanimentError>
source_song_for_section(const sequencer::Song& song, std::string_view id) {
    if (auto valid = validate(song); !valid)
        return std::unexpected(valid.error());
    auto section = find_source_section(song, id);
    if (!section)
        return std::unexpected(section.error());
    auto source = cut_to_section(song, *section);
    // A valid song does not guarantee a valid cut, so the result is checked as a song in its own
    // right.
    if (auto valid = validate(source); !valid)
        return std::unexpected(valid.error());
    return source;
}

std::expected<sequencer::Song, AccompanimentError>
resolve_section_source(const sequencer::Song& song, std::string_view id) {
    if (auto valid = validate(song); !valid)
        return std::unexpected(valid.error());
    auto section = find_source_section(song, id);
    if (!section)
        return std::unexpected(section.error());
    auto source = cut_to_section(song, *section);
    // The clock is built from the whole song, because the section's start and end are ticks on
    // that song's grid; the cut has already been moved to 0.
    auto clock = sequencer::song_clock(song);
    if (!clock)
        return std::unexpected(AccompanimentError::from_song_error(clock.error()));
    auto span = sequencer::clock_for_span(*clock, section->start_tick, section->end_tick);
    if (!span)
        return std::unexpected(AccompanimentError::invalid_song(std::move(span.error())));
    source.meter_points = sequencer::clock_meter_points(*span);
    // Remapping reads the original instructions and the full song length, not the cut, since the
    // span is again given in whole-song ticks.
    auto instructions = sequencer::remap_playback_instructions(
        song.playback_instructions, song.length_ticks, section->start_tick, section->end_tick);
    if (!instructions)
        return std::unexpected(AccompanimentError::invalid_song(std::move(instructions.error())));
    source.playback_instructions = std::move(*instructions);
    // Only the newest song schema admits meter points and playback instructions.
    if (!source.meter_points.empty() || !source.playback_instructions.empty())
        source.schema_version = sequencer::max_song_schema;
    // The cut is validated only here, once its meter points, instructions and schema version have
    // all been brought into line with each other.
    if (auto valid = validate(source); !valid)
        return std::unexpected(valid.error());
    return source;
}

// Raises a tempo to the minimum: 40 with a minimum of 60 gives 60, while 90 stays 90. NaN needs
// its own test because std::max would return it as its first argument.
float practice_planning_tempo(float source_tempo, float minimum_bpm) {
    return std::isnan(source_tempo) ? minimum_bpm : std::max(source_tempo, minimum_bpm);
}

// A manifest captured in the settings wins over the built-in registry, so a section keeps the
// style it was captured with. The style id has to parse in both cases.
std::expected<StyleManifest, AccompanimentError>
resolve_section_style_manifest(const SectionStyle& settings) {
    auto id = parse_style_id(settings.style_id);
    if (!id)
        return std::unexpected(AccompanimentError::style(id.error()));
    StyleManifest manifest;
    if (settings.manifest) {
        manifest = *settings.manifest;
    } else {
        auto registry = builtin_style_registry();
        if (!registry)
            return std::unexpected(
                AccompanimentError::invalid_options(std::move(registry.error())));
        auto found = lookup_style(**registry, *id);
        if (!found)
            return std::unexpected(AccompanimentError::style(found.error()));
        manifest = **found;
    }
    if (auto valid = validate_style_manifest(manifest); !valid)
        return std::unexpected(AccompanimentError::style(valid.error()));
    // This matters for a captured manifest, which could belong to another style than the id beside
    // it.
    if (manifest.id.value != settings.style_id)
        return std::unexpected(
            section_arrangement_error("section style identity must match its captured manifest"));
    return manifest;
}

std::expected<void, AccompanimentError>
validate_section_band_settings(const SectionStyle& settings) {
    if (auto options = validate_generation_options(settings.options); !options)
        return std::unexpected(options.error());
    // The manifest is resolved only to learn whether it can be; the copy is dropped.
    if (auto manifest = resolve_section_style_manifest(settings); !manifest)
        return std::unexpected(manifest.error());
    return {};
}

} // namespace arranger
