#pragma once
// Why band composition refuses a take: a reason of its own, or the failure of the step that
// stopped it, held as that step's error. message() is the text the user reads.

#include <string>
#include <utility>
#include <variant>

#include "arranger/band/validation/rhythm_capture.hpp"
#include "arranger/generate/catalog_reachability/admission.hpp"
#include "arranger/guitar/performance.hpp"
#include "arranger/records/errors.hpp"
#include "sequencer/model/sequence.hpp"

namespace arranger {

struct BandError {
    /// A refusal of band composition's own.
    struct Refused {
        std::string text;
        friend bool operator==(const Refused&, const Refused&) = default;
    };

    std::variant<Refused, StyleError, AccompanimentError, sequencer::SequenceError,
                 SectionRhythmError, BassAdmissionError, GuitarError>
        value;

    [[nodiscard]] static BandError refused(std::string text) { return {Refused{std::move(text)}}; }
    /// The step's error of type E that stopped composition; null for another step or a reason
    /// of composition's own.
    template <class E> [[nodiscard]] const E* get() const { return std::get_if<E>(&value); }

    [[nodiscard]] std::string message() const;
    friend bool operator==(const BandError&, const BandError&) = default;
};

} // namespace arranger
