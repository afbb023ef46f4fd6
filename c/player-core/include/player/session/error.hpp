#pragma once
// The performance session's error: why a take could not be prepared or its score not played.
// Each kind keeps what the failing step gave, typed where the step has a type of its own; the
// controller shows every failure alike, so the kinds serve tests, logs and benchmarks. The text
// is made by message() only where it is shown.

#include <string>
#include <variant>

#include "arranger/band/band_error.hpp"
#include "arranger/guitar/performance.hpp"
#include "arranger/records/style_id.hpp"
#include "base/error.hpp"
#include "player/chart/grid.hpp"
#include "player/model/document.hpp"
#include "player/parts/performance.hpp"
#include "player/parts/score.hpp"
#include "player/stream/instrument.hpp"
#include "sequencer/model/sequence.hpp"

namespace player {

struct SessionError {
    /// The take's scene lies beyond the profile's scenes. "Unknown scene".
    struct UnknownScene {
        friend bool operator==(const UnknownScene&, const UnknownScene&) = default;
    };
    /// A failure validated input cannot produce (the built-in styles could not be registered).
    struct Internal {
        base::Internal error;
        friend bool operator==(const Internal&, const Internal&) = default;
    };
    /// The style id is not one, or not registered.
    struct Style {
        arranger::StyleError error;
        friend bool operator==(const Style&, const Style&) = default;
    };
    /// Density or effort outside 0..=1. "Invalid hand position".
    struct InvalidHandPosition {
        friend bool operator==(const InvalidHandPosition&, const InvalidHandPosition&) = default;
    };
    /// A guitar take's style cannot set the guitar's options.
    struct Guitar {
        arranger::GuitarError error;
        friend bool operator==(const Guitar&, const Guitar&) = default;
    };
    /// The chart reader's refusal: what the user must fix in the chart or its tempo.
    struct Chart {
        ChartError error;
        friend bool operator==(const Chart&, const Chart&) = default;
    };
    /// The chart's default performance cannot be compiled.
    struct Sequence {
        sequencer::SequenceError error;
        friend bool operator==(const Sequence&, const Sequence&) = default;
    };
    /// Band composition refused the take; its text says why and what the user can change.
    struct Composition {
        arranger::BandError error;
        friend bool operator==(const Composition&, const Composition&) = default;
    };
    /// The arrangement cannot become the instrument's part (build_performance_parts' error).
    struct Parts {
        PartsError error;
        friend bool operator==(const Parts&, const Parts&) = default;
    };
    /// A new take of a region cannot be added (add_variation's error).
    struct Variation {
        VariationError error;
        friend bool operator==(const Variation&, const Variation&) = default;
    };
    /// Merging a variation region or shaping the score failed.
    struct Score {
        ScoreError error;
        friend bool operator==(const Score&, const Score&) = default;
    };
    /// The take's sound does not fit the stream's instrument. "Incompatible instrument settings".
    struct IncompatibleSound {
        friend bool operator==(const IncompatibleSound&, const IncompatibleSound&) = default;
    };
    /// The instruments cannot be prepared or handed to the audio thread.
    struct Instruments {
        InstrumentError error;
        friend bool operator==(const Instruments&, const Instruments&) = default;
    };

    std::variant<UnknownScene, Internal, Style, InvalidHandPosition, Guitar, Chart, Sequence,
                 Composition, Parts, Variation, Score, IncompatibleSound, Instruments>
        value;

    /// The text shown: each step's own text, unchanged.
    [[nodiscard]] std::string message() const;
    friend bool operator==(const SessionError&, const SessionError&) = default;
};

} // namespace player
