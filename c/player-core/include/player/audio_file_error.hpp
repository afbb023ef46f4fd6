#pragma once
// The error of the audio file path (the offline WAV export), with the texts the user sees.

#include <cstdint>
#include <string>
#include <variant>

#include "base/error.hpp"

namespace player {

struct AudioFileError {
    /// An operating-system I/O failure; carries the system's own text.
    struct Io {
        std::string text;
        friend bool operator==(const Io&, const Io&) = default;
    };
    struct Decode {
        std::string reason;
        friend bool operator==(const Decode&, const Decode&) = default;
    };
    struct Encode {
        std::string reason;
        friend bool operator==(const Encode&, const Encode&) = default;
    };
    struct UnsupportedChannelLayout {
        std::string reason;
        friend bool operator==(const UnsupportedChannelLayout&,
                               const UnsupportedChannelLayout&) = default;
    };
    struct InvalidInput {
        std::string reason;
        friend bool operator==(const InvalidInput&, const InvalidInput&) = default;
    };
    struct LimitExceeded {
        std::string what;
        std::uint64_t actual = 0;
        std::uint64_t limit = 0;
        friend bool operator==(const LimitExceeded&, const LimitExceeded&) = default;
    };
    struct AllocationFailed {
        std::string what;
        std::uint64_t bytes = 0;
        friend bool operator==(const AllocationFailed&, const AllocationFailed&) = default;
    };
    /// A text of its own, or the lower failure kept whole: the insert plug-in host's or the
    /// instrument's (held, as the file writer below the stream does not name their types).
    struct BackendUnavailable {
        base::Cause<base::HeldError> reason;
        friend bool operator==(const BackendUnavailable&, const BackendUnavailable&) = default;
    };

    std::variant<Io, Decode, Encode, UnsupportedChannelLayout, InvalidInput, LimitExceeded,
                 AllocationFailed, BackendUnavailable>
        value;

    [[nodiscard]] std::string message() const;
    friend bool operator==(const AudioFileError&, const AudioFileError&) = default;
};

} // namespace player
