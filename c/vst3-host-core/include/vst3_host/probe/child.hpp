#pragma once
// The probe child's side of bundle discovery: the command-line modes that inspect one bundle in
// a process of their own and answer with one JSON reply on the socket given as standard input.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "base/error.hpp"

namespace vst3_host {

/// The probe child modes of the program's command line. `arguments` are the process arguments
/// after the program name, as bytes. None: not a child mode (the normal command line goes on);
/// otherwise the exit status of the handled mode: "--vst3-probe" BUNDLE MODULE answers the
/// bundle's classes, "--vst3-presets" BUNDLE MODULE UID HOST RATE BLOCK a class's program list,
/// both as one JSON reply on the socket given as standard input. 2: wrong arguments (nothing
/// done); 1: no channel, or the reply could not be written; 0: a reply was written.
[[nodiscard]] std::optional<int> run_probe_child(std::span<const std::string> arguments);

/// Binds a probe child's life to the scanner that started it, before any plug-in code runs: the
/// child is killed when the scanner's spawning thread ends, so a plug-in that hangs in its
/// loader cannot outlive a scanner that is itself killed. False when the scanner has gone
/// already (the other end of the channel on standard input is closed): the child should end.
[[nodiscard]] bool end_with_scanner();

/// The child's duplicate (close-on-exec, not below 3) of standard input, which must be a
/// socket ("missing plug-in scan channel" otherwise; the system's text for a failed call). The
/// caller owns and closes it.
[[nodiscard]] std::expected<int, base::Cause<std::error_code>> take_scan_channel();

/// The presets mode's sample rate: the decimal grammar with an optional sign, or inf, infinity
/// or nan in any letter case.
[[nodiscard]] std::optional<double> parse_probe_sample_rate(std::string_view text);
/// The presets mode's maximum block size: decimal digits with an optional leading '+'.
[[nodiscard]] std::optional<std::uint64_t> parse_probe_block_size(std::string_view text);

} // namespace vst3_host
