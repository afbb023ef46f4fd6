#pragma once
// Every failure inside the VST3 host is a HostError value; nothing is thrown across the host's
// boundary. Each kind carries the values that describe it and has one fixed English text, its
// message(), written beside it. The kinds keep the order of the host's error list, so the index
// of the variant is the kind's number minus one.

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include <fmt/format.h>

#include "base/error.hpp"
#include "base/float_text.hpp"
#include "base/json_reader.hpp"

namespace vst3_host {

enum class BusDirectionName : std::uint8_t { input, output };

/// The direction as the bus texts name it: "Input" or "Output".
[[nodiscard]] inline std::string_view bus_direction_text(BusDirectionName d) {
    return d == BusDirectionName::input ? "Input" : "Output";
}

namespace automation_error {
struct LaneLimit {
    std::uint64_t lanes;
    std::uint64_t limit;
};
struct LaneReserveFailed {
    std::uint16_t lanes;
};
struct LaneOrder {
    std::uint32_t parameter;
};
struct MissingInitialPoint {
    std::uint32_t parameter;
};
struct PointRangeOutsideBuffer {
    std::uint32_t parameter;
};
struct PointOutsideBlock {
    std::uint32_t parameter;
    std::uint64_t sample;
    std::uint64_t frames;
};
struct RepeatedSample {
    std::uint32_t parameter;
    std::uint64_t sample;
};
struct NonFiniteValue {
    std::uint32_t parameter;
    std::uint64_t sample;
};
struct QueueUnavailable {};
} // namespace automation_error

/// The checks of automation lanes; one kind of HostError.
struct AutomationError {
    using Kind = std::variant<automation_error::LaneLimit, automation_error::LaneReserveFailed,
                              automation_error::LaneOrder, automation_error::MissingInitialPoint,
                              automation_error::PointRangeOutsideBuffer,
                              automation_error::PointOutsideBlock, automation_error::RepeatedSample,
                              automation_error::NonFiniteValue, automation_error::QueueUnavailable>;
    Kind kind;
    [[nodiscard]] std::string message() const;
};

namespace host_error {
struct BundleNotFound {
    std::string path;
    [[nodiscard]] std::string message() const {
        return fmt::format("VST3 bundle not found at {}", path);
    }
};
struct LibraryLoadFailed {
    std::string path;
    base::Cause<std::error_code> reason;
    [[nodiscard]] std::string message() const {
        return fmt::format("failed to load VST3 library {}: {}", path, reason.message());
    }
};
struct MissingFactory {
    std::string path;
    [[nodiscard]] std::string message() const {
        return fmt::format("VST3 module does not export GetPluginFactory: {}", path);
    }
};
struct UnsupportedClassCount {
    std::int32_t count;
    [[nodiscard]] std::string message() const {
        return fmt::format("VST3 factory reported an unsupported class count of {}", count);
    }
};
struct UnsupportedProgramCount {
    std::int32_t count;
    [[nodiscard]] std::string message() const {
        return fmt::format("VST3 controller reported an unsupported program count of {}", count);
    }
};
struct ClassNotFound {
    std::string uid;
    [[nodiscard]] std::string message() const {
        return fmt::format("VST3 class {} was not found in module", uid);
    }
};
struct InvalidUid {
    std::string text;
    [[nodiscard]] std::string message() const {
        return fmt::format("invalid VST3 UID string: {}", text);
    }
};
/// A call into a plug-in whose result was refused; `call` is a fixed name.
struct AbiCallFailed {
    std::string_view call;
    std::int32_t status;
    [[nodiscard]] std::string message() const {
        return fmt::format("VST3 ABI call `{}` failed with status {}", call, status);
    }
};
struct InvalidAudioConfiguration {
    std::string detail;
    [[nodiscard]] std::string message() const {
        return fmt::format("invalid audio configuration: {}", detail);
    }
};
struct UsePlanarEntryPoint {
    [[nodiscard]] std::string message() const {
        return "use the planar audio bus entry point for this VST3 instance";
    }
};
struct PreparedForStereo {
    [[nodiscard]] std::string message() const {
        return "the VST3 instance was prepared for stereo audio";
    }
};
struct BounceNeedsOffline {
    [[nodiscard]] std::string message() const {
        return "prepare the VST3 processor in offline mode before bouncing audio";
    }
};
struct BounceLayoutChanged {
    [[nodiscard]] std::string message() const {
        return "the VST3 processor changed its latency or audio layout during the bounce";
    }
};
struct BounceExceedsCapacity {
    [[nodiscard]] std::string message() const {
        return "the requested VST3 bounce exceeds the audio buffer capacity";
    }
};
struct InvalidOutputCapture {
    [[nodiscard]] std::string message() const {
        return "invalid VST3 output capture configuration";
    }
};
struct OutputCaptureReserveFailed {
    [[nodiscard]] std::string message() const {
        return "could not reserve VST3 output capture storage";
    }
};
struct EventOutputBusUnavailable {
    std::uint32_t bus;
    [[nodiscard]] std::string message() const {
        return fmt::format("VST3 event output bus {} is unavailable", bus);
    }
};
struct EventOutputsNeedPreparation {
    [[nodiscard]] std::string message() const {
        return "the VST3 event outputs need preparation after an I/O change";
    }
};
struct NoCompletedEventOutput {
    [[nodiscard]] std::string message() const {
        return "there is no completed VST3 event output block";
    }
};
struct EventInputBusUnavailable {
    std::uint32_t bus;
    [[nodiscard]] std::string message() const {
        return fmt::format("VST3 event input bus {} is unavailable", bus);
    }
};
struct EventInputsNeedPreparation {
    [[nodiscard]] std::string message() const { return "the VST3 event inputs need preparation"; }
};
struct EventInputBusRepeated {
    std::uint32_t bus;
    [[nodiscard]] std::string message() const {
        return fmt::format("VST3 event input bus {} is selected more than once", bus);
    }
};
struct EventInputStorageExceeded {
    [[nodiscard]] std::string message() const {
        return "VST3 event input exceeds its prepared storage";
    }
};
struct InvalidInputEvent {
    std::uint32_t bus;
    std::uint64_t offset;
    [[nodiscard]] std::string message() const {
        return fmt::format("invalid VST3 event for input bus {} at block offset {}", bus, offset);
    }
};
struct MidiOutputUnrepresentable {
    std::uint8_t midi_message;
    [[nodiscard]] std::string message() const {
        return fmt::format("VST3 MIDI output message {} has no processor input representation",
                           midi_message);
    }
};
struct SourceEventWritesRejected {
    [[nodiscard]] std::string message() const {
        return "the VST3 source processor rejected one or more event writes";
    }
};
struct RoutingRateMismatch {
    double source;
    double destination;
    [[nodiscard]] std::string message() const {
        return fmt::format("VST3 event routing needs matching rates, but the source is {} Hz and "
                           "the destination is {} Hz",
                           base::display_float(source), base::display_float(destination));
    }
};
struct RoutingFrameMismatch {
    std::uint64_t expected;
    std::uint64_t found;
    [[nodiscard]] std::string message() const {
        return fmt::format(
            "VST3 event routing expected {} frames for the destination block, found {}", expected,
            found);
    }
};
struct MidiMappingNotPrepared {
    [[nodiscard]] std::string message() const {
        return "prepare the VST3 MIDI controller mapping before delivering controllers";
    }
};
struct MidiMappingChanged {
    [[nodiscard]] std::string message() const {
        return "the VST3 MIDI controller mapping changed and needs preparation";
    }
};
struct MidiMappingInvalid {
    [[nodiscard]] std::string message() const {
        return "the VST3 MIDI controller mapping configuration or assignment is invalid";
    }
};
struct MidiMappingLimit {
    std::uint64_t limit;
    [[nodiscard]] std::string message() const {
        return fmt::format("VST3 MIDI controller mappings exceed the configured limit of {}",
                           limit);
    }
};
struct InvalidControllerEvent {
    std::uint64_t index;
    [[nodiscard]] std::string message() const {
        return fmt::format("VST3 controller event {} has an invalid address, value or block offset",
                           index);
    }
};
struct ControllerBlockLimit {
    std::uint64_t limit;
    [[nodiscard]] std::string message() const {
        return fmt::format("the VST3 MIDI controller block exceeds its limit of {} mapped changes",
                           limit);
    }
};
struct AudioLayoutNeedsPreparation {
    [[nodiscard]] std::string message() const {
        return "the VST3 audio layout needs preparation after an I/O change";
    }
};
struct RestoreNeedsReplacement {
    [[nodiscard]] std::string message() const {
        return "restore state for this VST3 layout through a replacement instance";
    }
};
struct AudioBusUnavailable {
    BusDirectionName direction;
    std::uint32_t bus;
    [[nodiscard]] std::string message() const {
        return fmt::format("VST3 {} bus {} is unavailable for audio", bus_direction_text(direction),
                           bus);
    }
};
struct AudioBusBoundTwice {
    BusDirectionName direction;
    std::uint32_t bus;
    [[nodiscard]] std::string message() const {
        return fmt::format("VST3 {} bus {} is bound more than once", bus_direction_text(direction),
                           bus);
    }
};
struct AudioBusChannelMismatch {
    BusDirectionName direction;
    std::uint32_t bus;
    std::uint64_t found;
    std::uint64_t expected;
    [[nodiscard]] std::string message() const {
        return fmt::format("VST3 {} bus {} has {} channels, expected {}",
                           bus_direction_text(direction), bus, found, expected);
    }
};
struct AudioBusFrameMismatch {
    BusDirectionName direction;
    std::uint32_t bus;
    std::uint64_t channel;
    std::uint64_t found;
    std::uint64_t expected;
    [[nodiscard]] std::string message() const {
        return fmt::format("VST3 {} bus {}, channel {} has {} frames, expected {}",
                           bus_direction_text(direction), bus, channel, found, expected);
    }
};
struct NoMainPair {
    [[nodiscard]] std::string message() const {
        return "the plugin has no mono or stereo main input and output pair";
    }
};
struct StereoInputMismatch {
    std::uint64_t left;
    std::uint64_t right;
    [[nodiscard]] std::string message() const {
        return fmt::format("stereo insert input has {} left frames and {} right frames", left,
                           right);
    }
};
struct SidechainChannelMismatch {
    std::uint64_t found;
    std::uint64_t expected;
    [[nodiscard]] std::string message() const {
        return fmt::format("sidechain has {} channels, expected {}", found, expected);
    }
};
struct SidechainFrameMismatch {
    std::uint64_t channel;
    std::uint64_t found;
    std::uint64_t expected;
    [[nodiscard]] std::string message() const {
        return fmt::format("sidechain channel {} has {} frames, expected {}", channel, found,
                           expected);
    }
};
struct InvalidClockPosition {
    std::uint64_t offset;
    [[nodiscard]] std::string message() const {
        return fmt::format("invalid VST3 process clock position at block offset {}", offset);
    }
};
struct ClockFrameOverflow {
    std::uint64_t frames;
    std::uint64_t offset;
    std::uint64_t maximum;
    [[nodiscard]] std::string message() const {
        return fmt::format("VST3 process clock supplied {} frames at offset {}, maximum {}", frames,
                           offset, maximum);
    }
};
struct SharedProcessorUnavailable {
    [[nodiscard]] std::string message() const { return "the shared VST3 processor is unavailable"; }
};
struct NoteEventReserveFailed {
    std::uint64_t count;
    [[nodiscard]] std::string message() const {
        return fmt::format("could not reserve {} VST3 note events", count);
    }
};
struct EditorUnavailable {
    base::Cause<std::error_code> detail;
    [[nodiscard]] std::string message() const {
        return fmt::format("plugin editor unavailable: {}", detail.message());
    }
};
struct StateEncoding {
    std::string detail;
    [[nodiscard]] std::string message() const {
        return fmt::format("state encoding error: {}", detail);
    }
};
struct StateClassMismatch {
    std::string stored;
    std::string expected;
    [[nodiscard]] std::string message() const {
        return fmt::format("VST3 state belongs to class {}, expected {}", stored, expected);
    }
};
struct StateCapacityExceeded {
    [[nodiscard]] std::string message() const {
        return "VST3 state exceeds the state stream capacity";
    }
};
struct ReplacementRetired {
    [[nodiscard]] std::string message() const {
        return "the VST3 replacement source has been retired";
    }
};
struct Io {
    std::error_code error;
    [[nodiscard]] std::string message() const {
        return fmt::format("I/O error: {}", error.message());
    }
};
} // namespace host_error

struct HostError {
    using Kind = std::variant<
        host_error::BundleNotFound, host_error::LibraryLoadFailed, host_error::MissingFactory,
        host_error::UnsupportedClassCount, host_error::UnsupportedProgramCount,
        host_error::ClassNotFound, host_error::InvalidUid, host_error::AbiCallFailed,
        host_error::InvalidAudioConfiguration, host_error::UsePlanarEntryPoint,
        host_error::PreparedForStereo, host_error::BounceNeedsOffline,
        host_error::BounceLayoutChanged, host_error::BounceExceedsCapacity,
        host_error::InvalidOutputCapture, host_error::OutputCaptureReserveFailed,
        host_error::EventOutputBusUnavailable, host_error::EventOutputsNeedPreparation,
        host_error::NoCompletedEventOutput, host_error::EventInputBusUnavailable,
        host_error::EventInputsNeedPreparation, host_error::EventInputBusRepeated,
        host_error::EventInputStorageExceeded, host_error::InvalidInputEvent,
        host_error::MidiOutputUnrepresentable, host_error::SourceEventWritesRejected,
        host_error::RoutingRateMismatch, host_error::RoutingFrameMismatch,
        host_error::MidiMappingNotPrepared, host_error::MidiMappingChanged,
        host_error::MidiMappingInvalid, host_error::MidiMappingLimit,
        host_error::InvalidControllerEvent, host_error::ControllerBlockLimit,
        host_error::AudioLayoutNeedsPreparation, host_error::RestoreNeedsReplacement,
        host_error::AudioBusUnavailable, host_error::AudioBusBoundTwice,
        host_error::AudioBusChannelMismatch, host_error::AudioBusFrameMismatch,
        host_error::NoMainPair, host_error::StereoInputMismatch,
        host_error::SidechainChannelMismatch, host_error::SidechainFrameMismatch,
        host_error::InvalidClockPosition, host_error::ClockFrameOverflow, AutomationError,
        host_error::SharedProcessorUnavailable, host_error::NoteEventReserveFailed,
        host_error::EditorUnavailable, host_error::StateEncoding, host_error::StateClassMismatch,
        host_error::StateCapacityExceeded, host_error::ReplacementRetired, host_error::Io>;
    Kind kind;

