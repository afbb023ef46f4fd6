#pragma once
// Mapped MIDI controller values as parameter queues: where a chunk must end so that every
// parameter's changes fit into one queue, and the queues themselves. Each change reaches the
// plug-in as a step: the old value is held until one sample before the new one, since the
// plug-in interpolates linearly between points. Runs on the audio thread without allocating.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "vst3_host/com/params.hpp"
#include "vst3_host/error.hpp"
#include "vst3_host/runtime/midimapping.hpp"

namespace vst3_host {

/// The end of the chunk starting at `start`, at most `end` (> start), such that every
/// parameter's first change in the block opens a chunk and no parameter needs more than a
/// queue's points. `changes` is sorted by parameter, position and sequence, one per position.
[[nodiscard]] std::uint64_t midi_chunk_end(std::span<const ControllerChange> changes,
                                           std::uint64_t start, std::uint64_t end) noexcept;

/// One queue per parameter with changes in [start, end), in parameter order, after the queues
/// already taken; the number of queues taken, or "the prepared VST3 parameter queue is
/// unavailable" (queues taken before the failure stay taken).
[[nodiscard]] std::expected<std::size_t, HostError>
fill_midi_parameter_changes(std::span<const ControllerChange> changes, ParameterChanges& queues,
                            std::uint64_t start, std::uint64_t end) noexcept;

/// Writes `run[first, last)` of one parameter's run into the next free queue; false when no
/// queue is free or the points do not fit.
[[nodiscard]] bool fill_midi_queue(ParameterChanges& queues, vst3::ParamID parameter,
                                   std::span<const ControllerChange> run, std::size_t first,
                                   std::size_t last, std::uint64_t start) noexcept;

} // namespace vst3_host
