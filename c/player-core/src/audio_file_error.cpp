/*
 * Turns an audio file error into one line of text by visiting `value` and formatting the fields of
 * whichever alternative it holds.
 */
#include "player/audio_file_error.hpp"

#include <fmt/format.h>

namespace player {

std::string AudioFileError::message() const {
    // There is one overload for each kind of error and no catch-all, so a new alternative needs
    // its own overload before the visit below compiles.
    struct Visitor {
        std::string operator()(const Io& e) const { return fmt::format("io error: {}", e.text); }
        std::string operator()(const Decode& e) const {
            return fmt::format("decode failed: {}", e.reason);
        }
        std::string operator()(const Encode& e) const {
            return fmt::format("encode failed: {}", e.reason);
        }
        std::string operator()(const UnsupportedChannelLayout& e) const {
            return fmt::format("unsupported channel layout: {}", e.reason);
        }
        std::string operator()(const InvalidInput& e) const {
            return fmt::format("invalid input: {}", e.reason);
        }
        // With `what` "frames", `actual` 12 and `limit` 10 this reads "audio frames exceeds its
        // limit (12 > 10)".
        std::string operator()(const LimitExceeded& e) const {
            return fmt::format("audio {} exceeds its limit ({} > {})", e.what, e.actual, e.limit);
        }
        std::string operator()(const AllocationFailed& e) const {
            return fmt::format("audio allocation failed for {} ({} bytes requested)", e.what,
                               e.bytes);
        }
        // The reason is itself an error object, so its own message() supplies the text after the
        // prefix.
        std::string operator()(const BackendUnavailable& e) const {
            return fmt::format("backend unavailable: {}", e.reason.message());
        }
    };
    return std::visit(Visitor{}, value);
}

} // namespace player
