#pragma once
// The error of the whole device output, with the texts the user sees.

#include <cstdint>
#include <string>
#include <variant>

namespace device {

struct AudioOutputError {
    /// Finding the device or reading its configuration failed.
    struct Device {
        std::string text;
        friend bool operator==(const Device&, const Device&) = default;
    };
    /// Building the stream or handing it over failed.
    struct Stream {
        std::string text;
        friend bool operator==(const Stream&, const Stream&) = default;
    };
    struct StartTimedOut {
        std::uint64_t milliseconds = 0;
        friend bool operator==(const StartTimedOut&, const StartTimedOut&) = default;
    };
    std::variant<Device, Stream, StartTimedOut> kind;

    friend bool operator==(const AudioOutputError&, const AudioOutputError&) = default;
    [[nodiscard]] std::string message() const;
};

[[nodiscard]] inline AudioOutputError device_error(std::string text) {
    return {AudioOutputError::Device{std::move(text)}};
}
[[nodiscard]] inline AudioOutputError stream_error(std::string text) {
    return {AudioOutputError::Stream{std::move(text)}};
}

} // namespace device
