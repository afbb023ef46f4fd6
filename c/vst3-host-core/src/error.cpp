/*
 * Turns the host's typed errors into readable text. Each error type keeps its alternatives in the
 * variant kind, and message() visits it to pick the wording and fill in the recorded values.
 * Errors can nest: a scan error passes on the text of a host error, either alone or behind a
 * prefix.
 */
#include "vst3_host/error.hpp"

#include <fmt/format.h>

#include "base/overloaded.hpp"

namespace vst3_host {

// There is no catch-all branch, so a new alternative without its own wording fails to compile.
std::string AutomationError::message() const {
    namespace a = automation_error;
    return std::visit(
        base::Overloaded{
            [](const a::LaneLimit& e) {
                return fmt::format("{} parameter lanes exceed the prepared limit of {}", e.lanes,
                                   e.limit);
            },
            [](const a::LaneReserveFailed& e) {
                return fmt::format("could not reserve {} VST3 automation lanes", e.lanes);
            },
            [](const a::LaneOrder& e) {
                return fmt::format("automation parameter {} must follow the preceding parameter ID",
                                   e.parameter);
            },
            [](const a::MissingInitialPoint& e) {
                return fmt::format("automation parameter {} needs an initial point at sample zero",
                                   e.parameter);
            },
            [](const a::PointRangeOutsideBuffer& e) {
                return fmt::format(
                    "automation parameter {} has a point range outside the supplied buffer",
                    e.parameter);
            },
            [](const a::PointOutsideBlock& e) {
                return fmt::format(
                    "automation parameter {} has a point at sample {} outside its {}-frame block",
                    e.parameter, e.sample, e.frames);
            },
            [](const a::RepeatedSample& e) {
                return fmt::format("automation parameter {} repeats or reverses sample {}",
                                   e.parameter, e.sample);
            },
            [](const a::NonFiniteValue& e) {
                return fmt::format(
                    "automation parameter {} needs a finite normalized value at sample {}",
                    e.parameter, e.sample);
            },
            [](const a::QueueUnavailable&) {
                // All branches must return the same type, so the fixed text is wrapped in a
                // std::string like the results of fmt::format.
                return std::string("the prepared VST3 parameter queue is unavailable");
            },
        },
        kind);
}

// Each alternative brings its own message(), and a new one must offer it with the same return
// type.
std::string HostError::message() const {
    return std::visit([](const auto& alternative) { return alternative.message(); }, kind);
}

// Writes the value exactly in the largest unit that fits: 1500000000 gives 1.5s, 2000000 gives 2ms
// and 999 gives 999ns. Negative input counts as zero and gives 0ns.
std::string duration_text(std::int64_t nanoseconds) {
    const std::uint64_t ns = nanoseconds < 0 ? 0 : static_cast<std::uint64_t>(nanoseconds);
    struct Unit {
        std::uint64_t size;
        const char* name;
    };
    // Ordered from large to small because the first unit that fits is taken. The sizes must stay
    // powers of ten, since the padding below counts their zeros.
    static constexpr Unit units[] = {{1'000'000'000, "s"}, {1'000'000, "ms"}, {1'000, "µs"}};
    for (const auto& u : units) {
        if (ns < u.size)
            continue;
        std::string text = std::to_string(ns / u.size);
        if (const std::uint64_t rest = ns % u.size; rest != 0) {
            std::string fraction = std::to_string(rest);
            // Restores the leading zeros of the fraction. For 1050000 the rest is 50000, five
            // digits where a millisecond has six, so one zero is added; 050000 is then trimmed and
            // the result is 1.05ms.
            fraction.insert(0, std::to_string(u.size).size() - 1 - fraction.size(), '0');
            // Stops before the string runs empty, because rest is not zero and so has another
            // digit.
            while (fraction.back() == '0')
                fraction.pop_back();
            text += "." + fraction;
        }
        return text + u.name;
    }
    return std::to_string(ns) + "ns";
}

// A HostError keeps its own text without a prefix, while an invalid reply puts the scanner's
// wording in front of the detail.
std::string ScanError::message() const {
    namespace s = scan_error;
    return std::visit(
        base::Overloaded{
            [](const HostError& e) { return e.message(); },
            [](const s::LaunchFailed& e) {
                return fmt::format("could not launch VST3 scanner {}: {}", e.executable,
                                   e.error.message());
            },
            [](const s::Io& e) { return fmt::format("VST3 scanner I/O: {}", e.error.message()); },
            [](const s::BadExit& e) {
                // The same number is a signal or an exit status, depending on signaled.
                return fmt::format("VST3 scanner exited with {}: {}",
                                   e.signaled ? "signal" : "exit status", e.value);
            },
            [](const s::TimedOut& e) {
                return fmt::format("VST3 scan timed out after {}", duration_text(e.nanoseconds));
            },
            [](const s::Cancelled&) { return std::string("VST3 scan cancelled"); },
            [](const s::ReplyTooLarge& e) {
                return fmt::format("VST3 scanner reply exceeded {} bytes", e.limit);
            },
            [](const s::InvalidReply& e) {
                return fmt::format("invalid VST3 scanner reply: {}", e.detail.message());
            },
            [](const s::InspectionFailed& e) {
                return fmt::format("VST3 factory inspection failed: {}", e.message);
            },
        },
        kind);
}

} // namespace vst3_host
