/*
 * Turns the variant inside an AudioOutputError into one readable line by visiting it, with one
 * overload per alternative. A StartTimedOut of 500 reads "audio stream start timed out after 500
 * ms".
 */
#include "device/error.hpp"

#include <fmt/format.h>

namespace device {

std::string AudioOutputError::message() const {
    struct Visitor {
        std::string operator()(const Device& e) const {
            return fmt::format("audio device error: {}", e.text);
        }
        std::string operator()(const Stream& e) const {
            return fmt::format("audio stream error: {}", e.text);
        }
        std::string operator()(const StartTimedOut& e) const {
            return fmt::format("audio stream start timed out after {} ms", e.milliseconds);
        }
    };
    return std::visit(Visitor{}, kind);
}

} // namespace device
