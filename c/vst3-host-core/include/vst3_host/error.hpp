#pragma once
// Every failure inside the VST3 host is a HostError value; nothing is thrown across the host's
// boundary. Each kind carries the values that describe it and has one fixed English text. The
// kinds keep the order of the host's error list, so the index of the variant is the kind's
// number minus one.

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "base/error.hpp"
#include "base/json_reader.hpp"

namespace vst3_host {

enum class BusDirectionName : std::uint8_t { input, output };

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
};
struct LibraryLoadFailed {
    std::string path;
    base::Cause<std::error_code> reason;
};
struct MissingFactory {
    std::string path;
};
struct UnsupportedClassCount {
    std::int32_t count;
};
struct UnsupportedProgramCount {
    std::int32_t count;
};
struct ClassNotFound {
    std::string uid;
};
struct InvalidUid {
    std::string text;
};
/// A call into a plug-in whose result was refused; `call` is a fixed name.
struct AbiCallFailed {
    std::string_view call;
    std::int32_t status;
};
struct InvalidAudioConfiguration {
    std::string detail;
};
struct UsePlanarEntryPoint {};
struct PreparedForStereo {};
struct BounceNeedsOffline {};
struct BounceLayoutChanged {};
struct BounceExceedsCapacity {};
struct InvalidOutputCapture {};
struct OutputCaptureReserveFailed {};
struct EventOutputBusUnavailable {
    std::uint32_t bus;
};
struct EventOutputsNeedPreparation {};
struct NoCompletedEventOutput {};
struct EventInputBusUnavailable {
    std::uint32_t bus;
};
struct EventInputsNeedPreparation {};
struct EventInputBusRepeated {
    std::uint32_t bus;
};
struct EventInputStorageExceeded {};
struct InvalidInputEvent {
    std::uint32_t bus;
    std::uint64_t offset;
};
struct MidiOutputUnrepresentable {
    std::uint8_t message;
};
struct SourceEventWritesRejected {};
struct RoutingRateMismatch {
    double source;
    double destination;
};
struct RoutingFrameMismatch {
    std::uint64_t expected;
    std::uint64_t found;
};
struct MidiMappingNotPrepared {};
struct MidiMappingChanged {};
struct MidiMappingInvalid {};
struct MidiMappingLimit {
    std::uint64_t limit;
};
struct InvalidControllerEvent {
    std::uint64_t index;
};
struct ControllerBlockLimit {
    std::uint64_t limit;
};
struct AudioLayoutNeedsPreparation {};
struct RestoreNeedsReplacement {};
struct AudioBusUnavailable {
    BusDirectionName direction;
    std::uint32_t bus;
};
struct AudioBusBoundTwice {
    BusDirectionName direction;
    std::uint32_t bus;
};
struct AudioBusChannelMismatch {
    BusDirectionName direction;
    std::uint32_t bus;
    std::uint64_t found;
    std::uint64_t expected;
};
struct AudioBusFrameMismatch {
    BusDirectionName direction;
    std::uint32_t bus;
    std::uint64_t channel;
    std::uint64_t found;
    std::uint64_t expected;
};
struct NoMainPair {};
struct StereoInputMismatch {
    std::uint64_t left;
    std::uint64_t right;
};
struct SidechainChannelMismatch {
    std::uint64_t found;
    std::uint64_t expected;
};
struct SidechainFrameMismatch {
    std::uint64_t channel;
    std::uint64_t found;
    std::uint64_t expected;
};
struct InvalidClockPosition {
    std::uint64_t offset;
};
struct ClockFrameOverflow {
    std::uint64_t frames;
    std::uint64_t offset;
    std::uint64_t maximum;
};
struct SharedProcessorUnavailable {};
struct NoteEventReserveFailed {
    std::uint64_t count;
};
struct EditorUnavailable {
    base::Cause<std::error_code> detail;
};
struct StateEncoding {
    std::string detail;
};
struct StateClassMismatch {
    std::string stored;
    std::string expected;
};
struct StateCapacityExceeded {};
struct ReplacementRetired {};
struct Io {
    std::error_code error;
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
