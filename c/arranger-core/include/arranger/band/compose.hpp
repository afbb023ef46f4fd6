#pragma once
// Band composition: the one entry through which a take's accompaniment is made. The first half
// checks the meter, registers the style in a registry of its own and composes bass and drums on
// the played-control-free songs (the uniform generator, or the section arrangement for slow
// practice and chart meters); the second half applies the song's played controls to bass and
// drums, captures and finishes the guitar and composes the keys. Every step hands a validated
// plan on or stops the whole composition with one BandError: nothing partial is returned and the
// inputs are never changed.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "arranger/band/band_error.hpp"
#include "arranger/band/plan.hpp"
#include "arranger/band/section_arrangement/plan.hpp"
#include "arranger/generate/catalog_reachability/admission.hpp"
#include "arranger/style/manifest.hpp"
#include "sequencer/model/sequence.hpp"
#include "sequencer/model/song.hpp"
#include "sequencer/timing/entry/clock.hpp"

namespace arranger {

/// What band composition hands back: the finished plan, or why it was refused.
struct BandArrangement {
    struct Arranged {
        AccompanimentPlan plan;
        friend bool operator==(const Arranged&, const Arranged&) = default;
    };
    struct Refused {
        BandError error;
        friend bool operator==(const Refused&, const Refused&) = default;
    };
    std::variant<Arranged, Refused> value;

    /// The finished plan; nullptr when refused.
    [[nodiscard]] const AccompanimentPlan* plan() const {
        const auto* arranged = std::get_if<Arranged>(&value);
        return arranged ? &arranged->plan : nullptr;
    }
    /// Why it was refused; nullptr when arranged.
    [[nodiscard]] const BandError* refusal() const {
        const auto* refused = std::get_if<Refused>(&value);
        return refused ? &refused->error : nullptr;
    }
    friend bool operator==(const BandArrangement&, const BandArrangement&) = default;
};

/// The options the generation roads see: no guitar, the keyboard switched off, the guitar and
/// keys locks cleared; everything else unchanged.
[[nodiscard]] GenerationOptions band_generation_options(const GenerationOptions& options);

/// A take's whole accompaniment, composed at `tempo` (BPM) in place of the songs' own tempo, so
/// that a chart can be composed at another tempo than it plays at; the plan carries `tempo`.
/// `performed` is the song expanded through the sequence; the previous plan, when given, is what
/// the track locks keep their parts from.
[[nodiscard]] BandArrangement compose_band(const sequencer::Song& song,
                                           const sequencer::PerformanceSequence& sequence,
                                           const sequencer::Song& performed, float tempo,
                                           StyleManifest manifest, const GenerationOptions& options,
                                           const AccompanimentPlan* previous);

/// The second half: played controls on bass and drums, the guitar, the keys, all composed at
/// `tempo` (BPM); the performance is compiled from `song` as given.
[[nodiscard]] BandArrangement
finish_band_parts(const sequencer::Song& song, const sequencer::PerformanceSequence& sequence,
                  float tempo, const SectionStyle& band, const BandSettings& sections,
                  const AccompanimentPlan* previous, AccompanimentPlan plan);

/// The keys part composed at `tempo` (BPM) and stored in the plan, or its error.
[[nodiscard]] BandArrangement compose_band_keys(const sequencer::Song& song, float tempo,
                                                const sequencer::CompiledPerformance& performed,
                                                const SectionStyle& band,
                                                const BandSettings& sections,
                                                const AccompanimentPlan* previous,
                                                AccompanimentPlan plan);

/// The slow-practice road: every section of the effective sequence composed with the manifest
/// at `tempo`.
[[nodiscard]] std::expected<AccompanimentPlan, AccompanimentError>
plan_band_sections(const sequencer::Song& song, const sequencer::PerformanceSequence& sequence,
                   float tempo, const StyleManifest& manifest, const GenerationOptions& options,
                   const AccompanimentPlan* previous);

/// The previous plan as the roads may reuse it: reopened when it holds no performed rhythm
/// controls, else re-derived from its captured sources.
[[nodiscard]] std::expected<AccompanimentPlan, AccompanimentError>
adopt_previous_plan(const AccompanimentPlan& plan);

/// A working plan from a previous plan without performed controls: keyboard and guitar
/// captures dropped, guitar and keyboard switched off everywhere, the schema version derived
/// from what it still holds.
[[nodiscard]] AccompanimentPlan reopen_ordinary_plan(const AccompanimentPlan& plan);

/// One plan per distinct performed section (first play), on the section's own timeline; a plan
/// without performed parts yields itself.
[[nodiscard]] std::expected<std::vector<AccompanimentPlan>, AccompanimentError>
collect_section_plans(const AccompanimentPlan& plan);

/// A span of the source timeline on the performed timeline: (performed tick, length), clipped at
/// the end of the span it starts in; absent when no span holds its start. The spans are ordered
/// by source position and do not overlap there.
[[nodiscard]] std::optional<std::pair<std::uint64_t, std::uint64_t>>
map_span_through_segments(const std::vector<sequencer::TimelineSpan>& spans, std::uint64_t tick,
                          std::uint64_t length);

} // namespace arranger