    /// The display text; also what the probe child sends in its failure reply.
    [[nodiscard]] std::string message() const;
};

/// Shorthand for the most common kind: a refused result of a named call into a plug-in.
[[nodiscard]] inline HostError abi_call_failed(std::string_view call, std::int32_t status) {
    return HostError{host_error::AbiCallFailed{call, status}};
}

namespace scan_error {
struct LaunchFailed {
    std::string executable;
    base::Cause<std::error_code> error;
};
struct Io {
    base::Cause<std::error_code> error;
};
/// How a probe child ended when it did not succeed.
struct BadExit {
    bool signaled; // killed by a signal rather than exiting
    int value;     // the exit status or the signal number
};
struct TimedOut {
    std::int64_t nanoseconds;
};
struct Cancelled {};
struct ReplyTooLarge {
    std::uint64_t limit;
};
/// A reply that does not read: the reader's own text, the JSON reader's, or a class's UID that
/// does not parse.
struct InvalidReply {
    base::Cause<HostError, base::JsonError> detail;
};
struct InspectionFailed {
    std::string message;
};
} // namespace scan_error

/// The failure of a scan or of one probe.
struct ScanError {
    using Kind =
        std::variant<HostError, scan_error::LaunchFailed, scan_error::Io, scan_error::BadExit,
                     scan_error::TimedOut, scan_error::Cancelled, scan_error::ReplyTooLarge,
                     scan_error::InvalidReply, scan_error::InspectionFailed>;
    Kind kind;
    [[nodiscard]] std::string message() const;
};

/// A duration as the scan errors print it: the largest unit that keeps the value at least 1
/// ("8s", "1.5s", "250ms", "40µs", "7ns").
[[nodiscard]] std::string duration_text(std::int64_t nanoseconds);

} // namespace vst3_host
